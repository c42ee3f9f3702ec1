#pragma once
#include "common/terminalevents.h"
#include "serial/seriallink.h"
#include "shell/connection.h"
#include "shell/contextmenu.h"
#include "shell/receivering.h"
#include "shell/statusline.h"
#include "utilities/bell.h"
#include "utilities/diagnostics.h"
#include "utilities/paste.h"
#include "utilities/terminallog.h"
#include "vt/emulation.h"

#include <QTimer>
#include <QWidget>
#include <optional>
#include <string>
#include <tuple>

class QLabel;
class QSocketNotifier;
class QPlainTextEdit;
class ScreenFrame;
class KeyboardState;
class ScreenView;

struct MainWindowOptions {
    bool startBell = true;      // tests count bells themselves
    QString paletteFile = {};   // empty: the one beside the executable
};

// The terminal's window. It owns every part of the terminal, wires them together and
// holds little logic itself: the device's bytes go link -> ring -> pump -> emulation ->
// screen; keys, mouse reports, pastes and the emulation's replies go to the link.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    using Options = MainWindowOptions;
    explicit MainWindow(Options options = Options(), QWidget* parent = nullptr);
    ~MainWindow() override;

    // The parts, for the tests.
    Emulation& emulation() { return m_emulation; }
    SerialLink& link() { return m_link; }
    Connection& connection() { return m_connection; }
    ReceiveRing& ring() { return m_ring; }
    Paste& paste() { return m_paste; }
    TerminalLog& log() { return m_log; }
    Bell& bell() { return m_bell; }
    Diagnostics& diagnostics() { return m_diagnostics; }
    StatusLine& statusLine() { return m_status; }
    ContextMenu& contextMenu() { return m_menu; }
    ScreenView* screenView() const { return m_view; }
    ScreenFrame* screenFrame() const { return m_frame; }
    QLabel* cursorMarker() const { return m_cursorMarker; }
    QPlainTextEdit* copyView() const { return m_copyView; }
    QWidget* volumeOverlay() const { return m_volumeOverlay; }
    QLabel* volumeOverlayLabel() const { return m_volumeLabel; }
    // How to begin, over the empty screen until the first connect or the first key.
    QLabel* startHint() const { return m_startHint; }
    QTimer& statusTimer() { return m_statusTimer; }
    QTimer& pumpTimer() { return m_pumpTimer; }
    QTimer& frameTimer() { return m_frameTimer; }
    QTimer& pasteTimer() { return m_pasteTimer; }
    QTimer& volumeOverlayTimer() { return m_overlayTimer; }
    QSocketNotifier* readNotifier() const { return m_readNotifier; }
    const QString& applicationTitle() const { return m_applicationTitle; }
    uint8_t lastKey() const { return m_lastKey; }
    CellPosition mouseCell() const { return m_mouseCell; }
    bool copyViewOpen() const;

    // What the timers and the line's notifier run, callable by tests as they would call it.
    void onStatusTick();  // the whole status line, the blink, the caption; arms the next wake-up
    void onClockTick();   // what changes with time alone: the blink, the age labels, the presence check
    void onPumpTick();    // a slice of received bytes through the emulation
    void onPasteTick();
    void onPresenceTick();
    void onFrame();       // what changed, painted, and the status line
    void onReadable();    // the line has bytes
    void onVolumeOverlayTimeout();
    // Reads what the device has to offer, as far as the ring has room; the count read.
    int drainDevice();
    // Brings the screen in line with the terminal's state after a handler has run; the
    // status line follows at the next frame.
    void syncScreen();
    // A paste of raw text, paced from now on.
    void startPaste(const std::string& text);
    // No timer runs and the line is not read while paused: before start-up is done, while
    // the screen font changes, at shutdown, and in tests that tick by hand.
    void pause();
    void resume();
    bool paused() const { return m_paused; }

    // The application gained or lost the focus.
    void onActivated();
    void onDeactivated();
    // The window was first activated: it is centred and its size fixed.
    void onFirstActivation();

    // Menu commands and hotkeys.
    void connectToDevice(bool prompt);
    void startLog();
    void openCopyView();
    void closeCopyView();
    void pasteFromClipboard();
    void pasteFromFile();
    void chooseScreenFont();
    void chooseFontColour(int item);
    void chooseDimMode(DimMode mode);
    void chooseDiagnostics(Diagnostics::Mode mode);
    // Attributes, margins, modes, both layers and the cursor as at power-on; stops a paste
    // and the log and drops what the ring holds. The link stays.
    void resetTerminal();

    // Keys as the window receives them from the toolkit.
    void keyDown(int key, Qt::KeyboardModifiers modifiers, const QString& text);
    void keyUp(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // What the emulation hands out: replies to the link, BELs to the bell, shown bytes to
    // the log, sequences to the diagnostics and the paste's pace.
    struct EmulationEvents : TerminalEvents {
        explicit EmulationEvents(MainWindow& window) : w(window) {}
        void reply(std::string_view bytes) override;
        void bell() override;
        void displayed(uint8_t b) override;
        void sequenceAccepted(Introducer introducer, std::string_view bytes) override;
        void sequenceRejected(Introducer introducer, std::string_view bytes) override;
        MainWindow& w;
    };

    void buildWidgets();
    void connectMenu();
    void startUp();
    void shutDown();
    void placeLayers();
    void updateMenuChecks();
    void onMenuAboutToShow();
    // Keys, mouse reports and the emulation's answers: only while connected and no paste runs.
    void send(std::string_view bytes);
    void deliverKeyText(const std::string& text);
    void keyPressChar(uint8_t c);
    void runHotkey(int key, Qt::KeyboardModifiers modifiers);
    void showVolumeOverlay();
    void showStartHint();
    void mouseClicked(bool press, CellPosition cell, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void onLinkStateChanged();
    void schedulePump();
    void scheduleFrame();
    void armStatusTimer();
    void watchLine();
    void updateClocks();
    void updateStatus();
    void showCursorMarker();
    void presentScreen();

    // The parts; their order is their order of construction.
    EmulationEvents m_events{*this};
    Emulation m_emulation{&m_events};
    SerialLink m_link;
    Connection m_connection{m_link};
    ReceiveRing m_ring;
    Paste m_paste{m_link};
    TerminalLog m_log;
    Bell m_bell;
    Diagnostics m_diagnostics;
    QFont m_screenFont;

    // The widgets, children of the window.
    StatusLine m_status;
    ScreenFrame* m_frame;
    ScreenView* m_view;
    QLabel* m_cursorMarker;
    QPlainTextEdit* m_copyView;
    QWidget* m_volumeOverlay;
    QLabel* m_volumeLabel;
    QLabel* m_startHint;
    ContextMenu m_menu;
    KeyboardState* m_keyboard;

    QTimer m_statusTimer;   // the next blink, age-label change or presence check
    QTimer m_pumpTimer;     // the next slice of received bytes, after the window's turn
    QTimer m_frameTimer;    // the next picture, at most one a frame
    QTimer m_pasteTimer;    // the paste's pace, while a paste runs
    int64_t m_nextPresenceCheck = 0; // while connected, at each half second
    QTimer m_overlayTimer;  // how long the bell-volume overlay stays up
    QSocketNotifier* m_readNotifier = nullptr; // the line, while connected
    int m_frameInterval = 33;
    int64_t m_lastFrameAt = 0;
    bool m_paused = true;   // before start-up and while the screen font changes
    bool m_hungUp = false;  // the line was readable with nothing to read: not watched
    int64_t m_hungUpSince = 0; // when it first did, since the last byte it gave

    Options m_options;
    bool m_startedUp = false;
    bool m_firstActivation = true;
    bool m_menuEnabled = true;     // off while the copy view is open
    bool m_copyViewKeyPressed = false; // Return or Escape went down while the view was open
    bool m_pumping = false;
    bool m_shutDown = false;
    bool m_graphicsShown = false;
    QString m_applicationTitle;
    QString m_dialogFolder;
    uint8_t m_lastKey = 0;
    CellPosition m_mouseCell{-1, -1};

    // The cursor marker: shown while the cursor moves, blinking while it rests.
    bool m_cursorMarkerShown = false;
    bool m_blinkPhase = false;
    uint32_t m_cursorMovesSeen = 0;      // at the last sync
    uint32_t m_cursorMovesAtBlink = 0;   // at the last blink phase change

    // Status line: what each caption was built from, so a tick formats a text only when
    // its input changed.
    std::optional<bool> m_shownOnline;
    struct {
        std::optional<std::tuple<uint8_t, int, int, uint8_t>> cursor;
        std::optional<int64_t> receiveAge, sendAge;
        std::optional<int> usage;
        std::optional<std::pair<int32_t, int32_t>> paste;
        std::optional<std::pair<int, int>> mouse;
    } m_captionSource;
};
