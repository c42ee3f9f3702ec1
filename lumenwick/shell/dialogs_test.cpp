// Where the file dialogs start.
#include "shell/dialogs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

TEST(DialogStartFolder, TheProgramsFolderOnlyWhereTheUserKeepsItAndMayWrite)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString home = QDir::homePath() + '/';
    const QString own = scratch.path() + "/build/lumenwick";
    ASSERT_TRUE(QDir().mkpath(own));
    struct Case {
        const char* what;
        QString executable;
        QString folder;
    } cases[] = {
        {"a build tree", own + "/Lumenwick", own + '/'},
        {"installed by the package", "/usr/bin/Lumenwick", home},
        {"installed under /usr/local", "/usr/local/bin/Lumenwick", home},
        {"in /opt", "/opt/lumenwick/bin/Lumenwick", home},
        {"installed into a prefix of the user's own", scratch.path() + "/.local/bin/Lumenwick", home},
        {"a package unpacked into a scratch root", scratch.path() + "/root/usr/bin/Lumenwick", home},
    };
    for (const Case& c : cases)
        EXPECT_EQ(startFolder(c.executable), c.folder) << c.what;

    // A folder the user may not write to, as an unprivileged user sees it (root writes
    // anywhere, so this case only tells something when not root).
    if (geteuid() != 0) {
        const QString locked = scratch.path() + "/locked";
        ASSERT_TRUE(QDir().mkpath(locked));
        ASSERT_EQ(chmod(QFile::encodeName(locked).constData(), 0555), 0);
        EXPECT_EQ(startFolder(locked + "/Lumenwick"), home) << "a folder the user may not write to";
        chmod(QFile::encodeName(locked).constData(), 0755);
    }
}
