#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// A counted byte string of at most 255 bytes: what one stage of the receive road hands
// to the next (a passed-on byte, or the bytes of a sequence that was not understood).
// Fixed size, so nothing is allocated per received byte.
struct ByteChunk {
    static constexpr int Capacity = 255;
    int size = 0;
    uint8_t data[Capacity + 1];

    void clear() { size = 0; }
    void push(uint8_t b)
    {
        if (size < Capacity)
            data[size++] = b;
    }
    void append(std::string_view s)
    {
        for (char c : s)
            push(uint8_t(c));
    }
    std::string_view view() const { return {reinterpret_cast<const char*>(data), size_t(size)}; }
    std::string str() const { return std::string(view()); }
};
