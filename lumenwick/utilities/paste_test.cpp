#include "utilities/paste.h"

#include "serial/serial.h"
#include "shell/clock.h"
#include "shell/dialogs.h"
#include "shell/rxring.h"
#include "shell/terminal.h"
#include "vt/screen.h"
#include "vt/vtinterp.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace {

TEST(PasteCleaning, TextBecomesSevenBitLinesEndingInCr)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"ab  \r\ncd\n", "ab\rcd\r"},
        {"ab  \r\ncd  ", "ab\rcd"},
        {"\xe9", "i"},                    // é in ISO 8859-1
        {"\xc3\xa9", "C)"},               // é in UTF-8
        {"   \x07  \x07 ", ""},           // spaces and BEL only
        {"  \n  ", "\r"},                 // spaces and one LF
        {"a\r\n\nb", "a\r\rb"},           // only the LF right after a CR goes
        {"a\n\rb", "a\r\rb"},             // LF CR is not a pair
        {"\x8d\x8a", "\r"},               // CR LF made by clearing the top bit
        {"a\t \r\tb \t", "a\t\r\tb \t"},  // TABs are not trimmed
        {"x \x01\x1b \r", "x\r"},         // deleted controls do not shield the spaces
        {"\x1a\x7f~ ", "\x1a\x7f~"},      // SUB and DEL are kept
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanPasteText(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(PasteCleaning, FileLinesEndInLfWhateverTheLineEnds)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"a\nb\n", "a\nb\n"},   {"a\rb\r", "a\nb\n"},    {"a\r\nb\r\n", "a\nb\n"},
        {"a\nb", "a\nb\n"},     {"", ""},                {"\n\n", "\n\n"},
        {"a\r\r\nb", "a\n\nb\n"}, {"a\n\rb", "a\n\nb\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileTextToLines(c.in), c.out) << testing::PrintToString(c.in);

    // A last line without a line end still goes out with a CR.
    EXPECT_EQ(CleanPasteText(FileTextToLines("10 PRINT\r20 GOTO 10")), "10 PRINT\r20 GOTO 10\r");
}

// The paste sender against a real pseudo-terminal, on a clock the test moves.
class PasteTest : public ::testing::Test {
protected:
    int master = -1;
    int slave = -1;
    std::string slavePath;
    int64_t now = 5000000;
    int interval = 300;

    void SetUp() override
    {
        ResetProgramState();
        TextLayer.Create(10, 19, DefaultScreenFont());
        SetFakeNowMs(now);
        char name[256];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slavePath = name;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        TDialogAnswers answers;
        answers.message = [](const std::string& m) { ADD_FAILURE() << "message: " << m; };
        SetDialogAnswers(answers);
    }
    void TearDown() override
    {
        SerialClose();
        ResetPasteState();
        ClearDialogAnswers();
        SetFakeNowMs(0);
        close(master);
        close(slave);
    }
    void Open(int baud)
    {
        SerialOpen(slavePath, baud, 8, 0, 1);
        ASSERT_EQ(LinkState, Connected);
    }
    void Advance(int64_t ms)
    {
        now += ms;
        SetFakeNowMs(now);
    }
    // What reached the far end of the line: waits for `want` bytes, then takes whatever else came.
    std::string Wire(size_t want)
    {
        std::string got;
        for (int tries = 0; tries < 200; ++tries) {
            pollfd p{master, POLLIN, 0};
            int wait = got.size() < want ? 10 : (tries == 0 ? 5 : 0);
            if (poll(&p, 1, wait) <= 0) {
                if (got.size() >= want)
                    break;
                continue;
            }
            char buf[512];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0)
                got.append(buf, size_t(n));
            else if (got.size() >= want)
                break;
        }
        return got;
    }
    // One Timer3 tick after ms milliseconds; returns the bytes it put on the line.
    std::string Tick(int64_t ms, size_t want)
    {
        Advance(ms);
        PasteTick(interval);
        return Wire(want);
    }
    // The device answers with these bytes; they travel through the real drain.
    void DeviceSends(const std::string& bytes)
    {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        int before = RxFillLevel();
        for (int i = 0; i < 200 && RxFillLevel() < before + int(bytes.size()); ++i) {
            poll(nullptr, 0, 5);
            DrainSerial();
        }
        ASSERT_EQ(RxFillLevel(), before + int(bytes.size()));
    }
};

TEST_F(PasteTest, StartingNeedsTextAndNoPasteRunning)
{
    StartPaste("   \x07 ");
    EXPECT_EQ(PastePos, 0);
    StartPaste("first");
    EXPECT_EQ(PastePos, 1);
    EXPECT_EQ(PasteLen, 5);
    StartPaste("second paste");
    EXPECT_EQ(PasteBuffer, "first");
    EXPECT_EQ(PasteLen, 5);
}

TEST_F(PasteTest, FirstSecondGoesByteByByteWithCrHoldAndQuietWait)
{
    Open(9600);
    Advance(1000); // the device has been quiet since the open
    StartPaste("ab\rcd\rxy");
    EXPECT_EQ(Tick(300, 1), "a");
    const int64_t firstByte = now;
    EXPECT_EQ(interval, 15);
    EXPECT_EQ(Tick(15, 1), "b");
    EXPECT_EQ(Tick(15, 1), "\r");
    EXPECT_EQ(PasteCrHold, 2);
    EXPECT_EQ(Tick(15, 0), ""); // two ticks held after the CR
    EXPECT_EQ(Tick(15, 0), "");
    EXPECT_EQ(Tick(15, 1), "c"); // quiet device: no further wait

    // After the next CR the device echoes; sending waits for 300 ms of quiet.
    EXPECT_EQ(Tick(15, 1), "d");
    EXPECT_EQ(Tick(15, 1), "\r");
    DeviceSends("cd\r\n");
    const int64_t echoAt = now;
    EXPECT_EQ(Tick(15, 0), "");
    EXPECT_EQ(Tick(15, 0), "");
    while (now + 15 - echoAt < 300)
        EXPECT_EQ(Tick(15, 0), "") << now - echoAt;
    EXPECT_EQ(Tick(15, 1), "x");
    EXPECT_EQ(Tick(15, 1), "y");
    EXPECT_EQ(PastePos, 0);
    EXPECT_TRUE(PasteBuffer.empty());
    EXPECT_EQ(PasteTook, 420); // from the first byte to the last
    EXPECT_EQ(now - firstByte, 420);
    Tick(300, 0);
    EXPECT_EQ(interval, 300);
}

TEST_F(PasteTest, EscapeSequencesFromTheDeviceKeepCharacterMode)
{
    Open(9600);
    Advance(1000);
    StartPaste(std::string(300, 'k'));
    int64_t lastVt = now;
    for (int tick = 0; tick < 200; ++tick) {
        ASSERT_EQ(Tick(15, 1), "k") << "tick " << tick;
        if (now - lastVt >= 900) {
            DeviceSends("\x1b[0m");
            while (!RxRingEmpty())
                PumpTick();
            ASSERT_EQ(LastVtTime, now);
            lastVt = now;
        }
    }
    EXPECT_EQ(PastePos, 201);
}

TEST_F(PasteTest, SilentDeviceGetsBlocksOfOneLineAfterTheFirstSecond)
{
    Open(9600);
    Advance(1000);
    std::string line = std::string(29, 'L') + "\r";
    std::string text;
    for (int i = 0; i < 34; ++i)
        text += line; // 1020 bytes
    StartPaste(text);
    Tick(300, 1);
    const int64_t first = now;
    std::string sent = "L";
    while (now + 15 - first <= 1000) {
        std::string got = Tick(15, PasteCrHold ? 0 : 1);
        EXPECT_LE(got.size(), 1u) << now - first;
        sent += got;
    }
    // Character mode is over: each tick now sends up to the next line end.
    ASSERT_GT(sent.size(), 40u);
    size_t rest = line.size() - sent.size() % line.size();
    std::string block = Tick(15, rest);
    EXPECT_EQ(block, line.substr(line.size() - rest));
    sent += block;
    while (PastePos != 0) {
        std::string got = Tick(15, 30);
        EXPECT_EQ(got, line);
        sent += got;
    }
    EXPECT_EQ(sent, text);
}

TEST_F(PasteTest, BlockModeWaitsForTheEchoOrForQuiet)
{
    Open(9600);
    StartPaste("x\rone\rtwo\rthree\r");
    Tick(300, 1);
    Tick(15, 1); // the CR, then two held ticks
    Tick(15, 0);
    Tick(15, 0);
    Advance(1000);
    // The device is quiet for far more than 180 ms: no echo is awaited.
    EXPECT_EQ(Tick(15, 4), "one\r");
    EXPECT_EQ(PasteEchoWait, 1);

    // An echo arrives: the LF stored in the ring releases the next line.
    DeviceSends("one\r");
    EXPECT_EQ(Tick(15, 0), "");
    DeviceSends("\n");
    EXPECT_EQ(PasteEchoWait, 0);
    EXPECT_EQ(Tick(15, 4), "two\r");

    // No echo: the next line waits until the device has been quiet for more than 180 ms.
    const int64_t rx = LastRxTime;
    while (now + 15 - rx <= 180)
        EXPECT_EQ(Tick(15, 0), "") << now - rx;
    EXPECT_EQ(Tick(15, 6), "three\r");
    EXPECT_EQ(PastePos, 0);
}

TEST_F(PasteTest, BlockSizeFollowsTheBaudRate)
{
    for (int baud : {230400, 115200, 9600}) {
        SCOPED_TRACE(baud);
        SerialClose();
        Open(baud);
        std::string line;
        for (int i = 0; i < 200; ++i)
            line += char('A' + i % 26);
        StartPaste("x\r" + line + "\r");
        Tick(300, 1);
        Tick(15, 1);
        Tick(15, 0);
        Tick(15, 0);
        Advance(1000);
        std::vector<std::string> expected;
        if (baud > 120000) {
            for (int i = 0; i < 5; ++i)
                expected.push_back(line.substr(size_t(i) * 40, 40));
            expected.push_back("\r");
        } else {
            expected = {line.substr(0, 160), line.substr(160) + "\r"};
        }
        for (const std::string& b : expected)
            EXPECT_EQ(Tick(15, b.size()), b);
        EXPECT_EQ(PastePos, 0);
    }
}

TEST_F(PasteTest, FailedWriteIsRetriedOnALaterTick)
{
    Open(9600);
    StartPaste("ab");
    Tick(300, 1);
    WriteBusy = true; // another write is under way
    EXPECT_EQ(Tick(15, 0), "");
    EXPECT_EQ(PastePos, 2);
    WriteBusy = false;
    EXPECT_EQ(Tick(15, 1), "b");
    EXPECT_EQ(PastePos, 0);
}

TEST_F(PasteTest, DisconnectDropsThePasteAndRecordsItsDuration)
{
    Open(9600);
    StartPaste("abcdef");
    Tick(300, 1);
    const int64_t started = now;
    Tick(15, 1);
    SerialClose();
    Tick(15, 0);
    EXPECT_EQ(PastePos, 0);
    EXPECT_EQ(PasteLen, 0);
    EXPECT_TRUE(PasteBuffer.empty());
    EXPECT_EQ(PasteTook, 30);
    EXPECT_EQ(PasteStart, started);
    Tick(15, 0);
    EXPECT_EQ(interval, 300);

    // Requested while offline: dropped at the first tick, having lived until then.
    StartPaste("never sent");
    EXPECT_EQ(PastePos, 1);
    EXPECT_EQ(Tick(300, 0), "");
    EXPECT_EQ(PastePos, 0);
    EXPECT_EQ(PasteTook, 300);
}

TEST_F(PasteTest, CancelKeepsTheLastDuration)
{
    Open(9600);
    StartPaste("ab");
    Tick(300, 1);
    Tick(45, 1);
    ASSERT_EQ(PastePos, 0);
    EXPECT_EQ(PasteTook, 45);

    StartPaste("cdef");
    Tick(300, 1);
    Tick(15, 1);
    CancelPaste();
    EXPECT_EQ(PastePos, 0);
    EXPECT_EQ(PasteLen, 0);
    EXPECT_TRUE(PasteBuffer.empty());
    EXPECT_EQ(PasteTook, 45);
    EXPECT_EQ(Tick(15, 0), "");
    EXPECT_EQ(interval, 300);
}

} // namespace
