// The history of rows that scrolled off the top: oldest dropped first at its capacity,
// each row with the time it was completed.
#include "vt/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Pads the text with spaces in the default attributes, the same word as Cell(), so push() drops
// the padding as trailing blanks and row() has to restore it.
void rowOf(Cell (&cells)[ScreenColumns], const std::string& text)
{
    for (int c = 0; c < ScreenColumns; ++c)
        cells[c] = Cell{uint8_t(size_t(c) < text.size() ? text[size_t(c)] : ' '), 7, 0, 0};
}

// Narrows each character to a char, so it suits ASCII rows only; colours and styles are not looked
// at.
std::string textOf(const Cell* cells)
{
    std::string s;
    for (int c = 0; c < ScreenColumns; ++c)
        s += char(cells[c].ch);
    // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // string is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

TEST(History, KeepsTheNewestRowsUpToItsCapacity)
{
    // Below capacity, exactly full, one row past it, several times round the ring, and one past
    // the default capacity.
    struct Case {
        size_t capacity;
        int pushed;
    } cases[] = {{5, 3}, {5, 5}, {5, 6}, {5, 23}, {10000, 10001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << " rows, " << c.pushed << " pushed");
        History history(c.capacity);
        Cell cells[ScreenColumns];
        for (int i = 1; i <= c.pushed; ++i) {
            rowOf(cells, "row " + std::to_string(i));
            history.push(cells, 1000 + i);
        }
        const size_t kept = std::min(size_t(c.pushed), c.capacity);
        ASSERT_EQ(history.size(), kept);
        // With capacity 5 and 23 pushed, 23 - 5 + 1 = 19: rows 19 to 23 stay.
        const int first = c.pushed - int(kept) + 1; // the oldest that stays
        for (size_t k = 0; k < kept; ++k) {
            EXPECT_EQ(textOf(history.row(k).data()), "row " + std::to_string(first + int(k))) << "row " << k;
            EXPECT_EQ(history.completedAt(k), 1000 + first + int(k));
        }
    }
}

TEST(History, ClearEmptiesItAndItFillsAgain)
{
    History history(3);
    Cell cells[ScreenColumns];
    // Seven rows into three slots leave the oldest at slot 4 % 3 = 1, so clear() has to reset the
    // ring's start as well as its size.
    for (int i = 0; i < 7; ++i) {
        rowOf(cells, "before " + std::to_string(i));
        history.push(cells, i);
    }
    history.clear();
    EXPECT_EQ(history.size(), 0u);
    rowOf(cells, "after");
    history.push(cells, 42);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(textOf(history.row(0).data()), "after");
    EXPECT_EQ(history.completedAt(0), 42);
}

// A row comes back as it went in, cell for cell, however it was kept: runs of ASCII, or
// its cells as they are, and the blanks at its end restored.
TEST(History, KeepsEveryRowExactly)
{
    // The cast through uint8_t keeps a char above 0x7F from being sign-extended into the attribute
    // bits.
    const auto text = [](Cell* cells, int from, const std::string& s, uint32_t fg, uint32_t bg, uint32_t style) {
        for (size_t i = 0; i < s.size(); ++i)
            cells[from + int(i)] = Cell::packed(char32_t(uint8_t(s[i])), fg, bg, style);
    };
    std::vector<std::pair<std::string, std::array<Cell, ScreenColumns>>> rows;
    const auto add = [&](const std::string& what, const std::function<void(Cell*)>& make) {
        std::array<Cell, ScreenColumns> cells;
        cells.fill(Cell());
        make(cells.data());
        rows.emplace_back(what, cells);
    };
    // Nothing is left after the trim, so the row is stored with no data and comes back from the
    // blanks alone.
    add("empty", [](Cell*) {});
    add("a boot log line", [&](Cell* c) { text(c, 0, "[    0.000000] Linux version 6.1.0 (gcc 12.2.0)", 7, 0, 0); });
    add("three colours", [&](Cell* c) {
        text(c, 0, "[  OK  ]", 2, 0, 1);
        text(c, 8, " Started ", 7, 0, 0);
        text(c, 17, "udev", 15, 4, 2);
    });
    // A blank with background 1 differs from Cell(), so the trim must leave all 80 columns: two
    // runs, 3 + 6 + 3 + 74 = 86 bytes.
    add("blanks of a colour at the end (an erase in a colour)", [&](Cell* c) {
        text(c, 0, "status", 7, 0, 0);
        text(c, 6, std::string(74, ' '), 7, 1, 0);
    });
    // The run stops at 79 cells, three past the last whole group of four.
    add("all 80 columns, the last one bold", [&](Cell* c) {
        text(c, 0, std::string(79, '#'), 3, 5, 0);
        text(c, 79, "!", 3, 5, 1);
    });
    // 80 runs of one cell take 80 * 4 = 320 bytes, no smaller than the cells, so the row is kept
    // as cells; this also fills push()'s buffer exactly.
    add("every cell its own colour", [&](Cell* c) {
        for (int i = 0; i < ScreenColumns; ++i)
            text(c, i, "x", uint32_t(i % 16), uint32_t((i / 16) % 16), 0);
    });
    add("a blank in the middle, then text", [&](Cell* c) { text(c, 70, "end", 7, 0, 0); });
    add("beyond ASCII and a wide character", [&](Cell* c) {
        text(c, 0, "caf", 7, 0, 0);
        c[3] = Cell::packed(0xE9, 7, 0, 0);
        c[4] = Cell::packed(0x4E2D, 7, 0, 0);
        // packed() has no argument for the wide bit, so it is set afterwards.
        c[4].wide = 1;
        c[5] = Cell::packed(Cell::WideTail, 7, 0, 0);
    });
    // Runs are given up at column 14, after characters were already taken; the whole row must then
    // be stored as cells from column 0.
    add("beyond ASCII late in the row, and a colour inside a group of four", [&](Cell* c) {
        text(c, 0, "temperature 21", 7, 0, 0);
        c[14] = Cell::packed(0xB0, 7, 0, 0);
        text(c, 15, "C, fan ", 7, 0, 0);
        text(c, 22, "on", 2, 0, 1);
    });
    add("control pictures' bytes below a space", [&](Cell* c) { text(c, 0, "\x01\x7f", 7, 0, 0); });

    // One slot more than the rows, for the marker: the history ends exactly full with nothing
    // dropped yet.
    History history(rows.size() + 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        Cell cells[ScreenColumns];
        std::copy(rows[i].second.begin(), rows[i].second.end(), cells);
        history.push(cells, int64_t(i), i % 2 == 1);
    }
    history.pushMarker("-- connected --", 99);
    ASSERT_EQ(history.size(), rows.size() + 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].first);
        EXPECT_EQ(history.row(i), rows[i].second);
        EXPECT_EQ(history.completedAt(i), int64_t(i));
        EXPECT_EQ(history.continued(i), i % 2 == 1);
        EXPECT_EQ(history.marker(i), nullptr);
    }
    ASSERT_NE(history.marker(rows.size()), nullptr);
    EXPECT_EQ(*history.marker(rows.size()), "-- connected --");

    // Full, the oldest slots are reused for rows of another kind: still exact.
    for (size_t i = 0; i < rows.size(); ++i) {
        Cell cells[ScreenColumns];
        // Reverse order gives each reused slot a different row from the one it held, so leftover
        // data or a stale storage form would show.
        const auto& other = rows[rows.size() - 1 - i].second;
        std::copy(other.begin(), other.end(), cells);
        history.push(cells, 0);
    }
    // The marker is now the oldest at index 0, hence i + 1.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(history.row(i + 1), rows[rows.size() - 1 - i].second) << rows[rows.size() - 1 - i].first;
}

// 10,000 rows of a boot log (lines of 20 to 75 columns, a colour change in some) cost well
// under the 80 full cells a row that the history once took.
TEST(History, ABootLogCostsItsLengthNotFullRows)
{
    History history;
    for (int i = 0; i < int(History::DefaultCapacity); ++i) {
        Cell cells[ScreenColumns];
        std::fill(std::begin(cells), std::end(cells), Cell());
        // Since 37 and 56 share no factor, every length from 20 to 75 occurs.
        const int length = 20 + (i * 37) % 56;
        for (int c = 0; c < length; ++c)
            cells[c] = Cell::packed(char32_t('a' + (i + c) % 26), i % 3 == 0 && c < 8 ? 2 : 7, 0, 0);
        history.push(cells, i);
    }
    const size_t fullRows = History::DefaultCapacity * ScreenColumns * sizeof(Cell);
    EXPECT_LT(history.bytesUsed(), fullRows / 2) << history.bytesUsed() << " bytes";
}

} // namespace
