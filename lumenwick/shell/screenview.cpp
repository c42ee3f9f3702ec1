#include "shell/screenview.h"

#include "vt/emulation.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The keyboard-focus marker: a keyboard crossed out, on black (see-through).
static QImage keyboardMarkerPicture()
{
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
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qRed(line[x]) + qGreen(line[x]) + qBlue(line[x]) < 48)
                line[x] = qRgb(0, 0, 0);
    }
    return img;
}

// Copies the pixels of src that are not black over dst. The whole screen is composed
// at every frame while text scrolls, so four pixels go at a time where the CPU allows.
static void overlayLine(const QRgb* src, QRgb* dst, int n)
{
    int x = 0;
#ifdef __SSE2__
    const __m128i colourBits = _mm_set1_epi32(0x00FFFFFF), zero = _mm_setzero_si128();
    for (; x + 4 <= n; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
        const __m128i black = _mm_cmpeq_epi32(_mm_and_si128(s, colourBits), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                         _mm_or_si128(_mm_and_si128(black, d), _mm_andnot_si128(black, s)));
    }
#endif
    for (; x < n; ++x)
        if (src[x] & 0xFFFFFF)
            dst[x] = src[x];
}

ScreenView::ScreenView(const Emulation& emulation, QWidget* parent)
    : QWidget(parent), m_emulation(emulation), m_marker(keyboardMarkerPicture())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

QRect ScreenView::focusMarkerRect() const
{
    return QRect(m_emulation.screen().layer().width() - m_marker.width(), 0, m_marker.width(), m_marker.height());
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
    const TextLayer& text = m_emulation.screen().layer();
    const GraphicsLayer& graphics = m_emulation.graphics();
    const bool graphicsShown = graphics.isVisible() && !graphics.isNull();
    QPainter p(this);
    for (const QRect& part : e->region()) {
        const QRect r = part & rect();
        if (r.isEmpty())
            continue;
        if (!graphicsShown && !(m_markerShown && r.intersects(focusMarkerRect()))) {
            text.paint(p, r); // nothing over the text here: straight from its layer
            continue;
        }
        if (m_scratch.size() != size()) {
            m_scratch = QImage(size(), QImage::Format_RGB32);
            m_scratch.fill(Qt::gray);
        }
        text.copyTo(m_scratch, r);
        // Black is see-through on the graphics layer and on the focus marker.
        auto overlay = [&](const QImage& img, QPoint at) {
            const QRect area = r & QRect(at, img.size());
            for (int y = area.top(); y <= area.bottom(); ++y)
                overlayLine(reinterpret_cast<const QRgb*>(img.constScanLine(y - at.y())) + (area.left() - at.x()),
                            reinterpret_cast<QRgb*>(m_scratch.scanLine(y)) + area.left(), area.width());
        };
        if (graphicsShown)
            overlay(graphics.image(), QPoint(0, 0));
        if (m_markerShown)
            overlay(m_marker, focusMarkerRect().topLeft());
        p.drawImage(r.topLeft(), m_scratch, r);
    }
}

void ScreenView::mousePressEvent(QMouseEvent* e)
{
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
