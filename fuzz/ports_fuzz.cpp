// Arbitrary port files through loadPortSettings, as start-up reads them: whatever the file
// holds, every switch comes out in its range (a known line end and log form, a break the
// prompt could have set), and what was read, saved and read again is the same.
#include "shell/portsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir* work;
QString fuzzedPath, savedPath;

bool inRange(const PortPreferences& p)
{
    return (p.enter == LineEnd::Cr || p.enter == LineEnd::Lf || p.enter == LineEnd::CrLf) &&
           (p.log == LogForm::Shown || p.log == LogForm::Timed || p.log == LogForm::Raw) && p.breakMs >= 0 &&
           p.breakMs <= MaxBreakMs;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/ports-fuzz-XXXXXX")
                                                                    : QDir::tempPath() + "/ports-fuzz-XXXXXX";
    work = new QTemporaryDir(base);
    if (!work->isValid())
        abort();
    atexit([] { delete work; });
    fuzzedPath = work->filePath(QStringLiteral("fuzzed.cfg"));
    savedPath = work->filePath(QStringLiteral("saved.cfg"));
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
    const PortPreferenceMap read = loadPortSettings(fuzzedPath);
    for (const auto& [port, p] : read) {
        if (!inRange(p))
            abort();
        if (p == PortPreferences())
            abort(); // a port at the defaults keeps no block
    }
    if (!savePortSettings(savedPath, read))
        abort();
    const PortPreferenceMap again = loadPortSettings(savedPath);
    // A name the file cannot hold as a line (empty, or ending in a CR, which reads as the
    // line's own) is not saved; every other port comes back as it was.
    PortPreferenceMap kept = read;
    std::erase_if(kept, [](const auto& e) { return e.first.empty() || e.first.back() == '\r'; });
    if (again != kept)
        abort();
    return 0;
}
