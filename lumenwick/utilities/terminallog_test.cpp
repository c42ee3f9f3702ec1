#include "utilities/terminallog.h"

#include "common/clock.h"
#include "common/terminalevents.h"
#include "emulation/emulation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An emulation whose shown bytes go to the log, as the window wires them.
struct LoggedTerminal : TerminalEvents {
    TerminalLog& log;
    Emulation emulation{this};

    explicit LoggedTerminal(TerminalLog& l) : log(l) { emulation.setGraphicsSize(800, 456); }
    void displayed(uint8_t b) override { log.write(b); }
    void feed(std::string_view bytes) { emulation.receive(bytes); }
    std::string row(int row, int from, int length) const
    {
        return emulation.screen().rowText(row).substr(size_t(from - 1), size_t(length));
    }
};

class TerminalLogTest : public ::testing::Test {
protected:
    std::string dir;
    TerminalLog log;
    LoggedTerminal terminal{log};

    void SetUp() override
    {
        char tmpl[] = "/tmp/lumenwick_log_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        log.close();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    void feed(std::string_view bytes) { terminal.feed(bytes); }
};

TEST_F(TerminalLogTest, LogHoldsTheDisplayedTextNotTheWireBytes)
{
    struct Case {
        const char* name;
        std::string in;
        std::string logged;
    };
    const Case cases[] = {
        {"accepted escape sequence is consumed", std::string("AB\x1b[1mC\r\n"), "ABC\r\n"},
        {"tab stays one byte", "a\tb\r", "a\tb\r"},
        {"backspace is kept", "ab\bc\r", "ab\bc\r"},
        {"bell, VT, FF and DEL are not logged", std::string("x\x07y\x0bz\x0c\x7f!\r"), "xyz!\r"},
        {"high bytes are not logged", std::string("p\x80q\xe9r\xffs\r"), "pqrs\r"},
        {"NUL and other controls are not logged", std::string("n\0u\x01l\x1al\r", 9), "null\r"},
        {"a graphics command is consumed", "g\x10L 1,2,3,4\rh\r", "gh\r"},
    };
    for (const Case& c : cases) {
        TerminalLog caseLog;
        LoggedTerminal caseTerminal(caseLog);
        const std::string path = dir + "/case.log";
        ASSERT_TRUE(caseLog.start(path)) << c.name;
        ASSERT_TRUE(caseLog.isActive()) << c.name;
        caseTerminal.feed(c.in);
        caseLog.close();
        EXPECT_FALSE(caseLog.isActive()) << c.name;
        EXPECT_EQ(readFile(path), c.logged) << c.name;
    }
}

TEST_F(TerminalLogTest, CarriageReturnFlushesWhileLogging)
{
    const std::string path = dir + "/live.log";
    ASSERT_TRUE(log.start(path));
    feed("one\r");
    EXPECT_EQ(readFile(path), "one\r");
    feed("tw");
    EXPECT_EQ(readFile(path), "one\r"); // a line reaches the file at its CR
    feed("o\r");
    EXPECT_EQ(readFile(path), "one\rtwo\r");
    EXPECT_TRUE(log.isActive());
}

TEST_F(TerminalLogTest, StartEmptiesAnExistingFileAndResumeAppends)
{
    const std::string path = dir + "/old.log";
    std::ofstream(path) << "old contents";
    EXPECT_FALSE(log.isActive());
    ASSERT_TRUE(log.start(path));
    EXPECT_TRUE(log.isActive());
    EXPECT_EQ(readFile(path), "");

    feed("first\r\n");
    log.close();
    EXPECT_FALSE(log.isActive());

    ASSERT_TRUE(log.resume());
    EXPECT_TRUE(log.isActive());
    feed("second");
    log.close(); // the unflushed tail reaches the file on close
    EXPECT_FALSE(log.isActive());
    EXPECT_EQ(readFile(path), "first\r\nsecond");
    EXPECT_EQ(log.fileName(), path);
}

TEST_F(TerminalLogTest, FailuresToOpenLeaveLoggingOff)
{
    EXPECT_FALSE(log.resume()); // no file chosen yet in this run
    EXPECT_FALSE(log.isActive());
    EXPECT_EQ(log.fileName(), "");

    // A file that cannot be created is still the one chosen: resuming tries it again.
    const std::string unreachable = dir + "/no/such/dir/capture.txt";
    EXPECT_FALSE(log.start(unreachable));
    EXPECT_FALSE(log.isActive());
    EXPECT_EQ(log.fileName(), unreachable);
    EXPECT_FALSE(log.resume());
    EXPECT_FALSE(log.isActive());

    // The stored file was removed: appending does not create it again.
    const std::string path = dir + "/gone.log";
    ASSERT_TRUE(log.start(path));
    log.close();
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_FALSE(log.resume());
    EXPECT_FALSE(log.isActive());
    EXPECT_NE(access(path.c_str(), F_OK), 0);

    // A failed start ends the log that was running, which keeps what it had.
    const std::string running = dir + "/running.log";
    ASSERT_TRUE(log.start(running));
    feed("kept");
    EXPECT_FALSE(log.start(unreachable));
    EXPECT_FALSE(log.isActive());
    EXPECT_EQ(readFile(running), "kept");
}

TEST_F(TerminalLogTest, FullDiskEndsLoggingQuietlyAndTheTerminalGoesOn)
{
    ASSERT_TRUE(log.start("/dev/full"));
    ASSERT_TRUE(log.isActive());
    feed("abc\r");
    EXPECT_FALSE(log.isActive());
    feed("xyz");
    EXPECT_EQ(terminal.row(1, 1, 3), "xyz");
    EXPECT_FALSE(log.isActive());
}

TEST_F(TerminalLogTest, CloseAndTheLogsEndKeepWhatWasWritten)
{
    const std::string path = dir + "/reset.log";
    ASSERT_TRUE(log.start(path));
    feed("kept");
    log.close();
    EXPECT_FALSE(log.isActive());
    EXPECT_EQ(readFile(path), "kept");
    feed("after\r");
    EXPECT_EQ(readFile(path), "kept");
    log.close(); // not open: nothing happens

    // The log's end (the program's exit) closes the file with its unflushed tail.
    {
        TerminalLog ending;
        LoggedTerminal endingTerminal(ending);
        ASSERT_TRUE(ending.start(path));
        endingTerminal.feed("x");
    }
    EXPECT_EQ(readFile(path), "x");
}

} // namespace

// A timed log stamps each line with the local time of its first byte; a raw log holds the
// line's bytes whatever they are, and nothing the screen showed besides.
TEST_F(TerminalLogTest, TimedAndRawFormsAgainstTheBytesReceived)
{
    setenv("TZ", "UTC", 1);
    tzset();
    const int64_t base = 1797584702481; // 2026-12-18T09:05:02.481 UTC
    const std::string wire = std::string("boot\r\nA\x1b[1mB\r\n\x10L 1,2,3,4\r") + std::string("\0\xff\x02ok\n", 6);
    struct Case {
        const char* name;
        LogForm form;
        std::string logged;
    };
    const Case cases[] = {
        {"shown: the displayed text", LogForm::Shown, "boot\r\nAB\r\nok\n"},
        {"timed: each line led by its time", LogForm::Timed,
         "2026-12-18T09:05:02.481 boot\r\n2026-12-18T09:05:03.481 AB\r\n2026-12-18T09:05:04.481 ok\n"},
        {"raw: the bytes as received", LogForm::Raw, wire},
    };
    for (const Case& c : cases) {
        TerminalLog caseLog;
        LoggedTerminal caseTerminal(caseLog);
        caseLog.setForm(c.form);
        const std::string path = dir + "/form.log";
        ASSERT_TRUE(caseLog.start(path)) << c.name;
        // Three lines, a second apart, each arriving in one read.
        const size_t ends[] = {6, 14, wire.size()};
        size_t from = 0;
        for (int i = 0; i < 3; ++i) {
            setTestWallClock(base + 1000 * i);
            const auto* bytes = reinterpret_cast<const uint8_t*>(wire.data()) + from;
            caseLog.received(bytes, ends[i] - from);
            caseTerminal.emulation.receive(bytes, ends[i] - from);
            from = ends[i];
        }
        caseLog.close();
        EXPECT_EQ(readFile(path), c.logged) << c.name;
    }
    setTestWallClock(0);
}
