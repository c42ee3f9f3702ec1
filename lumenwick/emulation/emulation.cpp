#include "emulation/emulation.h"

#include "common/clock.h"

namespace {
constexpr uint8_t Enq = 0x05, Ack = 0x06, Esc = 0x1B, Dle = 0x10, Del = 0x7F;
}

Emulation::Emulation(TerminalEvents* events)
    : m_events(events), m_screen(events), m_vt(m_screen, events), m_graphicsParser(m_graphics, events)
{
    m_screen.setHistory(&m_history);
}

void Emulation::setEvents(TerminalEvents* events)
{
    m_events = events;
    m_screen.setEvents(events);
    m_vt.setEvents(events);
    m_graphicsParser.setEvents(events);
}

void Emulation::setUtf8(bool on)
{
    m_utf8 = on;
    m_decoder.reset();
}

void Emulation::breakOffCharacter()
{
    m_decoder.reset();
    m_screen.putCharacter(Utf8Decoder::Replacement);
}

void Emulation::decode(uint8_t b)
{
    switch (m_decoder.feed(b)) {
    case Utf8Decoder::Result::Pending: return;
    case Utf8Decoder::Result::Character: m_screen.putCharacter(m_decoder.character()); return;
    case Utf8Decoder::Result::Invalid: m_screen.putCharacter(Utf8Decoder::Replacement); return;
    case Utf8Decoder::Result::InvalidThen:
        m_screen.putCharacter(Utf8Decoder::Replacement);
        decode(b);
        return;
    }
}

void Emulation::show(uint8_t b)
{
    if (m_utf8 && b >= 0x80) {
        decode(b);
        return;
    }
    if (m_decoder.pending())
        breakOffCharacter();
    m_screen.putChar(b);
}

void Emulation::output(uint8_t b)
{
    if (m_utf8) {
        if (b >= 0x80) {
            decode(b);
            return;
        }
        if (m_decoder.pending())
            breakOffCharacter();
        if (b == Del)
            return; // no glyph in UTF-8: it is padding, as every UTF-8 terminal takes it
    }
    if (b == Enq) {
        if (m_events)
            m_events->reply(std::string_view(reinterpret_cast<const char*>(&Ack), 1));
        return;
    }
    m_screen.putChar(b);
}

void Emulation::receiveOne(uint8_t b)
{
    // A control or an escape breaks off a character begun, before it acts.
    if (b < 0x80 && m_decoder.pending())
        breakOffCharacter();
    ByteChunk vtOut;
    m_vt.feed(b, vtOut);
    passOn(vtOut);
}

void Emulation::passOn(const ByteChunk& vtOut)
{
    for (int i = 0; i < vtOut.size; ++i) {
        const bool inCommand = m_graphicsParser.collecting();
        ByteChunk shown;
        m_graphicsParser.feed(vtOut.data[i], shown);
        if (!inCommand && m_graphicsParser.collecting()) {
            m_sequenceBeforeCommand = m_vt.collecting();
        } else if (inCommand && !m_graphicsParser.collecting() && !m_sequenceBeforeCommand) {
            // An ESC inside the command (a separator there) began a sequence that the
            // command's end leaves open: what follows the command is text again.
            m_vt.abandon();
        }
        for (int j = 0; j < shown.size; ++j)
            output(shown.data[j]);
    }
}

void Emulation::receive(const uint8_t* data, size_t size)
{
    // Handed over in one go, the bytes came at one moment (a piece of a read takes well
    // under a millisecond here).
    m_screen.setBytesTime(wallClockMs());
    struct TimeTaken {
        Screen& screen;
        ~TimeTaken() { screen.setBytesTime(0); }
    } timeTaken{m_screen};
    size_t i = 0;
    while (i < size) {
        // Outside any sequence or command, printable text takes the short road in runs;
        // anything else goes through both interpreters one byte at a time.
        if (!m_vt.collecting() && m_graphicsParser.idle()) {
            const uint8_t b = data[i];
            if (m_utf8 && !m_decoder.pending() && b >= 0x20 && b != Del) {
                // Text in one go; a broken sequence or one the read cuts off goes a byte
                // at a time.
                if (const size_t taken = m_screen.putUtf8Text(data + i, size - i)) {
                    i += taken;
                    continue;
                }
            }
            if (b >= 0x20 && b <= 0x7E && !m_decoder.pending()) {
                i += m_screen.putText(data + i, size - i);
                continue;
            }
            if (b >= 0x80 && m_utf8) {
                decode(b);
                ++i;
                continue;
            }
            if (b != Esc && b != Dle) {
                output(b);
                ++i;
                continue;
            }
            if (b == Esc && !m_decoder.pending()) {
                // A colour change between a flood's words: the whole sequence at once.
                ByteChunk vtOut;
                if (const size_t taken = m_vt.feedCsi(data + i, size - i, vtOut)) {
                    passOn(vtOut);
                    i += taken;
                    continue;
                }
            }
        }
        receiveOne(data[i++]);
    }
}

void Emulation::reset()
{
    m_screen.resetModes();
    m_vt.resetModes();
    m_screen.clearScreen();
    m_screen.clearHistory();
    m_graphics.setInk(255, 0, 0, 1);
    m_graphics.clear();
    m_screen.cursorTo(1, 1);
}
