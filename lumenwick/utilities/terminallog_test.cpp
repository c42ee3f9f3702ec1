#include "utilities/termlog.h"

#include "shell/dialogs.h"
#include "shell/rxring.h"
#include "shell/terminal.h"
#include "vt/screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TermLogTest : public ::testing::Test {
protected:
    std::string dir;
    std::vector<std::string> messages;

    void SetUp() override
    {
        ResetProgramState();
        TextLayer.Create(10, 19, DefaultScreenFont());
        TDialogAnswers answers;
        answers.message = [this](const std::string& m) { messages.push_back(m); };
        SetDialogAnswers(answers);
        char tmpl[] = "/tmp/lumenwick_log_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        LogCloseAtExit();
        ClearDialogAnswers();
        std::system(("rm -rf " + dir).c_str());
    }
    static void Feed(const std::string& bytes)
    {
        for (char c : bytes)
            ProcessByte(uint8_t(c));
    }
    std::string Screen(int row, int from, int len) const
    {
        return std::string(reinterpret_cast<const char*>(&ScreenText[row - 1][from - 1]), size_t(len));
    }
};

TEST_F(TermLogTest, LogHoldsTheDisplayedTextNotTheWireBytes)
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
    };
    for (const Case& c : cases) {
        ResetProgramState();
        std::string path = dir + "/case.log";
        LogStart(path);
        ASSERT_TRUE(TerminalLog.active) << c.name;
        Feed(c.in);
        LogStop();
        EXPECT_EQ(ReadFile(path), c.logged) << c.name;
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(TermLogTest, CarriageReturnFlushesWhileLogging)
{
    std::string path = dir + "/live.log";
    LogStart(path);
    Feed("one\r");
    EXPECT_EQ(ReadFile(path), "one\r");
    EXPECT_TRUE(TerminalLog.active);
}

TEST_F(TermLogTest, StartEmptiesAnExistingFileAndToggleAppends)
{
    std::string path = dir + "/old.log";
    std::ofstream(path) << "old contents";
    LogStart(path);
    EXPECT_TRUE(TerminalLog.active);
    EXPECT_EQ(ReadFile(path), "");

    Feed("first\r\n");
    LogStop();
    EXPECT_FALSE(TerminalLog.active);
    EXPECT_EQ(TerminalLog.file, nullptr);

    LogToggle();
    EXPECT_TRUE(TerminalLog.active);
    Feed("second");
    LogToggle(); // off again: the unflushed tail reaches the file on close
    EXPECT_FALSE(TerminalLog.active);
    EXPECT_EQ(ReadFile(path), "first\r\nsecond");
    EXPECT_EQ(TerminalLog.fileName, path);
    EXPECT_TRUE(messages.empty());
}

TEST_F(TermLogTest, FailuresToOpenAreReportedAndLeaveLoggingOff)
{
    LogToggle(); // no file chosen yet in this run
    EXPECT_FALSE(TerminalLog.active);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "\r      Failed to append to log file      \r");

    LogStart(dir + "/no/such/dir/capture.txt");
    EXPECT_FALSE(TerminalLog.active);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "\r      Could not open file:      \r      capture.txt      \r");

    // The stored file was removed: appending does not create it again.
    std::string path = dir + "/gone.log";
    LogStart(path);
    LogStop();
    ASSERT_EQ(unlink(path.c_str()), 0);
    LogToggle();
    EXPECT_FALSE(TerminalLog.active);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2], "\r      Failed to append to log file      \r");
}

TEST_F(TermLogTest, FullDiskEndsLoggingQuietlyAndTheTerminalGoesOn)
{
    LogStart("/dev/full");
    ASSERT_TRUE(TerminalLog.active);
    Feed("abc\r");
    EXPECT_FALSE(TerminalLog.active);
    EXPECT_EQ(TerminalLog.file, nullptr);
    Feed("xyz");
    EXPECT_EQ(Screen(1, 1, 3), "xyz");
    EXPECT_FALSE(TerminalLog.active);
    EXPECT_TRUE(messages.empty());
}

TEST_F(TermLogTest, ResetAndExitClose)
{
    std::string path = dir + "/reset.log";
    LogStart(path);
    Feed("kept");
    TerminalReset();
    EXPECT_FALSE(TerminalLog.active);
    EXPECT_EQ(ReadFile(path), "kept");
    Feed("after\r");
    EXPECT_EQ(ReadFile(path), "kept");

    LogCloseAtExit(); // not open: nothing to report
    LogStart(path);
    Feed("x");
    LogCloseAtExit();
    EXPECT_FALSE(TerminalLog.active);
    EXPECT_EQ(ReadFile(path), "x");
    EXPECT_TRUE(messages.empty());
}

} // namespace
