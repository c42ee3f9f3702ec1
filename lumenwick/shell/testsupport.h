#pragma once
// Fixtures the unit tests of every folder share.
#include "shell/rxring.h"
#include "shell/terminal.h"
#include "vt/keyboard.h"
#include "vt/mouse.h"
#include "vt/screen.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <optional>
#include <string>

// Bytes through the interpreter, as the pump hands them over.
inline void Feed(const std::string& bytes)
{
    for (char c : bytes)
        ProcessByte(uint8_t(c));
}

// The text of a screen row (1-based), without its trailing blanks.
inline std::string RowText(int row)
{
    std::string s(reinterpret_cast<const char*>(ScreenText[row - 1]), 80);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// A terminal with no window: a text layer in the default font if none exists yet, and
// every module back to its start-up state.
inline void ResetHeadlessTerminal()
{
    if (TextLayer.bitmap.isNull())
        TextLayer.Create(10, 19, DefaultScreenFont());
    ResetProgramState();
    ResetKeyboardState();
    ResetMouseState();
}

// A window saves its settings when it goes. The test main already points XDG_CONFIG_HOME
// at a scratch directory for the whole process; this gives a suite or a test a fresh,
// empty one of its own and puts the previous value back afterwards.
struct TScratchConfig {
    QTemporaryDir dir;
    std::optional<std::string> saved;
    TScratchConfig()
    {
        if (const char* old = getenv("XDG_CONFIG_HOME"))
            saved = old;
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
    }
    ~TScratchConfig()
    {
        if (saved)
            setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    TScratchConfig(const TScratchConfig&) = delete;
    TScratchConfig& operator=(const TScratchConfig&) = delete;
};
