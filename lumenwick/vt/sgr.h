#pragma once
#include "vt/screen.h"

#include <string_view>

// SGR: the parameter text of CSI ... m ("1;38;5;208", "4:3", "38:2::255:128:0") applied to
// the attributes; false, changing nothing, when it holds anything but digits, ';' and ':'.
// SGR 0 and 39 return the foreground to defaultForeground.
bool selectGraphicRendition(TextAttributes& attributes, std::string_view params, int defaultForeground);

// The palette entry nearest to a colour (0..255 each) among the sixteen built-in colours:
// which of them a colour of the 256 or a direct colour stands for.
int nearestPaletteEntry(int red, int green, int blue);
// A colour of the 256-colour set as red, green and blue.
void colour256(int n, int& red, int& green, int& blue);
