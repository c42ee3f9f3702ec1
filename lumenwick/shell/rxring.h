#pragma once
#include <cstdint>

// The 64 KiB receive ring between the serial drain (Timer1) and the pump (Timer2).
// One slot always stays empty, so it holds at most 65535 bytes.
struct TRxRing {
    uint8_t data[65536];
    int32_t writeIndex = 0; // only the drain advances it
    int32_t readIndex = 0;  // only the pump advances it
};
extern TRxRing RxRing;

extern int RxUsage;      // fill level in whole percent, 0..99
extern bool RxNearFull;  // set at 99 percent, cleared below 95

int RxFillLevel();
bool RxRingEmpty();
void RxRingClear(); // drops every unread byte
// Stores one received byte as the drain does; false when the ring was full and the byte dropped.
bool RxRingPut(uint8_t b);
// Recomputes RxUsage and RxNearFull (done at every status tick).
void UpdateRxUsage();

// The last step of every Timer1 tick: read the device until it has nothing more.
void DrainSerial();

// One Timer2 tick: at most ProcessBudget ms of bytes through the interpreters.
constexpr int ProcessBudget = 30;
void PumpTick();
// Runs one received byte through the whole pipeline, as the pump does.
void ProcessByte(uint8_t b);
