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
int SysfsUartType(const std::string& name)
{
    std::ifstream in("/sys/class/tty/" + name + "/type");
    int type = 0;
    in >> type;
    return type;
}

// The first /dev/ttyS* that is a real UART on this machine, or "".
std::string RealUart()
{
    for (int i = 0; i < 64; ++i) {
        const std::string name = "ttyS" + std::to_string(i);
        if (SysfsUartType(name) != 0 && access(("/dev/" + name).c_str(), R_OK | W_OK) == 0)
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
        SortPortNames(lines);
        EXPECT_EQ(lines, c.out) << "input starting " << (c.in.empty() ? "" : c.in.front());
    }
}

class FakeTree : public ::testing::Test {
protected:
    bool Port(const std::string& name) { return IsSerialPort(name, Tree.SysRoot(), Tree.DevRoot()); }
    FakeTtyTree Tree;
};

TEST_F(FakeTree, IsSerialPortFollowsTheDriverLink)
{
    Tree.AddUsbSerial("ttyUSB0");
    Tree.AddCdcAcm("ttyACM0");
    Tree.AddVirtual("tty1");
    Tree.AddVirtual("ptmx");
    // Serial core ports without hardware: no node, a plain file, a pty.
    Tree.AddSerialCore("ttyS1", "serial8250");
    Tree.AddSerialCore("ttyS2", "serial8250");
    std::ofstream(Tree.Dev("ttyS2")) << "not a tty";
    Tree.AddSerialCore("ttyS3", "port");
    Tree.AddSerialCore("ttyS4", "port");
    int master = -1;
    int slave = -1;
    char slaveName[64];
    ASSERT_EQ(openpty(&master, &slave, slaveName, nullptr, nullptr), 0);
    std::filesystem::create_symlink(slaveName, Tree.Dev("ttyS4"));
    // A device that is a directory rather than a link, and a dangling driver.
    std::filesystem::create_directories(Tree.Root / "class/tty/ttyODD/device");
    std::filesystem::create_directories(Tree.Root / "bus/usb-serial/drivers/pl2303");
    Tree.LinkRelative("bus/usb-serial/drivers/pl2303", "class/tty/ttyODD/device/driver");
    std::filesystem::create_directories(Tree.Root / "devices/gone");
    Tree.AddClassEntry("ttyGONE", "devices/gone/tty/ttyGONE", "devices/gone");
    std::filesystem::create_symlink("../../bus/nowhere/drivers/x", Tree.Root / "devices/gone/driver");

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
        EXPECT_EQ(Port(name), expected) << name;

    // The probe opened nothing into existence.
    EXPECT_FALSE(std::filesystem::exists(Tree.Dev("ttyS1")));
    EXPECT_FALSE(std::filesystem::exists(Tree.Dev("ttyS3")));
    close(master);
    close(slave);
}

TEST_F(FakeTree, RealUartBehindEitherSerialCoreDriverIsAPort)
{
    const std::string uart = RealUart();
    if (uart.empty())
        GTEST_SKIP() << "no /dev/ttyS* here that sysfs reports as a real UART and that this user may open";
    for (const std::string driver : {"serial8250", "port"}) {
        const std::string name = "ttyS" + std::string(driver == "port" ? "7" : "8");
        Tree.AddSerialCore(name, driver);
        std::filesystem::create_symlink("/dev/" + uart, Tree.Dev(name));
        EXPECT_TRUE(Port(name)) << driver << " backed by /dev/" << uart;
    }
}

TEST(RealSystem, TtySPortsMatchTheKernelsUartType)
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/tty")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ttyS", 0) != 0)
            continue;
        if (access(("/dev/" + name).c_str(), R_OK | W_OK) != 0)
            continue;
        EXPECT_EQ(IsSerialPort(name), SysfsUartType(name) != 0) << name;
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "no ttyS port under /sys/class/tty that this user may open";
}

TEST_F(FakeTree, ListPortsKeepsPortsOnlyAndSortsThem)
{
    Tree.AddUsbSerial("ttyUSB10");
    Tree.AddUsbSerial("ttyUSB0", "cp210x");
    Tree.AddUsbSerial("ttyUSB9");
    Tree.AddCdcAcm("ttyACM0");
    for (int i = 1; i <= 3; ++i)
        Tree.AddVirtual("tty" + std::to_string(i));
    for (int i = 1; i <= 31; ++i)
        Tree.AddSerialCore("ttyS" + std::to_string(i), i % 2 ? "port" : "serial8250");
    Names expected = {"ttyACM0", "ttyUSB0", "ttyUSB9", "ttyUSB10"};
    const std::string uart = RealUart();
    if (!uart.empty()) {
        Tree.AddSerialCore("ttyS0", "port");
        std::filesystem::create_symlink("/dev/" + uart, Tree.Dev("ttyS0"));
        expected.insert(expected.begin(), "ttyS0");
    }
    EXPECT_EQ(ListPorts(Tree.SysRoot(), Tree.DevRoot()), expected);
}

TEST_F(FakeTree, ListPortsWithoutPortsSaysSo)
{
    const Names none = {"no serial ports found"};
    EXPECT_EQ(ListPorts(Tree.SysRoot(), Tree.DevRoot()), none);
    Tree.AddVirtual("tty0");
    Tree.AddSerialCore("ttyS0", "port");
    EXPECT_EQ(ListPorts(Tree.SysRoot(), Tree.DevRoot()), none);
    EXPECT_EQ(ListPorts(Tree.SysRoot() + "/missing", Tree.DevRoot()), none);
}

}  // namespace
