// The private database server's environment for tests that reach it:
// PGHOST, PGPORT, PGUSER and PGDATABASE as scripts/dbserver env prints
// them, read from that script when the caller has not exported them.
#pragma once

#include <string>

namespace vnxtest {

// Sets the variables the caller did not set; idempotent.
void ApplyServerEnvironment();

// The role's password for logins over TCP (VNX_PGPASSWORD, else the
// script's default).
std::string ServerPassword();

// The private server's log file (beside its data directory); empty when the
// server's environment does not say where that is.
std::string ServerLogPath();

// Sets an environment variable for the life of the object (PGPORT, to point
// libpq somewhere else), then puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const std::string &value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string saved_;
};

}  // namespace vnxtest
