#pragma once
#include <QHash>
#include <QRgb>
#include <QStaticText>
#include <QString>
#include <QWidget>

// One label of the status line: a short text on a coloured background. Lighter than a
// general label: each character is laid out once, the first time the label shows it, and
// a new text is drawn from those, which is what a label that changes every second at
// rest wants. (The status font is fixed-pitch; nothing is lost by not shaping the words.)
class StatusLabel : public QWidget {
public:
    StatusLabel(const QString& text, Qt::Alignment alignment, QWidget* parent);
    QString text() const { return m_text; }
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const QStaticText& glyph(QChar c);

    QString m_text;
    Qt::Alignment m_alignment;
    QHash<QChar, QStaticText> m_glyphs;
};

// The modem lines as lamps: DTR and RTS as set, CTS, DSR, DCD and RI as read, each lit
// (lime) while up. Inputs a device does not report (a pseudo-terminal, a bridge without
// them) show as unknown.
class ModemLinesLabel : public QWidget {
public:
    explicit ModemLinesLabel(QWidget* parent);
    struct Lamps {
        bool dtr = false, rts = false;
        bool inputsKnown = false;
        bool cts = false, dsr = false, dcd = false, ri = false;
        bool operator==(const Lamps&) const = default;
    };
    const Lamps& lamps() const { return m_lamps; }
    void setLamps(const Lamps& lamps);
    // The width all six lamps take.
    int naturalWidth() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Lamps m_lamps;
};

// The status line above the screen: eight small labels. It touches a label only when
// what it shows changes, and counts the writes (an idle terminal makes none).
struct StatusLine {
    explicit StatusLine(QWidget* window);

    StatusLabel* cursorLabel;      // last character, cursor row and column, last key
    StatusLabel* receiveAgeLabel;  // time since the last byte received
    StatusLabel* sendAgeLabel;     // time since the last byte sent
    StatusLabel* ringUsageLabel;   // how full the receive ring is
    StatusLabel* onlineLabel;
    StatusLabel* loggingLabel;
    StatusLabel* pasteCountLabel;  // bytes of the paste still to send
    StatusLabel* mouseCellLabel;   // the cell under the pointer
    // Right of those, where the window has room for them:
    StatusLabel* charsetLabel;     // "UTF-8" or "CP437": how text from 0x80 up is taken
    StatusLabel* noticeLabel;      // what the last line hotkey did, or what the last paste left out
    ModemLinesLabel* modemLabel;   // the modem lines, while the port's switch shows them
    StatusLabel* switchesLabel;    // the port's switches that are on ("LF+CR  Enter=CRLF  echo")

    int height() const;
    // The right edge of the rightmost label, which the window's width must reach.
    int right() const;

    void setText(StatusLabel* label, const QString& text);
    void setBackground(QWidget* widget, QRgb colour);
    void setShown(QWidget* widget, bool shown);
    int writes = 0;
};
