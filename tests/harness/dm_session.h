// Sessions of tests that go through the unixODBC Driver Manager: one
// connection to the test database through the data source of either driver,
// and the calls whose form depends on the driver (the wide functions on the
// Unicode driver, the narrow ones on the ANSI driver).  Programs that use it
// link unixODBC (PkgConfig::ODBC).
#pragma once

#include "harness/text_codec.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

namespace vnxtest {

// The data source of a driver in the private configuration.
const char *DsnFor(bool unicode);

// All diagnostic records of a handle, read in the driver's form, as
// "STATE message" lines.
std::string DmDiag(bool unicode, SQLSMALLINT type, SQLHANDLE h);
// The first record's SQLSTATE, or "" without one.
std::string DmState(bool unicode, SQLSMALLINT type, SQLHANDLE h);

// Statement text in the driver's form: the wide functions get the UTF-8
// text as UTF-16, the narrow ones its bytes as they are.
SQLRETURN DmExecDirect(bool unicode, SQLHSTMT stmt, const std::string &sql);
SQLRETURN DmPrepare(bool unicode, SQLHSTMT stmt, const std::string &sql);
// SQLConnect(W) to a data source with no user name or password.
SQLRETURN DmConnect(bool unicode, SQLHDBC dbc, const std::string &dsn);

// An environment (ODBC 3 unless odbcVersion says otherwise), a connection and a statement, freed on
// destruction.
class DmSession {
public:
    explicit DmSession(bool unicode) : unicode_(unicode) {}
    ~DmSession() { Close(); }
    DmSession(const DmSession &) = delete;
    DmSession &operator=(const DmSession &) = delete;

    bool unicode() const { return unicode_; }

    // Installs the server environment and the private configuration, then
    // allocates the environment and a connection handle: SQL_ERROR when a
    // step does not return SQL_SUCCESS.
    SQLRETURN Allocate();
    // Connects to `dsn`, by default the driver's data source.
    SQLRETURN Connect(const std::string &dsn = "");
    // Allocate, Connect and a statement handle: Connect's return, or
    // SQL_ERROR when another step does not return SQL_SUCCESS.
    SQLRETURN Open(const std::string &dsn = "");
    // Frees the statement, rolls back and disconnects, and frees the
    // connection and the environment; with `check` each free and the
    // disconnect must return SQL_SUCCESS.
    void Close(bool check = false);

    std::string Diag(SQLSMALLINT type, SQLHANDLE h) const { return DmDiag(unicode_, type, h); }
    std::string Diag() const { return Diag(SQL_HANDLE_STMT, stmt); }
    std::string State(SQLSMALLINT type, SQLHANDLE h) const { return DmState(unicode_, type, h); }
    std::string State() const { return State(SQL_HANDLE_STMT, stmt); }

    SQLRETURN Exec(SQLHSTMT s, const std::string &sql) const { return DmExecDirect(unicode_, s, sql); }
    SQLRETURN Exec(const std::string &sql) const { return Exec(stmt, sql); }
    SQLRETURN Prepare(SQLHSTMT s, const std::string &sql) const { return DmPrepare(unicode_, s, sql); }
    SQLRETURN Prepare(const std::string &sql) const { return Prepare(stmt, sql); }

    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    bool connected = false;
    // The ODBC version the environment declares at the next Allocate.
    SQLINTEGER odbcVersion = SQL_OV_ODBC3;

private:
    bool unicode_;
};

}  // namespace vnxtest
