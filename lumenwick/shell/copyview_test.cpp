// The copy view on its own: what opening and closing it does, and which keys close it.
#include "shell/copyview.h"

#include "shell/testsupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

namespace {

class CopyViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        screen.resize(800, 456);
        screen.show();
        QCoreApplication::processEvents();
    }
    void open() { view.open(QStringLiteral("first\nsecond"), font, QSize(800, 456)); }

    QWidget screen;
    CopyView view{&screen};
    QFont font{QStringLiteral("Monospace")};
};

TEST_F(CopyViewTest, OpensOverTheScreenAndClosesAsItWas)
{
    EXPECT_FALSE(view.isOpen());
    EXPECT_TRUE(view.isHidden());
    EXPECT_FALSE(view.isEnabled());
    const QSize closedSize = view.size();
    EXPECT_EQ(closedSize, QSize(94, 90));

    font.setBold(true);
    font.setItalic(true);
    font.setUnderline(true);
    open();
    EXPECT_TRUE(view.isOpen());
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(view.isEnabled());
    EXPECT_TRUE(view.isReadOnly());
    EXPECT_EQ(view.geometry(), QRect(0, 0, 800, 456));
    EXPECT_EQ(view.toPlainText(), "first\nsecond");
    EXPECT_EQ(view.font().family(), font.family());
    EXPECT_FALSE(view.font().bold());
    EXPECT_FALSE(view.font().italic());
    EXPECT_FALSE(view.font().underline());
    EXPECT_EQ(view.palette().color(QPalette::Base), QColor(192, 192, 192));
    EXPECT_EQ(view.palette().color(QPalette::Text), QColor(Qt::black));

    // Its own keys select and copy.
    QGuiApplication::clipboard()->clear();
    typeKey(&view, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    typeKey(&view, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "first\nsecond");

    QSignalSpy closed(&view, &CopyView::closed);
    view.close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(view.isOpen());
    EXPECT_TRUE(view.isHidden());
    EXPECT_FALSE(view.isEnabled());
    EXPECT_EQ(view.size(), closedSize);
    EXPECT_TRUE(view.toPlainText().isEmpty());
}

// Return or Escape closes the view when it comes up, if it went down while the view was
// open: the Return that chose it in the menu comes up after it opened and does not.
TEST_F(CopyViewTest, ReturnOrEscapePressedWhileOpenCloseItOnRelease)
{
    struct Case {
        const char* what;
        bool pressFirst;
        int press, release;
        bool closes;
    } cases[] = {
        {"Return", true, Qt::Key_Return, Qt::Key_Return, true},
        {"Escape", true, Qt::Key_Escape, Qt::Key_Escape, true},
        {"keypad Enter", true, Qt::Key_Enter, Qt::Key_Enter, true},
        {"a Return pressed before it opened", false, 0, Qt::Key_Return, false},
        {"Space", true, Qt::Key_Space, Qt::Key_Space, false},
        {"a press of another key, then Return's release", true, Qt::Key_A, Qt::Key_Return, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        QSignalSpy closed(&view, &CopyView::closed);
        if (c.pressFirst) {
            view.keyPressed(c.press);
            EXPECT_TRUE(view.isOpen()) << "a press alone does not close";
        }
        view.keyReleased(c.release);
        EXPECT_EQ(!view.isOpen(), c.closes);
        EXPECT_EQ(closed.count(), c.closes ? 1 : 0);
        if (view.isOpen())
            view.close();
    }

    // The same through the view's own key events, an auto-repeat's release included.
    open();
    pressKey(&view, Qt::Key_Escape);
    releaseKey(&view, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    EXPECT_TRUE(view.isOpen()) << "a repeat's release is no release";
    releaseKey(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.isOpen());

    // Closed, the keys do nothing to it.
    view.keyPressed(Qt::Key_Return);
    open();
    view.keyReleased(Qt::Key_Return);
    EXPECT_TRUE(view.isOpen()) << "a press from before it opened counted";
}

} // namespace
