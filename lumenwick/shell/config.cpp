#include "shell/config.h"

#include "graphics/palette.h"
#include "serial/serial.h"
#include "shell/dialogs.h"
#include "shell/numbers.h"
#include "utilities/bell.h"
#include "vt/screen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QSaveFile>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

QString ConfigPath;
int DimModeChecked = 0;

// Limits for the remembered font and cell size. A cell of 96 x 180 pixels already makes
// layers of 7680 x 4320, an 8K screen; anything beyond, zero or negative is not a size
// this terminal could have saved, so the defaults stay.
static const int MaxFontPoints = 300;
static const int MaxCellWidth = 96;
static const int MaxCellHeight = 180;

QString ComputeConfigPath()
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

namespace {

// Reads the file the way the terminal always has: whole text lines, and numbers that
// skip blanks and line ends, must be one integer word and end their line.
struct TConfigReader {
    QByteArray data;
    qsizetype pos = 0;

    std::string TextLine()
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

    static bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    bool Number(int& value)
    {
        while (pos < data.size() && Blank(data[pos]))
            ++pos;
        if (pos >= data.size()) {
            value = 0;
            return true;
        }
        std::string word;
        while (pos < data.size() && !Blank(data[pos]))
            word += data[pos++];
        while (pos < data.size() && data[pos] != '\n')
            ++pos;
        if (pos < data.size())
            ++pos;
        int32_t v;
        if (!ParseDecimalInt32(word, v))
            return false;
        value = v;
        return true;
    }
};

void ApplyFontColour(int v)
{
    if (v >= 1 && v <= 7) {
        FontColourChecked = v;
        DefaultForeground = v;
    } else if (v == 8) {
        FontColourChecked = 8;
        DefaultForeground = 7;
        SwapBlackWhite = true;
    } else {
        DefaultForeground = 7;
    }
    TextAttributes.Foreground = DefaultForeground;
}

} // namespace

void LoadConfig()
{
    QFile file(ConfigPath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    TConfigReader in;
    in.data = file.readAll();
    file.close();

    int v;
    if (in.TextLine() == "v3") {
        LastPort = in.TextLine();
        if (!in.Number(v))
            return;
        LastBaud = v;
        ScreenFont.setFamily(QString::fromStdString(in.TextLine()));
        // The marker sizes itself round its font, so until lines 5 to 7 say otherwise the
        // cell is the one the remembered family gives at the default size.
        CellSize = MeasureCell(ScreenFont);
        int points, width, height;
        if (!in.Number(points))
            return;
        if (!in.Number(width))
            return;
        if (!in.Number(height))
            return;
        if (points >= 1 && points <= MaxFontPoints && width >= 1 && width <= MaxCellWidth && height >= 1 &&
            height <= MaxCellHeight) {
            ScreenFont.setPointSize(points);
            CellSize.width = width;
            CellSize.height = height;
        }
        if (!in.Number(v))
            return;
        ApplyFontColour(v);
        if (!in.Number(v))
            return;
        if (v >= 0 && v <= 2) {
            DimModeChecked = v;
            DimMode = v;
        } else {
            DimMode = 0;
        }
    }
    if (!in.Number(v))
        return;
    BellVolume = uint8_t(v < 0 ? 0 : v > 100 ? 100 : v);
}

void SaveConfig()
{
    const QString dir = QFileInfo(ConfigPath).absolutePath();
    if (!QDir().mkpath(dir)) {
        ShowMessage("\r      Failed to create config directory      \r");
        return;
    }
    int points = ScreenFont.pointSize();
    if (points <= 0)
        points = QFontInfo(ScreenFont).pointSize();
    QByteArray text = "v3\n";
    text += QByteArray::fromStdString(LastPort) + '\n';
    text += QByteArray::number(LastBaud) + '\n';
    text += ScreenFont.family().toUtf8() + '\n';
    text += QByteArray::number(points) + '\n';
    text += QByteArray::number(CellSize.width) + '\n';
    text += QByteArray::number(CellSize.height) + '\n';
    text += QByteArray::number(SwapBlackWhite ? 8 : DefaultForeground) + '\n';
    text += QByteArray::number(DimMode) + '\n';
    text += QByteArray::number(int(BellVolume)) + '\n';

    // The new file is written beside the old one and renamed over it, so a full disk or
    // a read-only directory leaves the previous settings whole.
    // Unbuffered, so that a full disk shows in the write itself: a buffered write fails only
    // at the commit's flush, which the commit does not check, and an empty file replaces the
    // good one. The sync catches file systems that report it only when the data goes out.
    QSaveFile file(ConfigPath);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(text) == text.size();
    if (written && fsync(file.handle()) != 0 && errno != EINVAL)
        written = false;
    if (!written || !file.commit()) {
        file.cancelWriting();
        ShowMessage("\r      Failed to write to config file      \r");
    }
}
