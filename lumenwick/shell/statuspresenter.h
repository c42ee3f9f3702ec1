#pragma once
#include "common/screengeometry.h"
#include "session/portpreferences.h"
#include "shell/statusline.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

class CursorMarker;
class HalfSecondBeat;
class KeyboardState;
class TerminalSession;
struct StatusLine;
class QWidget;

// What the status line, the window's caption and the task bar's title show, drawn from
// the session's facts and the window's own (the last key, the mouse cell). A label is
// touched only when what it shows changes. The two age labels also change with time
// alone: a timer of their own wakes for their next change only.
class StatusPresenter : public QObject {
    Q_OBJECT
public:
    struct WindowFacts {
        uint8_t lastKey = 0;
        CellPosition mouseCell{-1, -1};
        bool pointerOverScreen = false;
        bool windowActive = false;
    };
    StatusPresenter(StatusLine& line, QWidget& window, const TerminalSession& session, const KeyboardState& keyboard,
                    CursorMarker& cursor, HalfSecondBeat& beat);

    // Everything, as it stands now.
    void update(const WindowFacts& facts);
    // The age labels alone, as the clock moves them.
    void updateAges();
    // The task bar's title: "offline", or port:baud.
    const QString& applicationTitle() const { return m_applicationTitle; }
    // The wake-up for the age labels' next change: its own, or the coming beat.
    const QTimer& ageTimer() const { return m_ageTimer; }
    bool agesWaitForTheBeat() const;

    // The age timer runs while the display does.
    void start();
    void stop();

private:
    void armAgeTimer();

    StatusLine& m_line;
    QWidget& m_window;
    const TerminalSession& m_session;
    const KeyboardState& m_keyboard;
    CursorMarker& m_cursor;
    HalfSecondBeat& m_beat;
    QTimer m_ageTimer;
    bool m_running = false;
    QString m_applicationTitle = QStringLiteral("Lumenwick");
    // What each caption was built from, so that a text is formatted only when its input
    // changed.
    // online, the port (and rate) shown, connecting
    std::optional<std::tuple<bool, std::string, bool>> m_link;
    std::optional<std::tuple<uint8_t, int, int, uint8_t>> m_cursorSource;
    std::optional<int64_t> m_receiveAge, m_sendAge;
    std::optional<int> m_usage;
    std::optional<std::pair<int32_t, int32_t>> m_paste;
    std::optional<std::pair<int, int>> m_mouse;
    // Right of the labels every terminal shows, what is left of the width holds these.
    void updateRight();
    struct RightSide {
        bool utf8;
        size_t leftOut;
        int width;
        std::string lineAction;
        bool modemLines;
        ModemLinesLabel::Lamps lamps;
        std::string switches;
        bool operator==(const RightSide&) const = default;
    };
    std::optional<RightSide> m_right;
};

// The port's switches that are on, as the status line names them ("LF+CR  Enter=CRLF  echo").
std::string switchesText(const PortPreferences& preferences);
// The switches, then what the link says of itself ("settings not ours", "no answer: DTR down").
std::string rightText(const PortPreferences& preferences, const std::string& linkNote,
                      const std::string& transfer = std::string());
