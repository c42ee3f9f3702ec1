#include "vt/screen.h"

#include <algorithm>

const Palette DefaultPalette = {
    0x00000000, 0x00000080, 0x00008000, 0x00008080, 0x00800000, 0x00800080, 0x00808000, 0x00C0C0C0,
    0x00808080, 0x000000FF, 0x0000FF00, 0x0000FFFF, 0x00FF0000, 0x00FF00FF, 0x00FFFF00, 0x00FFFFFF,
};

namespace {

constexpr uint8_t Bel = 0x07, Bs = 0x08, Tab = 0x09, Lf = 0x0A, Vt = 0x0B, Ff = 0x0C, Cr = 0x0D;

void orderAndClamp(int& x1, int& y1, int& x2, int& y2)
{
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    x1 = std::clamp(x1, 1, ScreenColumns);
    x2 = std::clamp(x2, 1, ScreenColumns);
    y1 = std::clamp(y1, 1, ScreenRows);
    y2 = std::clamp(y2, 1, ScreenRows);
}

} // namespace

Screen::Screen(TerminalEvents* events) : m_events(events), m_palette(DefaultPalette)
{
}

void Screen::setFont(const QFont& font, QSize cell) { m_layer.create(cell, font); }

CellPosition Screen::cursorCell() const
{
    return {std::min(m_cursor.column, ScreenColumns), m_cursor.row};
}

std::string Screen::rowText(int row) const
{
    std::string text(ScreenColumns, ' ');
    for (int c = 0; c < ScreenColumns; ++c) {
        const uint8_t b = m_cells[row - 1][c].byte;
        text[size_t(c)] = char((b >= 0x20 && b <= 0x7E) ? b : '?');
    }
    return text;
}

Cell Screen::blankCell() const
{
    // Erasing paints the plain background entry: no dimming, brightening or reverse.
    Cell c;
    c.background = uint8_t(m_attributes.background & 15);
    return c;
}

void Screen::drawCell(int column, int row, uint8_t b)
{
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows)
        return;
    const TextAttributes& a = m_attributes;
    int foregroundOffset = 8, backgroundOffset = 0;
    switch (m_dimMode) {
    case DimMode::Enabled: foregroundOffset = a.dim ? 0 : 8; break;
    case DimMode::BrightText: break;
    case DimMode::BrightTextAndBackground: backgroundOffset = a.background != 0 ? 8 : 0; break;
    }
    Cell& c = m_cells[row - 1][column - 1];
    c.byte = b;
    c.foreground = uint8_t((a.foreground | foregroundOffset) & 15);
    c.background = uint8_t((a.background | backgroundOffset) & 15);
    c.style = a.style;
    if (a.reverse)
        std::swap(c.foreground, c.background);
    if (!m_glyphsPaused)
        m_layer.drawCell(column, row, b, m_palette[c.foreground], m_palette[c.background], c.style);
}

void Screen::cursorShown()
{
    ++m_cursorMoves;
}

void Screen::cursorTo(int column, int row)
{
    if (column != -1)
        m_cursor.column = std::clamp(column, 1, ScreenColumns);
    if (row != -1)
        m_cursor.row = std::clamp(row, 1, ScreenRows);
    cursorShown();
}

void Screen::clearCells(int x1, int y1, int x2, int y2)
{
    orderAndClamp(x1, y1, x2, y2);
    const Cell blank = blankCell();
    m_layer.fillCells(x1, y1, x2, y2, m_palette[blank.background]);
    for (int r = y1; r <= y2; ++r)
        std::fill(&m_cells[r - 1][x1 - 1], &m_cells[r - 1][x2 - 1] + 1, blank);
}

void Screen::scrollRows(int x1, int y1, int x2, int y2, ScrollDirection direction)
{
    orderAndClamp(x1, y1, x2, y2);
    const bool up = direction == ScrollDirection::Up;
    m_layer.scrollRows(x1, y1, x2, y2, up ? +1 : -1);
    const size_t n = size_t(x2 - x1 + 1);
    if (up)
        for (int r = y1; r < y2; ++r)
            std::copy_n(&m_cells[r][x1 - 1], n, &m_cells[r - 1][x1 - 1]);
    else
        for (int r = y2; r > y1; --r)
            std::copy_n(&m_cells[r - 2][x1 - 1], n, &m_cells[r - 1][x1 - 1]);
    const int blankRow = up ? y2 : y1;
    clearCells(x1, blankRow, x2, blankRow);
}

void Screen::shiftCells(int x1, int x2, int row, ShiftDirection direction)
{
    if (x2 < x1)
        std::swap(x1, x2);
    x1 = std::clamp(x1, 1, ScreenColumns);
    x2 = std::clamp(x2, 1, ScreenColumns);
    row = std::clamp(row, 1, ScreenRows);
    const bool left = direction == ShiftDirection::Left;
    m_layer.shiftCells(x1, x2, row, left ? -1 : +1);
    Cell* cells = m_cells[row - 1];
    if (x1 < x2) {
        if (left)
            std::copy(cells + x1, cells + x2, cells + x1 - 1);
        else
            std::copy_backward(cells + x1 - 1, cells + x2 - 1, cells + x2);
    }
    const int blank = left ? x2 : x1;
    clearCells(blank, row, blank, row);
}

// Down one row, scrolling the region when the cursor leaves its bottom edge. A cursor
// below the region moves down without scrolling anything.
void Screen::nextLine()
{
    ++m_cursor.row;
    if (m_cursor.row == m_region.bottom + 1) {
        scrollRows(1, m_region.top, ScreenColumns, m_region.bottom, ScrollDirection::Up);
        m_cursor.row = m_region.bottom;
    }
    if (m_cursor.row > ScreenRows)
        m_cursor.row = ScreenRows;
}

void Screen::putChar(uint8_t b)
{
    m_lastChar = b;
    if (b >= 0x20) {
        if (m_cursor.column > ScreenColumns) {
            m_cursor.column = 1;
            nextLine();
        }
        if (m_insertMode && m_cursor.column < ScreenColumns)
            shiftCells(m_cursor.column, ScreenColumns, m_cursor.row, ShiftDirection::Right);
        drawCell(m_cursor.column, m_cursor.row, b);
        ++m_cursor.column;
        // Bytes past ASCII show their glyph but are neither logged nor move the marker.
        if (b > 0x7E)
            return;
    } else {
        switch (b) {
        case Bel:
            if (m_events)
                m_events->bell();
            return;
        case Bs:
            if (m_cursor.column != 1)
                --m_cursor.column;
            break;
        case Tab:
            // Tab overwrites the cells it passes over, and insert mode does not apply.
            if (m_cursor.column > ScreenColumns) {
                m_cursor.column = 1;
                nextLine();
            }
            do {
                drawCell(m_cursor.column, m_cursor.row, ' ');
                ++m_cursor.column;
            } while ((m_cursor.column - 1) % 8 != 0);
            break;
        case Lf:
            nextLine();
            break;
        case Vt:
        case Ff:
            nextLine();
            return;
        case Cr:
            m_cursor.column = 1;
            break;
        default:
            return;
        }
    }
    cursorShown();
    if (m_events)
        m_events->displayed(b);
}

void Screen::resetModes()
{
    m_attributes = TextAttributes();
    m_attributes.foreground = m_defaultForeground;
    m_region = ScrollRegion();
    m_cursorEnabled = true;
    m_insertMode = false;
}

void Screen::complementBlackWhite()
{
    m_palette[0] = 0xFFFFFF - m_palette[0];
    m_palette[15] = 0xFFFFFF - m_palette[15];
}

void Screen::chooseFontColour(int item)
{
    if (item < 1 || item > 8)
        return;
    if (m_swapBlackWhite) {
        complementBlackWhite();
        m_swapBlackWhite = false;
    }
    m_defaultForeground = item <= 6 ? item : 7;
    m_attributes.foreground = m_defaultForeground;
    if (item == 8) {
        complementBlackWhite();
        m_swapBlackWhite = true;
    }
}

void Screen::restoreFontColour(int item)
{
    m_defaultForeground = item >= 1 && item <= 7 ? item : 7;
    if (item == 8)
        m_swapBlackWhite = true;
    m_attributes.foreground = m_defaultForeground;
}

void Screen::setUpPalette(const Palette& entries)
{
    m_palette = entries;
    if (m_swapBlackWhite)
        complementBlackWhite();
}
