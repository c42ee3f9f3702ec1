#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>

// The file protocols a bootloader or a board's rz/sz speaks.
enum class TransferProtocol { XmodemChecksum, XmodemCrc, Xmodem1k, Ymodem, Zmodem };
constexpr int TransferProtocolCount = 5;
// As the menu names them: "XMODEM (checksum)", "XMODEM-CRC", "XMODEM-1K", "YMODEM", "ZMODEM".
const char* protocolName(TransferProtocol protocol);
// A name as protocolName gives it, or the protocol of that index ("0".."4"); false else.
bool protocolFromName(const std::string& name, TransferProtocol& protocol);

// What a transfer has done so far, as its program reports it.
struct TransferProgress {
    std::string file;   // the file's name, without its folder
    int64_t done = 0;   // bytes
    int64_t total = -1; // bytes; -1 while unknown
    int retries = 0;
    bool operator==(const TransferProgress&) const = default;
};

// What a transfer program said that explains how it ended: its last words of note, and
// whether it spoke of too many errors or of the peer's cancel.
struct TransferSaid {
    std::string last;
    bool tooManyErrors = false;
    bool peerCancelled = false;
};

// One file sent to the board or received from it, by lrzsz (sx, sb, sz, rx, rb, rz) wired
// to the line through pipes, so that it works alike over every kind of link and never
// touches the terminal's own descriptor. The owner hands it the line's bytes (fromLine),
// puts what it gives (takeForLine) on the line, and watches its descriptors.
//
// A bootloader is given time: an X/YMODEM send starts its program only once the receiver
// has asked (NAK for the checksum, 'C' for CRC) within 60 s, and a ZMODEM send only once
// the receiver has said ZRINIT (after "rz\r", which starts rz at a board's shell, the way
// sz begins). A burst of requests that a boot ROM sends before the first block, or while
// it is busy, reaches the sender as one: a request that follows another with nothing
// sent between them asks for nothing new.
class FileTransfer {
public:
    enum class Direction { Send, Receive };
    static constexpr int64_t ReceiverWaitMs = 60000;

    FileTransfer() = default;
    ~FileTransfer();
    FileTransfer(const FileTransfer&) = delete;
    FileTransfer& operator=(const FileTransfer&) = delete;

    // The program a protocol and direction need ("sb"), and whether it can be found.
    static const char* program(Direction direction, TransferProtocol protocol);
    static bool available(Direction direction, TransferProtocol protocol);
    // The package that brings the programs.
    static constexpr const char* Package = "lrzsz";

    // Sends the file at path; false with the reason when it cannot begin.
    bool send(TransferProtocol protocol, const std::string& path, int64_t now, std::string& error);
    // Receives into a folder (YMODEM, ZMODEM: the file's name is the sender's, taken as a
    // plain name in that folder and never over a file there) or into a file (XMODEM,
    // which sends no name). `first` are bytes of the sender's already read from the line
    // (a ZMODEM start seen in the stream).
    bool receive(TransferProtocol protocol, const std::string& target, const std::string& first, int64_t now,
                 std::string& error);

    bool active() const { return m_active; }
    Direction direction() const { return m_direction; }
    TransferProtocol protocol() const { return m_protocol; }
    // Waiting for the receiver's first request: no program runs yet.
    bool waitingForReceiver() const { return m_active && m_pid < 0; }

    // Bytes from the line.
    void fromLine(const uint8_t* data, size_t size);
    // What goes to the line now (taken); empty when nothing waits.
    std::string takeForLine();
    // The descriptors to watch while active: the program's output and its reports
    // (readable), its input while bytes wait for it (writable); -1 where none.
    int outputFd() const { return m_out; }
    int reportFd() const { return m_err; }
    int inputFd() const { return m_pendingIn.empty() ? -1 : m_in; }
    // Reads what the program wrote (when the line has room for more) and reported, writes
    // what waits for it; true when something changed (bytes for the line, progress, the
    // end).
    bool service(int64_t now, bool lineHasRoom = true);

    const TransferProgress& progress() const { return m_progress; }
    int64_t startedAt() const { return m_startedAt; }
    // The user's cancel: the protocol's cancel goes to the line (takeForLine), the program
    // is ended, and the transfer is over.
    void cancel(const std::string& why);
    // The line went: over, with that reason.
    void abandon(const std::string& why);

    // Once over (active() false): whether it went through, and if not, why.
    bool succeeded() const { return m_succeeded; }
    const std::string& failure() const { return m_failure; }

    // The cancel sequence a protocol's peer obeys: eight CAN, then backspaces that take
    // the CANs back off a shell's line should it see them.
    static const std::string CancelBytes;

private:
    void reset();
    void startProgram();
    void readReports();
    void finish(bool ok, const std::string& why);
    void endProgram();
    bool gate(const uint8_t* data, size_t size);

    bool m_active = false;
    Direction m_direction = Direction::Send;
    TransferProtocol m_protocol = TransferProtocol::Zmodem;
    std::string m_path;   // what is sent
    std::string m_folder; // where the program runs
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1, m_err = -1;
    std::string m_pendingIn;  // for the program, not yet taken by it
    std::string m_forLine;    // from the program (or the gate), for the line
    std::string m_reports;    // the program's report line being read
    std::string m_gateSeen;   // what the receiver said while the gate waited
    bool m_requestPassed = false; // a request reached the sender, and it sent nothing since
    int64_t m_startedAt = 0;
    TransferProgress m_progress;
    bool m_succeeded = false;
    std::string m_failure;
    TransferSaid m_said; // for a failure the program explains
    // A YMODEM send's last block (the empty header that ends the batch) went out then:
    // a receiver on a board's console may end without its answer reaching us (its
    // terminal settings restored over it), and the file is whole by then.
    int64_t m_batchEndAt = 0;
    std::string m_outTail; // the program's last output, where that block (or rz's ZFIN) is looked for
    bool m_overAndOut = false; // a ZMODEM receive's end: rz was given the "OO" it waits for
};
