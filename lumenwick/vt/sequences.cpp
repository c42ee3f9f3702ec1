// What each escape sequence does: the modes, the saved cursor, and the CSI and ESC
// sequences we know, one case each with its mnemonic. vtparser.cpp reads the bytes into
// sequences; this carries them out.
#include "vt/vtparser.h"

#include "vt/sgr.h"

#include <algorithm>
#include <cstdio>

namespace {

// Sums that a large count would push past the int range.
int clampedSum(int a, int64_t b, int lo, int hi) { return int(std::clamp<int64_t>(a + b, lo, hi)); }

} // namespace

// ---------------------------------------------------------------------------
// Modes

int VtParser::privateModeValue(int mode) const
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
bool VtParser::setMode(bool isPrivate, int mode, bool set)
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
            saveCursor(m_alternateCursor);
            s.setAlternateScreen(true);
            s.clearScreen();
        } else {
            // Leaving restores the cursor even from the main screen, and the save stays:
            // curses programs end with rmcup after they have left the alternate screen
            // once already, and expect the cursor back where they began.
            s.setAlternateScreen(false);
            restoreCursor(m_alternateCursor, false);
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
bool VtParser::setModes(bool isPrivate, std::string_view params, bool set)
{
    const int count = paramCount(params);
    bool known = false;
    for (int i = 1; i <= count; ++i)
        known |= setMode(isPrivate, nthParam(params, i), set);
    return known;
}

// XTSAVE and XTRESTORE (CSI ? ... s, CSI ? ... r): the modes named, those that keep a
// state; the others are ignored. A restore sets a mode only if it was saved.
bool VtParser::savePrivateModes(std::string_view params, bool restore)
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

// ---------------------------------------------------------------------------
// Cursor, attributes and character sets saved together

void VtParser::saveCursor(SavedCursor& slot) const
{
    slot = {true, m_screen.cursor(), m_screen.attributes(), m_screen.characterSets()};
}

void VtParser::restoreCursor(SavedCursor& slot, bool once)
{
    if (!slot.saved)
        return;
    m_screen.cursorTo(slot.cursor.column, slot.cursor.row);
    m_screen.attributes() = slot.attributes;
    m_screen.setCharacterSets(slot.charsets);
    slot.saved = !once;
}

// DECSTR: the modes a program may have left behind, back to their defaults; the screen,
// the cursor's place, the tab stops and the mouse stay.
void VtParser::softReset()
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

// ---------------------------------------------------------------------------
// Sequences

// Carries out a complete CSI sequence; false when it is not one we know.
bool VtParser::doCsi(std::string_view params, std::string_view intermediates, uint8_t final)
{
    if (!params.empty() && params[0] >= '<' && params[0] <= '?')
        return intermediates.empty() && doPrivateCsi(params[0], params.substr(1), final);
    if (!intermediates.empty()) {
        int n = 0;
        if (intermediates == " " && final == 'q') // DECSCUSR -- cursor style: the window draws its own
            return singleParam(params, n);
        if (intermediates == "!" && final == 'p') { // DECSTR -- soft reset
            if (!params.empty())
                return false;
            softReset();
            return true;
        }
        // vim's probe at start-up; terminals that do not know it stay silent, and so do we.
        if (intermediates == "%" && final == 'm')
            return singleParam(params, n);
        return false;
    }

    int n = 0;
    switch (final) {
    case '@': case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': case 'L': case 'M':
    case 'P': case 'S': case 'T': case 'X': case 'Z': case '`': case 'b': case 'd':
        // a count: a bad number rejects, 0 means 1
        if (!singleParam(params, n))
            return false;
        if (n == 0)
            n = 1;
        break;
    }

    Screen& s = m_screen;
    const int column = s.cursor().column;
    const int row = s.cursor().row;
    const int top = s.scrollRegion().top;
    const int bottom = s.scrollRegion().bottom;

    switch (final) {
    case '@': { // ICH -- insert blank cells; past the row's end further shifts change nothing
        const int times = std::min(n, ScreenColumns + 1 - std::min(column, ScreenColumns));
        for (int i = 0; i < times; ++i)
            s.shiftCells(column, ScreenColumns, row, ShiftDirection::Right);
        return true;
    }
    case 'A': // CUU -- up, stopping at the top margin unless already above it
    case 'F': // CPL -- up, to the first column
        // Targets are clamped here: cursorTo reads -1 as "leave unchanged".
        if (row < top)
            s.cursorTo(-1, clampedSum(row, -int64_t(n), 1, ScreenRows));
        else
            s.cursorTo(-1, std::max(clampedSum(row, -int64_t(n), 1, ScreenRows), top));
        if (final == 'F')
            s.cursorTo(1, -1);
        return true;
    case 'B': // CUD -- down, stopping at the bottom margin unless already below it
    case 'E': // CNL -- down, to the first column
        if (row > bottom)
            s.cursorTo(-1, clampedSum(row, n, 1, ScreenRows));
        else
            s.cursorTo(-1, std::min(clampedSum(row, n, 1, ScreenRows), bottom));
        if (final == 'E')
            s.cursorTo(1, -1);
        return true;
    case 'C': // CUF -- forward
        s.cursorTo(clampedSum(column, n, 1, ScreenColumns), -1);
        return true;
    case 'D': // CUB -- back
        s.cursorTo(clampedSum(column, -int64_t(n), 1, ScreenColumns), -1);
        return true;
    case 'G': // CHA -- to a column
    case '`': // HPA -- the same
        s.cursorTo(n, -1);
        return true;
    case 'd': // VPA -- to a row, the region plays no part
        s.cursorTo(-1, n);
        return true;
    case 'H':
    case 'f': { // CUP -- absolute, the region plays no part
        const int count = paramCount(params);
        if (count == 0)
            s.cursorTo(1, 1);
        else if (count == 1)
            s.cursorTo(1, std::max(nthParam(params, 1), 1));
        else if (count == 2)
            s.cursorTo(std::max(nthParam(params, 2), 1), std::max(nthParam(params, 1), 1));
        else
            return false;
        return true;
    }
    case 'J': // ED -- erase in display
        if (!singleParam(params, n))
            return false;
        if (n == 0) {
            s.clearCells(column, row, ScreenColumns, row);
            if (row < ScreenRows)
                s.clearCells(1, row + 1, ScreenColumns, ScreenRows);
        } else if (n == 1) {
            if (row > 1)
                s.clearCells(1, 1, ScreenColumns, row - 1);
            s.clearCells(1, row, column, row);
        } else if (n == 2) {
            s.clearScreen();
        } else if (n != 3) { // 3, the lines scrolled off: there is no such history to erase
            return false;
        }
        return true;
    case 'K': // EL -- erase in line
        if (!singleParam(params, n))
            return false;
        if (n == 0)
            s.clearCells(column, row, ScreenColumns, row);
        else if (n == 1)
            s.clearCells(1, row, column, row);
        else if (n == 2)
            s.clearCells(1, row, ScreenColumns, row);
        else
            return false;
        return true;
    case 'L': // IL -- insert lines
    case 'M': // DL -- delete lines
        if (row >= top && row <= bottom) {
            const int times = std::min(n, bottom - row + 1);
            for (int i = 0; i < times; ++i)
                s.scrollRows(1, row, ScreenColumns, bottom, final == 'L' ? ScrollDirection::Down : ScrollDirection::Up);
        }
        return true;
    case 'P': { // DCH -- delete characters
        const int times = std::min(n, ScreenColumns + 1 - std::min(column, ScreenColumns));
        for (int i = 0; i < times; ++i)
            s.shiftCells(column, ScreenColumns, row, ShiftDirection::Left);
        return true;
    }
    case 'S': // SU -- the region's content up, the cursor stays
    case 'T': { // SD -- down
        const int times = std::min(n, bottom - top + 1);
        for (int i = 0; i < times; ++i)
            s.scrollRows(1, top, ScreenColumns, bottom, final == 'S' ? ScrollDirection::Up : ScrollDirection::Down);
        return true;
    }
    case 'X': // ECH -- erase characters
        s.clearCells(column, row, clampedSum(column, int64_t(n) - 1, 1, ScreenColumns), row);
        return true;
    case 'Z': { // CBT -- back to the previous tab stop, n times
        int to = std::min(column, ScreenColumns);
        for (int i = 0; i < n && to > 1; ++i)
            to = s.tabStopBefore(to);
        s.cursorTo(to, -1);
        return true;
    }
    case 'b': // REP -- the last character again
        s.repeatLastCharacter(n);
        return true;
    case 'c': // DA -- primary device attributes: a VT102
        if (!singleParam(params, n) || n != 0)
            return false;
        if (m_events)
            m_events->reply("\x1b[?6c");
        return true;
    case 'g': // TBC -- clear the tab stop here, or all of them
        if (!singleParam(params, n))
            return false;
        if (n == 0)
            s.clearTabStop(std::min(column, ScreenColumns));
        else if (n == 3)
            s.clearAllTabStops();
        else
            return false;
        return true;
    case 'h': // SM -- set mode
        return setModes(false, params, true);
    case 'l': // RM -- reset mode
        return setModes(false, params, false);
    case 'm': // SGR -- attributes
        return selectGraphicRendition(s.attributes(), params, s.defaultForeground());
    case 'n': // DSR -- status (5: all is well) and the cursor position report (6)
        if (!singleParam(params, n))
            return false;
        if (n == 5) {
            if (m_events)
                m_events->reply("\x1b[0n");
            return true;
        }
        if (n == 6) {
            char report[32];
            const int len = snprintf(report, sizeof report, "\x1b[%d;%dR", row, column);
            if (m_events)
                m_events->reply(std::string_view(report, size_t(len)));
            return true;
        }
        return false;
    case 'r': { // DECSTBM -- margins; homes the cursor even when they are refused
        const int count = paramCount(params);
        ScrollRegion& region = s.scrollRegion();
        if (count == 0) {
            region = ScrollRegion();
        } else if (count == 2) {
            const int t = std::max(nthParam(params, 1), 1);
            const int b = std::min(nthParam(params, 2), ScreenRows);
            if (t < b) {
                region.top = t;
                region.bottom = b;
            }
        } else {
            return false;
        }
        s.cursorTo(1, 1);
        return true;
    }
    case 't': // window operations: there is no window to move, size or name
        return paramCount(params) >= 0;
    }
    return false;
}

// CSI sequences with a private marker (< = > ?) as their first parameter byte.
bool VtParser::doPrivateCsi(char marker, std::string_view params, uint8_t final)
{
    if (marker == '?') {
        switch (final) {
        case 'h': return setModes(true, params, true);  // DECSET
        case 'l': return setModes(true, params, false); // DECRST
        case 's': return savePrivateModes(params, false);
        case 'r': return savePrivateModes(params, true);
        case 'c': // the Linux console's cursor shape: the window draws its own
        case 'm': // a query of the key modifier settings, which we do not keep
            return paramCount(params) >= 0;
        }
        return false;
    }
    if (marker == '>' && (final == 'c' || final == 'm')) // DA2, modifier-key settings
        return paramCount(params) >= 0;
    if (marker == '=' && final == 'c') // DA3
        return paramCount(params) >= 0;
    return false;
}

// Carries out ESC, its intermediate bytes and a final byte; false when it is not one we know.
bool VtParser::doEscape(std::string_view intermediates, uint8_t final)
{
    Screen& s = m_screen;
    if (!intermediates.empty()) {
        if (intermediates[0] == '(' || intermediates[0] == ')') {
            // SCS -- G0 or G1: the DEC special graphics set, or ASCII for any other
            CharacterSets sets = s.characterSets();
            const CharacterSet set =
                intermediates.size() == 1 && final == '0' ? CharacterSet::DecGraphics : CharacterSet::Ascii;
            (intermediates[0] == '(' ? sets.g0 : sets.g1) = set;
            s.setCharacterSets(sets);
            return true;
        }
        // S7C1T -- replies in 7-bit codes, the only ones we send
        return intermediates == " " && final == 'F';
    }
    const int row = s.cursor().row;
    const int top = s.scrollRegion().top;
    const int bottom = s.scrollRegion().bottom;
    switch (final) {
    case '7': // DECSC -- save cursor, attributes and character sets
        saveCursor(m_savedCursor);
        return true;
    case '8': // DECRC -- restore them; a save is restored at most once
        restoreCursor(m_savedCursor, true);
        return true;
    // IND, NEL and RI compare with the margins only: below the region, IND still scrolls it.
    case 'D': // IND -- index
        if (row < bottom)
            s.cursorTo(-1, row + 1);
        else
            s.scrollRows(1, top, ScreenColumns, bottom, ScrollDirection::Up);
        return true;
    case 'E': // NEL -- next line
        if (row < bottom) {
            s.cursorTo(1, row + 1);
        } else {
            s.scrollRows(1, top, ScreenColumns, bottom, ScrollDirection::Up);
            s.cursorTo(1, -1);
        }
        return true;
    case 'M': // RI -- reverse index
        if (row > top)
            s.cursorTo(-1, row - 1);
        else
            s.scrollRows(1, top, ScreenColumns, bottom, ScrollDirection::Down);
        return true;
    case 'H': // HTS -- a tab stop here
        s.setTabStop(std::min(s.cursor().column, ScreenColumns));
        return true;
    case '=': // DECKPAM -- application keypad
    case '>': // DECKPNM -- numeric keypad
        m_keyModes.applicationKeypad = final == '=';
        return true;
    case '\\': // ST with no string before it: nothing to end
    case '<':  // leave VT52 mode, which we are never in
        return true;
    }
    return false;
}
