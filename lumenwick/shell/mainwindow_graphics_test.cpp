// The graphics layer and the display options in the real window on the offscreen platform:
// the "screen font" change through the dialog seam, the "font colour" and "dimmable text"
// entries, the palette file read at start-up, and the picture Panel1 composes from the
// graphics commands a device sends.
#include "shell/form1.h"

#include "graphics/drawing.h"
#include "graphics/palette.h"
#include "shell/config.h"
#include "shell/dialogs.h"
#include "shell/rxring.h"
#include "shell/terminal.h"
#include "shell/testsupport.h"
#include "vt/screen.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// A graphics command as a device sends it: DLE, the text, CR.
std::string Gfx(const std::string& text) { return "\x10" + text + "\r"; }

QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

bool RowBlank(int row)
{
    return std::all_of(ScreenText[row - 1], ScreenText[row - 1] + 80, [](uint8_t c) { return c == ' '; });
}

bool TimersStopped(TForm1* f)
{
    return !f->Timer1.isActive() && !f->Timer2.isActive() && !f->Timer3.isActive() && !f->Timer4.isActive();
}

bool TimersRunning(TForm1* f)
{
    return f->Timer1.isActive() && f->Timer2.isActive() && f->Timer3.isActive() && f->Timer4.isActive();
}

// Every message box is recorded; the font dialog answers through FontAnswer.
std::vector<std::string> Messages;
std::function<bool(QFont&)> FontAnswer;

void InstallAnswerers()
{
    TDialogAnswers answers;
    answers.message = [](const std::string& text) { Messages.push_back(text); };
    answers.font = [](QFont& font) { return FontAnswer ? FontAnswer(font) : false; };
    SetDialogAnswers(answers);
}

// One window per suite: destroying one sleeps 200 ms.
class FormFixture : public ::testing::Test {
protected:
    static void CreateForm()
    {
        config = new TScratchConfig;
        ResetProgramState();
        InstallAnswerers();
        form = new TForm1();
        Messages.clear();
    }
    static void DestroyForm()
    {
        delete form;
        form = nullptr;
        ClearDialogAnswers();
        FontAnswer = nullptr;
        ResetProgramState();
        delete config;
        config = nullptr;
    }
    void SetUp() override
    {
        Messages.clear();
        FontAnswer = nullptr;
        ClearCells(1, 1, 80, 24);
        ClearGraphicsLayer();
        CursorTo(1, 1);
        form->SyncScreen();
    }

    static inline TScratchConfig* config = nullptr;
    static inline TForm1* form = nullptr;
};

// ---------------------------------------------------------------------------
// "screen font"

QFont MonospacePixels(int px)
{
    QFont f(QStringLiteral("Monospace"));
    f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(px);
    return f;
}

// The first Monospace pixel size whose cell satisfies `want`.
std::optional<QFont> FindFont(const std::function<bool(TCellSize)>& want)
{
    for (int px = 4; px <= 80; ++px) {
        const QFont f = MonospacePixels(px);
        if (want(MeasureCell(f)))
            return f;
    }
    return std::nullopt;
}

class GraphicsFormFont : public FormFixture {
protected:
    static void SetUpTestSuite() { CreateForm(); }
    static void TearDownTestSuite() { DestroyForm(); }

    // The window grows or shrinks by the change of the text area alone.
    static QSize WindowFor(TCellSize cell)
    {
        return form->size() + QSize(80 * (cell.width - CellSize.width), 24 * (cell.height - CellSize.height));
    }
    static QSize WorkArea() { return QGuiApplication::primaryScreen()->availableGeometry().size(); }

    // Something on both layers, so that a reset (or its absence) shows.
    void PutContent()
    {
        CursorTo(1, 3);
        Feed("keep me");
        Feed(Gfx("INK 0,255,0,1") + Gfx("LINE 0,5,100,5"));
        form->SyncScreen();
        ASSERT_TRUE(GraphicsLayerVisible);
    }

    // Runs "screen font" with the dialog answering `chosen` (nullopt: cancel), and reports
    // what the timers and the dialog's starting font were while the dialog was open.
    void ChooseFont(const std::optional<QFont>& chosen, bool& timersStoppedInDialog, QFont& offered)
    {
        for (QTimer* t : {&form->Timer1, &form->Timer2, &form->Timer3, &form->Timer4})
            t->start();
        int calls = 0;
        FontAnswer = [&](QFont& font) {
            ++calls;
            timersStoppedInDialog = TimersStopped(form);
            offered = font;
            if (!chosen)
                return false;
            font = *chosen;
            return true;
        };
        form->MenuItem5->trigger();
        FontAnswer = nullptr;
        EXPECT_EQ(calls, 1);
    }
};

TEST_F(GraphicsFormFont, RefusedOrCancelledChangesNothing)
{
    const QSize area = WorkArea();
    const std::optional<QFont> narrow = FindFont([](TCellSize c) { return c.width == 7; });
    ASSERT_TRUE(narrow) << "no Monospace size gives a 7-pixel cell";
    const std::optional<QFont> huge = FindFont([&](TCellSize c) {
        const QSize need = WindowFor(c);
        return c.width >= 8 && need.width() > area.width() && need.height() > area.height();
    });
    ASSERT_TRUE(huge);
    const TCellSize hugeCell = MeasureCell(*huge);
    const QSize need = WindowFor(hugeCell);
    const std::string tooLarge = "\r      Selected font size is too large      \r\r      need: " +
                                 std::to_string(need.width()) + " x " + std::to_string(need.height()) +
                                 " pixels      \r      have: " + std::to_string(area.width()) + " x " +
                                 std::to_string(area.height()) + " pixels      \r";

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
        Messages.clear();
        PutContent();
        const TCellSize cell = CellSize;
        const QFont font = ScreenFont;
        const QSize window = form->size(), layer(TextLayer.Width(), TextLayer.Height());
        const QSize graphics = GraphicsLayer.size(), minimum = form->minimumSize(), maximum = form->maximumSize();
        const QRect panel = form->Panel1->geometry(), shape = form->Shape1->geometry();
        const QSize marker = form->VTcursor->size();
        const QImage picture = Grab(form->Panel1);

        bool stopped = false;
        QFont offered;
        ChooseFont(c.font, stopped, offered);

        EXPECT_TRUE(stopped) << "a timer ran while the dialog was open";
        EXPECT_EQ(offered, font) << "the dialog did not start from the current font";
        EXPECT_EQ(Messages, c.messages);
        EXPECT_EQ(CellSize.width, cell.width);
        EXPECT_EQ(CellSize.height, cell.height);
        EXPECT_EQ(ScreenFont, font);
        EXPECT_EQ(form->VTcursor->font(), font) << "the previous font was not given back to the marker";
        EXPECT_EQ(form->VTcursor->size(), marker);
        EXPECT_EQ(QSize(TextLayer.Width(), TextLayer.Height()), layer);
        EXPECT_EQ(GraphicsLayer.size(), graphics);
        EXPECT_EQ(form->size(), window);
        EXPECT_EQ(form->minimumSize(), minimum);
        EXPECT_EQ(form->maximumSize(), maximum);
        EXPECT_EQ(form->Panel1->geometry(), panel);
        EXPECT_EQ(form->Shape1->geometry(), shape);
        // No reset: the text and the graphics are still there.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ScreenText[2]), 7), "keep me");
        EXPECT_TRUE(GraphicsLayerVisible);
        EXPECT_EQ(Grab(form->Panel1), picture);
        EXPECT_TRUE(TimersRunning(form));
    }
}

TEST_F(GraphicsFormFont, ValidFontResizesEverythingAndResets)
{
    const QSize area = WorkArea();
    const TCellSize before = CellSize;
    const std::optional<QFont> chosen = FindFont([&](TCellSize c) {
        const QSize need = WindowFor(c);
        return c.width >= 8 && need.width() <= area.width() && need.height() <= area.height() &&
               (c.width != before.width || c.height != before.height);
    });
    ASSERT_TRUE(chosen) << "no Monospace size fits the work area";
    const TCellSize cell = MeasureCell(*chosen);
    const int W = cell.width, H = cell.height;
    const QSize window = WindowFor(cell);
    const int labels = form->Label1->height();

    PutContent();
    bool stopped = false;
    QFont offered;
    ChooseFont(chosen, stopped, offered);

    EXPECT_TRUE(stopped);
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(CellSize.width, W);
    EXPECT_EQ(CellSize.height, H);
    EXPECT_EQ(ScreenFont, *chosen);
    EXPECT_EQ(form->VTcursor->font(), *chosen);
    EXPECT_EQ(form->VTcursor->size(), QSize(W, H));
    EXPECT_EQ(TextLayer.Width(), 80 * W);
    EXPECT_EQ(TextLayer.Height(), 24 * H);
    EXPECT_EQ(GraphicsLayer.size(), QSize(80 * W, 24 * H));
    EXPECT_EQ(LayerWidth(), 80 * W);
    EXPECT_EQ(form->Image1.Width, 80 * W);
    EXPECT_EQ(form->Image2.Height, 24 * H);
    EXPECT_EQ(form->Panel1->geometry(), QRect(2, labels + 4, 80 * W, 24 * H));
    EXPECT_EQ(form->Shape1->geometry(), QRect(0, labels + 2, 80 * W + 4, 24 * H + 4));
    EXPECT_EQ(form->size(), window);
    // Fixed: the user cannot resize it.
    EXPECT_EQ(form->minimumSize(), window);
    EXPECT_EQ(form->maximumSize(), window);

    // Reset: text gone, graphics cleared and hidden, the pen red again, cursor home.
    for (int r = 1; r <= 24; ++r)
        EXPECT_TRUE(RowBlank(r)) << "row " << r;
    EXPECT_FALSE(GraphicsLayerVisible);
    EXPECT_FALSE(form->Image2.Visible);
    EXPECT_EQ(Pen.Colour, 0x0000FFu);
    EXPECT_EQ(Cursor.Column, 1);
    EXPECT_EQ(Cursor.Row, 1);
    EXPECT_TRUE(TimersRunning(form));

    // The window paints the new size, and new text lands in the new cells.
    CursorTo(3, 2);
    Feed("#");
    Feed(Gfx("PLOT 1,1"));
    form->SyncScreen();
    const QImage panel = Grab(form->Panel1);
    ASSERT_EQ(panel.size(), QSize(80 * W, 24 * H));
    QImage expected = TextLayer.Image();
    expected.setPixel(1, 1, qRgb(255, 0, 0));
    EXPECT_EQ(panel, expected);
    int lit = 0;
    for (int y = H; y < 2 * H; ++y)
        for (int x = 2 * W; x < 3 * W; ++x)
            lit += (panel.pixel(x, y) & 0xFFFFFF) != 0;
    EXPECT_GT(lit, 0) << "the # is not in cell (3,2)";
}

// ---------------------------------------------------------------------------
// "font colour", "dimmable text", the composed picture

class GraphicsForm : public FormFixture {
protected:
    static void SetUpTestSuite()
    {
        CreateForm();
        // Ticks happen when a test says so.
        for (QTimer* t : {&form->Timer1, &form->Timer2, &form->Timer3, &form->Timer4})
            t->stop();
    }
    static void TearDownTestSuite() { DestroyForm(); }
};

// How many pixels of the text layer's cell (column, row) have colour c.
int CellPixelsOf(const QImage& img, int column, int row, QRgb c)
{
    int n = 0;
    for (int y = (row - 1) * CellSize.height; y < row * CellSize.height; ++y)
        for (int x = (column - 1) * CellSize.width; x < column * CellSize.width; ++x)
            n += img.pixel(x, y) == c;
    return n;
}

TEST_F(GraphicsForm, FontColourSwapAndBack)
{
    ASSERT_TRUE(std::equal(Palette, Palette + 16, DefaultPalette));
    QAction* colours[] = {form->MenuItem6A, form->MenuItem6B, form->MenuItem6C, form->MenuItem6D,
                          form->MenuItem6E, form->MenuItem6F, form->MenuItem6G, form->MenuItem6H};
    auto checked = [&] {
        std::vector<int> on;
        for (int i = 0; i < 8; ++i)
            if (colours[i]->isChecked())
                on.push_back(i + 1);
        return on;
    };
    auto frameColour = [&] { return Grab(form->Shape1).pixel(0, 0); };
    EXPECT_EQ(checked(), std::vector<int>{7});

    // "swap B/W", twice: the second time leaves it in effect, not undone.
    for (int round = 0; round < 2; ++round) {
        form->MenuItem6H->trigger();
        form->SyncScreen();
        EXPECT_TRUE(SwapBlackWhite);
        EXPECT_EQ(Palette[0], 0xFFFFFFu - DefaultPalette[0]);
        EXPECT_EQ(Palette[15], 0xFFFFFFu - DefaultPalette[15]);
        EXPECT_TRUE(std::equal(Palette + 1, Palette + 15, DefaultPalette + 1));
        EXPECT_EQ(DefaultForeground, 7);
        EXPECT_EQ(checked(), std::vector<int>{8});
        EXPECT_EQ(form->Shape1->PenColour.rgb(), ColourToRgb(Palette[0]));
        EXPECT_EQ(frameColour(), qRgb(255, 255, 255));
    }
    // Text typed now: black on white.
    CursorTo(1, 1);
    Feed("#");
    EXPECT_GT(CellPixelsOf(TextLayer.Image(), 1, 1, qRgb(255, 255, 255)), 0);
    EXPECT_GT(CellPixelsOf(TextLayer.Image(), 1, 1, qRgb(0, 0, 0)), 0);

    form->MenuItem6B->trigger();
    form->SyncScreen();
    EXPECT_FALSE(SwapBlackWhite);
    EXPECT_TRUE(std::equal(Palette, Palette + 16, DefaultPalette));
    EXPECT_EQ(DefaultForeground, 2);
    EXPECT_EQ(TextAttributes.Foreground, 2);
    EXPECT_EQ(checked(), std::vector<int>{2});
    EXPECT_EQ(form->Shape1->PenColour.rgb(), ColourToRgb(DefaultPalette[0]));
    EXPECT_EQ(frameColour(), qRgb(0, 0, 0));
    // Text typed now: bright green on black; the cell typed before is not redrawn.
    Feed("#");
    const QImage text = TextLayer.Image();
    EXPECT_GT(CellPixelsOf(text, 2, 1, ColourToRgb(Palette[10])), 0);
    EXPECT_GT(CellPixelsOf(text, 1, 1, qRgb(255, 255, 255)), 0);

    form->MenuItem6G->trigger();
    EXPECT_EQ(DefaultForeground, 7);
    EXPECT_EQ(checked(), std::vector<int>{7});
}

TEST_F(GraphicsForm, DimmableTextEntries)
{
    QAction* dims[] = {form->MenuItem7A, form->MenuItem7B, form->MenuItem7C};
    for (int pick : {2, 1, 0}) {
        SCOPED_TRACE(pick);
        dims[pick]->trigger();
        EXPECT_EQ(DimMode, pick);
        EXPECT_EQ(DimModeChecked, pick);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(dims[i]->isChecked(), i == pick);
    }
}

TEST_F(GraphicsForm, CommandsFromTheDeviceComposeOverTheText)
{
    for (int r = 1; r <= 3; ++r) {
        CursorTo(1, r);
        Feed(std::string(80, '#'));
    }
    const int y = CellSize.height / 2; // through the middle of row 1's glyphs
    const QRgb green = qRgb(0, 255, 0);
    Feed(Gfx("INK 0,255,0,1") + Gfx("LINE 0," + std::to_string(y) + ",100," + std::to_string(y)));
    form->SyncScreen();
    EXPECT_TRUE(form->Image2.Visible);

    QImage panel = Grab(form->Panel1);
    const QImage text = TextLayer.Image();
    ASSERT_EQ(panel.size(), text.size());
    int textOnLine = 0;
    for (int x = 0; x < 100; ++x) {
        EXPECT_EQ(panel.pixel(x, y), green) << x;
        textOnLine += (text.pixel(x, y) & 0xFFFFFF) != 0;
    }
    ASSERT_GT(textOnLine, 0) << "nothing of the text under the line to uncover";
    // Elsewhere the text.
    for (int yy = 0; yy < 3 * CellSize.height; ++yy)
        for (int x = 0; x < panel.width(); ++x)
            if (yy != y || x > 100)
                ASSERT_EQ(panel.pixel(x, yy), text.pixel(x, yy)) << x << "," << yy;

    // A black line erases the graphics: the text shows through again.
    Feed(Gfx("INK 0,0,0,1") + Gfx("LINE 0," + std::to_string(y) + ",100," + std::to_string(y)));
    form->SyncScreen();
    EXPECT_EQ(Grab(form->Panel1), text);
}

TEST_F(GraphicsForm, GraphicsLayerEntryHidesUntilTheNextCommand)
{
    CursorTo(1, 1);
    Feed(std::string(80, '#'));
    Feed(Gfx("INK 255,0,0,3") + Gfx("LINE 0,8,300,8"));
    form->SyncScreen();
    ASSERT_NE(Grab(form->Panel1), TextLayer.Image());

    form->MenuItem8A->trigger();
    EXPECT_FALSE(GraphicsLayerVisible);
    EXPECT_FALSE(form->Image2.Visible);
    EXPECT_EQ(Grab(form->Panel1), TextLayer.Image());

    // Drawn while hidden: nothing shows...
    DrawLine(0, 20, 300, 20);
    form->SyncScreen();
    EXPECT_EQ(Grab(form->Panel1), TextLayer.Image());
    // ...until a command that draws nothing at all brings the layer back.
    Feed(Gfx("MOVETO 10,10"));
    form->SyncScreen();
    EXPECT_TRUE(form->Image2.Visible);
    const QImage panel = Grab(form->Panel1);
    EXPECT_EQ(panel.pixel(150, 20), qRgb(255, 0, 0));
    EXPECT_EQ(panel.pixel(150, 8), TextLayer.Image().pixel(150, 8)) << "the cleared line came back";
}

// Paint events of one widget, and the area each one covered.
struct TPaintCounter : QObject {
    std::vector<QRect> rects;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent*>(e)->rect());
        return false;
    }
};

void ProcessEventsFor(int ms)
{
    QElapsedTimer t;
    t.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    while (t.elapsed() < ms);
}

TEST_F(GraphicsForm, BurstOfCommandsCostsOnePaintOfTheChangedArea)
{
    form->setWindowState(Qt::WindowNoState);
    form->show();
    QElapsedTimer wait;
    wait.start();
    while (!(form->windowHandle() && form->windowHandle()->isExposed()) && wait.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(form->windowHandle() && form->windowHandle()->isExposed());
    for (QTimer* t : {&form->Timer1, &form->Timer2, &form->Timer3, &form->Timer4})
        t->stop(); // the first activation may have come and gone; no ticks from here
    Feed(Gfx("INK 255,255,0,1") + Gfx("MOVETO 0,0"));
    form->SyncScreen();
    ProcessEventsFor(100);

    TPaintCounter counter;
    form->Panel1->installEventFilter(&counter);
    // 1000 points in a 50 x 20 block, with the window brought up to date after each.
    for (int i = 0; i < 1000; ++i) {
        Feed(Gfx("PLOT " + std::to_string(100 + i % 50) + "," + std::to_string(100 + i / 50)));
        form->SyncScreen();
    }
    EXPECT_TRUE(counter.rects.empty()) << "painted before the event loop ran";
    ProcessEventsFor(100);
    form->Panel1->removeEventFilter(&counter);

    ASSERT_EQ(counter.rects.size(), 1u);
    EXPECT_TRUE(QRect(100, 100, 50, 20).contains(counter.rects[0])) << "painted more than the points";
    const QImage panel = Grab(form->Panel1);
    EXPECT_EQ(panel.pixel(100, 100), qRgb(255, 255, 0));
    EXPECT_EQ(panel.pixel(149, 119), qRgb(255, 255, 0));

    form->hide();
    form->VTcursor->hide();
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------------------
// The palette file beside the executable: here the executable is this test program.

TEST(GraphicsFormPalette, FileReadAtStartUp)
{
    const QString path = PaletteFilePath(QCoreApplication::applicationFilePath());
    struct TRemove {
        QString path;
        ~TRemove() { QFile::remove(path); }
    } removeAfterwards{path};

    uint32_t goodPalette[16] = {0x000080};
    std::string good = "$000080 frame\n", bad = good;
    for (int i = 1; i < 16; ++i) {
        goodPalette[i] = uint32_t(i * 0x010101);
        good += std::to_string(goodPalette[i]) + "\n";
        bad += std::to_string(goodPalette[i]) + (i == 4 ? "z\n" : "\n"); // entry 4 is no integer
    }

    struct {
        const char* what;
        std::string content;
        const uint32_t* palette;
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

        TScratchConfig config;
        ResetProgramState();
        Messages.clear();
        InstallAnswerers();
        auto* form = new TForm1();
        QFile::remove(path);
        EXPECT_EQ(Messages, c.messages);
        EXPECT_TRUE(std::equal(Palette, Palette + 16, c.palette));
        EXPECT_EQ(form->Shape1->PenColour.rgb(), ColourToRgb(c.palette[0]));
        delete form;
        ClearDialogAnswers();
        ResetProgramState();
    }
}

} // namespace
