// Arbitrary settings files through loadSettings, as start-up reads them: the input is
// written to a file and loaded over the defaults, then applied to a screen, a bell and a
// link as the window applies them. Whatever the file holds, the settings stay in the ranges
// the window and the layers are built from, and what was applied, saved as the window saves
// it at exit and loaded again gives the same settings.
#include "serial/seriallink.h"
#include "shell/settings.h"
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

namespace {

QTemporaryDir* work;
QString fuzzedPath, savedPath;

// A text line loses one CR before its line feed, so that a file edited with CR LF line ends
// still loads; a value that itself ends in CR therefore comes back without it.
std::string trimCr(std::string s)
{
    while (!s.empty() && s.back() == '\r')
        s.pop_back();
    return s;
}

QString trimCr(QString s)
{
    while (s.endsWith(QLatin1Char('\r')))
        s.chop(1);
    return s;
}

struct Loaded {
    Settings read; // as the file gave them
    std::string port;
    int32_t baud;
    int fontColour, defaultForeground, foreground;
    bool swapped;
    int dimMode, bellVolume;

    bool operator==(const Loaded& o) const
    {
        return trimCr(port) == trimCr(o.port) && baud == o.baud &&
               trimCr(read.font.family()) == trimCr(o.read.font.family()) && read.cell == o.read.cell &&
               fontColour == o.fontColour && defaultForeground == o.defaultForeground &&
               foreground == o.foreground && swapped == o.swapped && dimMode == o.dimMode &&
               bellVolume == o.bellVolume;
    }
};

// Start-up: the file over the defaults, then handed to the parts that use it.
Loaded load(const QString& path)
{
    Loaded l;
    loadSettings(path, l.read);
    SerialLink link;
    link.setLast(l.read.lastPort, l.read.lastBaud);
    Screen screen;
    screen.restoreFontColour(l.read.fontColour);
    screen.setDimMode(l.read.dimMode);
    Bell bell;
    bell.setVolume(l.read.bellVolume);

    l.port = link.lastPort();
    l.baud = link.lastBaud();
    l.fontColour = screen.fontColour();
    l.defaultForeground = screen.defaultForeground();
    l.foreground = screen.attributes().foreground;
    l.swapped = screen.blackWhiteSwapped();
    l.dimMode = int(screen.dimMode());
    l.bellVolume = bell.volume();
    return l;
}

// Exit: what the parts hold goes back into the file.
void save(const QString& path, const Loaded& l)
{
    Settings s;
    s.lastPort = l.port;
    s.lastBaud = l.baud;
    s.font = l.read.font;
    s.cell = l.read.cell;
    s.fontColour = l.fontColour;
    s.dimMode = DimMode(l.dimMode);
    s.bellVolume = l.bellVolume;
    // Saving into a fresh temporary directory must never fail.
    if (saveSettings(path, s) != SaveResult::Saved)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QGuiApplication(*argc, *argv);
    // Memory-backed when possible: every run writes and syncs two files.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/config-fuzz-XXXXXX")
                                                                    : QDir::tempPath() + "/config-fuzz-XXXXXX";
    work = new QTemporaryDir(base);
    if (!work->isValid())
        abort();
    atexit([] { delete work; });
    fuzzedPath = work->filePath(QStringLiteral("fuzzed/Lumenwick.cfg"));
    savedPath = work->filePath(QStringLiteral("saved/Lumenwick.cfg"));
    QDir().mkpath(work->filePath(QStringLiteral("fuzzed")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile f(fuzzedPath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            abort();
    }
    const Loaded first = load(fuzzedPath);

    // The layers are 80 x 24 cells of this size; the window cannot be built otherwise.
    const QSize cell = first.read.cell;
    if (cell.width() < 1 || cell.width() > 96 || cell.height() < 1 || cell.height() > 180)
        abort();
    const int points = first.read.font.pointSize();
    if (points != -1 && (points < 1 || points > 300))
        abort();
    if (first.fontColour < 1 || first.fontColour > 8 || first.defaultForeground < 1 || first.defaultForeground > 7 ||
        first.foreground != first.defaultForeground || first.swapped != (first.fontColour == 8))
        abort();
    if (first.dimMode < 0 || first.dimMode > 2)
        abort();
    if (first.bellVolume < 0 || first.bellVolume > 100)
        abort();

    // Whatever was taken from the file survives a save and a load.
    save(savedPath, first);
    const Loaded second = load(savedPath);
    if (!(second == first))
        abort();
    return 0;
}
