#pragma once
#include <string>

// What the session tells the user about the link, framed as the boxes show it: each
// carriage return a line break.

// A CONNECT entry whose rate is not one the line can take.
extern const char InvalidBaudMessage[];
// The device's path went while connected.
std::string deviceMissingMessage(const std::string& path);
// The line a box about a lost device ends with while the device is followed.
extern const char ReconnectLine[];
// A network entry without its host, or a port number from 1 to 65535, or with a rate
// where none can be set.
extern const char InvalidNetworkPortMessage[];
// The line a box about a lost network port ends with while it is followed.
extern const char NetworkReconnectLine[];
