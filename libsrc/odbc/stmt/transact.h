// SQLEndTran and SQLTransact: committing or rolling back the local
// transaction of one connection, or of every connection of an environment.
//
// The core checks the handle and the completion type and calls the database
// layer's commit or rollback.  SQL_CURSOR_COMMIT_BEHAVIOR and
// SQL_CURSOR_ROLLBACK_BEHAVIOR are SQL_CB_CLOSE: the end of a transaction
// closes every cursor of the connection, its prepared statements staying
// prepared for SQLExecute.  Connections enlisted in a distributed transaction are committed
// by their transaction manager; the database layer refuses local commit and
// rollback while its connection is in XA mode.
#pragma once

#include "odbc/common/call_args.h"

#include <cstdint>

struct Envr;
struct Conn;
struct Stmt;
struct Desc;

// SQL_SUCCESS or SQL_ERROR with the code (and the database layer's
// messages) on the connection: 08003 when not connected, S1012 for a type
// other than SQL_COMMIT and SQL_ROLLBACK.  Runs under the connection's lock,
// or under the global lock when an environment commits.
SQLRETURN ConnEndTran(Conn *conn, uint16_t completionType);

// A transaction of the connection ended (SQLEndTran, or the commit of an
// autocommit switch): every statement's cursor is closed as SQLCloseCursor
// closes it, so that an execute again starts a new result.  The Driver
// Manager marks the statements closed itself after SQLEndTran on the
// connection, but not after one on the environment or a switch of
// autocommit, and tells the driver nothing either way.  A COMMIT or
// ROLLBACK that a statement runs as SQL closes the others' cursors alike
// (`except`, the statement that ran it).
void ConnCursorsEnded(Conn *conn, const Stmt *except = nullptr);

// The environment form: every connection, newest first, even after a
// failure; S1010 on the environment, touching none, while any connection is
// in a call.  The last failure's code goes to the environment.
SQLRETURN TransactEnvImpl(Envr *env, TransactArgs &a);
SQLRETURN TransactDbcImpl(Conn *conn, TransactArgs &a);

// SQLEndTran names an environment or a connection: a valid statement or
// descriptor handle given with its own handle type is refused with S1092
// (HY092) on that handle, and nothing is committed.
SQLRETURN TransactStmtImpl(Stmt *stmt, TransactArgs &a);
SQLRETURN TransactDescImpl(Desc *desc, TransactArgs &a);
