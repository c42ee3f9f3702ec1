#include "vt/charwidth.h"

#include <locale.h>
#include <wchar.h>

#include <array>
#include <cstddef>

namespace {

locale_t utf8Locale()
{
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return utf8;
}

// wcwidth in the C.UTF-8 locale for chars first..last, whatever locale the program runs
// in; 1 for what it does not know (and for everything where the library has no such locale).
template <typename Out>
void libraryWidths(char32_t first, char32_t last, Out out)
{
    const locale_t utf8 = utf8Locale();
    const locale_t before = utf8 ? uselocale(utf8) : locale_t(nullptr);
    for (char32_t c = first; c <= last; ++c) {
        const int w = utf8 ? wcwidth(wchar_t(c)) : 1;
        out(c, w < 0 ? 1 : w);
    }
    if (utf8)
        uselocale(before);
}

} // namespace

const uint8_t* basicPlaneWidths()
{
    static const std::array<uint8_t, 0x10000> basic = [] {
        std::array<uint8_t, 0x10000> t{};
        libraryWidths(0, 0xFFFF, [&](char32_t c, int w) { t[c] = uint8_t(w); });
        for (char32_t c = 0; c < 0x7F; ++c)
            t[c] = 1; // ASCII (and what stands for a control byte) is one cell
        return t;
    }();
    return basic.data();
}

int charWidth(char32_t ch)
{
    if (ch < 0x7F)
        return 1;
    if (ch < 0x10000)
        return basicPlaneWidths()[ch];
    int width = 1;
    libraryWidths(ch, ch, [&](char32_t, int w) { width = w; });
    return width;
}
