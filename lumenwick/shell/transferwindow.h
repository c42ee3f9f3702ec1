#pragma once
#include <QString>
#include <QWidget>

#include <cstdint>

class QLabel;
class QPushButton;
class TerminalSession;

// A transfer's progress in a small window of its own beside the terminal (not modal: the
// screen stays in sight): the file, bytes done of the total, the rate, the time left and
// the protocol's retries, and a Cancel button (Esc too). It goes when the transfer ends;
// the end's message says how it went.
class TransferWindow : public QWidget {
    Q_OBJECT
public:
    TransferWindow(TerminalSession& session, QWidget* parent);

    // Shown while a transfer runs or waits, following it; hidden after.
    void follow();
    // The texts as shown, for tests.
    QString fileText() const;
    QString bytesText() const;
    QString rateText() const;
    QString leftText() const;
    QString retriesText() const;
    QString stateText() const;

    // "1,048,577", "1.2 MB/s", "0:42"
    static QString bytes(int64_t n);
    static QString rate(double bytesPerSecond);
    static QString duration(int64_t seconds);

protected:
    void keyPressEvent(class QKeyEvent* event) override;

private:
    void update();

    TerminalSession& m_session;
    QLabel* m_file;
    QLabel* m_bytes;
    QLabel* m_rate;
    QLabel* m_left;
    QLabel* m_retries;
    QLabel* m_state;
    QPushButton* m_cancel;
};
