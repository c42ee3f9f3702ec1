// The port's switches on a session over a real pseudo-terminal: line ends both ways, local
// echo, the traffic record, the log's forms and the modem lines; with every switch off the
// bytes, the screen and the log are what they always were.
#include "session/sessiontest.h"

#include <QTemporaryDir>

#include <sys/ioctl.h>

#include <fstream>
#include <iterator>

#define ESC "\033"

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The record's lines joined into runs of one direction, in order: how the bytes passed,
// whatever sizes the reads and writes had.
std::vector<std::pair<TrafficDirection, std::string>> runs(const TrafficRecord& record)
{
    std::vector<std::pair<TrafficDirection, std::string>> out;
    for (uint64_t n = record.first(); n < record.end(); ++n) {
        const TrafficLine& line = record.line(n);
        if (out.empty() || out.back().first != line.direction)
            out.push_back({line.direction, {}});
        out.back().second.append(reinterpret_cast<const char*>(line.bytes.data()), line.size);
    }
    return out;
}

using SessionSwitches = SessionTest;

} // namespace

TEST_F(SessionSwitches, LineEndsBothWays)
{
    struct Case {
        const char* name;
        bool lfNewLine;
        LineEnd enter;
        std::vector<std::string> rows; // after "one\ntwo\r\nthree\rTHREE"
        std::string sent;              // by Enter, then a paste of "x\ny\r\nz"
    };
    const Case cases[] = {
        {"everything off: as always", false, LineEnd::Cr, {"one", "   two", "THREE"}, "\r" "x\ry\rz"},
        {"LF starts a new line", true, LineEnd::Cr, {"one", "two", "THREE"}, "\r" "x\ry\rz"},
        {"Enter sends LF", false, LineEnd::Lf, {"one", "   two", "THREE"}, "\n" "x\ny\nz"},
        {"Enter sends CR LF", true, LineEnd::CrLf, {"one", "two", "THREE"}, "\r\n" "x\r\ny\r\nz"},
    };
    for (const Case& c : cases) {
        PtyLink pty;
        ASSERT_TRUE(connect(pty)) << c.name;
        PortPreferences p;
        p.lfNewLine = c.lfNewLine;
        p.enter = c.enter;
        session.setPreferences(p);
        session.clearText();
        session.emulation().screen().cursorTo(1, 1);
        fromDevice(pty, "one\ntwo\r\nthree\rTHREE");
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(rowText(session, int(i) + 1), c.rows[i]) << c.name << ", row " << i + 1;

        session.typeEnter();
        session.startPaste("x\ny\r\nz");
        session.resume();
        EXPECT_TRUE(runUntil([&] { return !session.isPasting(); })) << c.name;
        session.pause();
        EXPECT_EQ(pty.received(), c.sent) << c.name;
        session.disconnect();
    }
}

// What is typed and pasted shows as the board's own echo would: on the screen, in the
// log, after what the board sent before it; nothing of it goes to the line twice.
TEST_F(SessionSwitches, LocalEchoShowsWhatWasTypedAndPasted)
{
    QTemporaryDir dir;
    for (bool echo : {false, true}) {
        PtyLink pty;
        ASSERT_TRUE(connect(pty));
        PortPreferences p;
        p.localEcho = echo;
        p.enter = LineEnd::CrLf;
        session.setPreferences(p);
        session.clearText();
        session.emulation().screen().cursorTo(1, 1);
        const std::string log = dir.filePath(echo ? "echo.log" : "plain.log").toStdString();
        ASSERT_TRUE(session.startLog(log));
        fromDevice(pty, "> ");
        session.typeKeyText("ls");
        session.typeChar('!');
        session.typeEnter();
        session.startPaste("cat\n");
        session.resume();
        EXPECT_TRUE(runUntil([&] { return !session.isPasting(); }));
        runUntil([] { return false; }, 50); // the pump takes the echo
        session.pause();
        EXPECT_EQ(pty.received(), "ls!\r\ncat\r\n") << echo;
        session.stopLog();
        if (echo) {
            EXPECT_EQ(rowText(session, 1), "> ls!");
            EXPECT_EQ(rowText(session, 2), "cat");
            EXPECT_EQ(session.emulation().screen().cursor().row, 3);
            EXPECT_EQ(readFile(log), "> ls!\r\ncat\r\n");
        } else {
            EXPECT_EQ(rowText(session, 1), ">");
            EXPECT_EQ(rowText(session, 2), "");
            EXPECT_EQ(readFile(log), "> ");
        }
        session.disconnect();
    }
}

// The record holds the line's bytes as they passed, in order and apart by direction: a
// cursor report and its answer, a graphics command, every byte value, a typed key. It
// holds nothing while no view looks.
TEST_F(SessionSwitches, TheTrafficRecordHoldsTheExchangeInOrder)
{
    PtyLink pty;
    ASSERT_TRUE(connect(pty));
    fromDevice(pty, "before the view\r\n");
    EXPECT_EQ(session.traffic().end(), 0u);

    session.setTrafficRecorded(true);
    fromDevice(pty, ESC "[6n");
    const std::string answer = pty.received();
    EXPECT_EQ(answer, ESC "[2;1R");
    std::string every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    const std::string drawn = "\x10L 1,2,3,4\r";
    fromDevice(pty, drawn + every);
    session.typeKeyText("A");
    // ENQ among the byte values has its answer (ACK) sent before the key.
    EXPECT_EQ(pty.received(), "\x06" "A");

    using D = TrafficDirection;
    const std::vector<std::pair<D, std::string>> expected = {
        {D::Received, ESC "[6n"}, {D::Sent, answer}, {D::Received, drawn + every}, {D::Sent, "\x06" "A"}};
    EXPECT_EQ(runs(session.traffic()), expected);

    // The lines as the view shows them: time, direction, hex and text in their columns.
    setTestWallClock(0);
    const TrafficLine& first = session.traffic().line(session.traffic().first());
    const std::string text = trafficLineText(first);
    EXPECT_EQ(text.substr(12), " RX  1b 5b 36 6e                                      .[6n");
    EXPECT_EQ(text[2], ':');
    EXPECT_EQ(text[8], '.');

    // Closed, it lets go of what it held and records nothing more.
    session.setTrafficRecorded(false);
    const uint64_t end = session.traffic().end();
    fromDevice(pty, "after");
    EXPECT_EQ(session.traffic().end(), end);
    EXPECT_EQ(session.traffic().first(), end);
}

// A raw log holds every byte the line gave, the ones the screen does not show too; what
// the terminal echoed is not the line's and stays out of it.
TEST_F(SessionSwitches, ARawLogHoldsTheLinesBytes)
{
    QTemporaryDir dir;
    PtyLink pty;
    ASSERT_TRUE(connect(pty));
    PortPreferences p;
    p.log = LogForm::Raw;
    p.localEcho = true;
    session.setPreferences(p);
    const std::string log = dir.filePath("raw.log").toStdString();
    ASSERT_TRUE(session.startLog(log));
    const std::string wire = std::string("A" ESC "[1mB\x10L 1,2,3,4\r\0\xff\x01\r\n", 22);
    fromDevice(pty, wire);
    session.typeKeyText("typed");
    session.pumpSlice();
    session.stopLog();
    EXPECT_EQ(readFile(log), wire);
    EXPECT_EQ(rowText(session, 1).substr(0, 2), "AB");
}

// The modem lines reach the session through its seam for the link (a pseudo-terminal has
// none): read on the presence check's beat while shown, the hotkeys' lines as set, and
// each hotkey leaves a sign.
TEST(SessionModemLines, ReadOnTheBeatAndSetByTheHotkeys)
{
    int lines = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS;
    bool reported = true;
    TerminalSession::Options options{false};
    options.readModemLines = [&](const SerialLink&, int& bits) {
        bits = lines;
        return reported;
    };
    TerminalSession session(options);
    PtyLink pty;
    int slave = -1;
    ASSERT_TRUE(openTestPty(pty.master, slave, pty.slavePath));
    ASSERT_TRUE(session.connectTo(pty.slavePath + ":115200"));
    close(slave);

    // Not shown: not read.
    EXPECT_FALSE(session.modemLines().inputsKnown);
    PortPreferences p;
    p.modemLines = true;
    p.breakMs = 120;
    session.setPreferences(p);
    EXPECT_TRUE(session.modemLines().inputsKnown);
    EXPECT_EQ(session.modemLines().inputs, TIOCM_CTS);

    lines = TIOCM_DTR | TIOCM_RTS | TIOCM_DSR | TIOCM_CD | TIOCM_RI;
    int changes = 0;
    QObject::connect(&session, &TerminalSession::changed, [&] { ++changes; });
    session.checkPresence();
    EXPECT_EQ(session.modemLines().inputs, TIOCM_DSR | TIOCM_CD | TIOCM_RI);
    EXPECT_EQ(changes, 1);
    session.checkPresence(); // nothing new: nothing to redraw
    EXPECT_EQ(changes, 1);

    struct Hotkey {
        bool raise;
        int mask;
        std::string sign;
    };
    for (const Hotkey& h : {Hotkey{false, TIOCM_DTR, "DTR down"}, Hotkey{false, TIOCM_RTS, "RTS down"},
                            Hotkey{true, TIOCM_DTR, "DTR up"}}) {
        reported = false; // as a pseudo-terminal: the lines as set
        session.setModemLines(h.raise, h.mask);
        EXPECT_EQ(session.lineAction(), h.sign);
        EXPECT_FALSE(session.modemLines().inputsKnown);
    }
    EXPECT_TRUE(session.modemLines().dtr);
    EXPECT_FALSE(session.modemLines().rts);

    // A break of the port's length holds the line without holding the window, then ends.
    session.sendBreak();
    EXPECT_EQ(session.lineAction(), "break 120 ms");
    EXPECT_TRUE(session.modemLines().breaking);
    session.sendBreak(); // one at a time
    EXPECT_TRUE(runUntil([&] { return !session.modemLines().breaking; }, 2000));
    EXPECT_TRUE(runUntil([&] { return session.lineAction().empty(); }, 4000));
}
