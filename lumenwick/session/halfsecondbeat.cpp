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
        // A listener may stop or start listening, or another join, as it hears the beat.
        std::vector<const QObject*> due;
        for (const Listener& l : m_listeners)
            if (l.listening && l.onBeat)
                due.push_back(l.who);
        for (const QObject* who : due) {
            const auto it = find(who);
            if (it != m_listeners.end() && it->listening) {
                const std::function<void()> onBeat = it->onBeat;
                onBeat();
            }
        }
        emit beat();
        arm();
    });
}

std::vector<HalfSecondBeat::Listener>::iterator HalfSecondBeat::find(const QObject* who)
{
    return std::find_if(m_listeners.begin(), m_listeners.end(), [who](const Listener& l) { return l.who == who; });
}

void HalfSecondBeat::join(QObject* who, std::function<void()> onBeat)
{
    const auto it = find(who);
    if (it != m_listeners.end()) {
        it->onBeat = std::move(onBeat);
        return;
    }
    m_listeners.push_back({who, std::move(onBeat), false});
    connect(who, &QObject::destroyed, this, [this, who] {
        if (const auto gone = find(who); gone != m_listeners.end())
            m_listeners.erase(gone);
        arm();
    });
}

void HalfSecondBeat::listen(const QObject* who, bool wanted)
{
    auto it = find(who);
    if (it == m_listeners.end()) {
        if (!wanted) {
            arm();
            return;
        }
        m_listeners.push_back({who, {}, false});
        it = m_listeners.end() - 1;
    }
    it->listening = wanted;
    arm();
}

bool HalfSecondBeat::isListening(const QObject* who) const
{
    return std::any_of(m_listeners.begin(), m_listeners.end(),
                       [who](const Listener& l) { return l.who == who && l.listening; });
}

void HalfSecondBeat::arm()
{
    if (std::none_of(m_listeners.begin(), m_listeners.end(), [](const Listener& l) { return l.listening; })) {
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
