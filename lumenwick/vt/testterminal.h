#pragma once
// Test helpers: an emulation with no window, its text layer in the default font at the
// 10 x 19 pixel cell the tests draw their expectations for, and everything it sends out
// recorded.
#include "common/terminalevents.h"
#include "vt/emulation.h"
#include "vt/glyphs.h"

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

struct TestTerminal {
    static constexpr int CellWidth = 10, CellHeight = 19;

    RecordedEvents events;
    Emulation emulation{&events};

    TestTerminal() { emulation.setFont(defaultScreenFont(), QSize(CellWidth, CellHeight)); }

    Screen& screen() { return emulation.screen(); }
    GraphicsLayer& graphics() { return emulation.graphics(); }
    void feed(std::string_view bytes) { emulation.receive(bytes); }

    // A screen row (1-based) without its trailing blanks.
    std::string rowText(int row) const
    {
        std::string s = emulation.screen().rowText(row);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};
