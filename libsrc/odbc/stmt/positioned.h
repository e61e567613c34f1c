// SQLSetPos and SQLBulkOperations: positioning on a row of the current
// rowset, refreshing the bound columns from it, and the row changes the
// database layer carries out (DRV_SetPos, DRV_BulkOperations).  They run
// under the connection's lock; results are ODBC return codes with the
// internal error code on the statement.
#pragma once

#include "odbc/common/call_args.h"

#include <sql.h>

#include <cstdint>

struct Stmt;

SQLRETURN SetPosImpl(Stmt *stmt, SetPosArgs &a);
SQLRETURN BulkOperationsImpl(Stmt *stmt, BulkOperationsArgs &a);

// SQLSetPos: any lock type but SQL_LOCK_NO_CHANGE is S1C00.  Row 0 is every
// row of the rowset; a row beyond the rowset is S1107 for every operation.
SQLRETURN StmtSetPos(Stmt *stmt, uint64_t row, uint16_t operation, uint16_t lockType);
// Whether the statement is in a SetPos or SQLBulkOperations that waits for
// values given at execution; PositionedCancel drops such a call, the cursor
// staying as it was before it (open, on its rowset).
bool PositionedNeedsData(const Stmt *stmt);
// A rowset fetched without its data (SQL_RD_OFF) reads its rows now, as a
// refresh of every row would, for SQLGetData; a rowset that holds its data
// stays as it is.  0, or the internal error code.
uint32_t StmtReadRowsetData(Stmt *stmt);
void PositionedCancel(Stmt *stmt);
