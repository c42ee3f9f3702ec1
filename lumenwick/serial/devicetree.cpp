/*
 * Resolves paths to ttys and by-id names by comparing canonical paths, so links on either side do
 * not matter. A path that cannot be resolved gives an empty result. Another function picks the
 * tree for the running system.
 */
#include "serial/devicetree.h"

#include "serial/udevmonitor.h"

#include "serial/sysfsdevicetree.h"
#include "serial/udevdevicetree.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::optional<TtyDevice> ttyAt(const DeviceTree& tree, const std::string& path)
{
    std::error_code error;
    const fs::path node = fs::canonical(path, error);
    if (error)
        return std::nullopt;
    // The root is resolved too: if it were a link, it would never equal the node's canonical
    // parent.
    const fs::path root = fs::canonical(tree.devRoot(), error);
    if (error || node.parent_path() != root)
        return std::nullopt;
    return tree.tty(node.filename().string());
}

std::string byIdNameOf(const std::string& node, const std::string& devRoot)
{
    std::error_code error;
    const fs::path target = fs::canonical(node, error);
    if (error)
        return "";
    // Without a by-id folder, error is set and the loop body never runs.
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(devRoot) / "serial/by-id", error)) {
        std::error_code ignored;
        // A dangling link fails on its own error code, so the search goes on.
        if (fs::canonical(entry.path(), ignored) == target && !ignored)
            return entry.path().filename().string();
    }
    return "";
}

int64_t nodeChangedUs(const std::string& node)
{
    struct stat info;
    if (stat(node.c_str(), &info) != 0)
        return 0;
    // Cut to whole microseconds: 2 s and 1999 ns give 2000001.
    return int64_t(info.st_ctim.tv_sec) * 1000000 + info.st_ctim.tv_nsec / 1000;
}

std::unique_ptr<DeviceTree> systemDeviceTree()
{
    // Where no udev daemon runs, its library would only read sysfs, without the names
    // and times of its database: the plain tree does the same.
    if (udevIsRunning()) {
        auto udev = std::make_unique<UdevDeviceTree>();
        // An invalid udev tree is destroyed here and sysfs takes over.
        if (udev->isValid())
            return udev;
    }
    return std::make_unique<SysfsDeviceTree>("/sys", "/dev");
}
