#pragma once
#include "utilities/filetransfer.h"
#include "utilities/zmodemstart.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <string>

class QSocketNotifier;
class SerialLink;

// A file transfer as the session runs it: while it runs the line is the transfer's (what
// the board sends goes to the transfer program, what the program says goes to the
// line), its program's descriptors are watched, and its end is one message. Without a
// transfer it watches the received bytes for the start of a ZMODEM send, which it holds
// (with what follows) until the user takes or refuses the file. After an end, what the
// peer still sends of the protocol (its last cancels, ZMODEM's "OO") is not shown.
class TransferRun : public QObject {
    Q_OBJECT
public:
    TransferRun(SerialLink& link, QObject* parent);
    ~TransferRun() override;

    // The line is the transfer's: its program runs, or the board's offer waits for an
    // answer. While a send waits for the receiver's first request the line is still the
    // user's (to start the receiver: loady, rz), and the screen's.
    bool busy() const { return (m_transfer.active() && !m_transfer.waitingForReceiver()) || m_offered; }
    bool waiting() const { return m_transfer.active() && m_transfer.waitingForReceiver(); }
    bool running() const { return m_transfer.active(); }
    bool offered() const { return m_offered; }
    const FileTransfer& transfer() const { return m_transfer; }
    // "ZMODEM 45%" while one runs, for the status line; empty otherwise.
    std::string statusText() const;

    bool send(TransferProtocol protocol, const std::string& path, std::string& error);
    bool receive(TransferProtocol protocol, const std::string& target, std::string& error);
    // The offered ZMODEM file, into a folder; or refused (the board's sender is cancelled).
    bool accept(const std::string& folder, std::string& error);
    void decline();
    // Esc, or the progress window's Cancel: the protocol's cancel to the line, then over.
    void cancel();
    // The link closed under a running transfer.
    void linkLost();

    // Received bytes while busy: all the transfer's. While waiting, they are shown too:
    // the receiver's first request is looked for in them.
    void take(const uint8_t* data, size_t size);
    // Received bytes while not busy: the count that is the screen's. When a ZMODEM start
    // is among them, the bytes from it on are held for the offer (offered() then holds).
    size_t watch(const uint8_t* data, size_t size);
    // Received bytes just after a transfer's end: the protocol's leftovers taken out, in
    // place (a repeated ZMODEM header for 12 s, its pieces across reads too; cancels, flow
    // control and X/YMODEM answers for 3 s); the count left.
    size_t settle(uint8_t* data, size_t size);

    // How long after an end a repeated ZMODEM header (the peers' ZFIN, which each sends
    // again after its own timeout of up to 10 s) is taken out; control bytes for the first
    // part of that only.
    static constexpr int SettleMs = 12000;
    // Within that time after an end.
    bool settling() const { return m_settleUntil != 0; }
    static constexpr int SettleControlsMs = 3000;
    static constexpr size_t MaxOfferHeld = 65536;

signals:
    // Progress, a start or an end: what a display shows of the transfer changed.
    void changed();
    // The board began a ZMODEM send: the user is to take it (accept) or not (decline).
    void offeredByBoard();
    // The transfer ended; the message says how.
    void ended(const QString& message);

private:
    void service();
    void flush();
    void followDescriptors();
    void afterEnd();
    bool began(bool ok);

    SerialLink& m_link;
    FileTransfer m_transfer;
    ZmodemStart m_zmodemStart;
    bool m_offered = false;
    bool m_wasActive = false; // as the last service() left it: an end is told once
    bool m_servicing = false, m_again = false;
    std::string m_held;    // the board's bytes from its ZMODEM start on, while offered
    std::string m_toLine;  // for the line, not yet taken by it
    int64_t m_settleUntil = 0;
    int64_t m_settleControlsUntil = 0;
    bool m_settleFirst = false; // the first bytes after an end: ZMODEM's "OO" is the protocol's
    int m_settleHeader = 0;     // within a repeated ZMODEM header: 1 after '*', 2 after its ZDLE
    QSocketNotifier* m_outNotifier = nullptr;
    QSocketNotifier* m_reportNotifier = nullptr;
    QSocketNotifier* m_inNotifier = nullptr;
    QSocketNotifier* m_lineNotifier = nullptr; // the line, writable, while bytes wait for it
    QTimer m_timer{this}; // "transfer": the receiver's wait, the program's end, the line's room
};
