#pragma once
#include "emulation/emulation.h"
#include "serial/seriallink.h"
#include "session/devicefollower.h"
#include "session/halfsecondbeat.h"
#include "session/linecontrol.h"
#include "session/linewatch.h"
#include "session/networkfollower.h"
#include "session/portpreferences.h"
#include "session/receivering.h"
#include "session/transferrun.h"
#include "utilities/bell.h"
#include "utilities/diagnostics.h"
#include "utilities/paste.h"
#include "utilities/terminallog.h"
#include "utilities/trafficrecord.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// One terminal session: the serial link joined to the emulation, and everything between
// them: the line's watch, the receive ring and the pump that works it off, the answers the
// emulation sends back, the paced paste, the log, the diagnostics, the bell. It knows
// no widget. A display renders its emulation, reads the facts below for its status line,
// hands it the user's input, and hears through its signals what changed.
class TerminalSession : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool startBell = true; // tests count bells themselves
        // The system's devices, for following a device back after a reset; tests give a
        // tree and events of their own.
        std::optional<DeviceFollower::System> devices = {};
        // The modem lines as the device reports them (TIOCM_* bits), false when it cannot;
        // the link's own when not given (tests give lines a pseudo-terminal lacks).
        LineControl::Reader readModemLines = {};
        // How long a network connect may take before it is given up.
        int connectTimeoutMs = 10000;
    };
    explicit TerminalSession(Options options, QObject* parent = nullptr);
    explicit TerminalSession(QObject* parent = nullptr) : TerminalSession(Options{}, parent) {}
    ~TerminalSession() override;

    // The model a display renders (it takes the screen's and the layer's changes as it
    // draws them).
    Emulation& emulation() { return m_emulation; }
    const Emulation& emulation() const { return m_emulation; }

    // --- The facts a status line shows
    bool isConnected() const { return m_link.isConnected(); }
    // A network port is being connected in the background (DISCONNECT ends it).
    bool isConnecting() const { return m_link.isConnecting(); }
    // What kind of port the link is.
    PortKind portKind() const { return m_link.kind(); }
    // What the status line should say of the link ("settings not ours", "no answer: DTR down").
    std::string linkNote() const { return m_link.note(); }
    const std::string& port() const { return m_link.port(); }
    int32_t baud() const { return m_link.baud(); }
    const std::string& lastPort() const { return m_link.lastPort(); }
    int32_t lastBaud() const { return m_link.lastBaud(); }
    int64_t connectedAt() const { return m_link.connectedAt(); }
    int64_t lastReceiveAt() const { return m_link.lastReceiveAt(); }
    // The half-second beat the presence check keeps, and the display's timing with it.
    HalfSecondBeat& beat() { return m_beat; }
    int64_t lastSendAt() const { return m_link.lastSendAt(); }
    // How full the receive ring is, in whole percent (a full ring shows 99).
    int ringUsage() const;
    bool isPasting() const { return m_paste.isActive(); }
    int32_t pasteLength() const { return m_paste.length(); }
    int32_t pastePosition() const { return m_paste.position(); }
    int64_t lastPasteDuration() const { return m_paste.lastDuration(); }
    // Characters the last paste left out: the code page 437 board's set lacks them.
    size_t pasteLeftOut() const { return m_paste.leftOut(); }
    int64_t lastEscapeSequenceAt() const { return m_paste.lastEscapeSequenceAt(); }
    bool isLogging() const { return m_log.isActive(); }
    Diagnostics::Mode diagnosticsMode() const { return m_diagnostics.mode(); }
    uint16_t mouseMode() const { return m_emulation.mouseMode(); }
    // What the device asked of the keys' bytes (cursor keys and keypad in application mode).
    KeyModes keyModes() const { return m_emulation.keyModes(); }
    int bellVolume() const { return m_bell.volume(); }
    int bellsWaiting() const { return m_bell.waiting(); }

    // --- The user's input
    // Key text: to the device while connected, shown on the screen while offline (a
    // sequence wrapped so that it reads); nothing while a paste runs.
    void typeKeyText(const std::string& text);
    // One typed character: the same, unwrapped.
    void typeChar(uint8_t c);
    // A mouse report, a wheel's keys or an answer: only while connected and no paste runs.
    void sendReport(std::string_view bytes);
    // The window gained or lost the keyboard: the device hears of it when it asked to.
    void focusChanged(bool focused);
    // A paste of raw text (cleaned first), paced from now on; nothing while one runs.
    void startPaste(const std::string& text);
    void cancelPaste();

    // CONNECT with what the user typed ("path[:baud]", "tcp://host:port",
    // "rfc2217://host:port[:baud]", spaces ignored). True when the link opened, or a
    // network port's connect began; every failure says why through message().
    bool connectTo(const std::string& entry);
    // What the CONNECT prompt offers: the remembered port and rate, or what was typed last.
    std::string connectEntry();
    // Closes the link, or ends the wait for a device that went.
    void disconnect();
    // Ctrl+Space: disconnect (or end the waiting), or reconnect to the remembered port
    // without asking.
    void toggleConnection();
    // The link was lost and the session waits for the same device (or network port) to
    // come back.
    bool waitingForDevice() const { return m_follower.waiting() || m_netFollower.waiting(); }
    // The remembered port and rate, as the settings keep them across runs; that port's
    // preferences apply.
    void setRemembered(const std::string& port, int32_t baud);

    // --- What each port keeps (its own file): the port in hand is the one connected,
    // waited for or remembered; its preferences apply when it connects.
    const PortPreferenceMap& portPreferences() const { return m_portPreferences; }
    void setPortPreferences(const PortPreferenceMap& preferences);
    // The preferences in force: the port in hand's. Setting them applies them at once and
    // keeps them for that port.
    const PortPreferences& preferences() const { return m_preferences; }
    void setPreferences(const PortPreferences& preferences);
    // The text's encoding for the port in hand: UTF-8, or code page 437 (off).
    bool utf8() const { return m_emulation.utf8(); }
    void setUtf8(bool on);

    // DTR and RTS as set, the modem's inputs as read while the port's preferences show
    // them, and the sign the last line hotkey left.
    const LineControl::ModemLines& modemLines() const { return m_lineControl.lines(); }
    const std::string& lineAction() const { return m_lineControl.sign(); }
    // --- File transfers: while one runs (or the board's ZMODEM offer waits for an
    // answer) the line is the transfer's: what the board sends goes to it, keys, pastes
    // and answers are not sent.
    bool transferBusy() const { return m_transfers.busy(); }
    const TransferRun& transfers() const { return m_transfers; }
    // False with the reason when it cannot begin.
    bool sendFile(TransferProtocol protocol, const std::string& path, std::string& error);
    bool receiveFile(TransferProtocol protocol, const std::string& target, std::string& error);
    bool acceptOffer(const std::string& folder, std::string& error);
    void declineOffer();
    void cancelTransfer() { m_transfers.cancel(); }

    // The bytes that pass on the line, both ways, while a traffic view looks at them.
    TrafficRecord& traffic() { return m_traffic; }
    void setTrafficRecorded(bool on);

    // "LOG to file"; false when the file could not be opened.
    bool startLog(const std::string& path);
    void stopLog() { m_log.close(); }
    // Alt+L: stop the log, or resume it on the last file; false when that failed.
    bool toggleLog();
    void setDiagnosticsMode(Diagnostics::Mode mode) { m_diagnostics.setMode(mode); }
    void setModemLines(bool raise, int mask) { m_lineControl.setModemLines(raise, mask); }
    // A break: the line driver's own quarter second, or held for the port's length.
    void sendBreak() { m_lineControl.sendBreak(); }
    // Enter: CR, or the line end the port's board wants.
    void typeEnter() { typeKeyText(std::string(lineEndBytes(m_preferences.enter))); }
    void stepBellVolume(int delta) { m_bell.stepVolume(delta); }
    void setBellVolume(int volume) { m_bell.setVolume(volume); }

    // Empties the receive ring: what was received and not yet shown is dropped.
    void clearRing();
    // "clear/reset": the whole graphics layer black and hidden; the text screen blank
    // (the cursor stays).
    void clearGraphics();
    void clearText();
    // Alt+U: the cursor marker off, or on again.
    void toggleCursor();
    // The terminal as at power-on (attributes, margins, modes, both layers, cursor);
    // stops a paste and the log and drops what the ring holds. The link stays.
    void reset();

    // Nothing is read, pumped or paced while paused: before start-up is done, while the
    // screen font changes, at shutdown, and in tests that step by hand.
    void pause();
    void resume();
    bool paused() const { return m_paused; }

    // --- The receive road's steps, as the line's notifier and the timers run them
    // Reads what the line has, as far as the ring has room; the count read.
    int readLine() { return m_line.read(); }
    // Bytes as they come from the line: dumped in their diagnostics mode, counted for the
    // paste's echoes, into the ring (as far as it has room); the count taken.
    int takeIn(const uint8_t* data, int size);
    // One slice of at most 30 ms: ring bytes through the emulation.
    void pumpSlice();
    // Has the connected device's path gone, or its line hung up for good?
    void checkPresence() { m_line.checkPresence(); }
    // One step of the paste's pace.
    void pasteTick();

signals:
    // Something a display shows changed: the screen, the graphics, a status fact.
    void changed();
    // The link opened or closed.
    void linkStateChanged();
    // A message for the user, framed as the boxes show it.
    void message(const QString& text);
    // The device went (or its line failed): a message that is moot once reconnected().
    void deviceLost(const QString& text);
    // The device that went came back and its link is open again.
    void reconnected();
    // A port's preferences changed, to be kept.
    void portPreferencesChanged();
    // The board began a ZMODEM send: acceptOffer() takes the file, declineOffer() not.
    void transferOffered();

private:
    // What the emulation hands out: replies to the link, BELs to the bell, shown bytes to
    // the log, sequences to the diagnostics and the paste's pace.
    struct Events : TerminalEvents {
        explicit Events(TerminalSession& session) : s(session) {}
        void reply(std::string_view bytes) override { s.sendReport(bytes); }
        void bell() override { s.m_bell.ring(); }
        void displayed(uint8_t b) override { s.m_log.write(b); }
        void displayedText(std::string_view text) override;
        void sequenceAccepted(Introducer introducer, std::string_view bytes) override;
        void sequenceRejected(Introducer introducer, std::string_view bytes) override;
        TerminalSession& s;
    };

    void onLinkStateChanged();
    // The user's CONNECT has opened its port.
    void connectionBegun();
    void forgetFollowed();
    void schedulePump();
    void say(const std::string& text);
    void onLinkFailed(const std::string& text);
    void loseDevice(const std::string& text);
    // The history's line where a connection began: its port and local time.
    void markConnection();
    void applyPortPreferences();
    void apply(const PortPreferences& preferences);
    // What was typed or pasted, shown as if the board echoed it (line ends as new lines).
    void echo(const uint8_t* data, int size);

    Events m_events{*this};
    Emulation m_emulation{&m_events};
    SerialLink m_link;
    ReceiveRing m_ring;
    Paste m_paste{m_link};
    TerminalLog m_log;
    Bell m_bell;
    Diagnostics m_diagnostics;
    DeviceFollower m_follower;
    NetworkFollower m_netFollower{m_link, this};
    bool m_opening = false;     // the user's CONNECT is connecting in the background
    std::string m_previousPort; // the port before that CONNECT
    HalfSecondBeat m_beat{this};
    LineWatch m_line;
    std::string m_entry = "/dev/tty"; // what the CONNECT prompt offers next
    PortPreferenceMap m_portPreferences;
    PortPreferences m_preferences;
    bool m_echoedCr = false; // the last byte echoed was a CR, shown as a new line already
    LineControl m_lineControl;
    TransferRun m_transfers{m_link, this};
    TrafficRecord m_traffic;
    bool m_trafficRecorded = false;

    // Children of the session, named, so that whoever looks at what wakes it can find them
    // (the beat, "beat", wakes the line's presence check and the display's timing).
    QTimer m_pumpTimer{this};     // "pump": the next slice of received bytes, after the event loop's turn
    QTimer m_pasteTimer{this};    // "paste": the paste's pace, while a paste runs
    bool m_paused = true;
    bool m_pumping = false;
    bool m_escapeSeen = false; // an escape sequence was carried out in this step of the pump
};
