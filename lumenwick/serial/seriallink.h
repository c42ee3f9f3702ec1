#pragma once
#include "serial/linkchannel.h"
#include "serial/portentry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <termios.h>

class NetConnect;

// Nineteen rates from 50 to 460800, and the kernel's standard rates above them up to 4000000.
bool isValidBaud(int32_t rate);
// The termios settings an open applies: raw, 8N1 unless asked otherwise, no flow
// control, reads that never wait.
termios serialSettings(int32_t baud, int dataBits = 8, int parity = 0, int stopBits = 1);

// The line to the board, open exactly while connected: a serial device (exclusive use, raw
// bytes both ways) or a port served over the network (tcp://, rfc2217://), each kind a
// channel of its own. A network port is connected in the background: while that runs the
// link is connecting, and fd() is readable once the outcome is known (finishConnect()).
// Failures close the link and are reported through the error handler with the text the
// user should read.
class SerialLink {
public:
    SerialLink();
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    void setErrorHandler(std::function<void(const std::string&)> handler) { m_onError = std::move(handler); }
    // Called whenever the link opens or closes, for whatever reason, before any error
    // handler: the owner watches the descriptor only while it is open.
    void setStateHandler(std::function<void()> handler) { m_onStateChange = std::move(handler); }

    // Closes what is open, then opens and configures the device. On success the port and
    // rate become the remembered ones and the time stamps start anew. For a network port
    // the connect begins: true while it runs.
    bool open(const std::string& port, int32_t baud, int dataBits = 8, int parity = 0, int stopBits = 1);
    // A network port connected again after it was lost, without a word to the user when it
    // fails; false when port is not one.
    bool reconnect(const std::string& port, int32_t baud);
    // A network connect is running: it ends in an open link, or a failure reported as an
    // open's (silent for a reconnect).
    bool isConnecting() const { return m_connect != nullptr; }
    // Called when fd() is readable while connecting.
    void finishConnect();
    // How long a network connect may take before it is given up.
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    // The same at 8N1 without a word to the user when it fails, for a device that is
    // followed back after a reset; error is the system's reason for a failure.
    bool reopen(const std::string& port, int32_t baud, int& error);
    // What the last failure reported through the error handler was.
    enum class Failure { Open, Read, Write };
    Failure lastFailure() const { return m_lastFailure; }
    void close();
    bool isConnected() const { return m_channel != nullptr; }
    // The descriptor to watch: the line's while connected, the connect's while connecting.
    int fd() const;
    // What kind of port is open (or being connected).
    PortKind kind() const { return m_kind; }
    // What the status line should say of the link, or nothing.
    std::string note() const { return m_channel ? m_channel->note() : std::string(); }
    // On the presence check's beat: a request the server leaves unanswered is given up.
    void tick();

    // Up to capacity bytes that are waiting, never blocking: the count, 0 when nothing
    // waits (or offline), -1 when the device failed (the link is then closed).
    int read(uint8_t* buffer, int capacity);
    // The bytes a read would give at once (0 offline).
    size_t waiting() const { return m_channel ? m_channel->waiting() : 0; }
    // Whether the line's descriptor gives its data as it is (a device's), so that it may
    // be read elsewhere; bytes read that way are told with received().
    bool plainBytes() const { return m_channel && m_channel->plainBytes(); }
    void received();
    // Bytes that went out (all, or what fitted while the device stopped taking them),
    // -1 when the device failed (the link is then closed). Nothing is sent offline.
    int write(const uint8_t* data, int size);
    // The same without waiting for room: what the line takes at once (a transfer, which
    // keeps the rest and is woken when the line has room).
    int writeNow(const uint8_t* data, int size);
    // A byte string goes out 255 bytes at most, the most any sender hands over at once;
    // what lies beyond is dropped.
    int write(std::string_view bytes)
    {
        const size_t size = bytes.size() < MaxStringSize ? bytes.size() : MaxStringSize;
        return write(reinterpret_cast<const uint8_t*>(bytes.data()), int(size));
    }
    static constexpr size_t MaxStringSize = 255;

    // Whoever wants to see the bytes that went out (a traffic view) hears of each write.
    void setSentTap(std::function<void(const uint8_t*, int)> tap) { m_sentTap = std::move(tap); }

    // DTR (TIOCM_DTR) and RTS (TIOCM_RTS) up or down, and a break; nothing offline. Each
    // false where the link has no such line to set (a raw TCP port).
    bool setModemLines(bool raise, int mask);
    // The line driver's own quarter second; false where the break must be held by hand.
    bool sendBreak();
    // A break held until it is taken off again, for a break of the user's own length.
    bool setBreak(bool on);
    // The modem lines as the device reports them (TIOCM_* bits); false when it cannot
    // (offline, or a device without them, such as a pseudo-terminal).
    bool modemLines(int& bits) const;
    // False when the connected device's path has gone (an adapter pulled out).
    bool devicePresent() const;
    // True when the line has hung up: it will give no byte again, whatever its path shows.
    bool hungUp() const;
    // A line that stays hung up ends as a failed read does: closed, with the read error.
    void failHungUp();

    const std::string& port() const { return m_port; }
    int32_t baud() const { return m_baud; }
    // The port and rate of the last open that succeeded, kept across runs by the settings.
    const std::string& lastPort() const { return m_lastPort; }
    int32_t lastBaud() const { return m_lastBaud; }
    void setLast(const std::string& port, int32_t baud)
    {
        m_lastPort = port;
        m_lastBaud = baud;
    }

    int64_t connectedAt() const { return m_connectedAt; }
    int64_t lastReceiveAt() const { return m_lastReceiveAt; }
    int64_t lastSendAt() const { return m_lastSendAt; }
    // The status line counts from program start until the first connect.
    void stampTimes(int64_t now) { m_connectedAt = m_lastReceiveAt = m_lastSendAt = now; }

private:
    int writeLine(const uint8_t* data, int size, bool mayWait);
    void closeDevice();
    void fail(Failure failure, const std::string& message);
    bool openDevice(const std::string& port, int32_t baud, int dataBits, int parity, int stopBits, bool report,
                    int& error);
    bool beginConnect(const PortEntry& entry, bool report);
    void opened(const std::string& port, int32_t baud);

    std::unique_ptr<LinkChannel> m_channel;
    std::unique_ptr<NetConnect> m_connect;
    PortKind m_kind = PortKind::Device;
    bool m_connectReports = false;
    int m_connectTimeoutMs = 10000;
    std::string m_port;
    int32_t m_baud = 0;
    std::string m_lastPort;
    int32_t m_lastBaud = 0;
    int64_t m_connectedAt = 0;
    int64_t m_lastReceiveAt = 0;
    int64_t m_lastSendAt = 0;
    bool m_reading = false;
    bool m_writing = false;
    Failure m_lastFailure = Failure::Open;
    std::function<void(const std::string&)> m_onError;
    std::function<void()> m_onStateChange;
    std::function<void(const uint8_t*, int)> m_sentTap;
};
