#include "vt/keyboard.h"

#include "serial/serial.h"
#include "shell/clock.h"
#include "shell/terminal.h"
#include "shell/testsupport.h"
#include "utilities/paste.h"
#include "vt/mouse.h"
#include "serial/testpty.h"
#include "vt/screen.h"

#include <gtest/gtest.h>

#include <string>

#define ESC "\033"

namespace {

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetHeadlessTerminal();
    }
    void TearDown() override { ResetProgramState(); }
};

TEST(KeyTables, KeyDownTableAndChords)
{
    constexpr uint8_t Untouched = 0x55;
    struct TCase {
        const char* name;
        int key;
        TShiftState shift;
        std::string text;
        int keyAfter;
        uint8_t lastKey;
    };
    const TCase cases[] = {
        {"Tab", VK_TAB, 0, "\t", VK_TAB, 9},
        {"Shift+Tab", VK_TAB, ssShift, "\t", VK_TAB, 9},
        {"Escape is left to the key press", VK_ESCAPE, 0, "", VK_ESCAPE, Untouched},
        {"Page Up", VK_PRIOR, 0, ESC "[5~", VK_PRIOR, Untouched},
        {"Page Down", VK_NEXT, 0, ESC "[6~", VK_NEXT, Untouched},
        {"End", VK_END, 0, ESC "[4~", VK_END, Untouched},
        {"Home", VK_HOME, 0, ESC "[1~", VK_HOME, Untouched},
        {"Left", VK_LEFT, 0, ESC "[D", VK_LEFT, Untouched},
        {"Up", VK_UP, 0, ESC "[A", VK_UP, Untouched},
        {"Right", VK_RIGHT, 0, ESC "[C", VK_RIGHT, Untouched},
        {"Down", VK_DOWN, 0, ESC "[B", VK_DOWN, Untouched},
        {"Insert", VK_INSERT, 0, ESC "[2~", VK_INSERT, Untouched},
        {"Delete", VK_DELETE, 0, "\x7f", VK_DELETE, 0x7F},
        {"F10 consumed", VK_F10, 0, "", 0, Untouched},
        {"Shift+Up is Up", VK_UP, ssShift, ESC "[A", VK_UP, Untouched},
        {"Ctrl+Left is Left", VK_LEFT, ssCtrl, ESC "[D", VK_LEFT, Untouched},
        {"Alt+Home is Home", VK_HOME, ssAlt, ESC "[1~", VK_HOME, Untouched},
        {"Alt+Enter", VK_RETURN, ssAlt, "\r\n", 0, 0xFF},
        {"Ctrl+Enter", VK_RETURN, ssCtrl, "\n", 0, 0x0A},
        {"Ctrl+Alt+Enter takes the Alt chord", VK_RETURN, ssCtrl | ssAlt, "\r\n", 0, 0xFF},
        {"Enter is left to the key press", VK_RETURN, 0, "", VK_RETURN, Untouched},
        {"Alt+0", VK_0, ssAlt, std::string(1, '\0'), 0, 0x00},
        {"Ctrl+0 is no chord", VK_0, ssCtrl, "", VK_0, Untouched},
        {"a letter", VK_A, 0, "", VK_A, Untouched},
        {"F5 waits for the release", VK_F5, 0, "", VK_F5, Untouched},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        int key = c.key;
        uint8_t last = Untouched;
        EXPECT_EQ(KeyDownText(key, c.shift, last), c.text);
        EXPECT_EQ(key, c.keyAfter);
        EXPECT_EQ(last, c.lastKey);
    }
}

TEST(KeyTables, FunctionKeysOnRelease)
{
    const char* plain[12] = {"11", "12", "13", "14", "15", "17", "18", "19", "20", "21", "23", "24"};
    const char* shifted[12] = {nullptr, nullptr, "25", "26", "28", "29", "31", "32", "33", "34", nullptr, nullptr};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("F" + std::to_string(i + 1));
        EXPECT_EQ(FunctionKeyText(VK_F1 + i, 0), std::string(ESC "[") + plain[i] + "~");
        EXPECT_EQ(FunctionKeyText(VK_F1 + i, ssShift), shifted[i] ? std::string(ESC "[") + shifted[i] + "~" : "");
        EXPECT_EQ(FunctionKeyText(VK_F1 + i, ssCtrl), "");
        EXPECT_EQ(FunctionKeyText(VK_F1 + i, ssAlt), "");
        EXPECT_EQ(FunctionKeyText(VK_F1 + i, ssAlt | ssShift), "");
    }
    EXPECT_EQ(FunctionKeyText(VK_F1 - 1, 0), "");
    EXPECT_EQ(FunctionKeyText(VK_F12 + 1, 0), "");
    EXPECT_EQ(FunctionKeyText(VK_A, 0), "");
}

TEST(KeyTables, QtKeysAndModifiers)
{
    const std::pair<int, int> keys[] = {
        {Qt::Key_Tab, VK_TAB}, {Qt::Key_Backtab, VK_TAB}, {Qt::Key_Return, VK_RETURN},
        {Qt::Key_Enter, VK_RETURN}, {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Escape, VK_ESCAPE},
        {Qt::Key_Space, VK_SPACE}, {Qt::Key_PageUp, VK_PRIOR}, {Qt::Key_PageDown, VK_NEXT},
        {Qt::Key_End, VK_END}, {Qt::Key_Home, VK_HOME}, {Qt::Key_Left, VK_LEFT}, {Qt::Key_Up, VK_UP},
        {Qt::Key_Right, VK_RIGHT}, {Qt::Key_Down, VK_DOWN}, {Qt::Key_Insert, VK_INSERT},
        {Qt::Key_Delete, VK_DELETE}, {Qt::Key_0, VK_0}, {Qt::Key_1, 49}, {Qt::Key_8, 56}, {Qt::Key_9, VK_9},
        {Qt::Key_A, VK_A}, {Qt::Key_M, 77}, {Qt::Key_Z, VK_Z}, {Qt::Key_F1, VK_F1}, {Qt::Key_F5, 116},
        {Qt::Key_F10, 121}, {Qt::Key_F12, VK_F12}, {Qt::Key_Comma, VK_OEM_COMMA},
        {Qt::Key_Period, VK_OEM_PERIOD},
        // nothing the terminal acts on
        {Qt::Key_F13, 0}, {Qt::Key_Exclam, 0}, {Qt::Key_unknown, 0}, {0, 0},
    };
    for (const auto& [qt, vk] : keys)
        EXPECT_EQ(QtKeyToVk(qt), vk) << "Qt key 0x" << std::hex << qt;

    EXPECT_EQ(ShiftStateFromQt(Qt::NoModifier), 0);
    EXPECT_EQ(ShiftStateFromQt(Qt::ShiftModifier | Qt::ControlModifier), ssShift | ssCtrl);
    EXPECT_EQ(ShiftStateFromQt(Qt::AltModifier | Qt::KeypadModifier), ssAlt);
    EXPECT_EQ(ShiftStateFromQt(Qt::MetaModifier), 0);
}

TEST(KeyTables, FormatDuration)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 ms"},
        {999, "999 ms"},
        {1000, "1 second"},
        {1500, "1 second"},
        {2000, "2 seconds"},
        {59999, "59 seconds"},
        {60000, "1m 00s"},
        {61000, "1m 01s"},
        {3599999, "59m 59s"},
        {3600000, "1h 00m 00s"},
        {86399999, "23h 59m 59s"},
        {86400000, "1 day, 00h 00m 00s"},
        {2 * 86400000LL + 3600000, "2 days, 01h 00m 00s"},
        {400 * 86400000LL + 5 * 3600000 + 6 * 60000 + 7000, "400 days, 05h 06m 07s"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(FormatDuration(ms), text) << ms << " ms";
}

TEST(KeyTables, StatisticsText)
{
    const std::string head = "\r      Monospace      \r\r      (10 x 19)      \r";
    EXPECT_EQ(StatisticsText("Monospace", 10, 19, false, 500000, 1, 2, 3, 4), head);

    const int64_t now = 1000000;
    EXPECT_EQ(StatisticsText("Monospace", 10, 19, true, now, now - 61000, now - 1500, now - 999, 12345),
              head + "\r      connected for 1m 01s      \r"
                     "      last RxD was 1 second ago      \r"
                     "      last TxD was 999 ms ago      \r"
                     "\r      last paste took 12.3 seconds      \r");
    // Tenths are truncated, not rounded; a paste under 100 ms reads 0.0.
    EXPECT_NE(StatisticsText("F", 8, 16, true, now, now, now, now, 1999).find("last paste took 1.9 seconds"),
              std::string::npos);
    EXPECT_NE(StatisticsText("F", 8, 16, true, now, now, now, now, 99).find("last paste took 0.0 seconds"),
              std::string::npos);
}

TEST(KeyTables, VolumeOverlayText)
{
    EXPECT_EQ(VolumeOverlayText(0), "BELL volume:\r--------------------");
    EXPECT_EQ(VolumeOverlayText(100), "BELL volume:\r||||||||||||||||||||");
    EXPECT_EQ(VolumeOverlayText(50), "BELL volume:\r||||||||||----------");
    EXPECT_EQ(VolumeOverlayText(98), "BELL volume:\r|||||||||||||||||||-");
    EXPECT_EQ(VolumeOverlayText(4), "BELL volume:\r--------------------");
}

TEST(KeyTables, OfflineEchoWrapsSequencesOnly)
{
    EXPECT_EQ(WrapOfflineEcho(ESC "[A"), " esc\"" ESC "[A\" ");
    EXPECT_EQ(WrapOfflineEcho("abc"), "abc");
    EXPECT_EQ(WrapOfflineEcho("\r\n"), "\r\n");
    EXPECT_EQ(WrapOfflineEcho(""), "");
}

TEST_F(KeyboardTest, OfflineKeysAreEchoedOnTheScreen)
{
    DeliverKeyText(ESC "[A");
    EXPECT_EQ(RowText(1), " esc\"[A\"");
    EXPECT_EQ(Cursor.Column, 10);

    CursorTo(1, 2);
    KeyPressChar('q');
    KeyPressChar(0x1B); // the Escape key: PutChar shows nothing for it
    EXPECT_EQ(RowText(2), "q");
    EXPECT_EQ(Cursor.Column, 2);
    EXPECT_EQ(LastKey, 0x1B);
}

TEST_F(KeyboardTest, ConnectedKeysGoToTheLine)
{
    TPtyLink link;
    ASSERT_TRUE(link.Connect());
    DeliverKeyText(ESC "[A");
    KeyPressChar('q');
    DeliverKeyText(std::string(1, '\0'));
    EXPECT_EQ(link.Received(), std::string(ESC "[Aq") + '\0');
    EXPECT_EQ(RowText(1), "");
    EXPECT_EQ(LastKey, 'q');
}

TEST_F(KeyboardTest, KeysDuringAPasteAreDropped)
{
    TPtyLink link;
    ASSERT_TRUE(link.Connect());
    PastePos = 1;
    DeliverKeyText(ESC "[A");
    KeyPressChar('z');
    EXPECT_EQ(LastKey, 'z'); // still recorded
    EXPECT_EQ(link.Received(), "");

    SerialClose();
    KeyPressChar('y');
    DeliverKeyText("x");
    EXPECT_EQ(RowText(1), "");
    PastePos = 0;
}

} // namespace
