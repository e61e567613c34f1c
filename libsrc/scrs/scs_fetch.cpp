// The cursor library's rowset fetch.  A forward-only cursor reads its next
// rowset through the layer below in one fetch of rowset-size rows; the
// scrolling engines of keyset-driven, dynamic and static cursors are not
// part of this build, so those cursor types answer "Driver not capable".
#include "scrs/sc_s.h"

#include "drv_ingii/env.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/statement.h"
#include "odbc/dataset.h"
#include "odbc/dataset_ops.h"
#include "odbc/rowset.h"

#include <sql.h>
#include <sqlext.h>

namespace {

bool HasLongColumn(const Dataset &data)
{
    for (uint16_t c = 0; c < data.columnsInUse; ++c)
        if (DatasetIsLongType(data.columns[c].type))
            return true;
    return false;
}

// Appends further fetches to `rows` until it holds `wanted` rows or the
// result has none left.
uint32_t FetchRest(uint32_t handle, uint16_t wanted, Dataset *rows)
{
    while (rows->rowsInUse > 0 && rows->rowsInUse < wanted) {
        Dataset more{};
        uint32_t rc = OpCall<OpSlot::DRV_Fetch>(SCS_LowerRef(), handle,
                                                static_cast<uint16_t>(wanted - rows->rowsInUse), &more);
        const bool ended = more.rowsInUse == 0;
        if (rc == kAgOk && !ended)
            rc = DatasetAppend(rows, &more);
        DatasetFree(&more);
        if (rc != kAgOk)
            return rc;
        if (ended)
            break;
    }
    return kAgOk;
}

}  // namespace

uint32_t SCS_FetchScroll(uint32_t handle, Rowset **rowset, uint32_t row, uint32_t *rowsFetched,
                         uint32_t *rowCount, uint16_t orientation)
{
    (void)row;
    (void)orientation;  // a forward-only cursor only ever reads on
    if (!rowset || !rowsFetched || !rowCount)
        return kAgBadHandle;
    AgentStmt *stmt = AgentFindStmt(handle);
    if (!stmt)
        return kAgBadHandle;
    SCS_CURSOR &cursor = stmt->cursor;
    *rowsFetched = 0;
    *rowset = nullptr;
    if (cursor.cursorType != SQL_CURSOR_FORWARD_ONLY)
        return kAgNotCapable;

    Rowset *made = nullptr;
    const uint32_t size = cursor.rowsetSize > 0 ? cursor.rowsetSize : 1;
    if (const uint32_t rc = RowsetCreate(&made, static_cast<int32_t>(size)); rc != kAgOk)
        return rc;
    const uint16_t rows = static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size);
    uint32_t rc = OpCall<OpSlot::DRV_Fetch>(SCS_LowerRef(), handle, rows, made->rows);
    // A result with a long column comes from the layer below one row a
    // fetch; the rowset still takes as many rows as there are, up to its
    // size.
    if (rc == kAgOk && HasLongColumn(*made->rows))
        rc = FetchRest(handle, rows, made->rows);
    if (rc != kAgOk) {
        RowsetDestroy(&made);
        return rc;
    }
    const uint32_t got = made->rows->rowsInUse;
    for (uint32_t i = 0; i < got && i < made->rowCount; ++i)
        made->statuses[i] = SQL_ROW_SUCCESS;
    *rowCount = static_cast<uint32_t>(cursor.totalRows);
    *rowsFetched = got;
    if (cursor.retrieveData == SQL_RD_OFF)
        DatasetFree(made->rows);
    *rowset = made;
    if (got == 0)
        return kAgNoData;
    CursorSetPosition(&cursor, 1);
    return kAgOk;
}

uint32_t SCS_FetchRowset(uint32_t handle, Rowset **rowset, uint32_t row, uint32_t *rowsFetched,
                         uint32_t *rowCount)
{
    return SCS_FetchScroll(handle, rowset, row, rowsFetched, rowCount, 0);
}
