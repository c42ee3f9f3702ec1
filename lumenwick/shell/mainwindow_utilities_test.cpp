// The utilities as the main window offers them: the copy view, paste, the log, the bell
// volume hotkeys and the diagnostics menu, on a real MainWindow.
#include "shell/mainwindow.h"

#include "common/clock.h"
#include "serial/testpty.h"
#include "shell/testsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QWheelEvent>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh, shown window per test, its timers stopped; the message boxes and file
// dialogs answered here.
class WindowUtilities : public ::testing::Test {
protected:
    QTemporaryDir scratch;
    std::string dir;
    std::vector<QString> openFolders;
    QString openAnswer, saveAnswer;
    int64_t testNow = 1'000'000; // the test's clock, where a test sets one
    ScratchConfig config; // the window saves its settings when it goes
    MessageRecorder messages;
    std::unique_ptr<MainWindow> window;

    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        ASSERT_TRUE(config.dir.isValid());
        dir = scratch.path().toStdString();
        messages.answers.openFile = [this](const QString& folder, const QString&) {
            openFolders.push_back(folder);
            return openAnswer;
        };
        messages.answers.saveFile = [this](const QString&) { return saveAnswer; };
        messages.install();
        window = makeTestWindow();
        window->setWindowState(Qt::WindowNoState);
        window->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        window.reset();
        setTestClock(0);
    }

    std::string screenRow(int row) { return window->emulation().screen().rowText(row); }
    const ContextMenu& menu() { return window->contextMenu(); }
    QPlainTextEdit* copyView() { return window->copyView(); }

    static void press(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                      const QString& text = QString())
    {
        QKeyEvent e(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(target, &e);
    }
    static void release(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                        const QString& text = QString())
    {
        QKeyEvent e(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(target, &e);
    }
    static void click(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                      const QString& text = QString())
    {
        press(target, key, mods, text);
        release(target, key, mods, text);
    }
    static void wheel(QWidget* target, int delta)
    {
        const QPointF at(10, 10);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    }
    // Lets the window's timers run until done() holds or the time is up.
    static bool runUntil(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
    // Ticks the paste on the test's clock, 100 ms apart, until it has gone out; what
    // reached the line.
    std::string sendPaste(PtyLink& pty)
    {
        for (int i = 0; i < 1000 && window->paste().isActive(); ++i) {
            setTestClock(testNow += 100);
            window->onPasteTick();
        }
        EXPECT_FALSE(window->paste().isActive()) << "the paste did not end";
        return pty.received();
    }
};

TEST_F(WindowUtilities, CopyViewShowsASnapshotOfTheScreen)
{
    std::string full;
    for (int i = 0; i < 80; ++i)
        full += char('A' + i % 26);
    feed(*window, "first row   \r\n\r\n" + full + "\x1b[24;1H  last\x1b[3;1H");

    menu().copyViewAction->trigger();
    ASSERT_TRUE(window->copyViewOpen());
    const QSize cell = window->emulation().screen().cellSize();
    EXPECT_TRUE(copyView()->isEnabled());
    EXPECT_TRUE(copyView()->isReadOnly());
    EXPECT_EQ(copyView()->size(), QSize(80 * cell.width(), 24 * cell.height()));
    EXPECT_EQ(copyView()->pos(), QPoint(0, 0));
    EXPECT_EQ(copyView()->font().family(), window->cursorMarker()->font().family()) << "not the screen font";
    EXPECT_FALSE(copyView()->font().bold());
    EXPECT_EQ(copyView()->palette().color(QPalette::Base), QColor(192, 192, 192));
    EXPECT_EQ(copyView()->palette().color(QPalette::Text), QColor(Qt::black));

    const QString shown = copyView()->toPlainText();
    const QStringList lines = shown.split(QChar(u'\n'));
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines[0], "first row");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], QString::fromLatin1(full.c_str()));
    EXPECT_EQ(lines[23], "  last");
    EXPECT_FALSE(shown.endsWith(QChar(u'\n')));

    // The device keeps writing underneath; the view keeps what it showed.
    feed(*window, "changed\r\n\x1b[2J");
    EXPECT_EQ(screenRow(3).substr(0, 7), "       ");
    EXPECT_EQ(copyView()->toPlainText(), shown);

    // The view's own keys select and copy.
    QGuiApplication::clipboard()->clear();
    click(copyView(), Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    click(copyView(), Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown);
    EXPECT_TRUE(window->copyViewOpen());
}

TEST_F(WindowUtilities, OpenCopyViewTakesTheMenuKeysAndWheelAway)
{
    menu().copyViewAction->trigger();
    ASSERT_TRUE(window->copyViewOpen());
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(20, 40), window->mapToGlobal(QPoint(20, 40)));
    QApplication::sendEvent(window.get(), &menuEvent);
    EXPECT_FALSE(menu().menu->isVisible());

    // Offline, typed keys would be echoed; Alt+D would clear the screen.
    feed(*window, "keep me");
    const std::string before = screenRow(1);
    for (QWidget* target : {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(copyView())}) {
        click(target, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        click(target, Qt::Key_F5);
        click(target, Qt::Key_D, Qt::AltModifier, QStringLiteral("d"));
        click(target, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    }
    EXPECT_EQ(screenRow(1), before);
    EXPECT_EQ(window->lastKey(), 0);

    // Connected, neither keys nor the wheel reach the device.
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    for (QWidget* target : {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(copyView())}) {
        click(target, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
        click(target, Qt::Key_Up);
        click(target, Qt::Key_F1);
    }
    wheel(window.get(), 120);
    wheel(copyView()->viewport(), -120);
    EXPECT_EQ(pty.received(), "");
    EXPECT_TRUE(window->copyViewOpen());

    // Closed again, the same keys and wheel go out: the checks above could see them.
    window->closeCopyView();
    click(window.get(), Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
    wheel(window.get(), 120);
    EXPECT_EQ(pty.received(), "q\x1b[A");

    QApplication::sendEvent(window.get(), &menuEvent);
    EXPECT_TRUE(menu().menu->isVisible());
    menu().menu->hide();
}

TEST_F(WindowUtilities, ReleasingEnterOrEscapeClosesTheView)
{
    struct Case {
        const char* name;
        int key;
        bool toView;
    };
    const Case cases[] = {
        {"ENTER in the view", Qt::Key_Return, true},
        {"ESC in the view", Qt::Key_Escape, true},
        {"ESC on the window", Qt::Key_Escape, false},
        {"keypad ENTER on the window", Qt::Key_Enter, false},
    };
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(20, 40), window->mapToGlobal(QPoint(20, 40)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        menu().copyViewAction->trigger();
        ASSERT_TRUE(window->copyViewOpen());
        QWidget* target = c.toView ? static_cast<QWidget*>(copyView()) : static_cast<QWidget*>(window.get());
        press(target, c.key);
        EXPECT_TRUE(window->copyViewOpen()) << "a press alone does not close";
        release(target, c.key);
        EXPECT_FALSE(window->copyViewOpen());
        EXPECT_FALSE(copyView()->isVisibleTo(window.get()));
        EXPECT_FALSE(copyView()->isEnabled());
        EXPECT_EQ(copyView()->size(), QSize(94, 90));
        EXPECT_TRUE(copyView()->toPlainText().isEmpty());
        // The context menu is back.
        QApplication::sendEvent(window.get(), &menuEvent);
        EXPECT_TRUE(menu().menu->isVisible());
        menu().menu->hide();
    }
    // Other releases leave it open.
    menu().copyViewAction->trigger();
    click(copyView(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    click(window.get(), Qt::Key_Z, Qt::AltModifier, QStringLiteral("z"));
    EXPECT_TRUE(window->copyViewOpen());
}

TEST_F(WindowUtilities, PasteStartsFromTheClipboardOrAFileOnce)
{
    // Connected on the test's clock, so that the paste can be ticked out to the line.
    setTestClock(testNow);
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    Paste& paste = window->paste();

    QGuiApplication::clipboard()->setText(QStringLiteral("ab  \r\ncd\n"));
    menu().pasteClipboardAction->trigger();
    EXPECT_EQ(paste.position(), 1);
    EXPECT_EQ(paste.length(), 6);

    // A second request while one runs is ignored, by menu, by file and by Alt+P.
    QGuiApplication::clipboard()->setText(QStringLiteral("other"));
    const std::string file = dir + "/lines.txt";
    std::ofstream(file, std::ios::binary) << "10 PRINT\r20 GOTO 10";
    openAnswer = QString::fromStdString(file);
    menu().pasteClipboardAction->trigger();
    menu().pasteFileAction->trigger();
    click(window.get(), Qt::Key_P, Qt::AltModifier, QStringLiteral("p"));
    EXPECT_TRUE(openFolders.empty()) << "no dialog while a paste runs";
    EXPECT_EQ(paste.length(), 6);
    EXPECT_EQ(sendPaste(pty), "ab\rcd\r");

    // The file pastes, its last line ended with CR; Alt+Z cancels it.
    menu().pasteFileAction->trigger();
    ASSERT_EQ(openFolders.size(), 1u);
    EXPECT_EQ(openFolders[0], QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + '/');
    EXPECT_EQ(paste.position(), 1);
    EXPECT_EQ(paste.length(), 20);
    click(window.get(), Qt::Key_Z, Qt::AltModifier, QStringLiteral("z"));
    EXPECT_FALSE(paste.isActive());
    EXPECT_EQ(paste.length(), 0);
    EXPECT_EQ(pty.received(), "");
    menu().pasteFileAction->trigger();
    EXPECT_EQ(sendPaste(pty), "10 PRINT\r20 GOTO 10\r");

    // "CANCEL paste", then a cancelled dialog and an empty clipboard start nothing.
    menu().pasteFileAction->trigger();
    ASSERT_TRUE(paste.isActive());
    menu().cancelPasteAction->trigger();
    EXPECT_FALSE(paste.isActive());
    openAnswer.clear();
    menu().pasteFileAction->trigger();
    QGuiApplication::clipboard()->setText(QStringLiteral("   "));
    menu().pasteClipboardAction->trigger();
    EXPECT_FALSE(paste.isActive());
    EXPECT_EQ(openFolders.size(), 4u);

    // Alt+P takes the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("xy\n"));
    click(window.get(), Qt::Key_P, Qt::AltModifier, QStringLiteral("p"));
    EXPECT_EQ(paste.position(), 1);
    EXPECT_EQ(sendPaste(pty), "xy\r");
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(WindowUtilities, PasteFromTheMenuReachesTheDeviceThroughThePasteTimer)
{
    PtyLink pty;
    ASSERT_TRUE(pty.connect(window->link())) << "no pseudo-terminal";
    window->resume();
    EXPECT_FALSE(window->pasteTimer().isActive()) << "no paste, no pace";
    QGuiApplication::clipboard()->setText(QStringLiteral("ab  \r\ncd\n"));
    menu().pasteClipboardAction->trigger();
    ASSERT_EQ(window->paste().position(), 1);
    EXPECT_TRUE(window->pasteTimer().isActive());
    EXPECT_EQ(window->pasteTimer().interval(), 15);
    std::string sent;
    runUntil(
        [&] {
            sent += pty.received(1);
            return !window->paste().isActive();
        },
        20000);
    sent += pty.received();
    EXPECT_FALSE(window->paste().isActive());
    EXPECT_EQ(sent, "ab\rcd\r");
    EXPECT_GT(window->paste().lastDuration(), 0);
    runUntil([&] { return !window->pasteTimer().isActive(); }, 5000);
    EXPECT_FALSE(window->pasteTimer().isActive()) << "the pace stops with the paste";
}

TEST_F(WindowUtilities, LogThroughTheMenuAndAltL)
{
    const std::string path = dir + "/screen.log";
    std::ofstream(path) << "old content";

    saveAnswer.clear();
    menu().startLogAction->trigger();
    EXPECT_FALSE(window->log().isActive()) << "a cancelled dialog starts nothing";

    saveAnswer = QString::fromStdString(path);
    menu().startLogAction->trigger();
    ASSERT_TRUE(window->log().isActive());
    EXPECT_EQ(window->log().fileName(), path);
    emit menu().menu->aboutToShow();
    EXPECT_FALSE(menu().startLogAction->isVisible());
    EXPECT_TRUE(menu().stopLogAction->isVisible());

    feed(*window, "AB\x1b[1mC\r\n");
    menu().stopLogAction->trigger();
    EXPECT_FALSE(window->log().isActive());
    EXPECT_EQ(readFile(path), "ABC\r\n");
    feed(*window, "not logged\r\n");

    // Alt+L reopens the same file for appending, and closes it again.
    click(window.get(), Qt::Key_L, Qt::AltModifier, QStringLiteral("l"));
    ASSERT_TRUE(window->log().isActive());
    feed(*window, "more\r");
    click(window.get(), Qt::Key_L, Qt::AltModifier, QStringLiteral("l"));
    EXPECT_FALSE(window->log().isActive());
    EXPECT_EQ(readFile(path), "ABC\r\nmore\r");
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(WindowUtilities, VolumeHotkeysStepAndShowTheOverlay)
{
    Bell& bell = window->bell();
    bell.setVolume(50);
    for (int i = 0; i < 10; ++i)
        bell.ring();
    click(window.get(), Qt::Key_Period, Qt::AltModifier, QStringLiteral("."));
    EXPECT_EQ(bell.volume(), 55);
    EXPECT_EQ(bell.waiting(), 1);
    EXPECT_TRUE(window->volumeOverlay()->isVisible());
    EXPECT_EQ(window->volumeOverlayLabel()->text(),
              QStringLiteral("BELL volume:\n") + QString(11, u'|') + QString(9, u'-'));

    // The waiting bell goes (silently), as the bell's thread would let it.
    bell.setVolume(0);
    while (bell.step()) {
    }
    bell.setVolume(55);
    ASSERT_EQ(bell.waiting(), 0);
    for (int i = 0; i < 3; ++i)
        click(window.get(), Qt::Key_Comma, Qt::AltModifier, QStringLiteral(","));
    EXPECT_EQ(bell.volume(), 40);
    EXPECT_EQ(bell.waiting(), 1);
    EXPECT_EQ(window->volumeOverlayLabel()->text(),
              QStringLiteral("BELL volume:\n") + QString(8, u'|') + QString(12, u'-'));
    // Nothing of the chord reached the screen.
    EXPECT_EQ(screenRow(1), std::string(80, ' '));

    // The overlay counts down on the status timer and goes.
    window->statusTimer().start();
    runUntil([&] { return !window->volumeOverlay()->isVisible(); }, 30000);
    EXPECT_FALSE(window->volumeOverlay()->isVisible());
}

TEST_F(WindowUtilities, DiagnosticsMenuSetsTheModeAndWritesNothing)
{
    using Mode = Diagnostics::Mode;
    const auto& entries = menu().diagnosticsActions;
    StdoutCapture out;
    ASSERT_TRUE(out.ok());

    entries[1]->trigger();
    EXPECT_EQ(window->diagnostics().mode(), Mode::ReceivedData);
    EXPECT_TRUE(entries[1]->isChecked());
    entries[2]->trigger();
    EXPECT_EQ(window->diagnostics().mode(), Mode::Sequences);
    EXPECT_TRUE(entries[2]->isChecked());
    EXPECT_FALSE(entries[1]->isChecked());
    menu().fontColourActions[0]->trigger(); // an entry of another menu
    EXPECT_EQ(window->diagnostics().mode(), Mode::Sequences);
    EXPECT_EQ(out.text(), "");

    feed(*window, "\x1b[10;5H");
    EXPECT_EQ(out.text(), "PASS: <ESC>[10;5H\n");
    entries[0]->trigger();
    EXPECT_EQ(window->diagnostics().mode(), Mode::Off);
    feed(*window, "\x1b[1;1H");
    EXPECT_EQ(out.text(), "PASS: <ESC>[10;5H\n");
}

} // namespace
