// The frame pacer on its own: at most one picture a frame, at the display's pace, and at
// once after a frame's worth of quiet.
#include "shell/framepacer.h"

#include "common/clock.h"
#include "shell/testsupport.h"

#include <gtest/gtest.h>

namespace {

TEST(FramePacer, TheIntervalIsTwiceTheDisplaysRefreshPeriodWithinBounds)
{
    const struct {
        double hz;
        int interval;
    } cases[] = {
        {0, 33},  // unknown: 30 frames a second
        {-60, 33}, {60, 33}, {75, 26}, {144, 13}, {240, 8},
        {1000, 4}, // no faster than 4 ms
        {30, 50},  // no slower than 50 ms
        {10, 50},
    };
    for (const auto& c : cases) {
        FramePacer pacer;
        pacer.setRefreshRate(c.hz);
        EXPECT_EQ(pacer.interval(), c.interval) << c.hz << " Hz";
    }
}

TEST(FramePacer, ManyChangesMakeOneFrame)
{
    FramePacer pacer;
    int frames = 0;
    QObject::connect(&pacer, &FramePacer::frame, [&] { ++frames; });
    EXPECT_FALSE(pacer.pending());
    for (int i = 0; i < 100; ++i)
        pacer.schedule();
    EXPECT_TRUE(pacer.pending());
    EXPECT_EQ(frames, 0) << "a frame before the event loop ran";
    ASSERT_TRUE(runUntil([&] { return frames > 0 && !pacer.pending(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(frames, 1);

    // Stopped, a frame that was due does not come.
    pacer.schedule();
    ASSERT_TRUE(pacer.pending());
    pacer.stop();
    EXPECT_FALSE(pacer.pending());
    QCoreApplication::processEvents();
    EXPECT_EQ(frames, 1);
}

// The next frame waits for the rest of the interval since the last one; after a frame's
// worth of quiet it comes at once. The wait is checked from below only: a busy machine may
// be late, never early.
TEST(FramePacer, AtTheDisplaysPace)
{
    constexpr int64_t T0 = 5'000'000;
    setTestClock(T0);
    FramePacer pacer;
    pacer.setRefreshRate(40); // 50 ms
    int frames = 0;
    QObject::connect(&pacer, &FramePacer::frame, [&] { ++frames; });

    // Long quiet: at once, at the event loop's next turn.
    pacer.schedule();
    QCoreApplication::processEvents();
    EXPECT_EQ(frames, 1);

    // 10 ms after that frame: the other 40 ms.
    setTestClock(T0 + 10);
    QElapsedTimer waited;
    waited.start();
    pacer.schedule();
    ASSERT_TRUE(runUntil([&] { return frames == 2; }));
    EXPECT_GE(waited.elapsed(), 35) << "the frame came before its interval";

    // A frame's worth of quiet since: at once again.
    setTestClock(T0 + 10 + 50);
    pacer.schedule();
    QCoreApplication::processEvents();
    EXPECT_EQ(frames, 3);
    setTestClock(0);
}

} // namespace
