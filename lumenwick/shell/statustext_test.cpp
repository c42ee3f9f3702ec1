// The status line: its texts, and the status tick of a real window on a clock the test moves.
#include "shell/statustext.h"

#include "common/clock.h"
#include "serial/testpty.h"
#include "shell/testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

const char* const Offline = "Lumenwick (LINUX)   (build: 20-may-2020)  RC3";

TEST(StatusTexts, DurationText)
{
    const struct {
        int64_t ms;
        const char* text;
    } cases[] = {
        {0, "00.0s"},           {1234, "01.2s"},   {59999, "59.9s"},    {60000, "01:00"},
        {60000 + 1234, "01:01"}, {3599999, "59:59"}, {3600000, " >1h "}, {int64_t(1) << 40, " >1h "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(durationText(c.ms), c.text) << c.ms << " ms";
}

// The status line rebuilds the time labels only when the unit changes: a text that moved
// without its unit would leave a stale time on screen. From 0 on, the unit moves only with
// the text (a negative time, a clock set back, is simply rebuilt every tick).
TEST(StatusTexts, DurationUnitChangesExactlyWithTheText)
{
    std::string previous = durationText(-1000);
    int64_t previousUnit = durationUnit(-1000);
    int mismatches = 0;
    for (int64_t ms = -999; ms < 3700000 && mismatches < 5; ++ms) {
        const std::string text = durationText(ms);
        const int64_t unit = durationUnit(ms);
        const bool textMoved = text != previous, unitMoved = unit != previousUnit;
        if (textMoved ? !unitMoved : (unitMoved && ms > 0)) {
            ADD_FAILURE() << "at " << ms << " ms: text " << previous << " -> " << text << ", unit " << previousUnit
                          << " -> " << unit;
            ++mismatches;
        }
        previous = text;
        previousUnit = unit;
    }
}

// The status line sleeps until a time label's text next changes: that moment is the first
// at which the unit moves, and nothing moves after an hour.
TEST(StatusTexts, NextDurationChangeIsWhereTheUnitMoves)
{
    for (int64_t ms = 0; ms < 3700000; ++ms) {
        const int64_t next = nextDurationChange(ms);
        if (next == INT64_MAX) {
            ASSERT_EQ(durationUnit(ms), durationUnit(INT64_MAX / 2)) << "at " << ms << " ms";
            continue;
        }
        ASSERT_GT(next, ms);
        ASSERT_EQ(durationUnit(next - 1), durationUnit(ms)) << "at " << ms << " ms";
        ASSERT_NE(durationUnit(next), durationUnit(ms)) << "at " << ms << " ms";
    }
    EXPECT_EQ(nextDurationChange(-250), 0);
}

TEST(StatusTexts, CaptionsAndTitle)
{
    EXPECT_EQ(connectedCaption("/dev/ttyUSB0", 115200),
              "/dev/ttyUSB0:115200   Lumenwick (LINUX)   (build: 20-may-2020)  RC3");
    EXPECT_EQ(connectedTitle("/dev/ttyUSB0", 115200), "/dev/ttyUSB0:115200");
    EXPECT_STREQ(OfflineCaption, Offline);
}

TEST(StatusTexts, CursorLabel)
{
    EXPECT_EQ(cursorStatusText(0x41, 5, 81, 0x0D), "41  row=05  col=81  key=0D");
    EXPECT_EQ(cursorStatusText(0xAB, 24, 7, 0x7F), "AB  row=24  col=07  key=7F");
    // 255 is what the CR LF key leaves behind; the label says so in C notation.
    EXPECT_EQ(cursorStatusText(0xFF, 1, 1, 255), "FF  row=01  col=01  key=\\n");
}

TEST(StatusTexts, UsageBands)
{
    const struct {
        int usage;
        const char* text;
        QRgb colour;
    } cases[] = {
        {0, "00%", 0xFFC0C0C0},  {9, "09%", 0xFFC0C0C0},  {10, "10%", 0xFF00FFFF}, {39, "39%", 0xFF00FFFF},
        {40, "40%", 0xFFFFFF00}, {69, "69%", 0xFFFFFF00}, {70, "70%", 0xFFFF0000}, {99, "99%", 0xFFFF0000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(usageText(c.usage), c.text) << c.usage;
        EXPECT_EQ(usageColour(c.usage), c.colour) << c.usage;
    }
}

TEST(StatusTexts, CountersClamp)
{
    EXPECT_EQ(pasteCountText(300, 178), "[000123]");
    EXPECT_EQ(pasteCountText(5, 9), "[000000]");
    EXPECT_EQ(pasteCountText(2000000, 1), "[999999]");
    EXPECT_EQ(mouseCellText(-1, -1), "(01,01)");
    EXPECT_EQ(mouseCellText(81, 25), "(80,24)");
    EXPECT_EQ(mouseCellText(7, 12), "(07,12)");
}

TEST(StatusTexts, FormatDuration)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 ms"},
        {999, "999 ms"},
        {1000, "1 second"},
        {1500, "1 second"},
        {2000, "2 seconds"},
        {59999, "59 seconds"},
        {60000, "1m 00s"},
        {61000, "1m 01s"},
        {3599999, "59m 59s"},
        {3600000, "1h 00m 00s"},
        {86399999, "23h 59m 59s"},
        {86400000, "1 day, 00h 00m 00s"},
        {2 * 86400000LL + 3600000, "2 days, 01h 00m 00s"},
        {400 * 86400000LL + 5 * 3600000 + 6 * 60000 + 7000, "400 days, 05h 06m 07s"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(formatDuration(ms), text) << ms << " ms";
}

TEST(StatusTexts, StatisticsText)
{
    const std::string head = "\r      Monospace      \r\r      (10 x 19)      \r";
    EXPECT_EQ(statisticsText("Monospace", 10, 19, false, 500000, 1, 2, 3, 4), head);

    const int64_t now = 1000000;
    EXPECT_EQ(statisticsText("Monospace", 10, 19, true, now, now - 61000, now - 1500, now - 999, 12345),
              head + "\r      connected for 1m 01s      \r"
                     "      last RxD was 1 second ago      \r"
                     "      last TxD was 999 ms ago      \r"
                     "\r      last paste took 12.3 seconds      \r");
    // Tenths are truncated, not rounded; a paste under 100 ms reads 0.0.
    EXPECT_NE(statisticsText("F", 8, 16, true, now, now, now, now, 1999).find("last paste took 1.9 seconds"),
              std::string::npos);
    EXPECT_NE(statisticsText("F", 8, 16, true, now, now, now, now, 99).find("last paste took 0.0 seconds"),
              std::string::npos);
}

TEST(StatusTexts, VolumeOverlayText)
{
    EXPECT_EQ(volumeOverlayText(0), "BELL volume:\r--------------------");
    EXPECT_EQ(volumeOverlayText(100), "BELL volume:\r||||||||||||||||||||");
    EXPECT_EQ(volumeOverlayText(50), "BELL volume:\r||||||||||----------");
    EXPECT_EQ(volumeOverlayText(98), "BELL volume:\r|||||||||||||||||||-");
    EXPECT_EQ(volumeOverlayText(4), "BELL volume:\r--------------------");
}

// Counts the events that only a written widget property produces, on the window and
// everything inside it: an independent witness beside the window's own count.
class PropertyEvents : public QObject {
public:
    explicit PropertyEvents(QWidget* root) : root(root) { qApp->installEventFilter(this); }
    ~PropertyEvents() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::PaletteChange:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowTitleChange:
            if (auto* w = qobject_cast<QWidget*>(watched); w && (w == root || root->isAncestorOf(w)))
                ++count;
            break;
        default: break;
        }
        return false;
    }

private:
    QWidget* root;
};

class StatusTick : public ::testing::Test {
protected:
    // Even second: the blink phase is "on" here and flips every 500 ms.
    static constexpr int64_t T0 = 1000000;

    void SetUp() override
    {
        ASSERT_TRUE(config.dir.isValid());
        setTestClock(T0);
        window = makeTestWindow();
        window->show();
    }

    void TearDown() override
    {
        window.reset();
        setTestClock(0);
    }

    void tick()
    {
        window->onStatusTick();
        window->syncScreen();
    }
    void tickAt(int64_t t)
    {
        setTestClock(t);
        tick();
    }
    bool shown(QWidget* w) const { return w->isVisibleTo(window.get()); }
    static QRgb background(QWidget* w) { return w->palette().color(QPalette::Window).rgb(); }
    static std::string text(StatusLabel* l) { return l->text().toStdString(); }
    StatusLine& status() { return window->statusLine(); }
    QLabel* marker() { return window->cursorMarker(); }

    void fillRing(int bytes)
    {
        window->ring().clear();
        for (int i = 0; i < bytes; ++i)
            ASSERT_TRUE(window->ring().put('x'));
    }
    // The fewest bytes that make the given whole percent.
    static int bytesFor(int percent) { return (percent * 65536 + 99) / 100; }

    // The window saves its settings when it goes: into a directory of the test's own.
    ScratchConfig config;
    std::unique_ptr<MainWindow> window;
};

TEST_F(StatusTick, RingUsageLabel)
{
    tick();
    EXPECT_EQ(text(status().ringUsageLabel), "00%");
    const struct {
        int percent;
        const char* text;
        QRgb colour;
    } levels[] = {
        {9, "09%", 0xFFC0C0C0},  {10, "10%", 0xFF00FFFF}, {39, "39%", 0xFF00FFFF}, {40, "40%", 0xFFFFFF00},
        {69, "69%", 0xFFFFFF00}, {70, "70%", 0xFFFF0000}, {99, "99%", 0xFFFF0000},
    };
    for (const auto& l : levels) {
        SCOPED_TRACE(l.text);
        fillRing(bytesFor(l.percent));
        tick();
        EXPECT_EQ(window->ring().usage(), l.percent);
        EXPECT_EQ(text(status().ringUsageLabel), l.text);
        EXPECT_EQ(background(status().ringUsageLabel), l.colour);
        EXPECT_TRUE(shown(status().ringUsageLabel));
    }
    // A full ring still reads 99, and "ring buffer" brings it back to silver.
    fillRing(65535);
    tick();
    EXPECT_EQ(text(status().ringUsageLabel), "99%");
    EXPECT_EQ(background(status().ringUsageLabel), 0xFFFF0000);
    window->contextMenu().clearRingAction->trigger();
    tick();
    EXPECT_EQ(text(status().ringUsageLabel), "00%");
    EXPECT_EQ(background(status().ringUsageLabel), 0xFFC0C0C0);
    EXPECT_TRUE(shown(status().ringUsageLabel));
}

TEST_F(StatusTick, NearFullFlagHasHysteresis)
{
    const struct {
        int percent;
        bool nearFull;
    } steps[] = {{98, false}, {99, true}, {97, true}, {95, true}, {94, false}, {98, false}, {99, true}, {0, false}};
    for (const auto& s : steps) {
        fillRing(bytesFor(s.percent));
        tick();
        EXPECT_EQ(window->ring().nearlyFull(), s.nearFull) << "at " << s.percent << "%";
    }
}

TEST_F(StatusTick, PasteCountdownHidesTheMarker)
{
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    tickAt(T0);
    ASSERT_TRUE(marker()->isVisible());
    EXPECT_FALSE(shown(status().pasteCountLabel));

    Paste& paste = window->paste();
    paste.start(std::string(123, 'a'));
    ASSERT_EQ(paste.length(), 123);
    paste.noteEscapeSequence(T0); // an escape sequence just now: aqua
    tick();
    EXPECT_TRUE(shown(status().pasteCountLabel));
    EXPECT_EQ(text(status().pasteCountLabel), "[000123]");
    EXPECT_EQ(background(status().pasteCountLabel), 0xFF00FFFF);

    // One byte typed; half a second later the marker goes off; at the next "on" phase it
    // stays off.
    window->onPasteTick();
    ASSERT_EQ(paste.position(), 2);
    paste.noteEscapeSequence(T0 + 500 - 501); // the last sequence is more than 500 ms old: lime
    tickAt(T0 + 500);
    EXPECT_EQ(text(status().pasteCountLabel), "[000122]");
    EXPECT_EQ(background(status().pasteCountLabel), 0xFF00FF00);
    EXPECT_FALSE(marker()->isVisible());
    window->emulation().screen().cursorTo(5, 5);
    tickAt(T0 + 1000);
    EXPECT_FALSE(marker()->isVisible());

    // The paste ends in the middle of a phase: the marker waits for the next change.
    tickAt(T0 + 1500);
    paste.cancel();
    tickAt(T0 + 1600);
    EXPECT_FALSE(shown(status().pasteCountLabel));
    EXPECT_FALSE(marker()->isVisible());
    tickAt(T0 + 2000);
    EXPECT_TRUE(marker()->isVisible());
    tickAt(T0 + 2500);
    EXPECT_FALSE(marker()->isVisible());
}

TEST_F(StatusTick, BlinkKeepsAMovedCursorThroughTheOffPhase)
{
    Screen& screen = window->emulation().screen();
    tickAt(T0);
    ASSERT_TRUE(marker()->isVisible());
    screen.cursorTo(3, 3);
    tickAt(T0 + 500);
    EXPECT_TRUE(marker()->isVisible());
    tickAt(T0 + 1000);
    EXPECT_TRUE(marker()->isVisible());
    tickAt(T0 + 1500);
    EXPECT_FALSE(marker()->isVisible()) << "the move was already counted in the phase before";
    screen.setCursorEnabled(false);
    tickAt(T0 + 2000);
    EXPECT_FALSE(marker()->isVisible());
}

TEST_F(StatusTick, VolumeOverlayStaysThreeSecondsFromTheLastPress)
{
    // Alt+period steps the volume up and shows the overlay for three seconds.
    QWidget* overlay = window->volumeOverlay();
    const QTimer& up = window->volumeOverlayTimer();
    // The window's first activation (which hides the overlay) is over first.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    window->keyUp(Qt::Key_Period, Qt::AltModifier);
    ASSERT_TRUE(shown(overlay));
    EXPECT_TRUE(up.isActive());
    EXPECT_EQ(up.interval(), 3000);
    // Half a second later, pressed again: the full time once more. (No events run in
    // between, so the first press's time cannot run out meanwhile.)
    usleep(500000);
    ASSERT_LT(up.remainingTime(), 2600);
    window->keyUp(Qt::Key_Period, Qt::AltModifier);
    QElapsedTimer wait;
    wait.start();
    EXPECT_GT(up.remainingTime(), 2800);
    // When the time is up the overlay goes, and sits at the corner again.
    while (shown(overlay) && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(shown(overlay));
    EXPECT_GE(wait.elapsed(), 2900) << "gone before three seconds after the second press";
    EXPECT_EQ(overlay->pos(), QPoint(0, 0));
}

TEST_F(StatusTick, CaptionFollowsTheLink)
{
    EXPECT_EQ(window->windowTitle().toStdString(), "Lumenwick");
    tick();
    EXPECT_EQ(window->windowTitle().toStdString(), Offline);
    EXPECT_EQ(window->applicationTitle().toStdString(), "offline");
    for (StatusLabel* l : {status().receiveAgeLabel, status().sendAgeLabel, status().onlineLabel})
        EXPECT_FALSE(shown(l));

    // Connected an hour ago; a byte came 1.234 s ago, nothing was sent since.
    PtyLink pty;
    setTestClock(T0 - 3600000);
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    setTestClock(T0 - 1234);
    pty.send("x");
    uint8_t byte;
    for (int tries = 0; tries < 200 && window->link().read(&byte, 1) == 0; ++tries)
        usleep(5000);
    ASSERT_EQ(window->link().lastReceiveAt(), T0 - 1234);
    setTestClock(T0);
    tick();
    EXPECT_EQ(window->windowTitle().toStdString(), pty.slavePath + ":115200   " + Offline);
    EXPECT_EQ(window->applicationTitle().toStdString(), pty.slavePath + ":115200");
    EXPECT_EQ(window->windowIconText(), window->applicationTitle());
    for (StatusLabel* l : {status().receiveAgeLabel, status().sendAgeLabel, status().onlineLabel})
        EXPECT_TRUE(shown(l));
    EXPECT_EQ(background(status().onlineLabel), 0xFF00FF00);
    EXPECT_EQ(text(status().receiveAgeLabel), "01.2s");
    EXPECT_EQ(text(status().sendAgeLabel), " >1h ");

    window->link().close();
    tick();
    EXPECT_EQ(window->windowTitle().toStdString(), Offline);
    EXPECT_EQ(window->applicationTitle().toStdString(), "offline");
    EXPECT_EQ(window->link().port(), "");
    EXPECT_EQ(window->link().baud(), 0);
    for (StatusLabel* l : {status().receiveAgeLabel, status().sendAgeLabel, status().onlineLabel})
        EXPECT_FALSE(shown(l));
}

TEST_F(StatusTick, CursorLabelAndMarkerPlace)
{
    // The CR LF chord leaves key=\n; then a pending wrap: the marker stays on column 80.
    window->keyDown(Qt::Key_Return, Qt::AltModifier, QString());
    feed(*window, "\x1b[24;80HA");
    tick();
    const QSize cell = window->emulation().screen().cellSize();
    EXPECT_EQ(text(status().cursorLabel), "41  row=24  col=81  key=\\n");
    EXPECT_EQ(marker()->pos(), QPoint(79 * cell.width(), 23 * cell.height()));
    window->emulation().screen().cursorTo(5, 3);
    tick();
    EXPECT_EQ(marker()->pos(), QPoint(4 * cell.width(), 2 * cell.height()));
}

TEST_F(StatusTick, MarkerIsASolidRedBlockWithCapsLockOff)
{
    // No X server here: Caps Lock reads off and no Shift is held.
    tick();
    EXPECT_EQ(marker()->palette().color(QPalette::Window).rgb(), 0xFFFF0000);
    EXPECT_EQ(marker()->palette().color(QPalette::WindowText).rgb(), 0xFFFF0000);
}

TEST_F(StatusTick, IdleTickWritesNothing)
{
    auto idle = [&](const char* what) {
        SCOPED_TRACE(what);
        tick();
        const int writes = status().writes;
        PropertyEvents events(window.get());
        tick();
        tick();
        EXPECT_EQ(status().writes, writes);
        EXPECT_EQ(events.count, 0);
    };
    const int before = status().writes;
    idle("offline");
    EXPECT_GT(status().writes, before); // the first tick did write: the count works

    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    idle("connected");
    fillRing(bytesFor(50));
    idle("ring half full");
    window->paste().start("some text\r");
    idle("pasting");
}

} // namespace
