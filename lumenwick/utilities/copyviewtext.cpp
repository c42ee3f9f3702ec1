#include "utilities/copyviewtext.h"

#include "vt/history.h"
#include "vt/screen.h"

namespace {

// The characters the screen draws, so that a copied line (or box) reads as it looked; a
// cell that draws nothing is a space, the second half of a wide character adds nothing,
// and a character's marks follow it. Blanks at the row's end go unless they are kept (a
// row the line runs on from).
QString rowCharacters(const Cell* cells, bool keepTrailingBlanks, const Clusters& clusters)
{
    std::u32string line;
    line.reserve(ScreenColumns);
    size_t end = 0;
    for (int col = 1; col <= ScreenColumns; ++col) {
        const char32_t ch = cells[col - 1].ch;
        if (cells[col - 1].isWideTail())
            continue;
        if (Clusters::isCluster(ch))
            line += clusters.text(ch);
        else
            line.push_back(ch < 0x20 ? U' ' : ch);
        if (keepTrailingBlanks || line.back() != U' ')
            end = line.size();
    }
    return QString::fromUcs4(line.data(), qsizetype(end));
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
    return rowCharacters(cells, false, screen.clusters());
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
    LineJoiner(std::vector<CopyLine>& lines, const Clusters& clusters) : m_lines(lines), m_clusters(clusters) {}

    void row(const Cell* cells, int64_t completedAt, bool continued)
    {
        // Every column of a row the line runs on from counts: blanks at the wrap are part
        // of the line.
        m_open += rowCharacters(cells, continued, m_clusters);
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
    const Clusters& m_clusters;
    QString m_open; // the rows of a line the autowrap continued, so far
};

} // namespace

std::vector<CopyLine> copyViewLines(const Screen& screen, const History& history)
{
    std::vector<CopyLine> lines;
    lines.reserve(history.size() + ScreenRows);
    LineJoiner joiner(lines, screen.clusters());
    for (size_t i = 0; i < history.size(); ++i) {
        if (const std::string* marker = history.marker(i))
            joiner.marker(*marker, history.completedAt(i));
        else
            joiner.row(history.row(i).data(), history.completedAt(i), history.continued(i));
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
