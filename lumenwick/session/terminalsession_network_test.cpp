#include "session/linkmessages.h"
#include "session/sessiontest.h"
#include "serial/testservers.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// The session on a real event loop, reaching boards served over the network.
struct SessionNetwork : SessionTest {
    SessionNetwork() { session.resume(); }

    bool connectAndWait(const std::string& entry)
    {
        if (!session.connectTo(entry))
            return false;
        return runUntil([&] { return session.isConnected(); }, 5000);
    }

    // What the board's side reads, with the event loop running meanwhile.
    std::string boardReceives(const TestPty& pty, size_t want)
    {
        std::string got;
        runUntil([&] { return (got += pty.received(want - got.size(), 5)).size() >= want; }, 3000);
        return got;
    }

    std::string screenText()
    {
        std::string all;
        for (int row = 1; row <= 24; ++row)
            all += rowText(session, row) + "\n";
        return all;
    }
};

// A board behind ser2net as a local board is: the connect runs in the background, the
// screen shows the board's text and the connect's marker, the terminal answers a cursor
// report, and the prompt offers the port again as typed.
TEST_F(SessionNetwork, ABoardBehindSer2netIsLikeALocalOne)
{
    Ser2net server;
    ASSERT_TRUE(server.start());
    const std::string port = server.url("rfc2217", server.rfc2217Port);
    ASSERT_TRUE(session.connectTo(port + " : 115200"));
    EXPECT_TRUE(session.isConnecting());
    EXPECT_FALSE(session.isConnected());
    ASSERT_TRUE(runUntil([&] { return session.isConnected(); }, 5000)) << (messages.empty() ? "" : messages[0]);
    EXPECT_EQ(session.port(), port);
    EXPECT_EQ(session.baud(), 115200);
    EXPECT_EQ(session.connectEntry(), port + ":115200");
    // The history's line where the connection began, as a device's.
    const auto marked = [&] {
        const History& history = session.emulation().history();
        for (size_t i = 0; i < history.size(); ++i)
            if (const std::string* m = history.marker(i); m && m->find(port + " connected at") != std::string::npos)
                return true;
        for (int row = 1; row <= 24; ++row)
            for (const ScreenMarker& m : session.emulation().screen().markersAfter(row))
                if (m.text.find(port + " connected at") != std::string::npos)
                    return true;
        return false;
    };
    EXPECT_TRUE(marked());

    server.pty.send("U-Boot> " "\x1b[6n");
    EXPECT_EQ(boardReceives(server.pty, 6), "\x1b[1;9R");
    EXPECT_TRUE(runUntil([&] { return rowText(session, 1) == "U-Boot>"; }, 2000)) << screenText();
    session.typeKeyText("version\r");
    EXPECT_EQ(boardReceives(server.pty, 8), "version\r");
    EXPECT_TRUE(messages.empty()) << messages[0];

    // Raw TCP: the rate is the server's, so none is offered or shown.
    ASSERT_TRUE(connectAndWait(server.url("tcp", server.tcpPort)));
    server.rawPty.send("\r\nraw\xff");
    EXPECT_TRUE(runUntil([&] { return rowText(session, 2) == "raw?"; }, 2000)) << screenText();
    EXPECT_EQ(session.baud(), 0);
    EXPECT_EQ(session.connectEntry(), server.url("tcp", server.tcpPort));
    // The hotkeys say what they cannot do rather than doing nothing.
    session.setModemLines(false, TIOCM_DTR);
    EXPECT_EQ(session.lineAction(), "DTR not ours");
    session.sendBreak();
    EXPECT_EQ(session.lineAction(), "break not ours");
    EXPECT_TRUE(messages.empty()) << messages[0];
}

// The break over RFC 2217 is BREAK on, then off after the break's length, on the event
// loop: the window is never held.
TEST_F(SessionNetwork, TheBreakIsOnThenOffAtTheServer)
{
    Rfc2217Recorder server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(connectAndWait(server.url() + ":115200"));
    // The server's lines are read while the event loop runs, so that the session answers.
    const auto seen = [&](const char* line) {
        bool found = false; // taken once: the line is gone from the output when found
        return runUntil([&] { return found = found || server.child.waitLine(line, 5) == line; }, 3000);
    };
    EXPECT_TRUE(seen("config 115200 8N1 rtscts=0 xonxoff=0"));
    session.sendBreak();
    EXPECT_EQ(session.lineAction(), "break 250 ms");
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(seen("break 1"));
    EXPECT_TRUE(seen("break 0"));
    EXPECT_GE(t.elapsed(), 200);
    session.setModemLines(false, TIOCM_RTS);
    EXPECT_EQ(session.lineAction(), "RTS down");
    EXPECT_TRUE(seen("rts 0"));
}

// The server restarted: one box, the waiting shown, the port connected again by itself,
// the box closed, and the board's bytes flow again.
TEST_F(SessionNetwork, FollowsTheServerThroughARestart)
{
    Ser2net server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(connectAndWait(server.url("rfc2217", server.rfc2217Port) + ":115200"));
    int reconnects = 0;
    QObject::connect(&session, &TerminalSession::reconnected, [&] { ++reconnects; });
    server.stop();
    ASSERT_TRUE(runUntil([&] { return !messages.empty(); }, 3000));
    EXPECT_TRUE(session.waitingForDevice());
    EXPECT_FALSE(session.isConnected());
    // Down for a few tries.
    runUntil([] { return false; }, 1500);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(runUntil([&] { return session.isConnected() && reconnects == 1; }, 5000));
    EXPECT_FALSE(session.waitingForDevice());
    ASSERT_EQ(messages.size(), 1u);
    const std::string port = server.url("rfc2217", server.rfc2217Port);
    EXPECT_EQ(messages[0].rfind(framed("Connection lost: " + port), 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find(NetworkReconnectLine), std::string::npos) << messages[0];
    EXPECT_EQ(session.baud(), 115200);
    server.pty.send("back\r\n");
    EXPECT_TRUE(runUntil([&] { return screenText().find("back") != std::string::npos; }, 2000)) << screenText();
}

// A server that takes the connection and closes it at once (a board's adapter pulled at
// the server) is one box, and tried no faster than once a second after the first tries.
TEST_F(SessionNetwork, AServerThatKeepsClosingIsOneBoxAndASlowPace)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t size = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
    listen(listener, 8);
    std::atomic<int> accepted{0};
    std::atomic<bool> stop{false};
    std::thread closer([&] {
        while (!stop) {
            const int c = accept(listener, nullptr, nullptr);
            if (c >= 0) {
                ++accepted;
                close(c);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    });
    session.connectTo("tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
    runUntil([] { return false; }, 6000);
    stop = true;
    closer.join();
    close(listener);
    EXPECT_EQ(messages.size(), 1u);
    // The first connect and two quick tries, then one a second: at most 8 in 6 s.
    EXPECT_GE(accepted.load(), 4);
    EXPECT_LE(accepted.load(), 8);
    EXPECT_TRUE(session.waitingForDevice());
    session.disconnect();
    EXPECT_FALSE(session.waitingForDevice());
}

// Connecting to a host that never answers holds the event loop for no more than a
// moment: the window keeps drawing and taking keys, and the box comes with the reason once
// the connect is given up. DISCONNECT gives it up before that, without a word.
TEST_F(SessionNetwork, AHostThatNeverAnswersNeverHoldsTheWindow)
{
    SilentListener silent;
    TerminalSession::Options options{false};
    options.connectTimeoutMs = 1500;
    TerminalSession timed(options);
    std::vector<std::string> boxes;
    QObject::connect(&timed, &TerminalSession::message,
                     [&](const QString& text) { boxes.push_back(text.toStdString()); });
    timed.resume();

    QTimer beat;
    beat.setInterval(1);
    QElapsedTimer sinceBeat;
    sinceBeat.start();
    int64_t longest = 0;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max<int64_t>(longest, sinceBeat.restart());
    });
    beat.start();
    sinceBeat.restart();
    ASSERT_TRUE(timed.connectTo(silent.url("rfc2217")));
    EXPECT_TRUE(timed.isConnecting());
    EXPECT_TRUE(runUntil([&] { return !boxes.empty(); }, 5000));
    beat.stop();
    std::printf("longest stall of the event loop while connecting: %lld ms\n", static_cast<long long>(longest));
    EXPECT_LT(longest, 250);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], framed("Cannot connect to " + silent.url("rfc2217")) + framed("No answer within 2 s"));
    EXPECT_FALSE(timed.isConnecting());
    EXPECT_FALSE(timed.waitingForDevice());

    ASSERT_TRUE(timed.connectTo(silent.url()));
    EXPECT_TRUE(timed.isConnecting());
    timed.toggleConnection(); // Ctrl+Space, as DISCONNECT
    EXPECT_FALSE(timed.isConnecting());
    runUntil([] { return false; }, 300);
    EXPECT_EQ(boxes.size(), 1u);
}

// A network entry the prompt cannot take is its own box; device entries are as before.
TEST_F(SessionNetwork, AMistypedNetworkEntryIsRefusedBeforeAnyConnect)
{
    EXPECT_FALSE(session.connectTo("tcp://host"));
    EXPECT_FALSE(session.connectTo("rfc2217://host:7001:14400"));
    EXPECT_FALSE(session.isConnecting());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], InvalidNetworkPortMessage);
    EXPECT_EQ(messages[1], InvalidNetworkPortMessage);
    EXPECT_EQ(session.connectEntry(), "rfc2217://host:7001:14400");
}

} // namespace
