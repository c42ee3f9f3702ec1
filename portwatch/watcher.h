// The /dev watcher: a worker thread that reports tty entries created in or
// deleted from a directory through a single-writer, single-reader ring.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

constexpr int DeviceEventCount = 20;

struct TDeviceEvent {
    uint32_t Mask = 0;   // inotify mask as the kernel reported it
    std::string Name;    // entry name, trailing NULs removed
};

// Written only by the watcher thread up to DeviceEventHead; read only by the
// window from DeviceEventTail. At most DeviceEventCount - 1 events wait.
extern TDeviceEvent DeviceEvents[DeviceEventCount];
extern std::atomic<int32_t> DeviceEventHead;   // stored by the watcher only
extern std::atomic<int32_t> DeviceEventTail;   // stored by the window only
// Set by the watcher when an event found the ring full and was dropped; the
// window then rebuilds its list from scratch instead of trusting the ring.
extern std::atomic<bool> DeviceEventsLost;

// Stores one event if its name begins with "tty"; drops it and raises
// DeviceEventsLost when the ring is full. Called by the watcher thread.
void PushDeviceEvent(uint32_t mask, const std::string& name);

// Walks a buffer of inotify events as returned by one read() and stores the
// tty ones in order. A record that runs past the end of the buffer ends the walk.
void StoreDeviceEvents(const char* buffer, ssize_t length);

// The watcher thread. Execute() blocks in select on the inotify descriptor and
// on a wake-up eventfd; Stop() signals that descriptor and joins the thread,
// so the program can end while the watcher is idle without killing it.
class TCheckThread {
public:
    explicit TCheckThread(std::string watchDir = "/dev");
    ~TCheckThread();
    TCheckThread(const TCheckThread&) = delete;
    TCheckThread& operator=(const TCheckThread&) = delete;

    void Start();
    void Stop();
    // Blocks until the watch is in place (or could not be set up).
    void WaitUntilWatching();
    bool Watching() const { return WatchAdded.load(std::memory_order_acquire); }

    std::thread::native_handle_type NativeHandle() { return Worker.native_handle(); }

    void Execute();

private:
    std::string WatchDir;
    int WakeFd = -1;
    std::thread Worker;
    std::atomic<bool> SetUpDone{false};
    std::atomic<bool> WatchAdded{false};
};
