#include "shell/portsettings.h"

#include "shell/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString portSettingsPath(const QString& settingsPath)
{
    return QFileInfo(settingsPath).absolutePath() + QStringLiteral("/Lumenwick-ports.cfg");
}

PortPreferenceMap loadPortSettings(const QString& path)
{
    PortPreferenceMap preferences;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return preferences;
    PortPreferences* port = nullptr;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (line.startsWith("port ")) {
            port = &preferences[line.mid(5).toStdString()];
        } else if (port && line.startsWith("utf8 ")) {
            port->utf8 = line.mid(5).trimmed() == "on";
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
        if (p == PortPreferences() || port.empty() || port.find('\n') != std::string::npos)
            continue;
        text += "port " + QByteArray::fromStdString(port) + '\n';
        text += QByteArray("utf8 ") + (p.utf8 ? "on" : "off") + '\n';
    }
    return replaceFile(path, text);
}
