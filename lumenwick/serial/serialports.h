#pragma once
#include "serial/devicetree.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A serial port present now, as the CONNECT prompt offers it.
struct SerialPort {
    std::string path;        // the node, "/dev/ttyACM0"
    std::string description; // one line: what it is
    int64_t appearedUs = 0;  // as TtyDevice::appearedUs
};

// The UART type the driver reports for a node (TIOCGSERIAL), nothing when the node does
// not open or does not answer. A seam, so tests can stand in for hardware.
using UartProbe = std::function<std::optional<int>(const std::string& node)>;
std::optional<int> probeUartType(const std::string& node);

// One line for a tty: for USB the product, the maker, the serial number and the by-id
// name (what of them is known), "USB device vvvv:pppp" when none of the names is; for
// others the driver.
std::string describePort(const TtyDevice& tty);

// Whether a tty is a serial port: it has a driver, and where that driver is the serial
// core's (serial8250, or the serial-base "port"), a UART answers at its node; the serial
// core keeps ports without hardware that report type 0 (unknown).
bool isSerialPort(const TtyDevice& tty, const UartProbe& probe = probeUartType);

// The serial ports present now, newest first (by TtyDevice::appearedUs; equal times by
// name), each with its description.
std::vector<SerialPort> listSerialPorts(const DeviceTree& tree, const UartProbe& probe = probeUartType);
