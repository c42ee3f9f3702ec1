#pragma once
#include "shell/bytes.h"
#include <cstdint>
#include <string_view>

struct TSavedCursor {
    int Column = -1; // -1: nothing to restore
    int Row = -1;
    int Foreground = 7;
    int Background = 0;
    uint8_t Style = 0;
    bool Dim = false;
    bool Reverse = false;
};
extern TSavedCursor SavedCursor;

// Tracking mode in the low byte (0x01 X10, 0x10 normal), encoding in the high byte
// (0x100 SGR, 0x1000 URXVT).
extern uint16_t MouseMode;
extern int64_t LastVtTime;

extern bool InSequence;
extern TByteStr VtSequence;

// Feeds one received byte; out receives the bytes to pass on (0..251).
void VtInterpret(uint8_t b, TByteStr& out);

int ParamCount(std::string_view text);
int NthParam(std::string_view text, int n);
bool SingleParam(std::string_view text, int& value);

void ResetVtState();
