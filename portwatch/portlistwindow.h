// The port list window: a small always-on-top list of the machine's serial
// ports, kept current from the device watcher's events.
#pragma once

#include "deviceeventring.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class DeviceWatcher;
class QAction;
class QFrame;
class QMenu;
class QPlainTextEdit;

class PortListWindow : public QWidget {
    Q_OBJECT
public:
    // The roots default to the real system; tests point them at fake trees.
    explicit PortListWindow(std::string sysTtyRoot = "/sys/class/tty", std::string devRoot = "/dev",
                            std::string watchDir = "/dev", QWidget* parent = nullptr);
    ~PortListWindow() override;

    // The parts a user sees and works, and the watcher's side, for tests.
    QPlainTextEdit* portList() const { return m_portList; }
    QFrame* topEdge() const { return m_topEdge; }
    QMenu* contextMenu() const { return m_contextMenu; }
    QAction* clearListAction() const { return m_clearListAction; }
    QAction* scanPortsAction() const { return m_scanPortsAction; }
    QAction* exitAction() const { return m_exitAction; }
    DeviceEventRing& eventRing() { return m_eventRing; }
    DeviceWatcher* watcher() const { return m_watcher.get(); }

    // The tooltip for a point of the list's viewport: what the port on that line is, ""
    // off the lines and for a line that names no port.
    QString toolTipAt(const QPoint& viewportPosition) const;

public slots:
    // Applies every waiting event to the list. The watcher queues one call
    // after each batch it stored, so nothing runs while /dev is quiet.
    void onEventsWaiting();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private slots:
    void onScanPortsTriggered();

private:
    void onActivated();
    void startWatching();
    // The list's lines (none for an empty text), and their replacement.
    std::vector<std::string> lines() const;
    void showLines(const std::vector<std::string>& lines);

    std::string m_sysTtyRoot;
    std::string m_devRoot;
    std::string m_watchDir;
    QPlainTextEdit* m_portList;
    QFrame* m_topEdge;
    QMenu* m_contextMenu;
    QAction* m_clearListAction;
    QAction* m_scanPortsAction;
    QAction* m_exitAction;
    bool m_centred = false;
    DeviceEventRing m_eventRing;
    // Made at the first activation; declared after the ring it writes into,
    // so it is gone before the ring is.
    std::unique_ptr<DeviceWatcher> m_watcher;
};
