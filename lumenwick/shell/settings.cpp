#include "shell/settings.h"

#include "common/decimal.h"
#include "render/screenfont.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace {

// Limits for the remembered font and cell size. A cell of 96 x 180 pixels already makes
// layers of 7680 x 4320, an 8K screen; anything beyond, zero or negative is not a size
// this terminal could have saved, so the defaults stay.
constexpr int MaxFontPoints = 300;
constexpr int MaxCellWidth = 96;
constexpr int MaxCellHeight = 180;

// Reads the file the way the terminal always has: whole text lines, and numbers that
// skip blanks and line ends, must be one integer word and end their line.
struct SettingsReader {
    QByteArray data;
    qsizetype pos = 0;

    std::string textLine()
    {
        std::string line;
        while (pos < data.size() && data[pos] != '\n')
            line += data[pos++];
        if (pos < data.size())
            ++pos;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }

    static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    bool number(int& value)
    {
        while (pos < data.size() && blank(data[pos]))
            ++pos;
        if (pos >= data.size()) {
            value = 0;
            return true;
        }
        std::string word;
        while (pos < data.size() && !blank(data[pos]))
            word += data[pos++];
        while (pos < data.size() && data[pos] != '\n')
            ++pos;
        if (pos < data.size())
            ++pos;
        int32_t v;
        if (!parseDecimalInt32(word, v))
            return false;
        value = v;
        return true;
    }
};

} // namespace

Settings::Settings() : font(defaultScreenFont()), cell(measureCell(font)) {}

QString settingsPath()
{
    QString dir;
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) {
        dir = QString::fromLocal8Bit(xdg);
        if (!dir.endsWith('/'))
            dir += '/';
    } else {
        const char* home = getenv("HOME");
        dir = QString::fromLocal8Bit(home ? home : "");
        if (!dir.endsWith('/'))
            dir += '/';
        dir += QStringLiteral(".config/");
    }
    return dir + QStringLiteral("Lumenwick.cfg");
}

void loadSettings(const QString& path, Settings& s)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    SettingsReader in;
    in.data = file.readAll();
    file.close();

    int v;
    if (in.textLine() == "v3") {
        s.lastPort = in.textLine();
        if (!in.number(v))
            return;
        s.lastBaud = v;
        s.font.setFamily(QString::fromStdString(in.textLine()));
        // Until lines 5 to 7 say otherwise the cell is the one the remembered family gives
        // at the default size.
        s.cell = measureCell(s.font);
        int points, width, height;
        if (!in.number(points) || !in.number(width) || !in.number(height))
            return;
        if (points >= 1 && points <= MaxFontPoints && width >= 1 && width <= MaxCellWidth && height >= 1 &&
            height <= MaxCellHeight) {
            s.font.setPointSize(points);
            s.cell = QSize(width, height);
        }
        if (!in.number(v))
            return;
        s.fontColour = v;
        if (!in.number(v))
            return;
        s.dimMode = v >= 0 && v <= 2 ? DimMode(v) : DimMode::Enabled;
    }
    if (!in.number(v))
        return;
    s.bellVolume = v < 0 ? 0 : v > 100 ? 100 : v;
}

bool replaceFile(const QString& path, const QByteArray& content)
{
    // Unbuffered, so that a full disk shows in the write itself: a buffered write fails only
    // at the commit's flush, which the commit does not check, and an empty file replaces the
    // good one. The sync catches file systems that report it only when the data goes out.
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(content) == content.size();
    if (written && fsync(file.handle()) != 0 && errno != EINVAL)
        written = false;
    if (!written || !file.commit()) {
        file.cancelWriting();
        return false;
    }
    return true;
}

SaveResult saveSettings(const QString& path, const Settings& s)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        return SaveResult::NoDirectory;
    int points = s.font.pointSize();
    if (points <= 0)
        points = QFontInfo(s.font).pointSize();
    QByteArray text = "v3\n";
    text += QByteArray::fromStdString(s.lastPort) + '\n';
    text += QByteArray::number(s.lastBaud) + '\n';
    text += s.font.family().toUtf8() + '\n';
    text += QByteArray::number(points) + '\n';
    text += QByteArray::number(s.cell.width()) + '\n';
    text += QByteArray::number(s.cell.height()) + '\n';
    text += QByteArray::number(s.fontColour) + '\n';
    text += QByteArray::number(int(s.dimMode)) + '\n';
    text += QByteArray::number(s.bellVolume) + '\n';

    if (!replaceFile(path, text))
        return SaveResult::WriteFailed;
    return SaveResult::Saved;
}
