/*
 * Turns text into the bytes a paste sends and counts what that costs a file. Cleaning and counting
 * walk the text through the same UTF-8 splitter, which hands each character and its byte length to
 * a callback, and share the control tests. Splitting a file into lines works on raw bytes; its
 * LF-ended result can then be cleaned, where each LF becomes CR.
 */
#include "utilities/pastetext.h"

#include "vt/glyphs.h"
#include "vt/utf8decoder.h"

#include <cstdint>

namespace {

// The text's characters one at a time, with the bytes each took; a byte that is no UTF-8
// comes alone, as Invalid.
constexpr char32_t Invalid = 0xFFFFFFFF;

template <typename Visit>
void eachCharacter(const std::string& text, Visit visit)
{
    Utf8Decoder decoder;
    size_t begun = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!decoder.pending())
            begun = i;
        switch (decoder.feed(uint8_t(text[i]))) {
        case Utf8Decoder::Result::Pending: break;
        case Utf8Decoder::Result::Character: visit(decoder.character(), i + 1 - begun); break;
        case Utf8Decoder::Result::Invalid: visit(Invalid, 1); break;
        case Utf8Decoder::Result::InvalidThen:
            for (size_t k = begun; k < i; ++k)
                visit(Invalid, 1);
            // The loop's increment brings the same byte back: in E9 62 the E9 is reported invalid
            // and the 62 still arrives as b.
            --i; // the byte begins afresh
            break;
        }
    }
    if (decoder.pending())
        for (size_t k = begun; k < text.size(); ++k)
            visit(Invalid, 1);
}

bool isKeptControl(char32_t ch) { return ch == 9 || ch == 13 || ch == 26; }
bool isControl(char32_t ch) { return ch < 32 || (ch >= 0x80 && ch < 0xA0); }

} // namespace

CleanedPaste cleanPaste(const std::string& text, bool utf8)
{
    CleanedPaste out;
    out.bytes.reserve(text.size());
    char32_t prev = 0;
    eachCharacter(text, [&](char32_t ch, size_t) {
        const char32_t before = prev;
        // Kept as read, before LF becomes CR; otherwise the second of two LFs would pass for the
        // tail of a CR LF pair and the blank line would vanish.
        prev = ch;
        if (ch == 10) {
            if (before == 13)
                return; // the LF of a CR LF pair
            ch = 13;
        }
        if (ch == Invalid) {
            ++out.leftOut;
            return;
        }
        // Dropped controls are not counted here and never reach the output, so spaces on both
        // sides of one are trimmed together.
        if (isControl(ch) && !isKeptControl(ch))
            return;
        if (ch == 13) {
            // Deleting every space that stands before a CR takes all the spaces at a line's end.
            while (!out.bytes.empty() && out.bytes.back() == ' ')
                out.bytes.pop_back();
        }
        if (ch < 0x80) {
            out.bytes.push_back(char(ch));
        } else if (utf8) {
            char encoded[4];
            const size_t n = encodeUtf8(ch, encoded);
            // A byte below 0x80 is refused, so a smiley is left out rather than sent as a control
            // code.
            out.bytes.append(encoded, n);
        } else if (const int b = codePage437Byte(ch); b >= 0x80) {
            out.bytes.push_back(char(b));
        } else {
            ++out.leftOut;
        }
    });
    while (!out.bytes.empty() && out.bytes.back() == ' ')
        out.bytes.pop_back();
    return out;
}

std::string fileTextToLines(const std::string& content)
{
    std::string out;
    out.reserve(content.size() + 1);
    size_t lineStart = 0;
    size_t i = 0;
    while (i < content.size()) {
        char c = content[i];
        if (c == '\r' || c == '\n') {
            out.append(content, lineStart, i - lineStart);
            out.push_back('\n');
            // Skips a pair's LF: CR CR LF makes two line ends, not three.
            if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n')
                ++i;
            lineStart = i + 1;
        }
        ++i;
    }
    // A last line without a line end still counts as a line.
    if (lineStart < content.size()) {
        out.append(content, lineStart, std::string::npos);
        out.push_back('\n');
    }
    return out;
}

PasteChanges pasteChanges(const std::string& content, bool utf8)
{
    PasteChanges c;
    for (char ch : content) {
        const uint8_t b = uint8_t(ch);
        if (b < 32 && b != 9 && b != 10 && b != 13 && b != 27)
            c.binary = true;
    }
    // Lengths are added in bytes, not characters: a degree sign, C2 B0, adds 2 to changed for a
    // code page 437 board. LF is exempt because cleaning sends it as CR.
    eachCharacter(content, [&](char32_t ch, size_t length) {
        if (ch == Invalid || (isControl(ch) && !isKeptControl(ch) && ch != 10))
            c.leftOut += length;
        else if (ch >= 0x80 && !utf8)
            (codePage437Byte(ch) >= 0x80 ? c.changed : c.leftOut) += length;
    });
    return c;
}
