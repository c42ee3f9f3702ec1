#pragma once
#include <QRgb>
#include <cstdint>
#include <string>

// Texts and colours of the status line, kept apart from the widgets that show them.

extern const char OfflineCaption[];
std::string ConnectedCaption(const std::string& port, int32_t baud);
std::string ConnectedTitle(const std::string& port, int32_t baud);

// "01.2s" under a minute, "01:01" under an hour, " >1h " beyond.
std::string DurationText(int64_t ms);
// Changes exactly when DurationText(ms) does: tenths below a minute, then seconds.
int64_t DurationUnit(int64_t ms);
// Last character, cursor and last key; key 255 (the CR LF key) reads "\n".
std::string Label1Text(uint8_t lastChar, int row, int column, uint8_t lastKey);
std::string UsageText(int usage);
QRgb UsageColour(int usage);
std::string PasteCountText(int32_t pasteLen, int32_t pastePos);
std::string MouseCellText(int column, int row);

constexpr QRgb Silver = 0xFFC0C0C0, Aqua = 0xFF00FFFF, Yellow = 0xFFFFFF00, Red = 0xFFFF0000,
               Lime = 0xFF00FF00, Grey = 0xFF808080;
