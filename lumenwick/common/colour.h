#pragma once
#include <QRgb>
#include <cstdint>

// Colours as the palette file and the configuration write them: $00BBGGRR, red in the
// low byte.
using Colour = uint32_t;

inline QRgb toRgb(Colour c) { return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
