#pragma once
#include "common/lineend.h"

#include <cstdint>
#include <functional>
#include <string>

class SerialLink;

// A paste sent at a pace a board can follow. While the device has been quiet on escape
// sequences for a second it goes a line (or up to 160 bytes, 40 above 120000 baud) per
// tick and waits for the line's echo; otherwise it types one byte per tick and waits
// after every CR. Keys, mouse reports and the terminal's answers hold back meanwhile.
class Paste {
public:
    static constexpr int IdleInterval = 300;  // ms between ticks while no paste runs
    static constexpr int ActiveInterval = 15; // ms between ticks while pasting

    explicit Paste(SerialLink& link) : m_link(link) {}

    // Starts a paste of raw text (cleaned here, for a UTF-8 or a code page 437 board, its
    // lines ended as Enter ends them); nothing starts while one runs or when nothing is
    // left after cleaning.
    void start(const std::string& text, bool utf8 = false, LineEnd lineEnd = LineEnd::Cr);
    // Whoever shows what a paste sends (a local echo) hears of each piece that went.
    void setSentHandler(std::function<void(const uint8_t*, int)> handler) { m_sent = std::move(handler); }
    // Characters the last paste started left out (its board's set lacks them).
    size_t leftOut() const { return m_leftOut; }
    // "CANCEL paste", its hotkey and the terminal reset.
    void cancel();
    // One tick: sends what the pace allows; returns the interval for the next tick.
    int tick();

    bool isActive() const { return m_position != 0; }
    // 1-based index of the next byte to send, 0 while no paste runs.
    int32_t position() const { return m_position; }
    int32_t length() const { return int32_t(m_text.size()); }
    // How long the last paste took, in ms.
    int64_t lastDuration() const { return m_took; }

    // Line ends sent whose echo has not come back yet.
    bool awaitsEcho() const { return m_echoWait > 0; }
    // A line feed came from the device: one awaited echo fewer.
    void lineFeedReceived()
    {
        if (m_echoWait > 0)
            --m_echoWait;
    }
    // The device carried out an escape sequence (or the link just opened): the pace goes
    // by how long ago that was.
    void noteEscapeSequence(int64_t at) { m_lastEscapeAt = at; }
    int64_t lastEscapeSequenceAt() const { return m_lastEscapeAt; }

private:
    void end(int64_t now);
    int send(const uint8_t* data, int size);

    SerialLink& m_link;
    std::string m_text;
    size_t m_leftOut = 0;
    int32_t m_position = 0; // 1-based index of the next byte; 0: no paste in progress
    int64_t m_started = 0;
    int64_t m_took = 0;
    int64_t m_lastEscapeAt = 0;
    uint8_t m_lastByte = 0;
    uint8_t m_crHold = 0;
    uint8_t m_lineEnd = 13; // the byte that ends a line: the pace waits after it
    int32_t m_echoWait = 0;
    int m_interval = IdleInterval;
    std::function<void(const uint8_t*, int)> m_sent;
};
