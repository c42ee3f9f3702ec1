#include "vt/vtinterp.h"

#include "serial/serial.h"
#include "shell/clock.h"
#include "utilities/diagnostics.h"
#include "utilities/paste.h"
#include "vt/screen.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

TSavedCursor SavedCursor;
uint16_t MouseMode = 0;
int64_t LastVtTime = 0;
bool InSequence = false;
TByteStr VtSequence;

namespace {

constexpr uint8_t Esc = 0x1B;
constexpr int MaxSequence = 250; // a sequence that grows past this is given up

bool IsParamByte(uint8_t b) { return (b >= '0' && b <= '9') || b == ';' || b == '?'; }

// A decimal number that must fit a signed 32-bit integer; digits past the limit are
// never multiplied in, so any length of input is safe.
bool ParseInt32(std::string_view s, int& value)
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
int ClampedSum(int a, int64_t b, int lo, int hi) { return int(std::clamp<int64_t>(a + b, lo, hi)); }

void AcceptSequence()
{
    DiagPass("<ESC>", VtSequence.data + 1, VtSequence.len - 1);
    VtSequence.clear();
    InSequence = false;
    LastVtTime = NowMs();
}

void RejectSequence(TByteStr& out)
{
    DiagFail("<ESC>", VtSequence.data + 1, VtSequence.len - 1);
    out = VtSequence;
    VtSequence.clear();
    InSequence = false;
}

void SetMouseMode(std::string_view mode, bool set)
{
    // Tracking lives in the low byte, encoding in the high byte: setting one replaces its
    // whole byte, resetting clears only the mode's own nibble.
    if (mode == "?9")
        MouseMode = set ? uint16_t((MouseMode & 0xFF00) | 0x0001) : uint16_t(MouseMode & ~0x000F);
    else if (mode == "?1000")
        MouseMode = set ? uint16_t((MouseMode & 0xFF00) | 0x0010) : uint16_t(MouseMode & ~0x00F0);
    else if (mode == "?1006")
        MouseMode = set ? uint16_t((MouseMode & 0x00FF) | 0x0100) : uint16_t(MouseMode & ~0x0F00);
    else if (mode == "?1015")
        MouseMode = set ? uint16_t((MouseMode & 0x00FF) | 0x1000) : uint16_t(MouseMode & ~0xF000);
}

bool SetMode(std::string_view text, bool set)
{
    if (text == "4")
        InsertMode = set;
    else if (text == "?25")
        CursorEnabled = set;
    else if (text == "?9" || text == "?1000" || text == "?1006" || text == "?1015")
        SetMouseMode(text, set);
    else
        return false;
    return true;
}

void SelectGraphicRendition(std::string_view text, int count)
{
    if (count == 0)
        count = 1; // an empty text means SGR 0
    for (int i = 1; i <= count; ++i) {
        int v = NthParam(text, i);
        switch (v) {
        case 0:
            TextAttributes.Dim = false;
            TextAttributes.Reverse = false;
            TextAttributes.Style = 0;
            TextAttributes.Foreground = DefaultForeground;
            TextAttributes.Background = 0;
            break;
        case 1: TextAttributes.Style |= StyleBold; break;
        case 2: TextAttributes.Dim = true; break;
        case 4: TextAttributes.Style |= StyleUnderline; break;
        case 7: TextAttributes.Reverse = true; break;
        case 39: TextAttributes.Foreground = DefaultForeground; break;
        case 49: TextAttributes.Background = 0; break;
        default:
            if (v >= 30 && v <= 37)
                TextAttributes.Foreground = v - 30;
            else if (v >= 40 && v <= 47)
                TextAttributes.Background = v - 40;
            // anything else is ignored; nothing clears bold, underline, dim or reverse alone
        }
    }
}

void SendCursorReport()
{
    if (PastePos != 0 || LinkState != Connected)
        return;
    char report[32];
    int len = snprintf(report, sizeof report, "\x1b[%d;%dR", Cursor.Row, Cursor.Column);
    SerialWrite(reinterpret_cast<const uint8_t*>(report), len);
}

// Carries out a complete CSI sequence; false when it is not one we know.
bool DoCsi(uint8_t final, std::string_view text)
{
    int n = 0;
    switch (final) {
    case '@': case 'A': case 'B': case 'C': case 'D': case 'L': case 'M': case 'P': case 'X':
        // a count: a bad number rejects, 0 means 1
        if (!SingleParam(text, n))
            return false;
        if (n == 0)
            n = 1;
        break;
    }

    const int column = Cursor.Column;
    const int row = Cursor.Row;
    const int top = ScrollRegion.Top;
    const int bottom = ScrollRegion.Bottom;

    switch (final) {
    case '@': { // ICH -- insert blank cells; past the row's end further shifts change nothing
        int times = std::min(n, 81 - std::min(column, 80));
        for (int i = 0; i < times; ++i)
            ShiftCells(column, 80, row, +1);
        return true;
    }
    case 'A': // CUU -- up, stopping at the top margin unless already above it
        // Targets are clamped here: CursorTo reads -1 as "leave unchanged".
        if (row < top)
            CursorTo(-1, ClampedSum(row, -int64_t(n), 1, 24));
        else
            CursorTo(-1, std::max(ClampedSum(row, -int64_t(n), 1, 24), top));
        return true;
    case 'B': // CUD -- down, stopping at the bottom margin unless already below it
        if (row > bottom)
            CursorTo(-1, ClampedSum(row, n, 1, 24));
        else
            CursorTo(-1, std::min(ClampedSum(row, n, 1, 24), bottom));
        return true;
    case 'C': // CUF
        CursorTo(ClampedSum(column, n, 1, 80), -1);
        return true;
    case 'D': // CUB
        CursorTo(ClampedSum(column, -int64_t(n), 1, 80), -1);
        return true;
    case 'H':
    case 'f': { // CUP -- absolute, the region plays no part
        int count = ParamCount(text);
        if (count == 0) {
            CursorTo(1, 1);
        } else if (count == 1) {
            CursorTo(1, std::max(NthParam(text, 1), 1));
        } else if (count == 2) {
            CursorTo(std::max(NthParam(text, 2), 1), std::max(NthParam(text, 1), 1));
        } else {
            return false;
        }
        return true;
    }
    case 'J': // ED
        if (!SingleParam(text, n))
            return false;
        if (n == 0) {
            ClearCells(column, row, 80, row);
            if (row < 24)
                ClearCells(1, row + 1, 80, 24);
        } else if (n == 1) {
            if (row > 1)
                ClearCells(1, 1, 80, row - 1);
            ClearCells(1, row, column, row);
        } else if (n == 2) {
            ClearCells(1, 1, 80, 24);
        } else {
            return false;
        }
        return true;
    case 'K': // EL
        if (!SingleParam(text, n))
            return false;
        if (n == 0)
            ClearCells(column, row, 80, row);
        else if (n == 1)
            ClearCells(1, row, column, row);
        else if (n == 2)
            ClearCells(1, row, 80, row);
        else
            return false;
        return true;
    case 'L': // IL
    case 'M': // DL
        if (row >= top && row <= bottom) {
            int times = std::min(n, bottom - row + 1);
            for (int i = 0; i < times; ++i)
                ScrollRows(1, row, 80, bottom, final == 'L' ? -1 : +1);
        }
        return true;
    case 'P': { // DCH
        int times = std::min(n, 81 - std::min(column, 80));
        for (int i = 0; i < times; ++i)
            ShiftCells(column, 80, row, -1);
        return true;
    }
    case 'X': // ECH
        ClearCells(column, row, ClampedSum(column, int64_t(n) - 1, 1, 80), row);
        return true;
    case 'h': // SM
        return SetMode(text, true);
    case 'l': // RM
        return SetMode(text, false);
    case 'm': { // SGR
        int count = ParamCount(text);
        if (count < 0)
            return false;
        SelectGraphicRendition(text, count);
        return true;
    }
    case 'n': // DSR -- only the cursor position report
        if (!SingleParam(text, n) || n != 6)
            return false;
        SendCursorReport();
        return true;
    case 'r': { // DECSTBM -- homes the cursor even when the margins are refused
        int count = ParamCount(text);
        if (count == 0) {
            ScrollRegion.Top = 1;
            ScrollRegion.Bottom = 24;
        } else if (count == 2) {
            int t = std::max(NthParam(text, 1), 1);
            int b = std::min(NthParam(text, 2), 24);
            if (t < b) {
                ScrollRegion.Top = t;
                ScrollRegion.Bottom = b;
            }
        } else {
            return false;
        }
        CursorTo(1, 1);
        return true;
    }
    }
    return false;
}

// Carries out ESC and one byte; false when it is not one we know.
bool DoEsc(uint8_t b)
{
    const int row = Cursor.Row;
    const int top = ScrollRegion.Top;
    const int bottom = ScrollRegion.Bottom;
    switch (b) {
    case '7': // DECSC
        SavedCursor.Column = Cursor.Column;
        SavedCursor.Row = Cursor.Row;
        SavedCursor.Foreground = TextAttributes.Foreground;
        SavedCursor.Background = TextAttributes.Background;
        SavedCursor.Style = TextAttributes.Style;
        SavedCursor.Dim = TextAttributes.Dim;
        SavedCursor.Reverse = TextAttributes.Reverse;
        return true;
    case '8': // DECRC -- a save is restored at most once
        if (SavedCursor.Column > 0 && SavedCursor.Row > 0) {
            CursorTo(SavedCursor.Column, SavedCursor.Row);
            TextAttributes.Foreground = SavedCursor.Foreground;
            TextAttributes.Background = SavedCursor.Background;
            TextAttributes.Style = SavedCursor.Style;
            TextAttributes.Dim = SavedCursor.Dim;
            TextAttributes.Reverse = SavedCursor.Reverse;
            SavedCursor.Column = -1;
            SavedCursor.Row = -1;
        }
        return true;
    // IND, NEL and RI compare with the margins only: below the region, IND still scrolls it.
    case 'D': // IND
        if (row < bottom)
            CursorTo(-1, row + 1);
        else
            ScrollRows(1, top, 80, bottom, +1);
        return true;
    case 'E': // NEL
        if (row < bottom) {
            CursorTo(1, row + 1);
        } else {
            ScrollRows(1, top, 80, bottom, +1);
            CursorTo(1, -1);
        }
        return true;
    case 'M': // RI
        if (row > top)
            CursorTo(-1, row - 1);
        else
            ScrollRows(1, top, 80, bottom, -1);
        return true;
    }
    return false;
}

// One byte of a sequence being collected (the ESC included).
void CollectByte(uint8_t b, TByteStr& out)
{
    VtSequence.push(b);
    if (VtSequence.len == 1)
        return;
    if (VtSequence.len > MaxSequence) {
        RejectSequence(out);
        return;
    }
    bool known;
    if (VtSequence.data[1] == '[') {
        if (VtSequence.len == 2 || IsParamByte(b))
            return;
        std::string_view text(reinterpret_cast<const char*>(VtSequence.data) + 2, size_t(VtSequence.len - 3));
        known = DoCsi(b, text);
    } else {
        // An ESC here does not restart the sequence: it is rejected with what came before.
        known = DoEsc(b);
    }
    if (known)
        AcceptSequence();
    else
        RejectSequence(out);
}

} // namespace

void VtInterpret(uint8_t b, TByteStr& out)
{
    if (b != Esc && !InSequence) {
        out.data[0] = b;
        out.len = 1;
        return;
    }
    out.len = 0;
    InSequence = true;
    CollectByte(b, out);
}

int ParamCount(std::string_view text)
{
    if (text.empty())
        return 0;
    int count = 1;
    for (char c : text) {
        if (c == ';')
            ++count;
        else if (c < '0' || c > '9')
            return -1;
    }
    return count;
}

int NthParam(std::string_view text, int n)
{
    if (n < 1)
        return 0;
    size_t start = 0;
    for (int i = 1; i < n; ++i) {
        size_t semi = text.find(';', start);
        if (semi == std::string_view::npos)
            return 0;
        start = semi + 1;
    }
    size_t end = text.find(';', start);
    std::string_view field = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    int value = 0;
    return ParseInt32(field, value) ? value : 0;
}

bool SingleParam(std::string_view text, int& value)
{
    value = 0;
    if (text.empty())
        return true;
    return ParseInt32(text, value);
}

void ResetVtState()
{
    SavedCursor = TSavedCursor();
    MouseMode = 0;
    LastVtTime = 0;
    InSequence = false;
    VtSequence.clear();
}
