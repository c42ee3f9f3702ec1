// The keyboard and the mouse through the main window: Qt's key, mouse and wheel events
// sent to a real MainWindow, turned into bytes on a real pty standing in for the device.
// (What each hotkey does to the session is UserInput's own test.)
#include "shell/mainwindow.h"

#include "common/clock.h"
#include "shell/screenview.h"
#include "shell/testsupport.h"
#include "shell/userinput.h"
#include "shell/volumeoverlay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <memory>
#include <string>
#include <vector>

// Sends synthetic key, mouse and wheel events to a real MainWindow and checks the bytes that
// arrive at the device end of a pseudo-terminal. The fixture builds and shows a new window for
// each test; a test that needs a line connects a DevicePty to the window's session, feeds device
// output to set modes or text, sends events, and then compares what the pty received. Reading the
// pty also empties it, so each comparison covers the bytes since the read before it, and reads
// must stay in step with the events. The emulator keeps its modes and the input object its last
// key and mouse cell between the cases of one test, so table-driven tests put these into a known
// state before each case.
#define ESC "\033"

namespace {

// Makes control bytes legible in a failure message: ESC "[A" becomes "1b 5b 41 ". Both sides of a
// comparison go through it, so the trailing space does no harm.
std::string hex(const std::string& s)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that a byte of 0x80 or more indexes the digits with 8 to 15
    // after the shift, where a signed char could give a negative index.
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

// Builds a string from numeric byte values, so that the mouse reports can be written as the sums
// they are. The values are appended one by one, so a zero would be kept and not end the string.
std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += char(uint8_t(v));
    return s;
}

// A fresh, shown window per test, paused; every message box recorded.
class WindowInput : public ::testing::Test {
protected:
    ScratchConfig config; // the window saves its settings when it goes
    MessageRecorder messages;
    // Declared after config and messages, so that both outlive it on destruction as well as in
    // TearDown.
    std::unique_ptr<MainWindow> window;

    void SetUp() override
    {
        ASSERT_TRUE(config.dir.isValid());
        window = makeTestWindow();
        // Drops any minimised, maximised or full-screen state before the window is shown. The
        // window has to be shown because Qt calls a child such as the volume overlay visible only
        // while its ancestors are.
        window->setWindowState(Qt::WindowNoState);
        window->show();
        // Handles the events that showing the window queued before the test sends its own.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The window goes while the test's clock still stands, and the clock is set back
        // afterwards so that a time set by one test does not reach the next.
        window.reset();
        setTestClock(0);
    }

    TerminalSession& session() { return window->session(); }
    Screen& screen() { return session().emulation().screen(); }
    QSize cell() { return window->renderer().cellSize(); }
    // Press and release in one go, for keys where the moment of sending is not in question. Tests
    // that care which of the two acts use pressKey and releaseKey.
    void click(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString())
    {
        typeKey(window.get(), key, mods, text);
    }
    // The middle of a cell of the screen, in the view's pixels.
    QPointF cellCentre(int column, int row)
    {
        // Cells count from 1, pixels from 0. With a cell of 8 x 16, cell (3,7) gives x = 2 * 8 + 4
        // = 20 and y = 6 * 16 + 8 = 104. Dividing by 2.0 keeps the half pixel of an odd cell size.
        return QPointF((column - 1) * cell().width() + cell().width() / 2.0,
                       (row - 1) * cell().height() + cell().height() / 2.0);
    }
    void setMouseModes(const std::string& modes)
    {
        // Switches off X10 tracking (9), normal tracking (1000) and the SGR (1006) and URXVT
        // (1015) encodings before applying the new modes, since the emulator would otherwise carry
        // them over from the case before. An empty argument leaves all four off.
        feed(*window, ESC "[?9l" ESC "[?1000l" ESC "[?1006l" ESC "[?1015l" + modes);
    }
    CellPosition mouseCell() { return window->input().mouseCell(); }
};

// ---------------------------------------------------------------------------
// Keys

TEST_F(WindowInput, KeysReachTheLineAsTheTablesSay)
{
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
    // Before each case a typed "U" leaves its code as the last key, so that a case that
    // must not touch it shows whether it did.
    constexpr int Untouched = 'U';
    const auto S = Qt::ShiftModifier, A = Qt::AltModifier, C = Qt::ControlModifier;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        QString text; // what Qt's event carries, as the X11 platform fills it in
        // Press and release have separate expectations because the pty is read after each: a key
        // that sent the right bytes at the wrong moment fails both.
        std::string onPress;
        std::string onRelease;
        // The code UserInput holds after the release, or Untouched for a key that must not change
        // it.
        int lastKey;
    };
    // Characters, editing keys and cursor keys send on the press, function keys on the release.
    // Shift moves F3 to F10 on to codes 25 to 34, while Shift with F1, F2, F11 or F12 sends
    // nothing, as does F5 with Ctrl or Alt. Alt+0 is expected as std::string(1, '\0') because the
    // literal "\0" would convert to an empty string and so expect nothing.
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
        // Taking the "U" off the pty here keeps it out of the comparison for the case's own press.
        ASSERT_EQ(pty.received(), "U");
        // An assertion, because the last-key check of this case means nothing unless the code
        // starts out as 'U'.
        ASSERT_EQ(int(window->input().lastKey()), Untouched);
        pressKey(window.get(), c.key, c.mods, c.text);
        EXPECT_EQ(hex(pty.received()), hex(c.onPress)) << c.name << " pressed";
        releaseKey(window.get(), c.key, c.mods, c.text);
        EXPECT_EQ(hex(pty.received()), hex(c.onRelease)) << c.name << " released";
        EXPECT_EQ(int(window->input().lastKey()), c.lastKey) << c.name;
    }
    EXPECT_EQ(rowText(*window, 1), "") << "nothing is echoed while connected";
    // None of the keys in the table may act as the disconnect chord, or the cases after it would
    // be tested on a dead line.
    EXPECT_TRUE(session().isConnected());
}

TEST_F(WindowInput, HeldKeysRepeatOnPressAndSendFunctionKeysOnceOnTheLastRelease)
{
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
    QWidget* w = window.get();
    // X11 auto-repeat: a release and a press, both marked as repeats, per repeat.
    pressKey(w, Qt::Key_Up);
    // One real press and three repeated ones make the four sequences expected below. The releases
    // in between, and the real one at the end, add nothing.
    for (int i = 0; i < 3; ++i) {
        releaseKey(w, Qt::Key_Up, Qt::NoModifier, QString(), true);
        pressKey(w, Qt::Key_Up, Qt::NoModifier, QString(), true);
    }
    releaseKey(w, Qt::Key_Up);
    EXPECT_EQ(pty.received(), ESC "[A" ESC "[A" ESC "[A" ESC "[A");

    pressKey(w, Qt::Key_X, Qt::NoModifier, "x");
    pressKey(w, Qt::Key_X, Qt::NoModifier, "x", true);
    releaseKey(w, Qt::Key_X, Qt::NoModifier, "x");
    EXPECT_EQ(pty.received(), "xx");

    pressKey(w, Qt::Key_F5);
    // The repeated releases must not count as letting go of the key, or F5 would send its code
    // three times before the real release.
    for (int i = 0; i < 3; ++i) {
        releaseKey(w, Qt::Key_F5, Qt::NoModifier, QString(), true);
        pressKey(w, Qt::Key_F5, Qt::NoModifier, QString(), true);
    }
    EXPECT_EQ(pty.received(), "");
    releaseKey(w, Qt::Key_F5);
    EXPECT_EQ(pty.received(), ESC "[15~");
}

// Ctrl+8 tells the screen font, its cell and, while connected, the times of the link.
TEST_F(WindowInput, StatisticsNameTheScreenFontAndTheLinksTimes)
{
    // A reference, so that clearing it below empties the recorder itself and the second chord
    // again leaves one text.
    std::vector<std::string>& shown = messages.texts;
    // Offline: the font and the cell alone.
    click(Qt::Key_8, Qt::ControlModifier, "8");
    ASSERT_EQ(shown.size(), 1u);
    // Each line of the box is padded with six spaces on both sides and ended by CR; the extra CR
    // makes a blank line between font and cell size. Comparing the whole text shows that no link
    // times are listed offline.
    EXPECT_EQ(shown[0], "\r      " + window->renderer().font().family().toStdString() + "      \r\r      (" +
                            std::to_string(cell().width()) + " x " + std::to_string(cell().height()) + ")      \r");
    EXPECT_EQ(rowText(*window, 1), "") << "the chord echoes nothing";

    // Connected for 61 s on the test's clock.
    setTestClock(5'000'000);
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
    // The clock counts milliseconds: 5'061'000 - 5'000'000 = 61'000, which is 1m 01s. The first
    // time has to be set before connecting, since the connection is timed from there.
    setTestClock(5'061'000);
    shown.clear();
    click(Qt::Key_8, Qt::ControlModifier, "8");
    ASSERT_EQ(shown.size(), 1u);
    const std::string& stats = shown[0];
    const std::string connected = "\r      connected for 1m 01s      \r";
    // The needle starts with the end of the cell-size line, so this also checks that the link's
    // times follow directly after it, with one blank line between.
    EXPECT_NE(stats.find(")      \r" + connected), std::string::npos) << stats;
    // Nothing has been typed since connecting, so the age of the last transmission is counted from
    // the connection and equals its length.
    EXPECT_NE(stats.find("      last TxD was 1m 01s ago      \r"), std::string::npos) << stats;
    EXPECT_EQ(pty.received(), "") << "the chord sends nothing";
}

// The volume hotkeys show the overlay in the middle of the screen, with the session's new
// volume.
TEST_F(WindowInput, VolumeHotkeysShowTheOverlayOverTheScreen)
{
    VolumeOverlay* overlay = window->volumeOverlay();
    ScreenView* view = window->screenView();
    // A known starting volume, since the expected steps are worked out from it.
    session().setBellVolume(50);
    pressKey(window.get(), Qt::Key_Period, Qt::AltModifier, ".");
    EXPECT_FALSE(overlay->isVisible()) << "hotkeys act on release";
    releaseKey(window.get(), Qt::Key_Period, Qt::AltModifier, ".");
    EXPECT_EQ(session().bellVolume(), 55);
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->parentWidget(), view);
    // Twenty characters stand for the full volume, one bar for every 5: 55 gives 11 bars and 9
    // dashes.
    EXPECT_EQ(overlay->label()->text(), QStringLiteral("BELL volume:\n") + QString(11, u'|') + QString(9, u'-'));
    // The overlay is a child of the view, so its position is in the view's pixels and centring
    // needs no offset. The division is integral, so an odd difference rounds down.
    EXPECT_EQ(overlay->x(), (view->width() - overlay->width()) / 2);
    EXPECT_EQ(overlay->y(), (view->height() - overlay->height()) / 2);
    for (int i = 0; i < 3; ++i)
        click(Qt::Key_Comma, Qt::AltModifier, ",");
    // Three steps of 5 down from 55 give 40, drawn as 8 bars and 12 dashes.
    EXPECT_EQ(session().bellVolume(), 40);
    EXPECT_EQ(overlay->label()->text(), QStringLiteral("BELL volume:\n") + QString(8, u'|') + QString(12, u'-'));
    // Nothing of the chords reached the screen.
    EXPECT_EQ(rowText(*window, 1), "");
}

// ---------------------------------------------------------------------------
// Mouse

TEST_F(WindowInput, ClicksOnTheScreenAreReportedInEveryMode)
{
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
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
        // A left press takes its cell while any mouse mode is on, even if nothing is sent, as with
        // an encoding but no tracking or a point at column 81. Other buttons, and presses with all
        // modes off, leave the cell where the pointer last moved.
        CellPosition cell; // the mouse cell afterwards
    };
    // The button code is 0 for left and 3 for a release, plus 4 for Shift, 8 for Alt and 16 for
    // Ctrl. The normal encoding adds 32 to code, column and row: all modifiers at (3,7) give 32 +
    // 28 = 60, 35, 39, and 63 on release. URXVT writes the code with its 32, and the position
    // without, in decimal. SGR adds no 32 and marks a release by a final "m", keeping the button.
    // X10 tracking drops the modifiers and reports no release.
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
        // Moves are followed whatever the modes, so this works before the case's own modes are
        // set.
        sendMouse(view, QEvent::MouseMove, cellCentre(before.column, before.row), Qt::NoButton);
        ASSERT_EQ(mouseCell(), before);
        setMouseModes(c.modes);
        sendMouse(view, QEvent::MouseButtonPress, c.at, c.button, c.mods);
        EXPECT_EQ(hex(pty.received()), hex(c.press)) << c.name << " press";
        sendMouse(view, QEvent::MouseButtonRelease, c.at, c.button, c.mods);
        EXPECT_EQ(hex(pty.received()), hex(c.release)) << c.name << " release";
        EXPECT_EQ(mouseCell().column, c.cell.column) << c.name;
        EXPECT_EQ(mouseCell().row, c.cell.row) << c.name;
    }
    // A double click is a second press.
    setMouseModes(ESC "[?1000h" ESC "[?1006h");
    // Qt delivers the second press of a double click as this event in place of a press, so a view
    // that handled presses alone would lose every other click.
    sendMouse(view, QEvent::MouseButtonDblClick, cellCentre(2, 2));
    EXPECT_EQ(pty.received(), ESC "[<0;2;2M");

    // The bell-volume overlay is not the screen: a click on it, or on its text, reports
    // nothing, and the screen beside it still does.
    click(Qt::Key_Period, Qt::AltModifier, ".");
    VolumeOverlay* overlay = window->volumeOverlay();
    QLabel* overlayLabel = overlay->label();
    // Without this the clicks below could go to a hidden overlay and the empty result would prove
    // nothing.
    ASSERT_TRUE(overlayLabel->isVisible());
    // The label is tried as well because it covers part of the overlay and gets the click first.
    // In Qt a mouse event that a widget ignores goes on to its parent, which from here leads to
    // the view and would be reported as a click on the screen.
    for (QWidget* target : {static_cast<QWidget*>(overlay), static_cast<QWidget*>(overlayLabel)}) {
        sendMouse(target, QEvent::MouseButtonPress, QPointF(3, 4));
        sendMouse(target, QEvent::MouseButtonRelease, QPointF(3, 4));
        sendMouse(target, QEvent::MouseButtonDblClick, QPointF(3, 4));
    }
    EXPECT_EQ(hex(pty.received()), "");
    // Tracking is still on from the double click, so the silence above came from the overlay and
    // not from the modes.
    sendMouse(view, QEvent::MouseButtonPress, cellCentre(1, 1));
    EXPECT_EQ(pty.received(), ESC "[<0;1;1M");
}

// The cursor marker is a block the view paints over the cursor's cell (on the last column
// while a wrap is pending): a click anywhere on it is a click on that cell.
TEST_F(WindowInput, ClickOnTheCursorMarkerReportsTheCursorCell)
{
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
    ScreenView* view = window->screenView();
    const CursorMarker& marker = window->cursorMarker();
    // Eighty characters fill row 3 without wrapping yet: the cursor stands at column 81, one past
    // the last cell, until the next character arrives.
    feed(*window, ESC "[3;1H" + std::string(80, 'x'));
    ASSERT_EQ(screen().cursor().column, 81);
    ASSERT_EQ(screen().cursor().row, 3);
    // The marker takes its place when a frame is shown, so its cell is read after this.
    window->showFrame();
    ASSERT_TRUE(marker.isShown());
    const QRect block = view->cellRect(marker.cell());
    // The marker is held on column 80, whose left edge is 79 cells in, and not on the cursor's
    // column 81.
    EXPECT_EQ(block, QRect(79 * cell().width(), 2 * cell().height(), cell().width(), cell().height()));
    EXPECT_TRUE(samePicture(grab(view), expectedScreen(*window)));
    EXPECT_EQ(grab(view).pixel(block.center()), marker.colour()) << "no block painted there";

    setMouseModes(ESC "[?1000h" ESC "[?1006h");
    // Wherever on the marker: the position within it plays no part.
    sendMouse(view, QEvent::MouseButtonPress, QPointF(block.right() + 0.5, block.top() + 1), Qt::LeftButton,
              Qt::ShiftModifier);
    // The corner opposite the press, yet the same cell is reported. Shift makes the button code 4,
    // and the pty is read once for both events.
    sendMouse(view, QEvent::MouseButtonRelease, QPointF(block.topLeft()), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(pty.received(), ESC "[<4;80;3M" ESC "[<4;80;3m");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    ASSERT_EQ(mouseCell(), (CellPosition{80, 3}));

    feed(*window, ESC "[7;12H");
    window->showFrame();
    const QRect moved = view->cellRect(marker.cell());
    // The sequence names the row first, so 7;12 is column 12 of row 7, with 11 cells to its left
    // and 6 above.
    EXPECT_EQ(moved, QRect(11 * cell().width(), 6 * cell().height(), cell().width(), cell().height()));
    sendMouse(view, QEvent::MouseMove, QPointF(moved.topLeft()) + QPointF(3, 3), Qt::NoButton);
    EXPECT_EQ(mouseCell().column, 12);
    EXPECT_EQ(mouseCell().row, 7);
    setMouseModes(ESC "[?9h");
    // QRect's bottomRight is the last pixel inside the rectangle, so this point still belongs to
    // the marker's cell.
    sendMouse(view, QEvent::MouseButtonPress, QPointF(moved.bottomRight()));
    EXPECT_EQ(pty.received(), ESC "[M " + bytes({32 + 12, 32 + 7}));
    EXPECT_EQ(pty.received(), "");
}

TEST_F(WindowInput, WheelSendsCursorKeysWhateverTheMouseMode)
{
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
    struct Case {
        int delta;
        Qt::KeyboardModifiers mods;
        std::string sent;
    };
    // The sign of the turn picks up or down, and Shift changes these to left and right. The
    // distance plays no part, and a turn of 0 sends nothing.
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
    // The second round has tracking on, where a terminal might report the wheel as mouse buttons;
    // the same cursor keys are expected.
    for (const char* modes : {"", ESC "[?1000h" ESC "[?1006h"}) {
        setMouseModes(modes);
        for (const Case& c : cases) {
            turnWheel(window.get(), c.delta, c.mods);
            EXPECT_EQ(hex(pty.received()), hex(c.sent)) << c.delta << " modes " << hex(modes);
        }
    }
    // Turned over the screen, the wheel reaches the window all the same.
    turnWheel(window->screenView(), 120);
    turnWheel(window->screenView(), -120, Qt::ShiftModifier);
    EXPECT_EQ(pty.received(), ESC "[A" ESC "[C");
}

TEST_F(WindowInput, NothingIsReportedOfflineOrDuringAPaste)
{
    ScreenView* view = window->screenView();
    feed(*window, ESC "[?1000h");
    // Tracking was switched on above, so being offline is what keeps the events from being
    // reported.
    ASSERT_FALSE(session().isConnected());
    sendMouse(view, QEvent::MouseButtonPress, cellCentre(4, 4));
    sendMouse(view, QEvent::MouseButtonRelease, cellCentre(4, 4));
    turnWheel(window.get(), 120);
    EXPECT_EQ(rowText(*window, 1), "") << "the mouse is never echoed";
    // -1 is the column before any mouse event has set the cell; the test has sent no move so far.
    EXPECT_EQ(mouseCell().column, -1) << "the press stopped before taking the cell";

    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
    session().startPaste("x");
    // The paste must still be under way when the events arrive. The window is paused, and the
    // empty read below shows that the pasted "x" has not gone out either.
    ASSERT_TRUE(session().isPasting());
    sendMouse(view, QEvent::MouseButtonPress, cellCentre(4, 4));
    sendMouse(view, QEvent::MouseButtonRelease, cellCentre(4, 4));
    turnWheel(window.get(), -120);
    EXPECT_EQ(pty.received(), "");
    // A release is reported even though its press was not.
    session().cancelPaste();
    sendMouse(view, QEvent::MouseButtonRelease, cellCentre(4, 4));
    // Code 32 + 3 for a release, then 32 + 4 for column and row. Tracking was set before the line
    // was connected and has lasted until now.
    EXPECT_EQ(pty.received(), ESC "[M" + bytes({35, 36, 36}));
}

TEST_F(WindowInput, MovesUpdateTheStatusCellAndSendNothing)
{
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
    feed(*window, ESC "[?1000h");
    struct Case {
        QPointF at;
        int column, row;
        const char* label;
    };
    const double W = cell().width(), H = cell().height();
    // The cell is the pixel position divided by the cell size, plus 1, with the fraction cut off
    // last: -W / 2 gives -0.5 + 1 = 0.5, so 0, and -1.5 * W gives -0.5, also 0. The stored cell
    // may lie outside the screen, such as 86 or 31; the label is held within 1 to 80 and 1 to 24.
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
        sendMouse(window->screenView(), QEvent::MouseMove, c.at, Qt::NoButton);
        EXPECT_EQ(mouseCell().column, c.column) << c.label;
        EXPECT_EQ(mouseCell().row, c.row) << c.label;
        // The label is brought up to date with the frame, not by the move itself.
        window->showFrame();
        EXPECT_EQ(window->statusLine().mouseCellLabel->text(), QString::fromLatin1(c.label));
    }
    EXPECT_EQ(pty.received(), "");
}

// A hotkey is a chord of the modifiers held when its key went down or still held when it
// came up, however the keys are let go; Shift held at either end makes it no hotkey.
TEST_F(WindowInput, HotkeyChordsActWhicheverKeyIsLetGoFirst)
{
    QWidget* w = window.get();
    const auto C = Qt::ControlModifier, A = Qt::AltModifier, S = Qt::ShiftModifier, None = Qt::NoModifier;
    struct Step {
        bool press;
        int key;
        Qt::KeyboardModifiers mods;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // The chord tried here is Ctrl+Space, which disconnects the session, so acting shows as a
        // lost connection.
        bool acts;
        const char* typed; // what reaches the line; nullptr: not looked at
    };
    // A Space that goes down without Ctrl has already typed itself when Ctrl joins it, so that
    // case both sends " " and disconnects. The last case shows that a chord completed earlier
    // leaves no modifier behind.
    const std::vector<Case> cases = {
        {"Ctrl let go last",
         {{true, Qt::Key_Control, C}, {true, Qt::Key_Space, C}, {false, Qt::Key_Space, C}, {false, Qt::Key_Control, None}},
         true, ""},
        {"Ctrl let go first",
         {{true, Qt::Key_Control, C}, {true, Qt::Key_Space, C}, {false, Qt::Key_Control, None}, {false, Qt::Key_Space, None}},
         true, ""},
        {"Ctrl pressed while Space is down",
         {{true, Qt::Key_Space, None}, {true, Qt::Key_Control, C}, {false, Qt::Key_Space, C}, {false, Qt::Key_Control, None}},
         true, " "},
        {"Ctrl let go before Space, Shift held",
         {{true, Qt::Key_Space, C | S}, {false, Qt::Key_Space, S}},
         false, nullptr},
        {"Space alone after an earlier Ctrl chord",
         {{true, Qt::Key_Space, None}, {false, Qt::Key_Space, None}},
         false, " "},
    };
    for (const Case& c : cases) {
        // A new line for each case, since a chord that acts drops the connection.
        DevicePty pty;
        ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
        for (const Step& step : c.steps) {
            // A Space pressed alone types itself.
            const QString text = step.key == Qt::Key_Space && !step.mods ? " " : "";
            (step.press ? pressKey : releaseKey)(w, step.key, step.mods, text, false);
        }
        EXPECT_EQ(session().isConnected(), !c.acts) << c.name;
        if (c.typed) {
            EXPECT_EQ(pty.received(), c.typed) << c.name;
        }
    }

    // Alt released before its key: Alt+D clears the screen.
    feed(*window, "text");
    pressKey(w, Qt::Key_Alt, A);
    pressKey(w, Qt::Key_D, A, "d");
    // The release of D that follows carries no modifiers, so Alt has to be remembered from the
    // time D went down for the chord to act.
    releaseKey(w, Qt::Key_Alt, None);
    releaseKey(w, Qt::Key_D, None, "d");
    EXPECT_EQ(rowText(*window, 1), "");
}

} // namespace
