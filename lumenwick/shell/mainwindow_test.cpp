// The main window on the offscreen platform: its layout after start-up, the context menu,
// the "clear/reset" entries, the keyboard-focus marker, the picture the screen view
// composes from the two layers, and "exit".
#include "shell/mainwindow.h"

#include "serial/testpty.h"
#include "shell/screenview.h"
#include "shell/settings.h"
#include "shell/testsupport.h"

#include <gtest/gtest.h>
#include <QKeyEvent>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>

namespace {

QImage grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// A fresh window per test, its timers stopped: ticks happen when a test says so.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config.dir.isValid());
        window = makeTestWindow();
    }
    void TearDown() override { window.reset(); }

    Screen& screen() { return window->emulation().screen(); }
    GraphicsLayer& graphics() { return window->emulation().graphics(); }
    ContextMenu& menu() { return window->contextMenu(); }
    QImage textLayer() { return screen().layer().image(); }

    // The window saves its settings when it goes: into a directory of the test's own.
    ScratchConfig config;
    MessageRecorder messages;
    std::unique_ptr<MainWindow> window;
};

// Built without makeTestWindow, to see the timers as start-up leaves them.
TEST(MainWindowStartUp, Layout)
{
    ScratchConfig config;
    ASSERT_TRUE(config.dir.isValid());
    MessageRecorder messages;
    auto window = std::make_unique<MainWindow>(MainWindow::Options{false});
    Screen& screen = window->emulation().screen();
    GraphicsLayer& graphics = window->emulation().graphics();
    // Nothing ticks for its own sake: offline, with nothing received and no paste, only
    // the first picture is due; after it, the status timer waits for the next blink.
    EXPECT_FALSE(window->paused());
    EXPECT_TRUE(window->frameTimer().isActive());
    EXPECT_FALSE(window->pumpTimer().isActive());
    EXPECT_FALSE(window->pasteTimer().isActive());
    EXPECT_EQ(window->readNotifier(), nullptr);
    EXPECT_TRUE(window->statusTimer().isActive()) << "the blink";
    EXPECT_LE(window->statusTimer().remainingTime(), 500);
    window->pause();

    EXPECT_EQ(window->windowTitle(), "Lumenwick");
    EXPECT_EQ(window->applicationTitle(), "Lumenwick");
    EXPECT_TRUE(window->windowState() & Qt::WindowMinimized);

    StatusLine& status = window->statusLine();
    const int H = status.cursorLabel->height();
    EXPECT_EQ(H, 14);
    const QSize cell = screen.cellSize();
    const int w = 80 * cell.width(), h = 24 * cell.height();
    EXPECT_EQ(window->cursorMarker()->size(), cell);
    EXPECT_EQ(window->screenFrame()->geometry(), QRect(0, H + 2, w + 4, h + 4));
    EXPECT_EQ(window->screenView()->geometry(), QRect(2, H + 4, w, h));
    // Both layers cover the view exactly (the view paints them from its top left corner).
    EXPECT_EQ(screen.layer().size(), QSize(w, h));
    EXPECT_EQ(QSize(graphics.width(), graphics.height()), QSize(w, h));
    EXPECT_EQ(window->screenView()->focusMarkerPicture().size(), QSize(150, 150));
    EXPECT_EQ(window->screenView()->focusMarkerRect().size(), QSize(150, 150));
    EXPECT_FALSE(window->screenView()->focusMarkerShown());
    EXPECT_EQ(window->cursorMarker()->pos(), QPoint(0, 0));

    // The status labels stand 2 pixels right of their design places.
    const struct {
        StatusLabel* label;
        const char* name;
        int designLeft;
    } labels[] = {
        {status.cursorLabel, "cursor", 0},       {status.receiveAgeLabel, "receive age", 196},
        {status.sendAgeLabel, "send age", 245},  {status.ringUsageLabel, "ring usage", 294},
        {status.onlineLabel, "online", 336},     {status.loggingLabel, "logging", 413},
        {status.pasteCountLabel, "paste count", 490}, {status.mouseCellLabel, "mouse cell", 574},
    };
    for (const auto& l : labels) {
        EXPECT_EQ(l.label->x(), l.designLeft + 2) << l.name;
        EXPECT_EQ(l.label->y(), 0) << l.name;
    }
    EXPECT_EQ(window->volumeOverlayLabel()->font().pointSize(), 16);
    EXPECT_TRUE(window->volumeOverlayLabel()->font().bold());
    EXPECT_TRUE(window->copyView()->isHidden());
    EXPECT_FALSE(window->copyView()->isEnabled());
    EXPECT_EQ(window->copyView()->size(), QSize(94, 90));
    EXPECT_TRUE(window->volumeOverlay()->isHidden());

    // Until the first activation the window fits its contents.
    EXPECT_EQ(window->height(), window->screenFrame()->geometry().bottom() + 1);
    EXPECT_EQ(window->width(),
              std::max(status.mouseCellLabel->geometry().right(), window->screenFrame()->geometry().right()) + 1);
    EXPECT_TRUE(messages.texts.empty());
}

// A window not yet connected in this run says over its empty screen how to begin, naming
// the remembered port when there is one; the first key or the first connect takes it away.
// Nothing of it is in the cells (nor, so, in the copy view or the log).
TEST(MainWindowStartUp, AnEmptyScreenSaysHowToBegin)
{
    struct Case {
        const char* what;
        const char* settings; // the configuration file, or none
        bool byKey;           // the hint goes with a key, else with a connect
        const char* says;
    } cases[] = {
        {"a first run", nullptr, true, "Right-click the screen and choose CONNECT to open a serial port."},
        {"a remembered port", "v3\n/dev/ttyUSB0\n115200\nMonospace\n0\n0\n0\n7\n0\n50\n", false,
         "Right-click the screen and choose CONNECT to open a serial port;  Ctrl+Space reopens /dev/ttyUSB0:115200."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchConfig config;
        if (c.settings) {
            QFile f(config.file());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.settings);
        }
        MessageRecorder messages;
        auto window = std::make_unique<MainWindow>(MainWindow::Options{false});
        window->pause();
        window->setWindowState(Qt::WindowNoState);
        window->show();
        QCoreApplication::processEvents();
        QLabel* hint = window->startHint();
        EXPECT_TRUE(hint->isVisible());
        EXPECT_EQ(hint->text().toStdString(), c.says);
        EXPECT_LE(QFontMetrics(hint->font()).horizontalAdvance(hint->text()), window->screenView()->width())
            << "one line over the screen";
        for (int row = 1; row <= ScreenRows; ++row)
            ASSERT_EQ(rowText(*window, row), "") << "row " << row;
        if (c.byKey) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(window.get(), &press);
            EXPECT_EQ(rowText(*window, 1), "a") << "the key itself is echoed as any key offline";
        } else {
            PtyLink pty;
            ASSERT_TRUE(pty.connect(window->link()));
            EXPECT_EQ(pty.received(), "") << "nothing is sent";
        }
        EXPECT_FALSE(hint->isVisible());
    }
}

TEST_F(MainWindowTest, MenuEntriesFollowTheState)
{
    PtyLink pty;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ContextMenu& m = menu();
    for (int connected = 0; connected < 2; ++connected)
        for (int logging = 0; logging < 2; ++logging)
            for (int pasting = 0; pasting < 2; ++pasting) {
                SCOPED_TRACE(testing::Message() << "connected " << connected << " logging " << logging << " pasting "
                                                << pasting);
                if (connected && !window->link().isConnected()) {
                    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
                }
                if (!connected)
                    window->link().close();
                if (logging && !window->log().isActive())
                    window->log().start((dir.path() + "/log.txt").toStdString());
                if (!logging)
                    window->log().close();
                if (pasting)
                    window->paste().start("text\r");
                else
                    window->paste().cancel();
                ASSERT_EQ(window->link().isConnected(), bool(connected));
                ASSERT_EQ(window->log().isActive(), bool(logging));
                ASSERT_EQ(window->paste().isActive(), bool(pasting));

                emit m.menu->aboutToShow();
                EXPECT_EQ(m.connectAction->isVisible(), !connected);
                EXPECT_EQ(m.disconnectAction->isVisible(), bool(connected));
                EXPECT_EQ(m.startLogAction->isVisible(), !logging);
                EXPECT_EQ(m.stopLogAction->isVisible(), bool(logging));
                EXPECT_EQ(m.pasteMenu->menuAction()->isVisible(), !pasting);
                EXPECT_EQ(m.cancelPasteAction->isVisible(), bool(pasting));
                for (QAction* a : {m.copyViewAction, m.screenFontAction, m.fontColourMenu->menuAction(),
                                   m.dimMenu->menuAction(), m.clearMenu->menuAction(),
                                   m.diagnosticsMenu->menuAction(), m.exitAction, m.aboutAction}) {
                    EXPECT_TRUE(a->isVisible()) << a->text().toStdString();
                    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
                }
            }
}

TEST_F(MainWindowTest, ClearResetEntries)
{
    // "graphics layer" clears the graphics and keeps the characters.
    feed(*window, "characters");
    graphics().setInk(0, 255, 0, 1);
    graphics().drawLine(0, 30, 400, 30);
    graphics().present();
    window->syncScreen();
    ASSERT_NE(grab(window->screenView()), textLayer());
    const QImage text = textLayer();
    menu().clearGraphicsAction->trigger();
    EXPECT_FALSE(graphics().isVisible());
    EXPECT_EQ(grab(window->screenView()), text) << "the view still shows graphics";
    EXPECT_EQ(graphics().image().pixel(100, 30), qRgb(0, 0, 0));
    EXPECT_EQ(rowText(*window, 1), "characters");
    EXPECT_EQ(textLayer(), text);

    // "text layer" clears the characters and keeps the graphics and the cursor.
    graphics().drawLine(0, 30, 400, 30);
    graphics().present();
    const QImage drawn = graphics().image().copy();
    menu().clearTextAction->trigger();
    EXPECT_EQ(rowText(*window, 1), "");
    EXPECT_EQ(screen().cursor().column, 11);
    EXPECT_TRUE(graphics().isVisible());
    EXPECT_EQ(graphics().image(), drawn);

    // "ring buffer" drops what waits; later bytes are processed as usual.
    for (int i = 0; i < 65535; ++i)
        window->ring().put('x');
    menu().clearRingAction->trigger();
    EXPECT_TRUE(window->ring().isEmpty());
    window->ring().put('!');
    window->onPumpTick();
    window->syncScreen();
    EXPECT_EQ(rowText(*window, 1), std::string(10, ' ') + "!");

    // "RESET terminal" during a paste stops it; the menu offers "paste" again.
    window->paste().start("pasted text\r");
    screen().scrollRegion() = {5, 10};
    screen().setInsertMode(true);
    ASSERT_TRUE(window->paste().isActive());
    menu().resetAction->trigger();
    EXPECT_FALSE(window->paste().isActive());
    EXPECT_EQ(screen().scrollRegion().top, 1);
    EXPECT_EQ(screen().scrollRegion().bottom, 24);
    EXPECT_FALSE(screen().insertMode());
    EXPECT_EQ(rowText(*window, 1), "");
    EXPECT_FALSE(graphics().isVisible());
    emit menu().menu->aboutToShow();
    EXPECT_TRUE(menu().pasteMenu->menuAction()->isVisible());
    EXPECT_FALSE(menu().cancelPasteAction->isVisible());
}

TEST_F(MainWindowTest, FocusMarkerAndFirstActivation)
{
    ScreenView* view = window->screenView();
    // Text under the marker's corner, so that its black pixels have something to show.
    for (int r = 1; r <= 8; ++r) {
        screen().cursorTo(60, r);
        feed(*window, std::string(21, char('A' + r)));
    }
    window->syncScreen();
    const QSize sizeBefore = window->size();
    ASSERT_NE(window->minimumSize(), sizeBefore) << "the size is fixed before the first activation";
    window->volumeOverlay()->show();

    auto expectMarker = [&](bool shown) {
        const QImage picture = grab(view);
        const QImage text = textLayer();
        const QImage& marker = view->focusMarkerPicture();
        const int left = text.width() - 150;
        int markerPixels = 0, textPixels = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 150; ++x) {
                const QRgb m = marker.pixel(x, y);
                const QRgb got = picture.pixel(left + x, y);
                if (shown && (m & 0xFFFFFF)) {
                    ASSERT_EQ(got, m) << "marker pixel " << x << "," << y;
                    ++markerPixels;
                } else {
                    ASSERT_EQ(got, text.pixel(left + x, y)) << "text pixel " << x << "," << y;
                    textPixels += (got & 0xFFFFFF) != 0;
                }
            }
        if (shown) {
            EXPECT_GT(markerPixels, 1000);
        }
        EXPECT_GT(textPixels, 100);
    };

    window->onDeactivated();
    EXPECT_EQ(view->focusMarkerRect(), QRect(textLayer().width() - 150, 0, 150, 150));
    EXPECT_TRUE(view->focusMarkerShown());
    expectMarker(true);

    // The application's activation alone (a message box at start-up takes the keyboard)
    // fixes nothing; the window's own first activation centres it, freezes the size and
    // hides the volume overlay.
    window->onActivated();
    EXPECT_FALSE(view->focusMarkerShown());
    expectMarker(false);
    EXPECT_NE(window->minimumSize(), sizeBefore);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(window.get(), &activate);
    EXPECT_EQ(window->size(), sizeBefore);
    EXPECT_EQ(window->minimumSize(), sizeBefore);
    EXPECT_EQ(window->maximumSize(), sizeBefore);
    EXPECT_TRUE(window->volumeOverlay()->isHidden());
    if (QScreen* s = window->screen()) {
        const QPoint centre = s->availableGeometry().center();
        EXPECT_EQ(window->pos(), centre - QPoint(sizeBefore.width() / 2, sizeBefore.height() / 2));
    }

    // Later activations only show and hide the marker.
    window->volumeOverlay()->show();
    window->onDeactivated();
    expectMarker(true);
    window->onActivated();
    expectMarker(false);
    EXPECT_FALSE(window->volumeOverlay()->isHidden());
    EXPECT_EQ(window->minimumSize(), sizeBefore);
    EXPECT_EQ(window->maximumSize(), sizeBefore);
}

TEST_F(MainWindowTest, GraphicsCoverTheTextExceptWhereBlack)
{
    for (int r = 4; r <= 8; ++r) {
        screen().cursorTo(1, r);
        feed(*window, std::string(80, '#'));
    }
    const int H = screen().cellSize().height();
    graphics().setInk(255, 0, 0, 3);
    graphics().drawLine(0, 5 * H + 6, 799, 5 * H + 6);
    graphics().setInk(0, 0, 255, 1);
    graphics().drawLine(0, 3 * H + 3, 799, 7 * H + 10);
    graphics().present();
    window->syncScreen();
    EXPECT_TRUE(graphics().isVisible());

    const QImage picture = grab(window->screenView());
    const QImage text = textLayer();
    const QImage& layer = graphics().image();
    int graphicsPixels = 0, textPixels = 0;
    for (int y = 3 * H; y < 8 * H; ++y)
        for (int x = 0; x < text.width(); ++x) {
            const QRgb g = layer.pixel(x, y);
            if (g & 0xFFFFFF) {
                ASSERT_EQ(picture.pixel(x, y), g) << x << "," << y;
                ++graphicsPixels;
            } else {
                ASSERT_EQ(picture.pixel(x, y), text.pixel(x, y)) << x << "," << y;
                textPixels += (text.pixel(x, y) & 0xFFFFFF) != 0;
            }
        }
    EXPECT_GT(graphicsPixels, 2000);
    EXPECT_GT(textPixels, 2000);

    // A hidden layer shows nothing, whatever it holds.
    graphics().clear();
    graphics().drawLine(0, 0, 799, 455);
    window->syncScreen();
    EXPECT_FALSE(graphics().isVisible());
    EXPECT_EQ(grab(window->screenView()), textLayer());
}

// Its own window: "exit" has to end a real event loop.
TEST(MainWindowExit, ExitEndsTheEventLoopAndSavesTheSettings)
{
    ScratchConfig config;
    ASSERT_TRUE(config.dir.isValid());
    MessageRecorder messages;
    auto* window = new MainWindow(MainWindow::Options{false});
    EXPECT_EQ(settingsPath(), config.file());
    window->show();

    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QApplication::exit(1);
    });
    guard.start(10000);
    QTimer::singleShot(50, window, [window] { window->contextMenu().exitAction->trigger(); });
    const int rc = QApplication::exec();
    guard.stop();
    EXPECT_FALSE(timedOut) << "the event loop did not end";
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(window->isHidden());

    delete window; // saves the settings
    QFile file(config.file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no settings written";
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 10);
    EXPECT_EQ(lines[0], "v3");
    EXPECT_TRUE(messages.texts.empty());
}

} // namespace
