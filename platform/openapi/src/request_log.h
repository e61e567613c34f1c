// The request log: one line per command that reaches PostgreSQL (its text,
// its parameters, its outcome), and one per connect and transaction end, so
// that tests and developers see the SQL that the driver's requests become.
//
// Switched on by the environment variable IIAPI_LOG, read at every
// IIapi_initialize: a file name (appended to, created with mode 0600), or "-"
// for standard error.  Passwords never reach it: the connect line names the
// target and user only, and a literal after PASSWORD is masked.
#pragma once

#include <string>

namespace iiapi {

class RequestLog {
public:
    static RequestLog &instance();
    void configure();
    bool on() const { return fd_ >= 0; }
    void write(int conn, const std::string &line);

private:
    RequestLog() = default;
    int fd_ = -1;
    bool ownFd_ = false;
};

}  // namespace iiapi
