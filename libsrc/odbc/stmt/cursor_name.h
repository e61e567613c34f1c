// SQLSetCursorName and SQLGetCursorName.
//
// The cursor name lives in the database layer: the core hands a copy down
// with DRV_SetCursorName and reads it back with DRV_GetCursorName.  The
// layer gives every new statement a default name, which SQLGetCursorName
// reports until the application sets one.  SQLGetCursorName reports the
// full length of the name, also when the caller's buffer cuts it.
//
// Runs under the connection's lock.
#pragma once

#include "odbc/common/call_args.h"

#include <sql.h>

struct Stmt;

SQLRETURN SetCursorNameImpl(Stmt *stmt, SetCursorNameArgs &a);
SQLRETURN GetCursorNameImpl(Stmt *stmt, GetCursorNameArgs &a);
