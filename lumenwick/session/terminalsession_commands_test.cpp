// The user's commands on a session: CONNECT with what was typed, DISCONNECT, the toggle,
// the presence check that notices an adapter pulled out, the log, and the reset; on real
// pseudo-terminals.
#include "session/sessiontest.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <termios.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace {

const char InvalidBaud[] =
    "\r      Invalid baud rate entered      \r\r      Valid speeds are:      \r"
    "      50,  75,  110,  134,  150,  200,  300,  600,      \r"
    "      1200,  1800,  2400,  4800,  9600,  19200,      \r"
    "      38400, 57600, 115200, 230400, 460800      \r"
    "      500000, 576000, 921600, 1000000, 1152000,      \r"
    "      1500000, 2000000, 2500000, 3000000, 3500000, 4000000      \r";

std::string presenceMessage(const std::string& path)
{
    return "\r      Serial device symlink missing:      \r      " + path +
           "      \r\r      If you are using a USB to serial bridge,      \r"
           "      please check that the USB cable has not      \r      been unplugged.      \r";
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

speed_t speedOf(const TestPty& pty)
{
    const termios t = pty.slaveSettings();
    return cfgetospeed(&t);
}

// The descriptor the session watches: the open device, while connected.
int lineFd(TerminalSession& session)
{
    QSocketNotifier* notifier = lineNotifier(session);
    return notifier ? int(notifier->socket()) : -1;
}

class SessionConnect : public SessionTest {
protected:
    QTemporaryDir scratch;
    std::string dir() const { return scratch.path().toStdString(); }
    void SetUp() override { ASSERT_TRUE(scratch.isValid()); }
};

TEST_F(SessionConnect, AnEntryWithSpacesEverywhereConnectsAndIsOfferedNextTime)
{
    TestPty pty;
    EXPECT_EQ(session.connectEntry(), "/dev/tty") << "first run: nothing remembered";
    ASSERT_TRUE(session.connectTo("  " + pty.path + "  :  115 200  ")) << (messages.empty() ? "" : messages[0]);
    EXPECT_TRUE(session.isConnected());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(linkChanges, 1);
    EXPECT_EQ(speedOf(pty), speed_t(B115200));
    EXPECT_EQ(session.port(), pty.path);
    EXPECT_EQ(session.baud(), 115200);
    EXPECT_EQ(session.lastBaud(), 115200);

    session.disconnect();
    EXPECT_FALSE(session.isConnected());
    EXPECT_EQ(linkChanges, 2);
    EXPECT_EQ(session.connectEntry(), pty.path + ":115200");
}

TEST_F(SessionConnect, APathWithoutRateOpensAt38400)
{
    TestPty pty;
    ASSERT_TRUE(session.connectTo(pty.path));
    EXPECT_EQ(speedOf(pty), speed_t(B38400));
    EXPECT_EQ(session.lastBaud(), 38400);
    const termios t = pty.slaveSettings();
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
}

TEST_F(SessionConnect, ARateOutsideTheTableOpensNothing)
{
    TestPty pty;
    const std::string suffixes[] = {":14400", ":", ":9600:1", ":abc", ":96OO", ":-9600",
                                    ":4294976896", ":99999999999999999999", "::9600"};
    for (const std::string& suffix : suffixes) {
        SCOPED_TRACE(suffix);
        messages.clear();
        EXPECT_FALSE(session.connectTo(pty.path + suffix));
        EXPECT_FALSE(session.isConnected());
        EXPECT_EQ(messages, std::vector<std::string>{InvalidBaud});
        EXPECT_EQ(session.connectEntry(), pty.path + suffix) << "what was typed is offered again";
        EXPECT_TRUE(session.lastPort().empty());
    }
    EXPECT_EQ(linkChanges, 0);
    // The entry keeps what was typed, without its spaces.
    EXPECT_FALSE(session.connectTo(" x : 1 4400 "));
    EXPECT_EQ(session.connectEntry(), "x:14400");

    // While connected, an invalid rate leaves the connection as it is.
    ASSERT_TRUE(session.connectTo(pty.path + ":9600"));
    const int handle = lineFd(session);
    ASSERT_GE(handle, 0);
    messages.clear();
    const int linkChangesBefore = linkChanges;
    EXPECT_FALSE(session.connectTo(pty.path + ":14400"));
    EXPECT_TRUE(session.isConnected());
    EXPECT_EQ(lineFd(session), handle);
    EXPECT_EQ(linkChanges, linkChangesBefore);
    EXPECT_EQ(speedOf(pty), speed_t(B9600));
    EXPECT_EQ(messages, std::vector<std::string>{InvalidBaud});
}

TEST_F(SessionConnect, AColonAloneBeforeTheRateTriesAnEmptyPath)
{
    EXPECT_FALSE(session.connectTo(":9600"));
    EXPECT_FALSE(session.isConnected());
    EXPECT_EQ(messages, std::vector<std::string>{openFailed("", ENOENT)});
}

TEST_F(SessionConnect, AFailedAttemptKeepsTheLastPortThatWorked)
{
    TestPty pty;
    ASSERT_TRUE(session.connectTo(pty.path + ":9600"));
    session.disconnect();

    const std::string missing = dir() + "/ttyUSB7";
    EXPECT_FALSE(session.connectTo(missing + ":19200"));
    EXPECT_FALSE(session.isConnected());
    EXPECT_EQ(messages, std::vector<std::string>{openFailed(missing, ENOENT)});
    EXPECT_EQ(session.lastPort(), pty.path);
    EXPECT_EQ(session.lastBaud(), 9600);
    EXPECT_EQ(session.connectEntry(), pty.path + ":9600");
}

TEST_F(SessionConnect, ToggleClosesOrReconnectsWithoutAsking)
{
    // Nothing remembered: the key does nothing.
    session.toggleConnection();
    EXPECT_FALSE(session.isConnected());
    session.disconnect(); // offline: nothing to do
    EXPECT_FALSE(session.isConnected());
    EXPECT_EQ(linkChanges, 0);
    EXPECT_TRUE(messages.empty());

    TestPty pty;
    ASSERT_TRUE(session.connectTo(pty.path + ":2400"));
    session.toggleConnection();
    EXPECT_FALSE(session.isConnected());
    session.toggleConnection();
    EXPECT_TRUE(session.isConnected());
    EXPECT_EQ(speedOf(pty), speed_t(B2400));
    EXPECT_EQ(session.port(), pty.path);
    EXPECT_EQ(linkChanges, 3);
    EXPECT_TRUE(messages.empty());
}

// The port and rate the settings kept from the last run: offered at CONNECT, and the
// toggle opens them at once.
TEST_F(SessionConnect, TheRememberedPortIsOfferedAndToggledTo)
{
    TestPty pty;
    session.setRemembered(pty.path, 57600);
    EXPECT_EQ(session.connectEntry(), pty.path + ":57600");
    session.toggleConnection();
    ASSERT_TRUE(session.isConnected()) << (messages.empty() ? "" : messages[0]);
    EXPECT_EQ(speedOf(pty), speed_t(B57600));
    EXPECT_EQ(session.port(), pty.path);
    EXPECT_TRUE(messages.empty());
}

// A port named outside ASCII is opened, reported and offered again byte for byte.
TEST_F(SessionConnect, APortNamedOutsideAsciiIsKeptAsTyped)
{
    TestPty pty;
    const std::string named = dir() + "/carte-série";
    ASSERT_EQ(symlink(pty.path.c_str(), named.c_str()), 0);
    ASSERT_TRUE(session.connectTo(named + ":115200")) << (messages.empty() ? "" : messages[0]);
    EXPECT_EQ(session.port(), named);
    session.disconnect();
    EXPECT_EQ(session.connectEntry(), named + ":115200");
}

// Unplugging an adapter reached through a /dev/serial/by-id style link.
TEST_F(SessionConnect, ThePresenceCheckClosesTheLinkWhenThePathVanishes)
{
    TestPty pty;
    const std::string byId = dir() + "/usb-Adapter_0001-if00-port0";
    const std::string hop = dir() + "/hop";
    const struct {
        const char* what;
        std::string path;
        std::string removed;
    } cases[] = {
        {"link removed", byId, byId},
        {"link left dangling", byId, hop}, // byId -> hop -> slave; hop goes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(symlink(pty.path.c_str(), hop.c_str()), 0);
        ASSERT_EQ(symlink(hop.c_str(), byId.c_str()), 0);
        const int fds = openFdCount();
        ASSERT_TRUE(session.connectTo(c.path + ":115200"));
        messages.clear();
        session.checkPresence();
        EXPECT_TRUE(session.isConnected());
        EXPECT_TRUE(messages.empty());

        ASSERT_EQ(unlink(c.removed.c_str()), 0);
        session.checkPresence();
        EXPECT_FALSE(session.isConnected());
        // The session now waits for the device to come back, and the box says so.
        EXPECT_TRUE(session.waitingForDevice());
        EXPECT_EQ(messages, std::vector<std::string>{presenceMessage(c.path) + ReconnectsLine});
        // The line's notifier goes with the device.
        EXPECT_EQ(lineNotifier(session), nullptr);
        session.checkPresence();
        EXPECT_EQ(messages.size(), 1u);
        // Given up (DISCONNECT): nothing of the line or of the wait is left open.
        session.disconnect();
        EXPECT_FALSE(session.waitingForDevice());
        EXPECT_EQ(openFdCount(), fds);
        unlink(byId.c_str());
        unlink(hop.c_str());
    }
}

TEST_F(SessionConnect, AnUnplugGivesOneMessageAndOneClose)
{
    TestPty pty;
    const std::string byId = dir() + "/usb-Bridge-if00-port0";
    ASSERT_EQ(symlink(pty.path.c_str(), byId.c_str()), 0);
    ASSERT_TRUE(session.connectTo(byId + ":115200"));
    const int handle = lineFd(session);
    ASSERT_GE(handle, 0);

    // Pulling the adapter: the far end goes, and with it the device node the link
    // points to. The steps then go on reading, checking and answering.
    pty.closeMaster();
    int canary[2];
    ASSERT_EQ(pipe(canary), 0);
    for (int tick = 0; tick < 3; ++tick) {
        session.readLine();
        session.checkPresence();
        session.sendReport("\x06");
    }
    EXPECT_FALSE(session.isConnected());
    // Closed: its number is free, or already taken by something that is not the device.
    char held[256] = {};
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(handle)).c_str(), held, sizeof held - 1);
    EXPECT_TRUE(n < 0 || std::string(held) != pty.path) << "device still open";
    EXPECT_NE(fcntl(canary[0], F_GETFD), -1);
    EXPECT_NE(fcntl(canary[1], F_GETFD), -1);
    close(canary[0]);
    close(canary[1]);
    ASSERT_EQ(messages.size(), 1u);
    // A hung-up terminal reads as empty, so the presence check speaks first.
    EXPECT_EQ(messages[0], presenceMessage(byId) + ReconnectsLine);
    EXPECT_EQ(session.lastPort(), byId); // offered again once the adapter is back
}

using SessionCommands = SessionTest;

// The log's failures are answers, not messages (the display words them); names outside
// ASCII reach the file system as they are; a reset closes the log.
TEST_F(SessionCommands, TheLogSaysWhetherItRunsAndAResetClosesIt)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // The folder does not exist: the file cannot be made.
    EXPECT_FALSE(session.startLog(scratch.path().toStdString() + "/no such folder/résumé.log"));
    EXPECT_FALSE(session.isLogging());
    // Alt+L resumes the last file chosen; it was never made, so there is nothing to append to.
    EXPECT_FALSE(session.toggleLog());
    EXPECT_FALSE(session.isLogging());

    // A log that works, then removed behind the terminal's back.
    const std::string path = scratch.path().toStdString() + "/ünïcode.log";
    ASSERT_TRUE(session.startLog(path));
    EXPECT_TRUE(session.isLogging());
    takeIn("before the reset\r\n");
    session.pumpSlice();
    // A reset closes the log: what came before stays, what comes after does not go in.
    session.reset();
    EXPECT_FALSE(session.isLogging());
    takeIn("after the reset\r\n");
    session.pumpSlice();
    EXPECT_EQ(readFile(path), "before the reset\r\n");
    // Alt+L twice: appended to, then stopped.
    EXPECT_TRUE(session.toggleLog());
    takeIn("resumed\r\n");
    session.pumpSlice();
    EXPECT_TRUE(session.toggleLog());
    EXPECT_FALSE(session.isLogging());
    EXPECT_EQ(readFile(path), "before the reset\r\nresumed\r\n");
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_FALSE(session.toggleLog()) << "a removed log is not made again";
    EXPECT_FALSE(session.isLogging());
    EXPECT_TRUE(messages.empty());
}

// A reset stops the paste and the log and drops what waits in the ring; the bells that
// wait stay.
TEST_F(SessionCommands, ResetStopsThePasteAndTheLogAndEmptiesTheRing)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    ASSERT_TRUE(session.startLog(scratch.path().toStdString() + "/reset.log"));
    session.startPaste("some text\r");
    ASSERT_TRUE(session.isPasting());
    takeIn(std::string(5, '\a'));
    session.pumpSlice();
    takeIn("waiting");
    session.reset();
    EXPECT_FALSE(session.isLogging());
    EXPECT_FALSE(session.isPasting());
    EXPECT_EQ(session.pasteLength(), 0);
    EXPECT_EQ(session.bellsWaiting(), 5);
    session.pumpSlice();
    EXPECT_EQ(rowText(session, 1), "") << "what waited in the ring was shown after the reset";
}

} // namespace
