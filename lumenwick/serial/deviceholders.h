#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// A process that has a device open.
struct DeviceHolder {
    pid_t pid = 0;
    std::string program; // its command name, as /proc/<pid>/comm has it

    bool operator==(const DeviceHolder&) const = default;
};

// The processes with a descriptor on the same device (the same device number) as the
// node at path, in process order, each once. Only those whose descriptors this process
// may look at: another user's processes are missing unless it runs as root.
std::vector<DeviceHolder> deviceHolders(const std::string& path, const std::string& procRoot = "/proc");
