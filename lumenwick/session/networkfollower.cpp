#include "session/networkfollower.h"

#include "common/clock.h"
#include "serial/seriallink.h"

namespace {

// A port that drops again this soon after it came back is still the same outage: the
// user was told once.
constexpr int64_t SameOutageMs = 5000;

} // namespace

NetworkFollower::NetworkFollower(SerialLink& link, QObject* parent) : QObject(parent), m_link(link)
{
    m_retry.setObjectName(QStringLiteral("reconnect"));
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &NetworkFollower::tryConnect);
}

int NetworkFollower::pauseBeforeTry(int tries) { return tries == 0 ? 250 : tries == 1 ? 500 : 1000; }

void NetworkFollower::connected(const std::string& port, int32_t baud)
{
    forget();
    m_port = port;
    m_baud = baud;
}

void NetworkFollower::forget()
{
    m_port.clear();
    m_waiting = false;
    m_retry.stop();
}

bool NetworkFollower::lost()
{
    if (m_port.empty() || m_waiting)
        return false;
    m_waiting = true;
    // A port that keeps dropping as soon as it is back (a server that accepts and closes)
    // is tried at the slow pace, not the quick first tries of a new outage.
    const bool newOutage = nowMs() - m_reopenedAt >= SameOutageMs;
    if (newOutage)
        m_tries = 0;
    m_retry.start(pauseBeforeTry(m_tries));
    return newOutage;
}

void NetworkFollower::tryConnect()
{
    if (!m_waiting)
        return;
    ++m_tries;
    m_link.reconnect(m_port, m_baud);
}

void NetworkFollower::linkChanged()
{
    if (!m_waiting)
        return;
    if (m_link.isConnected()) {
        m_waiting = false;
        m_retry.stop();
        m_reopenedAt = nowMs();
        emit reopened();
    } else if (!m_link.isConnecting() && !m_retry.isActive()) {
        m_retry.start(pauseBeforeTry(m_tries));
    }
}
