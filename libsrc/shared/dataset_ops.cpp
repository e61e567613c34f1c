// Operations on datasets: rows, columns, widening, narrowing, truncation and
// cell access.
//
// Every operation that can fail part-way builds its new storage first and
// swaps it in only when nothing can fail any more, except where the contract
// says otherwise (DatasetCopyRow leaves a partly copied row).  Long blocks
// are copied, moved and freed by their pointers, so a block is never shared
// by two cells whatever the indicators say.

#include "shared/dataset_ops.h"

#include "util/codepage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The header gives these numbers as the results callers see, so their values are part of the
// interface.
constexpr uint32_t kOk = 0;
constexpr uint32_t kInvalid = 15;
constexpr uint32_t kNoMemory = 16;

// Goes through memcpy because a cell may start at an odd address, where reading through a cast
// pointer is undefined. The value is in the machine's own byte order, as the matching writers
// store it.
uint16_t ReadU16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint32_t ReadU32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void WriteU16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
void WriteU32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// Characters of UCS-2 text up to its terminator, at most `limit`.
uint32_t WideLength(const uint8_t *text, uint32_t limit)
{
    uint32_t n = 0;
    // The limit is tested before the unit is read, so text that fills its cell without a
    // terminator yields `limit` and nothing past the cell is touched.
    while (n < limit && ReadU16(text + size_t{n} * 2) != 0)
        ++n;
    return n;
}

// Equal type and width mean that cells of both columns have the same layout, which lets the
// callers copy or compare them as plain bytes.
bool ColumnsMatch(const Coldata &a, const Coldata &b)
{
    return a.type == b.type && a.width == b.width;
}

// Gives dstCell its own copy of srcCell's long block (none when the source
// has none).  On failure dstCell is left without a block and false returned.
bool LongBlockCopy(uint8_t *dstCell, const uint8_t *srcCell, uint32_t type)
{
    // The pointer is cleared before the source is read, so the two cells must be different ones.
    // Callers have usually just copied the whole cell, and this also drops the source's pointer
    // that came with it.
    LongCellSetBlock(dstCell, nullptr);
    const void *block = LongCellBlock(srcCell);
    if (!block)
        return true;
    // The copy is sized by the value's length, not by the size the old block was allocated with: a
    // 5-byte value in a 100-byte block gets a 5-byte copy.
    const size_t bytes = LongCellBytes(type, LongCellLength(srcCell));
    // malloc(0) may return null, which would look like exhausted memory, so an empty value still
    // asks for one byte.
    void *copy = std::malloc(bytes > 0 ? bytes : 1);
    if (!copy)
        return false;
    std::memcpy(copy, block, bytes);
    LongCellSetBlock(dstCell, copy);
    return true;
}

// Replaces the long blocks of the first `rows` cells of a column whose
// bytes were just copied from `src` by copies of their own.  On failure
// every cell not yet served is left without a block, so nothing is shared.
bool LongBlocksCopy(Coldata &dst, const Coldata &src, uint32_t rows)
{
    // Clearing is a pass of its own. With three rows and a failure at row 1, row 2 would otherwise
    // still hold the source's pointer, and freeing both columns would free that block twice.
    for (uint32_t r = 0; r < rows; ++r)
        LongCellSetBlock(DatasetCell(dst, r), nullptr);
    for (uint32_t r = 0; r < rows; ++r) {
        if (!LongBlockCopy(DatasetCell(dst, r), DatasetCell(src, r), src.type))
            return false;
    }
    return true;
}

// Frees the long blocks of rows [from, to) of a column and clears their
// pointers: rows beyond those in use that are about to fall outside the
// rows the dataset accounts for.
void LongBlocksRelease(Coldata &col, uint32_t from, uint32_t to)
{
    // A column may have no storage, as those of a merge's source have after giving theirs up.
    if (!col.data || !DatasetIsLongType(col.type))
        return;
    for (uint32_t r = from; r < to; ++r) {
        uint8_t *cell = DatasetCell(col, r);
        std::free(LongCellBlock(cell));
        LongCellSetBlock(cell, nullptr);
    }
}

// Storage of columns allocated but not in use must not outlive a change of
// rowsAllocated, which DatasetFree would then apply to it.
void ReleaseSpareColumns(Dataset *ds)
{
    // Frees by the current rowsAllocated, so callers run this before they store a new count or
    // replace the columns array.
    for (uint16_t c = ds->columnsInUse; c < ds->columnsAllocated; ++c)
        DatasetFreeColumn(&ds->columns[c], ds->rowsAllocated);
}

// Pairs memory from calloc with free. It releases only the array: storage that the Coldata entries
// point to has to be freed separately.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T>
using CBuffer = std::unique_ptr<T, FreeDeleter>;

template <class T>
CBuffer<T> CAllocZeroed(size_t count)
{
    // A count of 0 still allocates one element, so a null result means exhausted memory and
    // nothing else. Zeroed Coldata entries start with null data and indicators.
    return CBuffer<T>(static_cast<T *>(std::calloc(count > 0 ? count : 1, sizeof(T))));
}

}  // namespace

uint32_t DatasetInsertRow(Dataset *ds, uint32_t pos)
{
    // The spare row demanded here gives the shift below its room. Nothing is allocated, so once
    // this test passes the insertion cannot fail half-way.
    if (!ds || ds->rowsInUse >= ds->rowsAllocated || ds->columnsInUse == 0 || pos > ds->rowsInUse)
        return kInvalid;
    const uint32_t moved = ds->rowsInUse - pos;
    for (uint16_t c = 0; c < ds->columnsInUse; ++c) {
        Coldata &col = ds->columns[c];
        if (moved > 0) {
            // Source and target overlap, hence memmove. With 5 rows in use and pos 2, rows 2 to 4
            // move to rows 3 to 5.
            std::memmove(DatasetCell(col, pos + 1), DatasetCell(col, pos),
                         DatasetCellOffset(col.width, moved));
            std::memmove(col.indicators + pos + 1, col.indicators + pos,
                         sizeof(uint16_t) * size_t{moved});
            // Row pos's long block now belongs to row pos + 1.
            std::memset(DatasetCell(col, pos), 0, col.width);
        }
        col.indicators[pos] = kIndNull;
    }
    ++ds->rowsInUse;
    return kOk;
}

uint32_t DatasetRowsEqual(const Dataset *a, uint32_t i, const Dataset *b, uint32_t j,
                          uint32_t *equal)
{
    if (!equal || !a || !b || a->rowsInUse == 0 || b->rowsInUse == 0 || i >= a->rowsInUse ||
        j >= b->rowsInUse || a->columnsInUse != b->columnsInUse)
        return kInvalid;
    bool same = true;
    // The loop ends at the first difference, and *equal is written only after it, so a result of
    // 15 leaves the caller's variable alone.
    for (uint16_t c = 0; same && c < a->columnsInUse; ++c) {
        const Coldata &ca = a->columns[c];
        const Coldata &cb = b->columns[c];
        if (!ColumnsMatch(ca, cb))
            return kInvalid;
        const uint8_t *x = DatasetCell(ca, i);
        const uint8_t *y = DatasetCell(cb, j);
        if (DatasetIsLongType(ca.type)) {
            const uint32_t length = LongCellLength(x);
            // Lengths are compared first so that the memcmp below reads the same number of bytes
            // from both blocks.
            if (length != LongCellLength(y)) {
                same = false;
                continue;
            }
            const size_t bytes = LongCellBytes(ca.type, length);
            const void *bx = LongCellBlock(x);
            const void *by = LongCellBlock(y);
            // Two empty values are equal whether or not they own blocks. For a non-zero length,
            // two missing blocks count as equal and one missing block as a difference.
            if (bytes > 0)
                same = (bx && by) ? std::memcmp(bx, by, bytes) == 0 : bx == by;
        } else {
            // The full cell width is compared, including whatever lies behind a terminator or past
            // a prefixed count.
            same = std::memcmp(x, y, ca.width) == 0;
        }
    }
    *equal = same ? 1 : 0;
    return kOk;
}

uint32_t DatasetClone(Dataset **out, const Dataset *src)
{
    if (!out || !src)
        return kInvalid;
    // The smart pointer owns the half-built clone, so the early returns below need no cleanup and
    // *out is written only on success.
    DatasetPtr clone = DatasetNewRecord();
    if (!clone || DatasetInit(clone.get(), src->columnsAllocated) != kOk)
        return kNoMemory;
    const uint32_t rows = src->rowsInUse;
    if (rows > 0) {
        clone->columnsInUse = src->columnsInUse;
        clone->rowsInUse = rows;
        clone->rowsAllocated = rows;
        for (uint16_t c = 0; c < src->columnsInUse; ++c) {
            const Coldata &sc = src->columns[c];
            Coldata &dc = clone->columns[c];
            dc.type = sc.type;
            dc.width = sc.width;
            if (DatasetAllocColumn(&dc, rows) != kOk)
                return kNoMemory;
            // For a long type this also copies the source's block pointers. LongBlocksCopy must
            // replace them before anything can return, or both datasets would own the same blocks.
            std::memcpy(dc.data, sc.data, DatasetCellOffset(sc.width, rows));
            std::memcpy(dc.indicators, sc.indicators, sizeof(uint16_t) * size_t{rows});
            if (DatasetIsLongType(dc.type) && !LongBlocksCopy(dc, sc, rows))
                return kNoMemory;
        }
    }
    *out = clone.release();
    return kOk;
}

uint32_t DatasetCopyRow(Dataset *dst, Dataset *src, uint32_t i, uint32_t j, uint32_t move)
{
    if (!dst || !src || dst->columnsInUse != src->columnsInUse || src->rowsInUse == 0 ||
        j >= src->rowsInUse)
        return kInvalid;
    // All columns are checked before the first cell changes, so a layout mismatch leaves the
    // destination row untouched.
    for (uint16_t c = 0; c < dst->columnsInUse; ++c) {
        if (!ColumnsMatch(dst->columns[c], src->columns[c]))
            return kInvalid;
    }
    const bool append = i >= dst->rowsInUse;
    if (append) {
        if (dst->rowsAllocated == 0 || i >= dst->rowsAllocated)
            return kInvalid;
        // An append goes to the first free row whatever index was asked for. With 3 rows in use
        // and 10 allocated, i = 7 writes row 3, while i = 10 is refused above.
        i = dst->rowsInUse;
    }
    // Copying a long cell over itself would free its block first and then read the freed memory,
    // so this case ends here.
    if (dst == src && i == j)
        return kOk;
    for (uint16_t c = 0; c < dst->columnsInUse; ++c) {
        Coldata &dc = dst->columns[c];
        Coldata &sc = src->columns[c];
        uint8_t *to = DatasetCell(dc, i);
        uint8_t *from = DatasetCell(sc, j);
        const bool isLong = DatasetIsLongType(dc.type);
        // The overwritten cell's block is freed first, since the copy below would lose its only
        // pointer. This applies to an appended row too, because a spare row can still own a block.
        if (isLong) {
            std::free(LongCellBlock(to));
            std::memset(to, 0, dc.width);
            dc.indicators[i] = kIndNull;
        }
        // A long cell now shares the source's pointer for a moment. The move or the deep copy
        // below ends that before the next column is handled.
        std::memcpy(to, from, dc.width);
        dc.indicators[i] = sc.indicators[j];
        if (!isLong)
            continue;
        if (move) {
            // Only the pointer leaves the source. Its length and indicator stay, and
            // DatasetCellValue reports such a cell as NULL pointer and 0 bytes.
            LongCellSetBlock(from, nullptr);
        } else if (!LongBlockCopy(to, from, dc.type)) {
            // LongBlockCopy has already cleared the pointer, so the cell ends as a consistent NULL
            // value. Columns before this one keep their new contents.
            LongCellSetLength(to, 0);
            dc.indicators[i] = kIndNull;
            return kNoMemory;
        }
    }
    // Counted only after the last column, so a failed append leaves the row outside the rows in
    // use.
    if (append)
        ++dst->rowsInUse;
    return kOk;
}

uint32_t DatasetAppend(Dataset *dst, Dataset *src)
{
    if (!dst || !src)
        return kInvalid;
    // Comes before the layout check, so an empty source succeeds even when its columns differ from
    // the destination's.
    if (src->rowsInUse == 0)
        return kOk;
    if (dst == src || dst->columnsInUse != src->columnsInUse)
        return kInvalid;
    for (uint16_t c = 0; c < src->columnsInUse; ++c) {
        if (!ColumnsMatch(dst->columns[c], src->columns[c]))
            return kInvalid;
    }
    // Added in 64 bits because two 32-bit counts can wrap: 4000000000 + 500000000 would come out
    // as 205032704.
    const uint64_t total = uint64_t{dst->rowsInUse} + src->rowsInUse;
    if (total > UINT32_MAX)
        return kNoMemory;
    const uint16_t columns = src->columnsInUse;
    CBuffer<Coldata> fresh = CAllocZeroed<Coldata>(columns);
    if (!fresh)
        return kNoMemory;
    Coldata *nc = fresh.get();
    for (uint16_t c = 0; c < columns; ++c) {
        nc[c].type = dst->columns[c].type;
        nc[c].width = dst->columns[c].width;
        // All allocation happens in this loop, before either dataset is changed, which is what
        // makes the operation all or nothing.
        if (DatasetAllocColumn(&nc[c], static_cast<uint32_t>(total)) != kOk) {
            // The finished columns are freed by hand because the buffer's deleter releases only
            // the array. The row count is 0 as their cells own no long blocks yet.
            for (uint16_t f = 0; f < c; ++f)
                DatasetFreeColumn(&nc[f], 0);
            return kNoMemory;
        }
    }
    const uint32_t head = dst->rowsInUse;
    const uint32_t tail = src->rowsInUse;
    for (uint16_t c = 0; c < columns; ++c) {
        Coldata &dc = dst->columns[c];
        Coldata &sc = src->columns[c];
        // A destination without rows may have no storage, and memcpy must not be given a null
        // pointer even for 0 bytes.
        if (head > 0) {
            std::memcpy(nc[c].data, dc.data, DatasetCellOffset(dc.width, head));
            std::memcpy(nc[c].indicators, dc.indicators, sizeof(uint16_t) * size_t{head});
        }
        // The source's rows follow the destination's: with head 3 and tail 2 they land in rows 3
        // and 4.
        std::memcpy(DatasetCell(nc[c], head), sc.data, DatasetCellOffset(sc.width, tail));
        std::memcpy(nc[c].indicators + head, sc.indicators, sizeof(uint16_t) * size_t{tail});
        // The blocks of both parts now belong to the new column: the old
        // destination cells are dropped without freeing them and the source
        // cells forget them.  Stale blocks past the destination's rows in
        // use are freed, as nothing accounts for them any more.
        LongBlocksRelease(dc, head, dst->rowsAllocated);
        // Without this, freeing the source would free blocks the destination now uses. The source
        // keeps its row count, lengths and indicators.
        if (DatasetIsLongType(sc.type)) {
            for (uint32_t r = 0; r < tail; ++r)
                LongCellSetBlock(DatasetCell(sc, r), nullptr);
        }
        std::free(dc.data);  // the indicators with it
        dc.data = nc[c].data;
        dc.indicators = nc[c].indicators;
    }
    // Has to precede the new rowsAllocated, because the spare columns were allocated for the old
    // count.
    ReleaseSpareColumns(dst);
    dst->rowsInUse = static_cast<uint32_t>(total);
    dst->rowsAllocated = static_cast<uint32_t>(total);
    return kOk;
}

uint32_t DatasetMergeColumns(Dataset *dst, Dataset *src)
{
    if (!dst || !src || dst == src || !dst->columns || !src->columns ||
        dst->rowsInUse != src->rowsInUse)
        return kInvalid;
    // Added in 32 bits, since the column counts are 16-bit: 60000 + 10000 must be refused rather
    // than wrap to 4464.
    const uint32_t count = uint32_t{src->columnsInUse} + dst->columnsInUse;
    if (count > UINT16_MAX)
        return kInvalid;
    CBuffer<Coldata> merged;
    // With no columns on either side the buffer stays null, and so does dst->columns afterwards.
    if (count > 0) {
        merged = CAllocZeroed<Coldata>(count);
        if (!merged)
            return kNoMemory;
    }
    // The merged columns come with storage for different row counts; the
    // dataset can account for the smaller one only.  Rows beyond it hold no
    // data (rows in use are equal), but long blocks left there would be
    // missed by DatasetFree.
    const uint32_t rows = std::min(dst->rowsAllocated, src->rowsAllocated);
    for (uint16_t c = 0; c < src->columnsInUse; ++c) {
        Coldata &sc = src->columns[c];
        LongBlocksRelease(sc, rows, src->rowsAllocated);
        // The struct copy hands over the storage pointers. They are then cleared in the source so
        // that the storage has one owner.
        merged.get()[c] = sc;
        sc.data = nullptr;
        sc.indicators = nullptr;
    }
    for (uint16_t c = 0; c < dst->columnsInUse; ++c) {
        Coldata &dc = dst->columns[c];
        LongBlocksRelease(dc, rows, dst->rowsAllocated);
        // The destination's own columns are shifted behind the source's: with 2 source and 3 own
        // columns they take places 2 to 4. The old entries need no clearing because their array is
        // freed below.
        merged.get()[src->columnsInUse + c] = dc;
    }
    // Uses both the old array and the old row count, so it must run before either is replaced.
    ReleaseSpareColumns(dst);
    std::free(dst->columns);
    dst->columns = merged.release();
    dst->columnsAllocated = static_cast<uint16_t>(count);
    dst->columnsInUse = static_cast<uint16_t>(count);
    dst->rowsAllocated = rows;
    return kOk;
}

uint32_t DatasetReshape(Dataset **holder, const Dataset *model, uint32_t rows)
{
    if (!holder || !model || model->columnsInUse > model->columnsAllocated)
        return kInvalid;
    // The layout is read before *holder is emptied: the model may be the
    // very dataset being reshaped.
    const uint16_t allocated = model->columnsAllocated;
    const uint16_t inUse = model->columnsInUse;
    CBuffer<Coldata> layout = CAllocZeroed<Coldata>(inUse);
    if (!layout)
        return kNoMemory;
    for (uint16_t c = 0; c < inUse; ++c) {
        layout.get()[c].type = model->columns[c].type;
        layout.get()[c].width = model->columns[c].width;
    }
    // Owns a newly made record until the end, so a failure frees it and leaves *holder null. An
    // existing record is reused at its address, which keeps other pointers to it valid.
    DatasetPtr created;
    Dataset *ds = *holder;
    if (ds) {
        DatasetFree(ds);
    } else {
        created = DatasetNewRecord();
        if (!created)
            return kNoMemory;
        ds = created.get();
    }
    if (DatasetInit(ds, allocated) != kOk)
        return kNoMemory;
    ds->columnsInUse = inUse;
    // The layout entries carry type and width with null storage pointers. DatasetAllocRows relies
    // on these to give the columns their storage.
    for (uint16_t c = 0; c < inUse; ++c)
        ds->columns[c] = layout.get()[c];
    if (DatasetAllocRows(ds, rows) != kOk) {
        DatasetFree(ds);
        return kNoMemory;
    }
    if (created)
        *holder = created.release();
    return kOk;
}

uint32_t DatasetReverse(Dataset **holder)
{
    if (!holder || !*holder)
        return kInvalid;
    Dataset *old = *holder;
    Dataset *copy = nullptr;
    // Starting from a null holder makes DatasetReshape build a separate record. Passing the
    // allocated rows keeps the spare capacity of the old dataset.
    uint32_t rc = DatasetReshape(&copy, old, old->rowsAllocated);
    if (rc != kOk)
        return rc;
    DatasetPtr reversed(copy);
    // The decrement sits in the test because r is unsigned. Three rows give r = 2, 1, 0, and an
    // empty dataset skips the loop.
    for (uint32_t r = old->rowsInUse; r-- > 0;) {
        // The target index equals the rows in use, so each call appends. Blocks are copied, not
        // moved, so that a failure part-way leaves the old dataset whole at the price of holding
        // both in memory.
        rc = DatasetCopyRow(copy, old, copy->rowsInUse, r, 0);
        if (rc != kOk)
            return rc;
    }
    // The contents go first, then the record itself with free, so *holder must come from the C
    // heap. Other pointers to the old record are invalid afterwards.
    DatasetFree(old);
    std::free(old);
    *holder = reversed.release();
    return kOk;
}

uint32_t DatasetRemoveColumn(Dataset *ds, uint16_t k)
{
    if (!ds || k >= ds->columnsInUse)
        return kInvalid;
    // Every allocated row's long block belongs to the column, not only
    // those of the rows in use.
    DatasetFreeColumn(&ds->columns[k], ds->rowsAllocated);
    const uint16_t last = ds->columnsInUse - 1;
    // With 4 columns in use and k = 1, two entries move down. For the last column the size is 0
    // and nothing moves.
    std::memmove(ds->columns + k, ds->columns + k + 1, sizeof(Coldata) * size_t(last - k));
    // After the move this entry is a second copy of the column now one place lower, or of the
    // freed one. Blanking it keeps its storage from being freed twice.
    ds->columns[last] = Coldata{};
    ds->columnsInUse = last;
    return kOk;
}

uint32_t DatasetColumnType(const Dataset *ds, uint16_t k, uint32_t *type, uint32_t *width)
{
    if (!ds || !type || !width || k >= ds->columnsInUse)
        return kInvalid;
    *type = ds->columns[k].type;
    *width = ds->columns[k].width;
    return kOk;
}

uint32_t DatasetInsertColumn(Dataset *ds, uint16_t k, uint32_t type, uint32_t width)
{
    // k equal to the number of columns is allowed and puts the new column at the end.
    if (!ds || k > ds->columnsInUse)
        return kInvalid;
    const uint32_t count = uint32_t{ds->columnsInUse} + 1;
    if (count > UINT16_MAX)
        return kInvalid;
    CBuffer<Coldata> columns = CAllocZeroed<Coldata>(count);
    if (!columns)
        return kNoMemory;
    Coldata *nc = columns.get();
    nc[k].type = type;
    nc[k].width = width;
    // The existing columns are not yet in the new array, so on failure it can simply be dropped
    // and the dataset is unchanged.
    if (DatasetAllocColumn(&nc[k], ds->rowsAllocated) != kOk)
        return kNoMemory;
    // Columns from k on shift up one place. With three columns and k = 1, old 0, 1, 2 go to 0, 2,
    // 3.
    for (uint16_t c = 0; c < ds->columnsInUse; ++c)
        nc[c < k ? c : c + 1] = ds->columns[c];
    // The new array has exactly as many places as columns in use, so spare columns have no entry
    // there and would be lost with the old array.
    ReleaseSpareColumns(ds);
    std::free(ds->columns);
    ds->columns = columns.release();
    ds->columnsInUse = static_cast<uint16_t>(count);
    ds->columnsAllocated = static_cast<uint16_t>(count);
    return kOk;
}

uint32_t DatasetCopyColumn(Dataset *dst, const Dataset *src, uint16_t k, uint16_t m)
{
    if (!dst || !src || (dst == src && k == m) || k >= dst->columnsInUse ||
        m >= src->columnsInUse)
        return kInvalid;
    const uint32_t rows = src->rowsInUse;
    if (dst->rowsInUse != 0 && dst->rowsInUse != rows)
        return kInvalid;
    Coldata &dc = dst->columns[k];
    const Coldata &sc = src->columns[m];
    if (!ColumnsMatch(dc, sc))
        return kInvalid;
    if (rows == 0)
        return kOk;
    // The rebuilt column must have storage for the dataset's allocated rows,
    // which its other columns share.  A dataset without rows takes the
    // source's count; one with fewer rows allocated than the source has rows
    // cannot take them without overrunning its other columns.
    uint32_t capacity = dst->rowsAllocated;
    if (dst->rowsInUse == 0 && capacity == 0)
        capacity = rows;
    if (capacity < rows)
        return kInvalid;
    Coldata fresh{dc.type, dc.width, nullptr, nullptr};
    if (DatasetAllocColumn(&fresh, capacity) != kOk)
        return kNoMemory;
    std::memcpy(fresh.data, sc.data, DatasetCellOffset(sc.width, rows));
    std::memcpy(fresh.indicators, sc.indicators, sizeof(uint16_t) * size_t{rows});
    if (DatasetIsLongType(fresh.type) && !LongBlocksCopy(fresh, sc, rows)) {
        // Only the first `rows` cells were filled and can own blocks, so that is the count to free
        // by.
        DatasetFreeColumn(&fresh, rows);
        return kNoMemory;
    }
    // The old column is freed by the old row count, and only after the copy is complete, so a
    // failure above leaves it as it was.
    DatasetFreeColumn(&dc, dst->rowsAllocated);
    dc.data = fresh.data;
    dc.indicators = fresh.indicators;
    dst->rowsInUse = rows;
    dst->rowsAllocated = capacity;
    return kOk;
}

uint32_t DatasetWidenColumn(Dataset *ds, uint16_t k, uint64_t n, uint32_t measure)
{
    if (!ds || k >= ds->columnsInUse)
        return kInvalid;
    Coldata &col = ds->columns[k];
    const uint32_t type = col.type;
    const uint32_t w = col.width;

    // A long cell keeps its width, and only its block is replaced. If memory runs out part-way,
    // the rows already served hold valid larger blocks with the same values, so the column stays
    // usable.
    if (DatasetIsLongType(type)) {
        for (uint32_t r = 0; r < ds->rowsInUse; ++r) {
            uint8_t *cell = DatasetCell(col, r);
            const uint32_t length = LongCellLength(cell);
            const size_t bytes = LongCellBytes(type, length);
            if (bytes >= n)
                continue;
            // The block is zero-filled and goes to NULL rows as well, while the length word stays
            // as it is. A 5-byte value widened to n = 100 keeps its length of 5, followed by 95
            // zero bytes.
            void *block = std::calloc(n, 1);
            if (!block)
                return kNoMemory;
            void *old = LongCellBlock(cell);
            if (IndHasValue(col.indicators[r]) && length != 0 && old)
                std::memcpy(block, old, bytes);
            std::free(old);
            LongCellSetBlock(cell, block);
        }
        return kOk;
    }

    // Lengths and cell widths are 32-bit, so a larger n cannot be represented for types that store
    // the value in the cell.
    if (n > UINT32_MAX)
        return kNoMemory;
    const auto length = static_cast<uint32_t>(n);
    uint32_t newType = type;
    uint32_t newWidth = 0;
    switch (type) {
    case CTYPE_CHR:
    case CTYPE_BIN:
        if (length <= w)
            return kOk;
        newType = type == CTYPE_CHR ? CTYPE_VCHR4 : CTYPE_VBIN4;
        newWidth = DatasetElemSize(newType, length);
        break;
    case CTYPE_WCHR:
        newType = CTYPE_WVCHR4;
        if (DatasetElemSize(newType, length) <= w)
            return kOk;
        // The old characters are all kept after the count, so the cell is
        // sized for at least as many as the old width holds.
        newWidth = DatasetElemSize(newType, std::max(length, (w + 1) / 2));
        break;
    case CTYPE_VCHR:
    case CTYPE_VCHR1:
    case CTYPE_VCHR2:
    case CTYPE_VCHR4:
    case CTYPE_VBIN1:
    case CTYPE_VBIN2:
    case CTYPE_VBIN4:
    case CTYPE_WVCHR:
    case CTYPE_WVCHR4:
        // A width that already suffices is kept, so a cell never shrinks and its old bytes always
        // fit the new one.
        newWidth = DatasetElemSize(type, length);
        if (newWidth <= w)
            return kOk;
        break;
    // Types without a variable length, such as integers, succeed unchanged.
    default:
        return kOk;
    }

    // The new column is completed beside the old one, so failing to allocate it leaves the dataset
    // untouched.
    Coldata fresh{newType, newWidth, nullptr, nullptr};
    if (DatasetAllocColumn(&fresh, ds->rowsAllocated) != kOk)
        return kNoMemory;
    if (ds->rowsAllocated > 0)
        std::memcpy(fresh.indicators, col.indicators,
                    sizeof(uint16_t) * size_t{ds->rowsAllocated});
    for (uint32_t r = 0; r < ds->rowsInUse; ++r) {
        if (!IndHasValue(col.indicators[r]))
            continue;
        const uint8_t *from = DatasetCell(col, r);
        uint8_t *to = DatasetCell(fresh, r);
        switch (type) {
        case CTYPE_CHR: {
            const auto *text = reinterpret_cast<const char *>(from);
            // A width-8 cell holding "abc" and a terminator gets count 3 with `measure` and 8
            // without. All w bytes are copied in both cases, and only the count tells them apart.
            WriteU32(to, measure ? static_cast<uint32_t>(strnlen(text, w)) : w);
            std::memcpy(to + 4, from, w);
            break;
        }
        case CTYPE_WCHR:
            // The count is in characters, so an old width of 20 bytes gives at most 10.
            WriteU32(to, measure ? WideLength(from, w / 2) : w / 2);
            std::memcpy(to + 4, from, w);
            break;
        case CTYPE_BIN:
            WriteU32(to, w);
            std::memcpy(to + 4, from, w);
            break;
        default:
            // The type is unchanged here, so prefix and text sit at the same offsets and the old
            // cell is copied as it is.
            std::memcpy(to, from, w);
            break;
        }
    }
    DatasetFreeColumn(&col, ds->rowsAllocated);
    col = fresh;
    return kOk;
}

bool DatasetCellInteger(const Coldata &col, uint32_t row, int64_t *value)
{
    const uint8_t *cell = DatasetCell(col, row);
    // The argument only selects the type to read, and its value is overwritten. Sign extension
    // follows from it: bytes FF FF FF FF give -1 for CTYPE_SLONG and 4294967295 for CTYPE_ULONG.
    const auto load = [&](auto x) {
        std::memcpy(&x, cell, sizeof x);
        *value = x;
        return true;
    };
    switch (col.type) {
    case CTYPE_STINY:
        return load(int8_t{});
    case CTYPE_SSHORT:
        return load(int16_t{});
    case CTYPE_SLONG:
        return load(int32_t{});
    case CTYPE_ULONG:
        return load(uint32_t{});
    default:
        return false;
    }
}

bool DatasetCellValue(const Coldata &col, uint32_t row, const uint8_t **value, size_t *bytes)
{
    if (!IndHasValue(col.indicators[row])) {
        *value = nullptr;
        *bytes = 0;
        return false;
    }
    // The default for fixed-width types is the whole cell. The cases below adjust it for prefixes,
    // terminators and blocks. The result points into the dataset, so it lasts only as long as that
    // storage does.
    const uint8_t *cell = DatasetCell(col, row);
    *value = cell;
    *bytes = col.width;
    switch (col.type) {
    case CTYPE_LVCHR:
    case CTYPE_LVBIN:
    case CTYPE_WLVCHR:
        *value = static_cast<const uint8_t *>(LongCellBlock(cell));
        *bytes = *value ? LongCellBytes(col.type, LongCellLength(cell)) : 0;
        break;
    // Text that fills the cell without a terminator counts as the full width.
    case CTYPE_VCHR:
        *bytes = strnlen(reinterpret_cast<const char *>(cell), col.width);
        break;
    case CTYPE_VCHR1:
    case CTYPE_VBIN1:
        *bytes = cell[0];
        *value = cell + 1;
        break;
    case CTYPE_VCHR2:
    case CTYPE_VBIN2:
        *bytes = ReadU16(cell);
        *value = cell + 2;
        break;
    case CTYPE_VCHR4:
    case CTYPE_VBIN4:
        *bytes = ReadU32(cell);
        *value = cell + 4;
        break;
    case CTYPE_WVCHR:
        *bytes = size_t{WideLength(cell, col.width / 2)} * 2;
        break;
    // The prefix counts characters, hence the doubling, while the prefixes of the narrow and
    // binary types count bytes.
    case CTYPE_WVCHR4:
        *bytes = size_t{ReadU32(cell)} * 2;
        *value = cell + 4;
        break;
    default:
        break;
    }
    return true;
}

uint32_t DatasetGetCell(const Dataset *ds, uint32_t row, uint16_t column, void *out,
                        uint32_t *length)
{
    if (!ds || !out || !length || column >= ds->columnsInUse || row >= ds->rowsInUse)
        return kInvalid;
    // With no room to copy into, the cell is not examined, so a NULL and a value give the same
    // answer here.
    if (*length == 0)
        return kOk;
    const uint8_t *value = nullptr;
    size_t bytes = 0;
    if (!DatasetCellValue(ds->columns[column], row, &value, &bytes)) {
        *length = 0;
        return kOk;
    }
    // The minimum is at most *length, so the cast loses nothing. A 10-byte value read with *length
    // = 4 yields 4 bytes and result 0, with no sign that more was there.
    const auto copied = static_cast<uint32_t>(std::min<size_t>(*length, bytes));
    if (copied > 0)
        std::memcpy(out, value, copied);
    *length = copied;
    return kOk;
}

uint32_t DatasetToNarrow(Dataset *ds)
{
    if (!ds)
        return kInvalid;
    for (uint16_t c = 0; c < ds->columnsInUse; ++c) {
        Coldata &col = ds->columns[c];
        uint32_t narrowType;
        switch (col.type) {
        case CTYPE_WCHR:
        case CTYPE_WVCHR:
            narrowType = CTYPE_VCHR;
            break;
        case CTYPE_WLVCHR:
            narrowType = CTYPE_LVCHR;
            break;
        case CTYPE_WVCHR4:
            narrowType = CTYPE_VCHR4;
            break;
        default:
            // Continues with the next column, leaving one that is not wide text as it is.
            continue;
        }
        for (uint32_t r = 0; r < ds->rowsInUse; ++r) {
            if (!IndHasValue(col.indicators[r]))
                continue;
            uint8_t *cell = DatasetCell(col, r);
            uint8_t *text = cell;
            uint32_t chars = 0;
            bool terminate = false;
            switch (col.type) {
            case CTYPE_WCHR:
                // Fixed text is converted in full without looking for a terminator. Twenty bytes
                // become 10 characters, and the terminator goes to byte 10, still inside the cell.
                chars = col.width / 2;
                terminate = true;
                break;
            case CTYPE_WVCHR:
                chars = WideLength(cell, col.width / 2);
                terminate = true;
                break;
            case CTYPE_WLVCHR:
                text = static_cast<uint8_t *>(LongCellBlock(cell));
                chars = text ? LongCellLength(cell) : 0;
                break;
            default:  // CTYPE_WVCHR4
                chars = ReadU32(cell);
                text = cell + 4;
                break;
            }
            // The page is single-byte: byte u lands at or before the unit it
            // comes from, which has been read by then, so the conversion
            // runs in place and the length and count words keep their
            // values, now counting bytes.
            for (uint32_t u = 0; u < chars; ++u)
                text[u] = cp_wide_to_byte(ReadU16(text + size_t{u} * 2));
            if (terminate)
                text[chars] = 0;
        }
        // Set only after the last row, because the inner switch still reads the wide type. The
        // width stays, so a 20-byte wide cell becomes a 20-byte narrow one.
        col.type = narrowType;
    }
    return kOk;
}

uint32_t DatasetTruncate(Dataset *ds, uint32_t maxLength)
{
    if (!ds)
        return kInvalid;
    // Held in 64 bits so that L + 1 below does not wrap to 0 when maxLength is the largest 32-bit
    // value.
    const uint64_t L = maxLength;
    for (uint16_t c = 0; c < ds->columnsInUse; ++c) {
        const uint32_t type = ds->columns[c].type;
        const uint32_t w = ds->columns[c].width;
        bool handled = false;
        uint32_t rc = kOk;
        switch (type) {
        case CTYPE_CHR:
        case CTYPE_BIN:
            if (w > L) {
                // Asking for one more than the width forces the change to a prefixed type, as
                // DatasetWidenColumn leaves a column alone that is already long enough. A 10-byte
                // CTYPE_CHR cut to 4 first gets count 10, which the loop below lowers to 4.
                rc = DatasetWidenColumn(ds, c, uint64_t{w} + 1, 0);
                handled = true;
            }
            break;
        case CTYPE_WCHR:
            if (w / 2 > L) {
                rc = DatasetWidenColumn(ds, c, uint64_t{w / 2} + 1, 0);
                handled = true;
            }
            break;
        case CTYPE_VCHR:
            // One place in the cell belongs to the terminator. With w = 10, a maximum of 8 needs a
            // cut at byte 8, while 9 already fits and would change nothing.
            handled = L + 1 < w;
            break;
        case CTYPE_WVCHR:
            handled = L + 1 < w / 2;
            break;
        case CTYPE_LVCHR:
        case CTYPE_LVBIN:
        case CTYPE_VCHR1:
        case CTYPE_VCHR2:
        case CTYPE_VCHR4:
        case CTYPE_VBIN1:
        case CTYPE_VBIN2:
        case CTYPE_VBIN4:
        case CTYPE_WLVCHR:
        case CTYPE_WVCHR4:
            handled = true;
            break;
        default:
            break;
        }
        if (rc != kOk)
            return rc;
        if (!handled)
            continue;
        // Taken after the widening, which may have changed the type. The switch below therefore
        // goes by col.type and not by the type read earlier.
        Coldata &col = ds->columns[c];
        if (col.type == CTYPE_CHR || col.type == CTYPE_BIN || col.type == CTYPE_WCHR)
            return kInvalid;
        for (uint32_t r = 0; r < ds->rowsInUse; ++r) {
            if (!IndHasValue(col.indicators[r]))
                continue;
            uint8_t *cell = DatasetCell(col, r);
            switch (col.type) {
            case CTYPE_LVCHR:
            case CTYPE_LVBIN:
            case CTYPE_WLVCHR:
            case CTYPE_VCHR4:
            case CTYPE_VBIN4:
            case CTYPE_WVCHR4:
                // Shortening lowers the count only. The bytes beyond it stay in the cell or block,
                // which keeps its size.
                if (ReadU32(cell) > L)
                    WriteU32(cell, maxLength);
                break;
            case CTYPE_VCHR1:
            case CTYPE_VBIN1:
                // The cast below cannot lose bits: a one-byte count above L means that L is under
                // 255.
                if (cell[0] > L)
                    cell[0] = static_cast<uint8_t>(maxLength);
                break;
            case CTYPE_VCHR2:
            case CTYPE_VBIN2:
                if (ReadU16(cell) > L)
                    WriteU16(cell, static_cast<uint16_t>(maxLength));
                break;
            case CTYPE_VCHR:
                // Written without looking at the present length. In a shorter value it falls
                // behind the existing terminator and does not alter the text.
                cell[maxLength] = 0;
                break;
            case CTYPE_WVCHR:
                WriteU16(cell + size_t{maxLength} * 2, 0);
                break;
            default:
                break;
            }
        }
    }
    return kOk;
}
