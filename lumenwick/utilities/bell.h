#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> BellCount;  // bells waiting, 0..16
extern std::atomic<uint8_t> BellVolume; // 0..100, 0 silent

// A BEL reached the screen: one more bell, unless 16 are already waiting.
void RingBell();
// The volume hotkeys: step by 5 and leave exactly one bell to sound at the new volume.
void StepBellVolume(int delta);

bool PlayTone(int32_t frequency, int32_t duration, int32_t volume, bool pulsed);
// Starts the bell thread; it runs until the process ends.
void StartBellThread();
