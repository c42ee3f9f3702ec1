// The bell-volume overlay on its own, over a stand-in for the screen.
#include "shell/volumeoverlay.h"

#include "shell/testsupport.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace {

// Counts the mouse events that reach the screen beneath the overlay.
class ScreenWitness : public QWidget {
public:
    int mouseEvents = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++mouseEvents; }
    void mouseReleaseEvent(QMouseEvent*) override { ++mouseEvents; }
    void mouseDoubleClickEvent(QMouseEvent*) override { ++mouseEvents; }
    void mouseMoveEvent(QMouseEvent*) override { ++mouseEvents; }
};

class VolumeOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        screen.resize(800, 456);
        screen.show();
        QCoreApplication::processEvents();
    }
    ScreenWitness screen;
    VolumeOverlay overlay{&screen};
};

TEST_F(VolumeOverlayTest, ShowsTheVolumeAsABarInTheMiddleOfTheScreen)
{
    EXPECT_TRUE(overlay.isHidden());
    const struct {
        int volume;
        int bars;
    } cases[] = {{0, 0}, {4, 0}, {5, 1}, {47, 9}, {55, 11}, {98, 19}, {100, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        overlay.showVolume(c.volume);
        EXPECT_TRUE(overlay.isVisible());
        EXPECT_EQ(overlay.label()->text(),
                  QStringLiteral("BELL volume:\n") + QString(c.bars, u'|') + QString(20 - c.bars, u'-'));
        EXPECT_EQ(overlay.x(), (screen.width() - overlay.width()) / 2);
        EXPECT_EQ(overlay.y(), (screen.height() - overlay.height()) / 2);
        EXPECT_GE(overlay.width(), overlay.label()->sizeHint().width()) << "the bar is cut";
    }
}

// Three seconds from the last press: a second press a second after the first keeps it up
// past the first one's three seconds. Only lower bounds: a busy machine may be late, never
// early.
TEST_F(VolumeOverlayTest, StaysThreeSecondsFromTheLastShow)
{
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    overlay.showVolume(50);
    ASSERT_TRUE(overlay.isVisible());
    // The second press comes a second later.
    runUntil([&] { return sinceFirst.elapsed() >= 1000; }, 5000);
    ASSERT_TRUE(overlay.isVisible()) << "gone within a second";
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    overlay.showVolume(55);
    EXPECT_TRUE(runUntil([&] { return overlay.isHidden(); }, 20000)) << "it never went";
    EXPECT_GE(sinceSecond.elapsed(), 2900) << "gone before three seconds after the second show";
    // Gone, it waits at the corner.
    EXPECT_EQ(overlay.pos(), QPoint(0, 0));
}

// It is not the screen: the mouse over it, or over its text, reaches nothing beneath.
TEST_F(VolumeOverlayTest, TheMouseOverItReachesNothingBeneath)
{
    overlay.showVolume(50);
    ASSERT_TRUE(overlay.isVisible());
    for (QWidget* target : {static_cast<QWidget*>(&overlay), static_cast<QWidget*>(overlay.label())}) {
        sendMouse(target, QEvent::MouseButtonPress, QPointF(3, 4));
        sendMouse(target, QEvent::MouseButtonRelease, QPointF(3, 4));
        sendMouse(target, QEvent::MouseButtonDblClick, QPointF(3, 4));
        sendMouse(target, QEvent::MouseMove, QPointF(5, 6), Qt::NoButton);
    }
    EXPECT_EQ(screen.mouseEvents, 0);
    // The witness itself sees what comes to the screen.
    sendMouse(&screen, QEvent::MouseButtonPress, QPointF(1, 1));
    EXPECT_EQ(screen.mouseEvents, 1);
}

} // namespace
