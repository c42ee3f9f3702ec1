// Diagnostics: the received-data dump and the PASS and FAIL lines, the latter made by the
// real emulation handing its sequences on as the window does.
#include "utilities/diagnostics.h"

#include "common/terminalevents.h"
#include "emulation/emulation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

namespace {

// Collects what a Diagnostics writes while it lives.
struct Capture {
    // The order of these members matters, since initialisers run in order of declaration: the
    // stream needs the addresses of buffer and size, and diagnostics needs the open stream.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    Diagnostics diagnostics{stream};

    explicit Capture(Diagnostics::Mode mode) { diagnostics.setMode(mode); }
    std::string text()
    {
        // open_memstream brings buffer and size up to date only on a flush or a close, and a later
        // write may move the buffer, so the text is returned as a copy.
        fflush(stream);
        return std::string(buffer, size);
    }
    ~Capture()
    {
        // Closing comes first because it may still write to the buffer and move it; the buffer
        // itself belongs to the caller and has to be freed after that.
        fclose(stream);
        free(buffer);
    }
};

// An emulation whose sequences go to the diagnostics with the markers the window gives them.
struct DiagnosedTerminal : TerminalEvents {
    Diagnostics& diagnostics;
    // The emulation gets this object and reports its sequences through the two overrides below.
    // The diagnostics are held by reference, so they must outlive this object.
    Emulation emulation{this};

    explicit DiagnosedTerminal(Diagnostics& d) : diagnostics(d)
    {
        emulation.setGraphicsSize(800, 456);
    }
    // The bytes of a sequence come without their introducer; the marker puts it back in front,
    // already in the dump's notation.
    static const char* marker(Introducer i) { return i == Introducer::Escape ? "<ESC>" : "<DLE>"; }
    void sequenceAccepted(Introducer i, std::string_view bytes) override { diagnostics.sequence(true, marker(i), bytes); }
    void sequenceRejected(Introducer i, std::string_view bytes) override { diagnostics.sequence(false, marker(i), bytes); }
};

// Local time, as in the dump's header, so the two can be compared as plain numbers: 01:02:03 gives
// 3723.
int secondOfDay()
{
    time_t t = time(nullptr);
    tm local;
    localtime_r(&t, &local);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// Checks the header against the layout and the local clock around the call.
void expectHeader(const std::string& header, int count, int before, int after)
{
    // The milliseconds are padded to four digits, so 7 ms reads 0007. The pattern alone would let
    // 9999 through, hence the separate check below that they stay under 1000.
    const std::regex layout(R"(^(\d\d)h (\d\d)m (\d\d)s (\d{4})ms   (\d+) bytes$)");
    std::smatch m;
    // The groups in m can be read only after a match, so a failure leaves this function here; the
    // calling test still goes on.
    ASSERT_TRUE(std::regex_match(header, m, layout)) << header;
    EXPECT_EQ(std::stoi(m[5]), count);
    EXPECT_LT(std::stoi(m[4]), 1000);
    const int second = std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
    // A call that starts at 23:59:59 and ends after midnight gives 86399 before and 0 after, a
    // range no second can lie in, so the time is then not checked.
    if (before <= after) { // not across midnight
        EXPECT_TRUE(second >= before && second <= after) << header;
    }
}

TEST(Diagnostics, NotationSpellsOutEveryByteOutsidePrintableAscii)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // The rows take the line end and zero bytes, the named control bytes, bytes given in hex, the
    // printable range with both its ends (space and ~), and no bytes at all. The zero is added as
    // a string of its own because a literal would end at it.
    const Case cases[] = {
        {"OK\r\n" + std::string(1, '\0'), "OK<CR><LF><00>"},
        {"\x07\x08\x09\x0a\x0d\x1b\x7f", "<BEL><BS><TAB><LF><CR><ESC><DEL>"},
        {"\xff\x80\xc8\x1f\x10\x05", "<FF><80><C8><1F><10><05>"},
        {" ~<>!", " ~<>!"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dumpNotation(reinterpret_cast<const uint8_t*>(c.in.data()), int(c.in.size())), c.out)
            << testing::PrintToString(c.in);
    // A count below zero is nothing to write, not a request for a huge buffer.
    const uint8_t b = 'x';
    EXPECT_EQ(dumpNotation(&b, -1), "");
}

TEST(Diagnostics, DumpIsHeaderBytesAndAnEmptyLine)
{
    Capture capture(Diagnostics::Mode::ReceivedData);
    // The zero at the end shows that the count bounds the block, not a terminator.
    const uint8_t block[] = {'O', 'K', 13, 10, 0};
    const int before = secondOfDay();
    capture.diagnostics.receivedBlock(block, 5);
    const int after = secondOfDay();

    const std::string text = capture.text();
    // The header holds the time and cannot be compared as fixed text, so it is cut off at the
    // first line end and checked by its layout; the rest must match exactly.
    const size_t eol = text.find('\n');
    ASSERT_NE(eol, std::string::npos);
    expectHeader(text.substr(0, eol), 5, before, after);
    EXPECT_EQ(text.substr(eol + 1), "OK<CR><LF><00>\n\n");
}

TEST(Diagnostics, BlocksAreDumpedOnlyInTheReceivedDataMode)
{
    const uint8_t quiet[] = {'q', 'u', 'i', 'e', 't'};
    for (Diagnostics::Mode mode : {Diagnostics::Mode::Off, Diagnostics::Mode::Sequences}) {
        Capture capture(mode);
        capture.diagnostics.receivedBlock(quiet, 5);
        EXPECT_EQ(capture.text(), "") << int(mode);
    }
    // A mode changed on the same diagnostics takes effect with the next block.
    Capture capture(Diagnostics::Mode::Off);
    EXPECT_EQ(capture.diagnostics.mode(), Diagnostics::Mode::Off);
    capture.diagnostics.receivedBlock(quiet, 5);
    capture.diagnostics.setMode(Diagnostics::Mode::ReceivedData);
    const uint8_t block[] = {'a', 0x1b, 0xc8};
    capture.diagnostics.receivedBlock(block, 3);
    capture.diagnostics.setMode(Diagnostics::Mode::Sequences);
    capture.diagnostics.receivedBlock(quiet, 5);
    const std::string text = capture.text();
    const size_t eol = text.find('\n');
    ASSERT_NE(eol, std::string::npos);
    EXPECT_NE(text.find("   3 bytes\n"), std::string::npos) << text;
    // The exact match also shows that neither quiet block was written: one before would put its
    // own text here, and one after would add a second header.
    EXPECT_EQ(text.substr(eol + 1), "a<ESC><C8>\n\n");
}

TEST(Diagnostics, VerdictLinesComeFromTheEmulationInTheSequencesMode)
{
    struct Case {
        const char* name;
        Diagnostics::Mode mode;
        std::string in;
        std::string out;
    };
    using Mode = Diagnostics::Mode;
    // There is no CR at the end, so the length alone brings the verdict: of the 250 characters
    // after the DLE the FAIL line shows 249.
    const std::string longCommand = "\x10" + std::string(250, 'x');
    // The CR that ends a graphics command is not part of the reported bytes, while the BEL that
    // ends a string is. One literal is split after \x01 because a hex escape takes every hex digit
    // that follows and would swallow the 1.
    const Case cases[] = {
        {"accepted cursor position", Mode::Sequences, "\x1b[10;5H", "PASS: <ESC>[10;5H\n"},
        {"rejected: three parameters", Mode::Sequences, "\x1b[1;2;3H", "FAIL: <ESC>[1;2;3H\n"},
        {"graphics command without its CR", Mode::Sequences, "\x10L 1,2,3,4\r", "PASS: <DLE>L 1,2,3,4\n"},
        {"graphics command rejected", Mode::Sequences, "\x10XYZ 1\r", "FAIL: <DLE>XYZ 1\n"},
        {"too long: the last byte is left off", Mode::Sequences, longCommand, "FAIL: <DLE>" + std::string(249, 'x') + "\n"},
        {"plain text says nothing", Mode::Sequences, "hello\r\n\x07", ""},
        {"text around a sequence", Mode::Sequences, "ab\x1b[2Jcd", "PASS: <ESC>[2J\n"},
        // Device bytes never reach the console raw.
        {"a string's control bytes", Mode::Sequences, "\x1b]0;a\x01\tb\x07", "PASS: <ESC>]0;a<01><TAB>b<BEL>\n"},
        {"ESC and byte 200", Mode::Sequences, "\x1b\xc8", "FAIL: <ESC><C8>\n"},
        {"CSI ended by byte 200", Mode::Sequences, "\x1b[3\xc8", "FAIL: <ESC>[3<C8>\n"},
        {"CSI cancelled by CAN", Mode::Sequences, "\x1b[5\x18", "FAIL: <ESC>[5<18>\n"},
        // A control byte inside a sequence acts on its own and is not part of it.
        {"CR inside a CSI", Mode::Sequences, "\x1b[5\rA", "PASS: <ESC>[5A\n"},
        {"ESC cut short by ESC", Mode::Sequences, "\x1b[\x1b", "FAIL: <ESC>[\n"},
        {"graphics separator that is a control byte", Mode::Sequences, "\x10L\x01" "1,2,3,4\r", "PASS: <DLE>L<01>1,2,3,4\n"},
        {"graphics rejected with byte 200", Mode::Sequences, "\x10Z\xc8\x1f\r", "FAIL: <DLE>Z<C8><1F>\n"},
        {"the received-data mode gives no verdicts", Mode::ReceivedData, "\x1b[10;5H\x10L 1,2,3,4\r", ""},
        {"off gives no verdicts", Mode::Off, "\x1b[1;2;3H\x10XYZ\r", ""},
    };
    // Each case gets a new terminal, since some inputs stop inside a sequence, such as the second
    // ESC of the one cut short, and the next case would otherwise continue it. The terminal is
    // declared after the capture and so is destroyed before the diagnostics it refers to.
    for (const Case& c : cases) {
        Capture capture(c.mode);
        DiagnosedTerminal terminal(capture.diagnostics);
        terminal.emulation.receive(c.in);
        EXPECT_EQ(capture.text(), c.out) << c.name;
    }
}

} // namespace
