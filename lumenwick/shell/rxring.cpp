/*
 * Takes received bytes from the serial line through a ring to the screen. DrainSerial fills the
 * ring, and PumpTick empties it for a limited time per tick, passing bytes through the VT and then
 * the graphics interpreter. What comes out is displayed, except byte 5, which can draw an answer
 * on the line instead.
 */
#include "shell/rxring.h"

#include "graphics/gfxinterp.h"
#include "serial/serial.h"
#include "shell/bytes.h"
#include "shell/clock.h"
#include "utilities/paste.h"
#include "vt/screen.h"
#include "vt/vtinterp.h"

TRxRing RxRing;
int RxUsage = 0;
bool RxNearFull = false;

int RxFillLevel()
{
    // Negative once the writer has wrapped and the reader has not: write 10 and read 65530 give
    // -65520, so 16 bytes.
    int level = RxRing.writeIndex - RxRing.readIndex;
    return level < 0 ? level + 65536 : level;
}

bool RxRingEmpty() { return RxRing.writeIndex == RxRing.readIndex; }

void RxRingClear() { RxRing.writeIndex = RxRing.readIndex; }

bool RxRingPut(uint8_t b)
{
    const int next = (RxRing.writeIndex + 1) & 0xFFFF;
    if (next == RxRing.readIndex)
        return false;
    // Counted only after the full check, so a line feed that the ring drops leaves the wait as it
    // was.
    if (b == 10 && PasteEchoWait > 0)
        --PasteEchoWait;
    RxRing.data[RxRing.writeIndex] = b;
    RxRing.writeIndex = next;
    return true;
}

void UpdateRxUsage()
{
    int usage = RxFillLevel() * 100 / 65536;
    RxUsage = usage > 99 ? 99 : usage;
    if (RxUsage > 98)
        RxNearFull = true;
    else if (RxUsage < 95)
        RxNearFull = false;
}

void DrainSerial()
{
    TByteStr chunk;
    while (LinkState == Connected && SerialRead(chunk))
        for (int i = 0; i < chunk.len; ++i)
            RxRingPut(chunk.data[i]);
}

static void Output(uint8_t b)
{
    if (b == 5) {
        // No answer goes out while PastePos is nonzero, but the byte is still kept off the screen.
        if (PastePos == 0 && LinkState == Connected) {
            static const uint8_t EnqAnswer = 6;
            SerialWrite(&EnqAnswer, 1);
        }
        return;
    }
    PutChar(b);
}

void ProcessByte(uint8_t b)
{
    // Plain text outside any sequence or command takes the short road.
    if (!InSequence && !GfxActive && !GfxSkipLineFeed && b != 0x1B && b != 0x10) {
        Output(b);
        return;
    }
    TByteStr vtOut;
    VtInterpret(b, vtOut);
    for (int i = 0; i < vtOut.len; ++i) {
        TByteStr gfxOut;
        GfxInterpret(vtOut.data[i], gfxOut);
        for (int j = 0; j < gfxOut.len; ++j)
            Output(gfxOut.data[j]);
    }
}

void PumpTick()
{
    // A message box opened while a byte is being processed runs a nested event loop;
    // a nested tick must not interleave its bytes with the ones still being handed on.
    static bool pumpBusy = false;
    if (pumpBusy)
        return;
    pumpBusy = true;
    const int64_t start = NowMs();
    while (ElapsedMs(start) < ProcessBudget && !RxRingEmpty()) {
        uint8_t b = RxRing.data[RxRing.readIndex];
        // Step past the byte before processing it: if RxRingClear ran during ProcessByte, a later
        // step would leave the reader one ahead of the writer, which counts as 65535 bytes
        // waiting.
        RxRing.readIndex = (RxRing.readIndex + 1) & 0xFFFF;
        ProcessByte(b);
    }
    pumpBusy = false;
}
