/*
 * Ends transactions through the database layer and closes the cursors that were open in them.
 * ConnEndTran does the work for one connection; the environment form first checks that no
 * connection is busy, then calls it for each connection in turn. The statement and descriptor
 * forms only refuse the call on their own handle. Cursors are closed only once the layer reports
 * success, so after a failed commit or rollback this code leaves them alone.
 */
#include "odbc/stmt/transact.h"

#include "odbc/common/trace.h"
#include "odbc/connect/conn.h"
#include "odbc/connect/env.h"
#include "odbc/desc/desc.h"
#include "odbc/stmt/stmt.h"
#include "shared/sqlstate.h"

namespace {

constexpr uint32_t kErrTransactionType = 23;  // S1012

}  // namespace

// StmtClose must leave the statement linked, because the loop reads st_next after it.
void ConnCursorsEnded(Conn *conn, const Stmt *except)
{
    for (Stmt *stmt = conn->cn_stmts; stmt; stmt = stmt->st_next)
        if (stmt != except && (stmt->st_flags & kStmtResultOpen)) {
            StmtClose(stmt);
            stmt->st_flags |= kStmtCursorEnded;
        }
}

SQLRETURN ConnEndTran(Conn *conn, uint16_t completionType)
{
    if (TraceOn())
        DebugLog("%s", completionType != SQL_COMMIT ? "[Rollback]" : "[Commit]");
    if (conn->cn_state != kConnConnected) {
        conn->cn_error = kErrNotOpen;
        return SQL_ERROR;
    }
    uint32_t rc;
    if (completionType == SQL_COMMIT)
        rc = OpCall<OpSlot::DRV_Commit>(conn->cn_ops, conn->cn_agentConn);
    else if (completionType == SQL_ROLLBACK)
        rc = OpCall<OpSlot::DRV_Rollback>(conn->cn_ops, conn->cn_agentConn);
    else
        rc = kErrTransactionType;
    conn->cn_error = rc;
    if (rc == 0) {
        ConnCursorsEnded(conn);
        return SQL_SUCCESS;
    }
    // An unknown completion type never reached the layer, so it has no messages to collect.
    if (rc != kErrTransactionType)
        ConnAgentMessages(conn, nullptr);
    return SQL_ERROR;
}

SQLRETURN TransactDbcImpl(Conn *conn, TransactArgs &a) { return ConnEndTran(conn, a.completionType); }

SQLRETURN TransactStmtImpl(Stmt *stmt, TransactArgs &)
{
    stmt->st_error = kErrOptionRange;
    return SQL_ERROR;
}

SQLRETURN TransactDescImpl(Desc *desc, TransactArgs &)
{
    desc->dc_error = kErrOptionRange;
    return SQL_ERROR;
}

SQLRETURN TransactEnvImpl(Envr *env, TransactArgs &a)
{
    // A separate pass, finished before the first commit: a busy connection found later would leave
    // earlier ones already ended.
    for (const Conn *conn = env->ev_connections; conn; conn = conn->cn_next) {
        if (conn->cn_busy) {
            env->ev_error = kErrSequence;
            return SQL_ERROR;
        }
    }
    SQLRETURN result = SQL_SUCCESS;
    for (Conn *conn = env->ev_connections; conn; conn = conn->cn_next) {
        // The connection's own diagnostics survive; only the code of a
        // failure is reported on the environment.
        const uint32_t saved = conn->cn_error;
        conn->cn_error = 0;
        if (ConnEndTran(conn, a.completionType) == SQL_ERROR) {
            env->ev_error = conn->cn_error;
            result = SQL_ERROR;
        }
        conn->cn_error = saved;
    }
    return result;
}
