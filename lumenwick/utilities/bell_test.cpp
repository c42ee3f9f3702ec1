#include "utilities/bell.h"

#include "utilities/tone.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// ALSA reads its configuration again whenever ALSA_CONFIG_PATH names other files, so each
// test points the "default" device where it wants: a file over the null device records
// exactly what the bell wrote; a card that does not exist stands for a machine without sound.
class BellTest : public ::testing::Test {
protected:
    std::string dir;
    std::string raw;

    void SetUp() override
    {
        char tmpl[] = "/tmp/lumenwick_bell_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        raw = dir + "/out.raw";
    }
    void TearDown() override
    {
        unsetenv("ALSA_CONFIG_PATH");
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    void useConfig(const std::string& name, const std::string& text)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    }
    void useRecordingDevice()
    {
        useConfig("record.conf", "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + raw +
                                     "\"\n  format \"raw\"\n}\n");
    }
    // As on a machine without a sound card: the card the default device names is not there.
    void useMissingDevice() { useConfig("missing.conf", "pcm.!default { type hw card \"NoSuchCard\" }\n"); }
};

int amplitude(uint8_t s) { return std::abs(int(s) - 128); }

int maxAmplitude(const std::vector<uint8_t>& v, size_t from, size_t to)
{
    int m = 0;
    for (size_t i = from; i < to; ++i)
        m = std::max(m, amplitude(v[i]));
    return m;
}

void ringTimes(Bell& bell, int times)
{
    for (int i = 0; i < times; ++i)
        bell.ring();
}

TEST_F(BellTest, OneBellReachesTheDeviceAsOnePulsedRampedWrite)
{
    useRecordingDevice();
    ASSERT_TRUE(playTone(420, 102, 50, true));
    std::vector<uint8_t> s = readFile(raw);
    ASSERT_EQ(s.size(), 4896u);
    EXPECT_EQ(s, toneBlocks(420, 102, 50, true).at(0));
    EXPECT_EQ(s[0], 128);

    // 120 samples of tone, then 120 of silence, starting with tone.
    for (size_t w = 0; w * 120 < s.size(); ++w) {
        size_t end = std::min(s.size(), (w + 1) * 120);
        if (w % 2 == 1) {
            for (size_t i = w * 120; i < end; ++i)
                ASSERT_EQ(s[i], 128) << "sample " << i;
        } else {
            EXPECT_GT(maxAmplitude(s, w * 120, end), 0) << "window " << w;
        }
    }
    // Attack over the first 480 samples, release over the last 480: the envelope is
    // volume x position / 480 there and the full volume in between.
    EXPECT_LE(maxAmplitude(s, 0, 120), 50 * 120 / 480);
    EXPECT_LE(maxAmplitude(s, 240, 360), 50 * 360 / 480);
    EXPECT_GT(maxAmplitude(s, 240, 360), 50 * 240 / 480);
    EXPECT_GE(maxAmplitude(s, 960, 1080), 48);
    EXPECT_LE(maxAmplitude(s, 4800, 4896), 50 * 96 / 480);
    EXPECT_GE(maxAmplitude(s, 4800, 4896), 50 * 30 / 480);

    // Between the ramps every sample that sounds follows a 420 Hz sine of amplitude 50.
    for (size_t i = 480; i < 4896 - 480; ++i) {
        if ((i / 120) % 2 == 1)
            continue;
        double expect = 50 * std::sin(2 * std::numbers::pi * 420 * double(i) / 48000);
        ASSERT_NEAR(int(s[i]) - 128, expect, 2.0) << "sample " << i;
    }
}

TEST_F(BellTest, UnpulsedToneHasTheRequestedFrequency)
{
    auto writes = toneBlocks(420, 1000, 100, false);
    std::vector<uint8_t> s;
    for (auto& w : writes)
        s.insert(s.end(), w.begin(), w.end());
    ASSERT_EQ(s.size(), 48000u);
    int rising = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i - 1] < 128 && s[i] >= 128)
            ++rising;
    EXPECT_NEAR(rising, 420, 1);
}

TEST_F(BellTest, ArgumentsAreMadeAbsoluteAndClamped)
{
    EXPECT_EQ(toneBlocks(-420, -102, -50, true), toneBlocks(420, 102, 50, true));
    EXPECT_EQ(toneBlocks(5, 10, 150, false), toneBlocks(20, 50, 100, false));

    // 20 Hz for 50 ms at volume 100: exactly one period in one write of 2400 frames.
    auto w = toneBlocks(5, 10, 150, false);
    ASSERT_EQ(w.size(), 1u);
    ASSERT_EQ(w[0].size(), 2400u);
    EXPECT_EQ(*std::max_element(w[0].begin(), w[0].end()), 228);
    EXPECT_EQ(*std::min_element(w[0].begin(), w[0].end()), 28);
    EXPECT_EQ(w[0][600], 228);  // 90 degrees
    EXPECT_EQ(w[0][1200], 128); // 180 degrees
    EXPECT_EQ(w[0][1800], 28);  // 270 degrees

    // Extreme arguments neither overflow nor spin.
    ToneGenerator gen;
    toneInit(gen, INT32_MIN, INT32_MIN, INT32_MIN, true);
    int n = 0;
    ASSERT_TRUE(nextToneWrite(gen, n));
    EXPECT_EQ(n, 9600);
    EXPECT_EQ(gen.remaining, int64_t(2147483648) * 48 - 9600);
}

TEST_F(BellTest, LongToneIsWrittenInBlocksWithAShortLastWrite)
{
    auto w = toneBlocks(420, 210, 50, true);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].size(), 9600u);
    ASSERT_EQ(w[1].size(), 2400u);
    // The last 480 samples of the tone, in the release ramp, then silence to 50 ms.
    EXPECT_GT(maxAmplitude(w[1], 0, 120), 0);
    EXPECT_LE(maxAmplitude(w[1], 0, 120), 50 * 480 / 480);
    EXPECT_LE(maxAmplitude(w[1], 240, 360), 50 * 240 / 480);
    for (size_t i = 480; i < 2400; ++i)
        ASSERT_EQ(w[1][i], 128) << i;

    useRecordingDevice();
    ASSERT_TRUE(playTone(420, 210, 50, true));
    std::vector<uint8_t> all = w[0];
    all.insert(all.end(), w[1].begin(), w[1].end());
    EXPECT_EQ(readFile(raw), all);
}

// What the process writes to its standard error meanwhile.
class StderrCapture {
public:
    StderrCapture()
    {
        fflush(stderr);
        m_file = tmpfile();
        m_saved = dup(STDERR_FILENO);
        if (m_file && m_saved >= 0)
            dup2(fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    std::string take()
    {
        restore();
        std::string s;
        if (m_file) {
            rewind(m_file);
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, m_file)) > 0)
                s.append(buf, n);
            fclose(m_file);
            m_file = nullptr;
        }
        return s;
    }

private:
    void restore()
    {
        fflush(stderr);
        if (m_saved >= 0) {
            dup2(m_saved, STDERR_FILENO);
            close(m_saved);
            m_saved = -1;
        }
    }
    FILE* m_file = nullptr;
    int m_saved = -1;
};

// No sound card: bells drain away, and the console hears of it once, in one line, not
// from the sound library at every bell.
TEST_F(BellTest, WithoutASoundDeviceToneFailsAndBellsDrainAway)
{
    useMissingDevice();
    StderrCapture console;
    std::string why;
    EXPECT_FALSE(playTone(420, 102, 50, true, &why));
    EXPECT_NE(why.find("default"), std::string::npos) << why;
    Bell bell;
    ringTimes(bell, 3);
    int steps = 0;
    while (bell.step())
        ++steps;
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(bell.waiting(), 0);
    bell.stepVolume(+5);
    EXPECT_TRUE(bell.step());
    const std::string said = console.take();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.rfind("Lumenwick: the bell is silent: ", 0), 0u) << said;
}

TEST_F(BellTest, BellCountIsCappedAtSixteen)
{
    Bell bell;
    EXPECT_EQ(bell.waiting(), 0);
    EXPECT_FALSE(bell.step());
    ringTimes(bell, 17);
    EXPECT_EQ(bell.waiting(), 16);
}

TEST_F(BellTest, SilentBellsEmptyTheQueueWithoutOpeningTheDevice)
{
    useRecordingDevice();
    Bell bell;
    bell.setVolume(0);
    ringTimes(bell, 3);
    int steps = 0;
    while (bell.step())
        ++steps;
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(bell.waiting(), 0);
    EXPECT_FALSE(fileExists(raw));

    bell.setVolume(50);
    ringTimes(bell, 2);
    EXPECT_TRUE(bell.step());
    EXPECT_EQ(bell.waiting(), 1);
    EXPECT_EQ(readFile(raw), toneBlocks(420, 102, 50, true).at(0));
}

TEST_F(BellTest, VolumeStepsLeaveExactlyOneBell)
{
    struct Case {
        int from, delta, to;
    };
    for (Case c : {Case{50, 5, 55}, Case{50, -5, 45}, Case{3, -5, 0}, Case{5, -5, 0}, Case{0, -5, 0},
                   Case{98, 5, 100}, Case{100, 5, 100}, Case{0, 5, 5}}) {
        Bell bell;
        bell.setVolume(c.from);
        ringTimes(bell, 10);
        bell.stepVolume(c.delta);
        EXPECT_EQ(bell.volume(), c.to) << c.from << " " << c.delta;
        EXPECT_EQ(bell.waiting(), 1) << c.from << " " << c.delta;
    }
    // A volume set from outside the range (the settings file) is held to it.
    for (Case c : {Case{-5, 0, 0}, Case{150, 0, 100}, Case{0, 0, 0}, Case{100, 0, 100}, Case{37, 0, 37}}) {
        Bell bell;
        bell.setVolume(c.from);
        EXPECT_EQ(bell.volume(), c.to) << c.from;
    }
    // The one bell sounds at the new volume.
    useRecordingDevice();
    Bell bell;
    bell.setVolume(40);
    ringTimes(bell, 10);
    bell.stepVolume(-5);
    EXPECT_TRUE(bell.step());
    EXPECT_FALSE(bell.step());
    EXPECT_EQ(readFile(raw), toneBlocks(420, 102, 35, true).at(0));
}

// The bell's own thread runs in a child process, so that a thread that never ends shows
// as a child that never exits rather than as a test run that hangs. The child's exit code
// says what went wrong.
enum ChildResult { Passed = 0, BellNotPlayed = 3, NotAsleep = 4, WokeWithoutBell = 5, WrongSound = 6 };

// The child's exit code, or -1 when it had not ended after timeoutMs (it is then killed).
int runInChild(const std::function<int()>& body, int timeoutMs = 30000)
{
    const pid_t pid = fork();
    if (pid < 0)
        return -2;
    if (pid == 0)
        _exit(body()); // no exit handlers: they belong to the parent's test run
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Waits (without a time limit the test asserts on) until no bell waits any more.
bool waitUntilPlayed(const Bell& bell)
{
    for (int i = 0; i < 1000 && bell.waiting() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return bell.waiting() == 0;
}

// The other thread of a child process that runs only its main thread and the bell's.
pid_t otherThread()
{
    const pid_t self = pid_t(syscall(SYS_gettid));
    pid_t other = -1;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' && atoi(e->d_name) != self)
                other = atoi(e->d_name);
        closedir(d);
    }
    return other;
}

long syscallOf(pid_t tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    f >> number;
    return number;
}

long voluntarySwitches(pid_t tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

TEST_F(BellTest, BellThreadPlaysQueuedBellsAndEndsWithTheBell)
{
    useRecordingDevice();
    const int result = runInChild([&] {
        Bell bell;
        bell.start();
        bell.start(); // a second start is harmless
        bell.ring();
        bell.ring();
        if (!waitUntilPlayed(bell))
            return int(BellNotPlayed);
        // Each bell opens the device anew, so the file holds the last one.
        if (readFile(raw) != toneBlocks(420, 102, 50, true).at(0))
            return int(WrongSound);
        return int(Passed);
    }); // the bell is destroyed with its thread asleep
    EXPECT_NE(result, -1) << "the bell's thread did not end when the bell was destroyed";
    EXPECT_EQ(result, int(Passed));
}

// While no bell waits the thread sleeps until one is queued, instead of waking now and
// then to look; a bell rung then is played all the same.
TEST_F(BellTest, IdleThreadSleepsUntilABellIsRung)
{
    useRecordingDevice();
    const int result = runInChild([&] {
        Bell bell;
        bell.start();
        const pid_t thread = otherThread();
        if (thread < 0)
            return int(NotAsleep);
        // A thread waiting on a condition variable waits in the futex call.
        bool asleep = false;
        for (int i = 0; i < 1000 && !asleep; ++i) {
            asleep = syscallOf(thread) == SYS_futex;
            if (!asleep)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!asleep)
            return int(NotAsleep);
        const long before = voluntarySwitches(thread);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (voluntarySwitches(thread) != before || syscallOf(thread) != SYS_futex)
            return int(WokeWithoutBell);
        if (fileExists(raw))
            return int(WrongSound);

        bell.ring();
        if (!waitUntilPlayed(bell))
            return int(BellNotPlayed);
        if (readFile(raw) != toneBlocks(420, 102, 50, true).at(0))
            return int(WrongSound);
        return int(Passed);
    });
    EXPECT_NE(result, -1) << "the bell's thread did not end when the bell was destroyed";
    EXPECT_EQ(result, int(Passed));
}

TEST_F(BellTest, BellDestroyedWithBellsWaitingEndsItsThread)
{
    useRecordingDevice();
    const int result = runInChild([&] {
        {
            Bell bell;
            bell.start();
            ringTimes(bell, 16);
        } // destroyed with sixteen waiting, the thread playing one or not yet running
        {
            Bell bell; // never started
            bell.ring();
        }
        {
            Bell bell; // started and stopped before the thread had a chance to run
            bell.start();
        }
        return int(Passed);
    });
    EXPECT_NE(result, -1) << "a destroyed bell's thread went on";
    EXPECT_EQ(result, int(Passed));
}

} // namespace
