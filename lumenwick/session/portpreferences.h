#pragma once
#include <map>
#include <string>

// What belongs to a board rather than to the terminal, remembered for each port entry
// (the path, or whatever the CONNECT prompt took) in a file of its own. A port never set
// has the defaults.
struct PortPreferences {
    bool utf8 = false; // text as UTF-8; off: code page 437, a glyph per byte
    bool operator==(const PortPreferences&) const = default;
};

using PortPreferenceMap = std::map<std::string, PortPreferences>;
