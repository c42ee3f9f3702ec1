#pragma once
#include "vt/keymodes.h"
#include "vt/savedcursor.h"
#include "vt/screen.h"

#include <cstdint>
#include <string_view>

// Mouse reporting as the device asked for it: tracking in the low byte (X10 or normal),
// encoding in the high byte (SGR or URXVT); 0 reports nothing.
enum MouseModeBits : uint16_t {
    MouseTrackX10 = 0x0001,
    MouseTrackNormal = 0x0010,
    MouseEncodeSgr = 0x0100,
    MouseEncodeUrxvt = 0x1000,
};

// The modes a device sets by number (SM, RM, DECSET, DECRST), saves and restores (XTSAVE,
// XTRESTORE) and resets (DECSTR). Those of the screen (insert, autowrap, the cursor, the
// alternate screen) are set on it; the mouse, key and focus modes, which decide what the
// user's input sends, are kept here.
class TerminalModes {
public:
    explicit TerminalModes(Screen& screen) : m_screen(screen) {}

    // The modes of an SM or RM (isPrivate: DECSET or DECRST) parameter list; false when it
    // named none we know.
    bool setModes(bool isPrivate, std::string_view params, bool set);
    // XTSAVE (restore false) or XTRESTORE of the private modes listed.
    bool savePrivateModes(std::string_view params, bool restore);
    // DECSTR: the modes a program may have left behind, back to their defaults.
    void softReset();
    // Mouse, key and focus modes as at power-on, and no private modes saved.
    void reset();

    uint16_t mouseMode() const { return m_mouseMode; }
    void setMouseMode(uint16_t mode) { m_mouseMode = mode; }
    const KeyModes& keyModes() const { return m_keyModes; }
    // DECKPAM, DECKPNM.
    void setApplicationKeypad(bool on) { m_keyModes.applicationKeypad = on; }
    bool focusReports() const { return m_focusReports; }

private:
    bool setMode(bool isPrivate, int mode, bool set);
    int privateModeValue(int mode) const; // 0 or 1; -1 for a mode that keeps no state

    Screen& m_screen;
    uint16_t m_mouseMode = 0;
    KeyModes m_keyModes;
    bool m_focusReports = false;
    SavedCursor m_alternateCursor; // ESC[?1049h, ESC[?1049l
    struct SavedMode {
        int mode;
        bool value;
    };
    SavedMode m_savedModes[16];    // CSI ? ... s, CSI ? ... r
    int m_savedModeCount = 0;
};
