/*
 * Turns text typed at the prompt into a port name, a rate and, for network ports, a host and
 * service, and turns a name and rate back into such text. Parsing strips spaces first, then lets
 * the scheme choose between the network form and a plain path with an optional rate. One wrong
 * part refuses the whole entry, so a caller gets a complete result or nothing. No state is kept
 * between calls.
 */
#include "serial/portentry.h"

#include "common/decimal.h"
#include "serial/seriallink.h"

namespace {

constexpr std::string_view TcpScheme = "tcp://";
constexpr std::string_view Rfc2217Scheme = "rfc2217://";

bool startsWith(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// "host:port" or "[v6]:port", and for RFC 2217 an optional ":rate" after it.
std::optional<PortEntry> parseNetworkEntry(const std::string& entry, PortKind kind, size_t schemeSize)
{
    const std::string rest = entry.substr(schemeSize);
    PortEntry parsed;
    parsed.kind = kind;
    size_t after; // where the port number begins
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return std::nullopt;
        parsed.host = rest.substr(1, close - 1);
        // For "[::1]:2000" the bracket closes at 4: the host is the 3 characters from 1, and the
        // port number starts at 6.
        after = close + 2;
    } else {
        // An IPv6 address without brackets is cut at its first colon, so "::1:2000" leaves an
        // empty host and is refused below.
        const size_t colon = rest.find(':');
        if (colon == std::string::npos)
            return std::nullopt;
        parsed.host = rest.substr(0, colon);
        after = colon + 1;
    }
    if (parsed.host.empty() || parsed.host.find_first_of("[]/") != std::string::npos)
        return std::nullopt;
    const size_t rateColon = rest.find(':', after);
    parsed.service = rest.substr(after, rateColon == std::string::npos ? std::string::npos : rateColon - after);
    int32_t number;
    // The port as digits alone: a sign or leading zeros would name the same port twice.
    if (parsed.service.empty() || parsed.service.find_first_not_of("0123456789") != std::string::npos ||
        parsed.service[0] == '0' || !parseDecimalInt32(parsed.service, number) || number > 65535)
        return std::nullopt;
    parsed.port = entry.substr(0, schemeSize + (rateColon == std::string::npos ? rest.size() : rateColon));
    if (kind == PortKind::Tcp) {
        // The server's line has whatever rate it was given: none is ours to ask.
        if (rateColon != std::string::npos)
            return std::nullopt;
        parsed.baud = 0;
        return parsed;
    }
    // Without a rate, baud keeps the 38400 that PortEntry starts with.
    if (rateColon != std::string::npos) {
        int32_t rate;
        if (!parseDecimalInt32(rest.substr(rateColon + 1), rate) || !isValidBaud(rate))
            return std::nullopt;
        parsed.baud = rate;
    }
    return parsed;
}

} // namespace

std::string withoutSpaces(const std::string& text)
{
    std::string cleaned;
    for (char c : text)
        if (c != ' ')
            cleaned += c;
    return cleaned;
}

PortKind portKind(const std::string& port)
{
    if (startsWith(port, TcpScheme))
        return PortKind::Tcp;
    if (startsWith(port, Rfc2217Scheme))
        return PortKind::Rfc2217;
    return PortKind::Device;
}

std::optional<PortEntry> parsePortEntry(const std::string& text)
{
    const std::string entry = withoutSpaces(text);
    switch (portKind(entry)) {
    case PortKind::Tcp:
        return parseNetworkEntry(entry, PortKind::Tcp, TcpScheme.size());
    case PortKind::Rfc2217:
        return parseNetworkEntry(entry, PortKind::Rfc2217, Rfc2217Scheme.size());
    case PortKind::Device:
        break;
    }
    // Splitting at the first colon leaves a second one in the rate text, where the number fails to
    // parse.
    const size_t colon = entry.find(':');
    PortEntry parsed;
    if (colon == std::string::npos) {
        parsed.port = entry;
        return parsed;
    }
    int32_t rate;
    if (!parseDecimalInt32(entry.substr(colon + 1), rate) || !isValidBaud(rate))
        return std::nullopt;
    parsed.port = entry.substr(0, colon);
    parsed.baud = rate;
    return parsed;
}

std::string formatPortEntry(const std::string& port, int32_t baud)
{
    // A rate added here would make parsePortEntry refuse the text when it is read back.
    if (portKind(port) == PortKind::Tcp)
        return port;
    return port + ":" + std::to_string(baud);
}
