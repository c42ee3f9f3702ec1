#pragma once
#include <QImage>
#include <QPoint>
#include <QRect>

class GraphicsLayer;
class TextRenderer;

// Copies the pixels of src (placed at `at` in dest's coordinates) that are not black over
// dest, within area: black is see-through on the graphics layer and the focus marker.
void overlayImage(const QImage& src, QPoint at, QImage& dest, const QRect& area);

// The screen as the user sees it, at its own pixel size: the text picture with the
// graphics layer over it.
QImage composeScreen(const TextRenderer& text, const GraphicsLayer& graphics);
