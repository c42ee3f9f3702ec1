#pragma once
#include <cstdint>

// How many cells a Unicode character takes, as the C library's wcwidth says under a UTF-8
// locale (the tables a board's programs and a multiplexer lay their screens out by):
// 2 for East Asian wide characters and emoji, 0 for combining marks and other characters
// that join the one before them, 1 for the rest (characters it does not know included).
int charWidth(char32_t ch);
// The basic plane's widths (U+0000-U+FFFF, which hold nearly all text) as one table, for
// a caller that measures many characters.
const uint8_t* basicPlaneWidths();
inline int charWidth(char32_t ch, const uint8_t* basicPlane) { return ch < 0x10000 ? basicPlane[ch] : charWidth(ch); }
