#pragma once
#include "serial/deviceidentity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One tty the kernel knows, with its node and what its device is.
struct TtyDevice {
    std::string name; // "ttyACM0"
    std::string node; // "/dev/ttyACM0" (it may be missing for a moment)
    DeviceIdentity identity;
    // When the device appeared, in microseconds of the wall clock; 0 when unknown.
    int64_t appearedUs = 0;
};

// The seam between the code that asks about ttys and the system that answers: libudev
// on a real machine, a sysfs tree under a chosen root in tests.
class DeviceTree {
public:
    virtual ~DeviceTree() = default;
    // Every tty of the tty class, in no particular order.
    virtual std::vector<TtyDevice> ttys() const = 0;
    // The tty of that class name, or nothing when there is none.
    virtual std::optional<TtyDevice> tty(const std::string& name) const = 0;
    // The folder that holds the device nodes ("/dev").
    virtual std::string devRoot() const = 0;
};

// The tty whose node a path leads to (through any symbolic links), or nothing: a path
// that leads nowhere or outside the tree's node folder (a pseudo-terminal under pts/,
// a plain file).
std::optional<TtyDevice> ttyAt(const DeviceTree& tree, const std::string& path);

// The name of the entry of devRoot/serial/by-id that leads to node, or "".
std::string byIdNameOf(const std::string& node, const std::string& devRoot);

// The node's inode change time in wall-clock microseconds, 0 when there is no node:
// devtmpfs makes the node when the device appears, and udev touches it when it has
// applied its rules.
int64_t nodeChangedUs(const std::string& node);

// libudev's view of the machine, or the kernel's sysfs when libudev cannot start.
std::unique_ptr<DeviceTree> systemDeviceTree();
