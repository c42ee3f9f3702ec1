/*
 * Copies remembered values one by one into a session and its screen, and gathers them back into a
 * fresh Settings.
 */
#include "shell/sessionsettings.h"

#include "session/terminalsession.h"

void applySettings(const Settings& settings, TerminalSession& session)
{
    session.setRemembered(settings.lastPort, settings.lastBaud);
    Screen& screen = session.emulation().screen();
    screen.restoreFontColour(settings.fontColour);
    screen.setDimMode(settings.dimMode);
    session.setBellVolume(settings.bellVolume);
}

Settings settingsOf(const TerminalSession& session, const QFont& screenFont, QSize cell)
{
    // Every field is overwritten below; one added to Settings needs a line here, or its default is
    // what gets saved.
    Settings settings;
    settings.lastPort = session.lastPort();
    settings.lastBaud = session.lastBaud();
    settings.font = screenFont;
    settings.cell = cell;
    settings.fontColour = session.emulation().screen().fontColour();
    settings.dimMode = session.emulation().screen().dimMode();
    settings.bellVolume = session.bellVolume();
    return settings;
}
