#include "utilities/paste.h"

#include "common/clock.h"
#include "common/terminalevents.h"
#include "serial/seriallink.h"
#include "serial/testpty.h"
#include "utilities/pastetext.h"
#include "emulation/emulation.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(PasteCleaning, TextBecomesLinesEndingInCr)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"ab  \r\ncd\n", "ab\rcd\r"},
        {"ab  \r\ncd  ", "ab\rcd"},
        {"   \x07  \x07 ", ""},           // spaces and BEL only
        {"  \n  ", "\r"},                 // spaces and one LF
        {"a\r\n\nb", "a\r\rb"},           // only the LF right after a CR goes
        {"a\n\rb", "a\r\rb"},             // LF CR is not a pair
        {"a\t \r\tb \t", "a\t\r\tb \t"},  // TABs are not trimmed
        {"x \x01\x1b \r", "x\r"},         // deleted controls do not shield the spaces
        {"\x1a\x7f~ ", "\x1a\x7f~"},      // SUB and DEL are kept
        {"a\xc2\x85" "b", "ab"},          // a C1 control is a control
        {"", ""},
    };
    for (const Case& c : cases)
        for (bool utf8 : {false, true})
            EXPECT_EQ(cleanPasteText(c.in, utf8), c.out) << testing::PrintToString(c.in) << (utf8 ? " UTF-8" : " CP437");
}

TEST(PasteCleaning, CharactersGoAsTheBoardReadsThemOrAreLeftOutAndCounted)
{
    struct Case {
        const char* name;
        std::string in;
        bool utf8;
        std::string out;
        size_t leftOut;
    };
    const std::string quoted = "echo \u201chi\u201d \u2014 set temp=25\u00b0" "C";
    const Case cases[] = {
        {"UTF-8 board: as it is", quoted, true, quoted, 0},
        {"code page 437 board: its degree sign, the rest left out", quoted, false, "echo hi  set temp=25\xf8" "C", 3},
        {"code page 437 letters and box drawing", "\u00e9\u00fc\u2500\u2588\u00a0", false, "\x82\x81\xc4\xdb\xff", 0},
        {"code page 437 pictures of controls are not sent as controls", "\u263a\u2666", false, "", 2},
        {"wide characters to a UTF-8 board", "\u65e5\u672c \U0001f600", true, "\u65e5\u672c \U0001f600", 0},
        {"wide characters to a code page 437 board", "a\u65e5b", false, "ab", 1},
        {"bytes that are no UTF-8 are left out", "a\xff\x8d\x8a" "b\xc3", true, "ab", 4},
        {"... to either board", "a\xe9" "b", false, "ab", 1},
        {"an overlong CR is no CR", "a\xc0\x8d" "b", true, "ab", 2},
        {"a marked letter keeps its mark in UTF-8", "e\u0301", true, "e\u0301", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CleanedPaste cleaned = cleanPaste(c.in, c.utf8);
        EXPECT_EQ(cleaned.bytes, c.out);
        EXPECT_EQ(cleaned.leftOut, c.leftOut);
    }
}

TEST(PasteCleaning, WhatAFileLosesIsCountedAsItWillBeSent)
{
    const std::string file = std::string("ok \xc2\xb0" "C\x01\x02\xe6\x97\xa5\xff\n");
    const PasteChanges cp437 = pasteChanges(file, false);
    EXPECT_TRUE(cp437.binary);
    EXPECT_EQ(cp437.leftOut, 2u + 3u + 1u); // two controls, the wide character, a byte that is no UTF-8
    EXPECT_EQ(cp437.changed, 2u);           // the degree sign goes as one byte
    const PasteChanges utf8 = pasteChanges(file, true);
    EXPECT_EQ(utf8.leftOut, 2u + 1u);
    EXPECT_EQ(utf8.changed, 0u);
    EXPECT_FALSE(pasteChanges("plain\ttext\r\n\x1b[0m", false).binary);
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
        EXPECT_EQ(fileTextToLines(c.in), c.out) << testing::PrintToString(c.in);

    // A last line without a line end still goes out with a CR.
    EXPECT_EQ(cleanPasteText(fileTextToLines("10 PRINT\r20 GOTO 10")), "10 PRINT\r20 GOTO 10\r");
}

// The paste sender over a link to a real pseudo-terminal, on a clock the test moves. What
// the device sends back is read through the link and handed on as the window does: every
// LF lowers the awaited echoes, and the emulation's escape sequences set the pace.
class PasteTest : public ::testing::Test, public TerminalEvents {
protected:
    TestPty pty;
    SerialLink link;
    Paste paste{link};
    Emulation emulation{this};
    std::string received; // read from the device, not yet through the emulation
    int64_t now = 5000000;
    int interval = Paste::IdleInterval;

    void SetUp() override
    {
        setTestClock(now);
        emulation.setGraphicsSize(800, 456);
        link.setErrorHandler([](const std::string& m) { ADD_FAILURE() << "message: " << m; });
    }
    void TearDown() override { setTestClock(0); }

    void sequenceAccepted(Introducer introducer, std::string_view) override
    {
        if (introducer == Introducer::Escape)
            paste.noteEscapeSequence(nowMs());
    }

    // Connecting counts as news from the device for the pace, as the window has it.
    void open(int baud)
    {
        ASSERT_TRUE(link.open(pty.path, baud));
        paste.noteEscapeSequence(nowMs());
    }
    void advance(int64_t ms)
    {
        now += ms;
        setTestClock(now);
    }
    // What reached the far end of the line: waits for `want` bytes, then takes whatever else came.
    std::string wire(size_t want)
    {
        std::string got;
        for (int tries = 0; tries < 200; ++tries) {
            pollfd p{pty.master, POLLIN, 0};
            int wait = got.size() < want ? 10 : (tries == 0 ? 5 : 0);
            if (poll(&p, 1, wait) <= 0) {
                if (got.size() >= want)
                    break;
                continue;
            }
            char buf[512];
            ssize_t n = read(pty.master, buf, sizeof buf);
            if (n > 0)
                got.append(buf, size_t(n));
            else if (got.size() >= want)
                break;
        }
        return got;
    }
    // One tick of the paste timer after ms milliseconds; returns the bytes it put on the line.
    std::string tick(int64_t ms, size_t want)
    {
        advance(ms);
        interval = paste.tick();
        return wire(want);
    }
    // The device answers with these bytes; they come back through the real link.
    void deviceSends(const std::string& bytes)
    {
        pty.send(bytes);
        std::string got;
        for (int i = 0; i < 200 && got.size() < bytes.size(); ++i) {
            uint8_t chunk[250];
            const int n = link.read(chunk, sizeof chunk);
            ASSERT_GE(n, 0);
            got.append(reinterpret_cast<const char*>(chunk), size_t(n));
            if (n == 0)
                poll(nullptr, 0, 5);
        }
        ASSERT_EQ(got, bytes);
        for (char c : got)
            if (c == '\n')
                paste.lineFeedReceived();
        received += got;
    }
    void pumpReceived()
    {
        emulation.receive(received);
        received.clear();
    }
    // The device stops reading until the line takes nothing more; the count of bytes the
    // line took.
    size_t fillLine()
    {
        const std::string block(4096, 'f');
        size_t taken = 0;
        // The kernel moves queued bytes on in the background, making room again: full means
        // refused several times running. A line that refuses a large block may still take a
        // few bytes, so it is filled to the last byte.
        for (int size : {4096, 1}) {
            for (int refusals = 0, writes = 0; refusals < 5 && writes < 100000; ++writes) {
                const int n = link.write(reinterpret_cast<const uint8_t*>(block.data()), size);
                if (n > 0) {
                    taken += size_t(n);
                    refusals = 0;
                } else {
                    ++refusals;
                    poll(nullptr, 0, 10);
                }
            }
        }
        EXPECT_TRUE(link.isConnected());
        return taken;
    }
    // The device reads again and throws away the filling.
    void emptyLine(size_t filled)
    {
        char buf[4096];
        size_t drained = 0;
        for (int i = 0; i < 5000 && drained < filled; ++i) {
            const ssize_t n = read(pty.master, buf, std::min(sizeof buf, filled - drained));
            if (n > 0)
                drained += size_t(n);
            else
                poll(nullptr, 0, 2);
        }
        ASSERT_EQ(drained, filled);
    }
};

TEST_F(PasteTest, StartingNeedsTextAndNoPasteRunning)
{
    EXPECT_FALSE(paste.isActive());
    paste.start("   \x07 ");
    EXPECT_FALSE(paste.isActive());
    EXPECT_EQ(paste.position(), 0);
    paste.start("first");
    EXPECT_TRUE(paste.isActive());
    EXPECT_EQ(paste.position(), 1);
    EXPECT_EQ(paste.length(), 5);
    paste.start("second paste");
    EXPECT_EQ(paste.length(), 5);

    // The first text is what goes out.
    open(9600);
    std::string sent;
    for (int i = 0; i < 10 && paste.isActive(); ++i)
        sent += tick(i == 0 ? 300 : 15, 1);
    EXPECT_EQ(sent, "first");
    EXPECT_FALSE(paste.isActive());
}

TEST_F(PasteTest, FirstSecondGoesByteByByteWithCrHoldAndQuietWait)
{
    open(9600);
    advance(1000); // the device has been quiet since the open
    paste.start("ab\rcd\rxy");
    EXPECT_EQ(tick(300, 1), "a");
    const int64_t firstByte = now;
    EXPECT_EQ(interval, Paste::ActiveInterval);
    EXPECT_EQ(interval, 15);
    EXPECT_EQ(tick(15, 1), "b");
    EXPECT_EQ(tick(15, 1), "\r");
    EXPECT_EQ(tick(15, 0), ""); // two ticks held after the CR
    EXPECT_EQ(tick(15, 0), "");
    EXPECT_EQ(tick(15, 1), "c"); // quiet device: no further wait

    // After the next CR the device echoes; sending waits for 300 ms of quiet.
    EXPECT_EQ(tick(15, 1), "d");
    EXPECT_EQ(tick(15, 1), "\r");
    deviceSends("cd\r\n");
    const int64_t echoAt = now;
    EXPECT_EQ(tick(15, 0), "");
    EXPECT_EQ(tick(15, 0), "");
    while (now + 15 - echoAt < 300)
        EXPECT_EQ(tick(15, 0), "") << now - echoAt;
    EXPECT_EQ(tick(15, 1), "x");
    EXPECT_EQ(paste.position(), 8);
    EXPECT_EQ(tick(15, 1), "y");
    EXPECT_FALSE(paste.isActive());
    EXPECT_EQ(paste.position(), 0);
    EXPECT_EQ(paste.length(), 0);
    EXPECT_EQ(paste.lastDuration(), 420); // from the first byte to the last
    EXPECT_EQ(now - firstByte, 420);
    tick(300, 0);
    EXPECT_EQ(interval, Paste::IdleInterval);
    EXPECT_EQ(interval, 300);
}

TEST_F(PasteTest, EscapeSequencesFromTheDeviceKeepCharacterMode)
{
    open(9600);
    advance(1000);
    paste.start(std::string(300, 'k'));
    int64_t lastVt = now;
    for (int tick = 0; tick < 200; ++tick) {
        ASSERT_EQ(this->tick(15, 1), "k") << "tick " << tick;
        if (now - lastVt >= 900) {
            deviceSends("\x1b[0m");
            pumpReceived();
            ASSERT_EQ(paste.lastEscapeSequenceAt(), now);
            lastVt = now;
        }
    }
    EXPECT_EQ(paste.position(), 201);
}

TEST_F(PasteTest, SilentDeviceGetsBlocksOfOneLineAfterTheFirstSecond)
{
    open(9600);
    advance(1000);
    std::string line = std::string(29, 'L') + "\r";
    std::string text;
    for (int i = 0; i < 34; ++i)
        text += line; // 1020 bytes
    paste.start(text);
    tick(300, 1);
    const int64_t first = now;
    std::string sent = "L";
    int held = 0; // ticks still held after a CR
    while (now + 15 - first <= 1000) {
        std::string got = tick(15, held ? 0 : 1);
        EXPECT_LE(got.size(), 1u) << now - first;
        if (held > 0) {
            EXPECT_EQ(got, "") << now - first;
            --held;
        } else if (got == "\r") {
            held = 2;
        }
        sent += got;
    }
    // Character mode is over: each tick now sends up to the next line end.
    ASSERT_GT(sent.size(), 40u);
    size_t rest = line.size() - sent.size() % line.size();
    std::string block = tick(15, rest);
    EXPECT_EQ(block, line.substr(line.size() - rest));
    sent += block;
    while (paste.isActive()) {
        std::string got = tick(15, 30);
        EXPECT_EQ(got, line);
        sent += got;
    }
    EXPECT_EQ(sent, text);
}

TEST_F(PasteTest, BlockModeWaitsForTheEchoOrForQuiet)
{
    open(9600);
    paste.start("x\rone\rtwo\rthree\r");
    tick(300, 1);
    tick(15, 1); // the CR, then two held ticks
    tick(15, 0);
    tick(15, 0);
    advance(1000);
    // The device is quiet for far more than 180 ms: no echo is awaited.
    EXPECT_EQ(tick(15, 4), "one\r");

    // An echo arrives: the LF read from the device releases the next line.
    deviceSends("one\r");
    EXPECT_EQ(tick(15, 0), "");
    deviceSends("\n");
    EXPECT_EQ(tick(15, 4), "two\r");

    // No echo: the next line waits until the device has been quiet for more than 180 ms.
    const int64_t rx = link.lastReceiveAt();
    EXPECT_EQ(rx, now - 15);
    while (now + 15 - rx <= 180)
        EXPECT_EQ(tick(15, 0), "") << now - rx;
    EXPECT_EQ(tick(15, 6), "three\r");
    EXPECT_FALSE(paste.isActive());
}

TEST_F(PasteTest, LineFeedsWhileNoEchoIsAwaitedCountForNothing)
{
    open(9600);
    paste.start("x\rone\rtwo\r");
    tick(300, 1);
    tick(15, 1);
    tick(15, 0);
    tick(15, 0);
    advance(1000);
    // Line ends from the device before a line went out do not stand for its echo.
    deviceSends("\n\n\n");
    EXPECT_EQ(tick(15, 4), "one\r");
    EXPECT_EQ(tick(15, 0), "");
    deviceSends("one\r\n");
    EXPECT_EQ(tick(15, 4), "two\r");
    EXPECT_FALSE(paste.isActive());
}

TEST_F(PasteTest, BlockSizeFollowsTheBaudRate)
{
    for (int baud : {230400, 115200, 9600}) {
        SCOPED_TRACE(baud);
        link.close();
        open(baud);
        std::string line;
        for (int i = 0; i < 200; ++i)
            line += char('A' + i % 26);
        paste.start("x\r" + line + "\r");
        tick(300, 1);
        tick(15, 1);
        tick(15, 0);
        tick(15, 0);
        advance(1000);
        std::vector<std::string> expected;
        if (baud > 120000) {
            for (int i = 0; i < 5; ++i)
                expected.push_back(line.substr(size_t(i) * 40, 40));
            expected.push_back("\r");
        } else {
            expected = {line.substr(0, 160), line.substr(160) + "\r"};
        }
        for (const std::string& b : expected)
            EXPECT_EQ(tick(15, b.size()), b);
        EXPECT_FALSE(paste.isActive());
    }
}

TEST_F(PasteTest, WriteThatSendsNothingIsRetriedOnALaterTick)
{
    open(9600);
    paste.start("ab");
    EXPECT_EQ(tick(300, 1), "a");
    const size_t filled = fillLine(); // the device stops taking bytes
    ASSERT_GT(filled, 0u);
    const int64_t sentAt = link.lastSendAt();
    advance(15);
    interval = paste.tick();
    EXPECT_EQ(paste.position(), 2);
    EXPECT_TRUE(paste.isActive());
    EXPECT_EQ(link.lastSendAt(), sentAt);
    emptyLine(filled); // it reads again
    EXPECT_EQ(tick(15, 1), "b");
    EXPECT_FALSE(paste.isActive());
    EXPECT_TRUE(link.isConnected());
}

// A board slower than the paste (a low rate, or one busy for a while): the line fills up
// and writes take only part of a block. What did not go out goes later: every byte
// arrives, once, in order.
TEST_F(PasteTest, DeviceSlowerThanThePasteGetsEveryByteOnceInOrder)
{
    open(115200);
    std::string text;
    for (int n = 0; text.size() < 100000; ++n)
        text += "line " + std::to_string(n) + " " + std::string(100 + n % 60, char('a' + n % 26)) + "\r";
    paste.start(text);
    ASSERT_EQ(paste.length(), int32_t(text.size()));

    // The board reads nothing: the line fills and the paste stops moving.
    int32_t last = 0;
    for (int stalls = 0, i = 0; stalls < 20 && i < 100000; ++i) {
        advance(15);
        paste.tick();
        stalls = paste.position() == last ? stalls + 1 : 0;
        last = paste.position();
    }
    ASSERT_TRUE(paste.isActive()) << "the line took the whole paste";

    // It reads again, a little at a time.
    std::string got;
    auto readSome = [&] {
        char buf[512];
        const ssize_t n = read(pty.master, buf, sizeof buf);
        if (n > 0)
            got.append(buf, size_t(n));
    };
    for (int i = 0; i < 100000 && paste.isActive(); ++i) {
        readSome();
        advance(15);
        paste.tick();
    }
    EXPECT_FALSE(paste.isActive());
    got += wire(text.size() - std::min(got.size(), text.size()));
    ASSERT_EQ(got.size(), text.size());
    const auto mismatch = std::mismatch(got.begin(), got.end(), text.begin());
    EXPECT_EQ(got, text) << "first difference at byte " << (mismatch.first - got.begin());
}

TEST_F(PasteTest, DisconnectDropsThePasteAndRecordsItsDuration)
{
    open(9600);
    paste.start("abcdef");
    tick(300, 1);
    tick(15, 1);
    link.close();
    tick(15, 0);
    EXPECT_FALSE(paste.isActive());
    EXPECT_EQ(paste.position(), 0);
    EXPECT_EQ(paste.length(), 0);
    EXPECT_EQ(paste.lastDuration(), 30); // from the first byte, not from the start request
    tick(15, 0);
    EXPECT_EQ(interval, 300);

    // Requested while offline: dropped at the first tick, having lived until then.
    paste.start("never sent");
    EXPECT_EQ(paste.position(), 1);
    EXPECT_EQ(tick(300, 0), "");
    EXPECT_EQ(paste.position(), 0);
    EXPECT_EQ(paste.lastDuration(), 300);
}

TEST_F(PasteTest, CancelKeepsTheLastDuration)
{
    open(9600);
    paste.start("ab");
    tick(300, 1);
    tick(45, 1);
    ASSERT_FALSE(paste.isActive());
    EXPECT_EQ(paste.lastDuration(), 45);

    paste.start("cdef");
    tick(300, 1);
    tick(15, 1);
    paste.cancel();
    EXPECT_FALSE(paste.isActive());
    EXPECT_EQ(paste.position(), 0);
    EXPECT_EQ(paste.length(), 0);
    EXPECT_EQ(paste.lastDuration(), 45);
    EXPECT_EQ(tick(15, 0), "");
    EXPECT_EQ(interval, 300);
}

} // namespace
