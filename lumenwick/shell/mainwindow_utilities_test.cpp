// The utilities as the main window offers them: the copy view, paste, the log, the bell
// volume hotkeys and the diagnostics menu, on one real TForm1.
#include "shell/form1.h"

#include "shell/config.h"
#include "shell/dialogs.h"
#include "shell/rxring.h"
#include "shell/terminal.h"
#include "shell/testsupport.h"
#include "utilities/bell.h"
#include "utilities/copyview.h"
#include "utilities/diagnostics.h"
#include "utilities/paste.h"
#include "utilities/termlog.h"
#include "serial/testpty.h"
#include "vt/screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QStringList>
#include <QWheelEvent>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string MakeTempDir(const char* stem)
{
    std::string tmpl = std::string("/tmp/") + stem + "_XXXXXX";
    return mkdtemp(tmpl.data()) ? tmpl : std::string();
}

std::string ScreenRow(int row)
{
    return std::string(reinterpret_cast<const char*>(ScreenText[row - 1]), 80);
}

// Destroying a form waits 200 ms, so the whole suite shares one.
class FormUtilitiesTest : public ::testing::Test {
protected:
    static inline TForm1* form = nullptr;
    static inline TScratchConfig* config = nullptr;
    std::string dir;
    std::vector<std::string> messages;
    std::vector<QString> openFolders;
    QString openAnswer, saveAnswer;

    static void SetUpTestSuite()
    {
        // The destructor saves the configuration: into a directory of the suite's own.
        config = new TScratchConfig;
        ResetProgramState();
        form = new TForm1();
        form->setWindowState(Qt::WindowNoState);
        form->show();
        QCoreApplication::processEvents();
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
        ASSERT_NE(form, nullptr);
        ResetProgramState();
        dir = MakeTempDir("lumenwick_formutil");
        ASSERT_FALSE(dir.empty());
        TDialogAnswers answers;
        answers.message = [this](const std::string& m) { messages.push_back(m); };
        answers.openFile = [this](const QString& folder, const QString&) {
            openFolders.push_back(folder);
            return openAnswer;
        };
        answers.saveFile = [this](const QString&) { return saveAnswer; };
        SetDialogAnswers(answers);
    }
    void TearDown() override
    {
        if (form->CopyViewOpen())
            form->CloseCopyView();
        form->MenuItem4BClick();
        ClearDialogAnswers();
        ResetProgramState();
        std::system(("rm -rf " + dir).c_str());
    }

    static void Feed(const std::string& bytes)
    {
        for (char c : bytes)
            ProcessByte(uint8_t(c));
    }
    static void Press(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                      const QString& text = QString())
    {
        QKeyEvent e(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(target, &e);
    }
    static void Release(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                        const QString& text = QString())
    {
        QKeyEvent e(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(target, &e);
    }
    static void Click(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                      const QString& text = QString())
    {
        Press(target, key, mods, text);
        Release(target, key, mods, text);
    }
    static void Wheel(QWidget* target, int delta)
    {
        const QPointF at(10, 10);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    }
    // Lets the form's timers run until done() holds or the time is up.
    static bool RunUntil(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
};

TEST_F(FormUtilitiesTest, CopyViewShowsASnapshotOfTheScreen)
{
    std::string full;
    for (int i = 0; i < 80; ++i)
        full += char('A' + i % 26);
    Feed("first row   \r\n\r\n" + full + "\x1b[24;1H  last\x1b[3;1H");

    form->MenuItem3->trigger();
    ASSERT_TRUE(form->CopyViewOpen());
    EXPECT_TRUE(form->Memo1->isEnabled());
    EXPECT_TRUE(form->Memo1->isReadOnly());
    EXPECT_EQ(form->Memo1->size(), QSize(80 * CellSize.width, 24 * CellSize.height));
    EXPECT_EQ(form->Memo1->pos(), QPoint(0, 0));
    EXPECT_EQ(form->Memo1->font().family(), ScreenFont.family());
    EXPECT_FALSE(form->Memo1->font().bold());
    EXPECT_EQ(form->Memo1->palette().color(QPalette::Base), QColor(192, 192, 192));
    EXPECT_EQ(form->Memo1->palette().color(QPalette::Text), QColor(Qt::black));

    const QString shown = form->Memo1->toPlainText();
    const QStringList lines = shown.split(QChar(u'\n'));
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines[0], "first row");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], QString::fromLatin1(full.c_str()));
    EXPECT_EQ(lines[23], "  last");
    EXPECT_FALSE(shown.endsWith(QChar(u'\n')));

    // The device keeps writing underneath; the view keeps what it showed.
    Feed("changed\r\n\x1b[2J");
    EXPECT_EQ(ScreenRow(3).substr(0, 7), "       ");
    EXPECT_EQ(form->Memo1->toPlainText(), shown);

    // The view's own keys select and copy.
    QGuiApplication::clipboard()->clear();
    Click(form->Memo1, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    Click(form->Memo1, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown);
    EXPECT_TRUE(form->CopyViewOpen());
}

TEST_F(FormUtilitiesTest, OpenCopyViewTakesTheMenuKeysAndWheelAway)
{
    form->MenuItem3->trigger();
    ASSERT_TRUE(form->CopyViewOpen());
    EXPECT_FALSE(form->PopupMenuAttached);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(20, 40), form->mapToGlobal(QPoint(20, 40)));
    QApplication::sendEvent(form, &menuEvent);
    EXPECT_FALSE(form->PopupMenu1->isVisible());

    // Offline, typed keys would be echoed; Alt+D would clear the screen.
    Feed("keep me");
    const std::string before = ScreenRow(1);
    for (QWidget* target : {static_cast<QWidget*>(form), static_cast<QWidget*>(form->Memo1)}) {
        Click(target, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        Click(target, Qt::Key_F5);
        Click(target, Qt::Key_D, Qt::AltModifier, QStringLiteral("d"));
        Click(target, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    }
    EXPECT_EQ(ScreenRow(1), before);
    EXPECT_EQ(LastKey, 0);

    // Connected, neither keys nor the wheel reach the device.
    TPtyLink link;
    ASSERT_TRUE(link.Connect());
    for (QWidget* target : {static_cast<QWidget*>(form), static_cast<QWidget*>(form->Memo1)}) {
        Click(target, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
        Click(target, Qt::Key_Up);
        Click(target, Qt::Key_F1);
    }
    Wheel(form, 120);
    Wheel(form->Memo1->viewport(), -120);
    EXPECT_EQ(link.Received(), "");
    EXPECT_TRUE(form->CopyViewOpen());

    // Closed again, the same keys and wheel go out: the checks above could see them.
    form->CloseCopyView();
    Click(form, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
    Wheel(form, 120);
    EXPECT_EQ(link.Received(), "q\x1b[A");

    QApplication::sendEvent(form, &menuEvent);
    EXPECT_TRUE(form->PopupMenu1->isVisible());
    form->PopupMenu1->hide();
}

TEST_F(FormUtilitiesTest, ReleasingEnterOrEscapeClosesTheView)
{
    struct Case {
        const char* name;
        int key;
        bool toMemo;
    };
    const Case cases[] = {
        {"ENTER in the view", Qt::Key_Return, true},
        {"ESC in the view", Qt::Key_Escape, true},
        {"ESC on the form", Qt::Key_Escape, false},
        {"keypad ENTER on the form", Qt::Key_Enter, false},
    };
    for (const Case& c : cases) {
        form->MenuItem3->trigger();
        ASSERT_TRUE(form->CopyViewOpen()) << c.name;
        QWidget* target = c.toMemo ? static_cast<QWidget*>(form->Memo1) : static_cast<QWidget*>(form);
        Press(target, c.key);
        EXPECT_TRUE(form->CopyViewOpen()) << c.name << ": a press alone does not close";
        Release(target, c.key);
        EXPECT_FALSE(form->CopyViewOpen()) << c.name;
        EXPECT_FALSE(form->Memo1->isVisibleTo(form)) << c.name;
        EXPECT_FALSE(form->Memo1->isEnabled()) << c.name;
        EXPECT_EQ(form->Memo1->size(), QSize(94, 90)) << c.name;
        EXPECT_TRUE(form->Memo1->toPlainText().isEmpty()) << c.name;
        EXPECT_TRUE(form->PopupMenuAttached) << c.name;
    }
    // Other releases leave it open.
    form->MenuItem3->trigger();
    Click(form->Memo1, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    Click(form, Qt::Key_Z, Qt::AltModifier, QStringLiteral("z"));
    EXPECT_TRUE(form->CopyViewOpen());
}

TEST_F(FormUtilitiesTest, PasteStartsFromTheClipboardOrAFileOnce)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("ab  \r\ncd\n"));
    form->MenuItem4A1->trigger();
    EXPECT_EQ(PastePos, 1);
    EXPECT_EQ(PasteBuffer, "ab\rcd\r");
    EXPECT_EQ(PasteLen, 6);

    // A second request while one runs is ignored, by menu, by file and by Alt+P.
    QGuiApplication::clipboard()->setText(QStringLiteral("other"));
    const std::string file = dir + "/lines.txt";
    std::ofstream(file, std::ios::binary) << "10 PRINT\r20 GOTO 10";
    openAnswer = QString::fromStdString(file);
    form->MenuItem4A1->trigger();
    form->MenuItem4A2->trigger();
    Click(form, Qt::Key_P, Qt::AltModifier, QStringLiteral("p"));
    EXPECT_EQ(PasteBuffer, "ab\rcd\r");
    EXPECT_TRUE(openFolders.empty()) << "no dialog while a paste runs";

    // Alt+Z cancels; the file then pastes, its last line ended with CR.
    Click(form, Qt::Key_Z, Qt::AltModifier, QStringLiteral("z"));
    EXPECT_EQ(PastePos, 0);
    EXPECT_EQ(PasteBuffer, "");
    form->MenuItem4A2->trigger();
    ASSERT_EQ(openFolders.size(), 1u);
    EXPECT_EQ(openFolders[0], form->DialogFolder);
    EXPECT_EQ(PasteBuffer, "10 PRINT\r20 GOTO 10\r");
    EXPECT_EQ(PastePos, 1);

    // "CANCEL paste", then a cancelled dialog and an empty clipboard start nothing.
    form->MenuItem4B->trigger();
    EXPECT_EQ(PastePos, 0);
    openAnswer.clear();
    form->MenuItem4A2->trigger();
    QGuiApplication::clipboard()->setText(QStringLiteral("   "));
    form->MenuItem4A1->trigger();
    EXPECT_EQ(PastePos, 0);

    // Alt+P takes the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("xy\n"));
    Click(form, Qt::Key_P, Qt::AltModifier, QStringLiteral("p"));
    EXPECT_EQ(PasteBuffer, "xy\r");
    EXPECT_EQ(PastePos, 1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(FormUtilitiesTest, PasteFromTheMenuReachesTheDeviceThroughTimer3)
{
    TPtyLink link;
    ASSERT_TRUE(link.Connect());
    QGuiApplication::clipboard()->setText(QStringLiteral("ab  \r\ncd\n"));
    form->MenuItem4A1->trigger();
    ASSERT_EQ(PastePos, 1);
    std::string sent;
    RunUntil([&] {
        sent += link.Received(1);
        return PastePos == 0;
    }, 4000);
    sent += link.Received();
    EXPECT_EQ(PastePos, 0);
    EXPECT_EQ(sent, "ab\rcd\r");
    EXPECT_GT(PasteTook, 0);
    RunUntil([] { return form->Timer3.interval() == 300; }, 1000);
    EXPECT_EQ(form->Timer3.interval(), 300);
}

TEST_F(FormUtilitiesTest, LogThroughTheMenuAndAltL)
{
    const std::string path = dir + "/screen.log";
    std::ofstream(path) << "old content";

    saveAnswer.clear();
    form->MenuItem2A->trigger();
    EXPECT_FALSE(TerminalLog.active) << "a cancelled dialog starts nothing";

    saveAnswer = QString::fromStdString(path);
    form->MenuItem2A->trigger();
    ASSERT_TRUE(TerminalLog.active);
    EXPECT_EQ(TerminalLog.fileName, path);
    form->PopupMenu1Popup();
    EXPECT_FALSE(form->MenuItem2A->isVisible());
    EXPECT_TRUE(form->MenuItem2B->isVisible());

    Feed("AB\x1b[1mC\r\n");
    form->MenuItem2B->trigger();
    EXPECT_FALSE(TerminalLog.active);
    EXPECT_EQ(ReadFile(path), "ABC\r\n");
    Feed("not logged\r\n");

    // Alt+L reopens the same file for appending, and closes it again.
    Click(form, Qt::Key_L, Qt::AltModifier, QStringLiteral("l"));
    ASSERT_TRUE(TerminalLog.active);
    Feed("more\r");
    Click(form, Qt::Key_L, Qt::AltModifier, QStringLiteral("l"));
    EXPECT_FALSE(TerminalLog.active);
    EXPECT_EQ(ReadFile(path), "ABC\r\nmore\r");
    EXPECT_TRUE(messages.empty());
}

TEST_F(FormUtilitiesTest, VolumeHotkeysStepAndShowTheOverlay)
{
    BellVolume = 50;
    BellCount = 10;
    Click(form, Qt::Key_Period, Qt::AltModifier, QStringLiteral("."));
    EXPECT_EQ(BellVolume.load(), 55);
    EXPECT_EQ(BellCount.load(), 1);
    EXPECT_TRUE(form->Panel2->isVisible());
    EXPECT_EQ(form->Label9->text(), QStringLiteral("BELL volume:\n") + QString(11, u'|') + QString(9, u'-'));

    BellCount = 0;
    for (int i = 0; i < 3; ++i)
        Click(form, Qt::Key_Comma, Qt::AltModifier, QStringLiteral(","));
    EXPECT_EQ(BellVolume.load(), 40);
    EXPECT_EQ(BellCount.load(), 1);
    EXPECT_EQ(form->Label9->text(), QStringLiteral("BELL volume:\n") + QString(8, u'|') + QString(12, u'-'));
    // Nothing of the chord reached the screen.
    EXPECT_EQ(ScreenRow(1), std::string(80, ' '));

    // The overlay counts down on Timer1 and goes.
    form->Panel2Tag = 30;
    RunUntil([] { return !form->Panel2->isVisible(); }, 1000);
    EXPECT_FALSE(form->Panel2->isVisible());
}

TEST_F(FormUtilitiesTest, DiagnosticsMenuSetsTheModeAndWritesNothing)
{
    char* buf = nullptr;
    size_t size = 0;
    FILE* saved = DiagnosticsOut;
    DiagnosticsOut = open_memstream(&buf, &size);

    form->MenuItem9B->trigger();
    EXPECT_EQ(DiagnosticsMode, 1);
    EXPECT_TRUE(form->MenuItem9B->isChecked());
    form->MenuItem9C->trigger();
    EXPECT_EQ(DiagnosticsMode, 2);
    EXPECT_TRUE(form->MenuItem9C->isChecked());
    EXPECT_FALSE(form->MenuItem9B->isChecked());
    form->MenuItem9MultiClick(form->MenuItem6A); // not one of the three
    EXPECT_EQ(DiagnosticsMode, 2);
    fflush(DiagnosticsOut);
    EXPECT_EQ(size, 0u);

    Feed("\x1b[10;5H");
    fflush(DiagnosticsOut);
    EXPECT_EQ(std::string(buf, size), "PASS: <ESC>[10;5H\n");
    form->MenuItem9A->trigger();
    EXPECT_EQ(DiagnosticsMode, 0);

    fclose(DiagnosticsOut);
    DiagnosticsOut = saved;
    free(buf);
}

} // namespace
