/*
 * Checks the ring first on one thread, where slot positions and drops can be worked out exactly,
 * then with a real writer thread, where only the relations between events are certain. Events
 * carry rising numbers in their names, so lost, repeated or reordered ones show up when the names
 * are compared.
 */
#include "deviceeventring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> drainNames(DeviceEventRing& ring)
{
    std::vector<std::string> names;
    DeviceEvent event;
    while (ring.pop(event))
        names.push_back(event.name);
    return names;
}

std::vector<std::string> numbered(int from, int to)
{
    std::vector<std::string> names;
    for (int i = from; i < to; ++i)
        names.push_back("ttyN" + std::to_string(i));
    return names;
}

// Filled across the end of the slots several times, with the reader at
// different places: it holds 19, drops and flags the rest, and forgets on request.
TEST(DeviceEventRing, HoldsNineteenAndFlagsWhatItDrops)
{
    DeviceEventRing ring;
    EXPECT_EQ(ring.waiting(), 0);
    EXPECT_FALSE(ring.takeLoss());
    int next = 0;
    // Seven events a round start at slots 0, 7 and 14, so the third round runs over the end into
    // slot 0 and leaves both indexes at 1.
    for (int round = 0; round < 3; ++round) {
        const int first = next;
        for (int i = 0; i < 7; ++i)
            ring.push(0x100, "ttyN" + std::to_string(next++));
        EXPECT_EQ(ring.waiting(), 7);
        EXPECT_EQ(drainNames(ring), numbered(first, next)) << "round " << round;
        EXPECT_FALSE(ring.takeLoss());
    }

    const int first = next;
    for (int i = 0; i < 25; ++i)
        ring.push(0x100, "ttyN" + std::to_string(next++));
    EXPECT_EQ(ring.waiting(), DeviceEventRing::Slots - 1);
    EXPECT_TRUE(ring.takeLoss());
    EXPECT_FALSE(ring.takeLoss()) << "taking the loss clears it";
    // The oldest events survive: numbers 21 to 39 were stored and 40 to 45 dropped.
    EXPECT_EQ(drainNames(ring), numbered(first, first + 19));

    ring.push(0x200, "ttyA");
    ring.push(0x100, "ttyB");
    ring.discardWaiting();
    EXPECT_EQ(ring.waiting(), 0);
    DeviceEvent event;
    EXPECT_FALSE(ring.pop(event));
    ring.push(0x40000100, "ttyC");
    ASSERT_TRUE(ring.pop(event));
    EXPECT_EQ(event.mask, 0x40000100u);
    EXPECT_EQ(event.name, "ttyC");
    EXPECT_FALSE(ring.takeLoss());
}

// A writer much faster than its reader: every event the reader takes is
// intact and in order, a gap is never visible before the loss flag, and the
// flag is raised exactly when something was dropped.
TEST(DeviceEventRing, ReaderSeesOrderedIntactEventsAndFlaggedGaps)
{
    DeviceEventRing ring;
    constexpr int Total = 200000;
    std::atomic<bool> writerDone{false};
    std::thread writer([&ring, &writerDone] {
        for (int i = 0; i < Total; ++i)
            ring.push(static_cast<uint32_t>(i), "ttyN" + std::to_string(i));
        writerDone.store(true, std::memory_order_release);
    });
    int expected = 0;
    int gaps = 0;
    bool lost = false;
    std::string fault;
    DeviceEvent event;
    for (;;) {
        // Loaded before the pop on purpose. If it is true and the pop then fails, nothing can
        // follow. Loaded after a failed pop, it could miss events pushed in between.
        const bool done = writerDone.load(std::memory_order_acquire);
        if (!ring.pop(event)) {
            if (done)
                break;
            std::this_thread::yield();
            continue;
        }
        // The mask carries the same number as the name, so a slot read while half written shows as
        // a mismatch.
        const int number = static_cast<int>(event.mask);
        if (event.name != "ttyN" + std::to_string(number) || number < expected) {
            fault = "entry " + std::to_string(number) + " torn or out of order";
            break;
        }
        if (number > expected) {
            ++gaps;
            // One flag can cover several gaps, and taking it at the first clears it for the
            // others, so lost stays true once set.
            lost = ring.takeLoss() || lost;
            if (!lost) {
                fault = "event " + std::to_string(expected) + " vanished without the loss flag";
                break;
            }
        }
        expected = number + 1;
    }
    // push never waits for room, so the writer finishes even when the reader left the loop early.
    writer.join();
    EXPECT_EQ(fault, "");
    if (fault.empty()) {
        lost = ring.takeLoss() || lost;
        // Drops at the very end leave no later event to reveal a gap. They show only as expected
        // staying below Total.
        EXPECT_EQ(lost, gaps > 0 || expected < Total);
    }
    EXPECT_GT(expected, 0);
}

}  // namespace
