// The keyboard and the mouse through the main window: Qt's key, mouse and wheel events
// sent to a real TForm1, with a real pty standing in for the device.
#include "shell/form1.h"

#include "graphics/drawing.h"
#include "serial/serial.h"
#include "shell/clock.h"
#include "shell/dialogs.h"
#include "shell/rxring.h"
#include "shell/terminal.h"
#include "shell/testsupport.h"
#include "utilities/bell.h"
#include "utilities/paste.h"
#include "vt/keyboard.h"
#include "vt/mouse.h"
#include "serial/testpty.h"
#include "vt/screen.h"
#include "vt/vtinterp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <cstdlib>
#include <string>
#include <vector>

#define ESC "\033"

namespace {

std::string Hex(const std::string& s)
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

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += char(uint8_t(v));
    return s;
}

// Destroying a form waits 200 ms, so the suite shares one.
class KeysFormTest : public ::testing::Test {
protected:
    static inline TForm1* form = nullptr;
    static inline TScratchConfig* config = nullptr;
    // The form measures its own cell and builds its own layers; the other suites of this
    // executable expect theirs back.
    static inline TCellSize savedCell;
    static inline QFont savedFont;
    static inline TTextLayer savedTextLayer;
    static inline QImage savedGraphicsLayer;
    std::vector<std::string> messages;

    static void SetUpTestSuite()
    {
        // The destructor saves the configuration: into a directory of the suite's own.
        config = new TScratchConfig;
        savedCell = CellSize;
        savedFont = ScreenFont;
        savedTextLayer = TextLayer;
        savedGraphicsLayer = GraphicsLayer;
        ResetProgramState();
        form = new TForm1();
        form->setWindowState(Qt::WindowNoState);
        form->show();
        QCoreApplication::processEvents();
    }
    static void TearDownTestSuite()
    {
        delete form;
        form = nullptr;
        CellSize = savedCell;
        ScreenFont = savedFont;
        TextLayer = savedTextLayer;
        GraphicsLayer = savedGraphicsLayer;
        ResetProgramState();
        delete config;
        config = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(form, nullptr);
        ResetProgramState();
        TDialogAnswers answers;
        answers.message = [this](const std::string& m) { messages.push_back(m); };
        SetDialogAnswers(answers);
    }
    void TearDown() override
    {
        form->Panel2->hide();
        form->Panel2Tag = 0;
        PastePos = 0;
        SetFakeNowMs(0);
        ClearDialogAnswers();
        ResetProgramState();
    }

    static void Feed(const std::string& bytes)
    {
        for (char c : bytes)
            ProcessByte(uint8_t(c));
    }

    static void Press(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                      const QString& text = QString(), bool repeat = false)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods, text, repeat);
        QApplication::sendEvent(target, &e);
    }
    static void Release(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                        const QString& text = QString(), bool repeat = false)
    {
        QKeyEvent e(QEvent::KeyRelease, key, mods, text, repeat);
        QApplication::sendEvent(target, &e);
    }
    static void Click(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString())
    {
        Press(form, key, mods, text);
        Release(form, key, mods, text);
    }

    static void Mouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton,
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
    static void Wheel(QWidget* target, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPointF at(5, 5);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&e);
        qApp->notify(target, &e);
    }
    // The middle of a cell of the screen, in Panel1's pixels.
    static QPointF CellCentre(int column, int row)
    {
        return QPointF((column - 1) * CellSize.width + CellSize.width / 2.0,
                       (row - 1) * CellSize.height + CellSize.height / 2.0);
    }
    static void SetMouseModes(const std::string& modes)
    {
        Feed(ESC "[?9l" ESC "[?1000l" ESC "[?1006l" ESC "[?1015l" + modes);
    }
};

// ---------------------------------------------------------------------------
// Keys

TEST_F(KeysFormTest, KeysReachTheLineAsTheTablesSay)
{
    TPtyLink link;
    ASSERT_TRUE(link.Connect());
    constexpr int Untouched = 0x55;
    const auto S = Qt::ShiftModifier, A = Qt::AltModifier, C = Qt::ControlModifier;
    struct TCase {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        QString text; // what Qt's event carries, as the X11 platform fills it in
        std::string onPress;
        std::string onRelease;
        int lastKey;
    };
    const TCase cases[] = {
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
    for (const TCase& c : cases) {
        LastKey = Untouched;
        Press(form, c.key, c.mods, c.text);
        EXPECT_EQ(Hex(link.Received()), Hex(c.onPress)) << c.name << " pressed";
        Release(form, c.key, c.mods, c.text);
        EXPECT_EQ(Hex(link.Received()), Hex(c.onRelease)) << c.name << " released";
        EXPECT_EQ(int(LastKey), c.lastKey) << c.name;
    }
    EXPECT_EQ(RowText(1), "") << "nothing is echoed while connected";
    EXPECT_EQ(LinkState, Connected);
}

TEST_F(KeysFormTest, HeldKeysRepeatOnPressAndSendFunctionKeysOnceOnTheLastRelease)
{
    TPtyLink link;
    ASSERT_TRUE(link.Connect());
    // X11 auto-repeat: a release and a press, both marked as repeats, per repeat.
    Press(form, Qt::Key_Up);
    for (int i = 0; i < 3; ++i) {
        Release(form, Qt::Key_Up, Qt::NoModifier, QString(), true);
        Press(form, Qt::Key_Up, Qt::NoModifier, QString(), true);
    }
    Release(form, Qt::Key_Up);
    EXPECT_EQ(link.Received(), ESC "[A" ESC "[A" ESC "[A" ESC "[A");

    Press(form, Qt::Key_X, Qt::NoModifier, "x");
    Press(form, Qt::Key_X, Qt::NoModifier, "x", true);
    Release(form, Qt::Key_X, Qt::NoModifier, "x");
    EXPECT_EQ(link.Received(), "xx");

    Press(form, Qt::Key_F5);
    for (int i = 0; i < 3; ++i) {
        Release(form, Qt::Key_F5, Qt::NoModifier, QString(), true);
        Press(form, Qt::Key_F5, Qt::NoModifier, QString(), true);
    }
    EXPECT_EQ(link.Received(), "");
    Release(form, Qt::Key_F5);
    EXPECT_EQ(link.Received(), ESC "[15~");
}

TEST_F(KeysFormTest, OfflineKeysAreEchoedWithSequencesWrapped)
{
    ASSERT_EQ(LinkState, Offline);
    Click(Qt::Key_Up);
    EXPECT_EQ(RowText(1), " esc\"[A\"");
    Click(Qt::Key_Q, Qt::NoModifier, "q");
    Click(Qt::Key_Escape, Qt::NoModifier, "\x1b"); // shows nothing
    EXPECT_EQ(RowText(1), " esc\"[A\" q");
    EXPECT_EQ(LastKey, 0x1B);
    Click(Qt::Key_F5);
    EXPECT_EQ(RowText(1), " esc\"[A\" q esc\"[15~\"");
    EXPECT_EQ(Cursor.Column, 22);
    // Enter is echoed as a carriage return: the next character lands in column 1.
    Click(Qt::Key_Return, Qt::NoModifier, "\r");
    Click(Qt::Key_Z, Qt::NoModifier, "z");
    EXPECT_EQ(RowText(1), "z" + std::string(" esc\"[A\" q esc\"[15~\"").substr(1));
    // Alt+Enter echoes CR LF: down one row.
    Click(Qt::Key_Return, Qt::AltModifier, "\r");
    Click(Qt::Key_Y, Qt::NoModifier, "y");
    EXPECT_EQ(RowText(2), "y");
    EXPECT_EQ(Cursor.Row, 2);
}

TEST_F(KeysFormTest, KeysAreDroppedDuringAPasteButItsHotkeysStillWork)
{
    TPtyLink link;
    ASSERT_TRUE(link.Connect());
    PastePos = 1;
    PasteLen = 10;
    BellVolume = 50;
    Click(Qt::Key_Q, Qt::NoModifier, "q");
    EXPECT_EQ(LastKey, 'q') << "still recorded";
    Click(Qt::Key_Up);
    Click(Qt::Key_Tab, Qt::NoModifier, "\t");
    Click(Qt::Key_F5);
    Click(Qt::Key_Return, Qt::AltModifier, "\r");
    Wheel(form, 120);
    EXPECT_EQ(link.Received(), "");

    Click(Qt::Key_Comma, Qt::AltModifier, ",");
    EXPECT_EQ(BellVolume.load(), 45);
    EXPECT_TRUE(form->Panel2->isVisible());
    EXPECT_EQ(PastePos, 1);
    Click(Qt::Key_Z, Qt::AltModifier, "z");
    EXPECT_EQ(PastePos, 0);
    Click(Qt::Key_Q, Qt::NoModifier, "q");
    EXPECT_EQ(link.Received(), "q");

    // Offline the paste silences the echo as well.
    SerialClose();
    PastePos = 1;
    Click(Qt::Key_Up);
    Click(Qt::Key_W, Qt::NoModifier, "w");
    EXPECT_EQ(RowText(1), "");
}

TEST_F(KeysFormTest, VolumeHotkeysShowTheOverlayAndRingOnce)
{
    struct TCase {
        int start;
        int key;
        int volume;
        int bars;
    };
    const TCase cases[] = {
        {3, Qt::Key_Comma, 0, 0},
        {0, Qt::Key_Comma, 0, 0},
        {98, Qt::Key_Period, 100, 20},
        {100, Qt::Key_Period, 100, 20},
        {50, Qt::Key_Period, 55, 11},
        {52, Qt::Key_Comma, 47, 9},
    };
    for (const TCase& c : cases) {
        const std::string name = std::to_string(c.start) + "->" + std::to_string(c.volume);
        form->Panel2->hide();
        form->Panel2Tag = 0;
        BellVolume = uint8_t(c.start);
        BellCount = 7;
        const QString text = c.key == Qt::Key_Comma ? "," : ".";
        Press(form, c.key, Qt::AltModifier, text);
        EXPECT_FALSE(form->Panel2->isVisible()) << name << ": hotkeys act on release";
        Release(form, c.key, Qt::AltModifier, text);
        EXPECT_EQ(int(BellVolume.load()), c.volume) << name;
        EXPECT_EQ(int(BellCount.load()), 1) << name;
        EXPECT_EQ(form->Label9->text(),
                  QStringLiteral("BELL volume:\n") + QString(c.bars, u'|') + QString(20 - c.bars, u'-'))
            << name;
        EXPECT_TRUE(form->Panel2->isVisible()) << name;
        EXPECT_EQ(form->Panel2Tag, 3000) << name;
        EXPECT_EQ(form->Panel2->x(), (form->Panel1->width() - form->Panel2->width()) / 2) << name;
        EXPECT_EQ(form->Panel2->y(), (form->Panel1->height() - form->Panel2->height()) / 2) << name;
    }
    // Shift or Ctrl with the chord is no hotkey.
    BellVolume = 50;
    Click(Qt::Key_Comma, Qt::AltModifier | Qt::ShiftModifier, ",");
    Click(Qt::Key_Comma, Qt::AltModifier | Qt::ControlModifier, ",");
    EXPECT_EQ(BellVolume.load(), 50);
    form->Panel2->hide();
    form->Panel2Tag = 0;
}

TEST_F(KeysFormTest, AltHotkeysActOnRelease)
{
    // Alt+A: the unread received bytes go.
    for (char c : std::string("unread"))
        RxRingPut(uint8_t(c));
    Press(form, Qt::Key_A, Qt::AltModifier, "a");
    EXPECT_FALSE(RxRingEmpty());
    Release(form, Qt::Key_A, Qt::AltModifier, "a");
    EXPECT_TRUE(RxRingEmpty());

    // Alt+C: the graphics layer is cleared, the text stays.
    Feed("text");
    SetInk(0, 255, 0, 1);
    DrawLine(0, 0, 50, 0);
    ASSERT_NE(GraphicsLayer.pixel(10, 0) & 0xFFFFFF, 0u);
    Click(Qt::Key_C, Qt::AltModifier, "c");
    EXPECT_EQ(GraphicsLayer.pixel(10, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(RowText(1), "text");

    // Alt+D: the text is cleared and the cursor stays.
    Feed(ESC "[5;9Hmore");
    Click(Qt::Key_D, Qt::AltModifier, "d");
    EXPECT_EQ(RowText(1), "");
    EXPECT_EQ(RowText(5), "");
    EXPECT_EQ(Cursor.Row, 5);
    EXPECT_EQ(Cursor.Column, 13);

    // Alt+U toggles the cursor; Alt+R resets the terminal, which allows it again.
    Click(Qt::Key_U, Qt::AltModifier, "u");
    EXPECT_FALSE(CursorEnabled);
    Click(Qt::Key_U, Qt::AltModifier, "u");
    EXPECT_TRUE(CursorEnabled);
    Click(Qt::Key_U, Qt::AltModifier, "u");
    Feed(ESC "[?1000h" ESC "[3;20r" ESC "[10;10Habc");
    ASSERT_EQ(MouseMode, 0x10);
    ASSERT_EQ(RowText(10), "         abc");
    Click(Qt::Key_R, Qt::AltModifier, "r");
    EXPECT_EQ(MouseMode, 0);
    EXPECT_TRUE(CursorEnabled);
    EXPECT_EQ(ScrollRegion.Top, 1);
    EXPECT_EQ(ScrollRegion.Bottom, 24);
    EXPECT_EQ(Cursor.Row, 1);
    EXPECT_EQ(Cursor.Column, 1);
    EXPECT_EQ(RowText(10), "");

    // With Shift or Ctrl as well it is no hotkey; nor is a key without a hotkey.
    Feed("stays");
    Click(Qt::Key_D, Qt::AltModifier | Qt::ShiftModifier, "D");
    Click(Qt::Key_D, Qt::AltModifier | Qt::ControlModifier, "\x04");
    Click(Qt::Key_K, Qt::AltModifier, "k");
    EXPECT_EQ(RowText(1), "stays");
}

TEST_F(KeysFormTest, ModemLineAndBreakHotkeysWriteNothing)
{
    // A pty has no modem lines and ignores a break, so all there is to see is that the
    // requests neither write to the line nor drop the link, and do nothing offline.
    TPtyLink link;
    ASSERT_TRUE(link.Connect());
    for (int key : {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_B})
        Click(key, Qt::AltModifier, QString(QChar(key)).toLower());
    EXPECT_EQ(link.Received(), "");
    EXPECT_EQ(LinkState, Connected);
    Click(Qt::Key_K, Qt::NoModifier, "k");
    EXPECT_EQ(link.Received(), "k");

    SerialClose();
    for (int key : {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_B})
        Click(key, Qt::AltModifier, QString(QChar(key)).toLower());
    EXPECT_EQ(RowText(1), "");
    EXPECT_EQ(LinkState, Offline);
}

TEST_F(KeysFormTest, CtrlHotkeys)
{
    Click(Qt::Key_1, Qt::ControlModifier, "1");
    EXPECT_FALSE(form->Panel1->DoubleBuffered);
    Click(Qt::Key_2, Qt::ControlModifier, "2");
    EXPECT_TRUE(form->Panel1->DoubleBuffered);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "\r      Double Buffering is OFF      \r");
    EXPECT_EQ(messages[1], "\r      Double Buffering is ON      \r");

    // Offline: the font and the cell alone.
    messages.clear();
    Click(Qt::Key_8, Qt::ControlModifier, "8");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "\r      " + ScreenFont.family().toStdString() + "      \r\r      (" +
                               std::to_string(CellSize.width) + " x " + std::to_string(CellSize.height) +
                               ")      \r");
    EXPECT_EQ(RowText(1), "") << "the chords echo nothing";

    // Connected for 61 s on the test's clock.
    SetFakeNowMs(5'000'000);
    TPtyLink link;
    ASSERT_TRUE(link.Connect());
    SetFakeNowMs(5'061'000);
    messages.clear();
    Click(Qt::Key_8, Qt::ControlModifier, "8");
    ASSERT_EQ(messages.size(), 1u);
    const std::string& stats = messages[0];
    const std::string connected = "\r      connected for 1m 01s      \r";
    EXPECT_NE(stats.find(")      \r" + connected), std::string::npos) << stats;
    EXPECT_NE(stats.find("      last TxD was 1m 01s ago      \r"), std::string::npos) << stats;
    EXPECT_EQ(link.Received(), "") << "the chords send nothing";

    // Ctrl+Space: disconnect, then reconnect to the same port without asking.
    Click(Qt::Key_Space, Qt::ControlModifier, " ");
    EXPECT_EQ(LinkState, Offline);
    Click(Qt::Key_Space, Qt::ControlModifier, " ");
    EXPECT_EQ(LinkState, Connected);
    EXPECT_EQ(LinkPort, link.slavePath);
    EXPECT_EQ(link.Received(), "");
    Click(Qt::Key_J, Qt::NoModifier, "j");
    EXPECT_EQ(link.Received(), "j");

    // With Shift as well, Ctrl+1 is no hotkey.
    messages.clear();
    Click(Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(messages.empty());
}

// ---------------------------------------------------------------------------
// Mouse

TEST_F(KeysFormTest, ClicksOnTheScreenAreReportedInEveryMode)
{
    TPtyLink link;
    ASSERT_TRUE(link.Connect());
    const double W = CellSize.width, H = CellSize.height;
    const auto S = Qt::ShiftModifier, A = Qt::AltModifier, C = Qt::ControlModifier;
    struct TCase {
        const char* name;
        std::string modes;
        QPointF at;
        Qt::MouseButton button;
        Qt::KeyboardModifiers mods;
        std::string press;
        std::string release;
        int column, row; // MouseCell afterwards
    };
    const TCase cases[] = {
        {"normal, top left", ESC "[?1000h", CellCentre(1, 1), Qt::LeftButton, {}, ESC "[M" + Bytes({32, 33, 33}),
         ESC "[M" + Bytes({35, 33, 33}), 1, 1},
        {"normal, all modifiers", ESC "[?1000h", CellCentre(3, 7), Qt::LeftButton, S | A | C,
         ESC "[M" + Bytes({60, 35, 39}), ESC "[M" + Bytes({63, 35, 39}), 3, 7},
        {"SGR, Ctrl", ESC "[?1000h" ESC "[?1006h", CellCentre(10, 5), Qt::LeftButton, C, ESC "[<16;10;5M",
         ESC "[<16;10;5m", 10, 5},
        {"URXVT, Shift+Alt, bottom right", ESC "[?1000h" ESC "[?1015h", CellCentre(80, 24), Qt::LeftButton, S | A,
         ESC "[44;80;24M", ESC "[47;80;24M", 80, 24},
        {"X10, Shift ignored", ESC "[?9h", CellCentre(1, 1), Qt::LeftButton, S, ESC "[M " + Bytes({33, 33}), "", 1,
         1},
        {"X10 SGR", ESC "[?9h" ESC "[?1006h", CellCentre(12, 2), Qt::LeftButton, A, ESC "[<0;12;2M", "", 12, 2},
        {"X10 URXVT", ESC "[?9h" ESC "[?1015h", CellCentre(12, 2), Qt::LeftButton, C, ESC "[32;12;2M", "", 12, 2},
        {"left edge of a cell", ESC "[?1000h" ESC "[?1006h", QPointF(3 * W, 2 * H), Qt::LeftButton, {},
         ESC "[<0;4;3M", ESC "[<0;4;3m", 4, 3},
        {"last pixel", ESC "[?1000h" ESC "[?1006h", QPointF(80 * W - 0.5, 24 * H - 0.5), Qt::LeftButton, {},
         ESC "[<0;80;24M", ESC "[<0;80;24m", 80, 24},
        {"right of the screen", ESC "[?1000h" ESC "[?1006h", QPointF(80 * W + 1, 5), Qt::LeftButton, {}, "", "",
         81, 1},
        {"encoding without tracking", ESC "[?1006h", CellCentre(6, 6), Qt::LeftButton, {}, "", "", 6, 6},
        {"right button", ESC "[?1000h", CellCentre(6, 6), Qt::RightButton, {}, "", "", -1, -1},
        {"middle button", ESC "[?1000h", CellCentre(6, 6), Qt::MiddleButton, {}, "", "", -1, -1},
        {"reporting off", "", CellCentre(6, 6), Qt::LeftButton, {}, "", "", -1, -1},
    };
    for (const TCase& c : cases) {
        MouseCell = TMouseCell();
        SetMouseModes(c.modes);
        Mouse(form->Panel1, QEvent::MouseButtonPress, c.at, c.button, c.mods);
        EXPECT_EQ(Hex(link.Received()), Hex(c.press)) << c.name << " press";
        Mouse(form->Panel1, QEvent::MouseButtonRelease, c.at, c.button, c.mods);
        EXPECT_EQ(Hex(link.Received()), Hex(c.release)) << c.name << " release";
        EXPECT_EQ(MouseCell.Column, c.column) << c.name;
        EXPECT_EQ(MouseCell.Row, c.row) << c.name;
    }
    // A double click is a second press.
    SetMouseModes(ESC "[?1000h" ESC "[?1006h");
    Mouse(form->Panel1, QEvent::MouseButtonDblClick, CellCentre(2, 2));
    EXPECT_EQ(link.Received(), ESC "[<0;2;2M");

    // A click on the bell-volume overlay is a click on the screen beneath it.
    form->ShowVolumeOverlay();
    const QPoint onPanel = form->Label9->mapTo(form->Panel1, QPoint(3, 4));
    const int column = onPanel.x() / CellSize.width + 1, row = onPanel.y() / CellSize.height + 1;
    Mouse(form->Label9, QEvent::MouseButtonPress, QPointF(3, 4));
    EXPECT_EQ(link.Received(),
              ESC "[<0;" + std::to_string(column) + ";" + std::to_string(row) + "M");
}

TEST_F(KeysFormTest, ClickOnTheCursorMarkerReportsTheCursorCell)
{
    TPtyLink link;
    ASSERT_TRUE(link.Connect());
    Feed(ESC "[3;1H" + std::string(80, 'x'));
    ASSERT_EQ(Cursor.Column, 81);
    ASSERT_EQ(Cursor.Row, 3);
    form->StatusStep();
    EXPECT_EQ(form->VTcursor->pos(), QPoint(79 * CellSize.width, 2 * CellSize.height));

    SetMouseModes(ESC "[?1000h" ESC "[?1006h");
    // Wherever on the marker: the position within it plays no part.
    Mouse(form->VTcursor, QEvent::MouseButtonPress, QPointF(CellSize.width - 1, 1), Qt::LeftButton,
          Qt::ShiftModifier);
    Mouse(form->VTcursor, QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(link.Received(), ESC "[<4;80;3M" ESC "[<4;80;3m");

    Feed(ESC "[7;12H");
    MouseCell = TMouseCell();
    Mouse(form->VTcursor, QEvent::MouseMove, QPointF(3, 3), Qt::NoButton);
    EXPECT_EQ(MouseCell.Column, 12);
    EXPECT_EQ(MouseCell.Row, 7);
    SetMouseModes(ESC "[?9h");
    Mouse(form->VTcursor, QEvent::MouseButtonPress, QPointF(1, 1));
    EXPECT_EQ(link.Received(), ESC "[M " + Bytes({32 + 12, 32 + 7}));
    EXPECT_EQ(link.Received(), "");
}

TEST_F(KeysFormTest, WheelSendsCursorKeysWhateverTheMouseMode)
{
    TPtyLink link;
    ASSERT_TRUE(link.Connect());
    struct TCase {
        int delta;
        Qt::KeyboardModifiers mods;
        std::string sent;
    };
    const TCase cases[] = {
        {120, {}, ESC "[A"},
        {-120, {}, ESC "[B"},
        {120, Qt::ShiftModifier, ESC "[D"},
        {-120, Qt::ShiftModifier, ESC "[C"},
        {480, {}, ESC "[A"}, // one sequence per event however far it turned
        {-15, {}, ESC "[B"},
        {0, {}, ""},
    };
    for (const char* modes : {"", ESC "[?1000h" ESC "[?1006h"}) {
        SetMouseModes(modes);
        for (const TCase& c : cases) {
            Wheel(form, c.delta, c.mods);
            EXPECT_EQ(Hex(link.Received()), Hex(c.sent)) << c.delta << " modes " << Hex(modes);
        }
    }
    // Turned over the screen or the cursor marker, the wheel reaches the window all the same.
    Wheel(form->Panel1, 120);
    Wheel(form->VTcursor, -120, Qt::ShiftModifier);
    EXPECT_EQ(link.Received(), ESC "[A" ESC "[C");
}

TEST_F(KeysFormTest, NothingIsReportedOfflineOrDuringAPaste)
{
    Feed(ESC "[?1000h");
    ASSERT_EQ(LinkState, Offline);
    Mouse(form->Panel1, QEvent::MouseButtonPress, CellCentre(4, 4));
    Mouse(form->Panel1, QEvent::MouseButtonRelease, CellCentre(4, 4));
    Wheel(form, 120);
    EXPECT_EQ(RowText(1), "") << "the mouse is never echoed";
    EXPECT_EQ(MouseCell.Column, -1) << "the press stopped before taking the cell";

    TPtyLink link;
    ASSERT_TRUE(link.Connect());
    PastePos = 1;
    Mouse(form->Panel1, QEvent::MouseButtonPress, CellCentre(4, 4));
    Mouse(form->VTcursor, QEvent::MouseButtonPress, QPointF(1, 1));
    Mouse(form->Panel1, QEvent::MouseButtonRelease, CellCentre(4, 4));
    Wheel(form, -120);
    EXPECT_EQ(link.Received(), "");
    // A release is reported even though its press was not.
    PastePos = 0;
    Mouse(form->Panel1, QEvent::MouseButtonRelease, CellCentre(4, 4));
    EXPECT_EQ(link.Received(), ESC "[M" + Bytes({35, 36, 36}));
}

TEST_F(KeysFormTest, MovesUpdateTheStatusCellAndSendNothing)
{
    TPtyLink link;
    ASSERT_TRUE(link.Connect());
    Feed(ESC "[?1000h");
    struct TCase {
        QPointF at;
        int column, row;
        const char* label;
    };
    const double W = CellSize.width, H = CellSize.height;
    const TCase cases[] = {
        {CellCentre(5, 3), 5, 3, "(05,03)"},
        {QPointF(0, 0), 1, 1, "(01,01)"},
        {QPointF(80 * W - 1, 24 * H - 1), 80, 24, "(80,24)"},
        {QPointF(12 * W, 9 * H), 13, 10, "(13,10)"},
        // Left of and above the panel (during a drag): the move rounds toward zero, and the
        // status line clamps.
        {QPointF(-W / 2, -H / 2), 0, 0, "(01,01)"},
        {QPointF(-1.5 * W, 3 * H), 0, 4, "(01,04)"},
        {QPointF(85 * W, 30 * H), 86, 31, "(80,24)"},
    };
    for (const TCase& c : cases) {
        Mouse(form->Panel1, QEvent::MouseMove, c.at, Qt::NoButton);
        EXPECT_EQ(MouseCell.Column, c.column) << c.label;
        EXPECT_EQ(MouseCell.Row, c.row) << c.label;
        form->StatusStep();
        EXPECT_EQ(form->Label8->text(), QString::fromLatin1(c.label));
    }
    EXPECT_EQ(link.Received(), "");
}

} // namespace
