// The receive ring: its fill level, the usage the status line shows and the high-water
// mark with its hysteresis, what a full ring does with more bytes, and the indices
// going round.
#include "shell/receivering.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A failed ASSERT_TRUE returns from this helper alone, not from the calling test, so a caller that
// depends on the level has to check it.
void fillTo(ReceiveRing& ring, int level)
{
    ring.clear();
    for (int i = 0; i < level; ++i)
        ASSERT_TRUE(ring.put('x'));
}

std::string takeAll(ReceiveRing& ring)
{
    std::string out;
    uint8_t b;
    while (ring.take(b))
        out += char(b);
    return out;
}

TEST(ReceiveRing, UsageAndTheHighWaterMark)
{
    ReceiveRing ring;
    const struct {
        int level;
        int usage;
        bool nearlyFull;
    } steps[] = {
        {64880, 98, false}, // 95..98 keeps "clear"
        {64881, 99, true},  // 99 sets
        {65535, 99, true},  // a full ring shows 99, never 100
        {62260, 95, true},  // 95..98 keeps "set"
        {64000, 97, true},
        {62259, 94, false}, // below 95 clears
        {63000, 96, false},
        {64881, 99, true},
        {0, 0, false},
    };
    // One ring runs through all the steps, so their order matters: from 95 to 98 percent the mark
    // depends on the step before. The limits are exact to the byte: 64881 * 100 / 65536 gives 99
    // and 64880 gives 98, while 62260 gives 95 and 62259 gives 94.
    for (const auto& s : steps) {
        fillTo(ring, s.level);
        ASSERT_EQ(ring.fillLevel(), s.level);
        ring.updateUsage();
        EXPECT_EQ(ring.usage(), s.usage) << s.level << " bytes";
        EXPECT_EQ(ring.nearlyFull(), s.nearlyFull) << s.level << " bytes";
    }
}

TEST(ReceiveRing, AFullRingDropsNewBytesAndKeepsTheOrder)
{
    ReceiveRing ring;
    fillTo(ring, ReceiveRing::Size - 1 - 3);
    for (char c : std::string("ABC"))
        ASSERT_TRUE(ring.put(uint8_t(c)));
    EXPECT_FALSE(ring.put('D'));
    EXPECT_EQ(ring.fillLevel(), ReceiveRing::Size - 1);
    const std::string all = takeAll(ring);
    EXPECT_EQ(all.size(), size_t(ReceiveRing::Size - 1));
    EXPECT_EQ(all.substr(all.size() - 3), "ABC");
    EXPECT_TRUE(ring.isEmpty());
    // Both indices now stand at 65535, so this byte goes into the last slot and the write index
    // wraps to 0.
    EXPECT_TRUE(ring.put('E'));
    EXPECT_EQ(takeAll(ring), "E");
}

TEST(ReceiveRing, IndicesGoRound)
{
    ReceiveRing ring;
    // The first round ends with both indices at 40000, so the second crosses the end of the array
    // and stops at 14464 (80000 - 65536).
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 40000; ++i)
            ASSERT_TRUE(ring.put(uint8_t(i)));
        for (int i = 0; i < 40000; ++i) {
            uint8_t b = 0;
            ASSERT_TRUE(ring.take(b));
            ASSERT_EQ(b, uint8_t(i)) << "round " << round << ", byte " << i;
        }
        ASSERT_TRUE(ring.isEmpty());
        ASSERT_EQ(ring.fillLevel(), 0);
    }
    for (char c : std::string("wrapped"))
        ring.put(uint8_t(c));
    EXPECT_EQ(takeAll(ring), "wrapped");
}

TEST(ReceiveRing, ClearDropsTheBacklog)
{
    ReceiveRing ring;
    fillTo(ring, ReceiveRing::Size - 1);
    ring.clear();
    EXPECT_TRUE(ring.isEmpty());
    // clear() moves only the write index; usage() keeps its last value until updateUsage() runs.
    ring.updateUsage();
    EXPECT_EQ(ring.usage(), 0);
    EXPECT_FALSE(ring.nearlyFull());
    for (char c : std::string("after"))
        ring.put(uint8_t(c));
    EXPECT_EQ(takeAll(ring), "after");
}

} // namespace
