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
    if (wanted != (found != m_listeners.end())) {
        if (wanted)
            m_listeners.push_back(who);
        else
            m_listeners.erase(found);
    }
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
    // A timer on its way to its beat is left to come, even a little late, so that a new
    // listener never pushes the beat due now to the next one. Only a clock that went a
    // whole beat past it, or back before the one ahead of it (a machine that slept, a
    // test's clock moved by hand), arms it anew.
    const int64_t now = nowMs();
    if (m_timer.isActive() && now <= m_due + Period && m_due <= next(now))
        return;
    m_due = next(now);
    m_timer.start(int(m_due - now));
}
