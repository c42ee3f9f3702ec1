// What a port is, in one line, for the tooltip over its name.
#pragma once

#include <string>

// For a USB port the product and maker (the device's own strings), its serial number
// and its /dev/serial/by-id name, what of them is known, or "USB device vvvv:pppp" when
// it reports no names; for other ports the driver; "" for a name sysRoot does not have
// or a tty without a device. sysRoot is the tty class folder, devRoot the nodes' folder.
std::string describePort(const std::string& name, const std::string& sysRoot = "/sys/class/tty",
                         const std::string& devRoot = "/dev");
