#pragma once
#include <QPolygonF>
#include <QRectF>

#include <cstdint>
#include <vector>

// An arc in Qt's terms: where it starts and how far it goes, in 1/16 degree
// counter-clockwise from 3 o'clock; the span is 1..5760.
struct ArcAngles {
    int start16;
    int span16;
};

// The arc of the ARC command: the ellipse in the rectangle x1,y1 - x2,y2, clockwise from
// bearing1 to bearing2 (compass degrees, 0 at 12 o'clock); equal bearings give the whole ellipse.
ArcAngles arcAngles(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t bearing1, int32_t bearing2);

// An arc of an ellipse too large to hand to the rasteriser whole, as the polylines of its
// pieces within box: the pieces of a convex curve inside a rectangle are never longer
// than the rectangle's perimeter, so the work is bounded by the box, not the ellipse.
std::vector<QPolygonF> arcPiecesWithin(const QRectF& ellipse, ArcAngles angles, const QRectF& box);
