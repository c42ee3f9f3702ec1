/*
 * Routes each key, wheel turn and mouse event to one taker: the open copy view, the running
 * transfer, a hotkey or the session. A key's work is split between its press, which sends
 * characters and remembers the modifiers, and its release, which sends function keys and runs
 * hotkeys with the modifiers of both. So keyDown() and keyUp() must come in pairs. Mouse events
 * arrive through takeMouseFrom(), which turns pixels into cells before anything is reported.
 */
#include "shell/userinput.h"

#include "render/textrenderer.h"
#include "session/terminalsession.h"
#include "shell/copyview.h"
#include "shell/dialogs.h"
#include "shell/screenview.h"
#include "vt/keyboard.h"
#include "vt/mouse.h"

#include <QMouseEvent>

#include <sys/ioctl.h>

// The session and the copy view are kept by reference and must outlive this object. The actions
// are called unchecked, so each must be set: an empty std::function throws.
UserInput::UserInput(TerminalSession& session, CopyView& copyView, WindowActions actions, QObject* parent)
    : QObject(parent), m_session(session), m_copyView(copyView), m_actions(std::move(actions))
{
}

void UserInput::keyChar(uint8_t c)
{
    // Recorded whatever the session does with the character: a key dropped during a paste still
    // shows as the last key.
    m_lastKey = c;
    m_session.typeChar(c);
}

void UserInput::keyDown(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    emit keyPressed();
    // keyUp() normalizes the same way, or it would not find the key's entry in m_heldWith.
    key = normalizedKey(key);
    modifiers = keyModifiers(modifiers);
    // Added to, not replaced, so a repeated press keeps the modifiers of the first. It comes
    // before the early returns below, so the release finds them in those cases too.
    m_heldWith[key] |= modifiers;
    if (m_copyView.isOpen()) {
        m_copyView.keyPressed(key);
        return;
    }
    // While a transfer has the line, keys are not the board's: Esc cancels it.
    if (m_session.transferBusy() || m_session.transfers().waiting()) {
        if (key == Qt::Key_Escape) {
            m_session.cancelTransfer();
            return;
        }
        // A transfer that only waits lets the other keys through, so the user can still type the
        // command that starts the receiver.
        if (m_session.transferBusy())
            return;
    }
    const KeyDownResult down = keyDownText(key, modifiers, m_session.keyModes());
    if (down.lastKey)
        m_lastKey = *down.lastKey;
    m_session.typeKeyText(down.text);
    // Keys the key-down table sends itself (Tab, Delete), consumed chords and hotkey
    // chords deliver no character.
    if (!down.consumed && !sentOnKeyDown(key) && !isHotkeyChord(key, modifiers)) {
        if (key == Qt::Key_Return && text == QStringLiteral("\r")) {
            // Enter sends the line end the port's board wants (CR unless chosen otherwise).
            m_lastKey = 13;
            m_session.typeEnter();
        } else if (m_session.utf8()) {
            // A UTF-8 board gets the key's characters in UTF-8 (é: C3 A9).
            for (char b : text.toUtf8())
                keyChar(uint8_t(b));
        } else {
            // One byte a character: é (U+00E9) goes out as E9, while € (U+20AC) has no such byte
            // and is dropped.
            for (QChar ch : text)
                if (ch.unicode() < 256)
                    keyChar(uint8_t(ch.unicode()));
        }
    }
}

void UserInput::keyUp(int key, Qt::KeyboardModifiers modifiers)
{
    key = normalizedKey(key);
    modifiers = keyModifiers(modifiers);
    Qt::KeyboardModifiers chord = modifiers;
    // If Ctrl+8 loses its Ctrl first, the release of 8 comes without modifiers; those stored at
    // the press still make it Ctrl+8. The entry is erased even when the copy view takes the
    // release, so no old modifiers reach the key's next chord.
    if (const auto held = m_heldWith.find(key); held != m_heldWith.end()) {
        chord |= held->second;
        m_heldWith.erase(held);
    }
    if (m_copyView.isOpen()) {
        m_copyView.keyReleased(key);
        return;
    }
    // Function keys take the modifiers of the release alone; only hotkeys get the combined chord.
    const std::string text = functionKeyText(key, modifiers);
    runHotkey(key, chord);
    m_session.typeKeyText(text);
}

void UserInput::runHotkey(int key, Qt::KeyboardModifiers modifiers)
{
    const bool alt = modifiers & Qt::AltModifier, ctrl = modifiers & Qt::ControlModifier,
               shifted = modifiers & Qt::ShiftModifier;
    TerminalSession& s = m_session;
    // The match is exact: Alt with Shift or Ctrl reaches neither switch.
    if (alt && !ctrl && !shifted) {
        switch (key) {
        case Qt::Key_1: s.setModemLines(true, TIOCM_DTR); break;
        case Qt::Key_2: s.setModemLines(false, TIOCM_DTR); break;
        case Qt::Key_3: s.setModemLines(true, TIOCM_RTS); break;
        case Qt::Key_4: s.setModemLines(false, TIOCM_RTS); break;
        case Qt::Key_A: s.clearRing(); break;
        case Qt::Key_B: s.sendBreak(); break;
        case Qt::Key_C: s.clearGraphics(); break;
        case Qt::Key_D: s.clearText(); break;
        case Qt::Key_L:
            if (!s.toggleLog())
                showMessage("\r      Failed to append to log file      \r");
            break;
        case Qt::Key_M: m_actions.openMenu(); break;
        case Qt::Key_P: m_actions.pasteFromClipboard(); break;
        case Qt::Key_R: s.reset(); break;
        case Qt::Key_U: s.toggleCursor(); break;
        case Qt::Key_Z: s.cancelPaste(); break;
        case Qt::Key_Comma:
            // The session steps first, so that the window shows the new volume.
            s.stepBellVolume(-5);
            m_actions.showVolume();
            break;
        case Qt::Key_Period:
            s.stepBellVolume(+5);
            m_actions.showVolume();
            break;
        default: break;
        }
    } else if (ctrl && !alt && !shifted) {
        switch (key) {
        case Qt::Key_Space: s.toggleConnection(); break;
        // The screen is always composed off screen before it is shown, so these two
        // change nothing any more; they answer as they always did.
        case Qt::Key_1: showMessage("\r      Double Buffering is OFF      \r"); break;
        case Qt::Key_2: showMessage("\r      Double Buffering is ON      \r"); break;
        case Qt::Key_8: m_actions.showStatistics(); break;
        default: break;
        }
    }
}

void UserInput::wheel(int delta, bool shift)
{
    if (!m_copyView.isOpen())
        m_session.sendReport(wheelReport(delta, shift, m_session.keyModes().applicationCursorKeys));
}

void UserInput::mouseClicked(bool press, CellPosition cell, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    const uint16_t mode = m_session.mouseMode();
    // Mode 0 means the device has asked for no mouse reports. A click refused here leaves the
    // stored cell as it was.
    if (!m_session.isConnected() || mode == 0 || button != Qt::LeftButton || m_session.isPasting())
        return;
    // Stored before the range check: a click outside the screen's cells, which count from 1, moves
    // the stored position but sends no report.
    m_mouseCell = cell;
    if (cell.column < 1 || cell.column > ScreenColumns || cell.row < 1 || cell.row > ScreenRows)
        return;
    const int m = mouseModifierValue(modifiers & Qt::ShiftModifier, modifiers & Qt::AltModifier,
                                     modifiers & Qt::ControlModifier);
    m_session.sendReport(press ? pressReport(mode, m, cell.column, cell.row)
                               : releaseReport(mode, m, cell.column, cell.row));
}

void UserInput::mouseMoved(CellPosition cell) { m_mouseCell = cell; }

void UserInput::takeMouseFrom(const ScreenView& view, const TextRenderer& renderer)
{
    // The cell size is read at each event, so a change of it counts from the next one. The
    // renderer is held by reference in the connections below and must live as long as they do.
    const auto cellAt = [&renderer](QMouseEvent* e, bool click) {
        const QSize cell = renderer.cellSize();
        return click ? clickCell(e->position().x(), e->position().y(), cell.width(), cell.height())
                     : moveCell(e->position().x(), e->position().y(), cell.width(), cell.height());
    };
    // With this object as context, the connections end when it is destroyed. mouseTaken comes
    // after the cell is stored, so a listener reads the new one; for clicks it comes even when no
    // report was sent.
    connect(&view, &ScreenView::mouseMoved, this, [this, cellAt](QMouseEvent* e) {
        mouseMoved(cellAt(e, false));
        emit mouseTaken();
    });
    connect(&view, &ScreenView::mousePressed, this, [this, cellAt](QMouseEvent* e) {
        mouseClicked(true, cellAt(e, true), e->button(), e->modifiers());
        emit mouseTaken();
    });
    connect(&view, &ScreenView::mouseReleased, this, [this, cellAt](QMouseEvent* e) {
        mouseClicked(false, cellAt(e, true), e->button(), e->modifiers());
        emit mouseTaken();
    });
}
