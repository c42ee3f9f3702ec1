/*
 * Paints the terminal screen from pictures that other objects hold, and passes mouse and hover
 * events on as signals. Changes reach the screen through update(), after which paintEvent goes
 * through the rectangles of the exposed region one at a time. A rectangle with nothing over its
 * text is painted directly; the others are put together in a scratch picture first, and the cursor
 * block goes on last in both cases. The frame is a separate widget that just fills itself with one
 * colour.
 */
#include "shell/screenview.h"

#include "graphics/graphicslayer.h"
#include "render/composer.h"
#include "render/textrenderer.h"
#include "shell/cursormarker.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

// The keyboard-focus marker: a keyboard crossed out, on black (see-through).
static QImage keyboardMarkerPicture()
{
    // No alpha channel is needed, because the overlay takes black as see-through.
    QImage img(150, 150, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 2));
    p.setBrush(QColor(0x60, 0x60, 0x60));
    p.drawRoundedRect(QRectF(14, 48, 122, 58), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF0, 0xF0, 0xF0));
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 10 - row; ++k)
            p.drawRect(QRectF(21 + row * 5 + k * 11, 55 + row * 12, 8, 8));
    p.drawRect(QRectF(42, 92, 66, 8)); // space bar
    QPen red(QColor(0xE0, 0x10, 0x10), 11);
    p.setPen(red);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(12, 12, 126, 126));
    p.drawLine(QPointF(31, 31), QPointF(119, 119));
    p.end();
    // Antialiasing must not leave near-black pixels that would show as dark specks.
    for (int y = 0; y < img.height(); ++y) {
        // Channels that add up to less than 48 become pure black: 15+15+15 = 45 is cleared,
        // 16+16+16 = 48 stays.
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qRed(line[x]) + qGreen(line[x]) + qBlue(line[x]) < 48)
                line[x] = qRgb(0, 0, 0);
    }
    return img;
}

// The three sources are kept as references, so they must outlive the view. The marker is drawn
// just once, here.
ScreenView::ScreenView(const TextRenderer& text, const GraphicsLayer& graphics, const CursorMarker& cursor,
                       QWidget* parent)
    : QWidget(parent), m_text(text), m_graphics(graphics), m_cursor(cursor), m_marker(keyboardMarkerPicture())
{
    // Qt no longer clears the background, so paintEvent must cover every pixel it is asked for.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

QRect ScreenView::focusMarkerRect() const
{
    return QRect(m_text.width() - m_marker.width(), 0, m_marker.width(), m_marker.height());
}

QRect ScreenView::cellRect(CellPosition cell) const
{
    const QSize c = m_text.cellSize();
    // Cells count from 1, pixels from 0: with 8 x 16 cells, column 3 of row 2 starts at (16, 16).
    return QRect((cell.column - 1) * c.width(), (cell.row - 1) * c.height(), c.width(), c.height());
}

void ScreenView::setFocusMarkerShown(bool shown)
{
    if (shown == m_markerShown)
        return;
    m_markerShown = shown;
    update(focusMarkerRect());
}

void ScreenView::paintEvent(QPaintEvent* e)
{
    const bool graphicsShown = m_graphics.isVisible() && m_graphics.hasPixels();
    // A hidden cursor gives an empty rectangle, which intersects no part.
    const QRect cursor = m_cursor.isShown() ? cellRect(m_cursor.cell()) : QRect();
    QPainter p(this);
    for (const QRect& part : e->region()) {
        const QRect r = part & rect();
        if (r.isEmpty())
            continue;
        if (!graphicsShown && !(m_markerShown && r.intersects(focusMarkerRect()))) {
            m_text.paint(p, r); // nothing over the text here: straight from its picture
        } else {
            // Composed in a picture of the part's size: the focus marker's corner costs its
            // own pixels, not a second picture of the whole screen kept for good.
            if (m_scratch.width() < r.width() || m_scratch.height() < r.height()) {
                // Grows in either direction but never shrinks: a 200 x 50 part after a 100 x 80
                // one gives 200 x 80.
                m_scratch = QImage(r.size().expandedTo(m_scratch.size()), QImage::Format_RGB32);
                m_scratch.fill(Qt::gray);
            }
            // Overlays are shifted from view to scratch coordinates: a marker at (490, 0) lands at
            // (-10, -20) for a part starting at (500, 20).
            const QPoint origin = r.topLeft();
            const QRect local(QPoint(0, 0), r.size());
            m_text.copyTo(m_scratch, r, origin);
            if (graphicsShown)
                overlayImage(m_graphics.image(), -origin, m_scratch, local);
            if (m_markerShown)
                overlayImage(m_marker, focusMarkerRect().topLeft() - origin, m_scratch, local);
            p.drawImage(origin, m_scratch, local);
        }
        // The cursor marker over everything, a solid block.
        if (r.intersects(cursor))
            p.fillRect(r & cursor, QColor::fromRgb(m_cursor.colour()));
    }
}

void ScreenView::mousePressEvent(QMouseEvent* e)
{
    // The event lives only during this handler, so receivers must use it before the emit returns.
    emit mousePressed(e);
    e->accept();
}

void ScreenView::mouseReleaseEvent(QMouseEvent* e)
{
    emit mouseReleased(e);
    e->accept();
}

void ScreenView::mouseMoveEvent(QMouseEvent* e) { emit mouseMoved(e); }

void ScreenView::enterEvent(QEnterEvent* e)
{
    QWidget::enterEvent(e);
    emit hoverChanged();
}

void ScreenView::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    emit hoverChanged();
}

void ScreenFrame::setColour(QRgb colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

void ScreenFrame::paintEvent(QPaintEvent*)
{
    // The view covers the inside; what shows is a 2-pixel border.
    QPainter p(this);
    p.fillRect(rect(), QColor(m_colour));
}
