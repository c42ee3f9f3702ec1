/*
 * Starts with each screen row on its own slot; turning rows 1..3 up makes map entries {0, 1, 2}
 * into {1, 2, 0}.
 */
#include "vt/page.h"

#include <algorithm>

Page::Page()
{
    for (int r = 0; r < ScreenRows; ++r)
        m_rowMap[r] = uint8_t(r);
}

void Page::turnRows(int y1, int y2, bool up)
{
    uint8_t* map = m_rowMap;
    if (up)
        std::rotate(map + y1 - 1, map + y1, map + y2);
    else
        std::rotate(map + y1 - 1, map + y2 - 1, map + y2);
}

void Page::blank() { std::fill(&m_cells[0][0], &m_cells[0][0] + ScreenRows * ScreenColumns, Cell()); }
