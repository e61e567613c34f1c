// Diagnostics: the error core, SQLError, SQLGetDiagRec, SQLGetDiagField and
// the failover notice.
//
// Every core object carries two kinds of diagnostics: an internal error code
// (a row of the SQLSTATE table) that implementations set when they fail, and
// a queue of message texts from the database layer, each carrying its
// SQLSTATE after the marker "[SQLSTATE:".  The error core turns either into
// an SQLSTATE (mapped to its ODBC 3 form for an ODBC 3 application), a
// native error code and a message with the driver's prefix.  SQLError
// consumes what it reports; SQLGetDiagRec and SQLGetDiagField read without
// removing.  None of these calls clears the diagnostics it reports.
#pragma once

#include "odbc/common/call_args.h"
#include "odbc/dispatch/dispatch.h"
#include "shared/diag_queue.h"

#include <cstdint>
#include <string_view>

struct Envr;
struct Conn;
struct Stmt;
struct Desc;

enum class DiagMode { Consume = 1, Read = 2 };

// The diagnostics of one object, whatever its kind.
struct DiagSource {
    HandleKind kind;
    void *object;
    uint32_t *error;
    DiagMessage **messages;
    uint16_t *diagRecord;
    uint32_t odbcVersion;
    Conn *conn;  // the connection whose data-source name the object reports
};

// The diagnostics that a diagnostic call reads (under the global lock).  An
// object whose own call is running on another thread offers none, except
// that a connection offers the refusal of a call made beside its own.
DiagSource DiagSourceOf(Envr *env);
DiagSource DiagSourceOf(Conn *conn);
DiagSource DiagSourceOf(Stmt *stmt);
DiagSource DiagSourceOf(Desc *desc);

// The error core.  Takes the next message (Consume) or the message at the
// object's diagnostic record number (Read), else the internal error code;
// writes the SQLSTATE (6 bytes with the terminator), the native code and the
// prefixed message cut to `size` bytes.  SQL_SUCCESS,
// SQL_SUCCESS_WITH_INFO when the message was cut, or SQL_NO_DATA.
SQLRETURN DiagFetch(const DiagSource &src, SQLCHAR *state, SQLINTEGER *native, SQLCHAR *message,
                    SQLSMALLINT size, SQLSMALLINT *length, DiagMode mode);

// Queues internal error code `code` as a diagnostic record of its own, with
// the SQLSTATE and message the code reports, about row `row` (from 1) and
// column `column` of a rowset (SQL_ROW_NUMBER_UNKNOWN and
// SQL_COLUMN_NUMBER_UNKNOWN when it is about neither), or the parameter in
// that column's place; `detail` is appended to the code's message.  A
// failed allocation drops the record.
void DiagCodePost(DiagMessage *&queue, uint32_t code, int64_t row, int32_t column,
                  std::string_view detail = {});

// Appends `detail` to the message of the queue's first record, before the
// SQLSTATE it carries; with an empty queue, queues internal error code
// `code` with the detail instead.  A failed allocation leaves the queue as
// it was.
void DiagAppendToFirst(DiagMessage *&queue, uint32_t code, std::string_view detail);

// The field reader behind the GetDiagField implementations.
SQLRETURN DiagGetField(const DiagSource &src, GetDiagFieldArgs &a);

// True when an object's diagnostics (its internal error code or a queued
// message) report the link to the server lost (08S01, or 08007 during a
// commit).
bool DiagReportsLostLink(uint32_t code, const DiagMessage *first);

// The failover notice: after a failed call on a connection with a failover
// callback, a code or message of a completed (183) or aborted (184) failover
// raises event 16 or 17 on the callback and may rewrite the result.
SQLRETURN FailoverNotice(Conn *conn, HandleKind kind, SQLRETURN result);
// 183 or 184 when a queued message carries the text of that row, else 0.
uint32_t FailoverScan(const DiagMessage *first);

SQLRETURN ErrorEnvImpl(Envr *env, ErrorArgs &a);
SQLRETURN ErrorDbcImpl(Conn *conn, ErrorArgs &a);
SQLRETURN ErrorStmtImpl(Stmt *stmt, ErrorArgs &a);
SQLRETURN GetDiagRecEnvImpl(Envr *env, GetDiagRecArgs &a);
SQLRETURN GetDiagRecDbcImpl(Conn *conn, GetDiagRecArgs &a);
SQLRETURN GetDiagRecStmtImpl(Stmt *stmt, GetDiagRecArgs &a);
SQLRETURN GetDiagRecDescImpl(Desc *desc, GetDiagRecArgs &a);
SQLRETURN GetDiagFieldEnvImpl(Envr *env, GetDiagFieldArgs &a);
SQLRETURN GetDiagFieldDbcImpl(Conn *conn, GetDiagFieldArgs &a);
SQLRETURN GetDiagFieldStmtImpl(Stmt *stmt, GetDiagFieldArgs &a);
SQLRETURN GetDiagFieldDescImpl(Desc *desc, GetDiagFieldArgs &a);
