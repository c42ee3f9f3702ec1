#pragma once
#include "session/portpreferences.h"

#include <QString>

// What each port keeps, in a file of its own beside the ten-line settings file (which
// stays as it is): a block per port that differs from the defaults,
//   port /dev/ttyUSB0
//   utf8 on
//   lf-newline on          a received LF alone starts a new line
//   enter crlf             what Enter sends: cr, lf or crlf
//   echo on                local echo
//   log timed              the log's form: shown, timed or raw
//   modem-lines on         the status line shows the modem lines
//   break-ms 500           the break's length (0: the line driver's own)
// A switch at its default has no line (utf8 always has one). Lines a newer version may
// add are passed over, so an older one reads what it knows.
// The longest break the user may set, in ms.
constexpr int MaxBreakMs = 10000;
QString portSettingsPath(const QString& settingsPath);
PortPreferenceMap loadPortSettings(const QString& path);
// A failure leaves the previous file whole; false then.
bool savePortSettings(const QString& path, const PortPreferenceMap& preferences);
