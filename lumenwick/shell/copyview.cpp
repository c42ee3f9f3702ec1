#include "shell/copyview.h"

#include "vt/keyboard.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>

namespace {
constexpr QRgb Background = 0xFFC0C0C0;
constexpr QSize ClosedSize(94, 90); // while closed: its size as designed
} // namespace

CopyView::CopyView(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setFrameStyle(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A line longer than the screen (one the autowrap continued, or one with its time
    // before it) is one line here too: the view scrolls sideways to it.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:horizontal { height: 8px; }"));
    // A scroll bar when there is history to scroll to: a thin one, so that it covers
    // little of the last column.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 8px; }"));
    document()->setDocumentMargin(0);
    setToolTip(QStringLiteral("Select the text you want to copy using the mouse,\n"
                              "then press control-C to copy it to the clipboard.\n"
                              "When finished, press ENTER to exit this view."));

    m_timesAction = new QAction(QStringLiteral("time of each line"), this);
    m_timesAction->setCheckable(true);
    connect(m_timesAction, &QAction::toggled, this, [this] { showLines(); });

    m_find = new QLineEdit(this);
    m_find->setPlaceholderText(QStringLiteral("find"));
    m_find->installEventFilter(this);
    m_find->hide();
    // Said inside the field, at its right end, until the text is changed.
    m_notFound = new QLabel(QStringLiteral("not found"), m_find);
    m_notFound->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_notFound->setStyleSheet(QStringLiteral("QLabel { color: #a00000; }"));
    m_notFound->hide();
    connect(m_find, &QLineEdit::textEdited, m_notFound, &QWidget::hide);

    resize(ClosedSize);
    setEnabled(false);
    hide();
    lower();
}

void CopyView::open(const QString& text, const QFont& font, QSize size)
{
    std::vector<CopyLine> lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
        lines.push_back({line, 0});
    open(lines, font, size);
}

void CopyView::open(const std::vector<CopyLine>& lines, const QFont& font, QSize size)
{
    resize(size);
    QFont f = font;
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor(Background));
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
    m_lines = lines;
    showLines();
    m_open = true;
    m_closeKeyDown = false;
    m_find->hide();
    setEnabled(true);
    show();
    raise();
    setFocus();
    // The last lines, the screen's, lie over the screen: the history is above them. The
    // text cursor goes with them, so that keys move from where the view is.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    horizontalScrollBar()->setValue(0);
    cursorToView(false);
}

void CopyView::cursorToView(bool keepAnchor)
{
    const QRect shown = viewport()->rect();
    if (shown.intersects(cursorRect()))
        return;
    QTextCursor c = textCursor();
    const int at = cursorForPosition(QPoint(0, 0)).position();
    c.setPosition(at, keepAnchor ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    // Placing the cursor must not scroll: it is already in view.
    const int v = verticalScrollBar()->value(), h = horizontalScrollBar()->value();
    setTextCursor(c);
    verticalScrollBar()->setValue(v);
    horizontalScrollBar()->setValue(h);
}

void CopyView::showLines()
{
    const int scrolled = verticalScrollBar()->value();
    const bool atEnd = scrolled == verticalScrollBar()->maximum();
    QString text;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        if (m_timesAction->isChecked() && m_lines[i].completedAt != 0)
            text += QDateTime::fromMSecsSinceEpoch(m_lines[i].completedAt).toString(QStringLiteral("HH:mm:ss.zzz "));
        text += m_lines[i].text;
    }
    setPlainText(text);
    verticalScrollBar()->setValue(atEnd ? verticalScrollBar()->maximum() : scrolled);
}

void CopyView::close()
{
    m_open = false;
    m_find->hide();
    m_lines.clear();
    clear();
    setEnabled(false);
    hide();
    resize(ClosedSize);
    emit closed();
}

bool CopyView::findNext(const QString& text, bool backward)
{
    if (text.isEmpty())
        return false;
    const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // From where the view is, when the user scrolled away from the last match.
    cursorToView(false);
    m_notFound->hide();
    if (find(text, flags))
        return true;
    // Round the end (or the start) and once more; with no match at all, the view and
    // its selection stay where they were.
    const QTextCursor was = textCursor();
    const int v = verticalScrollBar()->value(), h = horizontalScrollBar()->value();
    QTextCursor from = textCursor();
    from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    setTextCursor(from);
    if (find(text, flags))
        return true;
    setTextCursor(was);
    verticalScrollBar()->setValue(v);
    horizontalScrollBar()->setValue(h);
    m_notFound->adjustSize();
    m_notFound->move(m_find->width() - m_notFound->width() - 6, (m_find->height() - m_notFound->height()) / 2);
    m_notFound->show();
    return false;
}

void CopyView::openFind()
{
    m_find->show();
    m_find->raise();
    m_find->setFocus();
    m_find->selectAll();
}

void CopyView::resizeEvent(QResizeEvent* e)
{
    QPlainTextEdit::resizeEvent(e);
    // The find field in the top right corner, clear of the scroll bar.
    const int w = std::min(width() / 3, 240);
    m_find->setGeometry(viewport()->width() - w - 4, 4, w, m_find->sizeHint().height());
}

bool CopyView::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_find && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool backward = k->modifiers() & Qt::ShiftModifier;
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F3:
            findNext(m_find->text(), backward);
            return true;
        case Qt::Key_Escape:
            // Escape leaves the field; another one, pressed in the view, closes the view.
            m_find->hide();
            setFocus();
            return true;
        default: break;
        }
    }
    // Keys that go up in the find field are the field's, not the view's closing keys.
    if (watched == m_find && e->type() == QEvent::KeyRelease)
        return true;
    return QPlainTextEdit::eventFilter(watched, e);
}

void CopyView::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = createStandardContextMenu();
    menu->addSeparator();
    menu->addAction(m_timesAction);
    menu->exec(e->globalPos());
    delete menu;
}

void CopyView::keyPressed(int key)
{
    key = normalizedKey(key);
    if (m_open && (key == Qt::Key_Return || key == Qt::Key_Escape))
        m_closeKeyDown = true;
}

void CopyView::keyReleased(int key)
{
    key = normalizedKey(key);
    if (m_open && m_closeKeyDown && (key == Qt::Key_Return || key == Qt::Key_Escape))
        close();
}

void CopyView::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Find)) {
        openFind();
        return;
    }
    if (e->key() == Qt::Key_F3) {
        findNext(m_find->text(), e->modifiers() & Qt::ShiftModifier);
        return;
    }
    switch (e->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The wheel and the scroll bar move the view, not the text cursor: a page or a
        // line goes from where the view is, not from where the cursor was left.
        cursorToView(e->modifiers() & Qt::ShiftModifier);
        break;
    default: break;
    }
    keyPressed(e->key());
    QPlainTextEdit::keyPressEvent(e);
}

void CopyView::keyReleaseEvent(QKeyEvent* e)
{
    if (!e->isAutoRepeat())
        keyReleased(e->key());
    if (m_open)
        QPlainTextEdit::keyReleaseEvent(e);
}
