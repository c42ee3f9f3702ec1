#pragma once
#include "serial/deviceholders.h"

#include <optional>
#include <string>
#include <vector>

// Why a device did not open, in words the user can act on.

// What decides whether this user may open a node: whose it is, its mode, and the user's
// groups, both those of this session and those of the group database (which a session
// sees only after the next login).
struct NodeAccess {
    std::string group;       // the node's group by name, or by number when it has none
    bool groupIsRoot = false;
    bool ownedByUser = false;
    unsigned mode = 0;       // permission bits
    std::string user;        // this user's name, or number
    bool inSession = false;  // this process has the node's group
    bool inDatabase = false; // the group database puts the user in it
};

// The facts for the node at path, nothing when it cannot be looked at.
std::optional<NodeAccess> nodeAccess(const std::string& path);

// The explanation of a refused permission: which group to join and how, or why joining
// would not help.
std::vector<std::string> permissionLines(const NodeAccess& access);

// The explanation of a busy device: who has it open, when that can be seen.
std::vector<std::string> busyLines(const std::vector<DeviceHolder>& holders);

// The explanation for an open() of path that failed with error: the two above for
// EACCES and EBUSY, the system's own message for anything else.
std::vector<std::string> openFailureLines(int error, const std::string& path);

// The box for the failure: the line "Failed to open <port>", an empty line, then the
// explanation, each line framed as every box frames its lines.
std::string openFailureBox(const std::string& port, int error);
