// The modes a device sets by number, saves and resets: those of the screen are set on it,
// the others kept for the user's input to follow.
#include "vt/terminalmodes.h"

#include "vt/csiparams.h"

#include <iterator>

void TerminalModes::reset()
{
    m_mouseMode = 0;
    m_keyModes = KeyModes();
    m_focusReports = false;
    m_savedModeCount = 0;
}

int TerminalModes::privateModeValue(int mode) const
{
    const Screen& s = m_screen;
    switch (mode) {
    case 1: return m_keyModes.applicationCursorKeys;
    case 7: return s.autowrap();
    case 9: return (m_mouseMode & 0x00FF) == MouseTrackX10;
    case 25: return s.cursorEnabled();
    case 47:
    case 1047:
    case 1049: return s.alternateScreen();
    case 1000:
    case 1002:
    case 1003: return (m_mouseMode & 0x00FF) == MouseTrackNormal;
    case 1004: return m_focusReports;
    case 1006: return (m_mouseMode & 0xFF00) == MouseEncodeSgr;
    case 1015: return (m_mouseMode & 0xFF00) == MouseEncodeUrxvt;
    }
    return -1;
}

// One mode; false when it is not one we know.
bool TerminalModes::setMode(bool isPrivate, int mode, bool set)
{
    Screen& s = m_screen;
    if (!isPrivate) {
        if (mode != 4)
            return false;
        s.setInsertMode(set); // IRM
        return true;
    }
    // Mouse tracking lives in the low byte, encoding in the high byte: setting one
    // replaces its whole byte, resetting clears only the mode's own nibble.
    auto mouse = [&](uint16_t bit, uint16_t byteMask, uint16_t nibbleMask) {
        m_mouseMode = set ? uint16_t((m_mouseMode & ~byteMask) | bit) : uint16_t(m_mouseMode & ~nibbleMask);
    };
    switch (mode) {
    case 1: m_keyModes.applicationCursorKeys = set; break; // DECCKM
    case 7: s.setAutowrap(set); break;                     // DECAWM
    case 9: mouse(MouseTrackX10, 0x00FF, 0x000F); break;
    case 12: break; // cursor blink: the window's cursor blinks as it does
    case 25: s.setCursorEnabled(set); break;               // DECTCEM
    case 47: s.setAlternateScreen(set); break;
    case 1047: // the alternate screen, cleared as it is left
        if (!set && s.alternateScreen())
            s.clearScreen();
        s.setAlternateScreen(set);
        break;
    case 1049: // the alternate screen, cleared as it is entered, with the cursor saved
        if (set) {
            m_alternateCursor.save(s);
            s.setAlternateScreen(true);
            s.clearScreen();
        } else {
            // Leaving restores the cursor even from the main screen, and the save stays:
            // curses programs end with rmcup after they have left the alternate screen
            // once already, and expect the cursor back where they began.
            s.setAlternateScreen(false);
            m_alternateCursor.restore(s, false);
        }
        break;
    case 1000:
    // Button-event and any-event tracking are answered as normal tracking: presses and
    // releases, which is all the window reports; a program that asked for motion still
    // gets its clicks.
    case 1002:
    case 1003: mouse(MouseTrackNormal, 0x00FF, 0x00F0); break;
    case 1004: m_focusReports = set; break;
    case 1006: mouse(MouseEncodeSgr, 0xFF00, 0x0F00); break;
    case 1015: mouse(MouseEncodeUrxvt, 0xFF00, 0xF000); break;
    case 2004:
        // Bracketed paste: bash asks for it around every prompt. A terminal may decline
        // it, and showing the request as text would shift all that readline draws after it.
        break;
    default: return false;
    }
    return true;
}

// SM, RM, DECSET, DECRST: several modes at once. Those we know are carried out and the
// others ignored, as a terminal must when a program asks for a list (ESC[?1006;1000h)
// of which it lacks one; a sequence of nothing but unknown modes, a typo more likely
// than a list, is shown.
bool TerminalModes::setModes(bool isPrivate, std::string_view params, bool set)
{
    const int count = paramCount(params);
    bool known = false;
    for (int i = 1; i <= count; ++i)
        known |= setMode(isPrivate, nthParam(params, i), set);
    return known;
}

// XTSAVE and XTRESTORE (CSI ? ... s, CSI ? ... r): the modes named, those that keep a
// state; the others are ignored. A restore sets a mode only if it was saved.
bool TerminalModes::savePrivateModes(std::string_view params, bool restore)
{
    const int count = paramCount(params);
    if (count <= 0)
        return false;
    for (int i = 1; i <= count; ++i) {
        const int mode = nthParam(params, i);
        int slot = 0;
        while (slot < m_savedModeCount && m_savedModes[slot].mode != mode)
            ++slot;
        if (restore) {
            if (slot < m_savedModeCount)
                setMode(true, mode, m_savedModes[slot].value);
            continue;
        }
        const int value = privateModeValue(mode);
        if (value < 0)
            continue;
        if (slot == m_savedModeCount) {
            if (slot == int(std::size(m_savedModes)))
                continue;
            ++m_savedModeCount;
        }
        m_savedModes[slot] = {mode, value == 1};
    }
    return true;
}

// The screen, the cursor's place, the tab stops and the mouse stay.
void TerminalModes::softReset()
{
    Screen& s = m_screen;
    s.setCursorEnabled(true);
    s.setInsertMode(false);
    s.setAutowrap(true);
    s.setCharacterSets(CharacterSets());
    s.scrollRegion() = ScrollRegion();
    s.attributes() = TextAttributes();
    s.attributes().foreground = s.defaultForeground();
    m_keyModes = KeyModes();
}
