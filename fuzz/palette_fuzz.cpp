// Arbitrary palette file contents, and arbitrary entry texts.
#include "graphics/palette.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string content(reinterpret_cast<const char*>(data), size);
    uint32_t entries[16];
    if (ParsePaletteFile(content, entries)) {
        // What was read, written back one decimal entry a line, reads the same.
        std::string again;
        for (uint32_t e : entries)
            again += std::to_string(int32_t(e)) + "\n";
        uint32_t second[16];
        if (!ParsePaletteFile(again, second))
            abort();
        for (int i = 0; i < 16; ++i)
            if (second[i] != entries[i])
                abort();
    }
    int32_t value;
    if (ParsePaletteInteger(content, value)) {
        int32_t back;
        if (!ParsePaletteInteger(std::to_string(value), back) || back != value)
            abort();
    }
    return 0;
}
