// A TCP server that accepts connections into its backlog and never answers
// them: what a client meets when a server host is up but its database server
// hangs.  Connections wait until the listener closes, which resets them.
#pragma once

namespace vnxtest {

class SilentServer {
public:
    // Listens on a free loopback port (127.0.0.1); port() is 0 when that
    // failed.
    SilentServer();
    ~SilentServer() { Close(); }
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;

    int port() const { return port_; }
    // Stops listening; the clients still waiting see their connection reset.
    void Close();

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace vnxtest
