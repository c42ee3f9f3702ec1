/*
 * Gives time as whole milliseconds from the system clock, or the hand-set fake value while that is
 * not 0.
 */
#include "shell/clock.h"

#include <ctime>

static int64_t FakeNow = 0;

int64_t NowMs()
{
    if (FakeNow != 0)
        return FakeNow;
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t ElapsedMs(int64_t t) { return NowMs() - t; }

void SetFakeNowMs(int64_t ms) { FakeNow = ms; }
