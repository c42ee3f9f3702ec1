// Text in UTF-8: bytes to cells, whatever the reads' boundaries, the broken forms, wide
// characters at the right edge, marks, and the escape sequences and commands around them.
#include "emulation/testterminal.h"
#include "vt/charwidth.h"
#include "vt/glyphs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// What a row's first cells hold: each cell's characters (a base and its marks), "" for
// the second half of a wide character.
std::vector<std::u32string> cells(const Screen& screen, int row, int count)
{
    // Row and column count from 1 on the screen, while the returned vector counts from 0, so
    // column 6 is found at index 5.
    std::vector<std::u32string> out;
    for (int c = 1; c <= count; ++c) {
        const Cell& cell = screen.cell(c, row);
        // The cell's value goes through clusters() because a base with its marks is more than one
        // character; "i" with a diaeresis joined to it comes back as two.
        out.push_back(cell.isWideTail() ? std::u32string() : screen.clusters().text(cell.ch));
    }
    return out;
}

// UTF-8 is switched on in the constructor, after the base has built the emulation and before a
// test can feed its first byte.
struct Utf8Terminal : TestTerminal {
    Utf8Terminal() { emulation.setUtf8(true); }
};

// What the screen shows for input that does not decode. Bytes that begin a valid sequence share
// one of these when the sequence is broken off; bytes that cannot belong to one get one each.
constexpr char32_t Bad = 0xFFFD;

} // namespace

TEST(Utf8Text, BytesToCells)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::u32string> row1; // the first cells of row 1
        int column;                       // the cursor's column after
    };
    // E2 97 is a sound beginning, so cutting it short costs a single Bad, but 80 may not follow
    // E0, so E0 80 AF gives three. Cursor columns count cells: "23.5 °C" fills seven and leaves
    // the cursor at 8. In the BS case Bad lands on column 3, the cursor steps back from 4 to 3,
    // and Z replaces it. Literals are split, as in "\xC2\xB0" "C", because a hex escape takes in
    // every hex digit that follows it.
    const Case cases[] = {
        {"two bytes", "23.5 \xC2\xB0" "C", {U"2", U"3", U".", U"5", U" ", U"°", U"C"}, 8},
        {"three bytes", "\xE2\x97\x8F ok", {U"●", U" ", U"o", U"k"}, 5},
        {"four bytes, wide", "\xF0\x9F\x98\x80!", {U"😀", U"", U"!"}, 4},
        {"wide East Asian", "\xE6\x97\xA5\xE6\x9C\xAC.", {U"日", U"", U"本", U"", U"."}, 6},
        {"a lead byte broken off by text", "\xC3x", {{Bad}, U"x"}, 3},
        {"a lone continuation byte", "a\x80" "b", {U"a", {Bad}, U"b"}, 4},
        {"two lone continuation bytes", "\x80\xBF", {{Bad}, {Bad}}, 3},
        {"overlong two bytes", "\xC0\x80", {{Bad}, {Bad}}, 3},
        {"overlong three bytes", "\xE0\x80\xAF", {{Bad}, {Bad}, {Bad}}, 4},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", {{Bad}, {Bad}, {Bad}, {Bad}}, 5},
        {"a surrogate", "\xED\xA0\x80z", {{Bad}, {Bad}, {Bad}, U"z"}, 5},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {{Bad}, {Bad}, {Bad}, {Bad}}, 5},
        {"no lead byte is F5 and up", "\xF5\xFF", {{Bad}, {Bad}}, 3},
        {"a sequence cut short by another lead", "\xE2\x97\xC3\xA9", {{Bad}, U"é"}, 3},
        {"the largest character", "\xF4\x8F\xBF\xBF" "a", {U"\U0010FFFF", U"a"}, 3},
        {"broken off by CR, which still acts", "ab\xE2\x97\rX", {U"X", U"b", {Bad}}, 2},
        {"broken off by ESC, whose sequence still acts", "a\xC3\x1B[3Gz", {U"a", {Bad}, U"z"}, 4},
        {"broken off by BS, which still acts", "ab\xF0\x9F\x08Z", {U"a", U"b", U"Z"}, 4},
        {"C1 decoded is a character, not NEL", "\xC2\x85" "a", {U"\u0085", U"a"}, 3},
        {"a C1 byte is not CSI", "\x9B" "2J", {{Bad}, U"2", U"J"}, 4},
        {"a combining mark joins the character before it", "nai\xCC\x88ve", {U"n", U"a", U"i\u0308", U"v", U"e"}, 6},
        {"a mark joins a wide character whole", "\xE6\x97\xA5\xCC\x81", {U"日\u0301", U""}, 3},
        {"a zero-width space takes no cell", "a\xE2\x80\x8B" "b", {U"a\u200B", U"b"}, 3},
        {"a mark at a row's start is left out", "\xCC\x81x", {U"x"}, 2},
        {"DEC graphics still draw in UTF-8", "\x1B(0lqk\x1B(B\xC3\xA9", {U"┌", U"─", U"┐", U"é"}, 5},
        {"DEL is no glyph", "a\x7F" "b", {U"a", U"b"}, 3},
        {"REP repeats a decoded character", "\xC3\xA9\x1B[2b", {U"é", U"é", U"é"}, 4},
        {"overwriting a wide character's first half blanks its second", "\xE6\x97\xA5\rx", {U"x", U" "}, 2},
        {"overwriting its second half blanks its first", "\xE6\x97\xA5\x1B[2Gy", {U" ", U"y"}, 3},
        {"erasing a half erases the whole", "ab\xE6\x97\xA5" "cd\x1B[4G\x1B[K", {U"a", U"b", U" ", U" ", U" "}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new terminal for each case, so that a sequence left unfinished by one cannot colour
        // the next.
        Utf8Terminal t;
        t.feed(c.bytes);
        // Only as many cells as the case lists are compared; what lies to their right is not
        // looked at.
        EXPECT_EQ(cells(t.screen(), 1, int(c.row1.size())), c.row1);
        EXPECT_EQ(t.screen().cursor().column, c.column);
        // The row matters for the decoded U+0085: acting as NEL it would have moved the cursor
        // down.
        EXPECT_EQ(t.screen().cursor().row, 1);
    }
}

TEST(Utf8Text, ReadsSplitAnywhereDecodeAsOne)
{
    // Every form above in one stream, cut at every byte into two reads, and fed a byte at a time.
    const std::string stream = "23.5 \xC2\xB0" "C \xE2\x97\x8F ok \xE2\x80\x94 na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC "
                               "\xF0\x9F\x98\x80 e\xCC\x81 \xC3x \x80 \xE0\x80\xAF \xED\xA0\x80 \xE2\x97\r\n"
                               "\xC3\x1B[1m\xC3\xA9\x1B[m\x10PLOT 1,1\r\xE2\x82\xAC\n";
    Utf8Terminal whole;
    whole.feed(stream);
    // Three rows hold all the output: the CR LF ends row 1, the rest of the text goes on row 2,
    // and the last LF moves to row 3.
    const auto rows = [](const TestTerminal& t) {
        std::vector<std::vector<std::u32string>> r;
        for (int row = 1; row <= 3; ++row)
            r.push_back(cells(t.screen(), row, ScreenColumns));
        return r;
    };
    // The cut runs from 1 to size - 1, so neither read is empty, and it falls inside each
    // multi-byte character, escape sequence and the PLOT command in turn.
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        Utf8Terminal t;
        t.feed(stream.substr(0, cut));
        t.feed(stream.substr(cut));
        ASSERT_EQ(rows(t), rows(whole)) << "cut at " << cut;
        ASSERT_EQ(t.events.shown, whole.events.shown) << "cut at " << cut;
    }
    Utf8Terminal bytewise;
    for (char b : stream)
        bytewise.feed(std::string(1, b));
    EXPECT_EQ(rows(bytewise), rows(whole));
    // Equal results alone could be equally wrong, so the content is checked too: the command was
    // taken as one, and the euro sign after it was decoded as text.
    EXPECT_EQ(whole.events.accepted.back(), "<DLE>PLOT 1,1");
    const auto shown = rows(whole);
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const auto& row) {
        return std::find(row.begin(), row.end(), U"€") != row.end();
    }));
}

TEST(Utf8Text, WideCharactersAtTheRightEdge)
{
    struct Case {
        const char* name;
        std::string setup; // after the cursor is put at column 79 or 80 of row 1
        int column;
        std::vector<std::u32string> row1End; // columns 79 and 80
        std::vector<std::u32string> row2;    // columns 1 to 3
        // Column 81 stands for a wrap still pending: column 80 is filled and the next character
        // will go to row 2.
        int cursorColumn, cursorRow;
        bool continued;
    };
    // In the pending case b fills column 80, so the wide character moves to columns 1 and 2 of row
    // 2 and leaves the cursor at 3. In the last case z overwrites the second half at column 80,
    // which blanks the first half at 79.
    const Case cases[] = {
        {"fits at 79", "\xE6\x97\xA5", 79, {U"日", U""}, {U" ", U" ", U" "}, 81, 1, false},
        {"fits at 79, the next character wraps", "\xE6\x97\xA5x", 79, {U"日", U""}, {U"x", U" ", U" "}, 2, 2, true},
        {"at 80 it wraps whole", "\xE6\x97\xA5", 80, {U"a", U"a"}, {U"日", U"", U" "}, 3, 2, true},
        {"after a pending wrap it wraps", "b\xE6\x97\xA5", 80, {U"a", U"b"}, {U"日", U"", U" "}, 3, 2, true},
        {"without autowrap at 80 it takes the last two cells", "\x1B[?7l\xE6\x97\xA5", 80, {U"日", U""}, {U" ", U" ", U" "}, 80, 1, false},
        {"without autowrap a narrow one after it stays on the last cell", "\x1B[?7l\xE6\x97\xA5z", 79, {U" ", U"z"}, {U" ", U" ", U" "}, 80, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Utf8Terminal t;
        // The eighty letters fill row 1 without wrapping, and the cursor sequence then puts the
        // cursor back on that row, so a blank found in row 1 was made by the setup.
        t.feed(std::string(80, 'a') + "\x1B[1;" + std::to_string(c.column) + "H" + c.setup);
        const std::vector<std::u32string> end = cells(t.screen(), 1, ScreenColumns);
        // Index 78 is column 79.
        EXPECT_EQ(std::vector<std::u32string>(end.begin() + 78, end.end()), c.row1End);
        EXPECT_EQ(cells(t.screen(), 2, 3), c.row2);
        EXPECT_EQ(t.screen().cursor().column, c.cursorColumn);
        EXPECT_EQ(t.screen().cursor().row, c.cursorRow);
        // The flag comes from the wrap and not from a full row: "fits at 79" fills row 1 and still
        // expects false.
        EXPECT_EQ(t.screen().rowContinued(1), c.continued);
    }
}

TEST(Utf8Text, AMarkAfterAFullRowJoinsItsLastCellInOneReadOrByBytes)
{
    // After b the wrap is pending at column 80. The mark must join b there without setting off the
    // wrap, which is left for c.
    const std::string bytes = std::string(79, 'a') + "b\xCC\x81" "c";
    Utf8Terminal whole, bytewise;
    whole.feed(bytes);
    for (char b : bytes)
        bytewise.feed(std::string(1, b));
    for (Utf8Terminal* t : {&whole, &bytewise}) {
        EXPECT_EQ(t->screen().clusters().text(t->screen().cell(80, 1).ch), U"b\u0301");
        EXPECT_EQ(cells(t->screen(), 2, 2), (std::vector<std::u32string>{U"c", U" "}));
        EXPECT_EQ(t->screen().cursor(), (CellPosition{2, 2}));
    }
}

TEST(Utf8Text, InsertingAndDeletingNeverSplitsAWideCharacter)
{
    // ICH and DCH move cells by one; a wide character pushed past the edge or cut at the
    // boundary goes whole.
    Utf8Terminal t;
    // The insertion moves the wide character from 79 to 80, where its second half no longer fits,
    // so column 80 must be blank and not hold a lone half.
    t.feed("\x1B[1;79H\xE6\x97\xA5" "\x1B[1;1H\x1B[@");
    EXPECT_EQ(cells(t.screen(), 1, ScreenColumns)[79], U" ");
    EXPECT_EQ(cells(t.screen(), 1, ScreenColumns)[78], U" ");
    // The wide character is on columns 3 and 4. Deleting column 3 would move its second half
    // there, so that cell goes blank while c and d arrive at 4 and 5.
    t.feed("\x1B[2;1Hab\xE6\x97\xA5" "cd\x1B[2;3H\x1B[P");
    EXPECT_EQ(cells(t.screen(), 2, 5), (std::vector<std::u32string>{U"a", U"b", U" ", U"c", U"d"}));
}

TEST(Utf8Text, TheLogHearsTheCharactersInUtf8AndCodePage437StaysAsItWas)
{
    Utf8Terminal utf8;
    utf8.feed("23.5 \xC2\xB0" "C \xE2\x97\x8F \xE6\x97\xA5\x80\r\n");
    // The log gets the same bytes back except for the stray 80, which is written as the three
    // bytes of U+FFFD.
    EXPECT_EQ(utf8.events.shown, "23.5 \xC2\xB0" "C \xE2\x97\x8F \xE6\x97\xA5\xEF\xBF\xBD\r\n");
    EXPECT_EQ(utf8.screen().lastChar(), 0x0A);

    // Code page 437: a glyph per byte, not logged, as always.
    TestTerminal cp437;
    cp437.feed("23.5 \xC2\xB0" "C\r\n");
    EXPECT_EQ(cp437.events.shown, "23.5 C\r\n");
    // "23.5 " takes five cells, so the two high bytes are at indexes 5 and 6, each with its own
    // glyph.
    EXPECT_EQ(cells(cp437.screen(), 1, 8)[5], std::u32string(1, glyphFor(0xC2)));
    EXPECT_EQ(cells(cp437.screen(), 1, 8)[6], std::u32string(1, glyphFor(0xB0)));
}

TEST(Utf8Text, SwitchingModesForgetsACharacterBegun)
{
    Utf8Terminal t;
    // The first two of three bytes. After the switch the third must be drawn in column 1 as a byte
    // of its own, which also shows that the dropped pair left no mark on the screen.
    t.feed("\xE6\x97");
    t.emulation.setUtf8(false);
    t.feed("\xA5");
    EXPECT_EQ(cells(t.screen(), 1, 1)[0], std::u32string(1, glyphFor(0xA5)));
}

TEST(Utf8Text, WidthsAsTheCLibrarySaysThem)
{
    // U+0378 is unassigned and U+0085 a control character, yet both take one cell; the latter
    // agrees with the decoded C1 case above.
    const std::pair<char32_t, int> widths[] = {
        {U'a', 1}, {U'é', 1}, {0x0301, 0}, {0x200B, 0}, {U'日', 2}, {0x1F600, 2}, {0x20000, 2},
        {0x2500, 1}, {0xFFFD, 1}, {0x0085, 1}, {0x0378, 1}, {0xFF21, 2},
    };
    // The cast is needed for the message: C++20 deletes stream output of char32_t.
    for (auto [ch, width] : widths)
        EXPECT_EQ(charWidth(ch), width) << std::hex << uint32_t(ch);
}
