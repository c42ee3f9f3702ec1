/*
 * Works DTR, RTS and the break through the link and keeps the last known line state beside a
 * short-lived sign. Hotkey calls change the link first, then the state, then leave the sign;
 * read() replaces the assumed line levels with what the device reports. Two single-shot timers end
 * a held break and clear the sign, so the owner's thread needs a running event loop.
 */
#include "session/linecontrol.h"

#include "serial/seriallink.h"

#include <sys/ioctl.h>

namespace {

constexpr int SignMs = 2000;
constexpr int DriverBreakMs = 250; // what TCSBRK holds the line for

} // namespace

LineControl::LineControl(SerialLink& link, Reader reader, QObject* parent)
    : QObject(parent), m_link(link),
      m_reader(reader ? std::move(reader) : [](const SerialLink& l, int& bits) { return l.modemLines(bits); })
{
    m_breakTimer.setObjectName(QStringLiteral("break"));
    m_breakTimer.setSingleShot(true);
    m_breakTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_breakTimer, &QTimer::timeout, this, [this] {
        m_link.setBreak(false);
        m_lines.breaking = false;
        emit changed();
    });
    m_signTimer.setObjectName(QStringLiteral("line sign"));
    m_signTimer.setSingleShot(true);
    connect(&m_signTimer, &QTimer::timeout, this, [this] {
        m_sign.clear();
        emit changed();
    });
}

void LineControl::setShown(bool shown)
{
    const bool showing = shown && !m_shown;
    m_shown = shown;
    if (showing)
        read();
}

void LineControl::setModemLines(bool raise, int mask)
{
    if (!m_link.isConnected())
        return;
    const std::string line = mask & TIOCM_DTR ? "DTR" : "RTS";
    if (!m_link.setModemLines(raise, mask)) {
        leaveSign(line + " not ours"); // short, to fit beside the character set
        return;
    }
    // Noted here because read() changes nothing while hidden or when the device reports no modem
    // lines.
    if (mask & TIOCM_DTR)
        m_lines.dtr = raise;
    if (mask & TIOCM_RTS)
        m_lines.rts = raise;
    leaveSign(line + (raise ? " up" : " down"));
    read();
}

void LineControl::sendBreak()
{
    if (!m_link.isConnected() || m_lines.breaking)
        return;
    const int ms = m_breakMs > 0 ? m_breakMs : DriverBreakMs;
    // The driver's own break where the link has one; otherwise (and for a length of the
    // user's own) it is held, and a timer takes it off, so that it never holds the window.
    if (m_breakMs > 0 || !m_link.sendBreak()) {
        if (!m_link.setBreak(true)) {
            leaveSign("break not ours");
            return;
        }
        // Set before leaveSign(), which adds the break's length to the sign's time.
        m_lines.breaking = true;
        m_breakTimer.start(ms);
    }
    leaveSign("break " + std::to_string(ms) + " ms");
}

void LineControl::leaveSign(const std::string& text)
{
    m_sign = text;
    // A held break of 500 ms keeps its sign for 2500 ms, two seconds beyond its end. A new sign
    // restarts the time.
    m_signTimer.start(SignMs + (m_lines.breaking ? m_breakTimer.interval() : 0));
    emit changed();
}

void LineControl::read()
{
    if (!m_shown || !m_link.isConnected())
        return;
    // Starting from a copy keeps the break flag, and the last known levels when the reader fails;
    // changed() then goes out only for a real difference.
    ModemLines lines = m_lines;
    int bits = 0;
    lines.inputsKnown = m_reader(m_link, bits);
    if (lines.inputsKnown) {
        lines.dtr = bits & TIOCM_DTR;
        lines.rts = bits & TIOCM_RTS;
        lines.inputs = bits & (TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RI);
    }
    if (lines != m_lines) {
        m_lines = lines;
        emit changed();
    }
}

void LineControl::linkOpened()
{
    m_lines = ModemLines();
    // A break timer left from the previous line would otherwise fire into this one.
    m_breakTimer.stop();
    read();
}
