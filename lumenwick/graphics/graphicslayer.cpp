#include "graphics/graphicslayer.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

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
    x1 = std::min<int64_t>(x1, m_image.width());
    y1 = std::min<int64_t>(y1, m_image.height());
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int64_t y = y0; y < y1; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(m_image.scanLine(int(y)));
        std::fill(row + x0, row + x1, colour);
    }
    markDirty(QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0)));
}

void GraphicsLayer::create(int width, int height)
{
    m_image = QImage(width, height, QImage::Format_RGB32);
    m_image.fill(Black);
    m_dirty = bounds();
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
    const int bound = 2 * int(std::ceil(std::hypot(m_image.width(), m_image.height()))) + 4;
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

// Liang-Barsky: clips the segment to the rectangle; false when nothing is left.
static bool clipSegment(double& x1, double& y1, double& x2, double& y2, const QRectF& r)
{
    const double dx = x2 - x1, dy = y2 - y1;
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - r.left(), r.right() - x1, y1 - r.top(), r.bottom() - y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
        } else {
            const double t = q[i] / p[i];
            if (p[i] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
    }
    if (t0 > t1)
        return false;
    const double nx1 = x1 + t0 * dx, ny1 = y1 + t0 * dy;
    x2 = x1 + t1 * dx;
    y2 = y1 + t1 * dy;
    x1 = nx1;
    y1 = ny1;
    return true;
}

// Sutherland-Hodgman against the four edges of r.
static QPolygonF clipPolygon(const QPolygonF& poly, const QRectF& r)
{
    QPolygonF current = poly;
    for (int edge = 0; edge < 4 && !current.isEmpty(); ++edge) {
        auto inside = [&](const QPointF& p) {
            switch (edge) {
            case 0: return p.x() >= r.left();
            case 1: return p.x() <= r.right();
            case 2: return p.y() >= r.top();
            default: return p.y() <= r.bottom();
            }
        };
        auto cross = [&](const QPointF& a, const QPointF& b) {
            double t;
            switch (edge) {
            case 0: t = (r.left() - a.x()) / (b.x() - a.x()); break;
            case 1: t = (r.right() - a.x()) / (b.x() - a.x()); break;
            case 2: t = (r.top() - a.y()) / (b.y() - a.y()); break;
            default: t = (r.bottom() - a.y()) / (b.y() - a.y()); break;
            }
            return QPointF(a.x() + t * (b.x() - a.x()), a.y() + t * (b.y() - a.y()));
        };
        QPolygonF next;
        for (int i = 0; i < current.size(); ++i) {
            const QPointF& a = current[i];
            const QPointF& b = current[(i + 1) % current.size()];
            if (inside(b)) {
                if (!inside(a))
                    next << cross(a, b);
                next << b;
            } else if (inside(a)) {
                next << cross(a, b);
            }
        }
        current = next;
    }
    return current;
}

void GraphicsLayer::strokeLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2)
{
    if (m_image.isNull())
        return;
    const QRectF margin = QRectF(bounds()).adjusted(-2, -2, 2, 2);
    if (m_pen.width <= 1) {
        QPainter p(&m_image);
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
    QPainter p(&m_image);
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

// The ray from the centre through a point, as an angle in 1/16 degree counter-clockwise
// from 3 o'clock (screen y grows downwards, hence -dy).
static int rayAngle16(double dx, double dy)
{
    const double degrees = std::atan2(-dy, dx) * 180.0 / std::numbers::pi;
    return int(std::lround(degrees * 16.0));
}

// The visible part of a huge ellipse arc, sampled as polylines only where it crosses
// the layer (grown by the pen): the pieces of a convex curve inside a rectangle are
// never longer than the rectangle's perimeter, so the work is bounded by the layer.
void GraphicsLayer::drawHugeArc(QPainter& p, const QRectF& rect, int start16, int span16, double margin)
{
    const double cx = rect.center().x(), cy = rect.center().y();
    const double a = rect.width() / 2, b = rect.height() / 2;
    const QRectF box = QRectF(bounds()).adjusted(-margin, -margin, margin, margin);
    const double twoPi = 2 * std::numbers::pi;
    const double t0 = start16 / 16.0 * std::numbers::pi / 180.0;
    const double span = span16 / 16.0 * std::numbers::pi / 180.0;
    auto point = [&](double u) {
        const double t = t0 + u;
        return QPointF(cx + a * std::cos(t), cy - b * std::sin(t));
    };

    // Parameters where the ellipse meets an edge of the box split the arc into pieces
    // that lie wholly inside or wholly outside it.
    std::vector<double> cuts = {0.0, span};
    auto addAngle = [&](double t) {
        double u = std::fmod(t - t0, twoPi);
        if (u < 0)
            u += twoPi;
        if (u < span)
            cuts.push_back(u);
    };
    if (a > 0) {
        for (double edge : {box.left(), box.right()}) {
            const double c = (edge - cx) / a;
            if (c >= -1 && c <= 1) {
                addAngle(std::acos(c));
                addAngle(-std::acos(c));
            }
        }
    }
    if (b > 0) {
        for (double edge : {box.top(), box.bottom()}) {
            const double s = (cy - edge) / b;
            if (s >= -1 && s <= 1) {
                addAngle(std::asin(s));
                addAngle(std::numbers::pi - std::asin(s));
            }
        }
    }
    std::sort(cuts.begin(), cuts.end());

    int budget = 1 << 20; // a guard only: the pieces need a few thousand points
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double ua = cuts[i], ub = cuts[i + 1];
        if (ub <= ua || !box.contains(point((ua + ub) / 2)))
            continue;
        QPolygonF piece;
        double u = ua;
        piece << point(u);
        while (u < ub && budget-- > 0) {
            const double t = t0 + u;
            const double speed = std::hypot(a * std::sin(t), b * std::cos(t));
            u = std::min(ub, u + 2.0 / std::max(speed, 1.0));
            piece << point(u);
        }
        p.drawPolyline(piece);
        markDirty(piece.boundingRect(), margin);
    }
}

void GraphicsLayer::drawArc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t a1, int32_t a2)
{
    if (m_image.isNull())
        return;
    const int64_t cx = (int64_t(x1) + x2) / 2;
    const int64_t cy = (int64_t(y1) + y2) / 2;
    const float theta1 = float(double(a1) * std::numbers::pi / 180.0 - std::numbers::pi / 2);
    const float theta2 = float(double(a2) * std::numbers::pi / 180.0 - std::numbers::pi / 2);
    // Start S from a2 and end E from a1: counter-clockwise from S to E on the screen is
    // clockwise from bearing a1 to bearing a2. The rays are taken from the centre of the
    // rectangle, as the arc itself is.
    const int64_t sx = cx + int64_t(std::trunc(1000.0 * std::cos(double(theta2))));
    const int64_t sy = cy + int64_t(std::trunc(1000.0 * std::sin(double(theta2))));
    const int64_t ex = cx + int64_t(std::trunc(1000.0 * std::cos(double(theta1))));
    const int64_t ey = cy + int64_t(std::trunc(1000.0 * std::sin(double(theta1))));
    const double mx = (double(x1) + double(x2)) / 2, my = (double(y1) + double(y2)) / 2;
    int start = rayAngle16(double(sx) - mx, double(sy) - my);
    int span = rayAngle16(double(ex) - mx, double(ey) - my) - start;
    span %= 5760;
    if (span < 0)
        span += 5760;
    if (span == 0)
        span = 5760;

    // Corners in either order give the same ellipse.
    const QRectF rect(QPointF(std::min(x1, x2), std::min(y1, y2)), QPointF(std::max(x1, x2), std::max(y1, y2)));
    const int width = drawWidth(m_pen.width);
    QPainter p(&m_image);
    p.setPen(layerPen(m_pen.colour, width));
    const double margin = 0.75 * width + 2;
    const int64_t extreme = std::max({std::abs(int64_t(x1)), std::abs(int64_t(y1)), std::abs(int64_t(x2)),
                                      std::abs(int64_t(y2))});
    if (extreme <= QtSafe) {
        p.drawArc(rect, start, span);
        markDirty(rect, margin);
    } else {
        drawHugeArc(p, rect, start, span, margin);
    }
}

void GraphicsLayer::plot(int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= m_image.width() || y >= m_image.height())
        return;
    reinterpret_cast<QRgb*>(m_image.scanLine(y))[x] = toRgb(m_pen.colour);
    markDirty(QRect(x, y, 1, 1));
}

void GraphicsLayer::setInk(int32_t r, int32_t g, int32_t b, int32_t w)
{
    auto clamp = [](int32_t v) { return uint32_t(std::clamp(v, 0, 255)); };
    m_pen.colour = clamp(r) | clamp(g) << 8 | clamp(b) << 16;
    m_pen.width = w;
}

// Border fill, 4-connected, one span at a time with an explicit stack: the layer's
// own size bounds both the work and the memory.
void GraphicsLayer::fill(int32_t x, int32_t y)
{
    const int w = m_image.width(), h = m_image.height();
    if (x < 0 || y < 0 || x >= w || y >= h)
        return;
    m_brush = m_pen.colour;
    const QRgb fill = toRgb(m_pen.colour);
    // Rows by address arithmetic: a scan-line lookup checks for sharing at every call.
    uchar* const bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    auto row = [bits, stride](int yy) { return reinterpret_cast<QRgb*>(bits + yy * stride); };
    auto isBorder = [&](QRgb px) { return ((px ^ fill) & 0xFFFFFF) == 0; };

    int minX = w, minY = h, maxX = -1, maxY = -1;
    std::vector<std::pair<int, int>> seeds;
    seeds.emplace_back(x, y);
    while (!seeds.empty()) {
        auto [sx, sy] = seeds.back();
        seeds.pop_back();
        QRgb* line = row(sy);
        if (isBorder(line[sx]))
            continue;
        int left = sx, right = sx;
        while (left > 0 && !isBorder(line[left - 1]))
            --left;
        while (right < w - 1 && !isBorder(line[right + 1]))
            ++right;
        std::fill(line + left, line + right + 1, fill);
        minX = std::min(minX, left);
        maxX = std::max(maxX, right);
        minY = std::min(minY, sy);
        maxY = std::max(maxY, sy);
        for (int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            const QRgb* next = row(ny);
            for (int i = left; i <= right; ++i) {
                if (!isBorder(next[i]) && (i == left || isBorder(next[i - 1])))
                    seeds.emplace_back(i, ny);
            }
        }
    }
    if (maxX >= 0)
        markDirty(QRect(QPoint(minX, minY), QPoint(maxX, maxY)));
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
    const int w = m_image.width(), h = m_image.height();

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
                QRgb* dest = reinterpret_cast<QRgb*>(m_image.scanLine(int(y)));
                if (from < 0 || from >= h || cx0 >= cx1) {
                    std::fill(dest + dx0, dest + dx1, Black);
                    continue;
                }
                const QRgb* src = reinterpret_cast<const QRgb*>(m_image.constScanLine(int(from)));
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
