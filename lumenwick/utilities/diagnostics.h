#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Diagnostics on standard output: the blocks read from the device, or a PASS/FAIL line
// for every escape sequence and graphics command. Device bytes are always written in the
// dump's notation, never raw: raw bytes could drive the console the terminal was started from.
class Diagnostics {
public:
    enum class Mode { Off = 0, ReceivedData = 1, Sequences = 2 };

    explicit Diagnostics(FILE* out = stdout) : m_out(out) {}

    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }

    // A block read from the device, with the wall-clock time and the byte count.
    void receivedBlock(const uint8_t* data, int size);
    // marker is "<ESC>" or "<DLE>"; bytes are the rest of the sequence.
    void sequence(bool accepted, const char* marker, std::string_view bytes);

private:
    FILE* m_out;
    Mode m_mode = Mode::Off;
};

// Bytes in the dump's notation: A, <CR>, <ESC>, <C8> ...
std::string dumpNotation(const uint8_t* data, int size);
