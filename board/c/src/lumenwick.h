/* Drawing and text on a Lumenwick terminal, from the board's side.
 *
 * The board talks to the terminal over its serial line. Give the library one function
 * that writes bytes to that line and, for the two questions it can ask (the size of the
 * graphics layer, the cursor position), one that reads a byte with a timeout. Every call
 * formats its own numbers and hands the whole command to the write function at once.
 *
 * C99, no heap, no stdio, no floating point. Every int32_t argument, INT32_MIN and
 * INT32_MAX included, gives a command the terminal accepts: coordinates outside the
 * layer are clipped there, colour components are held to 0..255.
 */
#ifndef LUMENWICK_H
#define LUMENWICK_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sends count bytes to the terminal. */
typedef void (*LwWriteFn)(void *context, const char *bytes, size_t count);

/* Returns the next byte from the terminal (0..255), or -1 when none arrived within
 * timeoutMs milliseconds. */
typedef int (*LwReadFn)(void *context, uint32_t timeoutMs);

typedef struct LwTerminal {
    LwWriteFn write;
    LwReadFn read; /* may be NULL: the questions then get no answer */
    void *context; /* handed to both functions, e.g. the UART to use */
} LwTerminal;

/* Text colours: the terminal's eight, and its default (white unless the user chose
 * another font colour). */
enum LwColour {
    LwBlack = 0,
    LwRed = 1,
    LwGreen = 2,
    LwYellow = 3,
    LwBlue = 4,
    LwMagenta = 5,
    LwCyan = 6,
    LwWhite = 7,
    LwDefault = 9
};

/* Text styles, combined with |. */
enum LwStyle {
    LwPlain = 0,
    LwBold = 1,
    LwDim = 2,
    LwUnderline = 4,
    LwReverse = 8
};

/* --- graphics: pixels from (0,0) at the top left of the layer ------------------ */

/* Outline of the ellipse inside the rectangle, clockwise from bearing a1 to a2 in
 * degrees (0 up, 90 right); equal bearings draw the whole ellipse. */
void lwArc(const LwTerminal *t, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t a1,
           int32_t a2);
/* Paints the rectangle black (see-through), both corners included. */
void lwClear(const LwTerminal *t, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
/* Line from the pen position to (x,y). */
void lwDrawTo(const LwTerminal *t, int32_t x, int32_t y);
/* Fills the area around (x,y) that is bounded by pixels of the pen colour. */
void lwFill(const LwTerminal *t, int32_t x, int32_t y);
/* Pen colour (each component held to 0..255 by the terminal) and width in pixels.
 * Black erases: the text shows through black pixels. */
void lwInk(const LwTerminal *t, int32_t red, int32_t green, int32_t blue, int32_t width);
/* Line from (x1,y1) to (x2,y2); the pen ends at (x2,y2). */
void lwLine(const LwTerminal *t, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
/* Moves the pen without drawing. */
void lwMoveTo(const LwTerminal *t, int32_t x, int32_t y);
/* Sets one pixel to the pen colour, whatever the pen width. */
void lwPlot(const LwTerminal *t, int32_t x, int32_t y);
/* Moves the rectangle's content dx right and dy down; the uncovered strips turn black. */
void lwScroll(const LwTerminal *t, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx,
              int32_t dy);
/* Asks for the size of the graphics layer in pixels. Waits at most timeoutMs for each
 * byte of the answer; false when none came (no Lumenwick on the line, or the user is
 * pasting). Other bytes that arrive meanwhile are read and dropped. */
bool lwQuerySize(const LwTerminal *t, uint32_t timeoutMs, int32_t *width, int32_t *height);

/* --- text --------------------------------------------------------------------- */

/* Sends a zero-terminated string as it is. */
void lwText(const LwTerminal *t, const char *text);
/* Moves the cursor to row 1..24, column 1..80; values outside are held to the screen. */
void lwCursorTo(const LwTerminal *t, int32_t row, int32_t column);
void lwShowCursor(const LwTerminal *t, bool visible);
/* Sets all attributes at once: style (LwStyle bits) and colours (LwColour). The terminal
 * has no way to switch one style off alone, so this starts from plain text. */
void lwTextAttributes(const LwTerminal *t, unsigned style, int foreground, int background);
/* Changes the colours only; the style stays. */
void lwTextColour(const LwTerminal *t, int foreground, int background);
/* Plain text in the default colours. */
void lwTextReset(const LwTerminal *t);
/* Blanks the whole screen (in the current background colour) and homes the cursor. */
void lwClearScreen(const LwTerminal *t);
/* Blanks the cursor's row; the cursor stays. */
void lwClearLine(const LwTerminal *t);
/* Blanks from the cursor to the end of its row. */
void lwClearToEndOfLine(const LwTerminal *t);
/* Asks where the cursor is (row 1..24, column 1..81; 81 while a wrap is pending).
 * Waits and drops other bytes as lwQuerySize does. */
bool lwCursorPosition(const LwTerminal *t, uint32_t timeoutMs, int32_t *row, int32_t *column);

#ifdef __cplusplus
}
#endif

#endif
