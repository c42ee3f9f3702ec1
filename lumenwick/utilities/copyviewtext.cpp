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

namespace {

// Rows in order, joined into the lines they were received as: a row the autowrap continued
// takes the next row after its 80th column, so find and copy see one line.
class LineJoiner {
public:
    explicit LineJoiner(std::vector<CopyLine>& lines) : m_lines(lines) {}

    void row(const Cell* cells, int64_t completedAt, bool continued)
    {
        if (continued) {
            // Every column counts: blanks at the wrap are part of the line.
            for (int col = 0; col < ScreenColumns; ++col) {
                const char16_t glyph = glyphFor(cells[col].byte);
                m_open += glyph < 0x20 ? QChar(u' ') : QChar(glyph);
            }
            m_joining = true;
            return;
        }
        m_lines.push_back({m_open + copyViewRow(cells), completedAt});
        m_open.clear();
        m_joining = false;
    }
    void marker(const std::string& text, int64_t at)
    {
        finish();
        m_lines.push_back({QString::fromUtf8(text.data(), qsizetype(text.size())), at});
    }
    // A line still open at the end (the last row wrapped) stands as it is.
    void finish()
    {
        if (!m_joining)
            return;
        QString text = m_open;
        while (!text.isEmpty() && text.back() == QChar(u' '))
            text.chop(1);
        m_lines.push_back({text, 0});
        m_open.clear();
        m_joining = false;
    }

private:
    std::vector<CopyLine>& m_lines;
    QString m_open;
    bool m_joining = false;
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
        for (int col = 1; col <= ScreenColumns; ++col)
            cells[col - 1] = screen.cell(col, row);
        // The last row cannot run on: there is no row after it yet.
        joiner.row(cells, screen.rowCompletedAt(row), row < ScreenRows && screen.rowContinued(row));
        for (const ScreenMarker& m : screen.markersAfter(row))
            joiner.marker(m.text, m.at);
    }
    joiner.finish();
    return lines;
}
