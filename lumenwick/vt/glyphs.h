#pragma once
#include <QFont>
#include <QSize>
#include <cstdint>

// The Unicode character drawn for a byte: ASCII as itself, 0x7F and up as code page 437.
char16_t glyphFor(uint8_t b);

// "Monospace", 16 pixels high.
QFont defaultScreenFont();
// The cell a font gives: the advance of "_" by the font's line height.
QSize measureCell(const QFont& font);
