// The window follows events, not ticks: the line is read when bytes arrive, the pump runs
// while the ring holds bytes, the screen is painted at most once a frame and a scroll
// moves the pixels the window has, and at rest only what changes with time (the blink,
// the age labels, the presence check while connected) wakes it.
#include "shell/mainwindow.h"

#include "common/clock.h"
#include "serial/testpty.h"
#include "shell/screenview.h"
#include "shell/statusline.h"
#include "shell/testsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QPaintEvent>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest/QTest>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>
#include <string>

#define ESC "\033"

namespace {

// The screen view's picture as the window shows it: what its backing store holds, moved
// pixels and all. The cursor marker that sits on it is hidden first.
QImage screenPicture(MainWindow& w)
{
    w.cursorMarker()->hide();
    QCoreApplication::processEvents();
    QWidget* view = w.screenView();
    const QPoint at = view->mapTo(&w, QPoint(0, 0));
    return w.screen()
        ->grabWindow(w.winId(), at.x(), at.y(), view->width(), view->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Runs the event loop until done() holds (or 10 s have gone: a test that fails, fails).
bool runUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

class WindowEvents : public ::testing::Test {
protected:
    ScratchConfig config;
    MessageRecorder messages;
    std::unique_ptr<MainWindow> window;

    void SetUp() override
    {
        window = std::make_unique<MainWindow>(MainWindow::Options{false});
        window->startHint()->hide(); // the screen's picture alone
        window->setWindowState(Qt::WindowNoState);
        window->show();
        runUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); });
    }
    void TearDown() override
    {
        window.reset();
        setTestClock(0);
    }
};

TEST_F(WindowEvents, TheLineIsReadWhenBytesArrive)
{
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    ASSERT_NE(window->readNotifier(), nullptr);
    EXPECT_TRUE(window->readNotifier()->isEnabled());
    EXPECT_TRUE(window->statusTimer().isActive());
    EXPECT_LE(window->statusTimer().remainingTime(), 500) << "the presence check within half a second";

    // Nothing but the event loop: the bytes are read, pumped and answered.
    pty.send(ESC "[5;9H" "arrived" ESC "[6n");
    std::string answer;
    EXPECT_TRUE(runUntil([&] { return (answer += pty.received(0)).find('R') != std::string::npos; }));
    EXPECT_EQ(answer, ESC "[5;16R");
    EXPECT_TRUE(runUntil([&] { return rowText(*window, 5) == "        arrived"; }));

    window->link().close();
    EXPECT_EQ(window->readNotifier(), nullptr);
}

TEST_F(WindowEvents, AtRestOnlyTheBlinkAndTheClocksWake)
{
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    runUntil([&] { return !window->frameTimer().isActive(); });
    EXPECT_FALSE(window->pumpTimer().isActive());
    EXPECT_FALSE(window->frameTimer().isActive());
    EXPECT_FALSE(window->pasteTimer().isActive());
    EXPECT_TRUE(window->statusTimer().isActive());
    EXPECT_TRUE(window->statusTimer().isSingleShot());

    // When the status timer wakes: at the next half second for the blink and the presence
    // check, or at the next change of an age label, whichever comes first.
    const int64_t t0 = 3600000000; // on a whole second
    struct Case {
        const char* what;
        int64_t now, received, sent;
        bool cursorOn;
        int due; // ms from now
    } cases[] = {
        {"a byte 1234 ms ago: its label shows 01.2s until 1300", t0, t0 - 1234, t0 - 3600000, true, 66},
        {"quiet for minutes: the half second comes first", t0 + 200, t0 - 200000 + 900, t0 - 3600000, true, 300},
        {"quiet for minutes: the label comes first", t0 + 200, t0 - 200000 + 300, t0 - 3600000, true, 100},
        {"quiet for minutes, the cursor off: the presence check", t0 + 200, t0 - 200000 + 900, t0 - 3600000, false, 300},
        {"quiet for an hour, the cursor off: the presence check", t0 + 200, t0 - 3600000, t0 - 3600000, false, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->emulation().screen().setCursorEnabled(c.cursorOn);
        setTestClock(c.received);
        window->link().stampTimes(c.sent);
        pty.send("x");
        ASSERT_TRUE(runUntil([&] { return window->link().lastReceiveAt() == c.received; }, 2000));
        setTestClock(c.now);
        window->onStatusTick();
        if (!c.cursorOn) {
            // The marker goes at the next phase change; after that only the clocks count.
            setTestClock(c.now + 500 - c.now % 500);
            window->onStatusTick();
            setTestClock(c.now);
            window->onStatusTick();
        }
        EXPECT_TRUE(window->statusTimer().isActive());
        EXPECT_LE(window->statusTimer().remainingTime(), c.due);
        EXPECT_GE(window->statusTimer().remainingTime(), c.due - 50);
    }

    // Offline with the cursor off nothing changes by itself: nothing wakes the window.
    window->link().close();
    const int64_t later = t0 + 10000;
    setTestClock(later + 500);
    window->onStatusTick(); // the phase change that takes the marker away
    setTestClock(later + 600);
    window->onStatusTick();
    EXPECT_FALSE(window->statusTimer().isActive());
}

TEST_F(WindowEvents, AFullRingStopsTheReadingUntilThePumpMakesRoom)
{
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    window->pause(); // the test moves the bytes itself
    ReceiveRing& ring = window->ring();
    while (ring.put(0)) {
    }
    window->resume();
    pty.send("more");
    window->onReadable();
    EXPECT_FALSE(window->readNotifier()->isEnabled()) << "a full ring stops the reading";
    window->onPumpTick();
    EXPECT_TRUE(window->readNotifier()->isEnabled()) << "room again";
    EXPECT_TRUE(runUntil([&] { return ring.isEmpty() && rowText(*window, 1) == "more"; }));
}

TEST_F(WindowEvents, ALineThatHangsUpIsNotWatchedWithoutEnd)
{
    TestPty pty; // the test keeps the slave open: the path stays while the line hangs up
    ASSERT_TRUE(window->link().open(pty.path, 115200));
    pty.closeMaster();
    // Readable for ever, nothing to read: the window stops watching and checks the device.
    ASSERT_TRUE(runUntil([&] { return !window->link().isConnected() || !window->readNotifier()->isEnabled(); }));
    if (window->link().isConnected()) {
        EXPECT_FALSE(window->readNotifier()->isEnabled());
        EXPECT_TRUE(window->statusTimer().isActive()) << "the presence check goes on";
    }
    // However the kernel reports the hang-up, it ends in at most one message.
    EXPECT_LE(messages.texts.size(), 1u);
}

// A line that hangs up while its path stays (a link pointed at another board's line, a
// hang-up from outside) is readable for ever with nothing to read. It is looked at once a
// presence turn, not at every wake of the event loop, and ends as a failed read does.
TEST_F(WindowEvents, AHungUpLineWhosePathStaysEndsAsAFailedRead)
{
    enum class HangUp { LinkRepointed, FromOutside };
    for (const HangUp how : {HangUp::LinkRepointed, HangUp::FromOutside}) {
        SCOPED_TRACE(how == HangUp::LinkRepointed ? "the link pointed at another line" : "a hang-up from outside");
        messages.texts.clear();
        int masterA = -1, slaveA = -1, masterB = -1, slaveB = -1;
        std::string pathA, pathB;
        ASSERT_TRUE(openTestPty(masterA, slaveA, pathA) && openTestPty(masterB, slaveB, pathB));
        QTemporaryDir dir;
        const std::string link = dir.path().toStdString() + "/board";
        ASSERT_EQ(symlink(pathA.c_str(), link.c_str()), 0);
        ASSERT_TRUE(window->link().open(link, 115200));
        close(slaveA);
        if (how == HangUp::LinkRepointed) {
            const std::string fresh = link + ".new";
            ASSERT_EQ(symlink(pathB.c_str(), fresh.c_str()), 0);
            ASSERT_EQ(rename(fresh.c_str(), link.c_str()), 0);
            close(masterA);
            masterA = -1;
        } else {
            const int fd = open(pathA.c_str(), O_RDWR | O_NOCTTY);
            ASSERT_GE(fd, 0);
            const bool hungUp = ioctl(fd, TIOCVHANGUP) == 0;
            close(fd);
            if (!hungUp) {
                window->link().close();
                close(masterA);
                close(masterB);
                close(slaveB);
                GTEST_SKIP() << "TIOCVHANGUP needs CAP_SYS_ADMIN";
            }
        }
        int wakes = 0;
        QObject::connect(window->readNotifier(), &QSocketNotifier::activated, [&wakes] { ++wakes; });
        EXPECT_TRUE(runUntil([&] { return !window->link().isConnected(); }, 3000)) << "the hang-up ends the link";
        EXPECT_LE(wakes, 10) << "the line was looked at once a presence turn, not without end";
        EXPECT_EQ(messages.texts, std::vector<std::string>{framed("Error reading data from comm port")});
        if (masterA >= 0)
            close(masterA);
        close(masterB);
        close(slaveB);
    }
}

// On a quiet window (offline, nothing arriving, no key) the mouse cell follows the pointer
// within a frame: shown with its cell while the pointer is over the screen, hidden once it
// has left.
TEST_F(WindowEvents, TheMouseCellFollowsThePointerOnAQuietWindow)
{
    StatusLabel* label = window->statusLine().mouseCellLabel;
    ScreenView* view = window->screenView();
    ASSERT_TRUE(runUntil([&] { return !window->frameTimer().isActive(); }));
    const QSize cell = window->emulation().screen().cellSize();
    QTest::mouseMove(view, QPoint(9 * cell.width() + 2, 4 * cell.height() + 2));
    EXPECT_TRUE(runUntil([&] { return label->isVisible() && label->text() == "(10,05)"; }, 1000))
        << label->text().toStdString() << (label->isVisible() ? " shown" : " hidden");
    QTest::mouseMove(view, QPoint(30 * cell.width() + 2, 20 * cell.height() + 2));
    EXPECT_TRUE(runUntil([&] { return label->text() == "(31,21)"; }, 1000)) << label->text().toStdString();
    // Onto the status line, off the screen.
    QTest::mouseMove(window.get(), QPoint(5, 5));
    EXPECT_TRUE(runUntil([&] { return !label->isVisible(); }, 1000)) << "the label hides once the pointer left";
}

// However the text scrolls between frames, the window's picture is the text layer's.
TEST_F(WindowEvents, ScrolledTextIsPaintedAsTheLayerHasIt)
{
    window->pause(); // each frame when the test says
    Screen& screen = window->emulation().screen();
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"lines that scroll the whole screen", ""},
        {"a scrolling region", ESC "[5;20r" ESC "[20;1H"},
        {"scrolls up and down mixed", ESC "[3;10r" ESC "[3;1H" ESC "M" ESC "M" ESC "[10;1H\n\n" ESC "M"},
        {"back to the whole screen", ESC "[r" ESC "[24;1H"},
    };
    int line = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        feed(*window, c.bytes);
        // A few lines a frame: each frame moves the pixels it has, then paints the rest.
        for (int frame = 0; frame < 8; ++frame) {
            for (int i = 0; i < 1 + frame % 3; ++i)
                feed(*window, "line " + std::to_string(++line) + " of text\r\n");
            window->syncScreen();
            QCoreApplication::processEvents();
            ASSERT_EQ(screenPicture(*window), screen.layer().image()) << "frame " << frame;
        }
    }

    // With the graphics shown the text moves under them: repainted, not moved.
    feed(*window, "\x10INK 0,255,0,5\r\x10LINE 0,100,799,100\r");
    for (int i = 0; i < 10; ++i)
        feed(*window, "more " + std::to_string(i) + "\r\n");
    window->syncScreen();
    QCoreApplication::processEvents();
    const QImage picture = screenPicture(*window);
    const QImage text = screen.layer().image();
    const QImage& graphics = window->emulation().graphics().image();
    for (int y = 0; y < text.height(); y += 7)
        for (int x = 0; x < text.width(); x += 5) {
            const QRgb g = graphics.pixel(x, y);
            ASSERT_EQ(picture.pixel(x, y), (g & 0xFFFFFF) ? g : text.pixel(x, y)) << x << "," << y;
        }
}

// However fast the bytes come, at most one picture a frame.
// A menu command on a quiet line still shows in the status line: the logging label comes
// and goes with LOG and its stop, with no byte arriving to bring a frame.
TEST_F(WindowEvents, MenuCommandsShowOnAQuietLine)
{
    runUntil([&] { return !window->frameTimer().isActive(); });
    const QString logFile = config.dir.filePath(QStringLiteral("quiet.log"));
    messages.answers.saveFile = [&](const QString&) { return logFile; };
    setDialogAnswers(messages.answers);
    QWidget* logging = window->statusLine().loggingLabel;
    ASSERT_TRUE(logging->isHidden());

    window->contextMenu().startLogAction->trigger();
    ASSERT_TRUE(window->log().isActive()) << "the log did not start";
    EXPECT_TRUE(runUntil([&] { return logging->isVisible(); }, 2000)) << "the logging label did not come";

    runUntil([&] { return !window->frameTimer().isActive(); });
    window->contextMenu().stopLogAction->trigger();
    EXPECT_TRUE(runUntil([&] { return logging->isHidden(); }, 2000)) << "the logging label did not go";
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(WindowEvents, ManySlicesMakeOnePicture)
{
    // The blinking marker repaints the view beneath it on its own clock: hide the cursor,
    // then let the start-up pictures and the marker's last change go before counting.
    window->emulation().screen().setCursorEnabled(false);
    runUntil([&] { return !window->cursorMarker()->isVisible(); });
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300 || window->frameTimer().isActive())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    window->screenView()->installEventFilter(&counter);
    window->pause();
    for (int i = 0; i < 200; ++i) {
        for (char ch : "a line of text\r\n")
            if (ch)
                window->ring().put(uint8_t(ch));
        window->onPumpTick();
    }
    window->resume();
    EXPECT_TRUE(window->frameTimer().isActive());
    runUntil([&] { return !window->frameTimer().isActive() && counter.paints > 0; });
    QCoreApplication::processEvents();
    window->screenView()->removeEventFilter(&counter);
    EXPECT_EQ(counter.paints, 1);
}

} // namespace
