// Local transactions of an agent connection.
//
// The Ingres session never runs in server-side autocommit: in autocommit
// mode the agent commits after each statement itself.  Every change of the
// transaction state goes through one state machine, which refuses all local
// transaction control while a distributed transaction owns the session, and
// does nothing before the session has opened.  Ending a transaction closes
// the cursors of every statement of the connection, because Ingres ends
// them (and the prepared statements) with the transaction.
//
// A statement either completes or changes nothing: in autocommit mode a
// statement that fails after it changed data is rolled back, and a
// procedure call with output values is committed only once those values
// have reached the application; the layer above reports it with the
// statement option kOptionOutputsDelivered (info.h), and the call is rolled
// back when they could not be delivered.
#pragma once

#include <cstdint>

struct AgentConn;
struct AgentStmt;

enum class TxnEvent : uint32_t {
    AutocommitOn = 1,
    AutocommitOff = 2,
    StatementDone = 3,
    StatementStart = 4,
    CommitImplicit = 5,
    Commit = 6,
    Rollback = 7,
    StatementFailed = 8,  // after it may have changed data
};

// The state machine: 0, 124 in XA mode, 15 for an unknown event, or the
// result of the commit or rollback it ran.
uint32_t AgentTxnEvent(AgentConn *conn, uint32_t event);
inline uint32_t AgentTxnEvent(AgentConn *conn, TxnEvent event)
{
    return AgentTxnEvent(conn, static_cast<uint32_t>(event));
}
// What ended a transaction, as the statements whose cursors it closed
// tell it when they are read again.
enum class TxnCloser : uint8_t {
    None = 0,
    OtherStatement,   // autocommit: the commit after another statement
    FailedStatement,  // autocommit: the rollback after another statement failed
    Commit,           // the application's commit
    Rollback,         // the application's rollback
    AutocommitSwitch, // the commit that a change of the autocommit mode makes
    XaBranch,         // the session moved into or out of an XA branch, or its branch ended
    // A rollback to a savepoint set before the result opened: the
    // transaction goes on, the cursor is gone (24000, not 40001).
    SavepointRollback,
};
// The message of a fetch from a cursor that `closer` closed (40001).
const char *TxnCloserMessage(TxnCloser closer);
// Closes the connection's cursors, then commits or rolls back.
uint32_t AgentTxnEnd(AgentConn *conn, uint32_t commit, TxnCloser closer);
// The application runs a transaction statement as SQL (the kParsed*
// transaction marks of its parsed text), on a session outside XA: a COMMIT
// or ROLLBACK acts on the connection's cursors as the commit and rollback of
// the API do (they close, and the end is counted); a ROLLBACK TO a savepoint
// is counted (AgentConn::savepointRollbacks).  Called before the statement
// runs: whatever becomes of it, the server may have let go of the locks.
void AgentTxnStatement(AgentConn *conn, uint16_t parsedFlags);
// A savepoint statement (kParsedSetsSavepoint, kParsedRollsBackToSavepoint,
// kParsedReleasesSavepoint) that the application ran as SQL, or that
// DRV_Savepoint sent, has succeeded on a session outside XA: the
// connection's list of savepoints follows it, and a rollback to a savepoint
// closes the results opened since it was set, as the server closed their
// cursors (marked AgentStmt::savepointClosed and closed by
// TxnCloser::SavepointRollback).  A savepoint the list does not know (set
// where the agent did not see it) closes nothing.
void AgentSavepointStatement(AgentConn *conn, uint16_t parsedFlags, const char *text);
// A result of `stmt` opened: the serial by which a later rollback to a
// savepoint tells whether it closes it.
void AgentResultOpened(AgentStmt *stmt);
// Whether the agent commits after each statement of the connection: its
// session is open in autocommit mode and no distributed transaction owns
// it.  A row lock a statement takes then ends with that statement.
bool AgentCommitsEachStatement(const AgentConn *conn);
// Holds the autocommit of a procedure call that has output values for the
// application, in autocommit mode (nothing otherwise).
void AgentHoldCall(AgentStmt *stmt);
// Ends the held call of `stmt`, if it has one: committed when its output
// values were `delivered`, else rolled back; a failure's messages go to the
// statement.  0 when nothing was held.
uint32_t AgentEndHeldCall(AgentStmt *stmt, bool delivered);
// Closes the cursor of every statement of the connection and marks it
// closed by the transaction, which `closer` ended (XaBranch: the session
// left the connection or joined a branch; such a cursor is marked
// kStmtClosedByXa besides, which later transaction ends keep, and its
// rows read ahead are cut off, also those of a result read to its end).
void AgentCloseConnCursors(AgentConn *conn, TxnCloser closer);
// The XA association `serial` (AgentConn::branchSerial) has ended: the
// cursors of its statements are closed as AgentCloseConnCursors closes them
// for XaBranch; the cursors of a suspended association stay.  Nothing for 0.
void AgentCloseBranchCursors(AgentConn *conn, uint32_t serial);
// The connection's association was suspended: its cursors stay open on the
// suspended session for the resume, and every statement is prepared again
// before it next runs (on another session, maybe).
void AgentBranchSuspended(AgentConn *conn);
// In autocommit mode, commits the open transaction once no statement of the
// connection holds an open result: a reading statement's transaction, with
// its snapshot and locks, ends with its cursor (or its last row), so that an
// idle connection holds nothing.  Does nothing in XA mode.  A failed commit
// is not reported here: the session's trouble meets the next request.
void AgentAutocommitIdle(AgentConn *conn);

// DRV_Commit (slot 21) and DRV_Rollback (slot 22).
uint32_t ING_Commit(uint32_t conn);
uint32_t ING_Rollback(uint32_t conn);
