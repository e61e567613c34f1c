/*
 * Listens on a loopback port and never calls accept(), so the kernel completes the clients'
 * connections and they wait unanswered in the backlog. A failed step leaves port_ at 0.
 */
#include "harness/silent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vnxtest {

SilentServer::SilentServer()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t length = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &length) != 0) {
        Close();
        return;
    }
    port_ = ntohs(addr.sin_port);
}

void SilentServer::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Makes a second Close(), such as the destructor's, do nothing.
    fd_ = -1;
}

}  // namespace vnxtest
