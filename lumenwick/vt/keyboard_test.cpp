/*
 * Checks the key tables as plain functions, in several tests by running rows of key, modifiers and
 * expected results through one loop. The tables need no set-up, so covering another key usually
 * means adding a row. Two tests also use a TestTerminal: one to see the focus mode switched on by
 * a sequence, the other to see what offline text looks like once drawn.
 */
#include "vt/keyboard.h"

#include "vt/testterminal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// A macro, so that it joins with the literal after it: ESC "[5~" is one string of four bytes.
#define ESC "\033"

namespace {

TEST(KeyTables, KeyDownTableAndChords)
{
    const Qt::KeyboardModifiers None = Qt::NoModifier, Shift = Qt::ShiftModifier, Alt = Qt::AltModifier,
                                Ctrl = Qt::ControlModifier;
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        // A std::string and not a char pointer, so that the single NUL of Alt+0 compares as one
        // byte and not as empty text.
        std::string text;
        bool consumed;
        // An empty optional means there is no key to show; Alt+0 must give a present value of 0,
        // which is different.
        std::optional<uint8_t> lastKey;
    } cases[] = {
        {"Tab", Qt::Key_Tab, None, "\t", false, 9},
        {"Shift+Tab", Qt::Key_Backtab, Shift, "\t", false, 9},
        {"Escape is left to the key press", Qt::Key_Escape, None, "", false, {}},
        {"Page Up", Qt::Key_PageUp, None, ESC "[5~", false, {}},
        {"Page Down", Qt::Key_PageDown, None, ESC "[6~", false, {}},
        {"End", Qt::Key_End, None, ESC "[4~", false, {}},
        {"Home", Qt::Key_Home, None, ESC "[1~", false, {}},
        {"Left", Qt::Key_Left, None, ESC "[D", false, {}},
        {"Up", Qt::Key_Up, None, ESC "[A", false, {}},
        {"Right", Qt::Key_Right, None, ESC "[C", false, {}},
        {"Down", Qt::Key_Down, None, ESC "[B", false, {}},
        {"Insert", Qt::Key_Insert, None, ESC "[2~", false, {}},
        {"Delete", Qt::Key_Delete, None, "\x7f", false, 0x7F},
        {"F10 consumed", Qt::Key_F10, None, "", true, {}},
        {"Shift+Up is Up", Qt::Key_Up, Shift, ESC "[A", false, {}},
        {"Ctrl+Left is Left", Qt::Key_Left, Ctrl, ESC "[D", false, {}},
        {"Alt+Home is Home", Qt::Key_Home, Alt, ESC "[1~", false, {}},
        {"Alt+Enter", Qt::Key_Return, Alt, "\r\n", true, 0xFF},
        {"Alt+keypad Enter", Qt::Key_Enter, Alt | Qt::KeypadModifier, "\r\n", true, 0xFF},
        {"Ctrl+Enter", Qt::Key_Return, Ctrl, "\n", true, 0x0A},
        {"Ctrl+Alt+Enter takes the Alt chord", Qt::Key_Return, Ctrl | Alt, "\r\n", true, 0xFF},
        {"Enter is left to the key press", Qt::Key_Return, None, "", false, {}},
        {"Alt+0", Qt::Key_0, Alt, std::string(1, '\0'), true, 0x00},
        {"Ctrl+0 is no chord", Qt::Key_0, Ctrl, "", false, {}},
        {"a letter", Qt::Key_A, None, "", false, {}},
        {"F5 waits for the release", Qt::Key_F5, None, "", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No modes are passed, so the cursor keys are expected in their normal form.
        const KeyDownResult r = keyDownText(c.key, c.modifiers);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.consumed, c.consumed);
        EXPECT_EQ(r.lastKey, c.lastKey);
    }
}

// The cursor keys follow the device's mode (ESC[?1h, ESC[?1l); no other key changes with
// it, nor with the keypad's mode.
TEST(KeyTables, CursorKeysInApplicationMode)
{
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        // Keys the mode does not touch carry the same text in both columns, which checks that they
        // stay put.
        std::string normal, application;
    } cases[] = {
        {"Up", Qt::Key_Up, Qt::NoModifier, ESC "[A", ESC "OA"},
        {"Down", Qt::Key_Down, Qt::NoModifier, ESC "[B", ESC "OB"},
        {"Right", Qt::Key_Right, Qt::NoModifier, ESC "[C", ESC "OC"},
        {"Left", Qt::Key_Left, Qt::NoModifier, ESC "[D", ESC "OD"},
        {"Shift+Up", Qt::Key_Up, Qt::ShiftModifier, ESC "[A", ESC "OA"},
        {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier, ESC "[D", ESC "OD"},
        {"Home", Qt::Key_Home, Qt::NoModifier, ESC "[1~", ESC "[1~"},
        {"End", Qt::Key_End, Qt::NoModifier, ESC "[4~", ESC "[4~"},
        {"Page Up", Qt::Key_PageUp, Qt::NoModifier, ESC "[5~", ESC "[5~"},
        {"Insert", Qt::Key_Insert, Qt::NoModifier, ESC "[2~", ESC "[2~"},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, "\x7f", "\x7f"},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, "\t", "\t"},
        {"Alt+Enter", Qt::Key_Return, Qt::AltModifier, "\r\n", "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row runs with all four mode pairs; the text may differ only by the first member of
        // KeyModes.
        for (bool keypad : {false, true}) {
            EXPECT_EQ(keyDownText(c.key, c.modifiers, KeyModes{false, keypad}).text, c.normal);
            EXPECT_EQ(keyDownText(c.key, c.modifiers, KeyModes{true, keypad}).text, c.application);
        }
        EXPECT_EQ(keyDownText(c.key, c.modifiers).text, c.normal) << "the modes of a terminal just switched on";
    }
}

// What the window sends on a change of the keyboard focus, when the device asked for it
// (ESC[?1004h).
TEST(KeyTables, FocusReports)
{
    TestTerminal t;
    EXPECT_FALSE(t.parser.focusReports());
    t.feed(ESC "[?1004h");
    ASSERT_TRUE(t.parser.focusReports());
    // focusReport() itself knows nothing of the mode, so whoever calls it has to ask
    // focusReports() first.
    EXPECT_EQ(focusReport(true), ESC "[I");
    EXPECT_EQ(focusReport(false), ESC "[O");
}

TEST(KeyTables, FunctionKeysOnRelease)
{
    // The codes are written out again here instead of being shared with the table under test, so a
    // slip in either shows. They skip 16 and 22, so adding the key's index to 11 would not give
    // them.
    const char* plain[12] = {"11", "12", "13", "14", "15", "17", "18", "19", "20", "21", "23", "24"};
    const char* shifted[12] = {nullptr, nullptr, "25", "26", "28", "29", "31", "32", "33", "34", nullptr, nullptr};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("F" + std::to_string(i + 1));
        // For i = 4 the key is F5, which sends ESC[15~ plain and ESC[28~ with Shift.
        const int key = Qt::Key_F1 + i;
        EXPECT_EQ(functionKeyText(key, Qt::NoModifier), std::string(ESC "[") + plain[i] + "~");
        // A null entry is a key without a shifted code, for which no text at all is expected, not
        // the plain code.
        EXPECT_EQ(functionKeyText(key, Qt::ShiftModifier), shifted[i] ? std::string(ESC "[") + shifted[i] + "~" : "");
        EXPECT_EQ(functionKeyText(key, Qt::ControlModifier), "");
        EXPECT_EQ(functionKeyText(key, Qt::AltModifier), "");
        // Alt silences the key even where Shift alone would give a code, as on F3.
        EXPECT_EQ(functionKeyText(key, Qt::AltModifier | Qt::ShiftModifier), "");
    }
    // The keys just below F1 and just above F12 would index outside the twelve-entry tables if the
    // range check were off by one.
    EXPECT_EQ(functionKeyText(Qt::Key_F1 - 1, Qt::NoModifier), "");
    EXPECT_EQ(functionKeyText(Qt::Key_F13, Qt::NoModifier), "");
    EXPECT_EQ(functionKeyText(Qt::Key_A, Qt::NoModifier), "");
}

TEST(KeyTables, QtKeysAndModifiers)
{
    // The keypad's Enter is Return and Shift+Tab is Tab; AltGr is Alt. Every other key
    // is itself.
    const std::pair<int, int> keys[] = {
        {Qt::Key_Backtab, Qt::Key_Tab},    {Qt::Key_Enter, Qt::Key_Return}, {Qt::Key_AltGr, Qt::Key_Alt},
        {Qt::Key_Tab, Qt::Key_Tab},        {Qt::Key_Return, Qt::Key_Return}, {Qt::Key_Escape, Qt::Key_Escape},
        {Qt::Key_F10, Qt::Key_F10},        {Qt::Key_0, Qt::Key_0},           {Qt::Key_Comma, Qt::Key_Comma},
        {Qt::Key_Exclam, Qt::Key_Exclam},
    };
    for (const auto& [qt, normal] : keys)
        EXPECT_EQ(normalizedKey(qt), normal) << "Qt key 0x" << std::hex << qt;

    // The tables answer the keypad's Enter and Shift+Tab as their main keys.
    EXPECT_EQ(keyDownText(Qt::Key_Backtab, Qt::ShiftModifier).text, "\t");
    EXPECT_EQ(keyDownText(Qt::Key_Enter, Qt::ControlModifier).text, "\n");
    // sentOnKeyDown() normalizes on its own, so callers may pass the raw Qt key.
    EXPECT_TRUE(sentOnKeyDown(Qt::Key_Backtab));

    // Keys the terminal does nothing with: no text on either edge, and the key press
    // delivers their character.
    for (int key : {int(Qt::Key_F13), int(Qt::Key_Exclam), int(Qt::Key_unknown), 0, int(Qt::Key_Space)}) {
        SCOPED_TRACE(key);
        const KeyDownResult r = keyDownText(key, Qt::NoModifier);
        EXPECT_EQ(r.text, "");
        EXPECT_FALSE(r.consumed);
        EXPECT_FALSE(r.lastKey.has_value());
        EXPECT_EQ(functionKeyText(key, Qt::NoModifier), "");
        EXPECT_FALSE(sentOnKeyDown(key));
        // Space is a hotkey only with Ctrl or Alt, so it must not count as one here.
        EXPECT_FALSE(isHotkeyChord(key, Qt::NoModifier));
    }

    EXPECT_EQ(keyModifiers(Qt::NoModifier), Qt::NoModifier);
    EXPECT_EQ(keyModifiers(Qt::ShiftModifier | Qt::ControlModifier), Qt::ShiftModifier | Qt::ControlModifier);
    // The keypad flag is dropped, and so is Meta below, as neither is Shift, Alt or Ctrl.
    EXPECT_EQ(keyModifiers(Qt::AltModifier | Qt::KeypadModifier), Qt::AltModifier);
    EXPECT_EQ(keyModifiers(Qt::MetaModifier), Qt::NoModifier);
}

// Whether a key's own character follows its key-down text: not for keys the table sends
// itself, not for consumed keys and not for hotkey chords.
TEST(KeyTables, WhenTheKeysCharacterFollows)
{
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        // The two answers are independent: the first depends on the key alone, the second on the
        // modifiers as well.
        bool sentOnDown, hotkey;
    } cases[] = {
        {"Tab", Qt::Key_Tab, Qt::NoModifier, true, false},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, true, false},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, true, false},
        {"a letter", Qt::Key_Q, Qt::NoModifier, false, false},
        {"Ctrl+letter", Qt::Key_C, Qt::ControlModifier, false, false},
        {"any Alt chord", Qt::Key_Q, Qt::AltModifier, false, true},
        {"Alt on a key without a table entry", Qt::Key_Exclam, Qt::AltModifier, false, true},
        {"Ctrl+Space", Qt::Key_Space, Qt::ControlModifier, false, true},
        {"Ctrl+1", Qt::Key_1, Qt::ControlModifier, false, true},
        {"Ctrl+2", Qt::Key_2, Qt::ControlModifier, false, true},
        {"Ctrl+8", Qt::Key_8, Qt::ControlModifier, false, true},
        {"Ctrl+3 is no hotkey", Qt::Key_3, Qt::ControlModifier, false, false},
        {"Shift+1 is no hotkey", Qt::Key_1, Qt::ShiftModifier, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sentOnKeyDown(c.key), c.sentOnDown);
        EXPECT_EQ(isHotkeyChord(c.key, c.modifiers), c.hotkey);
    }
}

TEST(KeyTables, OfflineEchoWrapsSequencesOnly)
{
    // The ESC stays inside the wrapped text; it is framed, not replaced by something visible.
    EXPECT_EQ(wrapOfflineEcho(ESC "[A"), " esc\"" ESC "[A\" ");
    EXPECT_EQ(wrapOfflineEcho("abc"), "abc");
    // Control characters other than ESC do not trigger the wrapping.
    EXPECT_EQ(wrapOfflineEcho("\r\n"), "\r\n");
    // Empty text must be returned before its first character is looked at.
    EXPECT_EQ(wrapOfflineEcho(""), "");
}

// Offline, key text is shown on the screen by character output alone.
TEST(KeyTables, OfflineEchoOnTheScreen)
{
    TestTerminal t;
    for (char c : wrapOfflineEcho(ESC "[A"))
        t.show(uint8_t(c));
    EXPECT_EQ(t.rowText(1), " esc\"[A\"");
    // Ten bytes are shown and the ESC takes no cell, so nine columns are used and the cursor goes
    // from 1 to 10. The last of them is a blank, which the row text above leaves out.
    EXPECT_EQ(t.screen().cursor().column, 10);
    EXPECT_TRUE(t.events.accepted.empty()) << "the sequence was not carried out";

    // The column comes first, then the row: the q lands in row 2, away from the text above.
    t.screen().cursorTo(1, 2);
    t.show('q');
    t.show(0x1B); // the Escape key: character output shows nothing for it
    EXPECT_EQ(t.rowText(2), "q");
    // Only the q moved the cursor; had the ESC been drawn, it would stand at column 3.
    EXPECT_EQ(t.screen().cursor().column, 2);
}

} // namespace
