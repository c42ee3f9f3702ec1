/*
 * Centres a bell-volume text over the parent widget and hides it again by timer. The constructor
 * builds the label and timer once; each showVolume call refills, resizes, places and raises the
 * overlay, then restarts the countdown. A parent is required, since its size gives the position.
 */
#include "shell/volumeoverlay.h"

#include "shell/statustext.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {
constexpr int ShownMs = 3000;
}

VolumeOverlay::VolumeOverlay(QWidget* parent) : QWidget(parent)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(Silver));
    setPalette(pal);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    QFont font(QStringLiteral("Courier 10 Pitch"));
    font.setStyleHint(QFont::TypeWriter);
    font.setBold(true);
    font.setPointSize(16);
    m_label->setFont(font);
    m_label->setMargin(20);
    m_label->setAlignment(Qt::AlignCenter);
    QPalette text = m_label->palette();
    text.setColor(QPalette::WindowText, Qt::black);
    m_label->setPalette(text);
    layout->addWidget(m_label);
    hide();
    m_timer.setSingleShot(true);
    m_timer.setInterval(ShownMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        hide();
        move(0, 0);
    });
}

void VolumeOverlay::showVolume(int volume)
{
    QString text = QString::fromStdString(volumeOverlayText(volume));
    // QLabel breaks plain text at a newline, so the carriage return is converted to put the bar
    // below the caption.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_label->setText(text);
    // Must precede the move, which centres by the new size: 300x100 in 800x456 lands at (250,
    // 178).
    adjustSize();
    const QWidget* screen = parentWidget();
    move((screen->width() - width()) / 2, (screen->height() - height()) / 2);
    show();
    raise();
    // Restarting a running timer discards its elapsed time.
    m_timer.start();
}

// Accepting stops Qt passing the event on to the parent.
void VolumeOverlay::mousePressEvent(QMouseEvent* e) { e->accept(); }
void VolumeOverlay::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }
void VolumeOverlay::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }
void VolumeOverlay::mouseMoveEvent(QMouseEvent* e) { e->accept(); }
