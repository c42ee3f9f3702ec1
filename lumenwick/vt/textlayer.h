#pragma once
#include "common/colour.h"
#include "common/screengeometry.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

class QPainter;
#include <cstdint>
#include <optional>
#include <vector>

enum CellStyle : uint8_t { StyleBold = 1, StyleUnderline = 2 };

// The bitmap the characters are drawn on: ScreenColumns x ScreenRows cells.
// Full-width scrolls only rotate the row map, so a line feed costs one row fill rather
// than a copy of the whole bitmap. Glyphs are rendered once per byte, colours and style,
// then copied.
class TextLayer {
public:
    // A new black bitmap for cells of this size, drawn in this font (plain, whatever
    // style it came in).
    void create(QSize cell, const QFont& font);
    bool isNull() const { return m_bitmap.isNull(); }

    QSize cellSize() const { return m_cell; }
    QSize size() const { return m_bitmap.size(); }
    int width() const { return m_bitmap.width(); }
    int height() const { return m_bitmap.height(); }
    const QFont& font() const { return m_font; }

    // Columns 1..ScreenColumns, rows 1..ScreenRows, already ordered and inside the screen.
    void drawCell(int column, int row, uint8_t byte, Colour foreground, Colour background, uint8_t style);
    void fillCells(int x1, int y1, int x2, int y2, Colour colour);
    // Rows y1..y2 move one row up (direction +1) or down (-1) within columns x1..x2; the
    // row left behind keeps its old pixels for the caller to fill.
    void scrollRows(int x1, int y1, int x2, int y2, int direction);
    // Columns x1..x2 of a row move one cell left (-1) or right (+1), same rule.
    void shiftCells(int x1, int x2, int row, int direction);
    // All black, rows in order.
    void clear();

    // The picture as the screen shows it.
    QImage image() const;
    // A screen area into dest at the same place.
    void copyTo(QImage& dest, const QRect& area) const;
    // A screen area painted at the same place.
    void paint(QPainter& painter, const QRect& area) const;

    // What changed since the window last looked, for it to bring its picture up to date:
    // first the rows that moved whole (a scroll of the full width; the window moves the
    // pixels it has), then the pixels to paint anew, in the places they have after it.
    struct Scroll {
        int top;    // rows top..bottom (1-based)
        int bottom;
        int rows;   // the content moved this many rows up; negative: down
    };
    std::optional<Scroll> takeScroll();
    QRegion takeDirty();
    // The area the next takeDirty() gives, as one rectangle.
    QRect dirty() const;

    // A glyph cell rendered the slow way, straight with a text call; the cache must match it.
    QImage renderCell(uint8_t byte, Colour foreground, Colour background, uint8_t style) const;

private:
    uchar* pixelLine(int row, int line); // row 1..ScreenRows, pixel line within the cell
    void markDirty(int x1, int y1, int x2, int y2); // cells, inclusive
    void markScrolled(int y1, int y2, int direction);
    // The pixels of a glyph cell, rendered on first use.
    const QRgb* cachedCell(uint8_t byte, Colour foreground, Colour background, uint8_t style);

    QImage m_bitmap; // rows of cells in slot order
    int m_rowMap[ScreenRows] = {}; // screen row (0-based) -> slot in the bitmap
    QSize m_cell{10, 19};
    QFont m_font;
    // Per row, the columns changed (0..0 when none), in the places the rows have now.
    int m_dirtyFrom[ScreenRows] = {};
    int m_dirtyTo[ScreenRows] = {};
    std::optional<Scroll> m_scroll;
    bool m_scrollsMixed = false; // scrolls that do not add up: repainted, not moved
    // The glyph cache: for each set of colours and style in use, where each byte's cell
    // pixels lie in one block. Text comes in runs of one set, so a lookup is mostly a
    // comparison and an index; nothing is allocated per glyph.
    struct GlyphSet {
        Colour foreground;
        Colour background;
        uint8_t style;
        int32_t offsets[256]; // into m_glyphPixels; -1: not rendered yet
    };
    std::vector<GlyphSet> m_glyphSets;
    std::vector<QRgb> m_glyphPixels;
    size_t m_lastGlyphSet = 0;
};
