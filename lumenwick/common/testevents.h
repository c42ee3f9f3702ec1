#pragma once
// Test helper: everything that leaves the emulation, recorded.
#include "common/terminalevents.h"

#include <string>
#include <string_view>
#include <vector>

struct RecordedEvents : TerminalEvents {
    std::string replies;        // every reply, one after the other
    int bells = 0;
    std::string shown;          // what character output handed on for the log
    std::vector<std::string> accepted, rejected; // "<ESC>..." or "<DLE>..." and the bytes

    void reply(std::string_view bytes) override { replies += bytes; }
    void bell() override { ++bells; }
    void displayed(uint8_t b) override { shown += char(b); }
    void sequenceAccepted(Introducer i, std::string_view bytes) override { accepted.push_back(label(i) + std::string(bytes)); }
    void sequenceRejected(Introducer i, std::string_view bytes) override { rejected.push_back(label(i) + std::string(bytes)); }

    static std::string label(Introducer i) { return i == Introducer::Escape ? "<ESC>" : "<DLE>"; }
};
