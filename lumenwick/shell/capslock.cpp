#include "shell/capslock.h"

#include <QGuiApplication>
// Xlib comes last: its macros clash with names of the terminal and of Qt.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

bool readShiftAndCapsLock(bool& shift, bool& capsLock)
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return false;
    XkbStateRec state;
    if (XkbGetState(x11->display(), XkbUseCoreKbd, &state) != 0)
        return false;
    shift = (state.mods & ShiftMask) != 0;
    capsLock = ((state.locked_mods | state.mods) & LockMask) != 0;
    return true;
}
