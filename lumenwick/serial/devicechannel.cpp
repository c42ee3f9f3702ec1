#include "serial/devicechannel.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// A device that stops taking bytes (a board hung behind its USB bridge, a program on a
// pseudo-terminal that no longer reads) must not hold the whole window in a blocked
// write. The descriptor therefore does not block: a write waits for room at most this
// long, and not at all while the line was still full at the end of the previous write.
constexpr int WriteWaitMs = 250;

} // namespace

long writeWithin(int fd, const uint8_t* data, size_t size, bool& stuck, bool mayWait)
{
    // The machine's own clock: the wait is real time whatever the program's clock says.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(stuck || !mayWait ? 0 : WriteWaitMs);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, int(left)); // a signal or an error shows in the next write
    }
    if (mayWait)
        stuck = done < size;
    return long(done);
}

DeviceChannel::~DeviceChannel()
{
    // A pseudo-terminal keeps the exclusive flag after the last close while its other side
    // stays open, so without this a user could not reconnect to it.
    ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
}

size_t DeviceChannel::waiting() const
{
    int n = 0;
    return ioctl(m_fd, FIONREAD, &n) == 0 && n > 0 ? size_t(n) : 0;
}

long DeviceChannel::read(uint8_t* buffer, size_t capacity)
{
    ssize_t n;
    // A signal arriving during the read is not a broken device.
    do
        n = ::read(m_fd, buffer, capacity);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN)
        return 0; // nothing waiting on a descriptor that does not block
    m_writeFailed = false;
    return long(n < 0 ? -1 : n);
}

long DeviceChannel::write(const uint8_t* data, size_t size, bool mayWait)
{
    const long n = writeWithin(m_fd, data, size, m_lineStuck, mayWait);
    m_writeFailed = n < 0;
    return n;
}

std::string DeviceChannel::failureText() const
{
    return m_writeFailed ? "\r      Error writing data to comm port      \r"
                         : "\r      Error reading data from comm port      \r";
}

bool DeviceChannel::setModemLines(bool raise, int mask)
{
    ioctl(m_fd, raise ? TIOCMBIS : TIOCMBIC, &mask);
    return true;
}

bool DeviceChannel::sendBreak()
{
    ioctl(m_fd, TCSBRK, 0);
    return true;
}

bool DeviceChannel::setBreak(bool on)
{
    ioctl(m_fd, on ? TIOCSBRK : TIOCCBRK);
    return true;
}

bool DeviceChannel::modemLines(int& bits) const { return ioctl(m_fd, TIOCMGET, &bits) == 0; }

bool DeviceChannel::present() const { return access(m_path.c_str(), F_OK) == 0; }

bool DeviceChannel::hungUp() const
{
    // A hung-up terminal reports the hang-up to poll for ever, and its reads give nothing.
    pollfd p{m_fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}
