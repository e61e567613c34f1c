// Datasets: creation, storage, release and the width rule.

#include "shared/dataset.h"

#include "shared/column_info.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kNoMemory = 16;

// How a cell type turns a precision n into a width: n * factor + prefix,
// rounded up to align.
struct CellShape {
    uint32_t factor;
    uint32_t prefix;
    uint32_t align;
};

// Indexed by type code; entry 0 is the shape of code 0 (one byte).
constexpr std::array<CellShape, kCtypeCount + 1> kCellShapes{{
    {0, 1, 1},   // 0
    {1, 0, 1},   // CTYPE_CHR
    {0, 1, 1},   // CTYPE_BIT
    {0, 1, 1},   // CTYPE_STINY
    {0, 2, 2},   // CTYPE_SSHORT
    {0, 4, 4},   // CTYPE_SLONG
    {0, 1, 1},   // CTYPE_UTINY
    {0, 2, 2},   // CTYPE_USHORT
    {0, 4, 4},   // CTYPE_ULONG
    {0, 4, 4},   // CTYPE_FLOAT
    {0, 8, 8},   // CTYPE_DOUBLE
    {0, 6, 2},   // CTYPE_DATE
    {0, 6, 2},   // CTYPE_TIME
    {0, 16, 4},  // CTYPE_TIMESTAMP
    {1, 0, 1},   // CTYPE_BIN
    {0, 16, 4},  // CTYPE_LVCHR
    {0, 16, 4},  // CTYPE_LVBIN
    {1, 1, 1},   // CTYPE_VCHR
    {1, 1, 1},   // CTYPE_VCHR1
    {1, 2, 2},   // CTYPE_VCHR2
    {1, 4, 4},   // CTYPE_VCHR4
    {1, 1, 1},   // CTYPE_VBIN1
    {1, 2, 2},   // CTYPE_VBIN2
    {1, 4, 4},   // CTYPE_VBIN4
    {2, 0, 2},   // CTYPE_WCHR
    {2, 2, 2},   // CTYPE_WVCHR
    {0, 16, 4},  // CTYPE_WLVCHR
    {2, 4, 4},   // CTYPE_WVCHR4
    {0, 12, 4},  // CTYPE_TIME2
}};

// Zeroed storage for count * size bytes.  glibc's calloc never takes a
// block from the thread's cache of small freed blocks, which malloc does:
// a small block (a statement's parameter record, its column array and
// cells, made and freed at every execute) is taken with malloc and cleared
// here.  A large one keeps calloc, whose fresh pages come zeroed.
void *ZeroedBlock(size_t count, size_t size)
{
    constexpr size_t kSmallBytes = 1024;
    if (count == 0 || size > kSmallBytes / count)
        return std::calloc(count, size);
    const size_t bytes = count * size;
    void *block = std::malloc(bytes);
    if (!block)
        return nullptr;
    // The compiler would make the pair a calloc again: it must not see the
    // block fresh from malloc at the clearing.
    asm volatile("" : "+r"(block));
    std::memset(block, 0, bytes);
    return block;
}

}  // namespace

uint32_t DatasetInit(Dataset *ds, uint16_t columns)
{
    ds->columns = nullptr;
    if (columns > 0) {
        ds->columns = static_cast<Coldata *>(ZeroedBlock(columns, sizeof(Coldata)));
        if (!ds->columns)
            return kNoMemory;
    }
    ds->columnsAllocated = columns;
    ds->rowsAllocated = 0;
    ds->columnsInUse = 0;
    ds->rowsInUse = 0;
    ds->cutOff = nullptr;
    return kOk;
}

uint32_t DatasetAllocColumn(Coldata *column, uint32_t rows)
{
    column->data = nullptr;
    column->indicators = nullptr;
    if (rows == 0)
        return kOk;
    // One spare byte past the last cell lets a writer terminate a full
    // fixed-width text in place.  The indicators follow in the same block,
    // aligned: one allocation a column, released with its cells.
    const size_t cells = DatasetCellOffset(column->width, rows) + 1;
    const size_t at = (cells + alignof(uint16_t) - 1) / alignof(uint16_t) * alignof(uint16_t);
    auto *data = static_cast<uint8_t *>(ZeroedBlock(at + sizeof(uint16_t) * size_t{rows}, 1));
    if (!data)
        return kNoMemory;
    auto *indicators = reinterpret_cast<uint16_t *>(data + at);
    for (uint32_t i = 0; i < rows; ++i)
        indicators[i] = kIndNull;
    column->data = data;
    column->indicators = indicators;
    return kOk;
}

uint32_t DatasetAllocRows(Dataset *ds, uint32_t rows)
{
    if (ds->columnsInUse > ds->columnsAllocated)
        return kNoMemory;
    if (rows > 0) {
        for (uint16_t c = 0; c < ds->columnsInUse; ++c) {
            if (DatasetAllocColumn(&ds->columns[c], rows) != kOk)
                return kNoMemory;
        }
    }
    ds->rowsAllocated = rows;
    return kOk;
}

void DatasetFreeColumn(Coldata *column, uint32_t rows)
{
    if (!column)
        return;
    if (column->data && DatasetIsLongType(column->type)) {
        for (uint32_t i = 0; i < rows; ++i)
            std::free(LongCellBlock(DatasetCell(*column, i)));
    }
    std::free(column->data);  // the indicators with it
    column->data = nullptr;
    column->indicators = nullptr;
}

void DatasetFree(Dataset *ds)
{
    if (!ds)
        return;
    if (ds->columns) {
        for (uint16_t c = 0; c < ds->columnsAllocated; ++c)
            DatasetFreeColumn(&ds->columns[c], ds->rowsAllocated);
        std::free(ds->columns);
    }
    ds->columns = nullptr;
    ds->columnsAllocated = 0;
    ds->columnsInUse = 0;
    ds->rowsAllocated = 0;
    ds->rowsInUse = 0;
    ds->cutOff = nullptr;
}

uint32_t DatasetElemSize(uint32_t type, uint32_t precision)
{
    const CellShape shape = type < kCellShapes.size() ? kCellShapes[type] : CellShape{1, 0, 1};
    const uint64_t width = uint64_t{precision} * shape.factor + shape.prefix;
    const uint64_t rounded = (width + shape.align - 1) / shape.align * shape.align;
    if (rounded > UINT32_MAX)
        return UINT32_MAX / shape.align * shape.align;
    return static_cast<uint32_t>(rounded);
}

uint32_t DatasetFromColumnInfo(const ColumnInfo *info, uint16_t count, uint32_t rows, Dataset *ds)
{
    if (DatasetInit(ds, count) != kOk)
        return kNoMemory;
    for (uint16_t c = 0; c < count; ++c) {
        ds->columns[c].type = info[c].datasetType;
        ds->columns[c].width = DatasetElemSize(info[c].datasetType, info[c].datasetLength);
    }
    ds->columnsInUse = count;
    return DatasetAllocRows(ds, rows);
}

bool DatasetRefill(Dataset *ds, const ColumnInfo *info, uint16_t count, uint32_t rows)
{
    if (!ds->columns || ds->columnsAllocated != count || rows == 0 || ds->rowsAllocated < rows)
        return false;
    for (uint16_t c = 0; c < count; ++c) {
        const Coldata &column = ds->columns[c];
        if (column.type != info[c].datasetType || DatasetIsLongType(column.type) || !column.data ||
            column.width != DatasetElemSize(info[c].datasetType, info[c].datasetLength))
            return false;
    }
    for (uint16_t c = 0; c < count; ++c)
        std::fill_n(ds->columns[c].indicators, rows, uint16_t{kIndNull});
    ds->columnsInUse = count;
    ds->rowsInUse = 0;
    return true;
}

DatasetPtr DatasetNewRecord()
{
    return DatasetPtr(static_cast<Dataset *>(ZeroedBlock(1, sizeof(Dataset))));
}
