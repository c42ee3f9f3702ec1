#pragma once
#include <QString>

// The copy view's text: the 24 screen rows without trailing blanks, no final line end.
QString CopyViewText();
