#include "vt/sgr.h"

#include <climits>
#include <cstdint>

namespace {

// A sequence of 250 bytes (ESC, [, the final and 247 parameter bytes) holds at most 248
// fields, all separators; the text given is never longer, and past it fields are dropped.
constexpr int MaxFields = 248;
constexpr int Missing = -1;    // an empty field, told apart where it matters (38:2::r:g:b)

// The fields of the parameter text, each joined to the one before by ':' or not.
struct Fields {
    int value[MaxFields];
    bool sub[MaxFields];
    int count = 0;
};

bool parseFields(std::string_view params, Fields& f)
{
    int64_t v = Missing;
    bool oversized = false, sub = false;
    auto end = [&](bool nextIsSub) {
        if (f.count < MaxFields) {
            // A number past the int range reads 0, as in the other parameters.
            f.value[f.count] = oversized ? 0 : int(v);
            f.sub[f.count] = sub;
            ++f.count;
        }
        v = Missing;
        oversized = false;
        sub = nextIsSub;
    };
    for (char c : params) {
        if (c >= '0' && c <= '9') {
            if (v == Missing)
                v = 0;
            if (!oversized) {
                v = v * 10 + (c - '0');
                oversized = v > INT32_MAX;
            }
        } else if (c == ';' || c == ':') {
            end(c == ':');
        } else {
            return false;
        }
    }
    end(false);
    return true;
}

// The built-in colours as red, green and blue: the palette file may change how an entry
// looks, but not which of the sixteen a colour is.
void entryColour(int entry, int& red, int& green, int& blue)
{
    const Colour c = DefaultPalette[size_t(entry)];
    red = int(c & 0xFF);
    green = int((c >> 8) & 0xFF);
    blue = int((c >> 16) & 0xFF);
}

bool isByte(int v) { return v >= 0 && v <= 255; }

} // namespace

void colour256(int n, int& red, int& green, int& blue)
{
    if (n < 16) {
        entryColour(n, red, green, blue);
    } else if (n < 232) {
        static const int level[6] = {0, 95, 135, 175, 215, 255};
        n -= 16;
        red = level[n / 36];
        green = level[n / 6 % 6];
        blue = level[n % 6];
    } else {
        red = green = blue = 8 + (n - 232) * 10;
    }
}

int nearestPaletteEntry(int red, int green, int blue)
{
    int best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int entry = 0; entry < 16; ++entry) {
        int r, g, b;
        entryColour(entry, r, g, b);
        // Weighted by how strongly the eye tells the primaries apart.
        const int64_t d = 2 * int64_t(r - red) * (r - red) + 4 * int64_t(g - green) * (g - green) +
                          3 * int64_t(b - blue) * (b - blue);
        if (d < bestDistance) {
            bestDistance = d;
            best = entry;
        }
    }
    return best;
}

namespace {

// 38 and 48: a colour of the 256 or a direct colour, as a palette entry; -1 when the form
// is unknown or a value out of range. A foreground is the one of the eight of SGR 30-37
// whose colour is nearest, drawn as they are (from the bright half unless dim): matched
// against the bright half alone, black text would come out red.
int extendedColour(const int* args, int count, bool foreground)
{
    if (count < 2 || (args[0] != 5 && args[0] != 2))
        return -1;
    int red, green, blue;
    if (args[0] == 5) {
        const int n = args[1];
        if (!isByte(n))
            return -1;
        if (n < 16)
            return foreground ? n & 7 : n;
        colour256(n, red, green, blue);
    } else {
        // Direct colour: 2;r;g;b, or with ':' also 2:colour-space:r:g:b.
        const int* rgb = count >= 5 ? args + 2 : args + 1;
        if (count < 4)
            return -1;
        red = rgb[0] == Missing ? 0 : rgb[0];
        green = rgb[1] == Missing ? 0 : rgb[1];
        blue = rgb[2] == Missing ? 0 : rgb[2];
        if (!isByte(red) || !isByte(green) || !isByte(blue))
            return -1;
    }
    const int entry = nearestPaletteEntry(red, green, blue);
    return foreground ? entry & 7 : entry;
}

} // namespace

bool selectGraphicRendition(TextAttributes& a, std::string_view params, int defaultForeground)
{
    Fields f;
    if (!parseFields(params, f))
        return false;
    for (int i = 0; i < f.count;) {
        const int v = f.value[i] == Missing ? 0 : f.value[i]; // an empty field is 0
        int subs = 0; // the fields joined to this one by ':'
        while (i + 1 + subs < f.count && f.sub[i + 1 + subs])
            ++subs;
        int next = i + 1 + subs;
        switch (v) {
        case 0:
            a = TextAttributes();
            a.foreground = defaultForeground;
            break;
        case 1: a.style |= StyleBold; break;
        case 2: a.dim = true; break;
        case 4: // 4:0 is no underline; 4:1 to 4:5 are kinds of underline, all drawn alike
            if (subs > 0 && f.value[i + 1] == 0)
                a.style &= uint8_t(~StyleUnderline);
            else
                a.style |= StyleUnderline;
            break;
        case 7: a.reverse = true; break;
        case 22: // neither bold nor dim
            a.style &= uint8_t(~StyleBold);
            a.dim = false;
            break;
        case 24: a.style &= uint8_t(~StyleUnderline); break;
        case 27: a.reverse = false; break;
        case 39: a.foreground = defaultForeground; break;
        case 49: a.background = 0; break;
        case 38:
        case 48:
        case 58: { // extended colours; 58, the underline's colour, is read past and not drawn
            const int* args = f.value + i + 1;
            int count = subs;
            if (subs == 0) {
                // The ';' form: the colour's fields follow as parameters of their own.
                count = f.count - i - 1;
                const int form = count > 0 ? f.value[i + 1] : Missing;
                const int length = form == 5 ? 2 : form == 2 ? 4 : 0;
                if (length == 0 || count < length)
                    break; // an unknown or cut form: only the 38 itself is read
                count = length;
                next = i + 1 + length;
            }
            const int entry = extendedColour(args, count, v == 38);
            if (entry >= 0 && v == 38)
                a.foreground = entry;
            else if (entry >= 0 && v == 48)
                a.background = entry;
            break;
        }
        default:
            if (v >= 30 && v <= 37)
                a.foreground = v - 30;
            else if (v >= 40 && v <= 47)
                a.background = v - 40;
            else if (v >= 90 && v <= 97)
                a.foreground = v - 90; // text is drawn bright already
            else if (v >= 100 && v <= 107)
                a.background = v - 100 + 8;
            // 3 italic, 5 and 6 blink, 8 concealed, 9 crossed out, 10-19 fonts, 21 double
            // underline, the resets 23, 25, 28, 29, and the rest: accepted and not drawn.
        }
        i = next;
    }
    return true;
}
