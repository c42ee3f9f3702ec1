#include "vt/textlayer.h"

#include "vt/glyphs.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

// Enough for every glyph in a few dozen colour pairs; past it the cache starts again.
static constexpr size_t GlyphCacheLimit = 8192;

void TextLayer::create(QSize cell, const QFont& font)
{
    m_cell = cell;
    m_bitmap = QImage(ScreenColumns * cell.width(), ScreenRows * cell.height(), QImage::Format_RGB32);
    m_font = font;
    m_font.setBold(false);
    m_font.setItalic(false);
    m_font.setUnderline(false);
    m_glyphCache.clear();
    clear();
}

void TextLayer::clear()
{
    if (m_bitmap.isNull())
        return;
    m_bitmap.fill(Qt::black);
    for (int r = 0; r < ScreenRows; ++r)
        m_rowMap[r] = r;
    m_dirty = m_bitmap.rect();
}

uchar* TextLayer::pixelLine(int row, int line)
{
    return m_bitmap.scanLine(m_rowMap[row - 1] * m_cell.height() + line);
}

QRect TextLayer::takeDirty()
{
    const QRect r = m_dirty;
    m_dirty = QRect();
    return r;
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

const QImage& TextLayer::cachedCell(uint8_t byte, Colour foreground, Colour background, uint8_t style)
{
    const uint64_t key = uint64_t(byte) | (uint64_t(foreground & 0xFFFFFF) << 8) |
                         (uint64_t(background & 0xFFFFFF) << 32) | (uint64_t(style & 3) << 56);
    auto it = m_glyphCache.find(key);
    if (it != m_glyphCache.end())
        return it->second;
    if (m_glyphCache.size() >= GlyphCacheLimit)
        m_glyphCache.clear();
    return m_glyphCache.emplace(key, renderCell(byte, foreground, background, style)).first->second;
}

void TextLayer::drawCell(int column, int row, uint8_t byte, Colour foreground, Colour background, uint8_t style)
{
    if (m_bitmap.isNull())
        return;
    const QImage& cell = cachedCell(byte, foreground, background, style);
    const int w = m_cell.width(), h = m_cell.height();
    const size_t bytes = size_t(w) * 4;
    const uchar* src = cell.constBits();
    const qsizetype srcStride = cell.bytesPerLine(), dstStride = m_bitmap.bytesPerLine();
    // The pixel lines of one cell row lie one after another in the bitmap.
    uchar* dst = pixelLine(row, 0) + (column - 1) * w * 4;
    for (int line = 0; line < h; ++line, src += srcStride, dst += dstStride)
        memcpy(dst, src, bytes);
    m_dirty |= QRect((column - 1) * w, (row - 1) * h, w, h);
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
        uchar* dst = pixelLine(row, 0);
        for (int line = 0; line < h; ++line, dst += stride)
            std::fill_n(reinterpret_cast<QRgb*>(dst) + px, count, rgb);
    }
    m_dirty |= QRect(px, (y1 - 1) * h, count, (y2 - y1 + 1) * h);
}

void TextLayer::scrollRows(int x1, int y1, int x2, int y2, int direction)
{
    if (m_bitmap.isNull() || y1 >= y2)
        return;
    const int w = m_cell.width(), h = m_cell.height();
    if (x1 == 1 && x2 == ScreenColumns) {
        // Whole rows: move the row slots instead of the pixels.
        int* map = m_rowMap;
        if (direction > 0)
            std::rotate(map + y1 - 1, map + y1, map + y2);
        else
            std::rotate(map + y1 - 1, map + y2 - 1, map + y2);
    } else {
        const int px = (x1 - 1) * w * 4;
        const size_t bytes = size_t(x2 - x1 + 1) * w * 4;
        if (direction > 0) {
            for (int r = y1; r < y2; ++r)
                for (int line = 0; line < h; ++line)
                    memcpy(pixelLine(r, line) + px, pixelLine(r + 1, line) + px, bytes);
        } else {
            for (int r = y2; r > y1; --r)
                for (int line = 0; line < h; ++line)
                    memcpy(pixelLine(r, line) + px, pixelLine(r - 1, line) + px, bytes);
        }
    }
    m_dirty |= QRect((x1 - 1) * w, (y1 - 1) * h, (x2 - x1 + 1) * w, (y2 - y1 + 1) * h);
}

void TextLayer::shiftCells(int x1, int x2, int row, int direction)
{
    if (m_bitmap.isNull() || x1 >= x2)
        return;
    const int w = m_cell.width(), h = m_cell.height();
    const size_t bytes = size_t(x2 - x1) * w * 4;
    for (int line = 0; line < h; ++line) {
        uchar* p = pixelLine(row, line);
        if (direction < 0)
            memmove(p + (x1 - 1) * w * 4, p + x1 * w * 4, bytes);
        else
            memmove(p + x1 * w * 4, p + (x1 - 1) * w * 4, bytes);
    }
    m_dirty |= QRect((x1 - 1) * w, (row - 1) * h, (x2 - x1 + 1) * w, h);
}
