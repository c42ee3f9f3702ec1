/*
 * Reads the system clocks as whole milliseconds, unless a nonzero test value stands in for the
 * clock asked for.
 */
#include "common/clock.h"

#include <ctime>

// Process-wide on purpose: a test moves one clock for every object it runs.
static int64_t testClockMs = 0;

int64_t nowMs()
{
    if (testClockMs != 0)
        return testClockMs;
    timespec ts;
    // The fallback counts from 1970, so its values must not be compared with monotonic ones.
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void setTestClock(int64_t ms) { testClockMs = ms; }

static int64_t testWallClockMs = 0;

int64_t wallClockMs()
{
    if (testWallClockMs != 0)
        return testWallClockMs;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void setTestWallClock(int64_t ms) { testWallClockMs = ms; }
