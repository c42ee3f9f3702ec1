/*
 * Picks drawing commands out of a byte stream. A DLE opens a command, its bytes gather in
 * GfxCommand up to a CR, and RunGfxCommand then splits the text, parses the numbers and calls the
 * drawing functions. Other bytes pass to out one at a time, and a rejected command goes there
 * whole, DLE included. The state lives in globals between calls, so a command may arrive in
 * pieces.
 */
#include "graphics/gfxinterp.h"

#include "graphics/drawing.h"
#include "serial/serial.h"
#include "utilities/diagnostics.h"
#include "utilities/paste.h"

#include <cstdio>
#include <string>

bool GfxActive = false;
TByteStr GfxCommand;
bool GfxSkipLineFeed = false;

static constexpr uint8_t DLE = 0x10;
static constexpr uint8_t LF = 0x0A;
static constexpr uint8_t CR = 0x0D;
static constexpr uint8_t TAB = 0x09;
// Counts the DLE and the CR. The 251st byte rejects the command even if it is the CR, so 250 bytes
// is the longest that can run.
static constexpr int CommandLimit = 251;

void ResetGfxState()
{
    GfxActive = false;
    GfxCommand.clear();
    GfxSkipLineFeed = false;
}

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal number text: [sign] digits [. digits] [e|E [sign] digits], with at least one
// digit before or after the full stop ("5." and ".5" both count). The value is cut
// toward zero and held to the 32-bit range, worked out on the digits themselves so that
// neither the locale nor floating-point rounding has a say.
bool ParseGfxNumber(std::string_view text, int32_t& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::string digits; // integer and fraction digits together
    int64_t fractionDigits = 0;
    while (i < text.size() && IsDigit(text[i]))
        digits += text[i++];
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            digits += text[i++];
            ++fractionDigits;
        }
    }
    const bool anyDigit = !digits.empty();
    // Leading zeros go so that the digit count below tells the size. A zero value leaves the
    // string empty, which is why anyDigit is taken first.
    digits.erase(0, digits.find_first_not_of('0'));
    if (!anyDigit)
        return false;
    int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            expNegative = text[i++] == '-';
        if (i >= text.size() || !IsDigit(text[i]))
            return false;
        while (i < text.size() && IsDigit(text[i])) {
            // Further exponent digits are read but no longer added, so the value stays far from
            // overflowing.
            if (exponent < 1000000000)
                exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (expNegative)
            exponent = -exponent;
    }
    if (i != text.size())
        return false;

    // digits * 10^(exponent - fractionDigits); keep the integer part only.
    const int64_t shift = exponent - fractionDigits;
    // How many digits stand before the full stop once the exponent is applied: "12.7" gives 127
    // with shift -1, so two digits and the value 12; "0.05e2" gives 5 with shift 0, so one digit
    // and the value 5.
    const int64_t integerDigits = int64_t(digits.size()) + shift;
    int64_t magnitude = 0;
    bool tooBig = false;
    if (integerDigits > 10) {
        // More than ten digits without a leading zero is past 32 bits, but zero stays zero under
        // any exponent.
        tooBig = !digits.empty();
    } else if (integerDigits > 0) {
        for (int64_t k = 0; k < integerDigits; ++k)
            magnitude = magnitude * 10 + (k < int64_t(digits.size()) ? digits[size_t(k)] - '0' : 0);
    }
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    if (tooBig || magnitude > limit)
        magnitude = limit;
    // Negated in 64 bits, where 2147483648 still fits.
    value = int32_t(negative ? -magnitude : magnitude);
    return true;
}

static void RejectGfxCommand(TByteStr& out)
{
    if (DiagnosticsMode == 2)
        DiagFail("<DLE>", GfxCommand.data + 1, GfxCommand.len - 2);
    out = GfxCommand;
    GfxCommand.clear();
    GfxActive = false;
}

static int ParameterCount(char letter)
{
    switch (letter) {
    case '?': return 0;
    case 'A': return 6;
    case 'C': return 4;
    case 'D': return 2;
    case 'F': return 2;
    case 'I': return 4;
    case 'L': return 4;
    case 'M': return 2;
    case 'P': return 2;
    case 'S': return 6;
    default: return -1;
    }
}

static char LetterOfName(const std::string& word)
{
    static const struct {
        const char* name;
        char letter;
    } names[] = {{"ARC", 'A'},  {"CLEAR", 'C'}, {"DRAWTO", 'D'}, {"FILL", 'F'},   {"INK", 'I'},
                 {"LINE", 'L'}, {"MOVETO", 'M'}, {"PLOT", 'P'},  {"SCROLL", 'S'}};
    for (const auto& n : names)
        if (word == n.name)
            return n.letter;
    // ParameterCount has no entry for 0, so an unknown word is rejected there.
    return 0;
}

static void SendLayerSize()
{
    char reply[32];
    const int n = std::snprintf(reply, sizeof reply, "%d, %d\r", LayerWidth(), LayerHeight());
    // Otherwise the reply is dropped, not kept for later, and the command still counts as carried
    // out.
    if (PastePos == 0 && LinkState == Connected)
        SerialWrite(std::string_view(reply, size_t(n)));
}

// Carries out the complete command in GfxCommand; false when it is to be rejected.
static bool RunGfxCommand()
{
    std::string text;
    text.reserve(size_t(GfxCommand.len));
    for (int i = 0; i < GfxCommand.len; ++i) {
        uint8_t b = GfxCommand.data[i];
        // DLE, CR, blanks, commas and semicolons all become TAB and runs of them shrink to one, so
        // "PLOT 10, 20" is left as three fields.
        if (b < 0x21 || b == ',' || b == ';')
            b = TAB;
        if (b == TAB && (text.empty() || text.back() == TAB))
            continue;
        text += char(b);
    }
    if (!text.empty() && text.back() == TAB)
        text.pop_back();
    if (text.empty())
        return false;

    std::string word, rest;
    const size_t tab = text.find(char(TAB));
    if (tab == std::string::npos) {
        word = text;
    } else {
        const size_t sign = text.find_first_of("+-");
        // A sign may follow the name directly: "M-5 10" splits into M and the numbers -5 and 10.
        if (sign < tab) {
            word = text.substr(0, sign);
            rest = text.substr(sign);
        } else {
            word = text.substr(0, tab);
            rest = text.substr(tab + 1);
        }
    }
    for (char& c : word)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');

    const char letter = word.size() == 1 ? word[0] : LetterOfName(word);
    const int count = ParameterCount(letter);
    if (count < 0)
        return false;

    int32_t p[6] = {};
    std::string_view params(rest);
    // All numbers are parsed before anything is drawn, so a bad or lacking one rejects the command
    // with no effect. Fields beyond the count are ignored.
    for (int k = 0; k < count; ++k) {
        const size_t end = params.find(char(TAB));
        if (!ParseGfxNumber(params.substr(0, end), p[k]))
            return false;
        params = end == std::string_view::npos ? std::string_view() : params.substr(end + 1);
    }

    switch (letter) {
    case '?': SendLayerSize(); break;
    case 'A': DrawArc(p[0], p[1], p[2], p[3], p[4], p[5]); break;
    case 'C': ClearBlock(p[0], p[1], p[2], p[3]); break;
    case 'D': PenDrawTo(p[0], p[1]); break;
    case 'F': FloodArea(p[0], p[1]); break;
    case 'I': SetInk(p[0], p[1], p[2], p[3]); break;
    case 'L': DrawLine(p[0], p[1], p[2], p[3]); break;
    case 'M': PenMoveTo(p[0], p[1]); break;
    case 'P': PlotPoint(p[0], p[1]); break;
    case 'S': ScrollBlock(p[0], p[1], p[2], p[3], p[4], p[5]); break;
    }
    return true;
}

void GfxInterpret(uint8_t b, TByteStr& out)
{
    out.clear();
    // The flag stays set here, so several line feeds after a command are swallowed; the first
    // other byte clears it.
    if (GfxSkipLineFeed && b == LF)
        return;
    GfxSkipLineFeed = false;
    if (b == DLE)
        GfxActive = true;
    if (!GfxActive) {
        out.push(b);
        return;
    }
    GfxCommand.push(b);
    if (GfxCommand.len >= CommandLimit) {
        RejectGfxCommand(out);
        return;
    }
    if (GfxCommand.data[0] != DLE || GfxCommand.data[GfxCommand.len - 1] != CR)
        return;
    if (!RunGfxCommand()) {
        RejectGfxCommand(out);
        return;
    }
    PresentGraphicsLayer();
    if (DiagnosticsMode == 2)
        DiagPass("<DLE>", GfxCommand.data + 1, GfxCommand.len - 2);
    // Cleared only now, since the diagnostics above still read the command.
    GfxCommand.clear();
    GfxActive = false;
    GfxSkipLineFeed = true;
}
