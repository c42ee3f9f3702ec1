#include "vt/screen.h"

#include "common/clock.h"
#include "vt/charwidth.h"
#include "vt/glyphs.h"
#include "vt/history.h"

#include <algorithm>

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

// Whether a set's table draws every printable ASCII byte as itself.
bool drawsAsciiAsItself(const char32_t* table)
{
    for (int b = 0x20; b <= 0x7E; ++b)
        if (table[b] != char32_t(b))
            return false;
    return true;
}

} // namespace

Screen::Screen(TerminalEvents* events)
    : m_events(events), m_drawnChars(asciiCharacters()), m_asciiAsIs(drawsAsciiAsItself(m_drawnChars)),
      m_widths(basicPlaneWidths())
{
}

CellPosition Screen::cursorCell() const
{
    return {std::min(m_cursor.column, ScreenColumns), m_cursor.row};
}

std::string Screen::rowText(int row) const
{
    std::string text(ScreenColumns, ' ');
    const CellRow& cells = m_page.row(row);
    for (int c = 0; c < ScreenColumns; ++c) {
        const char32_t ch = cells[c].ch;
        text[size_t(c)] = char(ch >= 0x20 && ch <= 0x7E ? ch : '?');
    }
    return text;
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

Cell Screen::drawnCell(char32_t ch) const
{
    const TextAttributes& a = m_attributes;
    int foregroundOffset = 8, backgroundOffset = 0;
    switch (m_colours.dimMode()) {
    case DimMode::Enabled: foregroundOffset = a.dim ? 0 : 8; break;
    case DimMode::BrightText: break;
    case DimMode::BrightTextAndBackground: backgroundOffset = a.background != 0 ? 8 : 0; break;
    }
    uint32_t foreground = uint32_t(a.foreground | foregroundOffset) & 15;
    uint32_t background = uint32_t(a.background | backgroundOffset) & 15;
    if (a.reverse)
        std::swap(foreground, background);
    return Cell::packed(ch, foreground, background, a.style & 3u);
}

void Screen::drawCell(int column, int row, char32_t ch)
{
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows)
        return;
    this->row(row)[column - 1] = drawnCell(ch);
    m_changes.markChanged(column, row, column, row);
    mendWideEdges(row, column, column);
}

void Screen::blankHalf(int row, int column)
{
    Cell& c = this->row(row)[column - 1];
    c.ch = ' ';
    c.wide = 0;
    m_changes.markChanged(column, row, column, row);
}

void Screen::mendWideEdgesOf(int row, int x1, int x2)
{
    const Cell* cells = this->row(row);
    const auto head = [&](int column) { return cells[column - 1].wide != 0; };
    const auto tail = [&](int column) { return cells[column - 1].isWideTail(); };
    if (x1 > 1 && head(x1 - 1) && !tail(x1))
        blankHalf(row, x1 - 1);
    if (tail(x1) && (x1 == 1 || !head(x1 - 1)))
        blankHalf(row, x1);
    if (x2 < ScreenColumns && tail(x2 + 1) && !head(x2))
        blankHalf(row, x2 + 1);
    if (head(x2) && (x2 == ScreenColumns || !tail(x2 + 1)))
        blankHalf(row, x2);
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
    // A row cleared whole is a new, empty line: not completed. A row cleared to its end
    // no longer runs on into the next.
    if (x1 == 1 && x2 == ScreenColumns)
        for (int r = y1; r <= y2; ++r)
            m_page.setCompletedAt(r, 0);
    if (x2 == ScreenColumns)
        for (int r = y1; r <= y2; ++r)
            m_page.setContinued(r, false);
    const Cell blank = blankCell();
    for (int r = y1; r <= y2; ++r) {
        fillCells(row(r) + x1 - 1, size_t(x2 - x1 + 1), blank);
        mendWideEdges(r, x1, x2);
    }
    m_changes.markChanged(x1, y1, x2, y2);
}

void Screen::scrollRows(int x1, int y1, int x2, int y2, ScrollDirection direction)
{
    orderAndClamp(x1, y1, x2, y2);
    const bool up = direction == ScrollDirection::Up;
    if (y1 < y2) {
        if (x1 == 1 && x2 == ScreenColumns) {
            // The whole main screen scrolls up: its top row is kept in the history.
            if (up && y1 == 1 && y2 == ScreenRows && !m_alternate && m_history)
                pushToHistory(1);
            // Whole rows: the row map turns, no cell moves.
            m_page.turnRows(y1, y2, up);
            m_page.markersAfter(up ? y2 : y1).clear();
            m_changes.markScrolled(y1, y2, up ? +1 : -1);
        } else {
            const size_t n = size_t(x2 - x1 + 1);
            if (up)
                for (int r = y1; r < y2; ++r)
                    std::copy_n(row(r + 1) + x1 - 1, n, row(r) + x1 - 1);
            else
                for (int r = y2; r > y1; --r)
                    std::copy_n(row(r - 1) + x1 - 1, n, row(r) + x1 - 1);
            for (int r = y1; r <= y2; ++r)
                mendWideEdges(r, x1, x2);
            m_changes.markChanged(x1, y1, x2, y2);
        }
    }
    const int blankRow = up ? y2 : y1;
    clearCells(x1, blankRow, x2, blankRow);
}

void Screen::pushToHistory(int row)
{
    m_history->push(m_page.row(row), m_page.completedAt(row), m_page.continued(row));
    std::vector<ScreenMarker>& markers = m_page.markersAfter(row);
    for (const ScreenMarker& m : markers)
        m_history->pushMarker(m.text, m.at);
    markers.clear();
}

void Screen::eraseDisplay()
{
    if (!m_alternate && m_history) {
        // What the screen showed goes to the history first, as far as its last line that
        // holds anything, so that clearing the screen loses nothing of what was received.
        int last = 0;
        for (int r = 1; r <= ScreenRows; ++r) {
            const CellRow& cells = m_page.row(r);
            const bool text = std::any_of(std::begin(cells), std::end(cells), [](const Cell& c) { return c.ch != ' '; });
            if (text || !m_page.markersAfter(r).empty())
                last = r;
        }
        for (int r = 1; r <= last; ++r)
            pushToHistory(r);
    }
    clearScreen();
}

void Screen::clearHistory()
{
    if (m_history)
        m_history->clear();
    // Markers waiting on the screen's rows would have gone there.
    for (int r = 1; r <= ScreenRows; ++r)
        m_page.markersAfter(r).clear();
}

void Screen::addMarker(const std::string& text, int64_t at)
{
    const int column = m_cursor.column, row = m_cursor.row;
    const auto attachTo = [&](int r) { m_page.markersAfter(r).push_back({text, at}); };
    if (m_alternate || (column == 1 && row == 1)) {
        // Nothing of the screen stands before it: it follows what the history holds.
        if (m_history)
            m_history->pushMarker(text, at);
    } else if (column > 1) {
        attachTo(row); // after the line the cursor stands in
    } else {
        attachTo(row - 1);
    }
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
        m_changes.markChanged(x1, row, x2, row);
        mendWideEdges(row, x1, x2);
    }
    const int blank = left ? x2 : x1;
    clearCells(blank, row, blank, row);
}

// Down one row, scrolling the region when the cursor leaves its bottom edge. A cursor
// below the region moves down without scrolling anything.
void Screen::nextLine()
{
    m_page.setCompletedAt(m_cursor.row, m_bytesTime ? m_bytesTime : wallClockMs());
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

// A cursor past the last column goes to the next line's start, or back onto the last
// column without autowrap.
void Screen::takePendingWrap()
{
    if (m_cursor.column > ScreenColumns) {
        if (m_autowrap) {
            m_cursor.column = 1;
            m_page.setContinued(m_cursor.row, true);
            nextLine();
        } else {
            m_cursor.column = ScreenColumns;
        }
    }
}

void Screen::putChar(uint8_t b)
{
    m_lastChar = b;
    if (b >= 0x20) {
        takePendingWrap();
        if (m_insertMode && m_cursor.column < ScreenColumns)
            shiftCells(m_cursor.column, ScreenColumns, m_cursor.row, ShiftDirection::Right);
        drawCell(m_cursor.column, m_cursor.row, m_drawnChars[b]);
        m_lastGraphic = b;
        m_lastGraphicDecoded = false;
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
            takePendingWrap();
            const int stop = tabStopAfter(m_cursor.column);
            for (; m_cursor.column < stop; ++m_cursor.column)
                drawCell(m_cursor.column, m_cursor.row, ' ');
            break;
        }
        case Lf:
            if (m_lineFeedNewLine)
                m_cursor.column = 1;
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
    const char32_t ch = m_lastGraphic;
    for (int i = 0; i < count; ++i) {
        if (m_lastGraphicDecoded)
            putCharacter(ch);
        else
            putChar(uint8_t(ch));
    }
}

// ---------------------------------------------------------------------------
// Modes, tab stops and colours

void Screen::resetModes()
{
    m_attributes = TextAttributes();
    m_attributes.foreground = m_colours.defaultForeground();
    m_region = ScrollRegion();
    m_cursorEnabled = true;
    m_insertMode = false;
    m_autowrap = true;
    setCharacterSets(CharacterSets());
    m_tabStops.reset();
    setAlternateScreen(false);
    m_hiddenPage.blank();
    m_lastGraphic = 0;
}

void Screen::setCharacterSets(const CharacterSets& sets)
{
    m_charsets = sets;
    const CharacterSet inUse = sets.shifted ? sets.g1 : sets.g0;
    m_drawnChars = inUse == CharacterSet::DecGraphics ? decGraphicsCharacters() : asciiCharacters();
    m_asciiAsIs = drawsAsciiAsItself(m_drawnChars);
}

void Screen::setAlternateScreen(bool on)
{
    if (on == m_alternate)
        return;
    m_alternate = on;
    std::swap(m_page, m_hiddenPage);
    // Every cell is drawn anew; a scroll not yet taken moved rows of the other screen.
    m_changes.markReplaced();
}

int Screen::tabStopAfter(int column) const
{
    if (const int stop = m_tabStops.after(column))
        return stop;
    return m_autowrap ? ScreenColumns + 1 : ScreenColumns;
}

void Screen::chooseFontColour(int item)
{
    if (m_colours.choose(item))
        m_attributes.foreground = m_colours.defaultForeground();
}

void Screen::restoreFontColour(int item)
{
    m_colours.restore(item);
    m_attributes.foreground = m_colours.defaultForeground();
}
