/*
 * Decodes UTF-8 either byte by byte, keeping a partial sequence between calls, or as a whole
 * character from a buffer, and encodes characters back. Both decoders rely on lead() for the
 * sequence length and the limits of the first continuation byte.
 */
#include "vt/utf8decoder.h"

uint8_t Utf8Decoder::lead(uint8_t b, char32_t& value, uint8_t& lower, uint8_t& upper)
{
    // The range of the first continuation byte rules out overlong forms (E0, F0),
    // surrogates (ED) and values past U+10FFFF (F4).
    lower = 0x80;
    upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        value = b & 0x1F;
        return 1;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        value = b & 0x0F;
        lower = b == 0xE0 ? 0xA0 : 0x80;
        upper = b == 0xED ? 0x9F : 0xBF;
        return 2;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        value = b & 0x07;
        lower = b == 0xF0 ? 0x90 : 0x80;
        upper = b == 0xF4 ? 0x8F : 0xBF;
        return 3;
    }
    return 0; // a continuation byte alone, C0, C1, F5-FF
}

Utf8Decoder::Result Utf8Decoder::feed(uint8_t b)
{
    if (m_needed == 0) {
        if (b < 0x80) {
            m_value = b;
            return Result::Character;
        }
        m_needed = lead(b, m_value, m_lower, m_upper);
        return m_needed ? Result::Pending : Result::Invalid;
    }
    if (b < m_lower || b > m_upper) {
        // Returning to the idle state lets the same byte start afresh when fed again: E2 then 41
        // reports InvalidThen, and 41 fed once more gives 'A'.
        m_needed = 0;
        return Result::InvalidThen;
    }
    // The narrowed range applies to the first continuation byte only. E2 82 AC builds 2, then
    // 0x82, then 0x20AC.
    m_lower = 0x80;
    m_upper = 0xBF;
    m_value = (m_value << 6) | (b & 0x3F);
    if (--m_needed != 0)
        return Result::Pending;
    return Result::Character;
}

// Needs at least one byte, as data[0] is read before size is checked. An ASCII byte also gives 0,
// and value may be altered even on failure.
size_t Utf8Decoder::decodeWhole(const uint8_t* data, size_t size, char32_t& value)
{
    uint8_t lower, upper;
    const size_t length = size_t(lead(data[0], value, lower, upper)) + 1;
    if (length == 1 || length > size || data[1] < lower || data[1] > upper)
        return 0;
    value = value << 6 | (data[1] & 0x3F);
    for (size_t k = 2; k < length; ++k) {
        if (data[k] < 0x80 || data[k] > 0xBF)
            return 0;
        value = value << 6 | (data[k] & 0x3F);
    }
    return length;
}

// Writes no terminator and does not check ch, so a surrogate is encoded like any other three-byte
// value.
size_t encodeUtf8(char32_t ch, char (&out)[4])
{
    if (ch < 0x80) {
        out[0] = char(ch);
        return 1;
    }
    if (ch < 0x800) {
        out[0] = char(0xC0 | (ch >> 6));
        out[1] = char(0x80 | (ch & 0x3F));
        return 2;
    }
    if (ch < 0x10000) {
        out[0] = char(0xE0 | (ch >> 12));
        out[1] = char(0x80 | ((ch >> 6) & 0x3F));
        out[2] = char(0x80 | (ch & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (ch >> 18));
    out[1] = char(0x80 | ((ch >> 12) & 0x3F));
    out[2] = char(0x80 | ((ch >> 6) & 0x3F));
    out[3] = char(0x80 | (ch & 0x3F));
    return 4;
}
