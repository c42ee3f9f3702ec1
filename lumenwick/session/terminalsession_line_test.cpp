// The receive road of a session on a real pseudo-terminal: the line is read when bytes
// arrive and only as far as the ring has room, the pump works the ring off in slices,
// nothing runs while paused, a line that hangs up ends instead of waking the program
// without end, and all of it runs on a core application alone.
#include "session/sessiontest.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#define ESC "\033"

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Numbered lines, so that a byte lost, doubled or out of place changes the text.
std::string numberedLines(int count)
{
    std::string s;
    char line[80];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "line %06d of the burst, abcdefghijklmnopqrstuvwxyz\r\n", i);
        s += line;
    }
    return s;
}

using SessionLine = SessionTest;

TEST_F(SessionLine, TheLineIsReadWhenBytesArrive)
{
    PtyLink pty;
    ASSERT_TRUE(connect(pty)) << "no pseudo-terminal";
    session.resume();
    QSocketNotifier* notifier = lineNotifier(session);
    ASSERT_NE(notifier, nullptr);
    EXPECT_TRUE(notifier->isEnabled());
    EXPECT_EQ(linkChanges, 1);

    // Nothing but the event loop: the bytes are read, pumped and answered.
    const int changesBefore = changes;
    pty.send(ESC "[5;9H" "arrived" ESC "[6n");
    std::string answer;
    EXPECT_TRUE(runUntil([&] { return (answer += pty.received(0)).find('R') != std::string::npos; }));
    EXPECT_EQ(answer, ESC "[5;16R");
    EXPECT_TRUE(runUntil([&] { return rowText(session, 5) == "        arrived"; }));
    EXPECT_GT(changes, changesBefore) << "the display was not told";

    session.disconnect();
    EXPECT_EQ(lineNotifier(session), nullptr) << "an offline session watches no line";
    EXPECT_EQ(linkChanges, 2);
}

// A full ring leaves the device's bytes in the line instead of dropping them: the line is
// not watched until the pump has made room, then they are read, in order.
TEST_F(SessionLine, AFullRingLeavesTheBytesInTheLineUntilThePumpMakesRoom)
{
    PtyLink pty;
    ASSERT_TRUE(connect(pty)) << "no pseudo-terminal";
    // NULs: nothing on the screen.
    takeIn(std::string(ReceiveRing::Size - 1, '\0'));
    EXPECT_EQ(session.takeIn(reinterpret_cast<const uint8_t*>("x"), 1), 0) << "the ring is full";
    EXPECT_EQ(session.ringUsage(), 99);

    const int64_t heardBefore = session.lastReceiveAt();
    setTestClock(heardBefore + 1000);
    pty.send(ESC "[24;1H" "waited in the line");
    usleep(20000);
    EXPECT_EQ(session.readLine(), 0);
    EXPECT_EQ(session.lastReceiveAt(), heardBefore) << "nothing was read";
    setTestClock(0);

    session.resume();
    QSocketNotifier* notifier = lineNotifier(session);
    ASSERT_NE(notifier, nullptr);
    EXPECT_FALSE(notifier->isEnabled()) << "a full ring stops the reading";
    session.pumpSlice();
    EXPECT_TRUE(notifier->isEnabled()) << "room again";
    EXPECT_TRUE(runUntil([&] { return rowText(session, 24) == "waited in the line"; }));
    EXPECT_EQ(session.ringUsage(), 0);
}

// A burst far larger than the ring, written as fast as the line takes it: the session
// reads it in blocks, works it off over many slices, and shows every byte once, in order
// (the log holds what was shown).
TEST_F(SessionLine, ABurstLargerThanTheRingArrivesWholeAndInOrder)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const std::string logPath = scratch.path().toStdString() + "/burst.log";
    PtyLink pty;
    ASSERT_TRUE(connect(pty)) << "no pseudo-terminal";
    ASSERT_TRUE(session.startLog(logPath));
    session.resume();

    const std::string burst = numberedLines(16000); // about 1 MiB
    ASSERT_GT(burst.size(), size_t(ReceiveRing::Size) * 12);
    const int changesBefore = changes;
    std::atomic<size_t> written{0};
    std::thread device([&] {
        // The device writes whatever the line takes, as soon as it takes it.
        size_t at = 0;
        for (int idle = 0; at < burst.size() && idle < 200;) {
            pollfd p{pty.master, POLLOUT, 0};
            if (poll(&p, 1, 50) <= 0) {
                ++idle;
                continue;
            }
            const ssize_t n = write(pty.master, burst.data() + at, std::min<size_t>(burst.size() - at, 4096));
            if (n > 0) {
                at += size_t(n);
                idle = 0;
            }
        }
        written = at;
    });
    const bool shown = runUntil([&] { return rowText(session, 23) == "line 015999 of the burst, abcdefghijklmnopqrstuvwxyz"; },
                                30000);
    device.join();
    ASSERT_EQ(written.load(), burst.size()) << "the line stopped taking bytes";
    EXPECT_TRUE(shown);
    session.stopLog();
    const std::string logged = readFile(logPath);
    EXPECT_EQ(logged.size(), burst.size());
    EXPECT_TRUE(logged == burst) << "the burst was shown with bytes lost, doubled or out of order";
    EXPECT_EQ(session.ringUsage(), 0);
    // The ring holds at most 65535 bytes, and each slice ends with a change for the display.
    EXPECT_GE(changes - changesBefore, int(burst.size() / (ReceiveRing::Size - 1)));
}

// Bytes taken as the line gives them: only as far as the ring has room, and pumped in
// order across the ring's wrap. The clock stands still, so no slice is cut short.
TEST_F(SessionLine, TakenBytesAreShownInOrderAcrossTheRingsWrap)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const std::string logPath = scratch.path().toStdString() + "/wrap.log";
    ASSERT_TRUE(session.startLog(logPath));
    setTestClock(5000);
    const std::string text = numberedLines(4000); // about 3.5 rings
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());

    // More than the ring holds: the rest is the caller's to keep.
    int at = session.takeIn(bytes, int(text.size()));
    EXPECT_EQ(at, ReceiveRing::Size - 1);
    EXPECT_EQ(session.ringUsage(), 99);
    int slices = 0;
    while (at < int(text.size())) {
        const int changesBefore = changes;
        session.pumpSlice();
        ++slices;
        EXPECT_EQ(session.ringUsage(), 0) << "a slice on a clock standing still empties the ring";
        EXPECT_EQ(changes, changesBefore + 1);
        // Unequal pieces, so that the ring's end falls inside a piece.
        const int piece = std::min(int(text.size()) - at, 40000 + 1234 * slices);
        ASSERT_EQ(session.takeIn(bytes + at, piece), piece);
        at += piece;
    }
    session.pumpSlice();
    session.stopLog();
    EXPECT_TRUE(readFile(logPath) == text) << "the taken bytes were shown with bytes lost, doubled or out of order";
    EXPECT_EQ(rowText(session, 23), "line 003999 of the burst, abcdefghijklmnopqrstuvwxyz");
}

// A stream gathers in the line a moment after each read, so that one wake-up takes several
// of its deliveries; nothing is lost on the way, and after a rest the line is watched again,
// so the first bytes are read as they come.
TEST_F(SessionLine, AStreamGathersInTheLineAMomentAfterEachRead)
{
    PtyLink pty;
    ASSERT_TRUE(connect(pty)) << "no pseudo-terminal";
    session.resume();
    QSocketNotifier* notifier = lineNotifier(session);
    QTimer* hold = sessionTimer(session, "read hold");
    ASSERT_TRUE(notifier && hold);
    int wakes = 0;
    QObject::connect(notifier, &QSocketNotifier::activated, [&wakes] { ++wakes; });
    QObject::connect(hold, &QTimer::timeout, [&wakes] { ++wakes; });
    const int lines = 100;
    bool held = false;
    for (int i = 0; i < lines; ++i) {
        pty.send("stream line " + std::to_string(i) + "\r\n");
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 2)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        held = held || hold->isActive();
    }
    EXPECT_TRUE(held) << "the stream never gathered";
    EXPECT_LE(wakes * 2, lines) << "a wake-up for each delivery";
    ASSERT_TRUE(runUntil([&] { return rowText(session, 23) == "stream line 99"; })) << rowText(session, 23);
    for (int row = 1; row <= 23; ++row)
        EXPECT_EQ(rowText(session, row), "stream line " + std::to_string(99 - 23 + row));
    EXPECT_EQ(session.emulation().history().size(), size_t(1 + lines - 23)) << "the connection's marker and the lines";

    ASSERT_TRUE(runUntil([&] { return !hold->isActive(); }, 1000));
    EXPECT_TRUE(notifier->isEnabled()) << "after a rest the line is not watched";
}

// Paused, the session runs no timer and reads nothing, whatever waits; resumed, each one
// runs again that has something to do.
TEST_F(SessionLine, APausedSessionRunsNoTimerAndReadsNothing)
{
    PtyLink pty;
    ASSERT_TRUE(connect(pty)) << "no pseudo-terminal";
    ASSERT_TRUE(session.paused()) << "a new session waits for its display";
    QSocketNotifier* notifier = lineNotifier(session);
    ASSERT_NE(notifier, nullptr);
    QTimer* pump = sessionTimer(session, "pump");
    QTimer* paste = sessionTimer(session, "paste");
    QTimer* presence = sessionTimer(session, "beat");
    ASSERT_TRUE(pump && paste && presence);

    takeIn("queued ");
    session.startPaste("typed\r");
    ASSERT_TRUE(session.isPasting());
    pty.send("from the line");
    auto nothingRuns = [&] {
        EXPECT_FALSE(notifier->isEnabled());
        EXPECT_FALSE(pump->isActive());
        EXPECT_FALSE(paste->isActive());
        EXPECT_FALSE(presence->isActive());
    };
    nothingRuns();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(rowText(session, 1), "") << "a paused session pumped";
    EXPECT_EQ(pty.received(), "") << "a paused session pasted";

    session.resume();
    EXPECT_TRUE(notifier->isEnabled());
    EXPECT_TRUE(pump->isActive());
    EXPECT_TRUE(paste->isActive());
    EXPECT_TRUE(presence->isActive());
    EXPECT_TRUE(runUntil([&] { return rowText(session, 1) == "queued from the line"; }));

    session.pause();
    nothingRuns();
}

// While connected and running, the presence check listens to the session's beat, due at
// the next half second of the clock whenever bytes came (the display's blink and age labels
// wake on it too); offline or paused nothing is due. At rest nothing else runs.
TEST_F(SessionLine, ThePresenceCheckIsDueOnTheClocksHalfSecondsWhileConnected)
{
    const int64_t t0 = 3600000000; // on a whole second
    setTestClock(t0 + 200);
    PtyLink pty;
    ASSERT_TRUE(connect(pty)) << "no pseudo-terminal";
    QTimer* presence = sessionTimer(session, "beat");
    QTimer* pump = sessionTimer(session, "pump");
    QTimer* paste = sessionTimer(session, "paste");
    ASSERT_TRUE(presence && pump && paste);
    EXPECT_FALSE(presence->isActive()) << "armed while paused";
    session.resume();
    ASSERT_TRUE(presence->isActive());
    EXPECT_TRUE(presence->isSingleShot());
    EXPECT_LE(presence->remainingTime(), 300);
    EXPECT_TRUE(runUntil([&] { return !pump->isActive(); }));
    EXPECT_FALSE(paste->isActive());

    const struct {
        const char* what;
        int64_t now, received;
        int due; // ms from now
    } cases[] = {
        {"on a whole second: the half after it", t0, 0, 500},
        {"a byte just before: the same", t0, t0 - 10, 500},
        {"just before a beat", t0 + 499, 0, 1},
        {"past a beat, a byte 30 ms ago: the next beat, not the byte's half second", t0 + 750, t0 + 720, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.received) {
            setTestClock(c.received);
            pty.send("x");
            ASSERT_TRUE(runUntil([&] { return session.lastReceiveAt() == c.received; }));
        }
        // Paused and resumed at that moment: it listens anew.
        session.pause();
        EXPECT_FALSE(presence->isActive());
        setTestClock(c.now);
        session.resume();
        session.checkPresence();
        EXPECT_TRUE(session.isConnected());
        EXPECT_TRUE(presence->isActive());
        EXPECT_LE(presence->remainingTime(), c.due);
        EXPECT_GE(presence->remainingTime(), c.due - 50);
    }

    session.pause();
    EXPECT_FALSE(presence->isActive());
    session.resume();
    EXPECT_TRUE(presence->isActive());
    session.disconnect();
    EXPECT_FALSE(presence->isActive()) << "offline, nothing to check";
    session.checkPresence();
    EXPECT_FALSE(presence->isActive());
    EXPECT_TRUE(messages.empty());
}

TEST_F(SessionLine, ALineThatHangsUpIsNotWatchedWithoutEnd)
{
    TestPty pty; // the test keeps the slave open: the path stays while the line hangs up
    ASSERT_TRUE(session.connectTo(pty.path + ":115200"));
    session.resume();
    QSocketNotifier* notifier = lineNotifier(session);
    ASSERT_NE(notifier, nullptr);
    pty.closeMaster();
    // Readable for ever, nothing to read: the session stops watching and checks the device.
    ASSERT_TRUE(runUntil([&] { return !session.isConnected() || !notifier->isEnabled(); }));
    if (session.isConnected()) {
        EXPECT_FALSE(notifier->isEnabled());
        EXPECT_TRUE(sessionTimer(session, "beat")->isActive()) << "the presence check goes on";
    }
    // However the kernel reports the hang-up, it ends in at most one message.
    EXPECT_LE(messages.size(), 1u);
}

// A line that hangs up while its path stays (a link pointed at another line, a hang-up
// from outside) is readable for ever with nothing to read. It is looked at once a presence
// turn, not at every wake of the event loop, and once the hang-up has lasted a turn it
// ends as a failed read does. The device is then followed: where its path leads to a line
// that works, that line is opened at once and no box is needed; where it does not, the
// read error says so and that the terminal waits.
TEST_F(SessionLine, AHungUpLineWhosePathStaysEndsAsAFailedRead)
{
    enum class HangUp { LinkRepointed, FromOutside, LinkToNoLine };
    session.resume();
    int wakes = 0; // outlives every case's notifier
    for (const HangUp how : {HangUp::LinkRepointed, HangUp::FromOutside, HangUp::LinkToNoLine}) {
        SCOPED_TRACE(how == HangUp::LinkRepointed ? "the link pointed at another line"
                     : how == HangUp::FromOutside ? "a hang-up from outside"
                                                  : "the link pointed at a node that is no line");
        messages.clear();
        int masterA = -1, slaveA = -1, masterB = -1, slaveB = -1;
        std::string pathA, pathB;
        ASSERT_TRUE(openTestPty(masterA, slaveA, pathA) && openTestPty(masterB, slaveB, pathB));
        QTemporaryDir dir;
        const std::string link = dir.path().toStdString() + "/board";
        ASSERT_EQ(symlink(pathA.c_str(), link.c_str()), 0);
        ASSERT_TRUE(session.connectTo(link + ":115200"));
        close(slaveA);
        int revived = masterA; // the far end of the line the session should have afterwards
        if (how == HangUp::FromOutside) {
            const int fd = open(pathA.c_str(), O_RDWR | O_NOCTTY);
            ASSERT_GE(fd, 0);
            const bool hungUp = ioctl(fd, TIOCVHANGUP) == 0;
            close(fd);
            if (!hungUp) {
                session.disconnect();
                close(masterA);
                close(masterB);
                close(slaveB);
                GTEST_SKIP() << "TIOCVHANGUP needs CAP_SYS_ADMIN";
            }
        } else {
            const std::string fresh = link + ".new";
            ASSERT_EQ(symlink(how == HangUp::LinkRepointed ? pathB.c_str() : "/dev/null", fresh.c_str()), 0);
            ASSERT_EQ(rename(fresh.c_str(), link.c_str()), 0);
            close(masterA);
            masterA = -1;
            revived = how == HangUp::LinkRepointed ? masterB : -1;
        }
        QSocketNotifier* notifier = lineNotifier(session);
        ASSERT_NE(notifier, nullptr);
        wakes = 0;
        QObject::connect(notifier, &QSocketNotifier::activated, [&wakes] { ++wakes; });
        const int changesBefore = linkChanges;
        EXPECT_TRUE(runUntil([&] { return linkChanges > changesBefore; }, 3000)) << "the hang-up ends the link";
        EXPECT_LE(wakes, 10) << "the line was looked at once a presence turn, not without end";
        if (revived >= 0) {
            // Opened again at once, and it is the line the path leads to now.
            EXPECT_TRUE(runUntil([&] { return session.isConnected(); }, 3000));
            EXPECT_TRUE(messages.empty()) << messages.front();
            const std::string greeting = "back on the line";
            ASSERT_EQ(write(revived, greeting.data(), greeting.size()), ssize_t(greeting.size()));
            EXPECT_TRUE(runUntil([&] { return rowText(session, 1).find(greeting) != std::string::npos; }, 3000))
                << rowText(session, 1);
        } else {
            EXPECT_FALSE(session.isConnected());
            EXPECT_TRUE(session.waitingForDevice());
            EXPECT_EQ(messages, std::vector<std::string>{framed("Error reading data from comm port") + ReconnectsLine});
        }
        session.disconnect();
        session.emulation().screen().clearScreen();
        if (masterA >= 0)
            close(masterA);
        close(masterB);
        close(slaveB);
    }
}

// The far end goes: whatever touches the line first fails, closes the link and says so
// once; the message is sent when the link is already closed, so that the steps a message
// box's own event loop may run meanwhile find nothing to touch.
TEST_F(SessionLine, AFailingLinkIsOneMessageAndAlreadyClosed)
{
    PtyLink pty;
    ASSERT_TRUE(connect(pty)) << "no pseudo-terminal";
    bool closedWhenShown = true;
    QObject::connect(&session, &TerminalSession::deviceLost, [&] {
        closedWhenShown = closedWhenShown && !session.isConnected();
        session.readLine();
        session.pumpSlice();
        session.pasteTick();
        session.checkPresence();
    });
    close(pty.master);
    pty.master = -1;
    for (int tick = 0; tick < 3; ++tick) {
        session.readLine();
        session.typeKeyText("a");
    }
    EXPECT_FALSE(session.isConnected());
    // The loss is told after the event loop's turn, never from inside the failing call.
    EXPECT_TRUE(messages.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0] == framed("Error reading data from comm port") + ReconnectsLine ||
                messages[0] == framed("Error writing data to comm port") + ReconnectsLine)
        << messages[0];
    EXPECT_TRUE(closedWhenShown);
    EXPECT_EQ(lineNotifier(session), nullptr);
}

// An answer whose write fails while the emulation runs closes the link there, but the
// box and the following come after the pump's slice, never from inside the parser's call.
TEST_F(SessionLine, AReplyThatFailsInsideTheParserIsToldAfterTheSlice)
{
    PtyLink pty;
    ASSERT_TRUE(connect(pty)) << "no pseudo-terminal";
    bool insideSlice = false, toldInside = false;
    QObject::connect(&session, &TerminalSession::deviceLost, [&] { toldInside = toldInside || insideSlice; });
    QObject::connect(&session, &TerminalSession::message, [&] { toldInside = toldInside || insideSlice; });
    takeIn(ESC "[6n" "after the answer");
    close(pty.master);
    pty.master = -1;
    insideSlice = true;
    session.pumpSlice();
    insideSlice = false;
    EXPECT_FALSE(session.isConnected());
    EXPECT_EQ(rowText(session, 1), "after the answer") << "the slice went on with the bytes after the answer";
    EXPECT_TRUE(messages.empty());
    QCoreApplication::processEvents();
    EXPECT_FALSE(toldInside);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], framed("Error writing data to comm port") + ReconnectsLine);
}

// The session needs no GUI application: with a core application alone the line is read,
// text lands on the screen, graphics commands draw on the layer and answers go out.
TEST_F(SessionLine, RunsOnACoreApplicationAlone)
{
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    ASSERT_FALSE(QCoreApplication::instance()->inherits("QGuiApplication")) << "this test needs the core entry";
    PtyLink pty;
    ASSERT_TRUE(connect(pty)) << "no pseudo-terminal";
    session.resume();
    pty.send("\x10INK 0,255,0,1\r\x10LINE 0,10,799,10\r" "text" ESC "[6n" "\x10?\r");
    std::string answer;
    const std::string expected = ESC "[1;5R" "800, 456\r";
    EXPECT_TRUE(runUntil([&] { return (answer += pty.received(0)).size() >= expected.size(); }));
    EXPECT_EQ(answer, expected);
    EXPECT_EQ(rowText(session, 1), "text");
    const GraphicsLayer& layer = session.emulation().graphics();
    EXPECT_TRUE(layer.isVisible());
    const QRgb drawn = layer.image().pixel(400, 10), beside = layer.image().pixel(400, 30);
    EXPECT_EQ(qRed(drawn), 0);
    EXPECT_EQ(qGreen(drawn), 255);
    EXPECT_EQ(qBlue(drawn), 0);
    EXPECT_EQ(beside & 0xFFFFFF, 0u);
}

} // namespace
