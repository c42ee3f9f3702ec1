#include "session/devicefollower.h"

#include "common/clock.h"
#include "serial/deviceevents.h"
#include "serial/seriallink.h"

#include <QSocketNotifier>

#include <cerrno>

namespace {

constexpr int RetryEveryMs = 100;
constexpr int64_t RetryForMs = 10000; // udev sets permissions, a modem manager probes: not for longer
constexpr int64_t SettleMs = 1000;    // a device lost sooner after coming back waits for news

} // namespace

DeviceFollower::System DeviceFollower::systemDevices()
{
    return {[] { return systemDeviceTree(); }, [] { return std::make_unique<DeviceEventSource>(); }};
}

DeviceFollower::DeviceFollower(SerialLink& link, System system, QObject* parent)
    : QObject(parent), m_link(link), m_system(std::move(system))
{
    m_retry.setSingleShot(true);
    m_retry.setTimerType(Qt::PreciseTimer);
    connect(&m_retry, &QTimer::timeout, this, &DeviceFollower::tryOpen);
}

DeviceFollower::~DeviceFollower() { forget(); }

void DeviceFollower::connected(const std::string& path)
{
    forget();
    m_target = followTargetFor(path, *m_system.tree());
    m_baud = m_link.baud();
    m_reopenedAt = INT64_MIN / 2;
}

void DeviceFollower::forget()
{
    m_target.reset();
    m_waiting = false;
    m_retry.stop();
    m_retryUntil = 0;
    for (QSocketNotifier* n : m_notifiers)
        delete n;
    m_notifiers.clear();
    m_events.reset();
}

void DeviceFollower::lost()
{
    if (!m_target || m_link.isConnected())
        return;
    m_waiting = true;
    m_retryUntil = 0;
    listen();
    // It may be back already (a link pointed at another line while the old one hung up).
    // Not when it was lost again right after coming back: a line that dies as soon as it
    // opens must not be opened again and again; the next event tries it.
    if (nowMs() - m_reopenedAt >= SettleMs)
        tryOpen();
}

void DeviceFollower::listen()
{
    if (m_events)
        return;
    m_events = m_system.events();
    // A link of the user's own may be made again without any device event.
    m_events->watchFolderOf(m_target->path);
    for (int fd : m_events->descriptors()) {
        auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(n, &QSocketNotifier::activated, this, &DeviceFollower::onEvents);
        m_notifiers.push_back(n);
    }
}

void DeviceFollower::onEvents()
{
    if (!m_events)
        return;
    const std::vector<DeviceEvent> events = m_events->readEvents();
    // Something appeared (or was lost track of): the device may be among it.
    bool news = false;
    for (const DeviceEvent& e : events)
        news = news || e.kind != DeviceEvent::Kind::Went;
    if (m_waiting && news && !m_retry.isActive())
        tryOpen();
}

void DeviceFollower::tryOpen()
{
    if (!m_waiting || !m_target || m_link.isConnected())
        return;
    const std::optional<std::string> path = findSameDevice(*m_target, *m_system.tree());
    if (!path) {
        m_retryUntil = 0; // not back yet: the next event says when, and starts a new wait
        return;
    }
    int error = 0;
    if (m_link.reopen(*path, m_baud, error)) {
        m_waiting = false;
        m_retry.stop();
        m_retryUntil = 0;
        m_reopenedAt = nowMs();
        emit reopened();
        return;
    }
    // The node is there but not ready for us yet: try again shortly, for a while.
    if (error == EACCES || error == EBUSY || error == EPERM || error == EAGAIN) {
        const int64_t now = nowMs();
        if (m_retryUntil == 0)
            m_retryUntil = now + RetryForMs;
        if (now < m_retryUntil)
            m_retry.start(RetryEveryMs);
    }
}
