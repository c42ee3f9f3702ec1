#include "shell/keyboardstate.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <xcb/xcb.h>
// Xlib comes last: its macros clash with names of Qt.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

// The keyboard extension's state-change event as it comes over the wire (the fixed
// 32-byte layout of every X event), as far as it is read here.
struct StateNotifyEvent {
    uint8_t responseType;
    uint8_t xkbType;
    uint16_t sequence;
    uint32_t time;
    uint8_t deviceId;
    uint8_t mods;       // the effective modifiers
    uint8_t baseMods;
    uint8_t latchedMods;
    uint8_t lockedMods;
};

Display* display()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

} // namespace

KeyboardState::KeyboardState(QObject* parent) : QObject(parent)
{
    Display* dpy = display();
    if (!dpy)
        return;
    int opcode = 0, eventBase = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(dpy, &opcode, &eventBase, &errorBase, &major, &minor))
        return;
    // Only the modifier parts of the state events; what else the toolkit asked for stays.
    const unsigned long parts = XkbModifierStateMask | XkbModifierBaseMask | XkbModifierLatchMask | XkbModifierLockMask;
    XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, parts, parts);
    XkbStateRec state;
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) == 0) {
        m_shift = (state.mods & ShiftMask) != 0;
        m_capsLock = ((state.locked_mods | state.mods) & LockMask) != 0;
    }
    XFlush(dpy);
    m_xkbEventBase = eventBase;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

KeyboardState::~KeyboardState()
{
    if (m_xkbEventBase >= 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool KeyboardState::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != m_xkbEventBase)
        return false;
    const auto* notify = static_cast<const StateNotifyEvent*>(message);
    if (notify->xkbType != XkbStateNotify)
        return false;
    const bool shift = (notify->mods & ShiftMask) != 0;
    // Caps Lock locked on, or its key held.
    const bool capsLock = ((notify->lockedMods | notify->mods) & LockMask) != 0;
    if (shift != m_shift || capsLock != m_capsLock) {
        m_shift = shift;
        m_capsLock = capsLock;
        emit changed();
    }
    return false; // the toolkit follows the keyboard's state too
}
