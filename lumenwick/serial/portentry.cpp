/*
 * Splits typed text into a path and a checked rate, and joins the two again for the prompt.
 */
#include "serial/portentry.h"

#include "common/decimal.h"
#include "serial/seriallink.h"

std::string withoutSpaces(const std::string& text)
{
    std::string cleaned;
    for (char c : text)
        if (c != ' ')
            cleaned += c;
    return cleaned;
}

std::optional<PortEntry> parsePortEntry(const std::string& text)
{
    const std::string entry = withoutSpaces(text);
    // The first colon splits, so "/dev/ttyS0:9600:1" leaves "9600:1" as the rate, which is no
    // number and is refused.
    const size_t colon = entry.find(':');
    if (colon == std::string::npos)
        return PortEntry{entry};
    int32_t rate;
    if (!parseDecimalInt32(entry.substr(colon + 1), rate) || !isValidBaud(rate))
        return std::nullopt;
    return PortEntry{entry.substr(0, colon), rate};
}

std::string formatPortEntry(const std::string& port, int32_t baud) { return port + ":" + std::to_string(baud); }
