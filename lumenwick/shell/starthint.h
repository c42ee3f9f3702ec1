#pragma once
#include <QLabel>

class TerminalSession;

// The first thing a new user sees: what to do to begin, over the middle of the screen
// until the first connect or the first key. It sits over the screen, not in it: nothing
// of it enters the cells, the copy view or the log.
class StartHint : public QLabel {
    Q_OBJECT
public:
    StartHint(const TerminalSession& session, QWidget* screen);

    // Shown on the screen's middle row, rows of this height; it names the port that
    // Ctrl+Space reopens when there is one.
    void showOnRow(int rowHeight);
    // After a new screen font: placed anew if it still shows.
    void follow(int rowHeight);

private:
    const TerminalSession& m_session;
};
