/*
 * Finds the processes that have a character device open by walking a proc tree: each numeric
 * folder is a process, and each numeric entry in its fd folder is a descriptor to compare with the
 * device. Processes whose descriptors cannot be read are left out of the result.
 */
#include "serial/deviceholders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace {

bool isNumber(const char* text)
{
    // Without this test an empty name would pass the loop and count as a number.
    if (!*text)
        return false;
    for (; *text; ++text)
        if (!std::isdigit(static_cast<unsigned char>(*text)))
            return false;
    return true;
}

bool holds(const std::string& fdFolder, dev_t device)
{
    DIR* dir = opendir(fdFolder.c_str());
    if (!dir)
        return false; // gone, or not ours to look at
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        if (!isNumber(entry->d_name))
            continue;
        // stat follows the descriptor's link to what it has open.
        struct stat info;
        // Comparing device numbers rather than paths matches a descriptor opened through another
        // name, such as a symlink to the same node.
        if (stat((fdFolder + "/" + entry->d_name).c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
            info.st_rdev == device) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

std::string commandName(const std::string& processFolder)
{
    // If the process has ended by now, the read fails and the name stays empty.
    std::ifstream in(processFolder + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

} // namespace

std::vector<DeviceHolder> deviceHolders(const std::string& path, const std::string& procRoot)
{
    std::vector<DeviceHolder> holders;
    struct stat node;
    if (stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode))
        return holders;
    DIR* proc = opendir(procRoot.c_str());
    if (!proc)
        return holders;
    while (const dirent* entry = readdir(proc)) {
        if (!isNumber(entry->d_name))
            continue;
        const std::string folder = procRoot + "/" + entry->d_name;
        if (holds(folder + "/fd", node.st_rdev))
            holders.push_back({pid_t(std::stol(entry->d_name)), commandName(folder)});
    }
    closedir(proc);
    // readdir promises no order, so sorting by pid keeps the result steady.
    std::sort(holders.begin(), holders.end(), [](const DeviceHolder& a, const DeviceHolder& b) { return a.pid < b.pid; });
    return holders;
}
