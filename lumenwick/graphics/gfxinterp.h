#pragma once
#include "shell/bytes.h"
#include <cstdint>

extern bool GfxActive;
extern TByteStr GfxCommand;
extern bool GfxSkipLineFeed;

// Feeds one byte that the VT interpreter passed on; out receives the bytes to show.
void GfxInterpret(uint8_t b, TByteStr& out);

void ResetGfxState();
