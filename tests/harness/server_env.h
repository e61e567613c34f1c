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

}  // namespace vnxtest
