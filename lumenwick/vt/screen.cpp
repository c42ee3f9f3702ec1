#include "vt/screen.h"

#include "shell/dialogs.h"
#include "shell/rxring.h"
#include "utilities/bell.h"
#include "utilities/paste.h"
#include "utilities/termlog.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <unordered_map>

TCellSize CellSize;
TTextLayer TextLayer;
TTextAttributes TextAttributes;
int DefaultForeground = 7;
TCursor Cursor;
TScrollRegion ScrollRegion;
uint8_t ScreenText[24][80];
int DimMode = 0;
bool CursorEnabled = true;
bool CursorMoved = false;
bool CursorMarkerVisible = false;
bool InsertMode = false;
uint8_t LastCharOut = 0;
QFont ScreenFont;

const uint32_t DefaultPalette[16] = {
    0x00000000, 0x00000080, 0x00008000, 0x00008080, 0x00800000, 0x00800080, 0x00808000, 0x00C0C0C0,
    0x00808080, 0x000000FF, 0x0000FF00, 0x0000FFFF, 0x00FF0000, 0x00FF00FF, 0x00FFFF00, 0x00FFFFFF,
};
uint32_t Palette[16];

QRgb ColourToRgb(uint32_t c) { return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Code page 437 from 0x80 up; 0xFE is the small square, which sits better in a cell.
static const char16_t HighGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25AA, 0x00A0,
};

char16_t GlyphFor(uint8_t b)
{
    if (b < 0x7F)
        return char16_t(b);
    if (b == 0x7F)
        return 0x2302;
    return HighGlyphs[b - 0x80];
}

QFont DefaultScreenFont()
{
    QFont f(QStringLiteral("Monospace"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(16);
    return f;
}

TCellSize MeasureCell(const QFont& font)
{
    QFontMetrics fm(font);
    TCellSize c;
    c.width = fm.horizontalAdvance(QLatin1Char('_'));
    c.height = fm.height();
    return c;
}

// ---------------------------------------------------------------------------
// The text layer

void TTextLayer::Create(int cellW, int cellH, const QFont& f)
{
    CellSize.width = cellW;
    CellSize.height = cellH;
    bitmap = QImage(80 * cellW, 24 * cellH, QImage::Format_RGB32);
    bitmap.fill(Qt::black);
    for (int r = 0; r < 24; ++r)
        RowMap[r] = r;
    font = f;
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    dirty = QRect(0, 0, bitmap.width(), bitmap.height());
    ClearGlyphCache();
}

uchar* TTextLayer::CellRow(int row, int line)
{
    return bitmap.scanLine(RowMap[row - 1] * CellSize.height + line);
}

void TTextLayer::CopyTo(QImage& dest, const QRect& area) const
{
    const int h = CellSize.height;
    QRect a = area & QRect(0, 0, bitmap.width(), bitmap.height());
    if (a.isEmpty())
        return;
    const size_t bytes = size_t(a.width()) * 4;
    for (int y = a.top(); y <= a.bottom(); ++y) {
        int src = RowMap[y / h] * h + y % h;
        memcpy(dest.scanLine(y) + a.left() * 4, bitmap.constScanLine(src) + a.left() * 4, bytes);
    }
}

QImage TTextLayer::Image() const
{
    QImage img(bitmap.size(), QImage::Format_RGB32);
    CopyTo(img, img.rect());
    return img;
}

// ---------------------------------------------------------------------------
// Glyph cells: rendered once per byte, colours and style, then copied.

static std::unordered_map<uint64_t, QImage> GlyphCache;
static const size_t GlyphCacheLimit = 8192;

void ClearGlyphCache() { GlyphCache.clear(); }

QImage RenderCellDirect(uint8_t b, uint32_t fg, uint32_t bg, uint8_t style)
{
    const int w = CellSize.width, h = CellSize.height;
    QImage cell(w, h, QImage::Format_RGB32);
    cell.fill(ColourToRgb(bg));
    if (b != ' ') {
        QPainter p(&cell);
        QFont f = TextLayer.font;
        f.setBold(style & StyleBold);
        f.setUnderline(style & StyleUnderline);
        p.setFont(f);
        p.setPen(QColor(ColourToRgb(fg)));
        p.setClipRect(0, 0, w, h);
        p.drawText(QRect(0, 0, w, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   QString(QChar(GlyphFor(b))));
    } else if (style & StyleUnderline) {
        // A blank still carries its underline.
        QPainter p(&cell);
        QFont f = TextLayer.font;
        f.setBold(style & StyleBold);
        f.setUnderline(true);
        p.setFont(f);
        p.setPen(QColor(ColourToRgb(fg)));
        p.setClipRect(0, 0, w, h);
        p.drawText(QRect(0, 0, w, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QStringLiteral(" "));
    }
    return cell;
}

static const QImage& CachedCell(uint8_t b, uint32_t fg, uint32_t bg, uint8_t style)
{
    uint64_t key = uint64_t(b) | (uint64_t(fg & 0xFFFFFF) << 8) | (uint64_t(bg & 0xFFFFFF) << 32) |
                   (uint64_t(style & 3) << 56);
    auto it = GlyphCache.find(key);
    if (it != GlyphCache.end())
        return it->second;
    if (GlyphCache.size() >= GlyphCacheLimit)
        GlyphCache.clear();
    return GlyphCache.emplace(key, RenderCellDirect(b, fg, bg, style)).first->second;
}

// ---------------------------------------------------------------------------
// Primitives

static void FillCells(int x1, int y1, int x2, int y2, uint32_t colour)
{
    // Columns and rows already ordered and clamped.
    const QRgb rgb = ColourToRgb(colour);
    const int w = CellSize.width, h = CellSize.height;
    const int px = (x1 - 1) * w, count = (x2 - x1 + 1) * w;
    // The pixel lines of one cell row lie one after another in the bitmap.
    const qsizetype stride = TextLayer.bitmap.bytesPerLine();
    for (int row = y1; row <= y2; ++row) {
        uchar* dst = TextLayer.CellRow(row, 0);
        for (int line = 0; line < h; ++line, dst += stride)
            std::fill_n(reinterpret_cast<QRgb*>(dst) + px, count, rgb);
    }
    TextLayer.MarkDirty(QRect(px, (y1 - 1) * h, count, (y2 - y1 + 1) * h));
}

static void OrderAndClamp(int& x1, int& y1, int& x2, int& y2)
{
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    x1 = std::clamp(x1, 1, 80);
    x2 = std::clamp(x2, 1, 80);
    y1 = std::clamp(y1, 1, 24);
    y2 = std::clamp(y2, 1, 24);
}

void DrawCell(int column, int row, uint8_t b)
{
    int fgOff, bgOff;
    const TTextAttributes& a = TextAttributes;
    switch (DimMode) {
    case 0: fgOff = a.Dim ? 0 : 8; bgOff = 0; break;
    case 1: fgOff = 8; bgOff = 0; break;
    default: fgOff = 8; bgOff = a.Background != 0 ? 8 : 0; break;
    }
    uint32_t fg = Palette[(a.Foreground | fgOff) & 15];
    uint32_t bg = Palette[(a.Background | bgOff) & 15];
    if (a.Reverse)
        std::swap(fg, bg);

    const bool onScreen = column >= 1 && column <= 80 && row >= 1 && row <= 24;
    if (!RxNearFull && onScreen && !TextLayer.bitmap.isNull()) {
        const QImage& cell = CachedCell(b, fg, bg, a.Style);
        const int w = CellSize.width, h = CellSize.height;
        const size_t bytes = size_t(w) * 4;
        const int px = (column - 1) * w * 4;
        const uchar* src = cell.constBits();
        const qsizetype srcStride = cell.bytesPerLine(), dstStride = TextLayer.bitmap.bytesPerLine();
        uchar* dst = TextLayer.CellRow(row, 0) + px;
        for (int line = 0; line < h; ++line, src += srcStride, dst += dstStride)
            memcpy(dst, src, bytes);
        TextLayer.MarkDirty(QRect((column - 1) * w, (row - 1) * h, w, h));
    }
    if (onScreen)
        ScreenText[row - 1][column - 1] = (b >= 0x20 && b <= 0x7E) ? b : '?';
}

void ShowCursorMarker()
{
    CursorMoved = true;
    if (CursorEnabled && PastePos == 0)
        CursorMarkerVisible = true;
}

void CursorTo(int column, int row)
{
    if (column != -1)
        Cursor.Column = std::clamp(column, 1, 80);
    if (row != -1)
        Cursor.Row = std::clamp(row, 1, 24);
    ShowCursorMarker();
}

void ClearCells(int x1, int y1, int x2, int y2)
{
    OrderAndClamp(x1, y1, x2, y2);
    FillCells(x1, y1, x2, y2, Palette[TextAttributes.Background & 15]);
    for (int r = y1; r <= y2; ++r)
        memset(&ScreenText[r - 1][x1 - 1], ' ', size_t(x2 - x1 + 1));
}

static void ShowDirectionError(const char* what)
{
    ShowMessage(std::string("\r      ") + what + "      \r");
}

void ScrollRows(int x1, int y1, int x2, int y2, int direction)
{
    if (direction != 1 && direction != -1) {
        ShowDirectionError("invalid screen scroll value (+1,-1 required)");
        return;
    }
    OrderAndClamp(x1, y1, x2, y2);
    const uint32_t bg = Palette[TextAttributes.Background & 15];
    const int w = CellSize.width, h = CellSize.height;
    if (y1 < y2) {
        if (x1 == 1 && x2 == 80) {
            // Whole rows: move the row slots instead of the pixels.
            int* map = TextLayer.RowMap;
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
                        memcpy(TextLayer.CellRow(r, line) + px, TextLayer.CellRow(r + 1, line) + px, bytes);
            } else {
                for (int r = y2; r > y1; --r)
                    for (int line = 0; line < h; ++line)
                        memcpy(TextLayer.CellRow(r, line) + px, TextLayer.CellRow(r - 1, line) + px, bytes);
            }
        }
        TextLayer.MarkDirty(QRect((x1 - 1) * w, (y1 - 1) * h, (x2 - x1 + 1) * w, (y2 - y1 + 1) * h));
        const size_t n = size_t(x2 - x1 + 1);
        if (direction > 0)
            for (int r = y1; r < y2; ++r)
                memcpy(&ScreenText[r - 1][x1 - 1], &ScreenText[r][x1 - 1], n);
        else
            for (int r = y2; r > y1; --r)
                memcpy(&ScreenText[r - 1][x1 - 1], &ScreenText[r - 2][x1 - 1], n);
    }
    const int blank = direction > 0 ? y2 : y1;
    FillCells(x1, blank, x2, blank, bg);
    memset(&ScreenText[blank - 1][x1 - 1], ' ', size_t(x2 - x1 + 1));
}

void ShiftCells(int x1, int x2, int row, int direction)
{
    if (direction != 1 && direction != -1) {
        ShowDirectionError("invalid line scroll value (+1,-1 required)");
        return;
    }
    if (x2 < x1)
        std::swap(x1, x2);
    x1 = std::clamp(x1, 1, 80);
    x2 = std::clamp(x2, 1, 80);
    row = std::clamp(row, 1, 24);
    const uint32_t bg = Palette[TextAttributes.Background & 15];
    const int w = CellSize.width, h = CellSize.height;
    uint8_t* text = ScreenText[row - 1];
    if (x1 < x2) {
        const size_t bytes = size_t(x2 - x1) * w * 4;
        for (int line = 0; line < h; ++line) {
            uchar* p = TextLayer.CellRow(row, line);
            if (direction < 0)
                memmove(p + (x1 - 1) * w * 4, p + x1 * w * 4, bytes);
            else
                memmove(p + x1 * w * 4, p + (x1 - 1) * w * 4, bytes);
        }
        TextLayer.MarkDirty(QRect((x1 - 1) * w, (row - 1) * h, (x2 - x1 + 1) * w, h));
        if (direction < 0)
            memmove(text + x1 - 1, text + x1, size_t(x2 - x1));
        else
            memmove(text + x1, text + x1 - 1, size_t(x2 - x1));
    }
    const int blank = direction < 0 ? x2 : x1;
    FillCells(blank, row, blank, row, bg);
    text[blank - 1] = ' ';
}

// Down one row, scrolling the region when the cursor leaves its bottom edge. A cursor
// below the region moves down without scrolling anything.
static void NextLine()
{
    ++Cursor.Row;
    if (Cursor.Row == ScrollRegion.Bottom + 1) {
        ScrollRows(1, ScrollRegion.Top, 80, ScrollRegion.Bottom, +1);
        Cursor.Row = ScrollRegion.Bottom;
    }
    if (Cursor.Row > 24)
        Cursor.Row = 24;
}

void PutChar(uint8_t b)
{
    LastCharOut = b;
    if (b >= 0x20) {
        if (Cursor.Column > 80) {
            Cursor.Column = 1;
            NextLine();
        }
        if (InsertMode && Cursor.Column < 80)
            ShiftCells(Cursor.Column, 80, Cursor.Row, +1);
        DrawCell(Cursor.Column, Cursor.Row, b);
        ++Cursor.Column;
        if (b > 0x7E)
            return;
    } else {
        switch (b) {
        case 0x07:
            RingBell();
            return;
        case 0x08:
            if (Cursor.Column != 1)
                --Cursor.Column;
            break;
        case 0x09:
            // Tab overwrites the cells it passes over, and insert mode does not apply.
            if (Cursor.Column > 80) {
                Cursor.Column = 1;
                NextLine();
            }
            do {
                DrawCell(Cursor.Column, Cursor.Row, ' ');
                ++Cursor.Column;
            } while ((Cursor.Column - 1) % 8 != 0);
            break;
        case 0x0A:
            NextLine();
            break;
        case 0x0B:
        case 0x0C:
            NextLine();
            return;
        case 0x0D:
            Cursor.Column = 1;
            break;
        default:
            return;
        }
    }
    ShowCursorMarker();
    LogByte(b);
}

void ResetScreenState()
{
    TextAttributes = TTextAttributes();
    DefaultForeground = 7;
    Cursor = TCursor();
    ScrollRegion = TScrollRegion();
    memset(ScreenText, ' ', sizeof ScreenText);
    memcpy(Palette, DefaultPalette, sizeof Palette);
    DimMode = 0;
    CursorEnabled = true;
    CursorMoved = false;
    CursorMarkerVisible = false;
    InsertMode = false;
    LastCharOut = 0;
    if (!TextLayer.bitmap.isNull()) {
        TextLayer.bitmap.fill(Qt::black);
        for (int r = 0; r < 24; ++r)
            TextLayer.RowMap[r] = r;
        TextLayer.dirty = TextLayer.bitmap.rect();
    }
}
