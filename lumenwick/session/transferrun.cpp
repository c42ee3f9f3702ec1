#include "session/transferrun.h"

#include "common/clock.h"
#include "serial/seriallink.h"

#include <QSocketNotifier>

#include <cstdio>
#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr int TickMs = 100;

std::string framed(const std::string& text) { return "      " + text + "      \r"; }

std::string seconds(int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", double(ms) / 1000.0);
    return text;
}

std::string grouped(int64_t n)
{
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace

TransferRun::TransferRun(SerialLink& link, QObject* parent) : QObject(parent), m_link(link)
{
    m_timer.setObjectName(QStringLiteral("transfer"));
    m_timer.setInterval(TickMs);
    connect(&m_timer, &QTimer::timeout, this, &TransferRun::service);
}

TransferRun::~TransferRun() = default;

std::string TransferRun::statusText() const
{
    if (!m_transfer.active())
        return m_offered ? "ZMODEM offered" : std::string();
    const TransferProgress& p = m_transfer.progress();
    std::string text = protocolName(m_transfer.protocol());
    if (m_transfer.waitingForReceiver())
        return text + " waiting";
    if (p.total > 0)
        text += " " + std::to_string(p.done * 100 / p.total) + "%";
    return text;
}

bool TransferRun::began(bool ok)
{
    if (!ok)
        return false;
    m_wasActive = true;
    m_timer.start();
    flush();
    followDescriptors();
    emit changed();
    return true;
}

bool TransferRun::send(TransferProtocol protocol, const std::string& path, std::string& error)
{
    if (busy() || !m_link.isConnected()) {
        error = busy() ? "a transfer is running" : "not connected";
        return false;
    }
    return began(m_transfer.send(protocol, path, nowMs(), error));
}

bool TransferRun::receive(TransferProtocol protocol, const std::string& target, std::string& error)
{
    if (busy() || !m_link.isConnected()) {
        error = busy() ? "a transfer is running" : "not connected";
        return false;
    }
    return began(m_transfer.receive(protocol, target, std::string(), nowMs(), error));
}

bool TransferRun::accept(const std::string& folder, std::string& error)
{
    if (!m_offered)
        return false;
    m_offered = false;
    std::string held;
    held.swap(m_held);
    if (!m_link.isConnected()) {
        error = "the line was lost";
        return false;
    }
    const bool ok = m_transfer.receive(TransferProtocol::Zmodem, folder, held, nowMs(), error);
    if (!ok) {
        // The board's sender is not left waiting for an answer that will not come.
        m_toLine += FileTransfer::CancelBytes;
        flush();
        emit changed();
        return false;
    }
    return began(ok);
}

void TransferRun::decline()
{
    if (!m_offered)
        return;
    m_offered = false;
    m_held.clear();
    m_toLine += FileTransfer::CancelBytes;
    flush();
    afterEnd();
    emit changed();
}

void TransferRun::cancel()
{
    if (m_offered) {
        decline();
        return;
    }
    if (!m_transfer.active())
        return;
    m_transfer.cancel("cancelled");
    service();
}

void TransferRun::linkLost()
{
    m_toLine.clear();
    if (m_offered) {
        m_offered = false;
        m_held.clear();
        emit changed();
    }
    if (m_transfer.active()) {
        m_transfer.abandon("the line was lost");
        service();
    }
}

void TransferRun::take(const uint8_t* data, size_t size)
{
    if (m_offered) {
        // Held for the receiver; a sender that says this much unanswered is not a file
        // on its way, and what goes beyond is let go.
        if (m_held.size() < MaxOfferHeld)
            m_held.append(reinterpret_cast<const char*>(data), std::min(size, MaxOfferHeld - m_held.size()));
        return;
    }
    m_transfer.fromLine(data, size);
    service();
}

size_t TransferRun::watch(const uint8_t* data, size_t size)
{
    const long at = m_zmodemStart.find(data, size);
    if (at < 0)
        return size;
    m_offered = true;
    m_held = m_zmodemStart.pending();
    m_held.append(reinterpret_cast<const char*>(data) + at, size - size_t(at));
    m_zmodemStart.reset();
    emit changed();
    emit offeredByBoard();
    return size_t(at);
}

size_t TransferRun::settle(uint8_t* data, size_t size)
{
    if (m_settleUntil == 0 || size == 0)
        return size;
    // A new ZMODEM start is no leftover: its ZDLE is a CAN.
    if (nowMs() >= m_settleUntil || memmem(data, size, "**\x18" "B00", 6)) {
        m_settleUntil = 0;
        m_settleHeader = 0;
        return size;
    }
    const bool controls = nowMs() < m_settleControlsUntil;
    size_t from = 0;
    if (m_settleFirst) {
        m_settleFirst = false;
        if (size >= 2 && data[0] == 'O' && data[1] == 'O')
            from = 2;
    }
    size_t out = 0;
    for (size_t i = from; i < size; ++i) {
        const uint8_t b = data[i];
        // A ZMODEM header the peer repeats, or the board's echo of one (its ZFIN once
        // more): "**", ZDLE, 'B', the hex digits and the line end, across reads too.
        if (m_settleHeader == 0 && b == '*') {
            m_settleHeader = 1;
            continue;
        }
        if (m_settleHeader == 1) {
            if (b == '*' || b == 0x18) {
                m_settleHeader = b == 0x18 ? 2 : 1;
                continue;
            }
            m_settleHeader = 0;
            data[out++] = '*'; // a star of the board's own
        } else if (m_settleHeader == 2) {
            if (b == 'B' || isxdigit(b)) {
                continue;
            }
            m_settleHeader = 0;
            if (b == '\r' || b == '\n' || b == 0x8a || b == 0x8d || b == 0x11)
                continue;
        }
        // Cancels, flow control and the X/YMODEM answers a peer repeats at the end, in the
        // first seconds only: they are no text, but a board may use them later.
        if (controls && (b == 0x18 || b == 0x11 || b == 0x13 || b == 0x15 || b == 0x06 || b == 0x04))
            continue;
        data[out++] = b;
    }
    return out;
}

void TransferRun::service()
{
    // A write to the line can fail and end the transfer from inside this call; the end
    // is told once, by the outermost call.
    if (m_servicing) {
        m_again = true;
        return;
    }
    m_servicing = true;
    constexpr size_t LineBacklog = 1 << 16; // bytes for the line before the program is read again
    do {
        m_again = false;
        if (m_transfer.active())
            m_transfer.service(nowMs(), m_toLine.size() < LineBacklog);
        m_toLine += m_transfer.takeForLine();
        flush();
    } while (m_again);
    followDescriptors();
    m_servicing = false;
    const bool wasActive = m_wasActive;
    m_wasActive = m_transfer.active();
    if (wasActive && !m_transfer.active()) {
        const TransferProgress& p = m_transfer.progress();
        const std::string name = p.file.empty() ? std::string("the file") : p.file;
        const int64_t took = nowMs() - m_transfer.startedAt();
        std::string message;
        if (m_transfer.succeeded()) {
            message = "\r" + framed((m_transfer.direction() == FileTransfer::Direction::Send ? "Sent " : "Received ") +
                                    name + ": " + grouped(p.done) + " bytes in " + seconds(took)) +
                      framed(std::string(protocolName(m_transfer.protocol())) +
                             (p.retries ? ", " + std::to_string(p.retries) + " retries" : std::string()));
        } else {
            message = "\r" + framed("The transfer of " + name + " failed:") + framed(m_transfer.failure());
        }
        afterEnd();
        emit changed();
        emit ended(QString::fromStdString(message));
        return;
    }
    if (wasActive)
        emit changed();
}

void TransferRun::afterEnd()
{
    m_settleUntil = nowMs() + SettleMs;
    m_settleControlsUntil = nowMs() + SettleControlsMs;
    m_settleHeader = 0;
    m_settleFirst = true;
    if (m_toLine.empty())
        m_timer.stop();
}

void TransferRun::flush()
{
    if (!m_toLine.empty() && m_link.isConnected()) {
        const int n = m_link.writeNow(reinterpret_cast<const uint8_t*>(m_toLine.data()),
                                      int(std::min<size_t>(m_toLine.size(), 1 << 20)));
        if (n > 0)
            m_toLine.erase(0, size_t(n));
    }
    if (!m_link.isConnected())
        m_toLine.clear();
    if (m_toLine.empty() && !m_transfer.active())
        m_timer.stop();
}

void TransferRun::followDescriptors()
{
    const auto follow = [this](QSocketNotifier*& notifier, int fd, QSocketNotifier::Type type) {
        if (notifier && (fd < 0 || notifier->socket() != fd)) {
            notifier->setEnabled(false);
            notifier->deleteLater();
            notifier = nullptr;
        }
        if (!notifier && fd >= 0) {
            notifier = new QSocketNotifier(fd, type, this);
            connect(notifier, &QSocketNotifier::activated, this, &TransferRun::service);
        }
    };
    // The program's output is read only while the line keeps up with it.
    follow(m_outNotifier, m_transfer.active() && m_toLine.size() < (1 << 16) ? m_transfer.outputFd() : -1,
           QSocketNotifier::Read);
    follow(m_reportNotifier, m_transfer.active() ? m_transfer.reportFd() : -1, QSocketNotifier::Read);
    follow(m_inNotifier, m_transfer.active() ? m_transfer.inputFd() : -1, QSocketNotifier::Write);
    // While the line cannot take all the program says, its room wakes the transfer.
    follow(m_lineNotifier, !m_toLine.empty() && m_link.isConnected() ? m_link.fd() : -1, QSocketNotifier::Write);
    if ((m_transfer.active() || !m_toLine.empty()) && !m_timer.isActive())
        m_timer.start();
}
