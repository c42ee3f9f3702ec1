/*
 * Puts the figures of the session's current transfer into labels and passes the user's wish to
 * cancel back to the session. It keeps no figures of its own: update() reads the session's run
 * afresh, on its changed signal or through follow(), and the static helpers format the numbers.
 * update() also shows and hides the window, so cancelling closes nothing directly: the window goes
 * once the run neither runs nor waits.
 */
#include "shell/transferwindow.h"

#include "common/clock.h"
#include "session/terminalsession.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TransferWindow::TransferWindow(TerminalSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window), m_session(session)
{
    setWindowTitle(QStringLiteral("Lumenwick transfer"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    m_file = new QLabel(this);
    m_bytes = new QLabel(this);
    m_rate = new QLabel(this);
    m_left = new QLabel(this);
    m_retries = new QLabel(this);
    m_state = new QLabel(this);
    form->addRow(QStringLiteral("file"), m_file);
    form->addRow(QStringLiteral("done"), m_bytes);
    form->addRow(QStringLiteral("rate"), m_rate);
    form->addRow(QStringLiteral("time left"), m_left);
    form->addRow(QStringLiteral("retries"), m_retries);
    layout->addLayout(form);
    layout->addWidget(m_state);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    layout->addWidget(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_session.cancelTransfer(); });
    // This is the class's own update(), which hides QWidget::update(): it refills the labels.
    connect(&m_session, &TerminalSession::changed, this, &TransferWindow::update);
    setMinimumWidth(320);
}

QString TransferWindow::bytes(int64_t n)
{
    QString digits = QString::number(n), out;
    for (int i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: 1048577 gets one at index 1
        // (six left) and index 4 (three left).
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits[i];
    }
    return out;
}

QString TransferWindow::rate(double bytesPerSecond)
{
    if (bytesPerSecond >= 1e6)
        return QString::number(bytesPerSecond / 1e6, 'f', 1) + QStringLiteral(" MB/s");
    if (bytesPerSecond >= 1e3)
        return QString::number(bytesPerSecond / 1e3, 'f', 1) + QStringLiteral(" kB/s");
    return QString::number(int64_t(bytesPerSecond)) + QStringLiteral(" B/s");
}

QString TransferWindow::duration(int64_t seconds)
{
    // Minutes are not folded into hours: 65 gives "1:05", 3700 gives "61:40".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void TransferWindow::follow()
{
    // Comes first because it may hide the window, and an ended transfer must not take the focus.
    update();
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

void TransferWindow::update()
{
    const TransferRun& run = m_session.transfers();
    const bool on = run.running() || run.waiting();
    if (!on) {
        hide();
        return;
    }
    const FileTransfer& t = run.transfer();
    const TransferProgress& p = t.progress();
    // The rate is the average since the start; at least 1 ms is counted, so the division below
    // never meets zero.
    const double seconds = double(std::max<int64_t>(1, nowMs() - t.startedAt())) / 1000.0;
    const double perSecond = double(p.done) / seconds;
    m_file->setText((p.file.empty() ? QStringLiteral("(named by the board)") : QString::fromStdString(p.file)) +
                    QStringLiteral("   ") + QString::fromLatin1(protocolName(t.protocol())));
    // A negative total means the size is not known; then only the bytes done are shown.
    m_bytes->setText(p.total >= 0 ? bytes(p.done) + QStringLiteral(" of ") + bytes(p.total) : bytes(p.done));
    m_rate->setText(p.done > 0 ? rate(perSecond) : QStringLiteral("-"));
    // With 100,000 of 300,000 bytes done in 2 s the rate is 50,000 a second, so 200,000 left give
    // "0:04".
    m_left->setText(p.total > 0 && p.done > 0 && perSecond > 0 ? duration(int64_t(double(p.total - p.done) / perSecond))
                                                               : QStringLiteral("-"));
    m_retries->setText(QString::number(p.retries));
    m_state->setText(run.waiting() ? QStringLiteral("waiting for the receiver (start it now: loady, rz, rx ...)")
                     : t.direction() == FileTransfer::Direction::Send ? QStringLiteral("sending; Esc cancels")
                                                                      : QStringLiteral("receiving; Esc cancels"));
    // Raised only on going from hidden to shown, so later changes do not push it over the terminal
    // again.
    if (!isVisible()) {
        show();
        raise();
    }
}

void TransferWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        m_session.cancelTransfer();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString TransferWindow::fileText() const { return m_file->text(); }
QString TransferWindow::bytesText() const { return m_bytes->text(); }
QString TransferWindow::rateText() const { return m_rate->text(); }
QString TransferWindow::leftText() const { return m_left->text(); }
QString TransferWindow::retriesText() const { return m_retries->text(); }
QString TransferWindow::stateText() const { return m_state->text(); }
