#include "utilities/copyview.h"

#include "vt/screen.h"

QString CopyViewText()
{
    QString text;
    text.reserve(24 * 81);
    for (int row = 0; row < 24; ++row) {
        int end = 80;
        while (end > 0 && ScreenText[row][end - 1] <= 32)
            --end;
        for (int col = 0; col < end; ++col) {
            uint8_t b = ScreenText[row][col];
            // The same characters the screen shows, so a copied line reads as it looked.
            text += b < 32 ? QChar(u' ') : QChar(GlyphFor(b));
        }
        if (row < 23)
            text += QChar(u'\n');
    }
    return text;
}
