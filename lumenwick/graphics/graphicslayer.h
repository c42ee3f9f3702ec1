#pragma once
#include "common/colour.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <cstdint>

// The transparent layer over the text that the device draws on. Black pixels let the
// text show through, so drawing in black erases. Coordinates are pixels from the top
// left; everything outside the layer is clipped, whatever the size of the numbers.
class GraphicsLayer {
public:
    struct Pen {
        Colour colour = 0x0000FF;
        int32_t width = 1;
        int32_t x = 0;
        int32_t y = 0;
    };

    // A new black, hidden layer of this size. Its pixels are made when something first
    // draws on it (or asks for its image): most boards never draw, and the layer of a
    // window's size is as big as the text picture.
    void create(int width, int height);
    bool isNull() const { return m_width <= 0 || m_height <= 0; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    const QImage& image() const { return pixels(); }
    // Whether anything has made its pixels: without them it is black, all see-through.
    bool hasPixels() const { return !m_image.isNull(); }

    // Hidden until a graphics command has been carried out (any command, also INK, MOVETO
    // and the size query); cleared, it hides again.
    bool isVisible() const { return m_visible; }
    // Layer pixels changed since the window last took them.
    QRect takeDirty();
    const QRect& dirty() const { return m_dirty; }

    const Pen& pen() const { return m_pen; }
    // Black except while fill() paints; clearBlock and scrollBlock erase with it.
    Colour brushColour() const { return m_brush; }

    void clearBlock(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void drawArc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t bearing1, int32_t bearing2);
    void plot(int32_t x, int32_t y);
    void setInk(int32_t red, int32_t green, int32_t blue, int32_t width);
    void fill(int32_t x, int32_t y);
    void moveTo(int32_t x, int32_t y);
    void drawTo(int32_t x, int32_t y);
    void scrollBlock(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy);
    // The whole layer black and hidden; the pen stays as it was.
    void clear();
    // Shown from now on (after a command has drawn).
    void present();

private:
    QRect bounds() const { return QRect(0, 0, m_width, m_height); }
    QImage& pixels() const;
    void markDirty(const QRect& r);
    void markDirty(const QRectF& r, double margin);
    void fillPixels(int64_t x0, int64_t y0, int64_t x1, int64_t y1, QRgb colour);
    int drawWidth(int32_t width) const;
    void strokeLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2);

    int m_width = 0, m_height = 0;
    mutable QImage m_image; // made at first use
    bool m_visible = false;
    QRect m_dirty;
    Pen m_pen;
    Colour m_brush = 0;
};
