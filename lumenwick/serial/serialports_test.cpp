/*
 * Checks how ttys are described, filtered and ordered as serial ports, and what the UART probe
 * answers. The description cases feed hand-built identities straight to describePort. The listing
 * cases run the whole path, from a device tree through the probe filter and the sort, with fake
 * sysfs and dev roots and a map of UART types in place of hardware. The last two cases touch the
 * running system, so what they cover depends on the ports it has.
 */
#include "serial/serialports.h"

#include "serial/fakedevicetree.h"
#include "serial/sysfsdevicetree.h"
#include "serial/testpty.h"
#include "serial/udevdevicetree.h"

#include <gtest/gtest.h>

#include <linux/serial.h>

#include <map>
#include <set>
#include <thread>

namespace {

TEST(DescribePort, WhatIsKnownInOneLine)
{
    // The parameters follow the order of the described line, while the identity takes vendor id,
    // product id, serial, interface, product, maker, by-id name and driver. All are strings, so a
    // swapped pair would still compile.
    auto usb = [](std::string product, std::string maker, std::string serial, std::string interface, std::string byId) {
        TtyDevice tty;
        tty.identity = {"1a86", "7523", std::move(serial), std::move(interface), std::move(product), std::move(maker),
                        std::move(byId), "ch341"};
        return tty;
    };
    auto other = [](std::string driver, std::string hardware = "") {
        TtyDevice tty;
        tty.identity.driver = std::move(driver);
        tty.identity.hardwareDriver = std::move(hardware);
        return tty;
    };
    // Interface numbers are hexadecimal: "0a" is read as 10, where a decimal reading would stop at
    // 0 and drop the interface from the line. Both "00" and "" give 0, which is left out.
    const struct {
        TtyDevice tty;
        std::string line;
    } cases[] = {
        {usb("FT232R USB UART", "FTDI", "A50285BI", "00", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
         "FT232R USB UART (FTDI), serial A50285BI, by-id usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
        {usb("Pico", "Raspberry Pi", "E661", "00", ""), "Pico (Raspberry Pi), serial E661"},
        {usb("CH340 serial converter", "QinHeng Electronics", "", "00", ""), "CH340 serial converter (QinHeng Electronics)"},
        {usb("", "QinHeng Electronics", "", "00", ""), "QinHeng Electronics"},
        {usb("Pico", "", "", "00", ""), "Pico"},
        {usb("", "", "", "00", ""), "USB device 1a86:7523"},
        {usb("", "", "X1", "", "usb-1a86_USB_Serial-if00-port0"), "USB device 1a86:7523, serial X1, by-id usb-1a86_USB_Serial-if00-port0"},
        // The second port of one device says which it is.
        {usb("Dual RS232-HS", "FTDI", "FT5XK2", "01", ""), "Dual RS232-HS (FTDI), interface 1, serial FT5XK2"},
        {usb("Quad", "FTDI", "", "0a", ""), "Quad (FTDI), interface 10"},
        {other("serial8250"), "driver serial8250"},
        // The serial-base bus's own port driver: the hardware's driver above it, or the
        // machine's own UART where none is bound.
        {other("port", "serial"), "driver serial"},
        {other("port", "dw-apb-uart"), "driver dw-apb-uart"},
        {other("port"), "built-in UART"},
        {other("pl011"), "driver pl011"},
        {other(""), "no device"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describePort(c.tty), c.line);
}

// A probe standing in for the UARTs: the type for each node it knows, and every node it
// was asked about.
struct FakeProbe {
    // An empty optional stored here and a node missing from the map give the same answer, that of
    // a node that does not open.
    std::map<std::string, std::optional<int>> types;
    std::vector<std::string> asked;
    // The returned function holds a pointer to this object, so the object must stay in place and
    // outlive it. Calls add to asked across listings.
    UartProbe probe()
    {
        return [this](const std::string& node) {
            asked.push_back(node);
            const auto it = types.find(node);
            return it == types.end() ? std::nullopt : it->second;
        };
    }
};

std::vector<std::string> paths(const std::vector<SerialPort>& ports)
{
    std::vector<std::string> out;
    for (const SerialPort& p : ports)
        out.push_back(p.path);
    return out;
}

// Node change times are coarse (a clock tick): a pause between nodes orders them.
void nextTick() { std::this_thread::sleep_for(std::chrono::milliseconds(15)); }

TEST(ListSerialPorts, PortsOnlyNewestFirstWithTheirDescriptions)
{
    FakeDeviceTree fake;
    FakeProbe uarts;
    fake.addVirtual("tty1");
    fake.addVirtual("console");
    // Serial core ports: one with a UART, placeholders of either driver without, one
    // whose node does not open.
    fake.addSerialCore("ttyS0", "serial8250");
    fake.addNode("ttyS0");
    uarts.types[fake.node("ttyS0")] = PORT_16550A;
    // One placeholder for each of the two serial core driver names, so both take the path through
    // the probe and are dropped for type PORT_UNKNOWN.
    for (const std::string name : {"ttyS1", "ttyS2"}) {
        fake.addSerialCore(name, name == "ttyS1" ? "serial8250" : "port");
        fake.addNode(name);
        uarts.types[fake.node(name)] = PORT_UNKNOWN;
    }
    fake.addSerialCore("ttyS3", "port");
    fake.addNode("ttyS3");
    uarts.types[fake.node("ttyS3")] = std::nullopt;
    nextTick();
    // Here the order is vendor id, product id, serial, maker, product, interface, unlike the usb
    // helper above. No by-id link is made for this port, so its description ends at the serial.
    fake.addUsbSerial("ttyUSB0", {"0403", "6001", "A502", "FTDI", "FT232R USB UART", "00", "1-1"});
    nextTick();
    fake.addCdcAcm("ttyACM0", {"2e8a", "000a", "E661", "Raspberry Pi", "Pico", "00", "1-2"});
    fake.addByIdLink("usb-Raspberry_Pi_Pico_E661-if00", "ttyACM0");
    nextTick();
    fake.addCdcAcm("ttyACM1", {"239a", "80f4", "", "", "", "00", "1-3"});

    // The tree keeps just the two roots and reads the directories on every call, so the same
    // object sees the node made again further down.
    const SysfsDeviceTree tree(fake.sysRoot(), fake.devRoot());
    const std::vector<SerialPort> ports = listSerialPorts(tree, uarts.probe());
    // A fatal check, since the lines below index four entries.
    ASSERT_EQ(paths(ports), (std::vector<std::string>{fake.node("ttyACM1"), fake.node("ttyACM0"), fake.node("ttyUSB0"),
                                                      fake.node("ttyS0")}));
    EXPECT_EQ(ports[0].description, "USB device 239a:80f4");
    EXPECT_EQ(ports[1].description, "Pico (Raspberry Pi), serial E661, by-id usb-Raspberry_Pi_Pico_E661-if00");
    EXPECT_EQ(ports[2].description, "FT232R USB UART (FTDI), serial A502");
    EXPECT_EQ(ports[3].description, "driver serial8250");
    // Strictly greater, so the order is proved to come from the times; by name alone ttyACM0 would
    // precede ttyACM1.
    for (size_t i = 1; i < ports.size(); ++i)
        EXPECT_GT(ports[i - 1].appearedUs, ports[i].appearedUs) << ports[i].path;
    // Only the serial core's ports were probed: USB ports are never opened for the list.
    EXPECT_EQ(std::set<std::string>(uarts.asked.begin(), uarts.asked.end()),
              (std::set<std::string>{fake.node("ttyS0"), fake.node("ttyS1"), fake.node("ttyS2"), fake.node("ttyS3")}));

    // A node made again is new again.
    nextTick();
    // Only the node is replaced and the class entry stays. The time is taken from the node, so
    // ttyUSB0 moves from third place to first.
    std::filesystem::remove(fake.node("ttyUSB0"));
    fake.addNode("ttyUSB0");
    EXPECT_EQ(paths(listSerialPorts(tree, uarts.probe())).front(), fake.node("ttyUSB0"));
}

TEST(ListSerialPorts, EqualTimesFallBackToNames)
{
    // Times are set by hand, as real nodes could not be relied on to tie. ttyUSB0 has 7 and leads;
    // ttyACM0 and ttyUSB1 share 5 and go by name, the reverse of the order they are returned in.
    struct Fixed : DeviceTree {
        std::vector<TtyDevice> ttys() const override
        {
            std::vector<TtyDevice> all;
            for (const std::string name : {"ttyUSB1", "ttyACM0", "ttyUSB0"}) {
                TtyDevice tty{name, "/dev/" + name, {}, name == "ttyUSB0" ? 7 : 5};
                // A driver outside the serial core passes the filter without a probe, so the probe
                // below that answers nothing drops none of them. With an empty driver all three
                // would be gone.
                tty.identity.driver = "cp210x";
                all.push_back(tty);
            }
            return all;
        }
        // listSerialPorts calls ttys() alone; these overrides just make the type concrete.
        std::optional<TtyDevice> tty(const std::string&) const override { return std::nullopt; }
        std::string devRoot() const override { return "/dev"; }
    } tree;
    EXPECT_EQ(paths(listSerialPorts(tree, [](const std::string&) { return std::optional<int>(); })),
              (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyUSB1"}));
}

TEST(ProbeUartType, OnlyARealUartAnswers)
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/lumenwick-probe-XXXXXX";
    const std::string scratch = mkdtemp(pattern);
    std::ofstream(scratch + "/file") << "not a tty";
    TestPty pty;
    EXPECT_FALSE(probeUartType(pty.path).has_value()); // a pseudo-terminal has no serial info
    // A plain file opens, so here it is the ioctl that fails; the missing ttyS9 below fails at
    // open.
    EXPECT_FALSE(probeUartType(scratch + "/file").has_value());
    EXPECT_FALSE(probeUartType(scratch + "/ttyS9").has_value());
    EXPECT_FALSE(std::filesystem::exists(scratch + "/ttyS9")); // the probe makes no node
    std::filesystem::remove_all(scratch);

    // A real serial-core port, if this machine lets us open one: the type the kernel
    // reports in sysfs too.
    for (int i = 0; i < 32; ++i) {
        const std::string name = "ttyS" + std::to_string(i);
        std::ifstream typeFile("/sys/class/tty/" + name + "/type");
        int type = -1;
        // Both read and write access are required because the probe opens the node O_RDWR. A port
        // whose type cannot be read is passed over too, and the first one that qualifies ends the
        // test.
        if (!(typeFile >> type) || access(("/dev/" + name).c_str(), R_OK | W_OK) != 0)
            continue;
        EXPECT_EQ(probeUartType("/dev/" + name), std::optional<int>(type)) << name;
        return;
    }
    GTEST_SKIP() << "no /dev/ttyS* here to compare with sysfs";
}

TEST(ListSerialPorts, RealMachineGivesTheSameListThroughEitherTree)
{
    UdevDeviceTree udev;
    SysfsDeviceTree sysfs("/sys", "/dev");
    std::vector<std::string> viaUdev = paths(listSerialPorts(udev)), viaSysfs = paths(listSerialPorts(sysfs));
    // Sorting by path leaves the order out of the comparison: just the set of ports has to agree.
    std::sort(viaUdev.begin(), viaUdev.end());
    std::sort(viaSysfs.begin(), viaSysfs.end());
    EXPECT_EQ(viaUdev, viaSysfs);
    for (const SerialPort& port : listSerialPorts(udev)) {
        EXPECT_TRUE(std::filesystem::exists(port.path)) << port.path;
        EXPECT_FALSE(port.description.empty()) << port.path;
    }
}

} // namespace
