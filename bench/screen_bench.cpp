// Character output on lines that scroll the screen: into the screen model with a
// TextRenderer drawing it once per screenful of lines (as frames during a flood draw what
// changed since the last), into the model alone with nothing drawn, and as received bytes
// through the whole emulation with the same drawing.
#include "emulation/emulation.h"
#include "render/screenfont.h"
#include "render/textrenderer.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr int LinesPerScreen = ScreenRows;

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
constexpr size_t LineBytes = ScreenColumns + 2;

// A listener that drops everything, so that the events cost what they cost the session.
TerminalEvents ignoredEvents;

// A new emulation, the cursor on the bottom row, and a renderer in the window's default
// font and cell that has drawn it once (its glyph cache starts empty).
struct Rig {
    Emulation emulation{&ignoredEvents};
    TextRenderer renderer;
    Rig()
    {
        const QFont font = defaultScreenFont();
        const QSize cell = measureCell(font);
        renderer.setFont(font, cell);
        emulation.setGraphicsSize(renderer.width(), renderer.height());
        emulation.screen().cursorTo(1, ScreenRows);
        renderer.render(emulation.screen());
    }
};

// Screen::putChar for every byte; with `draw`, TextRenderer::render after each 24 lines.
void putLines(benchmark::State& state, bool draw)
{
    const auto rig = std::make_unique<Rig>();
    Screen& screen = rig->emulation.screen();
    const std::string& text = scrollingLines();
    const size_t screenful = LineBytes * LinesPerScreen;
    for (auto _ : state)
        for (size_t at = 0; at < text.size(); at += screenful) {
            for (size_t i = at; i < at + screenful; ++i)
                screen.putChar(uint8_t(text[i]));
            if (draw)
                rig->renderer.render(screen);
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Character output and a render per screenful (what putChar with its glyph drawing cost).
void putCharScrolling(benchmark::State& state) { putLines(state, true); }
// Character output alone: the model's cells, cursor and record of changes, nothing drawn
// (what putChar cost while glyph drawing was held back on a nearly full ring).
void putCharScrollingUnrendered(benchmark::State& state) { putLines(state, false); }

// The same lines the way the device's bytes come, one receive() per byte: through both
// interpreters and the emulation's short road for plain text; a render per screenful.
void receiveScrolling(benchmark::State& state)
{
    const auto rig = std::make_unique<Rig>();
    const std::string& text = scrollingLines();
    const size_t screenful = LineBytes * LinesPerScreen;
    for (auto _ : state)
        for (size_t at = 0; at < text.size(); at += screenful) {
            for (size_t i = at; i < at + screenful; ++i)
                rig->emulation.receive(uint8_t(text[i]));
            rig->renderer.render(rig->emulation.screen());
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// 48 lines of 80 columns as code page 437 bytes past ASCII, and as UTF-8 text of one-,
// two- and three-byte characters (each one cell wide), ended by CR LF.
const std::string& highByteLines()
{
    static const std::string text = [] {
        std::string s;
        for (int line = 0; line < 48; ++line) {
            for (int c = 0; c < ScreenColumns; ++c)
                s += char(c % 3 == 0 ? 0x20 + (line * 7 + c) % 95 : 0x80 + (line * 5 + c) % 127);
            s += "\r\n";
        }
        return s;
    }();
    return text;
}

const std::string& utf8Lines()
{
    static const std::string text = [] {
        const char* const characters[] = {"a", "Z", "7", " ", "\xc3\xa9", "\xce\xa9", "\xd0\x96", "\xc2\xb0",
                                          "\xe2\x97\x8f", "\xe2\x86\x92", "\xe2\x94\x80", "\xe2\x82\xac"};
        std::string s;
        for (int line = 0; line < 48; ++line) {
            for (int c = 0; c < ScreenColumns; ++c)
                s += characters[(line * 5 + c * 7) % 12];
            s += "\r\n";
        }
        return s;
    }();
    return text;
}

// Lines as reads bring them, a screenful per receive(), in code page 437 or UTF-8; a
// render per screenful unless `draw` is off (a flood draws a frame now and then only).
void receiveReads(benchmark::State& state, const std::string& text, bool utf8, bool draw = true)
{
    const auto rig = std::make_unique<Rig>();
    rig->emulation.setUtf8(utf8);
    const size_t screenful = text.size() / 2;
    for (auto _ : state)
        for (size_t at = 0; at < text.size(); at += screenful) {
            rig->emulation.receive(std::string_view(text).substr(at, screenful));
            if (draw)
                rig->renderer.render(rig->emulation.screen());
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["cells/s"] =
        benchmark::Counter(double(state.iterations()) * 48 * ScreenColumns, benchmark::Counter::kIsRate);
}

void receiveAsciiReads(benchmark::State& state) { receiveReads(state, scrollingLines(), false); }
void receiveCodePage437Reads(benchmark::State& state) { receiveReads(state, highByteLines(), false); }
void receiveUtf8Reads(benchmark::State& state) { receiveReads(state, utf8Lines(), true); }
// ASCII with UTF-8 on: what a UTF-8 board's plain log costs.
void receiveAsciiReadsInUtf8(benchmark::State& state) { receiveReads(state, scrollingLines(), true); }
// The model alone, as a flood spends most of its time.
void receiveAsciiReadsUnrendered(benchmark::State& state) { receiveReads(state, scrollingLines(), false, false); }
void receiveUtf8ReadsUnrendered(benchmark::State& state) { receiveReads(state, utf8Lines(), true, false); }

} // namespace

BENCHMARK(putCharScrolling);
BENCHMARK(putCharScrollingUnrendered);
BENCHMARK(receiveScrolling);
BENCHMARK(receiveAsciiReads);
BENCHMARK(receiveCodePage437Reads);
BENCHMARK(receiveUtf8Reads);
BENCHMARK(receiveAsciiReadsInUtf8);
BENCHMARK(receiveAsciiReadsUnrendered);
BENCHMARK(receiveUtf8ReadsUnrendered);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
