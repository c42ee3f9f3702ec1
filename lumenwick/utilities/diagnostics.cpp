/*
 * Writes device bytes to the given stream as printable text, in one of two kinds of report. Both
 * report methods return at once unless their own mode is set, then pass the bytes through
 * dumpNotation and flush, so that a report is handed on before the caller continues.
 */
#include "utilities/diagnostics.h"

#include <chrono>
#include <ctime>

std::string dumpNotation(const uint8_t* data, int len)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    if (len <= 0)
        return s; // a negative count would ask reserve for a huge block and throw
    s.reserve(size_t(len) * 2);
    for (int i = 0; i < len; ++i) {
        uint8_t b = data[i];
        switch (b) {
        case 7: s += "<BEL>"; break;
        case 8: s += "<BS>"; break;
        case 9: s += "<TAB>"; break;
        case 10: s += "<LF>"; break;
        case 13: s += "<CR>"; break;
        case 27: s += "<ESC>"; break;
        case 127: s += "<DEL>"; break;
        default:
            // A '<' from the device stays as it is, so the four characters <CR> and byte 13 read
            // alike.
            if (b >= 32 && b <= 126) {
                s += char(b);
            } else {
                s += '<';
                // High half first: 0xC8 gives C, then 8.
                s += hex[b >> 4];
                s += hex[b & 15];
                s += '>';
            }
        }
    }
    return s;
}

void Diagnostics::receivedBlock(const uint8_t* data, int size)
{
    if (m_mode != Mode::ReceivedData)
        return;
    using namespace std::chrono;
    const auto now = system_clock::now();
    const time_t t = system_clock::to_time_t(now);
    // tm holds whole seconds only, so the rest comes from the same clock reading: 12345 ms gives
    // 345.
    const int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    tm local;
    localtime_r(&t, &local);
    fprintf(m_out, "%.2dh %.2dm %.2ds %.4dms   %d bytes\n%s\n\n", local.tm_hour, local.tm_min, local.tm_sec, ms,
            size, dumpNotation(data, size).c_str());
    fflush(m_out);
}

void Diagnostics::sequence(bool accepted, const char* marker, std::string_view bytes)
{
    if (m_mode != Mode::Sequences)
        return;
    fprintf(m_out, "%s: %s%s\n", accepted ? "PASS" : "FAIL", marker,
            dumpNotation(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size())).c_str());
    fflush(m_out);
}
