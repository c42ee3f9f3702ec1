#pragma once
#include <cstdint>

// The Unicode character drawn for a byte: ASCII as itself, 0x7F and up as code page 437.
char16_t glyphFor(uint8_t b);
