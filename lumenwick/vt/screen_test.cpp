// The text screen through the pump's own road: bytes go through ProcessByte (or into the
// ring and out through PumpTick), and the checks read ScreenText, the cursor and the
// pixels of the text layer as the window shows them.
#include "vt/screen.h"

#include "graphics/drawing.h"
#include "graphics/gfxinterp.h"
#include "serial/serial.h"
#include "shell/clock.h"
#include "shell/dialogs.h"
#include "shell/rxring.h"
#include "shell/terminal.h"
#include "shell/testsupport.h"
#include "utilities/bell.h"
#include "utilities/paste.h"
#include "utilities/termlog.h"
#include "serial/testpty.h"
#include "vt/vtinterp.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int W = 10, H = 19;

// Through the ring, as the drain stores bytes and the pump takes them.
void FeedRing(const std::string& bytes)
{
    for (char c : bytes)
        ASSERT_TRUE(RxRingPut(uint8_t(c)));
    PumpTick();
    ASSERT_TRUE(RxRingEmpty());
}

std::string Trim(std::string s)
{
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

QImage Cell(const QImage& img, int column, int row)
{
    return img.copy(QRect((column - 1) * W, (row - 1) * H, W, H));
}

bool Solid(const QImage& img, QRgb colour)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != colour)
                return false;
    return true;
}

bool Contains(const QImage& img, QRgb colour)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == colour)
                return true;
    return false;
}

QRgb Pal(int index) { return ColourToRgb(Palette[index]); }

// What the screen rows read after FillRows: "r07:" and then letters up to column 80.
std::string FillText(int row)
{
    char head[8];
    snprintf(head, sizeof head, "r%.2d:", row);
    std::string s = head;
    for (int c = int(s.size()); c < 80; ++c)
        s += char('a' + (c + row) % 26);
    return s;
}

void FillRows()
{
    for (int r = 1; r <= 24; ++r) {
        CursorTo(1, r);
        Feed(FillText(r));
    }
    CursorTo(1, 1);
}

const std::string Digits80 = [] {
    std::string s;
    for (int i = 0; i < 80; ++i)
        s += char('0' + i % 10);
    return s;
}();

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        TextLayer.Create(W, H, DefaultScreenFont());
        CreateGraphicsLayer(80 * W, 24 * H);
        ClearCells(1, 1, 80, 24);
        SetFakeNowMs(1000); // the pump's budget never runs out on a clock that stands still
        shownCells.clear();
    }
    void TearDown() override
    {
        ClearDialogAnswers();
        ResetProgramState();
        SetFakeNowMs(0);
    }

    // The picture of one glyph drawn with the default rendition (white on black).
    const QImage& Shown(uint8_t b)
    {
        auto it = shownCells.find(b);
        if (it == shownCells.end())
            it = shownCells.emplace(b, RenderCellDirect(b, Palette[15], Palette[0], 0)).first;
        return it->second;
    }

    // Every cell shows exactly what ScreenText says is in it: the pixels follow the text
    // through wrapping, scrolling and shifting.
    void ExpectPictureFollowsText(const std::string& where)
    {
        const QImage img = TextLayer.Image();
        for (int r = 1; r <= 24; ++r)
            for (int c = 1; c <= 80; ++c)
                if (Cell(img, c, r) != Shown(ScreenText[r - 1][c - 1])) {
                    ADD_FAILURE() << where << ": cell " << c << "," << r << " does not show '"
                                  << char(ScreenText[r - 1][c - 1]) << "'";
                    return;
                }
    }

    std::map<uint8_t, QImage> shownCells;
};

// ---------------------------------------------------------------------------
// Character output: one table, each case on a screen whose rows read FillText(row).

struct TOutputCase {
    const char* name;
    int column, row;                 // cursor before the input
    std::string input;
    std::pair<int, int> region{1, 24};
    bool insert = false;
    std::pair<int, int> scrolled{0, 0}; // rows top..bottom moved up by one (0: none)
    std::vector<std::pair<int, std::string>> rows; // rows that read otherwise
    int wantColumn, wantRow;
};

TEST_F(ScreenTest, CharacterOutputTable)
{
    const std::string P = Digits80;
    auto F = [](int r) { return FillText(r); };
    auto spaces = [](int n) { return std::string(size_t(n), ' '); };
    const std::vector<TOutputCase> cases = {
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

    for (const TOutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProgramState();
        ClearCells(1, 1, 80, 24);
        FillRows();
        ScrollRegion.Top = c.region.first;
        ScrollRegion.Bottom = c.region.second;
        InsertMode = c.insert;
        CursorTo(c.column, c.row);
        Feed(c.input);

        for (int r = 1; r <= 24; ++r) {
            std::string want = F(r);
            if (r >= c.scrolled.first && r < c.scrolled.second)
                want = F(r + 1);
            else if (r == c.scrolled.second)
                want = "";
            for (const auto& [row, text] : c.rows)
                if (row == r)
                    want = text;
            EXPECT_EQ(RowText(r), Trim(want)) << "row " << r;
        }
        EXPECT_EQ(Cursor.Column, c.wantColumn);
        EXPECT_EQ(Cursor.Row, c.wantRow);
        ExpectPictureFollowsText(c.name);
    }
}

TEST_F(ScreenTest, LogAndCursorMarkerSeeOnlyTheirBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = (dir.path() + "/log.txt").toStdString();
    LogStart(path);
    ASSERT_TRUE(TerminalLog.active);

    struct {
        std::string bytes;
        bool moves; // shows the cursor marker
    } steps[] = {
        {"A", true}, {"\v", false}, {"\f", false}, {"\a", false}, {"\xB0", false}, {"\x7F", false},
        {"\x01", false}, {"\n", true}, {"\r", true}, {"\b", true}, {"\t", true},
    };
    for (const auto& s : steps) {
        CursorMoved = false;
        Feed(s.bytes);
        EXPECT_EQ(CursorMoved, s.moves) << "byte " << int(uint8_t(s.bytes[0]));
        EXPECT_EQ(LastCharOut, uint8_t(s.bytes[0]));
    }
    LogStop();
    std::ifstream in(path, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    // VT and FF move like LF but never reach the log; glyph bytes and BEL neither.
    EXPECT_EQ(got.str(), "A\n\r\b\t");
}

// ---------------------------------------------------------------------------
// Colours

TEST_F(ScreenTest, RenditionColours)
{
    const struct {
        int dimMode, fg, bg;
        bool dim, reverse;
        int glyph, paper; // palette entries of the glyph and of the cell around it
    } cases[] = {
        {0, 7, 0, false, false, 15, 0},  // plain text is bright white
        {0, 7, 0, true, false, 7, 0},    // dim is silver
        {1, 7, 0, true, false, 15, 0},   // "bright #1": dim has no effect
        {2, 7, 0, true, false, 15, 0},   // "bright #2": a black background stays black
        {0, 2, 4, false, false, 10, 4},  // backgrounds keep their dark form
        {1, 2, 4, false, false, 10, 4},
        {2, 7, 4, false, false, 15, 12}, // "bright #2" brightens the background too
        {0, 7, 0, false, true, 0, 15},   // reverse: black on white
        {0, 2, 0, true, true, 0, 2},     // each colour keeps its own offset
        {2, 1, 4, false, true, 12, 9},
    };
    CursorTo(10, 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "DimMode " << c.dimMode << " fg " << c.fg << " bg " << c.bg << " dim "
                                        << c.dim << " reverse " << c.reverse);
        DimMode = c.dimMode;
        TextAttributes.Foreground = c.fg;
        TextAttributes.Background = c.bg;
        TextAttributes.Dim = c.dim;
        TextAttributes.Reverse = c.reverse;
        CursorTo(10, 5);
        Feed("M");
        const QImage cell = Cell(TextLayer.Image(), 10, 5);
        EXPECT_EQ(cell, RenderCellDirect('M', Palette[c.glyph], Palette[c.paper], 0));
        EXPECT_TRUE(Contains(cell, Pal(c.glyph)));
        EXPECT_TRUE(Contains(cell, Pal(c.paper)));
    }
}

TEST_F(ScreenTest, BrightBackgroundOnlyForDrawnCells)
{
    // DimMode 2 with background 4: what is drawn uses entry 12, what is blanked,
    // scrolled in or shifted in uses entry 4.
    FillRows();
    DimMode = 2;
    TextAttributes.Background = 4;
    const QRgb drawn = Pal(12), blank = Pal(4);

    CursorTo(1, 2);
    Feed("A\t");
    QImage img = TextLayer.Image();
    EXPECT_TRUE(Contains(Cell(img, 1, 2), drawn));
    for (int c = 2; c <= 8; ++c)
        EXPECT_TRUE(Solid(Cell(img, c, 2), drawn)) << "tab cell " << c;

    ClearCells(20, 3, 22, 3);
    ScrollRows(1, 5, 80, 10, +1);  // full width: row 10 scrolled in
    ScrollRows(30, 12, 40, 14, -1); // partial: row 12 scrolled in
    ShiftCells(1, 80, 16, +1);      // cell 1 shifted in
    ShiftCells(50, 60, 17, -1);     // cell 60 shifted in
    img = TextLayer.Image();
    for (int c = 20; c <= 22; ++c)
        EXPECT_TRUE(Solid(Cell(img, c, 3), blank)) << "cleared cell " << c;
    for (int c = 1; c <= 80; ++c)
        EXPECT_TRUE(Solid(Cell(img, c, 10), blank)) << "scrolled-in cell " << c;
    for (int c = 30; c <= 40; ++c)
        EXPECT_TRUE(Solid(Cell(img, c, 12), blank)) << "partly scrolled-in cell " << c;
    EXPECT_TRUE(Solid(Cell(img, 1, 16), blank));
    EXPECT_TRUE(Solid(Cell(img, 60, 17), blank));

    InsertMode = true;
    CursorTo(5, 20);
    Feed("B");
    img = TextLayer.Image();
    EXPECT_TRUE(Contains(Cell(img, 5, 20), drawn));
}

// ---------------------------------------------------------------------------
// Glyphs

// The glyph drawn the plain way: one text call at the cell's place in a fresh picture.
QImage DirectText(char16_t ch, int column, int row, QRgb fg, QRgb bg, bool bold, bool clip)
{
    QImage img(80 * W, 24 * H, QImage::Format_RGB32);
    img.fill(bg);
    QPainter p(&img);
    QFont f = DefaultScreenFont();
    f.setBold(bold);
    p.setFont(f);
    p.setPen(QColor(fg));
    const QRect cell((column - 1) * W, (row - 1) * H, W, H);
    int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    if (clip)
        p.setClipRect(cell);
    else
        flags |= Qt::TextDontClip;
    p.drawText(cell, flags, QString(QChar(ch)));
    p.end();
    return img;
}

TEST_F(ScreenTest, GlyphTable)
{
    const struct {
        uint8_t byte;
        char16_t glyph;
        char recorded;
    } glyphs[] = {
        {0xB0, 0x2591, '?'}, // light shade
        {0xFE, 0x25AA, '?'}, // the small square, where code page 437 has the big one
        {0x7F, 0x2302, '?'}, // house
        {0xDB, 0x2588, '?'}, // full block
        {0x80, 0x00C7, '?'},
        {0xE0, 0x03B1, '?'},
        {'A', u'A', 'A'},
    };
    const QRgb white = Pal(15), black = Pal(0);
    for (const auto& g : glyphs) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int(g.byte));
        EXPECT_EQ(GlyphFor(g.byte), g.glyph);
        ClearCells(1, 1, 80, 24);
        // Twice: the second draw comes from the glyph cache.
        for (auto [column, row] : {std::pair{5, 3}, std::pair{77, 20}}) {
            CursorTo(column, row);
            Feed(std::string(1, char(g.byte)));
            EXPECT_EQ(ScreenText[row - 1][column - 1], uint8_t(g.recorded));
            const QImage cell = Cell(TextLayer.Image(), column, row);
            EXPECT_EQ(cell, RenderCellDirect(g.byte, Palette[15], Palette[0], 0));
            EXPECT_EQ(cell, Cell(DirectText(g.glyph, column, row, white, black, false, false), column, row));
            EXPECT_FALSE(Solid(cell, black)) << "nothing drawn";
        }
    }
    // 0xFE really is not the big square, and a glyph byte is not drawn as its "?".
    ClearCells(1, 1, 80, 24);
    CursorTo(77, 20);
    Feed("\xFE");
    EXPECT_NE(Cell(TextLayer.Image(), 77, 20), Cell(DirectText(0x25A0, 77, 20, white, black, false, false), 77, 20));
    EXPECT_NE(Cell(TextLayer.Image(), 77, 20), RenderCellDirect('?', Palette[15], Palette[0], 0));
}

TEST_F(ScreenTest, GlyphsStayInTheirCell)
{
    // Bold green on black: any glyph whose ink reaches past its cell when drawn freely
    // must still leave the neighbouring cells black.
    TextAttributes.Foreground = 2;
    TextAttributes.Style = StyleBold;
    const QRgb green = Pal(10), black = Pal(0);
    int spilling = 0;
    for (int b = 0x21; b <= 0xFF; ++b) {
        const QImage free = DirectText(GlyphFor(uint8_t(b)), 5, 3, green, black, true, false);
        bool spills = false;
        for (auto [c, r] : {std::pair{4, 3}, std::pair{6, 3}, std::pair{5, 2}, std::pair{5, 4}})
            spills = spills || !Solid(Cell(free, c, r), black);
        spilling += spills;

        ClearCells(1, 1, 80, 24);
        CursorTo(5, 3);
        Feed(std::string(1, char(b)));
        const QImage img = TextLayer.Image();
        for (auto [c, r] : {std::pair{4, 3}, std::pair{6, 3}, std::pair{5, 2}, std::pair{5, 4}})
            EXPECT_TRUE(Solid(Cell(img, c, r), black)) << "byte 0x" << std::hex << b << " paints cell " << std::dec
                                                        << c << "," << r;
        EXPECT_EQ(Cell(img, 5, 3), Cell(DirectText(GlyphFor(uint8_t(b)), 5, 3, green, black, true, true), 5, 3))
            << "byte 0x" << std::hex << b;
    }
    // The check above only means something if some glyphs do overflow when drawn freely.
    EXPECT_GT(spilling, 0);
}

// ---------------------------------------------------------------------------
// Ring, pump and the high-water mark

void FillRingTo(int level)
{
    RxRingClear();
    for (int i = 0; i < level; ++i)
        ASSERT_TRUE(RxRingPut(0));
}

TEST_F(ScreenTest, NearFullHysteresis)
{
    const struct {
        int level;
        int usage;
        bool nearFull;
    } steps[] = {
        {64880, 98, false}, // 95..98 keeps "clear"
        {64881, 99, true},  // 99 sets
        {65535, 99, true},  // a full ring shows 99, never 100
        {62260, 95, true},  // 95..98 keeps "set"
        {64000, 97, true},
        {62259, 94, false}, // below 95 clears
        {63000, 96, false},
        {64881, 99, true},
        {0, 0, false},
    };
    for (const auto& s : steps) {
        FillRingTo(s.level);
        ASSERT_EQ(RxFillLevel(), s.level);
        UpdateRxUsage();
        EXPECT_EQ(RxUsage, s.usage) << s.level << " bytes";
        EXPECT_EQ(RxNearFull, s.nearFull) << s.level << " bytes";
    }
}

TEST_F(ScreenTest, NearFullStopsGlyphsButNotText)
{
    Feed("old");
    const QImage before = TextLayer.Image();

    // 64881 bytes waiting, the last five of them text.
    FillRingTo(64881 - 5);
    for (char c : std::string("HELLO"))
        ASSERT_TRUE(RxRingPut(uint8_t(c)));
    UpdateRxUsage();
    ASSERT_TRUE(RxNearFull);
    PumpTick();
    EXPECT_TRUE(RxRingEmpty());
    EXPECT_EQ(RowText(1), "oldHELLO");
    EXPECT_EQ(Cursor.Column, 9);
    EXPECT_EQ(TextLayer.Image(), before);

    // Scrolling still moves the pixels.
    FeedRing("\x1b[24;1H\n");
    EXPECT_EQ(RowText(1), "");
    const QImage scrolled = TextLayer.Image();
    EXPECT_EQ(scrolled.copy(0, 0, 80 * W, 23 * H), before.copy(0, H, 80 * W, 23 * H));
    EXPECT_TRUE(Solid(scrolled.copy(0, 23 * H, 80 * W, H), Pal(0)));

    // Below 95 percent the glyphs come back.
    UpdateRxUsage();
    ASSERT_FALSE(RxNearFull);
    FeedRing("X");
    EXPECT_EQ(Cell(TextLayer.Image(), 1, 24), Shown('X'));
}

TEST_F(ScreenTest, FullRingDropsBytesAndKeepsOrder)
{
    FillRingTo(65535 - 3);
    for (char c : std::string("ABC"))
        ASSERT_TRUE(RxRingPut(uint8_t(c)));
    EXPECT_FALSE(RxRingPut('D'));
    EXPECT_EQ(RxFillLevel(), 65535);
    UpdateRxUsage();
    EXPECT_EQ(RxUsage, 99);

    PasteEchoWait = 2;
    EXPECT_FALSE(RxRingPut('\n'));
    EXPECT_EQ(PasteEchoWait, 2) << "a dropped LF lowered the echo count";

    PumpTick();
    EXPECT_TRUE(RxRingEmpty());
    UpdateRxUsage();
    EXPECT_EQ(RxUsage, 0);
    EXPECT_FALSE(RxNearFull);

    EXPECT_TRUE(RxRingPut('\n'));
    EXPECT_EQ(PasteEchoWait, 1);
    FeedRing("G");
    EXPECT_EQ(RowText(1), "ABC");
    EXPECT_EQ(RowText(2), "   G");
    EXPECT_EQ(Cell(TextLayer.Image(), 4, 2), Shown('G'));
}

TEST_F(ScreenTest, RingIndicesWrapAround)
{
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 40000; ++i)
            ASSERT_TRUE(RxRingPut(0));
        PumpTick();
        ASSERT_TRUE(RxRingEmpty());
        ASSERT_GE(RxRing.readIndex, 0);
        ASSERT_LE(RxRing.readIndex, 65535);
    }
    EXPECT_EQ(RxRing.readIndex, (3 * 40000) % 65536);
    FeedRing("wrapped");
    EXPECT_EQ(RowText(1), "wrapped");
}

TEST_F(ScreenTest, RingBufferClearDropsTheBacklog)
{
    FillRingTo(65535);
    RxRingClear();
    EXPECT_TRUE(RxRingEmpty());
    UpdateRxUsage();
    EXPECT_EQ(RxUsage, 0);
    FeedRing("after");
    EXPECT_EQ(RowText(1), "after");
}

// ---------------------------------------------------------------------------
// ENQ on a real line

TEST_F(ScreenTest, EnqAnswers)
{
    TPtyLink link;
    ASSERT_TRUE(link.Connect());
    const struct {
        const char* name;
        std::string input;
        int pastePos;
        std::string sent;
        std::string row1;
    } cases[] = {
        {"ENQ while connected", "\x05", 0, "\x06", ""},
        {"ENQ between text", "A\x05" "B", 0, "\x06", "AB"},
        {"ENQ during a paste", "\x05", 1, "", ""},
        {"ENQ kept in a graphics command that is carried out", "\x10P\x05 1,1\r", 0, "", ""},
        {"ENQ held in a graphics command still collecting", "\x10PLOT\x05", 0, "", ""},
        // Every control byte ends a CSI sequence, so the sequence is rejected and its
        // bytes, the ENQ among them, go on as received data.
        {"ENQ ending a rejected escape sequence", "\x1b[\x05", 0, "\x06", "["},
        {"ENQ in a rejected graphics command", "\x10XYZ\x05\r", 0, "\x06", "XYZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalReset();
        ResetVtState();
        ResetGfxState();
        ASSERT_EQ(LinkState, Connected);
        PastePos = c.pastePos;
        const uint8_t lastChar = LastCharOut;
        FeedRing(c.input);
        EXPECT_EQ(link.Received(), c.sent);
        EXPECT_EQ(RowText(1), c.row1);
        if (c.input == "\x05") {
            // Nothing on the screen: no cell, no cursor move, not even LastCharOut.
            EXPECT_EQ(Cursor.Column, 1);
            EXPECT_EQ(LastCharOut, lastChar);
            EXPECT_TRUE(Solid(TextLayer.Image(), Pal(0)));
        }
    }
    PastePos = 0;
    SerialClose();
    FeedRing("\x05");
    EXPECT_EQ(link.Received(), "");
}

// ---------------------------------------------------------------------------
// Reset, bell, scroll errors, scrolling pictures, clearing

TEST_F(ScreenTest, ResetKeepsASequenceBeingCollected)
{
    FeedRing("\x1b[1");
    TerminalReset();
    FeedRing("0H");
    EXPECT_EQ(Cursor.Row, 10);
    EXPECT_EQ(Cursor.Column, 1);
    EXPECT_EQ(RowText(10), "");

    FeedRing("\x10PLOT 3");
    TerminalReset();
    EXPECT_FALSE(GraphicsLayerVisible);
    FeedRing(",4\r");
    EXPECT_TRUE(GraphicsLayerVisible);
    EXPECT_EQ(GraphicsLayer.pixel(3, 4), ColourToRgb(0x0000FF)) << "the reset's red pen plots the point";
    for (int r = 1; r <= 24; ++r)
        EXPECT_EQ(RowText(r), "");
}

TEST_F(ScreenTest, ResetReturnsToPowerOnState)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LogStart((dir.path() + "/log.txt").toStdString());
    StartPaste("some text\r");
    ASSERT_NE(PastePos, 0);
    Feed("text on the screen");
    SetInk(0, 255, 0, 3);
    DrawLine(0, 0, 200, 100);
    PresentGraphicsLayer();
    for (char c : std::string("waiting"))
        RxRingPut(uint8_t(c));
    TextAttributes = {3, 5, uint8_t(StyleBold | StyleUnderline), true, true};
    DefaultForeground = 2;
    DimMode = 2;
    ScrollRegion = {5, 10};
    MouseMode = 0x110;
    CursorEnabled = false;
    InsertMode = true;
    SavedCursor.Column = 4;
    SavedCursor.Row = 6;
    BellCount = 5;
    CursorTo(30, 12);

    TerminalReset();

    EXPECT_FALSE(TerminalLog.active);
    EXPECT_EQ(PastePos, 0);
    EXPECT_EQ(PasteLen, 0);
    EXPECT_TRUE(PasteBuffer.empty());
    EXPECT_TRUE(RxRingEmpty());
    EXPECT_EQ(TextAttributes.Foreground, 2);
    EXPECT_EQ(TextAttributes.Background, 0);
    EXPECT_EQ(TextAttributes.Style, 0);
    EXPECT_FALSE(TextAttributes.Dim);
    EXPECT_FALSE(TextAttributes.Reverse);
    EXPECT_EQ(ScrollRegion.Top, 1);
    EXPECT_EQ(ScrollRegion.Bottom, 24);
    EXPECT_EQ(MouseMode, 0);
    EXPECT_TRUE(CursorEnabled);
    EXPECT_FALSE(InsertMode);
    EXPECT_EQ(Cursor.Column, 1);
    EXPECT_EQ(Cursor.Row, 1);
    for (int r = 1; r <= 24; ++r)
        EXPECT_EQ(RowText(r), "");
    EXPECT_TRUE(Solid(TextLayer.Image(), Pal(0)));
    EXPECT_FALSE(GraphicsLayerVisible);
    EXPECT_TRUE(Solid(GraphicsLayer, qRgb(0, 0, 0)));
    EXPECT_EQ(Pen.Colour, 0x0000FFu);
    EXPECT_EQ(Pen.Width, 1);
    // What the reset leaves alone.
    EXPECT_EQ(DefaultForeground, 2);
    EXPECT_EQ(DimMode, 2);
    EXPECT_EQ(SavedCursor.Column, 4);
    EXPECT_EQ(SavedCursor.Row, 6);
    EXPECT_EQ(BellCount, 5);
}

TEST_F(ScreenTest, SeventeenBellsWaitAsSixteen)
{
    FeedRing(std::string(17, '\a'));
    EXPECT_EQ(BellCount, 16);
    EXPECT_EQ(LastCharOut, 7);
    EXPECT_FALSE(CursorMoved);
    EXPECT_EQ(Cursor.Column, 1);
    EXPECT_EQ(Cursor.Row, 1);
    EXPECT_EQ(RowText(1), "");
}

TEST_F(ScreenTest, InvalidDirectionsChangeNothing)
{
    std::vector<std::string> messages;
    TDialogAnswers answers;
    answers.message = [&](const std::string& m) { messages.push_back(m); };
    SetDialogAnswers(answers);
    FillRows();
    const QImage before = TextLayer.Image();
    uint8_t text[24][80];
    memcpy(text, ScreenText, sizeof text);

    ScrollRows(1, 1, 80, 24, 0);
    ScrollRows(3, 2, 50, 20, 2);
    ShiftCells(1, 80, 5, 0);
    ShiftCells(1, 80, 5, -2);
    const std::string scroll = "\r      invalid screen scroll value (+1,-1 required)      \r";
    const std::string shift = "\r      invalid line scroll value (+1,-1 required)      \r";
    EXPECT_EQ(messages, (std::vector<std::string>{scroll, scroll, shift, shift}));
    EXPECT_EQ(TextLayer.Image(), before);
    EXPECT_EQ(memcmp(text, ScreenText, sizeof text), 0);
}

// Scrolls and shifts against a model that moves the pixels one by one.
struct TScreenModel {
    QImage img;
    uint8_t text[24][80];

    void CopyCells(int fromCol, int fromRow, int toCol, int toRow)
    {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                img.setPixel((toCol - 1) * W + x, (toRow - 1) * H + y,
                             img.pixel((fromCol - 1) * W + x, (fromRow - 1) * H + y));
        text[toRow - 1][toCol - 1] = text[fromRow - 1][fromCol - 1];
    }
    void Blank(int col, int row, QRgb colour)
    {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                img.setPixel((col - 1) * W + x, (row - 1) * H + y, colour);
        text[row - 1][col - 1] = ' ';
    }
    void Scroll(int x1, int y1, int x2, int y2, int dir, QRgb bg)
    {
        if (x2 < x1)
            std::swap(x1, x2);
        if (y2 < y1)
            std::swap(y1, y2);
        x1 = std::clamp(x1, 1, 80), x2 = std::clamp(x2, 1, 80);
        y1 = std::clamp(y1, 1, 24), y2 = std::clamp(y2, 1, 24);
        if (dir > 0)
            for (int r = y1; r < y2; ++r)
                for (int c = x1; c <= x2; ++c)
                    CopyCells(c, r + 1, c, r);
        else
            for (int r = y2; r > y1; --r)
                for (int c = x1; c <= x2; ++c)
                    CopyCells(c, r - 1, c, r);
        for (int c = x1; c <= x2; ++c)
            Blank(c, dir > 0 ? y2 : y1, bg);
    }
    void Shift(int x1, int x2, int row, int dir, QRgb bg)
    {
        if (x2 < x1)
            std::swap(x1, x2);
        x1 = std::clamp(x1, 1, 80), x2 = std::clamp(x2, 1, 80);
        row = std::clamp(row, 1, 24);
        if (dir < 0)
            for (int c = x1; c < x2; ++c)
                CopyCells(c + 1, row, c, row);
        else
            for (int c = x2; c > x1; --c)
                CopyCells(c - 1, row, c, row);
        Blank(dir < 0 ? x2 : x1, row, bg);
    }
};

TEST_F(ScreenTest, ScrollAndShiftMovePixelsLikeAHandCopy)
{
    // Rows in different colours, so that a row in the wrong place shows.
    for (int r = 1; r <= 24; ++r) {
        TextAttributes.Foreground = r % 8;
        TextAttributes.Background = (r / 3) % 8;
        CursorTo(1, r);
        Feed(FillText(r));
    }
    TScreenModel model;
    model.img = TextLayer.Image();
    memcpy(model.text, ScreenText, sizeof model.text);

    const struct {
        char kind; // 'R' ScrollRows, 'S' ShiftCells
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
        TextAttributes.Background = op.bg;
        const QRgb bg = Pal(op.bg);
        if (op.kind == 'R') {
            ScrollRows(op.a, op.b, op.c, op.d, op.dir);
            model.Scroll(op.a, op.b, op.c, op.d, op.dir, bg);
        } else {
            ShiftCells(op.a, op.b, op.c, op.dir);
            model.Shift(op.a, op.b, op.c, op.dir, bg);
        }
        ASSERT_EQ(TextLayer.Image(), model.img) << "step " << step;
        ASSERT_EQ(memcmp(ScreenText, model.text, sizeof model.text), 0) << "step " << step;
    }
}

TEST_F(ScreenTest, ClearingOneLayerLeavesTheOther)
{
    Feed("some text\r\nand more");
    SetInk(0, 255, 0, 1);
    DrawLine(0, 5, 300, 5);
    PresentGraphicsLayer();
    const QImage graphics = GraphicsLayer.copy();
    ASSERT_FALSE(Solid(graphics, qRgb(0, 0, 0)));

    // "text layer"
    ClearCells(1, 1, 80, 24);
    EXPECT_EQ(RowText(1), "");
    EXPECT_EQ(RowText(2), "");
    EXPECT_TRUE(Solid(TextLayer.Image(), Pal(0)));
    EXPECT_EQ(Cursor.Column, 9);
    EXPECT_EQ(Cursor.Row, 2);
    EXPECT_EQ(GraphicsLayer, graphics);
    EXPECT_TRUE(GraphicsLayerVisible);

    // "graphics layer"
    Feed("\rkept");
    const QImage text = TextLayer.Image();
    ClearGraphicsLayer();
    EXPECT_TRUE(Solid(GraphicsLayer, qRgb(0, 0, 0)));
    EXPECT_FALSE(GraphicsLayerVisible);
    EXPECT_EQ(Pen.Colour, 0x00FF00u);
    EXPECT_EQ(TextLayer.Image(), text);
    EXPECT_EQ(RowText(2), "kept");
}

} // namespace
