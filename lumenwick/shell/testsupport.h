#pragma once
// Fixtures the window's tests share: a scratch configuration home, the message boxes
// recorded instead of shown, and bytes fed and rows read as the window's parts see them.
#include "shell/dialogs.h"
#include "shell/mainwindow.h"

#include <QLabel>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Bytes through the emulation, as the pump hands them over.
inline void feed(MainWindow& window, std::string_view bytes) { window.emulation().receive(bytes); }

// A screen row (1-based) without its trailing blanks.
inline std::string rowText(MainWindow& window, int row)
{
    std::string s = window.emulation().screen().rowText(row);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// A window saves its settings when it goes. The test main already points XDG_CONFIG_HOME
// at a scratch directory for the whole process; this gives a suite or a test a fresh,
// empty one of its own and puts the previous value back afterwards.
struct ScratchConfig {
    QTemporaryDir dir;
    std::optional<std::string> saved;
    ScratchConfig()
    {
        if (const char* old = getenv("XDG_CONFIG_HOME"))
            saved = old;
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
    }
    ~ScratchConfig()
    {
        if (saved)
            setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    QString file() const { return dir.path() + "/Lumenwick.cfg"; }
    ScratchConfig(const ScratchConfig&) = delete;
    ScratchConfig& operator=(const ScratchConfig&) = delete;
};

// Every message box recorded instead of shown, for as long as it lives; other answers
// (prompts, file and font dialogs) may be added to `answers` before install().
struct MessageRecorder {
    std::vector<std::string> texts;
    DialogAnswers answers;
    MessageRecorder() { install(); }
    ~MessageRecorder() { clearDialogAnswers(); }
    void install()
    {
        answers.message = [this](const std::string& text) { texts.push_back(text); };
        setDialogAnswers(answers);
    }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;
};

// A window for tests: no bell thread (tests count bells themselves), and paused, so that
// ticks happen when a test says so.
inline std::unique_ptr<MainWindow> makeTestWindow()
{
    auto window = std::make_unique<MainWindow>(MainWindow::Options{false});
    window->pause();
    // The first-run hint lies over the screen until the first key or connect; tests of
    // the screen's picture look at the screen alone (the hint has a test of its own).
    window->startHint()->hide();
    return window;
}

// Standard output into a scratch file for as long as it lives: the diagnostics write there.
class StdoutCapture {
public:
    StdoutCapture()
    {
        fflush(stdout);
        m_file = tmpfile();
        m_saved = dup(STDOUT_FILENO);
        if (m_file && m_saved >= 0)
            dup2(fileno(m_file), STDOUT_FILENO);
    }
    ~StdoutCapture()
    {
        fflush(stdout);
        if (m_saved >= 0) {
            dup2(m_saved, STDOUT_FILENO);
            close(m_saved);
        }
        if (m_file)
            fclose(m_file);
    }
    bool ok() const { return m_file && m_saved >= 0; }
    // Everything written so far.
    std::string text()
    {
        fflush(stdout);
        struct stat st {};
        fstat(fileno(m_file), &st);
        std::string s(size_t(st.st_size), '\0');
        const ssize_t n = pread(fileno(m_file), s.data(), s.size(), 0);
        s.resize(n > 0 ? size_t(n) : 0);
        return s;
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

private:
    FILE* m_file = nullptr;
    int m_saved = -1;
};
