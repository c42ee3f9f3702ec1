#include "serial/folderwatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t EntryChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t SelfChanges = IN_DELETE_SELF | IN_MOVE_SELF;

std::string normalised(const std::string& folder)
{
    std::error_code error;
    fs::path path = fs::absolute(folder, error).lexically_normal();
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string parentOf(const std::string& folder)
{
    const size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

// The name of the folder's component right below parent: what must appear next.
std::string nextComponent(const std::string& parent, const std::string& folder)
{
    const size_t start = parent == "/" ? 1 : parent.size() + 1;
    const size_t end = folder.find('/', start);
    return folder.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

FolderWatch::FolderWatch()
    : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
}

FolderWatch::~FolderWatch()
{
    if (m_fd >= 0)
        close(m_fd);
}

void FolderWatch::watch(const std::string& folder)
{
    const std::string wanted = normalised(folder);
    if (m_fd < 0 || std::any_of(m_wanted.begin(), m_wanted.end(), [&](const Wanted& w) { return w.folder == wanted; }))
        return;
    m_wanted.push_back({wanted, "", -1});
    std::vector<DeviceEvent> none; // what a new watch finds is not news
    arm(m_wanted.back(), none, false);
}

void FolderWatch::arm(Wanted& wanted, std::vector<DeviceEvent>& events, bool announce)
{
    const int previous = wanted.wd;
    wanted.wd = -1;
    wanted.armedAt.clear();
    for (std::string at = wanted.folder;; at = parentOf(at)) {
        // One mask for every watch: a folder watched for one wanted folder and waited on
        // for another is one watch in the kernel, and a second add replaces the mask.
        const int wd = inotify_add_watch(m_fd, at.c_str(), EntryChanges | SelfChanges | IN_ONLYDIR);
        if (wd >= 0) {
            wanted.wd = wd;
            wanted.armedAt = at;
            break;
        }
        if (at == "/")
            break;
    }
    if (previous >= 0 && previous != wanted.wd)
        release(previous);
    // Arrived at a folder that was missing: entries made before the watch took hold
    // would never be reported otherwise.
    if (announce && wanted.armedAt == wanted.folder) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(wanted.folder, error))
            events.push_back({DeviceEvent::Kind::Appeared, entry.path().string()});
    }
}

void FolderWatch::release(int wd)
{
    if (std::none_of(m_wanted.begin(), m_wanted.end(), [&](const Wanted& w) { return w.wd == wd; }))
        inotify_rm_watch(m_fd, wd);
}

std::vector<DeviceEvent> FolderWatch::readEvents()
{
    std::vector<DeviceEvent> events;
    if (m_fd < 0)
        return events;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t length = read(m_fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= length;) {
            inotify_event record;
            std::memcpy(&record, buffer + offset, sizeof record);
            const char* name = buffer + offset + sizeof record;
            handle(record.wd, record.mask, std::string(name, strnlen(name, record.len)), events);
            offset += ssize_t(sizeof record + record.len);
        }
    }
    return events;
}

void FolderWatch::handle(int wd, uint32_t mask, const std::string& name, std::vector<DeviceEvent>& events)
{
    if (mask & IN_Q_OVERFLOW) {
        // The kernel dropped records: also those that moved a folder; look again everywhere.
        events.push_back({DeviceEvent::Kind::Rescan, ""});
        for (Wanted& wanted : m_wanted)
            arm(wanted, events, false);
        return;
    }
    for (Wanted& wanted : m_wanted) {
        if (wanted.wd != wd)
            continue;
        if (mask & IN_IGNORED) {
            // The watched folder went (removed, or its file system unmounted): the kernel
            // has dropped the watch already, so nothing is left to release.
            wanted.wd = -1;
            arm(wanted, events, true);
        } else if (mask & IN_MOVE_SELF) {
            arm(wanted, events, true); // the watch went along to the new name
        } else if (mask & IN_DELETE_SELF) {
            // IN_IGNORED follows and re-arms.
        } else if (wanted.armedAt == wanted.folder && !name.empty()) {
            const std::string path = wanted.folder == "/" ? "/" + name : wanted.folder + "/" + name;
            if (mask & (IN_CREATE | IN_MOVED_TO))
                events.push_back({DeviceEvent::Kind::Appeared, path});
            else if (mask & (IN_DELETE | IN_MOVED_FROM))
                events.push_back({DeviceEvent::Kind::Went, path});
        } else if ((mask & (IN_CREATE | IN_MOVED_TO)) && name == nextComponent(wanted.armedAt, wanted.folder)) {
            arm(wanted, events, true);
        }
    }
}
