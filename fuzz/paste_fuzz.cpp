// Arbitrary clipboard or file bytes through the paste cleaning: whatever comes in, the
// sender only ever gets 7-bit lines without trailing spaces.
#include "utilities/pastetext.h"

#include <cstdint>
#include <cstdlib>
#include <string>

static void checkCleaned(const std::string& s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        uint8_t b = uint8_t(s[i]);
        if (!(b == 9 || b == 13 || b == 26 || (b >= 32 && b <= 127)))
            abort();
        if (b == 13 && i > 0 && s[i - 1] == ' ')
            abort();
    }
    if (!s.empty() && s.back() == ' ')
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string raw(reinterpret_cast<const char*>(data), size);
    checkCleaned(cleanPasteText(raw));

    std::string lines = fileTextToLines(raw);
    // Every line of a file ends in LF, and no CR survives the split.
    if (!lines.empty() && lines.back() != '\n')
        abort();
    if (lines.find('\r') != std::string::npos)
        abort();
    std::string cleaned = cleanPasteText(lines);
    checkCleaned(cleaned);
    // The final line end of a file always survives as a CR.
    if (!lines.empty() && (cleaned.empty() || cleaned.back() != '\r'))
        abort();
    return 0;
}
