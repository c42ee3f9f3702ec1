#include "session/terminalsession.h"

#include "common/clock.h"
#include "serial/portentry.h"
#include "session/linkmessages.h"
#include "vt/keyboard.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace {

constexpr int PumpBudgetMs = 30;    // a slice of received bytes, then the event loop's turn
constexpr int PumpStep = 4096;      // bytes handed on between two looks at the clock

} // namespace

TerminalSession::TerminalSession(Options options, QObject* parent)
    : QObject(parent), m_follower(m_link, options.devices ? *options.devices : DeviceFollower::systemDevices()),
      m_line(m_link, m_ring, m_diagnostics, m_beat,
             {[this](const uint8_t* data, int size) { return takeIn(data, size); },
              [this](const std::string& path) { loseDevice(deviceMissingMessage(path)); },
              [this] { m_lineControl.read(); },
              [this] {
                  // What one wake-up read is handed on at once, not after another turn.
                  if (!m_paused && !m_pumping && !m_ring.isEmpty()) {
                      m_pumpTimer.stop();
                      pumpSlice();
                  }
              },
              [this] { return !m_transfers.busy() && !m_transfers.waiting() && !m_paste.isActive(); }},
             this),
      m_lineControl(m_link, std::move(options.readModemLines), this)
{
    m_link.setConnectTimeoutMs(options.connectTimeoutMs);
    m_link.setErrorHandler([this](const std::string& text) {
        // A line that fails while in use may fail inside a write the emulation asked for:
        // what follows (the box, the following) comes after the event loop's turn, not
        // from inside the parser's own call. A port that does not open is told at once.
        if (m_link.lastFailure() == SerialLink::Failure::Open) {
            onLinkFailed(text);
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                if (!m_link.isConnected() && !m_link.isConnecting())
                    onLinkFailed(text);
            },
            Qt::QueuedConnection);
    });
    m_link.setStateHandler([this] { onLinkStateChanged(); });
    const auto reopened = [this] {
        m_paste.noteEscapeSequence(nowMs());
        markConnection();
        emit reconnected();
    };
    connect(&m_follower, &DeviceFollower::reopened, this, reopened);
    connect(&m_netFollower, &NetworkFollower::reopened, this, reopened);
    // Nothing ticks for its own sake: the pump runs while the ring holds bytes, the paste's
    // pace while a paste runs, the line's presence check while connected.
    m_pumpTimer.setObjectName(QStringLiteral("pump"));
    m_pasteTimer.setObjectName(QStringLiteral("paste"));
    m_pumpTimer.setSingleShot(true);
    m_pumpTimer.setInterval(0);
    m_pasteTimer.setInterval(Paste::ActiveInterval);
    m_pasteTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pumpTimer, &QTimer::timeout, this, &TerminalSession::pumpSlice);
    connect(&m_pasteTimer, &QTimer::timeout, this, &TerminalSession::pasteTick);
    connect(&m_lineControl, &LineControl::changed, this, &TerminalSession::changed);
    connect(&m_transfers, &TransferRun::changed, this, &TerminalSession::changed);
    connect(&m_transfers, &TransferRun::offeredByBoard, this, &TerminalSession::transferOffered);
    connect(&m_transfers, &TransferRun::ended, this, [this](const QString& text) {
        // What the board sent after the transfer is the screen's again.
        schedulePump();
        emit message(text);
    });
    m_paste.setSentHandler([this](const uint8_t* data, int size) {
        if (m_preferences.localEcho)
            echo(data, size);
    });
    m_link.setSentTap([this](const uint8_t* data, int size) {
        if (m_trafficRecorded)
            m_traffic.add(TrafficDirection::Sent, wallClockMs(), data, size_t(size));
    });

    Screen& screen = m_emulation.screen();
    screen.clearScreen();
    m_emulation.graphics().setInk(255, 0, 0, 1);
    m_emulation.graphics().clear();
    screen.cursorTo(1, 1);
    const int64_t now = nowMs();
    m_link.stampTimes(now);
    m_paste.noteEscapeSequence(now);
    if (options.startBell)
        m_bell.start();
}

TerminalSession::~TerminalSession()
{
    m_paused = true;
    m_log.close();
    m_link.setStateHandler(nullptr);
    m_link.close();
}

// ---------------------------------------------------------------------------
// What the emulation hands out

void TerminalSession::Events::displayedText(std::string_view text)
{
    // Runs of text are most of a flood: without a log they cost nothing here.
    if (!s.m_log.isActive())
        return;
    for (char c : text)
        s.m_log.write(uint8_t(c));
}

void TerminalSession::Events::sequenceAccepted(Introducer introducer, std::string_view bytes)
{
    if (introducer == Introducer::Escape) {
        s.m_diagnostics.sequence(true, "<ESC>", bytes);
        // The paste's pace goes by seconds: the time is noted once per step of the pump,
        // rather than a clock read for every colour change of a flood.
        s.m_escapeSeen = true;
    } else {
        s.m_diagnostics.sequence(true, "<DLE>", bytes);
    }
}

void TerminalSession::Events::sequenceRejected(Introducer introducer, std::string_view bytes)
{
    s.m_diagnostics.sequence(false, introducer == Introducer::Escape ? "<ESC>" : "<DLE>", bytes);
}

void TerminalSession::say(const std::string& text) { emit message(QString::fromStdString(text)); }

// ---------------------------------------------------------------------------
// The user's input

void TerminalSession::sendReport(std::string_view bytes)
{
    if (bytes.empty() || !m_link.isConnected() || m_paste.isActive() || m_transfers.busy())
        return;
    m_link.write(bytes);
    emit changed();
}

void TerminalSession::focusChanged(bool focused)
{
    if (m_emulation.focusReports())
        sendReport(focusReport(focused));
}

void TerminalSession::typeKeyText(const std::string& text)
{
    if (m_paste.isActive() || text.empty() || m_transfers.busy())
        return;
    if (m_link.isConnected()) {
        const int sent = m_link.write(text);
        if (m_preferences.localEcho && sent > 0)
            echo(reinterpret_cast<const uint8_t*>(text.data()), sent);
    } else {
        // Offline the terminal is a typewriter: what would be sent is shown instead.
        for (char c : wrapOfflineEcho(text))
            m_emulation.show(uint8_t(c));
    }
    emit changed();
}

void TerminalSession::typeChar(uint8_t c)
{
    if (m_paste.isActive() || m_transfers.busy())
        return;
    if (m_link.isConnected()) {
        if (m_link.write(&c, 1) == 1 && m_preferences.localEcho)
            echo(&c, 1);
    } else {
        m_emulation.show(c);
    }
    emit changed();
}

void TerminalSession::echo(const uint8_t* data, int size)
{
    // Through the receive road, after what the board sent before it, so the screen, the
    // log and the history take it as they take the board's own echo. A line end shows as
    // the new line the board's echo would start, whichever bytes Enter sends.
    std::string shown;
    for (int i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b == '\r' || (b == '\n' && !m_echoedCr))
            shown += "\r\n";
        else if (b != '\n')
            shown += char(b);
        m_echoedCr = b == '\r';
    }
    m_ring.put(reinterpret_cast<const uint8_t*>(shown.data()), int(shown.size()));
    schedulePump();
}

void TerminalSession::startPaste(const std::string& text)
{
    if (m_transfers.busy())
        return;
    m_paste.start(text, m_emulation.utf8(), m_preferences.enter);
    if (m_paste.isActive() && !m_paused && !m_pasteTimer.isActive())
        m_pasteTimer.start();
    emit changed();
}

void TerminalSession::cancelPaste()
{
    m_paste.cancel();
    emit changed();
}

void TerminalSession::pasteTick()
{
    // The pace asks for the idle interval once the paste is over: then nothing is left to do.
    if (m_paste.tick() == Paste::IdleInterval)
        m_pasteTimer.stop();
    emit changed();
}

// ---------------------------------------------------------------------------
// The link and the receive road

std::string TerminalSession::connectEntry()
{
    if (!m_link.lastPort().empty())
        m_entry = formatPortEntry(m_link.lastPort(), m_link.lastBaud());
    return m_entry;
}

bool TerminalSession::connectTo(const std::string& entry)
{
    m_entry = withoutSpaces(entry);
    const std::optional<PortEntry> parsed = parsePortEntry(m_entry);
    if (!parsed) {
        say(::portKind(m_entry) == PortKind::Device ? std::string(InvalidBaudMessage) : InvalidNetworkPortMessage);
        return false;
    }
    // The user chose a port: whatever was followed before is not any more.
    const bool wasWaiting = waitingForDevice();
    forgetFollowed();
    m_previousPort = m_link.lastPort();
    m_opening = true;
    const bool begun = m_link.open(parsed->port, parsed->baud);
    if (!begun) {
        m_opening = false;
        if (wasWaiting)
            emit changed(); // the waiting is over
    }
    return begun;
}

void TerminalSession::forgetFollowed()
{
    m_follower.forget();
    m_netFollower.forget();
}

void TerminalSession::connectionBegun()
{
    m_opening = false;
    m_paste.noteEscapeSequence(nowMs());
    if (m_link.kind() == PortKind::Device)
        m_follower.connected(m_link.port());
    else
        m_netFollower.connected(m_link.port(), m_link.baud());
    // Another board's drawings do not belong over this one's text; the same board
    // redraws what it wants.
    if (m_link.port() != m_previousPort)
        m_emulation.graphics().clear();
    markConnection();
}

void TerminalSession::markConnection()
{
    const int64_t now = wallClockMs();
    const std::string time = QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("HH:mm:ss")).toStdString();
    m_emulation.screen().addMarker("\u2500\u2500 " + m_link.port() + " connected at " + time + " \u2500\u2500", now);
    emit changed();
}

void TerminalSession::disconnect()
{
    const bool wasWaiting = waitingForDevice();
    forgetFollowed();
    m_opening = false;
    m_link.close(); // a connect still running is given up
    if (wasWaiting)
        emit changed();
}

void TerminalSession::toggleConnection()
{
    // While the terminal waits for a device that went, the key ends the waiting, as
    // DISCONNECT does: to the user the board is still the connected one.
    if (m_link.isConnected() || m_link.isConnecting() || waitingForDevice())
        disconnect();
    else if (!m_link.lastPort().empty())
        connectTo(connectEntry());
}

void TerminalSession::onLinkFailed(const std::string& text)
{
    // A line that fails while connected has lost its device; a port that does not open is
    // only the user's to retry.
    if (m_link.lastFailure() == SerialLink::Failure::Open) {
        m_opening = false;
        say(text);
    } else {
        loseDevice(text);
    }
}

void TerminalSession::loseDevice(const std::string& text)
{
    m_follower.lost();
    const bool tell = m_netFollower.lost();
    emit changed(); // the status line tells of the waiting
    if (m_follower.waiting())
        emit deviceLost(QString::fromStdString(text + ReconnectLine));
    else if (m_netFollower.waiting()) {
        if (tell)
            emit deviceLost(QString::fromStdString(text + NetworkReconnectLine));
    } else if (!m_link.isConnected())
        say(text);
}

void TerminalSession::setRemembered(const std::string& port, int32_t baud)
{
    m_link.setLast(port, baud);
    applyPortPreferences();
}

void TerminalSession::setPortPreferences(const PortPreferenceMap& preferences)
{
    m_portPreferences = preferences;
    applyPortPreferences();
}

void TerminalSession::applyPortPreferences()
{
    const auto it = m_portPreferences.find(m_link.lastPort());
    apply(it == m_portPreferences.end() ? PortPreferences() : it->second);
}

void TerminalSession::apply(const PortPreferences& preferences)
{
    m_preferences = preferences;
    if (preferences.utf8 != m_emulation.utf8())
        m_emulation.setUtf8(preferences.utf8);
    m_emulation.screen().setLineFeedNewLine(preferences.lfNewLine);
    m_log.setForm(preferences.log);
    m_lineControl.setBreakMs(preferences.breakMs);
    m_lineControl.setShown(preferences.modemLines);
}

void TerminalSession::setPreferences(const PortPreferences& preferences)
{
    apply(preferences);
    // Kept for the port in hand; with none there is nothing to keep it for.
    if (!m_link.lastPort().empty() && m_portPreferences[m_link.lastPort()] != preferences) {
        m_portPreferences[m_link.lastPort()] = preferences;
        emit portPreferencesChanged();
    }
    emit changed();
}

void TerminalSession::setUtf8(bool on)
{
    PortPreferences preferences = m_preferences;
    preferences.utf8 = on;
    setPreferences(preferences);
}

void TerminalSession::setTrafficRecorded(bool on)
{
    m_trafficRecorded = on;
    if (!on)
        m_traffic.clear();
}

void TerminalSession::onLinkStateChanged()
{
    // A transfer does not go on over another line, nor over the same one reopened.
    m_transfers.linkLost();
    if (m_link.isConnected()) {
        m_echoedCr = false;
        applyPortPreferences();
        m_lineControl.linkOpened();
    }
    m_line.followLink();
    m_netFollower.linkChanged();
    if (m_opening && m_link.isConnected())
        connectionBegun();
    emit linkStateChanged();
    emit changed();
}

int TerminalSession::takeIn(const uint8_t* given, int givenSize)
{
    m_diagnostics.receivedBlock(given, givenSize);
    if (m_trafficRecorded)
        m_traffic.add(TrafficDirection::Received, wallClockMs(), given, size_t(givenSize));
    // While a transfer has the line, its bytes are the transfer's alone: not the screen's,
    // nor the log's.
    if (m_transfers.busy()) {
        m_transfers.take(given, size_t(givenSize));
        return givenSize;
    }
    if (m_transfers.waiting()) {
        m_transfers.take(given, size_t(givenSize));
        // The request that started the sender, and what came with it, are the protocol's.
        if (m_transfers.busy())
            return givenSize;
    }
    // What a transfer's peer still says after the end is not shown; only then is a read
    // copied to be cleaned.
    uint8_t settled[65536];
    const uint8_t* data = given;
    int size = givenSize;
    if (m_transfers.settling() && size_t(size) <= sizeof settled) {
        memcpy(settled, given, size_t(size));
        size = int(m_transfers.settle(settled, size_t(size)));
        data = settled;
    }
    // A ZMODEM send the board begins: its bytes from there are held for the offer.
    const int shown = m_transfers.waiting() ? size : int(m_transfers.watch(data, size_t(size)));
    const int n = m_ring.put(data, shown);
    m_log.received(data, size_t(n));
    // Each line feed that reached the ring is an echo a paste may be waiting for.
    const uint8_t* end = m_paste.awaitsEcho() ? data + n : data;
    for (const uint8_t* p = data; p < end; ++p) {
        p = static_cast<const uint8_t*>(memchr(p, '\n', size_t(end - p)));
        if (!p)
            break;
        m_paste.lineFeedReceived();
    }
    schedulePump();
    return shown < size ? givenSize : n + (givenSize - size);
}

void TerminalSession::schedulePump()
{
    if (!m_paused && !m_ring.isEmpty() && !m_pumpTimer.isActive())
        m_pumpTimer.start();
}

void TerminalSession::pumpSlice()
{
    // A message box opened while a byte is being processed runs a nested event loop; a
    // nested slice must not interleave its bytes with the ones still being handed on.
    if (m_pumping)
        return;
    m_pumping = true;
    const int64_t start = nowMs();
    while (elapsedMs(start) < PumpBudgetMs && !m_ring.isEmpty()) {
        int size = 0;
        const uint8_t* bytes = m_ring.waiting(size);
        size = std::min(size, PumpStep);
        m_emulation.receive(bytes, size_t(size));
        m_ring.consume(size);
        if (m_escapeSeen) {
            // A step is short (4 KiB of text takes well under a millisecond): its end
            // stands for the sequence's time.
            m_escapeSeen = false;
            m_paste.noteEscapeSequence(nowMs());
        }
    }
    m_pumping = false;
    // Room again: the line is read again. Bytes left over wait for the next slice, after
    // the event loop has had its turn.
    m_line.watch();
    schedulePump();
    emit changed();
}

int TerminalSession::ringUsage() const
{
    const int usage = m_ring.fillLevel() * 100 / ReceiveRing::Size;
    return usage > 99 ? 99 : usage;
}

// ---------------------------------------------------------------------------
// Commands

bool TerminalSession::startLog(const std::string& path)
{
    const bool started = m_log.start(path);
    emit changed();
    return started;
}

bool TerminalSession::toggleLog()
{
    bool ok = true;
    if (m_log.isActive())
        m_log.close();
    else
        ok = m_log.resume();
    emit changed();
    return ok;
}

void TerminalSession::clearRing()
{
    m_ring.clear();
    emit changed();
}

void TerminalSession::clearGraphics()
{
    m_emulation.graphics().clear();
    emit changed();
}

void TerminalSession::clearText()
{
    m_emulation.screen().clearScreen();
    emit changed();
}

void TerminalSession::toggleCursor()
{
    Screen& screen = m_emulation.screen();
    screen.setCursorEnabled(!screen.cursorEnabled());
    emit changed();
}

void TerminalSession::reset()
{
    m_log.close();
    m_ring.clear();
    m_paste.cancel();
    m_emulation.reset();
    emit changed();
}

void TerminalSession::pause()
{
    m_paused = true;
    for (QTimer* t : {&m_pumpTimer, &m_pasteTimer})
        t->stop();
    m_line.pause();
}

void TerminalSession::resume()
{
    m_paused = false;
    m_line.resume();
    if (m_paste.isActive())
        m_pasteTimer.start();
    schedulePump();
    emit changed();
}

// ---------------------------------------------------------------------------
// File transfers

bool TerminalSession::sendFile(TransferProtocol protocol, const std::string& path, std::string& error)
{
    if (m_paste.isActive()) {
        error = "a paste is running";
        return false;
    }
    return m_transfers.send(protocol, path, error);
}

bool TerminalSession::receiveFile(TransferProtocol protocol, const std::string& target, std::string& error)
{
    if (m_paste.isActive()) {
        error = "a paste is running";
        return false;
    }
    return m_transfers.receive(protocol, target, error);
}

bool TerminalSession::acceptOffer(const std::string& folder, std::string& error)
{
    return m_transfers.accept(folder, error);
}

void TerminalSession::declineOffer() { m_transfers.decline(); }
