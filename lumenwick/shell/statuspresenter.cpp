#include "shell/statuspresenter.h"

#include "common/clock.h"
#include "session/halfsecondbeat.h"
#include "session/terminalsession.h"
#include "shell/cursormarker.h"
#include "shell/keyboardstate.h"
#include "shell/statusline.h"
#include "shell/statustext.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <vector>
#include <sys/ioctl.h>

namespace {

// The age labels never change early; one may wait this long for the beat the blink and
// the presence check keep, so that a resting terminal wakes once (the status step of a
// terminal that looks each 15 ms is as late).
constexpr int64_t MayWait = 15;

// Texts built from paths and names keep their UTF-8, as the system spells them.
QString fromBytes(const std::string& s) { return QString::fromStdString(s); }

template <typename T> bool changed(std::optional<T>& last, const T& now)
{
    if (last == now)
        return false;
    last = now;
    return true;
}

} // namespace

std::string switchesText(const PortPreferences& p)
{
    std::string text;
    const auto add = [&text](const std::string& tag) { text += (text.empty() ? "" : "  ") + tag; };
    if (p.lfNewLine)
        add("LF+CR");
    if (p.enter == LineEnd::Lf)
        add("Enter=LF");
    else if (p.enter == LineEnd::CrLf)
        add("Enter=CRLF");
    if (p.localEcho)
        add("echo");
    if (p.log == LogForm::Timed)
        add("log+time");
    else if (p.log == LogForm::Raw)
        add("log raw");
    if (p.breakMs > 0)
        add("break " + std::to_string(p.breakMs) + "ms");
    return text;
}

StatusPresenter::StatusPresenter(StatusLine& line, QWidget& window, const TerminalSession& session,
                                 const KeyboardState& keyboard, CursorMarker& cursor, HalfSecondBeat& beat)
    : m_line(line), m_window(window), m_session(session), m_keyboard(keyboard), m_cursor(cursor), m_beat(beat)
{
    m_ageTimer.setSingleShot(true);
    m_ageTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_ageTimer, &QTimer::timeout, this, &StatusPresenter::updateAges);
    m_beat.join(this, [this] { updateAges(); });
}

void StatusPresenter::start()
{
    m_running = true;
    armAgeTimer();
}

void StatusPresenter::stop()
{
    m_running = false;
    m_ageTimer.stop();
    m_beat.listen(this, false);
}

void StatusPresenter::updateAges()
{
    // Formatting a caption at every wake-up was most of what a resting terminal cost, so
    // each text is built only when what it shows has changed.
    StatusLine& s = m_line;
    const bool online = m_session.isConnected();
    const int64_t now = nowMs();
    const int64_t sinceReceive = now - m_session.lastReceiveAt(), sinceSend = now - m_session.lastSendAt();
    if (changed(m_receiveAge, durationUnit(sinceReceive)))
        s.setText(s.receiveAgeLabel, fromBytes(durationText(sinceReceive)));
    if (changed(m_sendAge, durationUnit(sinceSend)))
        s.setText(s.sendAgeLabel, fromBytes(durationText(sinceSend)));
    s.setShown(s.receiveAgeLabel, online);
    s.setShown(s.sendAgeLabel, online);
    armAgeTimer();
}

void StatusPresenter::armAgeTimer()
{
    m_ageTimer.stop();
    m_beat.listen(this, false);
    if (!m_running || !m_session.isConnected())
        return;
    // The next moment either label shows something else; two changes within a frame of
    // each other share a wake-up (the later), and one that falls just before the coming
    // beat waits for it.
    const int64_t now = nowMs();
    const int64_t since[2] = {m_session.lastReceiveAt(), m_session.lastSendAt()};
    int64_t due[2];
    for (int i = 0; i < 2; ++i) {
        const int64_t change = nextDurationChange(now - since[i]);
        due[i] = change == INT64_MAX ? INT64_MAX : since[i] + change;
    }
    const int64_t first = std::min(due[0], due[1]), last = std::max(due[0], due[1]);
    if (first == INT64_MAX)
        return;
    const int64_t wake = last != INT64_MAX && last - first <= MayWait ? last : first;
    const int64_t beat = HalfSecondBeat::next(now);
    if (wake <= beat && beat - wake <= MayWait)
        m_beat.listen(this, true);
    else
        m_ageTimer.start(int(std::clamp<int64_t>(wake - now, 0, 3600000)));
}

std::string rightText(const PortPreferences& preferences, const std::string& linkNote, const std::string& transfer)
{
    // A transfer's percentage first: it is what the user watches while it runs.
    std::string text = transfer;
    const std::string switches = switchesText(preferences);
    if (!switches.empty())
        text += (text.empty() ? "" : "  ") + switches;
    if (!linkNote.empty())
        text += (text.empty() ? "" : "  ") + linkNote;
    return text;
}

void StatusPresenter::updateRight()
{
    StatusLine& s = m_line;
    const LineControl::ModemLines& lines = m_session.modemLines();
    const PortPreferences& p = m_session.preferences();
    ModemLinesLabel::Lamps lamps{lines.dtr, lines.rts, lines.inputsKnown, bool(lines.inputs & TIOCM_CTS),
                                 bool(lines.inputs & TIOCM_DSR), bool(lines.inputs & TIOCM_CD),
                                 bool(lines.inputs & TIOCM_RI)};
    const RightSide now{m_session.utf8(), m_session.pasteLeftOut(), m_window.width(), m_session.lineAction(),
                        p.modemLines && m_session.isConnected(), lamps, rightText(p, m_session.linkNote(), m_session.transfers().statusText())};
    if (!changed(m_right, now))
        return;
    s.setText(s.charsetLabel, now.utf8 ? QStringLiteral("UTF-8") : QStringLiteral("CP437"));
    s.modemLabel->setLamps(lamps);
    s.noticeLabel->setToolTip(now.lineAction.empty()
                                  ? QStringLiteral("characters of the last paste that code page 437 lacks")
                                  : QString());
    const QString notice = !now.lineAction.empty() ? fromBytes(now.lineAction)
                           : now.leftOut > 0       ? QStringLiteral("paste: %1 left out").arg(now.leftOut)
                                                   : QString();
    s.setText(s.noticeLabel, notice);
    s.setText(s.switchesLabel, fromBytes(now.switches));
    s.switchesLabel->setToolTip(m_session.linkNote().empty()
                                    ? QString()
                                    : QStringLiteral("The server of this network port does not let the terminal set "
                                                     "the port (RFC 2217), or did not answer a request in time: the "
                                                     "rate, framing and modem lines are the server's."));
    // Left to right, each where the window has room for all of it: a line hotkey's sign
    // first while it lasts, the modem lines, the switches, a paste's notice last.
    const QFontMetrics metrics(s.noticeLabel->font());
    const auto textWidth = [&](const QString& text) { return metrics.horizontalAdvance(text) + 8; };
    struct Item {
        QWidget* widget;
        bool wanted;
        int width;
    };
    const bool sign = !now.lineAction.empty();
    const Item noticeItem{s.noticeLabel, !notice.isEmpty(), textWidth(notice)};
    std::vector<Item> items = {{s.charsetLabel, true, s.charsetLabel->width()}};
    if (sign)
        items.push_back(noticeItem);
    items.push_back({s.modemLabel, now.modemLines, s.modemLabel->naturalWidth()});
    items.push_back({s.switchesLabel, !now.switches.empty(), textWidth(s.switchesLabel->text())});
    if (!sign)
        items.push_back(noticeItem);
    int x = s.charsetLabel->x();
    for (const Item& item : items) {
        const bool shown = item.wanted && x + item.width <= now.width;
        if (shown) {
            if (item.widget->geometry() != QRect(x, 0, item.width, 14)) {
                item.widget->setGeometry(x, 0, item.width, 14);
                ++s.writes;
            }
            x += item.width + 7;
        }
        s.setShown(item.widget, shown);
    }
}

void StatusPresenter::update(const WindowFacts& facts)
{
    StatusLine& s = m_line;
    const Screen& screen = m_session.emulation().screen();

    // The marker is lime while typed letters come out as capitals. Caps Lock counts
    // whichever window has the keyboard; Shift only while this one has it.
    const bool shift = facts.windowActive ? m_keyboard.shift()
                                           : bool(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
    m_cursor.setColour((shift != m_keyboard.capsLock()) ? Lime : Red);

    // The mouse cell shows while the pointer is over the screen.
    s.setShown(s.mouseCellLabel, facts.pointerOverScreen);

    // Caption and application title. After the device went, the terminal waits to follow
    // it: the offline texts stay, and the caption and the online label say so.
    const bool online = m_session.isConnected();
    const bool waiting = !online && m_session.waitingForDevice();
    // A network port connects in the background: the caption says to what, and how to
    // give it up.
    const bool connecting = !online && !waiting && m_session.isConnecting();
    const std::string waitedFor = waiting ? m_session.lastPort() : connecting ? m_session.port() : std::string();
    // The port and rate count too: a CONNECT to another port while online changes them
    // without an offline frame in between.
    const std::string shownPort = online ? connectedTitle(m_session.port(), m_session.baud()) : waitedFor;
    if (changed(m_link, std::tuple(online, shownPort, connecting))) {
        if (!online) {
            QString caption = QString::fromLatin1(OfflineCaption);
            if (waiting)
                caption += QStringLiteral("   waiting for ") + fromBytes(waitedFor);
            else if (connecting)
                caption += QStringLiteral("   connecting to ") + fromBytes(waitedFor) +
                           QStringLiteral("   (Ctrl+Space or DISCONNECT gives up)");
            m_window.setWindowTitle(caption);
            m_applicationTitle = QStringLiteral("offline");
            if (waiting) {
                s.setText(s.onlineLabel, QStringLiteral("waiting"));
                s.setBackground(s.onlineLabel, Yellow);
                s.onlineLabel->setToolTip(QStringLiteral("waiting for ") + fromBytes(waitedFor));
            }
        } else {
            m_window.setWindowTitle(fromBytes(connectedCaption(m_session.port(), m_session.baud())));
            m_applicationTitle = fromBytes(connectedTitle(m_session.port(), m_session.baud()));
            s.setText(s.onlineLabel, QStringLiteral("online"));
            s.setBackground(s.onlineLabel, Lime);
            s.onlineLabel->setToolTip(QString());
        }
        m_window.setWindowIconText(m_applicationTitle);
        ++s.writes;
    }

    const CellPosition cursor = screen.cursor();
    if (changed(m_cursorSource, std::tuple(screen.lastChar(), cursor.row, cursor.column, facts.lastKey)))
        s.setText(s.cursorLabel, fromBytes(cursorStatusText(screen.lastChar(), cursor.row, cursor.column, facts.lastKey)));
    const int usage = m_session.ringUsage();
    if (changed(m_usage, usage)) {
        s.setText(s.ringUsageLabel, fromBytes(usageText(usage)));
        s.setBackground(s.ringUsageLabel, usageColour(usage));
    }

    s.setShown(s.onlineLabel, online || waiting);
    s.setShown(s.loggingLabel, m_session.isLogging());
    if (changed(m_paste, std::pair(m_session.pasteLength(), m_session.pastePosition()))) {
        const QString remaining = fromBytes(pasteCountText(m_session.pasteLength(), m_session.pastePosition()));
        if (s.pasteCountLabel->text() != remaining) {
            s.setText(s.pasteCountLabel, remaining);
            // Lime while the device is quiet on escape sequences: the paste goes by lines.
            s.setBackground(s.pasteCountLabel, elapsedMs(m_session.lastEscapeSequenceAt()) > 500 ? Lime : Aqua);
        }
    }
    s.setShown(s.pasteCountLabel, m_session.isPasting());
    if (changed(m_mouse, std::pair(facts.mouseCell.column, facts.mouseCell.row)))
        s.setText(s.mouseCellLabel, fromBytes(mouseCellText(facts.mouseCell.column, facts.mouseCell.row)));
    updateRight();
    updateAges();
}

bool StatusPresenter::agesWaitForTheBeat() const { return m_beat.isListening(this); }
