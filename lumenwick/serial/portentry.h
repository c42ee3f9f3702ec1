#pragma once
#include <cstdint>
#include <optional>
#include <string>

// What the user types at the CONNECT prompt: a device path, optionally a colon and a
// baud rate; or a port served over the network, "tcp://host:port" (bytes as they are) or
// "rfc2217://host:port" with a rate after it as for a device. A host may be a name, an
// IPv4 address or an IPv6 address in brackets. Spaces anywhere are ignored.
enum class PortKind { Device, Tcp, Rfc2217 };

struct PortEntry {
    std::string port;     // the whole name the link is known by: a path, or "tcp://host:port"
    int32_t baud = 38400; // without ":rate"; 0 for a raw TCP port, whose rate is not ours
    PortKind kind = PortKind::Device;
    std::string host;     // a network port's host, without brackets
    std::string service;  // and its port number, as text
};

// The text without its spaces.
std::string withoutSpaces(const std::string& text);
// Which kind of port a name is, by its scheme.
PortKind portKind(const std::string& port);
// The entry, or nothing when the rate after the colon is not one of the valid rates
// (also when it is empty, not a number, or there is a second colon), or when a network
// entry lacks its host or a port number from 1 to 65535.
std::optional<PortEntry> parsePortEntry(const std::string& text);
// "port:baud", as the prompt offers the remembered port; a raw TCP port has no rate.
std::string formatPortEntry(const std::string& port, int32_t baud);
