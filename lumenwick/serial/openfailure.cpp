/*
 * Turns the error of a failed open() into the framed box the user reads. openFailureBox frames the
 * lines from openFailureLines, which picks the explanation by error: for EACCES nodeAccess
 * collects facts about the node and permissionLines chooses the advice from them, for EBUSY the
 * device's holders are listed. The facts are read after the open has failed, so they describe the
 * node as it is by then. permissionLines and busyLines look at nothing but their arguments.
 */
#include "serial/openfailure.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::string octal(unsigned mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

// The effective group is checked apart from the list, because getgroups() need not include it.
bool sessionHasGroup(gid_t gid)
{
    if (getegid() == gid)
        return true;
    // A size of 0 asks only for the number of groups and writes none.
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    // When the second call fails, got is -1 and the loop does not run.
    for (int i = 0; i < got; ++i)
        if (groups[size_t(i)] == gid)
            return true;
    return false;
}

std::string framedLine(const std::string& text) { return "      " + text + "      \r"; }

} // namespace

std::optional<NodeAccess> nodeAccess(const std::string& path)
{
    // stat() follows links, so a by-id link is judged by the node it leads to.
    struct stat node;
    if (stat(path.c_str(), &node) != 0)
        return std::nullopt;
    NodeAccess access;
    access.mode = node.st_mode & 07777;
    access.groupIsRoot = node.st_gid == 0;
    access.ownedByUser = node.st_uid == geteuid();
    access.inSession = sessionHasGroup(node.st_gid);

    const passwd* account = getpwuid(geteuid());
    access.user = account ? account->pw_name : std::to_string(geteuid());
    const gid_t primary = account ? account->pw_gid : getegid();
    if (const group* entry = getgrgid(node.st_gid)) {
        access.group = entry->gr_name;
        // A user's primary group stands in the passwd entry and usually not in the member list, so
        // it is compared first.
        access.inDatabase = primary == node.st_gid;
        for (char** member = entry->gr_mem; member && *member && !access.inDatabase; ++member)
            access.inDatabase = access.user == *member;
    } else {
        access.group = std::to_string(node.st_gid);
        access.inDatabase = primary == node.st_gid;
    }
    return access;
}

// The order of the tests matters: each answer holds only once the ones above it are ruled out.
// Joining a group is advised only when the mode would let its members in and the group is not
// root's.
std::vector<std::string> permissionLines(const NodeAccess& a)
{
    const std::string denied = "Permission denied: ";
    // The owner's bits decide for the owner; the group's are never looked at then.
    if (a.ownedByUser)
        return {denied + "the device is " + a.user + "'s, but its mode " + octal(a.mode),
                "does not let its owner read and write it."};
    // Both bits are needed: 0640 & 060 leaves 040, so a group that may only read ends here.
    if ((a.mode & 060) != 060)
        return {denied + "the device's mode " + octal(a.mode) + " does not let",
                "its group " + a.group + " read and write it."};
    if (a.groupIsRoot)
        return {denied + "the device belongs to the group root,", "which is not one to join: ask the administrator."};
    if (!a.inDatabase)
        return {denied + "the device belongs to the group " + a.group + ",", "which " + a.user + " is not in. Join it with",
                "sudo usermod -aG " + a.group + " " + a.user, "then log out and log in again."};
    if (!a.inSession)
        return {denied + a.user + " was added to the group " + a.group, "after this session began:",
                "log out and log in again."};
    return {denied + "although " + a.user + " is in the device's group " + a.group + ":",
            "a folder on its path, an access list or a security policy refuses."};
}

std::vector<std::string> busyLines(const std::vector<DeviceHolder>& holders)
{
    if (holders.empty())
        return {"The device is in use by another program", "(which one cannot be seen from this user)."};
    std::vector<std::string> lines = {"The device is in use by:"};
    for (const DeviceHolder& holder : holders)
        lines.push_back(holder.program + " (process " + std::to_string(holder.pid) + ")");
    return lines;
}

std::vector<std::string> openFailureLines(int error, const std::string& path)
{
    // When nodeAccess gives nothing, control drops to the system's message at the end.
    if (error == EACCES) {
        if (const std::optional<NodeAccess> access = nodeAccess(path))
            return permissionLines(*access);
    } else if (error == EBUSY) {
        return busyLines(deviceHolders(path));
    }
    return {std::strerror(error)};
}

std::string openFailureBox(const std::string& port, int error)
{
    std::string box = "\r" + framedLine("Failed to open " + port) + "\r";
    for (const std::string& line : openFailureLines(error, port))
        box += framedLine(line);
    return box;
}
