#include "shell/statusline.h"

#include "shell/statustext.h"

#include <QPainter>

StatusLabel::StatusLabel(const QString& text, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), m_text(text), m_alignment(alignment)
{
}

void StatusLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

const QStaticText& StatusLabel::glyph(QChar c)
{
    auto it = m_glyphs.find(c);
    if (it == m_glyphs.end()) {
        QStaticText t{QString(c)};
        t.setTextFormat(Qt::PlainText);
        t.setPerformanceHint(QStaticText::AggressiveCaching);
        t.prepare(QTransform(), font());
        it = m_glyphs.insert(c, t);
    }
    return *it;
}

void StatusLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    qreal width = 0;
    for (QChar c : m_text)
        width += metrics.horizontalAdvance(c);
    qreal x = (m_alignment & Qt::AlignHCenter) ? (this->width() - width) / 2 : 0;
    const qreal y = (height() - metrics.height()) / 2.0;
    for (QChar c : m_text) {
        p.drawStaticText(QPointF(x, y), glyph(c));
        x += metrics.horizontalAdvance(c);
    }
}

StatusLine::StatusLine(QWidget* window)
{
    QFont font(QStringLiteral("Courier 10 Pitch"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(11);
    struct {
        StatusLabel** label;
        int left, width;
        const char* caption;
        const char* hint;
        QRgb colour;
        bool centred;
    } labels[] = {
        {&cursorLabel, 2, 182, "00  row=01  col=01  key=01", nullptr, Silver, false},
        {&receiveAgeLabel, 198, 35, "00000", "time since last Rx", Silver, false},
        {&sendAgeLabel, 247, 35, "00000", "time since last Tx", Silver, false},
        {&ringUsageLabel, 296, 35, "00%", "Rx buffer usage", Grey, true},
        {&onlineLabel, 338, 70, "online", nullptr, Lime, true},
        {&loggingLabel, 415, 70, "logging", nullptr, Yellow, true},
        {&pasteCountLabel, 492, 70, "[000000]", "size of paste buffer", Aqua, true},
        {&mouseCellLabel, 576, 49, "(00,00)", nullptr, Silver, false},
        {&charsetLabel, 632, 42, "CP437", "characters: code page 437 or UTF-8 (menu: UTF-8)", Silver, true},
        {&noticeLabel, 681, 118, "", nullptr, Yellow, false},
    };
    for (auto& d : labels) {
        auto* l = new StatusLabel(QString::fromLatin1(d.caption),
                                  d.centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter, window);
        l->setFont(font);
        l->setGeometry(d.left, 0, d.width, 14);
        l->setAutoFillBackground(true);
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, QColor(d.colour));
        l->setPalette(pal);
        if (d.hint)
            l->setToolTip(QString::fromLatin1(d.hint));
        *d.label = l;
    }
    noticeLabel->hide();
}

int StatusLine::height() const { return cursorLabel->height(); }

int StatusLine::right() const { return mouseCellLabel->geometry().right() + 1; }

void StatusLine::setText(StatusLabel* label, const QString& text)
{
    if (label->text() != text) {
        label->setText(text);
        ++writes;
    }
}

void StatusLine::setBackground(QWidget* widget, QRgb colour)
{
    QPalette pal = widget->palette();
    if (pal.color(QPalette::Window).rgb() == QColor(colour).rgb() && widget->autoFillBackground())
        return;
    pal.setColor(QPalette::Window, QColor(colour));
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
    ++writes;
}

void StatusLine::setShown(QWidget* widget, bool shown)
{
    // The widget's own hidden flag: every widget this is used on sits in a shown parent.
    if (widget->isHidden() == shown) {
        widget->setVisible(shown);
        ++writes;
    }
}
