#include "session/terminalsession.h"

#include "common/clock.h"
#include "serial/portentry.h"
#include "vt/keyboard.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstring>

namespace {

constexpr int PumpBudgetMs = 30;    // a slice of received bytes, then the event loop's turn
constexpr int PumpStep = 4096;      // bytes handed on between two looks at the clock
constexpr int PresenceEveryMs = 500;
constexpr int ReadChunk = 65536;    // one read of the line, as far as the ring has room
constexpr int DumpChunk = 250;      // one read while the received data is dumped, as always

const char InvalidBaudMessage[] = "\r      Invalid baud rate entered      \r\r      Valid speeds are:      \r"
                                  "      50,  75,  110,  134,  150,  200,  300,  600,      \r"
                                  "      1200,  1800,  2400,  4800,  9600,  19200,      \r"
                                  "      38400, 57600, 115200, 230400, 460800      \r";

std::string deviceMissingMessage(const std::string& path)
{
    const std::string s = "      ";
    return "\r" + s + "Serial device symlink missing:" + s + "\r" + s + path + s + "\r\r" + s +
           "If you are using a USB to serial bridge," + s + "\r" + s + "please check that the USB cable has not" + s +
           "\r" + s + "been unplugged." + s + "\r";
}

// The line a box about a lost device ends with while the device is followed.
const char ReconnectLine[] = "\r      Lumenwick reconnects when the device comes back.      \r";

} // namespace

TerminalSession::TerminalSession(Options options, QObject* parent)
    : QObject(parent), m_follower(m_link, options.devices ? *options.devices : DeviceFollower::systemDevices())
{
    m_link.setErrorHandler([this](const std::string& text) { onLinkFailed(text); });
    m_link.setStateHandler([this] { onLinkStateChanged(); });
    connect(&m_follower, &DeviceFollower::reopened, this, [this] {
        m_paste.noteEscapeSequence(nowMs());
        emit reconnected();
    });
    // Nothing ticks for its own sake: the pump runs while the ring holds bytes, the paste's
    // pace while a paste runs, the presence check while connected.
    m_pumpTimer.setObjectName(QStringLiteral("pump"));
    m_pasteTimer.setObjectName(QStringLiteral("paste"));
    m_presenceTimer.setObjectName(QStringLiteral("presence"));
    m_pumpTimer.setSingleShot(true);
    m_pumpTimer.setInterval(0);
    m_pasteTimer.setInterval(Paste::ActiveInterval);
    m_pasteTimer.setTimerType(Qt::PreciseTimer);
    m_presenceTimer.setSingleShot(true);
    m_presenceTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pumpTimer, &QTimer::timeout, this, &TerminalSession::pumpSlice);
    connect(&m_pasteTimer, &QTimer::timeout, this, &TerminalSession::pasteTick);
    connect(&m_presenceTimer, &QTimer::timeout, this, &TerminalSession::checkPresence);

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
        // The paste's pace goes by seconds: the slice notes the time once, at its end,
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
    if (bytes.empty() || !m_link.isConnected() || m_paste.isActive())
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
    if (m_paste.isActive() || text.empty())
        return;
    if (m_link.isConnected()) {
        m_link.write(text);
    } else {
        // Offline the terminal is a typewriter: what would be sent is shown instead.
        for (char c : wrapOfflineEcho(text))
            m_emulation.show(uint8_t(c));
    }
    emit changed();
}

void TerminalSession::typeChar(uint8_t c)
{
    if (m_paste.isActive())
        return;
    if (m_link.isConnected())
        m_link.write(&c, 1);
    else
        m_emulation.show(c);
    emit changed();
}

void TerminalSession::startPaste(const std::string& text)
{
    m_paste.start(text);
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
// The link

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
        say(InvalidBaudMessage);
        return false;
    }
    // The user chose a port: whatever was followed before is not any more.
    m_follower.forget();
    const bool opened = m_link.open(parsed->port, parsed->baud);
    if (opened) {
        m_paste.noteEscapeSequence(nowMs());
        m_follower.connected(parsed->port);
    }
    return opened;
}

void TerminalSession::disconnect()
{
    m_follower.forget();
    m_link.close();
}

void TerminalSession::toggleConnection()
{
    if (m_link.isConnected())
        disconnect();
    else if (!m_link.lastPort().empty())
        connectTo(connectEntry());
}

void TerminalSession::onLinkFailed(const std::string& text)
{
    // A line that fails while connected has lost its device; a port that does not open is
    // only the user's to retry.
    if (m_link.lastFailure() == SerialLink::Failure::Open)
        say(text);
    else
        loseDevice(text);
}

void TerminalSession::loseDevice(const std::string& text)
{
    m_follower.lost();
    if (m_follower.waiting())
        emit deviceLost(QString::fromStdString(text + ReconnectLine));
    else if (!m_link.isConnected())
        say(text);
}

void TerminalSession::onLinkStateChanged()
{
    const bool connected = m_link.isConnected();
    if (m_readNotifier && (!connected || m_readNotifier->socket() != m_link.fd())) {
        // It may be the notifier's own signal that closed the link.
        m_readNotifier->setEnabled(false);
        m_readNotifier->deleteLater();
        m_readNotifier = nullptr;
    }
    if (!m_readNotifier) {
        m_hungUp = false;
        m_hungUpSince = 0;
    }
    if (connected && !m_readNotifier) {
        m_readNotifier = new QSocketNotifier(m_link.fd(), QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, &TerminalSession::onReadable);
    }
    watchLine();
    armPresenceCheck();
    emit linkStateChanged();
    emit changed();
}

// The line is read while it can give bytes and the ring can take them; a full ring leaves
// them in the line (and the device's writes wait for it) until the pump has made room.
void TerminalSession::watchLine()
{
    if (m_readNotifier)
        m_readNotifier->setEnabled(!m_paused && !m_hungUp && !m_ring.isFull());
}

void TerminalSession::armPresenceCheck()
{
    if (m_paused || !m_link.isConnected()) {
        m_presenceTimer.stop();
        return;
    }
    // On the beat of the last byte received, where the display's blink also wakes, so that
    // the two share their wake-ups.
    const int64_t now = nowMs();
    m_presenceTimer.start(int(nextBeat(now, m_link.lastReceiveAt(), PresenceEveryMs) - now));
}

void TerminalSession::onReadable()
{
    if (m_ring.isFull()) {
        watchLine();
        return;
    }
    if (readLine() > 0) {
        m_hungUpSince = 0;
        schedulePump();
        return;
    }
    if (m_readNotifier && m_link.isConnected() && m_link.hungUp()) {
        // Readable, yet nothing to read: the line has hung up (an adapter pulled out). It
        // is not watched again before the presence check's next turn, or it would wake the
        // program without end; a device that has gone says so at once.
        m_hungUp = true;
        if (m_hungUpSince == 0)
            m_hungUpSince = nowMs();
        watchLine();
        if (!m_link.devicePresent()) {
            const std::string path = m_link.port();
            m_link.close();
            loseDevice(deviceMissingMessage(path));
        }
    }
}

void TerminalSession::checkPresence()
{
    if (m_link.isConnected() && !m_link.devicePresent()) {
        const std::string path = m_link.port();
        m_link.close();
        loseDevice(deviceMissingMessage(path));
    } else if (m_hungUp && m_link.isConnected()) {
        // A line that hung up while its path stayed (a link pointed elsewhere, a hang-up
        // from outside) gives nothing any more: once that has lasted a turn, it ends as a
        // failed read does. Before that it is looked at once more, at this pace.
        if (nowMs() - m_hungUpSince >= PresenceEveryMs) {
            m_link.failHungUp();
        } else {
            m_hungUp = false;
            watchLine();
        }
    }
    armPresenceCheck();
}

int TerminalSession::readLine()
{
    uint8_t chunk[ReadChunk];
    // In the received-data mode the line is read as the dump shows it, a block at a time.
    const int most = m_diagnostics.mode() == Diagnostics::Mode::ReceivedData ? DumpChunk : ReadChunk;
    int total = 0;
    while (m_link.isConnected()) {
        // Only what the ring has room for: the rest waits in the line, so nothing is lost
        // however far the screen falls behind.
        const int room = std::min(most, m_ring.room());
        if (room == 0) {
            watchLine();
            break;
        }
        const int n = m_link.read(chunk, room);
        if (n <= 0)
            break;
        total += takeIn(chunk, n);
    }
    return total;
}

int TerminalSession::takeIn(const uint8_t* data, int size)
{
    m_diagnostics.receivedBlock(data, size);
    const int n = m_ring.put(data, size);
    // Each line feed that reached the ring is an echo a paste may be waiting for.
    const uint8_t* end = m_paste.awaitsEcho() ? data + n : data;
    for (const uint8_t* p = data; p < end; ++p) {
        p = static_cast<const uint8_t*>(memchr(p, '\n', size_t(end - p)));
        if (!p)
            break;
        m_paste.lineFeedReceived();
    }
    schedulePump();
    return n;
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
    }
    if (m_escapeSeen) {
        m_escapeSeen = false;
        m_paste.noteEscapeSequence(nowMs());
    }
    m_pumping = false;
    // Room again: the line is read again. Bytes left over wait for the next slice, after
    // the event loop has had its turn.
    watchLine();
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
    for (QTimer* t : {&m_pumpTimer, &m_pasteTimer, &m_presenceTimer})
        t->stop();
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
}

void TerminalSession::resume()
{
    m_paused = false;
    watchLine();
    armPresenceCheck();
    if (m_paste.isActive())
        m_pasteTimer.start();
    schedulePump();
    emit changed();
}
