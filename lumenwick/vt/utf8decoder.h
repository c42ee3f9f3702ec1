#pragma once
#include <cstddef>
#include <cstdint>

// UTF-8 bytes to characters, one byte at a time, so that a character split across reads
// decodes as one. A sequence that breaks off, an overlong form, a surrogate, a value past
// U+10FFFF and a stray continuation byte each give one U+FFFD; the byte that broke a
// sequence off is not swallowed: it is handed back to be taken afresh.
class Utf8Decoder {
public:
    static constexpr char32_t Replacement = 0xFFFD;

    enum class Result : uint8_t {
        Pending,    // more bytes to come
        Character,  // character() is complete
        Invalid,    // one U+FFFD; the byte itself is taken as part of it
        InvalidThen // one U+FFFD for what came before; feed the byte again
    };
    Result feed(uint8_t b);
    // One whole, valid character of two to four bytes at data; its length, or 0 when
    // there is none there (a broken sequence, or one the data cuts off).
    static size_t decodeWhole(const uint8_t* data, size_t size, char32_t& value);
    char32_t character() const { return m_value; }
    // A sequence begun and not finished.
    bool pending() const { return m_needed != 0; }
    // Forgets a sequence begun (it is to be shown as one U+FFFD when pending() was true).
    void reset() { m_needed = 0; }

private:
    // What a lead byte begins: the continuation bytes to come (0: it begins nothing),
    // its bits of the value, and the range its first continuation byte must lie in.
    static uint8_t lead(uint8_t b, char32_t& value, uint8_t& lower, uint8_t& upper);

    char32_t m_value = 0;
    uint8_t m_needed = 0;   // continuation bytes still to come
    uint8_t m_lower = 0x80; // the range the next continuation byte must lie in, which
    uint8_t m_upper = 0xBF; // rules out overlong forms, surrogates and values past U+10FFFF
};

// A character's UTF-8 form into out; its length (1 to 4).
size_t encodeUtf8(char32_t ch, char (&out)[4]);
