#pragma once
#include "common/screengeometry.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

enum CellStyle : uint8_t { StyleBold = 1, StyleUnderline = 2 };

// One character cell as it is to be drawn: the character, and the palette entries (0..15)
// and style of its glyph, dimming and reverse video already applied; four bytes, as the
// history keeps thousands of rows of them. A character two cells wide stands in its first
// cell (marked wide) and WideTail fills the second; a character with marks joined to it
// is a cluster code (see Clusters). 0 draws nothing.
struct Cell {
    static constexpr char32_t WideTail = 0x110000;

    uint32_t ch : 21 = ' ';
    uint32_t foreground : 4 = 7;
    uint32_t background : 4 = 0;
    uint32_t style : 2 = 0;
    uint32_t wide : 1 = 0;
    bool operator==(const Cell&) const = default;
    bool isWideTail() const { return ch == WideTail; }

    // A cell from its fields in one store: the fields lie from the lowest bit up, in
    // their order above (as the platform's ABI lays bit-fields out; a test holds it).
    static Cell packed(char32_t ch, uint32_t foreground, uint32_t background, uint32_t style)
    {
        const uint32_t bits = ch | foreground << 21 | background << 25 | style << 29;
        Cell c;
        std::memcpy(static_cast<void*>(&c), &bits, sizeof c);
        return c;
    }
};
static_assert(sizeof(Cell) == 4);

using CellRow = Cell[ScreenColumns];

// n cells set to one value: a flood clears a row at every line, which cell by cell was a
// tenth of its time; four cells go at a time where the CPU allows.
inline void fillCells(Cell* cells, size_t n, Cell value)
{
    uint32_t word;
    std::memcpy(&word, static_cast<const void*>(&value), sizeof word);
    size_t i = 0;
#ifdef __SSE2__
    const __m128i four = _mm_set1_epi32(int(word));
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i), four);
#endif
    for (; i < n; ++i)
        cells[i] = value;
}

// A line of the terminal's own for the history (where a connection began), and when.
struct ScreenMarker {
    std::string text; // UTF-8
    int64_t at = 0;   // wall-clock ms
    bool operator==(const ScreenMarker&) const = default;
};

// A screenful of cells. Rows are reached through a row map, so that a scroll of whole
// rows turns the map and moves no cell; each row keeps the time its line was completed.
class Page {
public:
    Page();

    // Rows are 1-based.
    CellRow& row(int row) { return m_cells[m_rowMap[row - 1]]; }
    const CellRow& row(int row) const { return m_cells[m_rowMap[row - 1]]; }
    // The wall-clock time in ms at which the cursor left a row, 0 while it has not.
    int64_t completedAt(int row) const { return m_completedAt[m_rowMap[row - 1]]; }
    void setCompletedAt(int row, int64_t ms) { m_completedAt[m_rowMap[row - 1]] = ms; }
    // The autowrap carried the row's line on into the next row.
    bool continued(int row) const { return m_continued[m_rowMap[row - 1]]; }
    void setContinued(int row, bool on) { m_continued[m_rowMap[row - 1]] = on; }
    // The marker lines that stand after the row, oldest first; they move with the row.
    const std::vector<ScreenMarker>& markersAfter(int row) const { return m_markersAfter[m_rowMap[row - 1]]; }
    std::vector<ScreenMarker>& markersAfter(int row) { return m_markersAfter[m_rowMap[row - 1]]; }

    // Rows y1..y2 turn by one: up brings row y1 to y2, down brings y2 to y1.
    void turnRows(int y1, int y2, bool up);
    // Every cell blank in the default colours; the rows' times and markers stay.
    void blank();

private:
    Cell m_cells[ScreenRows][ScreenColumns];
    uint8_t m_rowMap[ScreenRows]; // screen row (0-based) -> its cells
    int64_t m_completedAt[ScreenRows] = {}; // by the cells' slot, as the row map gives it
    bool m_continued[ScreenRows] = {};
    std::vector<ScreenMarker> m_markersAfter[ScreenRows];
};
