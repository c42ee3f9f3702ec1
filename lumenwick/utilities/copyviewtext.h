#pragma once
#include <QString>

class Screen;

// The copy view's text: the screen rows without trailing blanks, joined by line ends,
// no line end after the last.
QString copyViewText(const Screen& screen);
