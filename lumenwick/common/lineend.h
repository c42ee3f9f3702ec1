#pragma once
#include <cstdint>
#include <string_view>

// What Enter (and each line of a paste) sends: CR as terminals always have, or what a board
// that reads lines wants, LF or CR LF.
enum class LineEnd : uint8_t { Cr, Lf, CrLf };

constexpr std::string_view lineEndBytes(LineEnd end)
{
    return end == LineEnd::Lf ? std::string_view("\n") : end == LineEnd::CrLf ? std::string_view("\r\n") : "\r";
}
