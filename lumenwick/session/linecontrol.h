#pragma once
#include <QObject>
#include <QTimer>

#include <functional>
#include <string>

class SerialLink;

// The line's controls that a user works by hand, DTR, RTS and the break, and the modem
// lines read back: each hotkey leaves a sign for two seconds, a break of the user's own
// length is held without holding the window, and the inputs are read when asked (on the
// presence check's beat) while they are shown.
class LineControl : public QObject {
    Q_OBJECT
public:
    // The modem lines as the device reports them (TIOCM_* bits); false when it cannot.
    using Reader = std::function<bool(const SerialLink&, int& bits)>;
    LineControl(SerialLink& link, Reader reader, QObject* parent);

    struct ModemLines {
        bool dtr = true, rts = true;  // an open raises both
        bool inputsKnown = false;     // a device without modem lines reports none
        int inputs = 0;               // TIOCM_CTS, TIOCM_DSR, TIOCM_CD, TIOCM_RI
        bool breaking = false;        // a break of the user's length is on the line
        bool operator==(const ModemLines&) const = default;
    };
    const ModemLines& lines() const { return m_lines; }
    // What the last hotkey did ("DTR down", "break 250 ms"); empty once its time is up.
    const std::string& sign() const { return m_sign; }

    // The inputs are read only while shown.
    void setShown(bool shown);
    // The break's length; 0 is the line driver's own quarter second.
    void setBreakMs(int ms) { m_breakMs = ms; }

    // DTR (TIOCM_DTR) or RTS (TIOCM_RTS) up or down; nothing offline.
    void setModemLines(bool raise, int mask);
    void sendBreak();
    // Reads the inputs, while shown and connected.
    void read();
    // A line just opened: both lines up, no break held.
    void linkOpened();

signals:
    void changed();

private:
    void leaveSign(const std::string& text);

    SerialLink& m_link;
    Reader m_reader;
    ModemLines m_lines;
    bool m_shown = false;
    int m_breakMs = 0;
    std::string m_sign;
    QTimer m_breakTimer{this}; // "break": ends a break of the user's length
    QTimer m_signTimer{this};  // "line sign": the sign's two seconds
};
