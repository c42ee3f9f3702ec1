// Whatever a server of a network port sends goes through the Telnet and RFC 2217 reading,
// in pieces cut anywhere: malformed and truncated commands, subnegotiations without end,
// IAC at every boundary. The data that comes out never takes more room than what came,
// what the client owes stays bounded, and data the client sends comes back the same
// through a peer's decoding. The same bytes also reach a network channel over a real
// socket pair, with requests of the hotkeys' kind in between.
#include "serial/networkchannel.h"
#include "serial/telnetcodec.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t step = size_t(data[0] % 17) + 1; // the server's pieces
    const uint8_t* in = data + 1;
    const size_t inSize = size - 1;

    TelnetCodec codec;
    codec.greeting(data[0] & 0x80);
    std::vector<uint8_t> out(step);
    std::string all;
    for (size_t at = 0; at < inSize; at += step) {
        const size_t n = std::min(step, inSize - at);
        const size_t got = codec.receive(in + at, n, out.data());
        check(got <= n);
        all.append(reinterpret_cast<const char*>(out.data()), got);
        check(codec.takeAnswers().size() <= 64);
    }
    check(all.size() <= inSize);
    check(codec.takeReplies().size() <= 4096);

    // What the client sends, read by a peer, is what it meant.
    TelnetCodec peer;
    peer.greeting(false);
    const uint8_t will[] = {TelnetCodec::Iac, TelnetCodec::Will, TelnetCodec::Binary};
    uint8_t scratch[3];
    peer.receive(will, sizeof will, scratch);
    const uint8_t doBinary[] = {TelnetCodec::Iac, TelnetCodec::Do, TelnetCodec::Binary};
    TelnetCodec client;
    client.greeting(false);
    client.receive(doBinary, sizeof doBinary, scratch);
    std::string encoded;
    client.encode(in, inSize, encoded);
    std::vector<uint8_t> decoded(encoded.size());
    const size_t back = peer.receive(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size(), decoded.data());
    check(back == inSize && std::equal(in, in + inSize, decoded.begin()));

    // The same bytes from a server on a socket.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) != 0)
        return 0;
    {
        NetworkChannel channel(pair[0], NetworkChannel::Protocol::Rfc2217, 115200, "fuzz");
        size_t sent = 0;
        uint8_t buffer[512];
        while (sent < inSize) {
            const ssize_t w = write(pair[1], in + sent, std::min(step * 7, inSize - sent));
            if (w <= 0)
                break;
            sent += size_t(w);
            long r;
            while ((r = channel.read(buffer, sizeof buffer)) > 0)
                check(size_t(r) <= sizeof buffer);
            if (r < 0)
                break;
            // The server's side reads what the client said, so that it never fills.
            while (read(pair[1], buffer, sizeof buffer) > 0) {
            }
            channel.setModemLines(sent & 1, TIOCM_DTR);
            channel.tick(int64_t(sent) * 100);
            channel.write(in, std::min<size_t>(inSize, 64));
        }
    }
    close(pair[1]);
    return 0;
}
