#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// The 64 KiB ring between reading the device and the pump that works the bytes off:
// the device is drained quickly, so a burst is never lost in the operating system's
// buffer while the screen is busy. One slot always stays empty, so it holds at most
// 65535 bytes; a byte that finds it full is dropped.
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
    bool isEmpty() const { return m_write == m_read; }
    int fillLevel() const { return (m_write - m_read) & (Size - 1); }
    // Bytes that can still be put.
    int room() const { return Size - 1 - fillLevel(); }
    bool isFull() const { return room() == 0; }
    // Drops every byte not yet taken.
    void clear() { m_write = m_read; }

    // The fill level in whole percent (a full ring shows 99) and a high-water mark, set
    // at 99 percent and cleared below 95, both as of the last updateUsage().
    void updateUsage();
    int usage() const { return m_usage; }
    bool nearlyFull() const { return m_nearlyFull; }

private:
    std::array<uint8_t, Size> m_data;
    int m_write = 0;
    int m_read = 0;
    int m_usage = 0;
    bool m_nearlyFull = false;
};
