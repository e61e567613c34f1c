// SQLGetTypeInfo: the database layer's data-type rows as a result set.
//
// The statement's cursor is closed and its result given up, then the layer
// leaves a result of the rows for the requested SQL type (every type for
// SQL_ALL_TYPES) open on the agent statement; the application fetches it
// like any result.  The core's own lookups of a type's name and literal
// affixes read the same rows (stmt_type_info.h).
#pragma once

#include "odbc/common/call_args.h"

#include <sql.h>

struct Stmt;

SQLRETURN GetTypeInfoImpl(Stmt *stmt, GetTypeInfoArgs &a);
