#pragma once
#include <QDateTime>
#include <QImage>
#include <QString>

// The screen as a picture file: its default name, and the saving.

// "lumenwick-20261215-143000.png" for that moment.
QString pictureFileName(const QDateTime& at);
// Writes the picture as a PNG, replacing the file only once the whole picture is written;
// false with the system's reason when it could not.
bool savePicture(const QImage& picture, const QString& path, QString& reason);
