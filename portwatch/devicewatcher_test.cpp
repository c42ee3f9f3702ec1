#include "devicewatcher.h"

#include "deviceeventring.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Only there to fail a test that would otherwise hang; every wait below ends
// as soon as its condition holds.
constexpr auto HangGuard = 20s;

struct Event {
    uint32_t mask;
    std::string name;
    bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Event& e)
{
    return out << "{0x" << std::hex << e.mask << std::dec << ", " << e.name << "}";
}

// Takes every waiting event, as the window does.
std::vector<Event> drain(DeviceEventRing& ring)
{
    std::vector<Event> events;
    DeviceEvent event;
    while (ring.pop(event))
        events.push_back({event.mask, event.name});
    return events;
}

// Takes at most count waiting events.
std::vector<Event> take(DeviceEventRing& ring, int count)
{
    std::vector<Event> events;
    DeviceEvent event;
    while (static_cast<int>(events.size()) < count && ring.pop(event))
        events.push_back({event.mask, event.name});
    return events;
}

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/portwatch-dev-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    void create(const std::string& name) const { std::ofstream(path / name).put('x'); }
    std::filesystem::path path;
};

// One raw inotify event record with the name padded by NULs to padTo bytes.
std::string record(uint32_t mask, const std::string& name, uint32_t padTo)
{
    inotify_event header{};
    header.wd = 1;
    header.mask = mask;
    header.len = padTo;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    std::string padded = name;
    padded.resize(padTo, '\0');
    return bytes + padded;
}

TEST(StoreDeviceEvents, WalksRecordsAndKeepsTtyNames)
{
    struct Case {
        const char* what;
        std::string buffer;
        ssize_t length;   // WholeBuffer: the buffer's size
        std::vector<Event> expected;
    };
    constexpr ssize_t WholeBuffer = -2;
    const std::string two = record(IN_CREATE, "ttyACM0", 16) + record(IN_DELETE, "ttyUSB3", 32);
    const std::vector<Case> cases = {
        {"NUL padding dropped", record(IN_CREATE, "ttyACM0", 16), WholeBuffer, {{0x100, "ttyACM0"}}},
        {"order of the buffer", two, WholeBuffer, {{0x100, "ttyACM0"}, {0x200, "ttyUSB3"}}},
        {"other names skipped",
         record(IN_CREATE, "sda1", 16) + record(IN_CREATE, "tt", 16) + record(IN_CREATE, "xtty0", 16)
             + record(IN_CREATE | IN_ISDIR, "ttyDIR", 16),
         WholeBuffer, {{0x40000100, "ttyDIR"}}},
        {"bare tty", record(IN_CREATE, "tty", 16), WholeBuffer, {{0x100, "tty"}}},
        {"nameless overflow notice", record(IN_Q_OVERFLOW, "", 0) + record(IN_DELETE, "ttyS0", 16),
         WholeBuffer, {{0x200, "ttyS0"}}},
        {"long name", record(IN_CREATE, "tty" + std::string(250, 'x'), 256), WholeBuffer,
         {{0x100, "tty" + std::string(250, 'x')}}},
        {"failed read", two, -1, {}},
        {"record cut short", two, static_cast<ssize_t>(two.size() - 1), {{0x100, "ttyACM0"}}},
        {"header cut short", two, 16 + 16 + 8, {{0x100, "ttyACM0"}}},
    };
    for (const Case& c : cases) {
        DeviceEventRing ring;
        const int handed = storeDeviceEvents(
            ring, c.buffer.data(), c.length == WholeBuffer ? static_cast<ssize_t>(c.buffer.size()) : c.length);
        EXPECT_EQ(drain(ring), c.expected) << c.what;
        EXPECT_EQ(handed, static_cast<int>(c.expected.size())) << c.what;
    }
}

TEST(StoreDeviceEvents, TakesABurstFromOneRealRead)
{
    DeviceEventRing ring;
    TempDir dir;
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_GE(inotify_add_watch(fd, dir.path.c_str(), IN_CREATE | IN_DELETE), 0);
    std::vector<Event> expected;
    for (int i = 0; i < 15; ++i) {
        const std::string tty = "ttyUSB" + std::to_string(i);
        dir.create(tty);
        dir.create("sd" + std::to_string(i));
        expected.push_back({IN_CREATE, tty});
    }
    char buffer[4097];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    // 30 records, each with its name padded by the kernel beyond its length.
    ASSERT_GT(n, static_cast<ssize_t>(30 * (sizeof(inotify_event) + 8)));
    EXPECT_EQ(storeDeviceEvents(ring, buffer, n), 15);
    EXPECT_EQ(drain(ring), expected);
}

// For conditions that no call announces: looks again every millisecond.
bool pollUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + HangGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::set<pid_t> threadsOfThisProcess()
{
    std::set<pid_t> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        threads.insert(std::stoi(entry.path().filename().string()));
    return threads;
}

// A real watcher on a directory of its own. Its wake-up call is how the tests
// learn that something arrived: they wait for what they expect, never for a
// fixed time.
class Watcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::set<pid_t> before = threadsOfThisProcess();
        watcher.start();
        watcher.waitUntilWatching();
        ASSERT_TRUE(watcher.isWatching());
        for (pid_t thread : threadsOfThisProcess()) {
            if (!before.count(thread))
                watcherThread = thread;
        }
    }

    void onEventsStored()
    {
        ++wakeUps;
        // Taking the lock orders the call with a waiter between its check and its sleep.
        { std::lock_guard<std::mutex> lock(mutex); }
        wakeUp.notify_all();
    }

    // Waits until done() holds, looking again after each wake-up call.
    bool waitUntil(const std::function<bool()>& done)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return wakeUp.wait_for(lock, HangGuard, done);
    }

    // Takes events as they come until the last one taken is `last`.
    std::vector<Event> takeUpTo(const Event& last)
    {
        std::vector<Event> events;
        waitUntil([&] {
            for (const Event& e : drain(ring))
                events.push_back(e);
            return !events.empty() && events.back() == last;
        });
        return events;
    }

    // Whether the watcher thread sits in select, that is waits for /dev.
    bool inSelect() const
    {
        std::ifstream in("/proc/self/task/" + std::to_string(watcherThread) + "/syscall");
        long number = -1;
        in >> number;
        return number == SYS_select || number == SYS_pselect6;
    }

    TempDir dir;
    DeviceEventRing ring;
    std::mutex mutex;
    std::condition_variable wakeUp;
    std::atomic<int> wakeUps{0};
    DeviceWatcher watcher{dir.path.string(), ring, [this] { onEventsStored(); }};
    pid_t watcherThread = 0;
};

TEST_F(Watcher, ReportsTtyEntriesCreatedAndDeleted)
{
    dir.create("sda");
    std::filesystem::create_directory(dir.path / "bus");
    dir.create("bus/ttyUSB7");   // inside a subdirectory: not watched
    dir.create("ttyUSB0");
    std::filesystem::create_directory(dir.path / "ttyDIR");
    std::filesystem::remove(dir.path / "ttyUSB0");
    std::filesystem::remove(dir.path / "sda");
    std::filesystem::rename(dir.path / "bus/ttyUSB7", dir.path / "bus/ttyUSB8");
    dir.create("ttyLast");
    const std::vector<Event> expected = {
        {0x100, "ttyUSB0"}, {0x40000100, "ttyDIR"}, {0x200, "ttyUSB0"}, {0x100, "ttyLast"}};
    EXPECT_EQ(takeUpTo({0x100, "ttyLast"}), expected);
    EXPECT_GE(wakeUps, 1);
    EXPECT_FALSE(ring.takeLoss());
}

TEST_F(Watcher, FullRingKeepsWaitingEventsAndFlagsTheLoss)
{
    for (int i = 0; i < 30; ++i)
        dir.create("ttyO" + std::to_string(100 + i));
    // Nobody reads: the twentieth event finds 19 waiting and is the first dropped.
    ASSERT_TRUE(waitUntil([&] { return ring.takeLoss(); }));
    std::vector<Event> first19;
    for (int i = 0; i < 19; ++i)
        first19.push_back({IN_CREATE, "ttyO" + std::to_string(100 + i)});
    EXPECT_EQ(ring.waiting(), 19);
    // Exactly those: the watcher may be reading the rest of the burst right
    // now, into the slots this frees.
    EXPECT_EQ(take(ring, 19), first19);

    // The rest of the burst, as far as it was read after slots came free,
    // follows in order and none twice; ttyO119 was dropped for good. A
    // deletion made now comes behind all of it and finds room.
    std::filesystem::remove(dir.path / "ttyO100");
    std::vector<Event> late = takeUpTo({IN_DELETE, "ttyO100"});
    ASSERT_FALSE(late.empty());
    late.pop_back();
    int previous = 119;
    for (const Event& e : late) {
        const int number = e.name.rfind("ttyO", 0) == 0 ? std::stoi(e.name.substr(4)) : -1;
        EXPECT_TRUE(e.mask == IN_CREATE && number > previous && number < 130) << e << " after ttyO" << previous;
        previous = number;
    }

    // Once the window has taken them, events flow again without loss.
    ring.takeLoss();
    dir.create("ttyAfter");
    EXPECT_EQ(takeUpTo({IN_CREATE, "ttyAfter"}), (std::vector<Event>{{IN_CREATE, "ttyAfter"}}));
    EXPECT_FALSE(ring.takeLoss());
}

// A signal handler reaches no object, so what it counts lives here.
std::atomic<int> signalsHandled{0};

void countSignal(int)
{
    signalsHandled.fetch_add(1);
}

TEST_F(Watcher, SurvivesASignalAndStopsWhileIdle)
{
    ASSERT_NE(watcherThread, 0);
    struct sigaction action{};
    action.sa_handler = countSignal;   // no SA_RESTART: select fails with EINTR
    struct sigaction previous{};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    // Signalled while it waits in select, so the wait is what the signal breaks.
    ASSERT_TRUE(pollUntil([&] { return inSelect(); }));
    const int handledBefore = signalsHandled.load();
    ASSERT_EQ(pthread_kill(watcher.nativeHandle(), SIGUSR1), 0);
    ASSERT_TRUE(pollUntil([&] { return signalsHandled.load() > handledBefore; }));
    ASSERT_TRUE(pollUntil([&] { return inSelect(); })) << "the watch ended with the signal";
    dir.create("ttyAfterSignal");
    EXPECT_EQ(takeUpTo({IN_CREATE, "ttyAfterSignal"}),
              (std::vector<Event>{{IN_CREATE, "ttyAfterSignal"}}));
    sigaction(SIGUSR1, &previous, nullptr);

    // Back in select with nothing to read: stop must still end it (a watcher
    // that cannot be woken leaves stop waiting for ever).
    ASSERT_TRUE(pollUntil([&] { return inSelect(); }));
    watcher.stop();
    EXPECT_FALSE(watcher.isRunning());
    EXPECT_FALSE(std::filesystem::exists("/proc/self/task/" + std::to_string(watcherThread)));
}

TEST(WatcherSetUp, MissingDirectoryReportsNothingAndStillStops)
{
    DeviceEventRing ring;
    std::atomic<int> wakeUps{0};
    DeviceWatcher watcher("/nonexistent/portwatch", ring, [&wakeUps] { ++wakeUps; });
    watcher.start();
    watcher.waitUntilWatching();
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_TRUE(watcher.isRunning());
    watcher.stop();
    EXPECT_FALSE(watcher.isRunning());
    EXPECT_EQ(ring.waiting(), 0);
    EXPECT_EQ(wakeUps, 0);
}

}  // namespace
