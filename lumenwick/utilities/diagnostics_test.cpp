// Diagnostics on standard output: the received-data dump and the PASS and FAIL lines,
// made by the real serial read and the real interpreters.
#include "utilities/diagnostics.h"

#include "graphics/drawing.h"
#include "shell/rxring.h"
#include "shell/terminal.h"
#include "serial/testpty.h"
#include "vt/screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <thread>

namespace {

// Collects what the diagnostics write while it lives.
struct TDiagCapture {
    char* buf = nullptr;
    size_t size = 0;
    FILE* saved = DiagnosticsOut;
    TDiagCapture() { DiagnosticsOut = open_memstream(&buf, &size); }
    std::string Text()
    {
        fflush(DiagnosticsOut);
        return std::string(buf, size);
    }
    ~TDiagCapture()
    {
        fclose(DiagnosticsOut);
        DiagnosticsOut = saved;
        free(buf);
    }
};

class DiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        TextLayer.Create(10, 19, DefaultScreenFont());
        CreateGraphicsLayer(800, 456);
    }
    void TearDown() override { ResetProgramState(); }

    static void Feed(const std::string& bytes)
    {
        for (char c : bytes)
            ProcessByte(uint8_t(c));
    }
    static int SecondOfDay()
    {
        time_t t = time(nullptr);
        tm local;
        localtime_r(&t, &local);
        return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    }
    // Checks the header against the layout and the local clock around the call.
    static void ExpectHeader(const std::string& header, int count, int before, int after)
    {
        const std::regex layout(R"(^(\d\d)h (\d\d)m (\d\d)s (\d{4})ms   (\d+) bytes$)");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(header, m, layout)) << header;
        EXPECT_EQ(std::stoi(m[5]), count);
        EXPECT_LT(std::stoi(m[4]), 1000);
        const int second = std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
        if (before <= after) // not across midnight
            EXPECT_TRUE(second >= before && second <= after) << header;
    }
};

TEST_F(DiagnosticsTest, NotationSpellsOutEveryByteOutsidePrintableAscii)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"OK\r\n" + std::string(1, '\0'), "OK<CR><LF><00>"},
        {"\x07\x08\x09\x0a\x0d\x1b\x7f", "<BEL><BS><TAB><LF><CR><ESC><DEL>"},
        {"\xff\x80\xc8\x1f\x10\x05", "<FF><80><C8><1F><10><05>"},
        {" ~<>!", " ~<>!"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DumpNotation(reinterpret_cast<const uint8_t*>(c.in.data()), int(c.in.size())), c.out)
            << testing::PrintToString(c.in);
    // A count below zero is nothing to write, not a request for a huge buffer.
    const uint8_t b = 'x';
    EXPECT_EQ(DumpNotation(&b, -1), "");
}

TEST_F(DiagnosticsTest, DumpIsHeaderBytesAndAnEmptyLine)
{
    TDiagCapture capture;
    const uint8_t block[] = {'O', 'K', 13, 10, 0};
    const int before = SecondOfDay();
    DumpRxBlock(block, 5);
    const int after = SecondOfDay();

    const std::string text = capture.Text();
    const size_t eol = text.find('\n');
    ASSERT_NE(eol, std::string::npos);
    ExpectHeader(text.substr(0, eol), 5, before, after);
    EXPECT_EQ(text.substr(eol + 1), "OK<CR><LF><00>\n\n");
}

TEST_F(DiagnosticsTest, SerialReadDumpsEachBlockOnlyInModeOne)
{
    TPtyLink link;
    ASSERT_TRUE(link.Connect());
    TDiagCapture capture;

    // Drains until the ring holds count bytes (the pty may deliver them a moment later).
    auto deliver = [&](const std::string& bytes) {
        RxRingClear();
        ASSERT_EQ(write(link.master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (RxFillLevel() < int(bytes.size()) && std::chrono::steady_clock::now() < until) {
            DrainSerial();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(RxFillLevel(), int(bytes.size()));
    };

    DiagnosticsMode = 0;
    deliver("quiet");
    DiagnosticsMode = 2;
    deliver("plain\r\n");
    EXPECT_EQ(capture.Text(), "");

    DiagnosticsMode = 1;
    const int before = SecondOfDay();
    deliver(std::string("OK\r\n\0", 5));
    const int after = SecondOfDay();
    const std::string text = capture.Text();
    const size_t eol = text.find('\n');
    ASSERT_NE(eol, std::string::npos);
    ExpectHeader(text.substr(0, eol), 5, before, after);
    EXPECT_EQ(text.substr(eol + 1), "OK<CR><LF><00>\n\n");
    ASSERT_EQ(LinkState, Connected);
}

TEST_F(DiagnosticsTest, VerdictLinesComeFromThePipelineInModeTwo)
{
    struct Case {
        const char* name;
        int mode;
        std::string in;
        std::string out;
    };
    const std::string longCommand = "\x10" + std::string(250, 'x');
    const Case cases[] = {
        {"accepted cursor position", 2, "\x1b[10;5H", "PASS: <ESC>[10;5H\n"},
        {"rejected: three parameters", 2, "\x1b[1;2;3H", "FAIL: <ESC>[1;2;3H\n"},
        {"graphics command without its CR", 2, "\x10L 1,2,3,4\r", "PASS: <DLE>L 1,2,3,4\n"},
        {"graphics command rejected", 2, "\x10XYZ 1\r", "FAIL: <DLE>XYZ 1\n"},
        {"too long: the last byte is left off", 2, longCommand, "FAIL: <DLE>" + std::string(249, 'x') + "\n"},
        {"plain text says nothing", 2, "hello\r\n\x07", ""},
        {"text around a sequence", 2, "ab\x1b[2Jcd", "PASS: <ESC>[2J\n"},
        // Device bytes never reach the console raw.
        {"ESC and a control byte", 2, "\x1b\x07", "FAIL: <ESC><BEL>\n"},
        {"ESC and byte 200", 2, "\x1b\xc8", "FAIL: <ESC><C8>\n"},
        {"CSI ended by byte 200", 2, "\x1b[3\xc8", "FAIL: <ESC>[3<C8>\n"},
        {"CSI ended by CR", 2, "\x1b[5\r", "FAIL: <ESC>[5<CR>\n"},
        {"ESC cut short by ESC", 2, "\x1b[\x1b", "FAIL: <ESC>[<ESC>\n"},
        {"graphics separator that is a control byte", 2, "\x10L\x01" "1,2,3,4\r", "PASS: <DLE>L<01>1,2,3,4\n"},
        {"graphics rejected with byte 200", 2, "\x10Z\xc8\x1f\r", "FAIL: <DLE>Z<C8><1F>\n"},
        {"mode 1 gives no verdicts", 1, "\x1b[10;5H\x10L 1,2,3,4\r", ""},
        {"mode 0 gives no verdicts", 0, "\x1b[1;2;3H\x10XYZ\r", ""},
    };
    for (const Case& c : cases) {
        ResetProgramState();
        TDiagCapture capture;
        DiagnosticsMode = c.mode;
        Feed(c.in);
        EXPECT_EQ(capture.Text(), c.out) << c.name;
    }
}

} // namespace
