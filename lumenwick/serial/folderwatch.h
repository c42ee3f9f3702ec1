#pragma once
#include "serial/deviceevent.h"

#include <cstdint>
#include <string>
#include <vector>

// Entries made in and removed from folders, through inotify. A watched folder that is
// missing, or removed and made again (udev removes /dev/serial/by-id with its last
// link), is waited for on its nearest existing parent and watched again when it comes
// back; what it holds by then is reported as appeared. The owner polls fd() and calls
// readEvents() when it is readable.
class FolderWatch {
public:
    FolderWatch();
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // The inotify descriptor (it does not block), -1 when inotify is not available.
    int fd() const { return m_fd; }
    // Watch a folder's entries from now on; a folder already watched is not doubled.
    void watch(const std::string& folder);
    // Everything that arrived, never waiting.
    std::vector<DeviceEvent> readEvents();

private:
    struct Wanted {
        std::string folder;  // the folder asked for
        std::string armedAt; // where the watch is now: the folder, or a parent while it is missing
        int wd = -1;
    };
    void arm(Wanted& wanted, std::vector<DeviceEvent>& events, bool announce);
    void release(int wd);
    void handle(int wd, uint32_t mask, const std::string& name, std::vector<DeviceEvent>& events);

    int m_fd = -1;
    std::vector<Wanted> m_wanted;
};
