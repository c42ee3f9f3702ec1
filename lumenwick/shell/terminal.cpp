/*
 * Puts shared global state back to fixed values, at two depths. TerminalReset covers what a
 * session changes on screen and drops pending input and paste, while ResetProgramState also resets
 * the serial, connection and interpreter modules and the user's settings. Neither calls the other,
 * so new state may need adding to both.
 */
#include "shell/terminal.h"

#include "graphics/drawing.h"
#include "graphics/gfxinterp.h"
#include "graphics/palette.h"
#include "serial/connect.h"
#include "serial/serial.h"
#include "shell/config.h"
#include "shell/rxring.h"
#include "utilities/bell.h"
#include "utilities/diagnostics.h"
#include "utilities/paste.h"
#include "utilities/termlog.h"
#include "vt/keyboard.h"
#include "vt/mouse.h"
#include "vt/screen.h"
#include "vt/vtinterp.h"

void TerminalReset()
{
    LogCloseOnReset();
    RxRingClear();
    CancelPaste();
    TextAttributes.Style = 0;
    TextAttributes.Dim = false;
    TextAttributes.Reverse = false;
    TextAttributes.Foreground = DefaultForeground;
    TextAttributes.Background = 0;
    ScrollRegion = TScrollRegion();
    MouseMode = 0;
    CursorEnabled = true;
    InsertMode = false;
    ClearCells(1, 1, 80, 24);
    SetInk(255, 0, 0, 1);
    ClearGraphicsLayer();
    CursorTo(1, 1);
}

void ResetProgramState()
{
    LogCloseAtExit();
    // Assigned only after the log is closed, since this overwrites whatever the old value held.
    TerminalLog = TTerminalLog();
    ResetSerialState();
    ResetConnectState();
    ResetScreenState();
    ResetVtState();
    ResetGfxState();
    ResetPasteState();
    ResetMouseState();
    ResetKeyboardState();
    RxRing.readIndex = RxRing.writeIndex = 0;
    RxUsage = 0;
    RxNearFull = false;
    BellCount = 0;
    BellVolume = 50;
    DiagnosticsMode = 0;
    SwapBlackWhite = false;
    FontColourChecked = 7;
    DimModeChecked = 0;
    Pen = TPen();
    // The graphics layer may still be null here, so it is cleared only if it exists.
    if (!GraphicsLayer.isNull())
        ClearGraphicsLayer();
}
