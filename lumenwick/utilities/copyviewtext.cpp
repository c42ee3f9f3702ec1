#include "utilities/copyviewtext.h"

#include "vt/glyphs.h"
#include "vt/history.h"
#include "vt/screen.h"

QString copyViewRow(const Cell* cells)
{
    // The characters the screen draws, so that a copied line (or box) reads as it looked;
    // a cell that draws nothing is a space.
    QChar line[ScreenColumns];
    int end = 0;
    for (int col = 1; col <= ScreenColumns; ++col) {
        const char16_t glyph = glyphFor(cells[col - 1].byte);
        line[col - 1] = glyph < 0x20 ? QChar(u' ') : QChar(glyph);
        if (line[col - 1] != QChar(u' '))
            end = col;
    }
    return QString(line, end);
}

namespace {

QString screenRow(const Screen& screen, int row)
{
    Cell cells[ScreenColumns];
    for (int col = 1; col <= ScreenColumns; ++col)
        cells[col - 1] = screen.cell(col, row);
    return copyViewRow(cells);
}

} // namespace

QString copyViewText(const Screen& screen)
{
    QString text;
    text.reserve(ScreenRows * (ScreenColumns + 1));
    for (int row = 1; row <= ScreenRows; ++row) {
        text += screenRow(screen, row);
        if (row < ScreenRows)
            text += QChar(u'\n');
    }
    return text;
}

std::vector<CopyLine> copyViewLines(const Screen& screen, const History& history)
{
    std::vector<CopyLine> lines;
    lines.reserve(history.size() + ScreenRows);
    for (size_t i = 0; i < history.size(); ++i)
        lines.push_back({copyViewRow(history.row(i)), history.completedAt(i)});
    for (int row = 1; row <= ScreenRows; ++row)
        lines.push_back({screenRow(screen, row), screen.rowCompletedAt(row)});
    return lines;
}
