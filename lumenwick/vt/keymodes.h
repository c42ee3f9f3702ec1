#pragma once

// What the device asked of the keys' bytes: the cursor keys in application mode (DECCKM,
// ESC[?1h; ESC[?1l returns them to normal) and the keypad in application mode (DECKPAM,
// ESC =; DECKPNM, ESC >, returns it to numeric).
struct KeyModes {
    bool applicationCursorKeys = false;
    bool applicationKeypad = false;
    bool operator==(const KeyModes&) const = default;
};
