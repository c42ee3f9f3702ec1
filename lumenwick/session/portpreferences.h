#pragma once
#include "common/lineend.h"
#include "utilities/terminallog.h"

#include <map>
#include <string>

// What belongs to a board rather than to the terminal, remembered for each port entry
// (the path, or whatever the CONNECT prompt took) in a file of its own. A port never set
// has the defaults, which are the terminal's behaviour without any of these.
struct PortPreferences {
    bool utf8 = false;         // text as UTF-8; off: code page 437, a glyph per byte
    bool lfNewLine = false;    // a received LF alone also returns to column 1
    LineEnd enter = LineEnd::Cr; // what Enter and a paste's line ends send
    bool localEcho = false;    // what is typed and pasted is shown as if the board echoed it
    LogForm log = LogForm::Shown;
    bool modemLines = false;   // the status line shows the modem lines
    int breakMs = 0;           // the break's length; 0: the line driver's own (a quarter second)
    bool operator==(const PortPreferences&) const = default;
};

using PortPreferenceMap = std::map<std::string, PortPreferences>;
