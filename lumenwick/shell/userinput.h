#pragma once
#include "common/screengeometry.h"

#include <QObject>
#include <Qt>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class CopyView;
class ScreenView;
class TerminalSession;
class TextRenderer;

// The user's keys, mouse and wheel, turned into the session's input: key text and mouse
// reports for the device, and the Alt and Ctrl hotkeys. Hotkeys act when the key comes
// up and only without Shift, with the modifiers held when it went down or still held when
// it came up (a quick chord often lets go of Ctrl before its key); function keys are sent
// when they come up, the rest when it goes down.
class UserInput : public QObject {
    Q_OBJECT
public:
    // What some hotkeys ask of the window.
    struct WindowActions {
        std::function<void()> openMenu;           // Alt+M, at the pointer
        std::function<void()> showVolume;         // after Alt+comma and Alt+period
        std::function<void()> showStatistics;     // Ctrl+8
        std::function<void()> pasteFromClipboard; // Alt+P
    };
    UserInput(TerminalSession& session, CopyView& copyView, WindowActions actions, QObject* parent = nullptr);

    // Keys as the window receives them from the toolkit (not the repeats of a release).
    void keyDown(int key, Qt::KeyboardModifiers modifiers, const QString& text);
    void keyUp(int key, Qt::KeyboardModifiers modifiers);
    // A wheel turn: cursor keys, whatever the mouse mode; delta 0 sends nothing.
    void wheel(int delta, bool shift);
    // A left press or release on a cell: a report when the device asked for them.
    void mouseClicked(bool press, CellPosition cell, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void mouseMoved(CellPosition cell);
    // The screen's mouse events from now on, in the cells the renderer draws.
    void takeMouseFrom(const ScreenView& view, const TextRenderer& renderer);

    // What the status line shows after "key=", and the cell under the pointer.
    uint8_t lastKey() const { return m_lastKey; }
    CellPosition mouseCell() const { return m_mouseCell; }

signals:
    // A key went down (the first one takes the start hint away).
    void keyPressed();
    // A mouse event of the screen was taken: the status line shows the pointer's cell.
    void mouseTaken();

private:
    void keyChar(uint8_t c);
    void runHotkey(int key, Qt::KeyboardModifiers modifiers);

    TerminalSession& m_session;
    CopyView& m_copyView;
    WindowActions m_actions;
    uint8_t m_lastKey = 0;
    std::map<int, Qt::KeyboardModifiers> m_heldWith; // keys down, with the modifiers of their press
    CellPosition m_mouseCell{-1, -1};
};
