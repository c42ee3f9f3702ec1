#include "vt/utf8decoder.h"

Utf8Decoder::Result Utf8Decoder::feed(uint8_t b)
{
    if (m_needed == 0) {
        m_lower = 0x80;
        m_upper = 0xBF;
        if (b < 0x80) {
            m_value = b;
            return Result::Character;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            m_needed = 1;
            m_value = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            m_needed = 2;
            m_value = b & 0x0F;
            if (b == 0xE0)
                m_lower = 0xA0; // overlong below U+0800
            else if (b == 0xED)
                m_upper = 0x9F; // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            m_needed = 3;
            m_value = b & 0x07;
            if (b == 0xF0)
                m_lower = 0x90; // overlong below U+10000
            else if (b == 0xF4)
                m_upper = 0x8F; // past U+10FFFF
        } else {
            return Result::Invalid; // a continuation byte alone, C0, C1, F5-FF
        }
        return Result::Pending;
    }
    if (b < m_lower || b > m_upper) {
        m_needed = 0;
        return Result::InvalidThen;
    }
    m_lower = 0x80;
    m_upper = 0xBF;
    m_value = (m_value << 6) | (b & 0x3F);
    if (--m_needed != 0)
        return Result::Pending;
    return Result::Character;
}
