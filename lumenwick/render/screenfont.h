#pragma once
#include <QFont>
#include <QSize>

// "Monospace", 16 pixels high.
QFont defaultScreenFont();
// The cell a font gives: the advance of "_" by the font's line height.
QSize measureCell(const QFont& font);
