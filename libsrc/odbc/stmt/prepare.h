// SQLPrepare, SQLExecDirect and SQLNativeSql.
//
// `StmtPrepare` is where a statement meets the database layer first: it
// closes what the statement had open, asks again for cursor options that an
// earlier prepare had to give up, prepares through DRV_Prepare, reads back
// the cursor type and concurrency actually granted (01S02 when they differ),
// takes the parameter descriptions and counts the parameters by direction.
// A prepare that fails leaves no prepared statement behind: the statement is
// closed and SQLExecute then reports a sequence error instead of running an
// earlier statement.  SQLExecDirect is StmtPrepare followed by the execute
// path (stmt_exec.h).
//
// Runs under the connection's lock.
#pragma once

#include "odbc/common/call_args.h"

#include <sql.h>

#include <cstdint>

struct Stmt;
struct Conn;

// 0 prepared, 1 prepared with 01S02 (a cursor option changed), -1 failed
// (the statement's error code says why).
int32_t StmtPrepare(Stmt *stmt, const char *sql);
// After an execute that the layer completed with a warning: the cursor
// type and concurrency the layer works with now (a lock cursor executed in
// autocommit mode compares values; a SELECT run for several parameter sets
// is forward-only), until the next prepare asks again for what the
// application asked.
void StmtCursorRegranted(Stmt *stmt);

SQLRETURN PrepareImpl(Stmt *stmt, SqlTextArgs &a);
SQLRETURN ExecDirectImpl(Stmt *stmt, SqlTextArgs &a);
SQLRETURN NativeSqlImpl(Conn *conn, NativeSqlArgs &a);
