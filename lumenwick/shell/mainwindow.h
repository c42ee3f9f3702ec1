#pragma once
#include "render/textrenderer.h"
#include "serial/serialports.h"
#include "session/terminalsession.h"
#include "shell/contextmenu.h"
#include "shell/menucommands.h"
#include "shell/starthint.h"
#include "shell/statusline.h"

#include <QFont>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class CopyView;
class FramePacer;
class CursorMarker;
class KeyboardState;
class ScreenFrame;
class ScreenView;
class StatusPresenter;
class UserInput;
class VolumeOverlay;

struct MainWindowOptions {
    bool startBell = true;      // tests count bells themselves
    QString paletteFile = {};   // empty: the one beside the executable
    // The serial ports the CONNECT prompt offers; empty: the machine's own.
    std::function<std::vector<SerialPort>()> listPorts = {};
};

// The terminal's window: it presents a session. It lays out the status line, the screen
// and the copy view, renders the session's screen once a frame, hands keys and the wheel
// to the user's input and the menu to its commands, and shows the session's messages.
// Start-up reads the settings and the palette file, shutdown writes the settings; a new
// screen font changes the window's size.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    using Options = MainWindowOptions;
    explicit MainWindow(Options options = Options(), QWidget* parent = nullptr);
    ~MainWindow() override;

    TerminalSession& session() { return m_session; }
    const TextRenderer& renderer() const { return m_renderer; }
    // The parts of the window, for the tests that look at what the user sees.
    ScreenView* screenView() const { return m_view; }
    ScreenFrame* screenFrame() const { return m_frame; }
    StatusLine& statusLine() { return m_status; }
    StatusPresenter& statusPresenter() { return *m_presenter; }
    ContextMenu& contextMenu() { return m_commands->menu(); }
    MenuCommands& commands() { return *m_commands; }
    CursorMarker& cursorMarker() { return *m_cursor; }
    CopyView* copyView() const { return m_copyView; }
    VolumeOverlay* volumeOverlay() const { return m_volume; }
    UserInput& input() { return *m_input; }
    // How to begin, over the empty screen until the first connect or the first key.
    StartHint* startHint() const { return m_startHint; }

    // The picture and the status line, brought up to date now (a frame does this at the
    // display's pace after every change; during a stream the labels wait for their pace).
    void showFrame();
    // Nothing runs while paused: before start-up is done, while the screen font changes, at
    // shutdown, and in tests that step by hand.
    void pause();
    void resume();
    bool paused() const { return m_paused; }

    // The menu's "screen font": the screen, the window's size and the session anew.
    void chooseScreenFont();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void buildWidgets();
    void startUp();
    void shutDown();
    void placeLayers();
    void onFirstActivation();
    void scheduleFrame();
    // A frame the pacer brings: during a stream the status labels change at their own,
    // slower pace, and once more when it pauses.
    void showPacedFrame();
    void drawFrame();
    void updateLabels();

    Options m_options;
    TerminalSession m_session;
    TextRenderer m_renderer;
    QFont m_screenFont;
    StatusLine m_status;
    KeyboardState* m_keyboard;
    CursorMarker* m_cursor;
    StatusPresenter* m_presenter;
    ScreenFrame* m_frame;
    ScreenView* m_view;
    CopyView* m_copyView;
    VolumeOverlay* m_volume;
    StartHint* m_startHint;
    QTimer m_labelsTimer;          // the labels, a while after the last change a stream left out
    int64_t m_labelsAt = 0;        // when the labels were last brought up to date
    int64_t m_lastPacedFrameAt = 0;
    MenuCommands* m_commands;
    UserInput* m_input;
    FramePacer* m_pacer;
    bool m_paused = true;
    bool m_firstActivation = true;
    bool m_graphicsShown = false; // as the last frame showed the graphics layer
};
