#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// One kind of link's own end, open: a device node, or a connection to a server that
// serves a port. The link (SerialLink) keeps what all kinds share (the port's name and
// rate, the times, who hears of failures) and hands the line's work to its channel.
class LinkChannel {
public:
    virtual ~LinkChannel() = default;

    // The descriptor that is readable when the line has something.
    virtual int fd() const = 0;
    // Up to capacity bytes of the line's data, never blocking: the count, 0 when nothing
    // waits, -1 when the line failed (failureText() says why).
    virtual long read(uint8_t* buffer, size_t capacity) = 0;
    // The bytes a read would give at once. A terminal's read that finds its buffer empty
    // waits for the kernel to hand on what is on its way, so a flood is read while this
    // says there is more, and parsed while the kernel hands on the next.
    virtual size_t waiting() const = 0;
    // Whether the descriptor's bytes are the line's data as they are, for any reader to
    // take (a device node's); a network port's carry its protocol.
    virtual bool plainBytes() const { return false; }
    // Bytes taken for the line (all, or what fitted while it stopped taking them), -1 when
    // it failed. With mayWait false, only what the line takes at once.
    virtual long write(const uint8_t* data, size_t size, bool mayWait = true) = 0;
    // What the user reads when read or write gave -1.
    virtual std::string failureText() const = 0;

    // DTR and RTS, the break, the modem lines; each false where this kind of link has no
    // such thing to set or report.
    virtual bool setModemLines(bool raise, int mask) = 0;
    // The line driver's own quarter-second break; false where the break must be held and
    // taken off by hand (setBreak).
    virtual bool sendBreak() = 0;
    virtual bool setBreak(bool on) = 0;
    virtual bool modemLines(int& bits) const = 0;

    // False when the line is known to have gone (a device's path removed).
    virtual bool present() const = 0;
    // True when the line has hung up: it will give no byte again.
    virtual bool hungUp() const = 0;
    // On the presence check's beat: what waits for an answer too long is given up.
    virtual void tick(int64_t /*now*/) {}
    // What the status line should say of the link, briefly ("settings not ours", "no
    // answer: DTR down"), or nothing.
    virtual std::string note() const { return {}; }
};
