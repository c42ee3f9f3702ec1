#pragma once
#include "vt/screen.h"

#include <QFont>
#include <QSize>
#include <QString>
#include <cstdint>
#include <string>

// What Lumenwick remembers between runs, in a file of ten text lines:
//   v3 / last port / its baud rate / font family / font points / cell width / cell height /
//   font colour 1..8 / dimming 0..2 / bell volume 0..100
struct Settings {
    std::string lastPort;
    int32_t lastBaud = 0;
    QFont font;
    QSize cell;
    int fontColour = 7;      // as read: 1..8 choose, anything else means WHITE
    DimMode dimMode = DimMode::Enabled;
    int bellVolume = 50;

    // The defaults: Monospace in its own cell, white text, dimming enabled, volume 50.
    Settings();
};

// XDG_CONFIG_HOME, else HOME/.config, followed by "Lumenwick.cfg".
QString settingsPath();

// Reads the file over the values in settings, as far as it is good: an unreadable or
// missing file changes nothing, and a bad line stops the reading there.
void loadSettings(const QString& path, Settings& settings);

enum class SaveResult { Saved, NoDirectory, WriteFailed };
// Replaces a file's content whole or not at all: the new file is written beside the old
// one and renamed over it, so a full disk or a read-only folder leaves the previous
// content. False when that failed.
bool replaceFile(const QString& path, const QByteArray& content);
// Writes all ten lines; a failure leaves the previous file whole.
SaveResult saveSettings(const QString& path, const Settings& settings);
