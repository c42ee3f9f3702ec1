#pragma once
#include <cstdint>
#include <string>

// The text cell of the last mouse event; -1, -1 until the first one.
struct TMouseCell {
    int32_t Column = -1;
    int32_t Row = -1;
};
extern TMouseCell MouseCell;

// Where a mouse event came from: the screen panel, the cursor marker on top of it, or
// something else (reported on standard output and given the previous cell).
enum TMouseSender { SenderPanel, SenderCursorMarker, SenderOther };

// 4 Shift + 8 Alt + 16 Ctrl.
int ModifierValue(bool shift, bool alt, bool ctrl);

// The report bytes for MouseMode; empty when the mode has none.
std::string PressReport(uint16_t mode, int m, int column, int row);
std::string ReleaseReport(uint16_t mode, int m, int column, int row);
// Cursor keys for the wheel; empty for a zero delta.
std::string WheelReport(int delta, bool shift);

// The cell under the pointer at panel pixel (x, y) for a cell of w x h pixels. Moves and
// clicks round differently left of and above the panel.
TMouseCell MoveCell(double x, double y, int w, int h);
TMouseCell ClickCell(double x, double y, int w, int h);
// A click on the cursor marker is the cursor's cell; a pending wrap counts as column 80.
TMouseCell CursorMarkerCell();

// The handlers of the screen panel, the marker and the window, after the toolkit has
// turned its event into these values. name is the sender's component name.
void MouseMoved(TMouseSender sender, const std::string& name, double x, double y);
void MousePressed(TMouseSender sender, const std::string& name, double x, double y, bool leftButton,
                  bool shift, bool alt, bool ctrl);
void MouseReleased(TMouseSender sender, const std::string& name, double x, double y, bool leftButton,
                   bool shift, bool alt, bool ctrl);
// The wheel (the window leaves it to the copy view while that is open).
void MouseWheeled(int delta, bool shift);

void ResetMouseState();
