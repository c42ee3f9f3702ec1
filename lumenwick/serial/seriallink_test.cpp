#include "serial/seriallink.h"

#include "common/clock.h"
#include "serial/testpty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>

namespace {

// A link whose error handler records what the user would read, on a clock the test moves.
class Serial : public testing::Test {
protected:
    SerialLink link;
    std::vector<std::string> messages;

    void SetUp() override
    {
        link.setErrorHandler([this](const std::string& text) { messages.push_back(text); });
        setTestClock(1000);
    }
    void TearDown() override { setTestClock(0); }

    int readInto(std::string& got, int capacity = 512)
    {
        std::vector<uint8_t> buffer(size_t(capacity) + 16, 0xAA);
        const int n = link.read(buffer.data(), capacity);
        got.assign(reinterpret_cast<const char*>(buffer.data()), size_t(std::max(n, 0)));
        // Nothing beyond the count was touched.
        for (size_t i = size_t(capacity); i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], 0xAA) << "byte " << i << " past the capacity";
        return n;
    }
};

TEST(SerialTable, RatesAndTheirSpeedCodes)
{
    const struct {
        int32_t rate;
        speed_t code;
    } table[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},     {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
        // The kernel's standard rates above those
        {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& e : table) {
        EXPECT_TRUE(isValidBaud(e.rate)) << e.rate;
        const termios t = serialSettings(e.rate);
        EXPECT_EQ(cfgetospeed(&t), e.code) << e.rate;
        EXPECT_EQ(cfgetispeed(&t), e.code) << e.rate;
        EXPECT_EQ(t.c_cflag & CBAUD, e.code) << e.rate;
    }
    // Anything else is refused, and would run at 38400 if it reached the device.
    for (int32_t rate : {14400, 0, -1, -9600, 76800, 921601, 1228800, 4000001, 2147483647, int32_t(-2147483647 - 1)}) {
        EXPECT_FALSE(isValidBaud(rate)) << rate;
        const termios t = serialSettings(rate);
        EXPECT_EQ(cfgetospeed(&t), speed_t(B38400)) << rate;
        EXPECT_EQ(t.c_cflag & CBAUD, speed_t(B38400)) << rate;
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
        const termios t = serialSettings(9600, c.dataBits, c.parity, c.stopBits);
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
    // Without a format the link runs 8N1.
    EXPECT_EQ(serialSettings(9600).c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), tcflag_t(CS8));
}

TEST_F(Serial, OpenPutsTheDeviceIntoRawModeAtTheRequestedSpeed)
{
    const struct {
        int32_t baud;
        speed_t speed;
    } cases[] = {{115200, B115200}, {460800, B460800}, {50, B50},        {14400, B38400},
                 {500000, B500000}, {921600, B921600}, {1500000, B1500000}, {4000000, B4000000}};
    EXPECT_FALSE(link.isConnected());
    for (const auto& c : cases) {
        TestPty pty;
        setTestClock(5000 + c.baud);
        ASSERT_TRUE(link.open(pty.path, c.baud, 8, 0, 1)) << c.baud;
        ASSERT_TRUE(link.isConnected()) << c.baud;
        const termios t = pty.slaveSettings();
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.baud;
        EXPECT_EQ(cfgetispeed(&t), c.speed) << c.baud;
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        EXPECT_EQ(link.port(), pty.path);
        EXPECT_EQ(link.lastPort(), pty.path);
        EXPECT_EQ(link.baud(), c.baud);
        EXPECT_EQ(link.lastBaud(), c.baud);
        for (int64_t stamp : {link.lastReceiveAt(), link.lastSendAt(), link.connectedAt()})
            EXPECT_EQ(stamp, 5000 + c.baud);
        link.close();
        EXPECT_FALSE(link.isConnected());
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(Serial, BytesPassBothWaysUnchanged)
{
    TestPty pty;
    ASSERT_TRUE(link.open(pty.path, 115200));

    // Raw mode: CR, LF, NUL, DEL, 8-bit bytes and control characters arrive as sent.
    const std::string in("line\r\n\0\x7f\xff\x03\x1a\x11", 12);
    pty.send(in);
    ASSERT_TRUE(pty.waitQueued(int(in.size())));
    setTestClock(2000);
    std::string got;
    ASSERT_EQ(readInto(got), int(in.size()));
    EXPECT_EQ(got, in);
    EXPECT_EQ(link.lastReceiveAt(), 2000);

    const std::string out("ab\rc\n\0\xfe", 7);
    setTestClock(3000);
    EXPECT_EQ(link.write(out), 7);
    EXPECT_EQ(link.lastSendAt(), 3000);
    EXPECT_EQ(pty.received(out.size()), out);

    // A read takes what waits, never more than asked; the rest waits, and the link says
    // how much.
    const std::string block(300, 'x');
    pty.send(block);
    ASSERT_TRUE(pty.waitQueued(300));
    EXPECT_EQ(link.waiting(), 300u);
    EXPECT_EQ(readInto(got, 250), 250);
    EXPECT_EQ(link.waiting(), 50u);
    EXPECT_EQ(readInto(got, 30), 30);
    EXPECT_EQ(readInto(got), 20);
    EXPECT_EQ(got, std::string(20, 'x'));
    EXPECT_EQ(link.waiting(), 0u);
    EXPECT_EQ(readInto(got), 0);

    // A byte string goes out 255 bytes at most; a buffer with its count goes out whole.
    const std::string longText = std::string(255, 'a') + "bc";
    EXPECT_EQ(link.write(longText), 255);
    EXPECT_EQ(pty.received(256, 300), std::string(255, 'a'));
    const std::string longBlock(400, 'z');
    EXPECT_EQ(link.write(reinterpret_cast<const uint8_t*>(longBlock.data()), int(longBlock.size())), 400);
    EXPECT_EQ(pty.received(400), longBlock);
    EXPECT_TRUE(link.isConnected());
    EXPECT_TRUE(messages.empty());
}

TEST_F(Serial, NothingReadOrEmptyWriteLeavesTheTimestamps)
{
    TestPty pty;
    ASSERT_TRUE(link.open(pty.path, 9600));
    setTestClock(9000);

    std::string got;
    EXPECT_EQ(readInto(got), 0); // never waits
    EXPECT_EQ(link.lastReceiveAt(), 1000);
    EXPECT_EQ(link.write(nullptr, 0), 0);
    EXPECT_EQ(link.write(std::string_view()), 0);
    EXPECT_EQ(link.lastSendAt(), 1000);
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(pty.received(1, 100), "");

    // Offline, both are refused and the device hears nothing.
    link.close();
    pty.send("zz");
    EXPECT_EQ(readInto(got), 0);
    EXPECT_EQ(link.write("q"), 0);
    EXPECT_EQ(link.lastReceiveAt(), 1000);
    EXPECT_EQ(link.lastSendAt(), 1000);
    EXPECT_EQ(pty.received(1, 100), "");
    EXPECT_TRUE(messages.empty());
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
        {missing, openFailed(missing, ENOENT)},
        {dir, openFailed(dir, EISDIR)}, // a directory cannot be opened for writing
        {file, framed("Failed to flush " + file)},
        {fifo, framed("Failed to flush " + fifo)},
        {"/dev/null", framed("Failed to flush /dev/null")},
        {"", openFailed("", ENOENT)},
    };
    link.setLast("/dev/ttyKEPT", 4800);
    const int fds = openFdCount();
    for (const auto& c : cases) {
        messages.clear();
        EXPECT_FALSE(link.open(c.path, 9600)) << c.path;
        EXPECT_FALSE(link.isConnected()) << c.path;
        ASSERT_EQ(messages.size(), 1u) << c.path;
        EXPECT_EQ(messages[0], c.message);
        EXPECT_EQ(openFdCount(), fds) << c.path << ": the descriptor must be closed again";
        EXPECT_EQ(link.lastPort(), "/dev/ttyKEPT");
        EXPECT_EQ(link.lastBaud(), 4800);
    }
    unlink(file.c_str());
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

TEST_F(Serial, OpeningAgainWhileConnectedClosesTheFirstDevice)
{
    TestPty first, second;
    const int fds = openFdCount();
    ASSERT_TRUE(link.open(first.path, 9600));
    const int firstHandle = link.fd();
    EXPECT_EQ(openFdCount(), fds + 1);

    // The second open fails, and the first device is closed all the same.
    EXPECT_FALSE(link.open("/nonexistent/ttyUSB9", 9600));
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(fcntl(firstHandle, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(openFdCount(), fds);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], openFailed("/nonexistent/ttyUSB9", ENOENT));
    EXPECT_EQ(link.lastPort(), first.path);

    // A successful second open leaves exactly one device open: the new one.
    ASSERT_TRUE(link.open(first.path, 9600));
    ASSERT_TRUE(link.open(second.path, 19200));
    EXPECT_EQ(openFdCount(), fds + 1);
    EXPECT_EQ(link.port(), second.path);
    EXPECT_EQ(link.baud(), 19200);
    EXPECT_EQ(link.write("2"), 1);
    EXPECT_EQ(second.received(1), "2");
    EXPECT_EQ(first.received(1, 100), "");
}

TEST_F(Serial, CloseClosesOnlyTheDeviceAndOnlyOnce)
{
    TestPty pty;
    ASSERT_TRUE(link.open(pty.path, 9600));
    const int handle = link.fd();
    link.close();
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(fcntl(handle, F_GETFD), -1);

    // The next descriptor the process opens usually takes the freed number; a
    // second close while offline, and the link's end, must leave it alone.
    int other[2];
    ASSERT_EQ(pipe(other), 0);
    link.close();
    {
        SerialLink neverOpened;
        neverOpened.close();
    }
    EXPECT_NE(fcntl(other[0], F_GETFD), -1);
    EXPECT_NE(fcntl(other[1], F_GETFD), -1);
    close(other[0]);
    close(other[1]);
    // The connection's remembered values stay for the caption and the next prompt.
    EXPECT_EQ(link.lastPort(), pty.path);
    EXPECT_EQ(link.lastBaud(), 9600);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Serial, DestroyedLinkClosesItsDevice)
{
    TestPty pty;
    const int fds = openFdCount();
    {
        SerialLink other;
        ASSERT_TRUE(other.open(pty.path, 9600));
        EXPECT_EQ(openFdCount(), fds + 1);
    }
    EXPECT_EQ(openFdCount(), fds);
    // Its exclusive use ended with it: the device opens again.
    EXPECT_TRUE(link.open(pty.path, 9600));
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
    ASSERT_TRUE(link.open(pty.path, 9600));
    EXPECT_EQ(exclusive(), 1);
    link.close();
    EXPECT_EQ(exclusive(), 0);

    // Opening another device drops the first one's lock too.
    TestPty other;
    ASSERT_TRUE(link.open(pty.path, 9600));
    ASSERT_TRUE(link.open(other.path, 9600));
    EXPECT_EQ(exclusive(), 0);
}

TEST_F(Serial, LockHeldByAnotherProgramRefusesTheDeviceAsInUse)
{
    // A program that locks the port for exclusive use (flock, as serial libraries do) keeps
    // it from the link even where the kernel's exclusive mode would let root in; the box
    // names the holder, and the link's own lock keeps the other program out in turn.
    TestPty pty;
    const int other = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    int error = 0;
    EXPECT_FALSE(link.reopen(pty.path, 9600, error));
    EXPECT_EQ(error, EBUSY);
    EXPECT_FALSE(link.open(pty.path, 9600));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("The device is in use by:"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("(process " + std::to_string(getpid()) + ")"), std::string::npos) << messages[0];
    EXPECT_FALSE(link.isConnected());

    ASSERT_EQ(flock(other, LOCK_UN), 0);
    ASSERT_TRUE(link.open(pty.path, 9600));
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    link.close();
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

TEST_F(Serial, DevicePresentFollowsThePathOfTheConnectedDevice)
{
    char dirTemplate[] = "/tmp/serial-present-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate, alias = dir + "/ttyAlias";
    TestPty pty;
    ASSERT_EQ(symlink(pty.path.c_str(), alias.c_str()), 0);
    EXPECT_TRUE(link.devicePresent()); // offline: nothing to miss
    ASSERT_TRUE(link.open(alias, 9600));
    EXPECT_TRUE(link.devicePresent());
    ASSERT_EQ(unlink(alias.c_str()), 0); // the adapter's name goes away
    EXPECT_FALSE(link.devicePresent());
    EXPECT_TRUE(link.isConnected()); // closing is the caller's decision
    link.close();
    EXPECT_TRUE(link.devicePresent());
    rmdir(dir.c_str());
}

// A failing read or write closes the device, drops the link and reports once. The
// window shows the report in a box that runs a nested event loop, in which the timers go
// on reading and writing: they must find the link already offline.
struct NestedTicks {
    SerialLink& link;
    std::vector<std::string>& texts;
    std::vector<bool> offlineWhenShown;
    int nestedReads = 0, nestedWrites = 0;

    NestedTicks(SerialLink& l, std::vector<std::string>& t) : link(l), texts(t) {}
    void install()
    {
        link.setErrorHandler([this](const std::string& text) {
            texts.push_back(text);
            offlineWhenShown.push_back(!link.isConnected() && link.fd() < 0);
            uint8_t chunk[256];
            nestedReads += link.read(chunk, sizeof chunk) != 0;
            nestedWrites += link.write("n") != 0;
        });
    }
};

TEST_F(Serial, WriteErrorAfterTheFarEndHangsUp)
{
    const int fds = openFdCount();
    TestPty pty;
    ASSERT_TRUE(link.open(pty.path, 9600));
    NestedTicks ticks{link, messages};
    ticks.install();
    setTestClock(7000);

    pty.closeMaster(); // the slave is hung up: writes fail with EIO
    EXPECT_EQ(link.write("x"), -1);
    EXPECT_FALSE(link.isConnected());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "\r      Error writing data to comm port      \r");
    EXPECT_TRUE(ticks.offlineWhenShown[0]);
    EXPECT_EQ(ticks.nestedReads + ticks.nestedWrites, 0);
    EXPECT_EQ(link.lastSendAt(), 1000);

    // Closed exactly once: later calls neither report again nor close a reused number.
    int canary[2];
    ASSERT_EQ(pipe(canary), 0);
    uint8_t chunk[256];
    EXPECT_EQ(link.write("y"), 0);
    EXPECT_EQ(link.read(chunk, sizeof chunk), 0);
    link.close();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_NE(fcntl(canary[0], F_GETFD), -1);
    EXPECT_NE(fcntl(canary[1], F_GETFD), -1);
    close(canary[0]);
    close(canary[1]);
    EXPECT_EQ(openFdCount(), fds + 1); // the test's own slave descriptor
}

TEST_F(Serial, ReadErrorAfterTheFarEndCloses)
{
    // The device is the master side of a pseudo-terminal; once its far end (the
    // slave) has been opened and closed again, reads on it fail with EIO.
    const int fds = openFdCount();
    ASSERT_TRUE(link.open("/dev/ptmx", 9600));
    ASSERT_EQ(unlockpt(link.fd()), 0);
    const std::string farPath = ptsname(link.fd());
    const int far = open(farPath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(far, 0);
    ASSERT_EQ(write(far, "ab", 2), 2);
    close(far);

    NestedTicks ticks{link, messages};
    ticks.install();
    setTestClock(8000);
    std::string got;
    ASSERT_EQ(readInto(got), 2); // what was sent before the hang-up still arrives
    EXPECT_EQ(got, "ab");
    EXPECT_EQ(link.lastReceiveAt(), 8000);

    setTestClock(9000);
    EXPECT_EQ(readInto(got), -1);
    EXPECT_FALSE(link.isConnected());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "\r      Error reading data from comm port      \r");
    EXPECT_TRUE(ticks.offlineWhenShown[0]);
    EXPECT_EQ(ticks.nestedReads + ticks.nestedWrites, 0);
    EXPECT_EQ(link.lastReceiveAt(), 8000);
    EXPECT_EQ(openFdCount(), fds);
    EXPECT_EQ(readInto(got), 0);
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(Serial, FailureWithoutAnErrorHandlerStillClosesTheLink)
{
    SerialLink quiet; // no handler installed
    TestPty pty;
    ASSERT_TRUE(quiet.open(pty.path, 9600));
    pty.closeMaster();
    EXPECT_EQ(quiet.write("x"), -1);
    EXPECT_FALSE(quiet.isConnected());
    EXPECT_FALSE(quiet.open("/nonexistent/ttyUSB9", 9600));
    EXPECT_FALSE(quiet.isConnected());
}

// A signal that interrupts a write blocked on a full output queue is not a
// device error: the write goes on once there is room.
std::atomic<bool> interruptDelivered{false};
void noteInterrupt(int) { interruptDelivered = true; }

bool threadBlockedIn(pid_t tid, long syscallNumber)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return (f >> number) && number == syscallNumber;
}

TEST_F(Serial, WriteInterruptedBySignalIsNotAnError)
{
    TestPty pty;
    ASSERT_TRUE(link.open(pty.path, 9600));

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
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: the blocked write returns EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    interruptDelivered = false;

    const pid_t writer = pid_t(syscall(SYS_gettid));
    const pthread_t writerThread = pthread_self();
    std::atomic<bool> writeDone{false}, sawBlocked{false};
    std::string drained;
    std::thread device([&] {
        // The write waits for room in poll (the descriptor itself does not block).
        auto waiting = [&] { return threadBlockedIn(writer, SYS_write) || threadBlockedIn(writer, SYS_poll); };
        for (int i = 0; i < 500 && !waiting(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawBlocked = waiting();
        pthread_kill(writerThread, SIGUSR1);
        // Only after the interruption does the device start to read.
        while (!interruptDelivered)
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
    const int written = link.write("Z");
    writeDone = true;
    device.join();
    sigaction(SIGUSR1, &previous, nullptr);

    ASSERT_TRUE(sawBlocked) << "the write never blocked; the queue was not full";
    EXPECT_TRUE(interruptDelivered);
    EXPECT_EQ(written, 1);
    EXPECT_TRUE(link.isConnected());
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(drained.size(), filled + 1);
    EXPECT_EQ(drained.back(), 'Z');
}

// A device that stops taking bytes must not hold the window: the write gives up after a
// short wait, the link stays up and nothing is reported; while the line stays full the
// next write does not wait at all; once the device reads again, writes go through.
TEST_F(Serial, DeviceThatStopsReadingDoesNotHoldTheWindow)
{
    TestPty pty;
    ASSERT_TRUE(link.open(pty.path, 9600));
    const std::string block(200, 'w');
    using Clock = std::chrono::steady_clock;
    auto timedWrite = [&](int& sent) {
        const auto start = Clock::now();
        sent = link.write(block);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    // Fill the line towards the device, which reads nothing. The write that meets the
    // full line waits a little for room, then gives up with what fitted.
    int sent = 200;
    long long longest = 0;
    int writes = 0;
    size_t total = 0;
    for (; writes < 10000 && sent > 0; ++writes) {
        longest = std::max<long long>(longest, timedWrite(sent));
        ASSERT_GE(sent, 0);
        ASSERT_LE(sent, 200);
        total += size_t(sent);
    }
    ASSERT_EQ(sent, 0) << "the line never filled";
    EXPECT_GE(longest, 200);
    EXPECT_LT(longest, 2000);
    EXPECT_TRUE(link.isConnected());
    EXPECT_TRUE(messages.empty());

    // While the line stays full, a write does not wait at all.
    EXPECT_LT(timedWrite(sent), 50);
    EXPECT_EQ(sent, 0);

    // The device reads again: the line empties, holding exactly what the writes counted,
    // and the next write goes through.
    std::string drained;
    char buf[4096];
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    for (int idle = 0; Clock::now() < deadline && (drained.size() < total || idle < 25);) {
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
    EXPECT_EQ(drained.size(), total);
    EXPECT_EQ(drained.find_first_not_of('w'), std::string::npos);
    EXPECT_EQ(link.write("after"), 5);
    EXPECT_EQ(pty.received(5), "after");
    EXPECT_TRUE(link.isConnected());
    EXPECT_TRUE(messages.empty());
}

} // namespace
