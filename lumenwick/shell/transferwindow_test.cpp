// The transfer entries as a user reaches them: "send file..." asks for the file and the
// protocol through the dialog seam, the progress window follows the transfer with its
// figures and the status line its percentage, and the board's own ZMODEM start is a
// question whose answer takes the file into the folder offered.
#include "serial/testservers.h"
#include "session/terminalsession.h"
#include "shell/contextmenu.h"
#include "shell/mainwindow.h"
#include "shell/menucommands.h"
#include "shell/statusline.h"
#include "shell/testsupport.h"
#include "shell/transferwindow.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

std::string readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// The board: a shell behind socat's pseudo-terminal, in a folder of its own.
struct FolderBoard : ShellBoard {
    QTemporaryDir dir;
    bool start() { return ShellBoard::start(dir.path().toStdString()); }
};

TEST(TransferInTheWindow, SendFileAsksForTheFileAndProtocolAndShowsProgress)
{
    ScratchConfig config;
    MessageRecorder boxes;
    QTemporaryDir here;
    const QString file = here.path() + QStringLiteral("/firmware.bin");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300000, 'f'));
    }
    QStringList offered;
    boxes.answers.openFile = [&](const QString&, const QString&) { return file; };
    boxes.answers.choice = [&](const QString&, const QString&, const QStringList& items, int& index) {
        offered = items;
        index = 3; // YMODEM
        return true;
    };
    boxes.install();
    FolderBoard board;
    ASSERT_TRUE(board.start());
    auto window = makeTestWindow();
    window->resume();
    ASSERT_TRUE(window->session().connectTo(board.line + ":115200"));
    window->session().typeKeyText("rb -b\r");
    window->contextMenu().sendFileAction->trigger();
    EXPECT_EQ(offered, (QStringList{"XMODEM (checksum)", "XMODEM-CRC", "XMODEM-1K", "YMODEM", "ZMODEM"}));
    TransferWindow* progress = window->findChild<TransferWindow*>();
    ASSERT_NE(progress, nullptr);
    // While it runs: the window's figures and the status line's percentage.
    bool sawProgress = false;
    std::string status;
    runUntil([&] {
        window->showFrame();
        if (progress->isVisible() && progress->bytesText().endsWith(QStringLiteral(" of 300,000")) &&
            !progress->bytesText().startsWith(QStringLiteral("0 "))) {
            sawProgress = true;
            status = window->statusLine().switchesLabel->text().toStdString();
        }
        return !boxes.texts.empty();
    }, 30000);
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(status.rfind("YMODEM ", 0), 0u) << status;
    EXPECT_NE(status.find('%'), std::string::npos) << status;
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].rfind("\r      Sent firmware.bin: 300,000 bytes in ", 0), 0u) << boxes.texts[0];
    EXPECT_FALSE(progress->isVisible()) << "it goes when the transfer ends";
    EXPECT_EQ(readFile(board.dir.path() + QStringLiteral("/firmware.bin")), std::string(300000, 'f'));
    EXPECT_EQ(window->statusLine().switchesLabel->text().toStdString(), "");
}

TEST(TransferInTheWindow, TheBoardsZmodemSendIsAQuestionAndGoesIntoTheFolder)
{
    ScratchConfig config;
    MessageRecorder boxes;
    // A home of the test's own, without a downloads or documents folder: the file goes home.
    ScratchFolderVariable home("HOME");
    QString asked;
    boxes.answers.question = [&](const QString& text, const QString& yes) {
        asked = text + QStringLiteral("|") + yes;
        return true;
    };
    boxes.install();
    FolderBoard board;
    ASSERT_TRUE(board.start());
    {
        QFile f(board.dir.path() + QStringLiteral("/log.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a board's log\n");
    }
    auto window = makeTestWindow();
    window->resume();
    ASSERT_TRUE(window->session().connectTo(board.line + ":115200"));
    window->session().typeKeyText("sz -b log.txt\r");
    ASSERT_TRUE(runUntil([&] { return !boxes.texts.empty(); }, 20000));
    EXPECT_TRUE(asked.startsWith(QStringLiteral("\r      The board is sending a file (ZMODEM).      \r\r      Receive it into ")))
        << asked.toStdString();
    EXPECT_TRUE(asked.endsWith(QStringLiteral("?      \r|receive"))) << asked.toStdString();
    EXPECT_EQ(boxes.texts[0].rfind("\r      Received log.txt: 14 bytes in ", 0), 0u) << boxes.texts[0];
    EXPECT_TRUE(asked.contains(home.dir.path())) << asked.toStdString();
    EXPECT_EQ(readFile(home.dir.path() + QStringLiteral("/log.txt")), "a board's log\n");
}

// XMODEM names no file: the user does, and a file of that name is replaced only when the
// user says so.
TEST(TransferInTheWindow, AnXmodemFileIsReplacedOnlyWhenTheUserSaysSo)
{
    ScratchConfig config;
    MessageRecorder boxes;
    QTemporaryDir here;
    const QString existing = here.path() + QStringLiteral("/image.bin");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    QString asked;
    boxes.answers.choice = [](const QString&, const QString&, const QStringList&, int& index) {
        index = 1; // XMODEM-CRC
        return true;
    };
    boxes.answers.saveFile = [&](const QString&) { return existing; };
    boxes.answers.question = [&](const QString& text, const QString& yes) {
        asked = text + QStringLiteral("|") + yes;
        return false;
    };
    boxes.install();
    FolderBoard board;
    ASSERT_TRUE(board.start());
    auto window = makeTestWindow();
    ASSERT_TRUE(window->session().connectTo(board.line + ":115200"));
    window->contextMenu().receiveFileAction->trigger();
    EXPECT_EQ(asked, QStringLiteral("\r      image.bin exists already.      \r      Replace it with the received file?      \r|replace"));
    EXPECT_FALSE(window->session().transferBusy());
    EXPECT_FALSE(window->session().transfers().running());
    EXPECT_EQ(readFile(existing), "keep me");
}

} // namespace
