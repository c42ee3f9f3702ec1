#pragma once
#include "common/screengeometry.h"

#include <array>
#include <optional>

// Rows top..bottom (1-based) whose content moved this many rows up (negative: down), across
// the whole width: a display moves the pixels it has instead of drawing them again.
struct ScreenScroll {
    int top;
    int bottom;
    int rows;
};

// The columns of a row to draw anew.
struct ChangedColumns {
    int from = 0; // 0: nothing changed in the row
    int to = 0;
};

// What changed on a screen since a display last looked: one scroll of whole rows, and
// the changed columns of each row in the places they have after it.
class ScreenChanges {
public:
    void markChanged(int x1, int y1, int x2, int y2)
    {
        m_anyChange = true;
        for (int r = y1; r <= y2; ++r) {
            ChangedColumns& c = m_changes[size_t(r - 1)];
            if (c.from == 0 || x1 < c.from)
                c.from = x1;
            if (x2 > c.to)
                c.to = x2;
        }
    }
    void markAllChanged() { markChanged(1, 1, ScreenColumns, ScreenRows); }
    // Rows y1..y2 moved one row up (direction +1) or down (-1) across the whole width.
    void markScrolled(int y1, int y2, int direction);
    // The rows a scroll not yet taken moved are not the ones shown any more (the other
    // screen shows): nothing moves, everything is drawn anew.
    void markReplaced();

    bool any() const { return m_anyChange; }
    // Taking forgets.
    std::optional<ScreenScroll> takeScroll();
    std::array<ChangedColumns, ScreenRows> takeChanges();

private:
    std::array<ChangedColumns, ScreenRows> m_changes{};
    std::optional<ScreenScroll> m_scroll;
    bool m_scrollsMixed = false; // scrolls that do not add up: redrawn, not moved
    bool m_anyChange = false;
    // Rows a mixed scroll marked whole since the changes were last taken (0: none).
    int m_wholeTop = 0;
    int m_wholeBottom = 0;
};
