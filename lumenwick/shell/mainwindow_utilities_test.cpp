// The utilities as the main window offers them: the copy view, paste, the log and the
// diagnostics menu, on a real MainWindow with a pty standing in for the device.
#include "shell/mainwindow.h"

#include "common/clock.h"
#include "shell/copyview.h"
#include "shell/filefolders.h"
#include "shell/testsupport.h"
#include "shell/userinput.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QStringList>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Binary mode keeps CR and LF as they are, so the log checks compare exact bytes. A file that
// cannot be opened reads as an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh, shown window per test, paused; the message boxes and file dialogs answered
// here.
class WindowUtilities : public ::testing::Test {
protected:
    QTemporaryDir scratch;
    std::string dir;
    // One entry per open dialog, holding the folder it was told to start in, so the size also
    // counts how often the dialog came up.
    std::vector<QString> openFolders;
    // An empty answer stands for a cancelled dialog.
    QString openAnswer, saveAnswer;
    int64_t testNow = 1'000'000; // the test's clock, where a test sets one
    ScratchConfig config;        // the window saves its settings when it goes
    MessageRecorder messages;
    // Declared after the config and the recorder and let go in TearDown, so both are still there
    // while the window closes.
    std::unique_ptr<MainWindow> window;

    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        ASSERT_TRUE(config.dir.isValid());
        dir = scratch.path().toStdString();
        // The answer is looked up when the dialog is asked for, so a test can change openAnswer or
        // saveAnswer at any time without installing again.
        messages.answers.openFile = [this](const QString& folder, const QString&) {
            openFolders.push_back(folder);
            return openAnswer;
        };
        messages.answers.saveFile = [this](const QString&) { return saveAnswer; };
        // Installed before the window is made, so that a box or dialog it raises from then on is
        // answered here.
        messages.install();
        window = makeTestWindow();
        window->setWindowState(Qt::WindowNoState);
        window->show();
        // Lets the show and activation events through; the focus checks in the tests need an
        // active window.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The window goes before the clock is reset, so it does not see the time jump while it
        // still runs.
        window.reset();
        setTestClock(0);
    }

    TerminalSession& session() { return window->session(); }
    std::string screenRow(int row) { return session().emulation().screen().rowText(row); }
    const ContextMenu& menu() { return window->contextMenu(); }
    CopyView* copyView() { return window->copyView(); }
    // The event goes straight to the window, even where the copy view covers that point, and is
    // handled before sendEvent returns. A test can therefore look at the menu's visibility right
    // after the call.
    void openMenuAt(QPoint at)
    {
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, window->mapToGlobal(at));
        QApplication::sendEvent(window.get(), &e);
    }

    // Steps the paste on the test's clock, 100 ms apart, until it has gone out; what
    // reached the line.
    std::string sendPaste(DevicePty& pty)
    {
        // The limit, 1000 steps or 100 seconds of test time, turns a paste that never ends into a
        // failure instead of a hang.
        for (int i = 0; i < 1000 && session().isPasting(); ++i) {
            // testNow keeps its value between calls, so a second paste in the same test goes on
            // from the later time and the clock never runs backwards.
            setTestClock(testNow += 100);
            session().pasteTick();
        }
        EXPECT_FALSE(session().isPasting()) << "the paste did not end";
        return pty.received();
    }
};

TEST_F(WindowUtilities, CopyViewShowsASnapshotOfTheScreen)
{
    std::string full;
    // A row filled to its last column, A to Z three times and then AB, which has no trailing
    // blanks to lose.
    for (int i = 0; i < 80; ++i)
        full += char('A' + i % 26);
    // Fills row 1 with trailing blanks, leaves row 2 empty, fills row 3, and writes row 24 with
    // leading blanks. The cursor ends on row 3, where the later "changed" lands.
    feed(*window, "first row   \r\n\r\n" + full + "\x1b[24;1H  last\x1b[3;1H");

    menu().copyViewAction->trigger();
    ASSERT_TRUE(copyView()->isOpen());
    const QSize cell = window->renderer().cellSize();
    EXPECT_TRUE(copyView()->isVisible());
    EXPECT_TRUE(copyView()->isEnabled());
    EXPECT_TRUE(copyView()->isReadOnly());
    EXPECT_EQ(copyView()->parentWidget(), window->screenView());
    // The view covers the 80 by 24 character grid exactly, from the top left corner of the screen
    // view.
    EXPECT_EQ(copyView()->geometry(), QRect(0, 0, 80 * cell.width(), 24 * cell.height()));
    EXPECT_EQ(copyView()->font().family(), window->renderer().font().family()) << "not the screen font";
    EXPECT_FALSE(copyView()->font().bold());
    ASSERT_TRUE(window->isActiveWindow());
    EXPECT_TRUE(copyView()->hasFocus()) << "the view does not have the keys";

    const QString shown = copyView()->toPlainText();
    const QStringList lines = shown.split(QChar(u'\n'));
    // 24 rows joined by 23 line breaks. Trailing blanks are cut, leading ones stay, and an empty
    // row still holds its place. Index 0 here is row 1 of the screen.
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines[0], "first row");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], QString::fromLatin1(full.c_str()));
    EXPECT_EQ(lines[23], "  last");
    EXPECT_FALSE(shown.endsWith(QChar(u'\n')));

    // The device keeps writing underneath; the view keeps what it showed.
    feed(*window, "changed\r\n\x1b[2J");
    // Row 3 was full of letters before, so blanks prove that the screen did change under the view.
    EXPECT_EQ(screenRow(3).substr(0, 7), "       ");
    // Drawing a frame is when a live view would pick up the new screen, so the text is compared
    // after it.
    window->showFrame();
    EXPECT_EQ(copyView()->toPlainText(), shown);
    EXPECT_TRUE(copyView()->isOpen());
}

TEST_F(WindowUtilities, OpenCopyViewTakesTheMenuKeysAndWheelAway)
{
    menu().copyViewAction->trigger();
    ASSERT_TRUE(copyView()->isOpen());
    openMenuAt(QPoint(20, 40));
    EXPECT_FALSE(menu().menu->isVisible());

    // Offline, typed keys would be echoed; Alt+D would clear the screen.
    feed(*window, "keep me");
    const std::string before = screenRow(1);
    // Each key goes to the window and to the view in turn, because either of them may be the one
    // that receives it.
    for (QWidget* target : {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(copyView())}) {
        typeKey(target, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        typeKey(target, Qt::Key_F5);
        typeKey(target, Qt::Key_D, Qt::AltModifier, QStringLiteral("d"));
        typeKey(target, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    }
    EXPECT_EQ(screenRow(1), before);
    // Still zero: the keys were stopped before the input handling, not just kept off the screen.
    EXPECT_EQ(window->input().lastKey(), 0);

    // Connected, neither keys nor the wheel reach the device.
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
    for (QWidget* target : {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(copyView())}) {
        typeKey(target, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
        typeKey(target, Qt::Key_Up);
        typeKey(target, Qt::Key_F1);
    }
    turnWheel(window.get(), 120);
    // A scroll area gets its wheel events through its viewport, so the event is sent there and not
    // to the view itself.
    turnWheel(copyView()->viewport(), -120);
    EXPECT_EQ(pty.received(), "");
    EXPECT_TRUE(copyView()->isOpen());

    // Closed again, the same keys and wheel go out: the checks above could see them.
    copyView()->close();
    typeKey(window.get(), Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
    turnWheel(window.get(), 120);
    // The q goes out as typed and the wheel turn of 120 as ESC [ A, the cursor-up sequence.
    EXPECT_EQ(pty.received(), "q\x1b[A");

    openMenuAt(QPoint(20, 40));
    EXPECT_TRUE(menu().menu->isVisible());
    menu().menu->hide();
}

TEST_F(WindowUtilities, ReleasingEnterOrEscapeClosesTheView)
{
    struct Case {
        const char* name;
        int key;
        // Whether the key goes to the view or to the window behind it; both have to close the
        // view.
        bool toView;
    };
    const Case cases[] = {
        {"ENTER in the view", Qt::Key_Return, true},
        {"ESC in the view", Qt::Key_Escape, true},
        {"ESC on the window", Qt::Key_Escape, false},
        {"keypad ENTER on the window", Qt::Key_Enter, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        menu().copyViewAction->trigger();
        ASSERT_TRUE(copyView()->isOpen());
        QWidget* target = c.toView ? static_cast<QWidget*>(copyView()) : static_cast<QWidget*>(window.get());
        // Press and release are sent apart because the release does the closing. If the press
        // closed the view, the release of the same key would arrive at the window.
        pressKey(target, c.key);
        EXPECT_TRUE(copyView()->isOpen()) << "a press alone does not close";
        releaseKey(target, c.key);
        EXPECT_FALSE(copyView()->isOpen());
        // isVisibleTo looks at the view's own hidden state, whether or not the window itself is on
        // the screen.
        EXPECT_FALSE(copyView()->isVisibleTo(window.get()));
        EXPECT_FALSE(copyView()->isEnabled());
        EXPECT_EQ(copyView()->size(), QSize(94, 90));
        EXPECT_TRUE(copyView()->toPlainText().isEmpty());
        // The keys and the context menu are the window's again.
        ASSERT_TRUE(window->isActiveWindow());
        EXPECT_TRUE(window->hasFocus()) << "the window did not take the keys back";
        openMenuAt(QPoint(20, 40));
        EXPECT_TRUE(menu().menu->isVisible());
        // The popup has to be gone before the next case, or it would take the keys meant for the
        // view.
        menu().menu->hide();
    }
    // Other releases leave it open.
    menu().copyViewAction->trigger();
    typeKey(copyView(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    typeKey(window.get(), Qt::Key_Z, Qt::AltModifier, QStringLiteral("z"));
    EXPECT_TRUE(copyView()->isOpen());
}

TEST_F(WindowUtilities, PasteStartsFromTheClipboardOrAFileOnce)
{
    // Connected on the test's clock, so that the paste can be stepped out to the line.
    setTestClock(testNow);
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";

    QGuiApplication::clipboard()->setText(QStringLiteral("ab  \r\ncd\n"));
    menu().pasteClipboardAction->trigger();
    // Positions count from 1, and the paste stands at its first character because nothing has
    // stepped it yet.
    EXPECT_EQ(session().pastePosition(), 1);
    // "ab  " loses its trailing blanks, and both CR LF and LF become one CR: "ab", CR, "cd", CR
    // make 6 characters.
    EXPECT_EQ(session().pasteLength(), 6);

    // A second request while one runs is ignored, by menu, by file and by Alt+P.
    QGuiApplication::clipboard()->setText(QStringLiteral("other"));
    const std::string file = dir + "/lines.txt";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // paste reads it.
    std::ofstream(file, std::ios::binary) << "10 PRINT\r20 GOTO 10";
    openAnswer = QString::fromStdString(file);
    menu().pasteClipboardAction->trigger();
    menu().pasteFileAction->trigger();
    typeKey(window.get(), Qt::Key_P, Qt::AltModifier, QStringLiteral("p"));
    EXPECT_TRUE(openFolders.empty()) << "no dialog while a paste runs";
    EXPECT_EQ(session().pasteLength(), 6);
    // The text sent shows that the first paste ran on to its end and that none of the three
    // refused requests replaced it or queued behind it.
    EXPECT_EQ(sendPaste(pty), "ab\rcd\r");

    // The file pastes, its last line ended with CR; Alt+Z cancels it.
    menu().pasteFileAction->trigger();
    ASSERT_EQ(openFolders.size(), 1u);
    EXPECT_EQ(openFolders[0], FileFolders::firstFolder()) << "the documents folder (or home) the first time";
    EXPECT_EQ(session().pastePosition(), 1);
    // 8 characters, a CR and 10 characters make 19; the CR added after the last line makes 20.
    EXPECT_EQ(session().pasteLength(), 20);
    typeKey(window.get(), Qt::Key_Z, Qt::AltModifier, QStringLiteral("z"));
    EXPECT_FALSE(session().isPasting());
    EXPECT_EQ(session().pasteLength(), 0);
    // No tick ran between the start and Alt+Z, so not even the first character has gone out.
    EXPECT_EQ(pty.received(), "");
    menu().pasteFileAction->trigger();
    EXPECT_EQ(sendPaste(pty), "10 PRINT\r20 GOTO 10\r");

    // "CANCEL paste", then a cancelled dialog and an empty clipboard start nothing.
    menu().pasteFileAction->trigger();
    ASSERT_TRUE(session().isPasting());
    menu().cancelPasteAction->trigger();
    EXPECT_FALSE(session().isPasting());
    openAnswer.clear();
    menu().pasteFileAction->trigger();
    // Blanks alone count as empty: they are trailing blanks, and nothing is left once they are
    // cut.
    QGuiApplication::clipboard()->setText(QStringLiteral("   "));
    menu().pasteClipboardAction->trigger();
    EXPECT_FALSE(session().isPasting());
    // The file was asked for four times: the paste cancelled by Alt+Z, the one sent, the one
    // cancelled from the menu, and the cancelled dialog. The requests refused during the first
    // paste add none.
    ASSERT_EQ(openFolders.size(), 4u);
    EXPECT_EQ(openFolders[3], scratch.path()) << "the folder last used for it";

    // Alt+P takes the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("xy\n"));
    typeKey(window.get(), Qt::Key_P, Qt::AltModifier, QStringLiteral("p"));
    EXPECT_EQ(session().pastePosition(), 1);
    EXPECT_EQ(sendPaste(pty), "xy\r");
    EXPECT_TRUE(messages.texts.empty());
}

// A file that is no text asks before it is pasted, and says how much pasting changes it.
TEST_F(WindowUtilities, PastingAFileThatIsNotTextAsksFirst)
{
    setTestClock(testNow);
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
    std::vector<std::string> questions;
    bool pasteAnyway = false;
    messages.answers.question = [&](const QString& text, const QString& yes) {
        questions.push_back(text.toStdString());
        EXPECT_EQ(yes, "Paste anyway");
        return pasteAnyway;
    };
    // The question handler was added after SetUp installed the answers, so they are installed
    // again.
    messages.install();
    struct Case {
        const char* name;
        std::string content;
        bool asks;
        const char* said; // part of the question
        std::string sent; // when pasted
    };
    // In the first case the tab stays, ESC is dropped while its "[1m" stays, and the UTF-8 pair C3
    // A9 goes out as the single byte 82; none of this raises the question. The image has 14 bytes:
    // 7F, "ELF" and the line end go out, the other 9 are left out. The lengths are given because a
    // NUL would end the string early, and "\x7f" stands apart because E and F would be read as
    // more hex digits.
    const Case cases[] = {
        {"text with tabs, CR LF, ESC and UTF-8", "a\tb\r\n\x1b[1mc \xc3\xa9\n", false, "", "a\tb\r[1mc \x82\r"},
        {"a NUL", std::string("ab\0cd\n", 6), true, "leaves out 1 of its 6 bytes", "abcd\r"},
        {"a firmware image", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\x90\x91\xc1\n", 14), true,
         "leaves out 9 of its 14 bytes      \r      and changes 0 more", "\x7f" "ELF\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/image.bin";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        openAnswer = QString::fromStdString(file);
        // Refusing comes first and must start nothing; agreeing then pastes the same file.
        for (const bool answer : {false, true}) {
            questions.clear();
            pasteAnyway = answer;
            menu().pasteFileAction->trigger();
            ASSERT_EQ(questions.size(), c.asks ? 1u : 0u);
            if (c.asks) {
                EXPECT_NE(questions[0].find("image.bin is not a text file."), std::string::npos) << questions[0];
                EXPECT_NE(questions[0].find(c.said), std::string::npos) << questions[0];
            }
            const bool pastes = !c.asks || answer;
            EXPECT_EQ(session().isPasting(), pastes && !c.sent.empty());
            if (session().isPasting()) {
                EXPECT_EQ(sendPaste(pty), c.sent);
            }
            // Without a question the answer plays no part, so one round is enough.
            if (!c.asks)
                break;
        }
    }
}

// A running window: the paste goes out at its own pace through the event loop, and the
// status line counts it down while it runs.
TEST_F(WindowUtilities, PasteFromTheMenuReachesTheDeviceOnARunningWindow)
{
    DevicePty pty;
    ASSERT_TRUE(pty.connect(session())) << "no pseudo-terminal";
    // The fixture's window is paused. From here the event loop drives the paste, and no test clock
    // is set.
    window->resume();
    QGuiApplication::clipboard()->setText(QStringLiteral("ab  \r\ncd\n"));
    menu().pasteClipboardAction->trigger();
    // Checked before the event loop runs again, while the paste is still at its start.
    ASSERT_EQ(session().pastePosition(), 1);
    StatusLabel* count = window->statusLine().pasteCountLabel;
    // The wait also ends when the paste does, so a paste that is quickly over does not hold it up.
    EXPECT_TRUE(runUntil([&] { return count->isVisibleTo(window.get()) || !session().isPasting(); }))
        << "the paste count never showed";
    std::string sent;
    runUntil(
        [&] {
            // Each call hands over what has arrived since the last one, so the pieces are joined
            // while the loop runs.
            sent += pty.received(1);
            return !session().isPasting();
        },
        20000);
    // Picks up bytes that were still on their way when the paste reported its end.
    sent += pty.received();
    EXPECT_FALSE(session().isPasting());
    EXPECT_EQ(sent, "ab\rcd\r");
    EXPECT_GT(session().lastPasteDuration(), 0);
    EXPECT_TRUE(runUntil([&] { return count->isHidden(); })) << "the paste count stayed after the paste";
}

TEST_F(WindowUtilities, LogThroughTheMenuAndAltL)
{
    const std::string path = dir + "/screen.log";
    // Choosing an existing file in the menu starts it afresh: this text is gone from the first
    // check of the content below.
    std::ofstream(path) << "old content";

    saveAnswer.clear();
    menu().startLogAction->trigger();
    EXPECT_FALSE(session().isLogging()) << "a cancelled dialog starts nothing";

    saveAnswer = QString::fromStdString(path);
    menu().startLogAction->trigger();
    ASSERT_TRUE(session().isLogging());
    // The signal is raised by hand, so the entries are brought up to date without a popup opening.
    emit menu().menu->aboutToShow();
    EXPECT_FALSE(menu().startLogAction->isVisible());
    EXPECT_TRUE(menu().stopLogAction->isVisible());

    feed(*window, "AB\x1b[1mC\r\n");
    menu().stopLogAction->trigger();
    EXPECT_FALSE(session().isLogging());
    // The text and its CR LF are logged, the escape sequence between them is not.
    EXPECT_EQ(readFile(path), "ABC\r\n");
    feed(*window, "not logged\r\n");

    // Alt+L reopens the same file for appending, and closes it again.
    typeKey(window.get(), Qt::Key_L, Qt::AltModifier, QStringLiteral("l"));
    ASSERT_TRUE(session().isLogging());
    feed(*window, "more\r");
    typeKey(window.get(), Qt::Key_L, Qt::AltModifier, QStringLiteral("l"));
    EXPECT_FALSE(session().isLogging());
    // "more" follows directly on "ABC": the line fed while the log was closed is missing, and
    // reopening kept what was there.
    EXPECT_EQ(readFile(path), "ABC\r\nmore\r");
    EXPECT_TRUE(messages.texts.empty());

    // A file that cannot be opened is named in the box.
    saveAnswer = QString::fromStdString(dir + "/no such folder/screen.log");
    menu().startLogAction->trigger();
    EXPECT_FALSE(session().isLogging());
    // The box gives the file name without its folder. Comparing the whole list also shows that one
    // failure raises one box.
    EXPECT_EQ(messages.texts, std::vector<std::string>{"\r      Could not open file:      \r      screen.log      \r"});
}

TEST_F(WindowUtilities, DiagnosticsMenuSetsTheModeAndWritesNothing)
{
    using Mode = Diagnostics::Mode;
    // Entry 0 turns diagnostics off, 1 chooses the received data and 2 the sequences.
    const auto& entries = menu().diagnosticsActions;
    // Takes over standard output for the rest of the test; text() returns all that was written
    // since then, not just the newest part.
    StdoutCapture out;
    ASSERT_TRUE(out.ok());

    entries[1]->trigger();
    EXPECT_EQ(session().diagnosticsMode(), Mode::ReceivedData);
    EXPECT_TRUE(entries[1]->isChecked());
    entries[2]->trigger();
    EXPECT_EQ(session().diagnosticsMode(), Mode::Sequences);
    EXPECT_TRUE(entries[2]->isChecked());
    EXPECT_FALSE(entries[1]->isChecked());
    // Its first entry has the same index as Off, so a mix-up between the menus would show as a
    // changed mode.
    menu().fontColourActions[0]->trigger(); // an entry of another menu
    EXPECT_EQ(session().diagnosticsMode(), Mode::Sequences);
    EXPECT_EQ(out.text(), "");

    feed(*window, "\x1b[10;5H");
    EXPECT_EQ(out.text(), "PASS: <ESC>[10;5H\n");
    entries[0]->trigger();
    EXPECT_EQ(session().diagnosticsMode(), Mode::Off);
    feed(*window, "\x1b[1;1H");
    // The same single line as before: with the mode off, the second sequence added nothing.
    EXPECT_EQ(out.text(), "PASS: <ESC>[10;5H\n");
}

} // namespace
