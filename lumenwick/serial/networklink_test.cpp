#include "serial/networkchannel.h"
#include "serial/seriallink.h"
#include "serial/telnetcodec.h"
#include "serial/testservers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the background connect's outcome and takes it, as the session's watch does.
bool finishConnect(SerialLink& link, int timeoutMs = 5000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (link.isConnecting() && Clock::now() < deadline) {
        pollfd p{link.fd(), POLLIN, 0};
        if (poll(&p, 1, 20) > 0)
            link.finishConnect();
    }
    return link.isConnected();
}

// Reads the link until want bytes came (or the time is up); the telnet talk is answered
// as the reads go.
std::string readLink(SerialLink& link, size_t want, int timeoutMs = 3000)
{
    std::string got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < want && Clock::now() < deadline && link.isConnected()) {
        pollfd p{link.fd(), POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        uint8_t buf[4096];
        const int n = link.read(buf, sizeof buf);
        if (n > 0)
            got.append(reinterpret_cast<char*>(buf), size_t(n));
    }
    return got;
}

// Lets the telnet talk settle: reads (and answers) for a while, expecting no data.
void settle(SerialLink& link, int ms = 300) { EXPECT_EQ(readLink(link, 1, ms), ""); }

std::string everyByte(int rounds)
{
    std::string bytes;
    for (int r = 0; r < rounds; ++r)
        for (int b = 0; b < 256; ++b)
            bytes += char(b);
    return bytes;
}

std::string readMaster(const TestPty& pty, size_t want, int timeoutMs = 3000) { return pty.received(want, timeoutMs); }

struct NetworkLink : ::testing::Test {
    SerialLink link;
    std::vector<std::string> errors;
    NetworkLink()
    {
        link.setErrorHandler([this](const std::string& text) { errors.push_back(text); });
    }
};

// Every byte value both ways, the same as it went, over RFC 2217 (IAC escaped and
// unescaped), plain Telnet and raw TCP; over RFC 2217 the rate reaches the far port.
TEST_F(NetworkLink, EveryByteBothWaysThroughSer2net)
{
    Ser2net server;
    ASSERT_TRUE(server.start());
    const struct {
        const char* scheme;
        int port;
        TestPty& board;
        int32_t baud;
        speed_t speed; // as the board's side sees it afterwards
    } cases[] = {
        {"rfc2217", server.rfc2217Port, server.pty, 115200, B115200},
        {"rfc2217", server.rfc2217Port, server.pty, 57600, B57600},
        {"tcp", server.tcpPort, server.rawPty, 0, B9600},
        {"rfc2217", server.telnetPort, server.telnetPty, 115200, B9600}, // plain Telnet: not ours to set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + " " + std::to_string(c.baud));
        termios t = c.board.slaveSettings();
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        tcsetattr(c.board.slave, TCSANOW, &t);
        ASSERT_TRUE(link.open(server.url(c.scheme, c.port), c.baud));
        EXPECT_TRUE(link.isConnecting());
        ASSERT_TRUE(finishConnect(link)) << (errors.empty() ? "" : errors.back());
        EXPECT_EQ(link.port(), server.url(c.scheme, c.port));
        settle(link);
        EXPECT_EQ(cfgetospeed(&(t = c.board.slaveSettings())), c.speed);

        const std::string fromBoard = everyByte(4) + "\xff\xff\xff" "\r\n\r\0end";
        c.board.send(fromBoard);
        // The link says that bytes wait before they are read, and none once they are.
        for (const auto until = Clock::now() + std::chrono::seconds(3); link.waiting() == 0 && Clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GT(link.waiting(), 0u);
        EXPECT_EQ(readLink(link, fromBoard.size()), fromBoard);
        EXPECT_EQ(link.waiting(), 0u);

        const std::string toBoard = everyByte(3) + "\r\0\r\xff";
        ASSERT_EQ(link.write(reinterpret_cast<const uint8_t*>(toBoard.data()), int(toBoard.size())),
                  int(toBoard.size()));
        EXPECT_EQ(readMaster(c.board, toBoard.size()), toBoard);
        link.close();
        // ser2net takes a moment to let go of the port before it serves the next client.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A server that will not speak the COM-PORT-OPTION (plain Telnet) still carries the bytes;
// the status line's note says that the port's settings are not ours, and the hotkeys'
// lines are refused rather than sent into the void. A request the server leaves
// unanswered (ser2net on a port without modem lines and DTR) is given up, and said.
TEST_F(NetworkLink, RefusedOptionAndUnansweredRequestsAreSaidNotWaitedFor)
{
    Ser2net server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(link.open(server.url("rfc2217", server.telnetPort), 115200));
    ASSERT_TRUE(finishConnect(link));
    settle(link);
    link.tick();
    EXPECT_EQ(link.note(), "settings not ours");
    EXPECT_FALSE(link.setModemLines(false, TIOCM_DTR));
    EXPECT_FALSE(link.setBreak(true));
    server.telnetPty.send("plain\xff");
    EXPECT_EQ(readLink(link, 6), "plain\xff");
    link.close();

    ASSERT_TRUE(link.open(server.url("rfc2217", server.rfc2217Port), 115200));
    ASSERT_TRUE(finishConnect(link));
    settle(link);
    EXPECT_TRUE(link.setModemLines(false, TIOCM_DTR));
    settle(link, NetworkChannel::AnswerWaitMs + 200);
    link.tick();
    EXPECT_EQ(link.note(), "no answer: DTR down");
    // The line carries on meanwhile.
    server.pty.send("still here");
    EXPECT_EQ(readLink(link, 10), "still here");
    EXPECT_TRUE(errors.empty());
}

// What reached the far port, as pyserial's port manager saw it: the rate and 8N1 without
// flow control at connect, then DTR, RTS and the break as the hotkeys set them; the modem
// lines it notifies come back (its loop-back port shows DSR as DTR and CTS as RTS).
TEST_F(NetworkLink, SettingsAndControlLinesReachTheServer)
{
    Rfc2217Recorder server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(link.open(server.url(), 115200));
    ASSERT_TRUE(finishConnect(link));
    EXPECT_EQ(server.child.waitLine("client"), "client");
    settle(link);
    EXPECT_EQ(server.child.waitLine("config 115200"), "config 115200 8N1 rtscts=0 xonxoff=0");
    int bits = 0;
    ASSERT_TRUE(link.modemLines(bits));
    EXPECT_TRUE(bits & TIOCM_DSR);
    EXPECT_TRUE(bits & TIOCM_CTS);

    const struct {
        bool raise;
        int mask;
        const char* seen;
    } lines[] = {
        {false, TIOCM_DTR, "dtr 0"},
        {false, TIOCM_RTS, "rts 0"},
        {true, TIOCM_DTR, "dtr 1"},
        {true, TIOCM_RTS, "rts 1"},
    };
    for (const auto& l : lines) {
        ASSERT_TRUE(link.setModemLines(l.raise, l.mask));
        EXPECT_EQ(server.child.waitLine(std::string(l.seen, 3)), l.seen);
    }
    ASSERT_TRUE(link.setModemLines(false, TIOCM_DTR));
    EXPECT_EQ(server.child.waitLine("dtr"), "dtr 0");
    // The notification of the lines that follow DTR comes back on the server's own beat.
    bool dsrOff = false;
    for (int i = 0; i < 50 && !dsrOff; ++i) {
        settle(link, 40);
        dsrOff = link.modemLines(bits) && !(bits & TIOCM_DSR);
    }
    EXPECT_TRUE(dsrOff);
    EXPECT_FALSE(bits & TIOCM_DTR);

    ASSERT_TRUE(link.setBreak(true));
    EXPECT_EQ(server.child.waitLine("break"), "break 1");
    ASSERT_TRUE(link.setBreak(false));
    EXPECT_EQ(server.child.waitLine("break"), "break 0");

    // Its port sends back what it is given: through the escaping both ways.
    const std::string bytes = everyByte(2);
    ASSERT_EQ(link.write(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size())), int(bytes.size()));
    EXPECT_EQ(readLink(link, bytes.size()), bytes);
    settle(link);
    link.tick();
    EXPECT_EQ(link.note(), "") << "every request was answered";
    EXPECT_TRUE(errors.empty());
}

// A refused connection and one that is never answered are each one box with the reason;
// the open never waits for either.
TEST_F(NetworkLink, RefusedAndSilentHostsAreToldWithoutWaiting)
{
    const int closedPort = freeLoopbackPort();
    SilentListener silent;
    link.setConnectTimeoutMs(1500);
    const struct {
        std::string url;
        std::string reason;
    } cases[] = {
        {"tcp://127.0.0.1:" + std::to_string(closedPort), "Connection refused"},
        {"rfc2217://127.0.0.1:" + std::to_string(closedPort), "Connection refused"},
        {silent.url(), "No answer within 2 s"},
        {"tcp://no-such-host.invalid:2000", "Host not found: no-such-host.invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        errors.clear();
        const auto began = Clock::now();
        ASSERT_TRUE(link.open(c.url, 38400));
        EXPECT_LT(Clock::now() - began, std::chrono::milliseconds(500)) << "the open waited for the connect";
        EXPECT_FALSE(finishConnect(link, 5000));
        EXPECT_FALSE(link.isConnecting());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(link.lastFailure(), SerialLink::Failure::Open);
        const std::string url = c.url;
        EXPECT_EQ(errors[0].rfind(framed("Cannot connect to " + url), 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    }
}

// A connect given up while it runs (DISCONNECT, another CONNECT) says nothing and leaves
// nothing open.
TEST_F(NetworkLink, AConnectGivenUpEndsQuietly)
{
    SilentListener silent;
    const int before = openFdCount();
    ASSERT_TRUE(link.open(silent.url(), 0));
    EXPECT_TRUE(link.isConnecting());
    link.close();
    EXPECT_FALSE(link.isConnecting());
    EXPECT_FALSE(link.isConnected());
    EXPECT_TRUE(errors.empty());
    // The background work lets go of its socket once it sees the cancel.
    bool released = false;
    for (int i = 0; i < 100 && !released; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        released = openFdCount() <= before;
    }
    EXPECT_TRUE(released);
}

// The server going away is a failed read, with words that say so.
TEST_F(NetworkLink, ServerGoneIsAFailedRead)
{
    Ser2net server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(link.open(server.url("tcp", server.tcpPort), 0));
    ASSERT_TRUE(finishConnect(link));
    server.stop();
    readLink(link, 1, 2000);
    EXPECT_FALSE(link.isConnected());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(link.lastFailure(), SerialLink::Failure::Read);
    EXPECT_EQ(errors[0].rfind(framed("Connection lost: " + server.url("tcp", server.tcpPort)), 0), 0u) << errors[0];
}

} // namespace
