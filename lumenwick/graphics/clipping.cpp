/*
 * Cuts segments and convex polygons to a rectangle in floating point. The segment is narrowed as a
 * range of its parameter, 0 at the first end and 1 at the second; the polygon passes the four
 * edges in turn, each pass working on the result of the one before. Points exactly on an edge are
 * kept.
 */
#include "graphics/clipping.h"

#include <algorithm>

bool clipSegment(double& x1, double& y1, double& x2, double& y2, const QRectF& r)
{
    const double dx = x2 - x1, dy = y2 - y1;
    double t0 = 0, t1 = 1;
    // From x -10 to 30 with edges at 0 and 20, t0 becomes 10/40 and t1 30/40, leaving 0 to 20.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - r.left(), r.right() - x1, y1 - r.top(), r.bottom() - y1};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: outside it nothing is left, inside it sets no limit.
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
    // Both ends are worked out from the old x1 and y1, so those are overwritten last.
    const double nx1 = x1 + t0 * dx, ny1 = y1 + t0 * dy;
    x2 = x1 + t1 * dx;
    y2 = y1 + t1 * dy;
    x1 = nx1;
    y1 = ny1;
    return true;
}

QPolygonF clipPolygon(const QPolygonF& poly, const QRectF& r)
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
        // Called only for points on opposite sides of the edge, so the divisor is not zero.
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
