#include "utilities/filetransfer.h"

#include "utilities/transferreport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr uint8_t Nak = 0x15;
constexpr char ZrinitStart[] = "**\x18" "B01";
constexpr size_t MaxGateSeen = 256;
// How long a YMODEM batch's end waits for its answer. The file is whole by then; an answer
// that comes later is a leftover the session does not show.
constexpr int64_t BatchEndWaitMs = 200;

const char* const Names[TransferProtocolCount] = {"XMODEM (checksum)", "XMODEM-CRC", "XMODEM-1K", "YMODEM", "ZMODEM"};

std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool onPath(const char* name)
{
    const char* path = getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t from = 0;
    while (from <= dirs.size()) {
        const size_t colon = dirs.find(':', from);
        const std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        const std::string file = (dir.empty() ? "." : dir) + "/" + name;
        if (access(file.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string::npos)
            break;
        from = colon + 1;
    }
    return false;
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

} // namespace

const std::string FileTransfer::CancelBytes = std::string(8, '\x18') + std::string(10, '\x08');

const char* protocolName(TransferProtocol protocol) { return Names[int(protocol)]; }

bool protocolFromName(const std::string& name, TransferProtocol& protocol)
{
    for (int i = 0; i < TransferProtocolCount; ++i) {
        if (name == Names[i] || name == std::to_string(i)) {
            protocol = TransferProtocol(i);
            return true;
        }
    }
    return false;
}

const char* FileTransfer::program(Direction direction, TransferProtocol protocol)
{
    const bool send = direction == Direction::Send;
    switch (protocol) {
    case TransferProtocol::Ymodem:
        return send ? "sb" : "rb";
    case TransferProtocol::Zmodem:
        return send ? "sz" : "rz";
    default:
        return send ? "sx" : "rx";
    }
}

bool FileTransfer::available(Direction direction, TransferProtocol protocol) { return onPath(program(direction, protocol)); }

FileTransfer::~FileTransfer()
{
    if (m_pid > 0)
        endProgram();
    for (int fd : {m_in, m_out, m_err})
        if (fd >= 0)
            ::close(fd);
}

bool FileTransfer::send(TransferProtocol protocol, const std::string& path, int64_t now, std::string& error)
{
    if (m_active) {
        error = "a transfer is running";
        return false;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), R_OK) != 0) {
        error = "cannot read " + path;
        return false;
    }
    if (!available(Direction::Send, protocol)) {
        error = std::string("needs ") + program(Direction::Send, protocol) + ": install the package " + Package;
        return false;
    }
    reset();
    m_active = true;
    m_direction = Direction::Send;
    m_protocol = protocol;
    m_path = path;
    m_folder = folderOf(path);
    m_startedAt = now;
    m_progress.file = baseName(path);
    m_progress.total = int64_t(st.st_size);
    // The receiver is waited for before the program starts; ZMODEM begins as sz does, with
    // what starts rz at a board's shell.
    if (protocol == TransferProtocol::Zmodem)
        m_forLine = "rz\r";
    return true;
}

void FileTransfer::reset()
{
    m_pendingIn.clear();
    m_forLine.clear();
    m_reports.clear();
    m_gateSeen.clear();
    m_requestPassed = false;
    m_progress = TransferProgress();
    m_succeeded = false;
    m_failure.clear();
    m_said = TransferSaid();
    m_batchEndAt = 0;
    m_outTail.clear();
    m_overAndOut = false;
}

bool FileTransfer::receive(TransferProtocol protocol, const std::string& target, const std::string& first,
                           int64_t now, std::string& error)
{
    if (m_active) {
        error = "a transfer is running";
        return false;
    }
    if (!available(Direction::Receive, protocol)) {
        error = std::string("needs ") + program(Direction::Receive, protocol) + ": install the package " + Package;
        return false;
    }
    const bool named = protocol != TransferProtocol::Ymodem && protocol != TransferProtocol::Zmodem;
    struct stat st {};
    const std::string folder = named ? folderOf(target) : target;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(folder.c_str(), W_OK) != 0) {
        error = "cannot write into " + folder;
        return false;
    }
    reset();
    m_active = true;
    m_direction = Direction::Receive;
    m_protocol = protocol;
    m_folder = folder;
    m_path = named ? baseName(target) : std::string();
    m_startedAt = now;
    m_progress.file = m_path;
    m_pendingIn = first;
    startProgram();
    if (m_pid < 0) {
        error = std::string("could not start ") + program(Direction::Receive, protocol);
        m_active = false;
        return false;
    }
    return true;
}

void FileTransfer::startProgram()
{
    std::vector<std::string> args = {program(m_direction, m_protocol), "-vv", "-b"};
    if (m_direction == Direction::Send) {
        if (m_protocol == TransferProtocol::Xmodem1k || m_protocol == TransferProtocol::Ymodem)
            args.push_back("-k");
        args.push_back(m_path);
    } else if (m_protocol == TransferProtocol::Ymodem || m_protocol == TransferProtocol::Zmodem) {
        // The name is the board's: a plain name in the folder, a file already there kept.
        args.push_back("--restricted");
        args.push_back("--rename");
    } else {
        // The name is the user's, chosen in a dialog that asked before replacing a file.
        if (m_protocol != TransferProtocol::XmodemChecksum)
            args.push_back("-c");
        args.push_back("-y");
        args.push_back(m_path);
    }
    int in[2], out[2], err[2];
    // Socket pairs rather than pipes, so that a write to a program that ended is an error,
    // not a signal.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        return;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, err) != 0) {
        for (int fd : {in[0], in[1], out[0], out[1]})
            ::close(fd);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[1], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, m_folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: a signal for the terminal's process group is not the program's.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[1]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        for (int fd : {in[0], out[0], err[0]})
            ::close(fd);
        return;
    }
    m_pid = pid;
    m_in = in[0];
    m_out = out[0];
    m_err = err[0];
    for (int fd : {m_in, m_out, m_err})
        setNonBlocking(fd);
}

bool FileTransfer::gate(const uint8_t* data, size_t size)
{
    if (m_protocol == TransferProtocol::Zmodem) {
        m_gateSeen.append(reinterpret_cast<const char*>(data), size);
        const size_t at = m_gateSeen.find(ZrinitStart);
        if (at == std::string::npos) {
            if (m_gateSeen.size() > MaxGateSeen)
                m_gateSeen.erase(0, m_gateSeen.size() - (sizeof ZrinitStart - 1));
            return false;
        }
        startProgram();
        m_pendingIn = m_gateSeen.substr(at);
        m_gateSeen.clear();
        return true;
    }
    const uint8_t wanted = m_protocol == TransferProtocol::XmodemChecksum ? Nak : uint8_t('C');
    if (!memchr(data, wanted, size))
        return false;
    // One request starts the sender; the rest of the burst asks for nothing more.
    startProgram();
    m_pendingIn.assign(1, char(wanted));
    m_requestPassed = true;
    return true;
}

void FileTransfer::fromLine(const uint8_t* data, size_t size)
{
    if (!m_active || size == 0)
        return;
    if (m_overAndOut)
        return; // after the end's handshake, the board's bytes are no longer rz's
    if (m_pid < 0) {
        if (m_direction == Direction::Send)
            gate(data, size);
        return;
    }
    if (m_direction == Direction::Send && m_protocol != TransferProtocol::Zmodem) {
        for (size_t i = 0; i < size; ++i) {
            const uint8_t b = data[i];
            if (b == Nak || b == 'C') {
                if (m_requestPassed)
                    continue; // asked again before the sender could answer
                m_requestPassed = true;
            }
            m_pendingIn += char(b);
        }
    } else {
        m_pendingIn.append(reinterpret_cast<const char*>(data), size);
    }
}

std::string FileTransfer::takeForLine()
{
    std::string bytes;
    bytes.swap(m_forLine);
    return bytes;
}

bool FileTransfer::service(int64_t now, bool lineHasRoom)
{
    if (!m_active)
        return false;
    bool changed = false;
    if (m_pid < 0) {
        if (m_direction == Direction::Send && now - m_startedAt >= ReceiverWaitMs) {
            if (m_protocol == TransferProtocol::Zmodem)
                m_forLine += CancelBytes; // an rz that was started, and never answered
            finish(false, "timed out waiting for the receiver");
            return true;
        }
        return false;
    }
    while (!m_pendingIn.empty()) {
        const ssize_t n = ::send(m_in, m_pendingIn.data(), m_pendingIn.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        m_pendingIn.erase(0, size_t(n));
    }
    char buffer[65536];
    while (lineHasRoom && m_forLine.size() < sizeof buffer) {
        const ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_forLine.append(buffer, size_t(n));
        m_requestPassed = false; // the sender answered
        changed = true;
        if (m_direction == Direction::Receive && m_protocol == TransferProtocol::Zmodem && !m_overAndOut) {
            // rz has answered the board's ZFIN: the file is in. The board's sz says "OO" and
            // ends, but on a board's console that last word is lost as sz restores its
            // terminal, and rz would send ZFIN again into the board's shell (which echoes
            // it back as another ZFIN). It is given the "OO" it waits for.
            m_outTail.append(buffer, size_t(n));
            if (m_outTail.find("**\x18" "B08") != std::string::npos) {
                m_overAndOut = true;
                m_pendingIn += "OO";
            }
            if (m_outTail.size() > 64)
                m_outTail.erase(0, m_outTail.size() - 8);
        }
        if (m_direction == Direction::Send && m_protocol == TransferProtocol::Ymodem) {
            // After the file's end (EOT, sent alone), block 0 with no name ends the batch.
            if (n == 1 && buffer[0] == 0x04)
                m_outTail = "\x04";
            else if (!m_outTail.empty())
                m_outTail.append(buffer, size_t(std::min<ssize_t>(n, 8)));
            if (m_outTail.find(std::string("\x01\x00\xff\x00", 4)) != std::string::npos && m_batchEndAt == 0)
                m_batchEndAt = now;
            if (m_outTail.size() > 64)
                m_outTail.resize(64);
        }
    }
    if (m_batchEndAt != 0 && now - m_batchEndAt >= BatchEndWaitMs && m_pid > 0) {
        // Sent whole; the batch's end was not answered. The sender is not left to send it
        // again into the board's shell.
        finish(true, std::string());
        return true;
    }
    const TransferProgress before = m_progress;
    readReports();
    changed = changed || m_progress != before;
    int status = 0;
    // Its end is taken once what it wrote has gone: a program that ended while the line was
    // full still has its last bytes in the pipe.
    const pid_t ended = lineHasRoom ? waitpid(m_pid, &status, WNOHANG) : 0;
    if (ended == m_pid) {
        m_pid = -1;
        // What it wrote last (the final acknowledgement) still goes to the line.
        for (;;) {
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_forLine.append(buffer, size_t(n));
        }
        readReports();
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::string why;
        if (!ok) {
            why = m_said.tooManyErrors   ? "too many errors"
                  : m_said.peerCancelled ? "the board cancelled"
                  : m_said.last.empty()  ? "the transfer program ended with status " +
                                               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status))
                                         : m_said.last;
        }
        finish(ok, why);
        changed = true;
    }
    return changed;
}

void FileTransfer::readReports()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_err, buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_reports.append(buffer, size_t(n));
    }
    size_t from = 0;
    for (;;) {
        const size_t end = m_reports.find_first_of("\r\n", from);
        if (end == std::string::npos)
            break;
        readTransferReport(m_reports.substr(from, end - from), m_direction == Direction::Receive, m_progress, m_said);
        from = end + 1;
    }
    m_reports.erase(0, from);
    if (m_reports.size() > 4096)
        m_reports.erase(0, m_reports.size() - 4096); // a report without end is not kept whole
    if (m_progress.total >= 0 && m_progress.done > m_progress.total)
        m_progress.done = m_progress.total; // XMODEM pads the last block
}

void FileTransfer::endProgram()
{
    if (m_pid <= 0)
        return;
    kill(-m_pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        usleep(2000);
    }
    kill(-m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

void FileTransfer::finish(bool ok, const std::string& why)
{
    endProgram();
    for (int* fd : {&m_in, &m_out, &m_err}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_pendingIn.clear();
    m_active = false;
    m_succeeded = ok;
    m_failure = ok ? std::string() : why;
    if (ok && m_direction == Direction::Send)
        m_progress.done = m_progress.total;
}

void FileTransfer::cancel(const std::string& why)
{
    if (!m_active)
        return;
    m_forLine += CancelBytes;
    finish(false, why);
}

void FileTransfer::abandon(const std::string& why)
{
    if (!m_active)
        return;
    m_forLine.clear();
    finish(false, why);
}
