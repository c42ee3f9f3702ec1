// The screen as a model: what it records of its own changes for the display that draws it,
// and runs of text shown as the same bytes one at a time would be.
#include "vt/screen.h"

#include "common/clock.h"
#include "common/testevents.h"
#include "vt/history.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Changes = std::array<ChangedColumns, ScreenRows>;

// The changed columns as "row:from-to" for every row that changed.
std::vector<std::string> changedRows(const Changes& changes)
{
    std::vector<std::string> rows;
    for (int r = 1; r <= ScreenRows; ++r)
        if (changes[size_t(r - 1)].from != 0)
            rows.push_back(std::to_string(r) + ":" + std::to_string(changes[size_t(r - 1)].from) + "-" +
                           std::to_string(changes[size_t(r - 1)].to));
    return rows;
}

std::vector<std::string> everyRow()
{
    std::vector<std::string> rows;
    for (int r = 1; r <= ScreenRows; ++r)
        rows.push_back(std::to_string(r) + ":1-80");
    return rows;
}

void putText(Screen& screen, const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const size_t n = screen.putText(reinterpret_cast<const uint8_t*>(text.data()) + i, text.size() - i);
        if (n == 0)
            screen.putChar(uint8_t(text[i++]));
        else
            i += n;
    }
}

// A display reading the changes sees exactly the cells it must draw anew, in the places
// they have after the rows that moved; a scroll of one region in one direction comes as
// one move, anything else as changed cells.
TEST(ScreenChanges, WhatADisplayMustDrawAfterEachKindOfChange)
{
    struct Case {
        const char* what;
        void (*act)(Screen&);
        std::optional<ScreenScroll> scroll;
        std::vector<std::string> changed;
    } cases[] = {
        {"one character", [](Screen& s) { s.cursorTo(5, 3), s.putChar('x'); }, {}, {"3:5-5"}},
        {"a run of text", [](Screen& s) { s.cursorTo(70, 2), putText(s, "abcdefghijklmn"); }, {}, {"2:70-80", "3:1-3"}},
        {"an erase", [](Screen& s) { s.clearCells(10, 4, 20, 6); }, {}, {"4:10-20", "5:10-20", "6:10-20"}},
        {"a line feed on the last row", [](Screen& s) { s.cursorTo(1, 24), s.putChar('a'), s.putChar('\n'); },
         ScreenScroll{1, 24, 1}, {"23:1-1", "24:1-80"}},
        // The rows that came in blank move up with the rest, and are drawn whole.
        {"three lines", [](Screen& s) { s.cursorTo(1, 24), putText(s, "a\r\nb\r\nc\r\n"); }, ScreenScroll{1, 24, 3},
         {"21:1-1", "22:1-80", "23:1-80", "24:1-80"}},
        {"a region scrolled down", [](Screen& s) { s.scrollRows(1, 5, 80, 10, ScrollDirection::Down); },
         ScreenScroll{5, 10, -1}, {"5:1-80"}},
        {"two regions: drawn, not moved",
         [](Screen& s) {
             s.scrollRows(1, 5, 80, 10, ScrollDirection::Up);
             s.scrollRows(1, 12, 80, 20, ScrollDirection::Up);
         },
         {}, [] {
             std::vector<std::string> rows;
             for (int r = 5; r <= 10; ++r)
                 rows.push_back(std::to_string(r) + ":1-80");
             for (int r = 12; r <= 20; ++r)
                 rows.push_back(std::to_string(r) + ":1-80");
             return rows;
         }()},
        {"up then down: drawn, not moved",
         [](Screen& s) {
             s.scrollRows(1, 1, 80, 24, ScrollDirection::Up);
             s.scrollRows(1, 1, 80, 24, ScrollDirection::Down);
         },
         {}, [] {
             std::vector<std::string> rows;
             for (int r = 1; r <= 24; ++r)
                 rows.push_back(std::to_string(r) + ":1-80");
             return rows;
         }()},
        {"part of the width: drawn, not moved", [](Screen& s) { s.scrollRows(10, 2, 30, 4, ScrollDirection::Up); },
         {}, {"2:10-30", "3:10-30", "4:10-30"}},
        {"a character then its row moves up", [](Screen& s) {
             s.cursorTo(7, 10), s.putChar('q');
             s.scrollRows(1, 1, 80, 24, ScrollDirection::Up);
         }, ScreenScroll{1, 24, 1}, {"9:7-7", "24:1-80"}},
        {"a shift within a row", [](Screen& s) { s.shiftCells(5, 80, 7, ShiftDirection::Right); }, {}, {"7:5-80"}},
        // The other screen is drawn whole; a scroll of the screen left behind is no move.
        {"to the alternate screen after a scroll",
         [](Screen& s) { s.cursorTo(1, 24), putText(s, "a\n"), s.setAlternateScreen(true); }, {}, everyRow()},
        {"a scroll after the switch is drawn, not moved",
         [](Screen& s) { s.setAlternateScreen(true), s.cursorTo(1, 24), putText(s, "a\n"); }, {}, everyRow()},
        {"switching to the screen shown changes nothing", [](Screen& s) { s.setAlternateScreen(false), s.putChar('x'); },
         {}, {"1:1-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen screen;
        c.act(screen);
        const std::optional<ScreenScroll> scroll = screen.takeScroll();
        ASSERT_EQ(scroll.has_value(), c.scroll.has_value());
        if (scroll) {
            EXPECT_EQ(scroll->top, c.scroll->top);
            EXPECT_EQ(scroll->bottom, c.scroll->bottom);
            EXPECT_EQ(scroll->rows, c.scroll->rows);
        }
        EXPECT_TRUE(screen.changed());
        EXPECT_EQ(changedRows(screen.takeChanges()), c.changed);
        // Taken is forgotten.
        EXPECT_FALSE(screen.changed());
        EXPECT_FALSE(screen.takeScroll());
        EXPECT_TRUE(changedRows(screen.takeChanges()).empty());
    }
}

// More line feeds in one go than the region has rows: nothing of the old rows is left to
// move, so the region is drawn anew.
TEST(ScreenChanges, AScrollLongerThanTheRegionIsDrawnAnew)
{
    Screen screen;
    screen.scrollRegion() = {5, 8};
    screen.cursorTo(1, 8);
    putText(screen, "1\n2\n3\n");
    ASSERT_TRUE(screen.takeScroll().has_value());
    screen.takeChanges();
    putText(screen, "4\n5\n6\n7\n");
    EXPECT_FALSE(screen.takeScroll().has_value());
    EXPECT_EQ(changedRows(screen.takeChanges()), (std::vector<std::string>{"5:1-80", "6:1-80", "7:1-80", "8:1-80"}));
}

// Whole-row scrolls move no cell, only which row is where; the cells must still read in
// order, whatever the scrolls before.
TEST(ScreenChanges, RowsReadInOrderAfterManyScrolls)
{
    Screen screen;
    for (int n = 0; n < 100; ++n) {
        screen.cursorTo(1, 24);
        putText(screen, "line " + std::to_string(n) + "\n");
        if (n % 7 == 0)
            screen.scrollRows(1, 3, 80, 20, n % 2 ? ScrollDirection::Up : ScrollDirection::Down);
    }
    screen.scrollRegion() = {1, 24};
    for (int n = 0; n < 24; ++n) {
        screen.cursorTo(1, 24);
        putText(screen, "last " + std::to_string(n) + "\n");
    }
    for (int r = 1; r <= 23; ++r)
        EXPECT_EQ(screen.rowText(r).substr(0, 8), ("last " + std::to_string(r) + "   ").substr(0, 8)) << "row " << r;
}

// A run of text is the same bytes put one at a time: the cells, the cursor, the last
// character and what goes to the log.
TEST(ScreenText, ARunIsItsBytesOneByOne)
{
    const CharacterSets lineDrawing{CharacterSet::DecGraphics, CharacterSet::Ascii, false};
    const CharacterSets shiftedLineDrawing{CharacterSet::Ascii, CharacterSet::DecGraphics, true};
    const struct {
        const char* what;
        int column, row;
        bool insert;
        std::string text;
        bool autowrap = true;
        CharacterSets sets{};
    } cases[] = {
        {"within a row", 5, 3, false, "hello"},
        {"to the last column", 70, 3, false, "0123456789"},
        {"across the last column", 70, 3, false, "0123456789ABCDEF"},
        {"from a pending wrap on the last row", 75, 24, false, std::string(200, 'w')},
        {"in insert mode", 10, 5, true, "inserted text"},
        {"without autowrap, to the last column", 71, 3, false, "0123456789", false},
        {"without autowrap, across the last column", 70, 3, false, "0123456789ABCDEF", false},
        {"without autowrap, from the last column", 80, 3, false, "xyz", false},
        {"without autowrap, in insert mode", 75, 3, true, "0123456789", false},
        {"line drawing across the last column", 72, 23, false, "lqqqqwqqqqk x_`~ ABC", true, lineDrawing},
        {"line drawing shifted in", 1, 3, false, "tqqnqqu", true, shiftedLineDrawing},
        {"line drawing in insert mode", 10, 3, true, "xqx", true, lineDrawing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedEvents runEvents, byteEvents;
        Screen run(&runEvents), bytes(&byteEvents);
        for (Screen* s : {&run, &bytes}) {
            s->cursorTo(1, c.row);
            for (int i = 0; i < 80; ++i)
                s->putChar(uint8_t('a' + i % 26));
            s->cursorTo(c.column, c.row);
            s->setInsertMode(c.insert);
            s->setAutowrap(c.autowrap);
            s->setCharacterSets(c.sets);
            s->attributes().foreground = 3;
            s->attributes().style = StyleUnderline;
        }
        runEvents.shown.clear();
        byteEvents.shown.clear();
        const size_t took = run.putText(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
        EXPECT_EQ(took, c.text.size());
        for (char ch : c.text)
            bytes.putChar(uint8_t(ch));
        for (int r = 1; r <= ScreenRows; ++r)
            for (int col = 1; col <= ScreenColumns; ++col)
                ASSERT_EQ(run.cell(col, r), bytes.cell(col, r)) << "cell " << col << "," << r;
        EXPECT_EQ(run.cursor(), bytes.cursor());
        EXPECT_EQ(run.lastChar(), bytes.lastChar());
        EXPECT_EQ(runEvents.shown, byteEvents.shown);
    }
    // A run stops at the first byte that is not printable ASCII.
    Screen screen;
    const std::string mixed = "abc\r\ndef";
    EXPECT_EQ(screen.putText(reinterpret_cast<const uint8_t*>(mixed.data()), mixed.size()), 3u);
    const uint8_t high[] = {0xB0, 'a'};
    EXPECT_EQ(screen.putText(high, 2), 0u);
}

} // namespace

namespace {

// Rows leave the top into the history only when the whole main screen scrolls: not a
// smaller region (a full-screen program's own business), not the alternate screen. Each
// keeps the time its line was completed.
TEST(ScreenHistory, KeepsWhatScrollsOffTheWholeMainScreen)
{
    History history;
    Screen screen;
    screen.setHistory(&history);
    setTestWallClock(1700000000000);
    auto line = [&](const std::string& text) {
        putText(screen, text);
        screen.putChar('\r');
        screen.putChar('\n');
    };
    screen.cursorTo(1, 1);
    for (int i = 1; i <= 30; ++i) {
        setTestWallClock(1700000000000 + i);
        line("boot " + std::to_string(i));
    }
    // 30 lines from row 1: the first 7 went up (row 24 is the new, empty one).
    ASSERT_EQ(history.size(), 7u);
    for (size_t k = 0; k < 7; ++k) {
        std::string row;
        for (int c = 0; c < 7; ++c)
            row += char(history.row(k)[c].ch);
        EXPECT_EQ(row, "boot " + std::to_string(k + 1) + (k + 1 < 10 ? " " : "")) << k;
        EXPECT_EQ(history.completedAt(k), 1700000000000 + int64_t(k + 1));
    }
    EXPECT_EQ(screen.rowCompletedAt(23), 1700000000030) << "the screen's own completed row";
    EXPECT_EQ(screen.rowCompletedAt(24), 0) << "the line being written";

    // A smaller region scrolls: nothing is kept.
    screen.scrollRegion() = {5, 20};
    screen.cursorTo(1, 20);
    for (int i = 0; i < 10; ++i)
        line("region");
    EXPECT_EQ(history.size(), 7u);
    screen.scrollRegion() = {1, ScreenRows};

    // The alternate screen scrolls: nothing is kept, and the main screen is as it was.
    screen.setAlternateScreen(true);
    screen.cursorTo(1, ScreenRows);
    for (int i = 0; i < 40; ++i)
        line("alternate");
    EXPECT_EQ(history.size(), 7u);
    screen.setAlternateScreen(false);
    EXPECT_EQ(screen.rowCompletedAt(23), 1700000000030);

    // Back on the main screen, whole-screen scrolls are kept again.
    screen.cursorTo(1, ScreenRows);
    line("more");
    EXPECT_EQ(history.size(), 8u);
    setTestWallClock(0);
}

} // namespace

// A cell packed in one store holds what its fields say, at their extremes too.
TEST(CellLayout, PackedIsTheSameAsFieldByField)
{
    const struct {
        char32_t ch;
        uint32_t foreground, background, style;
    } cases[] = {{U' ', 7, 0, 0}, {0x10FFFF, 15, 15, 3}, {Cell::WideTail, 0, 15, 1}, {U'\u65e5', 9, 4, 2}};
    for (const auto& c : cases) {
        Cell fields;
        fields.ch = c.ch;
        fields.foreground = c.foreground;
        fields.background = c.background;
        fields.style = c.style;
        EXPECT_EQ(Cell::packed(c.ch, c.foreground, c.background, c.style), fields) << std::hex << uint32_t(c.ch);
    }
}
