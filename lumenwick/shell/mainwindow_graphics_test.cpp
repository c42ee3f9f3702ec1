// The graphics layer and the display options in the real window on the offscreen platform:
// the "screen font" change through the dialog seam, the "font colour" and "dimmable text"
// entries, the palette file read at start-up, and the picture the screen view paints from
// the graphics commands a device sends.
#include "shell/mainwindow.h"

#include "render/screenfont.h"
#include "shell/framepacer.h"
#include "shell/screenview.h"
#include "shell/statuspresenter.h"
#include "shell/testsupport.h"
#include "vt/palettefile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A graphics command as a device sends it: DLE, the text, CR.
std::string gfx(const std::string& text) { return "\x10" + text + "\r"; }

// Nothing is read, pumped or painted, and nothing wakes the window.
bool everythingStopped(MainWindow& w)
{
    return w.paused() && w.session().paused() && !w.findChild<FramePacer*>()->pending() &&
           !w.session().beat().timer().isActive() && !w.statusPresenter().ageTimer().isActive();
}

// Running again: the session is read and the blink kept going.
bool running(MainWindow& w)
{
    return !w.paused() && !w.session().paused() && w.cursorMarker().isBlinking();
}

// A fresh window per test, paused; message boxes recorded and the font dialog answered by
// fontAnswer.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config.dir.isValid());
        messages.answers.font = [this](QFont& font) { return fontAnswer ? fontAnswer(font) : false; };
        messages.install();
        window = makeTestWindow();
    }
    void TearDown() override { window.reset(); }

    Screen& screen() { return window->session().emulation().screen(); }
    GraphicsLayer& graphics() { return window->session().emulation().graphics(); }
    QSize cell() { return window->renderer().cellSize(); }
    QImage text() { return window->renderer().image(); }

    ScratchConfig config; // the window saves its settings when it goes
    MessageRecorder messages;
    std::function<bool(QFont&)> fontAnswer;
    std::unique_ptr<MainWindow> window;
};

// ---------------------------------------------------------------------------
// "screen font"

QFont monospacePixels(int px)
{
    QFont f(QStringLiteral("Monospace"));
    f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(px);
    return f;
}

// The first Monospace pixel size whose cell satisfies `want`.
std::optional<QFont> findFont(const std::function<bool(QSize)>& want)
{
    for (int px = 4; px <= 80; ++px) {
        const QFont f = monospacePixels(px);
        if (want(measureCell(f)))
            return f;
    }
    return std::nullopt;
}

class ScreenFontChoice : public WindowFixture {
protected:
    // The window grows or shrinks by the change of the text area alone.
    QSize windowFor(QSize c)
    {
        return window->size() + QSize(80 * (c.width() - cell().width()), 24 * (c.height() - cell().height()));
    }
    static QSize workArea() { return QGuiApplication::primaryScreen()->availableGeometry().size(); }

    // Something on both layers, so that a reset (or its absence) shows.
    void putContent()
    {
        screen().cursorTo(1, 3);
        feed(*window, "keep me");
        feed(*window, gfx("INK 0,255,0,1") + gfx("LINE 0,5,100,5"));
        window->showFrame();
        ASSERT_TRUE(graphics().isVisible());
    }

    // Runs "screen font" on a running window with the dialog answering `chosen` (nullopt:
    // cancel); reports whether everything was stopped while the dialog was open, and the
    // font the dialog started from.
    void chooseFont(const std::optional<QFont>& chosen, bool& stoppedInDialog, QFont& offered)
    {
        window->resume();
        int calls = 0;
        fontAnswer = [&](QFont& font) {
            ++calls;
            stoppedInDialog = everythingStopped(*window);
            offered = font;
            if (!chosen)
                return false;
            font = *chosen;
            return true;
        };
        window->contextMenu().screenFontAction->trigger();
        fontAnswer = nullptr;
        EXPECT_EQ(calls, 1);
    }
    // The font the dialog starts from, which is the screen font.
    QFont screenFont()
    {
        bool stopped = false;
        QFont offered;
        chooseFont(std::nullopt, stopped, offered);
        return offered;
    }
};

TEST_F(ScreenFontChoice, RefusedOrCancelledChangesNothing)
{
    const QSize area = workArea();
    const std::optional<QFont> narrow = findFont([](QSize c) { return c.width() == 7; });
    ASSERT_TRUE(narrow) << "no Monospace size gives a 7-pixel cell";
    const std::optional<QFont> huge = findFont([&](QSize c) {
        const QSize need = windowFor(c);
        return c.width() >= 8 && need.width() > area.width() && need.height() > area.height();
    });
    ASSERT_TRUE(huge);
    const QSize need = windowFor(measureCell(*huge));
    const std::string tooLarge = "\r      Selected font size is too large      \r\r      need: " +
                                 std::to_string(need.width()) + " x " + std::to_string(need.height()) +
                                 " pixels      \r      have: " + std::to_string(area.width()) + " x " +
                                 std::to_string(area.height()) + " pixels      \r";

    const QFont startFont = screenFont();
    struct {
        const char* what;
        std::optional<QFont> font;
        std::vector<std::string> messages;
    } cases[] = {
        {"7 pixels wide", narrow, {"\r      Selected font size is too small      \r"}},
        {"larger than the work area", huge, {tooLarge}},
        {"cancelled", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.texts.clear();
        window->pause();
        putContent();
        const QSize cellBefore = cell();
        const QFont rendererFont = window->renderer().font();
        const QSize windowSize = window->size(), picture = window->renderer().size();
        const QSize graphicsSize(graphics().width(), graphics().height());
        const QSize minimum = window->minimumSize(), maximum = window->maximumSize();
        const QRect view = window->screenView()->geometry(), frame = window->screenFrame()->geometry();
        const QImage shown = grab(window->screenView());

        bool stopped = false;
        QFont offered;
        chooseFont(c.font, stopped, offered);

        EXPECT_TRUE(stopped) << "something ran while the dialog was open";
        // The earlier refusals left the screen font as it was.
        EXPECT_EQ(offered, startFont) << "the dialog did not start from the screen font";
        EXPECT_EQ(messages.texts, c.messages);
        EXPECT_EQ(cell(), cellBefore);
        EXPECT_EQ(window->renderer().font(), rendererFont) << "the picture is drawn in another font";
        EXPECT_EQ(window->renderer().size(), picture);
        EXPECT_EQ(QSize(graphics().width(), graphics().height()), graphicsSize);
        EXPECT_EQ(window->size(), windowSize);
        EXPECT_EQ(window->minimumSize(), minimum);
        EXPECT_EQ(window->maximumSize(), maximum);
        EXPECT_EQ(window->screenView()->geometry(), view);
        EXPECT_EQ(window->screenFrame()->geometry(), frame);
        // No reset: the text and the graphics are still there.
        EXPECT_EQ(screen().rowText(3).substr(0, 7), "keep me");
        EXPECT_TRUE(graphics().isVisible());
        EXPECT_EQ(grab(window->screenView()), shown);
        EXPECT_TRUE(running(*window));
    }
    // Nor did the last one change it.
    EXPECT_EQ(screenFont(), startFont);
}

TEST_F(ScreenFontChoice, ValidFontResizesEverythingAndResets)
{
    const QSize area = workArea();
    const QSize before = cell();
    const std::optional<QFont> chosen = findFont([&](QSize c) {
        const QSize need = windowFor(c);
        return c.width() >= 8 && need.width() <= area.width() && need.height() <= area.height() && c != before;
    });
    ASSERT_TRUE(chosen) << "no Monospace size fits the work area";
    const QSize chosenCell = measureCell(*chosen);
    const int W = chosenCell.width(), H = chosenCell.height();
    const QSize windowSize = windowFor(chosenCell);
    const int labels = window->statusLine().height();

    putContent();
    bool stopped = false;
    QFont offered;
    chooseFont(chosen, stopped, offered);

    EXPECT_TRUE(stopped);
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(cell(), QSize(W, H));
    EXPECT_EQ(window->renderer().font().family(), chosen->family());
    EXPECT_EQ(window->renderer().font().pixelSize(), chosen->pixelSize());
    EXPECT_EQ(window->renderer().size(), QSize(80 * W, 24 * H));
    EXPECT_EQ(QSize(graphics().width(), graphics().height()), QSize(80 * W, 24 * H));
    EXPECT_EQ(window->screenView()->geometry(), QRect(2, labels + 4, 80 * W, 24 * H));
    EXPECT_EQ(window->screenFrame()->geometry(), QRect(0, labels + 2, 80 * W + 4, 24 * H + 4));
    EXPECT_EQ(window->screenView()->focusMarkerRect(), QRect(80 * W - 150, 0, 150, 150));
    EXPECT_EQ(window->size(), windowSize);
    // Fixed: the user cannot resize it.
    EXPECT_EQ(window->minimumSize(), windowSize);
    EXPECT_EQ(window->maximumSize(), windowSize);

    // Reset: text gone, graphics cleared and hidden, the pen red again, cursor home.
    for (int r = 1; r <= 24; ++r)
        EXPECT_EQ(rowText(*window, r), "") << "row " << r;
    EXPECT_FALSE(graphics().isVisible());
    EXPECT_EQ(graphics().pen().colour, 0x0000FFu);
    EXPECT_EQ(screen().cursor().column, 1);
    EXPECT_EQ(screen().cursor().row, 1);
    EXPECT_TRUE(running(*window));

    // The window paints the new size, and new text lands in the new cells.
    window->pause();
    screen().cursorTo(3, 2);
    feed(*window, "#");
    feed(*window, gfx("PLOT 1,1"));
    window->showFrame();
    const QImage picture = grab(window->screenView());
    ASSERT_EQ(picture.size(), QSize(80 * W, 24 * H));
    EXPECT_TRUE(samePicture(picture, expectedScreen(*window)));
    EXPECT_EQ(picture.pixel(1, 1), qRgb(255, 0, 0));
    int lit = 0;
    for (int y = H; y < 2 * H; ++y)
        for (int x = 2 * W; x < 3 * W; ++x)
            lit += (picture.pixel(x, y) & 0xFFFFFF) != 0;
    EXPECT_GT(lit, 0) << "the # is not in cell (3,2)";
    EXPECT_EQ(window->screenView()->cellRect(window->cursorMarker().cell()), QRect(3 * W, H, W, H))
        << "the cursor marker is not a cell of the new size";

    // The dialog now starts from the new font.
    EXPECT_EQ(screenFont(), *chosen);
}

// ---------------------------------------------------------------------------
// "font colour", "dimmable text", the composed picture

class DisplayOptions : public WindowFixture {};

// How many pixels of the picture's cell (column, row) have colour c.
int cellPixelsOf(const QImage& img, QSize cell, int column, int row, QRgb c)
{
    int n = 0;
    for (int y = (row - 1) * cell.height(); y < row * cell.height(); ++y)
        for (int x = (column - 1) * cell.width(); x < column * cell.width(); ++x)
            n += img.pixel(x, y) == c;
    return n;
}

TEST_F(DisplayOptions, FontColourSwapAndBack)
{
    ASSERT_EQ(screen().palette(), DefaultPalette);
    const auto& colours = window->contextMenu().fontColourActions;
    auto checked = [&] {
        std::vector<int> on;
        for (int i = 0; i < 8; ++i)
            if (colours[size_t(i)]->isChecked())
                on.push_back(i + 1);
        return on;
    };
    auto frameColour = [&] { return grab(window->screenFrame()).pixel(0, 0); };
    EXPECT_EQ(checked(), std::vector<int>{7});

    // "swap B/W", twice: the second time leaves it in effect, not undone.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        colours[7]->trigger();
        window->showFrame();
        const Palette& palette = screen().palette();
        EXPECT_TRUE(screen().blackWhiteSwapped());
        EXPECT_EQ(palette[0], 0xFFFFFFu - DefaultPalette[0]);
        EXPECT_EQ(palette[15], 0xFFFFFFu - DefaultPalette[15]);
        EXPECT_TRUE(std::equal(palette.begin() + 1, palette.begin() + 15, DefaultPalette.begin() + 1));
        EXPECT_EQ(screen().defaultForeground(), 7);
        EXPECT_EQ(checked(), std::vector<int>{8});
        EXPECT_EQ(window->screenFrame()->colour(), toRgb(palette[0]));
        EXPECT_EQ(frameColour(), qRgb(255, 255, 255));
    }
    // Text typed now: black on white.
    screen().cursorTo(1, 1);
    feed(*window, "#");
    window->showFrame();
    EXPECT_GT(cellPixelsOf(text(), cell(), 1, 1, qRgb(255, 255, 255)), 0);
    EXPECT_GT(cellPixelsOf(text(), cell(), 1, 1, qRgb(0, 0, 0)), 0);

    colours[1]->trigger();
    window->showFrame();
    EXPECT_FALSE(screen().blackWhiteSwapped());
    EXPECT_EQ(screen().palette(), DefaultPalette);
    EXPECT_EQ(screen().defaultForeground(), 2);
    EXPECT_EQ(screen().attributes().foreground, 2);
    EXPECT_EQ(checked(), std::vector<int>{2});
    EXPECT_EQ(window->screenFrame()->colour(), toRgb(DefaultPalette[0]));
    EXPECT_EQ(frameColour(), qRgb(0, 0, 0));
    // Text typed now: bright green on black; the cell typed before is not redrawn.
    feed(*window, "#");
    window->showFrame();
    const QImage picture = text();
    EXPECT_GT(cellPixelsOf(picture, cell(), 2, 1, toRgb(screen().palette()[10])), 0);
    EXPECT_GT(cellPixelsOf(picture, cell(), 1, 1, qRgb(255, 255, 255)), 0);
    EXPECT_TRUE(samePicture(grab(window->screenView()), expectedScreen(*window)));

    colours[6]->trigger();
    EXPECT_EQ(screen().defaultForeground(), 7);
    EXPECT_EQ(checked(), std::vector<int>{7});
}

TEST_F(DisplayOptions, DimmableTextEntries)
{
    const auto& dims = window->contextMenu().dimActions;
    for (int pick : {2, 1, 0}) {
        SCOPED_TRACE(pick);
        dims[size_t(pick)]->trigger();
        EXPECT_EQ(screen().dimMode(), DimMode(pick));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(dims[size_t(i)]->isChecked(), i == pick);
    }
}

TEST_F(DisplayOptions, CommandsFromTheDeviceComposeOverTheText)
{
    for (int r = 1; r <= 3; ++r) {
        screen().cursorTo(1, r);
        feed(*window, std::string(80, '#'));
    }
    screen().cursorTo(1, 20); // the cursor marker away from the rows looked at
    const int y = cell().height() / 2; // through the middle of row 1's glyphs
    const QRgb green = qRgb(0, 255, 0);
    feed(*window, gfx("INK 0,255,0,1") + gfx("LINE 0," + std::to_string(y) + ",100," + std::to_string(y)));
    window->showFrame();
    EXPECT_TRUE(graphics().isVisible());

    const QImage picture = grab(window->screenView());
    const QImage under = text();
    ASSERT_EQ(picture.size(), under.size());
    int textOnLine = 0;
    for (int x = 0; x < 100; ++x) {
        EXPECT_EQ(picture.pixel(x, y), green) << x;
        textOnLine += (under.pixel(x, y) & 0xFFFFFF) != 0;
    }
    ASSERT_GT(textOnLine, 0) << "nothing of the text under the line to uncover";
    // Elsewhere the text.
    for (int yy = 0; yy < 3 * cell().height(); ++yy)
        for (int x = 0; x < picture.width(); ++x)
            if (yy != y || x > 100) {
                ASSERT_EQ(picture.pixel(x, yy), under.pixel(x, yy)) << x << "," << yy;
            }

    // A black line erases the graphics: the text shows through again.
    feed(*window, gfx("INK 0,0,0,1") + gfx("LINE 0," + std::to_string(y) + ",100," + std::to_string(y)));
    window->showFrame();
    const QImage erased = grab(window->screenView());
    EXPECT_TRUE(samePicture(erased, expectedScreen(*window)));
    for (int x = 0; x <= 100; ++x)
        ASSERT_EQ(erased.pixel(x, y), under.pixel(x, y)) << x;
}

TEST_F(DisplayOptions, GraphicsLayerEntryHidesUntilTheNextCommand)
{
    screen().cursorTo(1, 1);
    feed(*window, std::string(80, '#'));
    feed(*window, gfx("INK 255,0,0,3") + gfx("LINE 0,8,300,8"));
    window->showFrame();
    ASSERT_EQ(grab(window->screenView()).pixel(150, 8), qRgb(255, 0, 0));

    window->contextMenu().clearGraphicsAction->trigger();
    window->showFrame();
    EXPECT_FALSE(graphics().isVisible());
    EXPECT_TRUE(samePicture(grab(window->screenView()), expectedScreen(*window)));
    EXPECT_EQ(grab(window->screenView()).pixel(150, 8), text().pixel(150, 8));

    // Drawn while hidden: nothing shows...
    graphics().drawLine(0, 20, 300, 20);
    window->showFrame();
    EXPECT_EQ(grab(window->screenView()).pixel(150, 20), text().pixel(150, 20));
    // ...until a command that draws nothing at all brings the layer back.
    feed(*window, gfx("MOVETO 10,10"));
    window->showFrame();
    EXPECT_TRUE(graphics().isVisible());
    const QImage picture = grab(window->screenView());
    EXPECT_TRUE(samePicture(picture, expectedScreen(*window)));
    EXPECT_EQ(picture.pixel(150, 20), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(150, 8), text().pixel(150, 8)) << "the cleared line came back";
}

// Paint events of one widget, and the area each one covered.
struct PaintCounter : QObject {
    std::vector<QRegion> regions;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(e)->region());
        return false;
    }
};

// Runs the event loop until the counter has seen at least `atLeast` paints and then none
// for quietMs, or until the time is up: a loaded machine may be slow to paint.
void runUntilPaintsSettle(const PaintCounter& counter, size_t atLeast, int quietMs = 200, int limitMs = 10000)
{
    QElapsedTimer total, quiet;
    total.start();
    quiet.start();
    size_t seen = counter.regions.size();
    while (total.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (counter.regions.size() != seen) {
            seen = counter.regions.size();
            quiet.restart();
        }
        if (seen >= atLeast && quiet.elapsed() >= quietMs)
            return;
    }
}

TEST_F(DisplayOptions, BurstOfCommandsCostsOnePaintOfTheChangedArea)
{
    window->setWindowState(Qt::WindowNoState);
    window->show();
    ASSERT_TRUE(runUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    ASSERT_TRUE(everythingStopped(*window)) << "no frames but the test's from here";
    PaintCounter counter;
    window->screenView()->installEventFilter(&counter);
    feed(*window, gfx("INK 255,255,0,1") + gfx("MOVETO 0,0"));
    window->showFrame();
    runUntilPaintsSettle(counter, 1); // the layer shown: the whole view once
    counter.regions.clear();

    // 1000 points in a 50 x 20 block, with the window brought up to date after each.
    for (int i = 0; i < 1000; ++i) {
        feed(*window, gfx("PLOT " + std::to_string(100 + i % 50) + "," + std::to_string(100 + i / 50)));
        window->showFrame();
    }
    EXPECT_TRUE(counter.regions.empty()) << "painted before the event loop ran";
    runUntilPaintsSettle(counter, 1);
    window->screenView()->removeEventFilter(&counter);

    ASSERT_EQ(counter.regions.size(), 1u);
    // The points, and the cursor marker's cell, which each frame paints over what may
    // have changed beneath it.
    QRegion allowed(QRect(100, 100, 50, 20));
    if (window->cursorMarker().isShown())
        allowed += window->screenView()->cellRect(window->cursorMarker().cell());
    EXPECT_TRUE(counter.regions[0].subtracted(allowed).isEmpty()) << "painted more than the points";
    const QImage picture = grab(window->screenView());
    EXPECT_EQ(picture.pixel(100, 100), qRgb(255, 255, 0));
    EXPECT_EQ(picture.pixel(149, 119), qRgb(255, 255, 0));
    EXPECT_TRUE(samePicture(picture, expectedScreen(*window)));
}

// ---------------------------------------------------------------------------
// The palette file beside the executable: here the executable is this test program.

TEST(PaletteFileAtStartUp, ReadIntoThePaletteOrRefused)
{
    // A file of the test's own in the executable's place: other tests running beside this
    // one must not find one beside theirs.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Lumenwick.pal"));

    Palette goodPalette{0x000080};
    std::string good = "$000080 frame\n", bad = good;
    for (int i = 1; i < 16; ++i) {
        goodPalette[size_t(i)] = Colour(i * 0x010101);
        good += std::to_string(goodPalette[size_t(i)]) + "\n";
        bad += std::to_string(goodPalette[size_t(i)]) + (i == 4 ? "z\n" : "\n"); // entry 4 is no integer
    }

    struct {
        const char* what;
        std::string content;
        Palette palette;
        std::vector<std::string> messages;
    } cases[] = {
        {"bad entry", bad, DefaultPalette, {"\r      Error reading .PAL file, using default VT palette      \r"}},
        {"good file", good, goodPalette, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(c.content.data(), qint64(c.content.size()));
        file.close();

        ScratchConfig config;
        MessageRecorder messages;
        auto window = std::make_unique<MainWindow>(MainWindow::Options{false, path});
        window->pause();
        QFile::remove(path);
        EXPECT_EQ(messages.texts, c.messages);
        EXPECT_EQ(window->session().emulation().screen().palette(), c.palette);
        window->showFrame();
        EXPECT_EQ(window->screenFrame()->colour(), toRgb(c.palette[0]));
        window.reset();
    }
}

} // namespace
