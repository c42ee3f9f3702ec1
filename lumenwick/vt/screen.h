#pragma once
#include "common/colour.h"
#include "common/screengeometry.h"
#include "common/terminalevents.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

enum CellStyle : uint8_t { StyleBold = 1, StyleUnderline = 2 };

class History;

// The attributes that SGR sets for the characters still to come.
struct TextAttributes {
    int foreground = 7; // palette index 0..7; text is drawn from the bright half unless dim
    int background = 0; // palette index 0..15 (8..15 from the bright backgrounds, SGR 100-107)
    uint8_t style = 0;  // CellStyle bits
    bool dim = false;
    bool reverse = false;
};

// One character cell as it is to be drawn: the byte, and the palette entries (0..15) and
// style of its glyph, dimming and reverse video already applied.
struct Cell {
    uint8_t byte = ' ';
    uint8_t foreground = 7;
    uint8_t background = 0;
    uint8_t style = 0;
    bool operator==(const Cell&) const = default;
};

// The sets a byte of text is drawn from: G0 and G1 (ESC ( and ESC ) designate them), the
// one in use chosen by SI (G0) and SO (G1).
enum class CharacterSet : uint8_t { Ascii, DecGraphics };
struct CharacterSets {
    CharacterSet g0 = CharacterSet::Ascii;
    CharacterSet g1 = CharacterSet::Ascii;
    bool shifted = false; // SO: G1 in use
    bool operator==(const CharacterSets&) const = default;
};

struct ScrollRegion {
    int top = 1;
    int bottom = ScreenRows;
};

// How dim text and coloured backgrounds are drawn ("dimmable text" in the menu).
enum class DimMode { Enabled = 0, BrightText = 1, BrightTextAndBackground = 2 };

using Palette = std::array<Colour, 16>;
extern const Palette DefaultPalette;

enum class ScrollDirection { Up = +1, Down = -1 };      // rows: content moves up or down
enum class ShiftDirection { Left = -1, Right = +1 };    // cells within a row

// Rows top..bottom (1-based) whose content moved this many rows up (negative: down), across
// the whole width: a display moves the pixels it has instead of drawing them again.
struct ScreenScroll {
    int top;
    int bottom;
    int rows;
};

// The character screen as a model: its cells, the cursor, the attributes and modes that
// character output follows, and the palette. It draws nothing: it remembers what changed
// since a display last looked (rows moved, cells changed), and whoever shows it draws
// the cells at its own pace. What it cannot act on itself (a BEL, the bytes it showed) it
// hands to its events.
class Screen {
public:
    explicit Screen(TerminalEvents* events = nullptr);

    void setEvents(TerminalEvents* events) { m_events = events; }

    // Character output: one byte that neither interpreter kept.
    void putChar(uint8_t b);
    // Character output for a run of printable ASCII: as putChar for each, at once. Returns
    // how many bytes from the start of data it took (it stops at the first other byte).
    size_t putText(const uint8_t* data, size_t size);
    // The last character shown, that many times more (REP); nothing before the first.
    void repeatLastCharacter(int count);

    // Columns and rows are clamped to the screen; -1 leaves that coordinate as it is.
    void cursorTo(int column, int row);
    // A rectangle of cells, corners in any order, in the current background colour.
    void clearCells(int x1, int y1, int x2, int y2);
    void clearScreen() { clearCells(1, 1, ScreenColumns, ScreenRows); }
    // Rows y1..y2 within columns x1..x2 move one row; the row left behind is cleared.
    void scrollRows(int x1, int y1, int x2, int y2, ScrollDirection direction);
    // Cells x1..x2 of a row move one cell; the cell left behind is cleared.
    void shiftCells(int x1, int x2, int row, ShiftDirection direction);
    // A byte at a cell in the current attributes; off-screen cells are ignored.
    void drawCell(int column, int row, uint8_t b);

    const Cell& cell(int column, int row) const { return m_cells[m_rowMap[row - 1]][column - 1]; }
    // The wall-clock time in ms at which the cursor left a row (by a line feed or a wrap),
    // 0 while it has not.
    int64_t rowCompletedAt(int row) const { return m_completedAt[m_rowMap[row - 1]]; }
    // Where the rows that leave the top of the main screen go when the whole screen scrolls
    // (not a smaller region, nor the alternate screen): nowhere when null.
    void setHistory(History* history) { m_history = history; }
    // A row's bytes as plain text: printable ASCII, '?' for the rest.
    std::string rowText(int row) const;

    // Column 1..ScreenColumns + 1: one past the last column means a wrap is pending.
    const CellPosition& cursor() const { return m_cursor; }
    // The cell the cursor marker stands on: a pending wrap shows on the last column.
    CellPosition cursorCell() const;
    TextAttributes& attributes() { return m_attributes; }
    const TextAttributes& attributes() const { return m_attributes; }
    ScrollRegion& scrollRegion() { return m_region; }
    const ScrollRegion& scrollRegion() const { return m_region; }

    bool insertMode() const { return m_insertMode; }
    void setInsertMode(bool on) { m_insertMode = on; }
    bool cursorEnabled() const { return m_cursorEnabled; }
    void setCursorEnabled(bool on) { m_cursorEnabled = on; }
    // Off: a character at the last column stays there, the next one overwrites it.
    bool autowrap() const { return m_autowrap; }
    void setAutowrap(bool on) { m_autowrap = on; }
    const CharacterSets& characterSets() const { return m_charsets; }
    void setCharacterSets(const CharacterSets& sets);

    // Tab stops, every 8 columns until changed. The stop after a column: ScreenColumns + 1
    // when there is none (TAB then leaves a wrap pending), ScreenColumns without autowrap.
    int tabStopAfter(int column) const;
    int tabStopBefore(int column) const; // 1 when there is none
    void setTabStop(int column);
    void clearTabStop(int column);
    void clearAllTabStops();

    // The alternate screen: a second set of cells, shown instead of the main one, which
    // keeps its content meanwhile. Switching marks every cell changed.
    bool alternateScreen() const { return m_alternate; }
    void setAlternateScreen(bool on);

    // Counts every move of the cursor (and every byte shown), so the window can tell
    // whether the marker should show at once and whether it moved during a blink phase.
    uint32_t cursorMoves() const { return m_cursorMoves; }
    // The last byte character output received, for the status line.
    uint8_t lastChar() const { return m_lastChar; }

    // Colours: the palette, the default text colour and the "font colour" choices.
    const Palette& palette() const { return m_palette; }
    void setPalette(const Palette& palette) { m_palette = palette; }
    Colour background() const { return m_palette[0]; }
    DimMode dimMode() const { return m_dimMode; }
    void setDimMode(DimMode mode) { m_dimMode = mode; }
    int defaultForeground() const { return m_defaultForeground; }
    // 1..7 for the colour entries, 8 for "swap B/W" (white text, with black and white
    // exchanged in the palette).
    int fontColour() const { return m_swapBlackWhite ? 8 : m_defaultForeground; }
    void chooseFontColour(int item);
    // The remembered choice at start-up, before the palette is set up: the swap is only
    // noted here and applied by setUpPalette.
    void restoreFontColour(int item);
    // The palette as start-up builds it: the given entries, then the black/white swap.
    void setUpPalette(const Palette& entries);
    bool blackWhiteSwapped() const { return m_swapBlackWhite; }

    // Attributes, region, modes, character sets and tab stops as at power-on, on the main
    // screen; its cells and the palette stay, the alternate screen's cells are blanked.
    void resetModes();

    // What changed since the display last took it: first the rows that moved whole (one
    // scroll of one region in one direction; anything else in between is reported as
    // changed cells instead), then the cells to draw anew, in the places they have after
    // the move. Taking forgets.
    std::optional<ScreenScroll> takeScroll();
    struct ChangedColumns {
        int from = 0; // 0: nothing changed in the row
        int to = 0;
    };
    // The changed columns of each row, and forgets them.
    std::array<ChangedColumns, ScreenRows> takeChanges();
    bool changed() const { return m_anyChange; }
    // Everything is to be drawn anew (a display that starts, a new font).
    void markAllChanged() { markChanged(1, 1, ScreenColumns, ScreenRows); }

private:
    Cell* row(int row) { return m_cells[m_rowMap[row - 1]]; }
    void nextLine();
    void cursorShown();
    void complementBlackWhite();
    Cell blankCell() const;
    Cell drawnCell(uint8_t b) const;
    void markChanged(int x1, int y1, int x2, int y2);
    void markScrolled(int y1, int y2, int direction);
    void defaultTabStops();

    TerminalEvents* m_events;
    Cell m_cells[ScreenRows][ScreenColumns];
    uint8_t m_rowMap[ScreenRows]; // screen row (0-based) -> its cells: whole-row scrolls move no cells
    int64_t m_completedAt[ScreenRows] = {}; // by the cells' slot, as the row map gives it
    // The screen not shown (the main one while the alternate shows), swapped in whole.
    Cell m_hiddenCells[ScreenRows][ScreenColumns];
    uint8_t m_hiddenRowMap[ScreenRows];
    int64_t m_hiddenCompletedAt[ScreenRows] = {};
    History* m_history = nullptr;
    bool m_alternate = false;
    CellPosition m_cursor;
    ScrollRegion m_region;
    TextAttributes m_attributes;
    Palette m_palette;
    DimMode m_dimMode = DimMode::Enabled;
    int m_defaultForeground = 7;
    bool m_swapBlackWhite = false;
    bool m_insertMode = false;
    bool m_cursorEnabled = true;
    bool m_autowrap = true;
    CharacterSets m_charsets;
    const uint8_t* m_drawnBytes; // received byte -> the byte its cell holds, for the set in use
    bool m_tabStops[ScreenColumns + 1]; // by column, 1-based
    uint32_t m_cursorMoves = 0;
    uint8_t m_lastChar = 0;
    uint8_t m_lastGraphic = 0; // the last character shown, for REP; 0 before the first

    std::array<ChangedColumns, ScreenRows> m_changes{};
    std::optional<ScreenScroll> m_scroll;
    bool m_scrollsMixed = false; // scrolls that do not add up: redrawn, not moved
    bool m_anyChange = false;
};
