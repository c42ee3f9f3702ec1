#pragma once
// Test helper: the escape-sequence interpreter in front of the screen model, as the
// emulation joins them (less the graphics commands and ENQ, which the emulation adds),
// with everything they send out recorded.
#include "common/testevents.h"
#include "vt/screen.h"
#include "vt/vtparser.h"

#include <string>
#include <string_view>

struct TestTerminal {
    RecordedEvents events;
    Screen model{&events};
    VtParser parser{model, &events};

    Screen& screen() { return model; }
    const Screen& screen() const { return model; }
    uint16_t mouseMode() const { return parser.mouseMode(); }
    void feed(std::string_view bytes)
    {
        for (char c : bytes) {
            ByteChunk out;
            parser.feed(uint8_t(c), out);
            for (int i = 0; i < out.size; ++i)
                model.putChar(out.data[i]);
        }
    }
    // Character output alone, as a key typed while offline is shown.
    void show(uint8_t b) { model.putChar(b); }

    // A screen row (1-based) without its trailing blanks.
    std::string rowText(int row) const
    {
        std::string s = model.rowText(row);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};
