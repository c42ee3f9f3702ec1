#pragma once
#include "common/bytechunk.h"
#include "common/terminalevents.h"

#include <cstdint>
#include <string_view>

class Screen;

// Mouse reporting as the device asked for it: tracking in the low byte (X10 or normal),
// encoding in the high byte (SGR or URXVT); 0 reports nothing.
enum MouseModeBits : uint16_t {
    MouseTrackX10 = 0x0001,
    MouseTrackNormal = 0x0010,
    MouseEncodeSgr = 0x0100,
    MouseEncodeUrxvt = 0x1000,
};

// The escape-sequence interpreter: it collects ESC ... sequences byte by byte and carries
// out the ones it knows on the screen. Everything else it hands back to be shown: plain
// bytes at once, a sequence it does not know whole, so the user sees what the device sent.
class VtParser {
public:
    explicit VtParser(Screen& screen, TerminalEvents* events = nullptr);
    void setEvents(TerminalEvents* events) { m_events = events; }

    // One received byte; out receives the bytes to pass on (none while a sequence is
    // being collected).
    void feed(uint8_t b, ByteChunk& out);
    bool collecting() const { return m_collecting; }

    uint16_t mouseMode() const { return m_mouseMode; }
    void setMouseMode(uint16_t mode) { m_mouseMode = mode; }

private:
    struct SavedCursor {
        bool saved = false;
        int column = 1;
        int row = 1;
        int foreground = 7;
        int background = 0;
        uint8_t style = 0;
        bool dim = false;
        bool reverse = false;
    };

    void collect(uint8_t b, ByteChunk& out);
    void accept();
    void reject(ByteChunk& out);
    bool doCsi(uint8_t final, std::string_view params);
    bool doEscape(uint8_t b);
    bool setMode(std::string_view params, bool set);
    void selectGraphicRendition(std::string_view params, int count);

    Screen& m_screen;
    TerminalEvents* m_events;
    bool m_collecting = false;
    ByteChunk m_sequence;
    uint16_t m_mouseMode = 0;
    SavedCursor m_savedCursor;
};

// Parameter text of a CSI sequence ("12;4"): the number of parameters (-1 when it holds
// anything but digits and semicolons), the nth of them (0 when missing or too large), or
// the single parameter of a count (empty is 0; false when it is not one whole number).
int paramCount(std::string_view params);
int nthParam(std::string_view params, int n);
bool singleParam(std::string_view params, int& value);
