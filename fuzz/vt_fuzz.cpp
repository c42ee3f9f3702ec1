// Device bytes through the whole emulation (escape-sequence interpreter, graphics
// interpreter, character output) onto real layers, checking the screen's invariants and
// everything that leaves through the events as it goes.
#include "vt/emulation.h"
#include "vt/glyphs.h"

#include <QGuiApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// The font library keeps its caches until exit, and the application is never torn down.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

constexpr int CellWidth = 10, CellHeight = 19;

// Replies are an ACK, the layer size or a report of where the cursor is now; a sequence
// or command reported is never longer than the interpreters keep.
struct CheckedEvents : TerminalEvents {
    const Emulation* emulation = nullptr;

    void reply(std::string_view bytes) override
    {
        if (bytes == "\x06" || bytes == "800, 456\r")
            return;
        const std::string text(bytes);
        int row = 0, column = 0, length = 0;
        if (std::sscanf(text.c_str(), "\x1b[%d;%dR%n", &row, &column, &length) != 2 || size_t(length) != text.size())
            abort();
        if (emulation->screen().cursor() != CellPosition{column, row})
            abort();
    }
    void sequenceAccepted(Introducer introducer, std::string_view bytes) override { checkLength(introducer, bytes); }
    void sequenceRejected(Introducer introducer, std::string_view bytes) override { checkLength(introducer, bytes); }

    static void checkLength(Introducer introducer, std::string_view bytes)
    {
        // ESC and up to 250 bytes; DLE and up to 249 bytes, the last one left out.
        if (bytes.size() > (introducer == Introducer::Escape ? 250u : 249u))
            abort();
    }
};

void checkState(const Emulation& e)
{
    const Screen& s = e.screen();
    if (s.cursor().column < 1 || s.cursor().column > ScreenColumns + 1 || s.cursor().row < 1 ||
        s.cursor().row > ScreenRows)
        abort();
    const ScrollRegion& region = s.scrollRegion();
    if (region.top < 1 || region.top >= region.bottom || region.bottom > ScreenRows)
        abort();
    const TextAttributes& a = s.attributes();
    if (a.foreground < 0 || a.foreground > 7 || a.background < 0 || a.background > 7 || a.style > 3)
        abort();
    // Only the tracking and encoding values may be set.
    const uint16_t mode = e.mouseMode();
    if ((mode & 0x00FF) != 0 && (mode & 0x00FF) != MouseTrackX10 && (mode & 0x00FF) != MouseTrackNormal)
        abort();
    if ((mode & 0xFF00) != 0 && (mode & 0xFF00) != MouseEncodeSgr && (mode & 0xFF00) != MouseEncodeUrxvt)
        abort();
}

// One emulation for the whole run: a new one per input would map two fresh layer bitmaps
// each time, and the page faults alone cost twenty times the work of a small input.
CheckedEvents* events = nullptr;
Emulation* emulation = nullptr;

// Back to the state of a new emulation before each input, so that an input that fails
// fails on its own: a CR ends any escape sequence and any graphics command being
// collected, a NUL any line feed still awaited after a command, ESC 8 uses up a saved
// cursor; the reset does the rest. Only the text layer's row order and glyph cache carry
// over, which change where pixels are kept, not what is drawn.
void startAfresh(Emulation& e)
{
    e.receive(std::string_view("\r\0\x1b" "8", 4));
    e.reset();
    e.graphics().moveTo(0, 0);
    e.screen().layer().takeDirty();
    e.graphics().takeDirty();
    const Screen& s = e.screen();
    if (e.vtParser().collecting() || s.cursor() != CellPosition{1, 1} || s.attributes().foreground != 7 ||
        e.graphics().isVisible() || e.graphics().pen().colour != 0x0000FF || e.graphics().pen().width != 1)
        abort();
    for (int r = 1; r <= ScreenRows; ++r)
        for (int c = 1; c <= ScreenColumns; ++c)
            if (s.cell(c, r).byte != ' ' || s.cell(c, r).background != 0)
                abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QGuiApplication(*argc, *argv);
    events = new CheckedEvents;
    emulation = new Emulation(events);
    events->emulation = emulation;
    emulation->setFont(defaultScreenFont(), QSize(CellWidth, CellHeight));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    startAfresh(*emulation);
    for (size_t i = 0; i < size; ++i) {
        emulation->receive(data[i]);
        checkState(*emulation);
    }
    // Control bytes are acted on, never drawn; every cell's colours are palette entries.
    const Screen& s = emulation->screen();
    for (int r = 1; r <= ScreenRows; ++r)
        for (int c = 1; c <= ScreenColumns; ++c) {
            const Cell& cell = s.cell(c, r);
            if (cell.byte < 0x20 || cell.foreground > 15 || cell.background > 15 || cell.style > 3)
                abort();
        }
    const QRect text(0, 0, ScreenColumns * CellWidth, ScreenRows * CellHeight);
    if (!s.layer().dirty().isEmpty() && !text.contains(s.layer().dirty()))
        abort();
    if (!emulation->graphics().dirty().isEmpty() && !text.contains(emulation->graphics().dirty()))
        abort();
    return 0;
}
