/*
 * Passes events between two threads by index alone: push fills the slot at the head, pop empties
 * the one at the tail, and each release store of an index pairs with the other side's acquire
 * load.
 */
#include "deviceeventring.h"

#include <utility>

void DeviceEventRing::push(uint32_t mask, const std::string& name)
{
    const int32_t head = m_head.load(std::memory_order_relaxed);
    const int32_t next = (head + 1) % Slots;
    if (next == m_tail.load(std::memory_order_acquire)) {
        // Set before any later push moves the head, so a reader that sees an event beyond the gap
        // also sees the flag.
        m_lost.store(true, std::memory_order_release);
        return;
    }
    m_events[head].mask = mask;
    m_events[head].name = name;
    m_head.store(next, std::memory_order_release);
}

bool DeviceEventRing::takeLoss()
{
    return m_lost.exchange(false, std::memory_order_acq_rel);
}

bool DeviceEventRing::pop(DeviceEvent& event)
{
    const int32_t tail = m_tail.load(std::memory_order_relaxed);
    if (tail == m_head.load(std::memory_order_acquire))
        return false;
    // Moving out is safe: the writer touches this slot only after the tail has passed it.
    event = std::move(m_events[tail]);
    m_tail.store((tail + 1) % Slots, std::memory_order_release);
    return true;
}

void DeviceEventRing::discardWaiting()
{
    m_tail.store(m_head.load(std::memory_order_acquire), std::memory_order_release);
}

int DeviceEventRing::waiting() const
{
    const int32_t head = m_head.load(std::memory_order_acquire);
    const int32_t tail = m_tail.load(std::memory_order_acquire);
    // Adding Slots keeps the difference from going negative after a wrap: head 2 and tail 17 give
    // 5.
    return (head - tail + Slots) % Slots;
}
