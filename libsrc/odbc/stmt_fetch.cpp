/*
 * Moves through a statement's result and hands its cells to the application. Rows arrive from the
 * database layer in blocks held in st_rowBlock, and st_nextRow is the index of the next row to
 * deliver, so the current row is the one before it. StmtFetchRow advances, fetching a new block
 * when the old one is used up, then converts the bound columns; StmtGetData reads one column of
 * the current row afterwards. When the statement's cursor has a rowset, StmtGetData takes the row
 * from there instead.
 */
#include "odbc/stmt_fetch.h"

#include "odbc/bindings.h"
#include "odbc/conn.h"
#include "odbc/dataset.h"
#include "odbc/desc.h"
#include "odbc/env.h"
#include "odbc/fetch_scroll.h"
#include "odbc/getcolumn.h"
#include "odbc/rowset.h"
#include "odbc/slot_call.h"
#include "odbc/sqlstate.h"
#include "odbc/stmt.h"
#include "odbc/stmt_codes.h"

#include <sqlext.h>

namespace {

SQLRETURN Fail(Stmt *stmt, uint32_t code)
{
    stmt->st_error = code;
    return SQL_ERROR;
}

void *Moved(void *p, int64_t offset)
{
    return p ? static_cast<void *>(static_cast<uint8_t *>(p) + offset) : nullptr;
}

}  // namespace

// Pointers are computed afresh from the descriptor's own, not from the bound column's last ones,
// so offsets never add up: with data_ptr at 1000 and an offset of 16, each fetch yields 1016. A
// null pointer stays null.
void BoundColumnsApplyOffset(Stmt *stmt)
{
    Desc *ard = stmt->st_ard;
    const auto *offsetPtr = static_cast<const int64_t *>(ard->dc_bindOffset);
    if (!offsetPtr)
        return;
    const int64_t offset = *offsetPtr;
    for (int32_t r = 0; r <= ard->dc_count; ++r) {
        BoundColumn *col = StmtBoundColumnGet(static_cast<uint16_t>(r), stmt);
        const DescRecord *rec = col ? DescRecGet(ard, r) : nullptr;
        if (!rec)
            continue;
        if (rec->data_ptr)
            col->data = Moved(rec->data_ptr, offset);
        if (rec->indicator_ptr)
            col->indicatorPtr = static_cast<int64_t *>(Moved(rec->indicator_ptr, offset));
        if (rec->octet_length_ptr)
            col->lengthPtr = static_cast<int64_t *>(Moved(rec->octet_length_ptr, offset));
    }
}

SQLRETURN FetchImpl(Stmt *stmt, NoArgs &)
{
    const Envr *env = stmt->st_conn->cn_env;
    // An ODBC 2 application gets one row per SQLFetch; others, and a connection without an
    // environment, go through the scroll path.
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
    StmtRowBlockReset(stmt);
    if (const uint32_t rc = SlotCall<OpSlot::DRV_Fetch>(*stmt->st_ops, stmt->st_agentStmt,
                                                        stmt->st_rowsPerBlock, &stmt->st_rowBlock)) {
        stmt->st_error = rc;
        StmtAgentMessages(stmt);
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

SQLRETURN StmtRowBlockAdvance(Stmt *stmt)
{
    if (stmt->st_nextRow >= stmt->st_rowBlock.rowsInUse) {
        if (StmtFetchBlock(stmt) != SQL_SUCCESS)
            return SQL_ERROR;
        // A block that is still empty after a successful fetch marks the end of the result.
        if (stmt->st_nextRow >= stmt->st_rowBlock.rowsInUse)
            return SQL_NO_DATA;
    }
    // Row indexes repeat from block to block, so a position kept from the last block could match a
    // different row here.
    stmt->st_piece.column = 0;
    stmt->st_piece.rowPlus1 = 0;
    return SQL_SUCCESS;
}

SQLRETURN StmtFetchRow(Stmt *stmt)
{
    if (stmt->st_state != kStmtHasResult)
        return Fail(stmt, kErrSequence);
    BoundColumnsApplyOffset(stmt);
    if (const SQLRETURN rc = StmtRowBlockAdvance(stmt); rc != SQL_SUCCESS)
        return rc;
    SQLRETURN result = SQL_SUCCESS;
    for (BoundColumnNode *node = stmt->st_boundCols; node; node = node->next) {
        const SQLRETURN r = GetColumn(stmt, stmt->st_nextRow, &node->col, &stmt->st_rowBlock);
        // A later success does not hide an earlier warning; an error stops the remaining columns,
        // yet the row still counts as fetched.
        if (r != SQL_SUCCESS)
            result = r;
        if (r == SQL_ERROR)
            break;
    }
    ++stmt->st_nextRow;
    return result;
}

SQLRETURN StmtGetData(Stmt *stmt, uint16_t column, int16_t cType, void *data, int64_t length,
                      int64_t *pointer)
{
    if (stmt->st_state != kStmtHasResult)
        return Fail(stmt, kErrSequence);
    BoundColumn target{column, cType, 0, data, length, pointer, pointer, 0, nullptr, nullptr};
    const SCS_CURSOR &cursor = stmt->st_cursor;
    if (const Rowset *rowset = cursor.rowset) {
        if (cursor.currentRow == kCursorBeforeStart || cursor.currentRow == kCursorAfterEnd ||
            !rowset->rows)
            return Fail(stmt, kErrCursorState);
        // currentRow counts from 1 here and in SCS_RowStatusGet, while GetColumn takes an index
        // from 0: row 1 is read at index 0.
        const uint16_t status = SCS_RowStatusGet(rowset, static_cast<uint32_t>(cursor.currentRow));
        if (status == SQL_ROW_DELETED || status == SQL_ROW_ERROR)
            return Fail(stmt, kErrCursorPosition);
        return GetColumn(stmt, static_cast<uint32_t>(cursor.currentRow - 1), &target, rowset->rows);
    }
    // The current row is the one before the next: none before the first
    // fetch and none once the result is used up.
    if (stmt->st_nextRow == 0 || stmt->st_nextRow > stmt->st_rowBlock.rowsInUse)
        return Fail(stmt, kErrCursorState);
    return GetColumn(stmt, stmt->st_nextRow - 1u, &target, &stmt->st_rowBlock);
}

SQLRETURN GetDataImpl(Stmt *stmt, GetDataArgs &a)
{
    if (a.bufferLength < 0)
        return Fail(stmt, kErrBufferLength);
    return StmtGetData(stmt, a.column, a.cType, a.value, a.bufferLength, a.indicator);
}
