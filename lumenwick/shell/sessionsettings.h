#pragma once
#include "shell/settings.h"

class TerminalSession;

// The remembered settings and a session: what start-up puts into it (the last port and
// rate, the font colour, the dimming, the bell's volume) and what shutdown takes from it.
// The screen font and its cell belong to the window, which passes them on.
void applySettings(const Settings& settings, TerminalSession& session);
Settings settingsOf(const TerminalSession& session, const QFont& screenFont, QSize cell);
