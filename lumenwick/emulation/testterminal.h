#pragma once
// Test helper: a whole emulation with no window, its graphics layer at the size of 80 x 24
// cells of 10 x 19 pixels, and everything it sends out recorded.
#include "common/testevents.h"
#include "emulation/emulation.h"

#include <string>
#include <string_view>

struct TestTerminal {
    static constexpr int CellWidth = 10, CellHeight = 19;

    RecordedEvents events;
    Emulation emulation{&events};

    TestTerminal() { emulation.setGraphicsSize(ScreenColumns * CellWidth, ScreenRows * CellHeight); }

    Screen& screen() { return emulation.screen(); }
    const Screen& screen() const { return emulation.screen(); }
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
