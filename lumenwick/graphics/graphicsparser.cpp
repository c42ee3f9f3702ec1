#include "graphics/graphicsparser.h"

#include "graphics/graphicslayer.h"

#include <cstdio>
#include <string>

namespace {

constexpr uint8_t Dle = 0x10;
constexpr uint8_t Lf = 0x0A;
constexpr uint8_t Cr = 0x0D;
constexpr uint8_t Tab = 0x09;
constexpr int CommandLimit = 251; // a command this long is given up: at most DLE, 248 bytes and CR

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int parameterCount(char letter)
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

char letterOfName(const std::string& word)
{
    const struct {
        const char* name;
        char letter;
    } names[] = {{"ARC", 'A'},  {"CLEAR", 'C'}, {"DRAWTO", 'D'}, {"FILL", 'F'},   {"INK", 'I'},
                 {"LINE", 'L'}, {"MOVETO", 'M'}, {"PLOT", 'P'},  {"SCROLL", 'S'}};
    for (const auto& n : names)
        if (word == n.name)
            return n.letter;
    return 0;
}

} // namespace

// Decimal number text: [sign] digits [. digits] [e|E [sign] digits], with at least one
// digit before or after the full stop ("5." and ".5" both count). The value is cut
// toward zero and held to the 32-bit range, worked out on the digits themselves so that
// neither the locale nor floating-point rounding has a say.
bool parseGraphicsNumber(std::string_view text, int32_t& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::string digits; // integer and fraction digits together
    int64_t fractionDigits = 0;
    while (i < text.size() && isDigit(text[i]))
        digits += text[i++];
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            digits += text[i++];
            ++fractionDigits;
        }
    }
    const bool anyDigit = !digits.empty();
    digits.erase(0, digits.find_first_not_of('0'));
    if (!anyDigit)
        return false;
    int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            expNegative = text[i++] == '-';
        if (i >= text.size() || !isDigit(text[i]))
            return false;
        while (i < text.size() && isDigit(text[i])) {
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
    const int64_t integerDigits = int64_t(digits.size()) + shift;
    int64_t magnitude = 0;
    bool tooBig = false;
    if (integerDigits > 10) {
        tooBig = !digits.empty();
    } else if (integerDigits > 0) {
        for (int64_t k = 0; k < integerDigits; ++k)
            magnitude = magnitude * 10 + (k < int64_t(digits.size()) ? digits[size_t(k)] - '0' : 0);
    }
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    if (tooBig || magnitude > limit)
        magnitude = limit;
    value = int32_t(negative ? -magnitude : magnitude);
    return true;
}

GraphicsParser::GraphicsParser(GraphicsLayer& layer, TerminalEvents* events) : m_layer(layer), m_events(events) {}

void GraphicsParser::reject(ByteChunk& out)
{
    if (m_events)
        m_events->sequenceRejected(TerminalEvents::Introducer::GraphicsCommand,
                                   m_command.view().substr(1, size_t(m_command.size - 2)));
    out = m_command;
    m_command.clear();
    m_collecting = false;
}

// Carries out the complete command; false when it is to be rejected.
bool GraphicsParser::run()
{
    // Control characters, commas and semicolons all separate words; runs of them count once.
    std::string text;
    text.reserve(size_t(m_command.size));
    for (int i = 0; i < m_command.size; ++i) {
        uint8_t b = m_command.data[i];
        if (b < 0x21 || b == ',' || b == ';')
            b = Tab;
        if (b == Tab && (text.empty() || text.back() == Tab))
            continue;
        text += char(b);
    }
    if (!text.empty() && text.back() == Tab)
        text.pop_back();
    if (text.empty())
        return false;

    // The command word ends at the first separator, or where a sign starts the numbers.
    std::string word, rest;
    const size_t tab = text.find(char(Tab));
    if (tab == std::string::npos) {
        word = text;
    } else {
        const size_t sign = text.find_first_of("+-");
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

    const char letter = word.size() == 1 ? word[0] : letterOfName(word);
    const int count = parameterCount(letter);
    if (count < 0)
        return false;

    int32_t p[6] = {};
    std::string_view params(rest);
    for (int k = 0; k < count; ++k) {
        const size_t end = params.find(char(Tab));
        if (!parseGraphicsNumber(params.substr(0, end), p[k]))
            return false;
        params = end == std::string_view::npos ? std::string_view() : params.substr(end + 1);
    }

    switch (letter) {
    case '?': {
        char reply[32];
        const int n = std::snprintf(reply, sizeof reply, "%d, %d\r", m_layer.width(), m_layer.height());
        if (m_events)
            m_events->reply(std::string_view(reply, size_t(n)));
        break;
    }
    case 'A': m_layer.drawArc(p[0], p[1], p[2], p[3], p[4], p[5]); break;
    case 'C': m_layer.clearBlock(p[0], p[1], p[2], p[3]); break;
    case 'D': m_layer.drawTo(p[0], p[1]); break;
    case 'F': m_layer.fill(p[0], p[1]); break;
    case 'I': m_layer.setInk(p[0], p[1], p[2], p[3]); break;
    case 'L': m_layer.drawLine(p[0], p[1], p[2], p[3]); break;
    case 'M': m_layer.moveTo(p[0], p[1]); break;
    case 'P': m_layer.plot(p[0], p[1]); break;
    case 'S': m_layer.scrollBlock(p[0], p[1], p[2], p[3], p[4], p[5]); break;
    }
    return true;
}

void GraphicsParser::feed(uint8_t b, ByteChunk& out)
{
    out.clear();
    // A line feed right after a command belongs to it: devices end their lines with CR LF.
    if (m_skipLineFeed && b == Lf)
        return;
    m_skipLineFeed = false;
    if (b == Dle)
        m_collecting = true;
    if (!m_collecting) {
        out.push(b);
        return;
    }
    // A DLE inside a command is kept as part of it, not the start of another.
    m_command.push(b);
    if (m_command.size >= CommandLimit) {
        reject(out);
        return;
    }
    if (m_command.data[0] != Dle || m_command.data[m_command.size - 1] != Cr)
        return;
    if (!run()) {
        reject(out);
        return;
    }
    m_layer.present();
    if (m_events)
        m_events->sequenceAccepted(TerminalEvents::Introducer::GraphicsCommand,
                                   m_command.view().substr(1, size_t(m_command.size - 2)));
    m_command.clear();
    m_collecting = false;
    m_skipLineFeed = true;
}
