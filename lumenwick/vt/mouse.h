#pragma once
#include "common/screengeometry.h"

#include <cstdint>
#include <string>

// Mouse reports in the forms a device asks for with its mouse mode (see VtParser), and
// the cell under the pointer.

// 4 Shift + 8 Alt + 16 Ctrl.
int mouseModifierValue(bool shift, bool alt, bool ctrl);

// The report bytes for a mode; empty when the mode has none.
std::string pressReport(uint16_t mode, int modifiers, int column, int row);
std::string releaseReport(uint16_t mode, int modifiers, int column, int row);
// Cursor keys for the wheel (ESC O A ... while the cursor keys are in application
// mode); empty for a zero turn.
std::string wheelReport(int delta, bool shift, bool applicationCursorKeys = false);

// The cell under the pointer at screen pixel (x, y) for cells of w x h pixels. Moves and
// clicks round differently left of and above the screen.
CellPosition moveCell(double x, double y, int w, int h);
CellPosition clickCell(double x, double y, int w, int h);
