// Plots the value on pin A0 as a curve that moves from right to left across the lower
// two thirds of a Lumenwick screen, over a scale of text, under a small table of the
// latest figures. On any other terminal only the text appears.
//
// Lumenwick may connect after the board has started, so the board cannot know at start
// whether anyone draws its graphics: press Enter in the terminal to set the screen up
// again and ask anew.

#include <lumenwick.h>

static void writeSerial(void *, const char *bytes, size_t count)
{
    Serial.write(reinterpret_cast<const uint8_t *>(bytes), count);
}

static int readSerial(void *, uint32_t timeoutMs)
{
    const unsigned long start = millis();
    while (!Serial.available())
        if (millis() - start >= timeoutMs)
            return -1;
    return Serial.read();
}

static const LwTerminal term = {writeSerial, readSerial, NULL};

static const int32_t Step = 3;   // pixels the curve moves per sample
static bool graphics;            // a Lumenwick answered the size query
static int32_t width, height;    // of its graphics layer
static int32_t top, bottom;      // of the band the curve runs in
static int32_t lastY;
static long samples, low, high;

static int32_t rowOf(int32_t y) { return y * 24 / height + 1; }

static void label(int32_t row, int32_t column, const char *text)
{
    lwCursorTo(&term, row, column);
    lwText(&term, text);
}

static void setUpScreen()
{
    samples = 0;
    lwTextReset(&term);
    lwClearScreen(&term);
    lwTextAttributes(&term, LwBold, LwCyan, LwDefault);
    lwText(&term, "Sensor A0");
    lwTextReset(&term);
    label(3, 1, "samples");
    label(4, 1, "value");
    label(5, 1, "low");
    label(6, 1, "high");

    // Without an answer there is no Lumenwick to draw: stay with text, since another
    // terminal would print the commands.
    graphics = lwQuerySize(&term, 300, &width, &height);
    if (!graphics) {
        label(8, 1, "(no graphics: press Enter to ask the terminal again)");
        return;
    }
    top = height / 3;
    bottom = height - 1;
    // A scale in dim text; the curve runs over it, and shows it through its black.
    lwTextAttributes(&term, LwDim, LwDefault, LwDefault);
    label(rowOf(top), 1, "1023 -");
    label(rowOf((top + bottom) / 2), 1, " 512 -");
    label(rowOf(bottom), 1, "   0 -");
    lwTextReset(&term);
    lwClear(&term, 0, top, width - 1, bottom);
    lwInk(&term, 0, 255, 0, 2);
}

static void figure(int32_t row, long value)
{
    lwCursorTo(&term, row, 10);
    Serial.print(value);
    lwClearToEndOfLine(&term);
}

void setup()
{
    Serial.begin(115200);
    while (!Serial) {
    }
    setUpScreen();
}

void loop()
{
    while (Serial.available())
        if (Serial.read() == '\r')
            setUpScreen();

    const int value = analogRead(A0); // 0..1023
    if (samples == 0 || value < low)
        low = value;
    if (samples == 0 || value > high)
        high = value;
    ++samples;
    figure(3, samples);
    figure(4, value);
    figure(5, low);
    figure(6, high);

    if (graphics) {
        const int32_t y = bottom - (int32_t)value * (bottom - top) / 1023;
        lwScroll(&term, 0, top, width - 1, bottom, -Step, 0);
        if (samples > 1)
            lwLine(&term, width - 1 - Step, lastY, width - 1, y);
        lastY = y;
    }
    delay(50);
}
