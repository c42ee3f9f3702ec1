#pragma once
#include "common/bytechunk.h"
#include "common/terminalevents.h"
#include "vt/keymodes.h"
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

// The escape-sequence interpreter: it reads ESC ... sequences byte by byte by their
// structure (ECMA-48: CSI with parameter, intermediate and final bytes; ESC with
// intermediates and a final; the strings OSC, DCS, APC, PM and SOS) and carries out the
// ones it knows on the screen. Everything else it hands back to be shown: plain bytes at
// once, a sequence it does not know whole, so the user sees what the device sent.
class VtParser {
public:
    explicit VtParser(Screen& screen, TerminalEvents* events = nullptr);
    void setEvents(TerminalEvents* events) { m_events = events; }

    // One received byte; out receives the bytes to pass on: none while a sequence is being
    // collected, but a control byte inside one is passed on at once (it acts as it comes).
    void feed(uint8_t b, ByteChunk& out);
    bool collecting() const { return m_state != State::Ground; }

    uint16_t mouseMode() const { return m_mouseMode; }
    void setMouseMode(uint16_t mode) { m_mouseMode = mode; }
    // What the keys must send: cursor keys and keypad in normal or application mode.
    const KeyModes& keyModes() const { return m_keyModes; }
    // Focus reports asked for (ESC[?1004h): ESC[I when the window gains the keyboard
    // focus, ESC[O when it loses it.
    bool focusReports() const { return m_focusReports; }
    // Mouse, key and focus modes as at power-on, and no private modes saved. A sequence
    // being collected stays collected, and so does a saved cursor.
    void resetModes();

private:
    enum class State : uint8_t { Ground, Escape, Csi, String, StringEscape };

    struct SavedCursor {
        bool saved = false;
        CellPosition cursor;
        TextAttributes attributes;
        CharacterSets charsets;
    };

    void begin();
    void sequenceByte(uint8_t b, ByteChunk& out);
    void stringByte(uint8_t b, ByteChunk& out);
    void finish(bool known, ByteChunk& out);
    void accept();
    void reject(ByteChunk& out);
    void drop();
    bool doEscape(std::string_view intermediates, uint8_t final);
    bool doCsi(std::string_view params, std::string_view intermediates, uint8_t final);
    bool doPrivateCsi(char marker, std::string_view params, uint8_t final);
    bool setModes(bool isPrivate, std::string_view params, bool set);
    bool setMode(bool isPrivate, int mode, bool set);
    int privateModeValue(int mode) const; // 0 or 1; -1 for a mode that keeps no state
    bool savePrivateModes(std::string_view params, bool restore);
    void saveCursor(SavedCursor& slot) const;
    void restoreCursor(SavedCursor& slot, bool once);
    void softReset();

    Screen& m_screen;
    TerminalEvents* m_events;
    State m_state = State::Ground;
    bool m_csiIntermediate = false; // an intermediate byte came: no more parameter bytes
    ByteChunk m_sequence;
    uint16_t m_mouseMode = 0;
    KeyModes m_keyModes;
    bool m_focusReports = false;
    SavedCursor m_savedCursor;       // ESC 7, ESC 8
    SavedCursor m_alternateCursor;   // ESC[?1049h, ESC[?1049l
    struct SavedMode {
        int mode;
        bool value;
    };
    SavedMode m_savedModes[16];      // CSI ? ... s, CSI ? ... r
    int m_savedModeCount = 0;
};

// Parameter text of a CSI sequence ("12;4"): the number of parameters (-1 when it holds
// anything but digits and semicolons), the nth of them (0 when missing or too large), or
// the single parameter of a count (empty is 0; false when it is not one whole number).
int paramCount(std::string_view params);
int nthParam(std::string_view params, int n);
bool singleParam(std::string_view params, int& value);
