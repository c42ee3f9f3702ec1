#pragma once
// The board tests' only contact with the terminal's own code: a headless terminal,
// connected to a real pseudo-terminal, that takes bytes through its whole receive
// pipeline and lets the tests look at the result. When the terminal's API changes, this
// file is the one to adapt.

#include "graphics/drawing.h"
#include "serial/serial.h"
#include "serial/testpty.h"
#include "shell/rxring.h"
#include "shell/testsupport.h"
#include "vt/screen.h"

#include <cstdint>
#include <string>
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
        ResetHeadlessTerminal();
        if (GraphicsLayer.isNull())
            CreateGraphicsLayer(TextLayer.Width(), TextLayer.Height());
        m_connected = m_link.Connect();
    }
    HeadlessTerminal(const HeadlessTerminal&) = delete;
    HeadlessTerminal& operator=(const HeadlessTerminal&) = delete;

    bool connected() const { return m_connected; }
    // The line goes down: nothing the terminal says reaches the board any more.
    void disconnect() { SerialClose(); }

    // Bytes from the board, one at a time through the interpreters and the screen, as
    // the pump hands them over.
    void feed(const std::string& bytes)
    {
        for (char c : bytes)
            ProcessByte(uint8_t(c));
    }

    // Everything the terminal sent to the board since the last call.
    std::string sentBack() { return m_link.Received(); }

    // A pixel of the graphics layer as 0xRRGGBB; 0 (black) lets the text show through.
    uint32_t pixel(int x, int y) const { return GraphicsLayer.pixel(x, y) & 0xFFFFFFu; }
    std::pair<int, int> layerSize() const { return {GraphicsLayer.width(), GraphicsLayer.height()}; }

    // The characters of a text row (1..24) without trailing blanks.
    std::string rowText(int row) const { return RowText(row); }
    Position cursor() const { return {Cursor.Row, Cursor.Column}; }
    bool cursorEnabled() const { return CursorEnabled; }
    int defaultForeground() const { return DefaultForeground; }
    Attributes attributes() const
    {
        const TTextAttributes& a = TextAttributes;
        return {a.Foreground, a.Background, (a.Style & StyleBold) != 0,
                (a.Style & StyleUnderline) != 0, a.Dim, a.Reverse};
    }

private:
    TPtyLink m_link;
    bool m_connected = false;
};
