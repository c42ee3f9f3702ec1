#include "utilities/trafficrecord.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void add(TrafficRecord& r, TrafficDirection d, const std::string& bytes, int64_t at = 0)
{
    r.add(d, at, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

// Bursts become lines of at most 16 bytes, each burst beginning its own; past the budget
// the oldest lines go and the numbers of the rest stay.
TEST(TrafficRecord, LinesPerBurstWithinTheBudget)
{
    using D = TrafficDirection;
    TrafficRecord r(4 * TrafficLine::Width); // four lines
    add(r, D::Received, std::string(20, 'a'));
    add(r, D::Sent, "ok");
    ASSERT_EQ(r.end(), 3u);
    EXPECT_EQ(r.line(0).size, 16);
    EXPECT_EQ(r.line(1).size, 4);
    EXPECT_EQ(r.line(2).direction, D::Sent);
    add(r, D::Received, std::string(33, 'b')); // three lines: the first two go
    EXPECT_EQ(r.first(), 2u);
    EXPECT_EQ(r.end(), 6u);
    EXPECT_EQ(r.line(2).bytes[0], 'o');
    EXPECT_EQ(r.line(5).size, 1);

    // A view hears once until it asks again, however many bursts came.
    int heard = 0;
    r.setListener([&] { ++heard; });
    add(r, D::Received, "x");
    add(r, D::Received, "y");
    EXPECT_EQ(heard, 1);
    r.listen();
    add(r, D::Sent, "z");
    EXPECT_EQ(heard, 2);

    r.clear();
    EXPECT_EQ(r.first(), r.end());
    EXPECT_EQ(r.end(), 9u);
}

// A find runs on through the following lines of the same direction, never into the other
// direction's bytes.
TEST(TrafficRecord, FindFollowsOneDirection)
{
    using D = TrafficDirection;
    TrafficRecord r;
    add(r, D::Received, "0123456789abcdefGHIJ"); // lines 0 and 1
    add(r, D::Sent, "OK\r\n");                  // line 2
    add(r, D::Received, "\x1b[6n");             // line 3
    add(r, D::Received, "\x1b[0m");             // line 4
    const struct {
        std::string bytes;
        uint64_t from;
        std::optional<TrafficRecord::Place> at;
    } cases[] = {
        {"efGH", 0, TrafficRecord::Place{0, 14}},    // across the line break of one burst
        {"IJOK", 0, std::nullopt},                   // never across directions
        {"6n\x1b[0", 0, TrafficRecord::Place{3, 2}}, // across two bursts of one direction
        {"\x1b[", 4, TrafficRecord::Place{4, 0}},    // from a later line
        {"OK\r\n", 0, TrafficRecord::Place{2, 0}},
        {"", 0, std::nullopt},
        {"zz", 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.find(c.bytes, c.from), c.at) << c.bytes;
}

TEST(TrafficRecord, WhatAFindLooksFor)
{
    const struct {
        std::string typed, bytes;
    } cases[] = {
        {"1b 5b 36 6e", "\x1b[6n"},
        {"1B5B", "\x1b["},
        {"00 ff", std::string("\0\xff", 2)},
        {"\"cafe\"", "cafe"}, // quoted: the letters
        {"cafe", "\xca\xfe"}, // bare hex pairs: the bytes
        {"abc", "abc"},       // odd digits: text
        {"login:", "login:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findBytes(c.typed), c.bytes) << c.typed;
}
