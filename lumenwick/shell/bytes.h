#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// A counted byte string of at most 255 bytes: what the receive stages hand on
// and what SerialWrite takes.
struct TByteStr {
    int len = 0;
    uint8_t data[256];

    void clear() { len = 0; }
    void push(uint8_t b)
    {
        if (len < 255)
            data[len++] = b;
    }
    void append(std::string_view s)
    {
        for (char c : s)
            push(uint8_t(c));
    }
    std::string str() const { return std::string(reinterpret_cast<const char*>(data), size_t(len)); }
};
