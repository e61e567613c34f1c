// The cursor library's rowset fetch.  A forward-only cursor reads its next
// rowset through the layer below in one fetch of rowset-size rows; the
// scrolling engines of keyset-driven, dynamic and static cursors are not
// part of this build, so those cursor types answer "Driver not capable".
#include "scrs/sc_s.h"

#include "drv_ingii/env.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/statement.h"
#include "odbc/dataset.h"
#include "odbc/rowset.h"

#include <sql.h>
#include <sqlext.h>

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
    const uint32_t rc = OpCall<OpSlot::DRV_Fetch>(SCS_LowerRef(), handle, rows, made->rows);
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
