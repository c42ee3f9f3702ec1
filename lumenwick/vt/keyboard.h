#pragma once
#include "vt/keymodes.h"

#include <Qt>
#include <cstdint>
#include <optional>
#include <string>

// What the keyboard sends to the device. Keys are Qt::Key values; the keypad's Enter is
// Return and Shift+Tab is Tab, as far as the device is concerned.
int normalizedKey(int qtKey);
// Only Shift, Alt and Ctrl matter to the key tables.
Qt::KeyboardModifiers keyModifiers(Qt::KeyboardModifiers modifiers);

struct KeyDownResult {
    std::string text;                // to deliver now; may be empty
    bool consumed = false;           // the key's own character must not follow
    std::optional<uint8_t> lastKey;  // what the status line shows after "key="
};
// A key going down: the editing and cursor keys, and the chords Alt+Enter (CR LF),
// Ctrl+Enter (LF) and Alt+0 (NUL). The cursor keys send ESC O A .. ESC O D instead of
// ESC[A .. ESC[D while the device has them in application mode (modes from the
// emulation's keyModes()).
KeyDownResult keyDownText(int key, Qt::KeyboardModifiers modifiers, const KeyModes& modes = {});
// A key coming up: the function keys, sent on release and not while Alt or Ctrl is held.
std::string functionKeyText(int key, Qt::KeyboardModifiers modifiers);
// Keys that the key-down table sends itself, so their character must not be sent again.
bool sentOnKeyDown(int key);
// Chords that are hotkeys on release and deliver no character of their own.
bool isHotkeyChord(int key, Qt::KeyboardModifiers modifiers);
// The focus report for a device that asked for one: ESC[I gained, ESC[O lost.
std::string focusReport(bool focusIn);
// What the screen shows for key text while offline: sequences are wrapped so they read.
std::string wrapOfflineEcho(const std::string& text);
