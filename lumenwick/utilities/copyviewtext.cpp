#include "utilities/copyviewtext.h"

#include "vt/glyphs.h"
#include "vt/history.h"
#include "vt/screen.h"

namespace {

// The characters the screen draws, so that a copied line (or box) reads as it looked; a
// cell that draws nothing is a space. Blanks at the row's end go unless they are kept (a
// row the line runs on from).
QString rowCharacters(const Cell* cells, bool keepTrailingBlanks)
{
    QChar line[ScreenColumns];
    int end = 0;
    for (int col = 1; col <= ScreenColumns; ++col) {
        const char16_t glyph = glyphFor(cells[col - 1].byte);
        line[col - 1] = glyph < 0x20 ? QChar(u' ') : QChar(glyph);
        if (keepTrailingBlanks || line[col - 1] != QChar(u' '))
            end = col;
    }
    return QString(line, end);
}

void screenCells(const Screen& screen, int row, Cell (&cells)[ScreenColumns])
{
    for (int col = 1; col <= ScreenColumns; ++col)
        cells[col - 1] = screen.cell(col, row);
}

QString screenRow(const Screen& screen, int row)
{
    Cell cells[ScreenColumns];
    screenCells(screen, row, cells);
    return rowCharacters(cells, false);
}

} // namespace

QString copyViewRow(const Cell* cells) { return rowCharacters(cells, false); }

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

namespace {

// Rows in order, joined into the lines they were received as: a row the autowrap continued
// takes the next row after its 80th column, so find and copy see one line.
class LineJoiner {
public:
    explicit LineJoiner(std::vector<CopyLine>& lines) : m_lines(lines) {}

    void row(const Cell* cells, int64_t completedAt, bool continued)
    {
        // Every column of a row the line runs on from counts: blanks at the wrap are part
        // of the line.
        m_open += rowCharacters(cells, continued);
        if (continued)
            return;
        m_lines.push_back({m_open, completedAt});
        m_open.clear();
    }
    void marker(const std::string& text, int64_t at)
    {
        finish();
        m_lines.push_back({QString::fromUtf8(text.data(), qsizetype(text.size())), at});
    }
    // A line still open at the end (the last row wrapped) stands as it is. (An open line
    // is never empty: a continued row gives all its columns.)
    void finish()
    {
        if (m_open.isEmpty())
            return;
        while (!m_open.isEmpty() && m_open.back() == QChar(u' '))
            m_open.chop(1);
        m_lines.push_back({m_open, 0});
        m_open.clear();
    }

private:
    std::vector<CopyLine>& m_lines;
    QString m_open; // the rows of a line the autowrap continued, so far
};

} // namespace

std::vector<CopyLine> copyViewLines(const Screen& screen, const History& history)
{
    std::vector<CopyLine> lines;
    lines.reserve(history.size() + ScreenRows);
    LineJoiner joiner(lines);
    for (size_t i = 0; i < history.size(); ++i) {
        if (const std::string* marker = history.marker(i))
            joiner.marker(*marker, history.completedAt(i));
        else
            joiner.row(history.row(i), history.completedAt(i), history.continued(i));
    }
    for (int row = 1; row <= ScreenRows; ++row) {
        Cell cells[ScreenColumns];
        screenCells(screen, row, cells);
        // The last row cannot run on: there is no row after it yet.
        joiner.row(cells, screen.rowCompletedAt(row), row < ScreenRows && screen.rowContinued(row));
        for (const ScreenMarker& m : screen.markersAfter(row))
            joiner.marker(m.text, m.at);
    }
    joiner.finish();
    return lines;
}
