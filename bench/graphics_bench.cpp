// Graphics commands through the interpreter onto a layer of the default size.
#include "graphics/graphicslayer.h"
#include "graphics/graphicsparser.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// A listener that drops everything, so that the events cost what they cost the window.
TerminalEvents ignoredEvents;

// A black layer of the default size with the power-on pen, and its interpreter.
struct Rig {
    GraphicsLayer layer;
    GraphicsParser parser{layer, &ignoredEvents};

    Rig() { layer.create(800, 456); }
    void feed(const std::string& bytes)
    {
        ByteChunk out;
        for (char c : bytes)
            parser.feed(uint8_t(c), out);
    }
};

// 100-pixel one-pixel-wide lines in all directions, as a device plotting a chart sends them.
void lineCommands(benchmark::State& state)
{
    Rig rig;
    std::string batch;
    const int count = 1000;
    for (int i = 0; i < count; ++i) {
        const int x = 50 + (i * 37) % 650, y = 50 + (i * 53) % 350;
        const int dx = (i % 4 == 0) ? 100 : (i % 4 == 1) ? 0 : (i % 4 == 2) ? 70 : -70;
        const int dy = (i % 4 == 0) ? 0 : (i % 4 == 1) ? 100 : (i % 4 == 2) ? 71 : 71;
        batch += "\x10LINE " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(x + dx) + "," +
                 std::to_string(y + dy) + "\r\n";
    }
    for (auto _ : state)
        rig.feed(batch);
    state.SetItemsProcessed(state.iterations() * count);
}

// The worst single commands a device can send, each one command per iteration.
void runWorst(benchmark::State& state, const std::string& setup, const std::string& command)
{
    Rig rig;
    rig.feed(setup);
    for (auto _ : state)
        rig.feed(command);
    state.SetItemsProcessed(state.iterations());
}

void widestPenLine(benchmark::State& state)
{
    runWorst(state, "\x10I 255 0 0 2147483647\r", "\x10LINE -2147483648,-2147483648,2147483647,2147483647\r");
}

void longestLine(benchmark::State& state)
{
    runWorst(state, "", "\x10LINE -2147483648,-2147483647,2147483647,2147483646\r");
}

void largestArc(benchmark::State& state)
{
    runWorst(state, "", "\x10" "ARC -2147483648,-2147483648,2147483647,2147483647,0,0\r");
}

void hugeArcThroughLayer(benchmark::State& state)
{
    runWorst(state, "", "\x10" "ARC 10,-999999800,2000000010,1000000200,0,0\r");
}

void hugeArcWidestPen(benchmark::State& state)
{
    runWorst(state, "\x10I 255 0 0 2147483647\r", "\x10" "ARC 10,-999999800,2000000010,1000000200,0,0\r");
}

// The largest ellipse still handed to the painter whole, with the widest pen.
void largestWholeArcWidestPen(benchmark::State& state)
{
    runWorst(state, "\x10I 255 0 0 2147483647\r", "\x10" "ARC -16384 -16384 16384 16384 0 0\r");
}

void largestWholeArc(benchmark::State& state)
{
    runWorst(state, "", "\x10" "ARC -16384 -16384 16384 16384 0 0\r");
}

// Alternating inks, so that every fill covers the whole layer again.
void wholeLayerFlood(benchmark::State& state)
{
    Rig rig;
    int k = 0;
    for (auto _ : state) {
        rig.feed((k++ & 1) ? "\x10I 255 0 0 1\r" : "\x10I 0 255 0 1\r");
        rig.feed("\x10" "FILL 400 200\r");
    }
    state.SetItemsProcessed(state.iterations());
}

void wholeLayerScroll(benchmark::State& state)
{
    runWorst(state, "\x10I 255 0 0 300\r\x10LINE 0 0 799 455\r", "\x10S 0 0 799 455 1 -1\r");
}

} // namespace

BENCHMARK(lineCommands)->Unit(benchmark::kMillisecond);
BENCHMARK(widestPenLine)->Unit(benchmark::kMillisecond);
BENCHMARK(longestLine)->Unit(benchmark::kMillisecond);
BENCHMARK(largestArc)->Unit(benchmark::kMillisecond);
BENCHMARK(hugeArcThroughLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(hugeArcWidestPen)->Unit(benchmark::kMillisecond);
BENCHMARK(largestWholeArcWidestPen)->Unit(benchmark::kMillisecond);
BENCHMARK(largestWholeArc)->Unit(benchmark::kMillisecond);
BENCHMARK(wholeLayerFlood)->Unit(benchmark::kMillisecond);
BENCHMARK(wholeLayerScroll)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
