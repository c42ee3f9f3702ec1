#pragma once
#include <QPolygonF>
#include <QRectF>

// Shapes cut to a rectangle in double precision before a rasteriser sees them: Qt's is
// exact only well inside +-32768, and a device may send any 32-bit coordinate.

// Liang-Barsky: the part of the segment within r; false when nothing is left.
bool clipSegment(double& x1, double& y1, double& x2, double& y2, const QRectF& r);
// Sutherland-Hodgman: the part of a convex polygon within r, empty when nothing is left.
QPolygonF clipPolygon(const QPolygonF& poly, const QRectF& r);
