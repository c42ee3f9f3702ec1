/*
 * Turns numbers handed in by the caller into short display strings and a colour, keeping no state
 * between calls. Three of the functions form a set around durationText: durationUnit gives a cheap
 * number to compare instead of the text, and nextDurationChange gives the moment that number next
 * moves. They share the limits 60000 and 3600000, so a limit or step altered in one has to be
 * altered in all three. The longer messages are assembled from the smaller helpers, with "\r" as
 * the line separator.
 */
#include "shell/statustext.h"

#include "common/screengeometry.h"

#include <algorithm>
#include <cstdio>

const char OfflineCaption[] = "Lumenwick (LINUX)   (build: 20-may-2020)  RC3";

std::string connectedCaption(const std::string& port, int32_t baud)
{
    return connectedTitle(port, baud) + "   " + "Lumenwick (LINUX)" + "   " + "(build: 20-may-2020)  RC3";
}

// A raw TCP port has no rate of ours to show.
std::string connectedTitle(const std::string& port, int32_t baud)
{
    return baud > 0 ? port + ":" + std::to_string(baud) : port;
}

std::string durationText(int64_t ms)
{
    char buf[32];
    if (ms < 60000) {
        // Padding to five digits puts tens of seconds, seconds and tenths at fixed indexes: 1234
        // becomes "01234", read as "01.2s". The later digits are dropped, so the text never rounds
        // up.
        snprintf(buf, sizeof buf, "%.5d", int(ms));
        return std::string{buf[0], buf[1], '.', buf[2], 's'};
    }
    if (ms < 3600000) {
        // Minutes stay below 60 here and fill two digits, so the seconds begin at buf[2]: 61234
        // gives "0101234", then "01:01".
        snprintf(buf, sizeof buf, "%.2d%.5d", int(ms / 60000), int(ms % 60000));
        return std::string{buf[0], buf[1], ':', buf[2], buf[3]};
    }
    return " >1h ";
}

int64_t durationUnit(int64_t ms)
{
    if (ms < 0)
        return ms; // never shown in practice; each value is its own unit
    if (ms < 60000)
        return ms / 100;
    // The offset keeps the ranges apart: tenths end at 599, seconds run from 660 to 4199, and 5000
    // lies beyond both.
    if (ms < 3600000)
        return 600 + ms / 1000;
    return 5000;
}

int64_t nextDurationChange(int64_t ms)
{
    if (ms < 0)
        return 0;
    if (ms < 60000)
        return (ms / 100 + 1) * 100;
    if (ms < 3600000)
        return (ms / 1000 + 1) * 1000;
    return INT64_MAX;
}

std::string cursorStatusText(uint8_t lastChar, int row, int column, uint8_t lastKey)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%.2X  row=%.2d  col=%.2d  key=%.2X", lastChar, row, column, lastKey);
    std::string s = buf;
    // Only the end of the string is tested, so a last character of FF at the front stays in hex.
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, "FF") == 0)
        s.replace(s.size() - 2, 2, "\\n");
    return s;
}

std::string usageText(int usage)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%.2d%%", usage);
    return buf;
}

QRgb usageColour(int usage)
{
    if (usage < 10)
        return Silver;
    if (usage < 40)
        return Aqua;
    if (usage < 70)
        return Yellow;
    return Red;
}

std::string pasteCountText(int32_t pasteLength, int32_t pastePosition)
{
    // Widened before subtracting so that extreme values can't overflow; 300 and 178 give 123. The
    // clamp keeps the result within six digits.
    int64_t n = int64_t(pasteLength) - pastePosition + 1;
    n = std::clamp<int64_t>(n, 0, 999999);
    char buf[16];
    snprintf(buf, sizeof buf, "[%.6d]", int(n));
    return buf;
}

std::string mouseCellText(int column, int row)
{
    char buf[32];
    snprintf(buf, sizeof buf, "(%.2d,%.2d)", std::clamp(column, 1, ScreenColumns), std::clamp(row, 1, ScreenRows));
    return buf;
}

std::string formatDuration(int64_t ms)
{
    const int64_t days = ms / 86400000;
    ms -= days * 86400000;
    const int64_t hours = ms / 3600000;
    ms -= hours * 3600000;
    const int64_t minutes = ms / 60000;
    ms -= minutes * 60000;
    const int64_t seconds = ms / 1000;
    ms -= seconds * 1000;

    char buf[96];
    // The largest non-zero unit picks the form, and smaller units are padded to two digits.
    // Leftover milliseconds show only below one second, so 1500 reads "1 second".
    if (days == 1)
        snprintf(buf, sizeof buf, "%lld day, %.2lldh %.2lldm %.2llds", (long long)days, (long long)hours,
                 (long long)minutes, (long long)seconds);
    else if (days != 0)
        snprintf(buf, sizeof buf, "%lld days, %.2lldh %.2lldm %.2llds", (long long)days, (long long)hours,
                 (long long)minutes, (long long)seconds);
    else if (hours != 0)
        snprintf(buf, sizeof buf, "%lldh %.2lldm %.2llds", (long long)hours, (long long)minutes, (long long)seconds);
    else if (minutes != 0)
        snprintf(buf, sizeof buf, "%lldm %.2llds", (long long)minutes, (long long)seconds);
    else if (seconds == 1)
        snprintf(buf, sizeof buf, "1 second");
    else if (seconds != 0)
        snprintf(buf, sizeof buf, "%lld seconds", (long long)seconds);
    else
        snprintf(buf, sizeof buf, "%lld ms", (long long)ms);
    return buf;
}

std::string statisticsText(const std::string& fontName, int cellWidth, int cellHeight, bool connected, int64_t now,
                           int64_t connectedAt, int64_t lastReceiveAt, int64_t lastSendAt, int64_t pasteTook)
{
    const std::string S = "      ";
    std::string t = "\r" + S + fontName + S + "\r" + "\r" + S + "(" + std::to_string(cellWidth) + " x " +
                    std::to_string(cellHeight) + ")" + S + "\r";
    // The time arguments are used only when connected.
    if (connected) {
        t += "\r" + S + "connected for " + formatDuration(now - connectedAt) + S + "\r";
        t += S + "last RxD was " + formatDuration(now - lastReceiveAt) + " ago" + S + "\r";
        t += S + "last TxD was " + formatDuration(now - lastSendAt) + " ago" + S + "\r";
        t += "\r" + S + "last paste took " + std::to_string(pasteTook / 1000) + "." +
             std::to_string((pasteTook % 1000) / 100) + " seconds" + S + "\r";
    }
    return t;
}

std::string volumeOverlayText(int volume)
{
    // Clamping first keeps both counts between 0 and 20; a negative one would turn into a huge
    // size_t. Division truncates, so 98 gives 19 bars and one dash.
    const int bars = std::clamp(volume, 0, 100) / 5;
    return "BELL volume:\r" + std::string(size_t(bars), '|') + std::string(size_t(20 - bars), '-');
}
