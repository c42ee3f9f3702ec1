#pragma once

// Caps Lock as the X server sees it (locked on, or the key held); off without X.
bool X11CapsLockOn();
