#pragma once
#include "common/screengeometry.h"
#include "vt/screen.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The rows that scrolled off the top of the screen, oldest dropped first, in a fixed
// budget of rows allocated as it fills. Each row keeps the wall-clock time at which it was
// completed (the cursor left it), or 0 when that is not known, and whether the autowrap
// continued its line on the next row. A row may instead be a marker: a line of text of
// the terminal's own (where a connection began), which is no part of what was received.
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
    // Row 0 is the oldest kept.
    const Cell* row(size_t index) const { return m_rows.data() + slot(index) * ScreenColumns; }
    int64_t completedAt(size_t index) const { return m_times[slot(index)]; }
    // The line goes on in the next row (the screen wrapped it there).
    bool continued(size_t index) const { return m_continued[slot(index)]; }
    // A marker's text (UTF-8); null for a row of cells.
    const std::string* marker(size_t index) const;
    // The memory the rows take, allocated or not yet: the budget.
    static constexpr size_t bytesPerRow() { return sizeof(Cell) * ScreenColumns + sizeof(int64_t) + 1; }

private:
    size_t slot(size_t index) const { return (m_first + index) % m_capacity; }
    // The slot the next row goes to, the oldest making room when it is full.
    size_t takeSlot();

    size_t m_capacity;
    std::vector<Cell> m_rows;     // grows to capacity rows, then is reused from the oldest
    std::vector<int64_t> m_times;
    std::vector<bool> m_continued;
    std::unordered_map<size_t, std::string> m_markers; // by slot: few, one per connection
    size_t m_first = 0;           // slot of the oldest row
    size_t m_size = 0;
};
