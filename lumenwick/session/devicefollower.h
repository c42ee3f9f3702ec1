#pragma once
#include "serial/devicetree.h"
#include "serial/samedevice.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

class DeviceEventSource;
class QSocketNotifier;
class SerialLink;

// Follows the connected device through resets and re-plugging. Once the link is lost (the
// device went, or its line failed; not the user's DISCONNECT), it waits for the same
// device (the same stable path, or the same USB identity under whatever node it comes back
// as) and opens it again at the same rate. The wait is woken by the system's device
// events, never by a polling loop; while the node that came back is still being set up
// (udev setting its permissions, another program probing it) it is tried again for up
// to ten seconds.
class DeviceFollower : public QObject {
    Q_OBJECT
public:
    // The system's device tree and events; tests give their own.
    struct System {
        std::function<std::unique_ptr<DeviceTree>()> tree;
        std::function<std::unique_ptr<DeviceEventSource>()> events;
    };
    // The machine's own: udev's tree and events where its daemon runs, sysfs and inotify
    // elsewhere.
    static System systemDevices();
    explicit DeviceFollower(SerialLink& link, System system = systemDevices(), QObject* parent = nullptr);
    ~DeviceFollower() override;

    // The user's CONNECT opened path: from now on its device is the one followed.
    void connected(const std::string& path);
    // The user closed the link, or chose another port: nothing is followed.
    void forget();
    // The link was lost: the wait for the device begins (only while one is followed).
    void lost();
    bool waiting() const { return m_waiting; }

signals:
    // The followed device is open again.
    void reopened();

private:
    void listen();
    void onEvents();
    void tryOpen();

    SerialLink& m_link;
    System m_system;
    std::unique_ptr<DeviceEventSource> m_events;
    std::vector<QSocketNotifier*> m_notifiers;
    std::optional<FollowTarget> m_target;
    int32_t m_baud = 0;
    bool m_waiting = false;
    QTimer m_retry;          // while a node that came back refuses to open for now
    int64_t m_retryUntil = 0;
    int64_t m_reopenedAt = INT64_MIN / 2;
};
