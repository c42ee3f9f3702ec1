#include "vt/glyphs.h"

#include <array>
#include <cstddef>
#include <unordered_map>

// Code page 437's pictures for the control bytes. Character output acts on a control byte
// instead of drawing it, so a cell holds one of these only when the DEC graphics set put
// it there (0x04, the diamond).
static const char16_t LowGlyphs[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Code page 437 from 0x80 up; 0xFE is the small square, which sits better in a cell.
static const char16_t HighGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25AA, 0x00A0,
};

char16_t glyphFor(uint8_t b)
{
    if (b < 0x20)
        return LowGlyphs[b];
    if (b < 0x7F)
        return char16_t(b);
    if (b == 0x7F)
        return 0x2302;
    return HighGlyphs[b - 0x80];
}

int codePage437Byte(char32_t ch)
{
    if (ch >= 0x20 && ch < 0x7F)
        return int(ch);
    static const std::unordered_map<char32_t, uint8_t> bytes = [] {
        std::unordered_map<char32_t, uint8_t> m;
        for (int b = 255; b >= 0; --b)
            m[glyphFor(uint8_t(b))] = uint8_t(b);
        m[0x25A0] = 0xFE; // the square as code page 437 has it; drawn smaller here
        return m;
    }();
    const auto it = bytes.find(ch);
    return it == bytes.end() ? -1 : it->second;
}

const char32_t* asciiCharacters()
{
    static const std::array<char32_t, 256> table = [] {
        std::array<char32_t, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[size_t(i)] = glyphFor(uint8_t(i));
        return t;
    }();
    return table.data();
}

const char32_t* decGraphicsCharacters()
{
    // 0x5F-0x7E of the DEC set as code page 437 draws them. The set's pictures of control
    // characters (HT, FF, CR, LF, NL, VT at b-e, h, i) have no glyph there and stay the
    // letters. The scan lines 1, 3 and 7 (o, p, r) are drawn as the middle line and scan
    // line 9 (s) as the low line; not-equal (|) as the double wave, the nearest the set has.
    static const std::array<char32_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[size_t(i)] = uint8_t(i);
        const uint8_t dec[32] = {
            0x20, // _ blank
            0x04, // ` diamond
            0xB1, // a checkerboard
            'b', 'c', 'd', 'e',
            0xF8, // f degree
            0xF1, // g plus-minus
            'h', 'i',
            0xD9, // j lower right corner
            0xBF, // k upper right corner
            0xDA, // l upper left corner
            0xC0, // m lower left corner
            0xC5, // n crossing lines
            0xC4, // o scan line 1
            0xC4, // p scan line 3
            0xC4, // q scan line 5, the horizontal line
            0xC4, // r scan line 7
            0x5F, // s scan line 9
            0xC3, // t left tee
            0xB4, // u right tee
            0xC1, // v bottom tee
            0xC2, // w top tee
            0xB3, // x vertical line
            0xF3, // y less than or equal
            0xF2, // z greater than or equal
            0xE3, // { pi
            0xF7, // | not equal
            0x9C, // } pound
            0xFA, // ~ centred dot
        };
        for (int i = 0; i < 32; ++i)
            t[size_t(0x5F + i)] = dec[i];
        std::array<char32_t, 256> chars{};
        for (int i = 0; i < 256; ++i)
            chars[size_t(i)] = glyphFor(t[size_t(i)]);
        return chars;
    }();
    return table.data();
}
