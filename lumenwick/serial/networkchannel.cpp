#include "serial/networkchannel.h"

#include "common/clock.h"
#include "serial/devicechannel.h"

#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t MaxControl = 8192; // protocol bytes held while the server reads nothing
constexpr size_t MaxRequests = 32;
// Short, to fit the status line beside the character set in the default window.
const char NotOursNote[] = "settings not ours";

std::string frame(const std::string& text) { return "\r      " + text + "      \r"; }

} // namespace

NetworkChannel::NetworkChannel(int socket, Protocol protocol, int32_t baud, std::string name)
    : m_socket(socket), m_protocol(protocol), m_baud(baud), m_name(std::move(name))
{
    if (m_protocol == Protocol::Rfc2217) {
        m_control = m_telnet.greeting(true);
        m_greetedAt = nowMs();
        flushControl();
    }
}

NetworkChannel::~NetworkChannel() { ::close(m_socket); }

long NetworkChannel::fail(const std::string& why)
{
    m_failure = frame("Connection lost: " + m_name) + frame(why).substr(1);
    return -1;
}

bool NetworkChannel::flushControl()
{
    if (m_control.empty())
        return true;
    const ssize_t n = ::send(m_socket, m_control.data(), m_control.size(), MSG_NOSIGNAL);
    if (n > 0)
        m_control.erase(0, size_t(n));
    return m_control.empty();
}

size_t NetworkChannel::waiting() const
{
    int n = 0;
    return ioctl(m_socket, FIONREAD, &n) == 0 && n > 0 ? size_t(n) : 0;
}

long NetworkChannel::read(uint8_t* buffer, size_t capacity)
{
    ssize_t n;
    do
        n = ::recv(m_socket, buffer, capacity, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    if (n < 0)
        return fail(strerror(errno));
    if (n == 0 && capacity > 0)
        return fail("The server closed the connection.");
    if (m_protocol == Protocol::Raw)
        return long(n);
    // Unescaped in place: the data never takes more room than what came.
    const size_t data = m_telnet.receive(buffer, size_t(n), buffer);
    settle();
    return long(data);
}

void NetworkChannel::settle()
{
    if (m_telnet.takeComPortAgreed()) {
        m_greetingAnswered = true;
        m_note.clear();
        // The far port as a local device is set: the rate, 8N1, no flow control.
        ask(TelnetCodec::SetBaudRate, TelnetCodec::baudValue(m_baud), "rate");
        ask(TelnetCodec::SetDataSize, std::string(1, '\x08'), "data bits");
        ask(TelnetCodec::SetParity, std::string(1, '\x01'), "parity");
        ask(TelnetCodec::SetStopSize, std::string(1, '\x01'), "stop bits");
        ask(TelnetCodec::SetControl, std::string(1, char(TelnetCodec::NoFlowControl)), "flow control");
    }
    if (m_telnet.comPort() == TelnetCodec::ComPortState::Refused && !m_greetingAnswered) {
        m_greetingAnswered = true;
        m_note = NotOursNote;
    }
    m_control += m_telnet.takeReplies();
    for (const TelnetCodec::Answer& answer : m_telnet.takeAnswers()) {
        // Answers come in the order asked; a server may echo a value of its own (the
        // break's off as its on), so the command alone is matched.
        for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
            if (it->command == answer.command) {
                m_requests.erase(it);
                break;
            }
        }
    }
    if (m_control.size() > MaxControl)
        m_control.resize(MaxControl); // a server that never reads is not owed more
    flushControl();
}

void NetworkChannel::ask(uint8_t command, const std::string& value, const std::string& what)
{
    m_control += TelnetCodec::request(command, value);
    if (m_requests.size() >= MaxRequests)
        m_requests.pop_front();
    m_requests.push_back({command, what, nowMs()});
    flushControl();
}

void NetworkChannel::tick(int64_t now)
{
    if (m_protocol != Protocol::Rfc2217)
        return;
    if (!m_greetingAnswered && now - m_greetedAt >= 2 * AnswerWaitMs) {
        // A Telnet server that never answers the option is one that does not have it.
        m_greetingAnswered = true;
        m_note = NotOursNote;
    }
    std::string first;
    int more = 0;
    while (!m_requests.empty() && now - m_requests.front().sentAt >= AnswerWaitMs) {
        if (first.empty())
            first = m_requests.front().what;
        else
            ++more;
        m_requests.pop_front();
    }
    if (!first.empty())
        m_note = "no answer: " + first + (more ? " +" + std::to_string(more) : "");
    flushControl();
}

long NetworkChannel::write(const uint8_t* data, size_t size, bool mayWait)
{
    // What the protocol owes goes first; data waits behind it while it cannot.
    if (!flushControl())
        return 0;
    if (m_protocol == Protocol::Raw) {
        const long n = writeWithin(m_socket, data, size, m_stuck, mayWait);
        return n < 0 ? fail(strerror(errno)) : n;
    }
    m_encoded.clear();
    m_telnet.encode(data, size, m_encoded);
    const long n =
        writeWithin(m_socket, reinterpret_cast<const uint8_t*>(m_encoded.data()), m_encoded.size(), m_stuck, mayWait);
    if (n < 0)
        return fail(strerror(errno));
    // Count the data bytes whose whole encoding went; one cut in its middle (the second
    // IAC, or the NUL after a CR) is finished before anything else goes.
    const size_t sent = size_t(n);
    const bool binary = m_telnet.sendsBinary();
    size_t taken = 0, at = 0;
    while (taken < size && at < sent) {
        const uint8_t b = data[taken];
        const size_t width = b == TelnetCodec::Iac || (b == '\r' && !binary) ? 2 : 1;
        if (at + width > sent)
            m_control.append(m_encoded, at + 1, width - 1);
        at += width;
        ++taken;
    }
    return long(taken);
}

bool NetworkChannel::setModemLines(bool raise, int mask)
{
    if (m_protocol != Protocol::Rfc2217 || m_telnet.comPort() != TelnetCodec::ComPortState::Agreed)
        return false;
    if (mask & TIOCM_DTR) {
        m_dtr = raise;
        ask(TelnetCodec::SetControl, std::string(1, char(raise ? TelnetCodec::DtrOn : TelnetCodec::DtrOff)),
            raise ? "DTR up" : "DTR down");
    }
    if (mask & TIOCM_RTS) {
        m_rts = raise;
        ask(TelnetCodec::SetControl, std::string(1, char(raise ? TelnetCodec::RtsOn : TelnetCodec::RtsOff)),
            raise ? "RTS up" : "RTS down");
    }
    return true;
}

bool NetworkChannel::setBreak(bool on)
{
    if (m_protocol != Protocol::Rfc2217 || m_telnet.comPort() != TelnetCodec::ComPortState::Agreed)
        return false;
    ask(TelnetCodec::SetControl, std::string(1, char(on ? TelnetCodec::BreakOn : TelnetCodec::BreakOff)),
        on ? "break on" : "break off");
    return true;
}

bool NetworkChannel::modemLines(int& bits) const
{
    const int state = m_telnet.modemState();
    if (m_protocol != Protocol::Rfc2217 || state < 0)
        return false;
    bits = (m_dtr ? TIOCM_DTR : 0) | (m_rts ? TIOCM_RTS : 0) | (state & TelnetCodec::ModemCts ? TIOCM_CTS : 0) |
           (state & TelnetCodec::ModemDsr ? TIOCM_DSR : 0) | (state & TelnetCodec::ModemCd ? TIOCM_CD : 0) |
           (state & TelnetCodec::ModemRi ? TIOCM_RI : 0);
    return true;
}
