/*
 * Draws character cells into a bitmap whose rows are reached through a row map, and records what
 * changed for the window to collect. Drawing, filling and shifting write pixels through
 * pixelLine() and mark columns dirty; a full-width scroll turns the map and moves the existing
 * marks along. Glyph pixels come from a cache filled by renderCell(). The window takes the scroll
 * and the dirty region together, scroll first, because the marks are in positions that hold after
 * the move.
 */
#include "vt/textlayer.h"

#include "vt/glyphs.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>

// Sets of colours and style in the glyph cache; past it the cache starts again.
static constexpr size_t GlyphSetLimit = 64;

// The glyph cache is keyed by colours and style but not by cell size or font, so it has to be
// emptied here. clear() comes last because it fills the new bitmap and sets up the row map.
void TextLayer::create(QSize cell, const QFont& font)
{
    m_cell = cell;
    m_bitmap = QImage(ScreenColumns * cell.width(), ScreenRows * cell.height(), QImage::Format_RGB32);
    m_font = font;
    m_font.setBold(false);
    m_font.setItalic(false);
    m_font.setUnderline(false);
    m_glyphSets.clear();
    m_glyphPixels.clear();
    m_lastGlyphSet = 0;
    clear();
}

void TextLayer::clear()
{
    if (m_bitmap.isNull())
        return;
    m_bitmap.fill(Qt::black);
    for (int r = 0; r < ScreenRows; ++r)
        m_rowMap[r] = r;
    // A pending move is pointless once every cell is to be repainted.
    m_scroll.reset();
    markDirty(1, 1, ScreenColumns, ScreenRows);
}

// Each row holds a single span, so separate changes merge: columns 3 and 70 mark 3..70. Columns
// are 1-based, which leaves 0 free to mean an unchanged row.
void TextLayer::markDirty(int x1, int y1, int x2, int y2)
{
    for (int r = y1; r <= y2; ++r) {
        int& from = m_dirtyFrom[r - 1];
        int& to = m_dirtyTo[r - 1];
        if (from == 0 || x1 < from)
            from = x1;
        if (x2 > to)
            to = x2;
    }
}

void TextLayer::markScrolled(int y1, int y2, int direction)
{
    // The marks move with the rows; the row left behind is painted anew by whoever fills it.
    if (direction > 0) {
        // For rows 3..6 moving up, indexes 3..5 go to 2..4, and index 5, the vacated row, is
        // cleared below.
        std::copy(m_dirtyFrom + y1, m_dirtyFrom + y2, m_dirtyFrom + y1 - 1);
        std::copy(m_dirtyTo + y1, m_dirtyTo + y2, m_dirtyTo + y1 - 1);
    } else {
        // The ranges overlap towards higher indexes, so copying has to start from the end.
        std::copy_backward(m_dirtyFrom + y1 - 1, m_dirtyFrom + y2 - 1, m_dirtyFrom + y2);
        std::copy_backward(m_dirtyTo + y1 - 1, m_dirtyTo + y2 - 1, m_dirtyTo + y2);
    }
    const int vacated = direction > 0 ? y2 : y1;
    m_dirtyFrom[vacated - 1] = m_dirtyTo[vacated - 1] = 0;

    // Scrolls of one region in one direction add up to one move of the window's pixels.
    // Anything else in the same frame is painted anew instead.
    if (!m_scrollsMixed && !m_scroll) {
        m_scroll = Scroll{y1, y2, direction};
        return;
    }
    // The total stops at one row less than the region's height, 23 for rows 1..24, since beyond
    // that no old row is left to move.
    if (!m_scrollsMixed && m_scroll->top == y1 && m_scroll->bottom == y2 && (m_scroll->rows > 0) == (direction > 0) &&
        std::abs(m_scroll->rows) < y2 - y1) {
        m_scroll->rows += direction;
        return;
    }
    // Giving up the earlier move means its rows must be repainted as well as those of this scroll.
    // The mixed flag then sends every further scroll to repainting until takeScroll() is called.
    if (m_scroll)
        markDirty(1, m_scroll->top, ScreenColumns, m_scroll->bottom);
    markDirty(1, y1, ScreenColumns, y2);
    m_scroll.reset();
    m_scrollsMixed = true;
}

std::optional<TextLayer::Scroll> TextLayer::takeScroll()
{
    std::optional<Scroll> s = m_scroll;
    m_scroll.reset();
    m_scrollsMixed = false;
    return s;
}

QRect TextLayer::dirty() const
{
    QRect r;
    for (int row = 0; row < ScreenRows; ++row)
        if (m_dirtyFrom[row] != 0)
            r |= QRect((m_dirtyFrom[row] - 1) * m_cell.width(), row * m_cell.height(),
                       (m_dirtyTo[row] - m_dirtyFrom[row] + 1) * m_cell.width(), m_cell.height());
    return r;
}

// Rows next to each other on screen may be far apart in the bitmap, so a pointer from here may be
// stepped only through the lines of its own cell row.
uchar* TextLayer::pixelLine(int row, int line)
{
    return m_bitmap.scanLine(m_rowMap[row - 1] * m_cell.height() + line);
}

QRegion TextLayer::takeDirty()
{
    QRegion region;
    for (int row = 0; row < ScreenRows; ++row) {
        if (m_dirtyFrom[row] == 0)
            continue;
        region += QRect((m_dirtyFrom[row] - 1) * m_cell.width(), row * m_cell.height(),
                        (m_dirtyTo[row] - m_dirtyFrom[row] + 1) * m_cell.width(), m_cell.height());
        m_dirtyFrom[row] = m_dirtyTo[row] = 0;
    }
    return region;
}

void TextLayer::copyTo(QImage& dest, const QRect& area) const
{
    const int h = m_cell.height();
    const QRect a = area & QRect(0, 0, m_bitmap.width(), m_bitmap.height());
    if (a.isEmpty())
        return;
    const size_t bytes = size_t(a.width()) * 4;
    for (int y = a.top(); y <= a.bottom(); ++y) {
        const int src = m_rowMap[y / h] * h + y % h;
        memcpy(dest.scanLine(y) + a.left() * 4, m_bitmap.constScanLine(src) + a.left() * 4, bytes);
    }
}

void TextLayer::paint(QPainter& painter, const QRect& area) const
{
    const int h = m_cell.height();
    const QRect a = area & QRect(0, 0, m_bitmap.width(), m_bitmap.height());
    // Row by row: the rows of the bitmap are in slot order.
    for (int y = a.top(); y <= a.bottom();) {
        const int row = y / h, line = y % h;
        // An area may begin or end inside a row: with cells 19 high, starting at 30 draws 8 lines
        // and goes on at 38.
        const int lines = std::min(h - line, a.bottom() + 1 - y);
        painter.drawImage(QPoint(a.left(), y), m_bitmap, QRect(a.left(), m_rowMap[row] * h + line, a.width(), lines));
        y += lines;
    }
}

QImage TextLayer::image() const
{
    QImage img(m_bitmap.size(), QImage::Format_RGB32);
    copyTo(img, img.rect());
    return img;
}

QImage TextLayer::renderCell(uint8_t byte, Colour foreground, Colour background, uint8_t style) const
{
    const int w = m_cell.width(), h = m_cell.height();
    QImage cell(w, h, QImage::Format_RGB32);
    cell.fill(toRgb(background));
    // A blank still carries its underline.
    if (byte == ' ' && !(style & StyleUnderline))
        return cell;
    QPainter p(&cell);
    QFont f = m_font;
    f.setBold(style & StyleBold);
    f.setUnderline(style & StyleUnderline);
    p.setFont(f);
    p.setPen(QColor(toRgb(foreground)));
    p.setClipRect(0, 0, w, h);
    p.drawText(QRect(0, 0, w, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString(QChar(glyphFor(byte))));
    return cell;
}

// The pointer returned holds only until the next call, which may grow or empty the pixel block.
const QRgb* TextLayer::cachedCell(uint8_t byte, Colour foreground, Colour background, uint8_t style)
{
    auto same = [&](const GlyphSet& set) {
        return set.foreground == foreground && set.background == background && set.style == style;
    };
    if (m_lastGlyphSet >= m_glyphSets.size() || !same(m_glyphSets[m_lastGlyphSet])) {
        size_t i = 0;
        while (i < m_glyphSets.size() && !same(m_glyphSets[i]))
            ++i;
        if (i == m_glyphSets.size()) {
            // Offsets point into the shared pixel block, so sets and pixels must be dropped
            // together. The new set then becomes index 0.
            if (m_glyphSets.size() == GlyphSetLimit) {
                m_glyphSets.clear();
                m_glyphPixels.clear();
                i = 0;
            }
            GlyphSet set{foreground, background, style, {}};
            std::fill(std::begin(set.offsets), std::end(set.offsets), -1);
            m_glyphSets.push_back(set);
        }
        m_lastGlyphSet = i;
    }
    int32_t& offset = m_glyphSets[m_lastGlyphSet].offsets[byte];
    if (offset < 0) {
        const QImage cell = renderCell(byte, foreground, background, style);
        const int w = m_cell.width();
        // An offset rather than a pointer is kept, because the resize may move the block.
        offset = int32_t(m_glyphPixels.size());
        m_glyphPixels.resize(m_glyphPixels.size() + size_t(w) * size_t(m_cell.height()));
        for (int line = 0; line < m_cell.height(); ++line)
            memcpy(m_glyphPixels.data() + offset + line * w, cell.constScanLine(line), size_t(w) * 4);
    }
    return m_glyphPixels.data() + offset;
}

void TextLayer::drawCell(int column, int row, uint8_t byte, Colour foreground, Colour background, uint8_t style)
{
    if (m_bitmap.isNull())
        return;
    const QRgb* src = cachedCell(byte, foreground, background, style);
    const int w = m_cell.width(), h = m_cell.height();
    // Counted in pixels, unlike in fillCells(), because dst here is a QRgb pointer.
    const qsizetype stride = m_bitmap.bytesPerLine() / 4;
    // The pixel lines of one cell row lie one after another in the bitmap, a stride apart.
    QRgb* dst = reinterpret_cast<QRgb*>(pixelLine(row, 0)) + (column - 1) * w;
    for (int line = 0; line < h; ++line, src += w, dst += stride)
        memcpy(dst, src, size_t(w) * sizeof(QRgb));
    markDirty(column, row, column, row);
}

void TextLayer::fillCells(int x1, int y1, int x2, int y2, Colour colour)
{
    if (m_bitmap.isNull())
        return;
    const QRgb rgb = toRgb(colour);
    const int w = m_cell.width(), h = m_cell.height();
    const int px = (x1 - 1) * w, count = (x2 - x1 + 1) * w;
    const qsizetype stride = m_bitmap.bytesPerLine();
    for (int row = y1; row <= y2; ++row) {
        // Looked up again for each row, since the next screen row need not be in the next slot.
        uchar* dst = pixelLine(row, 0);
        for (int line = 0; line < h; ++line, dst += stride)
            std::fill_n(reinterpret_cast<QRgb*>(dst) + px, count, rgb);
    }
    markDirty(x1, y1, x2, y2);
}

void TextLayer::scrollRows(int x1, int y1, int x2, int y2, int direction)
{
    // A region of one row has nothing to move; the caller's fill does all the work.
    if (m_bitmap.isNull() || y1 >= y2)
        return;
    const int w = m_cell.width(), h = m_cell.height();
    if (x1 == 1 && x2 == ScreenColumns) {
        // Whole rows: move the row slots instead of the pixels.
        int* map = m_rowMap;
        // Moving rows 1..4 up turns slots 0,1,2,3 into 1,2,3,0: the old top slot becomes the
        // bottom row, still holding its old pixels.
        if (direction > 0)
            std::rotate(map + y1 - 1, map + y1, map + y2);
        else
            std::rotate(map + y1 - 1, map + y2 - 1, map + y2);
        markScrolled(y1, y2, direction);
        return;
    } else {
        const int px = (x1 - 1) * w * 4;
        const size_t bytes = size_t(x2 - x1 + 1) * w * 4;
        if (direction > 0) {
            // Top to bottom, so each row is read before it is overwritten; moving down needs the
            // opposite order.
            for (int r = y1; r < y2; ++r)
                for (int line = 0; line < h; ++line)
                    memcpy(pixelLine(r, line) + px, pixelLine(r + 1, line) + px, bytes);
        } else {
            for (int r = y2; r > y1; --r)
                for (int line = 0; line < h; ++line)
                    memcpy(pixelLine(r, line) + px, pixelLine(r - 1, line) + px, bytes);
        }
    }
    markDirty(x1, y1, x2, y2);
}

void TextLayer::shiftCells(int x1, int x2, int row, int direction)
{
    if (m_bitmap.isNull() || x1 >= x2)
        return;
    const int w = m_cell.width(), h = m_cell.height();
    // One cell fewer than the range moves. Shifting columns 5..8 left copies 6..8 onto 5..7 and
    // leaves 8 as it was; source and target overlap, hence memmove.
    const size_t bytes = size_t(x2 - x1) * w * 4;
    for (int line = 0; line < h; ++line) {
        uchar* p = pixelLine(row, line);
        if (direction < 0)
            memmove(p + (x1 - 1) * w * 4, p + x1 * w * 4, bytes);
        else
            memmove(p + x1 * w * 4, p + (x1 - 1) * w * 4, bytes);
    }
    markDirty(x1, row, x2, row);
}
