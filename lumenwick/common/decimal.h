#pragma once
#include <cstdint>
#include <string_view>

// A whole decimal integer with an optional sign that fits 32 bits; false for anything
// else (empty, other characters, too large). Never overflows whatever the length.
bool parseDecimalInt32(std::string_view text, int32_t& value);
