#pragma once
#include <cstdint>

// Milliseconds from the monotonic clock. Every time stamp of the terminal is one of these.
int64_t nowMs();
inline int64_t elapsedMs(int64_t since) { return nowMs() - since; }

// Tests run the terminal on a clock they move by hand; 0 returns to the real clock.
void setTestClock(int64_t ms);

// Milliseconds of the wall clock since 1970: for times the user reads (when a line came).
int64_t wallClockMs();
void setTestWallClock(int64_t ms);
