#pragma once
#include <cstdint>

// The Unicode character drawn for a byte: code page 437 throughout, its pictures for
// 0x01-0x1F, ASCII as itself; 0x00 draws nothing.
char16_t glyphFor(uint8_t b);

// The byte a cell holds for a received byte of ASCII, the set in use unless ESC ( 0 chose
// another: a 256-byte identity table.
const uint8_t* asciiBytes();

// The code page 437 byte that draws a byte of the DEC special graphics set (the line
// drawing set of ESC ( 0): a 256-byte table, identity outside 0x5F-0x7E.
const uint8_t* decGraphicsBytes();
