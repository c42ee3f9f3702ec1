#include "utilities/zmodemstart.h"

#include <cstring>

namespace {

// The sender's ZRQINIT hex header, as sz begins.
constexpr char ZrqinitStart[] = "**\x18" "B00";

} // namespace

long ZmodemStart::find(const uint8_t* data, size_t size)
{
    constexpr size_t Length = sizeof ZrqinitStart - 1;
    // How far a match falls back on a mismatch: only "**" repeats itself in the header.
    static constexpr size_t Fallback[Length] = {0, 1, 0, 0, 0, 0};
    size_t matched = m_matched;
    for (size_t i = 0; i < size; ++i) {
        if (matched == 0) {
            // Nothing begun: straight to the next byte that can begin a header, as text
            // has few (this look runs over every byte a flood brings).
            const void* next = memchr(data + i, ZrqinitStart[0], size - i);
            if (!next)
                break;
            i = size_t(static_cast<const uint8_t*>(next) - data);
        }
        const char c = char(data[i]);
        while (matched > 0 && c != ZrqinitStart[matched])
            matched = Fallback[matched - 1];
        if (c == ZrqinitStart[matched])
            ++matched;
        if (matched == Length) {
            const long start = long(i + 1) - long(Length);
            m_matched = 0;
            // A header begun in an earlier read: its bytes from there are the header's own.
            m_before = start < 0 ? std::string(ZrqinitStart, size_t(-start)) : std::string();
            return start < 0 ? 0 : start;
        }
    }
    m_matched = matched;
    m_before.clear();
    return -1;
}
