#include "vt/vtinterp.h"

#include "serial/serial.h"
#include "shell/clock.h"
#include "shell/rxring.h"
#include "shell/terminal.h"
#include "shell/testsupport.h"
#include "utilities/diagnostics.h"
#include "utilities/paste.h"
#include "vt/keyboard.h"
#include "vt/mouse.h"
#include "serial/testpty.h"
#include "vt/screen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#define ESC "\033"

namespace {

// Rows 1..24 read "row01" .. "row24"; the cursor ends at 1,1.
void FillScreen()
{
    for (int r = 1; r <= 24; ++r) {
        CursorTo(1, r);
        char text[8];
        snprintf(text, sizeof text, "row%.2d", r);
        for (const char* p = text; *p; ++p)
            PutChar(uint8_t(*p));
    }
    CursorTo(1, 1);
}

TTextAttributes Attr(int fg, int bg, uint8_t style = 0, bool dim = false, bool reverse = false)
{
    TTextAttributes a;
    a.Foreground = fg;
    a.Background = bg;
    a.Style = style;
    a.Dim = dim;
    a.Reverse = reverse;
    return a;
}

// Collects the diagnostics lines written while it lives.
struct TDiagCapture {
    char* buf = nullptr;
    size_t size = 0;
    FILE* saved = DiagnosticsOut;
    TDiagCapture()
    {
        DiagnosticsOut = open_memstream(&buf, &size);
        DiagnosticsMode = 2;
    }
    std::string Text()
    {
        fflush(DiagnosticsOut);
        return std::string(buf, size);
    }
    ~TDiagCapture()
    {
        DiagnosticsMode = 0;
        fclose(DiagnosticsOut);
        DiagnosticsOut = saved;
        free(buf);
    }
};

class VtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetHeadlessTerminal();
        SetFakeNowMs(1000);
    }
    void TearDown() override
    {
        ResetProgramState();
        SetFakeNowMs(0);
    }
};

struct TVtCase {
    const char* name;
    bool fill = false;               // rows read row01..row24 before the setup
    std::string setup;               // fed before the checks begin
    std::vector<std::string> input;  // fed piece by piece, each byte its own call
    std::vector<std::pair<int, std::string>> rows; // row, its text without trailing blanks
    std::optional<std::pair<int, int>> cursor;     // column, row
    std::optional<TTextAttributes> attrs;
    std::optional<std::pair<int, int>> region;     // top, bottom
    std::optional<uint16_t> mouse;
    std::optional<bool> cursorEnabled;
    std::optional<bool> insertMode;
    std::string wire;                // what the device receives
    std::optional<std::string> diag; // the PASS/FAIL lines of the input
    bool offline = false;
    bool pasting = false;
};

std::vector<TVtCase> VtCases()
{
    const std::string digits249(249, '7');
    const std::string x80(80, 'x');
    const std::string endYZ = std::string(78, 'x') + "YZ";
    return {
        // Cursor position
        {.name = "CUP row and column", .input = {ESC "[5;10H"}, .cursor = {{10, 5}},
         .diag = "PASS: <ESC>[5;10H\n"},
        {.name = "CUP without parameters homes", .setup = ESC "[5;5H", .input = {ESC "[H"}, .cursor = {{1, 1}}},
        {.name = "CUP empty row field", .input = {ESC "[;7H"}, .cursor = {{7, 1}}},
        {.name = "CUP one field is the row", .setup = ESC "[1;9H", .input = {ESC "[7H"}, .cursor = {{1, 7}}},
        {.name = "f acts as H", .input = {ESC "[3;4f"}, .cursor = {{4, 3}}},
        {.name = "CUP zero fields read as 1", .setup = ESC "[5;5H", .input = {ESC "[0;0H"}, .cursor = {{1, 1}}},
        {.name = "CUP clamps to the screen", .input = {ESC "[99;200H"}, .cursor = {{80, 24}}},
        {.name = "CUP ignores the region", .setup = ESC "[5;10r", .input = {ESC "[20;3H"}, .cursor = {{3, 20}}},
        {.name = "CUP oversized field reads 0", .input = {ESC "[99999999999;5H"}, .cursor = {{5, 1}},
         .diag = "PASS: <ESC>[99999999999;5H\n"},
        {.name = "CUP three fields rejected", .input = {ESC "[1;2;3H"}, .rows = {{1, "[1;2;3H"}},
         .cursor = {{8, 1}}, .diag = "FAIL: <ESC>[1;2;3H\n"},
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
         .diag = "PASS: <ESC>[2147483647C\n"},
        {.name = "CUF count past 32 bits rejected", .input = {ESC "[2147483648C"},
         .rows = {{1, "[2147483648C"}}, .diag = "FAIL: <ESC>[2147483648C\n"},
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
        {.name = "ED 3 rejected", .fill = true, .setup = ESC "[3;3H", .input = {ESC "[3J"},
         .rows = {{2, "row02"}, {3, "ro[3J"}, {4, "row04"}}},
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
        {.name = "SGR bold red", .input = {ESC "[1;31m"}, .attrs = Attr(1, 0, StyleBold)},
        {.name = "SGR dim red", .input = {ESC "[2;31m"}, .attrs = Attr(1, 0, 0, true)},
        {.name = "SGR underline reverse magenta background", .input = {ESC "[4;7;45m"},
         .attrs = Attr(7, 5, StyleUnderline, false, true)},
        {.name = "SGR empty restores", .setup = ESC "[1;2;4;7;33;42m", .input = {ESC "[m"}, .attrs = Attr(7, 0)},
        {.name = "SGR 22 changes nothing", .setup = ESC "[1;33m", .input = {ESC "[22m"},
         .attrs = Attr(3, 0, StyleBold), .diag = "PASS: <ESC>[22m\n"},
        {.name = "SGR 39 and 49", .setup = ESC "[33;44m", .input = {ESC "[39;49m"}, .attrs = Attr(7, 0)},
        {.name = "SGR empty field resets", .input = {ESC "[1;m"}, .attrs = Attr(7, 0), .diag = "PASS: <ESC>[1;m\n"},
        {.name = "SGR oversized value reads 0", .setup = ESC "[1;33m", .input = {ESC "[3;5;99999999999m"},
         .attrs = Attr(7, 0)},
        {.name = "SGR with ? rejected", .input = {ESC "[?1m"}, .rows = {{1, "[?1m"}}, .attrs = Attr(7, 0)},

        // Modes
        {.name = "cursor off", .input = {ESC "[?25l"}, .cursorEnabled = false},
        {.name = "cursor on", .setup = ESC "[?25l", .input = {ESC "[?25h"}, .cursorEnabled = true},
        {.name = "private mode 1 rejected", .input = {ESC "[?1h"}, .rows = {{1, "[?1h"}},
         .diag = "FAIL: <ESC>[?1h\n"},
        {.name = "two modes at once rejected", .input = {ESC "[?1000;1006h"}, .rows = {{1, "[?1000;1006h"}},
         .mouse = 0},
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

        // Cursor position report
        {.name = "CPR with a pending wrap", .setup = ESC "[3H" + x80, .input = {ESC "[6n"},
         .cursor = {{81, 3}}, .wire = ESC "[3;81R", .diag = "PASS: <ESC>[6n\n"},
        {.name = "CPR", .setup = ESC "[12;34H", .input = {ESC "[06n"}, .wire = ESC "[12;34R"},
        {.name = "CPR offline dropped", .setup = ESC "[12;34H", .input = {ESC "[6n"},
         .diag = "PASS: <ESC>[6n\n", .offline = true},
        {.name = "CPR during a paste dropped", .setup = ESC "[12;34H", .input = {ESC "[6n"},
         .diag = "PASS: <ESC>[6n\n", .pasting = true},
        {.name = "DSR 5 rejected", .input = {ESC "[5n"}, .rows = {{1, "[5n"}}, .diag = "FAIL: <ESC>[5n\n"},
        {.name = "DSR without parameter rejected", .input = {ESC "[n"}, .rows = {{1, "[n"}}},

        // Scrolling region
        {.name = "DECSTBM one field rejected", .input = {ESC "[5r"}, .rows = {{1, "[5r"}},
         .region = {{1, 24}}},
        {.name = "DECSTBM three fields rejected", .input = {ESC "[1;2;3r"}, .rows = {{1, "[1;2;3r"}}},
        {.name = "DECSTBM sets and homes", .setup = ESC "[7;7H", .input = {ESC "[5;20r"}, .cursor = {{1, 1}},
         .region = {{5, 20}}},
        {.name = "DECSTBM refused margins still home", .setup = ESC "[5;20r" ESC "[10;10H", .input = {ESC "[3;3r"},
         .cursor = {{1, 1}}, .region = {{5, 20}}, .diag = "PASS: <ESC>[3;3r\n"},
        {.name = "DECSTBM margins clamped", .setup = ESC "[5;10r" ESC "[7;7H", .input = {ESC "[0;30r"},
         .cursor = {{1, 1}}, .region = {{1, 24}}},
        {.name = "DECSTBM without parameters", .setup = ESC "[5;10r" ESC "[7;7H", .input = {ESC "[r"},
         .cursor = {{1, 1}}, .region = {{1, 24}}},

        // Save and restore
        {.name = "restore without a save", .setup = ESC "[5;5H", .input = {ESC "8"}, .cursor = {{5, 5}},
         .diag = "PASS: <ESC>8\n"},
        {.name = "restore", .setup = ESC "[4;6H" ESC "[1;31m" ESC "7" ESC "[10;10H" ESC "[m",
         .input = {ESC "8"}, .cursor = {{6, 4}}, .attrs = Attr(1, 0, StyleBold)},
        {.name = "second restore does nothing",
         .setup = ESC "[4;6H" ESC "[1;31m" ESC "7" ESC "8" ESC "[12;12H" ESC "[m", .input = {ESC "8"},
         .cursor = {{12, 12}}, .attrs = Attr(7, 0)},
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
        {.name = "unknown ESC finals", .input = {ESC "c" ESC "(B" ESC "="}, .rows = {{1, "c(B="}},
         .diag = "FAIL: <ESC>c\nFAIL: <ESC>(\nFAIL: <ESC>=\n"},
        {.name = "unknown CSI final", .input = {ESC "[0c"}, .rows = {{1, "[0c"}}},
        {.name = "ESC ESC [ H", .setup = ESC "[5;1H", .input = {ESC ESC "[H"}, .rows = {{5, "[H"}},
         .cursor = {{3, 5}}, .diag = "FAIL: <ESC><ESC>\n"},
        {.name = "ESC inside CSI does not restart", .input = {ESC "[1" ESC "[2J"}, .rows = {{1, "[1[2J"}},
         .diag = "FAIL: <ESC>[1<ESC>\n"},
        {.name = "control byte ends a CSI", .setup = ESC "[5;1H", .input = {ESC "[1\nA"},
         .rows = {{5, "[1"}, {6, "  A"}}, .diag = "FAIL: <ESC>[1<LF>\n"},
        {.name = "251 bytes rejected and shown", .input = {ESC "[" + digits249},
         .rows = {{1, "[" + digits249.substr(0, 79)}, {2, digits249.substr(79, 80)}, {3, digits249.substr(159, 80)},
                  {4, digits249.substr(239)}},
         .cursor = {{11, 4}}},
        {.name = "250 bytes still accepted", .setup = ESC "[5;5H", .input = {ESC "[" + digits249.substr(2) + "H"},
         .cursor = {{1, 1}}, .diag = "PASS: <ESC>[" + digits249.substr(2) + "H\n"},
        {.name = "a final as the 251st byte rejected", .input = {ESC "[" + digits249.substr(1) + "H"},
         .rows = {{4, digits249.substr(240) + "H"}}, .cursor = {{11, 4}},
         .diag = "FAIL: <ESC>[" + digits249.substr(1) + "H\n"},
        {.name = "sequence split across calls", .setup = "ab", .input = {ESC, "[1", "2;4", "0H", "Z"},
         .rows = {{1, "ab"}, {12, std::string(39, ' ') + "Z"}}, .cursor = {{41, 12}}},
        {.name = "ESC 7 split from its ESC", .setup = ESC "[3;4H", .input = {ESC, "7", ESC "[H", ESC, "8"},
         .cursor = {{4, 3}}},
    };
}

TEST_F(VtTest, SequencesThroughThePipeline)
{
    for (const TVtCase& c : VtCases()) {
        SCOPED_TRACE(c.name);
        ResetProgramState();
        SetFakeNowMs(1000);
        TPtyLink link;
        ASSERT_TRUE(link.Connect());
        if (c.offline)
            SerialClose();
        if (c.fill)
            FillScreen();
        Feed(c.setup);
        if (c.pasting)
            PastePos = 1;

        std::string diag;
        {
            TDiagCapture capture;
            for (const std::string& piece : c.input)
                Feed(piece);
            diag = capture.Text();
        }

        for (const auto& [row, text] : c.rows)
            EXPECT_EQ(RowText(row), text) << "row " << row;
        if (c.cursor) {
            EXPECT_EQ(Cursor.Column, c.cursor->first);
            EXPECT_EQ(Cursor.Row, c.cursor->second);
        }
        if (c.attrs) {
            EXPECT_EQ(TextAttributes.Foreground, c.attrs->Foreground);
            EXPECT_EQ(TextAttributes.Background, c.attrs->Background);
            EXPECT_EQ(TextAttributes.Style, c.attrs->Style);
            EXPECT_EQ(TextAttributes.Dim, c.attrs->Dim);
            EXPECT_EQ(TextAttributes.Reverse, c.attrs->Reverse);
        }
        if (c.region) {
            EXPECT_EQ(ScrollRegion.Top, c.region->first);
            EXPECT_EQ(ScrollRegion.Bottom, c.region->second);
        }
        if (c.mouse)
            EXPECT_EQ(MouseMode, *c.mouse);
        if (c.cursorEnabled)
            EXPECT_EQ(CursorEnabled, *c.cursorEnabled);
        if (c.insertMode)
            EXPECT_EQ(InsertMode, *c.insertMode);
        if (c.diag)
            EXPECT_EQ(diag, *c.diag);
        EXPECT_EQ(link.Received(), c.wire);
        // Every case ends between sequences.
        EXPECT_FALSE(InSequence);
        EXPECT_EQ(VtSequence.len, 0);
        PastePos = 0;
    }
}

TEST_F(VtTest, PassesOnWhatItDoesNotKeep)
{
    TByteStr out;
    for (int b = 0; b < 256; ++b) {
        if (b == 0x1B)
            continue;
        VtInterpret(uint8_t(b), out);
        ASSERT_EQ(out.len, 1);
        EXPECT_EQ(out.data[0], b);
    }

    const std::string rejected = ESC "[1;2;3H";
    for (size_t i = 0; i < rejected.size(); ++i) {
        VtInterpret(uint8_t(rejected[i]), out);
        EXPECT_EQ(out.len, i + 1 == rejected.size() ? int(rejected.size()) : 0);
    }
    EXPECT_EQ(out.str(), rejected);

    // The 251st byte gives the whole sequence back, ESC first.
    const std::string longSeq = ESC "[" + std::string(249, '9');
    for (char ch : longSeq)
        VtInterpret(uint8_t(ch), out);
    EXPECT_EQ(out.len, 251);
    EXPECT_EQ(out.str(), longSeq);
    EXPECT_FALSE(InSequence);
}

TEST_F(VtTest, LastVtTimeStampsAcceptedSequencesOnly)
{
    SetFakeNowMs(5000);
    Feed(ESC "[5;5H");
    EXPECT_EQ(LastVtTime, 5000);
    SetFakeNowMs(7000);
    Feed(ESC "[5n" ESC "Q");
    EXPECT_EQ(LastVtTime, 5000);
    Feed(ESC "7");
    EXPECT_EQ(LastVtTime, 7000);
}

TEST_F(VtTest, SgrColoursReachTheBitmap)
{
    // The distinct pixel colours of one cell.
    auto cellColours = [](int column) {
        std::vector<QRgb> seen;
        QImage img = TextLayer.Image();
        for (int y = 0; y < CellSize.height; ++y)
            for (int x = (column - 1) * CellSize.width; x < column * CellSize.width; ++x) {
                QRgb p = img.pixel(x, y) & 0xFFFFFF;
                if (std::find(seen.begin(), seen.end(), p) == seen.end())
                    seen.push_back(p);
            }
        return seen;
    };
    Feed(ESC "[1;31mM" ESC "[2;31mM" ESC "[mM");
    auto has = [](const std::vector<QRgb>& v, uint32_t colour) {
        return std::find(v.begin(), v.end(), ColourToRgb(colour) & 0xFFFFFF) != v.end();
    };
    EXPECT_TRUE(has(cellColours(1), Palette[9]));
    EXPECT_TRUE(has(cellColours(2), Palette[1]));
    EXPECT_FALSE(has(cellColours(2), Palette[9]));
    EXPECT_TRUE(has(cellColours(3), Palette[15]));
}

struct TParamCase {
    const char* text;
    int count;
    int first, second;  // NthParam 1 and 2
    bool single;        // SingleParam succeeds
    int singleValue;
};

TEST(VtParams, ReadersAgreeOnEveryForm)
{
    const TParamCase cases[] = {
        {"", 0, 0, 0, true, 0},
        {"5", 1, 5, 0, true, 5},
        {"0005", 1, 5, 0, true, 5},
        {"5;10", 2, 5, 10, false, 0},
        {";7", 2, 0, 7, false, 0},
        {"1;", 2, 1, 0, false, 0},
        {"?25", -1, 0, 0, false, 0},
        {"2147483647", 1, 2147483647, 0, true, 2147483647},
        {"2147483648", 1, 0, 0, false, 0},
        {"99999999999999999999999999;3", 2, 0, 3, false, 0},
        {"000000000000000000000000012", 1, 12, 0, true, 12},
    };
    for (const TParamCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParamCount(c.text), c.count);
        EXPECT_EQ(NthParam(c.text, 1), c.first);
        EXPECT_EQ(NthParam(c.text, 2), c.second);
        EXPECT_EQ(NthParam(c.text, 3), 0);
        int v = -1;
        EXPECT_EQ(SingleParam(c.text, v), c.single);
        if (c.single)
            EXPECT_EQ(v, c.singleValue);
    }
}

// ---------------------------------------------------------------------------
// The terminfo entry shipped in terminfo/ must only claim what the terminal does.

std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

bool HaveProgram(const char* name) { return system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0; }

class TerminfoTest : public VtTest {
protected:
    QTemporaryDir dir;
    std::map<std::string, std::string> strings; // capability -> its source text

    void SetUp() override
    {
        VtTest::SetUp();
        if (!HaveProgram("tic") || !HaveProgram("infocmp") || !HaveProgram("tput"))
            GTEST_SKIP() << "ncurses tools (tic, infocmp, tput) are not installed";
        const QString source =
            QFileInfo(QString(__FILE__)).absoluteDir().absoluteFilePath("../../terminfo/lumenwick.terminfo");
        ASSERT_TRUE(QFileInfo::exists(source)) << source.toStdString();
        ASSERT_TRUE(dir.isValid());
        const std::string compile = "tic -x -o '" + dir.path().toStdString() + "' '" + source.toStdString() + "' 2>&1";
        ASSERT_EQ(system((compile + " >/dev/null").c_str()), 0) << RunCommand(compile);

        std::istringstream listing(RunCommand("infocmp -1 -x -A '" + dir.path().toStdString() + "' lumenwick"));
        std::string line;
        while (std::getline(listing, line)) {
            if (line.empty() || line[0] != '\t')
                continue;
            line = line.substr(1, line.size() - 2); // tab in front, comma behind
            size_t eq = line.find('=');
            if (eq != std::string::npos)
                strings[line.substr(0, eq)] = line.substr(eq + 1);
        }
        ASSERT_FALSE(strings.empty());
    }

    std::string Expand(const std::string& cap, const std::string& args = "")
    {
        return RunCommand("TERMINFO='" + dir.path().toStdString() + "' tput -T lumenwick " + cap + " " + args);
    }
};

TEST_F(TerminfoTest, EveryOutputCapabilityIsAccepted)
{
    // Sample parameters for the capabilities that take some.
    const std::map<std::string, std::vector<std::string>> samples = {
        {"cup", {"4 9"}}, {"csr", {"4 19", "0 23"}}, {"cuu", {"3"}}, {"cud", {"3"}}, {"cuf", {"3"}},
        {"cub", {"3"}}, {"ich", {"2"}}, {"dch", {"2"}}, {"il", {"2"}}, {"dl", {"2"}}, {"ech", {"2"}},
        {"setaf", {"0", "1", "2", "3", "4", "5", "6", "7"}}, {"setab", {"0", "1", "2", "3", "4", "5", "6", "7"}},
        {"sgr", {"0 0 0 0 0 0", "1 0 0 0 0 0", "0 1 0 0 0 0", "0 0 1 0 0 0", "0 0 0 0 1 0", "0 0 0 0 0 1",
                 "1 1 1 0 1 1"}},
        {"XM", {"1", "0"}},
    };
    int checked = 0;
    for (const auto& [cap, text] : strings) {
        // Keys are what the terminal sends, u6 the form of a reply: neither is output.
        if (cap[0] == 'k' || cap == "u6")
            continue;
        const bool parameterised = text.find("%p") != std::string::npos;
        if (parameterised && !samples.count(cap)) {
            ADD_FAILURE() << cap << " takes parameters but the test has no sample for it";
            continue;
        }
        for (const std::string& args : parameterised ? samples.at(cap) : std::vector<std::string>{""}) {
            SCOPED_TRACE(cap + " " + args);
            const std::string bytes = Expand(cap, args);
            ASSERT_FALSE(bytes.empty());
            ResetProgramState();
            std::string diag;
            {
                TDiagCapture capture;
                Feed(bytes);
                diag = capture.Text();
            }
            EXPECT_EQ(diag.find("FAIL"), std::string::npos) << diag;
            EXPECT_FALSE(InSequence);
            for (int r = 1; r <= 24; ++r)
                EXPECT_EQ(RowText(r), "") << "row " << r;
            ++checked;
        }
    }
    // the entry lost its output capabilities if this is small
    EXPECT_GT(checked, 40);
}

TEST_F(TerminfoTest, ParametersLandWhereTheyShould)
{
    Feed(Expand("cup", "4 9"));
    EXPECT_EQ(Cursor.Column, 10);
    EXPECT_EQ(Cursor.Row, 5);
    Feed(Expand("cuf", "3") + Expand("cud", "2") + Expand("cub1") + Expand("cuu1"));
    EXPECT_EQ(Cursor.Column, 12);
    EXPECT_EQ(Cursor.Row, 6);

    Feed(Expand("csr", "4 19"));
    EXPECT_EQ(ScrollRegion.Top, 5);
    EXPECT_EQ(ScrollRegion.Bottom, 20);
    EXPECT_EQ(Cursor.Column, 1); // csr homes the cursor, as the entry's comment says
    EXPECT_EQ(Cursor.Row, 1);

    Feed(Expand("setaf", "3") + Expand("setab", "5") + Expand("bold"));
    EXPECT_EQ(TextAttributes.Foreground, 3);
    EXPECT_EQ(TextAttributes.Background, 5);
    Feed(Expand("op"));
    EXPECT_EQ(TextAttributes.Foreground, 7);
    EXPECT_EQ(TextAttributes.Background, 0);
    EXPECT_EQ(TextAttributes.Style, StyleBold); // op leaves the other attributes
    Feed(Expand("sgr", "1 1 0 0 1 1"));
    EXPECT_TRUE(TextAttributes.Reverse);
    EXPECT_TRUE(TextAttributes.Dim);
    EXPECT_EQ(TextAttributes.Style, StyleBold | StyleUnderline);
    Feed(Expand("rmso"));
    EXPECT_FALSE(TextAttributes.Reverse);
    EXPECT_EQ(TextAttributes.Style, 0);

    Feed(Expand("XM", "1"));
    EXPECT_EQ(MouseMode, 0x0010);
    Feed(Expand("XM", "0"));
    EXPECT_EQ(MouseMode, 0);

    // xenl: a character in column 80 leaves the cursor there; CR LF then starts the next row
    // without an empty row between.
    Feed(ESC "[r" ESC "[1;1H" + std::string(80, 'x') + Expand("cr") + Expand("ind") + "a");
    EXPECT_EQ(RowText(2), "a");
    EXPECT_EQ(Cursor.Row, 2);

    TPtyLink link;
    ASSERT_TRUE(link.Connect());
    Feed(ESC "[7;33H" + Expand("u7"));
    // u6 describes the reply: row and column, 1-based.
    EXPECT_EQ(strings["u6"], "\\E[%i%d;%dR");
    EXPECT_EQ(link.Received(), ESC "[7;33R");
}

TEST_F(TerminfoTest, KeysAreWhatTheKeyboardSends)
{
    auto down = [](int key) {
        uint8_t last = 0;
        return KeyDownText(key, 0, last);
    };
    std::map<std::string, std::string> sent = {
        {"kcuu1", down(VK_UP)},     {"kcud1", down(VK_DOWN)},  {"kcuf1", down(VK_RIGHT)},
        {"kcub1", down(VK_LEFT)},   {"khome", down(VK_HOME)},  {"kend", down(VK_END)},
        {"kich1", down(VK_INSERT)}, {"kdch1", down(VK_DELETE)}, {"kpp", down(VK_PRIOR)},
        {"knp", down(VK_NEXT)},     {"kbs", "\b"}, // the key-press character of Backspace
        {"kmous", PressReport(0x0010, 0, 1, 1).substr(0, 3)},
    };
    for (int i = 0; i < 12; ++i) {
        sent["kf" + std::to_string(i + 1)] = FunctionKeyText(VK_F1 + i, 0);
        if (std::string s = FunctionKeyText(VK_F1 + i, ssShift); !s.empty())
            sent["kf" + std::to_string(i + 13)] = s;
    }

    std::map<std::string, std::string> declared;
    for (const auto& [cap, text] : strings)
        if (cap[0] == 'k')
            declared[cap] = Expand(cap);
    EXPECT_EQ(declared, sent);
}

} // namespace
