#include "utilities/paste.h"

#include "common/bytechunk.h"
#include "common/clock.h"
#include "serial/seriallink.h"
#include "utilities/pastetext.h"

namespace {

constexpr int64_t QuietForBlocks = 1000; // no escape sequence for this long: whole lines
constexpr int64_t EchoQuiet = 180;       // device quiet this long: stop waiting for an echo
constexpr int64_t LineQuiet = 300;       // typing waits this long after a CR
constexpr int BlockMax = 160;
constexpr int FastBlockMax = 40;
constexpr int32_t FastBaud = 120000;

} // namespace

void Paste::start(const std::string& text, bool utf8, LineEnd lineEnd)
{
    if (isActive())
        return;
    CleanedPaste cleaned = cleanPaste(text, utf8);
    m_leftOut = cleaned.leftOut;
    if (cleaned.bytes.empty())
        return;
    if (lineEnd == LineEnd::Cr) {
        m_text = std::move(cleaned.bytes);
    } else {
        // Cleaning ends every line with CR and keeps no other.
        const std::string_view end = lineEndBytes(lineEnd);
        m_text.clear();
        for (char c : cleaned.bytes) {
            if (c == '\r')
                m_text += end;
            else
                m_text += c;
        }
    }
    m_lineEnd = uint8_t(lineEndBytes(lineEnd).back());
    m_position = 1;
    // Stamped again when the first byte goes; set here too so that a paste dropped before
    // it sent anything reports its own short life, not the start of an earlier paste.
    m_started = nowMs();
}

void Paste::cancel()
{
    m_position = 0;
    m_text.clear();
}

int Paste::send(const uint8_t* data, int size)
{
    const int sent = m_link.write(data, size);
    if (sent > 0 && m_sent)
        m_sent(data, sent);
    return sent;
}

void Paste::end(int64_t now)
{
    cancel();
    m_took = now - m_started;
}

int Paste::tick()
{
    const int64_t now = nowMs();
    const bool connected = m_link.isConnected();

    if (!isActive())
        m_interval = IdleInterval;
    if (isActive() && !connected)
        end(now);
    if (!isActive())
        return m_interval;
    if (m_position == 1) {
        m_interval = ActiveInterval;
        m_lastEscapeAt = now;
        m_started = now;
        m_lastByte = 0;
    }
    if (m_crHold > 0) {
        --m_crHold;
        return m_interval;
    }

    const int32_t length = int32_t(m_text.size());
    // A device slower than the paste fills the line: what did not go out now goes on a
    // later tick, from the first byte that did not.
    if (now - m_lastEscapeAt > QuietForBlocks) {
        // Whole lines: one line (or a piece of it) per tick, then wait for its echo.
        if (now - m_link.lastReceiveAt() > EchoQuiet)
            m_echoWait = 0;
        if (m_echoWait < 1) {
            const int limit = m_link.baud() > FastBaud ? FastBlockMax : BlockMax;
            ByteChunk block;
            for (int32_t i = m_position; i <= length; ++i) {
                const uint8_t c = uint8_t(m_text[size_t(i - 1)]);
                block.push(c);
                if (c < 32 || block.size >= limit)
                    break;
            }
            const int sent = send(block.data, block.size);
            for (int k = 0; k < sent; ++k) {
                m_lastByte = block.data[k];
                if (m_lastByte == m_lineEnd)
                    ++m_echoWait;
            }
            if (sent > 0)
                m_position += sent;
        }
    } else if (!(m_lastByte == m_lineEnd && now - m_link.lastReceiveAt() < LineQuiet)) {
        // Typing: the device is busy with escape sequences, so go as a typist would.
        const uint8_t c = uint8_t(m_text[size_t(m_position - 1)]);
        if (send(&c, 1) == 1) {
            m_lastByte = c;
            if (c == m_lineEnd)
                m_crHold = 2;
            ++m_position;
        }
    }

    if (m_position > length)
        end(now);
    return m_interval;
}
