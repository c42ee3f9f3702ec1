// Arbitrary configuration files through LoadConfig, as start-up reads them: the input is
// written to the file at ConfigPath and loaded over the defaults. Whatever the file holds,
// the settings stay in the ranges the window and the layers are built from, and what was
// loaded, saved and loaded again gives the same settings.
#include "graphics/palette.h"
#include "serial/serial.h"
#include "shell/config.h"
#include "shell/dialogs.h"
#include "shell/terminal.h"
#include "utilities/bell.h"
#include "vt/screen.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <string>

// The font library keeps its caches until exit, and the application is never torn down.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

static QTemporaryDir* Work;
static QString FuzzedPath, SavedPath;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QGuiApplication(*argc, *argv);
    // Memory-backed when possible: every run writes and syncs two files.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/config-fuzz-XXXXXX")
                                                                    : QDir::tempPath() + "/config-fuzz-XXXXXX";
    Work = new QTemporaryDir(base);
    if (!Work->isValid())
        abort();
    atexit([] { delete Work; });
    FuzzedPath = Work->filePath(QStringLiteral("fuzzed/Lumenwick.cfg"));
    SavedPath = Work->filePath(QStringLiteral("saved/Lumenwick.cfg"));
    QDir().mkpath(Work->filePath(QStringLiteral("fuzzed")));
    // Saving into a fresh temporary directory must never fail.
    TDialogAnswers answers;
    answers.message = [](const std::string&) { abort(); };
    SetDialogAnswers(answers);
    return 0;
}

// A text line loses one CR before its line feed, so that a file edited with CR LF line ends
// still loads; a value that itself ends in CR therefore comes back without it.
static std::string TrimCr(std::string s)
{
    while (!s.empty() && s.back() == '\r')
        s.pop_back();
    return s;
}

static QString TrimCr(QString s)
{
    while (s.endsWith(QLatin1Char('\r')))
        s.chop(1);
    return s;
}

struct TLoaded {
    std::string port;
    int32_t baud;
    QString family;
    TCellSize cell;
    int fontChecked, defaultForeground, foreground;
    bool swap;
    int dim, dimChecked, bell;
    bool operator==(const TLoaded& o) const
    {
        return TrimCr(port) == TrimCr(o.port) && baud == o.baud && TrimCr(family) == TrimCr(o.family) &&
               cell.width == o.cell.width && cell.height == o.cell.height && fontChecked == o.fontChecked &&
               defaultForeground == o.defaultForeground && foreground == o.foreground && swap == o.swap &&
               dim == o.dim && dimChecked == o.dimChecked && bell == o.bell;
    }
};

static TLoaded Load(const QString& path)
{
    ResetProgramState();
    ScreenFont = DefaultScreenFont();
    CellSize = MeasureCell(ScreenFont);
    ConfigPath = path;
    LoadConfig();
    return {LastPort,         LastBaud,          ScreenFont.family(),      CellSize, FontColourChecked,
            DefaultForeground, TextAttributes.Foreground, SwapBlackWhite, DimMode,  DimModeChecked,
            int(BellVolume)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile f(FuzzedPath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            abort();
    }
    const TLoaded first = Load(FuzzedPath);

    // The layers are 80 x 24 cells of this size; the window cannot be built otherwise.
    if (first.cell.width < 1 || first.cell.width > 96 || first.cell.height < 1 || first.cell.height > 180)
        abort();
    const int points = ScreenFont.pointSize();
    if (points != -1 && (points < 1 || points > 300))
        abort();
    if (first.fontChecked < 1 || first.fontChecked > 8 || first.defaultForeground < 1 ||
        first.defaultForeground > 7 || first.foreground != first.defaultForeground)
        abort();
    if (first.dim < 0 || first.dim > 2 || first.dimChecked < 0 || first.dimChecked > 2)
        abort();
    if (first.bell < 0 || first.bell > 100)
        abort();

    // Whatever was taken from the file survives a save and a load.
    ConfigPath = SavedPath;
    SaveConfig();
    const TLoaded second = Load(SavedPath);
    if (!(second == first))
        abort();
    return 0;
}
