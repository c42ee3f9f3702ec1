#pragma once
#include <cstdint>
#include <optional>
#include <string>

// What the user types at the CONNECT prompt: a device path, optionally a colon and a
// baud rate. Spaces anywhere are ignored.
struct PortEntry {
    std::string port;
    int32_t baud = 38400; // without ":rate"
};

// The text without its spaces.
std::string withoutSpaces(const std::string& text);
// The entry, or nothing when the rate after the colon is not one of the valid rates
// (also when it is empty, not a number, or there is a second colon).
std::optional<PortEntry> parsePortEntry(const std::string& text);
// "port:baud", as the prompt offers the remembered port.
std::string formatPortEntry(const std::string& port, int32_t baud);
