// What the VT interpreter adds to plain text on its way to the screen. Each pair of
// benchmarks draws the same picture: once with PutChar alone (attributes set directly),
// once as received bytes through the interpreters.
#include "graphics/drawing.h"
#include "graphics/gfxinterp.h"
#include "shell/rxring.h"
#include "shell/terminal.h"
#include "vt/screen.h"
#include "vt/vtinterp.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

namespace {

// 24 lines of 80 printable columns, each ended by CR LF, so every line scrolls.
std::string PlainText()
{
    std::string s;
    for (int line = 0; line < 24; ++line) {
        for (int c = 0; c < 80; ++c)
            s += char(0x21 + (line * 7 + c) % 94);
        s += "\r\n";
    }
    return s;
}

// The same screenful with a colour change before every 8 characters.
std::string SgrText()
{
    std::string s;
    for (int line = 0; line < 24; ++line) {
        for (int c = 0; c < 80; ++c) {
            if (c % 8 == 0)
                s += "\x1b[3" + std::to_string(1 + (c / 8) % 7) + "m";
            s += char(0x21 + (line * 7 + c) % 94);
        }
        s += "\r\n";
    }
    return s;
}

void Fresh()
{
    ResetProgramState();
    ClearGlyphCache();
}

void PutCharPlain(benchmark::State& state)
{
    const std::string text = PlainText();
    Fresh();
    for (auto _ : state)
        for (char c : text)
            PutChar(uint8_t(c));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Every byte through VtInterpret and GfxInterpret, without the pump's shortcut for bytes
// outside any sequence.
void InterpretersPlain(benchmark::State& state)
{
    const std::string text = PlainText();
    Fresh();
    TByteStr vtOut, gfxOut;
    for (auto _ : state)
        for (char c : text) {
            VtInterpret(uint8_t(c), vtOut);
            for (int i = 0; i < vtOut.len; ++i) {
                GfxInterpret(vtOut.data[i], gfxOut);
                for (int j = 0; j < gfxOut.len; ++j)
                    PutChar(gfxOut.data[j]);
            }
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void ProcessBytePlain(benchmark::State& state)
{
    const std::string text = PlainText();
    Fresh();
    for (auto _ : state)
        for (char c : text)
            ProcessByte(uint8_t(c));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void PutCharColours(benchmark::State& state)
{
    const std::string text = PlainText();
    Fresh();
    for (auto _ : state) {
        int c = 0;
        for (char b : text) {
            if (b == '\r' || b == '\n') {
                c = 0;
            } else {
                if (c % 8 == 0)
                    TextAttributes.Foreground = 1 + (c / 8) % 7;
                ++c;
            }
            PutChar(uint8_t(b));
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void ProcessByteColours(benchmark::State& state)
{
    const std::string text = SgrText();
    Fresh();
    for (auto _ : state)
        for (char c : text)
            ProcessByte(uint8_t(c));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The interpreter on its own, its output thrown away: its absolute cost per byte.
void VtInterpretOnly(benchmark::State& state)
{
    const std::string text = state.range(0) ? SgrText() : PlainText();
    Fresh();
    TByteStr out;
    for (auto _ : state) {
        for (char c : text) {
            VtInterpret(uint8_t(c), out);
            benchmark::DoNotOptimize(out.len);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(PutCharPlain);
BENCHMARK(InterpretersPlain);
BENCHMARK(ProcessBytePlain);
BENCHMARK(PutCharColours);
BENCHMARK(ProcessByteColours);
BENCHMARK(VtInterpretOnly)->Arg(0)->Arg(1);

// Keeps the CPU time per screenful of each benchmark (the median when repeated) for the
// overhead lines; CPU time, because the machine is shared and wall time follows its load.
class TOverheadReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> time;
    TOverheadReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                time[name] = r.GetAdjustedCPUTime();
            else if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
                time[name] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintOverhead(TOverheadReporter& r, const char* what, const char* base, const char* with)
{
    if (!r.time.count(base) || !r.time.count(with) || r.time[base] <= 0)
        return;
    printf("%-46s %+6.1f %%\n", what, (r.time[with] / r.time[base] - 1.0) * 100.0);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    TextLayer.Create(10, 19, DefaultScreenFont());
    CreateGraphicsLayer(800, 456);
    // Five repetitions unless told otherwise: single runs are too noisy to compare.
    std::vector<char*> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (char* a : args)
        repetitionsGiven |= std::string(a).rfind("--benchmark_repetitions", 0) == 0;
    std::string repetitions = "--benchmark_repetitions=5";
    if (!repetitionsGiven)
        args.push_back(repetitions.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    TOverheadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nInterpreter overhead over PutChar alone (CPU time per screenful):\n");
    PrintOverhead(reporter, "plain text, every byte through both interpreters", "PutCharPlain", "InterpretersPlain");
    PrintOverhead(reporter, "plain text, through ProcessByte", "PutCharPlain", "ProcessBytePlain");
    PrintOverhead(reporter, "SGR colour change every 8 characters", "PutCharColours", "ProcessByteColours");
    benchmark::Shutdown();
    return 0;
}
