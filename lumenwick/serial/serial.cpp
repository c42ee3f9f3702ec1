#include "serial/serial.h"

#include "shell/clock.h"
#include "shell/dialogs.h"
#include "utilities/diagnostics.h"
#include "vt/vtinterp.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

TLinkState LinkState = Offline;
int SerialHandle = -1;
bool ReadBusy = false;
bool WriteBusy = false;
std::string LinkPort;
int32_t LinkBaud = 0;
std::string LastPort;
int32_t LastBaud = 0;
int64_t LastRxTime = 0;
int64_t LastTxTime = 0;
int64_t ConnectTime = 0;

static const struct {
    int32_t rate;
    speed_t code;
} SpeedTable[] = {
    {50, B50},       {75, B75},       {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},     {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
};

bool IsValidBaud(int32_t rate)
{
    for (const auto& s : SpeedTable)
        if (s.rate == rate)
            return true;
    return false;
}

speed_t SpeedCode(int32_t rate)
{
    for (const auto& s : SpeedTable)
        if (s.rate == rate)
            return s.code;
    return B38400;
}

termios SerialSettings(int32_t baud, int dataBits, int parity, int stopBits)
{
    termios t;
    memset(&t, 0, sizeof t);
    const speed_t speed = SpeedCode(baud);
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

static void CloseHandle()
{
    if (SerialHandle >= 0) {
        // A pseudo-terminal keeps the exclusive flag after the last close while its
        // other side stays open, so without this a user could not reconnect to it.
        ioctl(SerialHandle, TIOCNXCL);
        close(SerialHandle);
    }
    SerialHandle = -1;
}

static void PortMessage(const char* what, const std::string& port)
{
    ShowMessage(std::string("\r      ") + what + " " + port + "      " + "\r");
}

// A device that stops taking bytes (a board hung behind its USB bridge, a program on a
// pseudo-terminal that no longer reads) would hold the whole window in a blocked write.
// The descriptor therefore does not block: a write waits for room at most WriteWaitMs,
// and not at all while the line was still full at the end of the previous write. What
// did not fit is lost, as with any partial write.
static const int WriteWaitMs = 250;
static bool LineStuck = false;

static ssize_t WriteWithin(int fd, const uint8_t* data, size_t len)
{
    // The machine's own clock: the wait is real time whatever the program's clock says.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(LineStuck ? 0 : WriteWaitMs);
    size_t done = 0;
    while (done < len) {
        const ssize_t n = write(fd, data + done, len - done);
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
    LineStuck = done < len;
    return ssize_t(done);
}

void SerialOpen(const std::string& port, int32_t baud, int dataBits, int parity, int stopBits)
{
    const bool wasConnected = LinkState == Connected;
    LinkState = Offline;
    if (wasConnected)
        CloseHandle();

    SerialHandle = open(port.c_str(), O_RDWR | O_NOCTTY);
    if (SerialHandle < 0) {
        PortMessage("Failed to open", port);
        return;
    }
    ioctl(SerialHandle, TIOCEXCL);
    termios t = SerialSettings(baud, dataBits, parity, stopBits);
    if (ioctl(SerialHandle, TCFLSH, TCIOFLUSH) != 0) {
        CloseHandle();
        PortMessage("Failed to flush", port);
        return;
    }
    if (tcsetattr(SerialHandle, TCSANOW, &t) != 0) {
        CloseHandle();
        PortMessage("Failed to configure", port);
        return;
    }
    // Writes must not wait for a device that has stopped taking bytes: see WriteWithin.
    fcntl(SerialHandle, F_SETFL, fcntl(SerialHandle, F_GETFL) | O_NONBLOCK);
    LineStuck = false;
    const int64_t now = NowMs();
    LastRxTime = LastTxTime = LastVtTime = ConnectTime = now;
    LinkPort = LastPort = port;
    LinkBaud = LastBaud = baud;
    LinkState = Connected;
}

bool SerialRead(TByteStr& chunk)
{
    if (ReadBusy || LinkState != Connected)
        return false;
    ReadBusy = true;
    bool result = false;
    ssize_t n;
    // A signal arriving during the read is not a broken device.
    do
        n = read(SerialHandle, chunk.data, 250);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN)
        n = 0; // nothing waiting on a descriptor that does not block
    if (n < 0) {
        LinkState = Offline;
        CloseHandle();
        ShowMessage("\r      Error reading data from comm port      \r");
    } else if (n > 0) {
        chunk.len = int(n);
        LastRxTime = NowMs();
        if (DiagnosticsMode == 1)
            DumpRxBlock(chunk.data, chunk.len);
        result = true;
    }
    ReadBusy = false;
    return result;
}

bool SerialWrite(const uint8_t* data, int len)
{
    if (WriteBusy || LinkState != Connected)
        return false;
    WriteBusy = true;
    bool result = false;
    const ssize_t n = len > 0 ? WriteWithin(SerialHandle, data, size_t(len)) : 0;
    if (n < 0) {
        LinkState = Offline;
        CloseHandle();
        ShowMessage("\r      Error writing data to comm port      \r");
    } else if (n > 0) {
        LastTxTime = NowMs();
        result = true;
    }
    WriteBusy = false;
    return result;
}

bool SerialWrite(const TByteStr& data) { return SerialWrite(data.data, data.len); }

bool SerialWrite(std::string_view data)
{
    return SerialWrite(reinterpret_cast<const uint8_t*>(data.data()), int(data.size() > 255 ? 255 : data.size()));
}

void SerialClose()
{
    LinkState = Offline;
    CloseHandle();
}

void SerialModemLines(bool raise, int mask)
{
    if (LinkState == Connected)
        ioctl(SerialHandle, raise ? TIOCMBIS : TIOCMBIC, &mask);
}

void SerialBreak()
{
    if (LinkState == Connected)
        ioctl(SerialHandle, TCSBRK, 0);
}

void ResetSerialState()
{
    CloseHandle();
    LinkState = Offline;
    ReadBusy = WriteBusy = false;
    LinkPort.clear();
    LinkBaud = 0;
    LastPort.clear();
    LastBaud = 0;
    LastRxTime = LastTxTime = ConnectTime = 0;
}
