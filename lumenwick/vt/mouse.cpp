#include "vt/mouse.h"

#include "serial/serial.h"
#include "utilities/paste.h"
#include "vt/screen.h"
#include "vt/vtinterp.h"

#include <cmath>
#include <cstdio>

TMouseCell MouseCell;

namespace {

std::string Esc(const std::string& rest) { return "\x1b" + rest; }
std::string Byte(int n) { return std::string(1, char(uint8_t(n))); }
std::string Dec(int n) { return std::to_string(n); }

// Truncation toward zero, kept inside int for pointers far off the panel.
int32_t TruncToInt(double v)
{
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return int32_t(std::trunc(v));
}

void Send(const std::string& report)
{
    if (report.empty() || LinkState != Connected || PastePos != 0)
        return;
    SerialWrite(report);
}

// Step 2 of a press or release: a sender we do not know leaves MouseCell as it was.
void TakeClickCell(TMouseSender sender, const std::string& name, const char* what, double x, double y)
{
    switch (sender) {
    case SenderPanel:
        MouseCell = ClickCell(x, y, CellSize.width, CellSize.height);
        break;
    case SenderCursorMarker:
        MouseCell = CursorMarkerCell();
        break;
    case SenderOther:
        printf("unexpected mouse %s event from %s\n", what, name.c_str());
        fflush(stdout);
        break;
    }
}

void Click(bool press, TMouseSender sender, const std::string& name, double x, double y, bool leftButton,
           bool shift, bool alt, bool ctrl)
{
    if (LinkState != Connected || MouseMode < 1 || !leftButton || PastePos != 0)
        return;
    TakeClickCell(sender, name, press ? "down" : "up", x, y);
    const int col = MouseCell.Column;
    const int row = MouseCell.Row;
    if (col < 1 || col > 80 || row < 1 || row > 24)
        return;
    const int m = ModifierValue(shift, alt, ctrl);
    Send(press ? PressReport(MouseMode, m, col, row) : ReleaseReport(MouseMode, m, col, row));
}

} // namespace

int ModifierValue(bool shift, bool alt, bool ctrl) { return (shift ? 4 : 0) + (alt ? 8 : 0) + (ctrl ? 16 : 0); }

std::string PressReport(uint16_t mode, int m, int column, int row)
{
    switch (mode) {
    case 0x0001: return Esc("[M ") + Byte(32 + column) + Byte(32 + row);
    case 0x0010: return Esc("[M") + Byte(32 + m) + Byte(32 + column) + Byte(32 + row);
    case 0x0101: return Esc("[<0;") + Dec(column) + ";" + Dec(row) + "M";
    case 0x0110: return Esc("[<") + Dec(m) + ";" + Dec(column) + ";" + Dec(row) + "M";
    case 0x1001: return Esc("[32;") + Dec(column) + ";" + Dec(row) + "M";
    case 0x1010: return Esc("[") + Dec(32 + m) + ";" + Dec(column) + ";" + Dec(row) + "M";
    }
    return {};
}

std::string ReleaseReport(uint16_t mode, int m, int column, int row)
{
    // Button code 3 in the single-byte and URXVT forms; SGR keeps 0 and ends in "m".
    // X10 compatibility mode has no release report in any encoding.
    switch (mode) {
    case 0x0010: return Esc("[M") + Byte(35 + m) + Byte(32 + column) + Byte(32 + row);
    case 0x0110: return Esc("[<") + Dec(m) + ";" + Dec(column) + ";" + Dec(row) + "m";
    case 0x1010: return Esc("[") + Dec(35 + m) + ";" + Dec(column) + ";" + Dec(row) + "M";
    }
    return {};
}

std::string WheelReport(int delta, bool shift)
{
    if (delta == 0)
        return {};
    if (shift)
        return delta > 0 ? "\x1b[D" : "\x1b[C";
    return delta > 0 ? "\x1b[A" : "\x1b[B";
}

TMouseCell MoveCell(double x, double y, int w, int h)
{
    return {TruncToInt(x / w + 1), TruncToInt(y / h + 1)};
}

TMouseCell ClickCell(double x, double y, int w, int h)
{
    return {TruncToInt(x / w) + 1, TruncToInt(y / h) + 1};
}

TMouseCell CursorMarkerCell()
{
    return {Cursor.Column == 81 ? 80 : Cursor.Column, Cursor.Row};
}

void MouseMoved(TMouseSender sender, const std::string& name, double x, double y)
{
    switch (sender) {
    case SenderPanel:
        MouseCell = MoveCell(x, y, CellSize.width, CellSize.height);
        break;
    case SenderCursorMarker:
        MouseCell = CursorMarkerCell();
        break;
    case SenderOther:
        printf("unexpected mouse move event from %s\n", name.c_str());
        fflush(stdout);
        break;
    }
}

void MousePressed(TMouseSender sender, const std::string& name, double x, double y, bool leftButton, bool shift,
                  bool alt, bool ctrl)
{
    Click(true, sender, name, x, y, leftButton, shift, alt, ctrl);
}

void MouseReleased(TMouseSender sender, const std::string& name, double x, double y, bool leftButton, bool shift,
                   bool alt, bool ctrl)
{
    Click(false, sender, name, x, y, leftButton, shift, alt, ctrl);
}

void MouseWheeled(int delta, bool shift) { Send(WheelReport(delta, shift)); }

void ResetMouseState() { MouseCell = TMouseCell(); }
