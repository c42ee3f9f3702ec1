// The /dev watcher: a worker thread that reports tty entries created in or
// deleted from a directory through a DeviceEventRing, and says when it did.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class DeviceEventRing;

// Walks a buffer of inotify records as returned by one read() and hands the
// ring, in order, those whose name begins with "tty". A record that runs past
// the end of the buffer ends the walk. Returns how many were handed over
// (stored, or dropped by a full ring).
int storeDeviceEvents(DeviceEventRing& ring, const char* buffer, ssize_t length);

// The thread blocks in select on the inotify descriptor and on a wake-up
// eventfd, so it costs nothing while /dev is quiet, and stop() can end it
// while it waits. After each read that handed the ring a tty event it calls
// eventsStored on its own thread; that is the reader's cue to look.
class DeviceWatcher {
public:
    DeviceWatcher(std::string watchDir, DeviceEventRing& ring, std::function<void()> eventsStored);
    ~DeviceWatcher();
    DeviceWatcher(const DeviceWatcher&) = delete;
    DeviceWatcher& operator=(const DeviceWatcher&) = delete;

    // Starts the thread, unless no wake-up descriptor can be made: a thread
    // that could not be stopped would outlive the ring it writes into.
    void start();
    // Wakes the thread and waits for it to end.
    void stop();
    // Blocks until the watch is in place or could not be set up.
    void waitUntilWatching();
    bool isWatching() const { return m_watchAdded.load(std::memory_order_acquire); }
    bool isRunning() const { return m_thread.joinable(); }

    std::thread::native_handle_type nativeHandle() { return m_thread.native_handle(); }

private:
    void run();

    std::string m_watchDir;
    DeviceEventRing& m_ring;
    std::function<void()> m_eventsStored;
    int m_wakeFd = -1;
    std::thread m_thread;
    std::atomic<bool> m_setUpDone{false};
    std::atomic<bool> m_watchAdded{false};
};
