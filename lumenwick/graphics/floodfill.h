#pragma once
#include <QImage>
#include <QRect>

// Border fill of a 32-bit image, 4-connected from x,y: every pixel reached without
// crossing one of the fill colour itself takes that colour. One span at a time with an
// explicit stack, so the image's own size bounds both the work and the memory. Returns
// the rectangle of the pixels painted, empty when none were.
QRect floodFill(QImage& image, int x, int y, QRgb fill);
