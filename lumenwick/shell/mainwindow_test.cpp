// The main window on the offscreen platform: its layout after start-up, the context menu,
// the "clear/reset" entries, the keyboard-focus marker, the picture Panel1 composes from
// the two layers, and "exit".
#include "shell/form1.h"

#include "graphics/drawing.h"
#include "serial/serial.h"
#include "shell/clock.h"
#include "shell/config.h"
#include "shell/rxring.h"
#include "shell/terminal.h"
#include "shell/testsupport.h"
#include "utilities/paste.h"
#include "utilities/termlog.h"
#include "serial/testpty.h"
#include "vt/screen.h"
#include "vt/vtinterp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// One window for the whole suite: destroying one sleeps 200 ms.
class Form1Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        config = new TScratchConfig;
        ResetProgramState();
        SetFakeNowMs(0);
        form = new TForm1();
        captionAtStart = form->windowTitle();
        titleAtStart = form->ApplicationTitle;
        timersAtStart.clear();
        for (QTimer* t : {&form->Timer1, &form->Timer2, &form->Timer3, &form->Timer4}) {
            timersAtStart.push_back({t->isActive(), t->interval()});
            t->stop(); // ticks happen when a test says so
        }
    }
    static void TearDownTestSuite()
    {
        delete form;
        form = nullptr;
        ResetProgramState();
        delete config;
        config = nullptr;
    }
    void SetUp() override
    {
        ClearCells(1, 1, 80, 24);
        ClearGraphicsLayer();
        CursorTo(1, 1);
        form->SyncScreen();
    }
    void TearDown() override
    {
        TerminalReset();
        SerialClose();
        form->SyncScreen();
    }

    static inline TScratchConfig* config = nullptr;
    static inline TForm1* form = nullptr;
    static inline QString captionAtStart, titleAtStart;
    static inline std::vector<std::pair<bool, int>> timersAtStart;
};

TEST_F(Form1Test, LayoutAfterStartUp)
{
    EXPECT_EQ(captionAtStart, "Lumenwick");
    EXPECT_EQ(titleAtStart, "Lumenwick");
    EXPECT_TRUE(form->windowState() & Qt::WindowMinimized);

    const int H = form->Label1->height();
    EXPECT_EQ(H, 14);
    const int w = 80 * CellSize.width, h = 24 * CellSize.height;
    EXPECT_EQ(CellSize.width, form->VTcursor->width());
    EXPECT_EQ(CellSize.height, form->VTcursor->height());
    EXPECT_EQ(form->Shape1->geometry(), QRect(0, H + 2, w + 4, h + 4));
    EXPECT_EQ(form->Panel1->geometry(), QRect(2, H + 4, w, h));
    for (const TImage* image : {&form->Image1, &form->Image2}) {
        EXPECT_EQ(image->Left, 0);
        EXPECT_EQ(image->Top, 0);
        EXPECT_EQ(image->Width, w);
        EXPECT_EQ(image->Height, h);
        EXPECT_FALSE(image->Enabled);
    }
    EXPECT_EQ(TextLayer.Width(), w);
    EXPECT_EQ(TextLayer.Height(), h);
    EXPECT_EQ(GraphicsLayer.size(), QSize(w, h));
    EXPECT_EQ(form->Image3.Width, 150);
    EXPECT_EQ(form->Image3.Height, 150);
    EXPECT_FALSE(form->Image3.Visible);
    EXPECT_FALSE(form->Image3.Enabled);
    EXPECT_EQ(form->VTcursor->pos(), QPoint(0, 0));

    // Labels 1 to 8 moved 2 pixels right of their design places; Label9 not.
    const int designLeft[] = {0, 196, 245, 294, 336, 413, 490, 574};
    QLabel* labels[] = {form->Label1, form->Label2, form->Label3, form->Label4,
                        form->Label5, form->Label6, form->Label7, form->Label8};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(labels[i]->x(), designLeft[i] + 2) << "Label" << i + 1;
        EXPECT_EQ(labels[i]->y(), 0) << "Label" << i + 1;
    }
    EXPECT_EQ(form->Label9->font().pointSize(), 16);
    EXPECT_TRUE(form->Label9->font().bold());
    EXPECT_TRUE(form->Memo1->isHidden());
    EXPECT_FALSE(form->Memo1->isEnabled());
    EXPECT_TRUE(form->Panel2->isHidden());

    // Until the first activation the window fits its contents.
    EXPECT_EQ(form->height(), form->Shape1->geometry().bottom() + 1);
    EXPECT_EQ(form->width(), std::max(form->Label8->geometry().right(), form->Shape1->geometry().right()) + 1);

    // The four timers run from the end of start-up.
    const int intervals[] = {15, 45, 300, 500};
    ASSERT_EQ(timersAtStart.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(timersAtStart[size_t(i)].first) << "Timer" << i + 1;
        EXPECT_EQ(timersAtStart[size_t(i)].second, intervals[i]) << "Timer" << i + 1;
    }
}

TEST_F(Form1Test, MenuEntriesFollowTheState)
{
    TPtyLink link;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (int connected = 0; connected < 2; ++connected)
        for (int logging = 0; logging < 2; ++logging)
            for (int pasting = 0; pasting < 2; ++pasting) {
                SCOPED_TRACE(testing::Message() << "connected " << connected << " logging " << logging << " pasting "
                                                << pasting);
                if (connected && LinkState != Connected)
                    ASSERT_TRUE(link.Connect());
                if (!connected)
                    SerialClose();
                if (logging && !TerminalLog.active)
                    LogStart((dir.path() + "/log.txt").toStdString());
                if (!logging && TerminalLog.active)
                    LogStop();
                if (pasting && PastePos == 0)
                    StartPaste("text\r");
                if (!pasting)
                    CancelPaste();
                ASSERT_EQ(LinkState == Connected, bool(connected));
                ASSERT_EQ(TerminalLog.active, bool(logging));
                ASSERT_EQ(PastePos != 0, bool(pasting));

                emit form->PopupMenu1->aboutToShow();
                EXPECT_EQ(form->MenuItem1A->isVisible(), !connected);
                EXPECT_EQ(form->MenuItem1B->isVisible(), bool(connected));
                EXPECT_EQ(form->MenuItem2A->isVisible(), !logging);
                EXPECT_EQ(form->MenuItem2B->isVisible(), bool(logging));
                EXPECT_EQ(form->MenuItem4A->isVisible(), !pasting);
                EXPECT_EQ(form->MenuItem4B->isVisible(), bool(pasting));
                for (QAction* a : {form->MenuItem3, form->MenuItem5, form->MenuItem6, form->MenuItem7, form->MenuItem8,
                                   form->MenuItem9, form->MenuItem10, form->MenuItem11}) {
                    EXPECT_TRUE(a->isVisible()) << a->text().toStdString();
                    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
                }
            }
    LogStop();
    CancelPaste();
}

TEST_F(Form1Test, ClearResetEntries)
{
    // "graphics layer" clears the graphics and keeps the characters.
    Feed("characters");
    SetInk(0, 255, 0, 1);
    DrawLine(0, 30, 400, 30);
    PresentGraphicsLayer();
    const QImage text = TextLayer.Image();
    form->MenuItem8A->trigger();
    EXPECT_FALSE(GraphicsLayerVisible);
    EXPECT_FALSE(form->Image2.Visible);
    EXPECT_EQ(GraphicsLayer.pixel(100, 30), qRgb(0, 0, 0));
    EXPECT_EQ(RowText(1), "characters");
    EXPECT_EQ(TextLayer.Image(), text);

    // "text layer" clears the characters and keeps the graphics and the cursor.
    DrawLine(0, 30, 400, 30);
    PresentGraphicsLayer();
    const QImage graphics = GraphicsLayer.copy();
    form->MenuItem8B->trigger();
    EXPECT_EQ(RowText(1), "");
    EXPECT_EQ(Cursor.Column, 11);
    EXPECT_TRUE(GraphicsLayerVisible);
    EXPECT_EQ(GraphicsLayer, graphics);

    // "ring buffer" drops what waits; later bytes are processed as usual.
    for (int i = 0; i < 65535; ++i)
        RxRingPut('x');
    form->MenuItem8C->trigger();
    EXPECT_TRUE(RxRingEmpty());
    RxRingPut('!');
    form->Timer2Timer();
    EXPECT_EQ(RowText(1), std::string(10, ' ') + "!");

    // "RESET terminal" during a paste stops it; the menu offers "paste" again.
    StartPaste("pasted text\r");
    ScrollRegion = {5, 10};
    InsertMode = true;
    ASSERT_NE(PastePos, 0);
    form->MenuItem8D->trigger();
    EXPECT_EQ(PastePos, 0);
    EXPECT_EQ(ScrollRegion.Top, 1);
    EXPECT_EQ(ScrollRegion.Bottom, 24);
    EXPECT_FALSE(InsertMode);
    EXPECT_EQ(RowText(1), "");
    EXPECT_FALSE(GraphicsLayerVisible);
    emit form->PopupMenu1->aboutToShow();
    EXPECT_TRUE(form->MenuItem4A->isVisible());
    EXPECT_FALSE(form->MenuItem4B->isVisible());
}

TEST_F(Form1Test, FocusMarkerAndFirstActivation)
{
    ASSERT_TRUE(form->FirstActivation) << "an earlier test activated the window";
    // Text under the marker's corner, so that its black pixels have something to show.
    for (int r = 1; r <= 8; ++r) {
        CursorTo(60, r);
        Feed(std::string(21, char('A' + r)));
    }
    form->SyncScreen();
    const QSize sizeBefore = form->size();
    form->Panel2->show();

    auto expectMarker = [&](bool shown) {
        const QImage panel = Grab(form->Panel1);
        const QImage text = TextLayer.Image();
        const QImage& marker = form->Image3.Picture;
        const int left = form->Image1.Width - 150;
        int markerPixels = 0, textPixels = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 150; ++x) {
                const QRgb m = marker.pixel(x, y);
                const QRgb got = panel.pixel(left + x, y);
                if (shown && (m & 0xFFFFFF)) {
                    ASSERT_EQ(got, m) << "marker pixel " << x << "," << y;
                    ++markerPixels;
                } else {
                    ASSERT_EQ(got, text.pixel(left + x, y)) << "text pixel " << x << "," << y;
                    textPixels += (got & 0xFFFFFF) != 0;
                }
            }
        if (shown)
            EXPECT_GT(markerPixels, 1000);
        EXPECT_GT(textPixels, 100);
    };

    form->ApplicationProperties1Deactivate();
    EXPECT_EQ(form->Image3.Left, form->Image1.Width - form->Image3.Width);
    EXPECT_EQ(form->Image3.Top, 0);
    EXPECT_TRUE(form->Image3.Visible);
    expectMarker(true);

    form->ApplicationProperties1Activate();
    EXPECT_FALSE(form->FirstActivation);
    EXPECT_EQ(form->Image3.Left, 0);
    EXPECT_FALSE(form->Image3.Visible);
    expectMarker(false);
    // The first activation freezes the size and hides the volume overlay.
    EXPECT_EQ(form->size(), sizeBefore);
    EXPECT_EQ(form->minimumSize(), sizeBefore);
    EXPECT_EQ(form->maximumSize(), sizeBefore);
    EXPECT_TRUE(form->Panel2->isHidden());
    if (QScreen* s = form->screen()) {
        const QPoint centre = s->availableGeometry().center();
        EXPECT_EQ(form->pos(), centre - QPoint(sizeBefore.width() / 2, sizeBefore.height() / 2));
    }

    // Later activations only move the marker in and out.
    form->Panel2->show();
    form->ApplicationProperties1Deactivate();
    expectMarker(true);
    form->ApplicationProperties1Activate();
    expectMarker(false);
    EXPECT_FALSE(form->Panel2->isHidden());
    form->Panel2->hide();
    EXPECT_EQ(form->minimumSize(), sizeBefore);
    EXPECT_EQ(form->maximumSize(), sizeBefore);
}

TEST_F(Form1Test, GraphicsCoverTheTextExceptWhereBlack)
{
    for (int r = 4; r <= 8; ++r) {
        CursorTo(1, r);
        Feed(std::string(80, '#'));
    }
    const int H = CellSize.height;
    SetInk(255, 0, 0, 3);
    DrawLine(0, 5 * H + 6, 799, 5 * H + 6);
    SetInk(0, 0, 255, 1);
    DrawLine(0, 3 * H + 3, 799, 7 * H + 10);
    PresentGraphicsLayer();
    form->SyncScreen();
    EXPECT_TRUE(form->Image2.Visible);

    const QImage panel = Grab(form->Panel1);
    const QImage text = TextLayer.Image();
    int graphicsPixels = 0, textPixels = 0;
    for (int y = 3 * H; y < 8 * H; ++y)
        for (int x = 0; x < TextLayer.Width(); ++x) {
            const QRgb g = GraphicsLayer.pixel(x, y);
            if (g & 0xFFFFFF) {
                ASSERT_EQ(panel.pixel(x, y), g) << x << "," << y;
                ++graphicsPixels;
            } else {
                ASSERT_EQ(panel.pixel(x, y), text.pixel(x, y)) << x << "," << y;
                textPixels += (text.pixel(x, y) & 0xFFFFFF) != 0;
            }
        }
    EXPECT_GT(graphicsPixels, 2000);
    EXPECT_GT(textPixels, 2000);

    // A hidden layer shows nothing, whatever it holds.
    ClearGraphicsLayer();
    DrawLine(0, 0, 799, 455);
    form->SyncScreen();
    EXPECT_FALSE(form->Image2.Visible);
    EXPECT_EQ(Grab(form->Panel1), TextLayer.Image());
}

// Its own window: "exit" has to end a real event loop.
TEST(Form1Exit, ExitEndsTheEventLoopAndSavesTheConfig)
{
    TScratchConfig config;
    ASSERT_TRUE(config.dir.isValid());
    ResetProgramState();
    auto* form = new TForm1();
    const QString path = config.dir.path() + "/Lumenwick.cfg";
    EXPECT_EQ(ConfigPath, path);
    form->show();

    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QApplication::exit(1);
    });
    guard.start(10000);
    QTimer::singleShot(50, form, [form] { form->MenuItem10->trigger(); });
    const int rc = QApplication::exec();
    guard.stop();
    EXPECT_FALSE(timedOut) << "the event loop did not end";
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(form->isHidden());

    delete form; // FormDestroy
    EXPECT_EQ(Form1, nullptr);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no configuration written";
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 10);
    EXPECT_EQ(lines[0], "v3");
    ResetProgramState();
}

} // namespace
