// The main window on the offscreen platform: its layout after start-up, the start hint,
// the context menu and its "clear/reset" entries, the keyboard-focus marker and the first
// activation, the picture the screen view paints, and "exit".
#include "shell/mainwindow.h"

#include "shell/copyview.h"
#include "shell/framepacer.h"
#include "shell/screenview.h"
#include "shell/settings.h"
#include "shell/statuspresenter.h"
#include "shell/statustext.h"
#include "shell/testsupport.h"
#include "shell/volumeoverlay.h"
#include "serial/testservers.h"
#include "utilities/copyviewtext.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>

#include <unistd.h>

namespace {

// A fresh window per test, paused: frames come when a test asks for them.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config.dir.isValid());
        window = makeTestWindow();
    }
    void TearDown() override { window.reset(); }

    TerminalSession& session() { return window->session(); }
    Screen& screen() { return session().emulation().screen(); }
    GraphicsLayer& graphics() { return session().emulation().graphics(); }
    ContextMenu& menu() { return window->contextMenu(); }
    QImage text() { return window->renderer().image(); }

    // The window saves its settings when it goes: into a directory of the test's own.
    ScratchConfig config;
    MessageRecorder messages;
    std::unique_ptr<MainWindow> window;
};

// Built without makeTestWindow, to see what start-up leaves running.
TEST(MainWindowStartUp, Layout)
{
    ScratchConfig config;
    ASSERT_TRUE(config.dir.isValid());
    MessageRecorder messages;
    auto window = std::make_unique<MainWindow>(MainWindow::Options{false});
    // Nothing ticks for its own sake: offline, with nothing received and no paste, the
    // first picture is due and the blink waits for the next half second; the age labels,
    // hidden offline, wake nothing.
    auto* pacer = window->findChild<FramePacer*>();
    ASSERT_NE(pacer, nullptr);
    EXPECT_FALSE(window->paused());
    EXPECT_FALSE(window->session().paused());
    EXPECT_TRUE(pacer->pending()) << "the first picture";
    EXPECT_TRUE(window->cursorMarker().isBlinking()) << "the blink";
    EXPECT_LE(window->session().beat().timer().remainingTime(), 500);
    EXPECT_FALSE(window->statusPresenter().ageTimer().isActive());
    window->pause();
    EXPECT_FALSE(pacer->pending());
    EXPECT_FALSE(window->session().beat().timer().isActive());

    EXPECT_EQ(window->windowTitle(), "Lumenwick");
    EXPECT_EQ(window->statusPresenter().applicationTitle(), "Lumenwick");
    EXPECT_TRUE(window->windowState() & Qt::WindowMinimized);

    StatusLine& status = window->statusLine();
    const int H = status.cursorLabel->height();
    EXPECT_EQ(H, 14);
    const QSize cell = window->renderer().cellSize();
    const int w = 80 * cell.width(), h = 24 * cell.height();
    EXPECT_EQ(window->screenFrame()->geometry(), QRect(0, H + 2, w + 4, h + 4));
    EXPECT_EQ(window->screenView()->geometry(), QRect(2, H + 4, w, h));
    // The text picture and the graphics layer cover the view exactly (the view paints
    // them from its top left corner).
    EXPECT_EQ(window->renderer().size(), QSize(w, h));
    const GraphicsLayer& graphics = window->session().emulation().graphics();
    EXPECT_EQ(QSize(graphics.width(), graphics.height()), QSize(w, h));
    EXPECT_EQ(window->screenView()->focusMarkerPicture().size(), QSize(150, 150));
    EXPECT_EQ(window->screenView()->focusMarkerRect(), QRect(w - 150, 0, 150, 150));
    EXPECT_FALSE(window->screenView()->focusMarkerShown());
    // The cursor marker is one cell, at the top left.
    window->showFrame();
    EXPECT_TRUE(window->cursorMarker().isShown());
    EXPECT_EQ(window->screenView()->cellRect(window->cursorMarker().cell()), QRect(QPoint(0, 0), cell));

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
    EXPECT_EQ(window->volumeOverlay()->label()->font().pointSize(), 16);
    EXPECT_TRUE(window->volumeOverlay()->label()->font().bold());
    EXPECT_TRUE(window->copyView()->isHidden());
    EXPECT_FALSE(window->copyView()->isEnabled());
    EXPECT_FALSE(window->copyView()->isOpen());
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
            pressKey(window.get(), Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            EXPECT_EQ(rowText(*window, 1), "a") << "the key itself is echoed as any key offline";
        } else {
            DevicePty pty;
            ASSERT_TRUE(pty.connect(window->session()));
            EXPECT_EQ(pty.received(), "") << "nothing is sent";
        }
        EXPECT_FALSE(hint->isVisible());
    }
}

TEST_F(MainWindowTest, MenuEntriesFollowTheState)
{
    DevicePty pty;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ContextMenu& m = menu();
    for (int connected = 0; connected < 2; ++connected)
        for (int logging = 0; logging < 2; ++logging)
            for (int pasting = 0; pasting < 2; ++pasting) {
                SCOPED_TRACE(testing::Message() << "connected " << connected << " logging " << logging << " pasting "
                                                << pasting);
                if (connected && !session().isConnected()) {
                    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
                }
                if (!connected)
                    session().disconnect();
                if (logging && !session().isLogging())
                    session().startLog((dir.path() + "/log.txt").toStdString());
                if (!logging)
                    session().stopLog();
                if (pasting)
                    session().startPaste("text\r");
                else
                    session().cancelPaste();
                ASSERT_EQ(session().isConnected(), bool(connected));
                ASSERT_EQ(session().isLogging(), bool(logging));
                ASSERT_EQ(session().isPasting(), bool(pasting));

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

// CONNECT asks for the port, offering the remembered one, and opens what the user typed;
// DISCONNECT closes it. The focus marker shows while the prompt has the keyboard.
TEST_F(MainWindowTest, ConnectAndDisconnectEntries)
{
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
    const std::string path = pty.slavePath;
    session().disconnect();

    QString offered;
    bool markerShownInPrompt = false;
    QString answer = QString::fromStdString(path + " : 9600");
    bool accept = false;
    messages.answers.text = [&](const QString& title, const QString&, QString& value) {
        EXPECT_EQ(title, "CONNECT");
        offered = value;
        markerShownInPrompt = window->screenView()->focusMarkerShown();
        value = answer;
        return accept;
    };
    messages.install();

    menu().connectAction->trigger();
    EXPECT_EQ(offered.toStdString(), path + ":115200") << "the port last opened";
    EXPECT_TRUE(markerShownInPrompt);
    EXPECT_FALSE(window->screenView()->focusMarkerShown());
    EXPECT_FALSE(session().isConnected()) << "a cancelled prompt opens nothing";

    accept = true;
    menu().connectAction->trigger();
    ASSERT_TRUE(session().isConnected());
    EXPECT_EQ(session().port(), path);
    EXPECT_EQ(session().baud(), 9600);
    menu().disconnectAction->trigger();
    EXPECT_FALSE(session().isConnected());

    // A rate that is no rate says so, opens nothing, and the prompt comes back with what
    // was typed, to mend one digit; Cancel then leaves it.
    std::vector<QString> offers;
    int prompts = 0;
    messages.answers.text = [&](const QString&, const QString&, QString& value) {
        offers.push_back(value);
        if (++prompts == 1) {
            value = QString::fromStdString(path + " : 12345");
            return true;
        }
        return false;
    };
    messages.install();
    menu().connectAction->trigger();
    EXPECT_FALSE(session().isConnected());
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("Invalid baud rate entered"), std::string::npos) << messages.texts[0];
    ASSERT_EQ(offers.size(), 2u) << "the prompt opens again after the box";
    EXPECT_EQ(offers[1].toStdString(), path + " : 12345");

    // Mended in the reopened prompt: it connects.
    prompts = 0;
    offers.clear();
    messages.answers.text = [&](const QString&, const QString&, QString& value) {
        offers.push_back(value);
        value = QString::fromStdString(++prompts == 1 ? path + ":1152OO" : path + ":115200");
        return true;
    };
    messages.install();
    menu().connectAction->trigger();
    EXPECT_TRUE(session().isConnected());
    EXPECT_EQ(session().baud(), 115200);
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[1].toStdString(), path + ":1152OO");
}

TEST_F(MainWindowTest, ClearResetEntries)
{
    // "graphics layer" clears the graphics and keeps the characters.
    feed(*window, "characters");
    graphics().setInk(0, 255, 0, 1);
    graphics().drawLine(0, 30, 400, 30);
    graphics().present();
    window->showFrame();
    const QImage before = text();
    ASSERT_TRUE(samePicture(grab(window->screenView()), expectedScreen(*window)));
    ASSERT_NE(grab(window->screenView()).pixel(100, 30), before.pixel(100, 30)) << "the line is not shown";
    menu().clearGraphicsAction->trigger();
    window->showFrame();
    EXPECT_FALSE(graphics().isVisible());
    EXPECT_TRUE(samePicture(grab(window->screenView()), expectedScreen(*window))) << "the view still shows graphics";
    EXPECT_EQ(graphics().image().pixel(100, 30), qRgb(0, 0, 0));
    EXPECT_EQ(rowText(*window, 1), "characters");
    EXPECT_EQ(text(), before);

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
    const std::string waiting(65535, 'x');
    ASSERT_EQ(session().takeIn(reinterpret_cast<const uint8_t*>(waiting.data()), int(waiting.size())), 65535);
    ASSERT_EQ(session().ringUsage(), 99);
    menu().clearRingAction->trigger();
    EXPECT_EQ(session().ringUsage(), 0);
    const uint8_t mark = '!';
    session().takeIn(&mark, 1);
    session().pumpSlice();
    EXPECT_EQ(rowText(*window, 1), std::string(10, ' ') + "!");
    for (int row = 2; row <= ScreenRows; ++row)
        EXPECT_EQ(rowText(*window, row), "") << "row " << row;

    // "RESET terminal" during a paste stops it; the menu offers "paste" again.
    session().startPaste("pasted text\r");
    screen().scrollRegion() = {5, 10};
    screen().setInsertMode(true);
    ASSERT_TRUE(session().isPasting());
    menu().resetAction->trigger();
    EXPECT_FALSE(session().isPasting());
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
    window->showFrame();
    const QSize sizeBefore = window->size();
    ASSERT_NE(window->minimumSize(), sizeBefore) << "the size is fixed before the first activation";
    window->volumeOverlay()->show();

    // The view against the picture it should show, and, apart from it, that the marker's
    // own pixels are there and the text shows through its black ones.
    auto expectMarker = [&](bool shown) {
        EXPECT_EQ(view->focusMarkerShown(), shown);
        const QImage picture = grab(view);
        ASSERT_TRUE(samePicture(picture, expectedScreen(*window)));
        const QImage& marker = view->focusMarkerPicture();
        const QImage under = text();
        const QPoint at = view->focusMarkerRect().topLeft();
        const QRect cursor = view->cellRect(window->cursorMarker().cell());
        int markerPixels = 0, textPixels = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 150; ++x) {
                const QPoint p = at + QPoint(x, y);
                if (cursor.contains(p))
                    continue;
                const QRgb m = marker.pixel(x, y);
                const QRgb got = picture.pixel(p);
                if (m & 0xFFFFFF)
                    markerPixels += got == m;
                else
                    textPixels += got == under.pixel(p) && (got & 0xFFFFFF) != 0;
            }
        if (shown)
            EXPECT_GT(markerPixels, 1000);
        else
            EXPECT_LT(markerPixels, 100) << "the marker shows while it should not";
        EXPECT_GT(textPixels, 100);
    };

    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(view->focusMarkerRect(), QRect(text().width() - 150, 0, 150, 150));
    expectMarker(true);

    // The application's activation alone (a message box at start-up takes the keyboard)
    // fixes nothing; the window's own first activation centres it, freezes the size and
    // hides the volume overlay.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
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
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    expectMarker(true);
    QApplication::sendEvent(window.get(), &activate);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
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
    // The cursor marker stays out of the rows looked at.
    screen().cursorTo(1, 20);
    const int H = window->renderer().cellSize().height();
    graphics().setInk(255, 0, 0, 3);
    graphics().drawLine(0, 5 * H + 6, 799, 5 * H + 6);
    graphics().setInk(0, 0, 255, 1);
    graphics().drawLine(0, 3 * H + 3, 799, 7 * H + 10);
    graphics().present();
    window->showFrame();
    EXPECT_TRUE(graphics().isVisible());

    const QImage picture = grab(window->screenView());
    const QImage under = text();
    const QImage& layer = graphics().image();
    int graphicsPixels = 0, textPixels = 0;
    for (int y = 3 * H; y < 8 * H; ++y)
        for (int x = 0; x < under.width(); ++x) {
            const QRgb g = layer.pixel(x, y);
            if (g & 0xFFFFFF) {
                ASSERT_EQ(picture.pixel(x, y), g) << x << "," << y;
                ++graphicsPixels;
            } else {
                ASSERT_EQ(picture.pixel(x, y), under.pixel(x, y)) << x << "," << y;
                textPixels += (under.pixel(x, y) & 0xFFFFFF) != 0;
            }
        }
    EXPECT_GT(graphicsPixels, 2000);
    EXPECT_GT(textPixels, 2000);
    EXPECT_TRUE(samePicture(picture, expectedScreen(*window)));

    // A hidden layer shows nothing, whatever it holds.
    graphics().clear();
    graphics().drawLine(0, 0, 799, 455);
    window->showFrame();
    EXPECT_FALSE(graphics().isVisible());
    const QImage hidden = grab(window->screenView());
    EXPECT_TRUE(samePicture(hidden, expectedScreen(*window)));
    QImage textAndCursor = text();
    QPainter(&textAndCursor)
        .fillRect(window->screenView()->cellRect({1, 20}), QColor::fromRgb(window->cursorMarker().colour()));
    EXPECT_EQ(hidden, textAndCursor);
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

// After the device went, the terminal waits to follow it: the caption and the online label
// say so (the offline caption kept), DISCONNECT is offered and ends the waiting.
TEST_F(MainWindowTest, WaitingForTheDeviceIsShownAndDisconnectEndsIt)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
    const std::string byId = scratch.path().toStdString() + "/usb-Board-if00-port0";
    ASSERT_EQ(symlink(pty.slavePath.c_str(), byId.c_str()), 0);
    ASSERT_TRUE(session().connectTo(byId + ":115200"));
    window->showFrame();
    StatusLabel* online = window->statusLine().onlineLabel;
    EXPECT_EQ(online->text(), "online");

    ASSERT_EQ(unlink(byId.c_str()), 0);
    session().checkPresence();
    ASSERT_TRUE(session().waitingForDevice());
    window->showFrame();
    EXPECT_EQ(window->windowTitle().toStdString(), std::string(OfflineCaption) + "   waiting for " + byId);
    EXPECT_EQ(window->statusPresenter().applicationTitle(), "offline");
    EXPECT_TRUE(online->isVisibleTo(window.get()));
    EXPECT_EQ(online->text(), "waiting");
    EXPECT_EQ(online->toolTip().toStdString(), "waiting for " + byId);
    emit menu().menu->aboutToShow();
    EXPECT_FALSE(menu().connectAction->isVisible());
    EXPECT_TRUE(menu().disconnectAction->isVisible()) << "in CONNECT's place";

    menu().disconnectAction->trigger();
    EXPECT_FALSE(session().waitingForDevice());
    window->showFrame();
    EXPECT_EQ(window->windowTitle(), OfflineCaption);
    EXPECT_FALSE(online->isVisibleTo(window.get()));
    emit menu().menu->aboutToShow();
    EXPECT_TRUE(menu().connectAction->isVisible());
    EXPECT_FALSE(menu().disconnectAction->isVisible());

    // Back online: the label reads "online" again.
    ASSERT_TRUE(pty.connect(session()));
    window->showFrame();
    EXPECT_EQ(online->text(), "online");
}

// Each connect marks the history with the port and the time; a connect to another port
// clears the graphics layer, the same port again keeps it. The screen's cells stay.
TEST_F(MainWindowTest, AConnectMarksTheHistoryAndAnotherPortClearsTheGraphics)
{
    DevicePty board, other;
    ASSERT_TRUE(board.connect(session())) << "no pseudo-terminal";
    feed(*window, "board> ");
    graphics().setInk(0, 255, 0, 1);
    graphics().drawLine(0, 30, 400, 30);
    graphics().present();
    const std::string boardEntry = board.slavePath + ":115200";
    const QRgb drawn = graphics().image().pixel(100, 30);
    ASSERT_NE(drawn, qRgb(0, 0, 0));

    ASSERT_TRUE(session().connectTo(boardEntry)); // the same board again
    EXPECT_TRUE(graphics().isVisible());
    EXPECT_EQ(graphics().image().pixel(100, 30), drawn);
    ASSERT_TRUE(other.connect(session()));
    EXPECT_EQ(graphics().image().pixel(100, 30), qRgb(0, 0, 0)) << "another board's drawing is gone";
    EXPECT_EQ(rowText(*window, 1), "board>") << "the cells stay";

    const Emulation& e = session().emulation();
    std::vector<std::string> markers;
    for (const CopyLine& line : copyViewLines(e.screen(), e.history()))
        if (line.text.startsWith(QString::fromUtf8("\u2500\u2500 ")))
            markers.push_back(line.text.toStdString());
    ASSERT_EQ(markers.size(), 3u);
    const std::regex form("\u2500\u2500 (.*) connected at [0-2][0-9]:[0-5][0-9]:[0-5][0-9] \u2500\u2500");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(markers[1], m, form)) << markers[1];
    EXPECT_EQ(m[1], board.slavePath);
    ASSERT_TRUE(std::regex_match(markers[2], m, form)) << markers[2];
    EXPECT_EQ(m[1], other.slavePath);
}

// A CONNECT to another port while online: the caption and title follow at the next frame,
// with no offline frame in between.
TEST_F(MainWindowTest, TheCaptionFollowsAConnectFromOnePortToAnother)
{
    DevicePty first, second;
    ASSERT_TRUE(first.connect(session())) << "no pseudo-terminal";
    window->showFrame();
    EXPECT_EQ(window->windowTitle().toStdString(), connectedCaption(first.slavePath, 115200));
    int slave = -1;
    close(second.master);
    ASSERT_TRUE(openTestPty(second.master, slave, second.slavePath));
    ASSERT_TRUE(session().connectTo(second.slavePath + ":57600"));
    close(slave);
    window->showFrame();
    EXPECT_EQ(window->windowTitle().toStdString(), connectedCaption(second.slavePath, 57600));
    EXPECT_EQ(window->statusPresenter().applicationTitle().toStdString(), second.slavePath + ":57600");
}

// A network port connects in the background: the caption says to what and how to give it
// up, DISCONNECT stands in CONNECT's place and gives it up. Connected, the caption is the
// port's (a raw TCP port without a rate), and a server that will not let the port's
// settings be set says so in the status line.
TEST_F(MainWindowTest, ANetworkPortConnectingAndConnected)
{
    SilentListener silent;
    window->resume();
    ASSERT_TRUE(session().connectTo(silent.url()));
    window->showFrame();
    EXPECT_EQ(window->windowTitle().toStdString(), std::string(OfflineCaption) + "   connecting to " + silent.url() +
                                                       "   (Ctrl+Space or DISCONNECT gives up)");
    emit menu().menu->aboutToShow();
    EXPECT_FALSE(menu().connectAction->isVisible());
    EXPECT_TRUE(menu().disconnectAction->isVisible());
    menu().disconnectAction->trigger();
    EXPECT_FALSE(session().isConnecting());
    window->showFrame();
    EXPECT_EQ(window->windowTitle(), OfflineCaption);

    Ser2net server;
    ASSERT_TRUE(server.start());
    const std::string raw = server.url("tcp", server.tcpPort);
    ASSERT_TRUE(session().connectTo(raw));
    ASSERT_TRUE(runUntil([&] { return session().isConnected(); }, 5000));
    window->showFrame();
    EXPECT_EQ(window->windowTitle().toStdString(), connectedCaption(raw, 0));
    EXPECT_EQ(window->windowTitle().toStdString().rfind(raw + "   Lumenwick (LINUX)", 0), 0u);
    EXPECT_EQ(window->statusPresenter().applicationTitle().toStdString(), raw);
    // A hotkey the link cannot carry out says so where its sign stands.
    for (const auto& [press, sign] : {std::pair{std::function<void()>([&] { session().setModemLines(false, TIOCM_DTR); }),
                                                "DTR not ours"},
                                      std::pair{std::function<void()>([&] { session().sendBreak(); }), "break not ours"}}) {
        press();
        window->showFrame();
        StatusLabel* notice = window->statusLine().noticeLabel;
        EXPECT_EQ(notice->text().toStdString(), sign);
        EXPECT_TRUE(notice->isVisibleTo(window.get())) << sign;
    }

    const std::string telnet = server.url("rfc2217", server.telnetPort);
    ASSERT_TRUE(session().connectTo(telnet + ":115200"));
    ASSERT_TRUE(runUntil([&] { return session().linkNote() == "settings not ours"; }, 5000));
    // The last hotkey's sign, which stands first, has had its two seconds.
    ASSERT_TRUE(runUntil([&] { return session().lineAction().empty(); }, 3000));
    window->showFrame();
    EXPECT_EQ(window->windowTitle().toStdString(), connectedCaption(telnet, 115200));
    StatusLabel* switches = window->statusLine().switchesLabel;
    EXPECT_EQ(switches->text(), "settings not ours");
    EXPECT_TRUE(switches->isVisibleTo(window.get())) << "room beside the character set in the default window";
    EXPECT_NE(switches->toolTip().indexOf(QStringLiteral("RFC 2217")), -1) << switches->toolTip().toStdString();
    EXPECT_TRUE(messages.texts.empty());
}

} // namespace
