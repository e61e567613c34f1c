#include "odbc/results/stmt_fetch.h"

#include "odbc/connect/conn.h"
#include "odbc/connect/env.h"
#include "odbc/desc/bindings.h"
#include "odbc/desc/desc.h"
#include "odbc/diag/stmt_codes.h"
#include "odbc/results/fetch_scroll.h"
#include "odbc/results/getcolumn.h"
#include "odbc/stmt/positioned.h"
#include "odbc/stmt/slot_call.h"
#include "odbc/stmt/stmt.h"
#include "scrs/scs_cursor.h"
#include "shared/dataset.h"
#include "shared/rowset.h"
#include "shared/sqlstate.h"

#include <sqlext.h>

namespace {

SQLRETURN Fail(Stmt *stmt, uint32_t code)
{
    stmt->st_error = code;
    return SQL_ERROR;
}

}  // namespace

SQLRETURN FetchImpl(Stmt *stmt, NoArgs &)
{
    const Envr *env = stmt->st_conn->cn_env;
    if (env && env->ev_odbcVersion == 2)
        return StmtFetchRow(stmt);
    return StmtFetchScroll(stmt, SQL_FETCH_NEXT, 0);
}

SQLRETURN StmtFetchBlock(Stmt *stmt)
{
    if (!StmtColDescs(stmt)) {
        // A statement that produced no columns has no rows to fetch.
        if (stmt->st_error == 0)
            stmt->st_error = kErrCursorState;
        return SQL_ERROR;
    }
    StmtRowBlockRelease(stmt, true);
    if (const uint32_t rc = SlotCall<OpSlot::DRV_Fetch>(*stmt->st_ops, stmt->st_agentStmt,
                                                        stmt->st_rowsPerBlock, &stmt->st_rowBlock)) {
        stmt->st_error = rc;
        StmtAgentMessages(stmt);
        // A cancelled fetch ends the cursor, as the Driver Manager takes
        // it to: the statement can be executed again at once.
        if (rc == kErrCancelled)
            StmtClose(stmt);
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

SQLRETURN StmtRowBlockAdvance(Stmt *stmt)
{
    // Rows that the layer below has cut off are not delivered: it reports
    // why at the next fetch.
    if (stmt->st_nextRow >= stmt->st_rowBlock.rowsInUse || DatasetCutOff(&stmt->st_rowBlock)) {
        if (StmtFetchBlock(stmt) != SQL_SUCCESS)
            return SQL_ERROR;
        if (stmt->st_nextRow >= stmt->st_rowBlock.rowsInUse)
            return SQL_NO_DATA;
    }
    StmtPieceRestart(stmt);
    return SQL_SUCCESS;
}

SQLRETURN StmtFetchRow(Stmt *stmt)
{
    if (stmt->st_state != kStmtHasResult)
        return Fail(stmt, kErrSequence);
    if (const SQLRETURN rc = StmtRowBlockAdvance(stmt); rc != SQL_SUCCESS)
        return rc;
    const SQLRETURN result =
        RowToBoundCols(stmt, &stmt->st_rowBlock, stmt->st_nextRow, 0, {true, true});
    ++stmt->st_nextRow;
    return result;
}

SQLRETURN StmtGetData(Stmt *stmt, uint16_t column, int16_t cType, void *data, int64_t length,
                      int64_t *pointer)
{
    if (stmt->st_state != kStmtHasResult)
        return Fail(stmt, kErrSequence);
    // No buffer but a length field: text and bytes report the length of
    // what is left, as a buffer of length 0 does (01004), and the value
    // stays to be read.  Nothing is written to `none`.
    uint8_t none = 0;
    if (!data && pointer && (cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY)) {
        data = &none;
        length = 0;
    }
    BoundColumn target{column, cType, 0, data, length, pointer, pointer, 0, nullptr, nullptr, 0};
    const SCS_CURSOR &cursor = stmt->st_cursor;
    if (const Rowset *rowset = cursor.rowset) {
        // Before the start, after the end, or on every row of the rowset
        // (SQLSetPos row 0): no single row to read.
        if (cursor.currentRow < 1 || !rowset->rows)
            return Fail(stmt, kErrCursorState);
        const uint16_t status = SCS_RowStatusGet(rowset, static_cast<uint32_t>(cursor.currentRow));
        if (status == SQL_ROW_DELETED || status == SQL_ROW_ERROR)
            return Fail(stmt, kErrCursorPosition);
        // SQL_RD_OFF keeps the fetch from reading the rows, not SQLGetData.
        if (const uint32_t rc = StmtReadRowsetData(stmt); rc != 0)
            return Fail(stmt, rc);
        if (!cursor.rowset || !cursor.rowset->rows)
            return Fail(stmt, kErrCursorState);
        rowset = cursor.rowset;
        return GetColumn(stmt, static_cast<uint32_t>(cursor.currentRow - 1), &target, rowset->rows);
    }
    // The current row is the one before the next: none before the first
    // fetch and none once the result is used up.
    if (stmt->st_nextRow == 0 || stmt->st_nextRow > stmt->st_rowBlock.rowsInUse)
        return Fail(stmt, kErrCursorState);
    return GetColumn(stmt, stmt->st_nextRow - 1u, &target, &stmt->st_rowBlock);
}
