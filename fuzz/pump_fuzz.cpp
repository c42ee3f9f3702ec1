// Received bytes through a real session's ring and pump, as the line's reads and the pump
// timer move them: the input is taken in chunks, as reads from the line, and each chunk
// is worked off by one slice onto the real screen and graphics layer. The session is
// paused, so only these steps run, and the clock stands still, so the pump's budget never
// cuts a slice short and every slice empties the ring. The first byte picks the chunk size
// (so sequences and graphics commands are split across slices) and whether a renderer
// draws the screen after every slice, as frames come during a flood, or only at the end.
#include "common/clock.h"
#include "render/screenfont.h"
#include "render/textrenderer.h"
#include "session/terminalsession.h"
#include "vt/glyphs.h"

#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

// The application lives until the process ends, and with it the font caches that
// fontconfig filled for it; the exit-time leak check is not about those.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

const QSize CellPixels(10, 19);

// One session for the whole run, one renderer that follows its screen change by change as
// the display does, and one that draws every cell afresh to compare with: a new graphics
// layer, picture and glyph cache for every input would cost more than the rest of the run.
TerminalSession* session = nullptr;
TextRenderer* renderer = nullptr;
TextRenderer* fresh = nullptr;
std::vector<uint8_t>* zeros = nullptr;

void takeIn(std::string_view bytes)
{
    if (session->takeIn(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size())) != int(bytes.size()))
        abort();
}

// Back to the state of a new session before each input, so that an input that fails fails
// on its own: a CR ends any escape sequence and any graphics command being collected, a
// NUL any line feed still awaited after a command, ESC 8 uses up a saved cursor; the
// reset does the rest (and empties the ring). Only the screen's and the renderer's row
// order carry over, which change where cells and pixels are kept, not what they show.
void startAfresh()
{
    takeIn(std::string_view("\r\0\x1b" "8", 4));
    session->pumpSlice();
    session->reset();
    session->emulation().graphics().moveTo(0, 0);
    session->emulation().graphics().takeDirty();
    Emulation& e = session->emulation();
    const Screen& s = e.screen();
    if (e.vtParser().collecting() || s.cursor() != CellPosition{1, 1} || s.attributes().foreground != 7 ||
        e.graphics().isVisible() || session->ringUsage() != 0)
        abort();
    // The reset marked every cell: the renderer draws the blank screen.
    renderer->render(session->emulation().screen());
}

void checkScreen()
{
    const Screen& screen = session->emulation().screen();
    const CellPosition& cursor = screen.cursor();
    if (cursor.column < 1 || cursor.column > ScreenColumns + 1 || cursor.row < 1 || cursor.row > ScreenRows)
        abort();
    const ScrollRegion& region = screen.scrollRegion();
    if (region.top < 1 || region.top >= region.bottom || region.bottom > ScreenRows)
        abort();
    // Character output stores only what it draws: no control byte reaches a cell, and
    // no code page 437 picture of one but the line-drawing diamond (0x04).
    for (int row = 1; row <= ScreenRows; ++row)
        for (int column = 1; column <= ScreenColumns; ++column) {
            const Cell& cell = screen.cell(column, row);
            const int b = codePage437Byte(cell.ch);
            if (cell.ch < 0x20 || b < 0 || (b < 0x20 && b != 0x04) || cell.foreground > 15 || cell.background > 15)
                abort();
        }
}

// The ring is empty: it takes a whole ring's worth of bytes again (NULs: nothing shown),
// which are then dropped.
void checkRingEmpty()
{
    const int most = ReceiveRing::Size - 1;
    if (session->takeIn(zeros->data(), most) != most || session->ringUsage() != 99)
        abort();
    session->clearRing();
    if (session->ringUsage() != 0)
        abort();
}

// The picture drawn change by change is the one drawn afresh from the cells.
void checkRenderedAsDrawnAfresh(Screen& screen)
{
    renderer->render(screen);
    screen.markAllChanged();
    fresh->render(screen);
    // Into pictures kept from run to run, for the reason above.
    static QImage followed, drawn;
    if (followed.size() != renderer->size()) {
        followed = QImage(renderer->size(), QImage::Format_RGB32);
        drawn = QImage(renderer->size(), QImage::Format_RGB32);
    }
    renderer->copyTo(followed, followed.rect());
    fresh->copyTo(drawn, drawn.rect());
    if (followed != drawn)
        abort();
}

// Every screen row still has a place of its own in the renderer's bitmap: a distinct
// glyph drawn into each row shows as 24 distinct cells.
void checkRowsDistinct(Screen& screen)
{
    screen.setPalette(DefaultPalette);
    screen.attributes() = TextAttributes{};
    for (int row = 1; row <= ScreenRows; ++row)
        screen.drawCell(1, row, uint8_t('A' + row - 1));
    renderer->render(screen);
    // Only the first column is taken, into a picture kept from run to run.
    static QImage picture;
    if (picture.size() != renderer->size())
        picture = QImage(renderer->size(), QImage::Format_RGB32);
    renderer->copyTo(picture, QRect(0, 0, CellPixels.width(), picture.height()));
    QImage cells[ScreenRows];
    for (int row = 1; row <= ScreenRows; ++row) {
        cells[row - 1] = picture.copy(0, (row - 1) * CellPixels.height(), CellPixels.width(), CellPixels.height());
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
    const QFont font = defaultScreenFont();
    renderer = new TextRenderer;
    renderer->setFont(font, CellPixels);
    fresh = new TextRenderer;
    fresh->setFont(font, CellPixels);
    zeros = new std::vector<uint8_t>(ReceiveRing::Size);
    setTestClock(1000);
    // Paused as made: nothing runs but the steps below. No bell thread.
    session = new TerminalSession(TerminalSession::Options{false});
    session->emulation().setGraphicsSize(ScreenColumns * CellPixels.width(), ScreenRows * CellPixels.height());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    startAfresh();
    Screen& screen = session->emulation().screen();
    const int chunk = (data[0] & 0x7F) + 1;
    const bool frames = data[0] & 0x80;
    ++data;
    --size;
    size_t i = 0;
    while (i < size) {
        const int n = int(i + size_t(chunk) < size ? size_t(chunk) : size - i);
        if (session->takeIn(data + i, n) != n)
            abort(); // never more than 128 bytes wait
        i += size_t(n);
        session->pumpSlice();
        checkScreen();
        if (frames)
            renderer->render(screen);
    }
    checkRingEmpty();
    checkRenderedAsDrawnAfresh(screen);
    checkRowsDistinct(screen);
    return 0;
}
