// What the session does with what the emulation hands out and what the line brings: the
// answers go to the device only while connected and no paste runs; escape sequences and a
// new connection set the paste's pace, and line feeds are the echoes it waits for; the
// received blocks and the sequences' verdicts are dumped in their diagnostics modes; BELs
// queue up for the bell.
#include "session/sessiontest.h"

#include "utilities/diagnostics.h"

#include <memory>

#define ESC "\033"

namespace {

using SessionReplies = SessionTest;

TEST_F(SessionReplies, AnswersGoOutOnlyWhileConnectedAndNoPasteRuns)
{
    // A cursor position report, the graphics layer's size and the ACK for ENQ.
    const std::string questions = ESC "[3;7H" ESC "[6n" "\x10?\r" "\x05";
    const QSize layer = session.emulation().graphics().image().size();
    const std::string answers = ESC "[3;7R" + std::to_string(layer.width()) + ", " +
                                std::to_string(layer.height()) + "\r\x06";

    // Offline: nowhere to go, and nothing on the screen.
    takeIn(questions);
    session.pumpSlice();
    EXPECT_EQ(rowText(session, 3), "");

    PtyLink pty;
    ASSERT_TRUE(connect(pty)) << "no pseudo-terminal";
    EXPECT_EQ(pty.received(), "") << "answers held over from offline";
    fromDevice(pty, questions);
    EXPECT_EQ(pty.received(), answers);

    session.startPaste("held");
    ASSERT_TRUE(session.isPasting());
    fromDevice(pty, questions);
    session.sendReport(ESC "[M !!");
    EXPECT_EQ(pty.received(), "") << "a paste holds the answers and reports back";
    session.cancelPaste();
    fromDevice(pty, questions);
    session.sendReport(ESC "[M !!");
    EXPECT_EQ(pty.received(), answers + ESC "[M !!");
}

TEST_F(SessionReplies, ConnectingCountsAsNewsForThePastesPace)
{
    setTestClock(4242000);
    PtyLink pty;
    ASSERT_TRUE(connect(pty)) << "no pseudo-terminal";
    session.disconnect();
    setTestClock(4343000);
    ASSERT_TRUE(session.connectTo(pty.slavePath + ":9600"));
    EXPECT_EQ(session.lastEscapeSequenceAt(), 4343000);
    EXPECT_EQ(session.connectedAt(), 4343000);
}

TEST_F(SessionReplies, EscapeSequencesSetThePastesPaceAndGraphicsCommandsDoNot)
{
    PtyLink pty;
    ASSERT_TRUE(connect(pty)) << "no pseudo-terminal";
    const int64_t before = session.lastEscapeSequenceAt();
    setTestClock(2000);
    fromDevice(pty, "\x10PLOT 1,1\r");
    EXPECT_EQ(session.lastEscapeSequenceAt(), before);
    setTestClock(3000);
    fromDevice(pty, ESC "[1m");
    EXPECT_EQ(session.lastEscapeSequenceAt(), 3000);
    setTestClock(4000);
    fromDevice(pty, ESC "[?77h"); // rejected: no news
    EXPECT_EQ(session.lastEscapeSequenceAt(), 3000);
}

// The echo a line of a paste waits for is a line feed the terminal has taken in: until it
// comes the next line waits (unless the device has gone quiet). A line feed the full ring
// could not take was not taken in: it is no echo.
TEST_F(SessionReplies, TheNextLineWaitsForTheEchoOfTheLast)
{
    int64_t now = 7000000;
    setTestClock(now);
    PtyLink pty;
    ASSERT_TRUE(connect(pty)) << "no pseudo-terminal";
    session.startPaste("one\rtwo\r");
    setTestClock(now += 15);
    session.pasteTick(); // the first tick starts the clock of the paste
    setTestClock(now += 1100);
    auto tick = [&] {
        setTestClock(now += 15);
        session.pasteTick();
        return pty.received();
    };
    auto read = [&](const std::string& bytes) {
        pty.send(bytes);
        readAll(bytes.size());
    };
    // Typing mode for the first second; then whole lines.
    std::string sent = pty.received();
    for (int i = 0; i < 200 && sent.find('\r') == std::string::npos; ++i)
        sent += tick();
    ASSERT_EQ(sent, "one\r");

    read("on"); // the echo begins: the device is not quiet
    EXPECT_EQ(tick(), "") << "the line went before its echo";

    takeIn(std::string(ReceiveRing::Size - 1 - 2, '\0')); // the ring full behind "on"
    EXPECT_EQ(session.takeIn(reinterpret_cast<const uint8_t*>("\n"), 1), 0);
    EXPECT_EQ(tick(), "") << "a line feed the ring refused counted as the echo";
    session.pumpSlice(); // the clock stands still: the whole ring

    read("e\r\n");
    EXPECT_EQ(tick(), "two\r");
    session.pumpSlice();
    EXPECT_EQ(rowText(session, 1), "one");
}

// Received data is dumped a block at a time, each block as one read of the line gave it
// (250 bytes at most), every byte once and in order; the sequences' mode gives a verdict line for each sequence and
// command; nothing else writes to standard output.
TEST_F(SessionReplies, ReceivedBlocksAreDumpedInTheirMode)
{
    PtyLink pty;
    ASSERT_TRUE(connect(pty)) << "no pseudo-terminal";
    const std::string block("OK\r\n\0", 5);
    std::string big;
    for (int i = 0; i < 600; ++i)
        big += char('A' + i % 26);
    std::string quiet, dump, blocks, verdicts;
    {
        // Standard output goes to a file meanwhile; the checks come after, so that a
        // failure reaches the console.
        StdoutCapture out;
        ASSERT_TRUE(out.ok());
        for (Diagnostics::Mode mode : {Diagnostics::Mode::Off, Diagnostics::Mode::Sequences}) {
            session.setDiagnosticsMode(mode);
            fromDevice(pty, block);
        }
        quiet = out.text();
        session.setDiagnosticsMode(Diagnostics::Mode::ReceivedData);
        fromDevice(pty, block);
        dump = out.text().substr(quiet.size());
        size_t before = out.text().size();
        fromDevice(pty, big);
        blocks = out.text().substr(before);
        // The verdict lines come from both interpreters in their own mode.
        session.setDiagnosticsMode(Diagnostics::Mode::Sequences);
        before = out.text().size();
        fromDevice(pty, ESC "[2J" "\x10" "XYZ 1\r");
        verdicts = out.text().substr(before);
    }
    EXPECT_EQ(quiet, "") << "only the received-data mode dumps";
    EXPECT_NE(dump.find("   5 bytes\nOK<CR><LF><00>\n\n"), std::string::npos) << dump;
    EXPECT_EQ(verdicts, "PASS: <ESC>[2J\nFAIL: <DLE>XYZ 1\n");

    // Each block: "<time>   <count> bytes", its bytes, an empty line.
    std::string joined;
    int count = 0;
    for (size_t at = 0; at < blocks.size();) {
        const size_t header = blocks.find(" bytes\n", at), end = blocks.find("\n\n", at);
        ASSERT_TRUE(header != std::string::npos && end != std::string::npos) << blocks.substr(at);
        const int size = std::stoi(blocks.substr(blocks.rfind(' ', header - 1) + 1));
        const std::string bytes = blocks.substr(header + 7, end - header - 7);
        EXPECT_LE(size, 250);
        EXPECT_EQ(int(bytes.size()), size);
        joined += bytes;
        ++count;
        at = end + 2;
    }
    EXPECT_GE(count, 3);
    EXPECT_EQ(joined, big) << "the dump lost or reordered bytes";
}

TEST_F(SessionReplies, SeventeenBellsWaitAsSixteen)
{
    takeIn(std::string(17, '\a'));
    session.pumpSlice();
    EXPECT_EQ(session.bellsWaiting(), 16);
    EXPECT_EQ(session.emulation().screen().lastChar(), 7);
    EXPECT_EQ(session.emulation().screen().cursor(), (CellPosition{1, 1}));
    EXPECT_EQ(rowText(session, 1), "");
}

// The bell's own thread, started by the session: it works off the bells, and the session
// still goes (its destructor waits for the thread).
TEST(SessionBell, ASessionWithItsBellThreadEnds)
{
    auto session = std::make_unique<TerminalSession>();
    session->setBellVolume(0); // silent bells are skipped without the sound device
    const std::string bells(20, '\a');
    ASSERT_EQ(session->takeIn(reinterpret_cast<const uint8_t*>(bells.data()), int(bells.size())), 20);
    session->pumpSlice();
    for (int i = 0; i < 500 && session->bellsWaiting() != 0; ++i)
        usleep(10000);
    EXPECT_EQ(session->bellsWaiting(), 0) << "the thread did not take the bells";
    ASSERT_EQ(session->takeIn(reinterpret_cast<const uint8_t*>("\a"), 1), 1);
    session->pumpSlice();
    session.reset();
}

} // namespace
