#pragma once
// The board tests' only contact with the terminal's own code: a headless terminal,
// connected to a real pseudo-terminal, that takes bytes through its whole receive
// pipeline and lets the tests look at the result. When the terminal's API changes, this
// file is the one to adapt.

#include "common/terminalevents.h"
#include "serial/seriallink.h"
#include "serial/testpty.h"
#include "vt/emulation.h"
#include "vt/glyphs.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class HeadlessTerminal : private TerminalEvents {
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
        m_emulation.setFont(defaultScreenFont(), QSize(10, 19));
        m_connected = m_pty.connect(m_link);
    }
    HeadlessTerminal(const HeadlessTerminal&) = delete;
    HeadlessTerminal& operator=(const HeadlessTerminal&) = delete;

    bool connected() const { return m_connected; }
    // The line goes down: nothing the terminal says reaches the board any more.
    void disconnect() { m_link.close(); }

    // Bytes from the board, one at a time through the interpreters and the screen, as
    // the pump hands them over.
    void feed(const std::string& bytes) { m_emulation.receive(bytes); }

    // Everything the terminal sent to the board since the last call.
    std::string sentBack() { return m_pty.received(); }

    // A pixel of the graphics layer as 0xRRGGBB; 0 (black) lets the text show through.
    uint32_t pixel(int x, int y) const { return m_emulation.graphics().image().pixel(x, y) & 0xFFFFFFu; }
    std::pair<int, int> layerSize() const { return {m_emulation.graphics().width(), m_emulation.graphics().height()}; }

    // The characters of a text row (1..24) without trailing blanks.
    std::string rowText(int row) const
    {
        std::string s = m_emulation.screen().rowText(row);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    Position cursor() const { return {m_emulation.screen().cursor().row, m_emulation.screen().cursor().column}; }
    bool cursorEnabled() const { return m_emulation.screen().cursorEnabled(); }
    int defaultForeground() const { return m_emulation.screen().defaultForeground(); }
    Attributes attributes() const
    {
        const TextAttributes& a = m_emulation.screen().attributes();
        return {a.foreground, a.background, (a.style & StyleBold) != 0, (a.style & StyleUnderline) != 0, a.dim,
                a.reverse};
    }

private:
    // The terminal's answers go to the board while the line is up, as the window sends them.
    void reply(std::string_view bytes) override
    {
        if (m_link.isConnected())
            m_link.write(bytes);
    }

    SerialLink m_link;
    PtyLink m_pty;
    Emulation m_emulation{this};
    bool m_connected = false;
};
