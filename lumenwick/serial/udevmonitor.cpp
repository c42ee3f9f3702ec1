/*
 * Turns udev's announcements about ttys into DeviceEvent values. The constructor sets up context,
 * monitor and filter in turn and takes the descriptor last, so m_fd stays -1 unless all of them
 * succeeded, and readEvents needs to test nothing else. readEvents drains the socket and hands the
 * action, node and links of each device to udevDeviceEvents, which works on plain strings and so
 * needs no udev object.
 */
#include "serial/udevmonitor.h"

#include <libudev.h>
#include <unistd.h>

namespace {
// libudev answers null for a value it lacks, and a std::string must not be built from null.
std::string text(const char* value) { return value ? value : ""; }
} // namespace

UdevMonitor::UdevMonitor()
    : m_udev(udev_new())
{
    if (!m_udev)
        return;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor)
        return;
    // A board that resets sends its removal and its return in quick succession; a larger
    // buffer keeps a burst of them (a hub of adapters) from being dropped.
    udev_monitor_set_receive_buffer_size(m_monitor, 1 << 20);
    if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0)
        return;
    m_fd = udev_monitor_get_fd(m_monitor);
}

UdevMonitor::~UdevMonitor()
{
    // Either pointer may be null, since the constructor can return early.
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

std::vector<DeviceEvent> UdevMonitor::readEvents()
{
    std::vector<DeviceEvent> events;
    if (m_fd < 0)
        return events;
    // The socket does not block: receiving ends with nothing when nothing is left.
    while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
        std::vector<std::string> links;
        for (udev_list_entry* e = udev_device_get_devlinks_list_entry(device); e; e = udev_list_entry_get_next(e))
            links.push_back(text(udev_list_entry_get_name(e)));
        const std::vector<DeviceEvent> more =
            udevDeviceEvents(text(udev_device_get_action(device)), text(udev_device_get_devnode(device)), links);
        events.insert(events.end(), more.begin(), more.end());
        // The received device is ours to release; its strings were copied into the events before
        // this.
        udev_device_unref(device);
    }
    return events;
}

std::vector<DeviceEvent> udevDeviceEvents(const std::string& action, const std::string& node,
                                          const std::vector<std::string>& links)
{
    std::vector<DeviceEvent> events;
    DeviceEvent::Kind kind;
    if (action == "add" || action == "move")
        kind = DeviceEvent::Kind::Appeared;
    else if (action == "remove")
        kind = DeviceEvent::Kind::Went;
    else
        return events;
    if (node.empty())
        return events;
    // An "add" of /dev/ttyUSB0 with one link gives two Appeared events, the node first.
    events.push_back({kind, node});
    for (const std::string& link : links)
        events.push_back({kind, link});
    return events;
}

bool udevIsRunning(const std::string& controlPath) { return access(controlPath.c_str(), F_OK) == 0; }
