#pragma once
// The board tests' only contact with the terminal's own code: a headless terminal,
// connected to a real pseudo-terminal, that takes bytes through its whole receive
// pipeline and lets the tests look at the result. When the terminal's API changes, this
// file is the one to adapt.

#include "serial/testpty.h"
#include "session/terminalsession.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class HeadlessTerminal {
public:
    struct Position {
        int row;
        int column;
        bool operator==(const Position&) const = default;
    };
    struct Attributes {
        int foreground; // palette index 0..7
        int background;
        bool bold;
        bool underline;
        bool dim;
        bool reverse;
        bool operator==(const Attributes&) const = default;
    };

    // A terminal in its start-up state, connected; connected() says whether that worked.
    HeadlessTerminal()
    {
        m_session.emulation().setGraphicsSize(800, 456); // 80 x 24 cells of 10 x 19 pixels
        int slave = -1;
        if (openTestPty(m_pty.master, slave, m_pty.slavePath)) {
            m_connected = m_session.connectTo(m_pty.slavePath + ":115200");
            close(slave);
        }
    }
    HeadlessTerminal(const HeadlessTerminal&) = delete;
    HeadlessTerminal& operator=(const HeadlessTerminal&) = delete;

    bool connected() const { return m_connected; }
    // The line goes down: nothing the terminal says reaches the board any more.
    void disconnect() { m_session.disconnect(); }

    // Bytes from the board through the session's receive road: into its ring, then pumped
    // through the interpreters onto the screen.
    void feed(const std::string& bytes)
    {
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        for (size_t i = 0; i < bytes.size();) {
            i += size_t(m_session.takeIn(data + i, int(bytes.size() - i)));
            m_session.pumpSlice();
        }
    }

    // Everything the terminal sent to the board since the last call.
    std::string sentBack() { return m_pty.received(); }

    // A pixel of the graphics layer as 0xRRGGBB; 0 (black) lets the text show through.
    uint32_t pixel(int x, int y) const { return m_session.emulation().graphics().image().pixel(x, y) & 0xFFFFFFu; }
    std::pair<int, int> layerSize() const { return {m_session.emulation().graphics().width(), m_session.emulation().graphics().height()}; }

    // The characters of a text row (1..24) without trailing blanks.
    std::string rowText(int row) const
    {
        std::string s = m_session.emulation().screen().rowText(row);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    Position cursor() const { return {m_session.emulation().screen().cursor().row, m_session.emulation().screen().cursor().column}; }
    bool cursorEnabled() const { return m_session.emulation().screen().cursorEnabled(); }
    int defaultForeground() const { return m_session.emulation().screen().defaultForeground(); }
    Attributes attributes() const
    {
        const TextAttributes& a = m_session.emulation().screen().attributes();
        return {a.foreground, a.background, (a.style & StyleBold) != 0, (a.style & StyleUnderline) != 0, a.dim,
                a.reverse};
    }

private:
    // A session as the window has one, its timers stepped here rather than by an event loop.
    TerminalSession m_session{TerminalSession::Options{false}};
    PtyLink m_pty;
    bool m_connected = false;
};
