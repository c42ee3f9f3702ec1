#include "utilities/copyviewtext.h"

#include "vt/glyphs.h"
#include "vt/screen.h"

QString copyViewText(const Screen& screen)
{
    QString text;
    text.reserve(ScreenRows * (ScreenColumns + 1));
    for (int row = 1; row <= ScreenRows; ++row) {
        // The characters the screen draws, so that a copied line (or box) reads as it
        // looked; a cell that draws nothing is a space.
        QChar line[ScreenColumns];
        int end = 0;
        for (int col = 1; col <= ScreenColumns; ++col) {
            const char16_t glyph = glyphFor(screen.cell(col, row).byte);
            line[col - 1] = glyph < 0x20 ? QChar(u' ') : QChar(glyph);
            if (line[col - 1] != QChar(u' '))
                end = col;
        }
        text.append(line, end);
        if (row < ScreenRows)
            text += QChar(u'\n');
    }
    return text;
}
