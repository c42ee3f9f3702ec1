/*
 * Names a screen picture after its time and writes it as a PNG through a temporary file that takes
 * the target's place at commit.
 */
#include "shell/picture.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

QString pictureFileName(const QDateTime& at)
{
    return QStringLiteral("lumenwick-") + at.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".png");
}

bool savePicture(const QImage& picture, const QString& path, QString& reason)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        reason = file.errorString();
        return false;
    }
    if (!picture.save(&file, "PNG")) {
        // An encoder can fail without any error on the file, and then errorString would explain
        // nothing.
        reason = file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("the picture could not be encoded");
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        reason = file.errorString();
        return false;
    }
    return true;
}
