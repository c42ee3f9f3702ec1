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
#include <string>
#include <unordered_map>
#include <vector>

class QPainter;

// Turns the screen's cells into the text picture, at the display's pace: each call draws
// what changed since the last one. The picture is ScreenColumns x ScreenRows cells; rows
// that scrolled whole only turn its row map, so a line feed costs one row of glyphs
// rather than a copy of the whole bitmap. Glyphs are rendered once per character, colours
// and style, then copied; a character two cells wide is drawn across both, each cell
// drawing its half.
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
    // An area into dest at the same place, or with dest's corner standing at origin.
    void copyTo(QImage& dest, const QRect& area, QPoint origin = QPoint(0, 0)) const;
    // An area painted at the same place.
    void paint(QPainter& painter, const QRect& area) const;

    // Which part of its character a glyph cell shows.
    enum class Part : uint8_t { Whole, LeftHalf, RightHalf };
    // A glyph cell rendered the slow way, straight with a text call; the cache must match
    // it. By code page 437 byte, or by the characters (a base and its marks) and part.
    QImage renderCell(uint8_t byte, Colour foreground, Colour background, uint8_t style) const;
    QImage renderCell(const std::u32string& text, Part part, Colour foreground, Colour background,
                      uint8_t style) const;

private:
    uchar* pixelLine(int row, int line); // row 1..ScreenRows, pixel line within the cell
    // The cells from one column to another of a row.
    void drawCells(int from, int to, int row, const Cell* cells, const Palette& palette);
    // The cell at a column of a row's cells (the cell before it shows a wide glyph's half),
    // at its first pixel in the bitmap.
    void drawCell(int column, QRgb* dst, qsizetype stride, const Cell* cells, const Palette& palette);
    // A glyph's number: the code page 437 byte for the characters that set has (the fast
    // road, and the picture today's cells have always had), 256 and up for the others as
    // they are met.
    uint32_t glyphId(const Cell& cell, Part part);
    QImage renderGlyph(uint32_t id, Colour foreground, Colour background, uint8_t style) const;
    // The glyphs numbered 256 and up are forgotten (and numbered anew as they are met).
    void forgetMoreGlyphs();
    // The pixels of a glyph cell, rendered on first use; none when the cache is full and
    // the cell can be drawn from its coverage mask.
    const QRgb* cachedCell(uint32_t id, Colour foreground, Colour background, uint8_t style);
    // How much of each pixel of a glyph cell the glyph covers (0..255), rendered on first
    // use; and whether colouring that coverage gives exactly what a text call draws.
    const uint8_t* coverage(uint32_t id, uint8_t style);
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
        std::unordered_map<uint32_t, int32_t> more; // glyphs 256 and up
        std::vector<QRgb> shades; // coverage -> pixel in these colours, once drawn from masks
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
    std::vector<uint8_t> m_moreCoverage;    // glyphs 256 and up, in a budget of their own
    std::unordered_map<uint64_t, int32_t> m_moreCoverageOffsets; // id << 2 | style
    // Glyphs 256 and up: what each draws, and the numbers by character and part.
    struct MoreGlyph {
        std::u32string text;
        Part part;
    };
    std::vector<MoreGlyph> m_moreGlyphs;
    std::unordered_map<uint64_t, uint32_t> m_moreGlyphIds; // cell value << 2 | part
    const Clusters* m_clusters = nullptr; // of the screen being rendered
    // Recent answers for glyphs 256 and up, so that a screen of such text costs a table
    // look-up a cell rather than hashing: cell value and part -> number, and set and
    // number -> pixels. Forgotten whenever numbers or sets start again.
    struct IdSlot {
        uint64_t key = ~uint64_t(0);
        uint32_t id = 0;
    };
    struct PixelSlot {
        uint64_t key = ~uint64_t(0); // set << 32 | number
        int32_t offset = -1;
    };
    std::array<IdSlot, 1024> m_recentIds;
    std::array<PixelSlot, 4096> m_recentPixels;
    void forgetRecent();
    size_t m_lastGlyphSet = 0;
};
