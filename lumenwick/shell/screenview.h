#pragma once
#include "common/screengeometry.h"

#include <QImage>
#include <QWidget>

class CursorMarker;
class GraphicsLayer;
class TextRenderer;

// The screen: paints the text picture, the graphics layer over it (black is see-through),
// the cursor marker and the keyboard-focus marker over both, only where something
// changed. Mouse events go to the window through signals, in the view's own pixels.
class ScreenView : public QWidget {
    Q_OBJECT
public:
    ScreenView(const TextRenderer& text, const GraphicsLayer& graphics, const CursorMarker& cursor, QWidget* parent);

    // The crossed-out keyboard shown at the top right while the window lacks the focus.
    void setFocusMarkerShown(bool shown);
    bool focusMarkerShown() const { return m_markerShown; }
    QRect focusMarkerRect() const;
    const QImage& focusMarkerPicture() const { return m_marker; }
    // The pixels of a cell (1-based).
    QRect cellRect(CellPosition cell) const;

signals:
    void mousePressed(QMouseEvent* event);
    void mouseReleased(QMouseEvent* event);
    void mouseMoved(QMouseEvent* event);
    // The pointer came over the screen or left it.
    void hoverChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    const TextRenderer& m_text;
    const GraphicsLayer& m_graphics;
    const CursorMarker& m_cursor;
    QImage m_scratch;
    QImage m_marker;
    bool m_markerShown = false;
};

// The frame round the screen, in the palette's background colour.
class ScreenFrame : public QWidget {
public:
    using QWidget::QWidget;
    void setColour(QRgb colour);
    QRgb colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QRgb m_colour = 0xFF000000;
};
