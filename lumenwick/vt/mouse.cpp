#include "vt/mouse.h"

#include "vt/terminalmodes.h"

#include <cmath>

namespace {

std::string esc(const std::string& rest) { return "\x1b" + rest; }
std::string byte(int n) { return std::string(1, char(uint8_t(n))); }
std::string dec(int n) { return std::to_string(n); }

// Truncation toward zero, kept inside int for pointers far off the screen.
int32_t truncToInt(double v)
{
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return int32_t(std::trunc(v));
}

} // namespace

int mouseModifierValue(bool shift, bool alt, bool ctrl) { return (shift ? 4 : 0) + (alt ? 8 : 0) + (ctrl ? 16 : 0); }

std::string pressReport(uint16_t mode, int modifiers, int column, int row)
{
    switch (mode) {
    case MouseTrackX10: return esc("[M ") + byte(32 + column) + byte(32 + row);
    case MouseTrackNormal: return esc("[M") + byte(32 + modifiers) + byte(32 + column) + byte(32 + row);
    case MouseTrackX10 | MouseEncodeSgr: return esc("[<0;") + dec(column) + ";" + dec(row) + "M";
    case MouseTrackNormal | MouseEncodeSgr: return esc("[<") + dec(modifiers) + ";" + dec(column) + ";" + dec(row) + "M";
    case MouseTrackX10 | MouseEncodeUrxvt: return esc("[32;") + dec(column) + ";" + dec(row) + "M";
    case MouseTrackNormal | MouseEncodeUrxvt: return esc("[") + dec(32 + modifiers) + ";" + dec(column) + ";" + dec(row) + "M";
    }
    return {};
}

std::string releaseReport(uint16_t mode, int modifiers, int column, int row)
{
    // Button code 3 in the single-byte and URXVT forms; SGR keeps 0 and ends in "m".
    // X10 compatibility mode has no release report in any encoding.
    switch (mode) {
    case MouseTrackNormal: return esc("[M") + byte(35 + modifiers) + byte(32 + column) + byte(32 + row);
    case MouseTrackNormal | MouseEncodeSgr: return esc("[<") + dec(modifiers) + ";" + dec(column) + ";" + dec(row) + "m";
    case MouseTrackNormal | MouseEncodeUrxvt: return esc("[") + dec(35 + modifiers) + ";" + dec(column) + ";" + dec(row) + "M";
    }
    return {};
}

std::string wheelReport(int delta, bool shift, bool applicationCursorKeys)
{
    if (delta == 0)
        return {};
    // The same bytes as the cursor keys, so that a program understands the wheel wherever
    // it understands them.
    std::string keys = applicationCursorKeys ? "\x1bO" : "\x1b[";
    if (shift)
        keys += delta > 0 ? 'D' : 'C';
    else
        keys += delta > 0 ? 'A' : 'B';
    return keys;
}

CellPosition moveCell(double x, double y, int w, int h)
{
    return {truncToInt(x / w + 1), truncToInt(y / h + 1)};
}

CellPosition clickCell(double x, double y, int w, int h)
{
    return {truncToInt(x / w) + 1, truncToInt(y / h) + 1};
}
