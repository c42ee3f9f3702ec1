/*
 * Moves bytes from a descriptor into a ring on its own thread, while take() empties the ring on
 * the caller's. The mutex guards the ring's contents, head and size; m_room wakes a reader held up
 * by a full ring, and m_wake reports new bytes or the thread's end. A thread that ended by itself
 * must still be joined through stop() before start() or release() has any effect.
 */
#include "session/floodreader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>

FloodReader::FloodReader(std::function<void()> wake) : m_wake(std::move(wake)) {}

FloodReader::~FloodReader() { stop(); }

bool FloodReader::start(int fd)
{
    if (m_thread.joinable() || fd < 0)
        return false;
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    if (m_buffer.empty())
        m_buffer.resize(Capacity);
    // Both flags are reset before the thread exists, so run() cannot see the last stop.
    m_stop = false;
    m_ended = false;
    try {
        m_thread = std::thread(&FloodReader::run, this, own);
    } catch (const std::system_error&) {
        ::close(own);
        return false;
    }
    return true;
}

void FloodReader::stop()
{
    if (!m_thread.joinable())
        return;
    {
        // Set under the lock: otherwise run() could test the flag, miss the notify and sleep on,
        // and the join would never return.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_room.notify_all();
    m_thread.join();
}

void FloodReader::release()
{
    if (m_thread.joinable())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_size == 0) {
        // The swap frees the memory, which clear() would keep; start() sizes an empty buffer
        // again.
        std::vector<uint8_t>().swap(m_buffer);
        m_head = 0;
    }
}

size_t FloodReader::available() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_size;
}

size_t FloodReader::take(uint8_t* out, size_t capacity)
{
    size_t n;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        n = std::min(capacity, m_size);
        // Bytes may wrap round the end: with the head at 262140, taking 10 copies 4 from there and
        // 6 from the start.
        const size_t first = std::min(n, Capacity - m_head);
        std::memcpy(out, m_buffer.data() + m_head, first);
        std::memcpy(out + first, m_buffer.data(), n - first);
        m_head = (m_head + n) % Capacity;
        m_size -= n;
    }
    if (n > 0)
        m_room.notify_one();
    return n;
}

void FloodReader::run(int fd)
{
    uint8_t chunk[65536];
    while (!m_stop.load()) {
        size_t room;
        {
            // A full buffer leaves the bytes in the line until the session takes some.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_room.wait(lock, [this] { return m_stop.load() || m_size < Capacity; });
            if (m_stop.load())
                break;
            room = Capacity - m_size;
        }
        // Read without the lock. Only this thread adds bytes, so the room measured above can only
        // grow meanwhile.
        const ssize_t n = ::read(fd, chunk, std::min(room, sizeof chunk));
        if (n > 0) {
            bool wasEmpty;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                wasEmpty = m_size == 0;
                const size_t tail = (m_head + m_size) % Capacity;
                const size_t first = std::min(size_t(n), Capacity - tail);
                std::memcpy(m_buffer.data() + tail, chunk, first);
                std::memcpy(m_buffer.data(), chunk + first, size_t(n) - first);
                m_size += size_t(n);
            }
            // Bytes added to a ring that still holds some wake nobody, so the taker has to empty
            // it to be woken for the next.
            if (wasEmpty)
                m_wake();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            break; // failed: the session's own read tells
        // Nothing waits: a moment for more, or the flood is over.
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, QuietMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            break; // quiet, or hung up: the session's own read tells which
    }
    ::close(fd);
    // Set before the wake, so a session that looks at once finds reading() false.
    m_ended = true;
    m_wake();
}
