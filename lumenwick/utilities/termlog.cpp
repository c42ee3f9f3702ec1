#include "utilities/termlog.h"

#include "shell/dialogs.h"

#include <fcntl.h>
#include <unistd.h>

TTerminalLog TerminalLog;

// The file is open exactly while the log is active.
static void CloseLogFile()
{
    TerminalLog.active = false;
    if (TerminalLog.file) {
        fclose(TerminalLog.file); // a failure here has nothing to tell the user
        TerminalLog.file = nullptr;
    }
}

static std::string WithoutDirectory(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void LogStart(const std::string& path)
{
    CloseLogFile();
    TerminalLog.fileName = path;
    TerminalLog.file = fopen(path.c_str(), "wb");
    if (!TerminalLog.file) {
        ShowMessage("\r      Could not open file:      \r      " + WithoutDirectory(path) + "      \r");
        return;
    }
    TerminalLog.active = true;
}

void LogStop() { CloseLogFile(); }

void LogToggle()
{
    if (TerminalLog.active) {
        CloseLogFile();
        return;
    }
    // Appending must not create the file: without O_CREAT a removed log stays removed.
    int fd = -1;
    if (!TerminalLog.fileName.empty())
        fd = open(TerminalLog.fileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        TerminalLog.file = fdopen(fd, "ab");
        if (!TerminalLog.file)
            close(fd);
    }
    if (!TerminalLog.file) {
        ShowMessage("\r      Failed to append to log file      \r");
        return;
    }
    TerminalLog.active = true;
}

static bool Loggable(uint8_t b) { return (b >= 32 && b <= 126) || b == 8 || b == 9 || b == 10 || b == 13; }

void LogByte(uint8_t b)
{
    if (!TerminalLog.active || !Loggable(b))
        return;
    // A full disk or a vanished file system ends logging quietly; the terminal goes on.
    if (fputc(b, TerminalLog.file) == EOF || (b == 13 && fflush(TerminalLog.file) != 0))
        CloseLogFile();
}

void LogCloseOnReset() { CloseLogFile(); }

void LogCloseAtExit() { CloseLogFile(); }
