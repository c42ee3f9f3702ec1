// What the window wires between its parts: the emulation's answers go to the line only
// while connected and no paste runs; the link's failures become one box each; the drain
// hands the paste its echoes and the diagnostics their dump; the log's failures are shown
// by name, as the system spells it; a reset closes the log.
#include "shell/mainwindow.h"

#include "common/clock.h"
#include "serial/testpty.h"
#include "shell/testsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#define ESC "\033"

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WindowWiring : public ::testing::Test {
protected:
    ScratchConfig config;
    MessageRecorder messages;
    QTemporaryDir scratch;
    std::unique_ptr<MainWindow> window;
    QString saveAnswer;

    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        messages.answers.saveFile = [this](const QString&) { return saveAnswer; };
        messages.install();
        window = makeTestWindow();
    }
    void TearDown() override
    {
        window.reset();
        setTestClock(0);
    }

    // Bytes from the device through the real link, the drain and the pump.
    void fromDevice(PtyLink& pty, const std::string& bytes)
    {
        pty.send(bytes);
        size_t taken = 0;
        for (int i = 0; i < 400 && taken < bytes.size(); ++i) {
            const int before = window->ring().fillLevel();
            window->drainDevice();
            taken += size_t(window->ring().fillLevel() - before);
            if (taken < bytes.size())
                usleep(2000);
        }
        window->onPumpTick();
    }
    void altKey(int key, const char* text)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::AltModifier, QString::fromLatin1(text));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::AltModifier, QString::fromLatin1(text));
        QApplication::sendEvent(window.get(), &press);
        QApplication::sendEvent(window.get(), &release);
    }
};

TEST_F(WindowWiring, AnswersGoOutOnlyWhileConnectedAndNoPasteRuns)
{
    // A cursor position report, the graphics layer's size and the ACK for ENQ.
    const std::string questions = ESC "[3;7H" ESC "[6n" "\x10?\r" "\x05";
    const QSize layer = window->emulation().graphics().image().size();
    const std::string answers = ESC "[3;7R" + std::to_string(layer.width()) + ", " +
                                std::to_string(layer.height()) + "\r\x06";

    feed(*window, questions); // offline: nowhere to go, and nothing on the screen
    EXPECT_EQ(rowText(*window, 3), "");

    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    fromDevice(pty, questions);
    EXPECT_EQ(pty.received(), answers);

    window->paste().start("held");
    fromDevice(pty, questions);
    EXPECT_EQ(pty.received(), "") << "a paste holds the answers back";
    window->paste().cancel();
    fromDevice(pty, questions);
    EXPECT_EQ(pty.received(), answers);
}

TEST_F(WindowWiring, AFailingLinkIsOneBoxAndAlreadyClosed)
{
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    bool closedWhenShown = false;
    messages.answers.message = [&](const std::string& text) {
        messages.texts.push_back(text);
        closedWhenShown = !window->link().isConnected();
        // The box's own event loop runs the timers meanwhile: they must not touch the device.
        window->drainDevice();
        window->onPumpTick();
        window->onPasteTick();
        window->onPresenceTick();
    };
    setDialogAnswers(messages.answers);
    // The far end goes: reading or writing now fails.
    close(pty.master);
    pty.master = -1;
    for (int tick = 0; tick < 3; ++tick) {
        window->drainDevice();
        window->keyDown(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    }
    EXPECT_FALSE(window->link().isConnected());
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_TRUE(messages.texts[0] == framed("Error reading data from comm port") ||
                messages.texts[0] == framed("Error writing data to comm port"))
        << messages.texts[0];
    EXPECT_TRUE(closedWhenShown);
}

TEST_F(WindowWiring, ConnectingCountsAsNewsForThePastesPace)
{
    setTestClock(4242000);
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    // The window's own connect path: the prompt answered with the pty's path.
    window->link().close();
    messages.answers.text = [&](const QString&, const QString&, QString& value) {
        value = QString::fromStdString(pty.slavePath + ":9600");
        return true;
    };
    messages.install();
    setTestClock(4343000);
    window->connectToDevice(true);
    ASSERT_TRUE(window->link().isConnected());
    EXPECT_EQ(window->paste().lastEscapeSequenceAt(), 4343000);
    EXPECT_EQ(window->link().connectedAt(), 4343000);
}

TEST_F(WindowWiring, EscapeSequencesSetThePastesPaceAndGraphicsCommandsDoNot)
{
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    const int64_t before = window->paste().lastEscapeSequenceAt();
    setTestClock(2000);
    fromDevice(pty, "\x10PLOT 1,1\r");
    EXPECT_EQ(window->paste().lastEscapeSequenceAt(), before);
    setTestClock(3000);
    fromDevice(pty, ESC "[1m");
    EXPECT_EQ(window->paste().lastEscapeSequenceAt(), 3000);
    setTestClock(4000);
    fromDevice(pty, ESC "[?77h"); // rejected: no news
    EXPECT_EQ(window->paste().lastEscapeSequenceAt(), 3000);
}

// The echo a line of a paste waits for is a line feed the terminal has read: until it
// comes the next line waits (unless the device has gone quiet).
TEST_F(WindowWiring, TheNextLineWaitsForTheEchoOfTheLast)
{
    int64_t now = 7000000;
    setTestClock(now);
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    // Block mode: the device has been quiet on escape sequences for over a second.
    window->paste().start("one\rtwo\r");
    setTestClock(now += 15);
    window->onPasteTick(); // the first tick starts the clock of the paste
    setTestClock(now += 1100);
    auto tick = [&] {
        setTestClock(now += 15);
        window->onPasteTick();
        return pty.received();
    };
    auto read = [&](const std::string& bytes) {
        pty.send(bytes);
        int got = 0;
        for (int i = 0; i < 200 && got < int(bytes.size()); ++i) {
            got += window->drainDevice();
            if (got < int(bytes.size()))
                usleep(2000);
        }
        ASSERT_EQ(got, int(bytes.size()));
    };
    // Typing mode for the first second; then whole lines.
    std::string sent = pty.received();
    for (int i = 0; i < 200 && sent.find('\r') == std::string::npos; ++i)
        sent += tick();
    ASSERT_EQ(sent, "one\r");

    read("on"); // the echo begins: the device is not quiet
    EXPECT_EQ(tick(), "") << "the line went before its echo";
    read("e\r\n");
    EXPECT_EQ(tick(), "two\r");
}

// A full ring leaves the device's bytes in the line instead of dropping them: they are
// read, in order, once the pump has made room.
TEST_F(WindowWiring, AFullRingLeavesTheBytesInTheLine)
{
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    ReceiveRing& ring = window->ring();
    for (int i = 0; i < ReceiveRing::Size - 1; ++i)
        ASSERT_TRUE(ring.put(0)); // NULs: nothing on the screen
    const int64_t heardBefore = window->link().lastReceiveAt();
    pty.send("\x1b[24;1Hwaited in the line");
    usleep(20000);
    EXPECT_EQ(window->drainDevice(), 0);
    EXPECT_TRUE(ring.isFull());
    EXPECT_EQ(window->link().lastReceiveAt(), heardBefore) << "nothing was read";
    while (!ring.isEmpty())
        window->onPumpTick();
    int got = 0;
    for (int i = 0; i < 200 && got < 25; ++i) {
        got += window->drainDevice();
        usleep(2000);
    }
    EXPECT_EQ(got, 25);
    window->onPumpTick();
    EXPECT_EQ(rowText(*window, 24), "waited in the line");
}

TEST_F(WindowWiring, ReceivedBlocksAreDumpedInTheirMode)
{
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    const std::string block("OK\r\n\0", 5);
    std::string quiet, dump, verdicts;
    {
        // Standard output goes to a file meanwhile; the checks come after, so that a
        // failure reaches the console.
        StdoutCapture out;
        ASSERT_TRUE(out.ok());
        for (int mode : {0, 2}) {
            window->chooseDiagnostics(Diagnostics::Mode(mode));
            fromDevice(pty, block);
        }
        quiet = out.text();
        window->chooseDiagnostics(Diagnostics::Mode::ReceivedData);
        fromDevice(pty, block);
        dump = out.text().substr(quiet.size());
        // The verdict lines come from both interpreters in their own mode.
        window->chooseDiagnostics(Diagnostics::Mode::Sequences);
        const size_t before = out.text().size();
        fromDevice(pty, ESC "[2J" "\x10" "XYZ 1\r");
        verdicts = out.text().substr(before);
    }
    EXPECT_EQ(quiet, "") << "only the received-data mode dumps";
    EXPECT_NE(dump.find("   5 bytes\nOK<CR><LF><00>\n\n"), std::string::npos) << dump;
    EXPECT_EQ(verdicts, "PASS: <ESC>[2J\nFAIL: <DLE>XYZ 1\n");
}

TEST_F(WindowWiring, LogFailuresAreShownByNameAsTheSystemSpellsIt)
{
    // The folder does not exist: the file cannot be made. The box names the file alone.
    const std::string missing = scratch.path().toStdString() + "/no such folder/résumé.log";
    saveAnswer = QString::fromStdString(missing);
    window->contextMenu().startLogAction->trigger();
    EXPECT_FALSE(window->log().isActive());
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "\r      Could not open file:      \r      résumé.log      \r");

    // Alt+L resumes the last file chosen; it was never made, so there is nothing to append to.
    altKey(Qt::Key_L, "l");
    EXPECT_FALSE(window->log().isActive());
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(messages.texts[1], framed("Failed to append to log file"));

    // A log that worked, then removed behind the terminal's back.
    const std::string path = scratch.path().toStdString() + "/ünïcode.log";
    saveAnswer = QString::fromStdString(path);
    window->contextMenu().startLogAction->trigger();
    ASSERT_TRUE(window->log().isActive());
    feed(*window, "before the reset\r\n");
    // A reset closes the log: what came before stays, what comes after does not go in.
    window->resetTerminal();
    EXPECT_FALSE(window->log().isActive());
    feed(*window, "after the reset\r\n");
    EXPECT_EQ(readFile(path), "before the reset\r\n");
    ASSERT_EQ(unlink(path.c_str()), 0);
    altKey(Qt::Key_L, "l");
    EXPECT_FALSE(window->log().isActive());
    EXPECT_EQ(messages.texts.size(), 3u);
}

TEST_F(WindowWiring, CaptionShowsAPortNamedOutsideAscii)
{
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    const std::string named = scratch.path().toStdString() + "/carte-série";
    ASSERT_EQ(symlink(pty.slavePath.c_str(), named.c_str()), 0);
    ASSERT_TRUE(window->link().open(named, 115200));
    window->onStatusTick();
    EXPECT_EQ(window->windowTitle(), QString::fromStdString(named + ":115200   Lumenwick (LINUX)   (build: 20-may-2020)  RC3"));
    EXPECT_EQ(window->applicationTitle(), QString::fromStdString(named + ":115200"));
}

// While the ring is nearly full the pump still moves the text and the cursor, but draws
// no glyphs; the screen catches up once the ring is below 95 percent again.
TEST_F(WindowWiring, ANearlyFullRingPausesTheGlyphsButNotTheText)
{
    Screen& screen = window->emulation().screen();
    feed(*window, "old");
    const QImage before = screen.layer().image();
    ReceiveRing& ring = window->ring();
    for (int i = 0; i < 64881 - 5; ++i)
        ASSERT_TRUE(ring.put(0)); // NULs: character output ignores them
    for (char c : std::string("HELLO"))
        ASSERT_TRUE(ring.put(uint8_t(c)));
    ring.updateUsage();
    ASSERT_TRUE(ring.nearlyFull());
    while (!ring.isEmpty())
        window->onPumpTick();
    EXPECT_EQ(rowText(*window, 1), "oldHELLO");
    EXPECT_EQ(screen.cursor().column, 9);
    EXPECT_EQ(screen.layer().image(), before);

    ring.updateUsage();
    ASSERT_FALSE(ring.nearlyFull());
    ring.put('X');
    window->onPumpTick();
    const QSize cell = screen.cellSize();
    EXPECT_NE(screen.layer().image().copy(8 * cell.width(), 0, cell.width(), cell.height()),
              before.copy(8 * cell.width(), 0, cell.width(), cell.height()))
        << "the X is drawn again";
}

// A reset stops the paste and the log and drops what waits in the ring; the bells that
// wait stay.
TEST_F(WindowWiring, ResetStopsThePasteAndTheLogAndEmptiesTheRing)
{
    saveAnswer = scratch.path() + "/reset.log";
    window->contextMenu().startLogAction->trigger();
    ASSERT_TRUE(window->log().isActive());
    window->paste().start("some text\r");
    for (char c : std::string("waiting"))
        window->ring().put(uint8_t(c));
    feed(*window, std::string(5, '\a'));
    window->contextMenu().resetAction->trigger();
    EXPECT_FALSE(window->log().isActive());
    EXPECT_FALSE(window->paste().isActive());
    EXPECT_EQ(window->paste().length(), 0);
    EXPECT_TRUE(window->ring().isEmpty());
    EXPECT_EQ(window->bell().waiting(), 5);
}

TEST_F(WindowWiring, SeventeenBellsWaitAsSixteen)
{
    feed(*window, std::string(17, '\a'));
    EXPECT_EQ(window->bell().waiting(), 16);
    EXPECT_EQ(window->emulation().screen().lastChar(), 7);
    EXPECT_EQ(window->emulation().screen().cursor(), (CellPosition{1, 1}));
    EXPECT_EQ(rowText(*window, 1), "");
}

// The bell's own thread, started by the window: it works off the bells, and the window
// still goes (its destructor waits for the thread).
TEST(WindowBell, AWindowWithItsBellThreadEnds)
{
    ScratchConfig config;
    auto window = std::make_unique<MainWindow>();
    window->bell().setVolume(0); // silent bells are skipped without the sound device
    for (int i = 0; i < 20; ++i)
        window->bell().ring();
    for (int i = 0; i < 500 && window->bell().waiting() != 0; ++i)
        usleep(10000);
    EXPECT_EQ(window->bell().waiting(), 0) << "the thread did not take the bells";
    window->bell().ring();
    window.reset();
}

} // namespace
