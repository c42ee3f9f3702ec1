/*
 * Shows a session's recorded bytes in a window where they can be scrolled, chosen, searched,
 * copied and saved. New bytes call the record's listener, which starts a one-shot timer; its
 * timeout refreshes the line view, and the paint that follows formats the lines in sight. Places
 * and selections are held as line numbers of the record and fitted to its first() and end() when
 * used, because the oldest lines can go. open() starts the recording and hideEvent() ends it.
 */
#include "shell/trafficview.h"

#include "session/terminalsession.h"
#include "shell/dialogs.h"
#include "utilities/trafficrecord.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int FrameMs = 50; // new bytes show this soon: the view looks live, and costs little

// Latin-1 maps each byte to the character of the same number, so toLatin1() in save() gets the
// same bytes back.
QString lineText(const TrafficLine& line) { return QString::fromLatin1(trafficLineText(line)); }

} // namespace

TrafficLines::TrafficLines(TrafficRecord& record, QWidget* parent) : QAbstractScrollArea(parent), m_record(record)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(pal);
    viewport()->setCursor(Qt::IBeamCursor);
}

// Counts whole lines: 100 pixels at 16 a line give 6. The result is at least 1, so even a tiny
// view has a page to scroll by.
int TrafficLines::linesInSight() const
{
    return std::max(1, viewport()->height() / std::max(1, fontMetrics().height()));
}

void TrafficLines::refresh()
{
    const uint64_t first = m_record.first(), end = m_record.end();
    // The last top that still fills the view: end 1000 with 24 lines in sight gives 976. A
    // following view goes there; another keeps its top unless that line is gone: with first 200, a
    // top of 150 becomes 200. The inner max keeps the clamp's bounds in order when the kept lines
    // all fit.
    const uint64_t lastTop = end > uint64_t(linesInSight()) ? end - uint64_t(linesInSight()) : 0;
    if (m_following)
        m_top = std::max(first, lastTop);
    m_top = std::clamp(m_top, first, std::max(first, lastTop));
    setRange();
    viewport()->update();
}

void TrafficLines::setRange()
{
    // The bar counts lines from the first one kept; the view keeps its own place by line
    // number, so the bar's value moves as the oldest lines go.
    m_settingRange = true;
    const uint64_t first = m_record.first(), end = m_record.end();
    // The bar takes an int, so the 64-bit count is capped first. With first 100, end 1000 and 24
    // lines in sight, 900 are kept, the bar runs from 0 to 876, and a top of 976 sits at its end.
    const int kept = int(std::min<uint64_t>(end - first, INT32_MAX));
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(linesInSight());
    bar->setRange(0, std::max(0, kept - linesInSight()));
    bar->setValue(int(m_top - first));
    const int width = fontMetrics().horizontalAdvance(QLatin1Char('0')) * 90;
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    m_settingRange = false;
}

void TrafficLines::scrollContentsBy(int, int)
{
    // setRange() moves the bars itself, and Qt calls back here at once. Reading m_top from a
    // half-set bar would lose the view's place and could switch following, so this only repaints.
    if (m_settingRange) {
        viewport()->update();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    m_top = m_record.first() + uint64_t(bar->value());
    // Reaching the bottom turns following on, leaving it turns it off. When all the lines fit,
    // value and maximum are both 0 and it is on.
    m_following = bar->value() == bar->maximum();
    viewport()->update();
}

void TrafficLines::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    refresh();
}

void TrafficLines::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const int h = fontMetrics().height(), ascent = fontMetrics().ascent();
    const int x = 4 - horizontalScrollBar()->value();
    const auto chosen = selection();
    // One line more than fits whole, for the strip left at the bottom edge. The loop starts no
    // earlier than first(), as lines may have gone since the last refresh.
    const uint64_t end = std::min(m_record.end(), m_top + uint64_t(linesInSight()) + 1);
    int y = 0;
    for (uint64_t n = std::max(m_top, m_record.first()); n < end; ++n, y += h) {
        const TrafficLine& line = m_record.line(n);
        if (chosen && n >= chosen->first && n <= chosen->second)
            p.fillRect(0, y, viewport()->width(), h, palette().color(QPalette::Highlight).lighter(160));
        // Received in black, sent in blue: the two ways apart at a glance.
        p.setPen(line.direction == TrafficDirection::Received ? QColor(Qt::black) : QColor(0, 0, 192));
        p.drawText(x, y + ascent, lineText(line));
    }
}

uint64_t TrafficLines::lineAt(int y) const
{
    // With 16-pixel lines, y 50 falls in the fourth row, m_top + 3. A drag above the view counts
    // as its top line, one past the text as the last line kept.
    const uint64_t n = m_top + uint64_t(std::max(0, y) / std::max(1, fontMetrics().height()));
    return std::min(n, m_record.end() > 0 ? m_record.end() - 1 : 0);
}

void TrafficLines::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || m_record.end() == m_record.first())
        return;
    const uint64_t n = lineAt(int(e->position().y()));
    // A plain click starts a new selection; with Shift the old anchor stays and only the other end
    // moves.
    if (!(e->modifiers() & Qt::ShiftModifier) || !m_anchor)
        m_anchor = n;
    m_cursor = n;
    viewport()->update();
}

void TrafficLines::mouseMoveEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton) || !m_anchor)
        return;
    m_cursor = lineAt(int(e->position().y()));
    viewport()->update();
}

// The numbers are not checked here: selection() does that whenever it is read.
void TrafficLines::select(uint64_t from, uint64_t to)
{
    m_anchor = from;
    m_cursor = to;
    viewport()->update();
}

void TrafficLines::deselect()
{
    m_anchor.reset();
    m_cursor.reset();
    viewport()->update();
}

std::optional<std::pair<uint64_t, uint64_t>> TrafficLines::selection() const
{
    if (!m_anchor || !m_cursor)
        return std::nullopt;
    // A drag may go upwards, so the ends are sorted. Lines already dropped are cut off: 40 to 60
    // with first() at 50 gives 50 to 60, and with first() at 61 nothing.
    const uint64_t from = std::max(std::min(*m_anchor, *m_cursor), m_record.first());
    const uint64_t to = std::max(*m_anchor, *m_cursor);
    if (to < from || to >= m_record.end())
        return std::nullopt; // the chosen lines are gone
    return std::pair(from, to);
}

QString TrafficLines::text() const
{
    const auto chosen = selection();
    const uint64_t from = chosen ? chosen->first : m_record.first();
    const uint64_t to = chosen ? chosen->second + 1 : m_record.end();
    QString text;
    for (uint64_t n = from; n < to; ++n) {
        text += lineText(m_record.line(n));
        text += QLatin1Char('\n');
    }
    return text;
}

void TrafficLines::showLine(uint64_t line)
{
    select(line, line);
    const uint64_t half = uint64_t(linesInSight() / 2);
    m_top = line > half ? line - half : 0;
    // Turned off before the refresh, which would otherwise jump to the newest lines. Near either
    // end refresh() moves the top, so there the line is not in the middle.
    m_following = false;
    refresh();
}

// ---------------------------------------------------------------------------

TrafficView::TrafficView(TerminalSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window), m_session(session), m_lines(new TrafficLines(session.traffic(), this)),
      m_find(new QLineEdit(this)), m_result(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Lumenwick traffic"));
    m_find->setPlaceholderText(QStringLiteral("find bytes: 1b 5b 36 6e, or text"));
    auto* findButton = new QPushButton(QStringLiteral("find"), this);
    auto* copyButton = new QPushButton(QStringLiteral("copy"), this);
    auto* saveButton = new QPushButton(QStringLiteral("save..."), this);
    auto* clearButton = new QPushButton(QStringLiteral("clear"), this);
    for (QPushButton* b : {findButton, copyButton, saveButton, clearButton})
        b->setAutoDefault(false);
    auto* bar = new QHBoxLayout;
    bar->addWidget(m_find, 1);
    bar->addWidget(findButton);
    bar->addWidget(m_result);
    bar->addStretch();
    bar->addWidget(copyButton);
    bar->addWidget(saveButton);
    bar->addWidget(clearButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);
    layout->addWidget(m_lines, 1);
    connect(m_find, &QLineEdit::returnPressed, this, &TrafficView::findNext);
    connect(findButton, &QPushButton::clicked, this, &TrafficView::findNext);
    connect(copyButton, &QPushButton::clicked, this, &TrafficView::copy);
    connect(saveButton, &QPushButton::clicked, this, &TrafficView::save);
    connect(clearButton, &QPushButton::clicked, this, &TrafficView::clear);

    m_frame.setObjectName(QStringLiteral("traffic"));
    m_frame.setSingleShot(true);
    m_frame.setInterval(FrameMs);
    connect(&m_frame, &QTimer::timeout, this, [this] {
        m_session.traffic().listen();
        m_lines->refresh();
    });
    const int width = m_lines->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 92;
    resize(width + 24, 24 * m_lines->fontMetrics().height() + 60);
}

TrafficView::~TrafficView() = default;

void TrafficView::open()
{
    if (!isVisible()) {
        // Many calls within one frame give one refresh: the first starts the timer, the rest find
        // it running. A QTimer must be started on its own thread, so the listener has to be called
        // there.
        m_session.traffic().setListener([this] {
            if (!m_frame.isActive())
                m_frame.start();
        });
        m_session.traffic().listen();
        m_session.setTrafficRecorded(true);
        m_lines->refresh();
    }
    show();
    raise();
    activateWindow();
}

void TrafficView::hideEvent(QHideEvent* e)
{
    // Closed, it costs nothing: nothing is recorded and what was is let go.
    m_frame.stop();
    m_session.setTrafficRecorded(false);
    m_session.traffic().setListener(nullptr);
    QWidget::hideEvent(e);
}

void TrafficView::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Copy))
        copy();
    else if (e->matches(QKeySequence::Save))
        save();
    else if (e->matches(QKeySequence::Find))
        m_find->setFocus();
    else if (e->key() == Qt::Key_F3)
        findNext();
    else if (e->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(e);
}

bool TrafficView::findNext()
{
    const std::string bytes = findBytes(m_find->text().toStdString());
    const TrafficRecord& record = m_session.traffic();
    const auto chosen = m_lines->selection();
    const uint64_t from = chosen ? chosen->first + 1 : record.first();
    auto place = record.find(bytes, from);
    if (!place && from > record.first())
        place = record.find(bytes, record.first()); // going round
    m_result->setText(place ? QString() : QStringLiteral("not found"));
    if (place)
        m_lines->showLine(place->line);
    return place.has_value();
}

void TrafficView::copy() { QGuiApplication::clipboard()->setText(m_lines->text()); }

void TrafficView::save()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = promptSaveFile(folder, QStringLiteral("traffic.txt"));
    // An empty path ends it quietly, before a file is opened or truncated.
    if (path.isEmpty())
        return;
    QFile file(path);
    const QByteArray text = m_lines->text().toLatin1();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        showMessage("\r      Could not save the traffic:      \r      " + path.toStdString() + "      \r");
}

void TrafficView::clear()
{
    m_session.traffic().clear();
    // The chosen numbers belong to lines just cleared; the refresh then fits m_top and the bars to
    // the record.
    m_lines->deselect();
    m_lines->refresh();
}
