#pragma once
#include "common/screengeometry.h"

#include <QObject>
#include <QRgb>

#include <cstdint>

class HalfSecondBeat;
class TerminalSession;

// The cursor marker: a solid block over the cursor's cell (a pending wrap shows on the last
// column), lime while typed letters come out as capitals and red otherwise. It shows at
// once when the cursor moves and blinks while the cursor rests: on for the first half of
// each second of the clock, and on through a half in which the cursor moved. Never while the cursor is switched off or a paste runs. The screen view paints it.
class CursorMarker : public QObject {
    Q_OBJECT
public:
    CursorMarker(const TerminalSession& session, HalfSecondBeat& beat, QObject* parent = nullptr);

    bool isShown() const { return m_shown; }
    CellPosition cell() const { return m_cell; }
    QRgb colour() const { return m_colour; }
    void setColour(QRgb colour);
    // It listens to the beat for its next blink: a resting terminal wakes for little else.
    bool isBlinking() const;

    // After the screen has changed: the marker follows the cursor, and shows at once if
    // the cursor moved.
    void follow();
    // The blink runs while the display does.
    void start();
    void stop();

signals:
    // Shown, hidden, moved or recoloured: the cells it covered and covers need painting.
    void changed(CellPosition before);

private:
    void blink();
    void set(bool shown, CellPosition cell);
    void armBlink();

    const TerminalSession& m_session;
    HalfSecondBeat& m_beat;
    bool m_running = false;
    bool m_shown = false;
    bool m_phase = false;
    uint32_t m_movesSeen = 0;    // the screen's cursor moves at the last follow()
    uint32_t m_movesAtBlink = 0; // ... at the last change of the blink phase
    CellPosition m_cell;
    QRgb m_colour = 0xFFFF0000;
};
