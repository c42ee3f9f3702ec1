// Received bytes through the ring and the pump, as the window's timers move them: the
// input is stored in the ring in chunks and each chunk is pumped through the emulation
// onto real layers. The clock stands still, so the pump's budget never cuts a tick short
// and every tick empties the ring. The first byte picks the chunk size (so sequences and
// graphics commands are split across ticks) and whether glyph drawing is paused, as it is
// while the ring is nearly full.
#include "common/clock.h"
#include "common/terminalevents.h"
#include "shell/receivering.h"
#include "vt/emulation.h"
#include "vt/glyphs.h"

#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <memory>

// The application lives until the process ends, and with it the font caches that
// fontconfig filled for it; the exit-time leak check is not about those.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

constexpr int PumpBudgetMs = 30;
const QSize CellPixels(10, 19);
QFont screenFont;

// Everything the emulation hands out is taken and dropped: offline, nothing is sent.
TerminalEvents events;

// The window's pump tick: glyphs wait while the ring is nearly full, then bytes go through
// the emulation until the ring is empty or the slice is used up.
void pumpTick(Emulation& emulation, ReceiveRing& ring, bool nearlyFull)
{
    emulation.screen().setGlyphsPaused(nearlyFull || ring.nearlyFull());
    const int64_t start = nowMs();
    uint8_t b;
    while (elapsedMs(start) < PumpBudgetMs && ring.take(b))
        emulation.receive(b);
}

void checkScreen(const Emulation& emulation, const ReceiveRing& ring)
{
    const Screen& screen = emulation.screen();
    const CellPosition& cursor = screen.cursor();
    if (cursor.column < 1 || cursor.column > ScreenColumns + 1 || cursor.row < 1 || cursor.row > ScreenRows)
        abort();
    const ScrollRegion& region = screen.scrollRegion();
    if (region.top < 1 || region.top >= region.bottom || region.bottom > ScreenRows)
        abort();
    // Character output stores only what it draws: no control byte reaches a cell.
    for (int row = 1; row <= ScreenRows; ++row)
        for (int column = 1; column <= ScreenColumns; ++column) {
            const Cell& cell = screen.cell(column, row);
            if (cell.byte < 0x20 || cell.foreground > 15 || cell.background > 15)
                abort();
        }
    // The pump empties the ring when its budget cannot run out.
    if (!ring.isEmpty() || ring.fillLevel() != 0)
        abort();
}

// Every screen row still has a place of its own in the layer's bitmap: a distinct glyph
// drawn into each row shows as 24 distinct cells.
void checkRowsDistinct(Emulation& emulation)
{
    Screen& screen = emulation.screen();
    screen.setGlyphsPaused(false);
    screen.setPalette(DefaultPalette);
    screen.attributes() = TextAttributes{};
    for (int row = 1; row <= ScreenRows; ++row)
        screen.drawCell(1, row, uint8_t('A' + row - 1));
    // Only the first column is taken, into a picture kept from run to run: a fresh
    // screen-sized image every run costs more than the rest of the run.
    const QSize cell = screen.cellSize();
    static QImage picture;
    if (picture.size() != screen.layer().size())
        picture = QImage(screen.layer().size(), QImage::Format_RGB32);
    screen.layer().copyTo(picture, QRect(0, 0, cell.width(), picture.height()));
    QImage cells[ScreenRows];
    for (int row = 1; row <= ScreenRows; ++row) {
        cells[row - 1] = picture.copy(0, (row - 1) * cell.height(), cell.width(), cell.height());
        for (int other = 0; other < row - 1; ++other)
            if (cells[other] == cells[row - 1])
                abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QGuiApplication(*argc, *argv);
    screenFont = defaultScreenFont();
    setTestClock(1000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    auto emulation = std::make_unique<Emulation>(&events);
    emulation->setFont(screenFont, CellPixels);
    auto ring = std::make_unique<ReceiveRing>();
    const size_t chunk = (data[0] & 0x7F) + 1;
    const bool nearlyFull = data[0] & 0x80;
    ++data;
    --size;
    size_t i = 0;
    while (i < size) {
        const size_t end = i + chunk < size ? i + chunk : size;
        for (; i < end; ++i)
            if (!ring->put(data[i]))
                abort(); // never more than 128 bytes wait
        pumpTick(*emulation, *ring, nearlyFull);
        checkScreen(*emulation, *ring);
    }
    ring->updateUsage();
    if (ring->usage() != 0 || ring->nearlyFull())
        abort();
    checkRowsDistinct(*emulation);
    return 0;
}
