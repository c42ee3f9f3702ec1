#pragma once
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <vector>

// The half-second beat of the monotonic clock, which everything a resting terminal does
// over time keeps (the cursor's blink, the presence check, the age labels where they
// can), so that they wake it together. One timer, running while anyone listens; it never
// moves with the line's bytes, so a cursor at rest blinks however often bytes arrive.
class HalfSecondBeat : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t Period = 500;
    // The first beat after now.
    static int64_t next(int64_t now);
    // The first half of a second of the clock: the half in which a resting cursor shows.
    static bool firstHalf(int64_t now);

    explicit HalfSecondBeat(QObject* parent = nullptr);
    // What who does on each beat while it listens. It joins once, and leaves when it is
    // destroyed.
    void join(QObject* who, std::function<void()> onBeat);
    // Whether who wants to hear the beat now; the timer runs while anyone does.
    void listen(const QObject* who, bool wanted);
    bool isListening(const QObject* who) const;
    // The beat's wake-up.
    const QTimer& timer() const { return m_timer; }

signals:
    // Each beat, once its listeners have heard it.
    void beat();

private:
    struct Listener {
        const QObject* who;
        std::function<void()> onBeat; // none for one that only keeps the timer running
        bool listening = false;
    };
    void arm();
    std::vector<Listener>::iterator find(const QObject* who);

    QTimer m_timer{this};
    std::vector<Listener> m_listeners;
    int64_t m_due = 0; // the beat the timer waits for
};
