#include "vt/vtparser.h"

#include "vt/screen.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

constexpr uint8_t Esc = 0x1B;
constexpr int MaxSequence = 250; // a sequence that grows past this is given up

bool isParamByte(uint8_t b) { return (b >= '0' && b <= '9') || b == ';' || b == '?'; }

// A decimal number that must fit a signed 32-bit integer; digits past the limit are
// never multiplied in, so any length of input is safe.
bool parseInt32(std::string_view s, int& value)
{
    if (s.empty())
        return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        if (v > INT32_MAX)
            return false;
    }
    value = int(v);
    return true;
}

// Sums that a large count would push past the int range.
int clampedSum(int a, int64_t b, int lo, int hi) { return int(std::clamp<int64_t>(a + b, lo, hi)); }

} // namespace

VtParser::VtParser(Screen& screen, TerminalEvents* events) : m_screen(screen), m_events(events) {}

void VtParser::feed(uint8_t b, ByteChunk& out)
{
    if (b != Esc && !m_collecting) {
        out.data[0] = b;
        out.size = 1;
        return;
    }
    out.size = 0;
    m_collecting = true;
    collect(b, out);
}

void VtParser::accept()
{
    if (m_events)
        m_events->sequenceAccepted(TerminalEvents::Introducer::Escape, m_sequence.view().substr(1));
    m_sequence.clear();
    m_collecting = false;
}

void VtParser::reject(ByteChunk& out)
{
    if (m_events)
        m_events->sequenceRejected(TerminalEvents::Introducer::Escape, m_sequence.view().substr(1));
    out = m_sequence;
    m_sequence.clear();
    m_collecting = false;
}

// One byte of a sequence being collected (the ESC included).
void VtParser::collect(uint8_t b, ByteChunk& out)
{
    m_sequence.push(b);
    if (m_sequence.size == 1)
        return;
    if (m_sequence.size > MaxSequence) {
        reject(out);
        return;
    }
    bool known;
    if (m_sequence.data[1] == '[') {
        if (m_sequence.size == 2 || isParamByte(b))
            return;
        known = doCsi(b, m_sequence.view().substr(2, size_t(m_sequence.size - 3)));
    } else {
        // An ESC here does not restart the sequence: it is rejected with what came before.
        known = doEscape(b);
    }
    if (known)
        accept();
    else
        reject(out);
}

bool VtParser::setMode(std::string_view params, bool set)
{
    // Mouse tracking lives in the low byte, encoding in the high byte: setting one
    // replaces its whole byte, resetting clears only the mode's own nibble.
    auto mouse = [&](uint16_t bit, uint16_t byteMask, uint16_t nibbleMask) {
        m_mouseMode = set ? uint16_t((m_mouseMode & ~byteMask) | bit) : uint16_t(m_mouseMode & ~nibbleMask);
    };
    if (params == "4")
        m_screen.setInsertMode(set);
    else if (params == "?25")
        m_screen.setCursorEnabled(set);
    else if (params == "?9")
        mouse(MouseTrackX10, 0x00FF, 0x000F);
    else if (params == "?1000")
        mouse(MouseTrackNormal, 0x00FF, 0x00F0);
    else if (params == "?1006")
        mouse(MouseEncodeSgr, 0xFF00, 0x0F00);
    else if (params == "?1015")
        mouse(MouseEncodeUrxvt, 0xFF00, 0xF000);
    else if (params == "?2004")
        // Bracketed paste: bash asks for it around every prompt. A terminal may decline
        // it, and showing the request as text would shift all that readline draws after it.
        return true;
    else
        return false;
    return true;
}

void VtParser::selectGraphicRendition(std::string_view params, int count)
{
    TextAttributes& a = m_screen.attributes();
    if (count == 0)
        count = 1; // an empty parameter list means SGR 0
    for (int i = 1; i <= count; ++i) {
        const int v = nthParam(params, i);
        switch (v) {
        case 0:
            a.dim = false;
            a.reverse = false;
            a.style = 0;
            a.foreground = m_screen.defaultForeground();
            a.background = 0;
            break;
        case 1: a.style |= StyleBold; break;
        case 2: a.dim = true; break;
        case 4: a.style |= StyleUnderline; break;
        case 7: a.reverse = true; break;
        case 39: a.foreground = m_screen.defaultForeground(); break;
        case 49: a.background = 0; break;
        default:
            if (v >= 30 && v <= 37)
                a.foreground = v - 30;
            else if (v >= 40 && v <= 47)
                a.background = v - 40;
            // anything else is ignored; nothing clears bold, underline, dim or reverse alone
        }
    }
}

// Carries out a complete CSI sequence; false when it is not one we know.
bool VtParser::doCsi(uint8_t final, std::string_view params)
{
    int n = 0;
    switch (final) {
    case '@': case 'A': case 'B': case 'C': case 'D': case 'L': case 'M': case 'P': case 'X':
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
        // Targets are clamped here: cursorTo reads -1 as "leave unchanged".
        if (row < top)
            s.cursorTo(-1, clampedSum(row, -int64_t(n), 1, ScreenRows));
        else
            s.cursorTo(-1, std::max(clampedSum(row, -int64_t(n), 1, ScreenRows), top));
        return true;
    case 'B': // CUD -- down, stopping at the bottom margin unless already below it
        if (row > bottom)
            s.cursorTo(-1, clampedSum(row, n, 1, ScreenRows));
        else
            s.cursorTo(-1, std::min(clampedSum(row, n, 1, ScreenRows), bottom));
        return true;
    case 'C': // CUF -- forward
        s.cursorTo(clampedSum(column, n, 1, ScreenColumns), -1);
        return true;
    case 'D': // CUB -- back
        s.cursorTo(clampedSum(column, -int64_t(n), 1, ScreenColumns), -1);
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
    case 'X': // ECH -- erase characters
        s.clearCells(column, row, clampedSum(column, int64_t(n) - 1, 1, ScreenColumns), row);
        return true;
    case 'h': // SM -- set mode
        return setMode(params, true);
    case 'l': // RM -- reset mode
        return setMode(params, false);
    case 'm': { // SGR -- attributes
        const int count = paramCount(params);
        if (count < 0)
            return false;
        selectGraphicRendition(params, count);
        return true;
    }
    case 'n': { // DSR -- only the cursor position report
        if (!singleParam(params, n) || n != 6)
            return false;
        char report[32];
        const int len = snprintf(report, sizeof report, "\x1b[%d;%dR", row, column);
        if (m_events)
            m_events->reply(std::string_view(report, size_t(len)));
        return true;
    }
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
    }
    return false;
}

// Carries out ESC and one byte; false when it is not one we know.
bool VtParser::doEscape(uint8_t b)
{
    Screen& s = m_screen;
    const int row = s.cursor().row;
    const int top = s.scrollRegion().top;
    const int bottom = s.scrollRegion().bottom;
    switch (b) {
    case '7': { // DECSC -- save cursor and attributes
        const TextAttributes& a = s.attributes();
        m_savedCursor = {true, s.cursor().column, row, a.foreground, a.background, a.style, a.dim, a.reverse};
        return true;
    }
    case '8': // DECRC -- restore; a save is restored at most once
        if (m_savedCursor.saved) {
            s.cursorTo(m_savedCursor.column, m_savedCursor.row);
            TextAttributes& a = s.attributes();
            a.foreground = m_savedCursor.foreground;
            a.background = m_savedCursor.background;
            a.style = m_savedCursor.style;
            a.dim = m_savedCursor.dim;
            a.reverse = m_savedCursor.reverse;
            m_savedCursor.saved = false;
        }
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
    }
    return false;
}

int paramCount(std::string_view params)
{
    if (params.empty())
        return 0;
    int count = 1;
    for (char c : params) {
        if (c == ';')
            ++count;
        else if (c < '0' || c > '9')
            return -1;
    }
    return count;
}

int nthParam(std::string_view params, int n)
{
    if (n < 1)
        return 0;
    size_t start = 0;
    for (int i = 1; i < n; ++i) {
        const size_t semi = params.find(';', start);
        if (semi == std::string_view::npos)
            return 0;
        start = semi + 1;
    }
    const size_t end = params.find(';', start);
    const std::string_view field = params.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    int value = 0;
    return parseInt32(field, value) ? value : 0;
}

bool singleParam(std::string_view params, int& value)
{
    value = 0;
    if (params.empty())
        return true;
    return parseInt32(params, value);
}
