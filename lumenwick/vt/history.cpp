/*
 * Keeps the rows in a ring of slots laid end to end in flat vectors. push() and pushMarker() both
 * take a slot from takeSlot() and then overwrite it, and readers turn an index counted from the
 * oldest row into a slot, so m_first and m_size must stay in step with the vectors.
 */
#include "vt/history.h"

#include <algorithm>

size_t History::takeSlot()
{
    size_t target;
    if (m_size < m_capacity) {
        // m_first is still 0 while the ring fills, so this is the slot just past the newest row.
        target = slot(m_size);
        // The whole budget is reserved at once, so growing never copies what is kept;
        // the system gives the pages only as they are written.
        if (m_rows.capacity() == 0) {
            m_rows.reserve(m_capacity * ScreenColumns);
            m_times.reserve(m_capacity);
            m_continued.reserve(m_capacity);
        }
        if (m_rows.size() < (target + 1) * ScreenColumns) {
            m_rows.resize((target + 1) * ScreenColumns);
            m_times.resize(target + 1);
            m_continued.resize(target + 1);
        }
        ++m_size;
    } else {
        // Full: the oldest row makes room.
        target = m_first;
        // With capacity 5, the sixth push reuses slot 0 and the oldest row is then in slot 1.
        m_first = (m_first + 1) % m_capacity;
    }
    // A reused slot may still carry an old marker, which would make the new row read as one.
    if (!m_markers.empty())
        m_markers.erase(target);
    return target;
}

void History::push(const Cell (&cells)[ScreenColumns], int64_t completedAt, bool continued)
{
    // slot() divides by the capacity, so zero must not get past here.
    if (m_capacity == 0)
        return;
    const size_t target = takeSlot();
    std::copy(std::begin(cells), std::end(cells), m_rows.begin() + ptrdiff_t(target * ScreenColumns));
    m_times[target] = completedAt;
    m_continued[target] = continued;
}

void History::pushMarker(const std::string& text, int64_t at)
{
    if (m_capacity == 0)
        return;
    const size_t target = takeSlot();
    std::fill_n(m_rows.begin() + ptrdiff_t(target * ScreenColumns), ScreenColumns, Cell());
    m_times[target] = at;
    m_continued[target] = false;
    m_markers[target] = text;
}

const std::string* History::marker(size_t index) const
{
    if (m_markers.empty())
        return nullptr;
    const auto found = m_markers.find(slot(index));
    return found == m_markers.end() ? nullptr : &found->second;
}

void History::clear()
{
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_times.clear();
    m_times.shrink_to_fit();
    m_continued.clear();
    m_continued.shrink_to_fit();
    m_markers.clear();
    m_first = 0;
    m_size = 0;
}
