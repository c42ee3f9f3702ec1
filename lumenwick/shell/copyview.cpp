#include "shell/copyview.h"

#include "vt/keyboard.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QKeyEvent>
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
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    // The last lines, the screen's, lie over the screen: the history is above them.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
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
    if (find(text, flags))
        return true;
    // Round the end (or the start) and once more.
    QTextCursor from = textCursor();
    from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    setTextCursor(from);
    return find(text, flags);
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
