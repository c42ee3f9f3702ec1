// The session's receive road on a flood: bytes taken in as the line's reads hand them over
// (TerminalSession::takeIn, a piece at a time, until the ring is full), then worked off by
// TerminalSession::pumpSlice, over and over until the flood has been shown, as the line's
// notifier and the pump timer run them. The session is paused, so only these steps run,
// on the real clock: a slice ends at its 30 ms budget as it does in the program. The
// pieces are 250 bytes, the most the link reads at once, or larger to show what the size
// of a read costs here; with frames, a TextRenderer draws what changed after every slice,
// as the display does during a flood.
#include "render/screenfont.h"
#include "render/textrenderer.h"
#include "session/terminalsession.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Screenfuls of 24 lines of 80 printable columns, each ended by CR LF; with colours, an
// SGR colour change before every 8 characters.
std::string flood(bool colours)
{
    std::string s;
    for (int screen = 0; screen < 128; ++screen)
        for (int line = 0; line < ScreenRows; ++line) {
            for (int c = 0; c < ScreenColumns; ++c) {
                if (colours && c % 8 == 0)
                    s += "\x1b[3" + std::to_string(1 + (c / 8) % 7) + "m";
                s += char(0x21 + (screen + line * 7 + c) % 94);
            }
            s += "\r\n";
        }
    return s;
}

// Arguments: the size of a read, colours (0/1), a render after every slice (0/1).
void receiveRoad(benchmark::State& state)
{
    const int piece = int(state.range(0));
    const std::string text = flood(state.range(1) != 0);
    const bool frames = state.range(2) != 0;
    auto session = std::make_unique<TerminalSession>(TerminalSession::Options{false});
    TextRenderer renderer;
    renderer.setFont(defaultScreenFont(), QSize(10, 19));
    session->emulation().setGraphicsSize(renderer.width(), renderer.height());
    Screen& screen = session->emulation().screen();
    renderer.render(screen);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int size = int(text.size());
    int64_t slices = 0;
    for (auto _ : state) {
        int at = 0;
        while (at < size) {
            // The line's reads: a piece at a time while the ring has room.
            while (at < size) {
                const int n = std::min(piece, size - at);
                const int taken = session->takeIn(bytes + at, n);
                at += taken;
                if (taken < n)
                    break;
            }
            session->pumpSlice();
            ++slices;
            if (frames)
                renderer.render(screen);
        }
        // What the last slices left: less than one percent after a whole slice.
        while (session->ringUsage() > 0) {
            session->pumpSlice();
            ++slices;
        }
        session->pumpSlice();
        ++slices;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    state.counters["slices"] = benchmark::Counter(double(slices), benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(receiveRoad)
    ->ArgNames({"read", "colours", "frames"})
    ->Args({250, 0, 0})
    ->Args({4096, 0, 0})
    ->Args({250, 1, 0})
    ->Args({250, 0, 1})
    ->Args({250, 1, 1})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
