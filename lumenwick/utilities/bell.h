#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// The bell: BELs queue up (at most 16) and a thread of its own plays them one after the
// other, so the window never waits for the sound device. The thread sleeps until a bell
// is queued.
class Bell {
public:
    Bell() = default;
    ~Bell();
    Bell(const Bell&) = delete;
    Bell& operator=(const Bell&) = delete;

    // A BEL reached the screen: one more bell, unless 16 are already waiting.
    void ring();
    // The volume hotkeys: step by delta within 0..100 and leave exactly one bell to sound
    // at the new volume.
    void stepVolume(int delta);
    int volume() const { return m_volume.load(); }
    void setVolume(int volume);
    int waiting() const { return m_count.load(); }

    // Starts the thread; a second call does nothing. It ends when the bell is destroyed.
    void start();
    // One turn of the thread: plays (or, at volume 0, skips) one waiting bell and returns
    // true, or returns false when none waits.
    bool step();

private:
    void run();
    void lowerCount();

    std::atomic<uint8_t> m_count{0};
    std::atomic<uint8_t> m_volume{50};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_silenceReported = false; // the bell thread's own
    std::thread m_thread;
};
