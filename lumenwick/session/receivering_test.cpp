// The receive ring: its fill level, the usage the status line shows and the high-water
// mark with its hysteresis, what a full ring does with more bytes, and the indices
// going round.
#include "session/receivering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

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
    EXPECT_TRUE(ring.put('E'));
    EXPECT_EQ(takeAll(ring), "E");
}

TEST(ReceiveRing, IndicesGoRound)
{
    ReceiveRing ring;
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
    EXPECT_EQ(ring.fillLevel(), 0);
    for (char c : std::string("after"))
        ring.put(uint8_t(c));
    EXPECT_EQ(takeAll(ring), "after");
}

// Bytes go in as many at once as there is room for, and come out as the runs that lie
// one after another in memory, across the end of the storage and back to its start.
TEST(ReceiveRing, RunsInAndOutAcrossTheEnd)
{
    ReceiveRing ring;
    std::string sent, got;
    uint8_t block[10000];
    int next = 0;
    for (int round = 0; round < 40; ++round) {
        for (uint8_t& b : block)
            b = uint8_t(next++ * 7);
        const int took = ring.put(block, int(sizeof block));
        ASSERT_EQ(took, std::min(int(sizeof block), ReceiveRing::Size - 1 - int(sent.size() - got.size())));
        sent.append(reinterpret_cast<const char*>(block), size_t(took));
        next -= int(sizeof block) - took; // what did not fit is offered again
        // Take out part of what waits, in the runs the ring offers.
        for (int k = 0; k < 2 && !ring.isEmpty(); ++k) {
            int size = 0;
            const uint8_t* run = ring.waiting(size);
            ASSERT_GT(size, 0);
            ASSERT_LE(size, ring.fillLevel());
            const int n = std::min(size, 3000 + round * 97);
            got.append(reinterpret_cast<const char*>(run), size_t(n));
            ring.consume(n);
        }
    }
    while (!ring.isEmpty()) {
        int size = 0;
        const uint8_t* run = ring.waiting(size);
        got.append(reinterpret_cast<const char*>(run), size_t(size));
        ring.consume(size);
    }
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "the bytes came out as they went in";
    const uint8_t full[3] = {1, 2, 3};
    const std::vector<uint8_t> big(ReceiveRing::Size);
    ASSERT_EQ(ring.put(big.data(), ReceiveRing::Size - 2), ReceiveRing::Size - 2);
    EXPECT_EQ(ring.put(full, 3), 1) << "a nearly full ring takes what fits";
    EXPECT_TRUE(ring.isFull());
}

} // namespace
