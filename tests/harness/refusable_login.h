// A login role of a test's own whose new sessions the test can refuse, as a
// server at its limit refuses them, without refusing the sessions of the
// suites that run beside it.
#pragma once

#include <string>
#include <string_view>

struct pg_conn;

namespace vnxtest {

// The role `<server role>_refusable_<purpose>`: it logs in with the server
// role's password and, once in, acts as the server role (a member of it,
// its `role` setting the server role), so it sees, owns and may decide what
// the server role does; only its own logins are counted against its
// connection limit.  The server role may end the role's sessions, as an
// administrator would (pg_signal_backend).  An administrator's session (the superuser over the
// private server's socket) makes it and sets the limit.  The destructor
// lets its sessions in again.
class RefusableLogin {
public:
    explicit RefusableLogin(std::string_view purpose);
    ~RefusableLogin();
    RefusableLogin(const RefusableLogin &) = delete;
    RefusableLogin &operator=(const RefusableLogin &) = delete;

    // Whether the role is there (an administrator's session could be had).
    bool Ok() const { return ok_; }
    // The role's name, for a UID; the server role's when the role is not
    // there.
    const std::string &Name() const { return name_; }
    // New sessions of the role refused (connection limit 0), or allowed
    // again; the sessions open go on.
    bool Refuse(bool refuse);

private:
    bool Exec(const std::string &sql);

    pg_conn *admin_ = nullptr;
    std::string name_;
    bool ok_ = false;
    bool refused_ = false;
};

}  // namespace vnxtest
