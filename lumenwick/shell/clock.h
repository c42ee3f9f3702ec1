#pragma once
#include <cstdint>

// Milliseconds from the monotonic clock. Every time stamp of the terminal is one of these.
int64_t NowMs();
int64_t ElapsedMs(int64_t t);

// Tests run the terminal on a clock they move by hand; 0 disables the override.
void SetFakeNowMs(int64_t ms);
