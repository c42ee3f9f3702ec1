// The user's keys, hotkeys and wheel turned into a real session's input, on their own:
// a UserInput beside a TerminalSession (paused: the test steps it), a copy view, and the
// window's actions counted; a pty stands in for the device where bytes must go out.
#include "shell/userinput.h"

#include "session/terminalsession.h"
#include "shell/copyview.h"
#include "shell/testsupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define ESC "\033"

namespace {

// What the hotkeys asked of the window.
struct Calls {
    int openMenu = 0, showVolume = 0, showStatistics = 0, pasteFromClipboard = 0;
    bool operator==(const Calls&) const = default;
};

// The input and everything it works on.
struct Rig {
    QWidget screen;
    CopyView copyView{&screen};
    TerminalSession session{TerminalSession::Options{false}};
    Calls calls;
    UserInput input{session,
                    copyView,
                    {[this] { ++calls.openMenu; }, [this] { ++calls.showVolume; },
                     [this] { ++calls.showStatistics; }, [this] { ++calls.pasteFromClipboard; }}};

    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString())
    {
        input.keyDown(key, mods, text);
    }
    void release(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { input.keyUp(key, mods); }
    void type(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString())
    {
        press(key, mods, text);
        release(key, mods);
    }
    Screen& screenModel() { return session.emulation().screen(); }
};

class UserInputTest : public ::testing::Test {
protected:
    MessageRecorder messages;
    Rig rig;
    TerminalSession& session = rig.session;
};

TEST_F(UserInputTest, OfflineKeysAreEchoedWithSequencesWrapped)
{
    ASSERT_FALSE(session.isConnected());
    rig.type(Qt::Key_Up);
    EXPECT_EQ(rowText(session, 1), " esc\"[A\"");
    rig.type(Qt::Key_Q, Qt::NoModifier, "q");
    rig.type(Qt::Key_Escape, Qt::NoModifier, "\x1b"); // shows nothing
    EXPECT_EQ(rowText(session, 1), " esc\"[A\" q");
    EXPECT_EQ(rig.input.lastKey(), 0x1B);
    rig.type(Qt::Key_F5);
    EXPECT_EQ(rowText(session, 1), " esc\"[A\" q esc\"[15~\"");
    EXPECT_EQ(rig.screenModel().cursor().column, 22);
    // Enter is echoed as a carriage return: the next character lands in column 1.
    rig.type(Qt::Key_Return, Qt::NoModifier, "\r");
    rig.type(Qt::Key_Z, Qt::NoModifier, "z");
    EXPECT_EQ(rowText(session, 1), "z" + std::string(" esc\"[A\" q esc\"[15~\"").substr(1));
    // Alt+Enter echoes CR LF: down one row.
    rig.type(Qt::Key_Return, Qt::AltModifier, "\r");
    rig.type(Qt::Key_Y, Qt::NoModifier, "y");
    EXPECT_EQ(rowText(session, 2), "y");
    EXPECT_EQ(rig.screenModel().cursor().row, 2);
    EXPECT_EQ(rig.calls, Calls{});
}

TEST_F(UserInputTest, KeysAreDroppedDuringAPasteButItsHotkeysStillWork)
{
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session)) << "no pseudo-terminal";
    // The session is paused: the paste stays at its first byte.
    session.startPaste("0123456789");
    ASSERT_EQ(session.pastePosition(), 1);
    session.setBellVolume(50);
    rig.type(Qt::Key_Q, Qt::NoModifier, "q");
    EXPECT_EQ(rig.input.lastKey(), 'q') << "still recorded";
    rig.type(Qt::Key_Up);
    rig.type(Qt::Key_Tab, Qt::NoModifier, "\t");
    rig.type(Qt::Key_F5);
    rig.type(Qt::Key_Return, Qt::AltModifier, "\r");
    rig.input.wheel(120, false);
    EXPECT_EQ(pty.received(), "");

    rig.type(Qt::Key_Comma, Qt::AltModifier, ",");
    EXPECT_EQ(session.bellVolume(), 45);
    EXPECT_EQ(rig.calls.showVolume, 1);
    EXPECT_EQ(session.pastePosition(), 1);
    rig.type(Qt::Key_Z, Qt::AltModifier, "z");
    EXPECT_FALSE(session.isPasting());
    rig.type(Qt::Key_Q, Qt::NoModifier, "q");
    EXPECT_EQ(pty.received(), "q");

    // Offline the paste silences the echo as well.
    session.disconnect();
    session.startPaste("0123456789");
    ASSERT_TRUE(session.isPasting());
    rig.type(Qt::Key_Up);
    rig.type(Qt::Key_W, Qt::NoModifier, "w");
    EXPECT_EQ(rowText(session, 1), "");
}

// Each step of the volume leaves one bell waiting, however many waited, so that the user
// hears the new volume once; the window is asked to show it.
TEST(UserInputVolume, HotkeysStepTheVolumeAndRingOnce)
{
    struct Case {
        int start;
        int key;
        int volume;
    };
    const Case cases[] = {
        {3, Qt::Key_Comma, 0},     {0, Qt::Key_Comma, 0},    {98, Qt::Key_Period, 100},
        {100, Qt::Key_Period, 100}, {50, Qt::Key_Period, 55}, {52, Qt::Key_Comma, 47},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "->" + std::to_string(c.volume));
        Rig rig;
        rig.session.setBellVolume(c.start);
        feed(rig.session, std::string(7, '\a'));
        ASSERT_EQ(rig.session.bellsWaiting(), 7);
        const QString text = c.key == Qt::Key_Comma ? "," : ".";
        rig.press(c.key, Qt::AltModifier, text);
        EXPECT_EQ(rig.session.bellVolume(), c.start) << "hotkeys act on release";
        EXPECT_EQ(rig.calls.showVolume, 0);
        rig.release(c.key, Qt::AltModifier);
        EXPECT_EQ(rig.session.bellVolume(), c.volume);
        EXPECT_EQ(rig.session.bellsWaiting(), 1);
        EXPECT_EQ(rig.calls.showVolume, 1);
        EXPECT_EQ(rowText(rig.session, 1), "") << "nothing of the chord reached the screen";
    }
    // Shift or Ctrl with the chord is no hotkey.
    Rig rig;
    rig.session.setBellVolume(50);
    rig.type(Qt::Key_Comma, Qt::AltModifier | Qt::ShiftModifier, ",");
    rig.type(Qt::Key_Period, Qt::AltModifier | Qt::ControlModifier, ".");
    EXPECT_EQ(rig.session.bellVolume(), 50);
    EXPECT_EQ(rig.calls, Calls{});
}

TEST_F(UserInputTest, AltHotkeysActOnRelease)
{
    // Alt+A: the unread received bytes go.
    const std::string unread(65535, 'u');
    session.takeIn(reinterpret_cast<const uint8_t*>(unread.data()), int(unread.size()));
    ASSERT_EQ(session.ringUsage(), 99);
    rig.press(Qt::Key_A, Qt::AltModifier, "a");
    EXPECT_EQ(session.ringUsage(), 99);
    rig.release(Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(session.ringUsage(), 0);
    session.pumpSlice();
    EXPECT_EQ(rowText(session, 1), "") << "the dropped bytes were shown";

    // Alt+C: the graphics layer is cleared, the text stays.
    GraphicsLayer& graphics = session.emulation().graphics();
    session.emulation().setGraphicsSize(800, 456);
    feed(session, "text");
    graphics.setInk(0, 255, 0, 1);
    graphics.drawLine(0, 0, 50, 0);
    ASSERT_NE(graphics.image().pixel(10, 0) & 0xFFFFFF, 0u);
    rig.type(Qt::Key_C, Qt::AltModifier, "c");
    EXPECT_EQ(graphics.image().pixel(10, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(rowText(session, 1), "text");

    // Alt+D: the text is cleared and the cursor stays.
    feed(session, ESC "[5;9Hmore");
    rig.type(Qt::Key_D, Qt::AltModifier, "d");
    EXPECT_EQ(rowText(session, 1), "");
    EXPECT_EQ(rowText(session, 5), "");
    EXPECT_EQ(rig.screenModel().cursor().row, 5);
    EXPECT_EQ(rig.screenModel().cursor().column, 13);

    // Alt+U toggles the cursor; Alt+R resets the terminal, which allows it again.
    rig.type(Qt::Key_U, Qt::AltModifier, "u");
    EXPECT_FALSE(rig.screenModel().cursorEnabled());
    rig.type(Qt::Key_U, Qt::AltModifier, "u");
    EXPECT_TRUE(rig.screenModel().cursorEnabled());
    rig.type(Qt::Key_U, Qt::AltModifier, "u");
    feed(session, ESC "[?1000h" ESC "[3;20r" ESC "[10;10Habc");
    ASSERT_EQ(session.mouseMode(), 0x10);
    ASSERT_EQ(rowText(session, 10), "         abc");
    rig.type(Qt::Key_R, Qt::AltModifier, "r");
    EXPECT_EQ(session.mouseMode(), 0);
    EXPECT_TRUE(rig.screenModel().cursorEnabled());
    EXPECT_EQ(rig.screenModel().scrollRegion().top, 1);
    EXPECT_EQ(rig.screenModel().scrollRegion().bottom, 24);
    EXPECT_EQ(rig.screenModel().cursor().row, 1);
    EXPECT_EQ(rig.screenModel().cursor().column, 1);
    EXPECT_EQ(rowText(session, 10), "");

    // Alt+M and Alt+P are the window's: the menu at the pointer, the clipboard's paste.
    rig.press(Qt::Key_M, Qt::AltModifier, "m");
    rig.press(Qt::Key_P, Qt::AltModifier, "p");
    EXPECT_EQ(rig.calls, Calls{});
    rig.release(Qt::Key_M, Qt::AltModifier);
    rig.release(Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(rig.calls, (Calls{1, 0, 0, 1}));

    // With Shift or Ctrl as well it is no hotkey; nor is a key without a hotkey.
    feed(session, "stays");
    rig.type(Qt::Key_D, Qt::AltModifier | Qt::ShiftModifier, "D");
    rig.type(Qt::Key_D, Qt::AltModifier | Qt::ControlModifier, "\x04");
    rig.type(Qt::Key_M, Qt::AltModifier | Qt::ShiftModifier, "M");
    rig.type(Qt::Key_K, Qt::AltModifier, "k");
    EXPECT_EQ(rowText(session, 1), "stays");
    EXPECT_EQ(rig.calls, (Calls{1, 0, 0, 1}));
    EXPECT_TRUE(messages.texts.empty());
}

// Alt+L stops the log, and resumes it on the same file for appending; with no file to
// resume it says so.
TEST_F(UserInputTest, AltLStopsAndResumesTheLog)
{
    rig.type(Qt::Key_L, Qt::AltModifier, "l");
    EXPECT_FALSE(session.isLogging());
    EXPECT_EQ(messages.texts, std::vector<std::string>{"\r      Failed to append to log file      \r"});

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("screen.log")).toStdString();
    ASSERT_TRUE(session.startLog(path));
    feed(session, "one\r\n");
    rig.type(Qt::Key_L, Qt::AltModifier, "l");
    EXPECT_FALSE(session.isLogging());
    feed(session, "not logged\r\n");
    rig.type(Qt::Key_L, Qt::AltModifier, "l");
    EXPECT_TRUE(session.isLogging());
    feed(session, "two\r");
    session.stopLog();
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "one\r\ntwo\r");
    EXPECT_EQ(messages.texts.size(), 1u);
}

TEST_F(UserInputTest, ModemLineAndBreakHotkeysWriteNothing)
{
    // A pty has no modem lines and ignores a break, so all there is to see is that the
    // requests neither write to the line nor drop the link, and do nothing offline.
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session)) << "no pseudo-terminal";
    for (int key : {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_B})
        rig.type(key, Qt::AltModifier, QString(QChar(key)).toLower());
    EXPECT_EQ(pty.received(), "");
    EXPECT_TRUE(session.isConnected());
    rig.type(Qt::Key_K, Qt::NoModifier, "k");
    EXPECT_EQ(pty.received(), "k");

    session.disconnect();
    for (int key : {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_B})
        rig.type(key, Qt::AltModifier, QString(QChar(key)).toLower());
    EXPECT_EQ(rowText(session, 1), "");
    EXPECT_FALSE(session.isConnected());
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(UserInputTest, CtrlHotkeys)
{
    std::vector<std::string>& shown = messages.texts;
    // The screen is always composed off screen; these two only answer, as they always have.
    rig.type(Qt::Key_1, Qt::ControlModifier, "1");
    rig.type(Qt::Key_2, Qt::ControlModifier, "2");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "\r      Double Buffering is OFF      \r");
    EXPECT_EQ(shown[1], "\r      Double Buffering is ON      \r");
    // Ctrl+8 asks the window for its statistics.
    rig.type(Qt::Key_8, Qt::ControlModifier, "8");
    EXPECT_EQ(rig.calls, (Calls{0, 0, 1, 0}));
    EXPECT_EQ(rowText(session, 1), "") << "the chords echo nothing";

    // Ctrl+Space: nothing to reopen yet; then disconnect, and reconnect to the same port
    // without asking.
    rig.type(Qt::Key_Space, Qt::ControlModifier, " ");
    EXPECT_FALSE(session.isConnected());
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session)) << "no pseudo-terminal";
    rig.type(Qt::Key_Space, Qt::ControlModifier, " ");
    EXPECT_FALSE(session.isConnected());
    rig.type(Qt::Key_Space, Qt::ControlModifier, " ");
    EXPECT_TRUE(session.isConnected());
    EXPECT_EQ(session.port(), pty.slavePath);
    EXPECT_EQ(pty.received(), "") << "the chords send nothing";
    rig.type(Qt::Key_J, Qt::NoModifier, "j");
    EXPECT_EQ(pty.received(), "j");

    // With Shift as well, Ctrl+1 and Ctrl+8 are no hotkeys.
    shown.clear();
    rig.type(Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    rig.type(Qt::Key_8, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(rig.calls, (Calls{0, 0, 1, 0}));
}

// While the copy view is open the terminal takes no keys, no hotkeys and no wheel; Return
// or Escape, pressed and released, closes the view and the keys count again.
TEST_F(UserInputTest, AnOpenCopyViewTakesTheKeys)
{
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session)) << "no pseudo-terminal";
    feed(session, "keep me");
    rig.copyView.open(QStringLiteral("keep me"), QFont(), QSize(800, 456));
    ASSERT_TRUE(rig.copyView.isOpen());
    rig.type(Qt::Key_X, Qt::NoModifier, "x");
    rig.type(Qt::Key_F5);
    rig.type(Qt::Key_D, Qt::AltModifier, "d");
    rig.type(Qt::Key_M, Qt::AltModifier, "m");
    rig.type(Qt::Key_Tab, Qt::NoModifier, "\t");
    rig.input.wheel(120, false);
    EXPECT_EQ(pty.received(), "");
    EXPECT_EQ(rowText(session, 1), "keep me");
    EXPECT_EQ(rig.input.lastKey(), 0);
    EXPECT_EQ(rig.calls, Calls{});
    EXPECT_TRUE(rig.copyView.isOpen());

    rig.type(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_FALSE(rig.copyView.isOpen());
    EXPECT_EQ(pty.received(), "") << "the key that closed the view";
    rig.type(Qt::Key_X, Qt::NoModifier, "x");
    rig.input.wheel(120, false);
    EXPECT_EQ(pty.received(), "x" ESC "[A");
}

} // namespace
