#include "serial/portentry.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(PortEntry, PathAndRateAsTyped)
{
    const struct {
        std::string typed;
        std::string port;
        int32_t baud;
    } cases[] = {
        {"/dev/ttyUSB0:115200", "/dev/ttyUSB0", 115200},
        {"  /dev/tty USB0  :  115 200  ", "/dev/ttyUSB0", 115200}, // spaces anywhere
        {"/dev/ttyS0", "/dev/ttyS0", 38400},                       // no colon: the default rate
        {" /dev/ttyACM0 ", "/dev/ttyACM0", 38400},
        {"/dev/ttyS1:50", "/dev/ttyS1", 50},       // both ends of the table
        {"/dev/ttyS1:460800", "/dev/ttyS1", 460800},
        {"/dev/ttyS1:1500000", "/dev/ttyS1", 1500000}, // the fast rates above the classic ones
        {"/dev/ttyS1:4000000", "/dev/ttyS1", 4000000},
        {"/dev/ttyS1:+9600", "/dev/ttyS1", 9600},  // a signed integer
        {"/dev/ttyS1:009600", "/dev/ttyS1", 9600}, // leading zeros are still the number
        {":9600", "", 9600},                       // an empty path is left to the open to refuse
        {"", "", 38400},
        {"/dev/serial/by-id/usb-Board_1-if00:57600", "/dev/serial/by-id/usb-Board_1-if00", 57600},
    };
    for (const auto& c : cases) {
        const std::optional<PortEntry> entry = parsePortEntry(c.typed);
        ASSERT_TRUE(entry.has_value()) << '"' << c.typed << '"';
        EXPECT_EQ(entry->port, c.port) << '"' << c.typed << '"';
        EXPECT_EQ(entry->baud, c.baud) << '"' << c.typed << '"';
    }
}

TEST(PortEntry, RateThatIsNoneOfTheTableIsRefused)
{
    const std::string refused[] = {
        "/dev/ttyS0:",                     // empty rate
        "/dev/ttyS0: ",                    // only spaces after the colon
        "/dev/ttyS0:9600:1",               // a second colon
        "/dev/ttyS0::9600",
        "/dev/ttyS0:14400",                // a common rate the table does not have
        "/dev/ttyS0:921601",               // near a fast rate
        "/dev/ttyS0:1228800",              // fast, but not one of the kernel's standard rates
        "/dev/ttyS0:0",
        "/dev/ttyS0:-9600",
        "/dev/ttyS0:abc",
        "/dev/ttyS0:96OO",                 // letter O for zero
        "/dev/ttyS0:9600\t",               // only spaces are removed
        "/dev/ttyS0:0x2580",
        "/dev/ttyS0:4294976896",           // 2^32 + 9600: must not wrap to a valid rate
        "/dev/ttyS0:2147493248",           // 2^31 + 9600
        "/dev/ttyS0:-4294957696",          // -(2^32 - 9600)
        "/dev/ttyS0:99999999999999999999", // far beyond 64 bits
        ":",
    };
    for (const std::string& typed : refused)
        EXPECT_FALSE(parsePortEntry(typed).has_value()) << '"' << typed << '"';
}

TEST(PortEntry, FormatAndSpacesRoundTrip)
{
    EXPECT_EQ(withoutSpaces("  a b  c "), "abc");
    EXPECT_EQ(withoutSpaces("\ta\n"), "\ta\n");
    EXPECT_EQ(formatPortEntry("/dev/ttyACM0", 9600), "/dev/ttyACM0:9600");

    // What the prompt offers for a remembered port reads back as that port and rate.
    const std::optional<PortEntry> entry = parsePortEntry(formatPortEntry("/dev/ttyUSB3", 230400));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->port, "/dev/ttyUSB3");
    EXPECT_EQ(entry->baud, 230400);
}

// Ports served over the network: the name the link is known by, its host and port, and
// the rate (none for raw TCP, whose rate is the server's).
TEST(PortEntry, NetworkPortsAsTyped)
{
    const struct {
        std::string typed;
        std::string port;
        PortKind kind;
        std::string host, service;
        int32_t baud;
    } cases[] = {
        {"tcp://lab-pi:2000", "tcp://lab-pi:2000", PortKind::Tcp, "lab-pi", "2000", 0},
        {" tcp:// 10.1.2.3 : 4001 ", "tcp://10.1.2.3:4001", PortKind::Tcp, "10.1.2.3", "4001", 0},
        {"tcp://[::1]:2000", "tcp://[::1]:2000", PortKind::Tcp, "::1", "2000", 0},
        {"rfc2217://rack3:7001", "rfc2217://rack3:7001", PortKind::Rfc2217, "rack3", "7001", 38400},
        {"rfc2217://rack3:7001:115200", "rfc2217://rack3:7001", PortKind::Rfc2217, "rack3", "7001", 115200},
        {"rfc2217://[fe80::1%eth0]:65535:1500000", "rfc2217://[fe80::1%eth0]:65535", PortKind::Rfc2217,
         "fe80::1%eth0", "65535", 1500000},
    };
    for (const auto& c : cases) {
        const std::optional<PortEntry> entry = parsePortEntry(c.typed);
        ASSERT_TRUE(entry.has_value()) << '"' << c.typed << '"';
        EXPECT_EQ(entry->port, c.port) << c.typed;
        EXPECT_EQ(entry->kind, c.kind) << c.typed;
        EXPECT_EQ(entry->host, c.host) << c.typed;
        EXPECT_EQ(entry->service, c.service) << c.typed;
        EXPECT_EQ(entry->baud, c.baud) << c.typed;
        // The prompt offers it back as it parses.
        const std::optional<PortEntry> again = parsePortEntry(formatPortEntry(entry->port, entry->baud));
        ASSERT_TRUE(again.has_value()) << formatPortEntry(entry->port, entry->baud);
        EXPECT_EQ(again->port, entry->port);
        EXPECT_EQ(again->baud, entry->baud);
    }
    EXPECT_EQ(formatPortEntry("tcp://lab-pi:2000", 0), "tcp://lab-pi:2000");
    EXPECT_EQ(formatPortEntry("rfc2217://rack3:7001", 115200), "rfc2217://rack3:7001:115200");
    // Device entries that merely look like a scheme are paths, as before.
    EXPECT_EQ(parsePortEntry("tcp:9600")->port, "tcp");
    EXPECT_EQ(portKind("/dev/tcp://x"), PortKind::Device);
    EXPECT_FALSE(parsePortEntry("/dev/tcp://x").has_value()) << "a device path with a second colon, as always";
}

TEST(PortEntry, NetworkPortsWithoutHostPortOrWithAWrongRateAreRefused)
{
    const std::string refused[] = {
        "tcp://",           "tcp://host",         "tcp://host:",      "tcp://:2000",
        "tcp://host:0",     "tcp://host:65536",   "tcp://host:02000", "tcp://host:+2000",
        "tcp://host:20x0",  "tcp://host:2000:9600", // raw TCP has no rate of ours
        "tcp://[::1]2000",  "tcp://[::1",         "tcp://a/b:2000",   "rfc2217://host:7001:",
        "rfc2217://host:7001:14400", "rfc2217://host:7001:9600:1", "rfc2217://host",
    };
    for (const std::string& typed : refused)
        EXPECT_FALSE(parsePortEntry(typed).has_value()) << '"' << typed << '"';
}

} // namespace
