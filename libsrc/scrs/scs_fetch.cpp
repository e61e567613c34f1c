// Rowsets of forward-only and static cursors.
//
// A forward-only cursor reads its next rowset through the layer below.  A
// static cursor reads the whole result once into the result-set cache and
// serves every rowset from it, at any position, without asking the
// database again: the snapshot it shows is the result of its execute.
#include "scrs/sc_s.h"

#include "drv_ingii/env.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/statement.h"
#include "odbc/dataset.h"
#include "odbc/dataset_ops.h"
#include "odbc/rowset.h"
#include "scrs/scs_object.h"
#include "scrs/ss.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>

namespace {

bool HasLongColumn(const Dataset &data)
{
    for (uint16_t c = 0; c < data.columnsInUse; ++c)
        if (DatasetIsLongType(data.columns[c].type))
            return true;
    return false;
}

}  // namespace

uint32_t scs_p_FetchRest(const OpTableRef &lower, uint32_t handle, uint16_t wanted, Dataset *rows)
{
    while (rows->rowsInUse > 0 && rows->rowsInUse < wanted) {
        Dataset more{};
        uint32_t rc = OpCall<OpSlot::DRV_Fetch>(lower, handle,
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

uint32_t SCS_FetchForward(uint32_t handle, Rowset *rowset)
{
    const uint32_t size = rowset->rowCount;
    const uint16_t rows = static_cast<uint16_t>(std::min<uint32_t>(size, 0xFFFF));
    uint32_t rc = OpCall<OpSlot::DRV_Fetch>(SCS_LowerRef(), handle, rows, rowset->rows);
    // A result with a long column comes from the layer below one row a
    // fetch; the rowset still takes as many rows as there are, up to its
    // size.
    if (rc == kAgOk && HasLongColumn(*rowset->rows))
        rc = scs_p_FetchRest(SCS_LowerRef(), handle, rows, rowset->rows);
    if (rc != kAgOk)
        return rc;
    const uint32_t got = std::min(rowset->rows->rowsInUse, rowset->rowCount);
    std::fill_n(rowset->statuses, got, static_cast<uint16_t>(SQL_ROW_SUCCESS));
    return kAgOk;
}

uint32_t scs_p_StaticFetch(ScsObject *o, Rowset *rowset, int32_t row)
{
    SCS_CURSOR &c = *o->cursor;
    if (!(c.flags & kScsStaticCached)) {
        uint32_t total = 0;
        if (const uint32_t rc = SS_GetRsltSet(o->staticCache, o->lower, o->stmtHandle, &total); rc != kScsOk)
            return rc;
        c.totalRows = static_cast<int32_t>(total);
        if (o->info[0].kind != SCR_KIND_CALL && c.concurrency != SQL_CONCUR_LOCK) {
            if (const uint32_t rc = OpCall<OpSlot::DRV_CloseCursor>(*o->lower, o->stmtHandle); rc != kScsOk)
                return rc;
        }
        c.flags |= kScsStaticCached;
    }

    const int64_t n = c.totalRows < 0 ? 0 : c.totalRows;
    const int64_t s = rowset->rowCount;
    int64_t r = 0;
    if (const uint32_t rc = scs_p_RowsetStart(c, row, n, s, &r); rc != kScsOk)
        return rc;
    if (const uint32_t rc = SS_GetRows(o->staticCache, static_cast<int32_t>(r), static_cast<uint32_t>(s),
                                       &rowset->rows);
        rc != kScsOk)
        return rc;
    const uint32_t got = std::min<uint32_t>(rowset->rows->rowsInUse, rowset->rowCount);
    std::fill_n(rowset->statuses, got, static_cast<uint16_t>(SQL_ROW_SUCCESS));
    return kScsOk;
}
