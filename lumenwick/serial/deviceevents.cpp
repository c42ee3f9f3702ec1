/*
 * Chooses between udev and a watch on the node folder once, at construction, then merges what both
 * sources report. The folder watch exists either way, so link folders can be added beside udev.
 */
#include "serial/deviceevents.h"

#include <filesystem>

DeviceEventSource::DeviceEventSource(Source source, std::string devDir, const std::string& udevControl)
{
    if (source == Source::Udev || (source == Source::Auto && udevIsRunning(udevControl))) {
        m_udev = std::make_unique<UdevMonitor>();
        if (m_udev->fd() >= 0)
            return;
        // Dropping the failed monitor makes usesUdev() false, so the later calls use the folder
        // watch alone.
        m_udev.reset();
    }
    m_folders.watch(devDir);
}

void DeviceEventSource::watchFolderOf(const std::string& path)
{
    std::error_code error;
    // Normalising is purely textual and resolves no symlink, so the folder watched holds the link
    // itself, not its target.
    const std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
    if (!error && absolute.has_parent_path())
        m_folders.watch(absolute.parent_path().string());
}

std::vector<int> DeviceEventSource::descriptors() const
{
    std::vector<int> fds;
    if (usesUdev())
        fds.push_back(m_udev->fd());
    if (m_folders.fd() >= 0)
        fds.push_back(m_folders.fd());
    return fds;
}

std::vector<DeviceEvent> DeviceEventSource::readEvents()
{
    std::vector<DeviceEvent> events;
    if (usesUdev())
        events = m_udev->readEvents();
    const std::vector<DeviceEvent> more = m_folders.readEvents();
    events.insert(events.end(), more.begin(), more.end());
    return events;
}
