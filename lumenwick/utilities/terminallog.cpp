#include "utilities/terminallog.h"

#include <fcntl.h>
#include <unistd.h>

void TerminalLog::close()
{
    if (m_file) {
        fclose(m_file); // a failure here has nothing to tell the user
        m_file = nullptr;
    }
}

bool TerminalLog::start(const std::string& path)
{
    close();
    m_fileName = path;
    m_file = fopen(path.c_str(), "wb");
    return m_file != nullptr;
}

bool TerminalLog::resume()
{
    close();
    const int fd = m_fileName.empty() ? -1 : open(m_fileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        m_file = fdopen(fd, "ab");
        if (!m_file)
            ::close(fd);
    }
    return m_file != nullptr;
}

// Bytes from 0x80 up come only as the UTF-8 of decoded text: code page 437 glyphs are not logged.
static bool loggable(uint8_t b) { return (b >= 32 && b != 127) || b == 8 || b == 9 || b == 10 || b == 13; }

void TerminalLog::write(uint8_t b)
{
    if (!m_file || !loggable(b))
        return;
    // Each line is pushed out at its CR, so the file can be followed while it grows.
    if (fputc(b, m_file) == EOF || (b == 13 && fflush(m_file) != 0))
        close();
}
