#pragma once
#include "serial/deviceevent.h"
#include "serial/folderwatch.h"
#include "serial/udevmonitor.h"

#include <memory>
#include <string>
#include <vector>

// What wakes a wait for a device to come back: udev's announcements where the daemon
// runs, inotify on the node folder where it does not (a container), and inotify on the
// folder of a link of the user's own, so a link made again is seen. Nothing here runs
// on its own or polls: the owner watches descriptors() with its own event loop and
// calls readEvents() when one is readable.
class DeviceEventSource {
public:
    enum class Source { Auto, Udev, Inotify };

    // Auto takes udev when udevIsRunning(udevControl); Udev takes it whether or not the
    // daemon runs (without one it hears nothing), Inotify never. Where udev's monitor
    // cannot be made, inotify watches devDir, the node folder, instead.
    explicit DeviceEventSource(Source source = Source::Auto, std::string devDir = "/dev",
                               const std::string& udevControl = "/run/udev/control");

    bool usesUdev() const { return m_udev && m_udev->fd() >= 0; }
    // Also watch the folder that holds this path (a link the user named), from now on.
    void watchFolderOf(const std::string& path);
    // The descriptors to wait on for reading: one or two.
    std::vector<int> descriptors() const;
    // Everything that arrived on any of them, never waiting.
    std::vector<DeviceEvent> readEvents();

private:
    std::unique_ptr<UdevMonitor> m_udev;
    FolderWatch m_folders;
};
