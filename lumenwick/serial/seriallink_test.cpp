#include "serial/serial.h"

#include "serial/testpty.h"
#include "shell/clock.h"
#include "shell/terminal.h"
#include "vt/vtinterp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <fstream>

namespace {

class Serial : public testing::Test {
protected:
    MessageRecorder messages;

    void SetUp() override
    {
        ResetProgramState();
        messages.Install();
        SetFakeNowMs(1000);
    }
    void TearDown() override
    {
        SerialClose();
        SetFakeNowMs(0);
        ClearDialogAnswers();
    }
};

TEST(SerialTable, NineteenRatesAndTheirSpeedCodes)
{
    const struct {
        int32_t rate;
        speed_t code;
    } table[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},     {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
    };
    for (const auto& e : table) {
        EXPECT_TRUE(IsValidBaud(e.rate)) << e.rate;
        EXPECT_EQ(SpeedCode(e.rate), e.code) << e.rate;
    }
    for (int32_t rate : {14400, 0, -1, -9600, 76800, 921600, 2147483647, int32_t(-2147483647 - 1)}) {
        EXPECT_FALSE(IsValidBaud(rate)) << rate;
        EXPECT_EQ(SpeedCode(rate), speed_t(B38400)) << rate;
    }
}

TEST(SerialTable, CharacterFormatInTheControlFlags)
{
    const struct {
        int dataBits, parity, stopBits;
        tcflag_t format;
    } cases[] = {
        {8, 0, 1, CS8},
        {7, 2, 2, CS7 | PARENB | CSTOPB},
        {5, 0, 1, CS5},
        {6, 1, 1, CS6 | PARENB | PARODD},
        {9, 0, 1, CS8},
        {0, 3, 3, CS8},
        {8, 1, 2, CS8 | PARENB | PARODD | CSTOPB},
        {8, -1, 0, CS8},
    };
    for (const auto& c : cases) {
        const termios t = SerialSettings(9600, c.dataBits, c.parity, c.stopBits);
        const tcflag_t format = t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB);
        EXPECT_EQ(format, c.format) << c.dataBits << "/" << c.parity << "/" << c.stopBits;
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
        EXPECT_EQ(cfgetispeed(&t), speed_t(B9600));
        EXPECT_EQ(t.c_iflag, 0u);
        EXPECT_EQ(t.c_oflag, 0u);
        EXPECT_EQ(t.c_lflag, 0u);
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }
}

TEST_F(Serial, OpenPutsTheDeviceIntoRawModeAtTheRequestedSpeed)
{
    const struct {
        int32_t baud;
        speed_t speed;
    } cases[] = {{115200, B115200}, {460800, B460800}, {50, B50}, {14400, B38400}};
    for (const auto& c : cases) {
        TestPty pty;
        SetFakeNowMs(5000 + c.baud);
        SerialOpen(pty.path, c.baud, 8, 0, 1);
        ASSERT_EQ(LinkState, Connected) << c.baud;
        const termios t = pty.SlaveSettings();
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.baud;
        EXPECT_EQ(cfgetispeed(&t), c.speed) << c.baud;
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        EXPECT_EQ(LinkPort, pty.path);
        EXPECT_EQ(LastPort, pty.path);
        EXPECT_EQ(LinkBaud, c.baud);
        EXPECT_EQ(LastBaud, c.baud);
        for (int64_t stamp : {LastRxTime, LastTxTime, LastVtTime, ConnectTime})
            EXPECT_EQ(stamp, 5000 + c.baud);
        SerialClose();
        EXPECT_EQ(LinkState, Offline);
    }
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(Serial, BytesPassBothWaysUnchanged)
{
    TestPty pty;
    SerialOpen(pty.path, 115200, 8, 0, 1);
    ASSERT_EQ(LinkState, Connected);

    // Raw mode: CR, LF, NUL, DEL, 8-bit bytes and control characters arrive as sent.
    const std::string in("line\r\n\0\x7f\xff\x03\x1a\x11", 12);
    pty.Send(in);
    ASSERT_TRUE(pty.WaitQueued(int(in.size())));
    SetFakeNowMs(2000);
    TByteStr chunk;
    ASSERT_TRUE(SerialRead(chunk));
    EXPECT_EQ(chunk.str(), in);
    EXPECT_EQ(LastRxTime, 2000);

    const std::string out("ab\rc\n\0\xfe", 7);
    SetFakeNowMs(3000);
    EXPECT_TRUE(SerialWrite(std::string_view(out)));
    EXPECT_EQ(LastTxTime, 3000);
    EXPECT_EQ(pty.Received(out.size()), out);

    // A read takes at most 250 bytes; the rest waits for the next one.
    const std::string block(300, 'x');
    pty.Send(block);
    ASSERT_TRUE(pty.WaitQueued(300));
    ASSERT_TRUE(SerialRead(chunk));
    EXPECT_EQ(chunk.len, 250);
    ASSERT_TRUE(SerialRead(chunk));
    EXPECT_EQ(chunk.len, 50);
    EXPECT_FALSE(SerialRead(chunk));
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(Serial, NothingReadOrEmptyWriteLeavesTheTimestamps)
{
    TestPty pty;
    SerialOpen(pty.path, 9600, 8, 0, 1);
    ASSERT_EQ(LinkState, Connected);
    SetFakeNowMs(9000);

    TByteStr chunk;
    EXPECT_FALSE(SerialRead(chunk)); // never waits
    EXPECT_EQ(LastRxTime, 1000);
    EXPECT_FALSE(SerialWrite(nullptr, 0));
    EXPECT_FALSE(SerialWrite(std::string_view()));
    EXPECT_EQ(LastTxTime, 1000);
    EXPECT_EQ(LinkState, Connected);
    EXPECT_EQ(pty.Received(1, 100), "");

    // Offline, both are refused and the device hears nothing.
    SerialClose();
    pty.Send("zz");
    EXPECT_FALSE(SerialRead(chunk));
    EXPECT_FALSE(SerialWrite(std::string_view("q")));
    EXPECT_EQ(LastRxTime, 1000);
    EXPECT_EQ(LastTxTime, 1000);
    EXPECT_EQ(pty.Received(1, 100), "");
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(Serial, WhatCannotBeOpenedOrIsNoTerminalIsRefusedWithItsMessage)
{
    char dirTemplate[] = "/tmp/serial-test-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    const std::string file = dir + "/plain-file", fifo = dir + "/fifo", missing = dir + "/missing";
    std::ofstream(file) << "not a terminal\n";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // Neither a regular file nor a pipe takes the flush request.
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {missing, Framed("Failed to open " + missing)},
        {dir, Framed("Failed to open " + dir)}, // a directory cannot be opened for writing
        {file, Framed("Failed to flush " + file)},
        {fifo, Framed("Failed to flush " + fifo)},
        {"/dev/null", Framed("Failed to flush /dev/null")},
        {"", Framed("Failed to open ")},
    };
    LastPort = "/dev/ttyKEPT";
    LastBaud = 4800;
    const int fds = OpenFdCount();
    for (const auto& c : cases) {
        messages.texts.clear();
        SerialOpen(c.path, 9600, 8, 0, 1);
        EXPECT_EQ(LinkState, Offline) << c.path;
        ASSERT_EQ(messages.texts.size(), 1u) << c.path;
        EXPECT_EQ(messages.texts[0], c.message);
        EXPECT_EQ(OpenFdCount(), fds) << c.path << ": the descriptor must be closed again";
        EXPECT_EQ(LastPort, "/dev/ttyKEPT");
        EXPECT_EQ(LastBaud, 4800);
    }
    unlink(file.c_str());
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

TEST_F(Serial, OpeningAgainWhileConnectedClosesTheFirstDevice)
{
    TestPty first, second;
    const int fds = OpenFdCount();
    SerialOpen(first.path, 9600, 8, 0, 1);
    ASSERT_EQ(LinkState, Connected);
    const int firstHandle = SerialHandle;
    EXPECT_EQ(OpenFdCount(), fds + 1);

    // The second open fails, and the first device is closed all the same.
    SerialOpen("/nonexistent/ttyUSB9", 9600, 8, 0, 1);
    EXPECT_EQ(LinkState, Offline);
    EXPECT_EQ(fcntl(firstHandle, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(OpenFdCount(), fds);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], Framed("Failed to open /nonexistent/ttyUSB9"));
    EXPECT_EQ(LastPort, first.path);

    // A successful second open leaves exactly one device open: the new one.
    SerialOpen(first.path, 9600, 8, 0, 1);
    ASSERT_EQ(LinkState, Connected);
    SerialOpen(second.path, 19200, 8, 0, 1);
    ASSERT_EQ(LinkState, Connected);
    EXPECT_EQ(OpenFdCount(), fds + 1);
    EXPECT_EQ(LinkPort, second.path);
    EXPECT_TRUE(SerialWrite(std::string_view("2")));
    EXPECT_EQ(second.Received(1), "2");
    EXPECT_EQ(first.Received(1, 100), "");
}

TEST_F(Serial, CloseClosesOnlyTheDeviceAndOnlyOnce)
{
    TestPty pty;
    SerialOpen(pty.path, 9600, 8, 0, 1);
    ASSERT_EQ(LinkState, Connected);
    const int handle = SerialHandle;
    SerialClose();
    EXPECT_EQ(LinkState, Offline);
    EXPECT_EQ(fcntl(handle, F_GETFD), -1);

    // The next descriptor the process opens usually takes the freed number; a
    // second close while offline must leave it alone.
    int other[2];
    ASSERT_EQ(pipe(other), 0);
    SerialClose();
    EXPECT_NE(fcntl(other[0], F_GETFD), -1);
    EXPECT_NE(fcntl(other[1], F_GETFD), -1);
    close(other[0]);
    close(other[1]);
    // The connection's remembered values stay for the caption and the next prompt.
    EXPECT_EQ(LastPort, pty.path);
    EXPECT_EQ(LastBaud, 9600);
}

TEST_F(Serial, ExclusiveUseLastsExactlyAsLongAsTheConnection)
{
    // Another program (without the privilege to override the lock) cannot open the
    // device while it is connected, and can again once it is closed, also when the
    // device is a pseudo-terminal whose other side stays open.
    TestPty pty;
    auto exclusive = [&] {
        int on = -1;
        EXPECT_EQ(ioctl(pty.slave, TIOCGEXCL, &on), 0);
        return on;
    };
    EXPECT_EQ(exclusive(), 0);
    SerialOpen(pty.path, 9600, 8, 0, 1);
    ASSERT_EQ(LinkState, Connected);
    EXPECT_EQ(exclusive(), 1);
    SerialClose();
    EXPECT_EQ(exclusive(), 0);

    // Opening another device drops the first one's lock too.
    TestPty other;
    SerialOpen(pty.path, 9600, 8, 0, 1);
    SerialOpen(other.path, 9600, 8, 0, 1);
    ASSERT_EQ(LinkState, Connected);
    EXPECT_EQ(exclusive(), 0);
}

// A failing read or write closes the device, drops the link and shows one box. The
// box runs a nested event loop in which the timers go on reading and writing: they
// must find the link already offline.
struct NestedTicks {
    std::vector<std::string>* texts;
    std::vector<bool> offlineWhenShown;
    int nestedReads = 0, nestedWrites = 0;
    void Install()
    {
        TDialogAnswers a;
        a.message = [this](const std::string& text) {
            texts->push_back(text);
            offlineWhenShown.push_back(LinkState == Offline);
            TByteStr chunk;
            nestedReads += SerialRead(chunk);
            nestedWrites += SerialWrite(std::string_view("n"));
        };
        SetDialogAnswers(a);
    }
};

TEST_F(Serial, WriteErrorAfterTheFarEndHangsUp)
{
    const int fds = OpenFdCount();
    TestPty pty;
    SerialOpen(pty.path, 9600, 8, 0, 1);
    ASSERT_EQ(LinkState, Connected);
    NestedTicks ticks{&messages.texts};
    ticks.Install();
    SetFakeNowMs(7000);

    pty.CloseMaster(); // the slave is hung up: writes fail with EIO
    EXPECT_FALSE(SerialWrite(std::string_view("x")));
    EXPECT_EQ(LinkState, Offline);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "\r      Error writing data to comm port      \r");
    EXPECT_TRUE(ticks.offlineWhenShown[0]);
    EXPECT_EQ(ticks.nestedReads + ticks.nestedWrites, 0);
    EXPECT_EQ(LastTxTime, 1000);

    // Closed exactly once: later calls neither report again nor close a reused number.
    int canary[2];
    ASSERT_EQ(pipe(canary), 0);
    TByteStr chunk;
    EXPECT_FALSE(SerialWrite(std::string_view("y")));
    EXPECT_FALSE(SerialRead(chunk));
    SerialClose();
    EXPECT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(fcntl(canary[0], F_GETFD), -1);
    EXPECT_NE(fcntl(canary[1], F_GETFD), -1);
    close(canary[0]);
    close(canary[1]);
    EXPECT_EQ(OpenFdCount(), fds + 1); // the test's own slave descriptor
}

TEST_F(Serial, ReadErrorAfterTheFarEndCloses)
{
    // The device is the master side of a pseudo-terminal; once its far end (the
    // slave) has been opened and closed again, reads on it fail with EIO.
    const int fds = OpenFdCount();
    SerialOpen("/dev/ptmx", 9600, 8, 0, 1);
    ASSERT_EQ(LinkState, Connected);
    ASSERT_EQ(unlockpt(SerialHandle), 0);
    const std::string farPath = ptsname(SerialHandle);
    const int far = open(farPath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(far, 0);
    ASSERT_EQ(write(far, "ab", 2), 2);
    close(far);

    NestedTicks ticks{&messages.texts};
    ticks.Install();
    SetFakeNowMs(8000);
    TByteStr chunk;
    ASSERT_TRUE(SerialRead(chunk)); // what was sent before the hang-up still arrives
    EXPECT_EQ(chunk.str(), "ab");
    EXPECT_EQ(LastRxTime, 8000);

    SetFakeNowMs(9000);
    EXPECT_FALSE(SerialRead(chunk));
    EXPECT_EQ(LinkState, Offline);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "\r      Error reading data from comm port      \r");
    EXPECT_TRUE(ticks.offlineWhenShown[0]);
    EXPECT_EQ(ticks.nestedReads + ticks.nestedWrites, 0);
    EXPECT_EQ(LastRxTime, 8000);
    EXPECT_EQ(OpenFdCount(), fds);
    EXPECT_FALSE(SerialRead(chunk));
    EXPECT_EQ(messages.texts.size(), 1u);
}

// A signal that interrupts a write blocked on a full output queue is not a
// device error: the write goes on once there is room.
std::atomic<bool> InterruptDelivered{false};
void NoteInterrupt(int) { InterruptDelivered = true; }

bool ThreadBlockedIn(pid_t tid, long syscallNumber)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return (f >> number) && number == syscallNumber;
}

TEST_F(Serial, WriteInterruptedBySignalIsNotAnError)
{
    TestPty pty;
    SerialOpen(pty.path, 9600, 8, 0, 1);
    ASSERT_EQ(LinkState, Connected);

    // Fill the queue towards the master through the test's own (non-blocking)
    // slave descriptor, so that the program's next write has to wait.
    fcntl(pty.slave, F_SETFL, fcntl(pty.slave, F_GETFL) | O_NONBLOCK);
    const std::string fill(4096, 'f');
    size_t filled = 0;
    // The kernel moves queued bytes on to the master's line discipline in the
    // background, making room again: full means refused several times running.
    for (int refusals = 0; refusals < 5;) {
        const ssize_t n = write(pty.slave, fill.data(), fill.size());
        if (n < 0) {
            ASSERT_EQ(errno, EAGAIN);
            ++refusals;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
            filled += size_t(n);
            refusals = 0;
        }
    }

    struct sigaction action {}, previous{};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: the blocked write returns EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    InterruptDelivered = false;

    const pid_t writer = pid_t(syscall(SYS_gettid));
    const pthread_t writerThread = pthread_self();
    std::atomic<bool> writeDone{false}, sawBlocked{false};
    std::string drained;
    std::thread device([&] {
        // The write waits for room in poll (the descriptor itself does not block).
        auto waiting = [&] { return ThreadBlockedIn(writer, SYS_write) || ThreadBlockedIn(writer, SYS_poll); };
        for (int i = 0; i < 500 && !waiting(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawBlocked = waiting();
        pthread_kill(writerThread, SIGUSR1);
        // Only after the interruption does the device start to read.
        while (!InterruptDelivered)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline && !(writeDone && drained.size() > filled)) {
            char buf[4096];
            const ssize_t n = read(pty.master, buf, sizeof buf);
            if (n > 0)
                drained.append(buf, size_t(n));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const bool written = SerialWrite(std::string_view("Z"));
    writeDone = true;
    device.join();
    sigaction(SIGUSR1, &previous, nullptr);

    ASSERT_TRUE(sawBlocked) << "the write never blocked; the queue was not full";
    EXPECT_TRUE(InterruptDelivered);
    EXPECT_TRUE(written);
    EXPECT_EQ(LinkState, Connected);
    EXPECT_TRUE(messages.texts.empty());
    ASSERT_EQ(drained.size(), filled + 1);
    EXPECT_EQ(drained.back(), 'Z');
}

// A device that stops taking bytes must not hold the window: the write gives up after a
// short wait, the link stays up and nothing is reported; while the line stays full the
// next write does not wait at all; once the device reads again, writes go through.
TEST_F(Serial, DeviceThatStopsReadingDoesNotHoldTheWindow)
{
    TestPty pty;
    SerialOpen(pty.path, 9600, 8, 0, 1);
    ASSERT_EQ(LinkState, Connected);
    const std::string block(200, 'w');
    using Clock = std::chrono::steady_clock;
    auto timedWrite = [&](bool& ok) {
        const auto start = Clock::now();
        ok = SerialWrite(std::string_view(block));
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    // Fill the line towards the device, which reads nothing. The write that meets the
    // full line waits a little for room, then gives up with what fitted.
    bool ok = true;
    long long longest = 0;
    for (int i = 0; i < 10000 && ok; ++i)
        longest = std::max<long long>(longest, timedWrite(ok));
    ASSERT_FALSE(ok) << "the line never filled";
    EXPECT_GE(longest, 200);
    EXPECT_LT(longest, 2000);
    EXPECT_EQ(LinkState, Connected);
    EXPECT_TRUE(messages.texts.empty());

    // While the line stays full, a write does not wait at all.
    EXPECT_LT(timedWrite(ok), 50);
    EXPECT_FALSE(ok);

    // The device reads again: the line empties and the next write goes through.
    std::string drained;
    char buf[4096];
    for (int idle = 0; idle < 50;) {
        const ssize_t n = read(pty.master, buf, sizeof buf);
        if (n > 0) {
            drained.append(buf, size_t(n));
            idle = 0;
        } else {
            ++idle;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    EXPECT_GT(drained.size(), 1000u);
    EXPECT_EQ(drained.find_first_not_of('w'), std::string::npos);
    EXPECT_TRUE(SerialWrite(std::string_view("after")));
    EXPECT_EQ(LinkState, Connected);
    EXPECT_TRUE(messages.texts.empty());
}

} // namespace
