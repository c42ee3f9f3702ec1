#pragma once
#include <cstdint>

// How many cells a Unicode character takes, as the C library's wcwidth says under a UTF-8
// locale (the tables a board's programs and a multiplexer lay their screens out by):
// 2 for East Asian wide characters and emoji, 0 for combining marks and other characters
// that join the one before them, 1 for the rest (characters it does not know included).
int charWidth(char32_t ch);
