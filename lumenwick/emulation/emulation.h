#pragma once
#include "common/terminalevents.h"
#include "graphics/graphicslayer.h"
#include "graphics/graphicsparser.h"
#include "vt/history.h"
#include "vt/screen.h"
#include "vt/utf8decoder.h"
#include "vt/vtparser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The terminal's emulation: received bytes go through the escape-sequence interpreter,
// then the graphics interpreter, then character output onto the screen model and the
// graphics layer. It knows nothing of where the bytes come from nor of who shows the
// result; what it must send or signal leaves through its events.
class Emulation {
public:
    explicit Emulation(TerminalEvents* events = nullptr);
    Emulation(const Emulation&) = delete;
    Emulation& operator=(const Emulation&) = delete;

    void setEvents(TerminalEvents* events);

    // The graphics layer's size in pixels: 80 x 24 cells of the screen font. The layer
    // is made anew, black and hidden.
    void setGraphicsSize(int width, int height) { m_graphics.create(width, height); }

    // Received bytes through the whole road, in order.
    void receive(const uint8_t* data, size_t size);
    void receive(std::string_view bytes) { receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
    void receive(uint8_t b) { receive(&b, 1); }
    // Character output alone, as a key typed while offline is shown.
    void show(uint8_t b);

    // How text from 0x80 up is taken: code page 437 glyphs, one byte a cell (off), or
    // UTF-8 decoded into characters (on). Control bytes, escape sequences and graphics
    // commands are the same either way.
    bool utf8() const { return m_utf8; }
    void setUtf8(bool on);

    // Attributes, margins, modes, character sets, tab stops, the main screen, both layers
    // cleared, red pen, cursor home. An escape sequence or graphics command being
    // collected stays collected.
    void reset();

    // The rows that scrolled off the top of the main screen.
    const History& history() const { return m_history; }
    Screen& screen() { return m_screen; }
    const Screen& screen() const { return m_screen; }
    GraphicsLayer& graphics() { return m_graphics; }
    const GraphicsLayer& graphics() const { return m_graphics; }
    VtParser& vtParser() { return m_vt; }
    uint16_t mouseMode() const { return m_vt.mouseMode(); }
    // What the keys must send now (keyDownText, wheelReport), and whether the device asked
    // to hear of the keyboard focus (focusReport).
    const KeyModes& keyModes() const { return m_vt.keyModes(); }
    bool focusReports() const { return m_vt.focusReports(); }

private:
    void receiveOne(uint8_t b);
    // What the escape-sequence interpreter passed on, through the graphics interpreter.
    void passOn(const ByteChunk& vtOut);
    void output(uint8_t b);
    // A byte of text from 0x80 up (or any while a character is begun) in UTF-8.
    void decode(uint8_t b);
    // A character begun and broken off by a byte that is not its own: one U+FFFD.
    void breakOffCharacter();

    TerminalEvents* m_events;
    Screen m_screen;
    VtParser m_vt;
    GraphicsLayer m_graphics;
    GraphicsParser m_graphicsParser;
    History m_history;
    bool m_utf8 = false;
    Utf8Decoder m_decoder;
    // The escape-sequence interpreter was inside a sequence when the graphics command
    // being collected began.
    bool m_sequenceBeforeCommand = false;
};
