#pragma once
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <string>

// What a log holds: the displayed text (printable ASCII, BS, TAB, LF and CR, as they came,
// and in UTF-8 the decoded characters in UTF-8); the same with each line led by its local
// time to the millisecond ("2026-12-18T09:15:02.481 "), to line it up with a trace or
// another log; or the line's bytes as they were received, whatever they were.
enum class LogForm : uint8_t { Shown, Timed, Raw };

// A log in a file, open exactly while the log is active.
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
    // Bytes as the line gave them: kept by a raw log, passed over by the others.
    void received(const uint8_t* data, size_t size);

    LogForm form() const { return m_form; }
    void setForm(LogForm form) { m_form = form; }

    bool isActive() const { return m_file != nullptr; }
    const std::string& fileName() const { return m_fileName; }

private:
    std::string m_fileName;
    FILE* m_file = nullptr;
    LogForm m_form = LogForm::Shown;
    bool m_lineStart = true; // the next byte begins a line: a timed log stamps it
};
