/*
 * Turns inotify records into entries of a fixed ring that one other thread can drain without a
 * lock. Execute() reads raw bytes and hands them to StoreDeviceEvents(), which cuts them into
 * records and passes each name to PushDeviceEvent(). The two ring indexes carry the
 * synchronisation: the writer publishes by moving the head, and the reader frees a slot by moving
 * the tail. Stop() relies on the descriptor made by Start().
 */
#include "watcher.h"

#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

TDeviceEvent DeviceEvents[DeviceEventCount];
std::atomic<int32_t> DeviceEventHead{0};
std::atomic<int32_t> DeviceEventTail{0};
std::atomic<bool> DeviceEventsLost{false};

namespace {
constexpr size_t EventHeaderSize = 16;   // wd, mask, cookie, len
constexpr size_t ReadBufferSize = 4097;
}

void PushDeviceEvent(uint32_t mask, const std::string& name)
{
    // A name shorter than three characters, such as "tt", compares unequal and is dropped too.
    if (name.compare(0, 3, "tty") != 0)
        return;
    const int32_t head = DeviceEventHead.load(std::memory_order_relaxed);
    // Equal indexes mean empty, so one slot stays unused: with the tail at 0 and the head at 19,
    // next is 0 and the ring counts as full.
    const int32_t next = (head + 1) % DeviceEventCount;
    // The entry at the tail may be in the window's hands: never write over it.
    if (next == DeviceEventTail.load(std::memory_order_acquire)) {
        DeviceEventsLost.store(true, std::memory_order_release);
        return;
    }
    DeviceEvents[head].Mask = mask;
    DeviceEvents[head].Name = name;
    // Published last with release, so a reader that acquires this head sees the finished entry.
    DeviceEventHead.store(next, std::memory_order_release);
}

void StoreDeviceEvents(const char* buffer, ssize_t length)
{
    static_assert(sizeof(inotify_event) == EventHeaderSize);
    ssize_t offset = 0;
    // A failed read passes -1, which never enters the loop.
    while (offset < length) {
        const size_t left = static_cast<size_t>(length - offset);
        if (left < EventHeaderSize)
            break;
        inotify_event event;
        std::memcpy(&event, buffer + offset, EventHeaderSize);   // the buffer need not be aligned
        // The check above keeps this subtraction from wrapping round.
        if (event.len > left - EventHeaderSize)
            break;
        const char* name = buffer + offset + EventHeaderSize;
        PushDeviceEvent(event.mask, std::string(name, strnlen(name, event.len)));
        offset += static_cast<ssize_t>(EventHeaderSize + event.len);
    }
}

TCheckThread::TCheckThread(std::string watchDir) : WatchDir(std::move(watchDir)) {}

TCheckThread::~TCheckThread()
{
    Stop();
}

void TCheckThread::Start()
{
    if (Worker.joinable())
        return;
    WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // An fd_set has no room for descriptors from FD_SETSIZE up, and FD_SET on one would write
    // outside it.
    if (WakeFd >= FD_SETSIZE) {
        close(WakeFd);
        WakeFd = -1;
    }
    Worker = std::thread([this] { Execute(); });
}

void TCheckThread::Stop()
{
    if (!Worker.joinable())
        return;
    if (WakeFd >= 0) {
        const uint64_t one = 1;
        if (write(WakeFd, &one, sizeof one) == static_cast<ssize_t>(sizeof one)) {
            Worker.join();
            close(WakeFd);
            WakeFd = -1;
            return;
        }
    }
    // No way to wake it: let it end with the process rather than abort here.
    Worker.detach();
}

void TCheckThread::WaitUntilWatching()
{
    SetUpDone.wait(false, std::memory_order_acquire);
}

void TCheckThread::Execute()
{
    int fd = inotify_init1(IN_CLOEXEC);
    if (fd >= FD_SETSIZE) {
        close(fd);
        fd = -1;
    }
    if (fd >= 0 && inotify_add_watch(fd, WatchDir.c_str(), IN_CREATE | IN_DELETE) >= 0)
        WatchAdded.store(true, std::memory_order_release);
    // Set on failure as well, or WaitUntilWatching() would block for good; it follows WatchAdded
    // so that a released waiter reads the final result.
    SetUpDone.store(true, std::memory_order_release);
    SetUpDone.notify_all();

    const int wakeFd = WakeFd;
    alignas(inotify_event) char buffer[ReadBufferSize];
    for (;;) {
        fd_set readSet;
        FD_ZERO(&readSet);
        if (fd >= 0)
            FD_SET(fd, &readSet);
        if (wakeFd >= 0)
            FD_SET(wakeFd, &readSet);
        const int ready = select(std::max(fd, wakeFd) + 1, &readSet, nullptr, nullptr, nullptr);
        if (ready < 0) {
            // A signal landing on this thread must not end the watch.
            if (errno == EINTR)
                continue;
            break;
        }
        if (wakeFd >= 0 && FD_ISSET(wakeFd, &readSet))
            break;
        if (fd >= 0 && FD_ISSET(fd, &readSet)) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            StoreDeviceEvents(buffer, n);
        }
    }
    if (fd >= 0)
        close(fd);
}
