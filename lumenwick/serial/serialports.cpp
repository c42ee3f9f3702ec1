#include "serial/serialports.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace {

bool isSerialCoreDriver(const std::string& driver) { return driver == "serial8250" || driver == "port"; }

// "01" as 1; the interface number is shown only when it tells ports of one device apart.
int interfaceOf(const std::string& hex)
{
    try {
        return hex.empty() ? 0 : std::stoi(hex, nullptr, 16);
    } catch (...) {
        return 0;
    }
}

} // namespace

std::optional<int> probeUartType(const std::string& node)
{
    // Never O_CREAT: the node may vanish between the listing and the open. Without
    // O_NONBLOCK a port that waits for its carrier would hold the caller.
    const int fd = open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    serial_struct info{};
    const bool answered = ioctl(fd, TIOCGSERIAL, &info) == 0;
    close(fd);
    if (!answered)
        return std::nullopt;
    return info.type;
}

std::string describePort(const TtyDevice& tty)
{
    const DeviceIdentity& id = tty.identity;
    if (!id.isUsb()) {
        if (id.driver.empty())
            return "no device";
        // The serial core's own "port" driver says nothing of the hardware: the driver
        // above it does, and a UART with none bound is the machine's own.
        if (id.driver == "port")
            return id.hardwareDriver.empty() ? "built-in UART" : "driver " + id.hardwareDriver;
        return "driver " + id.driver;
    }
    std::string line;
    if (!id.product.empty())
        line = id.product;
    if (!id.maker.empty())
        line += line.empty() ? id.maker : " (" + id.maker + ")";
    if (line.empty())
        line = "USB device " + id.vendorId + ":" + id.productId;
    if (const int interface = interfaceOf(id.interfaceNumber); interface != 0)
        line += ", interface " + std::to_string(interface);
    if (!id.serial.empty())
        line += ", serial " + id.serial;
    if (!id.byIdName.empty())
        line += ", by-id " + id.byIdName;
    return line;
}

bool isSerialPort(const TtyDevice& tty, const UartProbe& probe)
{
    if (tty.identity.driver.empty())
        return false; // a virtual console, a pseudo-terminal, the console
    if (!isSerialCoreDriver(tty.identity.driver))
        return true; // USB and other drivers exist only with their hardware
    const std::optional<int> type = probe(tty.node);
    return type && *type != PORT_UNKNOWN;
}

std::vector<SerialPort> listSerialPorts(const DeviceTree& tree, const UartProbe& probe)
{
    std::vector<TtyDevice> ttys = tree.ttys();
    std::erase_if(ttys, [&](const TtyDevice& tty) { return !isSerialPort(tty, probe); });
    std::sort(ttys.begin(), ttys.end(), [](const TtyDevice& a, const TtyDevice& b) {
        if (a.appearedUs != b.appearedUs)
            return a.appearedUs > b.appearedUs;
        return a.name < b.name;
    });
    std::vector<SerialPort> ports;
    for (const TtyDevice& tty : ttys)
        ports.push_back({tty.node, describePort(tty), tty.appearedUs});
    return ports;
}
