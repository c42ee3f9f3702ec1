// Character output with its glyphs drawn, on lines that scroll the screen, and the cost of
// the two timer ticks that run while nothing happens.
#include "graphics/drawing.h"
#include "shell/clock.h"
#include "shell/form1.h"
#include "shell/rxring.h"
#include "shell/terminal.h"
#include "vt/screen.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>

namespace {

TForm1* Form = nullptr;

// 48 lines of 80 printable columns, each ended by CR LF: from row 24 every line scrolls.
const std::string& ScrollingLines()
{
    static const std::string text = [] {
        std::string s;
        for (int line = 0; line < 48; ++line) {
            for (int c = 0; c < 80; ++c)
                s += char(0x20 + (line * 7 + c) % 95);
            s += "\r\n";
        }
        return s;
    }();
    return text;
}

void FreshScreen()
{
    ResetProgramState();
    ClearCells(1, 1, 80, 24);
    CursorTo(1, 24);
}

void PutLines(benchmark::State& state, bool nearFull)
{
    FreshScreen();
    const std::string& text = ScrollingLines();
    for (auto _ : state) {
        RxNearFull = nearFull;
        for (char c : text)
            PutChar(uint8_t(c));
    }
    RxNearFull = false;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_PutCharScrolling(benchmark::State& state) { PutLines(state, false); }
void BM_PutCharScrollingNearFull(benchmark::State& state) { PutLines(state, true); }

// The same lines the way the device's bytes come: into the ring, out through the pump
// and both interpreters. The clock stands still, so one tick takes everything.
void BM_PumpScrolling(benchmark::State& state)
{
    FreshScreen();
    SetFakeNowMs(1000);
    const std::string& text = ScrollingLines();
    for (auto _ : state) {
        for (char c : text)
            RxRingPut(uint8_t(c));
        PumpTick();
    }
    SetFakeNowMs(0);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Offline, nothing received, nothing changed: the status step finds nothing to write.
void BM_Timer1Idle(benchmark::State& state)
{
    FreshScreen();
    Form->Timer1Timer();
    for (auto _ : state)
        Form->Timer1Timer();
}

void BM_Timer2Empty(benchmark::State& state)
{
    FreshScreen();
    for (auto _ : state)
        Form->Timer2Timer();
}

} // namespace

BENCHMARK(BM_PutCharScrolling);
BENCHMARK(BM_PutCharScrollingNearFull);
BENCHMARK(BM_PumpScrolling);
BENCHMARK(BM_Timer1Idle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Timer2Empty)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The window saves its settings when it goes: into a scratch directory.
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lumenwick");
    StartBellOnCreate = false;
    ResetProgramState();
    Form = new TForm1();
    for (QTimer* t : {&Form->Timer1, &Form->Timer2, &Form->Timer3, &Form->Timer4})
        t->stop(); // the benchmarks tick by hand
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete Form;
    return 0;
}
