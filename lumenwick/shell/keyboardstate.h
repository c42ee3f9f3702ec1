#pragma once
#include <QAbstractNativeEventFilter>
#include <QObject>

// Shift and Caps Lock as the X server sees them, whichever window has the keyboard. The
// server tells every client of a change in the keyboard's state, so nothing is polled:
// the state is read once and then follows those events. Without an X server (tests on
// the offscreen platform) both read off.
class KeyboardState : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit KeyboardState(QObject* parent = nullptr);
    ~KeyboardState() override;

    bool shift() const { return m_shift; }
    bool capsLock() const { return m_capsLock; }

signals:
    void changed();

protected:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    int m_xkbEventBase = -1; // -1: no X server or no keyboard extension
    bool m_shift = false;
    bool m_capsLock = false;
};
