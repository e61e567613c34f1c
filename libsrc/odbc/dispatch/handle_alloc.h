// Handle allocation and release: the implementations behind SQLAllocHandle,
// SQLAllocEnv, SQLAllocConnect, SQLAllocStmt, SQLFreeHandle, SQLFreeEnv,
// SQLFreeConnect, SQLFreeStmt and SQLDisconnect.
//
// They connect the object constructors and destructors with the handle
// tables.  An object becomes reachable through its handle only at the last
// step of its allocation; a failure before that releases it again and leaves
// no handle behind.  The output argument is a pointer to a 64-bit handle,
// into which the 32-bit handle is stored zero-extended.
#pragma once

#include "odbc/common/call_args.h"

struct Envr;
struct Conn;
struct Stmt;
struct Desc;

SQLRETURN AllocHandleEnvImpl(AllocHandleArgs &a);
SQLRETURN AllocEnvImpl(AllocArgs &a);
SQLRETURN AllocHandleDbcImpl(Envr *env, AllocHandleArgs &a);
SQLRETURN AllocConnectImpl(Envr *env, AllocArgs &a);
SQLRETURN AllocHandleStmtImpl(Conn *conn, AllocHandleArgs &a);
SQLRETURN AllocStmtImpl(Conn *conn, AllocArgs &a);
SQLRETURN AllocHandleDescImpl(Conn *conn, AllocHandleArgs &a);
SQLRETURN FreeHandleEnvImpl(Envr *env, FreeHandleArgs &a);
SQLRETURN FreeEnvImpl(Envr *env, FreeHandleArgs &a);
SQLRETURN FreeHandleDbcImpl(Conn *conn, FreeHandleArgs &a);
SQLRETURN FreeConnectImpl(Conn *conn, FreeHandleArgs &a);
SQLRETURN FreeHandleStmtImpl(Stmt *stmt, FreeHandleArgs &a);
SQLRETURN FreeHandleDescImpl(Desc *desc, FreeHandleArgs &a);
SQLRETURN FreeStmtImpl(Stmt *stmt, FreeStmtArgs &a);
SQLRETURN DisconnectImpl(Conn *conn, FreeHandleArgs &a);
