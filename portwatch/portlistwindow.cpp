#include "portlistwindow.h"

#include "devicewatcher.h"
#include "portdescription.h"
#include "ports.h"

#include <QAction>
#include <QFrame>
#include <QHelpEvent>
#include <QMenu>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextOption>
#include <QToolTip>

namespace {
constexpr int ListLeft = 16;
constexpr int ListTop = 16;
constexpr int ListWidth = 150;
constexpr int ListHeight = 78;
}

PortListWindow::PortListWindow(std::string sysTtyRoot, std::string devRoot, std::string watchDir,
                               QWidget* parent)
    // A title bar and no buttons: X11 window managers that follow the Motif
    // hints offer neither minimise, maximise nor close.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowStaysOnTopHint),
      m_sysTtyRoot(std::move(sysTtyRoot)), m_devRoot(std::move(devRoot)), m_watchDir(std::move(watchDir))
{
    setWindowTitle("devices :");

    m_portList = new QPlainTextEdit(this);
    m_portList->setGeometry(ListLeft, ListTop, ListWidth, ListHeight);
    QFont font("Monospace");
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(16);
    m_portList->setFont(font);
    QPalette colours = m_portList->palette();
    colours.setColor(QPalette::Base, QColor(217, 217, 217));
    colours.setColor(QPalette::Text, Qt::black);
    m_portList->setPalette(colours);
    m_portList->setReadOnly(true);
    m_portList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_portList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QTextOption centred = m_portList->document()->defaultTextOption();
    centred.setAlignment(Qt::AlignHCenter);
    m_portList->document()->setDefaultTextOption(centred);
    // Shown only until the first activation lists the real ports.
    QStringList placeholders;
    for (int i = 0; i <= 9; ++i)
        placeholders << QString("ttyDEV%1").arg(i);
    m_portList->setPlainText(placeholders.join('\n'));

    // A red line across the top edge of the list.
    m_topEdge = new QFrame(this);
    m_topEdge->setGeometry(ListLeft, ListTop, ListWidth, 1);
    m_topEdge->setFrameShape(QFrame::NoFrame);
    m_topEdge->setAutoFillBackground(true);
    QPalette red = m_topEdge->palette();
    red.setColor(QPalette::Window, Qt::red);
    m_topEdge->setPalette(red);
    m_topEdge->raise();

    m_contextMenu = new QMenu(this);
    m_clearListAction = m_contextMenu->addAction("clear list");
    m_scanPortsAction = m_contextMenu->addAction("scan ports");
    m_exitAction = m_contextMenu->addAction("exit");
    // Cleared means empty, without the notice, until the next event or scan.
    connect(m_clearListAction, &QAction::triggered, m_portList, &QPlainTextEdit::clear);
    connect(m_scanPortsAction, &QAction::triggered, this, &PortListWindow::onScanPortsTriggered);
    connect(m_exitAction, &QAction::triggered, this, &QWidget::close);
    m_portList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_portList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        m_contextMenu->popup(m_portList->viewport()->mapToGlobal(at));
    });

    // The pointer resting on a line asks what that port is.
    m_portList->viewport()->installEventFilter(this);

    // Sized to the list with the same margin all round.
    resize(ListLeft + ListWidth + ListLeft, ListTop + ListHeight + ListTop);
}

PortListWindow::~PortListWindow()
{
    // Wake the watcher out of select and wait for it, so the process ends
    // with no thread still running and none writing into the ring.
    if (m_watcher)
        m_watcher->stop();
}

std::vector<std::string> PortListWindow::lines() const
{
    std::vector<std::string> lines;
    const QString text = m_portList->toPlainText();
    if (text.isEmpty())
        return lines;
    for (const QString& line : text.split('\n'))
        lines.push_back(line.toStdString());
    return lines;
}

void PortListWindow::showLines(const std::vector<std::string>& lines)
{
    QStringList text;
    for (const std::string& line : lines)
        text << QString::fromStdString(line);
    // Joined without a final line end, so no empty last line shows.
    m_portList->setPlainText(text.join('\n'));
    // The caret at the end scrolls to the newest line.
    QTextCursor caret = m_portList->textCursor();
    caret.movePosition(QTextCursor::End);
    m_portList->setTextCursor(caret);
}

void PortListWindow::onActivated()
{
    // Only the first activation does anything; the watcher it starts marks it done.
    if (m_watcher)
        return;
    showLines(listPorts(m_sysTtyRoot, m_devRoot));
    setFixedSize(size());
    startWatching();
}

void PortListWindow::startWatching()
{
    m_watcher = std::make_unique<DeviceWatcher>(m_watchDir, m_eventRing, [this] {
        // On the watcher's thread: the list belongs to the GUI thread, so ask
        // it to look. Calls queued while it is busy find an empty ring.
        QMetaObject::invokeMethod(this, &PortListWindow::onEventsWaiting, Qt::QueuedConnection);
    });
    m_watcher->start();
}

void PortListWindow::onEventsWaiting()
{
    // Events were dropped on a full ring: the waiting ones no longer tell the
    // whole story, so rebuild the list from the system instead.
    if (m_eventRing.takeLoss()) {
        m_eventRing.discardWaiting();
        showLines(listPorts(m_sysTtyRoot, m_devRoot));
        return;
    }
    DeviceEvent event;
    if (!m_eventRing.pop(event))
        return;
    std::vector<std::string> shown = lines();
    do {
        applyDeviceEvent(shown, event.mask, event.name, m_sysTtyRoot, m_devRoot);
    } while (m_eventRing.pop(event));
    showLines(shown);
}

void PortListWindow::onScanPortsTriggered()
{
    showLines(listPorts(m_sysTtyRoot, m_devRoot));
}

QString PortListWindow::toolTipAt(const QPoint& viewportPosition) const
{
    const QTextBlock block = m_portList->cursorForPosition(viewportPosition).block();
    if (!block.isValid())
        return {};
    // Below the last line the nearest block is still the last: only a point on the line
    // itself counts. The caret's rectangle at the line's start spans the line's height.
    const QRect caret = m_portList->cursorRect(QTextCursor(block));
    if (viewportPosition.y() < caret.top() || viewportPosition.y() > caret.bottom())
        return {};
    // Described when asked, from what the system says now, so it is never stale.
    return QString::fromStdString(describePort(block.text().toStdString(), m_sysTtyRoot, m_devRoot));
}

bool PortListWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_portList->viewport() && e->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(e);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, m_portList->viewport());
        }
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

bool PortListWindow::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        onActivated();
    return QWidget::event(e);
}

void PortListWindow::showEvent(QShowEvent* e)
{
    if (!m_centred) {
        m_centred = true;
        if (const QScreen* monitor = screen())
            move(monitor->availableGeometry().center() - rect().center());
    }
    QWidget::showEvent(e);
}
