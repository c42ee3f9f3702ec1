#include "vt/vtparser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint8_t Nul = 0x00, Bel = 0x07, Can = 0x18, Sub = 0x1A, Esc = 0x1B, Del = 0x7F;
// A sequence that grows past this, ESC and terminator included, is given up and shown.
constexpr int MaxSequence = 250;

bool isStringIntroducer(uint8_t b) { return b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X'; }

} // namespace

VtParser::VtParser(Screen& screen, TerminalEvents* events) : m_screen(screen), m_events(events), m_modes(screen) {}

void VtParser::feed(uint8_t b, ByteChunk& out)
{
    if (m_state == State::Ground && b != Esc) {
        out.data[0] = b;
        out.size = 1;
        return;
    }
    out.size = 0;
    switch (m_state) {
    case State::Ground: begin(); break;
    case State::String:
    case State::StringEscape: stringByte(b, out); break;
    default: sequenceByte(b, out); break;
    }
}

size_t VtParser::feedCsi(const uint8_t* data, size_t size, ByteChunk& out)
{
    out.size = 0;
    if (m_state != State::Ground || size < 3 || data[0] != Esc || data[1] != '[')
        return 0;
    // Anything else inside (an intermediate, a control, a new ESC) or a sequence too long
    // goes byte by byte.
    const size_t most = std::min(size, size_t(MaxSequence));
    size_t n = 2;
    while (n < most && data[n] >= 0x30 && data[n] <= 0x3F)
        ++n;
    if (n >= most || data[n] < 0x40 || data[n] > 0x7E)
        return 0;
    ++n;
    m_sequence.clear();
    std::memcpy(m_sequence.data, data, n);
    m_sequence.size = int(n);
    m_state = State::Csi;
    m_csiIntermediate = false;
    const std::string_view seq = m_sequence.view();
    finish(doCsi(seq.substr(2, n - 3), std::string_view(), data[n - 1]), out);
    return n;
}

void VtParser::begin()
{
    m_sequence.clear();
    m_sequence.push(Esc);
    m_state = State::Escape;
    m_csiIntermediate = false;
}

void VtParser::accept()
{
    if (m_events)
        m_events->sequenceAccepted(TerminalEvents::Introducer::Escape, m_sequence.view().substr(1));
    m_sequence.clear();
    m_state = State::Ground;
}

void VtParser::reject(ByteChunk& out)
{
    if (m_events)
        m_events->sequenceRejected(TerminalEvents::Introducer::Escape, m_sequence.view().substr(1));
    out = m_sequence;
    m_sequence.clear();
    m_state = State::Ground;
}

// Not carried out and not shown: a sequence the device cancelled (CAN, SUB), or a string
// an ESC broke off. The diagnostics still hear of it.
void VtParser::drop()
{
    if (m_events)
        m_events->sequenceRejected(TerminalEvents::Introducer::Escape, m_sequence.view().substr(1));
    m_sequence.clear();
    m_state = State::Ground;
}

void VtParser::finish(bool known, ByteChunk& out)
{
    if (known)
        accept();
    else
        reject(out);
}

// One byte of an ESC or CSI sequence being collected.
void VtParser::sequenceByte(uint8_t b, ByteChunk& out)
{
    if (b == Esc) {
        // A new sequence begins; the one cut short is shown, so that a device's broken
        // sequence can be seen for what it is.
        reject(out);
        begin();
        return;
    }
    if (b == Can || b == Sub) {
        m_sequence.push(b);
        drop();
        return;
    }
    if (b < 0x20) {
        // Control bytes act where they stand and the sequence goes on around them, as on
        // a VT100: CR, LF or BS inside a cursor movement still move the cursor. NUL
        // (padding) is ignored.
        if (b != Nul) {
            out.data[0] = b;
            out.size = 1;
        }
        return;
    }
    if (b == Del)
        return;
    m_sequence.push(b);
    if (m_sequence.size > MaxSequence) {
        reject(out);
        return;
    }
    const std::string_view seq = m_sequence.view();
    if (m_state == State::Escape) {
        if (seq.size() == 2 && b == '[') {
            m_state = State::Csi;
            return;
        }
        if (seq.size() == 2 && isStringIntroducer(b)) {
            m_state = State::String;
            return;
        }
        if (b >= 0x20 && b <= 0x2F)
            return; // an intermediate byte
        if (b >= 0x30 && b <= 0x7E)
            finish(doEscape(seq.substr(1, seq.size() - 2), b), out);
        else
            reject(out);
        return;
    }
    // CSI: parameter bytes, then intermediate bytes, then the final byte.
    if (b >= 0x30 && b <= 0x3F) {
        if (m_csiIntermediate)
            reject(out);
        return;
    }
    if (b >= 0x20 && b <= 0x2F) {
        m_csiIntermediate = true;
        return;
    }
    if (b >= 0x40 && b <= 0x7E) {
        size_t end = 2;
        while (end < seq.size() - 1 && uint8_t(seq[end]) >= 0x30)
            ++end;
        finish(doCsi(seq.substr(2, end - 2), seq.substr(end, seq.size() - 1 - end), b), out);
        return;
    }
    reject(out);
}

// One byte of a string (OSC, DCS, APC, PM, SOS): consumed up to BEL or ST (ESC \), and
// carried out nowhere: titles, colour queries and probes are a desktop terminal's business.
void VtParser::stringByte(uint8_t b, ByteChunk& out)
{
    if (m_state == State::StringEscape) {
        if (b == '\\') {
            m_sequence.push(Esc);
            m_sequence.push(b);
            if (m_sequence.size > MaxSequence)
                reject(out);
            else
                accept();
            return;
        }
        // Any other ESC ends the string unfinished and begins a sequence of its own.
        drop();
        begin();
        if (b != Esc)
            sequenceByte(b, out);
        return;
    }
    if (b == Esc) {
        m_state = State::StringEscape;
        return;
    }
    m_sequence.push(b);
    if (b == Can || b == Sub) {
        drop();
        return;
    }
    // A string past the limit is given up like any other sequence: its lost terminator
    // must not swallow all that the device prints after it.
    if (m_sequence.size > MaxSequence)
        reject(out);
    else if (b == Bel)
        accept();
}
