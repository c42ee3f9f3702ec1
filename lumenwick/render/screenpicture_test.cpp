// The text screen and its picture: bytes go through the emulation's own road
// (Emulation::receive), and the checks read the cells, the cursor and the pixels the
// renderer draws from the cells, as a display shows them.
#include "render/testpicture.h"
#include "vt/glyphs.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Pixels per cell. Cell positions are turned into pixels with these two, so the comparisons below
// hold only while the renderer draws with the same cell size.
constexpr int W = TestTerminal::CellWidth, H = TestTerminal::CellHeight;

std::string trimmed(std::string s)
{
    // For a string of blanks, or an empty one, find_last_not_of gives npos, and npos + 1 wraps
    // round to 0, so the result is empty.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

QImage cellOf(const QImage& img, int column, int row)
{
    // Columns and rows count from 1, hence the minus one: cell 5,3 starts at pixel 4 * W, 2 * H.
    // The copy has its own pixels, so it can be compared with another cell by plain image
    // equality.
    return img.copy(QRect((column - 1) * W, (row - 1) * H, W, H));
}

bool solid(const QImage& img, QRgb colour)
{
    // The comparison takes in the alpha byte too, so the colour must be opaque, as qRgb makes it.
    // An image without pixels counts as solid.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != colour)
                return false;
    return true;
}

bool contains(const QImage& img, QRgb colour)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == colour)
                return true;
    return false;
}

// Goes through DefaultPalette and not the screen's own palette, so it gives the expected pixel
// only while the terminal keeps the default colours.
QRgb pal(int index) { return toRgb(DefaultPalette[size_t(index)]); }

// What the screen rows read after fillRows: "r07:" and then letters up to column 80.
std::string fillText(int row)
{
    char head[8];
    snprintf(head, sizeof head, "r%.2d:", row);
    std::string s = head;
    // The letter depends on column and row together, so text that slipped by one row or one column
    // no longer matches. In row 3 the first letter is at index 4: (4 + 3) % 26 = 7, an "h" in
    // column 5.
    for (int c = int(s.size()); c < ScreenColumns; ++c)
        s += char('a' + (c + row) % 26);
    return s;
}

void fillRows(TestTerminal& t)
{
    for (int r = 1; r <= ScreenRows; ++r) {
        // A full row leaves the wrap pending in column 81. Placing the cursor before the next row
        // drops it, and because nothing follows row 24 the screen doesn't scroll.
        t.screen().cursorTo(1, r);
        t.feed(fillText(r));
    }
    t.screen().cursorTo(1, 1);
}

// Exactly one row of text, "0" in column 1 to "9" in column 80. It fills a row up to the pending
// wrap without going past it.
const std::string Digits80 = [] {
    std::string s;
    for (int i = 0; i < ScreenColumns; ++i)
        s += char('0' + i % 10);
    return s;
}();

class ScreenTest : public ::testing::Test {
protected:
    PictureTerminal t;
    // Refers into t, so t has to stay declared before it.
    Screen& screen = t.screen();

    QImage picture() { return t.picture(); }

    // The picture of one glyph drawn with the default rendition (white on black).
    const QImage& shown(uint8_t b)
    {
        // Glyphs are rendered once per test and kept, because a full check asks for one per cell.
        // Adding to a std::map doesn't move its entries, so references handed out earlier stay
        // good.
        auto it = shownCells.find(b);
        if (it == shownCells.end())
            it = shownCells.emplace(b, t.renderer.renderCell(b, DefaultPalette[15], DefaultPalette[0], 0)).first;
        return it->second;
    }

    // Every cell shows exactly the byte it holds: the pixels follow the text through
    // wrapping, scrolling and shifting.
    void expectPictureFollowsText(PictureTerminal& term, const std::string& where)
    {
        // Valid only for a screen written wholly in the default rendition, since the glyphs it
        // compares with are drawn in entries 15 and 0 without a style.
        const QImage img = term.picture();
        for (int r = 1; r <= ScreenRows; ++r)
            for (int c = 1; c <= ScreenColumns; ++c) {
                // The cell holds a character while renderCell takes a byte, so the character is
                // first turned back into its code page 437 byte.
                const uint8_t b = uint8_t(codePage437Byte(term.emulation.screen().cell(c, r).ch));
                if (cellOf(img, c, r) != shown(b)) {
                    ADD_FAILURE() << where << ": cell " << c << "," << r << " does not show '" << char(b) << "'";
                    // One wrong cell ends the check; a picture shifted as a whole would otherwise
                    // report a failure for nearly every cell.
                    return;
                }
            }
    }

    std::map<uint8_t, QImage> shownCells;
};

// ---------------------------------------------------------------------------
// Character output: one table, each case on a screen whose rows read fillText(row).

struct OutputCase {
    const char* name;
    int column, row;                 // cursor before the input
    std::string input;
    std::pair<int, int> region{1, ScreenRows};
    bool insert = false;
    std::pair<int, int> scrolled{0, 0}; // rows top..bottom moved up by one (0: none)
    // These replace what the fill and the scroll would leave in a row, and are compared without
    // trailing blanks.
    std::vector<std::pair<int, std::string>> rows; // rows that read otherwise
    // Column 81 is the pending wrap: column 80 has been written and the next character goes to the
    // row after it.
    int wantColumn, wantRow;
};

// Runs each case on a terminal of its own and compares the text of the rows, the raw cursor
// position and then the pixels, so a picture that lags behind the cells fails even where the text
// is right.
TEST_F(ScreenTest, CharacterOutputTable)
{
    const std::string P = Digits80;
    // Strings count from 0 and columns from 1, so substr(8) begins at column 9. For the tab from
    // column 12, substr(0, 11) keeps columns 1 to 11, five blanks cover 12 to 16, and substr(16)
    // resumes at column 17, where the cursor ends.
    auto F = [](int r) { return fillText(r); };
    auto spaces = [](int n) { return std::string(size_t(n), ' '); };
    const std::vector<OutputCase> cases = {
        {"80 characters leave a pending wrap on the same row", 1, 3, P, {1, 24}, false, {}, {{3, P}}, 81, 3},
        {"the 81st character starts the next row", 1, 3, P + "Z", {1, 24}, false, {},
         {{3, P}, {4, "Z" + F(4).substr(1)}}, 2, 4},
        {"the 81st character on Bottom scrolls", 1, 24, P + "Z", {1, 24}, false, {1, 24}, {{23, P}, {24, "Z"}}, 2, 24},
        {"the 81st character on the region's bottom scrolls the region", 1, 10, P + "Z", {5, 10}, false, {5, 10},
         {{9, P}, {10, "Z"}}, 2, 10},
        {"the 81st character below the region scrolls nothing", 1, 24, P + "Z", {5, 10}, false, {},
         {{24, "Z" + P.substr(1)}}, 2, 24},
        {"CR with a pending wrap", 1, 3, P + "\r", {1, 24}, false, {}, {{3, P}}, 1, 3},
        {"BS with a pending wrap goes to column 80", 1, 3, P + "\bQ", {1, 24}, false, {}, {{3, P.substr(0, 79) + "Q"}},
         81, 3},
        {"BS in column 1 stays", 1, 3, "\b", {1, 24}, false, {}, {}, 1, 3},
        {"BS erases nothing", 5, 3, "\b", {1, 24}, false, {}, {}, 4, 3},
        {"TAB from column 1", 1, 3, "\t", {1, 24}, false, {}, {{3, spaces(8) + F(3).substr(8)}}, 9, 3},
        {"TAB from column 12", 12, 3, "\t", {1, 24}, false, {},
         {{3, F(3).substr(0, 11) + spaces(5) + F(3).substr(16)}}, 17, 3},
        {"TAB in column 80", 80, 3, "\t", {1, 24}, false, {}, {{3, F(3).substr(0, 79)}}, 81, 3},
        {"TAB from column 73", 73, 3, "\t", {1, 24}, false, {}, {{3, F(3).substr(0, 72)}}, 81, 3},
        {"TAB with a pending wrap", 1, 3, P + "\t", {1, 24}, false, {}, {{3, P}, {4, spaces(8) + F(4).substr(8)}}, 9,
         4},
        {"TAB with a pending wrap on Bottom scrolls", 1, 24, P + "\t", {1, 24}, false, {1, 24}, {{23, P}, {24, ""}},
         9, 24},
        {"TAB ignores insert mode", 1, 3, "\t", {1, 24}, true, {}, {{3, spaces(8) + F(3).substr(8)}}, 9, 3},
        {"LF keeps the column", 7, 3, "\n", {1, 24}, false, {}, {}, 7, 4},
        {"LF on row 24 scrolls the whole screen", 7, 24, "\n", {1, 24}, false, {1, 24}, {{24, ""}}, 7, 24},
        {"LF below the region scrolls nothing", 3, 24, "\n", {5, 10}, false, {}, {}, 3, 24},
        {"LF on row 23 below the region moves down", 3, 23, "\n", {5, 10}, false, {}, {}, 3, 24},
        {"LF on the region's bottom scrolls the region", 3, 10, "\n", {5, 10}, false, {5, 10}, {{10, ""}}, 3, 10},
        {"LF above the region moves into it", 3, 4, "\n", {5, 10}, false, {}, {}, 3, 5},
        {"VT acts as LF", 7, 24, "\v", {1, 24}, false, {1, 24}, {{24, ""}}, 7, 24},
        {"FF acts as LF", 3, 10, "\f", {5, 10}, false, {5, 10}, {{10, ""}}, 3, 10},
        {"insert in column 79 loses the old column 80", 79, 3, "Z", {1, 24}, true, {},
         {{3, F(3).substr(0, 78) + "Z" + F(3)[78]}}, 80, 3},
        {"insert in column 80 overwrites", 80, 3, "Z", {1, 24}, true, {}, {{3, F(3).substr(0, 79) + "Z"}}, 81, 3},
        {"insert in column 1 shifts the row", 1, 3, "Z", {1, 24}, true, {}, {{3, "Z" + F(3).substr(0, 79)}}, 2, 3},
        {"insert after a pending wrap shifts the next row", 1, 3, P + "Z", {1, 24}, true, {},
         {{3, P}, {4, "Z" + F(4).substr(0, 79)}}, 2, 4},
        {"other control bytes do nothing", 5, 3, std::string("\x00\x01\x06\x0E\x1A\x1C\x1F", 7), {1, 24}, false, {},
         {}, 5, 3},
    };

    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        PictureTerminal term;
        // The fill runs with the default region and without insert mode, so the cases start from
        // the same rows. The cursor is placed last because fillRows leaves it at 1,1.
        fillRows(term);
        term.screen().scrollRegion() = {c.region.first, c.region.second};
        term.screen().setInsertMode(c.insert);
        term.screen().cursorTo(c.column, c.row);
        term.feed(c.input);

        // With region 5 to 10 scrolled, rows 5 to 9 are expected to read what stood one row lower
        // and row 10 to be blank. The pair 0,0 matches no row, as r starts at 1.
        for (int r = 1; r <= ScreenRows; ++r) {
            std::string want = F(r);
            if (r >= c.scrolled.first && r < c.scrolled.second)
                want = F(r + 1);
            else if (r == c.scrolled.second)
                want = "";
            // Applied after the scroll, because the input may have written a row before it moved:
            // 80 digits on row 10 followed by "Z" end up on row 9, with "Z" on row 10.
            for (const auto& [row, text] : c.rows)
                if (row == r)
                    want = text;
            EXPECT_EQ(term.rowText(r), trimmed(want)) << "row " << r;
        }
        EXPECT_EQ(term.screen().cursor(), (CellPosition{c.wantColumn, c.wantRow}));
        expectPictureFollowsText(term, c.name);
    }
}

TEST_F(ScreenTest, LogAndCursorMarkerSeeOnlyTheirBytes)
{
    struct {
        std::string bytes;
        bool moves; // counts as a cursor move, so the marker shows
    } steps[] = {
        {"A", true}, {"\v", false}, {"\f", false}, {"\a", false}, {"\xB0", false}, {"\x7F", false},
        {"\x01", false}, {"\n", true}, {"\r", true}, {"\b", true}, {"\t", true},
    };
    // One terminal goes through the whole table, so the log checked at the end holds the steps in
    // order: the bytes marked true here, and none of the rest.
    for (const auto& s : steps) {
        // The count runs on from step to step, so what matters is whether this byte changed it.
        const uint32_t before = screen.cursorMoves();
        t.feed(s.bytes);
        EXPECT_EQ(screen.cursorMoves() != before, s.moves) << "byte " << int(uint8_t(s.bytes[0]));
        // The last byte is recorded even when it moves nothing and draws nothing.
        EXPECT_EQ(screen.lastChar(), uint8_t(s.bytes[0]));
    }
    // VT and FF move like LF but never reach the log; glyph bytes and BEL neither.
    EXPECT_EQ(t.events.shown, "A\n\r\b\t");
}

TEST_F(ScreenTest, CursorMarkerCellOfAPendingWrapIsColumn80)
{
    screen.cursorTo(1, 3);
    // From column 1, 79 characters put the cursor in column 80. One more makes it 81, which is no
    // cell on the screen, so the marker must stay on 80.
    t.feed(std::string(79, 'x'));
    EXPECT_EQ(screen.cursorCell(), (CellPosition{80, 3}));
    t.feed("x");
    ASSERT_EQ(screen.cursor(), (CellPosition{81, 3}));
    EXPECT_EQ(screen.cursorCell(), (CellPosition{80, 3}));
}

// ---------------------------------------------------------------------------
// Colours

TEST_F(ScreenTest, RenditionColours)
{
    // Entries 8 to 15 are the bright forms of 0 to 7. Text 7 becomes 7 + 8 = 15 unless dim
    // applies, and background 4 becomes 12 only in the last mode. Reverse swaps the finished
    // entries: text 1 on 4 gives 9 on 12, so the glyph takes 12 and the paper 9.
    const struct {
        DimMode dimMode;
        int fg, bg;
        bool dim, reverse;
        int glyph, paper; // palette entries of the glyph and of the cell around it
    } cases[] = {
        {DimMode::Enabled, 7, 0, false, false, 15, 0},  // plain text is bright white
        {DimMode::Enabled, 7, 0, true, false, 7, 0},    // dim is silver
        {DimMode::BrightText, 7, 0, true, false, 15, 0}, // "bright #1": dim has no effect
        {DimMode::BrightTextAndBackground, 7, 0, true, false, 15, 0}, // "bright #2": black stays black
        {DimMode::Enabled, 2, 4, false, false, 10, 4},  // backgrounds keep their dark form
        {DimMode::BrightText, 2, 4, false, false, 10, 4},
        {DimMode::BrightTextAndBackground, 7, 4, false, false, 15, 12}, // "bright #2" brightens it
        {DimMode::Enabled, 7, 0, false, true, 0, 15},   // reverse: black on white
        {DimMode::Enabled, 2, 0, true, true, 0, 2},     // each colour keeps its own offset
        {DimMode::BrightTextAndBackground, 1, 4, false, true, 12, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dim mode " << int(c.dimMode) << " fg " << c.fg << " bg " << c.bg
                                        << " dim " << c.dim << " reverse " << c.reverse);
        screen.setDimMode(c.dimMode);
        // The 0 is the style, none set, which matches the 0 given to renderCell below.
        screen.attributes() = {c.fg, c.bg, 0, c.dim, c.reverse};
        screen.cursorTo(10, 5);
        t.feed("M");
        const QImage cell = cellOf(picture(), 10, 5);
        EXPECT_EQ(cell, t.renderer.renderCell('M', DefaultPalette[size_t(c.glyph)], DefaultPalette[size_t(c.paper)], 0));
        // Finding both colours shows that the cell has ink and paper, so the equality above can't
        // come from two blank cells.
        EXPECT_TRUE(contains(cell, pal(c.glyph)));
        EXPECT_TRUE(contains(cell, pal(c.paper)));
        // The cell holds the final entries, with dim, brightness and reverse already worked in,
        // not the attributes as they were set.
        EXPECT_EQ(int(screen.cell(10, 5).foreground), c.glyph);
        EXPECT_EQ(int(screen.cell(10, 5).background), c.paper);
    }
}

TEST_F(ScreenTest, BrightBackgroundOnlyForDrawnCells)
{
    // Bright text and background with background 4: what is drawn uses entry 12, what is
    // blanked, scrolled in or shifted in uses entry 4.
    fillRows(t);
    screen.setDimMode(DimMode::BrightTextAndBackground);
    screen.attributes().background = 4;
    const QRgb drawn = pal(12), blank = pal(4);

    screen.cursorTo(1, 2);
    // "A" takes column 1 and the tab writes blanks in columns 2 to 8. Those blanks count as drawn
    // text, so they carry the bright background although they show no ink.
    t.feed("A\t");
    QImage img = picture();
    EXPECT_TRUE(contains(cellOf(img, 1, 2), drawn));
    for (int c = 2; c <= 8; ++c)
        EXPECT_TRUE(solid(cellOf(img, c, 2), drawn)) << "tab cell " << c;

    // The operations work on rows 3, 5 to 10, 12 to 14, 16 and 17, which don't overlap, so a
    // single picture taken afterwards can check them together.
    screen.clearCells(20, 3, 22, 3);
    screen.scrollRows(1, 5, 80, 10, ScrollDirection::Up);    // full width: row 10 scrolled in
    screen.scrollRows(30, 12, 40, 14, ScrollDirection::Down); // partial: row 12 scrolled in
    screen.shiftCells(1, 80, 16, ShiftDirection::Right);     // cell 1 shifted in
    screen.shiftCells(50, 60, 17, ShiftDirection::Left);     // cell 60 shifted in
    img = picture();
    for (int c = 20; c <= 22; ++c)
        EXPECT_TRUE(solid(cellOf(img, c, 3), blank)) << "cleared cell " << c;
    for (int c = 1; c <= 80; ++c)
        EXPECT_TRUE(solid(cellOf(img, c, 10), blank)) << "scrolled-in cell " << c;
    for (int c = 30; c <= 40; ++c)
        EXPECT_TRUE(solid(cellOf(img, c, 12), blank)) << "partly scrolled-in cell " << c;
    EXPECT_TRUE(solid(cellOf(img, 1, 16), blank));
    EXPECT_TRUE(solid(cellOf(img, 60, 17), blank));
    // The stored entry is checked as well as the pixel: a blanked cell keeps 4, the background as
    // set, without the bright offset.
    EXPECT_EQ(int(screen.cell(60, 17).background), 4);

    // Making room in insert mode shifts cells, which by itself would bring in entry 4. The
    // character then drawn in the gap must still get the bright background.
    screen.setInsertMode(true);
    screen.cursorTo(5, 20);
    t.feed("B");
    img = picture();
    EXPECT_TRUE(contains(cellOf(img, 5, 20), drawn));
}

// ---------------------------------------------------------------------------
// Glyphs

// The glyph drawn the plain way: one text call at the cell's place in a fresh picture.
QImage directText(char16_t ch, int column, int row, QRgb fg, QRgb bg, bool bold, bool clip)
{
    // The picture is as large as the whole screen, so ink that runs over the cell's edge lands in
    // the neighbouring cells and can be found there.
    QImage img(ScreenColumns * W, ScreenRows * H, QImage::Format_RGB32);
    img.fill(bg);
    QPainter p(&img);
    QFont f = defaultScreenFont();
    f.setBold(bold);
    p.setFont(f);
    p.setPen(QColor(fg));
    const QRect cell((column - 1) * W, (row - 1) * H, W, H);
    int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    // With clip the painter cuts the ink at the cell's edges. Without it TextDontClip lets the
    // glyph run over, which is how GlyphsStayInTheirCell finds the glyphs that need cutting.
    if (clip)
        p.setClipRect(cell);
    else
        flags |= Qt::TextDontClip;
    p.drawText(cell, flags, QString(QChar(ch)));
    // Painting must be over before the image is returned; the painter would otherwise still be
    // active on it while the return value is made.
    p.end();
    return img;
}

TEST_F(ScreenTest, GlyphTable)
{
    const struct {
        uint8_t byte;
        char16_t glyph;
        char copied; // what the row's text gives the copy view
    } glyphs[] = {
        {0xB0, 0x2591, '?'}, // light shade
        {0xFE, 0x25AA, '?'}, // the small square, where code page 437 has the big one
        {0x7F, 0x2302, '?'}, // house
        {0xDB, 0x2588, '?'}, // full block
        {0x80, 0x00C7, '?'},
        {0xE0, 0x03B1, '?'},
        {'A', u'A', 'A'},
    };
    const QRgb white = pal(15), black = pal(0);
    for (const auto& g : glyphs) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int(g.byte));
        // The mapping is checked by itself first, so a wrong table entry is told apart from a
        // wrong drawing.
        EXPECT_EQ(glyphFor(g.byte), g.glyph);
        screen.clearScreen();
        // Twice: the second draw comes from the glyph cache.
        for (auto [column, row] : {std::pair{5, 3}, std::pair{77, 20}}) {
            screen.cursorTo(column, row);
            t.feed(std::string(1, char(g.byte)));
            EXPECT_EQ(screen.cell(column, row).ch, glyphFor(g.byte));
            // The row's text is plain bytes for the copy view, so a glyph outside ASCII reads "?"
            // there while the cell keeps the real character.
            EXPECT_EQ(screen.rowText(row)[size_t(column - 1)], g.copied);
            const QImage cell = cellOf(picture(), column, row);
            // Two references are used: renderCell shows that the cell's place on the screen makes
            // no difference, and directText, which goes through neither the renderer nor its
            // cache, shows that the glyph itself is right.
            EXPECT_EQ(cell, t.renderer.renderCell(g.byte, DefaultPalette[15], DefaultPalette[0], 0));
            EXPECT_EQ(cell, cellOf(directText(g.glyph, column, row, white, black, false, false), column, row));
            // Guards the two equalities above, which would also hold if nothing had been drawn on
            // either side.
            EXPECT_FALSE(solid(cell, black)) << "nothing drawn";
        }
    }
    // 0xFE really is not the big square, and a glyph byte is not drawn as its "?".
    screen.clearScreen();
    screen.cursorTo(77, 20);
    t.feed("\xFE");
    EXPECT_NE(cellOf(picture(), 77, 20), cellOf(directText(0x25A0, 77, 20, white, black, false, false), 77, 20));
    EXPECT_NE(cellOf(picture(), 77, 20), t.renderer.renderCell('?', DefaultPalette[15], DefaultPalette[0], 0));
}

TEST_F(ScreenTest, GlyphsStayInTheirCell)
{
    // Bold green on black: any glyph whose ink reaches past its cell when drawn freely
    // must still leave the neighbouring cells black.
    screen.attributes().foreground = 2;
    screen.attributes().style = StyleBold;
    // Foreground 2 without dim is drawn in its bright form, 2 + 8 = 10.
    const QRgb green = pal(10), black = pal(0);
    int spilling = 0;
    for (int b = 0x21; b <= 0xFF; ++b) {
        // Cell 5,3 has neighbours on its four sides, so ink running over in one of these
        // directions stays inside the picture.
        const QImage free = directText(glyphFor(uint8_t(b)), 5, 3, green, black, true, false);
        bool spills = false;
        // Left, right, above and below; the diagonal neighbours are not looked at.
        for (auto [c, r] : {std::pair{4, 3}, std::pair{6, 3}, std::pair{5, 2}, std::pair{5, 4}})
            spills = spills || !solid(cellOf(free, c, r), black);
        // The bool adds 1 for a glyph that spills and 0 otherwise.
        spilling += spills;

        screen.clearScreen();
        screen.cursorTo(5, 3);
        t.feed(std::string(1, char(b)));
        const QImage img = picture();
        for (auto [c, r] : {std::pair{4, 3}, std::pair{6, 3}, std::pair{5, 2}, std::pair{5, 4}})
            EXPECT_TRUE(solid(cellOf(img, c, r), black)) << "byte 0x" << std::hex << b << " paints cell " << std::dec
                                                          << c << "," << r;
        // An overflowing glyph must be cut at the edge, not shrunk or moved: inside the cell it
        // has to equal the same text drawn with a clip.
        EXPECT_EQ(cellOf(img, 5, 3), cellOf(directText(glyphFor(uint8_t(b)), 5, 3, green, black, true, true), 5, 3))
            << "byte 0x" << std::hex << b;
    }
    // The check above only means something if some glyphs do overflow when drawn freely.
    EXPECT_GT(spilling, 0);
}

// ---------------------------------------------------------------------------
// Scrolling pictures, clearing

// Scrolls and shifts against a model that moves the pixels one by one.
struct ScreenModel {
    QImage img;
    // Held as bytes, with cell c,r at [r - 1][c - 1]. Each operation changes it together with img,
    // so text and pixels can be checked against the same model.
    uint8_t text[ScreenRows][ScreenColumns];

    // Reads and writes the same picture, so callers must copy a cell before they overwrite it; the
    // loops below choose their direction for that reason.
    void copyCell(int fromCol, int fromRow, int toCol, int toRow)
    {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                img.setPixel((toCol - 1) * W + x, (toRow - 1) * H + y,
                             img.pixel((fromCol - 1) * W + x, (fromRow - 1) * H + y));
        text[toRow - 1][toCol - 1] = text[fromRow - 1][fromCol - 1];
    }
    void blank(int col, int row, QRgb colour)
    {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                img.setPixel((col - 1) * W + x, (row - 1) * H + y, colour);
        text[row - 1][col - 1] = ' ';
    }
    void scroll(int x1, int y1, int x2, int y2, int dir, QRgb bg)
    {
        // The corners are put in order first and then held to the screen. 80,10 to 1,5 becomes
        // columns 1 to 80 of rows 5 to 10, and 0,-3 to 99,30 becomes the whole screen.
        if (x2 < x1)
            std::swap(x1, x2);
        if (y2 < y1)
            std::swap(y1, y2);
        x1 = std::clamp(x1, 1, 80), x2 = std::clamp(x2, 1, 80);
        y1 = std::clamp(y1, 1, 24), y2 = std::clamp(y2, 1, 24);
        // Up works from the top row down and down from the bottom row up, so a row is read before
        // it is overwritten. In the opposite order one row would be smeared over the whole area.
        if (dir > 0)
            for (int r = y1; r < y2; ++r)
                for (int c = x1; c <= x2; ++c)
                    copyCell(c, r + 1, c, r);
        else
            for (int r = y2; r > y1; --r)
                for (int c = x1; c <= x2; ++c)
                    copyCell(c, r - 1, c, r);
        // The row left free is the bottom one after moving up and the top one after moving down.
        // If the area is a single row, nothing is copied and that row is just blanked.
        for (int c = x1; c <= x2; ++c)
            blank(c, dir > 0 ? y2 : y1, bg);
    }
    void shift(int x1, int x2, int row, int dir, QRgb bg)
    {
        if (x2 < x1)
            std::swap(x1, x2);
        x1 = std::clamp(x1, 1, 80), x2 = std::clamp(x2, 1, 80);
        row = std::clamp(row, 1, 24);
        // Same rule as for rows: a left shift runs from the left end and a right shift from the
        // right end, so no cell is lost before it is read.
        if (dir < 0)
            for (int c = x1; c < x2; ++c)
                copyCell(c + 1, row, c, row);
        else
            for (int c = x2; c > x1; --c)
                copyCell(c - 1, row, c, row);
        // With x1 equal to x2 neither loop runs and the single cell is blanked, as in the step on
        // column 35.
        blank(dir < 0 ? x2 : x1, row, bg);
    }
};

TEST_F(ScreenTest, ScrollAndShiftMovePixelsLikeAHandCopy)
{
    // Rows in different colours, so that a row in the wrong place shows.
    for (int r = 1; r <= ScreenRows; ++r) {
        // Row 7 gets text 7 on background 2 and row 8 text 0 on background 2, so neighbouring rows
        // differ in colour as well as in letters.
        screen.attributes().foreground = r % 8;
        screen.attributes().background = (r / 3) % 8;
        screen.cursorTo(1, r);
        t.feed(fillText(r));
    }
    auto cellBytes = [&](uint8_t (&text)[ScreenRows][ScreenColumns]) {
        for (int r = 1; r <= ScreenRows; ++r)
            for (int c = 1; c <= ScreenColumns; ++c)
                text[r - 1][c - 1] = uint8_t(codePage437Byte(screen.cell(c, r).ch));
    };
    ScreenModel model;
    // The model starts from the real picture and the real cells, so from here on the comparison
    // tests only how they are moved and blanked.
    model.img = picture();
    cellBytes(model.text);

    const struct {
        char kind; // 'R' scrollRows (+1 up), 'S' shiftCells (+1 right)
        // For 'R' a,b and c,d are the two corners. For 'S' a and b are the columns and c is the
        // row; d isn't used.
        int a, b, c, d, dir;
        int bg;
    } ops[] = {
        {'R', 1, 1, 80, 24, +1, 0},  {'R', 1, 1, 80, 24, -1, 1}, {'R', 1, 5, 80, 10, +1, 2},
        {'R', 80, 10, 1, 5, -1, 3},  {'R', 3, 2, 50, 20, +1, 4}, {'R', 3, 2, 50, 20, -1, 5},
        {'R', 0, -3, 99, 30, +1, 6}, {'R', 10, 7, 20, 7, +1, 7}, {'R', 1, 1, 80, 24, +1, 1},
        {'R', 1, 3, 80, 22, -1, 2},  {'R', 41, 1, 80, 24, +1, 3}, {'R', 1, 1, 80, 2, +1, 0},
        {'S', 1, 80, 4, 0, +1, 4},   {'S', 80, 1, 4, 0, -1, 5},  {'S', 30, 40, 12, 0, -1, 6},
        {'S', 35, 35, 12, 0, +1, 7}, {'S', -5, 200, 30, 0, -1, 2}, {'R', 1, 1, 80, 24, +1, 0},
    };
    int step = 0;
    for (const auto& op : ops) {
        ++step;
        // The background changes between steps, so what a step blanks can be told from what
        // earlier steps left. The model expects the dark entry, as blanked cells get no bright
        // offset.
        screen.attributes().background = op.bg;
        const QRgb bg = pal(op.bg);
        if (op.kind == 'R') {
            screen.scrollRows(op.a, op.b, op.c, op.d, op.dir > 0 ? ScrollDirection::Up : ScrollDirection::Down);
            model.scroll(op.a, op.b, op.c, op.d, op.dir, bg);
        } else {
            screen.shiftCells(op.a, op.b, op.c, op.dir > 0 ? ShiftDirection::Right : ShiftDirection::Left);
            model.shift(op.a, op.b, op.c, op.dir, bg);
        }
        // An assertion and not an expectation: each step builds on the one before, so after the
        // first difference the later results would mean nothing.
        ASSERT_EQ(picture(), model.img) << "step " << step;
        uint8_t text[ScreenRows][ScreenColumns];
        cellBytes(text);
        // The elements are single bytes, so sizeof text is also their number, and the two tables
        // are compared as one flat run.
        ASSERT_TRUE(std::equal(&text[0][0], &text[0][0] + sizeof text, &model.text[0][0])) << "step " << step;
    }
}

TEST_F(ScreenTest, ClearingOneLayerLeavesTheOther)
{
    t.feed("some text\r\nand more");
    t.graphics().setInk(0, 255, 0, 1);
    t.graphics().drawLine(0, 5, 300, 5);
    t.graphics().present();
    // A deep copy, so later changes to the layer can't alter the picture it is compared with.
    const QImage graphics = t.graphics().image().copy();
    // Makes sure the line was really drawn; comparing an empty layer with itself would prove
    // nothing.
    ASSERT_FALSE(solid(graphics, qRgb(0, 0, 0)));

    // "text layer"
    screen.clearScreen();
    EXPECT_EQ(t.rowText(1), "");
    EXPECT_EQ(t.rowText(2), "");
    EXPECT_TRUE(solid(picture(), pal(0)));
    // Clearing the text leaves the cursor where it was: "and more" is eight characters on row 2,
    // so it stands in column 9.
    EXPECT_EQ(screen.cursor(), (CellPosition{9, 2}));
    EXPECT_EQ(t.graphics().image(), graphics);
    EXPECT_TRUE(t.graphics().isVisible());

    // "graphics layer"
    t.feed("\rkept");
    const QImage text = picture();
    t.graphics().clear();
    EXPECT_TRUE(solid(t.graphics().image(), qRgb(0, 0, 0)));
    // Clearing the graphics also hides the layer, but the pen keeps its colour, as the next check
    // shows.
    EXPECT_FALSE(t.graphics().isVisible());
    EXPECT_EQ(t.graphics().pen().colour, 0x00FF00u);
    EXPECT_EQ(picture(), text);
    // The carriage return went back to column 1 of row 2, the row the cursor had kept through the
    // clearing, so the new word stands there alone.
    EXPECT_EQ(t.rowText(2), "kept");
}

TEST(ScreenPicture, SgrColoursReachThePicture)
{
    PictureTerminal t;
    const Screen& s = t.screen();
    // The distinct pixel colours of one cell.
    auto cellColours = [&](int column) {
        // Colours are collected rather than glyphs compared, so the test depends on the entries
        // chosen and not on the shape of the letter.
        std::vector<QRgb> seen;
        const QImage img = t.picture();
        for (int y = 0; y < QSize(W, H).height(); ++y)
            for (int x = (column - 1) * QSize(W, H).width(); x < column * QSize(W, H).width(); ++x) {
                // The alpha byte is dropped here and in has() below, so both sides compare on red,
                // green and blue alone.
                const QRgb p = img.pixel(x, y) & 0xFFFFFF;
                if (std::find(seen.begin(), seen.end(), p) == seen.end())
                    seen.push_back(p);
            }
        return seen;
    };
    // Three letters in columns 1 to 3: bold red, dim red, and one after a reset. Red is entry 1,
    // so they should show 1 + 8 = 9, then 1, then the plain text's 15.
    t.feed("\x1b[1;31mM\x1b[2;31mM\x1b[mM");
    auto has = [&](const std::vector<QRgb>& v, int entry) {
        // Looks the entry up in the terminal's own palette, unlike pal(), which reads the
        // defaults.
        return std::find(v.begin(), v.end(), toRgb(s.palette()[size_t(entry)]) & 0xFFFFFF) != v.end();
    };
    EXPECT_TRUE(has(cellColours(1), 9));
    EXPECT_TRUE(has(cellColours(2), 1));
    // Rules out a dim letter that still shows the bright red left over from the first sequence.
    EXPECT_FALSE(has(cellColours(2), 9));
    EXPECT_TRUE(has(cellColours(3), 15));
}

} // namespace
