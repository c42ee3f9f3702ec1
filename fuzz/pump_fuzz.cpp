// Received bytes through the ring and the pump, as the timers move them: the input is
// stored in the ring in chunks and each chunk is pumped through both interpreters onto
// real layers. The clock stands still, so the pump's budget never cuts a tick short and
// every tick empties the ring. The first byte picks the chunk size (so sequences and
// graphics commands are split across ticks) and whether the ring counts as nearly full
// (so glyph drawing is skipped).
#include "graphics/drawing.h"
#include "shell/clock.h"
#include "shell/dialogs.h"
#include "shell/rxring.h"
#include "shell/terminal.h"
#include "vt/screen.h"

#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>

// The application lives until the process ends, and with it the font caches that
// fontconfig filled for it; the exit-time leak check is not about those.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QGuiApplication(*argc, *argv);
    // A message box would wait for a user.
    TDialogAnswers answers;
    answers.message = [](const std::string&) {};
    SetDialogAnswers(answers);
    ResetProgramState();
    TextLayer.Create(10, 19, DefaultScreenFont());
    CreateGraphicsLayer(800, 456);
    SetFakeNowMs(1000);
    return 0;
}

static void CheckInvariants()
{
    if (Cursor.Column < 1 || Cursor.Column > 81 || Cursor.Row < 1 || Cursor.Row > 24)
        abort();
    if (ScrollRegion.Top < 1 || ScrollRegion.Top >= ScrollRegion.Bottom || ScrollRegion.Bottom > 24)
        abort();
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 80; ++c)
            if (ScreenText[r][c] < 0x20 || ScreenText[r][c] > 0x7E)
                abort();
    if (RxRing.readIndex < 0 || RxRing.readIndex > 65535 || RxRing.writeIndex < 0 || RxRing.writeIndex > 65535)
        abort();
    // The pump empties the ring when its budget cannot run out.
    if (!RxRingEmpty())
        abort();
    // The text layer's rows are a permutation of its slots.
    bool seen[24] = {};
    for (int r = 0; r < 24; ++r) {
        const int slot = TextLayer.RowMap[r];
        if (slot < 0 || slot > 23 || seen[slot])
            abort();
        seen[slot] = true;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ResetProgramState();
    if (size == 0)
        return 0;
    const size_t chunk = (data[0] & 0x7F) + 1;
    const bool nearFull = data[0] & 0x80;
    ++data;
    --size;
    size_t i = 0;
    while (i < size) {
        const size_t end = i + chunk < size ? i + chunk : size;
        for (; i < end; ++i)
            if (!RxRingPut(data[i]))
                abort(); // never more than 128 bytes wait
        RxNearFull = nearFull;
        PumpTick();
        CheckInvariants();
    }
    UpdateRxUsage();
    if (RxUsage != 0 || RxNearFull)
        abort();
    return 0;
}
