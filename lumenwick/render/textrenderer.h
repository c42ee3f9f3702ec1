#pragma once
#include "common/colour.h"
#include "common/screengeometry.h"
#include "vt/screen.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

class QPainter;

// Turns the screen's cells into the text picture, at the display's pace: each call draws
// what changed since the last one. The picture is ScreenColumns x ScreenRows cells; rows
// that scrolled whole only turn its row map, so a line feed costs one row of glyphs
// rather than a copy of the whole bitmap. Glyphs are rendered once per byte, colours and
// style, then copied.
class TextRenderer {
public:
    // A new picture for cells of this size, drawn in this font (plain, whatever style it
    // came in); the next render() draws every cell.
    void setFont(const QFont& font, QSize cell);
    bool isNull() const { return m_bitmap.isNull(); }

    QSize cellSize() const { return m_cell; }
    QSize size() const { return m_bitmap.size(); }
    int width() const { return m_bitmap.width(); }
    int height() const { return m_bitmap.height(); }
    const QFont& font() const { return m_font; }

    // What one render() did to the picture: the rows it moved whole, and the pixels it
    // drew anew, in the places they have after the move.
    struct Update {
        std::optional<ScreenScroll> scroll;
        QRegion changed;
    };
    // Brings the picture in line with the screen, taking the screen's record of changes.
    Update render(Screen& screen);

    // The picture as the screen shows it.
    QImage image() const;
    // An area into dest at the same place.
    void copyTo(QImage& dest, const QRect& area) const;
    // An area painted at the same place.
    void paint(QPainter& painter, const QRect& area) const;

    // A glyph cell rendered the slow way, straight with a text call; the cache must match it.
    QImage renderCell(uint8_t byte, Colour foreground, Colour background, uint8_t style) const;

private:
    uchar* pixelLine(int row, int line); // row 1..ScreenRows, pixel line within the cell
    void drawCell(int column, int row, const Cell& cell, const Palette& palette);
    // The pixels of a glyph cell, rendered on first use; none when the cache is full and
    // the cell can be drawn from its coverage mask.
    const QRgb* cachedCell(uint8_t byte, Colour foreground, Colour background, uint8_t style);
    // How much of each pixel of a glyph cell the glyph covers (0..255), rendered on first
    // use; and whether colouring that coverage gives exactly what a text call draws.
    const uint8_t* coverage(uint8_t byte, uint8_t style);
    bool coverageIsExact();
    QRect cellsRect(int column1, int row1, int column2, int row2) const;

    QImage m_bitmap; // rows of cells in slot order
    int m_rowMap[ScreenRows] = {}; // screen row (0-based) -> slot in the bitmap
    QSize m_cell{10, 19};
    QFont m_font;
    bool m_drawAll = true; // a new picture: every cell, whatever the screen reports
    // The glyph cache: for each set of colours and style in use, where each byte's cell
    // pixels lie in one block. Text comes in runs of one set, so a lookup is mostly a
    // comparison and an index; nothing is allocated per glyph. A screen of coloured text
    // uses a hundred sets or more, so sets are found by a hash, and the cache starts again
    // only when its pixels pass a budget.
    struct GlyphSet {
        Colour foreground;
        Colour background;
        uint8_t style;
        int32_t offsets[256]; // into m_glyphPixels; -1: not rendered yet
    };
    std::vector<GlyphSet> m_glyphSets;
    std::unordered_map<uint64_t, uint32_t> m_glyphSetIndex; // colours and style -> set
    std::vector<QRgb> m_glyphPixels;
    // Where a glyph's coverage, coloured, is exactly the text call's picture (grey
    // antialiasing, no gamma, as on X servers here), a glyph new to a set of colours is
    // coloured from one small mask per byte and style instead of drawn by a text call:
    // a screen of coloured text meets a hundred sets and more, each of them at once.
    bool m_blend = false;
    std::vector<uint8_t> m_coverage;
    int32_t m_coverageOffsets[4][256] = {}; // by style; into m_coverage, -1: not rendered yet
    QRgb m_shades[256] = {};                // coverage -> pixel, for the colours in
    uint64_t m_shadesFor = ~uint64_t(0);    // (foreground << 32 | background; none yet)
    size_t m_lastGlyphSet = 0;
};
