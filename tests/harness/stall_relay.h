// A TCP relay in front of a PostgreSQL server that passes each client's
// login and first requests and then fails it: what a client meets when its
// server stops answering, or its link breaks, at a chosen point of a
// session.  The relay reads the frontend protocol the client sends and
// counts its round trips (a simple query, or an extended-query batch ending
// in Sync); once a client has made `rounds` of them, the first byte of the
// next request (any message but the login's password) is not passed on: the relay either swallows everything from
// there (Stall: a server that never answers) or closes both connections at
// once (Cut: a link that breaks).  The server's answers pass unchanged.
// With no count (kUntilStalled) the relay passes everything until Stall():
// from then on the server is silent for every client, as one whose
// processes have all stopped.
// Needs a server without SSL on the link (the relay reads the requests).
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vnxtest {

class StallRelay {
public:
    enum class Mode { Stall, Cut, CutAfter };
    static constexpr int kUntilStalled = -1;

    // Listens on a free loopback port (127.0.0.1) and relays to the
    // server's `serverPort` there; port() is 0 when that failed.
    StallRelay(int serverPort, int rounds, Mode mode);
    ~StallRelay();
    StallRelay(const StallRelay &) = delete;
    StallRelay &operator=(const StallRelay &) = delete;

    int port() const { return port_; }
    // From now on the relay counts the round trips of all its connections
    // together and fails the one after the next `rounds` of them, once, in
    // `mode`; a negative count fails none.  Failed() starts again.
    void Arm(int rounds, Mode mode);
    // Whether a client asked for more than its `rounds` round trips (and
    // met the stall or the cut).
    bool Failed() const { return failed_.load(); }
    // The server stops answering: what clients send from now on is
    // swallowed, what the server sends is held back, and a new connection
    // (a cancel request's) is accepted and never answered.  Connections end
    // as the relay does.
    void Stall() { stalled_ = true; }

private:
    void Accept();
    void Relay(int client);
    // Whole-relay counting (Arm): whether the request that just began may
    // pass (true), or is the one to fail.
    bool TakeRound();

    int serverPort_;
    int rounds_;
    Mode mode_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};  // written to when the relay stops
    std::atomic<bool> failed_{false};
    std::atomic<bool> stalled_{false};
    bool armed_ = false;  // under m_: counted across connections
    int armedLeft_ = -1;
    std::mutex m_;
    std::vector<std::thread> threads_;
    // The relays of the connections, each with whether it has ended: the
    // ended ones are joined as new connections come (a long run makes many).
    struct Link {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Link> links_;
};

}  // namespace vnxtest
