// Where the file dialogs start.
#include "shell/filefolders.h"

#include "shell/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

namespace {

TEST(DialogStartFolder, DocumentsFirstThenWhereEachDialogWasLastUsed)
{
    ScratchFolderVariable home("HOME");
    ASSERT_TRUE(home.dir.isValid());
    FileFolders folders;
    const QString program = QCoreApplication::applicationDirPath();

    // No documents folder: home, for every dialog.
    for (int d = 0; d < FileFolders::DialogCount; ++d) {
        EXPECT_EQ(folders.startIn(FileFolders::Dialog(d)), home.path()) << d;
        EXPECT_NE(folders.startIn(FileFolders::Dialog(d)), program) << "never the program's own folder";
    }
    // With one: there.
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    const QString documents = home.path() + "/Documents";
    EXPECT_EQ(folders.startIn(FileFolders::Log), documents);

    // Each dialog remembers its own folder; the others keep theirs.
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("logs/board")));
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("firmware")));
    folders.used(FileFolders::Log, home.path() + "/logs/board/today.log");
    folders.used(FileFolders::PasteFile, home.path() + "/firmware/script.txt");
    EXPECT_EQ(folders.startIn(FileFolders::Log), home.path() + "/logs/board");
    EXPECT_EQ(folders.startIn(FileFolders::PasteFile), home.path() + "/firmware");
    EXPECT_EQ(folders.startIn(FileFolders::Picture), documents);
    // A cancelled dialog changes nothing.
    folders.used(FileFolders::Log, QString());
    EXPECT_EQ(folders.startIn(FileFolders::Log), home.path() + "/logs/board");

    // A folder removed since: back to the first one.
    ASSERT_TRUE(QDir(home.path() + "/firmware").removeRecursively());
    EXPECT_EQ(folders.startIn(FileFolders::PasteFile), documents);
}

} // namespace
