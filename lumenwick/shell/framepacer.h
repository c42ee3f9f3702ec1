#pragma once
#include <QObject>
#include <QTimer>

#include <cstdint>

// At most one picture a frame: however fast changes come, frame() comes at the display's
// pace (twice its refresh period), and at once after a frame's worth of quiet.
class FramePacer : public QObject {
    Q_OBJECT
public:
    explicit FramePacer(QObject* parent = nullptr);
    // The display's refresh rate in Hz; 0 or less keeps the default (30 frames a second).
    void setRefreshRate(double hz);
    int interval() const { return m_interval; }
    // Something changed that shows: a frame is due.
    void schedule();
    void stop() { m_timer.stop(); }
    bool pending() const { return m_timer.isActive(); }

signals:
    void frame();

private:
    QTimer m_timer;
    int m_interval = 33;
    int64_t m_lastFrameAt = 0;
};
