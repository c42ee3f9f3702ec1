/*
 * Separates a Telnet byte stream into serial data and protocol talk, and frames what goes the
 * other way. greeting() opens the negotiation and records what was asked, which the option
 * handling later needs to tell an answer from a new request. receive() runs a byte-wise state
 * machine kept in members, so a sequence cut between two calls resumes where it stopped. It hands
 * back plain data at once, while replies, COM-PORT answers and the modem state pile up until the
 * caller takes them.
 */
#include "serial/telnetcodec.h"

namespace {

// Answers and notifications kept until the link takes them: a server that floods them
// loses the oldest, it cannot grow the client.
constexpr size_t MaxAnswers = 64;
constexpr size_t MaxReplies = 4096;

} // namespace

std::string TelnetCodec::greeting(bool comPort)
{
    // Set before any answer arrives: option() agrees to ComPort only while this is true, and
    // leaves m_comPortState alone otherwise.
    m_wantComPort = comPort;
    m_comPortState = comPort ? ComPortState::Asked : ComPortState::Refused;
    say(Will, Binary);
    m_us[Binary].asked = true;
    say(Do, Binary);
    m_him[Binary].asked = true;
    if (comPort) {
        say(Will, ComPort);
        m_us[ComPort].asked = true;
    }
    return takeReplies();
}

void TelnetCodec::say(uint8_t verb, uint8_t option)
{
    // A command that does not fit is dropped whole, so the queue never ends in a partial
    // three-byte sequence.
    if (m_replies.size() + 3 > MaxReplies)
        return;
    m_replies += char(Iac);
    m_replies += char(verb);
    m_replies += char(option);
}

std::string TelnetCodec::takeReplies()
{
    std::string replies;
    replies.swap(m_replies);
    return replies;
}

std::vector<TelnetCodec::Answer> TelnetCodec::takeAnswers()
{
    std::vector<Answer> answers;
    answers.swap(m_answers);
    return answers;
}

bool TelnetCodec::takeComPortAgreed()
{
    const bool agreed = m_comPortAgreed;
    m_comPortAgreed = false;
    return agreed;
}

// Writing in place works because each input byte yields at most one output byte, so out never
// passes i.
size_t TelnetCodec::receive(const uint8_t* in, size_t size, uint8_t* data)
{
    size_t out = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = in[i];
        switch (m_state) {
        case State::Data:
            if (b == Iac) {
                m_state = State::Command;
            } else {
                data[out++] = b;
                // Outside binary a CR comes as CR NUL or CR LF: the NUL is the protocol's.
                if (b == '\r' && !m_him[Binary].on)
                    m_state = State::DataCr;
            }
            break;
        case State::DataCr:
            m_state = State::Data;
            if (b == 0)
                break;
            // Steps back so the loop reads this byte again in Data, where an IAC still starts a
            // command. If the CR ended the previous call, i is 0 here: the unsigned wrap is undone
            // by the loop's ++i.
            --i; // anything else is read as data
            break;
        case State::Command:
            if (b == Iac) {
                data[out++] = b;
                m_state = State::Data;
            } else if (b >= Will && b <= Dont) {
                m_verb = b;
                m_state = State::Option;
            } else if (b == Sb) {
                m_sub.clear();
                m_subTooLong = false;
                m_state = State::Sub;
            } else {
                m_state = State::Data; // NOP, GA, AYT and the rest ask nothing of a terminal
            }
            break;
        case State::Option:
            option(m_verb, b);
            m_state = State::Data;
            break;
        case State::Sub:
            if (b == Iac) {
                m_state = State::SubIac;
            } else if (m_sub.size() < MaxSubnegotiation) {
                m_sub += char(b);
            } else {
                m_subTooLong = true;
            }
            break;
        case State::SubIac:
            if (b == Iac) {
                if (m_sub.size() < MaxSubnegotiation)
                    m_sub += char(b);
                else
                    m_subTooLong = true;
                m_state = State::Sub;
            } else if (b == Se) {
                // An overlong subnegotiation is discarded whole, not acted on in its cut form.
                if (!m_subTooLong)
                    subnegotiation();
                m_state = State::Data;
            } else {
                // A command inside a subnegotiation ends it unfinished; the command counts.
                m_state = State::Command;
                --i;
            }
            break;
        }
    }
    return out;
}

// An option that was asked takes the peer's agreement silently. After greeting(true), DO 44 finds
// asked set, turns our side on and sends nothing; a second DO 44 changes nothing. An unsolicited
// DO 0 would be answered with WILL 0.
void TelnetCodec::option(uint8_t verb, uint8_t option)
{
    if (verb == Do || verb == Dont) {
        Side& us = m_us[option];
        const bool wanted = verb == Do && weWill(option) && (option != ComPort || m_wantComPort);
        if (verb == Do) {
            if (wanted && !us.on) {
                us.on = true;
                if (!us.asked)
                    say(Will, option);
            } else if (!wanted && (us.on || !us.asked)) {
                us.on = false;
                say(Wont, option);
            }
        } else if (us.on || !us.asked) {
            // Refused, or turned off: said back only when it changes our state.
            if (us.on)
                say(Wont, option);
            us.on = false;
        }
        us.asked = false;
        if (option == ComPort && m_wantComPort) {
            const ComPortState state = us.on ? ComPortState::Agreed : ComPortState::Refused;
            // Raised only on the change to Agreed, so a repeated DO does not signal again, but a
            // DO after a DONT does.
            if (state == ComPortState::Agreed && m_comPortState != ComPortState::Agreed)
                m_comPortAgreed = true;
            m_comPortState = state;
        }
        return;
    }
    Side& him = m_him[option];
    if (verb == Will) {
        if (heMay(option) && !him.on) {
            him.on = true;
            if (!him.asked)
                say(Do, option);
        } else if (!heMay(option)) {
            say(Dont, option);
        }
    } else if (him.on) {
        him.on = false;
        say(Dont, option);
    }
    him.asked = false;
}

void TelnetCodec::subnegotiation()
{
    // The first byte is the option and the second the command. For example 44, 101, 0, 0, 37, 128
    // becomes command 1 with the four-byte value for 9600.
    if (m_sub.size() < 2 || uint8_t(m_sub[0]) != ComPort)
        return;
    const uint8_t command = uint8_t(m_sub[1]);
    if (command < 100)
        return; // a client's command: no server sends those to us
    Answer answer{uint8_t(command - 100), m_sub.substr(2)};
    if (answer.command == NotifyModemState) {
        // Only the latest modem state is kept, outside the answer queue; an empty value leaves the
        // earlier one standing.
        if (!answer.value.empty())
            m_modemState = uint8_t(answer.value[0]);
        return;
    }
    if (answer.command == NotifyLineState)
        return;
    if (m_answers.size() >= MaxAnswers)
        m_answers.erase(m_answers.begin());
    m_answers.push_back(std::move(answer));
}

void TelnetCodec::encode(const uint8_t* data, size_t size, std::string& out) const
{
    // Our own side decides here, while receive() goes by the server's: the two directions are
    // negotiated separately. The result is appended to out.
    const bool binary = m_us[Binary].on;
    for (size_t i = 0; i < size; ++i) {
        out += char(data[i]);
        if (data[i] == Iac)
            out += char(Iac);
        else if (data[i] == '\r' && !binary)
            out += '\0';
    }
}

std::string TelnetCodec::request(uint8_t command, const std::string& value)
{
    std::string frame{char(Iac), char(Sb), char(ComPort), char(command)};
    for (char c : value) {
        frame += c;
        // A value byte of 255 must be doubled, or the receiver would take it for the start of the
        // closing IAC SE.
        if (uint8_t(c) == Iac)
            frame += c;
    }
    frame += char(Iac);
    frame += char(Se);
    return frame;
}

std::string TelnetCodec::baudValue(int32_t baud)
{
    // Four bytes, highest first: 115200 is 0x0001C200 and gives 00 01 C2 00. The string may hold
    // NULs, so its length counts, not a terminator.
    const uint32_t b = uint32_t(baud);
    return {char(b >> 24), char((b >> 16) & 0xFF), char((b >> 8) & 0xFF), char(b & 0xFF)};
}
