#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct TTerminalLog {
    std::string fileName; // the last file chosen with "LOG to file" in this run
    FILE* file = nullptr;
    bool active = false;
};
extern TTerminalLog TerminalLog;

// "LOG to file" after the dialog: create or truncate, then log. Shows its message on failure.
void LogStart(const std::string& path);
// "STOP logging".
void LogStop();
// The log hotkey: stop, or reopen the last file for appending.
void LogToggle();
// Character output hands every byte it handles to the log.
void LogByte(uint8_t b);
void LogCloseOnReset();
void LogCloseAtExit();
