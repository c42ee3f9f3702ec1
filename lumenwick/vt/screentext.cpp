// Character output of text: runs of printable ASCII, decoded characters one at a time,
// UTF-8 text in runs, wide characters over two cells and marks joined to the character
// before them.
#include "vt/charwidth.h"
#include "vt/screen.h"
#include "vt/utf8decoder.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

bool isPlainText(uint8_t b) { return b >= 0x20 && b <= 0x7E; }

// Where the printable ASCII from data[i] ends, before end. Text comes in runs of tens of
// bytes, so sixteen are looked at a time where the CPU allows.
size_t plainTextEnd(const uint8_t* data, size_t i, size_t end)
{
#ifdef __SSE2__
    const __m128i belowSpace = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F);
    for (; i + 16 <= end; i += 16) {
        // Signed: bytes from 0x80 up are below the space.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const int plain = _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, belowSpace), _mm_cmplt_epi8(v, del)));
        if (plain != 0xFFFF)
            return i + size_t(__builtin_ctz(~unsigned(plain)));
    }
#endif
    while (i < end && isPlainText(data[i]))
        ++i;
    return i;
}

// Cells of one rendition for n bytes of printable ASCII: the rendition's bits with each
// character's in the low ones, through the set's table, or as the bytes are (table null).
void putWords(Cell* cells, const uint8_t* bytes, size_t n, uint32_t rendition, const char32_t* table)
{
    size_t k = 0;
#ifdef __SSE2__
    if (!table) {
        const __m128i r = _mm_set1_epi32(int(rendition)), zero = _mm_setzero_si128();
        for (; k + 16 <= n; k += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
            const __m128i low = _mm_unpacklo_epi8(b, zero), high = _mm_unpackhi_epi8(b, zero);
            auto* out = reinterpret_cast<__m128i*>(cells + k);
            _mm_storeu_si128(out, _mm_or_si128(_mm_unpacklo_epi16(low, zero), r));
            _mm_storeu_si128(out + 1, _mm_or_si128(_mm_unpackhi_epi16(low, zero), r));
            _mm_storeu_si128(out + 2, _mm_or_si128(_mm_unpacklo_epi16(high, zero), r));
            _mm_storeu_si128(out + 3, _mm_or_si128(_mm_unpackhi_epi16(high, zero), r));
        }
    }
#endif
    for (; k < n; ++k) {
        const uint32_t word = rendition | uint32_t(table ? table[bytes[k]] : bytes[k]);
        std::memcpy(static_cast<void*>(cells + k), &word, sizeof word);
    }
}

} // namespace

void Screen::putCharacter(char32_t ch)
{
    m_lastChar = uint8_t(ch < 0x80 ? ch : 0x80 | (ch & 0x3F));
    char utf8[4];
    const size_t length = encodeUtf8(ch, utf8);
    const int width = charWidth(ch, m_widths);
    if (width == 0)
        joinMark(ch);
    else
        placeCharacter(ch, width);
    if (m_events)
        m_events->displayedText(std::string_view(utf8, length));
}

void Screen::placeCharacter(char32_t ch, int width)
{
    takePendingWrap();
    if (width == 2 && m_cursor.column == ScreenColumns) {
        // No room for both halves: the next line (the last cell stays as it was), or
        // without autowrap the last two cells.
        if (m_autowrap) {
            m_cursor.column = ScreenColumns + 1;
            takePendingWrap();
        } else {
            m_cursor.column = ScreenColumns - 1;
        }
    }
    const int column = m_cursor.column, row = m_cursor.row;
    if (m_insertMode && column + width <= ScreenColumns) {
        shiftCells(column, ScreenColumns, row, ShiftDirection::Right);
        if (width == 2)
            shiftCells(column, ScreenColumns, row, ShiftDirection::Right);
    }
    Cell* cells = this->row(row);
    cells[column - 1] = drawnCell(ch);
    if (width == 2) {
        m_widePlaced = true;
        cells[column - 1].wide = 1;
        cells[column] = drawnCell(Cell::WideTail);
    }
    m_changes.markChanged(column, row, column + width - 1, row);
    mendWideEdges(row, column, column + width - 1);
    m_lastGraphic = ch;
    m_lastGraphicDecoded = true;
    m_cursor.column += width;
    if (!m_autowrap && m_cursor.column > ScreenColumns)
        m_cursor.column = ScreenColumns;
    cursorShown();
}


size_t Screen::putUtf8Text(const uint8_t* data, size_t size)
{
    size_t i = 0;
    const char32_t* drawnChars = m_drawnChars;
    bool broken = false;
    while (i < size && !broken) {
        // One-cell characters, as many as fit on the cursor's row, in one rendition; a
        // wide one, a mark or insert mode stops the run and is placed on its own.
        char32_t special = 0;
        size_t specialLength = 0;
        {
            // Only a one-cell character takes a pending wrap here: a control or a broken
            // sequence ends the text, and a wide character or a mark is placed on its own
            // (a mark after a full row joins its last cell).
            const uint8_t b = data[i];
            char32_t ch = b;
            size_t length = 1;
            if (b < 0x20 || b == 0x7F || (b >= 0x80 && (length = Utf8Decoder::decodeWhole(data + i, size - i, ch)) == 0))
                break;
            if (b >= 0x80 && charWidth(ch, m_widths) != 1) {
                special = ch;
                specialLength = length;
            }
        }
        if (specialLength) {
            // placed below
        } else if (!m_insertMode) {
            takePendingWrap();
            Cell* cells = row(m_cursor.row);
            const Cell drawn = drawnCell(' ');
            const int start = m_cursor.column;
            int column = start;
            while (i < size && column <= ScreenColumns) {
                const uint8_t b = data[i];
                if (b >= 0x20 && b < 0x7F) {
                    Cell& c = cells[column - 1];
                    c = drawn;
                    c.ch = drawnChars[b];
                    ++column;
                    ++i;
                    m_lastGraphic = b;
                    m_lastGraphicDecoded = false;
                    continue;
                }
                char32_t ch;
                const size_t length = b >= 0x80 ? Utf8Decoder::decodeWhole(data + i, size - i, ch) : 0;
                if (length == 0) {
                    broken = true;
                    break;
                }
                if (charWidth(ch, m_widths) != 1) {
                    special = ch;
                    specialLength = length;
                    break;
                }
                Cell& c = cells[column - 1];
                c = drawn;
                c.ch = ch;
                ++column;
                i += length;
                m_lastGraphic = ch;
                m_lastGraphicDecoded = true;
            }
            if (column > start) {
                const int last = column - 1;
                if (!m_autowrap && column > ScreenColumns) {
                    // Without autowrap the rest of the run's one-cell characters land on
                    // the last column, each over the one before.
                    while (i < size && !special) {
                        const uint8_t b = data[i];
                        char32_t ch = b;
                        size_t length = 1;
                        if (b < 0x20 || b == 0x7F || (b >= 0x80 && (length = Utf8Decoder::decodeWhole(data + i, size - i, ch)) == 0)) {
                            broken = true;
                            break;
                        }
                        if (b >= 0x80 && charWidth(ch, m_widths) != 1) {
                            special = ch;
                            specialLength = length;
                            break;
                        }
                        cells[ScreenColumns - 1].ch = b < 0x80 ? drawnChars[b] : ch;
                        m_lastGraphic = ch;
                        m_lastGraphicDecoded = b >= 0x80;
                        i += length;
                    }
                    column = ScreenColumns;
                }
                m_changes.markChanged(start, m_cursor.row, last, m_cursor.row);
                mendWideEdges(m_cursor.row, start, last);
                m_cursor.column = column;
                cursorShown();
            }
        } else {
            const uint8_t b = data[i];
            char32_t ch = b;
            size_t length = 1;
            if (b < 0x20 || b == 0x7F || (b >= 0x80 && (length = Utf8Decoder::decodeWhole(data + i, size - i, ch)) == 0))
                break;
            special = b < 0x80 ? drawnChars[b] : ch;
            specialLength = length;
            if (b < 0x80) {
                placeCharacter(special, 1);
                m_lastGraphic = b; // REP repeats the byte, through the set in use then
                m_lastGraphicDecoded = false;
                i += length;
                continue;
            }
        }
        if (specialLength) {
            const int width = charWidth(special, m_widths);
            if (width == 0)
                joinMark(special);
            else
                placeCharacter(special, width);
            i += specialLength;
        }
    }
    if (i == 0)
        return 0;
    m_lastChar = data[i - 1];
    if (m_events)
        m_events->displayedText(std::string_view(reinterpret_cast<const char*>(data), i));
    return i;
}

// A character that takes no cell joins the one before the cursor; at a row's start there
// is none, and it is left out.
void Screen::joinMark(char32_t mark)
{
    int column = std::min(m_cursor.column, ScreenColumns + 1) - 1;
    if (column < 1)
        return;
    Cell* cells = row(m_cursor.row);
    if (cells[column - 1].isWideTail() && column > 1)
        --column;
    Cell& c = cells[column - 1];
    c.ch = m_clusters.join(c.ch, mark);
    m_changes.markChanged(column, m_cursor.row, column, m_cursor.row);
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
    const char32_t* drawnChars = m_drawnChars;
    while (i < size && isPlainText(data[i])) {
        takePendingWrap();
        // As much as fits on the cursor's row, in one rendition.
        Cell* cells = row(m_cursor.row);
        const int first = m_cursor.column;
        const size_t start = i;
        // The run's end first, then its cells as whole words: the rendition's bits with
        // each character's in the low ones.
        const size_t end = i + std::min(size - i, size_t(std::max(ScreenColumns + 1 - first, 0)));
        i = plainTextEnd(data, i, end);
        const Cell drawn = drawnCell(0);
        uint32_t rendition;
        std::memcpy(&rendition, static_cast<const void*>(&drawn), sizeof rendition);
        putWords(cells + first - 1, data + start, i - start, rendition, m_asciiAsIs ? nullptr : drawnChars);
        int column = first + int(i - start);
        const int last = column - 1;
        if (!m_autowrap && column > ScreenColumns) {
            // Without autowrap the rest of the run lands on the last column, each character
            // over the one before: the last one is what stays.
            while (i < size && isPlainText(data[i]))
                ++i;
            cells[ScreenColumns - 1].ch = drawnChars[data[i - 1]];
            column = ScreenColumns;
        }
        m_changes.markChanged(first, m_cursor.row, last, m_cursor.row);
        mendWideEdges(m_cursor.row, first, std::min(last, ScreenColumns));
        m_cursor.column = column;
        m_lastChar = data[i - 1];
        m_lastGraphic = data[i - 1];
        m_lastGraphicDecoded = false;
        cursorShown();
        if (m_events)
            m_events->displayedText(std::string_view(reinterpret_cast<const char*>(data + start), i - start));
    }
    return i;
}
