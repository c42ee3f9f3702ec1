#pragma once
#include <QFont>
#include <QImage>
#include <QRect>
#include <cstdint>

// Pixel size of one character cell: the size of the cursor marker in the screen font.
struct TCellSize {
    int32_t width = 10;
    int32_t height = 19;
};
extern TCellSize CellSize;

// The bitmap the characters are drawn on, 80 x 24 cells.
// Full-width scrolls only rotate RowMap, so a line feed costs one row fill rather than a
// copy of the whole bitmap; everything else works on pixels. Image() gives the picture
// as the screen shows it.
struct TTextLayer {
    QImage bitmap;      // rows of cells in slot order
    int RowMap[24];     // screen row (0-based) -> slot in bitmap
    QFont font;         // a copy of the cursor marker's font
    QRect dirty;        // screen pixels changed since the window last painted them

    void Create(int cellW, int cellH, const QFont& f);
    int Width() const { return bitmap.width(); }
    int Height() const { return bitmap.height(); }
    uchar* CellRow(int row, int line); // row 1..24, pixel line within the cell
    QImage Image() const;
    void CopyTo(QImage& dest, const QRect& area) const; // screen area into dest at the same place
    void MarkDirty(const QRect& r) { dirty |= r; }
};
extern TTextLayer TextLayer;

enum TStyleBits : uint8_t { StyleBold = 1, StyleUnderline = 2 };

struct TTextAttributes {
    int Foreground = 7; // palette index 0..7
    int Background = 0; // palette index 0..7
    uint8_t Style = 0;  // TStyleBits
    bool Dim = false;
    bool Reverse = false;
};
extern TTextAttributes TextAttributes;
extern int DefaultForeground; // 1..7

struct TCursor {
    int Column = 1; // 1..81, 81 = wrap pending
    int Row = 1;    // 1..24
};
extern TCursor Cursor;

struct TScrollRegion {
    int Top = 1;
    int Bottom = 24;
};
extern TScrollRegion ScrollRegion;

extern uint8_t ScreenText[24][80]; // [row-1][column-1]

// Colours are $00BBGGRR: red in the low byte.
extern const uint32_t DefaultPalette[16];
extern uint32_t Palette[16];
QRgb ColourToRgb(uint32_t c);

extern int DimMode;          // 0 "enabled", 1 "bright #1", 2 "bright #2"
extern bool CursorEnabled;
extern bool CursorMoved;     // carried by the cursor marker between blink phases
extern bool CursorMarkerVisible; // what the window shows for the marker
extern bool InsertMode;
extern uint8_t LastCharOut;

// The Unicode character drawn for a byte 0x7F..0xFF.
char16_t GlyphFor(uint8_t b);

void DrawCell(int column, int row, uint8_t b);
void CursorTo(int column, int row);
void ClearCells(int x1, int y1, int x2, int y2);
void ScrollRows(int x1, int y1, int x2, int y2, int direction);
void ShiftCells(int x1, int x2, int row, int direction);
void PutChar(uint8_t b);
void ShowCursorMarker();

// Renders a glyph the slow way, straight with a text call; the cell cache must match it.
QImage RenderCellDirect(uint8_t b, uint32_t fg, uint32_t bg, uint8_t style);
void ClearGlyphCache();

// Back to the state the program starts with (used by start-up and by tests).
void ResetScreenState();

// The screen font: the font of the cursor marker, which the text layer draws with.
extern QFont ScreenFont;
QFont DefaultScreenFont(); // "Monospace", 16 pixels high
// The cell a font gives: the size of a label holding "_" in it.
TCellSize MeasureCell(const QFont& font);
