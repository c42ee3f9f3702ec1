#pragma once
#include <cstdint>

// Milliseconds from the monotonic clock. Every time stamp of the terminal is one of these.
int64_t nowMs();
inline int64_t elapsedMs(int64_t since) { return nowMs() - since; }

// The first moment after now that lies a whole number of periods after origin: the beat
// that the things a resting terminal does over time (the cursor's blink, the presence
// check, the age labels) share, so that they wake it together.
inline int64_t nextBeat(int64_t now, int64_t origin, int64_t period)
{
    const int64_t since = now - origin;
    const int64_t done = since >= 0 ? since / period : -((-since + period - 1) / period);
    return origin + (done + 1) * period;
}

// Tests run the terminal on a clock they move by hand; 0 returns to the real clock.
void setTestClock(int64_t ms);

// Milliseconds of the wall clock since 1970: for times the user reads (when a line came).
int64_t wallClockMs();
void setTestWallClock(int64_t ms);
