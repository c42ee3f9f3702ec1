#include "vt/keyboard.h"

#include "serial/serial.h"
#include "utilities/paste.h"
#include "vt/screen.h"

#include <algorithm>
#include <cstdio>

uint8_t LastKey = 0;

namespace {

// Qt::Key ranges and the virtual code of their first key. Shifted symbols are not mapped:
// no table or hotkey of the terminal acts on them.
struct TKeyRange {
    int qtFirst;
    int qtLast;
    int vkFirst;
};

constexpr TKeyRange KeyTable[] = {
    {Qt::Key_Backspace, Qt::Key_Backspace, VK_BACK},
    {Qt::Key_Tab, Qt::Key_Tab, VK_TAB},
    {Qt::Key_Backtab, Qt::Key_Backtab, VK_TAB}, // Shift+Tab
    {Qt::Key_Clear, Qt::Key_Clear, VK_CLEAR},
    {Qt::Key_Return, Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, Qt::Key_Enter, VK_RETURN}, // keypad Enter
    {Qt::Key_Shift, Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Alt, Qt::Key_Alt, VK_MENU},
    {Qt::Key_AltGr, Qt::Key_AltGr, VK_MENU},
    {Qt::Key_Pause, Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, Qt::Key_CapsLock, VK_CAPITAL},
    {Qt::Key_Escape, Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, Qt::Key_PageUp, VK_PRIOR},
    {Qt::Key_PageDown, Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, Qt::Key_End, VK_END},
    {Qt::Key_Home, Qt::Key_Home, VK_HOME},
    {Qt::Key_Left, Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, Qt::Key_Up, VK_UP},
    {Qt::Key_Right, Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, Qt::Key_Down, VK_DOWN},
    {Qt::Key_Print, Qt::Key_Print, VK_SNAPSHOT},
    {Qt::Key_Insert, Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, Qt::Key_Delete, VK_DELETE},
    {Qt::Key_0, Qt::Key_9, VK_0},
    {Qt::Key_A, Qt::Key_Z, VK_A},
    {Qt::Key_Meta, Qt::Key_Meta, VK_LWIN},
    {Qt::Key_Menu, Qt::Key_Menu, VK_APPS},
    {Qt::Key_F1, Qt::Key_F12, VK_F1},
    {Qt::Key_NumLock, Qt::Key_NumLock, VK_NUMLOCK},
    {Qt::Key_ScrollLock, Qt::Key_ScrollLock, VK_SCROLL},
    {Qt::Key_Semicolon, Qt::Key_Semicolon, VK_OEM_1},
    {Qt::Key_Equal, Qt::Key_Equal, VK_OEM_PLUS},
    {Qt::Key_Comma, Qt::Key_Comma, VK_OEM_COMMA},
    {Qt::Key_Minus, Qt::Key_Minus, VK_OEM_MINUS},
    {Qt::Key_Period, Qt::Key_Period, VK_OEM_PERIOD},
    {Qt::Key_Slash, Qt::Key_Slash, VK_OEM_2},
    {Qt::Key_QuoteLeft, Qt::Key_QuoteLeft, VK_OEM_3},
    {Qt::Key_BracketLeft, Qt::Key_BracketLeft, VK_OEM_4},
    {Qt::Key_Backslash, Qt::Key_Backslash, VK_OEM_5},
    {Qt::Key_BracketRight, Qt::Key_BracketRight, VK_OEM_6},
    {Qt::Key_Apostrophe, Qt::Key_Apostrophe, VK_OEM_7},
};

std::string Csi(const char* rest) { return std::string("\x1b[") + rest; }

} // namespace

int QtKeyToVk(int qtKey)
{
    for (const TKeyRange& r : KeyTable)
        if (qtKey >= r.qtFirst && qtKey <= r.qtLast)
            return r.vkFirst + (qtKey - r.qtFirst);
    return 0;
}

TShiftState ShiftStateFromQt(Qt::KeyboardModifiers modifiers)
{
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    return s;
}

std::string KeyDownText(int& key, TShiftState shift, uint8_t& lastKey)
{
    std::string text;
    // The editing and cursor keys send the same text whatever modifiers are held.
    switch (key) {
    case VK_TAB:
        text = "\t"; // sent from here only; the key-press path must not send it again
        lastKey = 9;
        break;
    case VK_PRIOR: text = Csi("5~"); break;
    case VK_NEXT: text = Csi("6~"); break;
    case VK_END: text = Csi("4~"); break;
    case VK_HOME: text = Csi("1~"); break;
    case VK_LEFT: text = Csi("D"); break;
    case VK_UP: text = Csi("A"); break;
    case VK_RIGHT: text = Csi("C"); break;
    case VK_DOWN: text = Csi("B"); break;
    case VK_INSERT: text = Csi("2~"); break;
    case VK_DELETE:
        text = "\x7f";
        lastKey = 0x7F;
        break;
    case VK_F10:
        key = 0; // keeps the toolkit from opening the window menu; the key is sent on release
        break;
    }

    if ((shift & ssAlt) && key == VK_RETURN) {
        text = "\r\n";
        lastKey = 0xFF;
        key = 0;
    } else if ((shift & ssCtrl) && key == VK_RETURN) {
        text = "\n";
        lastKey = 0x0A;
        key = 0;
    } else if ((shift & ssAlt) && key == VK_0) {
        text = std::string(1, '\0');
        lastKey = 0x00;
        key = 0;
    }
    return text;
}

std::string FunctionKeyText(int key, TShiftState shift)
{
    if (shift & (ssAlt | ssCtrl))
        return {};
    if (key < VK_F1 || key > VK_F12)
        return {};
    // Shift+F1, F2, F11 and F12 have no code.
    static const char* const plain[12] = {"11", "12", "13", "14", "15", "17", "18", "19", "20", "21", "23", "24"};
    static const char* const shifted[12] = {nullptr, nullptr, "25", "26", "28", "29", "31", "32", "33", "34",
                                            nullptr, nullptr};
    const char* code = (shift & ssShift) ? shifted[key - VK_F1] : plain[key - VK_F1];
    if (!code)
        return {};
    return Csi(code) + "~";
}

std::string WrapOfflineEcho(const std::string& text)
{
    if (text.empty() || text[0] != '\x1b')
        return text;
    return " esc\"" + text + "\" ";
}

void DeliverKeyText(const std::string& text)
{
    if (PastePos != 0 || text.empty())
        return;
    if (LinkState == Connected) {
        SerialWrite(text);
        return;
    }
    for (char c : WrapOfflineEcho(text))
        PutChar(uint8_t(c));
}

void KeyPressChar(uint8_t c)
{
    LastKey = c;
    if (PastePos != 0)
        return;
    if (LinkState == Connected)
        SerialWrite(&c, 1);
    else
        PutChar(c);
}

std::string FormatDuration(int64_t ms)
{
    const int64_t days = ms / 86400000;
    ms -= days * 86400000;
    const int64_t hours = ms / 3600000;
    ms -= hours * 3600000;
    const int64_t minutes = ms / 60000;
    ms -= minutes * 60000;
    const int64_t seconds = ms / 1000;
    ms -= seconds * 1000;

    char buf[96];
    if (days == 1)
        snprintf(buf, sizeof buf, "%lld day, %.2lldh %.2lldm %.2llds", (long long)days, (long long)hours,
                 (long long)minutes, (long long)seconds);
    else if (days != 0)
        snprintf(buf, sizeof buf, "%lld days, %.2lldh %.2lldm %.2llds", (long long)days, (long long)hours,
                 (long long)minutes, (long long)seconds);
    else if (hours != 0)
        snprintf(buf, sizeof buf, "%lldh %.2lldm %.2llds", (long long)hours, (long long)minutes, (long long)seconds);
    else if (minutes != 0)
        snprintf(buf, sizeof buf, "%lldm %.2llds", (long long)minutes, (long long)seconds);
    else if (seconds == 1)
        snprintf(buf, sizeof buf, "1 second");
    else if (seconds != 0)
        snprintf(buf, sizeof buf, "%lld seconds", (long long)seconds);
    else
        snprintf(buf, sizeof buf, "%lld ms", (long long)ms);
    return buf;
}

std::string StatisticsText(const std::string& fontName, int cellWidth, int cellHeight, bool connected,
                           int64_t now, int64_t connectTime, int64_t lastRxTime, int64_t lastTxTime,
                           int64_t pasteTook)
{
    const std::string S = "      ";
    std::string t = "\r" + S + fontName + S + "\r" + "\r" + S + "(" + std::to_string(cellWidth) + " x " +
                    std::to_string(cellHeight) + ")" + S + "\r";
    if (connected) {
        t += "\r" + S + "connected for " + FormatDuration(now - connectTime) + S + "\r";
        t += S + "last RxD was " + FormatDuration(now - lastRxTime) + " ago" + S + "\r";
        t += S + "last TxD was " + FormatDuration(now - lastTxTime) + " ago" + S + "\r";
        t += "\r" + S + "last paste took " + std::to_string(pasteTook / 1000) + "." +
             std::to_string((pasteTook % 1000) / 100) + " seconds" + S + "\r";
    }
    return t;
}

std::string VolumeOverlayText(int volume)
{
    const int bars = std::clamp(volume, 0, 100) / 5;
    return "BELL volume:\r" + std::string(size_t(bars), '|') + std::string(size_t(20 - bars), '-');
}

void ResetKeyboardState() { LastKey = 0; }
