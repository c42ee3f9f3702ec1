// Character output with its glyphs drawn, on lines that scroll the screen: on its own, with
// the glyphs paused as while the receive ring is nearly full, and as received bytes
// through the whole emulation.
#include "vt/emulation.h"
#include "vt/glyphs.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// 48 lines of 80 printable columns, each ended by CR LF: from row 24 every line scrolls.
const std::string& scrollingLines()
{
    static const std::string text = [] {
        std::string s;
        for (int line = 0; line < 48; ++line) {
            for (int c = 0; c < ScreenColumns; ++c)
                s += char(0x20 + (line * 7 + c) % 95);
            s += "\r\n";
        }
        return s;
    }();
    return text;
}

// A listener that drops everything, so that the events cost what they cost the window.
TerminalEvents ignoredEvents;

// A new emulation in the window's default font and cell, the cursor on the bottom row.
std::unique_ptr<Emulation> freshEmulation()
{
    auto e = std::make_unique<Emulation>(&ignoredEvents);
    const QFont font = defaultScreenFont();
    e->setFont(font, measureCell(font));
    e->screen().cursorTo(1, ScreenRows);
    return e;
}

void putLines(benchmark::State& state, bool glyphsPaused)
{
    const auto emulation = freshEmulation();
    Screen& screen = emulation->screen();
    const std::string& text = scrollingLines();
    screen.setGlyphsPaused(glyphsPaused);
    for (auto _ : state)
        for (char c : text)
            screen.putChar(uint8_t(c));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void putCharScrolling(benchmark::State& state) { putLines(state, false); }
void putCharScrollingGlyphsPaused(benchmark::State& state) { putLines(state, true); }

// The same lines the way the device's bytes come: through both interpreters and the
// emulation's short road for plain text.
void receiveScrolling(benchmark::State& state)
{
    const auto emulation = freshEmulation();
    const std::string& text = scrollingLines();
    for (auto _ : state)
        for (char c : text)
            emulation->receive(uint8_t(c));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

} // namespace

BENCHMARK(putCharScrolling);
BENCHMARK(putCharScrollingGlyphsPaused);
BENCHMARK(receiveScrolling);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
