#include "serial/deviceevents.h"

#include "serial/testpty.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

// gtest finds it beside DeviceEvent, in the global namespace.
std::ostream& operator<<(std::ostream& out, const DeviceEvent& e)
{
    using Kind = DeviceEvent::Kind;
    return out << (e.kind == Kind::Appeared ? "appeared " : e.kind == Kind::Went ? "went " : "rescan ") << e.path;
}

namespace {

using Kind = DeviceEvent::Kind;
namespace fs = std::filesystem;

DeviceEvent appeared(const std::string& path) { return {Kind::Appeared, path}; }
DeviceEvent went(const std::string& path) { return {Kind::Went, path}; }

// Whether one of the descriptors becomes readable within the time: what the owner's
// event loop would wake on.
bool readable(const std::vector<int>& fds, int timeoutMs = 2000)
{
    std::vector<pollfd> polls;
    for (int fd : fds)
        polls.push_back({fd, POLLIN, 0});
    return poll(polls.data(), polls.size(), timeoutMs) > 0;
}

class Scratch : public testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        char pattern[] = "/tmp/lumenwick-events-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Waits for the watch to be readable, then everything it has; events that come in
    // separate reads are gathered until the descriptor stays quiet.
    static std::vector<DeviceEvent> collect(FolderWatch& watch, int firstWaitMs = 2000)
    {
        std::vector<DeviceEvent> all;
        while (readable({watch.fd()}, all.empty() ? firstWaitMs : 50)) {
            const std::vector<DeviceEvent> more = watch.readEvents();
            all.insert(all.end(), more.begin(), more.end());
        }
        return all;
    }
};

TEST_F(Scratch, FolderWatchReportsEntriesMadeRemovedAndMoved)
{
    FolderWatch watch;
    ASSERT_GE(watch.fd(), 0);
    watch.watch(dir);
    // Nothing happened: nothing to wake for, nothing to read.
    EXPECT_FALSE(readable({watch.fd()}, 50));
    EXPECT_TRUE(watch.readEvents().empty());

    std::ofstream(dir + "/ttyACM0") << "";
    fs::create_symlink("ttyACM0", dir + "/board");
    fs::create_directory(dir + "/sub");
    fs::rename(dir + "/ttyACM0", dir + "/ttyACM1");
    fs::remove(dir + "/board");
    std::ofstream(dir + "/sub/deeper") << ""; // inside a subfolder: not this folder's entry
    fs::rename(dir + "/ttyACM1", dir + "/sub/ttyACM1");
    EXPECT_EQ(collect(watch), (std::vector<DeviceEvent>{appeared(dir + "/ttyACM0"), appeared(dir + "/board"),
                                                       appeared(dir + "/sub"), went(dir + "/ttyACM0"),
                                                       appeared(dir + "/ttyACM1"), went(dir + "/board"),
                                                       went(dir + "/ttyACM1")}));
    // Watching the same folder again, by another spelling, does not double the events.
    watch.watch(dir + "/sub/..//");
    std::ofstream(dir + "/again") << "";
    EXPECT_EQ(collect(watch), std::vector<DeviceEvent>{appeared(dir + "/again")});
}

// A link of the user's own to a pseudo-terminal, pointed at another one the way ln -sf
// and udev do it (a new link renamed over the old) and then made anew.
TEST_F(Scratch, RepointedLinkToAPtyIsSeen)
{
    TestPty first, second;
    const std::string link = dir + "/ttyBOARD";
    fs::create_symlink(first.path, link);
    fs::create_directory(dir + "/dev");
    DeviceEventSource source(DeviceEventSource::Source::Inotify, dir + "/dev");
    source.watchFolderOf(link);

    fs::create_symlink(second.path, dir + "/.ttyBOARD.tmp");
    fs::rename(dir + "/.ttyBOARD.tmp", link);
    ASSERT_TRUE(readable(source.descriptors()));
    std::vector<DeviceEvent> events = source.readEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), appeared(link)), events.end());
    EXPECT_EQ(fs::read_symlink(link), second.path);

    fs::remove(link);
    ASSERT_TRUE(readable(source.descriptors()));
    events = source.readEvents();
    EXPECT_EQ(events, std::vector<DeviceEvent>{went(link)});
    fs::create_symlink(first.path, link);
    ASSERT_TRUE(readable(source.descriptors()));
    EXPECT_EQ(source.readEvents(), std::vector<DeviceEvent>{appeared(link)});
    // The link leads to a terminal that opens.
    const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0);
    close(fd);
}

// udev removes /dev/serial/by-id with its last link and makes it again with the next:
// the watch waits on the nearest folder that exists and follows it down again.
TEST_F(Scratch, FolderThatGoesAndComesBackIsWatchedAgain)
{
    const std::string byId = dir + "/serial/by-id";
    FolderWatch watch;
    watch.watch(byId); // missing from the start
    EXPECT_FALSE(readable({watch.fd()}, 50));

    fs::create_directories(byId);
    std::ofstream(byId + "/usb-Board_1-if00") << "";
    std::vector<DeviceEvent> events = collect(watch);
    // Made before or after the watch arrived in the folder: reported either way (once
    // or twice, never missed).
    ASSERT_FALSE(events.empty());
    for (const DeviceEvent& e : events)
        EXPECT_EQ(e, appeared(byId + "/usb-Board_1-if00"));

    fs::remove_all(dir + "/serial");
    events = collect(watch);
    EXPECT_EQ(events, std::vector<DeviceEvent>{went(byId + "/usb-Board_1-if00")});

    fs::create_directories(byId);
    EXPECT_TRUE(collect(watch, 200).empty()); // an empty folder holds nothing to report
    std::ofstream(byId + "/usb-Board_2-if00") << "";
    EXPECT_EQ(collect(watch), std::vector<DeviceEvent>{appeared(byId + "/usb-Board_2-if00")});

    // Moved away and another made in its place: the new one is watched, the old not.
    fs::rename(byId, dir + "/serial/old");
    fs::create_directories(byId);
    collect(watch, 200);
    std::ofstream(dir + "/serial/old/stale") << "";
    std::ofstream(byId + "/usb-Board_3-if00") << "";
    EXPECT_EQ(collect(watch), std::vector<DeviceEvent>{appeared(byId + "/usb-Board_3-if00")});
}

TEST_F(Scratch, SourceWithoutUdevWatchesTheNodeFolder)
{
    const std::string devDir = dir + "/dev", links = dir + "/links";
    fs::create_directories(devDir);
    fs::create_directories(links);
    DeviceEventSource source(DeviceEventSource::Source::Auto, devDir, dir + "/no-udev-control");
    EXPECT_FALSE(source.usesUdev());
    ASSERT_EQ(source.descriptors().size(), 1u);

    std::ofstream(devDir + "/ttyACM1") << "";
    ASSERT_TRUE(readable(source.descriptors()));
    EXPECT_EQ(source.readEvents(), std::vector<DeviceEvent>{appeared(devDir + "/ttyACM1")});

    // A link folder of the user's own is watched on the same descriptor.
    source.watchFolderOf(links + "/board");
    EXPECT_EQ(source.descriptors().size(), 1u);
    fs::create_symlink(devDir + "/ttyACM1", links + "/board");
    fs::remove(devDir + "/ttyACM1");
    ASSERT_TRUE(readable(source.descriptors()));
    std::vector<DeviceEvent> events;
    while (readable(source.descriptors(), 50)) {
        const std::vector<DeviceEvent> more = source.readEvents();
        events.insert(events.end(), more.begin(), more.end());
    }
    EXPECT_EQ(events, (std::vector<DeviceEvent>{appeared(links + "/board"), went(devDir + "/ttyACM1")}));
}

TEST_F(Scratch, SourceTakesUdevWhereItsDaemonRuns)
{
    const std::string devDir = dir + "/dev", control = dir + "/control";
    fs::create_directories(devDir);
    std::ofstream(control) << "";
    DeviceEventSource source(DeviceEventSource::Source::Auto, devDir, control);
    ASSERT_TRUE(source.usesUdev());
    // The first descriptor is udev's netlink socket.
    const std::vector<int> fds = source.descriptors();
    ASSERT_FALSE(fds.empty());
    EXPECT_EQ(fs::read_symlink("/proc/self/fd/" + std::to_string(fds[0])).string().rfind("socket:", 0), 0u);
    // The node folder is left to udev: a node made there wakes nothing here.
    std::ofstream(devDir + "/ttyACM1") << "";
    EXPECT_FALSE(readable(fds, 100));
    EXPECT_TRUE(source.readEvents().empty());
}

TEST(UdevDeviceEvents, ActionsAndWhatTheyMean)
{
    const std::vector<std::string> links = {"/dev/serial/by-id/usb-Board_1-if00", "/dev/serial/by-path/pci-0:2:1.0"};
    const struct {
        std::string action, node;
        std::vector<DeviceEvent> events;
    } cases[] = {
        {"add", "/dev/ttyACM1",
         {appeared("/dev/ttyACM1"), appeared(links[0]), appeared(links[1])}},
        {"move", "/dev/ttyACM1", {appeared("/dev/ttyACM1"), appeared(links[0]), appeared(links[1])}},
        {"remove", "/dev/ttyACM0", {went("/dev/ttyACM0"), went(links[0]), went(links[1])}},
        {"change", "/dev/ttyACM0", {}},
        {"bind", "/dev/ttyACM0", {}},
        {"", "/dev/ttyACM0", {}},
        {"add", "", {}}, // a device without a node
    };
    for (const auto& c : cases)
        EXPECT_EQ(udevDeviceEvents(c.action, c.node, links), c.events) << c.action << " " << c.node;
    EXPECT_EQ(udevDeviceEvents("add", "/dev/ttyS4", {}), std::vector<DeviceEvent>{appeared("/dev/ttyS4")});
}

} // namespace
