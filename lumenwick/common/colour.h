#pragma once
#include <cstdint>

// Colours as the palette file and the configuration write them: $00BBGGRR, red in the
// low byte.
using Colour = uint32_t;

// The same colour as an opaque 0xAARRGGBB pixel, the form images hold.
constexpr uint32_t toRgb(Colour c)
{
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
