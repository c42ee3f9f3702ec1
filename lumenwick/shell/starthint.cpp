/*
 * Shows a one-line hint over the screen widget. The label is built hidden; showOnRow composes its
 * text from the session's last port and places it, follow repeats that for a new row height, and a
 * link change that finds the session connected hides it.
 */
#include "shell/starthint.h"

#include "common/screengeometry.h"
#include "serial/portentry.h"
#include "session/terminalsession.h"
#include "shell/statustext.h"

#include <algorithm>

StartHint::StartHint(const TerminalSession& session, QWidget* screen) : QLabel(screen), m_session(session)
{
    QFont hintFont(QStringLiteral("Courier 10 Pitch"));
    hintFont.setStyleHint(QFont::TypeWriter);
    hintFont.setPixelSize(11);
    setFont(hintFont);
    setAlignment(Qt::AlignCenter);
    QPalette hintPalette = palette();
    hintPalette.setColor(QPalette::WindowText, QColor(Silver));
    setPalette(hintPalette);
    // The right click the text asks for must reach the screen beneath the label.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    connect(&session, &TerminalSession::linkStateChanged, this, [this] {
        if (m_session.isConnected())
            hide();
    });
}

void StartHint::showOnRow(int rowHeight)
{
    QString text = QStringLiteral("Right-click the screen and choose CONNECT to open a serial port");
    if (!m_session.lastPort().empty()) {
        const QString port = QString::fromStdString(formatPortEntry(m_session.lastPort(), m_session.lastBaud()));
        const QString lead = QStringLiteral(";  Ctrl+Space reopens ");
        // A long path gives way in its middle, so that the hint stays one line.
        const QFontMetrics metrics(font());
        const int width = parentWidget()->width();
        // Leaves space for the closing dot and a margin of two average characters; on a narrow
        // screen this goes negative and is raised to zero below.
        const int room = width - metrics.horizontalAdvance(text + lead + '.') - 2 * metrics.averageCharWidth();
        text += lead + metrics.elidedText(port, Qt::ElideMiddle, std::max(room, 0)) + '.';
    } else {
        text += '.';
    }
    setText(text);
    // With 24 rows this is row index 11, the twelfth from the top.
    setGeometry(0, (ScreenRows / 2 - 1) * rowHeight, parentWidget()->width(), rowHeight);
    show();
}

void StartHint::follow(int rowHeight)
{
    if (!isHidden())
        showOnRow(rowHeight);
}
