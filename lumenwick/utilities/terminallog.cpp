#include "utilities/terminallog.h"

#include "common/clock.h"

#include <ctime>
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
    m_lineStart = true;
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
    m_lineStart = true;
    return m_file != nullptr;
}

// Bytes from 0x80 up come only as the UTF-8 of decoded text: code page 437 glyphs are not logged.
static bool loggable(uint8_t b) { return (b >= 32 && b != 127) || b == 8 || b == 9 || b == 10 || b == 13; }

namespace {

// "2026-12-18T09:15:02.481 ": the wall clock's local time, as ISO 8601 writes it.
bool writeTime(FILE* file)
{
    const int64_t ms = wallClockMs();
    const time_t seconds = time_t(ms / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const size_t n = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return n > 0 && fprintf(file, "%s.%03d ", text, int(ms % 1000)) > 0;
}

} // namespace

void TerminalLog::write(uint8_t b)
{
    if (!m_file || m_form == LogForm::Raw || !loggable(b))
        return;
    if (m_form == LogForm::Timed && m_lineStart && !writeTime(m_file)) {
        close();
        return;
    }
    m_lineStart = b == 10;
    // Each line is pushed out at its CR, so the file can be followed while it grows.
    if (fputc(b, m_file) == EOF || (b == 13 && fflush(m_file) != 0))
        close();
}

void TerminalLog::received(const uint8_t* data, size_t size)
{
    if (!m_file || m_form != LogForm::Raw || size == 0)
        return;
    if (fwrite(data, 1, size, m_file) != size || fflush(m_file) != 0)
        close();
}
