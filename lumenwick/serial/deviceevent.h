#pragma once
#include <string>

// Something that happened to a device node or a link to one.
struct DeviceEvent {
    enum class Kind {
        Appeared, // the path exists now (made, moved there, or a device added)
        Went,     // the path is gone
        Rescan,   // events were lost: whatever is waited for may have changed (no path)
    };
    Kind kind = Kind::Rescan;
    std::string path;

    bool operator==(const DeviceEvent&) const = default;
};
