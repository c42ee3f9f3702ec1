#pragma once
#include "serial/devicetree.h"

#include <optional>
#include <string>

// What "the same device" means for a connection, fixed when it was made: a name the
// user chose that stays put (a /dev/serial/by-id or by-path link, a link of their own)
// is followed by its path; otherwise the USB identity of the node that opened, so a
// board that resets and comes back as ttyACM1 instead of ttyACM0 is still found; a
// device without one (a pseudo-terminal, an on-board UART) by its path.
struct FollowTarget {
    enum class By { Path, Identity };
    By by = By::Path;
    std::string path;        // as the user typed it
    DeviceIdentity identity; // By::Identity only
};

// True for a path under devRoot/serial/by-id/ or by-path/, or one that is itself a
// symbolic link: its name stays while the node behind it changes.
bool isStablePath(const std::string& path, const std::string& devRoot = "/dev");

// The target for a port just opened through path.
FollowTarget followTargetFor(const std::string& path, const DeviceTree& tree);

// Whether a node (the path the caller would open, and its identity if it has one) is
// the target's device: by path, the same path; by identity, the same USB identity, and
// a candidate without one only at the same path. A different board that took the old
// name is not the device.
bool isSameDevice(const FollowTarget& target, const std::string& candidatePath,
                  const std::optional<DeviceIdentity>& candidate);

// The path to open now for the target's device, or nothing while it is absent.
std::optional<std::string> findSameDevice(const FollowTarget& target, const DeviceTree& tree);
