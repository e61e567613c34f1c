// Local transactions of an agent connection.
//
// The Ingres session never runs in server-side autocommit: in autocommit
// mode the agent commits after each statement itself.  Every change of the
// transaction state goes through one state machine, which refuses all local
// transaction control while a distributed transaction owns the session, and
// does nothing before the session has opened.  Ending a transaction closes
// the cursors of every statement of the connection, because Ingres ends
// them (and the prepared statements) with the transaction.
#pragma once

#include <cstdint>

struct AgentConn;

enum class TxnEvent : uint32_t {
    AutocommitOn = 1,
    AutocommitOff = 2,
    StatementDone = 3,
    StatementStart = 4,
    CommitImplicit = 5,
    Commit = 6,
    Rollback = 7,
};

// The state machine: 0, 124 in XA mode, 15 for an unknown event, or the
// result of the commit or rollback it ran.
uint32_t AgentTxnEvent(AgentConn *conn, uint32_t event);
inline uint32_t AgentTxnEvent(AgentConn *conn, TxnEvent event)
{
    return AgentTxnEvent(conn, static_cast<uint32_t>(event));
}
// Closes the connection's cursors, then commits or rolls back.
uint32_t AgentTxnEnd(AgentConn *conn, uint32_t commit);
// Closes the cursor of every statement of the connection and marks it
// closed by the transaction.
void AgentCloseConnCursors(AgentConn *conn);
// In autocommit mode, commits the open transaction once no statement of the
// connection holds an open result: a reading statement's transaction, with
// its snapshot and locks, ends with its cursor (or its last row), so that an
// idle connection holds nothing.  Does nothing in XA mode.  A failed commit
// is not reported here: the session's trouble meets the next request.
void AgentAutocommitIdle(AgentConn *conn);

// DRV_Commit (slot 21) and DRV_Rollback (slot 22).
uint32_t ING_Commit(uint32_t conn);
uint32_t ING_Rollback(uint32_t conn);
