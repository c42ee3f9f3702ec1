#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Telnet as a serial port's server speaks it: the option talk of RFC 854 and 1143 (each
// side's state changes once per request, so two peers never answer each other without
// end), BINARY both ways, and the COM-PORT-OPTION of RFC 2217 through which the client
// sets the far port's rate, framing and control lines and hears its modem lines. Pure
// bytes in, bytes out: whatever the server sends, the state stays bounded.
class TelnetCodec {
public:
    static constexpr uint8_t Iac = 255, Dont = 254, Do = 253, Wont = 252, Will = 251, Sb = 250, Se = 240;
    static constexpr uint8_t Binary = 0, Echo = 1, SuppressGoAhead = 3, ComPort = 44;
    // COM-PORT-OPTION commands, client to server; the server answers each with 100 added.
    enum Command : uint8_t {
        SetBaudRate = 1,
        SetDataSize = 2,
        SetParity = 3,
        SetStopSize = 4,
        SetControl = 5,
        NotifyLineState = 6,
        NotifyModemState = 7,
    };
    // SET-CONTROL values.
    static constexpr uint8_t NoFlowControl = 1, BreakOn = 5, BreakOff = 6, DtrOn = 8, DtrOff = 9, RtsOn = 11,
                             RtsOff = 12;
    // NOTIFY-MODEMSTATE bits.
    static constexpr uint8_t ModemCts = 0x10, ModemDsr = 0x20, ModemRi = 0x40, ModemCd = 0x80;
    // A subnegotiation longer than this is a server's fault: the rest of it is passed over.
    static constexpr size_t MaxSubnegotiation = 64;

    // What the client says first: BINARY both ways, and, with comPort, that it will speak
    // the COM-PORT-OPTION.
    std::string greeting(bool comPort);

    // Bytes from the server. The data among them is written to data (which may be in itself:
    // data never takes more room than what came); the count written. What the client owes
    // the server in answer is added to replies().
    size_t receive(const uint8_t* in, size_t size, uint8_t* data);
    // The answers owed, taken.
    std::string takeReplies();

    // Data for the server, with IAC doubled (and, while the client's side is not binary,
    // CR sent as CR NUL).
    void encode(const uint8_t* data, size_t size, std::string& out) const;
    // One COM-PORT-OPTION request, framed, its value escaped.
    // The client's side is binary: data goes as it is, but for IAC.
    bool sendsBinary() const { return m_us[Binary].on; }
    static std::string request(uint8_t command, const std::string& value);
    static std::string baudValue(int32_t baud);

    enum class ComPortState { Asked, Agreed, Refused };
    ComPortState comPort() const { return m_comPortState; }
    // The server answered a request: its command (100 already taken off) and value.
    struct Answer {
        uint8_t command;
        std::string value;
    };
    std::vector<Answer> takeAnswers();
    // The modem lines the server last notified (NOTIFY-MODEMSTATE), -1 before any.
    int modemState() const { return m_modemState; }
    // The server agreed to the COM-PORT-OPTION since this was last asked.
    bool takeComPortAgreed();

private:
    enum class State { Data, Command, Option, Sub, SubIac, DataCr };
    struct Side {
        bool on = false;
        bool asked = false;
    };
    void option(uint8_t verb, uint8_t option);
    void subnegotiation();
    static bool weWill(uint8_t option) { return option == Binary || option == ComPort; }
    static bool heMay(uint8_t option)
    {
        return option == Binary || option == Echo || option == SuppressGoAhead || option == ComPort;
    }
    void say(uint8_t verb, uint8_t option);

    State m_state = State::Data;
    uint8_t m_verb = 0;
    Side m_us[256];  // our side of each option
    Side m_him[256]; // the server's
    std::string m_sub;
    bool m_subTooLong = false;
    std::string m_replies;
    std::vector<Answer> m_answers;
    int m_modemState = -1;
    bool m_wantComPort = false;
    ComPortState m_comPortState = ComPortState::Asked;
    bool m_comPortAgreed = false;
};
