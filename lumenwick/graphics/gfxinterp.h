#pragma once
#include "shell/bytes.h"
#include <cstdint>
#include <string_view>

extern bool GfxActive;
extern TByteStr GfxCommand;
extern bool GfxSkipLineFeed;

// Feeds one byte that the VT interpreter passed on; out receives the bytes to show.
void GfxInterpret(uint8_t b, TByteStr& out);

void ResetGfxState();

// A command parameter as decimal number text, cut toward zero and held to 32 bits.
bool ParseGfxNumber(std::string_view text, int32_t& value);
