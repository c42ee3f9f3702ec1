#pragma once
#include "common/screengeometry.h"
#include "vt/screen.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The rows that scrolled off the top of the screen, oldest dropped first, up to a fixed
// number of rows. Each row keeps the wall-clock time at which it was completed (the cursor
// left it), or 0 when that is not known, and whether the autowrap continued its line on
// the next row. A row may instead be a marker: a line of text of the terminal's own
// (where a connection began), which is no part of what was received.
//
// A row is kept as compactly as it allows: the blank cells at its end are not kept, and a
// row of ASCII characters is kept as runs of one attribute, a byte a character, so a
// line of a boot log costs its length rather than 80 full cells. Other rows (wide
// characters, characters beyond ASCII, clusters) keep their cells as they are.
class History {
public:
    static constexpr size_t DefaultCapacity = 10000;
    explicit History(size_t capacity = DefaultCapacity) : m_capacity(capacity) {}

    // A row leaving the top of the screen.
    void push(const Cell (&cells)[ScreenColumns], int64_t completedAt, bool continued = false);
    // A marker line, after the rows pushed so far.
    void pushMarker(const std::string& text, int64_t at);
    void clear();

    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    // Row 0 is the oldest kept: its cells, the blanks at its end restored.
    std::array<Cell, ScreenColumns> row(size_t index) const;
    int64_t completedAt(size_t index) const { return m_rows[slot(index)].completedAt; }
    // The line goes on in the next row (the screen wrapped it there).
    bool continued(size_t index) const { return m_rows[slot(index)].continued; }
    // A marker's text (UTF-8); null for a row of cells.
    const std::string* marker(size_t index) const;
    // The memory the kept rows take, their bookkeeping included.
    size_t bytesUsed() const;

private:
    struct Row {
        std::string data; // runs of ASCII, or the cells' bytes as they are
        int64_t completedAt = 0;
        bool continued = false;
        bool cells = false; // data holds whole cells
    };
    size_t slot(size_t index) const { return (m_first + index) % m_capacity; }
    // The slot the next row goes to, the oldest making room when it is full.
    size_t takeSlot();

    size_t m_capacity;
    std::vector<Row> m_rows; // grows to capacity rows, then is reused from the oldest
    std::unordered_map<size_t, std::string> m_markers; // by slot: few, one per connection
    size_t m_first = 0; // slot of the oldest row
    size_t m_size = 0;
};
