#pragma once
#include "session/portpreferences.h"

#include <QString>

// What each port keeps, in a file of its own beside the ten-line settings file (which
// stays as it is): a block per port that differs from the defaults,
//   port /dev/ttyUSB0
//   utf8 on
// Lines a newer version may add are passed over, so an older one reads what it knows.
QString portSettingsPath(const QString& settingsPath);
PortPreferenceMap loadPortSettings(const QString& path);
// A failure leaves the previous file whole; false then.
bool savePortSettings(const QString& path, const PortPreferenceMap& preferences);
