#include "utilities/pastetext.h"

#include <cstdint>

std::string cleanPasteText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    uint8_t prev = 0;
    for (char ch : text) {
        uint8_t b = uint8_t(ch) & 127;
        uint8_t before = prev;
        prev = b;
        if (b == 10) {
            if (before == 13)
                continue; // the LF of a CR LF pair
            b = 13;
        }
        if (!(b == 9 || b == 13 || b == 26 || b >= 32))
            continue;
        if (b == 13) {
            // Deleting every space that stands before a CR takes all the spaces at a line's end.
            while (!out.empty() && out.back() == ' ')
                out.pop_back();
        }
        out.push_back(char(b));
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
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

PasteChanges pasteChanges(const std::string& content)
{
    PasteChanges c;
    for (char ch : content) {
        const uint8_t b = uint8_t(ch), low = b & 127;
        if (b < 32 && b != 9 && b != 10 && b != 13 && b != 27)
            c.binary = true;
        if (low < 32 && low != 9 && low != 10 && low != 13 && low != 26)
            ++c.leftOut;
        else if (b >= 128)
            ++c.changed;
    }
    return c;
}
