#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A line that floods is read on a thread of its own while the session hands on what came.
// A terminal device gives at most 4 KiB a read, and each read wakes the kernel's worker and
// the writer on the far side: half of a flood's time went into reads, one after another
// with the parsing. Here they run beside it.
//
// The thread reads a duplicate of the line's descriptor, so a line closed meanwhile is
// never another file, into a buffer of its own as far as that has room; when it is full,
// the bytes wait in the line, as they do for the session's ring. The session takes the
// bytes on its own thread, in order. The thread ends by itself when the line gives nothing
// for a moment, or a read finds it hung up or failed (the session's own read then tells
// which), or when asked; the bytes it read stay to be taken.
class FloodReader {
public:
    static constexpr size_t Capacity = 256 * 1024;
    static constexpr int QuietMs = 20; // nothing for this long: the flood is over

    // wake is called on the reader's thread when bytes came into an empty buffer, and when
    // the thread ends; it must only signal the session's thread.
    explicit FloodReader(std::function<void()> wake);
    ~FloodReader();
    FloodReader(const FloodReader&) = delete;
    FloodReader& operator=(const FloodReader&) = delete;

    // Starts reading fd on the thread; false when it cannot (a thread is still there, or
    // the descriptor cannot be duplicated).
    bool start(int fd);
    // Asks the thread to end and waits for it.
    void stop();
    // Whether the thread reads (it may have ended by itself: then stop() joins it).
    bool reading() const { return m_thread.joinable() && !m_ended.load(); }
    bool started() const { return m_thread.joinable(); }

    // The buffer given back while no thread reads and nothing waits in it: a flood's
    // memory lasts as long as the flood.
    void release();

    // Up to capacity of the bytes read, oldest first: the count.
    size_t take(uint8_t* out, size_t capacity);
    size_t available() const;

private:
    void run(int fd);

    std::function<void()> m_wake;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    std::vector<uint8_t> m_buffer; // a ring of Capacity bytes, made at the first start
    size_t m_head = 0;             // the oldest byte
    size_t m_size = 0;
};
