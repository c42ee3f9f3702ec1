#pragma once
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <string>

class SerialLink;

// Follows a port served over the network through a dropped connection (the server
// restarted, the network down, the board's adapter pulled at the server): once the link
// is lost it connects again by itself, soon at first, then once a second, each try in the
// background, until it is back or the user ends the wait.
class NetworkFollower : public QObject {
    Q_OBJECT
public:
    explicit NetworkFollower(SerialLink& link, QObject* parent = nullptr);

    // The user's CONNECT reached this network port: from now on it is followed.
    void connected(const std::string& port, int32_t baud);
    // The user closed the link, or chose another port: nothing is followed.
    void forget();
    // The link was lost: the tries begin (only while a port is followed). False when the
    // user need not be told again: the port came back only moments ago and went again.
    bool lost();
    bool waiting() const { return m_waiting; }
    // The link opened or closed while waiting: back, or the next try after its pause.
    void linkChanged();

    // The pauses before each try: the first tries soon, then no faster than once a second.
    static int pauseBeforeTry(int tries);

signals:
    // The followed port is connected again.
    void reopened();

private:
    void tryConnect();

    SerialLink& m_link;
    std::string m_port;
    int32_t m_baud = 0;
    bool m_waiting = false;
    int m_tries = 0;
    int64_t m_reopenedAt = INT64_MIN / 2;
    QTimer m_retry{this}; // "reconnect": the next try
};
