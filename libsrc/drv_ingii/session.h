// The agent's layer over the session-level requests of OpenAPI.
//
// Every request is issued and then driven to completion by `IIWait` before
// the agent goes on: the environment, connecting with the session's
// properties, disconnecting, transactions, statement close and cancel, the
// session commands for lock mode and isolation, server-side preparation with
// its result description, query information, and the check that a database
// procedure exists.  Results are internal error codes; the messages of a
// failed request go into the error list the caller names (with keep 0 only
// the last remains).
#pragma once

#include "drv_ingii/errors.h"
#include "openapi/iiapi.h"
#include "util/utf8.h"

#include <cstdint>
#include <string>

struct AgentConn;
struct AgentStmt;

// IIapi_initialize (version 8, no time-out) and the segment length 8192; 15
// with the status name logged when the library refuses.
uint32_t IIInitialize(void **envHandle);
// Releases the environment and terminates the library; 15 when the
// terminate fails.
uint32_t IITerminate(void *envHandle);
// The log name of an OpenAPI status.
const char *IIStatusName(int32_t status);

// Sets one connect parameter on `*handle` (an environment or connection
// handle), which becomes the connection handle the request returns.
uint32_t IISetConnectParam(void **handle, int32_t paramId, void *value, ErrorList *list);
// Waits for a request's completion: 0 for SUCCESS, MESSAGE and WARNING, 82
// for NO_DATA, otherwise the code of its first message (15 without an error
// handle or a list).  IIWait answers a request completed with success at
// once, IIWaitLong waits for any.
uint32_t IIWaitLong(IIAPI_GENPARM *gp, ErrorList *list);
// Most requests have completed, and succeeded, by the time they return:
// that answer needs no call.
inline uint32_t IIWait(IIAPI_GENPARM *gp, ErrorList *list)
{
    if (gp->gp_completed && gp->gp_status >= IIAPI_ST_SUCCESS && gp->gp_status <= IIAPI_ST_WARNING)
        return kAgOk;
    return IIWaitLong(gp, list);
}
// Collects every message of an error handle into the list; the code of the
// first, or 15 when there is none.
uint32_t IIGetErrors(void *errorHandle, ErrorList *list);

// Opens the session of the connection: connect parameters from the option
// letters, the connect (within the login timeout), and the dbmsinfo() row
// that fills the session's properties.  A session that answers no dbmsinfo()
// row, or whose API level is below 1, is disconnected again and gives 15.
// The login's time runs on until the caller sets a time limit
// (IISetTimeLimit), which ends the login.
uint32_t IIConnect(AgentConn *conn);
// Connects a new OpenAPI connection to `target` as the connection's user,
// with the session parameters and login time of its own connect, and with a
// registered XID (or NULL); its login ends with the connect.  `*apiConn` is
// the environment handle on entry and the connection on success; `cp` holds
// what the connect returned.
uint32_t IIOpenConnection(AgentConn *conn, const char *target, void *xidHandle, void **apiConn,
                          IIAPI_CONNPARM *cp);
uint32_t IIDisconnect(AgentConn *conn);
// Commit or roll back the open transaction; 0 without a request when none
// is open.
// Commit or roll back a transaction handle; the handle is cleared on
// success, 0 without a request when it is NULL.
uint32_t IIEndTran(void **tran, bool commit, ErrorList *list);
uint32_t IICommit(AgentConn *conn);
uint32_t IIRollback(AgentConn *conn);
// Autocommit of the session on or off (IIapi_autocommit): while on, a
// statement that runs with no transaction open on the server commits as it
// ends, in the same round trip; IICommit then has nothing left to send.  A
// session that refuses keeps the agent's own commits; nothing is reported.
void IISetAutocommit(AgentConn *conn, bool on);
// The seconds (0: no limit) that the requests of the connection may wait for
// the server from now on; at the limit a request is cancelled and fails with
// S1T00.  Nothing is sent when the limit is in force already.  43 when the
// OpenAPI library cannot keep time (it is then never asked again).
uint32_t IISetTimeLimit(AgentConn *conn, uint32_t seconds);

// The time limit of a statement's requests for the length of one operation:
// the statement's query timeout, or the connection's timeout when that is
// shorter.  As it ends, a session given up meanwhile has its timeout named
// (IINameTimeout), and the limit in force before comes back.
class StatementTimeLimit {
public:
    explicit StatementTimeLimit(AgentStmt *stmt);
    ~StatementTimeLimit();
    StatementTimeLimit(const StatementTimeLimit &) = delete;
    StatementTimeLimit &operator=(const StatementTimeLimit &) = delete;

private:
    AgentStmt *stmt_ = nullptr;
    AgentConn *conn_ = nullptr;
    int64_t previous_ = -1;
    bool previousQuery_ = false;
};

// The query timeout of a statement as the limit of a whole call of the
// application that may take many requests (a static cursor's execute reads
// its result, a keyset-driven one its keys): while it is open, the time
// limit of every request on the connection is what remains of the
// statement's query timeout, so that the call fails with S1T00 at about the
// limit.  Nested ones keep the outermost's end; none without a query
// timeout.
class CallTimeLimit {
public:
    explicit CallTimeLimit(AgentStmt *stmt);
    ~CallTimeLimit();
    CallTimeLimit(const CallTimeLimit &) = delete;
    CallTimeLimit &operator=(const CallTimeLimit &) = delete;

private:
    AgentConn *conn_ = nullptr;
};

// A request that OpenAPI gave up, its server having answered neither within
// the time limit nor a cancel, fails with S1T00 followed by the lost link
// (08S01, or 08007 for a commit).  Which limit ran out is the agent's to
// say: while a statement's query timeout is in force the record stays
// S1T00 (HYT00), otherwise the connection timeout expired and it becomes
// S1T01 (HYT01).  Named once per session, by the first look at the records
// while that limit is known: as the statement's operation ends
// (StatementTimeLimit), else as the messages are handed over.  A login
// timeout, which ends no link of its own, stays S1T00.
void IINameTimeout(AgentConn *conn, ErrorList *list);

// The failure of a request on a connection that has no session (an XA
// connection between its branches): 65 (25000), with its reason in the list.
uint32_t IINoSession(ErrorList *list);

// Close or cancel an OpenAPI statement; 0 for a NULL handle.
uint32_t IIClose(void *stmtHandle, ErrorList *list);
uint32_t IICancel(void *stmtHandle, ErrorList *list);
// The session commands of the isolation levels.
uint32_t IISetLockmode(AgentConn *conn, const char *lockWord);
uint32_t IISetSession(AgentConn *conn, const char *isolationClause);
// Prepares the statement under its statement name and describes its result.
uint32_t IIPrepare(AgentStmt *stmt, const char *sql);
// The flags the library reports of an open result (IIAPI_GQF_*: its rows
// have ended, after a block shorter than asked for; the server failed it,
// after a fetch that failed), 0 when it cannot be asked.
uint32_t IIResultFlags(void *stmtHandle);
// Row count (mask bit 0x1) and procedure return (0x4) of a statement; each
// output may be NULL.
uint32_t IIGetQueryInfo(void *stmtHandle, uint32_t *rowCount, uint32_t *procReturn,
                        ErrorList *list);
// 68 with "Can't find procedure" when the (owner.)name names no database
// procedure.
uint32_t IIProcedureExists(AgentStmt *stmt, const char *name);

// A quoted SQL string literal: the text between single quotes, each quote
// inside doubled, so that a name can never end the literal early.
std::string Literal(const char *text);

// Folds an identifier in place: a name in single or double quotes loses
// them and takes the delimited case, any other name the regular case (1
// upper, 2 lower, 3 as it is).
void FoldIdentifier(char *name, uint32_t delimitedCase, uint32_t regularCase);

// The DBMS version number of a dbmsinfo('_version') text (II 2.6/0305 is
// 2600305).
int32_t DbmsVersionFromText(const std::string &versionText);

// The session-information query sent after every connect.
inline constexpr const char *kSessionInfoQuery =
    "SELECT dbmsinfo('database'), dbmsinfo('username'),  dbmsinfo('db_name_case'), "
    "dbmsinfo('db_delimited_case'),  dbmsinfo('_version'), dbmsinfo('charset'),  "
    "dbmsinfo('unicode_level')";

// Version numbers at which the session changes its ways.
inline constexpr int32_t kVersionSetSession = 2000000;  // isolation by SET SESSION
inline constexpr int32_t kVersionLongChars = 300000;    // 32000-byte character columns
