#pragma once
#include "common/bytechunk.h"
#include "common/terminalevents.h"
#include "vt/csiparams.h"
#include "vt/keymodes.h"
#include "vt/savedcursor.h"
#include "vt/screen.h"
#include "vt/terminalmodes.h"

#include <cstdint>
#include <string_view>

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
    // A whole CSI sequence of parameter bytes and a final byte at the start of data, taken
    // as feed() would take it byte by byte: the count taken, or 0 when data does not start
    // with one outside any sequence (its bytes then go through feed()).
    size_t feedCsi(const uint8_t* data, size_t size, ByteChunk& out);
    bool collecting() const { return m_state != State::Ground; }
    // The sequence being collected is given up unshown (its bytes belonged to something
    // else: a graphics command that has ended).
    void abandon()
    {
        if (collecting())
            drop();
    }

    uint16_t mouseMode() const { return m_modes.mouseMode(); }
    void setMouseMode(uint16_t mode) { m_modes.setMouseMode(mode); }
    // What the keys must send: cursor keys and keypad in normal or application mode.
    const KeyModes& keyModes() const { return m_modes.keyModes(); }
    // Focus reports asked for (ESC[?1004h): ESC[I when the window gains the keyboard
    // focus, ESC[O when it loses it.
    bool focusReports() const { return m_modes.focusReports(); }
    // Mouse, key and focus modes as at power-on, and no private modes saved. A sequence
    // being collected stays collected, and so does a saved cursor.
    void resetModes() { m_modes.reset(); }

private:
    enum class State : uint8_t { Ground, Escape, Csi, String, StringEscape };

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

    Screen& m_screen;
    TerminalEvents* m_events;
    State m_state = State::Ground;
    bool m_csiIntermediate = false; // an intermediate byte came: no more parameter bytes
    ByteChunk m_sequence;
    TerminalModes m_modes;
    SavedCursor m_savedCursor; // ESC 7, ESC 8
};
