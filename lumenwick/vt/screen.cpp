#include "vt/screen.h"

#include "common/clock.h"
#include "vt/glyphs.h"
#include "vt/history.h"

#include <algorithm>
#include <array>
#include <cstdlib>

const Palette DefaultPalette = {
    0x00000000, 0x00000080, 0x00008000, 0x00008080, 0x00800000, 0x00800080, 0x00808000, 0x00C0C0C0,
    0x00808080, 0x000000FF, 0x0000FF00, 0x0000FFFF, 0x00FF0000, 0x00FF00FF, 0x00FFFF00, 0x00FFFFFF,
};

namespace {

constexpr uint8_t Bel = 0x07, Bs = 0x08, Tab = 0x09, Lf = 0x0A, Vt = 0x0B, Ff = 0x0C, Cr = 0x0D, So = 0x0E,
                  Si = 0x0F;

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

bool isPlainText(uint8_t b) { return b >= 0x20 && b <= 0x7E; }

const uint8_t* asciiBytes()
{
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[size_t(i)] = uint8_t(i);
        return t;
    }();
    return table.data();
}

} // namespace

Screen::Screen(TerminalEvents* events) : m_events(events), m_palette(DefaultPalette), m_drawnBytes(asciiBytes())
{
    for (int r = 0; r < ScreenRows; ++r)
        m_rowMap[r] = m_hiddenRowMap[r] = uint8_t(r);
    defaultTabStops();
}

CellPosition Screen::cursorCell() const
{
    return {std::min(m_cursor.column, ScreenColumns), m_cursor.row};
}

std::string Screen::rowText(int row) const
{
    std::string text(ScreenColumns, ' ');
    const Cell* cells = m_cells[m_rowMap[row - 1]];
    for (int c = 0; c < ScreenColumns; ++c) {
        const uint8_t b = cells[c].byte;
        text[size_t(c)] = char(isPlainText(b) ? b : '?');
    }
    return text;
}

// ---------------------------------------------------------------------------
// What changed

void Screen::markChanged(int x1, int y1, int x2, int y2)
{
    m_anyChange = true;
    for (int r = y1; r <= y2; ++r) {
        ChangedColumns& c = m_changes[size_t(r - 1)];
        if (c.from == 0 || x1 < c.from)
            c.from = x1;
        if (x2 > c.to)
            c.to = x2;
    }
}

void Screen::markScrolled(int y1, int y2, int direction)
{
    m_anyChange = true;
    // The marks move with the rows; the row left behind is marked by whoever clears it.
    auto* changes = m_changes.data();
    if (direction > 0)
        std::copy(changes + y1, changes + y2, changes + y1 - 1);
    else
        std::copy_backward(changes + y1 - 1, changes + y2 - 1, changes + y2);
    changes[(direction > 0 ? y2 : y1) - 1] = ChangedColumns{};

    // Scrolls of one region in one direction add up to one move of the display's pixels,
    // as long as some of the old rows still show. Anything else is drawn anew instead.
    if (!m_scrollsMixed && !m_scroll) {
        m_scroll = ScreenScroll{y1, y2, direction};
        return;
    }
    if (!m_scrollsMixed && m_scroll->top == y1 && m_scroll->bottom == y2 && (m_scroll->rows > 0) == (direction > 0) &&
        std::abs(m_scroll->rows) < y2 - y1) {
        m_scroll->rows += direction;
        return;
    }
    if (m_scroll)
        markChanged(1, m_scroll->top, ScreenColumns, m_scroll->bottom);
    markChanged(1, y1, ScreenColumns, y2);
    m_scroll.reset();
    m_scrollsMixed = true;
}

std::optional<ScreenScroll> Screen::takeScroll()
{
    std::optional<ScreenScroll> s = m_scroll;
    m_scroll.reset();
    m_scrollsMixed = false;
    return s;
}

std::array<Screen::ChangedColumns, ScreenRows> Screen::takeChanges()
{
    std::array<ChangedColumns, ScreenRows> taken = m_changes;
    m_changes.fill(ChangedColumns{});
    m_anyChange = false;
    return taken;
}

// ---------------------------------------------------------------------------
// The primitives

Cell Screen::blankCell() const
{
    // Erasing takes the plain background entry: no dimming, brightening or reverse.
    Cell c;
    c.background = uint8_t(m_attributes.background & 15);
    return c;
}

Cell Screen::drawnCell(uint8_t b) const
{
    const TextAttributes& a = m_attributes;
    int foregroundOffset = 8, backgroundOffset = 0;
    switch (m_dimMode) {
    case DimMode::Enabled: foregroundOffset = a.dim ? 0 : 8; break;
    case DimMode::BrightText: break;
    case DimMode::BrightTextAndBackground: backgroundOffset = a.background != 0 ? 8 : 0; break;
    }
    Cell c;
    c.byte = b;
    c.foreground = uint8_t((a.foreground | foregroundOffset) & 15);
    c.background = uint8_t((a.background | backgroundOffset) & 15);
    c.style = a.style;
    if (a.reverse)
        std::swap(c.foreground, c.background);
    return c;
}

void Screen::drawCell(int column, int row, uint8_t b)
{
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows)
        return;
    this->row(row)[column - 1] = drawnCell(b);
    markChanged(column, row, column, row);
}

void Screen::cursorShown() { ++m_cursorMoves; }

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
    // A row cleared whole is a new, empty line: not completed.
    if (x1 == 1 && x2 == ScreenColumns)
        for (int r = y1; r <= y2; ++r)
            m_completedAt[m_rowMap[r - 1]] = 0;
    const Cell blank = blankCell();
    for (int r = y1; r <= y2; ++r)
        std::fill(row(r) + x1 - 1, row(r) + x2, blank);
    markChanged(x1, y1, x2, y2);
}

void Screen::scrollRows(int x1, int y1, int x2, int y2, ScrollDirection direction)
{
    orderAndClamp(x1, y1, x2, y2);
    const bool up = direction == ScrollDirection::Up;
    if (y1 < y2) {
        if (x1 == 1 && x2 == ScreenColumns) {
            // The whole main screen scrolls up: its top row is kept in the history.
            if (up && y1 == 1 && y2 == ScreenRows && !m_alternate && m_history)
                m_history->push(m_cells[m_rowMap[0]], m_completedAt[m_rowMap[0]]);
            // Whole rows: the row map turns, no cell moves.
            uint8_t* map = m_rowMap;
            if (up)
                std::rotate(map + y1 - 1, map + y1, map + y2);
            else
                std::rotate(map + y1 - 1, map + y2 - 1, map + y2);
            markScrolled(y1, y2, up ? +1 : -1);
        } else {
            const size_t n = size_t(x2 - x1 + 1);
            if (up)
                for (int r = y1; r < y2; ++r)
                    std::copy_n(row(r + 1) + x1 - 1, n, row(r) + x1 - 1);
            else
                for (int r = y2; r > y1; --r)
                    std::copy_n(row(r - 1) + x1 - 1, n, row(r) + x1 - 1);
            markChanged(x1, y1, x2, y2);
        }
    }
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
    Cell* cells = this->row(row);
    if (x1 < x2) {
        if (left)
            std::copy(cells + x1, cells + x2, cells + x1 - 1);
        else
            std::copy_backward(cells + x1 - 1, cells + x2 - 1, cells + x2);
        markChanged(x1, row, x2, row);
    }
    const int blank = left ? x2 : x1;
    clearCells(blank, row, blank, row);
}

// Down one row, scrolling the region when the cursor leaves its bottom edge. A cursor
// below the region moves down without scrolling anything.
void Screen::nextLine()
{
    m_completedAt[m_rowMap[m_cursor.row - 1]] = wallClockMs();
    ++m_cursor.row;
    if (m_cursor.row == m_region.bottom + 1) {
        scrollRows(1, m_region.top, ScreenColumns, m_region.bottom, ScrollDirection::Up);
        m_cursor.row = m_region.bottom;
    }
    if (m_cursor.row > ScreenRows)
        m_cursor.row = ScreenRows;
}

// ---------------------------------------------------------------------------
// Character output

void Screen::putChar(uint8_t b)
{
    m_lastChar = b;
    if (b >= 0x20) {
        if (m_cursor.column > ScreenColumns) {
            if (m_autowrap) {
                m_cursor.column = 1;
                nextLine();
            } else {
                m_cursor.column = ScreenColumns;
            }
        }
        if (m_insertMode && m_cursor.column < ScreenColumns)
            shiftCells(m_cursor.column, ScreenColumns, m_cursor.row, ShiftDirection::Right);
        drawCell(m_cursor.column, m_cursor.row, m_drawnBytes[b]);
        m_lastGraphic = b;
        if (m_autowrap || m_cursor.column < ScreenColumns)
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
        case Tab: {
            // Tab overwrites the cells it passes over, and insert mode does not apply.
            if (m_cursor.column > ScreenColumns) {
                if (m_autowrap) {
                    m_cursor.column = 1;
                    nextLine();
                } else {
                    m_cursor.column = ScreenColumns;
                }
            }
            const int stop = tabStopAfter(m_cursor.column);
            for (; m_cursor.column < stop; ++m_cursor.column)
                drawCell(m_cursor.column, m_cursor.row, ' ');
            break;
        }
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
        case So:
        case Si: {
            CharacterSets sets = m_charsets;
            sets.shifted = b == So;
            setCharacterSets(sets);
            return;
        }
        default:
            return;
        }
    }
    cursorShown();
    if (m_events)
        m_events->displayed(b);
}

void Screen::repeatLastCharacter(int count)
{
    if (m_lastGraphic == 0)
        return;
    // Bounded by a screenful, so that a huge count cannot hold the terminal up.
    count = std::min(count, ScreenColumns * ScreenRows);
    const uint8_t b = m_lastGraphic;
    for (int i = 0; i < count; ++i)
        putChar(b);
}

size_t Screen::putText(const uint8_t* data, size_t size)
{
    size_t i = 0;
    // Insert mode shifts the row for every character: that stays one at a time.
    if (m_insertMode) {
        while (i < size && isPlainText(data[i]))
            putChar(data[i++]);
        return i;
    }
    const uint8_t* drawnBytes = m_drawnBytes;
    while (i < size && isPlainText(data[i])) {
        if (m_cursor.column > ScreenColumns) {
            if (m_autowrap) {
                m_cursor.column = 1;
                nextLine();
            } else {
                m_cursor.column = ScreenColumns;
            }
        }
        // As much as fits on the cursor's row, in one rendition.
        Cell* cells = row(m_cursor.row);
        const Cell drawn = drawnCell(' ');
        const int first = m_cursor.column;
        int column = first;
        const size_t start = i;
        while (i < size && column <= ScreenColumns && isPlainText(data[i])) {
            Cell& c = cells[column - 1];
            c = drawn;
            c.byte = drawnBytes[data[i]];
            ++column;
            ++i;
        }
        const int last = column - 1;
        if (!m_autowrap && column > ScreenColumns) {
            // Without autowrap the rest of the run lands on the last column, each character
            // over the one before: the last one is what stays.
            while (i < size && isPlainText(data[i]))
                ++i;
            cells[ScreenColumns - 1].byte = drawnBytes[data[i - 1]];
            column = ScreenColumns;
        }
        markChanged(first, m_cursor.row, last, m_cursor.row);
        m_cursor.column = column;
        m_lastChar = data[i - 1];
        m_lastGraphic = data[i - 1];
        cursorShown();
        if (m_events)
            m_events->displayedText(std::string_view(reinterpret_cast<const char*>(data + start), i - start));
    }
    return i;
}

// ---------------------------------------------------------------------------
// Modes and colours

void Screen::resetModes()
{
    m_attributes = TextAttributes();
    m_attributes.foreground = m_defaultForeground;
    m_region = ScrollRegion();
    m_cursorEnabled = true;
    m_insertMode = false;
    m_autowrap = true;
    setCharacterSets(CharacterSets());
    defaultTabStops();
    setAlternateScreen(false);
    std::fill(&m_hiddenCells[0][0], &m_hiddenCells[0][0] + ScreenRows * ScreenColumns, Cell());
    m_lastGraphic = 0;
}

void Screen::setCharacterSets(const CharacterSets& sets)
{
    m_charsets = sets;
    const CharacterSet inUse = sets.shifted ? sets.g1 : sets.g0;
    m_drawnBytes = inUse == CharacterSet::DecGraphics ? decGraphicsBytes() : asciiBytes();
}

void Screen::setAlternateScreen(bool on)
{
    if (on == m_alternate)
        return;
    m_alternate = on;
    std::swap(m_cells, m_hiddenCells);
    std::swap(m_rowMap, m_hiddenRowMap);
    std::swap(m_completedAt, m_hiddenCompletedAt);
    // Every cell is drawn anew; a scroll not yet taken moved rows of the other screen.
    m_scroll.reset();
    m_scrollsMixed = true;
    markAllChanged();
}

// ---------------------------------------------------------------------------
// Tab stops

void Screen::defaultTabStops()
{
    for (int c = 0; c <= ScreenColumns; ++c)
        m_tabStops[c] = c > 1 && (c - 1) % 8 == 0;
}

int Screen::tabStopAfter(int column) const
{
    for (int c = std::max(column + 1, 1); c <= ScreenColumns; ++c)
        if (m_tabStops[c])
            return c;
    return m_autowrap ? ScreenColumns + 1 : ScreenColumns;
}

int Screen::tabStopBefore(int column) const
{
    for (int c = std::min(column - 1, ScreenColumns); c > 1; --c)
        if (m_tabStops[c])
            return c;
    return 1;
}

void Screen::setTabStop(int column) { m_tabStops[std::clamp(column, 1, ScreenColumns)] = true; }

void Screen::clearTabStop(int column) { m_tabStops[std::clamp(column, 1, ScreenColumns)] = false; }

void Screen::clearAllTabStops() { std::fill(std::begin(m_tabStops), std::end(m_tabStops), false); }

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
