/*
 * Fills one fake tree with USB, serial core and virtual ports, then compares describePort's whole
 * line for each name with a table. Names the tree lacks are in the table too and must give an
 * empty line.
 */
#include "portdescription.h"

#include "faketree.h"

#include <gtest/gtest.h>

namespace {

TEST(DescribePort, WhatEachKindOfPortIs)
{
    FakeTtyTree tree;
    tree.addUsbPort("ttyUSB0", {"0403", "6001", "A50285BI", "FTDI", "FT232R USB UART", "00", "1-3"}, "ftdi_sio");
    tree.addByIdLink("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
    tree.addUsbPort("ttyACM0", {"2e8a", "000a", "E661", "Raspberry Pi", "Pico", "00", "1-4"}, "cdc_acm");
    // Empty strings create no attribute files, so only the two ids are left to show.
    tree.addUsbPort("ttyUSB1", {"1a86", "7523", "", "", "", "00", "1-5.4"}, "ch341");
    // Interface "01" becomes the folder 1-6:1.1 and shows as "interface 1"; the ports above use
    // "00", which is not shown.
    tree.addUsbPort("ttyUSB2", {"0403", "6010", "FT5XK2", "FTDI", "Dual RS232-HS", "01", "1-6"}, "ftdi_sio");
    // ttyS0 and ttyS4 get separate hardware folders, so the driver bound above ttyS4 is not found
    // from ttyS0.
    tree.addSerialCore("ttyS0", "port");
    tree.addSerialCore("ttyS4", "port", "serial");
    tree.addSerialCore("ttyS5", "serial8250");
    tree.addUsbSerial("ttyUSB7"); // a converter whose USB device tells nothing
    tree.addVirtual("tty1");

    const std::pair<std::string, std::string> cases[] = {
        {"ttyUSB0", "FT232R USB UART (FTDI), serial A50285BI, by-id usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
        {"ttyACM0", "Pico (Raspberry Pi), serial E661"},
        {"ttyUSB1", "USB device 1a86:7523"},
        {"ttyUSB2", "Dual RS232-HS (FTDI), interface 1, serial FT5XK2"},
        // The serial core's own port driver: the hardware's driver above it, or the
        // machine's own UART where none is bound.
        {"ttyS0", "built-in UART"},
        {"ttyS4", "driver serial"},
        {"ttyS5", "driver serial8250"},
        {"ttyUSB7", "driver ftdi_sio"},
        {"tty1", ""},
        {"ttyUSB9", ""},
        {"no serial ports found", ""},
        {"", ""},
        {"..", ""},
    };
    for (const auto& [name, line] : cases)
        EXPECT_EQ(describePort(name, tree.sysRoot(), tree.devRoot()), line) << '"' << name << '"';
}

}  // namespace
