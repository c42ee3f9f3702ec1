#pragma once
#include <cstdint>
#include <memory>
#include <string>

// A TCP connection made in the background, so that neither a slow name lookup nor a host
// that never answers holds the window: the host is resolved through the system's
// resolver (IPv4 and IPv6, each address tried in turn) and connected within a time limit.
// fd() is readable once the outcome is known; cancelling (or dropping the connector) lets
// the work end on its own, its socket closed.
class NetConnect {
public:
    NetConnect(std::string host, std::string service, int timeoutMs);
    ~NetConnect();
    NetConnect(const NetConnect&) = delete;
    NetConnect& operator=(const NetConnect&) = delete;

    // Readable when done.
    int fd() const;
    bool done() const;
    // The connected socket (not blocking), handed over once; -1 when the connect failed.
    int take();
    // Why it failed, in words for a box ("Connection refused", "timed out after 10 s").
    std::string failure() const;

private:
    struct Work;
    std::shared_ptr<Work> m_work;
};
