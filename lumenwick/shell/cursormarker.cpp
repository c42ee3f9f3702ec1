#include "shell/cursormarker.h"

#include "common/clock.h"
#include "session/halfsecondbeat.h"
#include "session/terminalsession.h"

CursorMarker::CursorMarker(const TerminalSession& session, HalfSecondBeat& beat, QObject* parent)
    : QObject(parent), m_session(session), m_beat(beat)
{
    m_beat.join(this, [this] { blink(); });
}

bool CursorMarker::isBlinking() const { return m_beat.isListening(this); }

void CursorMarker::setColour(QRgb colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    if (m_shown)
        emit changed(m_cell);
}

void CursorMarker::set(bool shown, CellPosition cell)
{
    if (shown == m_shown && cell == m_cell)
        return;
    const CellPosition before = m_cell;
    const bool wasShown = m_shown;
    m_shown = shown;
    m_cell = cell;
    // A hidden marker that moves changes no pixel.
    if (wasShown || shown)
        emit changed(before);
}

void CursorMarker::follow()
{
    const Screen& screen = m_session.emulation().screen();
    bool shown = m_shown;
    if (screen.cursorMoves() != m_movesSeen) {
        m_movesSeen = screen.cursorMoves();
        if (screen.cursorEnabled() && !m_session.isPasting())
            shown = true;
    }
    set(shown, screen.cursorCell());
    armBlink();
}

void CursorMarker::blink()
{
    const Screen& screen = m_session.emulation().screen();
    // On for the first half of each second of the clock, whenever bytes come: the beat the
    // presence check and the age labels keep too, so a resting terminal wakes for all of
    // them at once.
    const bool phase = HalfSecondBeat::firstHalf(nowMs());
    if (phase != m_phase) {
        const bool moved = screen.cursorMoves() != m_movesAtBlink;
        m_movesAtBlink = m_movesSeen = screen.cursorMoves();
        m_phase = phase;
        set((phase || moved) && screen.cursorEnabled() && !m_session.isPasting(), screen.cursorCell());
    }
    armBlink();
}

void CursorMarker::armBlink()
{
    const Screen& screen = m_session.emulation().screen();
    // It blinks while it can show, and wakes once more to hide when it cannot.
    m_beat.listen(this, m_running && (m_shown || (screen.cursorEnabled() && !m_session.isPasting())));
}

void CursorMarker::start()
{
    m_running = true;
    armBlink();
}

void CursorMarker::stop()
{
    m_running = false;
    m_beat.listen(this, false);
}
