// Graphics commands through the interpreter onto a layer of the default size.
#include "graphics/drawing.h"
#include "graphics/gfxinterp.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>

static void Feed(const std::string& bytes)
{
    TByteStr out;
    for (char c : bytes)
        GfxInterpret(uint8_t(c), out);
}

static void Fresh()
{
    CreateGraphicsLayer(800, 456);
    ResetGfxState();
    Pen = TPen();
}

// 100-pixel one-pixel-wide lines in all directions, as a device plotting a chart sends them.
static void BM_LineCommands(benchmark::State& state)
{
    Fresh();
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
        Feed(batch);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LineCommands)->Unit(benchmark::kMillisecond);

// The worst single commands a device can send, each one command per iteration.
static void RunWorst(benchmark::State& state, const std::string& setup, const std::string& command)
{
    Fresh();
    Feed(setup);
    for (auto _ : state)
        Feed(command);
    state.SetItemsProcessed(state.iterations());
}

static void BM_WidestPenLine(benchmark::State& state)
{
    RunWorst(state, "\x10I 255 0 0 2147483647\r", "\x10LINE -2147483648,-2147483648,2147483647,2147483647\r");
}
BENCHMARK(BM_WidestPenLine)->Unit(benchmark::kMillisecond);

static void BM_LongestLine(benchmark::State& state)
{
    RunWorst(state, "", "\x10LINE -2147483648,-2147483647,2147483647,2147483646\r");
}
BENCHMARK(BM_LongestLine)->Unit(benchmark::kMillisecond);

static void BM_LargestArc(benchmark::State& state)
{
    RunWorst(state, "", "\x10" "ARC -2147483648,-2147483648,2147483647,2147483647,0,0\r");
}
BENCHMARK(BM_LargestArc)->Unit(benchmark::kMillisecond);

static void BM_HugeArcThroughLayer(benchmark::State& state)
{
    RunWorst(state, "", "\x10" "ARC 10,-999999800,2000000010,1000000200,0,0\r");
}
BENCHMARK(BM_HugeArcThroughLayer)->Unit(benchmark::kMillisecond);

static void BM_HugeArcWidestPen(benchmark::State& state)
{
    RunWorst(state, "\x10I 255 0 0 2147483647\r", "\x10" "ARC 10,-999999800,2000000010,1000000200,0,0\r");
}
BENCHMARK(BM_HugeArcWidestPen)->Unit(benchmark::kMillisecond);

// The largest ellipse still handed to the painter whole, with the widest pen.
static void BM_LargestWholeArcWidestPen(benchmark::State& state)
{
    RunWorst(state, "\x10I 255 0 0 2147483647\r", "\x10" "ARC -16384 -16384 16384 16384 0 0\r");
}
BENCHMARK(BM_LargestWholeArcWidestPen)->Unit(benchmark::kMillisecond);

static void BM_LargestWholeArc(benchmark::State& state)
{
    RunWorst(state, "", "\x10" "ARC -16384 -16384 16384 16384 0 0\r");
}
BENCHMARK(BM_LargestWholeArc)->Unit(benchmark::kMillisecond);

// Alternating inks, so that every fill covers the whole layer again.
static void BM_WholeLayerFlood(benchmark::State& state)
{
    Fresh();
    int k = 0;
    for (auto _ : state) {
        Feed((k++ & 1) ? "\x10I 255 0 0 1\r" : "\x10I 0 255 0 1\r");
        Feed("\x10" "FILL 400 200\r");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WholeLayerFlood)->Unit(benchmark::kMillisecond);

static void BM_WholeLayerScroll(benchmark::State& state)
{
    RunWorst(state, "\x10I 255 0 0 300\r\x10LINE 0 0 799 455\r", "\x10S 0 0 799 455 1 -1\r");
}
BENCHMARK(BM_WholeLayerScroll)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
