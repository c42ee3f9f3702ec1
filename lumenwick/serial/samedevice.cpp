/*
 * Fixes how an opened port is to be recognised, then finds it again by that rule. followTargetFor
 * chooses between path and USB identity, and findSameDevice later returns the path to open,
 * putting candidates to isSameDevice when the target goes by identity.
 */
#include "serial/samedevice.h"

#include <sys/stat.h>

namespace {

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::optional<DeviceIdentity> identityAt(const DeviceTree& tree, const std::string& path)
{
    if (std::optional<TtyDevice> tty = ttyAt(tree, path))
        return tty->identity;
    return std::nullopt;
}

bool exists(const std::string& path)
{
    // stat() follows links, so a link whose node is gone counts as absent.
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

} // namespace

bool isStablePath(const std::string& path, const std::string& devRoot)
{
    if (startsWith(path, devRoot + "/serial/by-id/") || startsWith(path, devRoot + "/serial/by-path/"))
        return true;
    // lstat() looks at the link itself; stat() would report the node behind it.
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

FollowTarget followTargetFor(const std::string& path, const DeviceTree& tree)
{
    FollowTarget target;
    target.path = path;
    if (isStablePath(path, tree.devRoot()))
        return target;
    if (std::optional<DeviceIdentity> identity = identityAt(tree, path); identity && identity->isUsb()) {
        target.by = FollowTarget::By::Identity;
        target.identity = *identity;
    }
    return target;
}

bool isSameDevice(const FollowTarget& target, const std::string& candidatePath,
                  const std::optional<DeviceIdentity>& candidate)
{
    // Two USB identities settle the matter and the path is not consulted, which is how another
    // board under the old name is turned down.
    if (target.by == FollowTarget::By::Identity && candidate && candidate->isUsb())
        return sameUsbDevice(target.identity, *candidate);
    return candidatePath == target.path;
}

std::optional<std::string> findSameDevice(const FollowTarget& target, const DeviceTree& tree)
{
    if (target.by == FollowTarget::By::Identity) {
        // Where the device came back, wherever that is; the old path only when what holds
        // it now cannot be told apart.
        for (const TtyDevice& tty : tree.ttys())
            if (exists(tty.node) && isSameDevice(target, tty.node, tty.identity))
                return tty.node;
        if (exists(target.path) && isSameDevice(target, target.path, identityAt(tree, target.path)))
            return target.path;
        return std::nullopt;
    }
    if (exists(target.path))
        return target.path;
    return std::nullopt;
}
