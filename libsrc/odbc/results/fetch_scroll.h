// SQLFetchScroll and SQLExtendedFetch, and SQLFetch of ODBC 3 applications.
//
// Two roads lead to the rows.  A forward-only cursor with a rowset size of 1
// takes the fast road: the next row of the statement's row block (filled by
// DRV_Fetch) is converted straight into the bound columns.  Every other
// case goes through the cursor library: SCS_FetchByOrientation positions
// the cursor and builds the current rowset, and RowsetToBoundCols converts
// its rows into the bound buffers, column-wise or row-wise, moved by the
// bind offset, with the row statuses and the retrieve-data switch.  A
// conversion's warning or error is a diagnostic record that names its row
// and column.  Only
// column 0 is the bookmark column; a column bound as SQL_C_UBIGINT (the
// same code as SQL_C_BOOKMARK) is filled like any other.
//
// Runs under the connection's lock.  Results are ODBC return codes with
// the internal error code left on the statement.
#pragma once

#include "odbc/common/call_args.h"

#include <sql.h>

#include <cstdint>

struct Stmt;
struct Dataset;

SQLRETURN FetchScrollImpl(Stmt *stmt, FetchScrollArgs &a);
SQLRETURN ExtendedFetchImpl(Stmt *stmt, ExtendedFetchArgs &a);

SQLRETURN StmtFetchScroll(Stmt *stmt, int16_t orientation, int64_t offset);
// The fast road: the next row of the row block.
SQLRETURN StmtFetchOne(Stmt *stmt);
SQLRETURN StmtExtendedFetch(Stmt *stmt, uint16_t orientation, int32_t offset,
                            uint64_t *rowsFetched, uint16_t *statuses);

// Converts rows of the current rowset into the bound columns: every row
// (row 0) or only row `row` (from 1).  `mode` is -1 for fetches,
// SQL_REFRESH for SQLSetPos (whose row-operation array may skip rows), or
// SQL_FETCH_BY_BOOKMARK (the bookmark column holds the application's
// bookmarks and is left as it is).  A row
// whose conversion fails is delivered as far as it got, has the status
// SQL_ROW_ERROR and leaves the other rows to go on; one with a warning has
// SQL_ROW_SUCCESS_WITH_INFO (unless its status says more).  SQL_ERROR when
// every row of the rowset failed, SQL_SUCCESS_WITH_INFO when some row
// failed or warned.
SQLRETURN RowsetToBoundCols(Stmt *stmt, uint16_t *statuses, uint32_t row, int32_t mode);

// Which bound columns a row fills: the result's columns, the bookmark
// column 0.
struct RowColumns {
    bool data;
    bool bookmark;
};

// Converts row `row` of `data` into the bound columns that `which` names,
// each at the place of rowset row `place` (from 0) in the application's
// buffers (BoundColumnAtRow); a column whose length buffer holds
// SQL_COLUMN_IGNORE is left alone.  Each column's warning or error becomes
// a diagnostic record of its own that names the row (place + 1) and the
// column, and an error ends the row.  SQL_SUCCESS, SQL_SUCCESS_WITH_INFO
// or SQL_ERROR; the statement's error code is left as it was.
SQLRETURN RowToBoundCols(Stmt *stmt, const Dataset *data, uint32_t row, uint32_t place,
                         RowColumns which);
