#include "session/linewatch.h"

#include "common/clock.h"
#include "serial/seriallink.h"
#include "session/halfsecondbeat.h"
#include "session/receivering.h"
#include "utilities/diagnostics.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace {

// While bytes keep coming, the line is left to gather them this long after each read, so
// that one wake-up takes several of its deliveries (a USB adapter delivers every
// millisecond, a UART's driver more often): a stream at the line rate cost a third less.
// What comes after a rest is read at once, so a reply to a question at rest is not
// delayed; 8 ms of 3 Mbaud is 2.4 KB, within what the line keeps for us.
constexpr int ReadHoldMs = 8;
// A line that gave this much at once is coming faster than a trickle (a flood, a file):
// it is read as it comes for a while, since holding it would only leave it waiting.
constexpr int HoldMostBytes = 1024;
constexpr int FastForMs = 200;
constexpr int ReadChunk = 65536; // one read of the line, as far as the ring has room
constexpr int DumpChunk = 250;   // one read while the received data is dumped, as always

} // namespace

LineWatch::LineWatch(SerialLink& link, const ReceiveRing& ring, const Diagnostics& diagnostics, HalfSecondBeat& beat,
                     Receiver receiver, QObject* parent)
    : QObject(parent), m_link(link), m_ring(ring), m_diagnostics(diagnostics), m_receiver(std::move(receiver)),
      m_beat(beat)
{
    m_hold.setObjectName(QStringLiteral("read hold"));
    m_hold.setSingleShot(true);
    m_hold.setTimerType(Qt::PreciseTimer);
    connect(&m_hold, &QTimer::timeout, this, &LineWatch::endHold);
    m_beat.join(this, [this] { checkPresence(); });
    m_floodSignal = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_floodSignal >= 0) {
        m_floodNotifier = new QSocketNotifier(m_floodSignal, QSocketNotifier::Read, this);
        m_floodNotifier->setObjectName(QStringLiteral("flood"));
        m_floodNotifier->setEnabled(false);
        connect(m_floodNotifier, &QSocketNotifier::activated, this, &LineWatch::takeFlood);
    }
}

LineWatch::~LineWatch()
{
    // The thread signals through the eventfd: it ends before that closes.
    m_flood.stop();
    delete m_floodNotifier;
    if (m_floodSignal >= 0)
        ::close(m_floodSignal);
}

void LineWatch::signalFlood()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_floodSignal, &one, sizeof one);
}

bool LineWatch::mayFlood() const
{
    // Not while every answer counts (a transfer's, a paste's echo): those keep the road they
    // were measured on.
    return m_floodSignal >= 0 && mayHold() && m_link.plainBytes() &&
           m_diagnostics.mode() != Diagnostics::Mode::ReceivedData && !m_flood.started();
}

void LineWatch::takeFlood()
{
    uint64_t count;
    [[maybe_unused]] const ssize_t got = ::read(m_floodSignal, &count, sizeof count);
    uint8_t chunk[ReadChunk];
    const int most = m_diagnostics.mode() == Diagnostics::Mode::ReceivedData ? DumpChunk : ReadChunk;
    int total = 0;
    while (!m_paused) {
        const int room = std::min(most, m_ring.room());
        if (room == 0)
            break;
        const size_t n = m_flood.take(chunk, size_t(room));
        if (n == 0)
            break;
        m_lastReadAt = nowMs();
        if (m_link.isConnected())
            m_link.received();
        total += m_receiver.takeIn(chunk, int(n));
    }
    // Bytes left for when the ring has room again (the notifier waits for that).
    if (m_flood.available() > 0)
        signalFlood();
    else if (m_flood.started() && (!m_flood.reading() || !mayHold()))
        m_flood.stop(); // it ended by itself, or a transfer began: the line is read here again
    if (!m_flood.started())
        m_flood.release();
    if (total > 0) {
        m_hungUpSince = 0;
        if (m_receiver.readDone)
            m_receiver.readDone();
    }
    watch();
}

void LineWatch::followLink()
{
    // While a network port connects, its connect's descriptor is watched for the outcome.
    const bool connected = m_link.isConnected() || m_link.isConnecting();
    if (m_flood.started() && (!m_link.isConnected() || m_notifier == nullptr || m_notifier->socket() != m_link.fd()))
        m_flood.stop(); // what it read is still taken, in order
    if (m_notifier && (!connected || m_notifier->socket() != m_link.fd())) {
        // It may be the notifier's own signal that closed the link.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (!m_notifier) {
        m_hungUp = false;
        m_hungUpSince = 0;
    }
    if (connected && !m_notifier) {
        m_notifier = new QSocketNotifier(m_link.fd(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &LineWatch::onReadable);
    }
    watch();
    followBeat();
}

void LineWatch::watch()
{
    // While a flood is read elsewhere, or its bytes wait, the line itself is not read here.
    const bool flood = flooding();
    if (m_notifier)
        m_notifier->setEnabled(!m_paused && !m_hungUp && !m_ring.isFull() && !m_hold.isActive() && !flood);
    if (m_floodNotifier)
        m_floodNotifier->setEnabled(!m_paused && !m_ring.isFull() && flood);
}

bool LineWatch::mayHold() const
{
    return !m_paused && m_link.isConnected() && (!m_receiver.mayHold || m_receiver.mayHold());
}

void LineWatch::endHold()
{
    // What gathered is read now; the line is watched again once a read finds it empty.
    handOn(!m_paused && !m_ring.isFull() ? read() : 0, true);
    watch();
}

void LineWatch::handOn(int got, bool streaming)
{
    if (got <= 0)
        return;
    if (m_receiver.readDone)
        m_receiver.readDone();
    // A line that gives much at a time is read as fast as it comes for a while; a trickle
    // that is a stream gathers a moment before the next read.
    if (got >= HoldMostBytes) {
        // Much again soon after much: a flood, read on a thread of its own from now on.
        if (m_lastReadAt < m_fastUntil && mayFlood() && m_flood.start(m_link.fd()))
            watch();
        m_fastUntil = m_lastReadAt + FastForMs;
    } else if (streaming && m_lastReadAt >= m_fastUntil && mayHold()) {
        m_hold.start(ReadHoldMs);
    }
}

void LineWatch::pause()
{
    m_paused = true;
    m_flood.stop(); // what it read waits to be taken when the session resumes
    m_hold.stop();
    m_beat.listen(this, false);
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_floodNotifier)
        m_floodNotifier->setEnabled(false);
}

void LineWatch::resume()
{
    m_paused = false;
    watch();
    followBeat();
}

void LineWatch::followBeat() { m_beat.listen(this, !m_paused && m_link.isConnected()); }

void LineWatch::onReadable()
{
    if (m_link.isConnecting()) {
        m_link.finishConnect();
        return;
    }
    if (m_ring.isFull()) {
        watch();
        return;
    }
    const int64_t before = m_lastReadAt;
    if (const int got = read(); got > 0) {
        m_hungUpSince = 0;
        // Bytes again soon after the last: a stream.
        handOn(got, before >= 0 && m_lastReadAt - before < ReadHoldMs);
        watch();
        return;
    }
    if (m_notifier && m_link.isConnected() && m_link.hungUp()) {
        // Readable, yet nothing to read: the line has hung up (an adapter pulled out). It
        // is not watched again before the presence check's next turn, or it would wake the
        // program without end; a device that has gone says so at once.
        m_hungUp = true;
        if (m_hungUpSince == 0)
            m_hungUpSince = nowMs();
        watch();
        if (!m_link.devicePresent()) {
            const std::string path = m_link.port();
            m_link.close();
            m_receiver.deviceGone(path);
        }
    }
}

void LineWatch::checkPresence()
{
    if (m_link.isConnected() && !m_link.devicePresent()) {
        const std::string path = m_link.port();
        m_link.close();
        m_receiver.deviceGone(path);
    } else if (m_hungUp && m_link.isConnected()) {
        // A line that hung up while its path stayed (a link pointed elsewhere, a hang-up
        // from outside) gives nothing any more: once that has lasted a turn, it ends as a
        // failed read does. Before that it is looked at once more, at this pace.
        if (nowMs() - m_hungUpSince >= HalfSecondBeat::Period) {
            m_link.failHungUp();
        } else {
            m_hungUp = false;
            watch();
        }
    }
    m_link.tick();
    if (m_link.isConnected() && m_receiver.present)
        m_receiver.present();
    followBeat();
}

int LineWatch::read()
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
            watch();
            break;
        }
        const int n = m_link.read(chunk, room);
        if (n <= 0)
            break;
        m_lastReadAt = nowMs();
        total += m_receiver.takeIn(chunk, n);
        // A read past what the line holds would wait for the kernel to hand on more; what
        // comes meanwhile is read on the next wake-up, after these bytes are handed on.
        if (m_link.waiting() == 0)
            break;
    }
    return total;
}
