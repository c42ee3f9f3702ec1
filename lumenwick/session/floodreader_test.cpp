// The flood's reader on a real pseudo-terminal: every byte once and in order however slowly
// they are taken, the line holding what the buffer has no room for, and the thread ending
// by itself when the line falls quiet.
#include "session/floodreader.h"

#include "serial/testpty.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::string numbered(size_t size)
{
    std::string s;
    for (int i = 0; s.size() < size; ++i)
        s += "line " + std::to_string(i) + " of the flood\r\n";
    return s;
}

// The slave side raw with VMIN = VTIME = 0, as the link sets a device's line.
bool makeLineRaw(const TestPty& pty)
{
    termios t = pty.slaveSettings();
    cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return tcsetattr(pty.slave, TCSANOW, &t) == 0;
}

// Takes what the reader has until want bytes came or the time is up.
std::string takeUntil(FloodReader& reader, size_t want, int timeoutMs, size_t piece = 65536)
{
    std::string got;
    std::vector<uint8_t> buf(piece);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < want && Clock::now() < deadline) {
        const size_t n = reader.take(buf.data(), buf.size());
        got.append(reinterpret_cast<char*>(buf.data()), n);
        if (n == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
}

TEST(FloodReader, EveryByteOnceInOrderAndTheLineHoldsWhatHasNoRoom)
{
    TestPty pty;
    ASSERT_TRUE(makeLineRaw(pty));
    std::atomic<int> wakes{0};
    FloodReader reader([&wakes] { ++wakes; });

    // More than the reader's buffer and the line's together, written as the line takes it.
    // The reader starts once bytes come, as it does in a flood: before them, it would end
    // as soon as the line had been quiet a moment.
    const std::string flood = numbered(FloodReader::Capacity * 3);
    std::atomic<size_t> written{0};
    std::thread device([&] {
        size_t at = 0;
        for (int idle = 0; at < flood.size() && idle < 100;) {
            pollfd p{pty.master, POLLOUT, 0};
            if (poll(&p, 1, 50) <= 0) {
                ++idle;
                continue;
            }
            const ssize_t n = write(pty.master, flood.data() + at, std::min<size_t>(flood.size() - at, 8192));
            if (n > 0) {
                at += size_t(n);
                idle = 0;
            }
            written = at;
        }
    });
    ASSERT_TRUE(pty.waitQueued(1, 5000));
    ASSERT_TRUE(reader.start(pty.slave));
    EXPECT_FALSE(reader.start(pty.slave)) << "one thread at a time";

    // Nothing is taken for a while: the buffer fills, and the rest waits in the line.
    const auto full = Clock::now() + std::chrono::seconds(5);
    while (reader.available() < FloodReader::Capacity && Clock::now() < full)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(reader.available(), FloodReader::Capacity);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LT(written.load(), flood.size()) << "the device's writes wait while nothing has room";
    EXPECT_TRUE(reader.reading()) << "a full buffer is no reason to end";

    // Taken in small pieces from now on: all of it, once, in order.
    const std::string got = takeUntil(reader, flood.size(), 20000, 1000);
    device.join();
    EXPECT_EQ(written.load(), flood.size());
    EXPECT_EQ(got.size(), flood.size());
    EXPECT_TRUE(got == flood) << "bytes lost, doubled or out of order";
    EXPECT_GT(wakes.load(), 0);

    // Quiet: it ends by itself, and says so.
    const int before = wakes.load();
    const auto quiet = Clock::now() + std::chrono::seconds(5);
    while (reader.reading() && Clock::now() < quiet)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(reader.reading());
    EXPECT_GT(wakes.load(), before) << "the end wakes the session";
    reader.stop();
    EXPECT_FALSE(reader.started());
}

// Asked to stop, it stops at once and keeps what it read, and reads nothing more; started
// again, it reads on from where the line is.
TEST(FloodReader, StopsWhenAskedKeepingWhatItRead)
{
    TestPty pty;
    ASSERT_TRUE(makeLineRaw(pty));
    FloodReader reader([] {});
    pty.send("read before the stop");
    ASSERT_TRUE(pty.waitQueued(20));
    ASSERT_TRUE(reader.start(pty.slave));
    const auto came = Clock::now() + std::chrono::seconds(5);
    while (reader.available() < 20 && Clock::now() < came)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto asked = Clock::now();
    reader.stop();
    EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(500));
    EXPECT_FALSE(reader.started());
    pty.send(" and after");
    ASSERT_TRUE(pty.waitQueued(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(takeUntil(reader, 100, 100), "read before the stop") << "nothing is read after the stop";

    // Its buffer given back, then started again: what waited in the line comes.
    reader.release();
    ASSERT_TRUE(reader.start(pty.slave));
    EXPECT_EQ(takeUntil(reader, 10, 5000), " and after");
    reader.stop();
}

} // namespace
