#pragma once
#include <cstdint>

// The Unicode character drawn for a byte: code page 437 throughout, its pictures for
// 0x01-0x1F, ASCII as itself; 0x00 draws nothing.
char16_t glyphFor(uint8_t b);
// The other way: the byte whose glyph is a character, or -1 where code page 437 has none.
int codePage437Byte(char32_t ch);

// The character a cell holds for a received byte while the set in use is ASCII (code
// page 437's glyph of every byte): a 256-entry table.
const char32_t* asciiCharacters();

// The character a byte of the DEC special graphics set (the line drawing set of ESC ( 0)
// draws, from code page 437's glyphs: a 256-entry table, as asciiCharacters() outside
// 0x5F-0x7E.
const char32_t* decGraphicsCharacters();
