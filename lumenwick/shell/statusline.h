#pragma once
#include <QRgb>
#include <QString>

class QLabel;
class QWidget;

// The status line above the screen: eight small labels. It touches a label only when
// what it shows changes, and counts the writes (an idle terminal makes none).
struct StatusLine {
    explicit StatusLine(QWidget* window);

    QLabel* cursorLabel;      // last character, cursor row and column, last key
    QLabel* receiveAgeLabel;  // time since the last byte received
    QLabel* sendAgeLabel;     // time since the last byte sent
    QLabel* ringUsageLabel;   // how full the receive ring is
    QLabel* onlineLabel;
    QLabel* loggingLabel;
    QLabel* pasteCountLabel;  // bytes of the paste still to send
    QLabel* mouseCellLabel;   // the cell under the pointer

    int height() const;
    // The right edge of the rightmost label, which the window's width must reach.
    int right() const;

    void setText(QLabel* label, const QString& text);
    void setBackground(QWidget* widget, QRgb colour);
    void setShown(QWidget* widget, bool shown);
    int writes = 0;
};
