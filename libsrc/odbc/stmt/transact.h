// SQLEndTran and SQLTransact: committing or rolling back the local
// transaction of one connection, or of every connection of an environment.
//
// The core checks the handle and the completion type and calls the database
// layer's commit or rollback; what happens to open cursors is the layer's
// business.  Connections enlisted in a distributed transaction are committed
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
