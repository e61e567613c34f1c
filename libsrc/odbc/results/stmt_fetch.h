// SQLFetch and SQLGetData.
//
// An application of ODBC version 2 reads the result in blocks: the database
// layer fills the statement's row block (DRV_Fetch) with up to
// rows-per-block rows, and each SQLFetch converts the next row of the block
// into the bound columns.  Applications of ODBC 3 fetch through
// SQLFetchScroll with SQL_FETCH_NEXT (fetch_scroll.h).  SQLGetData converts
// one column of the current row, from the row block or, after a scrolling
// fetch, from the cursor's rowset; with no current row (before the first
// fetch, after the last) it fails with 24000 and reads nothing.  Every cell
// goes through GetColumn (getcolumn.h).
//
// Runs under the connection's lock.  The routines return ODBC return codes
// and leave the internal error code on the statement.
#pragma once

#include "odbc/common/call_args.h"

#include <sql.h>

#include <cstdint>

struct Stmt;

SQLRETURN FetchImpl(Stmt *stmt, NoArgs &a);
SQLRETURN GetDataImpl(Stmt *stmt, GetDataArgs &a);
// GetDataImpl's short way alone: a cell of the current row of a plain
// result copied straight into the application's buffer when its form
// allows (true, *rc the result).  It reads and writes the statement and its
// rows only, never the session, and throws nothing; false leaves the call
// to GetDataImpl with nothing changed.
bool GetDataDirect(Stmt *stmt, GetDataArgs &a, SQLRETURN *rc);

// The ODBC 2 fetch of the next row of the row block into the bound
// columns: 0, 1, 100 (SQL_NO_DATA) or -1.
SQLRETURN StmtFetchRow(Stmt *stmt);

// Reads the next row block from the database layer: 0 or -1 (the layer's
// code on the statement).  A block of fewer rows than asked marks the end
// of the result at the next fetch.
SQLRETURN StmtFetchBlock(Stmt *stmt);

// Moves to the next row of the result: the next row of the row block, the
// first of a newly fetched block when the block is used up.  SQL_SUCCESS
// with st_nextRow naming the row (and the piecewise GetData state reset),
// SQL_NO_DATA at the end, SQL_ERROR when the block fetch fails.
SQLRETURN StmtRowBlockAdvance(Stmt *stmt);

// Converts column `column` of the current row into the target.
SQLRETURN StmtGetData(Stmt *stmt, uint16_t column, int16_t cType, void *data, int64_t length,
                      int64_t *pointer);
