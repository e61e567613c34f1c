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
#include "scrs/cache/ss.h"
#include "scrs/keys/ks_keys.h"
#include "scrs/keys/ks_seek.h"
#include "scrs/scs_concurrency.h"
#include "scrs/scs_object.h"
#include "scrs/sql/da_array.h"
#include "shared/dataset.h"
#include "shared/dataset_ops.h"
#include "shared/rowset.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool HasLongColumn(const Dataset &data)
{
    for (uint16_t c = 0; c < data.columnsInUse; ++c)
        if (DatasetIsLongType(data.columns[c].type))
            return true;
    return false;
}

// Text cells of one width (narrow bytes or wide units) in any layout.
enum class TextKind { None, Narrow, Wide };

TextKind KindOf(uint32_t type)
{
    switch (type) {
    case CTYPE_CHR:
    case CTYPE_VCHR:
    case CTYPE_LVCHR: return TextKind::Narrow;
    case CTYPE_WCHR:
    case CTYPE_WVCHR:
    case CTYPE_WLVCHR: return TextKind::Wide;
    default: return TextKind::None;
    }
}

// The value of a text cell: its bytes and their count (without a
// terminator).
void TextOf(const Coldata &column, uint32_t row, const uint8_t **bytes, size_t *count)
{
    const uint8_t *cell = DatasetCell(column, row);
    if (DatasetIsLongType(column.type)) {
        *bytes = static_cast<const uint8_t *>(LongCellBlock(cell));
        *count = *bytes ? LongCellBytes(column.type, LongCellLength(cell)) : 0;
        return;
    }
    const size_t unit = KindOf(column.type) == TextKind::Wide ? 2 : 1;
    size_t n = 0;
    while (n + unit <= column.width && !(cell[n] == 0 && (unit == 1 || cell[n + 1] == 0)))
        n += unit;
    *bytes = cell;
    *count = n;
}

// Writes a text value into a cell of another text layout of the same kind,
// cut to what the cell holds.
bool PutText(Coldata &column, uint32_t row, const uint8_t *bytes, size_t count)
{
    uint8_t *cell = DatasetCell(column, row);
    const size_t unit = KindOf(column.type) == TextKind::Wide ? 2 : 1;
    if (DatasetIsLongType(column.type)) {
        void *block = std::malloc(count ? count : 1);
        if (!block)
            return false;
        if (count)
            std::memcpy(block, bytes, count);
        LongCellSetLength(cell, static_cast<uint32_t>(count / unit));
        LongCellSetBlock(cell, block);
        return true;
    }
    const bool terminated = column.type == CTYPE_VCHR || column.type == CTYPE_WVCHR;
    const size_t room = column.width >= (terminated ? unit : 0) ? column.width - (terminated ? unit : 0) : 0;
    const size_t n = std::min(count, room) / unit * unit;
    std::memset(cell, 0, column.width);
    std::memcpy(cell, bytes, n);
    return true;
}

// Row `at` of a static cursor's rows becomes the row the cursor read back
// after changing it.  The read-back statement may describe a computed text
// column otherwise than the cursor's own did (long text for a column of
// known length): its value is written in the layout of the cursor's rows.
uint32_t OverlayChangedRow(Dataset *rows, Dataset *changed, uint32_t at)
{
    if (DatasetCopyRow(rows, changed, at, 0, 0) == kScsOk)
        return kScsOk;
    if (!changed || changed->rowsInUse == 0 || rows->columnsInUse != changed->columnsInUse)
        return kScsGeneral;
    Dataset *made = nullptr;
    if (DatasetReshape(&made, rows, 1) != kScsOk)
        return kScsNoMemory;
    const DatasetPtr fitted(made);
    for (uint16_t c = 0; c < rows->columnsInUse; ++c) {
        const Coldata &from = changed->columns[c];
        Coldata &to = made->columns[c];
        const uint16_t indicator = from.indicators[0];
        const bool same = from.type == to.type && from.width == to.width;
        if (!same && (KindOf(from.type) == TextKind::None || KindOf(from.type) != KindOf(to.type)))
            return kScsGeneral;
        to.indicators[0] = indicator;
        if (!IndHasValue(indicator))
            continue;
        const uint8_t *bytes = nullptr;
        size_t count = 0;
        if (same && !DatasetIsLongType(from.type)) {
            std::memcpy(DatasetCell(to, 0), DatasetCell(from, 0), to.width);
            continue;
        }
        TextOf(from, 0, &bytes, &count);
        if (!PutText(to, 0, bytes, count))
            return kScsNoMemory;
    }
    made->rowsInUse = 1;
    return DatasetCopyRow(rows, made, at, 0, 1);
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

uint32_t scs_p_StaticExecute(ScsObject *o)
{
    SCS_CURSOR &c = *o->cursor;
    KSD *keyset = o->keyset;
    const uint32_t keys = keyset && keyset->keyDescs ? keyset->keyDescs->count : 0;
    if (keys == 0 || keys > UINT16_MAX)
        return kScsGeneral;
    if (const uint32_t rc = scs_p_ExactReads(o); rc != kScsOk)
        return rc;
    std::vector<std::string> extra;
    for (const ScsObject::ExactRead &read : o->exactReads)
        extra.push_back(read.read);
    std::string text;
    if (const uint32_t rc = KS_StaticStatement(o->stmtText.c_str(), keyset, o->maxOrderBy, text, &extra);
        rc != kScsOk)
        return rc;
    // Without the lock by UPDATE the database locks the rows as it reads them.
    if (c.concurrency == SQL_CONCUR_LOCK && !o->lockByUpdateMark)
        scs_p_AppendForUpdate(text);
    if (o->aux1 == 0)
        if (const uint32_t rc = OpCall<OpSlot::DRV_AllocStmt>(*o->lower, o->connHandle, &o->aux1); rc != kScsOk)
            return rc;
    const OnBehalf behalf(*o, o->aux1);
    if (const uint32_t rc = ExecuteOnAux1(*o, text, KsMarkers{}); rc != kScsOk)
        return rc;

    KSD_Reset(keyset);
    o->staticChanged.clear();
    o->shownValues.clear();
    o->rekeyed.clear();
    scs_p_ForgetOwnChanges(o);
    o->fetchedRows = 0;
    o->staticAdded.clear();
    o->staticKeyColumns = 0;
    o->staticExactColumns = 0;
    // Rows read back by key go through the refetch, prepared afresh.
    c.flags &= static_cast<uint16_t>(~(kScsStaticCached | kScsRefetchPrepared));
    uint32_t total = 0;
    uint32_t rc = kScsOk;
    {
        const Aux1RowLimit limit(*o);
        rc = SS_GetRsltSet(o->staticCache, o->lower, o->aux1, &total);
    }
    OpCall<OpSlot::DRV_CloseCursor>(*o->lower, o->aux1);
    if (rc != kScsOk)
        return rc;
    keyset->keyStatuses = static_cast<uint16_t *>(std::calloc(total ? total : 1, sizeof(uint16_t)));
    if (!keyset->keyStatuses)
        return kScsNoMemory;
    keyset->keyCount = total;
    keyset->windowBase = 0;
    c.totalRows = static_cast<int32_t>(total);
    o->staticKeyColumns = static_cast<uint16_t>(keys);
    o->staticExactColumns = static_cast<uint16_t>(extra.size());
    c.flags |= kScsStaticCached;
    if (c.concurrency == SQL_CONCUR_LOCK && o->lockByUpdateMark)
        return scs_p_LockRows(o, 0, total);
    return kScsOk;
}

uint32_t scs_p_StaticRows(ScsObject *o, int32_t row, uint32_t n, Dataset **out)
{
    const int64_t first = row == kSsSequential ? o->staticCache->position : row;
    // The rows the cursor added stand past the snapshot, one by one: a
    // bookmark reaches them, scrolling does not.
    const int64_t snapshot = o->cursor->totalRows < 0 ? 0 : o->cursor->totalRows;
    if (row >= 0 && (o->byBookmark || n == 1) && o->staticKeyColumns && row + int64_t{n} > snapshot &&
        !o->staticAdded.empty()) {
        for (uint32_t k = 0; k < n; ++k) {
            Dataset *one = nullptr;
            const int64_t at = row + k;
            const auto added = o->staticAdded.find(static_cast<uint32_t>(at));
            uint32_t rc = kScsOk;
            if (added != o->staticAdded.end()) {
                rc = DatasetReshape(&one, added->second.get(), 1);
                if (rc == kScsOk)
                    rc = DatasetCopyRow(one, added->second.get(), 0, 0, 0);
            } else if (at < snapshot) {
                rc = SS_GetRows(o->staticCache, static_cast<int32_t>(at), 1, &one);
            } else {
                break;
            }
            const DatasetPtr owner(one);
            if (rc == kScsOk && k == 0)
                rc = DatasetReshape(out, one, n);
            if (rc == kScsOk)
                rc = DatasetCopyRow(*out, one, k, 0, 1);
            if (rc != kScsOk)
                return rc;
        }
    } else if (const uint32_t rc = SS_GetRows(o->staticCache, row, n, out); rc != kScsOk) {
        return rc;
    }
    Dataset *rows = *out;
    if (o->staticKeyColumns == 0 || !rows || rows->columnsInUse == 0)
        return kScsOk;
    // The keys stand last, the values read besides as the server's text
    // before them: neither is the application's.
    for (uint32_t k = 0; k < uint32_t{o->staticKeyColumns} + o->staticExactColumns && rows->columnsInUse > 0; ++k)
        if (const uint32_t rc = DatasetRemoveColumn(rows, static_cast<uint16_t>(rows->columnsInUse - 1));
            rc != kScsOk)
            return rc;
    for (auto it = o->staticChanged.lower_bound(static_cast<uint32_t>(std::max<int64_t>(first, 0)));
         first >= 0 && it != o->staticChanged.end() && it->first < first + rows->rowsInUse; ++it)
        if (const uint32_t rc = OverlayChangedRow(rows, it->second.get(), static_cast<uint32_t>(it->first - first));
            rc != kScsOk)
            return rc;
    return kScsOk;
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

    // A bookmark also reaches the rows the cursor added past its snapshot.
    const int64_t n = o->byBookmark && o->staticKeyColumns ? int64_t{o->keyset->keyCount}
                                                          : c.totalRows < 0 ? 0 : c.totalRows;
    const int64_t s = rowset->rowCount;
    int64_t r = 0;
    if (const uint32_t rc = scs_p_RowsetStart(c, row, n, s, &r); rc != kScsOk)
        return rc;
    if (const uint32_t rc = scs_p_StaticRows(o, static_cast<int32_t>(r), static_cast<uint32_t>(s), &rowset->rows);
        rc != kScsOk)
        return rc;
    const uint32_t got = std::min<uint32_t>(rowset->rows->rowsInUse, rowset->rowCount);
    std::fill_n(rowset->statuses, got, static_cast<uint16_t>(SQL_ROW_SUCCESS));
    // The rows the cursor changed itself show what it did to them; a row
    // left in error by a change is shown as it is again.
    const KSD *keyset = o->keyset;
    for (uint32_t i = 0; o->staticKeyColumns && keyset->keyStatuses && i < got && r + i < keyset->keyCount; ++i) {
        uint16_t &status = keyset->keyStatuses[r + i];
        if (status == SQL_ROW_ERROR)
            status = SQL_ROW_SUCCESS;
        rowset->statuses[i] = status;
    }
    return kScsOk;
}
