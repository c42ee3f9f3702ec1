// The yardstick for the terminal's cost at rest: the least a Qt Widgets window can do to
// show what an idle, connected terminal shows changing with time alone, a cell-sized
// block that blinks twice a second and two clock labels whose text changes once a second.
// bench/besidexterm.py runs it on an X server of its own and prints its CPU beside the
// terminal's.
//
// Kept as small as those repaints allow: one window, one repeating timer of the default
// type (Qt::CoarseTimer), and on each tick only the rectangles that changed are updated
// and painted. The Qt settings are the terminal's: the xcb platform and Qt's own event
// loop (QT_NO_GLIB=1).

#include <QApplication>
#include <QPainter>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

namespace {

constexpr int BlinkMs = 500;
const QRect Block(8, 10, 9, 18);    // about a character cell
const QRect LabelA(30, 10, 60, 18); // "rx 00:01"
const QRect LabelB(95, 10, 60, 18); // "tx 00:01"

class Yardstick : public QWidget
{
public:
    Yardstick()
    {
        setWindowTitle(QStringLiteral("idleyardstick"));
        setFixedSize(165, 38);
        // Every pixel is painted by paintEvent: no background to erase first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_timer.setInterval(BlinkMs);
        connect(&m_timer, &QTimer::timeout, this, &Yardstick::tick);
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this); // clipped to the rectangles updated
        p.fillRect(rect(), Qt::black);
        if (m_blockShown)
            p.fillRect(Block, QColor(0, 255, 0));
        p.setPen(Qt::white);
        p.drawText(LabelA, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("rx ") + clock());
        p.drawText(LabelB, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("tx ") + clock());
    }

private:
    QString clock() const
    {
        const int s = m_ticks / 2;
        return QStringLiteral("%1:%2").arg(s / 60 % 100, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    }

    void tick()
    {
        ++m_ticks;
        m_blockShown = !m_blockShown;
        update(Block);
        if (m_ticks % 2 == 0) { // a second has passed: both labels change
            update(LabelA);
            update(LabelB);
        }
    }

    QTimer m_timer;
    int m_ticks = 0;
    bool m_blockShown = true;
};

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    setenv("QT_NO_GLIB", "1", 0);
    QApplication app(argc, argv);
    Yardstick window;
    window.show();
    return app.exec();
}
