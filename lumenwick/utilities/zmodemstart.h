#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Watches the received stream for the start of a ZMODEM send (the sender's ZRQINIT hex
// header, as sz on the board begins), across reads.
class ZmodemStart {
public:
    // Where in data the header's first byte stands (it may have begun in an earlier
    // read: then 0, and pending() holds its bytes before data), or -1.
    long find(const uint8_t* data, size_t size);
    // The header's bytes that came before the data of the last find().
    const std::string& pending() const { return m_before; }
    void reset()
    {
        m_matched = 0;
        m_before.clear();
    }

private:
    size_t m_matched = 0;
    std::string m_before;
};
