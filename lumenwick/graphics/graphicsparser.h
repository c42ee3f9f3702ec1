#pragma once
#include "common/bytechunk.h"
#include "common/terminalevents.h"

#include <cstdint>
#include <string_view>

class GraphicsLayer;

// The graphics command interpreter: a command starts with DLE and ends with CR, and is
// carried out on the graphics layer. Bytes outside a command, and a command it cannot
// carry out, are handed back to be shown as text.
class GraphicsParser {
public:
    explicit GraphicsParser(GraphicsLayer& layer, TerminalEvents* events = nullptr);
    void setEvents(TerminalEvents* events) { m_events = events; }

    // One byte the escape-sequence interpreter passed on; out receives the bytes to show.
    void feed(uint8_t b, ByteChunk& out);
    // Nothing collected and no line feed to swallow: a plain byte passes straight through.
    bool idle() const { return !m_collecting && !m_skipLineFeed; }
    // A command is being collected (a DLE came, its CR has not).
    bool collecting() const { return m_collecting; }

private:
    bool run();
    void reject(ByteChunk& out);

    GraphicsLayer& m_layer;
    TerminalEvents* m_events;
    bool m_collecting = false;
    bool m_skipLineFeed = false;
    ByteChunk m_command;
};

// A command parameter as decimal number text, cut toward zero and held to 32 bits.
bool parseGraphicsNumber(std::string_view text, int32_t& value);
