/*
 * Reads parameter text in place, with no state kept between calls; an empty or oversized field
 * reads as 0 in nthParam(), while singleParam() reports an oversized one as failure.
 */
#include "vt/csiparams.h"

#include <climits>
#include <cstdint>

namespace {

// A decimal number that must fit a signed 32-bit integer; digits past the limit are
// never multiplied in, so any length of input is safe.
bool parseInt32(std::string_view s, int& value)
{
    if (s.empty())
        return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        // Checked after each digit, so v times ten always fits 64 bits, and leading zeros cost
        // nothing.
        if (v > INT32_MAX)
            return false;
    }
    value = int(v);
    return true;
}

} // namespace

int paramCount(std::string_view params)
{
    if (params.empty())
        return 0;
    // One more than the semicolons, so "1;" counts 2.
    int count = 1;
    for (char c : params) {
        if (c == ';')
            ++count;
        else if (c < '0' || c > '9')
            return -1;
    }
    return count;
}

int nthParam(std::string_view params, int n)
{
    if (n < 1)
        return 0;
    size_t start = 0;
    // Skips n - 1 semicolons: for "5;10" and n = 2, start becomes 2.
    for (int i = 1; i < n; ++i) {
        const size_t semi = params.find(';', start);
        if (semi == std::string_view::npos)
            return 0;
        start = semi + 1;
    }
    const size_t end = params.find(';', start);
    const std::string_view field = params.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    int value = 0;
    return parseInt32(field, value) ? value : 0;
}

bool singleParam(std::string_view params, int& value)
{
    value = 0;
    if (params.empty())
        return true;
    // A semicolon is no digit, so "5;10" fails and value stays 0.
    return parseInt32(params, value);
}
