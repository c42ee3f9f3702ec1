// The hand-over of /dev events from the watcher thread to the window: a fixed
// ring with one writer and one reader and no lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

struct DeviceEvent {
    uint32_t mask = 0;   // inotify mask as the kernel reported it
    std::string name;    // entry name, trailing NULs removed
};

// The writer fills a slot completely before it publishes it by moving the
// head on (release); the reader uses only the slots before the head it loaded
// (acquire) and alone moves the tail. One slot always stays free, so a full
// ring and an empty one look different: at most Slots - 1 events wait.
class DeviceEventRing {
public:
    static constexpr int Slots = 20;

    // Writer side. On a full ring the event is dropped and the loss flagged:
    // the slot at the tail may be in the reader's hands and is never written over.
    void push(uint32_t mask, const std::string& name);

    // Reader side. Whether events were dropped since the last call; clears
    // the flag. The waiting events then no longer tell the whole story.
    bool takeLoss();
    // Takes the oldest waiting event; false when none waits.
    bool pop(DeviceEvent& event);
    // Forgets every waiting event, for a reader that rebuilds from scratch.
    void discardWaiting();
    int waiting() const;

private:
    std::array<DeviceEvent, Slots> m_events;
    std::atomic<int32_t> m_head{0};   // next slot to write; stored by the writer only
    std::atomic<int32_t> m_tail{0};   // next slot to read; stored by the reader only
    std::atomic<bool> m_lost{false};
};
