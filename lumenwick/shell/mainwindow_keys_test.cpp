// The keyboard and the mouse through the main window: Qt's key, mouse and wheel events
// sent to a real MainWindow, with a real pty standing in for the device.
#include "shell/mainwindow.h"

#include "common/clock.h"
#include "serial/testpty.h"
#include "shell/screenview.h"
#include "shell/testsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <memory>
#include <string>
#include <vector>

#define ESC "\033"

namespace {

std::string hex(const std::string& s)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += char(uint8_t(v));
    return s;
}

// A fresh, shown window per test, its timers stopped; every message box recorded.
class WindowInput : public ::testing::Test {
protected:
    ScratchConfig config; // the window saves its settings when it goes
    MessageRecorder messages;
    std::unique_ptr<MainWindow> window;

    void SetUp() override
    {
        ASSERT_TRUE(config.dir.isValid());
        window = makeTestWindow();
        window->setWindowState(Qt::WindowNoState);
        window->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        window.reset();
        setTestClock(0);
    }

    Screen& screen() { return window->emulation().screen(); }
    QSize cell() { return screen().cellSize(); }

    static void press(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                      const QString& text = QString(), bool repeat = false)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods, text, repeat);
        QApplication::sendEvent(target, &e);
    }
    static void release(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                        const QString& text = QString(), bool repeat = false)
    {
        QKeyEvent e(QEvent::KeyRelease, key, mods, text, repeat);
        QApplication::sendEvent(target, &e);
    }
    void click(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString())
    {
        press(window.get(), key, mods, text);
        release(window.get(), key, mods, text);
    }

    static void mouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
        QMouseEvent e(type, at, target->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      mods);
        // As from the window system: unhandled, it goes on to the parent (sendEvent would
        // clear the mark).
        QSpontaneKeyEvent::setSpontaneous(&e);
        qApp->notify(target, &e);
    }
    // A vertical turn, as the platform hands it over; with Alt held, Qt's X11 backend turns
    // it into a horizontal one.
    static void wheel(QWidget* target, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPointF at(5, 5);
        const QPoint angle = (mods & Qt::AltModifier) ? QPoint(delta, 0) : QPoint(0, delta);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&e);
        qApp->notify(target, &e);
    }
    // The middle of a cell of the screen, in the view's pixels.
    QPointF cellCentre(int column, int row)
    {
        return QPointF((column - 1) * cell().width() + cell().width() / 2.0,
                       (row - 1) * cell().height() + cell().height() / 2.0);
    }
    void setMouseModes(const std::string& modes)
    {
        feed(*window, ESC "[?9l" ESC "[?1000l" ESC "[?1006l" ESC "[?1015l" + modes);
    }
    CellPosition mouseCell() const { return window->mouseCell(); }
};

// ---------------------------------------------------------------------------
// Keys

TEST_F(WindowInput, KeysReachTheLineAsTheTablesSay)
{
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    // Before each case a typed "U" leaves its code as the last key, so that a case that
    // must not touch it shows whether it did.
    constexpr int Untouched = 'U';
    const auto S = Qt::ShiftModifier, A = Qt::AltModifier, C = Qt::ControlModifier;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        QString text; // what Qt's event carries, as the X11 platform fills it in
        std::string onPress;
        std::string onRelease;
        int lastKey;
    };
    const Case cases[] = {
        {"a", Qt::Key_A, {}, "a", "a", "", 'a'},
        {"Shift+A", Qt::Key_A, S, "A", "A", "", 'A'},
        {"digit", Qt::Key_7, {}, "7", "7", "", '7'},
        {"space", Qt::Key_Space, {}, " ", " ", "", ' '},
        {"comma", Qt::Key_Comma, {}, ",", ",", "", ','},
        {"shifted symbol !", Qt::Key_Exclam, S, "!", "!", "", '!'},
        {"shifted symbol _", Qt::Key_Underscore, S, "_", "_", "", '_'},
        {"shifted symbol \"", Qt::Key_QuoteDbl, S, "\"", "\"", "", '"'},
        {"Enter", Qt::Key_Return, {}, "\r", "\r", "", '\r'},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r", "", '\r'},
        {"Backspace", Qt::Key_Backspace, {}, "\b", "\b", "", 8},
        {"Escape", Qt::Key_Escape, {}, "\x1b", ESC, "", 0x1B},
        {"Tab once", Qt::Key_Tab, {}, "\t", "\t", "", 9},
        {"Shift+Tab", Qt::Key_Backtab, S, "\t", "\t", "", 9},
        {"Delete once", Qt::Key_Delete, {}, "\x7f", "\x7f", "", 0x7F},
        {"Up", Qt::Key_Up, {}, "", ESC "[A", "", Untouched},
        {"Shift+Up is Up", Qt::Key_Up, S, "", ESC "[A", "", Untouched},
        {"Down", Qt::Key_Down, {}, "", ESC "[B", "", Untouched},
        {"Right", Qt::Key_Right, {}, "", ESC "[C", "", Untouched},
        {"Ctrl+Left is Left", Qt::Key_Left, C, "", ESC "[D", "", Untouched},
        {"Home", Qt::Key_Home, {}, "", ESC "[1~", "", Untouched},
        {"End", Qt::Key_End, {}, "", ESC "[4~", "", Untouched},
        {"Page Up", Qt::Key_PageUp, {}, "", ESC "[5~", "", Untouched},
        {"Page Down", Qt::Key_PageDown, {}, "", ESC "[6~", "", Untouched},
        {"Insert", Qt::Key_Insert, {}, "", ESC "[2~", "", Untouched},
        {"Alt+Enter", Qt::Key_Return, A, "\r", "\r\n", "", 0xFF},
        {"Ctrl+Enter", Qt::Key_Return, C, "\r", "\n", "", 0x0A},
        {"Alt+0", Qt::Key_0, A, "0", std::string(1, '\0'), "", 0x00},
        {"Ctrl+C", Qt::Key_C, C, "\x03", "\x03", "", 0x03},
        {"Alt+letter without a hotkey", Qt::Key_Q, A, "q", "", "", Untouched},
        {"F1", Qt::Key_F1, {}, "", "", ESC "[11~", Untouched},
        {"F2", Qt::Key_F2, {}, "", "", ESC "[12~", Untouched},
        {"F3", Qt::Key_F3, {}, "", "", ESC "[13~", Untouched},
        {"F4", Qt::Key_F4, {}, "", "", ESC "[14~", Untouched},
        {"F5", Qt::Key_F5, {}, "", "", ESC "[15~", Untouched},
        {"F6", Qt::Key_F6, {}, "", "", ESC "[17~", Untouched},
        {"F7", Qt::Key_F7, {}, "", "", ESC "[18~", Untouched},
        {"F8", Qt::Key_F8, {}, "", "", ESC "[19~", Untouched},
        {"F9", Qt::Key_F9, {}, "", "", ESC "[20~", Untouched},
        {"F10 only on release", Qt::Key_F10, {}, "", "", ESC "[21~", Untouched},
        {"F11", Qt::Key_F11, {}, "", "", ESC "[23~", Untouched},
        {"F12", Qt::Key_F12, {}, "", "", ESC "[24~", Untouched},
        {"Shift+F1", Qt::Key_F1, S, "", "", "", Untouched},
        {"Shift+F2", Qt::Key_F2, S, "", "", "", Untouched},
        {"Shift+F3", Qt::Key_F3, S, "", "", ESC "[25~", Untouched},
        {"Shift+F4", Qt::Key_F4, S, "", "", ESC "[26~", Untouched},
        {"Shift+F5", Qt::Key_F5, S, "", "", ESC "[28~", Untouched},
        {"Shift+F6", Qt::Key_F6, S, "", "", ESC "[29~", Untouched},
        {"Shift+F7", Qt::Key_F7, S, "", "", ESC "[31~", Untouched},
        {"Shift+F8", Qt::Key_F8, S, "", "", ESC "[32~", Untouched},
        {"Shift+F9", Qt::Key_F9, S, "", "", ESC "[33~", Untouched},
        {"Shift+F10", Qt::Key_F10, S, "", "", ESC "[34~", Untouched},
        {"Shift+F11", Qt::Key_F11, S, "", "", "", Untouched},
        {"Shift+F12", Qt::Key_F12, S, "", "", "", Untouched},
        {"Ctrl+F5", Qt::Key_F5, C, "", "", "", Untouched},
        {"Alt+F5", Qt::Key_F5, A, "", "", "", Untouched},
        {"a modifier alone", Qt::Key_Shift, S, "", "", "", Untouched},
    };
    for (const Case& c : cases) {
        click(Qt::Key_U, S, "U");
        ASSERT_EQ(pty.received(), "U");
        ASSERT_EQ(int(window->lastKey()), Untouched);
        press(window.get(), c.key, c.mods, c.text);
        EXPECT_EQ(hex(pty.received()), hex(c.onPress)) << c.name << " pressed";
        release(window.get(), c.key, c.mods, c.text);
        EXPECT_EQ(hex(pty.received()), hex(c.onRelease)) << c.name << " released";
        EXPECT_EQ(int(window->lastKey()), c.lastKey) << c.name;
    }
    EXPECT_EQ(rowText(*window, 1), "") << "nothing is echoed while connected";
    EXPECT_TRUE(window->link().isConnected());
}

TEST_F(WindowInput, HeldKeysRepeatOnPressAndSendFunctionKeysOnceOnTheLastRelease)
{
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    // X11 auto-repeat: a release and a press, both marked as repeats, per repeat.
    press(window.get(), Qt::Key_Up);
    for (int i = 0; i < 3; ++i) {
        release(window.get(), Qt::Key_Up, Qt::NoModifier, QString(), true);
        press(window.get(), Qt::Key_Up, Qt::NoModifier, QString(), true);
    }
    release(window.get(), Qt::Key_Up);
    EXPECT_EQ(pty.received(), ESC "[A" ESC "[A" ESC "[A" ESC "[A");

    press(window.get(), Qt::Key_X, Qt::NoModifier, "x");
    press(window.get(), Qt::Key_X, Qt::NoModifier, "x", true);
    release(window.get(), Qt::Key_X, Qt::NoModifier, "x");
    EXPECT_EQ(pty.received(), "xx");

    press(window.get(), Qt::Key_F5);
    for (int i = 0; i < 3; ++i) {
        release(window.get(), Qt::Key_F5, Qt::NoModifier, QString(), true);
        press(window.get(), Qt::Key_F5, Qt::NoModifier, QString(), true);
    }
    EXPECT_EQ(pty.received(), "");
    release(window.get(), Qt::Key_F5);
    EXPECT_EQ(pty.received(), ESC "[15~");
}

TEST_F(WindowInput, OfflineKeysAreEchoedWithSequencesWrapped)
{
    ASSERT_FALSE(window->link().isConnected());
    click(Qt::Key_Up);
    EXPECT_EQ(rowText(*window, 1), " esc\"[A\"");
    click(Qt::Key_Q, Qt::NoModifier, "q");
    click(Qt::Key_Escape, Qt::NoModifier, "\x1b"); // shows nothing
    EXPECT_EQ(rowText(*window, 1), " esc\"[A\" q");
    EXPECT_EQ(window->lastKey(), 0x1B);
    click(Qt::Key_F5);
    EXPECT_EQ(rowText(*window, 1), " esc\"[A\" q esc\"[15~\"");
    EXPECT_EQ(screen().cursor().column, 22);
    // Enter is echoed as a carriage return: the next character lands in column 1.
    click(Qt::Key_Return, Qt::NoModifier, "\r");
    click(Qt::Key_Z, Qt::NoModifier, "z");
    EXPECT_EQ(rowText(*window, 1), "z" + std::string(" esc\"[A\" q esc\"[15~\"").substr(1));
    // Alt+Enter echoes CR LF: down one row.
    click(Qt::Key_Return, Qt::AltModifier, "\r");
    click(Qt::Key_Y, Qt::NoModifier, "y");
    EXPECT_EQ(rowText(*window, 2), "y");
    EXPECT_EQ(screen().cursor().row, 2);
}

TEST_F(WindowInput, KeysAreDroppedDuringAPasteButItsHotkeysStillWork)
{
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    // The paste timer is stopped: the paste stays at its first byte.
    window->paste().start("0123456789");
    ASSERT_EQ(window->paste().position(), 1);
    window->bell().setVolume(50);
    click(Qt::Key_Q, Qt::NoModifier, "q");
    EXPECT_EQ(window->lastKey(), 'q') << "still recorded";
    click(Qt::Key_Up);
    click(Qt::Key_Tab, Qt::NoModifier, "\t");
    click(Qt::Key_F5);
    click(Qt::Key_Return, Qt::AltModifier, "\r");
    wheel(window.get(), 120);
    EXPECT_EQ(pty.received(), "");

    click(Qt::Key_Comma, Qt::AltModifier, ",");
    EXPECT_EQ(window->bell().volume(), 45);
    EXPECT_TRUE(window->volumeOverlay()->isVisible());
    EXPECT_EQ(window->paste().position(), 1);
    click(Qt::Key_Z, Qt::AltModifier, "z");
    EXPECT_FALSE(window->paste().isActive());
    click(Qt::Key_Q, Qt::NoModifier, "q");
    EXPECT_EQ(pty.received(), "q");

    // Offline the paste silences the echo as well.
    window->link().close();
    window->paste().start("0123456789");
    ASSERT_TRUE(window->paste().isActive());
    click(Qt::Key_Up);
    click(Qt::Key_W, Qt::NoModifier, "w");
    EXPECT_EQ(rowText(*window, 1), "");
}

TEST_F(WindowInput, VolumeHotkeysShowTheOverlayForThreeSecondsAndRingOnce)
{
    QWidget* overlay = window->volumeOverlay();
    ScreenView* view = window->screenView();
    struct Case {
        int start;
        int key;
        int volume;
        int bars;
    };
    const Case cases[] = {
        {3, Qt::Key_Comma, 0, 0},
        {0, Qt::Key_Comma, 0, 0},
        {98, Qt::Key_Period, 100, 20},
        {100, Qt::Key_Period, 100, 20},
        {50, Qt::Key_Period, 55, 11},
        {52, Qt::Key_Comma, 47, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "->" + std::to_string(c.volume));
        ASSERT_FALSE(overlay->isVisible());
        Bell& bell = window->bell();
        // What the last case left waiting goes (silently), as the bell's thread would let it.
        bell.setVolume(0);
        while (bell.step()) {
        }
        bell.setVolume(c.start);
        for (int i = 0; i < 7; ++i)
            bell.ring();
        ASSERT_EQ(bell.waiting(), 7);
        const QString text = c.key == Qt::Key_Comma ? "," : ".";
        press(window.get(), c.key, Qt::AltModifier, text);
        EXPECT_FALSE(overlay->isVisible()) << "hotkeys act on release";
        release(window.get(), c.key, Qt::AltModifier, text);
        EXPECT_EQ(window->bell().volume(), c.volume);
        EXPECT_EQ(window->bell().waiting(), 1);
        EXPECT_EQ(window->volumeOverlayLabel()->text(),
                  QStringLiteral("BELL volume:\n") + QString(c.bars, u'|') + QString(20 - c.bars, u'-'));
        EXPECT_TRUE(overlay->isVisible());
        EXPECT_EQ(overlay->x(), (view->width() - overlay->width()) / 2);
        EXPECT_EQ(overlay->y(), (view->height() - overlay->height()) / 2);
        // Up for three seconds: one timer, then it goes.
        const QTimer& up = window->volumeOverlayTimer();
        EXPECT_TRUE(up.isActive());
        EXPECT_TRUE(up.isSingleShot());
        EXPECT_EQ(up.interval(), 3000);
        window->onVolumeOverlayTimeout();
        EXPECT_FALSE(overlay->isVisible());
    }
    // Shift or Ctrl with the chord is no hotkey.
    window->bell().setVolume(50);
    click(Qt::Key_Comma, Qt::AltModifier | Qt::ShiftModifier, ",");
    click(Qt::Key_Comma, Qt::AltModifier | Qt::ControlModifier, ",");
    EXPECT_EQ(window->bell().volume(), 50);
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(WindowInput, AltHotkeysActOnRelease)
{
    // Alt+A: the unread received bytes go.
    for (char c : std::string("unread"))
        window->ring().put(uint8_t(c));
    press(window.get(), Qt::Key_A, Qt::AltModifier, "a");
    EXPECT_FALSE(window->ring().isEmpty());
    release(window.get(), Qt::Key_A, Qt::AltModifier, "a");
    EXPECT_TRUE(window->ring().isEmpty());

    // Alt+C: the graphics layer is cleared, the text stays.
    GraphicsLayer& graphics = window->emulation().graphics();
    feed(*window, "text");
    graphics.setInk(0, 255, 0, 1);
    graphics.drawLine(0, 0, 50, 0);
    ASSERT_NE(graphics.image().pixel(10, 0) & 0xFFFFFF, 0u);
    click(Qt::Key_C, Qt::AltModifier, "c");
    EXPECT_EQ(graphics.image().pixel(10, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(rowText(*window, 1), "text");

    // Alt+D: the text is cleared and the cursor stays.
    feed(*window, ESC "[5;9Hmore");
    click(Qt::Key_D, Qt::AltModifier, "d");
    EXPECT_EQ(rowText(*window, 1), "");
    EXPECT_EQ(rowText(*window, 5), "");
    EXPECT_EQ(screen().cursor().row, 5);
    EXPECT_EQ(screen().cursor().column, 13);

    // Alt+U toggles the cursor; Alt+R resets the terminal, which allows it again.
    click(Qt::Key_U, Qt::AltModifier, "u");
    EXPECT_FALSE(screen().cursorEnabled());
    click(Qt::Key_U, Qt::AltModifier, "u");
    EXPECT_TRUE(screen().cursorEnabled());
    click(Qt::Key_U, Qt::AltModifier, "u");
    feed(*window, ESC "[?1000h" ESC "[3;20r" ESC "[10;10Habc");
    ASSERT_EQ(window->emulation().mouseMode(), 0x10);
    ASSERT_EQ(rowText(*window, 10), "         abc");
    click(Qt::Key_R, Qt::AltModifier, "r");
    EXPECT_EQ(window->emulation().mouseMode(), 0);
    EXPECT_TRUE(screen().cursorEnabled());
    EXPECT_EQ(screen().scrollRegion().top, 1);
    EXPECT_EQ(screen().scrollRegion().bottom, 24);
    EXPECT_EQ(screen().cursor().row, 1);
    EXPECT_EQ(screen().cursor().column, 1);
    EXPECT_EQ(rowText(*window, 10), "");

    // With Shift or Ctrl as well it is no hotkey; nor is a key without a hotkey.
    feed(*window, "stays");
    click(Qt::Key_D, Qt::AltModifier | Qt::ShiftModifier, "D");
    click(Qt::Key_D, Qt::AltModifier | Qt::ControlModifier, "\x04");
    click(Qt::Key_K, Qt::AltModifier, "k");
    EXPECT_EQ(rowText(*window, 1), "stays");
}

TEST_F(WindowInput, ModemLineAndBreakHotkeysWriteNothing)
{
    // A pty has no modem lines and ignores a break, so all there is to see is that the
    // requests neither write to the line nor drop the link, and do nothing offline.
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    for (int key : {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_B})
        click(key, Qt::AltModifier, QString(QChar(key)).toLower());
    EXPECT_EQ(pty.received(), "");
    EXPECT_TRUE(window->link().isConnected());
    click(Qt::Key_K, Qt::NoModifier, "k");
    EXPECT_EQ(pty.received(), "k");

    window->link().close();
    for (int key : {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_B})
        click(key, Qt::AltModifier, QString(QChar(key)).toLower());
    EXPECT_EQ(rowText(*window, 1), "");
    EXPECT_FALSE(window->link().isConnected());
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(WindowInput, CtrlHotkeys)
{
    std::vector<std::string>& shown = messages.texts;
    // The screen is always composed off screen; these two only answer, as they always have.
    click(Qt::Key_1, Qt::ControlModifier, "1");
    click(Qt::Key_2, Qt::ControlModifier, "2");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "\r      Double Buffering is OFF      \r");
    EXPECT_EQ(shown[1], "\r      Double Buffering is ON      \r");

    // Offline: the font and the cell alone.
    shown.clear();
    click(Qt::Key_8, Qt::ControlModifier, "8");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "\r      " + window->cursorMarker()->font().family().toStdString() + "      \r\r      (" +
                            std::to_string(cell().width()) + " x " + std::to_string(cell().height()) + ")      \r");
    EXPECT_EQ(rowText(*window, 1), "") << "the chords echo nothing";

    // Connected for 61 s on the test's clock.
    setTestClock(5'000'000);
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    setTestClock(5'061'000);
    shown.clear();
    click(Qt::Key_8, Qt::ControlModifier, "8");
    ASSERT_EQ(shown.size(), 1u);
    const std::string& stats = shown[0];
    const std::string connected = "\r      connected for 1m 01s      \r";
    EXPECT_NE(stats.find(")      \r" + connected), std::string::npos) << stats;
    EXPECT_NE(stats.find("      last TxD was 1m 01s ago      \r"), std::string::npos) << stats;
    EXPECT_EQ(pty.received(), "") << "the chords send nothing";

    // Ctrl+Space: disconnect, then reconnect to the same port without asking.
    click(Qt::Key_Space, Qt::ControlModifier, " ");
    EXPECT_FALSE(window->link().isConnected());
    click(Qt::Key_Space, Qt::ControlModifier, " ");
    EXPECT_TRUE(window->link().isConnected());
    EXPECT_EQ(window->link().port(), pty.slavePath);
    EXPECT_EQ(pty.received(), "");
    click(Qt::Key_J, Qt::NoModifier, "j");
    EXPECT_EQ(pty.received(), "j");

    // With Shift as well, Ctrl+1 is no hotkey.
    shown.clear();
    click(Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(shown.empty());
}

// ---------------------------------------------------------------------------
// Mouse

TEST_F(WindowInput, ClicksOnTheScreenAreReportedInEveryMode)
{
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    ScreenView* view = window->screenView();
    const double W = cell().width(), H = cell().height();
    const auto S = Qt::ShiftModifier, A = Qt::AltModifier, C = Qt::ControlModifier;
    // Before each case the pointer moves to this cell; a click that does not take its
    // own cell leaves it there.
    const CellPosition before{40, 12};
    struct Case {
        const char* name;
        std::string modes;
        QPointF at;
        Qt::MouseButton button;
        Qt::KeyboardModifiers mods;
        std::string press;
        std::string release;
        CellPosition cell; // the mouse cell afterwards
    };
    const Case cases[] = {
        {"normal, top left", ESC "[?1000h", cellCentre(1, 1), Qt::LeftButton, {}, ESC "[M" + bytes({32, 33, 33}),
         ESC "[M" + bytes({35, 33, 33}), {1, 1}},
        {"normal, all modifiers", ESC "[?1000h", cellCentre(3, 7), Qt::LeftButton, S | A | C,
         ESC "[M" + bytes({60, 35, 39}), ESC "[M" + bytes({63, 35, 39}), {3, 7}},
        {"SGR, Ctrl", ESC "[?1000h" ESC "[?1006h", cellCentre(10, 5), Qt::LeftButton, C, ESC "[<16;10;5M",
         ESC "[<16;10;5m", {10, 5}},
        {"URXVT, Shift+Alt, bottom right", ESC "[?1000h" ESC "[?1015h", cellCentre(80, 24), Qt::LeftButton, S | A,
         ESC "[44;80;24M", ESC "[47;80;24M", {80, 24}},
        {"X10, Shift ignored", ESC "[?9h", cellCentre(1, 1), Qt::LeftButton, S, ESC "[M " + bytes({33, 33}), "",
         {1, 1}},
        {"X10 SGR", ESC "[?9h" ESC "[?1006h", cellCentre(12, 2), Qt::LeftButton, A, ESC "[<0;12;2M", "", {12, 2}},
        {"X10 URXVT", ESC "[?9h" ESC "[?1015h", cellCentre(12, 2), Qt::LeftButton, C, ESC "[32;12;2M", "", {12, 2}},
        {"left edge of a cell", ESC "[?1000h" ESC "[?1006h", QPointF(3 * W, 2 * H), Qt::LeftButton, {},
         ESC "[<0;4;3M", ESC "[<0;4;3m", {4, 3}},
        {"last pixel", ESC "[?1000h" ESC "[?1006h", QPointF(80 * W - 0.5, 24 * H - 0.5), Qt::LeftButton, {},
         ESC "[<0;80;24M", ESC "[<0;80;24m", {80, 24}},
        {"right of the screen", ESC "[?1000h" ESC "[?1006h", QPointF(80 * W + 1, 5), Qt::LeftButton, {}, "", "",
         {81, 1}},
        {"encoding without tracking", ESC "[?1006h", cellCentre(6, 6), Qt::LeftButton, {}, "", "", {6, 6}},
        {"right button", ESC "[?1000h", cellCentre(6, 6), Qt::RightButton, {}, "", "", before},
        {"middle button", ESC "[?1000h", cellCentre(6, 6), Qt::MiddleButton, {}, "", "", before},
        {"reporting off", "", cellCentre(6, 6), Qt::LeftButton, {}, "", "", before},
    };
    for (const Case& c : cases) {
        mouse(view, QEvent::MouseMove, cellCentre(before.column, before.row), Qt::NoButton);
        ASSERT_EQ(mouseCell(), before);
        setMouseModes(c.modes);
        mouse(view, QEvent::MouseButtonPress, c.at, c.button, c.mods);
        EXPECT_EQ(hex(pty.received()), hex(c.press)) << c.name << " press";
        mouse(view, QEvent::MouseButtonRelease, c.at, c.button, c.mods);
        EXPECT_EQ(hex(pty.received()), hex(c.release)) << c.name << " release";
        EXPECT_EQ(mouseCell().column, c.cell.column) << c.name;
        EXPECT_EQ(mouseCell().row, c.cell.row) << c.name;
    }
    // A double click is a second press.
    setMouseModes(ESC "[?1000h" ESC "[?1006h");
    mouse(view, QEvent::MouseButtonDblClick, cellCentre(2, 2));
    EXPECT_EQ(pty.received(), ESC "[<0;2;2M");

    // The bell-volume overlay is not the screen: a click on it, or on its text, reports
    // nothing, and the screen beside it still does.
    click(Qt::Key_Period, Qt::AltModifier, ".");
    QWidget* overlay = window->volumeOverlay();
    QLabel* overlayLabel = window->volumeOverlayLabel();
    ASSERT_TRUE(overlayLabel->isVisible());
    for (QWidget* target : {overlay, static_cast<QWidget*>(overlayLabel)}) {
        mouse(target, QEvent::MouseButtonPress, QPointF(3, 4));
        mouse(target, QEvent::MouseButtonRelease, QPointF(3, 4));
        mouse(target, QEvent::MouseButtonDblClick, QPointF(3, 4));
    }
    EXPECT_EQ(hex(pty.received()), "");
    mouse(view, QEvent::MouseButtonPress, cellCentre(1, 1));
    EXPECT_EQ(pty.received(), ESC "[<0;1;1M");
}

TEST_F(WindowInput, ClickOnTheCursorMarkerReportsTheCursorCell)
{
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    QLabel* marker = window->cursorMarker();
    feed(*window, ESC "[3;1H" + std::string(80, 'x'));
    ASSERT_EQ(screen().cursor().column, 81);
    ASSERT_EQ(screen().cursor().row, 3);
    window->onStatusTick();
    EXPECT_EQ(marker->pos(), QPoint(79 * cell().width(), 2 * cell().height()));

    setMouseModes(ESC "[?1000h" ESC "[?1006h");
    // Wherever on the marker: the position within it plays no part.
    mouse(marker, QEvent::MouseButtonPress, QPointF(cell().width() - 1, 1), Qt::LeftButton, Qt::ShiftModifier);
    mouse(marker, QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(pty.received(), ESC "[<4;80;3M" ESC "[<4;80;3m");
    ASSERT_EQ(mouseCell(), (CellPosition{80, 3}));

    feed(*window, ESC "[7;12H");
    mouse(marker, QEvent::MouseMove, QPointF(3, 3), Qt::NoButton);
    EXPECT_EQ(mouseCell().column, 12);
    EXPECT_EQ(mouseCell().row, 7);
    setMouseModes(ESC "[?9h");
    mouse(marker, QEvent::MouseButtonPress, QPointF(1, 1));
    EXPECT_EQ(pty.received(), ESC "[M " + bytes({32 + 12, 32 + 7}));
    EXPECT_EQ(pty.received(), "");
}

TEST_F(WindowInput, WheelSendsCursorKeysWhateverTheMouseMode)
{
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    struct Case {
        int delta;
        Qt::KeyboardModifiers mods;
        std::string sent;
    };
    const Case cases[] = {
        {120, {}, ESC "[A"},
        {-120, {}, ESC "[B"},
        {120, Qt::ShiftModifier, ESC "[D"},
        {-120, Qt::ShiftModifier, ESC "[C"},
        {480, {}, ESC "[A"}, // one sequence per event however far it turned
        {-15, {}, ESC "[B"},
        {0, {}, ""},
        // Alt changes nothing: the bytes depend on Shift and the direction only.
        {120, Qt::AltModifier, ESC "[A"},
        {-120, Qt::AltModifier, ESC "[B"},
        {120, Qt::AltModifier | Qt::ShiftModifier, ESC "[D"},
        {-120, Qt::AltModifier | Qt::ControlModifier, ESC "[B"},
    };
    for (const char* modes : {"", ESC "[?1000h" ESC "[?1006h"}) {
        setMouseModes(modes);
        for (const Case& c : cases) {
            wheel(window.get(), c.delta, c.mods);
            EXPECT_EQ(hex(pty.received()), hex(c.sent)) << c.delta << " modes " << hex(modes);
        }
    }
    // Turned over the screen or the cursor marker, the wheel reaches the window all the same.
    wheel(window->screenView(), 120);
    wheel(window->cursorMarker(), -120, Qt::ShiftModifier);
    EXPECT_EQ(pty.received(), ESC "[A" ESC "[C");
}

TEST_F(WindowInput, NothingIsReportedOfflineOrDuringAPaste)
{
    ScreenView* view = window->screenView();
    feed(*window, ESC "[?1000h");
    ASSERT_FALSE(window->link().isConnected());
    mouse(view, QEvent::MouseButtonPress, cellCentre(4, 4));
    mouse(view, QEvent::MouseButtonRelease, cellCentre(4, 4));
    wheel(window.get(), 120);
    EXPECT_EQ(rowText(*window, 1), "") << "the mouse is never echoed";
    EXPECT_EQ(mouseCell().column, -1) << "the press stopped before taking the cell";

    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    window->paste().start("x");
    ASSERT_TRUE(window->paste().isActive());
    mouse(view, QEvent::MouseButtonPress, cellCentre(4, 4));
    mouse(window->cursorMarker(), QEvent::MouseButtonPress, QPointF(1, 1));
    mouse(view, QEvent::MouseButtonRelease, cellCentre(4, 4));
    wheel(window.get(), -120);
    EXPECT_EQ(pty.received(), "");
    // A release is reported even though its press was not.
    window->paste().cancel();
    mouse(view, QEvent::MouseButtonRelease, cellCentre(4, 4));
    EXPECT_EQ(pty.received(), ESC "[M" + bytes({35, 36, 36}));
}

TEST_F(WindowInput, MovesUpdateTheStatusCellAndSendNothing)
{
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    feed(*window, ESC "[?1000h");
    struct Case {
        QPointF at;
        int column, row;
        const char* label;
    };
    const double W = cell().width(), H = cell().height();
    const Case cases[] = {
        {cellCentre(5, 3), 5, 3, "(05,03)"},
        {QPointF(0, 0), 1, 1, "(01,01)"},
        {QPointF(80 * W - 1, 24 * H - 1), 80, 24, "(80,24)"},
        {QPointF(12 * W, 9 * H), 13, 10, "(13,10)"},
        // Left of and above the screen (during a drag): the move rounds toward zero, and
        // the status line clamps.
        {QPointF(-W / 2, -H / 2), 0, 0, "(01,01)"},
        {QPointF(-1.5 * W, 3 * H), 0, 4, "(01,04)"},
        {QPointF(85 * W, 30 * H), 86, 31, "(80,24)"},
    };
    for (const Case& c : cases) {
        mouse(window->screenView(), QEvent::MouseMove, c.at, Qt::NoButton);
        EXPECT_EQ(mouseCell().column, c.column) << c.label;
        EXPECT_EQ(mouseCell().row, c.row) << c.label;
        window->onStatusTick();
        EXPECT_EQ(window->statusLine().mouseCellLabel->text(), QString::fromLatin1(c.label));
    }
    EXPECT_EQ(pty.received(), "");
}

} // namespace
