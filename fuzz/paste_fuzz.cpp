// Arbitrary clipboard or file bytes through the paste cleaning, for a code page 437 board
// and a UTF-8 one: whatever comes in, the sender only ever gets lines without trailing
// spaces and no control but TAB, CR and Ctrl+Z; a UTF-8 board gets valid UTF-8.
#include "utilities/pastetext.h"
#include "vt/utf8decoder.h"

#include <cstdint>
#include <cstdlib>
#include <string>

static void checkCleaned(const std::string& s, bool utf8)
{
    Utf8Decoder decoder;
    for (size_t i = 0; i < s.size(); ++i) {
        uint8_t b = uint8_t(s[i]);
        if (!(b == 9 || b == 13 || b == 26 || b >= 32))
            abort();
        if (b == 13 && i > 0 && s[i - 1] == ' ')
            abort();
        if (utf8) {
            const Utf8Decoder::Result r = decoder.feed(b);
            if (r == Utf8Decoder::Result::Invalid || r == Utf8Decoder::Result::InvalidThen)
                abort();
            // No C1 control reaches the board either.
            if (r == Utf8Decoder::Result::Character && decoder.character() >= 0x80 && decoder.character() < 0xA0)
                abort();
        }
    }
    if (decoder.pending())
        abort();
    if (!s.empty() && s.back() == ' ')
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string raw(reinterpret_cast<const char*>(data), size);
    std::string lines = fileTextToLines(raw);
    // Every line of a file ends in LF, and no CR survives the split.
    if (!lines.empty() && lines.back() != '\n')
        abort();
    if (lines.find('\r') != std::string::npos)
        abort();
    for (bool utf8 : {false, true}) {
        const CleanedPaste fromRaw = cleanPaste(raw, utf8);
        checkCleaned(fromRaw.bytes, utf8);
        // Nothing is left out that was not there: at most a character a byte.
        if (fromRaw.leftOut > raw.size())
            abort();
        std::string cleaned = cleanPasteText(lines, utf8);
        checkCleaned(cleaned, utf8);
        // The final line end of a file always survives as a CR.
        if (!lines.empty() && (cleaned.empty() || cleaned.back() != '\r'))
            abort();
        const PasteChanges changes = pasteChanges(raw, utf8);
        if (changes.leftOut + changes.changed > raw.size())
            abort();
    }
    return 0;
}
