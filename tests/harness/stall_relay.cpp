#include "harness/stall_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace vnxtest {

namespace {

// Request codes of the untyped messages before the login: each is answered
// by the server with one byte (SSL, GSS) or ends the connection (cancel),
// and the startup message follows the first two.
constexpr uint32_t kSslRequest = 80877103;
constexpr uint32_t kGssRequest = 80877104;

uint32_t BigEndian32(const unsigned char *p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

bool SendAll(int fd, const unsigned char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads the client's side of the protocol: where each message begins and
// which ones end a round trip.
class RequestReader {
public:
    explicit RequestReader(int rounds) : left_(rounds) {}

    // Of the bytes just read, how many may pass before the first byte of a
    // round trip beyond the allowed ones (all of them: `size`).
    size_t Passable(const unsigned char *data, size_t size)
    {
        for (size_t i = 0; i < size; ++i) {
            if (skip_ > 0) {
                if (--skip_ == 0)
                    ended();
                continue;
            }
            // Every message after the login's ('p': password, SASL) is a
            // request.
            if (header_.empty() && !startup_ && left_ == 0 && data[i] != 'p')
                return i;
            header_.push_back(data[i]);
            // Untyped: length and code; typed: the type and the length.
            const size_t headerSize = startup_ ? 8 : 5;
            if (header_.size() < headerSize)
                continue;
            const uint32_t length = BigEndian32(header_.data() + (startup_ ? 0 : 1));
            type_ = startup_ ? 0 : header_[0];
            code_ = startup_ ? BigEndian32(header_.data() + 4) : 0;
            header_.clear();
            // The length counts itself (and an untyped message's code).
            const uint32_t counted = startup_ ? 8 : 4;
            skip_ = length > counted ? length - counted : 0;
            if (skip_ == 0)
                ended();
        }
        return size;
    }

private:
    void ended()
    {
        if (startup_) {
            // The startup message itself ends the untyped part.
            startup_ = code_ == kSslRequest || code_ == kGssRequest;
            return;
        }
        // A simple query, or the Sync that ends a batch, ends a round trip.
        if ((type_ == 'Q' || type_ == 'S') && left_ > 0)
            --left_;
    }

    int left_;
    bool startup_ = true;
    std::vector<unsigned char> header_;
    size_t skip_ = 0;
    unsigned char type_ = 0;
    uint32_t code_ = 0;
};

}  // namespace

StallRelay::StallRelay(int serverPort, int rounds, Mode mode) : serverPort_(serverPort), rounds_(rounds), mode_(mode)
{
    if (::pipe(wake_) != 0)
        return;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &length) != 0)
        return;
    port_ = ntohs(addr.sin_port);
    threads_.emplace_back([this] { Accept(); });
}

StallRelay::~StallRelay()
{
    if (wake_[1] >= 0) {
        const char stop = 1;
        (void)!::write(wake_[1], &stop, 1);
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lk(m_);
        threads.swap(threads_);
    }
    // The accepting thread first: no relay starts after it has ended.
    for (std::thread &t : threads)
        t.join();
    for (;;) {
        {
            std::lock_guard<std::mutex> lk(m_);
            threads.swap(threads_);
        }
        if (threads.empty())
            break;
        for (std::thread &t : threads)
            t.join();
        threads.clear();
    }
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0)
            ::close(fd);
}

void StallRelay::Accept()
{
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard<std::mutex> lk(m_);
        threads_.emplace_back([this, client] { Relay(client); });
    }
}

void StallRelay::Relay(int client)
{
    if (stalled_) {
        // Accepted, as the system accepts for a server that has stopped,
        // and never answered.
        unsigned char ignored[4096];
        for (;;) {
            pollfd fds[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents || (fds[0].revents && ::recv(client, ignored, sizeof ignored, 0) <= 0))
                break;
        }
        ::close(client);
        return;
    }
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(serverPort_));
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (server >= 0)
            ::close(server);
        ::close(client);
        return;
    }
    RequestReader reader(rounds_);
    bool swallowing = false;
    unsigned char buffer[65536];
    for (;;) {
        // A stalled server's answers stay where they are, never read.  The
        // stall is looked at again once the wait ends: what woke it may have
        // come after the stall.
        pollfd fds[3] = {{client, POLLIN, 0}, {stalled_ ? -1 : server, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0)
            continue;
        if (fds[2].revents)
            break;
        const bool stalled = stalled_;
        swallowing = swallowing || stalled;
        if (fds[1].revents && !stalled) {
            const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n <= 0 || !SendAll(client, buffer, static_cast<size_t>(n)))
                break;
        }
        if (fds[0].revents) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            if (swallowing)
                continue;
            const size_t pass = reader.Passable(buffer, static_cast<size_t>(n));
            if (!SendAll(server, buffer, pass))
                break;
            if (pass < static_cast<size_t>(n)) {
                failed_ = true;
                if (mode_ == Mode::Cut) {
                    // A reset, as a link that breaks gives.
                    const linger now{1, 0};
                    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &now, sizeof now);
                    break;
                }
                swallowing = true;
            }
        }
    }
    ::close(client);
    ::close(server);
}

}  // namespace vnxtest
