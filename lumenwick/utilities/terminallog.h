#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// A copy of the displayed text in a file: printable ASCII, BS, TAB, LF and CR, as they
// came, and in UTF-8 the decoded characters in UTF-8. The file is open exactly while the log is active.
class TerminalLog {
public:
    TerminalLog() = default;
    ~TerminalLog() { close(); }
    TerminalLog(const TerminalLog&) = delete;
    TerminalLog& operator=(const TerminalLog&) = delete;

    // "LOG to file": create or empty the file, then log into it. False when it could not
    // be opened; the name is remembered either way for resume().
    bool start(const std::string& path);
    // "STOP logging", the terminal reset and exit.
    void close();
    // Appends to the file last chosen in this run; false when there is none or it cannot be
    // opened for appending (it is never created here: a removed log stays removed).
    bool resume();
    // One byte that character output handled; a full disk or a vanished file system ends
    // logging quietly and the terminal goes on.
    void write(uint8_t b);

    bool isActive() const { return m_file != nullptr; }
    const std::string& fileName() const { return m_fileName; }

private:
    std::string m_fileName;
    FILE* m_file = nullptr;
};
