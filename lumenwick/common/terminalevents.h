#pragma once
#include <cstdint>
#include <string_view>

// What leaves the emulation: its owner implements this and decides what becomes of it
// (the link, the log, the bell, the diagnostics). Every member has a default that drops
// the event, so a listener overrides only what it cares about.
class TerminalEvents {
public:
    enum class Introducer { Escape, GraphicsCommand };

    virtual ~TerminalEvents() = default;

    // An answer for the device: cursor position report, layer size, ACK.
    virtual void reply(std::string_view) {}
    // A BEL reached the screen.
    virtual void bell() {}
    // A byte that character output showed or acted on (text, BS, TAB, LF, CR).
    virtual void displayed(uint8_t) {}
    // A run of printable text shown at once: the same as displayed() for each byte.
    virtual void displayedText(std::string_view text)
    {
        for (char c : text)
            displayed(uint8_t(c));
    }
    // A complete escape sequence or graphics command; the bytes after the introducer.
    virtual void sequenceAccepted(Introducer, std::string_view) {}
    virtual void sequenceRejected(Introducer, std::string_view) {}
};
