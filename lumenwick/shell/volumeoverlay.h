#pragma once
#include <QTimer>
#include <QWidget>

class QLabel;

// The bell volume, shown in the middle of the screen for three seconds after a volume
// hotkey: a caption and a bar of twenty steps. It is not the screen: the mouse over it
// reports nothing to the device.
class VolumeOverlay : public QWidget {
public:
    explicit VolumeOverlay(QWidget* parent);
    void showVolume(int volume);
    QLabel* label() const { return m_label; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    QLabel* m_label;
    QTimer m_timer;
};
