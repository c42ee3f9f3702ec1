#pragma once
#include <QObject>
#include <QTimer>

#include "session/floodreader.h"

#include <cstdint>
#include <functional>
#include <string>

class Diagnostics;
class QSocketNotifier;
class ReceiveRing;
class HalfSecondBeat;
class SerialLink;

// The open line, watched: a notifier wakes the session when bytes arrive, and they are
// read as far as the receive ring has room; a full ring leaves them in the line, so the
// device's writes wait instead of bytes being lost. While bytes keep coming, each read
// leaves the line to gather the next ones a moment ("read hold"); after a rest the first
// bytes are read as they come. A presence check on each half-second beat asks whether
// the device's path has gone or its line has hung up for good.
class LineWatch : public QObject {
    Q_OBJECT
public:
    struct Receiver {
        // Bytes read from the line; the count the ring took.
        std::function<int(const uint8_t* data, int size)> takeIn;
        // The device's path went, and the link is closed: the path it had.
        std::function<void(const std::string& path)> deviceGone;
        // A presence check found the device still there: what else is looked at on the
        // same beat (the modem lines) is looked at now.
        std::function<void()> present;
        // The line woke the session and gave bytes: all it had is in, to be handed on in
        // the same turn of the event loop.
        std::function<void()> readDone;
        // Whether a stream's bytes may gather a moment in the line: not while every
        // answer counts (a transfer's, a paste waiting for its echo).
        std::function<bool()> mayHold;
    };
    LineWatch(SerialLink& link, const ReceiveRing& ring, const Diagnostics& diagnostics, HalfSecondBeat& beat,
              Receiver receiver, QObject* parent);
    ~LineWatch() override;

    // The link opened, closed or changed its line: the notifier follows its descriptor.
    void followLink();
    // The notifier on while the line can give bytes and the ring can take them.
    void watch();
    // Reads what the line has, as far as the ring has room; the count read.
    int read();
    // Has the connected device's path gone, or its line hung up for good?
    void checkPresence();

    // Nothing is watched or checked while paused.
    void pause();
    void resume();

private:
    void onReadable();
    void endHold();
    // A flood is read on a thread of its own; its bytes are taken here, in order.
    bool mayFlood() const;
    void takeFlood();
    bool flooding() const { return m_flood.started() || m_flood.available() > 0; }
    void signalFlood();
    // Bytes read are handed on at once; then a stream's next bytes may gather a moment.
    void handOn(int got, bool streaming);
    bool mayHold() const;
    // The presence check listens to the beat while connected and not paused.
    void followBeat();

    SerialLink& m_link;
    const ReceiveRing& m_ring;
    const Diagnostics& m_diagnostics;
    Receiver m_receiver;
    QSocketNotifier* m_notifier = nullptr; // the line, while connected
    HalfSecondBeat& m_beat;
    QTimer m_hold{this};       // "read hold": a stream's next bytes gather a moment in the line
    int64_t m_lastReadAt = -1; // when a read last gave bytes
    int64_t m_fastUntil = 0;   // the line gave much at once: not held before this
    bool m_paused = true;
    bool m_hungUp = false;     // the line was readable with nothing to read: not watched
    int64_t m_hungUpSince = 0; // when it first was, since the last byte it gave
    int m_floodSignal = -1;    // an eventfd: the flood's thread has bytes, or has ended
    QSocketNotifier* m_floodNotifier = nullptr; // "flood"
    FloodReader m_flood{[this] { signalFlood(); }};
};
