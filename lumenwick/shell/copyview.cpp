#include "shell/copyview.h"

#include "vt/keyboard.h"

#include <QKeyEvent>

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
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(0);
    setToolTip(QStringLiteral("Select the text you want to copy using the mouse,\n"
                              "then press control-C to copy it to the clipboard.\n"
                              "When finished, press ENTER to exit this view."));
    resize(ClosedSize);
    setEnabled(false);
    hide();
    lower();
}

void CopyView::open(const QString& text, const QFont& font, QSize size)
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
    setPlainText(text);
    m_open = true;
    m_closeKeyDown = false;
    setEnabled(true);
    show();
    raise();
    setFocus();
}

void CopyView::close()
{
    m_open = false;
    clear();
    setEnabled(false);
    hide();
    resize(ClosedSize);
    emit closed();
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
