// The positioned operations' part of data at execution.  SQLSetPos and
// SQLBulkOperations take no bound-column value at execution yet (they
// change no rows from bound values), so no statement ever reaches the
// data-at-execution states 2, 3, 8 or 9 and these answer as a function
// that is not supported.
#include "odbc/data_at_exec_positioned.h"

#include "odbc/sqlstate.h"
#include "odbc/stmt.h"

uint32_t BoundColsNeedData(Stmt *stmt, const uint16_t *, uint16_t)
{
    stmt->st_daeScanParam = 0;
    stmt->st_daeScanRow = 0;
    return 0;
}

SQLRETURN SetPosV2Finish(Stmt *stmt)
{
    stmt->st_daeState = 0;
    stmt->st_error = kErrNotSupported;
    return SQL_ERROR;
}

BoundColumn *SetPosV2Column(Stmt *, uint32_t) { return nullptr; }
