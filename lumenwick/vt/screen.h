#pragma once
#include "common/colour.h"
#include "common/screengeometry.h"
#include "common/terminalevents.h"
#include "vt/clusters.h"
#include "vt/page.h"
#include "vt/screencolours.h"
#include "vt/screenchanges.h"
#include "vt/tabstops.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <string>

class History;

// The attributes that SGR sets for the characters still to come.
struct TextAttributes {
    int foreground = 7; // palette index 0..7; text is drawn from the bright half unless dim
    int background = 0; // palette index 0..15 (8..15 from the bright backgrounds, SGR 100-107)
    uint8_t style = 0;  // CellStyle bits
    bool dim = false;
    bool reverse = false;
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

enum class ScrollDirection { Up = +1, Down = -1 };      // rows: content moves up or down
enum class ShiftDirection { Left = -1, Right = +1 };    // cells within a row

// The character screen as a model: its cells, the cursor, the attributes and modes that
// character output follows, and the palette. It draws nothing: it remembers what changed
// since a display last looked (rows moved, cells changed), and whoever shows it draws
// the cells at its own pace. What it cannot act on itself (a BEL, the bytes it showed) it
// hands to its events.
class Screen {
public:
    explicit Screen(TerminalEvents* events = nullptr);

    void setEvents(TerminalEvents* events) { m_events = events; }
    // The wall-clock time of the bytes being handed over in one go, which completes their
    // lines: a flood's pieces read the clock once each, not at every line. 0: each line
    // reads the clock.
    void setBytesTime(int64_t ms) { m_bytesTime = ms; }

    // Character output: one byte that neither interpreter kept, a code page 437 glyph
    // from 0x7F up.
    void putChar(uint8_t b);
    // Character output of a decoded Unicode character: one or two cells as charWidth()
    // says, or a mark joined to the character before the cursor.
    void putCharacter(char32_t ch);
    // Character output for UTF-8 text straight from the bytes: printable ASCII and whole,
    // valid characters, as putCharacter for each. It stops at a control, DEL, a broken
    // sequence or one the data cuts off, and returns the bytes it took.
    size_t putUtf8Text(const uint8_t* data, size_t size);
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
    // The whole screen erased by the device (ED 2): on the main screen its rows go to the
    // history first, up to the last one that holds anything.
    void eraseDisplay();
    // The history emptied (ED 3).
    void clearHistory();
    // A line of the terminal's own for the history (where a connection began), placed
    // after what has been received so far: after the cursor's row when the cursor stands
    // past its start, else before it. It reaches the history with the rows around it.
    void addMarker(const std::string& text, int64_t at);
    // Rows y1..y2 within columns x1..x2 move one row; the row left behind is cleared.
    void scrollRows(int x1, int y1, int x2, int y2, ScrollDirection direction);
    // Cells x1..x2 of a row move one cell; the cell left behind is cleared.
    void shiftCells(int x1, int x2, int row, ShiftDirection direction);
    // A character at a cell in the current attributes; off-screen cells are ignored.
    void drawCell(int column, int row, char32_t ch);

    const Cell& cell(int column, int row) const { return m_page.row(row)[column - 1]; }
    // The wall-clock time in ms at which the cursor left a row (by a line feed or a wrap),
    // 0 while it has not.
    int64_t rowCompletedAt(int row) const { return m_page.completedAt(row); }
    // The autowrap carried the row's line on into the next row.
    bool rowContinued(int row) const { return m_page.continued(row); }
    // The marker lines (addMarker) that stand after a row, oldest first.
    const std::vector<ScreenMarker>& markersAfter(int row) const { return m_page.markersAfter(row); }
    // Where the rows that leave the top of the main screen go when the whole screen scrolls
    // (not a smaller region, nor the alternate screen): nowhere when null.
    void setHistory(History* history) { m_history = history; }
    // A row's characters as plain text: printable ASCII, '?' for the rest.
    std::string rowText(int row) const;
    // What cluster codes in cells (of the screen and of the history) stand for.
    const Clusters& clusters() const { return m_clusters; }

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
    // A line feed alone also returns to column 1, for a board that ends its lines with LF.
    // The user's choice for the port, not the device's: a reset keeps it.
    bool lineFeedNewLine() const { return m_lineFeedNewLine; }
    void setLineFeedNewLine(bool on) { m_lineFeedNewLine = on; }
    bool cursorEnabled() const { return m_cursorEnabled; }
    void setCursorEnabled(bool on) { m_cursorEnabled = on; }
    // Off: a character at the last column stays there, the next one overwrites it.
    bool autowrap() const { return m_autowrap; }
    void setAutowrap(bool on) { m_autowrap = on; }
    const CharacterSets& characterSets() const { return m_charsets; }
    void setCharacterSets(const CharacterSets& sets);

    TabStops& tabStops() { return m_tabStops; }
    // Where TAB takes the cursor from a column: the next stop; when there is none,
    // ScreenColumns + 1 (a wrap pending), or ScreenColumns without autowrap.
    int tabStopAfter(int column) const;

    // The alternate screen: a second set of cells, shown instead of the main one, which
    // keeps its content meanwhile. Switching marks every cell changed.
    bool alternateScreen() const { return m_alternate; }
    void setAlternateScreen(bool on);

    // Counts every move of the cursor (and every byte shown), so the window can tell
    // whether the marker should show at once and whether it moved during a blink phase.
    uint32_t cursorMoves() const { return m_cursorMoves; }
    // The last byte character output received, for the status line (of a decoded
    // character, the last byte of its UTF-8 form).
    uint8_t lastChar() const { return m_lastChar; }

    // Colours: the palette, the default text colour and the "font colour" choices (see
    // ScreenColours); a choice also sets the text colour for what comes.
    const Palette& palette() const { return m_colours.palette(); }
    void setPalette(const Palette& palette) { m_colours.setPalette(palette); }
    Colour background() const { return m_colours.palette()[0]; }
    DimMode dimMode() const { return m_colours.dimMode(); }
    void setDimMode(DimMode mode) { m_colours.setDimMode(mode); }
    int defaultForeground() const { return m_colours.defaultForeground(); }
    int fontColour() const { return m_colours.fontColour(); }
    void chooseFontColour(int item);
    void restoreFontColour(int item);
    void setUpPalette(const Palette& entries) { m_colours.setUp(entries); }
    bool blackWhiteSwapped() const { return m_colours.blackWhiteSwapped(); }

    // Attributes, region, modes, character sets and tab stops as at power-on, on the main
    // screen; its cells and the palette stay, the alternate screen's cells are blanked.
    void resetModes();

    // What changed since the display last took it: first the rows that moved whole (one
    // scroll of one region in one direction; anything else in between is reported as
    // changed cells instead), then the cells to draw anew, in the places they have after
    // the move. Taking forgets.
    std::optional<ScreenScroll> takeScroll() { return m_changes.takeScroll(); }
    // The changed columns of each row, and forgets them.
    std::array<ChangedColumns, ScreenRows> takeChanges() { return m_changes.takeChanges(); }
    bool changed() const { return m_changes.any(); }
    // Everything is to be drawn anew (a display that starts, a new font).
    void markAllChanged() { m_changes.markAllChanged(); }

private:
    CellRow& row(int row) { return m_page.row(row); }
    void nextLine();
    void takePendingWrap();
    void pushToHistory(int row);
    void cursorShown();
    Cell blankCell() const;
    Cell drawnCell(char32_t ch) const;
    void joinMark(char32_t mark);
    // putCharacter's work on the cells and the cursor, without the events.
    void placeCharacter(char32_t ch, int width);
    // After cells x1..x2 of a row were written or moved: a wide character that lost one
    // of its halves there is blanked whole.
    void mendWideEdges(int row, int x1, int x2)
    {
        if (m_widePlaced)
            mendWideEdgesOf(row, x1, x2);
    }
    void mendWideEdgesOf(int row, int x1, int x2);
    void blankHalf(int row, int column);

    TerminalEvents* m_events;
    Page m_page;
    Page m_hiddenPage; // the screen not shown (the main one while the alternate shows)
    History* m_history = nullptr;
    bool m_alternate = false;
    CellPosition m_cursor;
    ScrollRegion m_region;
    TextAttributes m_attributes;
    ScreenColours m_colours;
    bool m_insertMode = false;
    bool m_lineFeedNewLine = false;
    bool m_cursorEnabled = true;
    bool m_autowrap = true;
    CharacterSets m_charsets;
    const char32_t* m_drawnChars; // received byte -> the character its cell holds, for the set in use
    bool m_asciiAsIs;             // ...which holds printable ASCII as it is
    TabStops m_tabStops;
    uint32_t m_cursorMoves = 0;
    uint8_t m_lastChar = 0;
    // The last character shown, for REP; 0 before the first. A byte, or a decoded character.
    char32_t m_lastGraphic = 0;
    bool m_lastGraphicDecoded = false;
    bool m_widePlaced = false; // no wide character yet: nothing to mend
    int64_t m_bytesTime = 0;
    const uint8_t* m_widths;   // the basic plane's widths
    Clusters m_clusters;
    ScreenChanges m_changes;
};
