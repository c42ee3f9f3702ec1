#include "serial/devicetree.h"

#include "serial/fakedevicetree.h"
#include "serial/sysfsdevicetree.h"
#include "serial/testpty.h"
#include "serial/udevdevicetree.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>

#include <cstring>
#include <set>
#include <sstream>

namespace {

const FakeDeviceTree::Usb Ftdi{"0403", "6001", "A50285BI", "FTDI", "FT232R USB UART", "00", "1-1"};
const FakeDeviceTree::Usb Pico{"2e8a", "000a", "E66138935F3B2C26", "Raspberry Pi", "Pico", "00", "1-2"};
const FakeDeviceTree::Usb BareCh340{"1a86", "7523", "", "", "", "00", "1-3.4"};
const FakeDeviceTree::Usb DualSecond{"0403", "6010", "FT5XK2", "FTDI", "Dual RS232-HS", "01", "1-4"};

class SysfsTree : public testing::Test {
protected:
    FakeDeviceTree fake;
    SysfsDeviceTree tree{fake.sysRoot(), fake.devRoot()};

    void SetUp() override
    {
        fake.addUsbSerial("ttyUSB0", Ftdi);
        fake.addByIdLink("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
        fake.addCdcAcm("ttyACM0", Pico);
        fake.addUsbSerial("ttyUSB1", BareCh340, "ch341");
        fake.addUsbSerial("ttyUSB2", DualSecond);
        fake.addSerialCore("ttyS0", "port", "serial");
        fake.addSerialCore("ttyS1", "serial8250");
        fake.addVirtual("tty1");
    }
};

struct IdentityCase {
    std::string name;
    DeviceIdentity identity;
};

// What the fixture's ttys are, as sysfs alone tells.
const std::vector<IdentityCase>& fixtureIdentities()
{
    static const std::vector<IdentityCase> cases = {
        {"ttyUSB0",
         {"0403", "6001", "A50285BI", "00", "FT232R USB UART", "FTDI", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
          "ftdi_sio"}},
        {"ttyACM0", {"2e8a", "000a", "E66138935F3B2C26", "00", "Pico", "Raspberry Pi", "", "cdc_acm"}},
        // No strings at all: sysfs alone has no names for it.
        {"ttyUSB1", {"1a86", "7523", "", "00", "", "", "", "ch341"}},
        // The second port of a two-port converter differs from the first by its interface.
        {"ttyUSB2", {"0403", "6010", "FT5XK2", "01", "Dual RS232-HS", "FTDI", "", "ftdi_sio"}},
        // The serial core's port, below the hardware's own driver.
        {"ttyS0", {"", "", "", "", "", "", "", "port", "serial"}},
        {"ttyS1", {"", "", "", "", "", "", "", "serial8250"}},
        {"tty1", {}},
    };
    return cases;
}

// The fields of an identity on one line, so that a difference shows which.
std::string fields(const DeviceIdentity& d)
{
    return d.vendorId + "|" + d.productId + "|" + d.serial + "|" + d.interfaceNumber + "|" + d.product + "|" + d.maker +
           "|" + d.byIdName + "|" + d.driver + "|" + d.hardwareDriver + "|" + (d.isUsb() ? "usb" : "-");
}

TEST_F(SysfsTree, IdentityOfEachKindOfTty)
{
    for (const IdentityCase& c : fixtureIdentities()) {
        const std::optional<TtyDevice> tty = tree.tty(c.name);
        ASSERT_TRUE(tty.has_value()) << c.name;
        EXPECT_EQ(tty->name, c.name);
        EXPECT_EQ(tty->node, fake.node(c.name));
        EXPECT_EQ(fields(tty->identity), fields(c.identity)) << c.name;
    }
    for (const std::string name : {"ttyUSB9", "", ".", "..", "../tty1", "class"})
        EXPECT_FALSE(tree.tty(name).has_value()) << '"' << name << '"';

    std::set<std::string> names;
    for (const TtyDevice& tty : tree.ttys())
        names.insert(tty.name);
    EXPECT_EQ(names, (std::set<std::string>{"ttyUSB0", "ttyACM0", "ttyUSB1", "ttyUSB2", "ttyS0", "ttyS1", "tty1"}));
}

TEST_F(SysfsTree, AppearedIsTheNodesChangeTimeAndZeroWithoutNode)
{
    struct stat info;
    ASSERT_EQ(stat(fake.node("ttyACM0").c_str(), &info), 0);
    EXPECT_EQ(tree.tty("ttyACM0")->appearedUs, int64_t(info.st_ctim.tv_sec) * 1000000 + info.st_ctim.tv_nsec / 1000);
    EXPECT_EQ(tree.tty("ttyS0")->appearedUs, 0); // the serial core's ports have no node here
}

TEST_F(SysfsTree, SearchForTheUsbDeviceStaysInsideTheSysfsRoot)
{
    // Attributes that look like a USB device's above the root must not make an on-board
    // port a USB one.
    std::ofstream(fake.root / "idVendor") << "dead\n";
    std::ofstream(fake.root / "idProduct") << "beef\n";
    std::ofstream(fake.root / "bInterfaceNumber") << "00\n";
    EXPECT_FALSE(tree.tty("ttyS0")->identity.isUsb());
    EXPECT_TRUE(tree.tty("ttyS0")->identity.interfaceNumber.empty());
    // An interface without a USB device above it is no USB identity either.
    fake.addDriver("devices/odd/0:1.0", "bus/usb/drivers/cdc_acm");
    std::ofstream(fake.root / "sys/devices/odd/0:1.0/bInterfaceNumber") << "02\n";
    fake.addClassEntry("ttyODD0", "devices/odd/0:1.0/tty/ttyODD0", "devices/odd/0:1.0");
    const DeviceIdentity odd = tree.tty("ttyODD0")->identity;
    EXPECT_FALSE(odd.isUsb());
    EXPECT_EQ(odd.interfaceNumber, "");
    EXPECT_EQ(odd.driver, "cdc_acm");
}

TEST_F(SysfsTree, DanglingDriverLinkIsNoDriver)
{
    fake.addClassEntry("ttyGONE", "devices/gone/tty/ttyGONE", "");
    std::filesystem::create_directories(fake.root / "sys/devices/gone");
    fake.linkRelative("devices/gone", "devices/gone/tty/ttyGONE/device");
    std::filesystem::create_symlink("../../bus/nowhere/drivers/x", fake.root / "sys/devices/gone/driver");
    EXPECT_EQ(tree.tty("ttyGONE")->identity.driver, "");
}

TEST_F(SysfsTree, PathsLeadToTheirTtyThroughAnyLinks)
{
    TestPty pty;
    char scratchTemplate[] = "/tmp/lumenwick-links-XXXXXX";
    const std::string scratch = mkdtemp(scratchTemplate);
    const std::string ownLink = scratch + "/myboard", outside = scratch + "/ttyUSB0";
    std::filesystem::create_symlink(fake.node("ttyACM0"), ownLink);
    std::ofstream(outside) << "";

    const struct {
        std::string path;
        std::string tty; // "" for none
    } cases[] = {
        {fake.node("ttyUSB0"), "ttyUSB0"},
        {fake.devRoot() + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0"},
        {fake.devRoot() + "/serial/../ttyACM0", "ttyACM0"},
        {ownLink, "ttyACM0"},
        {outside, ""},          // the same name outside the node folder is not that tty
        {pty.path, ""},         // a pseudo-terminal has no tty class entry
        {fake.node("ttyUSB9"), ""},
        {fake.devRoot(), ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::optional<TtyDevice> tty = ttyAt(tree, c.path);
        EXPECT_EQ(tty ? tty->name : "", c.tty) << c.path;
    }
    std::filesystem::remove_all(scratch);
}

int64_t clockUs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// libudev takes what its daemon recorded from /run/udev/data. A child process with a
// mount namespace of its own puts a record there for a real tty of this machine, as the
// daemon writes it, and reports when UdevDeviceTree says each tty appeared. libudev
// accepts device folders only on a real sysfs, so the ttys themselves are the machine's.
TEST(UdevDatabase, InitialisationTimeOnTheWallClockElseTheNodesChangeTime)
{
    std::ifstream devFile("/sys/class/tty/ttyS0/dev");
    std::string devnum;
    if (!(devFile >> devnum) || access("/dev/ttyS0", F_OK) != 0 || access("/dev/tty1", F_OK) != 0)
        GTEST_SKIP() << "needs /dev/ttyS0 and /dev/tty1";
    char pattern[] = "/tmp/lumenwick-run-XXXXXX";
    const std::string run = mkdtemp(pattern);
    std::filesystem::create_directories(run + "/udev/data");
    const int64_t initialised = clockUs(CLOCK_MONOTONIC) - 5000000;
    std::ofstream(run + "/udev/data/c" + devnum) << "I:" << initialised << "\nE:ID_PATH=pnp-00:00\n";

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        std::string report;
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(run.c_str(), "/run", nullptr, MS_BIND, nullptr) != 0) {
            report = std::string("SKIP no mount namespace: ") + std::strerror(errno);
        } else {
            UdevDeviceTree udev;
            for (const char* name : {"ttyS0", "tty1"}) {
                const std::optional<TtyDevice> tty = udev.tty(name);
                report += std::to_string(tty ? tty->appearedUs : -1) + "\n";
            }
        }
        const ssize_t written = write(out[1], report.data(), report.size());
        _exit(written == ssize_t(report.size()) ? 0 : 1);
    }
    close(out[1]);
    const int64_t now = clockUs(CLOCK_REALTIME);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, size_t(n));
    close(out[0]);
    waitpid(child, nullptr, 0);
    std::filesystem::remove_all(run);
    if (report.rfind("SKIP", 0) == 0)
        GTEST_SKIP() << report;

    std::istringstream lines(report);
    int64_t serial = 0, console = 0;
    ASSERT_TRUE(lines >> serial >> console) << report;
    // Initialised five seconds ago by the monotonic clock: five seconds ago by the wall's.
    EXPECT_NEAR(double(serial), double(now - 5000000), 1e6);
    // Not in the database: the node's change time.
    EXPECT_EQ(console, nodeChangedUs("/dev/tty1"));
    EXPECT_NE(console, 0);
}

TEST(ByIdName, FindsTheLinkThatLeadsToTheNode)
{
    FakeDeviceTree fake;
    fake.addNode("ttyACM0");
    fake.addNode("ttyACM1");
    EXPECT_EQ(byIdNameOf(fake.node("ttyACM0"), fake.devRoot()), ""); // no by-id folder at all
    fake.addByIdLink("usb-Other_Board_1-if00", "ttyACM1");
    fake.addByIdLink("usb-Raspberry_Pi_Pico_E661-if00", "ttyACM0");
    std::filesystem::create_symlink("../../ttyGONE", fake.root / "dev/serial/by-id/usb-Gone-if00");
    EXPECT_EQ(byIdNameOf(fake.node("ttyACM0"), fake.devRoot()), "usb-Raspberry_Pi_Pico_E661-if00");
    EXPECT_EQ(byIdNameOf(fake.node("ttyACM1"), fake.devRoot()), "usb-Other_Board_1-if00");
    EXPECT_EQ(byIdNameOf(fake.node("ttyACM7"), fake.devRoot()), "");
}

// On the real machine, libudev and sysfs read alone must agree on everything the kernel
// itself knows; only what udev adds (names from its database) may differ.
TEST(RealTrees, LibudevAndSysfsAgree)
{
    UdevDeviceTree udev;
    ASSERT_TRUE(udev.isValid());
    SysfsDeviceTree sysfs("/sys", "/dev");
    const std::vector<TtyDevice> seen = sysfs.ttys();
    ASSERT_FALSE(seen.empty()) << "no tty in /sys/class/tty";
    EXPECT_EQ(udev.ttys().size(), seen.size());
    for (const TtyDevice& expected : seen) {
        const std::optional<TtyDevice> got = udev.tty(expected.name);
        ASSERT_TRUE(got.has_value()) << expected.name;
        EXPECT_EQ(got->node, expected.node) << expected.name;
        EXPECT_EQ(got->identity.driver, expected.identity.driver) << expected.name;
        EXPECT_EQ(got->identity.hardwareDriver, expected.identity.hardwareDriver) << expected.name;
        EXPECT_EQ(got->identity.vendorId, expected.identity.vendorId) << expected.name;
        EXPECT_EQ(got->identity.productId, expected.identity.productId) << expected.name;
        EXPECT_EQ(got->identity.serial, expected.identity.serial) << expected.name;
        EXPECT_EQ(got->identity.interfaceNumber, expected.identity.interfaceNumber) << expected.name;
        if (!expected.identity.product.empty()) {
            EXPECT_EQ(got->identity.product, expected.identity.product) << expected.name;
        }
    }
    EXPECT_FALSE(udev.tty("ttyNOSUCH99").has_value());
    // "/dev/tty" is the tty class entry "tty"; a pseudo-terminal has none.
    EXPECT_EQ(ttyAt(udev, "/dev/tty").value_or(TtyDevice{}).name, "tty");
    TestPty pty;
    EXPECT_FALSE(ttyAt(udev, pty.path).has_value());
}

TEST(RealTrees, SystemTreeAnswers)
{
    const std::unique_ptr<DeviceTree> tree = systemDeviceTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->devRoot(), "/dev");
    EXPECT_TRUE(tree->tty("tty").has_value());
}

TEST(Identity, SameUsbDeviceNeedsAllFourAndUsb)
{
    const DeviceIdentity pico{"2e8a", "000a", "E661", "00", "Pico", "Raspberry Pi", "usb-x", "cdc_acm"};
    auto with = [&](auto change) {
        DeviceIdentity other = pico;
        change(other);
        return other;
    };
    EXPECT_TRUE(sameUsbDevice(pico, pico));
    // Names, link and driver do not name the device.
    EXPECT_TRUE(sameUsbDevice(pico, with([](DeviceIdentity& d) { d.product = "RP2040"; d.maker = ""; d.byIdName = ""; d.driver = "x"; })));
    EXPECT_FALSE(sameUsbDevice(pico, with([](DeviceIdentity& d) { d.vendorId = "2e8b"; })));
    EXPECT_FALSE(sameUsbDevice(pico, with([](DeviceIdentity& d) { d.productId = "0005"; })));
    EXPECT_FALSE(sameUsbDevice(pico, with([](DeviceIdentity& d) { d.serial = "E662"; })));
    EXPECT_FALSE(sameUsbDevice(pico, with([](DeviceIdentity& d) { d.serial = ""; })));
    EXPECT_FALSE(sameUsbDevice(pico, with([](DeviceIdentity& d) { d.interfaceNumber = "02"; })));
    // Identities without USB ids never match, not even each other.
    const DeviceIdentity uart{"", "", "", "", "", "", "", "serial8250"};
    EXPECT_FALSE(sameUsbDevice(uart, uart));
    EXPECT_FALSE(sameUsbDevice(DeviceIdentity{}, DeviceIdentity{}));
}

} // namespace
