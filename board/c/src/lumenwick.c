#include "lumenwick.h"

/* The longest command, SCROLL with six ten-digit negative numbers, is 80 bytes; the
 * terminal takes up to 250. */
enum { CommandCapacity = 96 };

typedef struct Command {
    char bytes[CommandCapacity];
    size_t length;
} Command;

static void put(Command *c, char b)
{
    if (c->length < CommandCapacity)
        c->bytes[c->length++] = b;
}

static void putText(Command *c, const char *text)
{
    while (*text)
        put(c, *text++);
}

/* Decimal without division: a Cortex-M0 has no divide instruction, and subtracting
 * powers of ten is smaller than the library routine it would pull in. The magnitude is
 * taken as unsigned, so INT32_MIN comes out whole. */
static void putNumber(Command *c, int32_t value)
{
    static const uint32_t powers[] = {1000000000u, 100000000u, 10000000u, 1000000u, 100000u,
                                      10000u,      1000u,      100u,      10u,      1u};
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    bool leading = true;
    size_t i;
    if (value < 0)
        put(c, '-');
    for (i = 0; i < sizeof powers / sizeof powers[0]; ++i) {
        char digit = '0';
        while (magnitude >= powers[i]) {
            magnitude -= powers[i];
            ++digit;
        }
        if (digit != '0' || !leading || powers[i] == 1u) {
            put(c, digit);
            leading = false;
        }
    }
}

static void send(const LwTerminal *t, const Command *c)
{
    t->write(t->context, c->bytes, c->length);
}

/* DLE, the name, a space, the numbers separated by commas, CR. The full name rather
 * than the letter keeps the terminal's diagnostics readable. */
static void graphics(const LwTerminal *t, const char *name, const int32_t *values, int count)
{
    Command c;
    int i;
    c.length = 0;
    put(&c, '\x10');
    putText(&c, name);
    for (i = 0; i < count; ++i) {
        put(&c, i == 0 ? ' ' : ',');
        putNumber(&c, values[i]);
    }
    put(&c, '\r');
    send(t, &c);
}

void lwArc(const LwTerminal *t, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t a1,
           int32_t a2)
{
    const int32_t v[6] = {x1, y1, x2, y2, a1, a2};
    graphics(t, "ARC", v, 6);
}

void lwClear(const LwTerminal *t, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const int32_t v[4] = {x1, y1, x2, y2};
    graphics(t, "CLEAR", v, 4);
}

void lwDrawTo(const LwTerminal *t, int32_t x, int32_t y)
{
    const int32_t v[2] = {x, y};
    graphics(t, "DRAWTO", v, 2);
}

void lwFill(const LwTerminal *t, int32_t x, int32_t y)
{
    const int32_t v[2] = {x, y};
    graphics(t, "FILL", v, 2);
}

void lwInk(const LwTerminal *t, int32_t red, int32_t green, int32_t blue, int32_t width)
{
    const int32_t v[4] = {red, green, blue, width};
    graphics(t, "INK", v, 4);
}

void lwLine(const LwTerminal *t, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const int32_t v[4] = {x1, y1, x2, y2};
    graphics(t, "LINE", v, 4);
}

void lwMoveTo(const LwTerminal *t, int32_t x, int32_t y)
{
    const int32_t v[2] = {x, y};
    graphics(t, "MOVETO", v, 2);
}

void lwPlot(const LwTerminal *t, int32_t x, int32_t y)
{
    const int32_t v[2] = {x, y};
    graphics(t, "PLOT", v, 2);
}

void lwScroll(const LwTerminal *t, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx,
              int32_t dy)
{
    const int32_t v[6] = {x1, y1, x2, y2, dx, dy};
    graphics(t, "SCROLL", v, 6);
}

/* Reads a reply shaped like pattern, where '#' stands for a number of 1 to 9 digits and
 * every other character for itself. A byte that does not fit restarts the match (and
 * may itself begin the reply), so keys typed just before the answer do no harm. Gives up
 * after a silence of timeoutMs or after more bytes than any answer needs. */
static bool readReply(const LwTerminal *t, uint32_t timeoutMs, const char *pattern,
                      int32_t values[2])
{
    const char *p = pattern;
    int field = 0;
    int32_t number = 0;
    int digits = 0;
    int n;
    if (t->read == NULL)
        return false;
    for (n = 0; n < 64; ++n) {
        const int b = t->read(t->context, timeoutMs);
        if (b < 0)
            return false;
        for (;;) {
            if (*p == '#') {
                if (b >= '0' && b <= '9' && digits < 9) {
                    number = number * 10 + (b - '0');
                    ++digits;
                    break;
                }
                if (digits > 0 && field < 2) {
                    /* The number is complete; b must match what follows it. */
                    values[field++] = number;
                    number = 0;
                    digits = 0;
                    ++p;
                    continue;
                }
            } else if (b == (unsigned char)*p) {
                if (*++p == '\0')
                    return true;
                break;
            }
            if (p == pattern)
                break; /* b cannot begin a reply: skip it */
            p = pattern;
            field = 0;
            number = 0;
            digits = 0;
        }
    }
    return false;
}

bool lwQuerySize(const LwTerminal *t, uint32_t timeoutMs, int32_t *width, int32_t *height)
{
    int32_t v[2];
    Command c;
    c.length = 0;
    putText(&c, "\x10?\r");
    send(t, &c);
    if (!readReply(t, timeoutMs, "#, #\r", v))
        return false;
    *width = v[0];
    *height = v[1];
    return true;
}

/* --- text --------------------------------------------------------------------- */

void lwText(const LwTerminal *t, const char *text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    t->write(t->context, text, n);
}

static void sendText(const LwTerminal *t, const char *text)
{
    Command c;
    c.length = 0;
    putText(&c, text);
    send(t, &c);
}

void lwCursorTo(const LwTerminal *t, int32_t row, int32_t column)
{
    /* A sign is no parameter byte of an escape sequence: the terminal would show the
     * sequence as text. Large values are held to the screen by the terminal itself. */
    Command c;
    c.length = 0;
    putText(&c, "\x1b[");
    putNumber(&c, row < 1 ? 1 : row);
    put(&c, ';');
    putNumber(&c, column < 1 ? 1 : column);
    put(&c, 'H');
    send(t, &c);
}

void lwShowCursor(const LwTerminal *t, bool visible)
{
    sendText(t, visible ? "\x1b[?25h" : "\x1b[?25l");
}

/* "3x" or "4x": a colour of the palette, or 9 for the default. */
static void putColour(Command *c, char base, int colour)
{
    put(c, base);
    put(c, (char)('0' + (colour >= LwBlack && colour <= LwWhite ? colour : 9)));
}

void lwTextAttributes(const LwTerminal *t, unsigned style, int foreground, int background)
{
    Command c;
    c.length = 0;
    putText(&c, "\x1b[0");
    if (style & LwBold)
        putText(&c, ";1");
    if (style & LwDim)
        putText(&c, ";2");
    if (style & LwUnderline)
        putText(&c, ";4");
    if (style & LwReverse)
        putText(&c, ";7");
    put(&c, ';');
    putColour(&c, '3', foreground);
    put(&c, ';');
    putColour(&c, '4', background);
    put(&c, 'm');
    send(t, &c);
}

void lwTextColour(const LwTerminal *t, int foreground, int background)
{
    Command c;
    c.length = 0;
    putText(&c, "\x1b[");
    putColour(&c, '3', foreground);
    put(&c, ';');
    putColour(&c, '4', background);
    put(&c, 'm');
    send(t, &c);
}

void lwTextReset(const LwTerminal *t) { sendText(t, "\x1b[0m"); }

void lwClearScreen(const LwTerminal *t) { sendText(t, "\x1b[2J\x1b[H"); }

void lwClearLine(const LwTerminal *t) { sendText(t, "\x1b[2K"); }

void lwClearToEndOfLine(const LwTerminal *t) { sendText(t, "\x1b[K"); }

bool lwCursorPosition(const LwTerminal *t, uint32_t timeoutMs, int32_t *row, int32_t *column)
{
    int32_t v[2];
    sendText(t, "\x1b[6n");
    if (!readReply(t, timeoutMs, "\x1b[#;#R", v))
        return false;
    *row = v[0];
    *column = v[1];
    return true;
}
