#include "vt/history.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// A run's head: foreground and background in one byte, the style, the run's length.
constexpr size_t RunHead = 3;

// A cell's fields in one word, from the lowest bit up: the character (21 bits), the
// foreground and background (4 each), the style (2), whether it is wide (1).
constexpr int AttributeShift = 21;
constexpr uint32_t NotAscii = 0x1FFF80u; // character bits above 0x7F
constexpr uint32_t WideBit = 1u << 31;

uint32_t cellWord(const Cell& cell)
{
    uint32_t w;
    std::memcpy(&w, &cell, sizeof w);
    return w;
}

// From cells that hold ASCII in the attributes given, their characters into out, as far as
// that goes: the count taken. A flood pushes a row at every line, so four cells are looked
// at a time where the CPU allows.
int takeRun(const uint32_t* words, int count, uint32_t attributes, char* out)
{
    int k = 0;
#ifdef __SSE2__
    const __m128i want = _mm_set1_epi32(int(attributes)), notRun = _mm_set1_epi32(int(NotAscii | WideBit)),
                  low = _mm_set1_epi32(0x7F), zero = _mm_setzero_si128();
    for (; k + 4 <= count; k += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + k));
        const __m128i fits = _mm_and_si128(_mm_cmpeq_epi32(_mm_srli_epi32(v, AttributeShift), want),
                                           _mm_cmpeq_epi32(_mm_and_si128(v, notRun), zero));
        if (_mm_movemask_epi8(fits) != 0xFFFF)
            break;
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(_mm_and_si128(v, low), zero), zero);
        const int four = _mm_cvtsi128_si32(bytes);
        std::memcpy(out + k, &four, sizeof four);
    }
#endif
    for (; k < count; ++k) {
        const uint32_t w = words[k];
        if ((w & (NotAscii | WideBit)) || w >> AttributeShift != attributes)
            break;
        out[k] = char(w & 0x7F);
    }
    return k;
}

} // namespace

size_t History::takeSlot()
{
    size_t target;
    if (m_size < m_capacity) {
        target = slot(m_size);
        // The row records are reserved at once, so growing never copies what is kept;
        // the system gives the pages only as they are written.
        if (m_rows.capacity() == 0)
            m_rows.reserve(m_capacity);
        if (m_rows.size() < target + 1)
            m_rows.resize(target + 1);
        ++m_size;
    } else {
        // Full: the oldest row makes room (its storage is reused).
        target = m_first;
        m_first = (m_first + 1) % m_capacity;
    }
    if (!m_markers.empty())
        m_markers.erase(target);
    return target;
}

void History::push(const Cell (&cells)[ScreenColumns], int64_t completedAt, bool continued)
{
    if (m_capacity == 0)
        return;
    // A flood pushes a row for every line: the cells are looked at as their words.
    uint32_t words[ScreenColumns];
    std::memcpy(words, cells, sizeof words);
    const uint32_t blank = cellWord(Cell());
    int kept = ScreenColumns;
    while (kept > 0 && words[kept - 1] == blank)
        --kept;
    Row& row = m_rows[takeSlot()];
    row.completedAt = completedAt;
    row.continued = continued;
    // Runs of ASCII, in one pass; given up for the cells as they are at the first cell
    // that runs cannot hold, or where the runs come out no smaller than the cells.
    char out[ScreenColumns * (RunHead + 1)];
    size_t n = 0;
    uint32_t attributes = ~0u;
    size_t lengthAt = 0; // where the run's length goes, once it is known
    int length = 0;
    bool runs = true;
    for (int c = 0; c < kept;) {
        const uint32_t w = words[c];
        if (w & (NotAscii | WideBit)) {
            runs = false;
            break;
        }
        if (w >> AttributeShift != attributes) {
            if (length > 0)
                out[lengthAt] = char(length);
            attributes = w >> AttributeShift;
            out[n++] = char(attributes & 0xFF);     // foreground and background
            out[n++] = char((attributes >> 8) & 3); // the style
            lengthAt = n++;
            length = 0;
        }
        const int taken = takeRun(words + c, kept - c, attributes, out + n); // at least this cell
        n += size_t(taken);
        length += taken;
        c += taken;
    }
    if (length > 0)
        out[lengthAt] = char(length);
    row.cells = !runs || n >= size_t(kept) * sizeof(Cell);
    if (row.cells)
        row.data.assign(reinterpret_cast<const char*>(words), size_t(kept) * sizeof(Cell));
    else
        row.data.assign(out, n);
}

std::array<Cell, ScreenColumns> History::row(size_t index) const
{
    std::array<Cell, ScreenColumns> cells;
    cells.fill(Cell());
    const Row& row = m_rows[slot(index)];
    if (row.cells) {
        std::memcpy(static_cast<void*>(cells.data()), row.data.data(),
                    std::min(row.data.size(), sizeof(Cell) * ScreenColumns));
        return cells;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(row.data.data());
    const uint8_t* end = p + row.data.size();
    size_t c = 0;
    while (end - p >= ptrdiff_t(RunHead) && c < ScreenColumns) {
        const uint32_t foreground = p[0] & 15, background = p[0] >> 4, style = p[1] & 3;
        size_t length = p[2];
        p += RunHead;
        length = std::min({length, size_t(end - p), size_t(ScreenColumns) - c});
        for (size_t i = 0; i < length; ++i)
            cells[c++] = Cell::packed(p[i], foreground, background, style);
        p += length;
    }
    return cells;
}

void History::pushMarker(const std::string& text, int64_t at)
{
    if (m_capacity == 0)
        return;
    const size_t target = takeSlot();
    Row& row = m_rows[target];
    row.data.clear();
    row.cells = false;
    row.completedAt = at;
    row.continued = false;
    m_markers[target] = text;
}

const std::string* History::marker(size_t index) const
{
    if (m_markers.empty())
        return nullptr;
    const auto found = m_markers.find(slot(index));
    return found == m_markers.end() ? nullptr : &found->second;
}

size_t History::bytesUsed() const
{
    size_t bytes = m_rows.capacity() * sizeof(Row);
    for (const Row& row : m_rows)
        if (row.data.capacity() > 15) // beyond what the string holds in itself
            bytes += row.data.capacity() + 1;
    for (const auto& [slot, text] : m_markers)
        bytes += sizeof(slot) + sizeof(text) + text.size();
    return bytes;
}

void History::clear()
{
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_markers.clear();
    m_first = 0;
    m_size = 0;
}
