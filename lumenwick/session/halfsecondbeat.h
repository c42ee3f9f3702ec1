#pragma once
#include <QObject>
#include <QTimer>

#include <cstdint>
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
    // Whether who wants to hear the beat; the timer runs while anyone does.
    void listen(const QObject* who, bool wanted);
    bool isListening(const QObject* who) const;
    // The beat's wake-up.
    const QTimer& timer() const { return m_timer; }

signals:
    void beat();

private:
    void arm();

    QTimer m_timer{this};
    std::vector<const QObject*> m_listeners;
    int64_t m_due = 0; // the beat the timer waits for
};
