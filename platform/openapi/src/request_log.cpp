/*
 * Sends log lines to one process-wide descriptor, which configure() chooses from the environment;
 * a shared mutex keeps it from closing that descriptor while write() is using it.
 */
#include "request_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace iiapi {

namespace {
std::mutex gLogMutex;
}

RequestLog &RequestLog::instance()
{
    static RequestLog log;
    return log;
}

void RequestLog::configure()
{
    std::lock_guard<std::mutex> lk(gLogMutex);
    // Only a descriptor opened here is closed; standard error stays open for the rest of the
    // process.
    if (ownFd_ && fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    ownFd_ = false;
    const char *target = std::getenv("IIAPI_LOG");
    if (!target || !*target)
        return;
    if (std::string(target) == "-") {
        fd_ = STDERR_FILENO;
        return;
    }
    // O_APPEND puts each write at the file's current end, so processes can share it. A failed open
    // leaves fd_ at -1, which turns logging off.
    fd_ = ::open(target, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ownFd_ = fd_ >= 0;
}

void RequestLog::write(int conn, const std::string &line)
{
    std::lock_guard<std::mutex> lk(gLogMutex);
    if (fd_ < 0)
        return;
    std::string out = "iilibapi[" + std::to_string(::getpid()) + "] conn " + std::to_string(conn) +
                      ": " + line + "\n";
    const char *p = out.data();
    size_t left = out.size();
    // The kernel may take only part of the line: after 30 of 100 bytes, the next turn sends the
    // other 70.
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace iiapi
