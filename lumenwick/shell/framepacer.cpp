/*
 * Turns bursts of schedule() calls into single frame() signals, spaced by a clamped interval.
 */
#include "shell/framepacer.h"

#include "common/clock.h"

#include <algorithm>

FramePacer::FramePacer(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_lastFrameAt = nowMs();
        emit frame();
    });
}

void FramePacer::setRefreshRate(double hz)
{
    if (hz > 0)
        m_interval = std::clamp(int(2000 / hz), 4, 50);
}

void FramePacer::schedule()
{
    if (m_timer.isActive())
        return;
    const int64_t since = nowMs() - m_lastFrameAt;
    // With a 50 ms interval and a frame 10 ms ago the wait is 40 ms.
    m_timer.start(int(std::clamp<int64_t>(m_interval - since, 0, m_interval)));
}
