#pragma once
#include <string>

// What a tty's device node is, as far as the kernel and udev can tell. For a USB device
// the four fields that name it (vendor, product, serial number, interface) stay the same
// when the board resets and comes back under another node name, so they are what a
// reconnect compares.
struct DeviceIdentity {
    // USB only; empty for every other device. Hex ids as sysfs writes them ("2e8a").
    std::string vendorId;
    std::string productId;
    std::string serial;          // empty when the device reports none
    std::string interfaceNumber; // "00", "01" ...: one of a device's several ports
    // The device's own strings, or the hardware database's names when it reports none.
    std::string product;
    std::string maker;
    // The name under /dev/serial/by-id, when one exists.
    std::string byIdName;
    // The driver of the tty's device (cdc_acm, ftdi_sio, serial8250, port ...); empty
    // for a tty without a device (a virtual console, a pseudo-terminal).
    std::string driver;
    // For a port of the serial core's own bus (driver "port"), the driver of the hardware
    // the port belongs to (serial for a PNP UART, serial8250, dw-apb-uart ...); empty
    // where none is bound.
    std::string hardwareDriver = {};

    bool isUsb() const { return !vendorId.empty() && !productId.empty(); }
};

// Two USB identities that name one device: vendor, product, serial number and interface
// all equal. Names and the by-id link do not count (the hardware database may have been
// updated in between); a non-USB identity names nothing, so it matches nothing.
bool sameUsbDevice(const DeviceIdentity& a, const DeviceIdentity& b);
