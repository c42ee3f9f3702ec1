#include "serial/seriallink.h"

#include "common/clock.h"
#include "serial/openfailure.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const struct {
    int32_t rate;
    speed_t code;
} SpeedTable[] = {
    {50, B50},       {75, B75},       {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},     {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
    // The kernel's standard rates above those: fast consoles (921600, 1500000) and modules.
    {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
};

speed_t speedCode(int32_t rate)
{
    for (const auto& s : SpeedTable)
        if (s.rate == rate)
            return s.code;
    return B38400;
}

// A device that stops taking bytes (a board hung behind its USB bridge, a program on a
// pseudo-terminal that no longer reads) must not hold the whole window in a blocked
// write. The descriptor therefore does not block: a write waits for room at most this
// long, and not at all while the line was still full at the end of the previous write.
constexpr int WriteWaitMs = 250;


} // namespace

bool isValidBaud(int32_t rate)
{
    for (const auto& s : SpeedTable)
        if (s.rate == rate)
            return true;
    return false;
}

termios serialSettings(int32_t baud, int dataBits, int parity, int stopBits)
{
    termios t;
    memset(&t, 0, sizeof t);
    const speed_t speed = speedCode(baud);
    tcflag_t size = CS8;
    if (dataBits == 5)
        size = CS5;
    else if (dataBits == 6)
        size = CS6;
    else if (dataBits == 7)
        size = CS7;
    tcflag_t par = 0;
    if (parity == 1)
        par = PARENB | PARODD;
    else if (parity == 2)
        par = PARENB;
    t.c_cflag = speed | CREAD | CLOCAL | size | par | (stopBits == 2 ? CSTOPB : 0);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    // Everything else stays zero: raw bytes both ways, and VMIN = VTIME = 0 so a read
    // never waits.
    return t;
}

SerialLink::~SerialLink()
{
    m_onStateChange = nullptr; // the owner may be going too
    closeDevice();
}

void SerialLink::closeDevice()
{
    const bool wasOpen = m_fd >= 0;
    if (wasOpen) {
        // A pseudo-terminal keeps the exclusive flag after the last close while its
        // other side stays open, so without this a user could not reconnect to it.
        ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
    }
    m_fd = -1;
    m_port.clear();
    m_baud = 0;
    if (wasOpen && m_onStateChange)
        m_onStateChange();
}

void SerialLink::fail(Failure failure, const std::string& message)
{
    closeDevice();
    m_lastFailure = failure;
    if (m_onError)
        m_onError(message);
}

bool SerialLink::open(const std::string& port, int32_t baud, int dataBits, int parity, int stopBits)
{
    int error = 0;
    return openDevice(port, baud, dataBits, parity, stopBits, true, error);
}

bool SerialLink::reopen(const std::string& port, int32_t baud, int& error)
{
    return openDevice(port, baud, 8, 0, 1, false, error);
}

bool SerialLink::openDevice(const std::string& port, int32_t baud, int dataBits, int parity, int stopBits, bool report,
                            int& error)
{
    closeDevice();
    auto portMessage = [&](const char* what) { return std::string("\r      ") + what + " " + port + "      \r"; };
    // The system's reason is taken before the message is made: making it reads files too
    // (the holders of a busy port are looked for in every process). A silent retry needs
    // no message, so it is made only for a failure that is told.
    auto failed = [&](int reason, const std::function<std::string()>& message) {
        error = reason;
        if (report) {
            fail(Failure::Open, message());
        } else {
            const auto handler = std::move(m_onError);
            m_onError = nullptr;
            fail(Failure::Open, std::string());
            m_onError = handler;
        }
        return false;
    };

    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        const int reason = errno;
        return failed(reason, [&] { return openFailureBox(port, reason); });
    }
    // The lock serial libraries take for exclusive use: it holds also where the kernel's
    // exclusive mode does not (for root), and ours keeps them away in turn. The holder is
    // looked for once this descriptor is closed, so that it does not name us.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return failed(EBUSY, [&] { return openFailureBox(port, EBUSY); });
    }
    m_fd = fd;
    ioctl(fd, TIOCEXCL);
    const termios t = serialSettings(baud, dataBits, parity, stopBits);
    if (ioctl(fd, TCFLSH, TCIOFLUSH) != 0)
        return failed(errno, [&] { return portMessage("Failed to flush"); });
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        return failed(errno, [&] { return portMessage("Failed to configure"); });
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_lineStuck = false;
    stampTimes(nowMs());
    m_port = m_lastPort = port;
    m_baud = m_lastBaud = baud;
    if (m_onStateChange)
        m_onStateChange();
    return true;
}

void SerialLink::close() { closeDevice(); }

int SerialLink::read(uint8_t* buffer, int capacity)
{
    if (m_reading || m_fd < 0)
        return 0;
    m_reading = true;
    ssize_t n;
    // A signal arriving during the read is not a broken device.
    do
        n = ::read(m_fd, buffer, size_t(std::max(capacity, 0)));
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN)
        n = 0; // nothing waiting on a descriptor that does not block
    m_reading = false;
    if (n < 0) {
        fail(Failure::Read, "\r      Error reading data from comm port      \r");
        return -1;
    }
    if (n > 0)
        m_lastReceiveAt = nowMs();
    return int(n);
}

long SerialLink::writeWithin(const uint8_t* data, size_t size)
{
    // The machine's own clock: the wait is real time whatever the program's clock says.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_lineStuck ? 0 : WriteWaitMs);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{m_fd, POLLOUT, 0};
        poll(&p, 1, int(left)); // a signal or an error shows in the next write
    }
    m_lineStuck = done < size;
    return long(done);
}

int SerialLink::write(const uint8_t* data, int size)
{
    if (m_writing || m_fd < 0)
        return 0;
    m_writing = true;
    const long n = size > 0 ? writeWithin(data, size_t(size)) : 0;
    m_writing = false;
    if (n < 0) {
        fail(Failure::Write, "\r      Error writing data to comm port      \r");
        return -1;
    }
    if (n > 0) {
        m_lastSendAt = nowMs();
        if (m_sentTap)
            m_sentTap(data, int(n));
    }
    return int(n);
}

void SerialLink::setModemLines(bool raise, int mask)
{
    if (m_fd >= 0)
        ioctl(m_fd, raise ? TIOCMBIS : TIOCMBIC, &mask);
}

void SerialLink::sendBreak()
{
    if (m_fd >= 0)
        ioctl(m_fd, TCSBRK, 0);
}

void SerialLink::setBreak(bool on)
{
    if (m_fd >= 0)
        ioctl(m_fd, on ? TIOCSBRK : TIOCCBRK);
}

bool SerialLink::modemLines(int& bits) const { return m_fd >= 0 && ioctl(m_fd, TIOCMGET, &bits) == 0; }

bool SerialLink::devicePresent() const { return m_fd < 0 || access(m_port.c_str(), F_OK) == 0; }

bool SerialLink::hungUp() const
{
    if (m_fd < 0)
        return false;
    // A hung-up terminal reports the hang-up to poll for ever, and its reads give nothing.
    pollfd p{m_fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void SerialLink::failHungUp()
{
    if (m_fd >= 0)
        fail(Failure::Read, "\r      Error reading data from comm port      \r");
}
