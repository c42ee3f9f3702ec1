#include "vt/screenchanges.h"

#include <algorithm>
#include <cstdlib>

void ScreenChanges::markScrolled(int y1, int y2, int direction)
{
    m_anyChange = true;
    // Scrolls that did not add up leave their rows to be drawn anew whole: a flood's
    // further line feeds change nothing in that.
    if (m_scrollsMixed && m_wholeTop > 0 && m_wholeTop <= y1 && y2 <= m_wholeBottom)
        return;
    // The marks move with the rows; the row left behind is marked by whoever clears it.
    auto* changes = m_changes.data();
    if (direction > 0)
        std::copy(changes + y1, changes + y2, changes + y1 - 1);
    else
        std::copy_backward(changes + y1 - 1, changes + y2 - 1, changes + y2);
    changes[(direction > 0 ? y2 : y1) - 1] = ChangedColumns{};

    // Scrolls of one region in one direction add up to one move of the display's pixels,
    // as long as some of the old rows still show. Anything else is drawn anew instead.
    if (!m_scrollsMixed && !m_scroll) {
        m_scroll = ScreenScroll{y1, y2, direction};
        return;
    }
    if (!m_scrollsMixed && m_scroll->top == y1 && m_scroll->bottom == y2 && (m_scroll->rows > 0) == (direction > 0) &&
        std::abs(m_scroll->rows) < y2 - y1) {
        m_scroll->rows += direction;
        return;
    }
    if (m_scroll)
        markChanged(1, m_scroll->top, ScreenColumns, m_scroll->bottom);
    markChanged(1, y1, ScreenColumns, y2);
    m_wholeTop = y1;
    m_wholeBottom = y2;
    m_scroll.reset();
    m_scrollsMixed = true;
}

void ScreenChanges::markReplaced()
{
    m_scroll.reset();
    m_scrollsMixed = true;
    markAllChanged();
    m_wholeTop = 1;
    m_wholeBottom = ScreenRows;
}

std::optional<ScreenScroll> ScreenChanges::takeScroll()
{
    std::optional<ScreenScroll> s = m_scroll;
    m_scroll.reset();
    m_scrollsMixed = false;
    return s;
}

std::array<ChangedColumns, ScreenRows> ScreenChanges::takeChanges()
{
    std::array<ChangedColumns, ScreenRows> taken = m_changes;
    m_changes.fill(ChangedColumns{});
    m_anyChange = false;
    m_wholeTop = m_wholeBottom = 0;
    return taken;
}
