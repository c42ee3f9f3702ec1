/*
 * Cuts each burst into lines of up to 16 bytes and numbers them by m_added, the count of lines
 * ever added, so neither eviction nor clear() renumbers the rest. findBytes() turns typed text
 * into the bytes find() looks for, and trafficLineText() lays one line out in fixed columns.
 * Nothing here locks, and the listener runs inside add(), on the caller's thread.
 */
#include "utilities/trafficrecord.h"

#include <algorithm>
#include <cctype>
#include <ctime>

void TrafficRecord::add(TrafficDirection direction, int64_t at, const uint8_t* data, size_t size)
{
    // With a zero budget the eviction below would pop an empty deque; an empty burst must not wake
    // the listener.
    if (size == 0 || m_maxLines == 0)
        return;
    for (size_t done = 0; done < size;) {
        TrafficLine line;
        line.at = at;
        line.direction = direction;
        line.size = uint8_t(std::min<size_t>(TrafficLine::Width, size - done));
        std::copy_n(data + done, line.size, line.bytes.begin());
        done += line.size;
        // Evicting before the push keeps the deque within m_maxLines, and first() rises by one.
        if (m_lines.size() == m_maxLines)
            m_lines.pop_front();
        m_lines.push_back(line);
        ++m_added;
    }
    if (m_listener && !m_notified) {
        // Set before the call, so a listener that calls listen() itself is heard again at the next
        // add().
        m_notified = true;
        m_listener();
    }
}

// Swapping with an empty deque releases the storage, which a plain clear() may keep.
void TrafficRecord::clear() { std::deque<TrafficLine>().swap(m_lines); }

std::optional<TrafficRecord::Place> TrafficRecord::find(std::string_view bytes, uint64_t fromLine) const
{
    if (bytes.empty())
        return std::nullopt;
    // A caller's fromLine may have been dropped already, and line() does not check its range.
    for (uint64_t n = std::max(fromLine, first()); n < end(); ++n) {
        const TrafficLine& start = line(n);
        for (int offset = 0; offset < start.size; ++offset) {
            // Match on from here, through the following lines of the same direction.
            uint64_t at = n;
            int i = offset;
            size_t matched = 0;
            while (matched < bytes.size()) {
                if (i == line(at).size) {
                    // The end() test comes first, because line(at) would read past the last kept
                    // line.
                    if (++at == end() || line(at).direction != start.direction)
                        break;
                    i = 0;
                }
                if (line(at).bytes[size_t(i)] != uint8_t(bytes[matched]))
                    break;
                ++i;
                ++matched;
            }
            if (matched == bytes.size())
                return Place{n, offset};
        }
    }
    return std::nullopt;
}

std::string trafficLineText(const TrafficLine& line)
{
    static const char Hex[] = "0123456789abcdef";
    const time_t seconds = time_t(line.at / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    char time[16];
    strftime(time, sizeof time, "%H:%M:%S", &local);
    std::string text = time;
    text += '.';
    const int ms = int(line.at % 1000);
    text += char('0' + ms / 100);
    text += char('0' + ms / 10 % 10);
    text += char('0' + ms % 10);
    text += line.direction == TrafficDirection::Received ? " RX " : " TX ";
    // Runs to the full width, so a short line is padded and its text column still lines up.
    for (int i = 0; i < TrafficLine::Width; ++i) {
        text += ' ';
        if (i < line.size) {
            text += Hex[line.bytes[size_t(i)] >> 4];
            text += Hex[line.bytes[size_t(i)] & 15];
        } else {
            text += "  ";
        }
    }
    text += "  ";
    for (int i = 0; i < line.size; ++i) {
        const uint8_t b = line.bytes[size_t(i)];
        text += b >= 0x20 && b < 0x7F ? char(b) : '.';
    }
    return text;
}

std::string findBytes(const std::string& typed)
{
    // The length test stops a lone quote from serving as both ends.
    if (typed.size() >= 2 && typed.front() == '"' && typed.back() == '"')
        return typed.substr(1, typed.size() - 2);
    std::string digits;
    for (char c : typed) {
        if (c == ' ')
            continue;
        if (!isxdigit(uint8_t(c)))
            return typed;
        digits += c;
    }
    // Spaces are already gone, so "1 b5 b" pairs up as 1b 5b, while "abc" stays text.
    if (digits.empty() || digits.size() % 2 != 0)
        return typed;
    std::string bytes;
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes += char(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}
