#include "utilities/diagnostics.h"

#include <chrono>
#include <ctime>

int DiagnosticsMode = 0;
FILE* DiagnosticsOut = stdout;

std::string DumpNotation(const uint8_t* data, int len)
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
            if (b >= 32 && b <= 126) {
                s += char(b);
            } else {
                s += '<';
                s += hex[b >> 4];
                s += hex[b & 15];
                s += '>';
            }
        }
    }
    return s;
}

void DumpRxBlock(const uint8_t* data, int len)
{
    using namespace std::chrono;
    auto now = system_clock::now();
    time_t t = system_clock::to_time_t(now);
    int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    tm local;
    localtime_r(&t, &local);
    fprintf(DiagnosticsOut, "%.2dh %.2dm %.2ds %.4dms   %d bytes\n%s\n\n", local.tm_hour, local.tm_min,
            local.tm_sec, ms, len, DumpNotation(data, len).c_str());
    fflush(DiagnosticsOut);
}

// Device bytes are written in the dump's notation, never raw: raw bytes could drive
// the console the terminal was started from.
static void DiagLine(const char* verdict, const char* marker, const uint8_t* rest, int len)
{
    if (DiagnosticsMode != 2)
        return;
    fprintf(DiagnosticsOut, "%s: %s%s\n", verdict, marker, DumpNotation(rest, len).c_str());
    fflush(DiagnosticsOut);
}

void DiagPass(const char* marker, const uint8_t* rest, int len) { DiagLine("PASS", marker, rest, len); }
void DiagFail(const char* marker, const uint8_t* rest, int len) { DiagLine("FAIL", marker, rest, len); }
