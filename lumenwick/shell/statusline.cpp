/*
 * Builds and paints a row of small labels and lamps along the top of a window. The StatusLine
 * constructor creates the widgets as children of that window and keeps plain pointers to them;
 * later changes go through setText, setBackground and setShown, which skip a value already in
 * place and count the writes that remain. A changed text or lamp set is stored and asks for a
 * repaint, and paintEvent draws from what is stored.
 */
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

// Lays a character out on its first use and keeps it for the label's life. The reference points
// into the hash, where a later insert may move entries, so use it before asking for another glyph.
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
    // A 36 pixel text in a 70 pixel label starts at 17; a centred text wider than its label starts
    // left of zero and loses both ends.
    qreal x = (m_alignment & Qt::AlignHCenter) ? (this->width() - width) / 2 : 0;
    const qreal y = (height() - metrics.height()) / 2.0;
    for (QChar c : m_text) {
        p.drawStaticText(QPointF(x, y), glyph(c));
        x += metrics.horizontalAdvance(c);
    }
}

namespace {

const char* const LampNames[] = {"DTR", "RTS", "CTS", "DSR", "DCD", "RI"};
constexpr int LampPadding = 1; // six lamps fit beside the character set in the default window

} // namespace

ModemLinesLabel::ModemLinesLabel(QWidget* parent) : QWidget(parent)
{
    setToolTip(QStringLiteral("modem lines: DTR and RTS as set, CTS, DSR, DCD and RI as read"));
}

void ModemLinesLabel::setLamps(const Lamps& lamps)
{
    if (lamps == m_lamps)
        return;
    m_lamps = lamps;
    setToolTip(lamps.inputsKnown ? QStringLiteral("modem lines: DTR and RTS as set, CTS, DSR, DCD and RI as read")
                                 : QStringLiteral("modem lines: DTR and RTS as set; the device reports no inputs"));
    update();
}

int ModemLinesLabel::naturalWidth() const
{
    const QFontMetrics metrics(font());
    int width = 0;
    // paintEvent adds up the same widths, so a change to the measure belongs in both.
    for (const char* name : LampNames)
        width += metrics.horizontalAdvance(QString::fromLatin1(name)) + 2 * LampPadding;
    return width;
}

void ModemLinesLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    const QFontMetrics metrics(font());
    // Same order as LampNames, since the index ties a name to its state. The first two are the
    // outputs, which count as known whatever the device reports.
    const bool up[] = {m_lamps.dtr, m_lamps.rts, m_lamps.cts, m_lamps.dsr, m_lamps.dcd, m_lamps.ri};
    int x = 0;
    for (size_t i = 0; i < std::size(LampNames); ++i) {
        const QString name = QString::fromLatin1(LampNames[i]);
        const int w = metrics.horizontalAdvance(name) + 2 * LampPadding;
        const bool known = i < 2 || m_lamps.inputsKnown;
        // An unknown input is silver with grey letters; a known line that is down is silver with
        // black ones.
        p.fillRect(x, 0, w, height(), QColor(known && up[i] ? Lime : Silver));
        p.setPen(known ? QColor(Qt::black) : QColor(Grey));
        p.drawText(QRect(x, 0, w, height()), Qt::AlignCenter, name);
        x += w;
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
        // StatusLabel's paintEvent draws only the characters, so the colour behind them comes from
        // this fill.
        l->setAutoFillBackground(true);
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, QColor(d.colour));
        l->setPalette(pal);
        if (d.hint)
            l->setToolTip(QString::fromLatin1(d.hint));
        *d.label = l;
    }
    noticeLabel->hide();
    // Placed by whoever shows them, each where the window has room for it.
    QFont lampFont = font;
    lampFont.setPixelSize(10);
    modemLabel = new ModemLinesLabel(window);
    // The font comes before the geometry, because naturalWidth measures with the widget's current
    // font.
    modemLabel->setFont(lampFont);
    modemLabel->setGeometry(681, 0, modemLabel->naturalWidth(), 14);
    modemLabel->hide();
    switchesLabel = new StatusLabel(QString(), Qt::AlignCenter, window);
    switchesLabel->setFont(font);
    switchesLabel->setGeometry(681, 0, 0, 14);
    switchesLabel->setAutoFillBackground(true);
    QPalette pal = switchesLabel->palette();
    pal.setColor(QPalette::Window, QColor(Aqua));
    switchesLabel->setPalette(pal);
    switchesLabel->setToolTip(QStringLiteral("the port's settings that are on (menu: port settings)"));
    switchesLabel->hide();
}

int StatusLine::height() const { return cursorLabel->height(); }

// QRect's right is the last pixel inside, hence the one more: 576 + 49 gives 625. The labels
// beyond it are optional and do not count.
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
    // A matching colour is not enough: a widget that does not fill its background would not show
    // it.
    if (pal.color(QPalette::Window).rgb() == QColor(colour).rgb() && widget->autoFillBackground())
        return;
    pal.setColor(QPalette::Window, QColor(colour));
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
    ++writes;
}

// isVisible would stay false while the window itself is hidden, so each call with shown set would
// write again.
void StatusLine::setShown(QWidget* widget, bool shown)
{
    // The widget's own hidden flag: every widget this is used on sits in a shown parent.
    if (widget->isHidden() == shown) {
        widget->setVisible(shown);
        ++writes;
    }
}
