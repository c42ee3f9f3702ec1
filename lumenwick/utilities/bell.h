#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

extern std::atomic<uint8_t> BellCount;  // bells waiting, 0..16
extern std::atomic<uint8_t> BellVolume; // 0..100, 0 silent

// A BEL reached the screen: one more bell, unless 16 are already waiting.
void RingBell();
// The volume hotkeys: step by 5 and leave exactly one bell to sound at the new volume.
void StepBellVolume(int delta);

bool PlayTone(int32_t frequency, int32_t duration, int32_t volume, bool pulsed);
// Starts the bell thread; it runs until the process ends.
void StartBellThread();

// The samples of one tone, produced a 9600-sample block at a time. PlayTone writes
// exactly what NextToneWrite hands out, so tests can check the sound without a device.
struct TToneGen {
    int64_t frequency = 0;
    int8_t sine[360] = {};
    int64_t remaining = 0;
    int64_t elapsed = 0;
    int phase = 0;
    int64_t accumulator = 0;
    bool pulsed = false;
    uint8_t block[9600];
};
void ToneInit(TToneGen& gen, int32_t frequency, int32_t duration, int32_t volume, bool pulsed);
// Fills the next block; n is the count of frames to write from it. False once the tone is done.
bool NextToneWrite(TToneGen& gen, int& n);
// Every write of a tone, in order (each entry the frames of one snd_pcm_writei).
std::vector<std::vector<uint8_t>> ToneBlocks(int32_t frequency, int32_t duration, int32_t volume,
                                             bool pulsed);

// One turn of the bell thread: plays (or, at volume 0, skips) one waiting bell and
// returns true, or returns false when none waits.
bool BellStep();
