/*
 * Feeds escape sequences to the terminal emulation and compares the screen, modes, replies and
 * reported sequences with what is expected. The broad check is a table: each case gets a fresh
 * TestTerminal, has its setup fed, the recorded events emptied and its input fed, and then the
 * fields it fills in are compared. Two smaller tests pin down which bytes the parser hands back
 * and when a sequence is reported. The rest compile the terminfo entry into a temporary directory,
 * expand its capabilities with tput and feed them to the same emulation, so that entry and
 * terminal cannot drift apart. They are skipped where the ncurses tools are not installed.
 */
#include "vt/vtparser.h"

#include "vt/glyphs.h"
#include "vt/keyboard.h"
#include "vt/mouse.h"
#include "vt/testterminal.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// A macro and not a constant, because adjacent string literals join at compile time: ESC "[5;10H"
// is one literal of seven bytes. The same joining keeps a hex escape from swallowing the text
// after it: "\x0e" "C" is SO and a C, whereas "\x0eC" would be read as a single escape.
#define ESC "\033"

namespace {

// Rows 1..24 read "row01" .. "row24"; the cursor ends at 1,1.
void fillScreen(Screen& screen)
{
    // Rows and columns count from 1 here, as in the escape sequences themselves.
    for (int r = 1; r <= ScreenRows; ++r) {
        // The column comes first and the row second, the reverse of the order inside a CUP
        // sequence.
        screen.cursorTo(1, r);
        char text[8];
        // The precision pads the number to two digits, so row 7 reads "row07". With ScreenRows at
        // 24 the text is five characters and a terminator, which fits the eight bytes of the
        // buffer.
        snprintf(text, sizeof text, "row%.2d", r);
        for (const char* p = text; *p; ++p)
            screen.putChar(uint8_t(*p));
    }
    // Without this the cursor would stay behind the text of the last row. Cases that fill the
    // screen and do not move the cursor themselves, such as "SU largest count", start from the top
    // left corner.
    screen.cursorTo(1, 1);
}

// Expected attributes in short form. The defaults mean that whatever a case leaves out must be
// off, so attr(7, 0) stands for the state after a full SGR reset and attr(1, 0, StyleBold) also
// demands that dim and reverse are false.
TextAttributes attr(int fg, int bg, uint8_t style = 0, bool dim = false, bool reverse = false)
{
    // The values are matched to the fields by position, so this line has to follow the order in
    // which TextAttributes declares them. Swapping foreground and background there would still
    // compile here.
    return {fg, bg, style, dim, reverse};
}

// The sequences an input completed, as the events name them: "<ESC>" and the bytes after it.
struct Verdicts {
    // Each list keeps its own order of arrival, but how accepted and rejected sequences interleave
    // is not recorded. ESC ESC "[H" gives accepted {"<ESC>[H"} and rejected {"<ESC>"}, although
    // the rejection comes first.
    std::vector<std::string> accepted, rejected;
};
// Puts the prefix in front of the texts so that the table can name a sequence without it: "[5;10H"
// becomes "<ESC>[5;10H".
std::vector<std::string> labelled(std::vector<std::string> sequences)
{
    // The argument was taken by value, so the strings are changed in place without touching
    // anything of the caller's.
    for (std::string& s : sequences)
        s = "<ESC>" + s;
    return sequences;
}
// Also claims that nothing was rejected, since the second list is empty and both lists are
// compared whole.
Verdicts passed(std::vector<std::string> sequences) { return {labelled(std::move(sequences)), {}}; }
// The counterpart of passed(): the empty first list claims that nothing was accepted. A case with
// both outcomes builds a Verdicts itself and has to write out the "<ESC>" prefix, which only these
// two helpers add.
Verdicts failed(std::vector<std::string> sequences) { return {{}, labelled(std::move(sequences))}; }

// One row of the table. Cases fill it with designated initialisers, which C++ accepts only in the
// order of declaration, so a new field must be placed with that in mind and .verdicts has to be
// written before .charsets. An optional left unset is not checked, and empty rows or cells check
// nothing. The one exception is replies, which is compared for every case.
struct VtCase {
    const char* name;
    // Useful where a case must show which rows moved or survived. On a blank screen a scroll in
    // the wrong region would leave no trace.
    bool fill = false;                                // rows read row01..row24 before the setup
    // Its effects on the screen and the modes remain, but what it reported is thrown away before
    // the input is fed. Verdicts, replies and bells therefore speak of the input alone.
    std::string setup{};                              // fed before the checks begin
    std::vector<std::string> input{};                 // fed piece by piece, each byte its own call
    // Only the rows listed are compared. A case about scrolling usually names the rows just
    // outside the region too, to show that they stayed put.
    std::vector<std::pair<int, std::string>> rows{};  // row, its text without trailing blanks
    // For characters where the byte sent and the byte drawn differ, as in line drawing: a 'q' sent
    // in the DEC graphics set is listed as 0xC4. Positions are column first.
    std::vector<std::pair<std::pair<int, int>, uint8_t>> cells{}; // (column, row): the byte it holds
    // Column 81 is a legal value and means that column 80 was just written and the wrap is still
    // pending. The order is the reverse of CUP's, so "[5;10H" is expected as {{10, 5}}.
    std::optional<std::pair<int, int>> cursor{};      // column, row
    // All five attributes are compared when this is set, so a case about one of them also guards
    // the others against side effects.
    std::optional<TextAttributes> attrs{};
    std::optional<std::pair<int, int>> region{};      // top, bottom
    // The low byte holds the tracking mode and the high byte the encoding. 0x0110 is normal
    // tracking (0x0010) with SGR encoding (0x0100), and switching to X10 tracking from there gives
    // 0x0101 because the encoding byte is kept.
    std::optional<uint16_t> mouse{};
    std::optional<bool> cursorEnabled{};
    std::optional<bool> insertMode{};
    // Left empty it still claims something: that the device got no answer. That is how the DA2 and
    // DA3 case proves its point without naming the field.
    std::string replies{};                            // what the emulation answers the device
    // Tells a BEL that rings from one that only ends a string: the OSC case expects 0, the BEL
    // inside an ESC sequence expects 1.
    std::optional<int> bells{};
    // Where this is unset, a rejection shows only through its text on the screen, as in "EL 9
    // rejected", where row 1 must read "[9K".
    std::optional<Verdicts> verdicts{};               // every sequence the input completed
    // The values are the set in G0, the set in G1 and whether G1 is the one in use.
    // CharacterSets{} is the starting state, ASCII in both with G0 in use.
    std::optional<CharacterSets> charsets{};
    // Set apart from the text checks so that a case can tell the mode itself from its effect on
    // the last column.
    std::optional<bool> autowrap{};
    std::optional<bool> alternate{};                  // the alternate screen shows
    // Cursor keys first, keypad second: after ESC "[?1h" this is {true, false}, after ESC "=" it
    // is {false, true}. Checking both shows that changing one leaves the other as it was.
    std::optional<KeyModes> keys{};
    std::optional<bool> focus{};
};

// Short names that keep the CharacterSets values in the table on one line.
constexpr CharacterSet Dec = CharacterSet::DecGraphics, Ascii = CharacterSet::Ascii;

// The table itself. Order carries no meaning, because each case runs on a terminal of its own. A
// rejected sequence shows up in rows without its ESC, which takes no cell: "[1;2;3H" fills seven
// columns and leaves the cursor in column 8.
std::vector<VtCase> vtCases()
{
    // Sized to the parser's limit of 250 bytes. ESC "[" and these 249 digits make 251, one too
    // many. Dropping two digits and adding a final H makes 250, which is accepted, and dropping
    // only one makes 251 again, so that the final byte itself is the one too many.
    const std::string digits249(249, '7');
    // Fills one row exactly and leaves the cursor in column 81 with a wrap pending. An erase from
    // there acts on column 80, hence the 79 characters that "EL 0 with a pending wrap" expects to
    // be left.
    const std::string x80(80, 'x');
    // Y stands in column 79 and Z in column 80, so that an insertion in column 79 shows both
    // effects at once: Y moves right and Z falls off the end.
    const std::string endYZ = std::string(78, 'x') + "YZ";
    // The limits in the table come in pairs that belong together, such as the count 2147483647,
    // which is carried out and saturates, and 2147483648, which no longer fits 32 bits and rejects
    // the sequence. In a CUP field an oversized number reads as 0 and so as 1. Change one side of
    // such a pair only together with the other.
    return {
        // Cursor position
        {.name = "CUP row and column", .input = {ESC "[5;10H"}, .cursor = {{10, 5}},
         .verdicts = passed({"[5;10H"})},
        {.name = "CUP without parameters homes", .setup = ESC "[5;5H", .input = {ESC "[H"}, .cursor = {{1, 1}}},
        {.name = "CUP empty row field", .input = {ESC "[;7H"}, .cursor = {{7, 1}}},
        {.name = "CUP one field is the row", .setup = ESC "[1;9H", .input = {ESC "[7H"}, .cursor = {{1, 7}}},
        {.name = "f acts as H", .input = {ESC "[3;4f"}, .cursor = {{4, 3}}},
        {.name = "CUP zero fields read as 1", .setup = ESC "[5;5H", .input = {ESC "[0;0H"}, .cursor = {{1, 1}}},
        {.name = "CUP clamps to the screen", .input = {ESC "[99;200H"}, .cursor = {{80, 24}}},
        {.name = "CUP ignores the region", .setup = ESC "[5;10r", .input = {ESC "[20;3H"}, .cursor = {{3, 20}}},
        {.name = "CUP oversized field reads 0", .input = {ESC "[99999999999;5H"}, .cursor = {{5, 1}},
         .verdicts = passed({"[99999999999;5H"})},
        {.name = "CUP three fields rejected", .input = {ESC "[1;2;3H"}, .rows = {{1, "[1;2;3H"}},
         .cursor = {{8, 1}}, .verdicts = failed({"[1;2;3H"})},
        {.name = "CUP with ? rejected", .input = {ESC "[?5H"}, .rows = {{1, "[?5H"}}},

        // Relative moves, counts saturate
        {.name = "CUU stops at the top margin", .setup = ESC "[5;20r" ESC "[8;3H", .input = {ESC "[9A"},
         .cursor = {{3, 5}}},
        {.name = "CUU above the region goes to row 1", .setup = ESC "[5;20r" ESC "[3;3H", .input = {ESC "[4A"},
         .cursor = {{3, 1}}},
        {.name = "CUD stops at the bottom margin", .setup = ESC "[5;20r" ESC "[8;3H", .input = {ESC "[99B"},
         .cursor = {{3, 20}}},
        {.name = "CUD below the region, largest count", .setup = ESC "[5;20r" ESC "[22;3H",
         .input = {ESC "[2147483647B"}, .cursor = {{3, 24}}},
        {.name = "CUF largest count stops at 80", .input = {ESC "[2147483647C"}, .cursor = {{80, 1}},
         .verdicts = passed({"[2147483647C"})},
        {.name = "CUF count past 32 bits rejected", .input = {ESC "[2147483648C"},
         .rows = {{1, "[2147483648C"}}, .verdicts = failed({"[2147483648C"})},
        {.name = "CUU oversized count rejected", .input = {ESC "[99999999999A"}, .rows = {{1, "[99999999999A"}}},
        {.name = "CUB past the left edge", .setup = ESC "[1;5H", .input = {ESC "[6D"}, .cursor = {{1, 1}}},
        {.name = "CUB count 0 is 1", .setup = ESC "[1;5H", .input = {ESC "[0D"}, .cursor = {{4, 1}}},
        {.name = "count with ; rejected", .input = {ESC "[1;2A"}, .rows = {{1, "[1;2A"}}},

        // Erase in display and line
        {.name = "ED 2 blanks all, cursor stays", .fill = true, .setup = ESC "[5;5H", .input = {ESC "[2J"},
         .rows = {{1, ""}, {5, ""}, {24, ""}}, .cursor = {{5, 5}}},
        {.name = "ED 0 from the cursor", .fill = true, .setup = ESC "[3;3H", .input = {ESC "[J"},
         .rows = {{2, "row02"}, {3, "ro"}, {4, ""}, {24, ""}}, .cursor = {{3, 3}}},
        {.name = "ED 1 up to the cursor", .fill = true, .setup = ESC "[3;3H", .input = {ESC "[1J"},
         .rows = {{1, ""}, {2, ""}, {3, "   03"}, {4, "row04"}}, .cursor = {{3, 3}}},
        {.name = "ED 3: no history to erase", .fill = true, .setup = ESC "[3;3H", .input = {ESC "[3J"},
         .rows = {{2, "row02"}, {3, "row03"}, {4, "row04"}}, .verdicts = passed({"[3J"})},
        {.name = "ED 4 rejected", .fill = true, .setup = ESC "[3;3H", .input = {ESC "[4J"},
         .rows = {{3, "ro[4J"}}, .verdicts = failed({"[4J"})},
        {.name = "EL 0", .setup = "abcdef" ESC "[1;3H", .input = {ESC "[K"}, .rows = {{1, "ab"}},
         .cursor = {{3, 1}}},
        {.name = "EL 1", .setup = "abcdef" ESC "[1;3H", .input = {ESC "[1K"}, .rows = {{1, "   def"}}},
        {.name = "EL 2", .setup = "abcdef" ESC "[1;3H", .input = {ESC "[2K"}, .rows = {{1, ""}}},
        {.name = "EL 0 with a pending wrap", .setup = x80, .input = {ESC "[K"}, .rows = {{1, x80.substr(1)}},
         .cursor = {{81, 1}}},
        {.name = "EL 9 rejected", .input = {ESC "[9K"}, .rows = {{1, "[9K"}}},

        // Insert, delete and erase characters
        {.name = "ICH", .setup = "abcdef" ESC "[1;2H", .input = {ESC "[2@"}, .rows = {{1, "a  bcdef"}},
         .cursor = {{2, 1}}},
        {.name = "ICH in column 79 loses column 80", .setup = endYZ + ESC "[1;79H", .input = {ESC "[@"},
         .rows = {{1, std::string(78, 'x') + " Y"}}},
        {.name = "ICH largest count", .setup = "abcdef" ESC "[1;2H", .input = {ESC "[2147483647@"},
         .rows = {{1, "a"}}},
        {.name = "DCH", .setup = "abcdef" ESC "[1;2H", .input = {ESC "[2P"}, .rows = {{1, "adef"}},
         .cursor = {{2, 1}}},
        {.name = "DCH largest count", .setup = "abcdef" ESC "[1;2H", .input = {ESC "[2147483647P"},
         .rows = {{1, "a"}}},
        {.name = "ECH", .setup = "abcdef" ESC "[1;2H", .input = {ESC "[3X"}, .rows = {{1, "a   ef"}},
         .cursor = {{2, 1}}},
        {.name = "ECH largest count", .setup = "abcdef" ESC "[1;2H", .input = {ESC "[2147483647X"},
         .rows = {{1, "a"}}},
        {.name = "IRM on shifts text", .setup = "abc" ESC "[H", .input = {ESC "[4h", "X"}, .rows = {{1, "Xabc"}},
         .insertMode = true},
        {.name = "IRM off overwrites", .setup = "abc" ESC "[H" ESC "[4h", .input = {ESC "[4l", "X"},
         .rows = {{1, "Xbc"}}, .insertMode = false},

        // Insert and delete lines
        {.name = "IL outside the region changes nothing", .fill = true, .setup = ESC "[5;20r" ESC "[3;1H",
         .input = {ESC "[10L", "Z"}, .rows = {{3, "Zow03"}, {4, "row04"}, {5, "row05"}, {20, "row20"}},
         .cursor = {{2, 3}}},
        {.name = "IL inside the region", .fill = true, .setup = ESC "[5;10r" ESC "[6;4H", .input = {ESC "[2L"},
         .rows = {{5, "row05"}, {6, ""}, {7, ""}, {8, "row06"}, {10, "row08"}, {11, "row11"}},
         .cursor = {{4, 6}}},
        {.name = "DL inside the region", .fill = true, .setup = ESC "[5;10r" ESC "[6;4H", .input = {ESC "[2M"},
         .rows = {{5, "row05"}, {6, "row08"}, {8, "row10"}, {9, ""}, {10, ""}, {11, "row11"}},
         .cursor = {{4, 6}}},
        {.name = "IL largest count", .fill = true, .setup = ESC "[20;1H", .input = {ESC "[2147483647L"},
         .rows = {{19, "row19"}, {20, ""}, {24, ""}}},
        {.name = "DL largest count", .fill = true, .setup = ESC "[20;1H", .input = {ESC "[2147483647M"},
         .rows = {{19, "row19"}, {20, ""}, {24, ""}}},

        // SGR
        {.name = "SGR bold red", .input = {ESC "[1;31m"}, .attrs = attr(1, 0, StyleBold)},
        {.name = "SGR dim red", .input = {ESC "[2;31m"}, .attrs = attr(1, 0, 0, true)},
        {.name = "SGR underline reverse magenta background", .input = {ESC "[4;7;45m"},
         .attrs = attr(7, 5, StyleUnderline, false, true)},
        {.name = "SGR empty restores", .setup = ESC "[1;2;4;7;33;42m", .input = {ESC "[m"}, .attrs = attr(7, 0)},
        {.name = "SGR 22 ends bold and dim", .setup = ESC "[1;2;33m", .input = {ESC "[22m"},
         .attrs = attr(3, 0), .verdicts = passed({"[22m"})},
        {.name = "SGR 24 ends underline alone", .setup = ESC "[1;4;7m", .input = {ESC "[24m"},
         .attrs = attr(7, 0, StyleBold, false, true)},
        {.name = "SGR 27 ends reverse alone", .setup = ESC "[4;7m", .input = {ESC "[27m"},
         .attrs = attr(7, 0, StyleUnderline)},
        {.name = "SGR accepted and not drawn", .setup = ESC "[1;33m", .input = {ESC "[3;5;8;9;10;11;21;23;25;28;29;59m"},
         .rows = {{1, ""}}, .attrs = attr(3, 0, StyleBold), .verdicts = passed({"[3;5;8;9;10;11;21;23;25;28;29;59m"})},
        {.name = "SGR 4:0 and 4:3", .setup = ESC "[4m", .input = {ESC "[4:0m"}, .attrs = attr(7, 0)},
        {.name = "SGR 4:3 underlines", .input = {ESC "[4:3m"}, .attrs = attr(7, 0, StyleUnderline)},
        {.name = "SGR bright foreground draws as the normal one", .input = {ESC "[91m"}, .attrs = attr(1, 0)},
        {.name = "SGR bright background", .input = {ESC "[104m"}, .attrs = attr(7, 12)},
        {.name = "SGR 256: the sixteen by number", .input = {ESC "[38;5;9;48;5;9m"}, .attrs = attr(1, 9)},
        {.name = "SGR 256: 38;5;4 is blue, not underline", .input = {ESC "[38;5;4m"}, .attrs = attr(4, 0)},
        {.name = "SGR 256 cube and greys, nearest entry", .input = {ESC "[38;5;196;48;5;17m"}, .attrs = attr(1, 4)},
        {.name = "SGR 256 grey background", .input = {ESC "[48;5;244m"}, .attrs = attr(7, 8)},
        {.name = "SGR direct colour", .input = {ESC "[38;2;0;255;0;48;2;0;0;128m"}, .attrs = attr(2, 4)},
        {.name = "SGR direct colour with colons and a colour space", .input = {ESC "[38:2::255:255:0m"},
         .attrs = attr(3, 0)},
        {.name = "SGR direct colour with colons, no colour space", .input = {ESC "[48:2:0:0:255m"},
         .attrs = attr(7, 12)},
        {.name = "SGR 256 with colons", .input = {ESC "[48:5:2m"}, .attrs = attr(7, 2)},
        {.name = "SGR extended colour then attributes", .input = {ESC "[38;5;196;1;4m"},
         .attrs = attr(1, 0, StyleBold | StyleUnderline)},
        {.name = "SGR colour out of range: read past", .input = {ESC "[38;5;256;4m"},
         .attrs = attr(7, 0, StyleUnderline)},
        {.name = "SGR colour cut short", .input = {ESC "[38;5m"}, .attrs = attr(7, 0), .verdicts = passed({"[38;5m"})},
        {.name = "SGR underline colour read past", .input = {ESC "[58;5;1;7m"}, .attrs = attr(7, 0, 0, false, true)},
        {.name = "SGR letters rejected", .input = {ESC "[1;x4m"}, .rows = {{1, "[1;x4m"}}, .attrs = attr(7, 0)},
        {.name = "SGR 39 and 49", .setup = ESC "[33;44m", .input = {ESC "[39;49m"}, .attrs = attr(7, 0)},
        {.name = "SGR empty field resets", .input = {ESC "[1;m"}, .attrs = attr(7, 0), .verdicts = passed({"[1;m"})},
        {.name = "SGR oversized value reads 0", .setup = ESC "[1;33m", .input = {ESC "[3;5;99999999999m"},
         .attrs = attr(7, 0)},
        {.name = "key modifier query ignored", .setup = ESC "[1m", .input = {ESC "[?4m"}, .rows = {{1, ""}},
         .attrs = attr(7, 0, StyleBold), .verdicts = passed({"[?4m"})},
        {.name = "key modifier settings ignored", .input = {ESC "[>4;2m" ESC "[>4m"}, .rows = {{1, ""}},
         .attrs = attr(7, 0), .verdicts = passed({"[>4;2m", "[>4m"})},

        // Modes
        {.name = "cursor off", .input = {ESC "[?25l"}, .cursorEnabled = false},
        {.name = "cursor on", .setup = ESC "[?25l", .input = {ESC "[?25h"}, .cursorEnabled = true},
        {.name = "application cursor keys", .input = {ESC "[?1h"}, .rows = {{1, ""}}, .verdicts = passed({"[?1h"}),
         .keys = KeyModes{true, false}},
        {.name = "normal cursor keys", .setup = ESC "[?1h" ESC "=", .input = {ESC "[?1l"}, .keys = KeyModes{false, true}},
        {.name = "application keypad", .input = {ESC "="}, .keys = KeyModes{false, true}},
        {.name = "numeric keypad", .setup = ESC "=" ESC "[?1h", .input = {ESC ">"}, .keys = KeyModes{true, false}},
        {.name = "two modes at once", .input = {ESC "[?1006;1000h"}, .rows = {{1, ""}}, .mouse = 0x0110},
        {.name = "known modes carried out, unknown ignored", .setup = ESC "[?25l",
         .input = {ESC "[?77;25;1004;9999999999h"}, .rows = {{1, ""}}, .cursorEnabled = true,
         .verdicts = passed({"[?77;25;1004;9999999999h"}), .focus = true},
        {.name = "every mode unknown: shown", .input = {ESC "[?77;78h"}, .rows = {{1, "[?77;78h"}},
         .verdicts = failed({"[?77;78h"})},
        {.name = "no mode at all: shown", .input = {ESC "[?h"}, .rows = {{1, "[?h"}}},
        {.name = "an ANSI mode we lack: shown", .input = {ESC "[20h"}, .rows = {{1, "[20h"}}},
        {.name = "ANSI modes, one known", .input = {ESC "[20;4h"}, .rows = {{1, ""}}, .insertMode = true},
        {.name = "button-event tracking reports presses", .input = {ESC "[?1002h"}, .mouse = 0x0010},
        {.name = "any-event tracking reports presses", .setup = ESC "[?9h", .input = {ESC "[?1003h"},
         .mouse = 0x0010},
        {.name = "focus reports", .input = {ESC "[?1004h"}, .focus = true},
        {.name = "focus reports off", .setup = ESC "[?1004h", .input = {ESC "[?1004l"}, .focus = false},
        {.name = "cursor blink and bracketed paste accepted", .input = {ESC "[?12h" ESC "[?12l" ESC "[?2004h"},
         .rows = {{1, ""}}, .verdicts = passed({"[?12h", "[?12l", "[?2004h"})},
        {.name = "autowrap off: the last column is overwritten", .setup = ESC "[?7l",
         .input = {std::string(78, 'x') + "ABCD"}, .rows = {{1, std::string(78, 'x') + "AD"}, {2, ""}},
         .cursor = {{80, 1}}, .autowrap = false},
        {.name = "autowrap off with a wrap pending", .setup = x80, .input = {ESC "[?7l", "QR"},
         .rows = {{1, x80.substr(1) + "R"}, {2, ""}}, .cursor = {{80, 1}}},
        {.name = "autowrap on again", .setup = ESC "[?7l" + x80, .input = {ESC "[?7h", "yz"},
         .rows = {{1, x80.substr(1) + "y"}, {2, "z"}}, .cursor = {{2, 2}}, .autowrap = true},
        {.name = "TAB without autowrap stops at the last column", .setup = ESC "[?7l" + x80 + ESC "[1;75H",
         .input = {"\t", "Z"}, .rows = {{1, std::string(74, 'x') + "     Z"}, {2, ""}}, .cursor = {{80, 1}}},
        {.name = "modes saved and restored", .setup = ESC "[?1000h" ESC "[?1006h",
         .input = {ESC "[?1000;1001;7s", ESC "[?1000l" ESC "[?7l" ESC "[?1000;1001;7r"}, .mouse = 0x0110,
         .verdicts = passed({"[?1000;1001;7s", "[?1000l", "[?7l", "[?1000;1001;7r"}), .autowrap = true},
        {.name = "a restore of what was not saved", .setup = ESC "[?1h" ESC "[?25s", .input = {ESC "[?1l" ESC "[?1r"},
         .keys = KeyModes{}},
        {.name = "mouse normal tracking", .input = {ESC "[?1000h"}, .mouse = 0x0010},
        {.name = "mouse SGR encoding", .setup = ESC "[?1000h", .input = {ESC "[?1006h"}, .mouse = 0x0110},
        {.name = "mouse X10 replaces tracking", .setup = ESC "[?1000h" ESC "[?1006h", .input = {ESC "[?9h"},
         .mouse = 0x0101},
        {.name = "mouse SGR reset", .setup = ESC "[?1000h" ESC "[?1006h" ESC "[?9h", .input = {ESC "[?1006l"},
         .mouse = 0x0001},
        {.name = "mouse URXVT replaces encoding", .setup = ESC "[?1000h" ESC "[?1006h", .input = {ESC "[?1015h"},
         .mouse = 0x1010},
        {.name = "mouse reset of the other tracking", .setup = ESC "[?1000h" ESC "[?1006h", .input = {ESC "[?9l"},
         .mouse = 0x0110},
        {.name = "mouse reset of the other encoding", .setup = ESC "[?1000h" ESC "[?1006h",
         .input = {ESC "[?1015l"}, .mouse = 0x0110},
        {.name = "mouse tracking reset", .setup = ESC "[?1000h" ESC "[?1015h", .input = {ESC "[?1000l"},
         .mouse = 0x1000},

        // The alternate screen
        {.name = "1049 saves the cursor and shows a clear screen", .fill = true, .setup = ESC "[5;7H",
         .input = {ESC "[?1049h"}, .rows = {{1, ""}, {5, ""}, {24, ""}}, .cursor = {{7, 5}}, .alternate = true},
        {.name = "1049 back: the main screen and the cursor", .fill = true,
         .setup = ESC "[5;7H" ESC "[?1049h" ESC "[10;10Halt" ESC "[1;1Hxy",
         .input = {ESC "[?1049l"}, .rows = {{1, "row01"}, {10, "row10"}, {24, "row24"}}, .cursor = {{7, 5}},
         .alternate = false},
        {.name = "1049 left twice restores the cursor twice", .setup = ESC "[5;7H" ESC "[?1049h" ESC "[?1049l" ESC "[9;9H",
         .input = {ESC "[?1049l"}, .cursor = {{7, 5}}, .alternate = false},
        {.name = "1049 left without entering", .setup = ESC "[5;7H", .input = {ESC "[?1049l"}, .cursor = {{7, 5}},
         .verdicts = passed({"[?1049l"})},
        {.name = "1049 clears the alternate screen again", .fill = true,
         .setup = ESC "[?1049h" "left over" ESC "[?1049l", .input = {ESC "[?1049h"}, .rows = {{1, ""}}},
        {.name = "47 keeps what the alternate screen held", .fill = true,
         .setup = ESC "[?47halt" ESC "[?47l", .input = {ESC "[?47h"}, .rows = {{1, "alt"}, {2, ""}}, .cursor = {{4, 1}}},
        {.name = "47 leaves the main screen as it was", .fill = true, .setup = ESC "[?47h" ESC "[2Jalt",
         .input = {ESC "[?47l"}, .rows = {{1, "row01"}, {2, "row02"}}, .alternate = false},
        {.name = "1047 clears the alternate screen as it leaves", .fill = true, .setup = ESC "[?1047halt",
         .input = {ESC "[?1047l", ESC "[?47h"}, .rows = {{1, ""}}, .alternate = true},
        {.name = "1047 shows the main screen", .fill = true, .setup = ESC "[?1047halt", .input = {ESC "[?1047l"},
         .rows = {{1, "row01"}}, .alternate = false},

        // Character sets
        {.name = "DEC graphics in G0", .input = {ESC "(0" "lqkx" ESC "(B" "x"},
         .cells = {{{1, 1}, 0xDA}, {{2, 1}, 0xC4}, {{3, 1}, 0xBF}, {{4, 1}, 0xB3}, {{5, 1}, 'x'}},
         .verdicts = passed({"(0", "(B"}), .charsets = CharacterSets{}},
        {.name = "G1 in with SO, out with SI", .input = {ESC ")0", "\x0e" "q", "\x0f" "q"},
         .cells = {{{1, 1}, 0xC4}, {{2, 1}, 'q'}}, .charsets = CharacterSets{Ascii, Dec, false}},
        {.name = "SO while G1 is ASCII", .input = {"\x0e" "q"}, .cells = {{{1, 1}, 'q'}},
         .charsets = CharacterSets{Ascii, Ascii, true}},
        {.name = "only 0x5F-0x7E change", .input = {ESC "(0" "AZ^_`~jmn"},
         .cells = {{{1, 1}, 'A'}, {{2, 1}, 'Z'}, {{3, 1}, '^'}, {{4, 1}, ' '}, {{5, 1}, 0x04}, {{6, 1}, 0xFA},
                   {{7, 1}, 0xD9}, {{8, 1}, 0xC0}, {{9, 1}, 0xC5}}},
        {.name = "other finals designate ASCII", .input = {ESC "(0" ESC "(A" "q" ESC ")0" ESC ")U" "\x0e" "q"},
         .cells = {{{1, 1}, 'q'}, {{2, 1}, 'q'}}, .verdicts = passed({"(0", "(A", ")0", ")U"})},
        {.name = "designation with two intermediates is ASCII", .setup = ESC "(0", .input = {ESC "(%5" "q"},
         .cells = {{{1, 1}, 'q'}}, .charsets = CharacterSets{}},
        {.name = "sets saved and restored with the cursor", .setup = ESC ")0" "\x0e",
         .input = {ESC "7", "\x0f" ESC ")B", ESC "8", "x"}, .cells = {{{1, 1}, 0xB3}},
         .charsets = CharacterSets{Ascii, Dec, true}},
        {.name = "designation in pieces", .input = {ESC, "(", "0", "t", "u"}, .cells = {{{1, 1}, 0xC3}, {{2, 1}, 0xB4}}},
        {.name = "SO inside a sequence acts", .setup = ESC ")0", .input = {ESC "[2\x0e" "C", "q"},
         .cells = {{{3, 1}, 0xC4}}, .verdicts = passed({"[2C"})},
        {.name = "a G2 designation is not ours", .input = {ESC "*0"}, .rows = {{1, "*0"}}, .verdicts = failed({"*0"})},

        // Soft reset
        {.name = "DECSTR", .setup = ESC "[?25l" ESC "[4h" ESC "[?7l" ESC "(0" ESC "[5;10r" ESC "[1;31m" ESC "[?1h"
                                    ESC "=" ESC "[3;3H" ESC "[?1000h",
         .input = {ESC "[!p"}, .cursor = {{3, 3}}, .attrs = attr(7, 0), .region = {{1, 24}}, .mouse = 0x0010,
         .cursorEnabled = true, .insertMode = false, .verdicts = passed({"[!p"}), .charsets = CharacterSets{},
         .autowrap = true, .keys = KeyModes{}},
        {.name = "DECSTR with a parameter rejected", .input = {ESC "[1!p"}, .rows = {{1, "[1!p"}}},

        // Tab stops, REP and the movements of whole lines
        {.name = "TAB overwrites the cells it passes", .setup = "abcdefghij" ESC "[1;3H", .input = {"\t"},
         .rows = {{1, "ab      ij"}}, .cursor = {{9, 1}}},
        {.name = "TAB from column 73 leaves a wrap pending", .setup = ESC "[1;73H", .input = {"\t"},
         .cursor = {{81, 1}}},
        {.name = "HTS adds a stop", .setup = ESC "[1;5H", .input = {ESC "H", ESC "[1;1H\t"}, .cursor = {{5, 1}},
         .verdicts = passed({"H", "[1;1H"})},
        {.name = "TBC 0 clears the stop here", .setup = ESC "[1;9H" ESC "[0g" ESC "[H", .input = {"\t"},
         .cursor = {{17, 1}}},
        {.name = "TBC 3 clears every stop", .setup = ESC "[3g" ESC "[H", .input = {"\t"}, .cursor = {{81, 1}}},
        {.name = "TBC 2 rejected", .input = {ESC "[2g"}, .rows = {{1, "[2g"}}},
        {.name = "CBT", .setup = ESC "[1;20H", .input = {ESC "[Z"}, .cursor = {{17, 1}}, .verdicts = passed({"[Z"})},
        {.name = "CBT twice", .setup = ESC "[1;20H", .input = {ESC "[2Z"}, .cursor = {{9, 1}}},
        {.name = "CBT from a pending wrap", .setup = x80, .input = {ESC "[Z"}, .cursor = {{73, 1}}},
        {.name = "CBT largest count", .setup = ESC "[1;77H", .input = {ESC "[2147483647Z"}, .cursor = {{1, 1}}},
        {.name = "CBT to a stop set by HTS", .setup = ESC "[1;4H" ESC "H" ESC "[1;8H", .input = {ESC "[Z"},
         .cursor = {{4, 1}}},
        {.name = "REP", .input = {"ab" ESC "[3b"}, .rows = {{1, "abbbb"}}, .cursor = {{6, 1}},
         .verdicts = passed({"[3b"})},
        {.name = "REP of a line drawing character", .input = {ESC "(0" "q" ESC "[2b"},
         .cells = {{{1, 1}, 0xC4}, {{2, 1}, 0xC4}, {{3, 1}, 0xC4}, {{4, 1}, ' '}}},
        {.name = "REP before any character", .input = {ESC "[3b"}, .rows = {{1, ""}}, .verdicts = passed({"[3b"})},
        {.name = "REP largest count is a screenful", .input = {"x" ESC "[2147483647b"},
         .rows = {{1, x80}, {23, x80}, {24, "x"}}, .cursor = {{2, 24}}},
        {.name = "REP wraps", .setup = ESC "[1;79H", .input = {"ab" ESC "[2b"}, .rows = {{1, std::string(78, ' ') + "ab"}, {2, "bb"}}},

        // Cursor movements
        {.name = "CHA", .setup = ESC "[5;5H", .input = {ESC "[20G"}, .cursor = {{20, 5}}},
        {.name = "CHA without a parameter", .setup = ESC "[5;5H", .input = {ESC "[G"}, .cursor = {{1, 5}}},
        {.name = "CHA largest count", .setup = ESC "[5;5H", .input = {ESC "[2147483647G"}, .cursor = {{80, 5}}},
        {.name = "HPA", .setup = ESC "[5;5H", .input = {ESC "[7`"}, .cursor = {{7, 5}}},
        {.name = "VPA ignores the region", .setup = ESC "[5;20r" ESC "[5;5H", .input = {ESC "[22d"},
         .cursor = {{5, 22}}},
        {.name = "VPA clamps", .setup = ESC "[5;5H", .input = {ESC "[99d"}, .cursor = {{5, 24}}},
        {.name = "CNL", .setup = ESC "[5;5H", .input = {ESC "[2E"}, .cursor = {{1, 7}}},
        {.name = "CNL stops at the bottom margin", .setup = ESC "[5;10r" ESC "[9;5H", .input = {ESC "[5E"},
         .cursor = {{1, 10}}},
        {.name = "CPL stops at the top margin", .setup = ESC "[5;10r" ESC "[6;5H", .input = {ESC "[3F"},
         .cursor = {{1, 5}}},
        {.name = "SU scrolls the region up", .fill = true, .setup = ESC "[5;10r" ESC "[7;3H", .input = {ESC "[2S"},
         .rows = {{4, "row04"}, {5, "row07"}, {8, "row10"}, {9, ""}, {10, ""}, {11, "row11"}}, .cursor = {{3, 7}}},
        {.name = "SD scrolls the region down", .fill = true, .setup = ESC "[5;10r" ESC "[7;3H", .input = {ESC "[2T"},
         .rows = {{4, "row04"}, {5, ""}, {6, ""}, {7, "row05"}, {10, "row08"}, {11, "row11"}}, .cursor = {{3, 7}}},
        {.name = "SU largest count", .fill = true, .input = {ESC "[2147483647S"}, .rows = {{1, ""}, {24, ""}}},
        {.name = "SD with more parameters rejected", .input = {ESC "[1;2;3;4;5T"}, .rows = {{1, "[1;2;3;4;5T"}}},

        // Answers
        {.name = "DA", .input = {ESC "[c"}, .replies = ESC "[?6c", .verdicts = passed({"[c"})},
        {.name = "DA 0", .input = {ESC "[0c"}, .replies = ESC "[?6c"},
        {.name = "DA 1 rejected", .input = {ESC "[1c"}, .rows = {{1, "[1c"}}},
        {.name = "DA2 and DA3 not answered", .input = {ESC "[>c" ESC "[>0c" ESC "[=c"}, .rows = {{1, ""}},
         .verdicts = passed({"[>c", "[>0c", "[=c"})},
        {.name = "Linux cursor shapes", .input = {ESC "[?1c" ESC "[?0c" ESC "[?8c" ESC "[?16;0;64c"},
         .rows = {{1, ""}}, .verdicts = passed({"[?1c", "[?0c", "[?8c", "[?16;0;64c"})},
        {.name = "cursor style", .input = {ESC "[2 q" ESC "[ q"}, .rows = {{1, ""}}, .verdicts = passed({"[2 q", "[ q"})},
        {.name = "window operations", .input = {ESC "[22;0;0t" ESC "[23;0;0t" ESC "[14t"}, .rows = {{1, ""}},
         .verdicts = passed({"[22;0;0t", "[23;0;0t", "[14t"})},
        {.name = "vim's probe", .input = {ESC "[0%m"}, .rows = {{1, ""}}, .verdicts = passed({"[0%m"})},
        {.name = "7-bit controls, VT52 mode left, a lone ST", .input = {ESC " F" ESC "<" ESC "\\"},
         .rows = {{1, ""}}, .verdicts = passed({" F", "<", "\\"})},

        // Cursor position report
        {.name = "CPR with a pending wrap", .setup = ESC "[3H" + x80, .input = {ESC "[6n"},
         .cursor = {{81, 3}}, .replies = ESC "[3;81R", .verdicts = passed({"[6n"})},
        {.name = "CPR", .setup = ESC "[12;34H", .input = {ESC "[06n"}, .replies = ESC "[12;34R"},
        {.name = "DSR 5: all is well", .input = {ESC "[5n"}, .rows = {{1, ""}}, .replies = ESC "[0n",
         .verdicts = passed({"[5n"})},
        {.name = "DSR 7 rejected", .input = {ESC "[7n"}, .rows = {{1, "[7n"}}, .verdicts = failed({"[7n"})},
        {.name = "DSR without parameter rejected", .input = {ESC "[n"}, .rows = {{1, "[n"}}},

        // Scrolling region
        {.name = "DECSTBM one field rejected", .input = {ESC "[5r"}, .rows = {{1, "[5r"}},
         .region = {{1, 24}}},
        {.name = "DECSTBM three fields rejected", .input = {ESC "[1;2;3r"}, .rows = {{1, "[1;2;3r"}}},
        {.name = "DECSTBM sets and homes", .setup = ESC "[7;7H", .input = {ESC "[5;20r"}, .cursor = {{1, 1}},
         .region = {{5, 20}}},
        {.name = "DECSTBM refused margins still home", .setup = ESC "[5;20r" ESC "[10;10H", .input = {ESC "[3;3r"},
         .cursor = {{1, 1}}, .region = {{5, 20}}, .verdicts = passed({"[3;3r"})},
        {.name = "DECSTBM margins clamped", .setup = ESC "[5;10r" ESC "[7;7H", .input = {ESC "[0;30r"},
         .cursor = {{1, 1}}, .region = {{1, 24}}},
        {.name = "DECSTBM without parameters", .setup = ESC "[5;10r" ESC "[7;7H", .input = {ESC "[r"},
         .cursor = {{1, 1}}, .region = {{1, 24}}},

        // Save and restore
        {.name = "restore without a save", .setup = ESC "[5;5H", .input = {ESC "8"}, .cursor = {{5, 5}},
         .verdicts = passed({"8"})},
        {.name = "restore", .setup = ESC "[4;6H" ESC "[1;31m" ESC "7" ESC "[10;10H" ESC "[m",
         .input = {ESC "8"}, .cursor = {{6, 4}}, .attrs = attr(1, 0, StyleBold)},
        {.name = "second restore does nothing",
         .setup = ESC "[4;6H" ESC "[1;31m" ESC "7" ESC "8" ESC "[12;12H" ESC "[m", .input = {ESC "8"},
         .cursor = {{12, 12}}, .attrs = attr(7, 0)},
        {.name = "restore of a pending wrap", .setup = ESC "[2H" + x80 + ESC "7" ESC "[H", .input = {ESC "8"},
         .cursor = {{80, 2}}},

        // Index, next line, reverse index
        {.name = "IND inside the region", .setup = ESC "[5;10r" ESC "[7;3H", .input = {ESC "D"},
         .cursor = {{3, 8}}},
        {.name = "IND at the bottom margin scrolls", .fill = true, .setup = ESC "[5;10r" ESC "[10;3H",
         .input = {ESC "D"},
         .rows = {{4, "row04"}, {5, "row06"}, {9, "row10"}, {10, ""}, {11, "row11"}}, .cursor = {{3, 10}}},
        {.name = "IND below the region scrolls it", .fill = true, .setup = ESC "[5;10r" ESC "[20;3H",
         .input = {ESC "D"}, .rows = {{5, "row06"}, {10, ""}, {20, "row20"}}, .cursor = {{3, 20}}},
        {.name = "IND on row 24", .fill = true, .setup = ESC "[24;3H", .input = {ESC "D"},
         .rows = {{1, "row02"}, {23, "row24"}, {24, ""}}, .cursor = {{3, 24}}},
        {.name = "NEL inside the region", .setup = ESC "[5;10r" ESC "[7;3H", .input = {ESC "E"},
         .cursor = {{1, 8}}},
        {.name = "NEL at the bottom margin", .fill = true, .setup = ESC "[5;10r" ESC "[10;3H",
         .input = {ESC "E"}, .rows = {{5, "row06"}, {10, ""}}, .cursor = {{1, 10}}},
        {.name = "RI inside the region", .setup = ESC "[5;10r" ESC "[7;3H", .input = {ESC "M"},
         .cursor = {{3, 6}}},
        {.name = "RI at the top margin scrolls down", .fill = true, .setup = ESC "[5;10r" ESC "[5;3H",
         .input = {ESC "M"},
         .rows = {{4, "row04"}, {5, ""}, {6, "row05"}, {10, "row09"}, {11, "row11"}}, .cursor = {{3, 5}}},
        {.name = "RI above the region scrolls it", .fill = true, .setup = ESC "[5;10r" ESC "[2;3H",
         .input = {ESC "M"}, .rows = {{2, "row02"}, {5, ""}, {6, "row05"}}, .cursor = {{3, 2}}},

        // Unknown and broken sequences are shown as text
        {.name = "text around a sequence", .input = {"ab", ESC "[1;31m", "cd"}, .rows = {{1, "abcd"}},
         .cursor = {{5, 1}}},
        {.name = "unknown ESC finals", .input = {ESC "c" ESC "#8" ESC "Q"}, .rows = {{1, "c#8Q"}},
         .verdicts = failed({"c", "#8", "Q"})},
        {.name = "unknown CSI final", .input = {ESC "[0y"}, .rows = {{1, "[0y"}}},
        {.name = "unknown intermediate", .input = {ESC "[0&x"}, .rows = {{1, "[0&x"}}, .verdicts = failed({"[0&x"})},
        {.name = "a parameter byte after an intermediate", .input = {ESC "[1 2q"}, .rows = {{1, "[1 2q"}},
         .verdicts = failed({"[1 2"})},
        {.name = "a private marker after the first byte", .input = {ESC "[1?5h"}, .rows = {{1, "[1?5h"}}},
        {.name = "a byte past ASCII ends a CSI", .input = {ESC "[1\xC8"}, .rows = {{1, "[1?"}},
         .verdicts = failed({"[1\xC8"})},
        {.name = "a byte past ASCII ends an ESC", .input = {ESC "(\xC8"}, .rows = {{1, "(?"}}},
        {.name = "ESC ESC [ H: the second ESC begins anew", .setup = ESC "[5;1H", .input = {ESC ESC "[H"},
         .rows = {{5, ""}}, .cursor = {{1, 1}}, .verdicts = Verdicts{{"<ESC>[H"}, {"<ESC>"}}},
        {.name = "ESC inside CSI: the broken part is shown, the new one carried out",
         .input = {ESC "[1" ESC "[5;5H"}, .rows = {{1, "[1"}}, .cursor = {{5, 5}},
         .verdicts = Verdicts{{"<ESC>[5;5H"}, {"<ESC>[1"}}},
        {.name = "LF inside a CSI acts, the CSI goes on", .setup = ESC "[5;1H", .input = {ESC "[2\nA"},
         .rows = {{5, ""}, {6, ""}}, .cursor = {{1, 4}}, .verdicts = passed({"[2A"})},
        {.name = "BS inside a CSI", .setup = ESC "[1;5H", .input = {ESC "[\b2C"}, .cursor = {{6, 1}}},
        {.name = "CR inside a CUP", .setup = ESC "[1;5H", .input = {ESC "[3;\r7H"}, .cursor = {{7, 3}}},
        {.name = "BEL inside an ESC", .input = {ESC "\a7"}, .bells = 1, .verdicts = passed({"7"})},
        {.name = "NUL and DEL inside a CSI ignored", .input = {ESC "[5\x7f;" + std::string(1, '\0') + "5H"},
         .cursor = {{5, 5}}, .verdicts = passed({"[5;5H"})},
        {.name = "CAN cancels a CSI, nothing shown", .input = {ESC "[5;5\x18H"}, .rows = {{1, "H"}},
         .cursor = {{2, 1}}, .verdicts = failed({"[5;5\x18"})},
        {.name = "SUB cancels an ESC", .input = {ESC "(\x1a" "0"}, .rows = {{1, "0"}}, .verdicts = failed({"(\x1a"})},

        // Strings: consumed whole, shown nowhere
        {.name = "OSC ended by BEL", .input = {ESC "]0;a title\a", "x"}, .rows = {{1, "x"}}, .bells = 0,
         .verdicts = passed({"]0;a title\a"})},
        {.name = "OSC ended by ST", .input = {ESC "]11;?" ESC "\\", "x"}, .rows = {{1, "x"}},
         .verdicts = passed({"]11;?" ESC "\\"})},
        {.name = "DCS, APC, PM and SOS", .input = {ESC "P+q436f" ESC "\\" ESC "_apc" ESC "\\" ESC "^pm" ESC "\\"
                                                   ESC "Xsos" ESC "\\"},
         .rows = {{1, ""}}, .verdicts = passed({"P+q436f" ESC "\\", "_apc" ESC "\\", "^pm" ESC "\\", "Xsos" ESC "\\"})},
        {.name = "a string in pieces", .setup = ESC "[3;3H", .input = {ESC, "]", "2;ti", "tle", ESC, "\\", "x"},
         .rows = {{3, "  x"}}, .verdicts = passed({"]2;title" ESC "\\"})},
        {.name = "control bytes in a string are its own", .input = {ESC "]0;a\r\nb\b\x05" ESC "\\"},
         .cursor = {{1, 1}}, .replies = "", .verdicts = passed({"]0;a\r\nb\b\x05" ESC "\\"})},
        {.name = "CAN cancels a string", .input = {ESC "]0;abc\x18", "x"}, .rows = {{1, "x"}},
         .verdicts = failed({"]0;abc\x18"})},
        {.name = "ESC breaks a string off and begins a sequence", .input = {ESC "]0;abc" ESC "[5;5H"},
         .rows = {{1, ""}}, .cursor = {{5, 5}}, .verdicts = Verdicts{{"<ESC>[5;5H"}, {"<ESC>]0;abc"}}},
        {.name = "ESC ESC in a string", .input = {ESC "Pxy" ESC ESC "7"}, .rows = {{1, ""}},
         .verdicts = Verdicts{{"<ESC>7"}, {"<ESC>Pxy"}}},
        {.name = "a 250-byte string accepted", .input = {ESC "]" + std::string(246, 'a') + ESC "\\"},
         .rows = {{1, ""}}, .verdicts = passed({"]" + std::string(246, 'a') + ESC "\\"})},
        {.name = "a longer string given up and shown", .input = {ESC "]" + std::string(249, 'a'), "bcd\a"},
         .rows = {{1, "]" + std::string(79, 'a')}, {4, std::string(10, 'a') + "bcd"}}, .cursor = {{14, 4}},
         .bells = 1, .verdicts = failed({"]" + std::string(249, 'a')})},

        {.name = "251 bytes rejected and shown", .input = {ESC "[" + digits249},
         .rows = {{1, "[" + digits249.substr(0, 79)}, {2, digits249.substr(79, 80)}, {3, digits249.substr(159, 80)},
                  {4, digits249.substr(239)}},
         .cursor = {{11, 4}}},
        {.name = "250 bytes still accepted", .setup = ESC "[5;5H", .input = {ESC "[" + digits249.substr(2) + "H"},
         .cursor = {{1, 1}}, .verdicts = passed({"[" + digits249.substr(2) + "H"})},
        {.name = "a final as the 251st byte rejected", .input = {ESC "[" + digits249.substr(1) + "H"},
         .rows = {{4, digits249.substr(240) + "H"}}, .cursor = {{11, 4}},
         .verdicts = failed({"[" + digits249.substr(1) + "H"})},
        {.name = "sequence split across calls", .setup = "ab", .input = {ESC, "[1", "2;4", "0H", "Z"},
         .rows = {{1, "ab"}, {12, std::string(39, ' ') + "Z"}}, .cursor = {{41, 12}}},
        {.name = "ESC 7 split from its ESC", .setup = ESC "[3;4H", .input = {ESC, "7", ESC "[H", ESC, "8"},
         .cursor = {{4, 3}}},
    };
}

// Runs the table. The checks are EXPECTs, so a failing case reports all its differences and the
// cases after it still run.
TEST(VtParserTest, SequencesThroughTheEmulation)
{
    // The reference is to an element of the temporary vector, which the range-for keeps alive
    // until the loop ends.
    for (const VtCase& c : vtCases()) {
        // Adds the case's name to any failure below. Without it a failure would give only a line
        // shared by the whole table.
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that modes, margins, saved cursors and tab stops of one
        // case cannot leak into the next.
        TestTerminal t;
        Screen& s = t.screen();
        if (c.fill)
            fillScreen(s);
        // Comes after the fill, because a setup may set margins or move the cursor, and filling
        // the screen afterwards would undo the cursor position.
        t.feed(c.setup);
        // Drops what the setup reported. Without this, a setup such as ESC "[5;5H" would appear
        // among the accepted sequences and break an exact comparison.
        t.events = RecordedEvents();
        // The pieces go in one after the other with no reset between them, so a sequence begun in
        // one piece is completed by a later one: {ESC, "[1", "2;4", "0H", "Z"} moves to row 12,
        // column 40 and prints a Z there.
        for (const std::string& piece : c.input)
            t.feed(piece);

        // The row number is added to the message because several rows of one case share this line.
        for (const auto& [row, text] : c.rows)
            EXPECT_EQ(t.rowText(row), text) << "row " << row;
        if (c.cursor) {
            // The extra parentheses are needed: the preprocessor does not treat braces as
            // grouping, and the comma inside them would otherwise split the macro's argument in
            // two.
            EXPECT_EQ(s.cursor(), (CellPosition{c.cursor->first, c.cursor->second}));
        }
        if (c.attrs) {
            // Compared field by field, so that a failure names the attribute that is wrong.
            EXPECT_EQ(s.attributes().foreground, c.attrs->foreground);
            EXPECT_EQ(s.attributes().background, c.attrs->background);
            EXPECT_EQ(s.attributes().style, c.attrs->style);
            EXPECT_EQ(s.attributes().dim, c.attrs->dim);
            EXPECT_EQ(s.attributes().reverse, c.attrs->reverse);
        }
        if (c.region) {
            // Both margins are checked even when a case aims at one, which catches a refused pair
            // that was taken over by half: after "[3;3r" the region must still be 5 to 20.
            EXPECT_EQ(s.scrollRegion().top, c.region->first);
            EXPECT_EQ(s.scrollRegion().bottom, c.region->second);
        }
        if (c.mouse) {
            // The whole 16-bit value is compared, so a stray bit in the other byte fails too.
            EXPECT_EQ(t.mouseMode(), *c.mouse);
        }
        if (c.cursorEnabled) {
            EXPECT_EQ(s.cursorEnabled(), *c.cursorEnabled);
        }
        if (c.insertMode) {
            EXPECT_EQ(s.insertMode(), *c.insertMode);
        }
        if (c.verdicts) {
            // Exact lists, order and number included. A sequence reported twice, or one that
            // should not have been completed, fails here as well as a missing one.
            EXPECT_EQ(t.events.accepted, c.verdicts->accepted);
            EXPECT_EQ(t.events.rejected, c.verdicts->rejected);
        }
        // Screen cells hold characters and not the bytes that were sent, so the expected byte goes
        // through glyphFor before the two are compared.
        for (const auto& [place, byte] : c.cells)
            EXPECT_EQ(s.cell(place.first, place.second).ch, glyphFor(byte))
                << "cell " << place.first << "," << place.second;
        if (c.charsets) {
            // Compares both designations and the shift state together, so a case that designates
            // G0 also shows that G1 was left alone.
            EXPECT_EQ(s.characterSets(), *c.charsets);
        }
        if (c.autowrap) {
            EXPECT_EQ(s.autowrap(), *c.autowrap);
        }
        if (c.alternate) {
            // Needed besides the text, since a blank screen could be a cleared main screen just as
            // well as the alternate one.
            EXPECT_EQ(s.alternateScreen(), *c.alternate);
        }
        if (c.keys) {
            // Read from the parser and not from the screen: the key modes decide what the keyboard
            // sends and change nothing that is drawn.
            EXPECT_EQ(t.parser.keyModes(), *c.keys);
        }
        if (c.focus) {
            EXPECT_EQ(t.parser.focusReports(), *c.focus);
        }
        if (c.bells) {
            // Counts only the bells since the events were emptied after the setup.
            EXPECT_EQ(t.events.bells, *c.bells);
        }
        // Stands outside any condition, so a sequence that answers the device when it should keep
        // quiet is caught in every case, whatever that case is about.
        EXPECT_EQ(t.events.replies, c.replies);
        // Every case ends between sequences.
        EXPECT_FALSE(t.parser.collecting());
    }
}

// Works on the parser alone, without the emulation around it, to look at the bytes handed back by
// each single call.
TEST(VtParserTest, PassesOnWhatItDoesNotKeep)
{
    // The screen is declared before the parser because the parser keeps a reference to it. Locals
    // are destroyed in reverse order, so the screen outlives its user.
    Screen screen;
    // Built without an events receiver, so the run also covers the parser's null checks: a
    // rejection must work with nobody listening.
    VtParser parser(screen);
    // Used for all the calls on purpose. feed() sets the size on every call, so a size left over
    // from the call before would be noticed.
    ByteChunk out;
    // An int, since a uint8_t counter would wrap from 255 to 0 and the loop would never end.
    for (int b = 0; b < 256; ++b) {
        // ESC is the one byte that does not pass straight through outside a sequence. It would
        // start one, and the bytes after it would be collected.
        if (b == 0x1B)
            continue;
        parser.feed(uint8_t(b), out);
        // An ASSERT because looking at the first byte makes sense only when there is exactly one.
        // Control bytes and bytes from 0x80 up are held to this too.
        ASSERT_EQ(out.size, 1);
        EXPECT_EQ(out.data[0], b);
    }

    // Well formed but not carried out, as CUP takes at most two fields. That makes the parser wait
    // for the final byte before it can decide.
    const std::string rejected = ESC "[1;2;3H";
    for (size_t i = 0; i < rejected.size(); ++i) {
        // The cast matters where char is signed: feed() takes unsigned bytes.
        parser.feed(uint8_t(rejected[i]), out);
        // Of the eight calls the first seven hand back nothing, and the one with the H hands back
        // all eight bytes at once. This way the rejected text reaches the screen as one stretch.
        EXPECT_EQ(out.size, i + 1 == rejected.size() ? int(rejected.size()) : 0);
    }
    // The ESC is included, so the caller gets what the device sent, byte for byte.
    EXPECT_EQ(out.str(), rejected);

    // The 251st byte gives the whole sequence back, ESC first.
    const std::string longSeq = ESC "[" + std::string(249, '9');
    // Only the output of the last call is left to look at after the loop. The 250 calls before it
    // collect.
    for (char ch : longSeq)
        parser.feed(uint8_t(ch), out);
    // The limit is 250 bytes, yet 251 come back: the byte that breaks it has already been stored
    // when the length is checked. A ByteChunk therefore has to hold one byte more than the limit.
    EXPECT_EQ(out.size, 251);
    EXPECT_EQ(out.str(), longSeq);
    // Giving up must also return the parser to its ground state, or the text after the long
    // sequence would be swallowed as part of it.
    EXPECT_FALSE(parser.collecting());
}

// The paste's timing and the diagnostics hear of accepted and rejected sequences only when
// they are complete.
TEST(VtParserTest, SequencesAreReportedWhenComplete)
{
    // One terminal for the whole test. The recorded lists grow from step to step, and the later
    // comparisons include the earlier sequences.
    TestTerminal t;
    t.feed(ESC "[5;5");
    // The sequence still lacks its final byte, so neither outcome is known and nothing may be
    // reported.
    EXPECT_TRUE(t.events.accepted.empty());
    t.feed("H");
    EXPECT_EQ(t.events.accepted, std::vector<std::string>{"<ESC>[5;5H"});
    // Both are complete, so both are reported, but neither is carried out: DSR knows 5 and 6 but
    // not 7, and Q is no known ESC final.
    t.feed(ESC "[7n" ESC "Q");
    // Still the one from before: a rejected sequence must not be reported as accepted as well.
    EXPECT_EQ(t.events.accepted.size(), 1u);
    EXPECT_EQ(t.events.rejected, (std::vector<std::string>{"<ESC>[7n", "<ESC>Q"}));
    t.feed(ESC "7");
    EXPECT_EQ(t.events.accepted, (std::vector<std::string>{"<ESC>[5;5H", "<ESC>7"}));
}

// ---------------------------------------------------------------------------
// The terminfo entry shipped in terminfo/ must only claim what the terminal does.

std::string runCommand(const std::string& command)
{
    // Collects the command's standard output. Error output goes where the test's own goes unless
    // the command redirects it. The exit status is not passed on, so callers have to judge by the
    // text, and an empty result can mean a failure or simply no output.
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    // No process or pipe could be made. The caller sees the same empty string as for a command
    // that printed nothing.
    if (!p)
        return out;
    char buf[512];
    size_t n;
    // Appends by count and not up to a terminator, so a NUL byte in the output is kept. A short
    // read is used as it is, and only a read of nothing ends the loop.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // Also waits for the command to finish, so files it writes are there when the caller goes on.
    pclose(p);
    return out;
}

// The shell's own lookup answers through its exit status, and system() gives 0 only when the shell
// ran and ended with 0. The redirections keep the path that was found out of the test's output.
// The name is pasted into the command unquoted, so it has to be a plain word.
bool haveProgram(const char* name) { return system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0; }

// Compiles the terminfo entry into a private database and reads back its string capabilities.
// googletest makes a new fixture object per test, so each test compiles the entry again and has
// its own directory.
class TerminfoTest : public ::testing::Test {
protected:
    // Removed with its contents when the fixture is destroyed. Using it as the database keeps an
    // entry installed on the machine from being tested by mistake.
    QTemporaryDir dir;
    // Holds the text as infocmp writes it, with escapes such as \E and parameter code such as %p1
    // still unexpanded. For the bytes that would really be sent, use expand(). Flags and numbers
    // are not in here.
    std::map<std::string, std::string> strings; // capability -> its source text

    // Missing tools skip the test, while a missing source file, an entry that does not compile or
    // an empty listing fail it. Only the first says nothing about the entry itself.
    void SetUp() override
    {
        // Skipping inside SetUp also keeps the test body from running, so the bodies may rely on
        // the three programs.
        if (!haveProgram("tic") || !haveProgram("infocmp") || !haveProgram("tput"))
            GTEST_SKIP() << "ncurses tools (tic, infocmp, tput) are not installed";
        // Found from the path of this source file as the compiler recorded it, two directories up
        // and then into terminfo. The source tree must still be in place when the test runs, and a
        // relative recorded path is resolved against the working directory.
        const QString source =
            QFileInfo(QString(__FILE__)).absoluteDir().absoluteFilePath("../../terminfo/lumenwick.terminfo");
        ASSERT_TRUE(QFileInfo::exists(source)) << source.toStdString();
        ASSERT_TRUE(dir.isValid());
        // With -x tic keeps capabilities outside the standard set, such as XM, which it would
        // otherwise not store. The paths are quoted against spaces, and error output joins
        // standard output so that runCommand can collect it for a failure message.
        const std::string compile = "tic -x -o '" + dir.path().toStdString() + "' '" + source.toStdString() + "' 2>&1";
        // The message after << is evaluated only on failure, so the entry is then compiled a
        // second time, just to quote what tic says about it.
        ASSERT_EQ(system((compile + " >/dev/null").c_str()), 0) << runCommand(compile);

        // With -1 each capability gets a line of its own, which is what the loop below relies on.
        // -x lists the user-defined ones too, and -A names the directory to read the entry from.
        std::istringstream listing(runCommand("infocmp -1 -x -A '" + dir.path().toStdString() + "' lumenwick"));
        std::string line;
        while (std::getline(listing, line)) {
            // Capability lines start with a tab. The comment and the line with the terminal's
            // names do not, and are passed over.
            if (line.empty() || line[0] != '\t')
                continue;
            // Takes off one character at each end, so a tab, "bel=^G" and a comma become "bel=^G".
            line = line.substr(1, line.size() - 2); // tab in front, comma behind
            // The first equals sign is the divider. Later ones belong to the value, as in a string
            // that sends ESC =. Flags have no such sign and numbers are written with #, so neither
            // gets into the map.
            const size_t eq = line.find('=');
            if (eq != std::string::npos)
                strings[line.substr(0, eq)] = line.substr(eq + 1);
        }
        // runCommand does not report a failed command. Without this check a failing infocmp would
        // leave the map empty, and loops over it would pass without having tested anything.
        ASSERT_FALSE(strings.empty());
    }

    // Has tput evaluate a capability and returns the bytes it would send to a terminal. The
    // arguments are separated by spaces and left unquoted so that the shell splits them into
    // single parameters. They follow terminfo's counting from 0: expand("cup", "4 9") means row 5,
    // column 10.
    std::string expand(const std::string& cap, const std::string& args = "")
    {
        // TERMINFO is set for this one command only and points tput at the freshly compiled entry.
        return runCommand("TERMINFO='" + dir.path().toStdString() + "' tput -T lumenwick " + cap + " " + args);
    }
};

// Takes each output string of the entry, expands it and feeds it to a new terminal. It passes when
// nothing was rejected, no sequence was left open and no stray text appeared. Whether the effect
// is the right one is for the next test to say.
TEST_F(TerminfoTest, EveryOutputCapabilityIsAccepted)
{
    // Sample parameters for the capabilities that take some.
    const std::map<std::string, std::vector<std::string>> samples = {
        {"cup", {"4 9"}}, {"csr", {"4 19", "0 23"}}, {"cuu", {"3"}}, {"cud", {"3"}}, {"cuf", {"3"}},
        {"cub", {"3"}}, {"ich", {"2"}}, {"dch", {"2"}}, {"il", {"2"}}, {"dl", {"2"}}, {"ech", {"2"}},
        {"setaf", {"0", "1", "2", "3", "4", "5", "6", "7"}}, {"setab", {"0", "1", "2", "3", "4", "5", "6", "7"}},
        {"sgr", {"0 0 0 0 0 0", "1 0 0 0 0 0", "0 1 0 0 0 0", "0 0 1 0 0 0", "0 0 0 0 1 0", "0 0 0 0 0 1",
                 "1 1 1 0 1 1", "0 0 0 0 0 0 0 0 1", "1 1 1 0 1 1 0 0 1"}},
        {"XM", {"1", "0"}}, {"hpa", {"0", "79"}}, {"vpa", {"0", "23"}}, {"indn", {"3"}}, {"rin", {"3"}},
        {"rep", {"120 5"}},
    };
    // What a capability draws: rep repeats a character, the rest draw nothing.
    const std::map<std::string, std::string> drawn = {{"rep", "xxxxx"}};
    // Counts expansions, not capabilities: setaf alone adds eight, one for each sample colour.
    int checked = 0;
    for (const auto& [cap, text] : strings) {
        // Keys are what the terminal sends, u6 the form of a reply, acsc a table of pairs:
        // none of them is output.
        if (cap[0] == 'k' || cap == "u6" || cap == "acsc")
            continue;
        // In terminfo's language %p followed by a digit pushes a parameter, so its presence tells
        // that tput needs arguments.
        const bool parameterised = text.find("%p") != std::string::npos;
        // A parameterised capability without a sample fails the test instead of being skipped.
        // Whoever adds one to the entry has to add sample arguments above as well. The loop then
        // goes on, so that one run names all that are missing.
        if (parameterised && !samples.count(cap)) {
            ADD_FAILURE() << cap << " takes parameters but the test has no sample for it";
            continue;
        }
        // A capability without parameters is run once with empty arguments. The two branches
        // differ in kind, one being a temporary, so the result is a copy of the list, which the
        // range-for keeps alive.
        for (const std::string& args : parameterised ? samples.at(cap) : std::vector<std::string>{""}) {
            SCOPED_TRACE(cap + " " + args);
            const std::string bytes = expand(cap, args);
            // An empty expansion would pass all the checks below, because nothing fed means
            // nothing rejected. As an ASSERT it ends the whole test.
            ASSERT_FALSE(bytes.empty());
            // A new terminal for each sample, so the effects of one, such as the alternate screen
            // or a changed character set, cannot hide a fault in the next.
            TestTerminal t;
            t.feed(bytes);
            EXPECT_EQ(t.events.rejected, std::vector<std::string>{});
            // Catches a string that stops short of its final byte. It would not count as rejected
            // but would swallow the text a program prints next.
            EXPECT_FALSE(t.parser.collecting());
            // A sequence the terminal does not know is shown as text, and so would leave letters
            // on some row. The sample for rep is 120 5, character code 120 being 'x', so row 1
            // must hold five of them.
            for (int r = 1; r <= ScreenRows; ++r)
                EXPECT_EQ(t.rowText(r), r == 1 && drawn.count(cap) ? drawn.at(cap) : "") << "row " << r;
            ++checked;
        }
    }
    // the entry lost its output capabilities if this is small
    EXPECT_GT(checked, 40);
}

// Checks the effect of the capabilities and, with it, the step from terminfo's counting from 0 to
// the terminal's counting from 1. The steps share one terminal and build on each other, so moving
// or removing one can change what the later ones start from.
TEST_F(TerminfoTest, ParametersLandWhereTheyShould)
{
    TestTerminal t;
    const Screen& s = t.screen();
    // Bound once and read after many later feeds. This works only because attributes() refers to
    // the live attributes. With a copy, the checks below would keep seeing the starting values.
    const TextAttributes& a = s.attributes();
    t.feed(expand("cup", "4 9"));
    EXPECT_EQ(s.cursor(), (CellPosition{10, 5}));
    // From column 10, row 5: three right gives column 13, two down row 7, one left column 12 and
    // one up row 6.
    t.feed(expand("cuf", "3") + expand("cud", "2") + expand("cub1") + expand("cuu1"));
    EXPECT_EQ(s.cursor(), (CellPosition{12, 6}));

    // Margins 4 and 19 counted from 0 are rows 5 and 20.
    t.feed(expand("csr", "4 19"));
    EXPECT_EQ(s.scrollRegion().top, 5);
    EXPECT_EQ(s.scrollRegion().bottom, 20);
    EXPECT_EQ(s.cursor(), (CellPosition{1, 1})); // csr homes the cursor, as the entry's comment says

    // Three attributes are set so that the next step can show which of them op resets and which it
    // leaves.
    t.feed(expand("setaf", "3") + expand("setab", "5") + expand("bold"));
    EXPECT_EQ(a.foreground, 3);
    EXPECT_EQ(a.background, 5);
    t.feed(expand("op"));
    EXPECT_EQ(a.foreground, 7);
    EXPECT_EQ(a.background, 0);
    EXPECT_EQ(a.style, StyleBold); // op leaves the other attributes
    // The parameters of sgr are, in order, standout, underline, reverse, blink, dim and bold.
    // Reverse is 0 here, so the reverse video expected next has to come from standout.
    t.feed(expand("sgr", "1 1 0 0 1 1"));
    EXPECT_TRUE(a.reverse);
    EXPECT_TRUE(a.dim);
    EXPECT_EQ(a.style, StyleBold | StyleUnderline);
    // Standout is drawn as reverse video, so ending it must clear reverse and nothing else. An
    // rmso that reset all attributes would fail on the two checks after it.
    t.feed(expand("rmso"));
    EXPECT_FALSE(a.reverse);
    EXPECT_TRUE(a.dim);
    EXPECT_EQ(a.style, StyleBold | StyleUnderline); // rmso ends standout alone
    t.feed(expand("rmul"));
    EXPECT_EQ(a.style, StyleBold);
    // Follows while bold and dim are still on, so that there is something left for it to clear.
    t.feed(expand("sgr0"));
    EXPECT_EQ(a.style, 0);
    EXPECT_FALSE(a.dim);

    // The line-drawing set: in with smacs or sgr's ninth parameter, out with rmacs or sgr0.
    for (const auto& [in, out] : {std::pair{expand("smacs"), expand("rmacs")},
                                  std::pair{expand("sgr", "0 0 0 0 0 0 0 0 1"), expand("sgr0")}}) {
        // The same letter is sent inside and outside the set. The first must be drawn as a line
        // and the second as a q, which proves both that the set was entered and that it was left.
        t.feed(ESC "[20;1H" + in + "q" + out + "q");
        // 0xC4 is the byte whose glyph is the horizontal line, and q is its letter in the DEC
        // graphics set.
        EXPECT_EQ(s.cell(1, 20).ch, glyphFor(0xC4));
        EXPECT_EQ(s.cell(2, 20).ch, U'q');
    }

    t.feed(expand("XM", "1"));
    // Compared with the tracking value alone, so the capability must not switch on an encoding as
    // well.
    EXPECT_EQ(t.mouseMode(), MouseTrackNormal);
    t.feed(expand("XM", "0"));
    EXPECT_EQ(t.mouseMode(), 0);

    // xenl: a character in column 80 leaves the cursor there; CR LF then starts the next row
    // without an empty row between.
    t.feed(ESC "[r" ESC "[1;1H" + std::string(80, 'x') + expand("cr") + expand("ind") + "a");
    // If the pending wrap were carried out before the carriage return, the line feed would go one
    // row further and the a would land in row 3.
    EXPECT_EQ(t.rowText(2), "a");
    EXPECT_EQ(s.cursor().row, 2);

    // Resetting the margins homes the cursor first. The two moves then set the column and the row
    // one at a time, 41 and 9 counted from 0 being column 42 and row 10.
    t.feed(ESC "[r" + expand("hpa", "41") + expand("vpa", "9"));
    EXPECT_EQ(s.cursor(), (CellPosition{42, 10}));
    t.feed(expand("rep", "120 3")); // 'x' and two more
    // Index 41 of the text is column 42, where the repetition began.
    EXPECT_EQ(t.rowText(10).substr(41), "xxx");
    // Column 42 counted from 0 is the middle one of the three letters. Erasing it must leave its
    // neighbours where they are.
    t.feed(expand("hpa", "42") + expand("ech", "1"));
    EXPECT_EQ(t.rowText(10).substr(41), "x x");
    // Clears all the stops and sets new ones in columns 5 and 31. With the default stops still
    // there, the tab from column 1 would stop in column 9 or the backward tab from column 51 in
    // column 49, so both checks also prove the clearing.
    t.feed(expand("tbc") + expand("hpa", "4") + expand("hts") + expand("hpa", "30") + expand("hts") +
           expand("hpa", "0") + "\t");
    EXPECT_EQ(s.cursor().column, 5);
    t.feed(expand("hpa", "50") + expand("cbt"));
    EXPECT_EQ(s.cursor().column, 31);

    // A region of just two rows shows a scroll by one completely: five leaves at the top and six
    // moves into its place.
    t.feed(ESC "[2J" ESC "[5;1Hfive" ESC "[6;1Hsix" ESC "[5;6r" + expand("indn", "1"));
    EXPECT_EQ(t.rowText(5), "six");
    // Scrolling back does not bring five back. Row 5 comes in blank and six returns to row 6.
    t.feed(expand("rin", "1"));
    EXPECT_EQ(t.rowText(5), "");
    EXPECT_EQ(t.rowText(6), "six");

    // smcup keeps the main screen and its cursor for rmcup.
    t.feed(ESC "[r" ESC "[1;1Hmain" + expand("smcup") + "alternate");
    EXPECT_EQ(t.rowText(1), "    alternate"); // a clear screen, the cursor where it was
    // Both the text and the position must return: column 5 is where the cursor stood after the
    // four letters of main, before the alternate screen was entered.
    t.feed(expand("rmcup"));
    EXPECT_EQ(t.rowText(1), "main");
    EXPECT_EQ(s.cursor(), (CellPosition{5, 1}));

    // Without autowrap the last column takes every character past it.
    t.feed(expand("rmam") + ESC "[3;1H" + std::string(85, 'y'));
    // Eighty-five characters are five more than the row holds. With autowrap off none of them may
    // reach the next row.
    EXPECT_EQ(t.rowText(4), "");
    // The cursor still stands in column 80 with no wrap pending, so z replaces the last y there.
    // That write leaves a wrap pending, which w then carries out into row 4.
    t.feed(expand("smam") + "zw");
    EXPECT_EQ(t.rowText(3), std::string(79, 'y') + "z");
    EXPECT_EQ(t.rowText(4), "w");

    // u7 asks for the cursor position, here row 7 and column 33.
    t.feed(ESC "[7;33H" + expand("u7"));
    // u6 describes the reply: row and column, 1-based.
    EXPECT_EQ(strings["u6"], "\\E[%i%d;%dR");
    // The replies have been gathered since the terminal was made, so this also shows that no
    // capability used above made it answer.
    EXPECT_EQ(t.events.replies, ESC "[7;33R");
}

// The key capabilities describe the keys as they are while a program has sent smkx.
TEST_F(TerminfoTest, KeysAreWhatTheKeyboardSends)
{
    // Compares two maps from capability name to bytes: what the entry declares for its keys, and
    // what the keyboard code produces.
    TestTerminal t;
    t.feed(expand("smkx"));
    // A copy, so that it keeps the modes in force after smkx even when rmkx changes the parser's
    // own further down.
    const KeyModes modes = t.parser.keyModes();
    // Makes sure smkx took effect. Otherwise the cursor keys below would be compared in their
    // normal form.
    EXPECT_TRUE(modes.applicationCursorKeys);
    // The text of a key pressed without modifiers in the modes just read. The modes matter for the
    // cursor keys, which send different sequences in application mode.
    auto down = [&](int key) { return keyDownText(key, Qt::NoModifier, modes).text; };
    std::map<std::string, std::string> sent = {
        {"kcuu1", down(Qt::Key_Up)},       {"kcud1", down(Qt::Key_Down)},    {"kcuf1", down(Qt::Key_Right)},
        {"kcub1", down(Qt::Key_Left)},     {"khome", down(Qt::Key_Home)},    {"kend", down(Qt::Key_End)},
        {"kich1", down(Qt::Key_Insert)},   {"kdch1", down(Qt::Key_Delete)},  {"kpp", down(Qt::Key_PageUp)},
        {"knp", down(Qt::Key_PageDown)},   {"kbs", "\b"}, // the key-press character of Backspace
        {"kmous", pressReport(MouseTrackNormal, 0, 1, 1).substr(0, 3)},
    };
    // Relies on Qt numbering its function keys in sequence from Key_F1.
    for (int i = 0; i < 12; ++i) {
        // Capability numbers start at 1 and the loop at 0, so i = 0 is F1 and gives kf1.
        sent["kf" + std::to_string(i + 1)] = functionKeyText(Qt::Key_F1 + i, Qt::NoModifier);
        // Shifted keys follow as kf13 onwards, so Shift+F1 is kf13. An empty text means the key
        // sends nothing with Shift. It is then left out of the map, and the entry must not declare
        // it either.
        if (std::string s = functionKeyText(Qt::Key_F1 + i, Qt::ShiftModifier); !s.empty())
            sent["kf" + std::to_string(i + 13)] = s;
    }

    // Keys are recognised by the letter k that begins their capability names, the same rule by
    // which the output test leaves them out.
    std::map<std::string, std::string> declared;
    for (const auto& [cap, text] : strings)
        if (cap[0] == 'k')
            declared[cap] = expand(cap);
    // Whole maps are compared, so it fails in both directions: a key declared with other bytes or
    // not sent at all, and a key that is sent but missing from the entry.
    EXPECT_EQ(declared, sent);

    // Leaving keypad mode has to undo all that smkx set, both the cursor key and the keypad mode.
    t.feed(expand("rmkx"));
    EXPECT_EQ(t.parser.keyModes(), KeyModes{});
}

// Each character acsc names is drawn as the picture curses means by it.
TEST_F(TerminfoTest, LineDrawingCharactersDrawTheirPictures)
{
    // From the letter that names a picture to its Unicode character. It is written out by hand and
    // does not use glyphFor, so a wrong glyph in the terminal cannot confirm itself.
    const std::map<char, char16_t> pictures = {
        {'`', u'\u2666'}, {'a', u'\u2592'}, {'f', u'\u00b0'}, {'g', u'\u00b1'}, {'j', u'\u2518'}, {'k', u'\u2510'},
        {'l', u'\u250c'}, {'m', u'\u2514'}, {'n', u'\u253c'}, {'q', u'\u2500'}, {'t', u'\u251c'}, {'u', u'\u2524'},
        {'v', u'\u2534'}, {'w', u'\u252c'}, {'x', u'\u2502'}, {'y', u'\u2264'}, {'z', u'\u2265'}, {'{', u'\u03c0'},
        {'}', u'\u00a3'}, {'~', u'\u00b7'},
    };
    // A flat run of pairs: first the letter that names a picture, then the character to send for
    // it while the line-drawing set is in use.
    const std::string pairs = expand("acsc");
    // An odd length would mean a broken pair, and the loop below would read one past the last
    // character.
    ASSERT_EQ(pairs.size() % 2, 0u);
    ASSERT_FALSE(pairs.empty());
    for (size_t i = 0; i < pairs.size(); i += 2) {
        SCOPED_TRACE(pairs.substr(i, 2));
        // Comes before at(), which would throw for an unknown letter. A letter added to acsc
        // therefore needs its picture added to the map above.
        ASSERT_TRUE(pictures.count(pairs[i])) << "a picture the test does not know";
        // A new terminal per pair, so the character always lands in the first cell.
        TestTerminal t;
        // Sends the second character of the pair, as a program would. The picture is then looked
        // up by the first, so the test holds even where the two differ.
        t.feed(expand("smacs") + pairs[i + 1]);
        EXPECT_EQ(t.screen().cell(1, 1).ch, pictures.at(pairs[i]));
    }
}

} // namespace
