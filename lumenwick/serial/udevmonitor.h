#pragma once
#include "serial/deviceevent.h"

#include <string>
#include <vector>

struct udev;
struct udev_monitor;

// tty devices added and removed, as udev announces them once its rules have run: the
// node has its permissions and the by-id links exist by then. Only where the udev
// daemon runs; elsewhere nothing is ever announced.
class UdevMonitor {
public:
    UdevMonitor();
    ~UdevMonitor();
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    // The netlink socket (it does not block), -1 when no monitor could be made.
    int fd() const { return m_fd; }
    // Everything that arrived, never waiting.
    std::vector<DeviceEvent> readEvents();

private:
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    int m_fd = -1;
};

// What one udev announcement means here: "add" (and "move", a new name) makes the node
// and its links appear, "remove" makes them go; other actions ("change", "bind") and
// devices without a node mean nothing.
std::vector<DeviceEvent> udevDeviceEvents(const std::string& action, const std::string& node,
                                          const std::vector<std::string>& links);

// Whether a udev daemon runs: it keeps its control socket there while it does.
bool udevIsRunning(const std::string& controlPath = "/run/udev/control");
