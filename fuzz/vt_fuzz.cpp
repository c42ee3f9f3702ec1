// Device bytes through the whole emulation (escape-sequence interpreter, graphics
// interpreter, character output) onto the screen model and a real graphics layer, checking
// the screen's invariants, its record of what changed, and everything that leaves through
// the events as it goes. Each input is taken twice: as code page 437 text and as UTF-8.
#include "emulation/emulation.h"
#include "vt/glyphs.h"

#include <QGuiApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

// The font library keeps its caches until exit, and the application is never torn down.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

constexpr int CellWidth = 10, CellHeight = 19;

// Replies are an ACK, the layer size, the device attributes, the status report or a report
// of where the cursor is now; a sequence or command reported is never longer than the
// interpreters keep.
struct CheckedEvents : TerminalEvents {
    const Emulation* emulation = nullptr;

    void reply(std::string_view bytes) override
    {
        if (bytes == "\x06" || bytes == "800, 456\r" || bytes == "\x1b[?6c" || bytes == "\x1b[0n")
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
    // Foregrounds are the dark eight (drawn bright by default); backgrounds any of sixteen.
    if (a.foreground < 0 || a.foreground > 7 || a.background < 0 || a.background > 15 || a.style > 3)
        abort();
    // Only the tracking and encoding values may be set.
    const uint16_t mode = e.mouseMode();
    if ((mode & 0x00FF) != 0 && (mode & 0x00FF) != MouseTrackX10 && (mode & 0x00FF) != MouseTrackNormal)
        abort();
    if ((mode & 0xFF00) != 0 && (mode & 0xFF00) != MouseEncodeSgr && (mode & 0xFF00) != MouseEncodeUrxvt)
        abort();
}

// One emulation for the whole run: a new one per input would map a fresh layer bitmap
// each time, and the page faults alone cost more than the work of a small input.
CheckedEvents* events = nullptr;
Emulation* emulation = nullptr;

// Back to the state of a new emulation before each input, so that an input that fails
// fails on its own: a CR ends any escape sequence and any graphics command being
// collected, a NUL any line feed still awaited after a command, ESC 8 uses up a saved
// cursor; the reset does the rest. Only the screen's row order carries over, which
// changes where cells are kept, not what they hold.
void startAfresh(Emulation& e)
{
    e.receive(std::string_view("\r\0\x1b" "8", 4));
    e.reset();
    e.graphics().moveTo(0, 0);
    e.screen().takeScroll();
    e.screen().takeChanges();
    e.graphics().takeDirty();
    const Screen& s = e.screen();
    if (e.vtParser().collecting() || s.cursor() != CellPosition{1, 1} || s.attributes().foreground != 7 ||
        e.graphics().isVisible() || e.graphics().pen().colour != 0x0000FF || e.graphics().pen().width != 1)
        abort();
    for (int r = 1; r <= ScreenRows; ++r)
        for (int c = 1; c <= ScreenColumns; ++c)
            if (s.cell(c, r).ch != ' ' || s.cell(c, r).background != 0)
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
    emulation->setGraphicsSize(ScreenColumns * CellWidth, ScreenRows * CellHeight);
    return 0;
}

namespace {

void checkCells(const Screen& s, bool utf8)
{
    for (int r = 1; r <= ScreenRows; ++r)
        for (int c = 1; c <= ScreenColumns; ++c) {
            const Cell& cell = s.cell(c, r);
            const char32_t ch = cell.ch;
            // Control bytes are acted on, never drawn: in code page 437 no cell holds the
            // picture of one but the line-drawing diamond (0x04); in UTF-8 none holds one.
            if (ch < 0x20)
                abort();
            if (!utf8) {
                const int b = codePage437Byte(ch);
                if (b < 0 || (b < 0x20 && b != 0x04) || cell.wide || cell.isWideTail())
                    abort();
            }
            // A cluster is one that was made; a character is one there is.
            if (Clusters::isCluster(ch) ? ch >= Clusters::FirstCode + s.clusters().clusters()
                                        : ch > 0x10FFFF && !cell.isWideTail())
                abort();
            // A wide character has both its halves, and a second half its first.
            if (cell.wide && (c == ScreenColumns || !s.cell(c + 1, r).isWideTail()))
                abort();
            if (cell.isWideTail() && (c == 1 || !s.cell(c - 1, r).wide))
                abort();
            // Colours are palette entries.
            if (cell.foreground > 15 || cell.background > 15 || cell.style > 3)
                abort();
        }
}

int takeInput(const uint8_t* data, size_t size, bool utf8)
{
    emulation->setUtf8(utf8);
    startAfresh(*emulation);
    for (size_t i = 0; i < size; ++i) {
        emulation->receive(data[i]);
        checkState(*emulation);
    }
    checkCells(emulation->screen(), utf8);
    // What changed, as a display takes it: one scroll of one region that leaves some old
    // rows showing, and changed columns within the screen.
    Screen& screen = emulation->screen();
    const bool anyChange = screen.changed();
    bool recorded = false;
    if (const std::optional<ScreenScroll> scroll = screen.takeScroll()) {
        recorded = true;
        const int span = scroll->bottom - scroll->top + 1;
        if (scroll->top < 1 || scroll->top >= scroll->bottom || scroll->bottom > ScreenRows || scroll->rows == 0 ||
            std::abs(scroll->rows) >= span)
            abort();
    }
    for (const ChangedColumns& c : screen.takeChanges()) {
        if (c.from == 0) {
            if (c.to != 0)
                abort();
            continue;
        }
        recorded = true;
        if (c.from < 1 || c.from > c.to || c.to > ScreenColumns)
            abort();
    }
    // Whatever is recorded shows as a change.
    if (recorded && !anyChange)
        abort();
    const QRect layer(0, 0, ScreenColumns * CellWidth, ScreenRows * CellHeight);
    if (!emulation->graphics().dirty().isEmpty() && !layer.contains(emulation->graphics().dirty()))
        abort();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    takeInput(data, size, false);
    takeInput(data, size, true);
    return 0;
}
