// Arbitrary palette file contents, and arbitrary entry texts.
#include "vt/palettefile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string content(reinterpret_cast<const char*>(data), size);
    Palette entries;
    if (parsePaletteFile(content, entries)) {
        // What was read, written back one decimal entry a line, reads the same.
        std::string again;
        for (Colour e : entries)
            again += std::to_string(int32_t(e)) + "\n";
        Palette second;
        if (!parsePaletteFile(again, second) || second != entries)
            abort();
    }
    int32_t value;
    if (parsePaletteInteger(content, value)) {
        int32_t back;
        if (!parsePaletteInteger(std::to_string(value), back) || back != value)
            abort();
    }
    return 0;
}
