#pragma once
#include "serial/linkchannel.h"

#include <string>

// A serial device node, open: raw bytes both ways, the modem lines by ioctl.
class DeviceChannel : public LinkChannel {
public:
    // Takes the open, configured descriptor of the node at path.
    DeviceChannel(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~DeviceChannel() override;

    int fd() const override { return m_fd; }
    long read(uint8_t* buffer, size_t capacity) override;
    size_t waiting() const override;
    bool plainBytes() const override { return true; }
    long write(const uint8_t* data, size_t size, bool mayWait = true) override;
    std::string failureText() const override;
    bool setModemLines(bool raise, int mask) override;
    bool sendBreak() override;
    bool setBreak(bool on) override;
    bool modemLines(int& bits) const override;
    bool present() const override;
    bool hungUp() const override;

private:
    int m_fd;
    std::string m_path;
    bool m_lineStuck = false;
    bool m_writeFailed = false;
};

// Writes what fits within a quarter second to a descriptor that does not block, and not at
// all while the line was still full at the end of the previous write (stuck says so) or
// when the writer may not wait: the count written, -1 on an error.
long writeWithin(int fd, const uint8_t* data, size_t size, bool& stuck, bool mayWait = true);
