// What each escape sequence does: the CSI and ESC sequences we know, one case each with
// its mnemonic. vtparser.cpp reads the bytes into sequences; this carries them out, the
// modes through TerminalModes.
#include "vt/vtparser.h"

#include "vt/csiparams.h"
#include "vt/sgr.h"

#include <algorithm>
#include <cstdio>

namespace {

// Sums that a large count would push past the int range.
int clampedSum(int a, int64_t b, int lo, int hi) { return int(std::clamp<int64_t>(a + b, lo, hi)); }

} // namespace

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
            m_modes.softReset();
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
            s.eraseDisplay();
        } else if (n == 3) { // the lines scrolled off
            s.clearHistory();
        } else {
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
            to = s.tabStops().before(to);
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
            s.tabStops().clear(std::min(column, ScreenColumns));
        else if (n == 3)
            s.tabStops().clearAll();
        else
            return false;
        return true;
    case 'h': // SM -- set mode
        return m_modes.setModes(false, params, true);
    case 'l': // RM -- reset mode
        return m_modes.setModes(false, params, false);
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
        case 'h': return m_modes.setModes(true, params, true);  // DECSET
        case 'l': return m_modes.setModes(true, params, false); // DECRST
        case 's': return m_modes.savePrivateModes(params, false);
        case 'r': return m_modes.savePrivateModes(params, true);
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
        m_savedCursor.save(s);
        return true;
    case '8': // DECRC -- restore them; a save is restored at most once
        m_savedCursor.restore(s, true);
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
        s.tabStops().set(std::min(s.cursor().column, ScreenColumns));
        return true;
    case '=': // DECKPAM -- application keypad
    case '>': // DECKPNM -- numeric keypad
        m_modes.setApplicationKeypad(final == '=');
        return true;
    case '\\': // ST with no string before it: nothing to end
    case '<':  // leave VT52 mode, which we are never in
        return true;
    }
    return false;
}
