#pragma once
#include "serial/linkchannel.h"
#include "serial/telnetcodec.h"

#include <deque>
#include <string>

// A port served over the network: a TCP connection, bytes as they are (raw), or Telnet
// with the COM-PORT-OPTION of RFC 2217, through which the far port gets the rate and the
// 8N1 framing without flow control that a local device gets, DTR, RTS and the break from
// the hotkeys, and reports its modem lines. A server that refuses the option carries the
// bytes all the same, and note() says that the port's settings are not ours to set; a
// request the server does not answer stalls nothing: it is given up after a short wait,
// and note() says so.
class NetworkChannel : public LinkChannel {
public:
    enum class Protocol { Raw, Rfc2217 };
    // Takes a connected socket that does not block; name is how boxes call the server.
    NetworkChannel(int socket, Protocol protocol, int32_t baud, std::string name);
    ~NetworkChannel() override;

    int fd() const override { return m_socket; }
    long read(uint8_t* buffer, size_t capacity) override;
    size_t waiting() const override;
    long write(const uint8_t* data, size_t size, bool mayWait = true) override;
    std::string failureText() const override { return m_failure; }
    bool setModemLines(bool raise, int mask) override;
    bool sendBreak() override { return false; }
    bool setBreak(bool on) override;
    bool modemLines(int& bits) const override;
    bool present() const override { return true; }
    bool hungUp() const override { return false; }
    void tick(int64_t now) override;
    std::string note() const override { return m_note; }

    static constexpr int AnswerWaitMs = 1000; // a request's answer, before it is given up

private:
    struct Request {
        uint8_t command;
        std::string what; // for the note: "DTR up"
        int64_t sentAt;
    };
    void ask(uint8_t command, const std::string& value, const std::string& what);
    void settle(); // the codec's answers and replies taken in
    // Sends what the protocol owes before any data; false while it cannot all go.
    bool flushControl();
    long fail(const std::string& why);

    int m_socket;
    Protocol m_protocol;
    int32_t m_baud;
    std::string m_name;
    TelnetCodec m_telnet;
    std::string m_control; // protocol bytes not yet sent (never split from a pair of IACs)
    std::deque<Request> m_requests;
    bool m_dtr = true, m_rts = true;
    bool m_stuck = false;
    bool m_greetingAnswered = false;
    int64_t m_greetedAt = 0;
    std::string m_note;
    std::string m_failure;
    std::string m_encoded;
};
