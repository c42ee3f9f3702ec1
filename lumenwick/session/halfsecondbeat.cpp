#include "session/halfsecondbeat.h"

#include "common/clock.h"

#include <algorithm>

int64_t HalfSecondBeat::next(int64_t now)
{
    const int64_t done = now >= 0 ? now / Period : -((-now + Period - 1) / Period);
    return (done + 1) * Period;
}

bool HalfSecondBeat::firstHalf(int64_t now) { return ((now % 1000) + 1000) % 1000 < Period; }

HalfSecondBeat::HalfSecondBeat(QObject* parent) : QObject(parent)
{
    m_timer.setObjectName(QStringLiteral("beat"));
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        emit beat();
        arm();
    });
}

void HalfSecondBeat::listen(const QObject* who, bool wanted)
{
    const auto found = std::find(m_listeners.begin(), m_listeners.end(), who);
    if (wanted == (found != m_listeners.end())) {
        // The clock went a whole beat past the one it waits for, or back before the one
        // ahead of it (a test's clock moved by hand): armed anew for the beat that comes
        // now. One merely late is left to come.
        const int64_t now = nowMs();
        if (m_timer.isActive() && (now > m_due + Period || m_due > next(now)))
            arm();
        return;
    }
    if (wanted)
        m_listeners.push_back(who);
    else
        m_listeners.erase(found);
    arm();
}

bool HalfSecondBeat::isListening(const QObject* who) const
{
    return std::find(m_listeners.begin(), m_listeners.end(), who) != m_listeners.end();
}

void HalfSecondBeat::arm()
{
    if (m_listeners.empty()) {
        m_timer.stop();
        return;
    }
    const int64_t now = nowMs();
    m_due = next(now);
    m_timer.start(int(m_due - now));
}
