/*
 * Runs a thread that waits in select on two descriptors, one for directory events and one for the
 * request to stop. Each read fills a local buffer, storeDeviceEvents picks the tty records out of
 * it into the ring, and the callback runs if there were any. The descriptor for stopping is made
 * before the thread and closed after it has ended, while the inotify descriptor belongs to the
 * thread alone.
 */
#include "devicewatcher.h"

#include "deviceeventring.h"

#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {
constexpr size_t EventHeaderSize = 16;   // wd, mask, cookie, len
constexpr size_t ReadBufferSize = 4097;
}

int storeDeviceEvents(DeviceEventRing& ring, const char* buffer, ssize_t length)
{
    static_assert(sizeof(inotify_event) == EventHeaderSize);
    int handed = 0;
    ssize_t offset = 0;
    // A failed read passes -1 as length, so the loop never starts and the result is 0.
    while (offset < length) {
        const size_t left = static_cast<size_t>(length - offset);
        if (left < EventHeaderSize)
            break;
        inotify_event event;
        std::memcpy(&event, buffer + offset, EventHeaderSize);   // the buffer need not be aligned
        // The check above keeps this subtraction from wrapping below zero. With 40 bytes left, a
        // len of 32 exceeds the 24 after the header and ends the walk.
        if (event.len > left - EventHeaderSize)
            break;
        const char* name = buffer + offset + EventHeaderSize;
        const size_t nameLength = strnlen(name, event.len);
        // Nameless records, such as the queue-overflow notice, fail this too.
        if (nameLength >= 3 && std::memcmp(name, "tty", 3) == 0) {
            ring.push(event.mask, std::string(name, nameLength));
            ++handed;
        }
        offset += static_cast<ssize_t>(EventHeaderSize + event.len);
    }
    return handed;
}

DeviceWatcher::DeviceWatcher(std::string watchDir, DeviceEventRing& ring,
                             std::function<void()> eventsStored)
    : m_watchDir(std::move(watchDir)), m_ring(ring), m_eventsStored(std::move(eventsStored))
{
}

DeviceWatcher::~DeviceWatcher()
{
    stop();
}

void DeviceWatcher::start()
{
    if (m_thread.joinable())
        return;
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // An fd_set has room only for descriptors below FD_SETSIZE; FD_SET on a higher one would write
    // outside it.
    if (m_wakeFd >= FD_SETSIZE) {
        close(m_wakeFd);
        m_wakeFd = -1;
    }
    if (m_wakeFd < 0) {
        // Set on failure too, or waitUntilWatching would block for ever with no thread to release
        // it.
        m_setUpDone.store(true, std::memory_order_release);
        m_setUpDone.notify_all();
        return;
    }
    m_thread = std::thread([this] { run(); });
}

void DeviceWatcher::stop()
{
    if (!m_thread.joinable())
        return;
    // The counter starts at zero, so adding one cannot fail and the thread
    // always sees the descriptor readable.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
    // Joined before the close, because run() uses the descriptor until it returns.
    m_thread.join();
    close(m_wakeFd);
    m_wakeFd = -1;
}

void DeviceWatcher::waitUntilWatching()
{
    m_setUpDone.wait(false, std::memory_order_acquire);
}

void DeviceWatcher::run()
{
    int fd = inotify_init1(IN_CLOEXEC);
    if (fd >= FD_SETSIZE) {
        close(fd);
        fd = -1;
    }
    // Stored before m_setUpDone, so whoever returns from waitUntilWatching finds the final answer
    // in isWatching. Without a watch the thread still goes on to wait for stop.
    if (fd >= 0 && inotify_add_watch(fd, m_watchDir.c_str(), IN_CREATE | IN_DELETE) >= 0)
        m_watchAdded.store(true, std::memory_order_release);
    m_setUpDone.store(true, std::memory_order_release);
    m_setUpDone.notify_all();

    alignas(inotify_event) char buffer[ReadBufferSize];
    for (;;) {
        // Rebuilt on each pass, since select overwrites the set with the descriptors that are
        // ready.
        fd_set readSet;
        FD_ZERO(&readSet);
        if (fd >= 0)
            FD_SET(fd, &readSet);
        FD_SET(m_wakeFd, &readSet);
        const int ready = select(std::max(fd, m_wakeFd) + 1, &readSet, nullptr, nullptr, nullptr);
        if (ready < 0) {
            // A signal landing on this thread must not end the watch.
            if (errno == EINTR)
                continue;
            break;
        }
        // Looked at first, so a stop request ends the thread even when events are also ready;
        // those stay unread.
        if (FD_ISSET(m_wakeFd, &readSet))
            break;
        if (fd >= 0 && FD_ISSET(fd, &readSet)) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (storeDeviceEvents(m_ring, buffer, n) > 0 && m_eventsStored)
                m_eventsStored();
        }
    }
    if (fd >= 0)
        close(fd);
}
