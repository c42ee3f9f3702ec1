/*
 * Keeps one flag per column and finds the neighbouring stop by scanning outwards from the column
 * given, which may itself lie off the screen.
 */
#include "vt/tabstops.h"

#include <algorithm>
#include <iterator>

void TabStops::reset()
{
    // Column 1 passes the modulo test too, so it is excluded explicitly; before() falls back to it
    // anyway.
    for (int c = 0; c <= ScreenColumns; ++c)
        m_stops[c] = c > 1 && (c - 1) % 8 == 0;
}

int TabStops::after(int column) const
{
    for (int c = std::max(column + 1, 1); c <= ScreenColumns; ++c)
        if (m_stops[c])
            return c;
    return 0;
}

int TabStops::before(int column) const
{
    for (int c = std::min(column - 1, ScreenColumns); c > 1; --c)
        if (m_stops[c])
            return c;
    return 1;
}

void TabStops::set(int column) { m_stops[std::clamp(column, 1, ScreenColumns)] = true; }

void TabStops::clear(int column) { m_stops[std::clamp(column, 1, ScreenColumns)] = false; }

void TabStops::clearAll() { std::fill(std::begin(m_stops), std::end(m_stops), false); }
