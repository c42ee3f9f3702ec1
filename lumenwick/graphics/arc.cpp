#include "graphics/arc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The ray from the centre through a point, as an angle in 1/16 degree counter-clockwise
// from 3 o'clock (screen y grows downwards, hence -dy).
int rayAngle16(double dx, double dy)
{
    const double degrees = std::atan2(-dy, dx) * 180.0 / std::numbers::pi;
    return int(std::lround(degrees * 16.0));
}

} // namespace

ArcAngles arcAngles(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t a1, int32_t a2)
{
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
    const int start = rayAngle16(double(sx) - mx, double(sy) - my);
    int span = rayAngle16(double(ex) - mx, double(ey) - my) - start;
    span %= 5760;
    if (span < 0)
        span += 5760;
    if (span == 0)
        span = 5760;
    return {start, span};
}

std::vector<QPolygonF> arcPiecesWithin(const QRectF& ellipse, ArcAngles angles, const QRectF& box)
{
    const double cx = ellipse.center().x(), cy = ellipse.center().y();
    const double a = ellipse.width() / 2, b = ellipse.height() / 2;
    const double twoPi = 2 * std::numbers::pi;
    const double t0 = angles.start16 / 16.0 * std::numbers::pi / 180.0;
    const double span = angles.span16 / 16.0 * std::numbers::pi / 180.0;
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

    std::vector<QPolygonF> pieces;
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
        pieces.push_back(piece);
    }
    return pieces;
}

