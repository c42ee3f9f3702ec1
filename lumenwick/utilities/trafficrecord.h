#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class TrafficDirection : uint8_t { Received, Sent };

// Up to 16 bytes that passed the line one way, in one burst (a read or a write), with the
// wall-clock time of the burst.
struct TrafficLine {
    static constexpr int Width = 16;
    int64_t at = 0;
    TrafficDirection direction = TrafficDirection::Received;
    uint8_t size = 0;
    std::array<uint8_t, Width> bytes{};
};

// The line's bytes as they passed, both ways in order, for a traffic view: a line per
// 16 bytes of a burst, each burst beginning a line. It keeps the newest lines within its
// budget and drops the oldest; lines are numbered from the first one ever kept, so a
// view's selection stays on the same bytes while the oldest go.
class TrafficRecord {
public:
    static constexpr size_t DefaultBudget = size_t(4) << 20; // bytes of traffic kept

    explicit TrafficRecord(size_t budget = DefaultBudget) : m_maxLines(budget / TrafficLine::Width) {}

    void add(TrafficDirection direction, int64_t at, const uint8_t* data, size_t size);
    // Everything dropped, the memory too; numbering goes on.
    void clear();

    // Line numbers first() .. end() - 1 are kept.
    uint64_t first() const { return m_added - m_lines.size(); }
    uint64_t end() const { return m_added; }
    const TrafficLine& line(uint64_t number) const { return m_lines[size_t(number - first())]; }

    // Where bytes are first found from a line on (a match runs on through the lines that
    // follow in the same direction): its line and the byte's place in it.
    struct Place {
        uint64_t line;
        int offset;
        bool operator==(const Place&) const = default;
    };
    std::optional<Place> find(std::string_view bytes, uint64_t fromLine) const;

    // Called once after bytes are added, until the listener asks for more with listen():
    // a view wakes once a frame however fast the line goes.
    void setListener(std::function<void()> listener) { m_listener = std::move(listener); }
    void listen() { m_notified = false; }

private:
    std::deque<TrafficLine> m_lines;
    size_t m_maxLines;
    uint64_t m_added = 0;
    std::function<void()> m_listener;
    bool m_notified = false;
};

// "09:15:02.481 RX  1b 5b 36 6e ...  .[6n": local time, direction, hex and the printable
// ASCII (a dot for the rest), each column in its place.
std::string trafficLineText(const TrafficLine& line);
// What a find looks for: pairs of hex digits ("1b 5b 36 6e", "1B5B"); text in double
// quotes ("\"cafe\"" is four letters); anything else as the text's own bytes.
std::string findBytes(const std::string& typed);
