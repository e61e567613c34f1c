#include "odbc/results/fetch_scroll.h"

#include "odbc/connect/conn.h"
#include "odbc/desc/bindings.h"
#include "odbc/desc/desc.h"
#include "odbc/diag/diag.h"
#include "odbc/diag/stmt_codes.h"
#include "odbc/results/getcolumn.h"
#include "odbc/results/stmt_fetch.h"
#include "odbc/stmt/stmt.h"
#include "odbc/stmt/stmt_attr.h"
#include "scrs/scs_cursor.h"
#include "shared/data_exception.h"
#include "shared/dataset.h"
#include "shared/rowset.h"
#include "shared/sqlstate.h"

#include <sqlext.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint32_t kErrFetchType = 38;          // S1106
constexpr uint32_t kErrBookmarkValue = 94;      // S1111
constexpr uint32_t kErrParamArrayScroll = 96;   // IM917
constexpr uint32_t kNoDataFound = 82;           // IM907

SQLRETURN Fail(Stmt *stmt, uint32_t code)
{
    stmt->st_error = code;
    return SQL_ERROR;
}

bool ForwardOnly(const Stmt *stmt) { return stmt->st_cursor.cursorType == SQL_CURSOR_FORWARD_ONLY; }

// A forward-only cursor's current row is the first of the rowset it just
// fetched (0 when none), counted from the rows it delivered before.  A
// fetch that failed on a value the layer below could not deliver (a data
// exception) failed that row alone and moved past it: the row counts.
void ForwardRowsFetched(Stmt *stmt, uint64_t fetched, SQLRETURN rc)
{
    if (!ForwardOnly(stmt))
        return;
    if (rc == SQL_ERROR && fetched == 0 && IsDataException(stmt->st_error)) {
        stmt->st_rowNumber = 0;
        ++stmt->st_rowsDelivered;
        return;
    }
    stmt->st_rowNumber = fetched != 0 ? stmt->st_rowsDelivered + 1 : 0;
    stmt->st_rowsDelivered += fetched;
}

// A column's warning or error, left as the statement's code by GetColumn,
// becomes a diagnostic record of its own that names the row and column.
void PostColumnDiagnostic(Stmt *stmt, SQLRETURN r, uint32_t place, uint16_t column)
{
    uint32_t code = stmt->st_error;
    stmt->st_error = 0;
    if (code == 0 && r == SQL_ERROR)
        code = kErrGeneral;
    if (code != 0)
        DiagCodePost(stmt->st_messages, code, int64_t{place} + 1, column);
}

}  // namespace

SQLRETURN FetchScrollImpl(Stmt *stmt, FetchScrollArgs &a)
{
    return StmtFetchScroll(stmt, a.orientation, a.offset);
}

SQLRETURN ExtendedFetchImpl(Stmt *stmt, ExtendedFetchArgs &a)
{
    // Its rowset is SQL_ROWSET_SIZE's, for this call: the rowset size of
    // the other fetches comes back after it, as a change between fetches.
    const uint32_t arraySize = stmt->st_cursor.rowsetSize;
    StmtUseRowsetSize(stmt, stmt->st_extendedRowsetSize);
    uint64_t localCount = 0;
    uint64_t *fetched = a.rowCount ? a.rowCount : &localCount;
    *fetched = 0;
    const SQLRETURN rc = StmtExtendedFetch(stmt, a.fetchType, static_cast<int32_t>(a.row), fetched, a.rowStatus);
    StmtUseRowsetSize(stmt, arraySize);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA || rc == SQL_ERROR)
        ForwardRowsFetched(stmt, *fetched, rc);
    return rc;
}

SQLRETURN StmtFetchScroll(Stmt *stmt, int16_t orientation, int64_t offset)
{
    if (stmt->st_state != kStmtHasResult)
        return Fail(stmt, kErrSequence);
    SCS_CURSOR &cursor = stmt->st_cursor;
    if (ForwardOnly(stmt) && orientation != SQL_FETCH_NEXT)
        return Fail(stmt, kErrFetchType);
    if (ForwardOnly(stmt) && cursor.rowsetSize == 1)
        return StmtFetchOne(stmt);

    uint64_t localCount = 0;
    uint64_t *fetched = stmt->st_rowsFetched ? stmt->st_rowsFetched : &localCount;
    *fetched = 0;
    auto *statuses = static_cast<uint16_t *>(stmt->st_ird->dc_arrayStatus);
    std::unique_ptr<uint16_t[]> temporary;
    if (!statuses) {
        temporary.reset(new (std::nothrow) uint16_t[cursor.rowsetSize > 0 ? cursor.rowsetSize : 1]);
        if (!temporary)
            return Fail(stmt, kErrMemory);
        statuses = temporary.get();
    }
    int64_t row = offset;
    if (orientation == SQL_FETCH_BOOKMARK) {
        // No bookmark to fetch from is no bookmark of a row.
        if (!stmt->st_fetchBookmark)
            return Fail(stmt, kErrBookmarkValue);
        int32_t bookmark = 0;
        memcpy(&bookmark, stmt->st_fetchBookmark, sizeof bookmark);
        row = int64_t{bookmark} + offset;
    }
    const SQLRETURN rc = StmtExtendedFetch(stmt, static_cast<uint16_t>(orientation),
                                           static_cast<int32_t>(row), fetched, statuses);
    // SQLSetPos reports in the IRD's row-status array as it is when it runs:
    // the application may have replaced (or freed) this one since.
    cursor.appRowStatus = nullptr;
    // The current row of a rowset is its first.
    ForwardRowsFetched(stmt, *fetched, rc);
    return rc;
}

SQLRETURN StmtFetchOne(Stmt *stmt)
{
    auto *statuses = static_cast<uint16_t *>(stmt->st_ird->dc_arrayStatus);
    uint64_t *fetched = stmt->st_rowsFetched;
    if (statuses)
        statuses[0] = SQL_ROW_NOROW;
    if (fetched)
        *fetched = 0;
    if (const SQLRETURN rc = StmtRowBlockAdvance(stmt); rc != SQL_SUCCESS) {
        if (rc == SQL_ERROR)
            ForwardRowsFetched(stmt, 0, rc);
        return rc;
    }
    if (statuses)
        statuses[0] = SQL_ROW_SUCCESS;
    if (fetched)
        *fetched = 1;
    stmt->st_rowNumber = ++stmt->st_rowsDelivered;

    const bool retrieve = stmt->st_cursor.retrieveData != SQL_RD_OFF;
    const SQLRETURN result =
        RowToBoundCols(stmt, &stmt->st_rowBlock, stmt->st_nextRow, 0,
                       {retrieve, stmt->st_cursor.useBookmarks != SQL_UB_OFF});
    if (statuses && result == SQL_ERROR)
        statuses[0] = SQL_ROW_ERROR;
    else if (statuses && result == SQL_SUCCESS_WITH_INFO)
        statuses[0] = SQL_ROW_SUCCESS_WITH_INFO;
    ++stmt->st_nextRow;
    return result;
}

SQLRETURN StmtExtendedFetch(Stmt *stmt, uint16_t orientation, int32_t offset,
                            uint64_t *rowsFetched, uint16_t *statuses)
{
    if (!stmt->st_conn->cn_hasScrlCurs)
        return Fail(stmt, kErrNotSupported);
    SCS_CURSOR &cursor = stmt->st_cursor;
    cursor.appRowStatus = statuses;

    const bool forwardOnly = ForwardOnly(stmt);
    if (stmt->st_paramsetSize >= 2 && orientation != SQL_FETCH_NEXT && !forwardOnly)
        return Fail(stmt, kErrParamArrayScroll);
    if (forwardOnly && orientation != SQL_FETCH_NEXT)
        return Fail(stmt, kErrFetchType);
    // Dynamic and mixed cursors number no rows: they have no bookmarks.
    const bool mixed = cursor.cursorType == SQL_CURSOR_KEYSET_DRIVEN && cursor.keysetSize != 0;
    if ((cursor.cursorType == SQL_CURSOR_DYNAMIC || mixed) && orientation == SQL_FETCH_BOOKMARK)
        return Fail(stmt, kErrFetchType);
    if (mixed && cursor.keysetSize < cursor.rowsetSize)
        return Fail(stmt, kErrRowValue);
    // ABSOLUTE 0 is before the start, with or without a result; with one,
    // the fetch below leaves the layer there too.
    if (orientation == SQL_FETCH_ABSOLUTE && offset == 0 && stmt->st_state != kStmtHasResult) {
        CursorSetPosition(&cursor, kCursorBeforeStart);
        return SQL_NO_DATA;
    }
    // No result (none executed, or its cursor closed): the function
    // sequence error the Driver Manager gives where it knows.
    if (stmt->st_state != kStmtHasResult)
        return Fail(stmt, kErrSequence);
    stmt->st_bulkSinceFetch = false;
    if (!StmtColDescs(stmt)) {
        if (stmt->st_error == 0)
            stmt->st_error = kErrCursorState;
        return SQL_ERROR;
    }
    // A forward-only or keyset-driven cursor's rows go to the next rowset
    // for refilling: a fetch of a row array then allocates nothing.
    DatasetPtr recycled;
    const bool keyset = cursor.cursorType == SQL_CURSOR_KEYSET_DRIVEN && cursor.keysetSize == 0;
    if ((forwardOnly || keyset) && cursor.rowset && cursor.rowset->rows && cursor.rowset->rows->columns) {
        recycled.reset(cursor.rowset->rows);
        cursor.rowset->rows = nullptr;
    }
    StmtRowBlockReset(stmt);

    uint32_t n = 0;
    cursor.recycledRows = recycled.release();
    const uint32_t rc = SCS_FetchByOrientation(&cursor, orientation, offset, &n);
    recycled.reset(cursor.recycledRows);  // when the fetch did not take them
    cursor.recycledRows = nullptr;
    if (rc == kNoDataFound) {
        if (rowsFetched)
            *rowsFetched = 0;
        return SQL_NO_DATA;
    }
    if (rc != 0 && rc != kCursorFetchOverStart) {
        stmt->st_error = rc;
        StmtAgentMessages(stmt);
        // A cancelled forward-only fetch ends the cursor (as one row at a
        // time does, StmtFetchBlock).
        if (rc == kErrCancelled && forwardOnly)
            StmtClose(stmt);
        return SQL_ERROR;
    }
    if (rowsFetched)
        *rowsFetched = n;
    if (rc == kCursorFetchOverStart)
        DiagCodePost(stmt->st_messages, kCursorFetchOverStart, SQL_NO_ROW_NUMBER, SQL_NO_COLUMN_NUMBER);
    // A forward-only rowset's first row is numbered before its bookmarks
    // are delivered.
    if (forwardOnly)
        stmt->st_rowNumber = n != 0 ? stmt->st_rowsDelivered + 1 : 0;
    const SQLRETURN delivered = RowsetToBoundCols(stmt, statuses, 0, -1);
    return delivered == SQL_SUCCESS && rc == kCursorFetchOverStart ? SQL_SUCCESS_WITH_INFO : delivered;
}

SQLRETURN RowToBoundCols(Stmt *stmt, const Dataset *data, uint32_t row, uint32_t place,
                         RowColumns which)
{
    // A code pending from before the row is not the row's.
    const uint32_t outer = stmt->st_error;
    stmt->st_error = 0;
    SQLRETURN result = SQL_SUCCESS;
    // Where the row's values go: the offset and bind type read once for
    // all its columns, and a copy of a binding only for the long way.
    const BoundRow at = BoundRowOf(stmt, place);
    for (BoundColumnNode *node = stmt->st_boundCols; node; node = node->next) {
        const BoundColumn &bound = node->col;
        if (!(bound.column == 0 ? which.bookmark : which.data))
            continue;
        // A bound column is always written, whatever its length buffer held
        // for an earlier SQLSetPos (SQL_COLUMN_IGNORE): it is an output here.
        const BoundPlaces places = BoundColumnPlacesAt(stmt, at, bound);
        SQLRETURN r;
        if (!GetColumnDirect(stmt, row, bound.column, bound.cType, places.data, bound.bufferLength,
                             places.lengthPtr, places.indicatorPtr, data, &r)) {
            BoundColumn moved = bound;
            moved.data = places.data;
            moved.lengthPtr = places.lengthPtr;
            moved.indicatorPtr = places.indicatorPtr;
            r = GetColumn(stmt, row, &moved, data);
        }
        // The value is delivered whole: SQLGetData of the column reads it
        // from its start.
        StmtPieceRestart(stmt);
        if (r == SQL_SUCCESS || r == SQL_NO_DATA)
            continue;
        PostColumnDiagnostic(stmt, r, place, bound.column);
        result = r == SQL_ERROR ? SQL_ERROR : SQL_SUCCESS_WITH_INFO;
        if (r == SQL_ERROR)
            break;
    }
    stmt->st_error = outer;
    return result;
}

SQLRETURN RowsetToBoundCols(Stmt *stmt, uint16_t *statuses, uint32_t row, int32_t mode)
{
    const Rowset *rowset = stmt->st_cursor.rowset;
    const bool retrieve = stmt->st_cursor.retrieveData != SQL_RD_OFF;

    uint32_t first = 0;
    uint32_t end = rowset ? rowset->rowCount : static_cast<uint16_t>(stmt->st_cursor.rowsetSize);
    if (row != 0) {
        first = row - 1;
        end = row;
    }

    // A row that fails is reported in its status and its own diagnostics;
    // the other rows are still delivered.
    uint32_t withRows = 0;
    uint32_t errorRows = 0;
    bool warned = false;
    // A fetch starts the rowset's record of rows it could not deliver.
    if (mode == -1)
        stmt->st_undelivered.assign(end, false);
    // The rows delivered now show the rows as they are.
    for (auto it = stmt->st_rewritten.begin(); it != stmt->st_rewritten.end();)
        it = mode == -1 || (it->first >= first && it->first < end) ? stmt->st_rewritten.erase(it) : std::next(it);
    for (uint32_t i = first; i < end; ++i) {
        StmtPieceRestart(stmt);
        uint16_t status = SCS_RowStatusGet(rowset, i + 1);
        if (status != SQL_ROW_NOROW)
            ++withRows;
        if (status == SQL_ROW_ERROR) {
            DiagCodePost(stmt->st_messages, kErrGeneral, int64_t{i} + 1, SQL_COLUMN_NUMBER_UNKNOWN);
        } else if (status != SQL_ROW_NOROW) {
            const bool deleted = status == SQL_ROW_DELETED;
            // A fetch by bookmark reads the bookmarks from column 0: they stay.
            const SQLRETURN r = RowToBoundCols(stmt, rowset->rows, i, i,
                                               {retrieve && !deleted, mode != SQL_FETCH_BY_BOOKMARK});
            if (i < stmt->st_undelivered.size())
                stmt->st_undelivered[i] = r == SQL_ERROR;
            // A refresh shows a row the cursor changed or added as fetched,
            // with a warning when a value of it was cut.
            if (mode == SQL_REFRESH && (status == SQL_ROW_UPDATED || status == SQL_ROW_ADDED))
                status = SQL_ROW_SUCCESS;
            if (r == SQL_ERROR) {
                status = SQL_ROW_ERROR;
            } else if (r == SQL_SUCCESS_WITH_INFO) {
                warned = true;
                if (status == SQL_ROW_SUCCESS)
                    status = SQL_ROW_SUCCESS_WITH_INFO;
            }
        }
        if (status == SQL_ROW_ERROR)
            ++errorRows;
        if (statuses)
            statuses[i] = status;
    }
    if (errorRows != 0 && errorRows == withRows)
        return SQL_ERROR;
    return errorRows != 0 || warned ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}
