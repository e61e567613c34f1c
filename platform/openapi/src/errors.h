// Diagnostics of iilibapi: the records that IIapi_getErrorInfo hands out, the
// exception that carries one from deep inside a request to the API boundary,
// and the map from PostgreSQL's SQLSTATEs to the SQLSTATEs and native codes
// that the Ingres agent reacts to.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace iiapi {

struct ErrorRecord {
    int type = 1;  // IIAPI_GE_ERROR, _WARNING or _MESSAGE
    std::string sqlstate;
    int32_t native = 0;
    std::string message;
};

// Native codes of the library's own errors (a PostgreSQL error carries the
// code that its SQLSTATE packs into, see nativeCode).
enum class LibError : int32_t {
    InvalidHandle = 900001,
    Unsupported = 900002,
    Sequence = 900003,
    Parameters = 900004,
    Overflow = 900005,
    Schema = 900006,
    Connect = 900007,
    Cancelled = 900008,
    Conversion = 900009,
    Timeout = 900010,
    Limit = 900011,
};

// A request that fails: caught at the API boundary, which stores the records
// in the error handle of the request and sets the status.
class RequestError : public std::runtime_error {
public:
    RequestError(std::string sqlstate, LibError code, const std::string &message);
    explicit RequestError(std::vector<ErrorRecord> records);
    const std::vector<ErrorRecord> &records() const { return records_; }

private:
    std::vector<ErrorRecord> records_;
};

[[noreturn]] void fail(const char *sqlstate, LibError code, const std::string &message);

// Whether libpq has lost the session's link: it says so, or it has closed
// the socket (after a write to a server that had gone away, libpq 15 in
// pipeline mode reports the failure in a result and drops the socket, but
// leaves the status at CONNECTION_OK).
bool linkDown(PGconn *c);

// Whether the server ended the session with this message (FATAL or PANIC:
// a terminate, a shutdown, a crash), whatever libpq has read of the rest.
bool endsSession(const PGresult *r);

// The record for a failed libpq result (its SQLSTATE mapped, message with
// detail and hint), or for a broken connection when res is NULL.  A
// SQLSTATE of class 08 (connection exception) is the lost link 08S01 only
// when the link is lost indeed (libpq's connection failed, or the server
// ended the session); an ERROR of that class on a session that goes on (a
// procedure's RAISE ... USING ERRCODE, say) is the server's SQLSTATE as it
// is.
ErrorRecord errorFromResult(const PGresult *res, PGconn *conn);

// The Ingres-side SQLSTATE for a PostgreSQL SQLSTATE.
std::string mapSqlState(const std::string &pgState);

// PostgreSQL's packing of a SQLSTATE into an integer: 6 bits per character.
int32_t nativeCode(const std::string &sqlstate);

}  // namespace iiapi
