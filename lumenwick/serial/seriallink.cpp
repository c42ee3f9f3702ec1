/*
 * Opens, reads, writes and closes one line to a board, either a serial device or a network port. A
 * device is opened, locked and configured within a single call, while a network port passes
 * through a NetConnect first and becomes a channel in finishConnect(). Once a channel exists, I/O
 * and modem line calls go through it and answer 0 or false when there is none. Failures meant for
 * the user go through fail(), which closes the link before it calls the error handler, so that a
 * handler running timers finds the link offline.
 */
#include "serial/seriallink.h"

#include "common/clock.h"
#include "serial/devicechannel.h"
#include "serial/netconnect.h"
#include "serial/networkchannel.h"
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

// A rate that is not in the table gets B38400 instead of an error, so 14400 would run at 38400.
// Callers that must refuse such a rate ask isValidBaud() first.
speed_t speedCode(int32_t rate)
{
    for (const auto& s : SpeedTable)
        if (s.rate == rate)
            return s.code;
    return B38400;
}

std::string framed(const std::string& text) { return "      " + text + "      \r"; }

} // namespace

bool isValidBaud(int32_t rate)
{
    for (const auto& s : SpeedTable)
        if (s.rate == rate)
            return true;
    return false;
}

// Values outside the known ones fall back to 8N1: 9 data bits give CS8, parity 3 gives none, and
// any stop bit count but 2 gives one. Parity 1 is odd and 2 is even, so 7, 2, 2 becomes CS7 |
// PARENB | CSTOPB.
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

SerialLink::SerialLink() = default;

SerialLink::~SerialLink()
{
    m_onStateChange = nullptr; // the owner may be going too
    closeDevice();
}

// The state handler runs last, when every field already shows the link as offline, and only if
// something was open or connecting. Calling this on a closed link is therefore silent.
void SerialLink::closeDevice()
{
    const bool wasOpen = m_channel || m_connect;
    m_channel.reset();
    m_connect.reset(); // a connect still running ends on its own
    m_port.clear();
    m_baud = 0;
    m_kind = PortKind::Device;
    if (wasOpen && m_onStateChange)
        m_onStateChange();
}

// The message must not live in the channel or the connect, because closeDevice() destroys both
// before the handler reads it.
void SerialLink::fail(Failure failure, const std::string& message)
{
    closeDevice();
    m_lastFailure = failure;
    if (m_onError)
        m_onError(message);
}

int SerialLink::fd() const
{
    if (m_channel)
        return m_channel->fd();
    return m_connect ? m_connect->fd() : -1;
}

bool SerialLink::open(const std::string& port, int32_t baud, int dataBits, int parity, int stopBits)
{
    if (portKind(port) != PortKind::Device) {
        closeDevice();
        std::optional<PortEntry> entry = parsePortEntry(port);
        // The text must match the parsed entry's own port exactly; an entry that parses but is
        // spelled differently is refused like one that does not parse.
        if (!entry || entry->port != port) {
            fail(Failure::Open, "\r" + framed("Failed to open " + port));
            return false;
        }
        if (entry->kind == PortKind::Rfc2217)
            entry->baud = baud;
        return beginConnect(*entry, true);
    }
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
        // Set before any handler runs. The message is also built before fail() closes the link.
        error = reason;
        if (report) {
            fail(Failure::Open, message());
        } else {
            // The error handler is taken out while fail() runs, so the link closes and
            // m_lastFailure is set without a word to the user. The state handler still hears of a
            // close.
            const auto handler = std::move(m_onError);
            m_onError = nullptr;
            fail(Failure::Open, std::string());
            m_onError = handler;
        }
        return false;
    };

    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        // Saved at once, since later calls may overwrite errno.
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
    // From here the channel owns the descriptor, so the failure paths below close it through
    // closeDevice() and need no ::close() of their own.
    m_channel = std::make_unique<DeviceChannel>(fd, port);
    ioctl(fd, TIOCEXCL);
    const termios t = serialSettings(baud, dataBits, parity, stopBits);
    // Besides dropping bytes queued before the open, this turns away what is no terminal: a plain
    // file or /dev/null can be opened and locked but does not take the flush request.
    if (ioctl(fd, TCFLSH, TCIOFLUSH) != 0)
        return failed(errno, [&] { return portMessage("Failed to flush"); });
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        return failed(errno, [&] { return portMessage("Failed to configure"); });
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    opened(port, baud);
    return true;
}

// Reached only on success, so a failed open leaves the remembered port and rate alone. The fields
// are set before the state handler, which may read them.
void SerialLink::opened(const std::string& port, int32_t baud)
{
    stampTimes(nowMs());
    m_port = m_lastPort = port;
    m_baud = m_lastBaud = baud;
    if (m_onStateChange)
        m_onStateChange();
}

bool SerialLink::reconnect(const std::string& port, int32_t baud)
{
    std::optional<PortEntry> entry = parsePortEntry(port);
    if (!entry || entry->kind == PortKind::Device)
        return false;
    if (entry->kind == PortKind::Rfc2217)
        entry->baud = baud;
    closeDevice();
    return beginConnect(*entry, false);
}

// Expects closeDevice() to have run, as that resets the kind, port and rate set here. True means
// only that the connect has begun; the remembered port and the time stamps wait for
// finishConnect().
bool SerialLink::beginConnect(const PortEntry& entry, bool report)
{
    m_connect = std::make_unique<NetConnect>(entry.host, entry.service, m_connectTimeoutMs);
    m_connectReports = report;
    m_kind = entry.kind;
    // Known while it connects, so that the caption can say to what.
    m_port = entry.port;
    m_baud = entry.baud;
    if (m_onStateChange)
        m_onStateChange();
    return true;
}

void SerialLink::finishConnect()
{
    if (!m_connect || !m_connect->done())
        return;
    const int socket = m_connect->take();
    // Copied because closing the link clears m_port, and the failure message still needs it.
    const std::string port = m_port;
    const int32_t baud = m_baud;
    if (socket < 0) {
        const std::string why = m_connect->failure();
        if (m_connectReports) {
            fail(Failure::Open, "\r" + framed("Cannot connect to " + port) + "\r" + framed(why));
        } else {
            // Done by hand instead of through fail(), which would call the error handler.
            m_lastFailure = Failure::Open;
            closeDevice();
        }
        return;
    }
    const PortKind kind = m_kind;
    // Dropped before the channel is made, so the link never counts as connecting and connected at
    // once.
    m_connect.reset();
    m_channel = std::make_unique<NetworkChannel>(
        socket, kind == PortKind::Rfc2217 ? NetworkChannel::Protocol::Rfc2217 : NetworkChannel::Protocol::Raw, baud,
        port);
    opened(port, baud);
}

void SerialLink::tick()
{
    if (m_channel)
        m_channel->tick(nowMs());
}

void SerialLink::close() { closeDevice(); }

void SerialLink::received() { m_lastReceiveAt = nowMs(); }

int SerialLink::read(uint8_t* buffer, int capacity)
{
    // A read that arrives while another is inside the channel gets 0, as if nothing were waiting.
    if (m_reading || !m_channel)
        return 0;
    m_reading = true;
    // A negative capacity becomes 0 here; cast directly to size_t it would turn into a huge
    // length.
    const long n = m_channel->read(buffer, size_t(std::max(capacity, 0)));
    m_reading = false;
    if (n < 0) {
        // Copied out first, since fail() destroys the channel. The handler may also open the link
        // again, so nothing after it touches m_channel.
        const std::string why = m_channel->failureText();
        fail(Failure::Read, why);
        return -1;
    }
    if (n > 0)
        m_lastReceiveAt = nowMs();
    return int(n);
}

int SerialLink::write(const uint8_t* data, int size) { return writeLine(data, size, true); }

int SerialLink::writeNow(const uint8_t* data, int size) { return writeLine(data, size, false); }

// A result of 0 can mean offline, an empty write, a full line or a write already in progress. If
// 250 of 400 bytes fit, 250 is returned, the tap sees just those 250, and the rest stays with the
// caller.
int SerialLink::writeLine(const uint8_t* data, int size, bool mayWait)
{
    if (m_writing || !m_channel)
        return 0;
    m_writing = true;
    const long n = size > 0 ? m_channel->write(data, size_t(size), mayWait) : 0;
    m_writing = false;
    if (n < 0) {
        const std::string why = m_channel->failureText();
        fail(Failure::Write, why);
        return -1;
    }
    if (n > 0) {
        m_lastSendAt = nowMs();
        if (m_sentTap)
            m_sentTap(data, int(n));
    }
    return int(n);
}

bool SerialLink::setModemLines(bool raise, int mask) { return m_channel && m_channel->setModemLines(raise, mask); }

bool SerialLink::sendBreak() { return m_channel && m_channel->sendBreak(); }

bool SerialLink::setBreak(bool on) { return m_channel && m_channel->setBreak(on); }

bool SerialLink::modemLines(int& bits) const { return m_channel && m_channel->modemLines(bits); }

// Offline counts as present, so a presence check finds nothing missing when no device is open.
bool SerialLink::devicePresent() const { return !m_channel || m_channel->present(); }

bool SerialLink::hungUp() const { return m_channel && m_channel->hungUp(); }

// Does not ask hungUp() itself: the caller decides how long a hang-up must last. A connect still
// in progress is left alone.
void SerialLink::failHungUp()
{
    if (m_channel)
        fail(Failure::Read, "\r      Error reading data from comm port      \r");
}
