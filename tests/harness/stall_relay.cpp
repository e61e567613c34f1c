#include "harness/stall_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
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
// which ones end a round trip.  `allow` is asked at the first byte of each
// round trip whether it may pass.
class RequestReader {
public:
    explicit RequestReader(std::function<bool()> allow) : allow_(std::move(allow)) {}

    // Of the bytes just read, how many may pass before the first byte of a
    // round trip that may not (all of them: `size`).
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
            if (header_.empty() && !startup_ && !inRound_ && data[i] != 'p') {
                if (!allow_())
                    return i;
                inRound_ = true;
                ++rounds_;
            }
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
    // Requests before the login answered with one byte each (SSL, GSS).
    int OneByteAnswers() const { return oneByte_; }
    // Round trips begun so far.
    int Rounds() const { return rounds_; }
    // Whether the last round trip begun has sent its last message.
    bool RoundSent() const { return !inRound_; }

private:
    void ended()
    {
        if (startup_) {
            // The startup message itself ends the untyped part.
            startup_ = code_ == kSslRequest || code_ == kGssRequest;
            if (startup_)
                ++oneByte_;
            return;
        }
        // A simple query, or the Sync that ends a batch, ends a round trip.
        if (type_ == 'Q' || type_ == 'S')
            inRound_ = false;
    }

    std::function<bool()> allow_;
    bool startup_ = true;
    bool inRound_ = false;
    int rounds_ = 0;
    int oneByte_ = 0;
    std::vector<unsigned char> header_;
    size_t skip_ = 0;
    unsigned char type_ = 0;
    uint32_t code_ = 0;
};

// Reads the server's side: the answers to untyped requests (one byte each)
// and the ends of round trips (ReadyForQuery, 'Z'; the login ends with one
// too).
class AnswerReader {
public:
    // Of the bytes just read, how many end before the `last`-th 'Z' has
    // ended (all of them: `size`); `oneByte` answers of one byte come first.
    size_t Through(const unsigned char *data, size_t size, int oneByte, int last)
    {
        for (size_t i = 0; i < size; ++i) {
            if (ready_ >= last)
                return i;
            if (skip_ > 0) {
                if (--skip_ == 0 && type_ == 'Z')
                    ++ready_;
                continue;
            }
            if (header_.empty() && singles_ < oneByte) {
                ++singles_;
                continue;
            }
            header_.push_back(data[i]);
            if (header_.size() < 5)
                continue;
            type_ = header_[0];
            const uint32_t length = BigEndian32(header_.data() + 1);
            header_.clear();
            skip_ = length > 4 ? length - 4 : 0;
            if (skip_ == 0 && type_ == 'Z')
                ++ready_;
        }
        return size;
    }
    int Ready() const { return ready_; }

private:
    int singles_ = 0;
    int ready_ = 0;
    std::vector<unsigned char> header_;
    size_t skip_ = 0;
    unsigned char type_ = 0;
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
    for (Link &l : links_)
        l.thread.join();
    links_.clear();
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

void StallRelay::Arm(int rounds, Mode mode)
{
    std::lock_guard<std::mutex> lk(m_);
    armed_ = true;
    armedLeft_ = rounds;
    mode_ = mode;
    failed_ = false;
}

bool StallRelay::TakeRound()
{
    std::lock_guard<std::mutex> lk(m_);
    if (armedLeft_ < 0)
        return true;
    if (armedLeft_ == 0) {
        armedLeft_ = -1;  // once
        return false;
    }
    --armedLeft_;
    return true;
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
        for (auto it = links_.begin(); it != links_.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = links_.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        links_.push_back(Link{std::thread([this, client, done] {
                                  Relay(client);
                                  done->store(true);
                              }),
                              done});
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
    int left = rounds_;
    Mode mode;
    {
        std::lock_guard<std::mutex> lk(m_);
        mode = mode_;
    }
    // The round trip to fail, counted from 1, once it is known.
    int failing = 0;
    RequestReader reader([&] {
        bool pass;
        bool armed;
        {
            std::lock_guard<std::mutex> lk(m_);
            armed = armed_;
            if (armed)
                mode = mode_;
            // A negative count (kUntilStalled) passes every request.
            pass = !armed && left != 0;
            if (pass && left > 0)
                --left;
        }
        if (armed)
            pass = TakeRound();
        if (!pass && failing == 0 && mode == Mode::CutAfter) {
            failing = reader.Rounds() + 1;
            failed_ = true;
            return true;  // passed whole; its answer is not
        }
        return pass;
    });
    AnswerReader answers;
    bool swallowing = false;
    const auto reset = [&] {
        // A reset, as a link that breaks gives.
        const linger now{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    };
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
            if (n <= 0)
                break;
            // The answers before the failing round trip's pass (the login
            // ends with a 'Z', and each round trip before it); the failing
            // one's is swallowed, and once it is complete the server has
            // done the request: the link breaks.
            const size_t size = static_cast<size_t>(n);
            const int last = failing == 0 ? INT_MAX : failing;
            const size_t pass = answers.Through(buffer, size, reader.OneByteAnswers(), last);
            if (!SendAll(client, buffer, pass))
                break;
            if (failing != 0) {
                answers.Through(buffer + pass, size - pass, reader.OneByteAnswers(), failing + 1);
                if (answers.Ready() > failing) {
                    reset();
                    break;
                }
            }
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
                if (mode == Mode::Cut) {
                    reset();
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
