#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// The 64 KiB ring between reading the device and the pump that works the bytes off:
// the device is drained quickly, so a burst is never lost in the operating system's
// buffer while the screen is busy. One slot always stays empty, so it holds at most
// 65535 bytes; a byte that finds it full is not taken.
class ReceiveRing {
public:
    static constexpr int Size = 65536;

    // False when the ring was full and the byte dropped.
    bool put(uint8_t b)
    {
        const int next = (m_write + 1) & (Size - 1);
        if (next == m_read)
            return false;
        m_data[size_t(m_write)] = b;
        m_write = next;
        return true;
    }
    bool take(uint8_t& b)
    {
        if (isEmpty())
            return false;
        b = m_data[size_t(m_read)];
        m_read = (m_read + 1) & (Size - 1);
        return true;
    }
    // As many of the bytes as there is room for, in order; the count put.
    int put(const uint8_t* data, int size);
    // The waiting bytes that lie one after another in memory, oldest first (the rest
    // follows from the ring's start once these are consumed).
    const uint8_t* waiting(int& size) const
    {
        size = m_write >= m_read ? m_write - m_read : Size - m_read;
        return m_data.data() + m_read;
    }
    // Drops the n oldest bytes, once they have been handled.
    void consume(int n) { m_read = (m_read + n) & (Size - 1); }
    bool isEmpty() const { return m_write == m_read; }
    int fillLevel() const { return (m_write - m_read) & (Size - 1); }
    // Bytes that can still be put.
    int room() const { return Size - 1 - fillLevel(); }
    bool isFull() const { return room() == 0; }
    // Drops every byte not yet taken.
    void clear() { m_write = m_read; }

private:
    std::array<uint8_t, Size> m_data;
    int m_write = 0;
    int m_read = 0;
};
