// SQLSetPos and SQLBulkOperations on a scrollable cursor.
//
// The core checks each request against the cursor's state and the current
// rowset's row statuses, moves the cursor's current row and hands what
// changes rows to the database layer (DRV_SetPos, DRV_BulkOperations); the
// row statuses the layer answers go to the rowset and the application's
// status array.  Positioning and refreshing need nothing from the layer:
// the rowset the last scrolling fetch delivered is the cursor's, and
// SQLGetData and SQL_ATTR_ROW_NUMBER read the current row from it.
//
// Changing rows with values taken from the bound columns (SQL_UPDATE,
// SQL_ADD and SQL_UPDATE_BY_BOOKMARK) is not offered: the checks run, then
// the call answers S1C00.  Neither call ever changes SQL_ATTR_PARAMSET_SIZE.
#include "odbc/positioned.h"

#include "odbc/bindings.h"
#include "odbc/conn.h"
#include "odbc/dataset.h"
#include "odbc/dataset_ops.h"
#include "odbc/data_at_exec_positioned.h"
#include "odbc/desc.h"
#include "odbc/fetch_scroll.h"
#include "odbc/handles.h"
#include "odbc/rowset.h"
#include "odbc/slot_call.h"
#include "odbc/sqlstate.h"
#include "odbc/stmt.h"
#include "odbc/stmt_codes.h"
#include "scrs/scs_cursor.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kSlotMoreRows = 92;            // 01S04
constexpr uint32_t kErrNoBoundColumn = 56;        // 21S02
constexpr uint32_t kErrBulkCursorType = 149;      // IM924
constexpr uint32_t kErrBookmarkOutside = 150;     // IM925

SQLRETURN Fail(Stmt *stmt, uint32_t code)
{
    stmt->st_error = code;
    return SQL_ERROR;
}

// A failed slot call: the layer's messages when it left any, else its code.
SQLRETURN SlotFailed(Stmt *stmt, uint32_t rc)
{
    if (!StmtAgentMessages(stmt))
        stmt->st_error = rc;
    return rc == kSlotMoreRows ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
}

bool ChangesRows(uint16_t operation)
{
    return operation == SQL_UPDATE || operation == SQL_DELETE || operation == SQL_ADD;
}

const uint16_t *RowOperations(const Stmt *stmt)
{
    return static_cast<const uint16_t *>(stmt->st_ard->dc_arrayStatus);
}

struct StatusesFree {
    void operator()(uint16_t *p) const { free(p); }
};
using StatusesPtr = std::unique_ptr<uint16_t, StatusesFree>;

// The rowset's row statuses allow the operation on row `row` (0: every row).
uint32_t CheckRowStatuses(const Stmt *stmt, uint32_t row, uint16_t operation)
{
    const SCS_CURSOR &cursor = stmt->st_cursor;
    const uint32_t first = row == 0 ? 1 : row;
    const uint32_t last = row == 0 ? cursor.rowsetSize : row;
    const uint16_t *operations = RowOperations(stmt);
    bool any = false;
    for (uint32_t n = first; n <= last; ++n) {
        if (row == 0 && operations && operations[n - 1] == SQL_ROW_IGNORE)
            continue;
        const uint16_t status = SCS_RowStatusGet(cursor.rowset, n);
        if (status == SQL_ROW_NOROW) {
            // Rows past the end of a short rowset are not there to handle.
            if (row != 0)
                return kErrCursorPosition;
            continue;
        }
        any = true;
        if ((status == SQL_ROW_DELETED || status == SQL_ROW_ERROR) &&
            (operation == SQL_UPDATE || operation == SQL_DELETE || operation == SQL_REFRESH))
            return kErrCursorPosition;
    }
    return any ? 0u : uint32_t{kErrCursorPosition};
}

// The statuses the layer answered for `count` rows from rowset row `first`,
// stored in the rowset and, unless the row is ignored, the application's
// status array.
void ApplyStatuses(Stmt *stmt, const uint16_t *statuses, uint32_t first, uint32_t count)
{
    SCS_CURSOR &cursor = stmt->st_cursor;
    const uint16_t *operations = RowOperations(stmt);
    for (uint32_t k = 0; statuses && k < count; ++k) {
        const uint32_t n = first + k;
        SCS_RowStatusSet(cursor.rowset, n, statuses[k]);
        if (cursor.appRowStatus && !(operations && operations[n - 1] == SQL_ROW_IGNORE))
            cursor.appRowStatus[n - 1] = statuses[k];
    }
}

// One CTYPE_BIT cell per row handled; rows the row-operation array skips
// are marked so the layer leaves them alone.
uint32_t DeleteDatasetMake(Stmt *stmt, uint32_t row, Dataset *out)
{
    const uint32_t rows = row == 0 ? stmt->st_cursor.rowsetSize : 1;
    if (DatasetInit(out, 1) != 0)
        return kErrMemory;
    out->columns[0].type = CTYPE_BIT;
    out->columns[0].width = 1;
    out->columnsInUse = 1;
    if (DatasetAllocRows(out, rows) != 0)
        return kErrMemory;
    out->rowsInUse = rows;
    const uint16_t *operations = RowOperations(stmt);
    const uint32_t first = row == 0 ? 0 : row - 1;
    for (uint32_t r = 0; operations && r < rows; ++r)
        if (operations[first + r] == SQL_ROW_IGNORE)
            out->columns[0].indicators[r] = kIndRowIgnored;
    return 0;
}

SQLRETURN SetPosDelete(Stmt *stmt, uint32_t row)
{
    DatasetPtr data = DatasetNewRecord();
    if (!data)
        return Fail(stmt, kErrMemory);
    if (const uint32_t code = DeleteDatasetMake(stmt, row, data.get()))
        return Fail(stmt, code);
    if (stmt->st_conn->cn_narrowSession)
        if (const uint32_t code = DatasetToNarrow(data.get()))
            return Fail(stmt, code);
    const uint32_t slotRow = row == 0 ? static_cast<uint32_t>(kCursorAllRows) : row;
    uint16_t *raw = nullptr;
    const uint32_t rc = SlotCall<OpSlot::DRV_SetPos>(*stmt->st_ops, stmt->st_agentStmt, slotRow,
                                                     uint16_t{SQL_DELETE}, uint16_t{0}, &raw,
                                                     nullptr, data.get(), nullptr, uint16_t{0});
    StatusesPtr statuses(raw);
    SQLRETURN result = SQL_SUCCESS;
    if (rc != 0) {
        result = SlotFailed(stmt, rc);
        if (result == SQL_ERROR)
            return result;
    }
    const uint32_t count = row == 0 ? stmt->st_cursor.rowsetSize : 1;
    ApplyStatuses(stmt, statuses.get(), row == 0 ? 1 : row, count);
    return result;
}

}  // namespace

SQLRETURN SetPosImpl(Stmt *stmt, SetPosArgs &a)
{
    return StmtSetPos(stmt, a.row, a.operation, a.lockType);
}

SQLRETURN BulkOperationsImpl(Stmt *stmt, BulkOperationsArgs &a)
{
    return StmtBulkOperations(stmt, a.operation);
}

SQLRETURN StmtSetPos(Stmt *stmt, uint64_t row, uint16_t operation, uint16_t lockType)
{
    if (lockType != SQL_LOCK_NO_CHANGE)
        return Fail(stmt, kErrNotCapable);
    return SetPosV1(stmt, row, operation);
}

SQLRETURN SetPosV1(Stmt *stmt, uint64_t row64, uint16_t operation)
{
    if (!stmt->st_conn->cn_hasScrlCurs)
        return Fail(stmt, kErrNotSupported);
    SCS_CURSOR &cursor = stmt->st_cursor;
    if (operation > SQL_ADD)
        return Fail(stmt, kErrOptionRange);
    if (cursor.cursorType == SQL_CURSOR_FORWARD_ONLY)
        return Fail(stmt, kErrCursorPosition);
    if (stmt->st_state != kStmtHasResult || !cursor.rowset)
        return Fail(stmt, kErrCursorState);
    if (cursor.currentRow == kCursorBeforeStart || cursor.currentRow == kCursorAfterEnd)
        return Fail(stmt, kErrCursorState);
    // A row beyond the rowset is refused for every operation, SQL_ADD too:
    // its values would be read past the application's arrays.
    if (row64 > cursor.rowsetSize)
        return Fail(stmt, kErrRowValue);
    if (ChangesRows(operation) && cursor.concurrency == SQL_CONCUR_READ_ONLY)
        return Fail(stmt, kErrOptionRange);
    const auto row = static_cast<uint32_t>(row64);
    if (operation != SQL_ADD)
        if (const uint32_t code = CheckRowStatuses(stmt, row, operation))
            return Fail(stmt, code);

    switch (operation) {
    case SQL_POSITION:
    case SQL_REFRESH:
    case SQL_DELETE:
        if (const uint32_t code =
                CursorSetPosition(&cursor, row == 0 ? kCursorAllRows : static_cast<int32_t>(row)))
            return Fail(stmt, code);
        cursor.setPosRow = row;
        cursor.setPosOperation = operation;
        break;
    default:
        break;
    }
    switch (operation) {
    case SQL_POSITION:
        return SQL_SUCCESS;
    case SQL_REFRESH:
        return RowsetToBoundCols(stmt, cursor.appRowStatus, row, SQL_REFRESH);
    case SQL_DELETE:
        return SetPosDelete(stmt, row);
    default:
        if (!stmt->st_boundCols)
            return Fail(stmt, kErrNoBoundColumn);
        return Fail(stmt, kErrNotCapable);
    }
}

SQLRETURN StmtBulkOperations(Stmt *stmt, int16_t operation)
{
    SCS_CURSOR &cursor = stmt->st_cursor;
    const bool mixed = cursor.cursorType == SQL_CURSOR_KEYSET_DRIVEN && cursor.keysetSize != 0;
    if (!(cursor.cursorType == SQL_CURSOR_STATIC ||
          (cursor.cursorType == SQL_CURSOR_KEYSET_DRIVEN && !mixed)))
        return Fail(stmt, kErrBulkCursorType);
    if (operation < SQL_ADD || operation > SQL_FETCH_BY_BOOKMARK)
        return Fail(stmt, kErrOptionRange);
    if (operation != SQL_FETCH_BY_BOOKMARK && cursor.concurrency == SQL_CONCUR_READ_ONLY)
        return Fail(stmt, kErrOptionRange);
    if (operation == SQL_ADD)
        return StmtSetPos(stmt, 0, SQL_ADD, SQL_LOCK_NO_CHANGE);
    if (stmt->st_state != kStmtHasResult || !cursor.rowset)
        return Fail(stmt, kErrCursorState);
    const uint64_t n = stmt->st_ard->dc_arraySize;
    if (n == 0)
        return SQL_SUCCESS;
    const BoundColumn *bookmarkColumn = StmtBoundColumnGet(0, stmt);
    if (cursor.useBookmarks == SQL_UB_OFF || !bookmarkColumn || !bookmarkColumn->data)
        return Fail(stmt, kErrOptionRange);

    // Each bookmark at its own element of the bound column 0: the stride of
    // an 8-byte SQL_C_BOOKMARK, of a SQL_C_VARBOOKMARK's buffer length or
    // of the row-wise structure.  The cursor's bookmarks are 32-bit row
    // numbers, the low half of the element.
    std::vector<uint32_t> bookmarks;
    try {
        bookmarks.resize(n);
    } catch (const std::bad_alloc &) {
        return Fail(stmt, kErrMemory);
    }
    for (uint64_t i = 0; i < n; ++i) {
        const BoundColumn at = BoundColumnAtRow(stmt, *bookmarkColumn, static_cast<uint32_t>(i));
        memcpy(&bookmarks[i], at.data, sizeof(uint32_t));
        const int64_t b = bookmarks[i];
        if (cursor.firstRow < 1 || b < cursor.firstRow ||
            b > int64_t{cursor.firstRow} + cursor.rowsetSize - 1)
            return Fail(stmt, kErrBookmarkOutside);
    }
    if (operation == SQL_UPDATE_BY_BOOKMARK)
        return Fail(stmt, kErrNotCapable);

    uint16_t *raw = nullptr;
    uint16_t count = 0;
    Rowset *delivered = nullptr;
    const uint32_t rc = SlotCall<OpSlot::DRV_BulkOperations>(
        *stmt->st_ops, stmt->st_agentStmt, static_cast<uint16_t>(operation), bookmarks.data(),
        static_cast<uint32_t>(n), nullptr, nullptr, uint16_t{0}, &raw, &count,
        operation == SQL_FETCH_BY_BOOKMARK ? &delivered : nullptr);
    StatusesPtr statuses(raw);
    SQLRETURN result = SQL_SUCCESS;
    if (rc != 0)
        result = SlotFailed(stmt, rc);
    if (operation == SQL_FETCH_BY_BOOKMARK && rc == 0 && delivered) {
        StmtRowBlockReset(stmt);
        cursor.rowset = delivered;
        result = RowsetToBoundCols(stmt, nullptr, 0, -1);
    } else if (delivered) {
        RowsetDestroy(&delivered);
    }
    if (result != SQL_ERROR || rc == 0) {
        auto *irdStatuses = static_cast<uint16_t *>(stmt->st_ird->dc_arrayStatus);
        for (uint64_t i = 0; irdStatuses && i < n; ++i)
            irdStatuses[i] = statuses && i < count ? statuses.get()[i] : SQL_ROW_ERROR;
        if (auto *processed = static_cast<uint64_t *>(stmt->st_ird->dc_rowsProcessed))
            *processed = n;
        if (stmt->st_rowsFetched)
            *stmt->st_rowsFetched = n;
    }
    // The rowset's rows are no longer numbered from a first row.
    cursor.firstRow = kCursorRowsUnknown;
    return result;
}
