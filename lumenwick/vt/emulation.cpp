/*
 * Feeds received bytes through two parsers in series and on to the screen. A byte that may belong
 * to a sequence goes to m_vt, the output of that goes to m_graphicsParser, and what comes out
 * there reaches output(), so the graphics parser sees only what the first one let through. All of
 * them share one event sink, which setEvents() must replace in every place at once.
 */
#include "vt/emulation.h"

namespace {
constexpr uint8_t Enq = 0x05, Ack = 0x06, Esc = 0x1B, Dle = 0x10;
}

Emulation::Emulation(TerminalEvents* events)
    : m_events(events), m_screen(events), m_vt(m_screen, events), m_graphicsParser(m_graphics, events)
{
}

void Emulation::setEvents(TerminalEvents* events)
{
    m_events = events;
    m_screen.setEvents(events);
    m_vt.setEvents(events);
    m_graphicsParser.setEvents(events);
}

void Emulation::setFont(const QFont& font, QSize cell)
{
    m_screen.setFont(font, cell);
    m_graphics.create(ScreenColumns * cell.width(), ScreenRows * cell.height());
}

void Emulation::output(uint8_t b)
{
    if (b == Enq) {
        // Without a sink the ENQ is still swallowed here and is not drawn.
        if (m_events)
            m_events->reply(std::string_view(reinterpret_cast<const char*>(&Ack), 1));
        return;
    }
    m_screen.putChar(b);
}

void Emulation::receive(uint8_t b)
{
    // Plain text outside any sequence or command takes the short road.
    if (!m_vt.collecting() && m_graphicsParser.idle() && b != Esc && b != Dle) {
        output(b);
        return;
    }
    ByteChunk vtOut;
    m_vt.feed(b, vtOut);
    for (int i = 0; i < vtOut.size; ++i) {
        ByteChunk shown;
        m_graphicsParser.feed(vtOut.data[i], shown);
        for (int j = 0; j < shown.size; ++j)
            output(shown.data[j]);
    }
}

void Emulation::reset()
{
    m_screen.resetModes();
    m_vt.setMouseMode(0);
    m_screen.clearScreen();
    m_graphics.setInk(255, 0, 0, 1);
    m_graphics.clear();
    m_screen.cursorTo(1, 1);
}
