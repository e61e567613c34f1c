// The fetch slot and the row reader with long values in segments.

#include "drv_ingii/fetch_rows.h"

#include "drv_ingii/catalog/typeinfo.h"
#include "drv_ingii/convert.h"
#include "drv_ingii/env.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/session.h"
#include "drv_ingii/statement.h"
#include "drv_ingii/transaction.h"
#include "drv_ingii/xa/xa.h"
#include "shared/column_info.h"
#include "shared/data_exception.h"
#include "shared/dataset.h"
#include "util/log.h"
#include "util/textspan.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

bool IsLongDescriptor(const IIAPI_DESCRIPTOR &d)
{
    return d.ds_dataType == IIAPI_LVCH_TYPE || d.ds_dataType == IIAPI_LNVCH_TYPE ||
           d.ds_dataType == IIAPI_LBYTE_TYPE;
}

// The data values of one column group and the buffers they point into: the
// statement's, grown as a group needs and reused by every fetch.
struct GroupStorage {
    IIAPI_DATAVALUE *values = nullptr;

    // n rows of the descriptors [first, first + count).
    bool Allocate(AgentStmt *stmt, const IIAPI_DESCRIPTOR *descr, uint16_t first, uint16_t count,
                  uint16_t rows)
    {
        size_t rowBytes = 0;
        for (uint16_t j = 0; j < count; ++j)
            rowBytes += descr[first + j].ds_length;
        const size_t cells = static_cast<size_t>(rows) * count;
        try {
            if (stmt->fetchValues.size() < cells)
                stmt->fetchValues.resize(cells);
            if (stmt->fetchBytes.size() < static_cast<size_t>(rows) * rowBytes + 1)
                stmt->fetchBytes.resize(static_cast<size_t>(rows) * rowBytes + 1);
        } catch (const std::bad_alloc &) {
            return false;
        }
        values = stmt->fetchValues.data();
        uint8_t *p = stmt->fetchBytes.data();
        // The same group in the same storage as the last fetch: its values
        // point where they did (a fetch fills in their lengths and nulls, and
        // leaves their pointers).
        FetchLayout &last = stmt->fetchLayout;
        const bool same = last.values == values && last.bytes == p && last.rows == rows &&
                          last.lengths.size() == count &&
                          std::equal(last.lengths.begin(), last.lengths.end(), descr + first,
                                     [](II_UINT2 length, const IIAPI_DESCRIPTOR &d) { return length == d.ds_length; });
        if (same)
            return true;
        last.values = values;
        last.bytes = p;
        last.rows = rows;
        last.lengths.clear();
        for (uint16_t j = 0; j < count; ++j)
            last.lengths.push_back(descr[first + j].ds_length);
        for (uint16_t r = 0; r < rows; ++r)
            for (uint16_t j = 0; j < count; ++j) {
                values[static_cast<size_t>(r) * count + j] = IIAPI_DATAVALUE{FALSE, 0, p};
                p += descr[first + j].ds_length;
            }
        return true;
    }
};

void PrepareCall(IIAPI_GETCOLPARM &gc, AgentStmt *stmt, uint16_t rows, uint16_t count,
                 IIAPI_DATAVALUE *values)
{
    gc = IIAPI_GETCOLPARM{};
    gc.gc_genParm.gp_callback = nullptr;
    gc.gc_genParm.gp_closure = nullptr;
    gc.gc_stmtHandle = stmt->apiStmt;
    gc.gc_rowCount = static_cast<II_INT2>(rows);
    gc.gc_columnCount = static_cast<II_INT2>(count);
    gc.gc_columnData = values;
}

// Makes room for `bytes` more bytes behind `used` in the long-data buffer.
bool GrowLongBuffer(AgentStmt *stmt, uint32_t used, uint32_t bytes)
{
    const uint64_t need = static_cast<uint64_t>(used) + bytes;
    if (need <= stmt->longCapacity)
        return true;
    const uint64_t step = std::max<uint64_t>(kLongBufferStep, need - stmt->longCapacity);
    const uint64_t capacity = stmt->longCapacity + step;
    if (capacity > 0xFFFFFFF0u) {
        log_printf(LOG_LEVEL_ALERT, __FILE__, __LINE__, "_read_longdata: NO MORE MEMORY");
        return false;
    }
    auto *grown = static_cast<uint8_t *>(std::realloc(stmt->longBuffer, capacity + 4));
    if (!grown) {
        log_printf(LOG_LEVEL_ALERT, __FILE__, __LINE__, "_read_longdata: NO MORE MEMORY");
        return false;
    }
    stmt->longBuffer = grown;
    stmt->longCapacity = static_cast<uint32_t>(capacity);
    return true;
}

// One long column, segment after segment, into row 0 of `column`.
uint32_t ReadLongColumn(AgentStmt *stmt, const IIAPI_DESCRIPTOR &d, Coldata &column,
                        IIAPI_DATAVALUE *value, uint32_t *returned, bool *ended)
{
    if (stmt->longCapacity == 0) {
        std::free(stmt->longBuffer);
        stmt->longBuffer = static_cast<uint8_t *>(std::malloc(kLongBufferStep + 4));
        if (!stmt->longBuffer)
            return kAgMemory;
        stmt->longCapacity = kLongBufferStep;
    }
    const bool wideCell = column.type == CTYPE_WLVCHR;
    const bool national = d.ds_dataType == IIAPI_LNVCH_TYPE;
    uint32_t used = 0;
    uint32_t unit = 1;
    bool last = false;
    while (!last) {
        IIAPI_GETCOLPARM gc;
        PrepareCall(gc, stmt, 1, 1, value);
        gc.gc_moreSegments = FALSE;
        IIapi_getColumns(&gc);
        const uint32_t rc = IIWait(&gc.gc_genParm, &stmt->errors);
        if (rc == kAgNoData) {
            *returned = 0;
            *ended = true;
            return kAgOk;
        }
        if (rc != kAgOk)
            return rc;
        last = !gc.gc_moreSegments;
        *returned = static_cast<uint32_t>(std::max<int>(0, gc.gc_rowsReturned));
        if (value->dv_null) {
            column.indicators[0] = kIndNull;
            break;
        }
        column.indicators[0] = kIndValue;
        const auto *segment = static_cast<const uint8_t *>(value->dv_value);
        uint16_t k = 0;
        std::memcpy(&k, segment, 2);
        if (national) {
            unit = 2;
            const uint32_t bytes = 2u * k;
            if (!GrowLongBuffer(stmt, used, bytes))
                return kAgMemory;
            std::memcpy(stmt->longBuffer + used, segment + 2, bytes);
            used += bytes;
        } else {
            if (!GrowLongBuffer(stmt, used, k))
                return kAgMemory;
            std::memcpy(stmt->longBuffer + used, segment + 2, k);
            used += k;
        }
    }
    // National text for a narrow cell becomes server text, UTF-8, as a
    // whole: a surrogate pair may be cut between segments.  Narrow text
    // arrives as server text and stays so.
    if (national && !wideCell) {
        const uint64_t units = used / 2;
        auto *text = 3 * units <= 0xFFFFFFF0u ? static_cast<uint8_t *>(std::malloc(3 * units + 4)) : nullptr;
        if (!text)
            return kAgMemory;
        const TextSpan s = utf16_to_utf8_span(stmt->longBuffer, static_cast<int64_t>(units), -1,
                                              reinterpret_cast<char *>(text));
        std::free(stmt->longBuffer);
        stmt->longBuffer = text;
        stmt->longCapacity = static_cast<uint32_t>(3 * units);
        used = static_cast<uint32_t>(s.produced);
        unit = 1;
    }
    // The cell gets a block of the value's size: a value that fit the
    // statement's buffer is copied out of it, which stays for the next one
    // (a cached result would otherwise keep a whole buffer for every short
    // value); a larger one takes the buffer itself, cut to its size.
    uint8_t *block = nullptr;
    if (used <= kLongBufferStep) {
        block = static_cast<uint8_t *>(std::malloc(size_t{used} + 4));
        if (!block)
            return kAgMemory;
        std::memcpy(block, stmt->longBuffer, used);
    } else {
        auto *cut = static_cast<uint8_t *>(std::realloc(stmt->longBuffer, size_t{used} + 4));
        block = cut ? cut : stmt->longBuffer;
        stmt->longBuffer = nullptr;
        stmt->longCapacity = 0;
    }
    std::memset(block + used, 0, 4);
    uint8_t *cell = DatasetCell(column, 0);
    std::free(LongCellBlock(cell));
    LongCellSetBlock(cell, block);
    LongCellSetLength(cell, used / unit);
    return kAgOk;
}

// A row block handed back for refilling (by a caller that recycles its
// row block, information code 0x32010002): taken off the caller's record,
// which the fetch fills afresh, and freed unless the fetch takes it back.
class HandedBlock {
public:
    explicit HandedBlock(Dataset *out) : block_(*out) { *out = Dataset{}; }
    ~HandedBlock() { DatasetFree(&block_); }
    HandedBlock(const HandedBlock &) = delete;
    HandedBlock &operator=(const HandedBlock &) = delete;

    // Its storage for `rows` rows of these columns into *out, when it fits.
    bool RefillInto(Dataset *out, const ColumnInfo *columns, uint16_t count, uint32_t rows)
    {
        if (!DatasetRefill(&block_, columns, count, rows))
            return false;
        *out = block_;
        block_ = Dataset{};
        return true;
    }
    // A result without more rows: the block goes back empty, its storage
    // kept for the caller's next result.
    bool EmptyInto(Dataset *out)
    {
        if (!block_.columns)
            return false;
        block_.rowsInUse = 0;
        *out = block_;
        block_ = Dataset{};
        return true;
    }

private:
    Dataset block_;
};

// Every row has been read: the result is closed on the server, and in
// autocommit mode its transaction may end.
void EndOfRows(AgentStmt *stmt)
{
    AgentStmtCloseApi(stmt);
    stmt->flags |= static_cast<uint16_t>(kStmtNoMoreRows | kStmtRowsEnded);
    AgentAutocommitIdle(stmt->conn);
}

}  // namespace

uint32_t _read_longdata(AgentStmt *stmt, uint16_t rows, Dataset *out, uint32_t *returned)
{
    *returned = 0;
    uint16_t n = std::max<uint16_t>(rows, 1);
    n = std::min<uint16_t>(n, 0x7FFF);
    const uint16_t skip = (stmt->flags & kStmtProcCall) && (stmt->flags & kStmtProcReturn) ? 1 : 0;
    const uint16_t total = stmt->resultDescr.gd_descriptorCount;
    const IIAPI_DESCRIPTOR *descr = stmt->resultDescr.gd_descriptor;
    uint16_t c = 0;
    while (c < total) {
        const bool isLong = IsLongDescriptor(descr[c]);
        uint16_t end = static_cast<uint16_t>(c + 1);
        if (!isLong)
            while (end < total && !IsLongDescriptor(descr[end]))
                ++end;
        const uint16_t count = static_cast<uint16_t>(end - c);
        const uint16_t groupRows = isLong ? 1 : n;
        GroupStorage storage;
        if (!storage.Allocate(stmt, descr, c, count, groupRows))
            return kAgMemory;

        if (!isLong) {
            IIAPI_GETCOLPARM gc;
            PrepareCall(gc, stmt, groupRows, count, storage.values);
            gc.gc_moreSegments = FALSE;
            IIapi_getColumns(&gc);
            const uint32_t rc = IIWait(&gc.gc_genParm, &stmt->errors);
            if (rc == kAgNoData) {
                *returned = 0;
                return kAgOk;
            }
            if (rc != kAgOk)
                return rc;
            *returned = static_cast<uint32_t>(std::max<int>(0, gc.gc_rowsReturned));
            // Every value of the group into its cell, the arrays read once
            // rather than again after each value.
            const uint32_t groupEnd = std::min<uint32_t>(*returned, groupRows);
            const uint32_t inUse = out->columnsInUse;
            Coldata *const columns = out->columns;
            const IIAPI_DESCRIPTOR *const groupDescr = descr + c;
            const IIAPI_DATAVALUE *rowValues = storage.values;
            for (uint32_t r = 0; r < groupEnd; ++r, rowValues += count)
                for (uint16_t j = 0; j < count; ++j) {
                    const uint32_t target = static_cast<uint32_t>(c) + j + skip;
                    if (target >= inUse)
                        return kAgGeneral;
                    const uint32_t conv =
                        IIValue2Coldata(stmt, &groupDescr[j], &rowValues[j], &columns[target], r);
                    if (conv != kAgOk)
                        return conv;
                }
        } else {
            const uint32_t target = static_cast<uint32_t>(c) + skip;
            if (count != 1) {
                log_printf(LOG_LEVEL_WARNING, __FILE__, __LINE__, "Bad count of columns");
                return kAgGeneral;
            }
            if (target >= out->columnsInUse || !DatasetIsLongType(out->columns[target].type)) {
                log_printf(LOG_LEVEL_WARNING, __FILE__, __LINE__, "Bad type of longdata");
                return kAgGeneral;
            }
            bool ended = false;
            const uint32_t rc =
                ReadLongColumn(stmt, descr[c], out->columns[target], storage.values, returned, &ended);
            if (rc != kAgOk)
                return rc;
            if (ended)
                return kAgOk;
        }
        c = end;
    }
    return kAgOk;
}

uint32_t ING_Fetch(uint32_t handle, uint16_t rows, Dataset *out)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    return stmt ? AgentFetch(stmt, rows, out) : kAgBadHandle;
}

uint32_t AgentFetch(AgentStmt *stmt, uint16_t rows, Dataset *out)
{
    HandedBlock handed(out);
    const StatementTimeLimit limit(stmt);
    stmt->rowCount = 0;
    if (stmt->localKind == kLocalTypeInfo)
        return TypeInfoFetch(stmt, rows, out);
    if (!(stmt->flags & kStmtExecuted))
        return kAgSequence;
    if ((stmt->flags & kStmtProcCall) && rows == 0 && stmt->outParams) {
        // The caller takes the row of output values over, columns and all.
        *out = *stmt->outParams;
        std::free(stmt->outParams);
        stmt->outParams = nullptr;
        stmt->rowsFetched += out->rowsInUse;
        return kAgOk;
    }
    // A branch's end closes its results, also one read to its end whose
    // last rows a block above may still hold; a local transaction's end
    // cuts off a result that was not read to its end.
    if (stmt->flags & kStmtClosedByXa)
        return AgentStmtBranchCheck(stmt);
    // A rollback to a savepoint set before it opened closed the cursor, the
    // transaction going on: no row of it comes any more.
    if ((stmt->flags & kStmtClosedByTxn) && stmt->closedBy == static_cast<uint8_t>(TxnCloser::SavepointRollback)) {
        ErrAddText(&stmt->errors, TxnCloserMessage(TxnCloser::SavepointRollback), kAgCursorState);
        return kAgCursorState;
    }
    if ((stmt->flags & kStmtClosedByTxn) && !(stmt->flags & kStmtRowsEnded)) {
        log_printf(LOG_LEVEL_DEBUG, __FILE__, __LINE__, "Premature EOF on cursor");
        ErrAddText(&stmt->errors, TxnCloserMessage(static_cast<TxnCloser>(stmt->closedBy)), kAgSerialization);
        return kAgSerialization;
    }
    uint32_t n = rows;
    if (stmt->resultMaxRows != 0)
        n = stmt->resultMaxRows > stmt->rowsFetched ? std::min(n, stmt->resultMaxRows - stmt->rowsFetched) : 0;
    // The rows SQL_ATTR_MAX_ROWS lets through are read: the result ends
    // there, on the server too.
    if (n == 0 && rows != 0 && !(stmt->flags & kStmtRowsEnded) && (stmt->flags & kStmtApiOpen))
        EndOfRows(stmt);
    if (n == 0 || (stmt->flags & kStmtNoMoreRows))
        return handed.EmptyInto(out) ? kAgOk : DatasetInit(out, 0);
    // The rows still to read belong to a branch that is suspended now.
    if (const uint32_t rc = AgentStmtBranchCheck(stmt); rc != kAgOk)
        return rc;

    for (uint16_t i = 0; i < stmt->columnCount; ++i)
        if (DatasetIsLongType(stmt->columns[i].datasetType))
            n = 1;
    if (!handed.RefillInto(out, stmt->columns, stmt->columnCount, n)) {
        if (const uint32_t rc = DatasetFromColumnInfo(stmt->columns, stmt->columnCount, n, out); rc != kAgOk)
            return rc;
    }
    const uint32_t hidden = std::min<uint32_t>(stmt->hiddenColumns, out->columnsInUse);
    const uint16_t visible = static_cast<uint16_t>(out->columnsInUse - hidden);

    uint32_t got = 0;
    const uint32_t rc = _read_longdata(stmt, static_cast<uint16_t>(n), out, &got);
    if (rc == kAgOk) {
        stmt->rowCount += got;
        if (stmt->rowFixup)
            stmt->rowFixup(stmt, out, stmt->rowCount);
        if (got == 0)
            stmt->flags |= kStmtNoMoreRows;
        if (got == 0 || (got < n && (IIResultFlags(stmt->apiStmt) & IIAPI_GQF_END_OF_DATA)))
            EndOfRows(stmt);
    } else if (IIResultFlags(stmt->apiStmt) & IIAPI_GQF_FAIL) {
        // The server failed the result (an error in a row it computed, the
        // time limit, a cancel), not one value of a row: this fetch reports
        // it, no rows follow, and its transaction ends as at the last row.
        EndOfRows(stmt);
    } else if (IsDataException(rc)) {
        // A value of the next row could not be delivered: the row failed
        // alone and was passed, one of the rows SQL_ATTR_MAX_ROWS lets
        // through.
        ++stmt->rowsFetched;
    }
    out->rowsInUse = stmt->rowCount;
    stmt->rowsFetched += stmt->rowCount;
    out->columnsInUse = visible;
    std::atomic_ref<uint32_t>(stmt->rowsCutOff).store(0, std::memory_order_release);
    out->cutOff = &stmt->rowsCutOff;
    return rc;
}
