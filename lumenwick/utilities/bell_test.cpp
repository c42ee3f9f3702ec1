#include "utilities/bell.h"

#include "shell/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// ALSA reads its configuration again whenever ALSA_CONFIG_PATH names other files, so each
// test points the "default" device where it wants: a file over the null device records
// exactly what the bell wrote; a card that does not exist stands for a machine without sound.
class BellTest : public ::testing::Test {
protected:
    std::string dir;
    std::string raw;

    void SetUp() override
    {
        ResetProgramState();
        BellCount = 0;
        BellVolume = 50;
        char tmpl[] = "/tmp/lumenwick_bell_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        raw = dir + "/out.raw";
    }
    void TearDown() override
    {
        unsetenv("ALSA_CONFIG_PATH");
        std::system(("rm -rf " + dir).c_str());
        BellCount = 0;
        BellVolume = 50;
    }
    void UseConfig(const std::string& name, const std::string& text)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    }
    void UseRecordingDevice()
    {
        UseConfig("record.conf", "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + raw +
                                     "\"\n  format \"raw\"\n}\n");
    }
    void UseMissingDevice() { UseConfig("missing.conf", "pcm.!default { type hw card 99 device 0 }\n"); }
};

int Amplitude(uint8_t s) { return std::abs(int(s) - 128); }

int MaxAmplitude(const std::vector<uint8_t>& v, size_t from, size_t to)
{
    int m = 0;
    for (size_t i = from; i < to; ++i)
        m = std::max(m, Amplitude(v[i]));
    return m;
}

TEST_F(BellTest, OneBellReachesTheDeviceAsOnePulsedRampedWrite)
{
    UseRecordingDevice();
    ASSERT_TRUE(PlayTone(420, 102, 50, true));
    std::vector<uint8_t> s = ReadFile(raw);
    ASSERT_EQ(s.size(), 4896u);
    EXPECT_EQ(s, ToneBlocks(420, 102, 50, true).at(0));
    EXPECT_EQ(s[0], 128);

    // 120 samples of tone, then 120 of silence, starting with tone.
    for (size_t w = 0; w * 120 < s.size(); ++w) {
        size_t end = std::min(s.size(), (w + 1) * 120);
        if (w % 2 == 1) {
            for (size_t i = w * 120; i < end; ++i)
                ASSERT_EQ(s[i], 128) << "sample " << i;
        } else {
            EXPECT_GT(MaxAmplitude(s, w * 120, end), 0) << "window " << w;
        }
    }
    // Attack over the first 480 samples, release over the last 480: the envelope is
    // volume x position / 480 there and the full volume in between.
    EXPECT_LE(MaxAmplitude(s, 0, 120), 50 * 120 / 480);
    EXPECT_LE(MaxAmplitude(s, 240, 360), 50 * 360 / 480);
    EXPECT_GT(MaxAmplitude(s, 240, 360), 50 * 240 / 480);
    EXPECT_GE(MaxAmplitude(s, 960, 1080), 48);
    EXPECT_LE(MaxAmplitude(s, 4800, 4896), 50 * 96 / 480);
    EXPECT_GE(MaxAmplitude(s, 4800, 4896), 50 * 30 / 480);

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
    auto writes = ToneBlocks(420, 1000, 100, false);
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
    EXPECT_EQ(ToneBlocks(-420, -102, -50, true), ToneBlocks(420, 102, 50, true));
    EXPECT_EQ(ToneBlocks(5, 10, 150, false), ToneBlocks(20, 50, 100, false));

    // 20 Hz for 50 ms at volume 100: exactly one period in one write of 2400 frames.
    auto w = ToneBlocks(5, 10, 150, false);
    ASSERT_EQ(w.size(), 1u);
    ASSERT_EQ(w[0].size(), 2400u);
    EXPECT_EQ(*std::max_element(w[0].begin(), w[0].end()), 228);
    EXPECT_EQ(*std::min_element(w[0].begin(), w[0].end()), 28);
    EXPECT_EQ(w[0][600], 228);  // 90 degrees
    EXPECT_EQ(w[0][1200], 128); // 180 degrees
    EXPECT_EQ(w[0][1800], 28);  // 270 degrees

    // Extreme arguments neither overflow nor spin.
    TToneGen gen;
    ToneInit(gen, INT32_MIN, INT32_MIN, INT32_MIN, true);
    int n = 0;
    ASSERT_TRUE(NextToneWrite(gen, n));
    EXPECT_EQ(n, 9600);
    EXPECT_EQ(gen.remaining, int64_t(2147483648) * 48 - 9600);
}

TEST_F(BellTest, LongToneIsWrittenInBlocksWithAShortLastWrite)
{
    auto w = ToneBlocks(420, 210, 50, true);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].size(), 9600u);
    ASSERT_EQ(w[1].size(), 2400u);
    // The last 480 samples of the tone, in the release ramp, then silence to 50 ms.
    EXPECT_GT(MaxAmplitude(w[1], 0, 120), 0);
    EXPECT_LE(MaxAmplitude(w[1], 0, 120), 50 * 480 / 480);
    EXPECT_LE(MaxAmplitude(w[1], 240, 360), 50 * 240 / 480);
    for (size_t i = 480; i < 2400; ++i)
        ASSERT_EQ(w[1][i], 128) << i;

    UseRecordingDevice();
    ASSERT_TRUE(PlayTone(420, 210, 50, true));
    std::vector<uint8_t> all = w[0];
    all.insert(all.end(), w[1].begin(), w[1].end());
    EXPECT_EQ(ReadFile(raw), all);
}

TEST_F(BellTest, WithoutASoundDeviceToneFailsAndBellsDrainAway)
{
    UseMissingDevice();
    EXPECT_FALSE(PlayTone(420, 102, 50, true));
    BellCount = 3;
    while (BellStep()) {
    }
    EXPECT_EQ(BellCount, 0);
}

TEST_F(BellTest, BellCountIsCappedAtSixteen)
{
    for (int i = 0; i < 17; ++i)
        RingBell();
    EXPECT_EQ(BellCount, 16);
}

TEST_F(BellTest, SilentBellsEmptyTheQueueWithoutOpeningTheDevice)
{
    UseRecordingDevice();
    BellVolume = 0;
    BellCount = 3;
    int steps = 0;
    while (BellStep())
        ++steps;
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(BellCount, 0);
    EXPECT_FALSE(FileExists(raw));

    BellVolume = 50;
    BellCount = 2;
    EXPECT_TRUE(BellStep());
    EXPECT_EQ(BellCount, 1);
    EXPECT_EQ(ReadFile(raw), ToneBlocks(420, 102, 50, true).at(0));
}

TEST_F(BellTest, VolumeStepsLeaveExactlyOneBell)
{
    struct Case {
        int from, delta, to;
    };
    for (Case c : {Case{50, 5, 55}, Case{50, -5, 45}, Case{3, -5, 0}, Case{5, -5, 0}, Case{0, -5, 0},
                   Case{98, 5, 100}, Case{100, 5, 100}}) {
        BellVolume = uint8_t(c.from);
        BellCount = 10;
        StepBellVolume(c.delta);
        EXPECT_EQ(BellVolume, c.to) << c.from << " " << c.delta;
        EXPECT_EQ(BellCount, 1) << c.from << " " << c.delta;
    }
    // The one bell sounds at the new volume.
    UseRecordingDevice();
    BellVolume = 40;
    BellCount = 10;
    StepBellVolume(-5);
    EXPECT_TRUE(BellStep());
    EXPECT_FALSE(BellStep());
    EXPECT_EQ(ReadFile(raw), ToneBlocks(420, 102, 35, true).at(0));
}

// The real thread in a child process: it plays the queued bells and the process still
// exits normally while the thread sleeps.
TEST_F(BellTest, BellThreadPlaysQueuedBellsAndLetsTheProcessExit)
{
    UseRecordingDevice();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        StartBellThread();
        StartBellThread(); // a second start is harmless
        RingBell();
        RingBell();
        for (int i = 0; i < 500 && BellCount != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (BellCount != 0)
            _exit(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        exit(ReadFile(raw).size() == 4896 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
