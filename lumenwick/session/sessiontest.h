#pragma once
// What the session's tests share: a session on a real pseudo-terminal, stepped by hand or
// run by the event loop, with its messages and changes recorded.
#include "session/terminalsession.h"

#include "common/clock.h"
#include "serial/testpty.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// The line a box about a lost device ends with while the session waits for it.
inline const std::string ReconnectsLine = "\r      Lumenwick reconnects when the device comes back.      \r";

// A screen row (1-based) without its trailing blanks.
inline std::string rowText(const TerminalSession& session, int row)
{
    std::string s = session.emulation().screen().rowText(row);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Runs the event loop until done() holds (or ms have gone: a test that fails, fails).
inline bool runUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// The line's notifier as the session has it now (none while offline). A notifier the
// session let go is deleted first: it lingers as a child until then.
inline QSocketNotifier* lineNotifier(TerminalSession& session)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QSocketNotifier* n : session.findChildren<QSocketNotifier*>())
        if (n->objectName() != QLatin1String("flood"))
            return n;
    return nullptr;
}

// One of the session's timers: "pump", "paste" or "beat" (the presence check's).
inline QTimer* sessionTimer(TerminalSession& session, const char* name)
{
    QTimer* timer = session.findChild<QTimer*>(QString::fromLatin1(name));
    EXPECT_NE(timer, nullptr) << "no timer named " << name;
    return timer;
}

// Standard output into a scratch file for as long as it lives: the diagnostics write there.
class StdoutCapture {
public:
    StdoutCapture()
    {
        fflush(stdout);
        m_file = tmpfile();
        m_saved = dup(STDOUT_FILENO);
        if (m_file && m_saved >= 0)
            dup2(fileno(m_file), STDOUT_FILENO);
    }
    ~StdoutCapture()
    {
        fflush(stdout);
        if (m_saved >= 0) {
            dup2(m_saved, STDOUT_FILENO);
            close(m_saved);
        }
        if (m_file)
            fclose(m_file);
    }
    bool ok() const { return m_file && m_saved >= 0; }
    // Everything written so far.
    std::string text()
    {
        fflush(stdout);
        struct stat st {};
        fstat(fileno(m_file), &st);
        std::string s(size_t(st.st_size), '\0');
        const ssize_t n = pread(fileno(m_file), s.data(), s.size(), 0);
        s.resize(n > 0 ? size_t(n) : 0);
        return s;
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

private:
    FILE* m_file = nullptr;
    int m_saved = -1;
};

// A session without its bell thread (tests count bells themselves), paused as it is
// made, so that nothing moves unless a test steps it or resumes it. Its graphics layer
// has the size the window gives it in the default font; its messages and changes are
// counted.
class SessionTest : public ::testing::Test {
protected:
    std::vector<std::string> messages;
    int changes = 0;
    int linkChanges = 0;
    TerminalSession session{TerminalSession::Options{false}}; // goes before what it reports to

    SessionTest()
    {
        session.emulation().setGraphicsSize(800, 456);
        QObject::connect(&session, &TerminalSession::message,
                         [this](const QString& text) { messages.push_back(text.toStdString()); });
        // The box about a device that went is a box too, one that also closes by itself.
        QObject::connect(&session, &TerminalSession::deviceLost,
                         [this](const QString& text) { messages.push_back(text.toStdString()); });
        QObject::connect(&session, &TerminalSession::changed, [this] { ++changes; });
        QObject::connect(&session, &TerminalSession::linkStateChanged, [this] { ++linkChanges; });
    }
    ~SessionTest() override { setTestClock(0); }

    // CONNECT to a fresh pseudo-terminal, as the user types its path; the test plays the
    // device on the master side and does not keep the slave open.
    bool connect(PtyLink& pty, int32_t baud = 115200)
    {
        int slave = -1;
        if (!openTestPty(pty.master, slave, pty.slavePath))
            return false;
        const bool opened = session.connectTo(pty.slavePath + ":" + std::to_string(baud));
        close(slave);
        return opened;
    }

    // Bytes from the device through the line, the ring and one slice of the pump, stepped
    // by hand on a paused session.
    void fromDevice(PtyLink& pty, const std::string& bytes)
    {
        pty.send(bytes);
        readAll(bytes.size());
        session.pumpSlice();
    }

    // Reads the line until `count` bytes have been taken (or two seconds went by).
    size_t readAll(size_t count)
    {
        size_t taken = 0;
        for (int i = 0; i < 1000 && taken < count; ++i) {
            taken += size_t(session.readLine());
            if (taken < count)
                usleep(2000);
        }
        EXPECT_EQ(taken, count) << "bytes still in the line";
        return taken;
    }

    // Bytes straight into the ring as if read from the line.
    void takeIn(const std::string& bytes)
    {
        ASSERT_EQ(session.takeIn(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size())),
                  int(bytes.size()));
    }
};
