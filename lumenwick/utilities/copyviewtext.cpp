#include "utilities/copyviewtext.h"

#include "vt/glyphs.h"
#include "vt/screen.h"

QString copyViewText(const Screen& screen)
{
    QString text;
    text.reserve(ScreenRows * (ScreenColumns + 1));
    for (int row = 1; row <= ScreenRows; ++row) {
        const std::string line = screen.rowText(row);
        int end = ScreenColumns;
        while (end > 0 && uint8_t(line[size_t(end - 1)]) <= 32)
            --end;
        for (int col = 0; col < end; ++col) {
            const uint8_t b = uint8_t(line[size_t(col)]);
            // The same characters the screen shows, so a copied line reads as it looked.
            text += b < 32 ? QChar(u' ') : QChar(glyphFor(b));
        }
        if (row < ScreenRows)
            text += QChar(u'\n');
    }
    return text;
}
