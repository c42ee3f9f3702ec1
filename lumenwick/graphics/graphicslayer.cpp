#include "graphics/graphicslayer.h"

#include "graphics/arc.h"
#include "graphics/clipping.h"
#include "graphics/floodfill.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <cstring>

// Qt's raster engine is exact only well inside +-32768; anything handed to it whole
// stays within this bound, everything larger is clipped here first.
static constexpr int64_t QtSafe = 16384;

static const QRgb Black = 0xFF000000u;

void GraphicsLayer::markDirty(const QRect& r)
{
    QRect clipped = r & bounds();
    if (!clipped.isEmpty())
        m_dirty |= clipped;
}

void GraphicsLayer::markDirty(const QRectF& r, double margin)
{
    QRectF grown = r.normalized().adjusted(-margin, -margin, margin, margin);
    QRectF layer(bounds());
    QRectF part = grown & layer;
    if (part.isEmpty())
        return;
    markDirty(part.toAlignedRect());
}

// Fills the half-open pixel rectangle [x0,x1) x [y0,y1), clipped to the layer.
void GraphicsLayer::fillPixels(int64_t x0, int64_t y0, int64_t x1, int64_t y1, QRgb colour)
{
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, m_width);
    y1 = std::min<int64_t>(y1, m_height);
    if (x0 >= x1 || y0 >= y1)
        return;
    if (colour == Black && m_image.isNull()) {
        // Black on a layer without pixels yet: it is all black already.
        markDirty(QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0)));
        return;
    }
    QImage& image = pixels();
    for (int64_t y = y0; y < y1; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        std::fill(row + x0, row + x1, colour);
    }
    markDirty(QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0)));
}

void GraphicsLayer::create(int width, int height)
{
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    m_image = QImage();
    m_dirty = bounds();
}

QImage& GraphicsLayer::pixels() const
{
    if (m_image.isNull() && !isNull()) {
        m_image = QImage(m_width, m_height, QImage::Format_RGB32);
        m_image.fill(Black);
    }
    return m_image;
}

void GraphicsLayer::clearBlock(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    m_brush = 0;
    fillPixels(std::min<int64_t>(x1, x2), std::min<int64_t>(y1, y2), std::max<int64_t>(x1, x2) + 1,
               std::max<int64_t>(y1, y2) + 1, Black);
}

// The width actually handed to the rasteriser. Widths below 1 draw as a one-pixel
// line; wide pens are bounded so that the stroker never sees huge numbers. Past the
// bound a stroke already covers the whole layer wherever it touches it.
int GraphicsLayer::drawWidth(int32_t width) const
{
    if (width <= 1)
        return 1;
    const int bound = 2 * int(std::ceil(std::hypot(m_width, m_height))) + 4;
    return int(std::min<int64_t>(width, bound));
}

static QPen layerPen(Colour colour, int width)
{
    QPen pen(QColor::fromRgb(toRgb(colour)));
    if (width <= 1) {
        // A one-pixel line leaves its end point unpainted, so that lines drawn one
        // after the other from the pen position do not paint their joints twice.
        pen.setWidth(0);
        pen.setCapStyle(Qt::FlatCap);
    } else {
        pen.setWidth(width);
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    return pen;
}

void GraphicsLayer::strokeLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2)
{
    if (isNull())
        return;
    const QRectF margin = QRectF(bounds()).adjusted(-2, -2, 2, 2);
    if (m_pen.width <= 1) {
        QPainter p(&pixels());
        p.setPen(layerPen(m_pen.colour, 1));
        const int64_t extreme = std::max({std::abs(x1), std::abs(y1), std::abs(x2), std::abs(y2)});
        if (extreme <= QtSafe) {
            p.drawLine(QLine(int(x1), int(y1), int(x2), int(y2)));
            markDirty(QRectF(QPointF(x1, y1), QPointF(x2, y2)), 2);
            return;
        }
        double fx1 = double(x1), fy1 = double(y1), fx2 = double(x2), fy2 = double(y2);
        if (!clipSegment(fx1, fy1, fx2, fy2, margin))
            return;
        p.drawLine(QLineF(fx1, fy1, fx2, fy2));
        markDirty(QRectF(QPointF(fx1, fy1), QPointF(fx2, fy2)), 2);
        return;
    }

    // A wide line with square caps is a rectangle around the segment, extended by half
    // the width at both ends. It is built and clipped in double, so any width and any
    // coordinate gives exactly the visible part of the full stroke.
    const double r = double(m_pen.width) / 2;
    const double dx = double(x2 - x1), dy = double(y2 - y1);
    const double len = std::hypot(dx, dy);
    const double ux = len > 0 ? dx / len : 1, uy = len > 0 ? dy / len : 0;
    const double ax = double(x1) - r * ux, ay = double(y1) - r * uy;
    const double bx = double(x2) + r * ux, by = double(y2) + r * uy;
    const double nx = -uy * r, ny = ux * r;
    QPolygonF quad;
    quad << QPointF(ax + nx, ay + ny) << QPointF(bx + nx, by + ny) << QPointF(bx - nx, by - ny)
         << QPointF(ax - nx, ay - ny);
    QPolygonF visible = clipPolygon(quad, margin);
    if (visible.size() < 3)
        return;
    QPainter p(&pixels());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(toRgb(m_pen.colour)));
    p.drawPolygon(visible);
    markDirty(visible.boundingRect(), 1);
}

void GraphicsLayer::moveTo(int32_t x, int32_t y)
{
    m_pen.x = x;
    m_pen.y = y;
}

void GraphicsLayer::drawTo(int32_t x, int32_t y)
{
    strokeLine(m_pen.x, m_pen.y, x, y);
    moveTo(x, y);
}

void GraphicsLayer::drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    moveTo(x1, y1);
    drawTo(x2, y2);
}

void GraphicsLayer::drawArc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t a1, int32_t a2)
{
    if (isNull())
        return;
    const ArcAngles angles = arcAngles(x1, y1, x2, y2, a1, a2);

    // Corners in either order give the same ellipse.
    const QRectF rect(QPointF(std::min(x1, x2), std::min(y1, y2)), QPointF(std::max(x1, x2), std::max(y1, y2)));
    const int width = drawWidth(m_pen.width);
    QPainter p(&pixels());
    p.setPen(layerPen(m_pen.colour, width));
    const double margin = 0.75 * width + 2;
    const int64_t extreme = std::max({std::abs(int64_t(x1)), std::abs(int64_t(y1)), std::abs(int64_t(x2)),
                                      std::abs(int64_t(y2))});
    if (extreme <= QtSafe) {
        p.drawArc(rect, angles.start16, angles.span16);
        markDirty(rect, margin);
    } else {
        // Sampled only where it crosses the layer, grown by the pen.
        const QRectF box = QRectF(bounds()).adjusted(-margin, -margin, margin, margin);
        for (const QPolygonF& piece : arcPiecesWithin(rect, angles, box)) {
            p.drawPolyline(piece);
            markDirty(piece.boundingRect(), margin);
        }
    }
}

void GraphicsLayer::plot(int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    reinterpret_cast<QRgb*>(pixels().scanLine(y))[x] = toRgb(m_pen.colour);
    markDirty(QRect(x, y, 1, 1));
}

void GraphicsLayer::setInk(int32_t r, int32_t g, int32_t b, int32_t w)
{
    auto clamp = [](int32_t v) { return uint32_t(std::clamp(v, 0, 255)); };
    m_pen.colour = clamp(r) | clamp(g) << 8 | clamp(b) << 16;
    m_pen.width = w;
}

void GraphicsLayer::fill(int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    m_brush = m_pen.colour;
    markDirty(floodFill(pixels(), x, y, toRgb(m_pen.colour)));
    m_brush = 0;
}

void GraphicsLayer::scrollBlock(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy)
{
    if (dx == 0 && dy == 0)
        return;
    const int64_t L = std::min<int64_t>(x1, x2), T = std::min<int64_t>(y1, y2);
    const int64_t R = std::max<int64_t>(x1, x2) + 1, B = std::max<int64_t>(y1, y2) + 1;
    const int64_t sx0 = dx >= 0 ? L : L - dx, sx1 = dx >= 0 ? R - dx : R;
    const int64_t sy0 = dy >= 0 ? T : T - dy, sy1 = dy >= 0 ? B - dy : B;
    const int w = m_width, h = m_height;

    if (sx1 > sx0 && sy1 > sy0) {
        // Destination = source moved by (dx, dy), clipped to the bitmap. Rows are taken in
        // the order that reads every source row before it is overwritten; within a row
        // memmove does the same. Parts whose source lies off the bitmap come in black.
        const int64_t dx0 = std::max<int64_t>(sx0 + dx, 0), dx1 = std::min<int64_t>(sx1 + dx, w);
        const int64_t dy0 = std::max<int64_t>(sy0 + dy, 0), dy1 = std::min<int64_t>(sy1 + dy, h);
        if (dx0 < dx1 && dy0 < dy1) {
            const int64_t cx0 = std::max<int64_t>(dx0, dx), cx1 = std::min<int64_t>(dx1, w + int64_t(dx));
            for (int64_t i = 0; i < dy1 - dy0; ++i) {
                const int64_t y = dy > 0 ? dy1 - 1 - i : dy0 + i;
                const int64_t from = y - dy;
                QRgb* dest = reinterpret_cast<QRgb*>(pixels().scanLine(int(y)));
                if (from < 0 || from >= h || cx0 >= cx1) {
                    std::fill(dest + dx0, dest + dx1, Black);
                    continue;
                }
                const QRgb* src = reinterpret_cast<const QRgb*>(pixels().constScanLine(int(from)));
                std::memmove(dest + cx0, src + (cx0 - dx), size_t(cx1 - cx0) * sizeof(QRgb));
                std::fill(dest + dx0, dest + cx0, Black);
                std::fill(dest + cx1, dest + dx1, Black);
            }
            markDirty(QRect(int(dx0), int(dy0), int(dx1 - dx0), int(dy1 - dy0)));
        }
    }

    m_brush = 0;
    if (dx != 0) {
        if (dx > 0)
            fillPixels(L, T, L + dx, B, Black);
        else
            fillPixels(R + dx, T, R, B, Black);
    }
    if (dy != 0) {
        if (dy > 0)
            fillPixels(L, T, R, T + dy, Black);
        else
            fillPixels(L, B + dy, R, B, Black);
    }
}

void GraphicsLayer::clear()
{
    clearBlock(0, 0, width(), height());
    m_visible = false;
}

void GraphicsLayer::present()
{
    if (!m_visible) {
        m_visible = true;
        m_dirty = bounds();
    }
}

QRect GraphicsLayer::takeDirty()
{
    const QRect r = m_dirty;
    m_dirty = QRect();
    return r;
}
