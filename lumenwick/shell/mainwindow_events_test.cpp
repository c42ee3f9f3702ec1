// The window presents at the pace of events, not ticks: the screen is painted at most once
// a frame, a scroll moves the pixels the window has, a menu command or the pointer brings
// a frame on a quiet line, and at rest only what changes with time (the blink, the age
// labels) wakes the window. (The receive road, the ring and the presence check are the
// session's own tests.)
#include "shell/mainwindow.h"

#include "common/clock.h"
#include "shell/framepacer.h"
#include "shell/screenview.h"
#include "shell/statusline.h"
#include "shell/statuspresenter.h"
#include "shell/statustext.h"
#include "shell/userinput.h"
#include "shell/testsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QWindow>
#include <QtTest/QTest>

#include <memory>
#include <string>
#include <tuple>

#define ESC "\033"

namespace {

// The screen view's picture as the window shows it: what its backing store holds, moved
// pixels and all.
QImage shownPicture(MainWindow& w)
{
    QCoreApplication::processEvents();
    QWidget* view = w.screenView();
    const QPoint at = view->mapTo(&w, QPoint(0, 0));
    return w.screen()
        ->grabWindow(w.winId(), at.x(), at.y(), view->width(), view->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// A shown, running window per test.
class WindowEvents : public ::testing::Test {
protected:
    ScratchConfig config;
    MessageRecorder messages;
    std::unique_ptr<MainWindow> window;
    FramePacer* pacer = nullptr;

    void SetUp() override
    {
        window = std::make_unique<MainWindow>(MainWindow::Options{false});
        window->startHint()->hide(); // the screen's picture alone
        window->setWindowState(Qt::WindowNoState);
        window->show();
        runUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); });
        pacer = window->findChild<FramePacer*>();
        ASSERT_NE(pacer, nullptr);
    }
    void TearDown() override
    {
        window.reset();
        setTestClock(0);
    }
    TerminalSession& session() { return window->session(); }
    Screen& screen() { return session().emulation().screen(); }
};

// However the text scrolls between frames, the window's picture is the renderer's, with the
// cursor marker where the cursor is and no trace of where it was.
TEST_F(WindowEvents, ScrolledTextIsPaintedAsTheRendererHasIt)
{
    window->pause(); // each frame when the test says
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
            window->showFrame();
            ASSERT_TRUE(window->cursorMarker().isShown());
            ASSERT_TRUE(samePicture(shownPicture(*window), expectedScreen(*window))) << "frame " << frame;
        }
    }

    // The keyboard-focus marker stays put while the text moves beneath it.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    ASSERT_TRUE(window->screenView()->focusMarkerShown());
    for (int frame = 0; frame < 4; ++frame) {
        for (int i = 0; i < 1 + frame; ++i)
            feed(*window, "under the marker " + std::string(60, char('a' + frame)) + "\r\n");
        window->showFrame();
        ASSERT_TRUE(samePicture(shownPicture(*window), expectedScreen(*window))) << "frame " << frame;
    }
    emit qApp->applicationStateChanged(Qt::ApplicationActive);

    // With the graphics shown the text moves under them: repainted, not moved.
    feed(*window, "\x10INK 0,255,0,5\r\x10LINE 0,100,799,100\r");
    window->showFrame();
    ASSERT_TRUE(samePicture(shownPicture(*window), expectedScreen(*window)));
    for (int frame = 0; frame < 4; ++frame) {
        for (int i = 0; i < 1 + frame; ++i)
            feed(*window, "more " + std::to_string(frame) + "." + std::to_string(i) + "\r\n");
        window->showFrame();
        const QImage picture = shownPicture(*window);
        ASSERT_TRUE(samePicture(picture, expectedScreen(*window))) << "frame " << frame;
        ASSERT_EQ(picture.pixel(400, 100), qRgb(0, 255, 0)) << "frame " << frame;
    }
}

// A menu command on a quiet line still shows in the status line: the logging label comes
// and goes with LOG and its stop, with no byte arriving to bring a frame.
TEST_F(WindowEvents, MenuCommandsShowOnAQuietLine)
{
    runUntil([&] { return !pacer->pending(); });
    const QString logFile = config.dir.filePath(QStringLiteral("quiet.log"));
    messages.answers.saveFile = [&](const QString&) { return logFile; };
    messages.install();
    QWidget* logging = window->statusLine().loggingLabel;
    ASSERT_TRUE(logging->isHidden());

    window->contextMenu().startLogAction->trigger();
    ASSERT_TRUE(session().isLogging()) << "the log did not start";
    EXPECT_TRUE(runUntil([&] { return logging->isVisible(); }, 2000)) << "the logging label did not come";

    runUntil([&] { return !pacer->pending(); });
    window->contextMenu().stopLogAction->trigger();
    EXPECT_TRUE(runUntil([&] { return logging->isHidden(); }, 2000)) << "the logging label did not go";
    EXPECT_TRUE(messages.texts.empty());
}

// However many slices the pump makes between two frames, the view is painted once.
TEST_F(WindowEvents, ManySlicesMakeOnePicture)
{
    // The blinking marker repaints its cell on its own clock: the cursor off, and the
    // marker's last change gone, before counting.
    screen().setCursorEnabled(false);
    ASSERT_TRUE(runUntil([&] { return !window->cursorMarker().isShown(); }));
    ASSERT_TRUE(runUntil([&] { return !pacer->pending(); }));
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    int frames = 0;
    QObject::connect(pacer, &FramePacer::frame, [&frames] { ++frames; });
    QCoreApplication::processEvents();
    window->screenView()->installEventFilter(&counter);
    const std::string line = "a line of text\r\n";
    for (int i = 0; i < 200; ++i) {
        session().takeIn(reinterpret_cast<const uint8_t*>(line.data()), int(line.size()));
        session().pumpSlice();
    }
    EXPECT_TRUE(pacer->pending());
    EXPECT_EQ(counter.paints, 0) << "painted before the frame";
    ASSERT_TRUE(runUntil([&] { return !pacer->pending() && counter.paints > 0; }));
    QCoreApplication::processEvents();
    window->screenView()->removeEventFilter(&counter);
    EXPECT_EQ(counter.paints, 1);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(rowText(*window, 23), "a line of text");
    EXPECT_TRUE(samePicture(shownPicture(*window), expectedScreen(*window)));
}

// On a quiet window (offline, nothing arriving, no key) the mouse cell follows the pointer
// within a frame: shown with its cell while the pointer is over the screen, hidden once it
// has left.
TEST_F(WindowEvents, TheMouseCellFollowsThePointerOnAQuietWindow)
{
    StatusLabel* label = window->statusLine().mouseCellLabel;
    ScreenView* view = window->screenView();
    ASSERT_TRUE(runUntil([&] { return !pacer->pending(); }));
    const QSize cell = window->renderer().cellSize();
    QTest::mouseMove(view, QPoint(9 * cell.width() + 2, 4 * cell.height() + 2));
    EXPECT_TRUE(runUntil([&] { return label->isVisible() && label->text() == "(10,05)"; }, 1000))
        << label->text().toStdString() << (label->isVisible() ? " shown" : " hidden");
    QTest::mouseMove(view, QPoint(30 * cell.width() + 2, 20 * cell.height() + 2));
    EXPECT_TRUE(runUntil([&] { return label->text() == "(31,21)"; }, 1000)) << label->text().toStdString();
    // Onto the status line, off the screen.
    QTest::mouseMove(window.get(), QPoint(5, 5));
    EXPECT_TRUE(runUntil([&] { return !label->isVisible(); }, 1000)) << "the label hides once the pointer left";
}

// At rest the window wakes only on the half-second beat of the clock (the blink, while the
// cursor can show, and the line's presence check, while connected) and for the next change
// of an age label (while connected: exactly when it changes, or on the beat when that comes
// at most 15 ms later); no frame is due. Offline with the cursor off nothing wakes at all.
TEST_F(WindowEvents, AtRestOnlyTheBeatAndTheAgeLabelsWake)
{
    const QTimer& beat = session().beat().timer();
    const QTimer& ages = window->statusPresenter().ageTimer();
    int blinks = 0;
    QObject::connect(&session().beat(), &HalfSecondBeat::beat, [&blinks] { ++blinks; });
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
    // The labels of the connect's frames may come a little after them.
    ASSERT_TRUE(runUntil([&] {
        return !pacer->pending() && (ages.isActive() || window->statusPresenter().agesWaitForTheBeat());
    }));
    EXPECT_TRUE(beat.isActive());
    EXPECT_TRUE(beat.isSingleShot());
    EXPECT_TRUE(ages.isSingleShot());

    constexpr int None = -1, OnTheBeat = -2;
    const int64_t t0 = 3600000000; // on a whole second
    struct Case {
        const char* what;
        int64_t now, received, sent;
        bool cursorOn;
        int beatDue, agesDue; // ms from now
    } cases[] = {
        // The beat keeps the clock's half seconds, whenever bytes came. The labels change
        // at their time, never before.
        {"a byte 1234 ms ago: its label shows 01.2s until 1300", t0, t0 - 1234, t0 - 3600000, true, 500, 66},
        {"a byte and a key within 15 ms share a wake-up: the later", t0, t0 - 1234, t0 - 1220, true, 500, 80},
        {"a byte and a key further apart: the first", t0, t0 - 1234, t0 - 1290, true, 500, 10},
        {"quiet for minutes: the label's next second", t0 + 200, t0 - 200000 + 900, t0 - 3600000, true, 300, 700},
        {"quiet for minutes, the label 10 ms before the beat: on the beat", t0 + 200, t0 - 200000 + 490,
         t0 - 3600000, true, 300, OnTheBeat},
        {"quiet for minutes, the cursor off: the presence check and the label", t0 + 200, t0 - 200000 + 900,
         t0 - 3600000, false, 300, 700},
        {"quiet for an hour, the cursor off: the presence check alone", t0 + 200, t0 - 3600000, t0 - 3600000, false,
         300, None},
    };
    char mark = 'a'; // a byte of its own for each case, to see it arrive
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen().setCursorEnabled(c.cursorOn);
        // Connected (every time stamp then) at the older of the two, the other one later.
        const bool sentFirst = c.sent <= c.received;
        session().disconnect();
        setTestClock(sentFirst ? c.sent : c.received);
        ASSERT_TRUE(pty.connect(session()));
        if (sentFirst) {
            setTestClock(c.received);
            pty.send(std::string(1, ++mark));
            ASSERT_TRUE(runUntil([&] { return screen().lastChar() == mark; }, 5000)) << "the byte did not come";
            ASSERT_EQ(session().lastReceiveAt(), c.received);
        } else {
            setTestClock(c.sent);
            session().typeChar('k');
            ASSERT_EQ(session().lastSendAt(), c.sent);
        }
        if (!c.cursorOn) {
            // The marker goes at the next change of the blink's phase (which half second
            // the blink saw last depends on the clocks above); after that only the labels
            // count.
            for (int64_t t = c.now + 500 - c.now % 500; window->cursorMarker().isShown() && t <= c.now + 1500;
                 t += 500) {
                setTestClock(t);
                const int before = blinks;
                ASSERT_TRUE(runUntil([&] { return blinks > before; }, 5000)) << "the blink did not wake";
            }
            ASSERT_FALSE(window->cursorMarker().isShown());
        }
        setTestClock(c.now);
        // Armed during the frame for the time due; no later than that, and no sooner than
        // the real time gone since allows.
        QElapsedTimer sinceFrame;
        sinceFrame.start();
        window->showFrame();
        ASSERT_TRUE(session().isConnected());
        // The beat was armed in an earlier case when someone listened then: not before.
        EXPECT_TRUE(beat.isActive());
        EXPECT_LE(beat.remainingTime(), c.beatDue);
        EXPECT_EQ(window->cursorMarker().isBlinking(), c.cursorOn);
        EXPECT_EQ(window->statusPresenter().agesWaitForTheBeat(), c.agesDue == OnTheBeat);
        if (c.agesDue < 0) {
            EXPECT_FALSE(ages.isActive());
        } else {
            EXPECT_TRUE(ages.isActive());
            const int left = ages.remainingTime();
            EXPECT_LE(left, c.agesDue);
            EXPECT_GE(left, c.agesDue - int(sinceFrame.elapsed()) - 1);
        }
    }

    // Offline, with the cursor off, nothing changes by itself: nothing wakes the window.
    session().disconnect();
    setTestClock(t0 + 10000);
    window->showFrame();
    EXPECT_FALSE(window->cursorMarker().isShown());
    EXPECT_FALSE(beat.isActive());
    EXPECT_FALSE(ages.isActive());
    EXPECT_FALSE(window->statusPresenter().agesWaitForTheBeat());
    EXPECT_TRUE(runUntil([&] { return !pacer->pending(); }));
}

} // namespace

namespace {

// A stream of lines from the device: the picture follows at the frame's pace, the labels at
// most four times a second; once the stream pauses they show exactly where it stopped.
TEST_F(WindowEvents, DuringAStreamTheLabelsKeepAPersonsPace)
{
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
    StatusLabel* cursor = window->statusLine().cursorLabel;
    ASSERT_TRUE(runUntil([&] { return !pacer->pending(); }));
    int texts = 0, frames = 0;
    QObject::connect(pacer, &FramePacer::frame, [&frames] { ++frames; });
    QString last = cursor->text();
    QElapsedTimer streamed;
    streamed.start();
    for (int line = 0; streamed.elapsed() < 1500; ++line) {
        pty.send("\r\na board's log, line " + std::to_string(line)); // its last digit in the label
        runUntil([] { return false; }, 5);
        if (cursor->text() != last) {
            last = cursor->text();
            ++texts;
        }
    }
    EXPECT_GT(frames, 15) << "the picture did not follow the stream";
    EXPECT_LE(texts, 8) << "the labels changed at the frame's pace";
    // Where the stream stopped: the last line, on row 24.
    pty.send("\r\nend");
    const std::string exact = cursorStatusText('d', 24, 4, window->input().lastKey());
    EXPECT_TRUE(runUntil([&] { return cursor->text().toStdString() == exact; }, 1000))
        << cursor->text().toStdString() << " rather than " << exact;
}

} // namespace
