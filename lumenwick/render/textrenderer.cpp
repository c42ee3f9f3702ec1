#include "render/textrenderer.h"

#include "vt/glyphs.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>

// Pixels of the glyph cache (1 MiB): a dozen sets of colours in full, what plain text and
// a program's few colours use. Past it, a text call's cache starts again; coverage masks
// draw the rest themselves (a flood of random colours meets hundreds of sets, and memory
// must not grow with what is received).
static constexpr size_t GlyphPixelBudget = size_t(256) << 10;
// Coverage masks of the glyphs past code page 437's (a byte a pixel), and how many such
// glyphs are numbered, before they are forgotten and met anew: a board printing every
// character there is must not grow memory.
static constexpr size_t MoreCoverageBudget = size_t(1) << 20;
static constexpr size_t MoreGlyphsBudget = 8192;

namespace {

// A glyph cell's pixel lines into the bitmap. A cell's line is a few dozen bytes: a copy of
// a size known when compiled is a couple of moves, where a call to copy an unknown size
// was a fifth of a stream's whole cost.
template <int W> void copyLines(QRgb* dst, qsizetype stride, const QRgb* src, int h)
{
    for (int line = 0; line < h; ++line, src += W, dst += stride)
        memcpy(dst, src, W * sizeof(QRgb));
}

void copyCellPixels(QRgb* dst, qsizetype stride, const QRgb* src, int w, int h)
{
    switch (w) {
    case 6: return copyLines<6>(dst, stride, src, h);
    case 7: return copyLines<7>(dst, stride, src, h);
    case 8: return copyLines<8>(dst, stride, src, h);
    case 9: return copyLines<9>(dst, stride, src, h);
    case 10: return copyLines<10>(dst, stride, src, h);
    case 11: return copyLines<11>(dst, stride, src, h);
    case 12: return copyLines<12>(dst, stride, src, h);
    case 13: return copyLines<13>(dst, stride, src, h);
    case 14: return copyLines<14>(dst, stride, src, h);
    case 15: return copyLines<15>(dst, stride, src, h);
    case 16: return copyLines<16>(dst, stride, src, h);
    default:
        for (int line = 0; line < h; ++line, src += w, dst += stride)
            memcpy(dst, src, size_t(w) * sizeof(QRgb));
    }
}

// x * a / 255 for the four bytes of x at once, rounded as the toolkit's raster engine
// rounds when it lays a glyph's coverage over a background.
inline uint32_t byteMul(uint32_t x, uint32_t a)
{
    uint64_t t = ((uint64_t(x) | (uint64_t(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return uint32_t(t) | uint32_t(t >> 24);
}

// An opaque foreground laid over an opaque background with this coverage.
inline QRgb shade(QRgb foreground, uint32_t coverage, QRgb background)
{
    if (coverage == 255)
        return foreground;
    const uint32_t s = byteMul(foreground, coverage);
    return s + byteMul(background, qAlpha(~s));
}
} // namespace

void TextRenderer::setFont(const QFont& font, QSize cell)
{
    m_cell = cell;
    m_bitmap = QImage(ScreenColumns * cell.width(), ScreenRows * cell.height(), QImage::Format_RGB32);
    m_bitmap.fill(Qt::black);
    for (int r = 0; r < ScreenRows; ++r)
        m_rowMap[r] = r;
    m_font = font;
    m_font.setBold(false);
    m_font.setItalic(false);
    m_font.setUnderline(false);
    m_glyphSets.clear();
    m_glyphSetIndex.clear();
    m_glyphPixels.clear();
    m_lastGlyphSet = 0;
    m_coverage.clear();
    m_moreCoverage.clear();
    m_moreCoverageOffsets.clear();
    m_moreGlyphs.clear();
    m_moreGlyphIds.clear();
    forgetRecent();
    for (auto& offsets : m_coverageOffsets)
        std::fill(std::begin(offsets), std::end(offsets), -1);
    m_blend = coverageIsExact();
    m_drawAll = true;
}

QRect TextRenderer::cellsRect(int column1, int row1, int column2, int row2) const
{
    return QRect((column1 - 1) * m_cell.width(), (row1 - 1) * m_cell.height(),
                 (column2 - column1 + 1) * m_cell.width(), (row2 - row1 + 1) * m_cell.height());
}

TextRenderer::Update TextRenderer::render(Screen& screen)
{
    Update update;
    const std::optional<ScreenScroll> scroll = screen.takeScroll();
    const std::array<ChangedColumns, ScreenRows> changes = screen.takeChanges();
    if (m_bitmap.isNull())
        return update;
    m_clusters = &screen.clusters();
    const Palette& palette = screen.palette();
    if (m_drawAll) {
        m_drawAll = false;
        for (int row = 1; row <= ScreenRows; ++row)
            drawCells(1, ScreenColumns, row, &screen.cell(1, row), palette);
        update.changed = QRegion(m_bitmap.rect());
        return update;
    }
    if (scroll) {
        // The rows the screen moved move here too: the slots turn, no pixel moves.
        int* map = m_rowMap;
        const int span = scroll->bottom - scroll->top + 1;
        const int by = ((scroll->rows % span) + span) % span;
        std::rotate(map + scroll->top - 1, map + scroll->top - 1 + by, map + scroll->bottom);
        update.scroll = scroll;
    }
    for (int row = 1; row <= ScreenRows; ++row) {
        const ChangedColumns& c = changes[size_t(row - 1)];
        if (c.from == 0)
            continue;
        drawCells(c.from, c.to, row, &screen.cell(1, row), palette);
        update.changed += cellsRect(c.from, row, c.to, row);
    }
    return update;
}

uchar* TextRenderer::pixelLine(int row, int line)
{
    return m_bitmap.scanLine(m_rowMap[row - 1] * m_cell.height() + line);
}

void TextRenderer::copyTo(QImage& dest, const QRect& area, QPoint origin) const
{
    const int h = m_cell.height();
    const QRect a = area & QRect(0, 0, m_bitmap.width(), m_bitmap.height()) & dest.rect().translated(origin);
    if (a.isEmpty())
        return;
    const size_t bytes = size_t(a.width()) * 4;
    for (int y = a.top(); y <= a.bottom(); ++y) {
        const int src = m_rowMap[y / h] * h + y % h;
        memcpy(dest.scanLine(y - origin.y()) + (a.left() - origin.x()) * 4, m_bitmap.constScanLine(src) + a.left() * 4,
               bytes);
    }
}

void TextRenderer::paint(QPainter& painter, const QRect& area) const
{
    const int h = m_cell.height();
    const QRect a = area & QRect(0, 0, m_bitmap.width(), m_bitmap.height());
    // Row by row: the rows of the bitmap are in slot order.
    for (int y = a.top(); y <= a.bottom();) {
        const int row = y / h, line = y % h;
        const int lines = std::min(h - line, a.bottom() + 1 - y);
        painter.drawImage(QPoint(a.left(), y), m_bitmap, QRect(a.left(), m_rowMap[row] * h + line, a.width(), lines));
        y += lines;
    }
}

QImage TextRenderer::image() const
{
    QImage img(m_bitmap.size(), QImage::Format_RGB32);
    copyTo(img, img.rect());
    return img;
}

QImage TextRenderer::renderCell(uint8_t byte, Colour foreground, Colour background, uint8_t style) const
{
    return renderCell(std::u32string(1, glyphFor(byte)), Part::Whole, foreground, background, style);
}

QImage TextRenderer::renderCell(const std::u32string& text, Part part, Colour foreground, Colour background,
                                uint8_t style) const
{
    const int w = m_cell.width(), h = m_cell.height();
    QImage cell(w, h, QImage::Format_RGB32);
    cell.fill(toRgb(background));
    // A blank still carries its underline.
    if (text == U" " && !(style & StyleUnderline))
        return cell;
    QPainter p(&cell);
    QFont f = m_font;
    f.setBold(style & StyleBold);
    f.setUnderline(style & StyleUnderline);
    p.setFont(f);
    p.setPen(QColor(toRgb(foreground)));
    p.setClipRect(0, 0, w, h);
    // A wide character is laid across two cells; each half shows its own.
    const int left = part == Part::RightHalf ? -w : 0;
    const int width = part == Part::Whole ? w : 2 * w;
    // The font system finds the glyphs the screen font lacks in the other fonts installed.
    p.drawText(QRect(left, 0, width, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               QString::fromUcs4(text.data(), qsizetype(text.size())));
    return cell;
}

QImage TextRenderer::renderGlyph(uint32_t id, Colour foreground, Colour background, uint8_t style) const
{
    if (id < 256)
        return renderCell(uint8_t(id), foreground, background, style);
    const MoreGlyph& g = m_moreGlyphs[id - 256];
    return renderCell(g.text, g.part, foreground, background, style);
}

uint32_t TextRenderer::glyphId(const Cell& cell, Part part)
{
    const char32_t ch = cell.ch;
    if (part == Part::Whole && !Clusters::isCluster(ch)) {
        if (ch >= 0x20 && ch < 0x7F)
            return ch;
        if (ch == 0)
            return 0;
        if (const int b = codePage437Byte(ch); b >= 0 && glyphFor(uint8_t(b)) == ch)
            return uint32_t(b);
    }
    const uint64_t key = uint64_t(ch) << 2 | uint64_t(part);
    IdSlot& recent = m_recentIds[(key * 0x9E3779B97F4A7C15ull) >> 54];
    if (recent.key == key)
        return recent.id;
    if (const auto it = m_moreGlyphIds.find(key); it != m_moreGlyphIds.end()) {
        recent = {key, it->second};
        return it->second;
    }
    if (m_moreGlyphs.size() >= MoreGlyphsBudget)
        forgetMoreGlyphs();
    const uint32_t id = uint32_t(256 + m_moreGlyphs.size());
    m_moreGlyphs.push_back({m_clusters ? m_clusters->text(ch) : std::u32string(1, ch), part});
    m_moreGlyphIds.emplace(key, id);
    return id;
}

void TextRenderer::forgetRecent()
{
    m_recentIds.fill(IdSlot());
    m_recentPixels.fill(PixelSlot());
}

void TextRenderer::forgetMoreGlyphs()
{
    forgetRecent();
    m_moreGlyphs.clear();
    m_moreGlyphIds.clear();
    m_moreCoverage.clear();
    m_moreCoverageOffsets.clear();
    // Their pixels stay in the cache's block until it starts again; they are not reached.
    for (GlyphSet& set : m_glyphSets)
        set.more.clear();
}

const QRgb* TextRenderer::cachedCell(uint32_t id, Colour foreground, Colour background, uint8_t style)
{
    auto same = [&](const GlyphSet& set) {
        return set.foreground == foreground && set.background == background && set.style == style;
    };
    // The pixels depend on the low 24 bits of each colour only.
    const uint64_t key = uint64_t(foreground & 0xFFFFFFu) << 32 | uint64_t(background & 0xFFFFFFu) << 8 | style;
    if (m_lastGlyphSet >= m_glyphSets.size() || !same(m_glyphSets[m_lastGlyphSet])) {
        const auto [it, added] = m_glyphSetIndex.try_emplace(key, uint32_t(m_glyphSets.size()));
        if (added) {
            GlyphSet set{foreground, background, style, {}, {}, {}};
            std::fill(std::begin(set.offsets), std::end(set.offsets), -1);
            m_glyphSets.push_back(set);
        }
        m_lastGlyphSet = it->second;
    }
    const uint64_t recentKey = uint64_t(m_lastGlyphSet) << 32 | id;
    PixelSlot& recent = m_recentPixels[(recentKey * 0x9E3779B97F4A7C15ull) >> 52];
    if (id < 256) {
        // Drawn before in these colours: the common case.
        if (const int32_t offset = m_glyphSets[m_lastGlyphSet].offsets[id]; offset >= 0)
            return m_glyphPixels.data() + offset;
    } else if (recent.key == recentKey) {
        return m_glyphPixels.data() + recent.offset;
    }
    const size_t cellPixels = size_t(m_cell.width()) * size_t(m_cell.height());
    const auto slot = [&]() -> int32_t& {
        GlyphSet& set = m_glyphSets[m_lastGlyphSet];
        return id < 256 ? set.offsets[id] : set.more.try_emplace(id, -1).first->second;
    };
    if (slot() < 0 && m_glyphPixels.size() + cellPixels > GlyphPixelBudget) {
        if (m_blend)
            return nullptr; // drawn from its mask
        // Full: start again with only the set in hand.
        GlyphSet set = m_glyphSets[m_lastGlyphSet];
        std::fill(std::begin(set.offsets), std::end(set.offsets), -1);
        set.more.clear();
        m_glyphSets.assign(1, std::move(set));
        forgetRecent();
        m_glyphSetIndex.clear();
        m_glyphSetIndex.emplace(key, 0);
        m_glyphPixels.clear();
        m_lastGlyphSet = 0;
    }
    int32_t& offset = slot();
    if (offset < 0) {
        offset = int32_t(m_glyphPixels.size());
        if (m_glyphPixels.capacity() < GlyphPixelBudget)
            m_glyphPixels.reserve(GlyphPixelBudget); // no copying as it fills; pages come as used
        m_glyphPixels.resize(m_glyphPixels.size() + cellPixels);
        QRgb* out = m_glyphPixels.data() + offset;
        if (m_blend) {
            const uint8_t* mask = coverage(id, style);
            const QRgb f = toRgb(foreground), b = toRgb(background);
            for (size_t i = 0; i < cellPixels; ++i)
                out[i] = mask[i] == 0 ? b : shade(f, mask[i], b);
        } else {
            const QImage cell = renderGlyph(id, foreground, background, style);
            const int w = m_cell.width();
            for (int line = 0; line < m_cell.height(); ++line)
                memcpy(out + line * w, cell.constScanLine(line), size_t(w) * 4);
        }
    }
    if (id >= 256) {
        PixelSlot& slot = m_recentPixels[(recentKey * 0x9E3779B97F4A7C15ull) >> 52];
        slot = {recentKey, offset};
    }
    return m_glyphPixels.data() + offset;
}


const uint8_t* TextRenderer::coverage(uint32_t id, uint8_t style)
{
    const int w = m_cell.width(), h = m_cell.height();
    const size_t cellPixels = size_t(w) * size_t(h);
    std::vector<uint8_t>& masks = id < 256 ? m_coverage : m_moreCoverage;
    if (id >= 256 && !m_moreCoverageOffsets.count(uint64_t(id) << 2 | (style & 3)) &&
        m_moreCoverage.size() + cellPixels > MoreCoverageBudget) {
        m_moreCoverage.clear();
        m_moreCoverageOffsets.clear();
    }
    int32_t& offset = id < 256 ? m_coverageOffsets[style & 3][id]
                               : m_moreCoverageOffsets.try_emplace(uint64_t(id) << 2 | (style & 3), -1).first->second;
    if (offset < 0) {
        const QImage cell = renderGlyph(id, 0xFFFFFF, 0x000000, style & 3); // white on black: the coverage
        offset = int32_t(masks.size());
        masks.resize(masks.size() + cellPixels);
        uint8_t* out = masks.data() + offset;
        for (int line = 0; line < h; ++line) {
            const QRgb* in = reinterpret_cast<const QRgb*>(cell.constScanLine(line));
            for (int x = 0; x < w; ++x)
                *out++ = uint8_t(qGreen(in[x]));
        }
    }
    return masks.data() + offset;
}

bool TextRenderer::coverageIsExact()
{
    // Glyphs with curves, thin strokes, shades and underlines, in colours far apart: a
    // font or a toolkit that blends otherwise (subpixel order, gamma) shows here.
    const uint8_t bytes[] = {'@', 'g', 'W', 'e', '/', 0xB0, 0xB1, 0xDB, 0xE6};
    const Colour colours[][2] = {{0xAAAAAA, 0x000000}, {0x00AA00, 0xAA00AA}, {0x55FFFF, 0x550000}, {0x000000, 0xFFFFFF}};
    const int w = m_cell.width(), h = m_cell.height();
    for (uint8_t style = 0; style < 4; ++style)
        for (uint8_t byte : bytes) {
            const QImage white = renderCell(byte, 0xFFFFFF, 0x000000, style);
            for (const auto& pair : colours) {
                const QImage drawn = renderCell(byte, pair[0], pair[1], style);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const QRgb c = white.pixel(x, y);
                        if (qRed(c) != qGreen(c) || qBlue(c) != qGreen(c))
                            return false; // coverage per colour channel
                        if (shade(toRgb(pair[0]), uint32_t(qGreen(c)), toRgb(pair[1])) != drawn.pixel(x, y))
                            return false;
                    }
            }
        }
    return true;
}

void TextRenderer::drawCells(int from, int to, int row, const Cell* cells, const Palette& palette)
{
    // The row's place in the bitmap, looked up once for all its cells.
    QRgb* line = reinterpret_cast<QRgb*>(pixelLine(row, 0));
    const qsizetype stride = m_bitmap.bytesPerLine() / 4;
    for (int column = from; column <= to; ++column)
        drawCell(column, line + (column - 1) * m_cell.width(), stride, cells, palette);
}

void TextRenderer::drawCell(int column, QRgb* dst, qsizetype stride, const Cell* cells, const Palette& palette)
{
    const Cell& cell = cells[column - 1];
    const Colour foreground = palette[cell.foreground & 15], background = palette[cell.background & 15];
    uint32_t id;
    if (uint32_t(cell.ch) - 0x20u < 0x5Fu) {
        id = cell.ch; // ASCII: its own number, the common case
    } else if (cell.wide) {
        id = glyphId(cell, Part::LeftHalf);
    } else if (cell.isWideTail()) {
        // The right half of the character in the cell before, drawn in this cell's colours.
        if (column > 1 && cells[column - 2].wide) {
            Cell c = cells[column - 2];
            c.wide = 0;
            id = glyphId(c, Part::RightHalf);
        } else {
            id = ' ';
        }
    } else {
        id = glyphId(cell, Part::Whole);
    }
    const uint8_t style = uint8_t(cell.style);
    const QRgb* src = cachedCell(id, foreground, background, style);
    const int w = m_cell.width(), h = m_cell.height();
    // The pixel lines of one cell row lie one after another in the bitmap, a stride apart.
    if (src) {
        copyCellPixels(dst, stride, src, w, h);
        return;
    }
    // Past the cache's budget: coloured from the mask, through the set's table of shades,
    // made once: a stream of coloured words changes colours every few cells.
    std::vector<QRgb>& shades = m_glyphSets[m_lastGlyphSet].shades;
    if (shades.empty()) {
        const QRgb f = toRgb(foreground), b = toRgb(background);
        shades.resize(256);
        for (uint32_t a = 0; a < 256; ++a)
            shades[a] = a == 0 ? b : shade(f, a, b);
    }
    const QRgb* table = shades.data();
    const uint8_t* mask = coverage(id, style);
    for (int line = 0; line < h; ++line, mask += w, dst += stride)
        for (int x = 0; x < w; ++x)
            dst[x] = table[mask[x]];
}
