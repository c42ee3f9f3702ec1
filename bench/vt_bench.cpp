// What the escape-sequence interpreter adds to plain text on its way to the screen. Each
// pair of benchmarks makes the same picture: once with Screen::putChar alone (attributes
// set directly), once as received bytes through the interpreters. Each iteration is one
// screenful into the screen model, then one TextRenderer::render that draws what changed,
// as a frame does; the interpreter alone is measured without either.
#include "emulation/emulation.h"
#include "graphics/graphicslayer.h"
#include "graphics/graphicsparser.h"
#include "render/screenfont.h"
#include "render/textrenderer.h"
#include "vt/vtparser.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 24 lines of 80 printable columns, each ended by CR LF, so every line scrolls.
std::string plainText()
{
    std::string s;
    for (int line = 0; line < ScreenRows; ++line) {
        for (int c = 0; c < ScreenColumns; ++c)
            s += char(0x21 + (line * 7 + c) % 94);
        s += "\r\n";
    }
    return s;
}

// The same screenful with a colour change before every 8 characters.
std::string sgrText()
{
    std::string s;
    for (int line = 0; line < ScreenRows; ++line) {
        for (int c = 0; c < ScreenColumns; ++c) {
            if (c % 8 == 0)
                s += "\x1b[3" + std::to_string(1 + (c / 8) % 7) + "m";
            s += char(0x21 + (line * 7 + c) % 94);
        }
        s += "\r\n";
    }
    return s;
}

// A listener that drops everything, so that the events cost what they cost the session.
TerminalEvents ignoredEvents;

// A new emulation, and a renderer with a 10 x 19 cell and an empty glyph cache that has
// drawn the blank screen once.
struct Rig {
    Emulation emulation{&ignoredEvents};
    TextRenderer renderer;
    Rig()
    {
        renderer.setFont(defaultScreenFont(), QSize(10, 19));
        emulation.setGraphicsSize(renderer.width(), renderer.height());
        renderer.render(emulation.screen());
    }
    void frame() { renderer.render(emulation.screen()); }
};

void putCharPlain(benchmark::State& state)
{
    const std::string text = plainText();
    const auto rig = std::make_unique<Rig>();
    Screen& screen = rig->emulation.screen();
    for (auto _ : state) {
        for (char c : text)
            screen.putChar(uint8_t(c));
        rig->frame();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Every byte through both interpreters, without the emulation's short road for bytes
// outside any sequence.
void interpretersPlain(benchmark::State& state)
{
    const std::string text = plainText();
    const auto rig = std::make_unique<Rig>();
    Screen& screen = rig->emulation.screen();
    VtParser vt(screen, &ignoredEvents);
    GraphicsLayer layer;
    layer.create(800, 456);
    GraphicsParser graphics(layer, &ignoredEvents);
    ByteChunk vtOut, shown;
    for (auto _ : state) {
        for (char c : text) {
            vt.feed(uint8_t(c), vtOut);
            for (int i = 0; i < vtOut.size; ++i) {
                graphics.feed(vtOut.data[i], shown);
                for (int j = 0; j < shown.size; ++j)
                    screen.putChar(shown.data[j]);
            }
        }
        rig->frame();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void receivePlain(benchmark::State& state)
{
    const std::string text = plainText();
    const auto rig = std::make_unique<Rig>();
    for (auto _ : state) {
        for (char c : text)
            rig->emulation.receive(uint8_t(c));
        rig->frame();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void putCharColours(benchmark::State& state)
{
    const std::string text = plainText();
    const auto rig = std::make_unique<Rig>();
    Screen& screen = rig->emulation.screen();
    for (auto _ : state) {
        int c = 0;
        for (char b : text) {
            if (b == '\r' || b == '\n') {
                c = 0;
            } else {
                if (c % 8 == 0)
                    screen.attributes().foreground = 1 + (c / 8) % 7;
                ++c;
            }
            screen.putChar(uint8_t(b));
        }
        rig->frame();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void receiveColours(benchmark::State& state)
{
    const std::string text = sgrText();
    const auto rig = std::make_unique<Rig>();
    for (auto _ : state) {
        for (char c : text)
            rig->emulation.receive(uint8_t(c));
        rig->frame();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The interpreter on its own, its output thrown away: its absolute cost per byte.
void vtParserOnly(benchmark::State& state)
{
    const std::string text = state.range(0) ? sgrText() : plainText();
    Emulation emulation(&ignoredEvents);
    VtParser vt(emulation.screen(), &ignoredEvents);
    ByteChunk out;
    for (auto _ : state) {
        for (char c : text) {
            vt.feed(uint8_t(c), out);
            benchmark::DoNotOptimize(out.size);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(putCharPlain);
BENCHMARK(interpretersPlain);
BENCHMARK(receivePlain);
BENCHMARK(putCharColours);
BENCHMARK(receiveColours);
BENCHMARK(vtParserOnly)->Arg(0)->Arg(1);

// Keeps the CPU time per screenful of each benchmark (the median when repeated) for the
// overhead lines; CPU time, because the machine is shared and wall time follows its load.
class OverheadReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> time;
    OverheadReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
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

void printOverhead(OverheadReporter& r, const char* what, const char* base, const char* with)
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
    OverheadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nInterpreter overhead over Screen::putChar alone (CPU time per screenful, its render included):\n");
    printOverhead(reporter, "plain text, every byte through both interpreters", "putCharPlain", "interpretersPlain");
    printOverhead(reporter, "plain text, through Emulation::receive", "putCharPlain", "receivePlain");
    printOverhead(reporter, "SGR colour change every 8 characters", "putCharColours", "receiveColours");
    benchmark::Shutdown();
    return 0;
}
