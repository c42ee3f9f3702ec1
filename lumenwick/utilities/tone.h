#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The bell's sound: a sine tone at 48 kHz, 8-bit mono, with a 10 ms ramp at both ends,
// optionally pulsed, produced a 9600-sample (200 ms) block at a time.
struct ToneGenerator {
    int64_t frequency = 0;
    int8_t sine[360] = {};
    int64_t remaining = 0;
    int64_t elapsed = 0;
    int phase = 0;
    int64_t accumulator = 0;
    bool pulsed = false;
    uint8_t block[9600];
};
// Frequency, duration and volume are taken as absolute values and held to at least 20 Hz,
// at least 50 ms and at most 100.
void toneInit(ToneGenerator& gen, int32_t frequency, int32_t duration, int32_t volume, bool pulsed);
// Fills the next block; n is the count of frames to write from it. False once the tone is done.
bool nextToneWrite(ToneGenerator& gen, int& n);
// Every write of a tone, in order (each entry the frames of one write to the device).
std::vector<std::vector<uint8_t>> toneBlocks(int32_t frequency, int32_t duration, int32_t volume, bool pulsed);
// Plays a tone on the sound device named "default"; false when it could not be opened or
// set up, with the reason in failure when one is asked for. The sound library's own error
// lines are kept off the console.
bool playTone(int32_t frequency, int32_t duration, int32_t volume, bool pulsed, std::string* failure = nullptr);
