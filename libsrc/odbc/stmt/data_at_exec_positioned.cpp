// The database layer's side of data at execution for SQLSetPos.  The
// positioned operations collect every value given at execution on the
// driver's side (positioned.cpp), so no statement reaches these; they
// answer as a function that is not supported.
#include "odbc/stmt/data_at_exec_positioned.h"

#include "odbc/stmt/stmt.h"
#include "shared/sqlstate.h"

SQLRETURN SetPosV2Finish(Stmt *stmt)
{
    stmt->st_daeState = 0;
    stmt->st_error = kErrNotSupported;
    return SQL_ERROR;
}

BoundColumn *SetPosV2Column(Stmt *, uint32_t) { return nullptr; }
