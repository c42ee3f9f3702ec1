#pragma once
#include <Qt>
#include <cstdint>
#include <string>

// The toolkit's virtual key codes, the codes the key tables are written in.
enum TVirtualKey : int {
    VK_BACK = 8,
    VK_TAB = 9,
    VK_CLEAR = 12,
    VK_RETURN = 13,
    VK_SHIFT = 16,
    VK_CONTROL = 17,
    VK_MENU = 18, // Alt
    VK_PAUSE = 19,
    VK_CAPITAL = 20,
    VK_ESCAPE = 27,
    VK_SPACE = 32,
    VK_PRIOR = 33, // Page Up
    VK_NEXT = 34,  // Page Down
    VK_END = 35,
    VK_HOME = 36,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_SNAPSHOT = 44,
    VK_INSERT = 45,
    VK_DELETE = 46,
    VK_0 = 48, VK_1, VK_2, VK_3, VK_4, VK_5, VK_6, VK_7, VK_8, VK_9,
    VK_A = 65, VK_B, VK_C, VK_D, VK_E, VK_F, VK_G, VK_H, VK_I, VK_J, VK_K, VK_L, VK_M,
    VK_N, VK_O, VK_P, VK_Q, VK_R, VK_S, VK_T, VK_U, VK_V, VK_W, VK_X, VK_Y, VK_Z,
    VK_LWIN = 91,
    VK_APPS = 93,
    VK_F1 = 112, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10, VK_F11, VK_F12,
    VK_NUMLOCK = 144,
    VK_SCROLL = 145,
    VK_OEM_1 = 186,      // ; :
    VK_OEM_PLUS = 187,   // = +
    VK_OEM_COMMA = 188,  // , <
    VK_OEM_MINUS = 189,  // - _
    VK_OEM_PERIOD = 190, // . >
    VK_OEM_2 = 191,      // / ?
    VK_OEM_3 = 192,      // ` ~
    VK_OEM_4 = 219,      // [ {
    VK_OEM_5 = 220,      // \ |
    VK_OEM_6 = 221,      // ] }
    VK_OEM_7 = 222,      // ' "
};

// Qt::Key_* to the virtual key code; 0 for keys the terminal has no use for.
int QtKeyToVk(int qtKey);

// The modifiers of a key event.
using TShiftState = uint8_t;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;
TShiftState ShiftStateFromQt(Qt::KeyboardModifiers modifiers);

// The last key byte, shown by the status line after "key=".
extern uint8_t LastKey;

// FormKeyDown's key table and chords: the key text to deliver. Sets key to 0 when the key
// is consumed and records lastKey where the table says so.
std::string KeyDownText(int& key, TShiftState shift, uint8_t& lastKey);
// FormKeyUp's function keys (nothing while Alt or Ctrl is held).
std::string FunctionKeyText(int key, TShiftState shift);
// What the screen shows for key text while offline: sequences are wrapped so they read.
std::string WrapOfflineEcho(const std::string& text);

// Delivers key text: dropped during a paste; echoed (wrapped) while offline; sent while connected.
void DeliverKeyText(const std::string& text);
// FormKeyPress after the copy-view check: one character, never wrapped.
void KeyPressChar(uint8_t c);

std::string FormatDuration(int64_t ms);
// The Ctrl+8 message.
std::string StatisticsText(const std::string& fontName, int cellWidth, int cellHeight, bool connected,
                           int64_t now, int64_t connectTime, int64_t lastRxTime, int64_t lastTxTime,
                           int64_t pasteTook);
// Label9's caption of the volume overlay.
std::string VolumeOverlayText(int volume);

void ResetKeyboardState();
