// Device bytes through the whole receive pipeline (VT interpreter, graphics interpreter,
// character output) onto real layers, checking the screen's invariants as it goes.
#include "graphics/drawing.h"
#include "shell/dialogs.h"
#include "shell/rxring.h"
#include "shell/terminal.h"
#include "utilities/diagnostics.h"
#include "vt/screen.h"
#include "vt/vtinterp.h"

#include <QGuiApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The font library keeps its caches until exit, and the application is never torn down.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QGuiApplication(*argc, *argv);
    TextLayer.Create(10, 19, DefaultScreenFont());
    CreateGraphicsLayer(800, 456);
    // A message box would wait for a user.
    TDialogAnswers answers;
    answers.message = [](const std::string&) {};
    SetDialogAnswers(answers);
    ResetProgramState();
    // The verdict lines are written too, so that their path is exercised.
    DiagnosticsOut = fopen("/dev/null", "w");
    return 0;
}

static void CheckState()
{
    if (Cursor.Column < 1 || Cursor.Column > 81 || Cursor.Row < 1 || Cursor.Row > 24)
        abort();
    if (ScrollRegion.Top < 1 || ScrollRegion.Top >= ScrollRegion.Bottom || ScrollRegion.Bottom > 24)
        abort();
    if (VtSequence.len > 250 || InSequence != (VtSequence.len > 0))
        abort();
    if (TextAttributes.Foreground < 0 || TextAttributes.Foreground > 7 || TextAttributes.Background < 0 ||
        TextAttributes.Background > 7)
        abort();
    // Only the four tracking and encoding values may be set.
    if ((MouseMode & 0x00FF) != 0 && (MouseMode & 0x00FF) != 0x01 && (MouseMode & 0x00FF) != 0x10)
        abort();
    if ((MouseMode & 0xFF00) != 0 && (MouseMode & 0xFF00) != 0x100 && (MouseMode & 0xFF00) != 0x1000)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ResetProgramState();
    DiagnosticsMode = 2;
    for (size_t i = 0; i < size; ++i) {
        ProcessByte(data[i]);
        CheckState();
    }
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 80; ++c)
            if (ScreenText[r][c] < 0x20 || ScreenText[r][c] > 0x7E)
                abort();
    return 0;
}
