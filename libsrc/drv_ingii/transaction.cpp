// The local transaction state machine of an agent connection.

#include "drv_ingii/transaction.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/env.h"
#include "drv_ingii/session.h"
#include "drv_ingii/sql/escapes.h"
#include "drv_ingii/statement.h"
#include "drv_ingii/xa/xa.h"
#include "shared/record_helpers.h"
#include "util/log.h"

#include <sqlext.h>

#include <atomic>
#include <cstddef>
#include <mutex>

namespace {

uint32_t RefuseInXaMode(AgentConn *conn)
{
    log_printf(LOG_LEVEL_DEBUG, __FILE__, __LINE__, "Local txn control disallowed while in global txn.");
    ErrAddText(&conn->errors, kTransactionManagerDecides, kAgTxnState);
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

// Why a cursor is gone, for the application that reads it again: a commit
// ends every cursor of the session, which in autocommit mode means that
// statements sharing a connection end each other's cursors.
struct CloserText {
    TxnCloser closer;
    const char *text;
};
constexpr CloserText kCloserTexts[] = {
    {TxnCloser::OtherStatement,
     "the cursor was closed by the commit of another statement of this connection: in autocommit mode each "
     "statement commits as it ends, and a commit ends every cursor of the connection; give each thread a "
     "connection of its own, or turn autocommit off, to keep cursors open while other statements run"},
    {TxnCloser::FailedStatement,
     "the cursor was closed by the rollback of another statement of this connection that failed: in autocommit "
     "mode a failed statement is rolled back, which ends every cursor of the connection; give each thread a "
     "connection of its own, or turn autocommit off, to keep cursors open while other statements run"},
    {TxnCloser::Commit, "the cursor was closed by the commit of the transaction"},
    {TxnCloser::Rollback, "the cursor was closed by the rollback of the transaction"},
    {TxnCloser::AutocommitSwitch,
     "the cursor was closed by the commit that the change of the autocommit mode made"},
    {TxnCloser::SavepointRollback,
     "the cursor was closed by the rollback to a savepoint set before it was opened; execute the statement "
     "again to read its rows"},
};

}  // namespace

const char *TxnCloserMessage(TxnCloser closer)
{
    for (const CloserText &t : kCloserTexts)
        if (t.closer == closer)
            return t.text;
    return "the cursor was closed by the end of its transaction";
}

namespace {

// Ends the cursor of one statement of the connection at a transaction's
// end (with a serial, only that of that XA association; the others'
// statements are still prepared again before they next run, on whatever
// session serves them then).  `ended` marks the prepared statement ended
// with the transaction (0 where the session keeps it).
void CloseStatementCursor(AgentStmt *stmt, TxnCloser closer, uint32_t onlySerial, uint16_t ended)
{
    // A local result (SQLGetTypeInfo) has no server cursor for the
    // transaction to end; it stays readable.
    if (stmt->localKind != 0)
        return;
    if (onlySerial != 0 && stmt->branchSerial != onlySerial) {
        stmt->flags |= ended;
        return;
    }
    const bool branch = closer == TxnCloser::XaBranch;
    // A result read to its end stays at its end; any other is cut off,
    // and one cut off by a branch's end stays so marked.
    const uint16_t kept = stmt->flags & (kStmtExecuted | kStmtRowsEnded | kStmtClosedByXa);
    AgentStmtCloseCursor(stmt);
    stmt->flags |= static_cast<uint16_t>(kStmtNoMoreRows | kStmtClosedByTxn | ended | kept |
                                          (branch ? kStmtClosedByXa : 0));
    stmt->closedBy = static_cast<uint8_t>(closer);
    // No row of a branch's result comes after the branch's end, not even
    // one that a block read ahead (or a cache of the cursor library)
    // holds: the next fetch reports the cursor closed at once.
    if (branch)
        std::atomic_ref<uint32_t>(stmt->rowsCutOff).store(1, std::memory_order_release);
}

// Whether the prepared statements of the connection outlive the end of
// its transactions: a session in autocommit keeps them.
uint16_t PrepareEndedMark(const AgentConn *conn)
{
    const bool keepsPrepared = conn->apiAutocommit && conn->autocommitSession == conn->apiConn;
    return keepsPrepared ? 0 : kStmtPrepareEnded;
}

// Closes the cursors of the connection's statements (with a serial, only
// those of that XA association).
void CloseCursors(AgentConn *conn, TxnCloser closer, uint32_t onlySerial)
{
    const uint16_t ended = PrepareEndedMark(conn);
    ForEachStatementOf(conn, [&](AgentStmt *stmt) {
        CloseStatementCursor(stmt, closer, onlySerial, ended);
        return true;
    });
}

}  // namespace

void AgentCloseConnCursors(AgentConn *conn, TxnCloser closer) { CloseCursors(conn, closer, 0); }

void AgentCloseBranchCursors(AgentConn *conn, uint32_t serial)
{
    if (serial != 0)
        CloseCursors(conn, TxnCloser::XaBranch, serial);
}

void AgentBranchSuspended(AgentConn *conn)
{
    // The cursors wait for the resume on the suspended session; the
    // statements run on whatever session serves them next, where their
    // prepared form is not.
    ForEachStatementOf(conn, [](AgentStmt *stmt) {
        stmt->flags |= kStmtPrepareEnded;
        return true;
    });
}

void AgentAutocommitIdle(AgentConn *conn)
{
    if (!AgentCommitsEachStatement(conn) || !conn->apiTran)
        return;
    {
        // One scan under the table's lock finds whether a result of the
        // connection is still open (then nothing ends) and where its
        // statements are; the cursors are then closed over that stretch
        // alone, the lock held throughout so that the statements stay.
        HandleTable &table = AgentStmtTable();
        std::lock_guard<RecursiveLock> guard(table.lock);
        uint16_t first = table.capacity;
        uint16_t end = 0;
        for (uint16_t slot = 0; slot < table.capacity; ++slot) {
            if (table.slots[slot].tag == 0)
                continue;
            const auto *stmt = static_cast<const AgentStmt *>(table.slots[slot].object);
            if (!stmt || stmt->conn != conn)
                continue;
            if (stmt->flags & kStmtApiOpen)
                return;
            if (first == table.capacity)
                first = slot;
            end = static_cast<uint16_t>(slot + 1);
        }
        const uint16_t ended = PrepareEndedMark(conn);
        for (uint16_t slot = first; slot < end; ++slot) {
            if (table.slots[slot].tag == 0)
                continue;
            auto *stmt = static_cast<AgentStmt *>(table.slots[slot].object);
            if (stmt && stmt->conn == conn)
                CloseStatementCursor(stmt, TxnCloser::OtherStatement, 0, ended);
        }
    }
    if (IICommit(conn) != kAgOk)
        ErrClear(&conn->errors);
}

namespace {

// What the end of a transaction does to the connection before the commit or
// rollback itself: the held call ends with it, the end is counted, and the
// cursors close.
void TransactionEnding(AgentConn *conn, TxnCloser closer)
{
    conn->heldCall = nullptr;
    conn->savepoints.clear();
    conn->savepointUndoBase += conn->savepointUndos.size();
    conn->savepointUndos.clear();
    if (closer == TxnCloser::Commit || closer == TxnCloser::Rollback)
        ++conn->transactionEnds;
    else if (closer == TxnCloser::AutocommitSwitch)
        ++conn->modeSwitches;
    AgentCloseConnCursors(conn, closer);
}

bool HasOpenCursor(AgentConn *conn)
{
    bool open = false;
    ForEachStatementOf(conn, [&](const AgentStmt *stmt) {
        open = (stmt->flags & kStmtApiOpen) != 0;
        return !open;
    });
    return open;
}

}  // namespace

void AgentTxnStatement(AgentConn *conn, uint16_t parsedFlags)
{
    if (parsedFlags & kParsedCommits)
        TransactionEnding(conn, TxnCloser::Commit);
    else if (parsedFlags & kParsedRollsBack)
        TransactionEnding(conn, TxnCloser::Rollback);
    else if (parsedFlags & kParsedRollsBackToSavepoint)
        ++conn->savepointRollbacks;
}

namespace {

// The newest savepoint of that name in the list, or none.
std::ptrdiff_t SavepointIndex(const AgentConn *conn, const std::string &name)
{
    for (std::size_t k = conn->savepoints.size(); k-- > 0;)
        if (conn->savepoints[k].name == name)
            return static_cast<std::ptrdiff_t>(k);
    return -1;
}

// The server closed the cursors opened since the savepoint whose count of
// opened results was `since`: each forward-only result opened since then is
// closed here too, its rows read ahead cut off, so that its next fetch says
// so (24000) rather than the server's word about a cursor of its own.  A
// scrollable cursor goes on: the cursor library reads its rows again by
// their keys, in the transaction that goes on.
void CloseResultsOpenedSince(AgentConn *conn, uint64_t since)
{
    ForEachStatementOf(conn, [&](AgentStmt *stmt) {
        if (stmt->openSerial <= since || stmt->savepointClosed || stmt->localKind != 0 ||
            stmt->cursor.cursorType != SQL_CURSOR_FORWARD_ONLY)
            return true;
        stmt->savepointClosed = true;
        if (!(stmt->flags & kStmtExecuted))
            return true;
        AgentStmtCloseCursor(stmt);
        stmt->flags |= static_cast<uint16_t>(kStmtExecuted | kStmtNoMoreRows | kStmtClosedByTxn);
        stmt->closedBy = static_cast<uint8_t>(TxnCloser::SavepointRollback);
        std::atomic_ref<uint32_t>(stmt->rowsCutOff).store(1, std::memory_order_release);
        return true;
    });
}

}  // namespace

void AgentSavepointStatement(AgentConn *conn, uint16_t parsedFlags, const char *text)
{
    if (!conn || !text)
        return;
    const uint16_t kinds = kParsedSetsSavepoint | kParsedRollsBackToSavepoint | kParsedReleasesSavepoint;
    if (!(parsedFlags & kinds))
        return;
    const std::string name = SavepointNameOf(text);
    if (name.empty())
        return;
    if (parsedFlags & kParsedSetsSavepoint) {
        conn->savepoints.push_back({name, conn->resultsOpened, ++conn->savepointsSet});
        return;
    }
    const std::ptrdiff_t k = SavepointIndex(conn, name);
    if (k < 0)
        return;
    if (parsedFlags & kParsedReleasesSavepoint) {
        // It goes, and the savepoints set after it with it.
        conn->savepoints.resize(static_cast<std::size_t>(k));
        return;
    }
    // A rollback to it keeps it and forgets the later ones.
    conn->savepoints.resize(static_cast<std::size_t>(k) + 1);
    conn->savepointUndos.push_back(conn->savepoints.back().serial);
    CloseResultsOpenedSince(conn, conn->savepoints.back().resultsOpened);
}

void AgentResultOpened(AgentStmt *stmt)
{
    stmt->savepointClosed = false;
    stmt->openSerial = stmt->conn ? ++stmt->conn->resultsOpened : 0;
}

uint32_t AgentTxnEnd(AgentConn *conn, uint32_t commit, TxnCloser closer)
{
    TransactionEnding(conn, closer);
    const uint32_t rc = commit ? IICommit(conn) : IIRollback(conn);
    if (rc != kAgOk)
        log_printf(LOG_LEVEL_ERROR, __FILE__, __LINE__, commit ? "commit work failed" : "rollback work failed");
    return rc;
}

uint32_t AgentTxnEvent(AgentConn *conn, uint32_t event)
{
    if (!conn->sessionOpen)
        return kAgOk;
    if (conn->xaMode.load())
        return RefuseInXaMode(conn);
    switch (static_cast<TxnEvent>(event)) {
    case TxnEvent::AutocommitOff:
        // From autocommit, the transaction that open cursors hold (all
        // there is: each statement committed as it ended) becomes the
        // application's first one; they stay open in it.
        if (conn->autocommitMode && HasOpenCursor(conn)) {
            conn->autocommitMode = 0;
            IISetAutocommit(conn, false);
            return kAgOk;
        }
        [[fallthrough]];
    case TxnEvent::AutocommitOn: {
        // The mode changes only once the open work is committed.
        const uint32_t rc = AgentTxnEnd(conn, 1, TxnCloser::AutocommitSwitch);
        if (rc == kAgOk) {
            conn->autocommitMode = event == static_cast<uint32_t>(TxnEvent::AutocommitOn) ? 1 : 0;
            // The session commits each statement that it runs outside a
            // transaction itself: the commit after it costs nothing.
            IISetAutocommit(conn, conn->autocommitMode != 0);
        }
        return rc;
    }
    case TxnEvent::StatementDone:
        return conn->autocommitMode ? AgentTxnEnd(conn, 1, TxnCloser::OtherStatement) : kAgOk;
    case TxnEvent::StatementStart:
        return kAgOk;
    case TxnEvent::StatementFailed:
        return conn->autocommitMode ? AgentTxnEnd(conn, 0, TxnCloser::FailedStatement) : kAgOk;
    case TxnEvent::CommitImplicit:
    case TxnEvent::Commit:
        return AgentTxnEnd(conn, 1, TxnCloser::Commit);
    case TxnEvent::Rollback:
        return AgentTxnEnd(conn, 0, TxnCloser::Rollback);
    }
    return kAgGeneral;
}

bool AgentCommitsEachStatement(const AgentConn *conn)
{
    return conn && conn->sessionOpen && conn->autocommitMode && !conn->xaMode.load();
}

void AgentHoldCall(AgentStmt *stmt)
{
    AgentConn *conn = stmt->conn;
    if (AgentCommitsEachStatement(conn))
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
    if (!conn)
        return kAgBadHandle;
    // A connection without its session has nothing to end: it is given a
    // new one, or told lost, never a success that ended nothing.
    if (!conn->xaMode.load())
        if (const uint32_t rc = AgentSessionAgain(conn, &conn->errors); rc != kAgOk)
            return rc;
    return AgentTxnEvent(conn, TxnEvent::Commit);
}

uint32_t ING_Rollback(uint32_t handle)
{
    AgentConn *conn = AgentFindConn(handle);
    if (!conn)
        return kAgBadHandle;
    if (!conn->xaMode.load())
        if (const uint32_t rc = AgentSessionAgain(conn, &conn->errors); rc != kAgOk)
            return rc;
    return AgentTxnEvent(conn, TxnEvent::Rollback);
}
