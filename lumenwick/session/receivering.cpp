#include "session/receivering.h"

#include <algorithm>
#include <cstring>

int ReceiveRing::put(const uint8_t* data, int size)
{
    const int n = std::min(size, room());
    // In at most two copies: up to the end of the storage, then from its start.
    const int first = std::min(n, Size - m_write);
    memcpy(m_data.data() + m_write, data, size_t(first));
    memcpy(m_data.data(), data + first, size_t(n - first));
    m_write = (m_write + n) & (Size - 1);
    return n;
}
