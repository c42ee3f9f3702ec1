/*
 * Tests the record walk, the ring and the watcher thread, from the simplest setting to the most
 * concurrent. Hand-built buffers and one real inotify read go straight to StoreDeviceEvents(); the
 * fixture then runs a live thread on a temporary directory, and the last test races a bare writer
 * against a reader. The ring is global, so each test empties it before any writer starts, and the
 * test's own thread plays the window by moving the tail.
 */
#include "watcher.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Event {
    uint32_t mask;
    std::string name;
    bool operator==(const Event&) const = default;
};

// Lets a failed EXPECT_EQ print events readably, with the mask in hex; std::dec restores the
// stream for whatever is printed next.
std::ostream& operator<<(std::ostream& out, const Event& e)
{
    return out << "{0x" << std::hex << e.mask << std::dec << ", " << e.name << "}";
}

// Call it only while no watcher or writer runs, since it stores the head, which otherwise belongs
// to the writer. Old entries stay in the array but are out of reach once both indexes are 0.
void ResetRing()
{
    DeviceEventHead.store(0);
    DeviceEventTail.store(0);
    DeviceEventsLost.store(false);
}

// Takes every waiting event, as the window does.
std::vector<Event> Drain()
{
    std::vector<Event> events;
    int32_t tail = DeviceEventTail.load(std::memory_order_relaxed);
    while (tail != DeviceEventHead.load(std::memory_order_acquire)) {
        events.push_back({DeviceEvents[tail].Mask, DeviceEvents[tail].Name});
        tail = (tail + 1) % DeviceEventCount;
        // Moved only after the entry has been copied, because from here on the writer may reuse
        // the slot.
        DeviceEventTail.store(tail, std::memory_order_release);
    }
    return events;
}

int Waiting()
{
    // Adding the ring size keeps the result from going negative once the head has wrapped: head 2
    // and tail 17 give (2 - 17 + 20) % 20 = 5.
    return (DeviceEventHead.load() - DeviceEventTail.load() + DeviceEventCount) % DeviceEventCount;
}

// Waits up to two seconds for count events to be waiting.
bool WaitForEvents(int count)
{
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    // A raised loss flag also ends the wait with true, so callers still have to check what the
    // ring holds.
    while (Waiting() < count && !DeviceEventsLost.load()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class TempDir {
public:
    TempDir()
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/portwatch-dev-XXXXXX";
        Path = mkdtemp(pattern);
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    void Create(const std::string& name) const { std::ofstream(Path / name).put('x'); }
    std::filesystem::path Path;
};

// One raw inotify event record with the name padded by NULs to padTo bytes.
std::string Record(uint32_t mask, const std::string& name, uint32_t padTo)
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
    // Has to differ from -1, which one case passes as the length of a failed read.
    constexpr ssize_t WholeBuffer = -2;
    // The records take 16 + 16 and 16 + 32 bytes, 80 in all. Cut to 79, the second has 31 bytes
    // left for a 32-byte name; cut to 40, only 8 bytes of its header remain. Either way the first
    // event must survive.
    const std::string two = Record(IN_CREATE, "ttyACM0", 16) + Record(IN_DELETE, "ttyUSB3", 32);
    const std::vector<Case> cases = {
        {"NUL padding dropped", Record(IN_CREATE, "ttyACM0", 16), WholeBuffer, {{0x100, "ttyACM0"}}},
        {"order of the buffer", two, WholeBuffer, {{0x100, "ttyACM0"}, {0x200, "ttyUSB3"}}},
        {"other names skipped",
         Record(IN_CREATE, "sda1", 16) + Record(IN_CREATE, "tt", 16) + Record(IN_CREATE, "xtty0", 16)
             + Record(IN_CREATE | IN_ISDIR, "ttyDIR", 16),
         WholeBuffer, {{0x40000100, "ttyDIR"}}},
        {"nameless overflow notice", Record(IN_Q_OVERFLOW, "", 0) + Record(IN_DELETE, "ttyS0", 16),
         WholeBuffer, {{0x200, "ttyS0"}}},
        {"long name", Record(IN_CREATE, "tty" + std::string(250, 'x'), 256), WholeBuffer,
         {{0x100, "tty" + std::string(250, 'x')}}},
        {"failed read", two, -1, {}},
        {"record cut short", two, static_cast<ssize_t>(two.size() - 1), {{0x100, "ttyACM0"}}},
        {"header cut short", two, 16 + 16 + 8, {{0x100, "ttyACM0"}}},
    };
    for (const Case& c : cases) {
        ResetRing();
        StoreDeviceEvents(c.buffer.data(),
                          c.length == WholeBuffer ? static_cast<ssize_t>(c.buffer.size()) : c.length);
        EXPECT_EQ(Drain(), c.expected) << c.what;
    }
}

TEST(StoreDeviceEvents, TakesABurstFromOneRealRead)
{
    ResetRing();
    TempDir dir;
    // Non-blocking, so that a missing event fails the test instead of hanging it in read.
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_GE(inotify_add_watch(fd, dir.Path.c_str(), IN_CREATE | IN_DELETE), 0);
    std::vector<Event> expected;
    // The 15 tty names fit in the ring's 19 usable places, and the 15 others must not take any.
    for (int i = 0; i < 15; ++i) {
        const std::string tty = "ttyUSB" + std::to_string(i);
        dir.Create(tty);
        dir.Create("sd" + std::to_string(i));
        expected.push_back({IN_CREATE, tty});
    }
    char buffer[4097];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    // 30 records, each with its name padded by the kernel beyond its length.
    ASSERT_GT(n, static_cast<ssize_t>(30 * (sizeof(inotify_event) + 8)));
    StoreDeviceEvents(buffer, n);
    EXPECT_EQ(Drain(), expected);
}

class Watcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetRing();
        Thread.Start();
        // Entries made before the watch exists would go unreported, so no test body may start
        // earlier.
        Thread.WaitUntilWatching();
        ASSERT_TRUE(Thread.Watching());
    }
    TempDir Dir;
    // Declared after Dir, so the path exists when the thread object is built, and the thread is
    // stopped before the directory is removed.
    TCheckThread Thread{Dir.Path.string()};
};

TEST_F(Watcher, ReportsTtyEntriesCreatedAndDeleted)
{
    Dir.Create("sda");
    std::filesystem::create_directory(Dir.Path / "bus");
    Dir.Create("bus/ttyUSB7");   // inside a subdirectory: not watched
    Dir.Create("ttyUSB0");
    std::filesystem::create_directory(Dir.Path / "ttyDIR");
    std::filesystem::remove(Dir.Path / "ttyUSB0");
    std::filesystem::remove(Dir.Path / "sda");
    std::filesystem::rename(Dir.Path / "bus/ttyUSB7", Dir.Path / "bus/ttyUSB8");
    // Comes last as a marker: once it has arrived, a stray event from the steps before it would
    // already be in the ring and spoil the comparison.
    Dir.Create("ttyLast");
    ASSERT_TRUE(WaitForEvents(4));
    const std::vector<Event> expected = {
        {0x100, "ttyUSB0"}, {0x40000100, "ttyDIR"}, {0x200, "ttyUSB0"}, {0x100, "ttyLast"}};
    EXPECT_EQ(Drain(), expected);
}

TEST_F(Watcher, FullRingKeepsWaitingEventsAndFlagsTheLoss)
{
    for (int i = 0; i < 30; ++i)
        Dir.Create("ttyO" + std::to_string(100 + i));
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    // Waiting for 19 events would not be enough, as the flag goes up only when the twentieth finds
    // the ring full.
    while (!DeviceEventsLost.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(DeviceEventsLost.load());
    // The ring keeps the oldest events, ttyO100 to ttyO118, and drops the newcomers.
    std::vector<Event> first19;
    for (int i = 0; i < 19; ++i)
        first19.push_back({IN_CREATE, "ttyO" + std::to_string(100 + i)});
    EXPECT_EQ(Waiting(), 19);
    EXPECT_EQ(Drain(), first19);

    // Once the window has taken them, events flow again.
    DeviceEventsLost.store(false);
    std::filesystem::remove(Dir.Path / "ttyO100");
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(Drain(), (std::vector<Event>{{IN_DELETE, "ttyO100"}}));
    EXPECT_FALSE(DeviceEventsLost.load());
}

void NoOp(int) {}

TEST_F(Watcher, SurvivesASignalAndStopsWhileIdle)
{
    struct sigaction action{};
    action.sa_handler = NoOp;   // no SA_RESTART: select fails with EINTR
    struct sigaction previous{};
    // The handler must be in place before the signal is sent, since the default action of SIGUSR1
    // ends the process.
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    ASSERT_EQ(pthread_kill(Thread.NativeHandle(), SIGUSR1), 0);
    std::this_thread::sleep_for(50ms);
    Dir.Create("ttyAfterSignal");
    EXPECT_TRUE(WaitForEvents(1));
    EXPECT_EQ(Drain(), (std::vector<Event>{{IN_CREATE, "ttyAfterSignal"}}));
    sigaction(SIGUSR1, &previous, nullptr);

    // Blocked in select with nothing to read: Stop must still return.
    const auto before = std::chrono::steady_clock::now();
    // The fixture's destructor calls Stop() again, which returns at once because the thread is no
    // longer joinable.
    Thread.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

TEST(WatcherSetUp, MissingDirectoryReportsNothingAndStillStops)
{
    ResetRing();
    TCheckThread thread("/nonexistent/portwatch");
    thread.Start();
    // Returns although the watch failed; the thread then waits on its wake-up descriptor alone,
    // which is how Stop() ends it.
    thread.WaitUntilWatching();
    EXPECT_FALSE(thread.Watching());
    thread.Stop();
    EXPECT_EQ(Waiting(), 0);
}

// A writer much faster than its reader: every event the reader takes is
// intact and in order, a gap is never visible before the loss flag, and the
// flag is raised exactly when something was dropped.
TEST(DeviceEventRing, ReaderSeesOrderedIntactEventsAndFlaggedGaps)
{
    ResetRing();
    constexpr int Total = 200000;
    std::atomic<bool> writerDone{false};
    std::thread writer([&writerDone] {
        // The number goes into both the mask and the name, so an entry mixed from two events shows
        // up as a mismatch.
        for (int i = 0; i < Total; ++i)
            PushDeviceEvent(static_cast<uint32_t>(i), "ttyN" + std::to_string(i));
        writerDone.store(true, std::memory_order_release);
    });
    int expected = 0;
    int gaps = 0;
    std::string fault;
    for (;;) {
        // Read before the head: if the writer was already done, an empty ring really is the end.
        // The other way round, events stored between the two loads could be missed.
        const bool done = writerDone.load(std::memory_order_acquire);
        const int32_t tail = DeviceEventTail.load(std::memory_order_relaxed);
        if (tail == DeviceEventHead.load(std::memory_order_acquire)) {
            if (done)
                break;
            std::this_thread::yield();
            continue;
        }
        const int number = static_cast<int>(DeviceEvents[tail].Mask);
        if (DeviceEvents[tail].Name != "ttyN" + std::to_string(number) || number < expected) {
            fault = "entry " + std::to_string(number) + " torn or out of order";
            break;
        }
        // If 5 was expected and 9 arrives, 5 to 8 were dropped. The flag was stored before the
        // head that published 9, so it must be visible here.
        if (number > expected) {
            ++gaps;
            if (!DeviceEventsLost.load(std::memory_order_acquire)) {
                fault = "event " + std::to_string(expected) + " vanished without the loss flag";
                break;
            }
        }
        expected = number + 1;
        DeviceEventTail.store((tail + 1) % DeviceEventCount, std::memory_order_release);
    }
    // Returns even after an early break, because a full ring makes the writer drop events and not
    // wait.
    writer.join();
    EXPECT_EQ(fault, "");
    if (fault.empty()) {
        // Drops at the very end leave no later entry to reveal a gap, but they do leave expected
        // below Total.
        EXPECT_EQ(DeviceEventsLost.load(), gaps > 0 || expected < Total);
    }
    EXPECT_GT(expected, 0);
}

}  // namespace
