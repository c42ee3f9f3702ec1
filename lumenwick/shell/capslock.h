#pragma once

// Shift and Caps Lock (locked on, or the key held) as the X server sees them, in one
// request. False when there is no X display to ask.
bool readShiftAndCapsLock(bool& shift, bool& capsLock);
