#include "vt/history.h"

#include <algorithm>

void History::push(const Cell (&cells)[ScreenColumns], int64_t completedAt)
{
    if (m_capacity == 0)
        return;
    size_t target;
    if (m_size < m_capacity) {
        target = slot(m_size);
        // The whole budget is reserved at once, so growing never copies what is kept;
        // the system gives the pages only as they are written.
        if (m_rows.capacity() == 0) {
            m_rows.reserve(m_capacity * ScreenColumns);
            m_times.reserve(m_capacity);
        }
        if (m_rows.size() < (target + 1) * ScreenColumns) {
            m_rows.resize((target + 1) * ScreenColumns);
            m_times.resize(target + 1);
        }
        ++m_size;
    } else {
        // Full: the oldest row makes room.
        target = m_first;
        m_first = (m_first + 1) % m_capacity;
    }
    std::copy(std::begin(cells), std::end(cells), m_rows.begin() + ptrdiff_t(target * ScreenColumns));
    m_times[target] = completedAt;
}

void History::clear()
{
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_times.clear();
    m_times.shrink_to_fit();
    m_first = 0;
    m_size = 0;
}
