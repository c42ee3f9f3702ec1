#include "vt/palettefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <vector>

QString paletteFilePath(const QString& executablePath)
{
    const QFileInfo info(executablePath);
    const QString dir = info.absolutePath();
    QString name = info.fileName();
    // A name that only starts with a dot has no extension to replace.
    const qsizetype dot = name.lastIndexOf('.');
    if (dot > 0)
        name.truncate(dot);
    return QDir(dir).filePath(name + ".pal");
}

// Leading tabs, an optional sign, then decimal digits, or hexadecimal after "$", "x",
// "X", "0x" or "0X", binary after "%", octal after "&". Decimal must fit a signed 32-bit
// value; the other bases take any 32-bit pattern (so $FFFFFFFF is -1), and with a minus
// sign their magnitude may reach 2^31.
bool parsePaletteInteger(const std::string& text, int32_t& value)
{
    size_t i = 0;
    while (i < text.size() && text[i] == '\t')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int base = 10;
    if (i < text.size()) {
        const char c = text[i];
        if (c == '$' || c == 'x' || c == 'X') {
            base = 16;
            ++i;
        } else if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            base = 16;
            i += 2;
        } else if (c == '%') {
            base = 2;
            ++i;
        } else if (c == '&') {
            base = 8;
            ++i;
        }
    }
    if (i >= text.size())
        return false;
    const uint64_t limit = negative ? 0x80000000ULL : base == 10 ? 0x7FFFFFFFULL : 0xFFFFFFFFULL;
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        if (digit >= base)
            return false;
        magnitude = magnitude * uint64_t(base) + uint64_t(digit);
        if (magnitude > limit)
            return false;
    }
    value = int32_t(negative ? uint32_t(0) - uint32_t(magnitude) : uint32_t(magnitude));
    return true;
}

bool parsePaletteFile(const std::string& content, Palette& out)
{
    // Lines end in LF, optionally with CR before it; a final line end adds no line.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }

    Palette entries;
    size_t next = 0;
    for (int k = 0; k < 16; ++k) {
        if (next >= lines.size())
            return false;
        std::string line = lines[next++];
        // One empty line before an entry is passed over; a second one is the entry.
        if (line.empty()) {
            if (next >= lines.size())
                return false;
            line = lines[next++];
        }
        line = line.substr(0, line.find(' '));
        int32_t value;
        if (!parsePaletteInteger(line, value))
            return false;
        entries[k] = uint32_t(value);
    }
    out = entries;
    return true;
}

PaletteFileResult loadPaletteFile(const QString& path, Palette& out)
{
    if (!QFileInfo::exists(path))
        return PaletteFileResult::Missing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return PaletteFileResult::Bad;
    const QByteArray content = file.readAll();
    Palette entries;
    if (file.error() != QFileDevice::NoError ||
        !parsePaletteFile(std::string(content.constData(), size_t(content.size())), entries))
        return PaletteFileResult::Bad;
    out = entries;
    return PaletteFileResult::Loaded;
}
