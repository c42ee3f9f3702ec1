#pragma once
#include <QString>
#include <cstdint>
#include <string>

extern bool SwapBlackWhite;

// The palette file beside the executable: its path with the extension replaced by ".pal".
QString PaletteFilePath(const QString& executablePath);
// Reads 16 entries; false (and nothing stored) on any error.
bool ParsePaletteFile(const std::string& content, uint32_t out[16]);
// The standard string-to-integer conversion of the palette entries.
bool ParsePaletteInteger(const std::string& text, int32_t& value);
// Palette set-up at start-up: DefaultPalette, then the file, then the B/W swap.
void SetupPalette(const QString& executablePath);
// "font colour" item 1..8.
void ChooseFontColour(int item);
extern int FontColourChecked; // the checked "font colour" entry 1..8
