/*
 * Turns ports, times, counts and positions into captions, short texts and colours, with no state
 * kept between calls. DurationUnit has to stay in step with DurationText, since a caller can
 * compare units to learn whether the text would differ.
 */
#include "shell/status.h"

#include <algorithm>
#include <cstdio>

const char OfflineCaption[] = "Lumenwick (LINUX)   (build: 20-may-2020)  RC3";

std::string ConnectedCaption(const std::string& port, int32_t baud)
{
    return port + ":" + std::to_string(baud) + "   " + "Lumenwick (LINUX)" + "   " + "(build: 20-may-2020)  RC3";
}

std::string ConnectedTitle(const std::string& port, int32_t baud) { return port + ":" + std::to_string(baud); }

std::string DurationText(int64_t ms)
{
    char buf[32];
    if (ms < 60000) {
        // Five digits fix the places: 1234 becomes 01234 and reads 01.2s, cut and not rounded.
        snprintf(buf, sizeof buf, "%.5d", int(ms));
        return std::string{buf[0], buf[1], '.', buf[2], 's'};
    }
    if (ms < 3600000) {
        snprintf(buf, sizeof buf, "%.2d%.5d", int(ms / 60000), int(ms % 60000));
        return std::string{buf[0], buf[1], ':', buf[2], buf[3]};
    }
    return " >1h ";
}

int64_t DurationUnit(int64_t ms)
{
    if (ms < 0)
        return ms; // never shown in practice; each value is its own unit
    if (ms < 60000)
        return ms / 100;
    // The 600 keeps seconds clear of tenths: 59999 gives 599, 60000 gives 660, and the hour's last
    // second 4199, below 5000.
    if (ms < 3600000)
        return 600 + ms / 1000;
    return 5000;
}

std::string Label1Text(uint8_t lastChar, int row, int column, uint8_t lastKey)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%.2X  row=%.2d  col=%.2d  key=%.2X", lastChar, row, column, lastKey);
    std::string s = buf;
    // The key is the last field, so a closing FF can only be key 255.
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, "FF") == 0)
        s.replace(s.size() - 2, 2, "\\n");
    return s;
}

std::string UsageText(int usage)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%.2d%%", usage);
    return buf;
}

QRgb UsageColour(int usage)
{
    if (usage < 10)
        return Silver;
    if (usage < 40)
        return Aqua;
    if (usage < 70)
        return Yellow;
    return Red;
}

std::string PasteCountText(int32_t pasteLen, int32_t pastePos)
{
    // The position counts from 1: length 123 at position 2 leaves 122. Subtracting in 64 bits
    // avoids overflow, and the clamp holds the text to six digits.
    int64_t n = int64_t(pasteLen) - pastePos + 1;
    n = std::clamp<int64_t>(n, 0, 999999);
    char buf[16];
    snprintf(buf, sizeof buf, "[%.6d]", int(n));
    return buf;
}

std::string MouseCellText(int column, int row)
{
    char buf[32];
    snprintf(buf, sizeof buf, "(%.2d,%.2d)", std::clamp(column, 1, 80), std::clamp(row, 1, 24));
    return buf;
}
