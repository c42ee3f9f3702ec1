/*
 * Turns key events into the bytes the device gets, using tables that keep no state between calls.
 * A key going down is looked up by keyDownText() and a key coming up by functionKeyText(), while
 * sentOnKeyDown() and isHotkeyChord() tell the caller when the key's own character must be held
 * back. The caller passes in the cursor key mode each time and delivers the returned text itself.
 */
#include "vt/keyboard.h"

namespace {

std::string csi(const char* rest) { return std::string("\x1b[") + rest; }
// SS3: what the cursor keys begin with in application mode.
std::string ss3(char c) { return std::string("\x1bO") + c; }

} // namespace

int normalizedKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Backtab: return Qt::Key_Tab;
    case Qt::Key_Enter: return Qt::Key_Return;
    case Qt::Key_AltGr: return Qt::Key_Alt;
    default: return qtKey;
    }
}

Qt::KeyboardModifiers keyModifiers(Qt::KeyboardModifiers modifiers)
{
    // Masks out the rest, such as KeypadModifier, which Qt sets for keys on the keypad.
    return modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
}

KeyDownResult keyDownText(int key, Qt::KeyboardModifiers modifiers, const KeyModes& modes)
{
    // The table below names only the main keys, so the keypad's Enter must become Return before
    // the lookup.
    key = normalizedKey(key);
    KeyDownResult r;
    // The editing and cursor keys send the same text whatever modifiers are held.
    switch (key) {
    case Qt::Key_Tab:
        r.text = "\t";
        r.lastKey = 9;
        break;
    case Qt::Key_PageUp: r.text = csi("5~"); break;
    case Qt::Key_PageDown: r.text = csi("6~"); break;
    case Qt::Key_End: r.text = csi("4~"); break;
    case Qt::Key_Home: r.text = csi("1~"); break;
    case Qt::Key_Left: r.text = modes.applicationCursorKeys ? ss3('D') : csi("D"); break;
    case Qt::Key_Up: r.text = modes.applicationCursorKeys ? ss3('A') : csi("A"); break;
    case Qt::Key_Right: r.text = modes.applicationCursorKeys ? ss3('C') : csi("C"); break;
    case Qt::Key_Down: r.text = modes.applicationCursorKeys ? ss3('B') : csi("B"); break;
    case Qt::Key_Insert: r.text = csi("2~"); break;
    case Qt::Key_Delete:
        r.text = "\x7f";
        r.lastKey = 0x7F;
        break;
    case Qt::Key_F10:
        // Consumed so that the desktop does not open a window menu; it is sent on release.
        r.consumed = true;
        break;
    }

    const bool alt = modifiers & Qt::AltModifier, ctrl = modifiers & Qt::ControlModifier;
    // Alt is tested before Ctrl, so Ctrl+Alt+Enter sends CR LF and not a lone LF.
    if (alt && key == Qt::Key_Return) {
        r.text = "\r\n";
        r.lastKey = 0xFF;
        r.consumed = true;
    } else if (ctrl && key == Qt::Key_Return) {
        r.text = "\n";
        r.lastKey = 0x0A;
        r.consumed = true;
    } else if (alt && key == Qt::Key_0) {
        // Built by length, since a NUL in a plain literal would end the string and leave the text
        // empty.
        r.text = std::string(1, '\0');
        r.lastKey = 0x00;
        r.consumed = true;
    }
    return r;
}

std::string functionKeyText(int key, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & (Qt::AltModifier | Qt::ControlModifier))
        return {};
    // Qt numbers F1 to F12 consecutively, so passing this check keeps the index below within 0 to
    // 11.
    if (key < Qt::Key_F1 || key > Qt::Key_F12)
        return {};
    // Shift+F1, F2, F11 and F12 have no code.
    static const char* const plain[12] = {"11", "12", "13", "14", "15", "17", "18", "19", "20", "21", "23", "24"};
    static const char* const shifted[12] = {nullptr, nullptr, "25", "26", "28", "29", "31", "32", "33", "34",
                                            nullptr, nullptr};
    const int index = key - Qt::Key_F1;
    // F3 has index 2: with Shift it sends ESC[25~, without it ESC[13~.
    const char* code = (modifiers & Qt::ShiftModifier) ? shifted[index] : plain[index];
    if (!code)
        return {};
    return csi(code) + "~";
}

bool sentOnKeyDown(int key)
{
    key = normalizedKey(key);
    return key == Qt::Key_Tab || key == Qt::Key_Delete;
}

bool isHotkeyChord(int key, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::AltModifier)
        return true;
    return (modifiers & Qt::ControlModifier) &&
           (key == Qt::Key_Space || key == Qt::Key_1 || key == Qt::Key_2 || key == Qt::Key_8);
}

std::string focusReport(bool focusIn) { return focusIn ? "\x1b[I" : "\x1b[O"; }

std::string wrapOfflineEcho(const std::string& text)
{
    // Only the first byte is tested: text with an ESC further on comes back unchanged.
    if (text.empty() || text[0] != '\x1b')
        return text;
    return " esc\"" + text + "\" ";
}
