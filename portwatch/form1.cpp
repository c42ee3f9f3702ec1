/*
 * Keeps a list of port names in a read-only text box and edits it from a timer that drains the
 * ring of device events. The box's text is itself the list: Lines reads it out, ApplyDeviceEvent
 * changes that copy and ShowLines writes it back. The first window activation fills the list, then
 * starts the timer and the watcher thread. Head, tail and the loss flag are atomics shared with
 * the ring's writer, while the widgets are touched here on the GUI thread.
 */
#include "form1.h"

#include "ports.h"
#include "watcher.h"

#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>

TForm1* Form1 = nullptr;

namespace {
// Panel1 and the window's size derive from these too: 16 + 150 + 16 = 182 pixels wide and 16 + 78
// + 16 = 110 high.
constexpr int MemoLeft = 16;
constexpr int MemoTop = 16;
constexpr int MemoWidth = 150;
constexpr int MemoHeight = 78;
}

TForm1::TForm1(std::string sysTtyRoot, std::string devRoot, std::string watchDir, QWidget* parent)
    // A title bar and no buttons: X11 window managers that follow the Motif
    // hints offer neither minimise, maximise nor close.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowStaysOnTopHint),
      SysTtyRoot(std::move(sysTtyRoot)), DevRoot(std::move(devRoot)), WatchDir(std::move(watchDir))
{
    setWindowTitle("devices :");

    // The widgets, the timer and the menu get this form as parent, so Qt deletes them with it and
    // the destructor need not.
    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(MemoLeft, MemoTop, MemoWidth, MemoHeight);
    QFont font("Monospace");
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(16);
    Memo1->setFont(font);
    QPalette colours = Memo1->palette();
    colours.setColor(QPalette::Base, QColor(217, 217, 217));
    colours.setColor(QPalette::Text, Qt::black);
    Memo1->setPalette(colours);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Centring is set on the document rather than on its blocks, so it outlasts each setPlainText
    // in ShowLines.
    QTextOption centred = Memo1->document()->defaultTextOption();
    centred.setAlignment(Qt::AlignHCenter);
    Memo1->document()->setDefaultTextOption(centred);
    QStringList placeholders;
    for (int i = 0; i <= 9; ++i)
        placeholders << QString("ttyDEV%1").arg(i);
    Memo1->setPlainText(placeholders.join('\n'));

    Panel1 = new QFrame(this);
    Panel1->setGeometry(MemoLeft, MemoTop, MemoWidth, 1);
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setAutoFillBackground(true);
    QPalette red = Panel1->palette();
    red.setColor(QPalette::Window, Qt::red);
    Panel1->setPalette(red);
    Panel1->raise();

    // Left stopped until FormActivate, so no event edits the placeholder lines.
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

    PopupMenu1 = new QMenu(this);
    MenuItem1 = PopupMenu1->addAction("clear list");
    MenuItem2 = PopupMenu1->addAction("scan ports");
    MenuItem3 = PopupMenu1->addAction("exit");
    connect(MenuItem1, &QAction::triggered, this, &TForm1::MenuItem1Click);
    connect(MenuItem2, &QAction::triggered, this, &TForm1::MenuItem2Click);
    connect(MenuItem3, &QAction::triggered, this, &TForm1::MenuItem3Click);
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The memo reports the point in its viewport's coordinates, hence the mapping from the
    // viewport and not from the memo.
    connect(Memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu1->popup(Memo1->viewport()->mapToGlobal(at));
    });

    // Sized to the list with the same margin all round.
    resize(MemoLeft + MemoWidth + MemoLeft, MemoTop + MemoHeight + MemoTop);
}

TForm1::~TForm1()
{
    // Wake the watcher out of select and wait for it, so the process ends
    // with no thread still running.
    if (CheckThread)
        CheckThread->Stop();
}

std::vector<std::string> TForm1::Lines() const
{
    std::vector<std::string> lines;
    const QString text = Memo1->toPlainText();
    // Splitting an empty text would give one empty line instead of none.
    if (text.isEmpty())
        return lines;
    for (const QString& line : text.split('\n'))
        lines.push_back(line.toStdString());
    return lines;
}

void TForm1::ShowLines(const std::vector<std::string>& lines)
{
    QStringList text;
    for (const std::string& line : lines)
        text << QString::fromStdString(line);
    // Joined without a final line end, so no empty last line shows.
    Memo1->setPlainText(text.join('\n'));
    // setPlainText puts the caret at the start; moving it to the end scrolls to the newest line.
    QTextCursor caret = Memo1->textCursor();
    caret.movePosition(QTextCursor::End);
    Memo1->setTextCursor(caret);
}

void TForm1::FormActivate()
{
    // Activation recurs whenever the window regains focus; a second pass would replace a cleared
    // list and start another watcher.
    if (!FirstActivation)
        return;
    FirstActivation = false;
    ShowLines(ListPorts(SysTtyRoot, DevRoot));
    setFixedSize(size());
    Timer1->start();
    CheckThread = std::make_unique<TCheckThread>(WatchDir);
    CheckThread->Start();
}

void TForm1::Timer1Timer()
{
    // Events were dropped on a full ring: the waiting ones no longer tell the
    // whole story, so rebuild the list from the system instead.
    if (DeviceEventsLost.exchange(false, std::memory_order_acq_rel)) {
        // The tail catches up before the listing, so an event that arrives during the listing
        // stays in the ring for the next tick.
        DeviceEventTail.store(DeviceEventHead.load(std::memory_order_acquire),
                              std::memory_order_release);
        ShowLines(ListPorts(SysTtyRoot, DevRoot));
        return;
    }
    // Relaxed is enough for the tail, which this thread itself advances; acquiring the head makes
    // the events written before it visible.
    int32_t tail = DeviceEventTail.load(std::memory_order_relaxed);
    if (tail == DeviceEventHead.load(std::memory_order_acquire))
        return;
    std::vector<std::string> lines = Lines();
    while (tail != DeviceEventHead.load(std::memory_order_acquire)) {
        const TDeviceEvent& event = DeviceEvents[tail];
        ApplyDeviceEvent(lines, event.Mask, event.Name, SysTtyRoot, DevRoot);
        tail = (tail + 1) % DeviceEventCount;
        // Stored only after the event is applied, because event refers into the ring and the
        // writer may reuse the slot from here on.
        DeviceEventTail.store(tail, std::memory_order_release);
    }
    ShowLines(lines);
}

void TForm1::MenuItem1Click()
{
    Memo1->clear();
}

void TForm1::MenuItem2Click()
{
    ShowLines(ListPorts(SysTtyRoot, DevRoot));
}

void TForm1::MenuItem3Click()
{
    close();
}

bool TForm1::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(e);
}

void TForm1::showEvent(QShowEvent* e)
{
    if (!Centred) {
        // Set once, so hiding and showing the window again leaves it where the user moved it.
        Centred = true;
        if (const QScreen* monitor = screen())
            move(monitor->availableGeometry().center() - rect().center());
    }
    QWidget::showEvent(e);
}
