/*
 * Looks up a host and connects to it on a detached thread, while the owner polls an eventfd for
 * the outcome. NetConnect and the thread share one Work through a shared_ptr, so either may finish
 * first and the last to let go closes the descriptors. The thread stores socket and failure under
 * the lock, sets finished, then signals doneFd. The owner answers that signal with take(), and
 * with failure() when it gets -1.
 */
#include "serial/netconnect.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

struct NetConnect::Work {
    std::string host, service;
    int timeoutMs;
    int doneFd = -1;   // written once the outcome is known
    int cancelFd = -1; // written to end the work early
    std::mutex lock;
    int socket = -1;
    std::string failure;
    std::atomic<bool> finished{false};

    // A socket that nobody took is closed here, such as one connected just after the owner dropped
    // the connector.
    ~Work()
    {
        if (socket >= 0)
            ::close(socket);
        ::close(doneFd);
        ::close(cancelFd);
    }

    // Nothing reads cancelFd, so once written it stays readable and each later check sees the
    // cancel too.
    bool cancelled() const
    {
        pollfd p{cancelFd, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }

    // One address: a connect that does not block, waited for until the deadline or a
    // cancel. The socket, or -1 with the reason in error.
    int connectTo(const addrinfo& address, std::chrono::steady_clock::time_point deadline, int& error)
    {
        const int s = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                               address.ai_protocol);
        if (s < 0) {
            error = errno;
            return -1;
        }
        if (::connect(s, address.ai_addr, address.ai_addrlen) == 0)
            return s;
        if (errno != EINPROGRESS) {
            error = errno;
            ::close(s);
            return -1;
        }
        for (;;) {
            // Rounded up, so 0.4 ms left polls for 1 ms instead of counting as a timeout already.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                error = ETIMEDOUT;
                break;
            }
            pollfd p[2] = {{s, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
            const int n = poll(p, 2, int(left));
            if (n < 0 && errno == EINTR)
                continue;
            // Looked at before the socket: when both are ready, the cancel wins and the socket is
            // closed.
            if (p[1].revents) {
                error = ECANCELED;
                break;
            }
            if (p[0].revents) {
                // A failed connect makes the socket ready as well, so SO_ERROR tells success (0)
                // from a reason such as ECONNREFUSED.
                int soError = 0;
                socklen_t length = sizeof soError;
                getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &length);
                if (soError == 0)
                    return s;
                error = soError;
                break;
            }
        }
        ::close(s);
        return -1;
    }

    void run()
    {
        // Taken before the lookup and shared by all addresses: time spent on one is gone for the
        // next.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const int lookup = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        int s = -1;
        std::string why;
        if (lookup != 0) {
            why = std::string("Host not found: ") + host + " (" + gai_strerror(lookup) + ")";
        } else {
            int error = 0;
            for (addrinfo* a = found; a && s < 0 && !cancelled(); a = a->ai_next)
                s = connectTo(*a, deadline, error);
            freeaddrinfo(found);
            // The reason is that of the last address tried. Seconds are rounded up: 1500 ms gives
            // (1500 + 999) / 1000 = 2 s.
            if (s < 0)
                why = error == ETIMEDOUT ? "No answer within " + std::to_string((timeoutMs + 999) / 1000) + " s"
                                         : std::string(strerror(error));
        }
        if (s >= 0) {
            // Keystrokes and the terminal's answers are small: they go at once.
            const int one = 1;
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            socket = s;
            failure = why;
        }
        // Set before the write, so an owner woken by doneFd finds done() true and the result in
        // place.
        finished = true;
        const uint64_t one = 1;
        (void)!::write(doneFd, &one, sizeof one);
    }
};

NetConnect::NetConnect(std::string host, std::string service, int timeoutMs) : m_work(std::make_shared<Work>())
{
    m_work->host = std::move(host);
    m_work->service = std::move(service);
    m_work->timeoutMs = timeoutMs;
    m_work->doneFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_work->cancelFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The work holds itself until it ends, whether or not anyone still waits for it.
    std::thread([work = m_work] { work->run(); }).detach();
}

NetConnect::~NetConnect()
{
    // Only signals and never joins, so dropping the connector doesn't wait; a lookup under way
    // runs to its end before the cancel is noticed.
    const uint64_t one = 1;
    (void)!::write(m_work->cancelFd, &one, sizeof one);
}

int NetConnect::fd() const { return m_work->doneFd; }

bool NetConnect::done() const { return m_work->finished; }

int NetConnect::take()
{
    std::lock_guard<std::mutex> hold(m_work->lock);
    const int s = m_work->socket;
    // Ownership passes to the caller: ~Work no longer closes the socket, and a second call gives
    // -1.
    m_work->socket = -1;
    return s;
}

std::string NetConnect::failure() const
{
    std::lock_guard<std::mutex> hold(m_work->lock);
    return m_work->failure;
}
