/*
 * Finds a start folder by trying candidates in order, the one remembered in m_last first, and
 * checks them on disk at each call; home, the last resort, is returned unchecked.
 */
#include "shell/filefolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString FileFolders::firstFolder()
{
    // The system may name a documents folder that was never created.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString FileFolders::startIn(Dialog dialog) const
{
    const QString& last = m_last[size_t(dialog)];
    // A folder removed since is no start.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return firstFolder();
}

// Unlike startIn(Received), this tries the downloads folder before documents.
QString FileFolders::receiveFolder() const
{
    const QString& last = m_last[size_t(Received)];
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return firstFolder();
}

void FileFolders::used(Dialog dialog, const QString& chosenFile)
{
    // A cancelled dialog's empty result keeps the old folder.
    if (!chosenFile.isEmpty())
        m_last[size_t(dialog)] = QFileInfo(chosenFile).absolutePath();
}
