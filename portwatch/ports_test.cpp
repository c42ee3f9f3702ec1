/*
 * Checks the port filter, the sort and the listing through their public functions, with whole
 * results compared so that a wrong order fails as surely as a wrong name. Most tests build a fake
 * sysfs and device tree and pass its roots in, which lets them set up driver links and nodes the
 * host lacks. A fake tree cannot supply a working UART, so two tests borrow the machine's own ttyS
 * nodes and skip when none is usable. The type that sysfs reports serves as the independent answer
 * there.
 */
#include "ports.h"

#include "faketree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <fstream>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// The UART type the kernel reports for a real ttyS node, read from sysfs so
// that it does not depend on the code under test; 0 when unknown.
int sysfsUartType(const std::string& name)
{
    // A missing or unreadable file makes the extraction fail and leaves type at 0, so callers need
    // no separate check.
    std::ifstream in("/sys/class/tty/" + name + "/type");
    int type = 0;
    in >> type;
    return type;
}

// The first /dev/ttyS* that is a real UART on this machine, or "".
std::string realUart()
{
    for (int i = 0; i < 64; ++i) {
        const std::string name = "ttyS" + std::to_string(i);
        // Both read and write access are required because the probe in isSerialPort opens the node
        // O_RDWR; a node this user cannot open would look like an absent port.
        if (sysfsUartType(name) != 0 && access(("/dev/" + name).c_str(), R_OK | W_OK) == 0)
            return name;
    }
    return "";
}

struct SortCase {
    Names in;
    Names out;
};

TEST(SortPortNames, OrdersLikeTheList)
{
    // Worked example for the row without trailing numbers: "ttyS" against "ttyUSB" is padded to
    // "ttyS00" and goes first as a ttyS name, while "ttyUSB" becomes "ttyUSB0" and precedes
    // "ttyUSB1". "ttyS" against "ttyS0" pads to a tie, so those two keep their input order.
    const std::vector<SortCase> cases = {
        {{}, {}},
        {{"no serial ports found"}, {"no serial ports found"}},
        {{"ttyUSB0", "ttyACM0", "ttyS0"}, {"ttyS0", "ttyACM0", "ttyUSB0"}},
        {{"ttyS10", "ttyS2", "ttyS1"}, {"ttyS1", "ttyS2", "ttyS10"}},
        {{"ttyUSB10", "ttyUSB9"}, {"ttyUSB9", "ttyUSB10"}},
        {{"ttyUSB1", "ttyS10", "ttyACM10", "ttyS9", "ttyAMA0", "ttyACM2"},
         {"ttyS9", "ttyS10", "ttyACM2", "ttyACM10", "ttyAMA0", "ttyUSB1"}},
        // A name without a trailing number is padded at its end.
        {{"ttyUSB", "ttyS", "ttyUSB1", "ttyS0"}, {"ttyS", "ttyS0", "ttyUSB", "ttyUSB1"}},
        {{"ttyS100", "ttyS20", "ttyS3", "ttyS0"}, {"ttyS0", "ttyS3", "ttyS20", "ttyS100"}},
        {{"ttyXRUSB0", "ttyACM1", "ttyS31", "ttyGS0", "ttyS4"},
         {"ttyS4", "ttyS31", "ttyACM1", "ttyGS0", "ttyXRUSB0"}},
        // Equal after padding: left where they are.
        {{"ttyUSB01", "ttyUSB1"}, {"ttyUSB01", "ttyUSB1"}},
        // "ttyS" elsewhere than at the start does not compare with other
        // groups, so such neighbours keep their order.
        {{"xttyS1", "abc"}, {"xttyS1", "abc"}},
    };
    for (const SortCase& c : cases) {
        Names lines = c.in;
        sortPortNames(lines);
        // The first row is empty, and front() on an empty vector is undefined, hence the guard in
        // the message.
        EXPECT_EQ(lines, c.out) << "input starting " << (c.in.empty() ? "" : c.in.front());
    }
}

class FakeTree : public ::testing::Test {
protected:
    // Both roots must be passed on: the defaults would query the real system instead of the tree.
    bool isPort(const std::string& name) { return isSerialPort(name, tree.sysRoot(), tree.devRoot()); }
    FakeTtyTree tree;
};

TEST_F(FakeTree, IsSerialPortFollowsTheDriverLink)
{
    tree.addUsbSerial("ttyUSB0");
    tree.addCdcAcm("ttyACM0");
    tree.addVirtual("tty1");
    tree.addVirtual("ptmx");
    // Serial core ports without hardware: no node, a plain file, a pty.
    tree.addSerialCore("ttyS1", "serial8250");
    tree.addSerialCore("ttyS2", "serial8250");
    // This node opens, so the rejection has to come from the TIOCGSERIAL call failing on a regular
    // file.
    std::ofstream(tree.dev("ttyS2")) << "not a tty";
    tree.addSerialCore("ttyS3", "port");
    tree.addSerialCore("ttyS4", "port");
    int master = -1;
    int slave = -1;
    char slaveName[64];
    // The pty stays open until the table has been checked; with the master closed its slave node
    // would go, and ttyS4 would fail at the open instead of at the UART query.
    ASSERT_EQ(openpty(&master, &slave, slaveName, nullptr, nullptr), 0);
    std::filesystem::create_symlink(slaveName, tree.dev("ttyS4"));
    // A device that is a directory rather than a link, and a dangling driver.
    std::filesystem::create_directories(tree.root / "class/tty/ttyODD/device");
    std::filesystem::create_directories(tree.root / "bus/usb-serial/drivers/pl2303");
    tree.linkRelative("bus/usb-serial/drivers/pl2303", "class/tty/ttyODD/device/driver");
    std::filesystem::create_directories(tree.root / "devices/gone");
    tree.addClassEntry("ttyGONE", "devices/gone/tty/ttyGONE", "devices/gone");
    // The link exists but its target does not: stat follows it and fails, where an lstat would
    // have accepted the entry.
    std::filesystem::create_symlink("../../bus/nowhere/drivers/x", tree.root / "devices/gone/driver");

    const std::vector<std::pair<std::string, bool>> cases = {
        {"ttyUSB0", true},   // listed without a node: USB ports are never opened
        {"ttyACM0", true},
        {"tty1", false},
        {"ptmx", false},
        {"ttyS1", false},
        {"ttyS2", false},
        {"ttyS3", false},
        {"ttyS4", false},
        {"ttyODD", false},
        {"ttyGONE", false},
        {"ttyNONE", false},
        {".", false},
        {"..", false},
        {"", false},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(isPort(name), expected) << name;

    // The probe opened nothing into existence.
    EXPECT_FALSE(std::filesystem::exists(tree.dev("ttyS1")));
    EXPECT_FALSE(std::filesystem::exists(tree.dev("ttyS3")));
    close(master);
    close(slave);
}

TEST_F(FakeTree, RealUartBehindEitherSerialCoreDriverIsAPort)
{
    const std::string uart = realUart();
    if (uart.empty())
        GTEST_SKIP() << "no /dev/ttyS* here that sysfs reports as a real UART and that this user may open";
    for (const std::string driver : {"serial8250", "port"}) {
        // Each driver gets its own name, so both entries can stand in the one tree of this test.
        const std::string name = "ttyS" + std::string(driver == "port" ? "7" : "8");
        tree.addSerialCore(name, driver);
        // The driver name comes from the fake tree, but the open follows this link to the real
        // UART, so the ioctl gets a genuine answer.
        std::filesystem::create_symlink("/dev/" + uart, tree.dev(name));
        EXPECT_TRUE(isPort(name)) << driver << " backed by /dev/" << uart;
    }
}

TEST(RealSystem, TtySPortsMatchTheKernelsUartType)
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/tty")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ttyS", 0) != 0)
            continue;
        // Without access the probe returns false whatever the hardware is, which would contradict
        // a nonzero type in sysfs.
        if (access(("/dev/" + name).c_str(), R_OK | W_OK) != 0)
            continue;
        EXPECT_EQ(isSerialPort(name), sysfsUartType(name) != 0) << name;
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "no ttyS port under /sys/class/tty that this user may open";
}

TEST_F(FakeTree, ListPortsKeepsPortsOnlyAndSortsThem)
{
    tree.addUsbSerial("ttyUSB10");
    tree.addUsbSerial("ttyUSB0", "cp210x");
    tree.addUsbSerial("ttyUSB9");
    tree.addCdcAcm("ttyACM0");
    for (int i = 1; i <= 3; ++i)
        tree.addVirtual("tty" + std::to_string(i));
    // These 31 have no device nodes, so the probe's open fails and none may reach the result,
    // whichever of the two driver names they carry.
    for (int i = 1; i <= 31; ++i)
        tree.addSerialCore("ttyS" + std::to_string(i), i % 2 ? "port" : "serial8250");
    Names expected = {"ttyACM0", "ttyUSB0", "ttyUSB9", "ttyUSB10"};
    const std::string uart = realUart();
    if (!uart.empty()) {
        tree.addSerialCore("ttyS0", "port");
        std::filesystem::create_symlink("/dev/" + uart, tree.dev("ttyS0"));
        // ttyS names sort ahead of the rest, so the borrowed UART belongs at the front, before
        // ttyACM0.
        expected.insert(expected.begin(), "ttyS0");
    }
    EXPECT_EQ(listPorts(tree.sysRoot(), tree.devRoot()), expected);
}

TEST_F(FakeTree, ListPortsWithoutPortsSaysSo)
{
    const Names none = {"no serial ports found"};
    EXPECT_EQ(listPorts(tree.sysRoot(), tree.devRoot()), none);
    tree.addVirtual("tty0");
    tree.addSerialCore("ttyS0", "port");
    EXPECT_EQ(listPorts(tree.sysRoot(), tree.devRoot()), none);
    // A directory that cannot be opened gives the same notice as one whose entries are all
    // rejected, not an empty list.
    EXPECT_EQ(listPorts(tree.sysRoot() + "/missing", tree.devRoot()), none);
}

}  // namespace
