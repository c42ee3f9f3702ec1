// The history of rows that scrolled off the top: oldest dropped first at its capacity,
// each row with the time it was completed.
#include "vt/history.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pads the text with blanks to the full width; text beyond ScreenColumns is cut off.
void rowOf(Cell (&cells)[ScreenColumns], const std::string& text)
{
    for (int c = 0; c < ScreenColumns; ++c)
        cells[c] = Cell{uint8_t(size_t(c) < text.size() ? text[size_t(c)] : ' '), 7, 0, 0};
}

std::string textOf(const Cell* cells)
{
    std::string s;
    for (int c = 0; c < ScreenColumns; ++c)
        s += char(cells[c].ch);
    // For an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole string is
    // erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

TEST(History, KeepsTheNewestRowsUpToItsCapacity)
{
    struct Case {
        size_t capacity;
        int pushed;
    } cases[] = {{5, 3}, {5, 5}, {5, 6}, {5, 23}, {10000, 10001}};
    // The cases cover a history partly filled, exactly full, one over, and wrapped several times.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << " rows, " << c.pushed << " pushed");
        History history(c.capacity);
        Cell cells[ScreenColumns];
        for (int i = 1; i <= c.pushed; ++i) {
            rowOf(cells, "row " + std::to_string(i));
            // The time is derived from the row's number, so a row paired with another row's time
            // shows up below.
            history.push(cells, 1000 + i);
        }
        const size_t kept = std::min(size_t(c.pushed), c.capacity);
        ASSERT_EQ(history.size(), kept);
        // 23 pushed into 5 rows gives 23 - 5 + 1 = 19, so rows 19 to 23 must remain.
        const int first = c.pushed - int(kept) + 1; // the oldest that stays
        for (size_t k = 0; k < kept; ++k) {
            EXPECT_EQ(textOf(history.row(k)), "row " + std::to_string(first + int(k))) << "row " << k;
            EXPECT_EQ(history.completedAt(k), 1000 + first + int(k));
        }
    }
}

TEST(History, ClearEmptiesItAndItFillsAgain)
{
    History history(3);
    Cell cells[ScreenColumns];
    // Seven rows into three slots leave the oldest in slot 1, so clear() meets a ring that has
    // already wrapped.
    for (int i = 0; i < 7; ++i) {
        rowOf(cells, "before " + std::to_string(i));
        history.push(cells, i);
    }
    history.clear();
    EXPECT_EQ(history.size(), 0u);
    rowOf(cells, "after");
    history.push(cells, 42);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(textOf(history.row(0)), "after");
    EXPECT_EQ(history.completedAt(0), 42);
}

} // namespace
