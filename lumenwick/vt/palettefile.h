#pragma once
#include "vt/screen.h"

#include <QString>
#include <cstdint>
#include <string>

// The palette file beside the executable: its path with the extension replaced by ".pal".
QString paletteFilePath(const QString& executablePath);
// Sixteen entries, one per line; false (and out untouched) on any error.
bool parsePaletteFile(const std::string& content, Palette& out);
// One entry: decimal, or hexadecimal after "$", "x" or "0x", binary after "%", octal
// after "&", with leading tabs and an optional sign.
bool parsePaletteInteger(const std::string& text, int32_t& value);

enum class PaletteFileResult { Missing, Loaded, Bad };
// Reads the file into out when there is one and it is good.
PaletteFileResult loadPaletteFile(const QString& path, Palette& out);
