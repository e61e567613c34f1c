// The local transaction state machine of an agent connection.

#include "drv_ingii/transaction.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/env.h"
#include "drv_ingii/session.h"
#include "drv_ingii/statement.h"
#include "util/log.h"
#include "xa/tp.h"

#include <mutex>

namespace {

uint32_t RefuseInXaMode(AgentConn *conn)
{
    log_printf(LOG_LEVEL_DEBUG, __FILE__, __LINE__, "Local txn control disallowed while in global txn.");
    ErrAddCode(&conn->errors, kAgTxnState);
    return kAgTxnState;
}

// Calls visit(stmt) for every statement of the connection, inside the
// statement table's lock, until it returns false.
template <typename Visit>
void ForEachStatementOf(AgentConn *conn, Visit &&visit)
{
    HandleTable &table = AgentStmtTable();
    std::lock_guard<RecursiveLock> guard(table.lock);
    for (uint16_t slot = 0; slot < table.capacity; ++slot) {
        if (table.slots[slot].tag == 0)
            continue;
        auto *stmt = static_cast<AgentStmt *>(table.slots[slot].object);
        if (stmt && stmt->conn == conn && !visit(stmt))
            return;
    }
}

}  // namespace

void AgentCloseConnCursors(AgentConn *conn, uint16_t mark)
{
    ForEachStatementOf(conn, [mark](AgentStmt *stmt) {
        // A local result (SQLGetTypeInfo) has no server cursor for the
        // transaction to end; it stays readable.
        if (stmt->localKind != 0)
            return true;
        // A result read to its end stays at its end; any other is cut off,
        // and one cut off by a branch's end stays so marked.
        const uint16_t kept = stmt->flags & (kStmtExecuted | kStmtRowsEnded | kStmtClosedByXa);
        AgentStmtCloseCursor(stmt);
        stmt->flags |= static_cast<uint16_t>(kStmtNoMoreRows | kStmtClosedByTxn | kept | mark);
        return true;
    });
}

void AgentAutocommitIdle(AgentConn *conn)
{
    if (!conn || !conn->sessionOpen || !conn->autocommitMode || !conn->apiTran || TP_GetXaMode(conn->threadPool))
        return;
    bool resultOpen = false;
    ForEachStatementOf(conn, [&](AgentStmt *stmt) {
        resultOpen = (stmt->flags & kStmtApiOpen) != 0;
        return !resultOpen;
    });
    if (resultOpen)
        return;
    AgentCloseConnCursors(conn);
    if (IICommit(conn) != kAgOk)
        ErrClear(&conn->errors);
}

uint32_t AgentTxnEnd(AgentConn *conn, uint32_t commit)
{
    // A held call ends with the transaction that holds it.
    conn->heldCall = nullptr;
    AgentCloseConnCursors(conn);
    const uint32_t rc = commit ? IICommit(conn) : IIRollback(conn);
    if (rc != kAgOk)
        log_printf(LOG_LEVEL_ERROR, __FILE__, __LINE__, commit ? "commit work failed" : "rollback work failed");
    return rc;
}

uint32_t AgentTxnEvent(AgentConn *conn, uint32_t event)
{
    if (!conn->sessionOpen)
        return kAgOk;
    if (TP_GetXaMode(conn->threadPool))
        return RefuseInXaMode(conn);
    switch (static_cast<TxnEvent>(event)) {
    case TxnEvent::AutocommitOn:
    case TxnEvent::AutocommitOff: {
        // The mode changes only once the open work is committed.
        const uint32_t rc = AgentTxnEnd(conn, 1);
        if (rc == kAgOk)
            conn->autocommitMode = event == static_cast<uint32_t>(TxnEvent::AutocommitOn) ? 1 : 0;
        return rc;
    }
    case TxnEvent::StatementDone:
        return conn->autocommitMode ? AgentTxnEnd(conn, 1) : kAgOk;
    case TxnEvent::StatementStart:
        return kAgOk;
    case TxnEvent::StatementFailed:
        return conn->autocommitMode ? AgentTxnEnd(conn, 0) : kAgOk;
    case TxnEvent::CommitImplicit:
    case TxnEvent::Commit:
        return AgentTxnEnd(conn, 1);
    case TxnEvent::Rollback:
        return AgentTxnEnd(conn, 0);
    }
    return kAgGeneral;
}

void AgentHoldCall(AgentStmt *stmt)
{
    AgentConn *conn = stmt->conn;
    if (conn->sessionOpen && conn->autocommitMode && !TP_GetXaMode(conn->threadPool))
        conn->heldCall = stmt;
}

uint32_t AgentEndHeldCall(AgentStmt *stmt, bool delivered)
{
    AgentConn *conn = stmt->conn;
    if (!conn || conn->heldCall != stmt)
        return kAgOk;
    conn->heldCall = nullptr;
    const uint32_t rc = AgentTxnEvent(conn, delivered ? TxnEvent::StatementDone : TxnEvent::StatementFailed);
    if (rc != kAgOk)
        ErrMoveAll(&stmt->errors, &conn->errors);
    return rc;
}

uint32_t ING_Commit(uint32_t handle)
{
    AgentConn *conn = AgentFindConn(handle);
    return conn ? AgentTxnEvent(conn, TxnEvent::Commit) : kAgBadHandle;
}

uint32_t ING_Rollback(uint32_t handle)
{
    AgentConn *conn = AgentFindConn(handle);
    return conn ? AgentTxnEvent(conn, TxnEvent::Rollback) : kAgBadHandle;
}
