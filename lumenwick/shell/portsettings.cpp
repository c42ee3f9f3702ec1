/*
 * Keeps the preferences of each port in a small text file: a "port" line opens a block, and the
 * lines after it hold a key and a value. Loading and saving share the name tables and must agree
 * on the keys. Both drop a port whose preferences equal the defaults, so a port missing from the
 * map or the file simply has the defaults.
 */
#include "shell/portsettings.h"

#include "shell/settings.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Each switch as the file spells it; a port's block has a line for each one not at its default.
const char* const LineEndNames[] = {"cr", "lf", "crlf"};
// The order must follow the enum: saving indexes the table by the enum's value and named() casts
// the index back, so "timed" at index 1 becomes LogForm(1).
const char* const LogFormNames[] = {"shown", "timed", "raw"};

// An unknown or empty word gives the fallback, so a mistyped value does not stop the rest of the
// file from loading.
template <typename E, size_t N> E named(const QByteArray& value, const char* const (&names)[N], E fallback)
{
    for (size_t i = 0; i < N; ++i)
        if (value == names[i])
            return E(i);
    return fallback;
}

} // namespace

QString portSettingsPath(const QString& settingsPath)
{
    return QFileInfo(settingsPath).absolutePath() + QStringLiteral("/Lumenwick-ports.cfg");
}

PortPreferenceMap loadPortSettings(const QString& path)
{
    PortPreferenceMap preferences;
    QFile file(path);
    // A file that is missing or cannot be read gives an empty map, the same as no port having
    // settings of its own.
    if (!file.open(QIODevice::ReadOnly))
        return preferences;
    // Stays null until the first "port" line, so the heading and anything else before it is
    // skipped.
    PortPreferences* port = nullptr;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (line.startsWith("port ")) {
            // The name is everything after the five characters of "port ", spaces included. A
            // second block for the same port continues the first.
            port = &preferences[line.mid(5).toStdString()];
        } else if (port) {
            // "enter crlf" splits into the key "enter" and the value "crlf".
            const qsizetype space = line.indexOf(' ');
            const QByteArray key = line.left(space), value = space < 0 ? QByteArray() : line.mid(space + 1).trimmed();
            // For a switch, whatever is not "on" counts as off. Unknown keys are passed over. A
            // break length that is not a number reads as 0, and one out of range is brought to the
            // nearest limit.
            if (key == "utf8")
                port->utf8 = value == "on";
            else if (key == "lf-newline")
                port->lfNewLine = value == "on";
            else if (key == "enter")
                port->enter = named(value, LineEndNames, LineEnd::Cr);
            else if (key == "echo")
                port->localEcho = value == "on";
            else if (key == "log")
                port->log = named(value, LogFormNames, LogForm::Shown);
            else if (key == "modem-lines")
                port->modemLines = value == "on";
            else if (key == "break-ms")
                port->breakMs = std::clamp(value.toInt(), 0, MaxBreakMs);
        }
    }
    // A port set back to the defaults keeps no block.
    std::erase_if(preferences, [](const auto& entry) { return entry.second == PortPreferences(); });
    return preferences;
}

bool savePortSettings(const QString& path, const PortPreferenceMap& preferences)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QByteArray text = "# Lumenwick: what each port keeps\n";
    for (const auto& [port, p] : preferences) {
        // A name the file cannot hold as a line would come back as another port's.
        if (p == PortPreferences() || port.empty() || port.find('\n') != std::string::npos || port.back() == '\r')
            continue;
        const PortPreferences defaults;
        const auto onOff = [&text](const char* key, bool on) { text += QByteArray(key) + (on ? " on\n" : " off\n"); };
        text += "port " + QByteArray::fromStdString(port) + '\n';
        // Written in every block, default or not; the lines below appear only where the value
        // differs from the default.
        onOff("utf8", p.utf8);
        if (p.lfNewLine != defaults.lfNewLine)
            onOff("lf-newline", p.lfNewLine);
        if (p.enter != defaults.enter)
            text += QByteArray("enter ") + LineEndNames[size_t(p.enter)] + '\n';
        if (p.localEcho != defaults.localEcho)
            onOff("echo", p.localEcho);
        if (p.log != defaults.log)
            text += QByteArray("log ") + LogFormNames[size_t(p.log)] + '\n';
        if (p.modemLines != defaults.modemLines)
            onOff("modem-lines", p.modemLines);
        if (p.breakMs != defaults.breakMs)
            text += "break-ms " + QByteArray::number(p.breakMs) + '\n';
    }
    // The whole text is built before the file is touched, and the result of replacing it is the
    // caller's answer.
    return replaceFile(path, text);
}
