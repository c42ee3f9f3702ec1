#pragma once
#include "common/screengeometry.h"

// The tab stops of a row, every 8 columns until the device changes them (HTS, TBC).
class TabStops {
public:
    TabStops() { reset(); }
    // Every 8 columns: 9, 17, ... 73.
    void reset();

    // The first stop right of a column, 0 when there is none.
    int after(int column) const;
    // The last stop left of a column, 1 when there is none.
    int before(int column) const;
    // Columns are clamped to the screen.
    void set(int column);
    void clear(int column);
    void clearAll();

private:
    bool m_stops[ScreenColumns + 1]; // by column, 1-based
};
