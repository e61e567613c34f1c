// Datasets: the driver's row buffers.
//
// Every layer passes rows in this one form.  The agent fills a dataset when
// it fetches, the core builds one from the bound parameters before an
// execute and from the bound columns for SetPos and bulk operations, the
// cursor library keeps datasets in its rowsets, keysets and caches, and the
// conversion routines read single cells out of them.
//
// A dataset is an array of typed columns.  Each column keeps the cells of
// all its rows in one contiguous block of fixed-width cells, plus one 16-bit
// indicator per row: a cell is found with one multiplication and rows move
// with block copies.  Only the three long types keep their values outside
// the column, each cell owning a separately allocated block.
//
// Invariants: columnsInUse <= columnsAllocated and rowsInUse <= rowsAllocated;
// every column in use has storage for rowsAllocated rows (none when that is
// 0): a data block of rowsAllocated * width + 1 zero-filled bytes and
// rowsAllocated indicators, which live at the end of the data block (freeing
// `data` frees both; `indicators` is never freed on its own).  A long cell's block pointer is NULL or a block
// that belongs to that cell alone, whatever its indicator says.
//
// Sizes and offsets are computed in size_t, never in 32 bits: a row wider
// than 64 KiB, or a column block beyond 4 GiB, is addressed correctly.
//
// The records are plain structs because they cross the operation table:
// every layer allocates and frees them and their blocks with the C
// allocator.  The `Dataset` record itself belongs to its holder (it is often
// embedded in a larger object); the operations here own only what it points
// to.  Results are internal error codes: 0, 15 (S1000) for invalid
// arguments, 16 (S1001) when memory is exhausted.  A dataset belongs to one
// statement or cursor and is used under that connection's lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

struct ColumnInfo;

// Cell type codes.  The width of a cell follows from the code and a
// precision n (bytes for narrow text and byte strings, characters for wide
// text): see DatasetElemSize.
enum : uint32_t {
    CTYPE_CHR = 1,         // fixed-width narrow text, NUL-terminated when shorter
    CTYPE_BIT = 2,         // one unsigned byte, 0 or 1
    CTYPE_STINY = 3,       // int8
    CTYPE_SSHORT = 4,      // int16
    CTYPE_SLONG = 5,       // int32
    CTYPE_UTINY = 6,       // uint8
    CTYPE_USHORT = 7,      // uint16
    CTYPE_ULONG = 8,       // uint32
    CTYPE_FLOAT = 9,       // 4-byte float
    CTYPE_DOUBLE = 10,     // 8-byte float
    CTYPE_DATE = 11,       // year, month, day (16-bit each)
    CTYPE_TIME = 12,       // hour, minute, second (16-bit each)
    CTYPE_TIMESTAMP = 13,  // year .. second (16-bit each), fraction (uint32)
    CTYPE_BIN = 14,        // fixed-width byte string
    CTYPE_LVCHR = 15,      // long narrow text (long cell, length in bytes)
    CTYPE_LVBIN = 16,      // long byte string (long cell, length in bytes)
    CTYPE_VCHR = 17,       // narrow text, NUL-terminated
    CTYPE_VCHR1 = 18,      // narrow text after an 8-bit byte count
    CTYPE_VCHR2 = 19,      // narrow text after a 16-bit byte count
    CTYPE_VCHR4 = 20,      // narrow text after a 32-bit byte count
    CTYPE_VBIN1 = 21,      // bytes after an 8-bit count
    CTYPE_VBIN2 = 22,      // bytes after a 16-bit count
    CTYPE_VBIN4 = 23,      // bytes after a 32-bit count
    CTYPE_WCHR = 24,       // fixed-width UCS-2 text
    CTYPE_WVCHR = 25,      // UCS-2 text, NUL-terminated
    CTYPE_WLVCHR = 26,     // long UCS-2 text (long cell, length in characters)
    CTYPE_WVCHR4 = 27,     // UCS-2 text after a 32-bit character count
    CTYPE_TIME2 = 28,      // hour, minute, second (16-bit each), 2 bytes of padding, fraction
                           // (uint32): a time of day with its fractional seconds
};
inline constexpr uint32_t kCtypeCount = 28;

// Indicator values.  A cell holds a value when its indicator is below
// kIndNull, so the special marks count as present for copying and
// comparing.
enum : uint16_t {
    kIndValue = 0,
    kIndNull = 0xFFFF,         // preset on every row when a column gets storage
    kIndDataAtExec = 0xFFFE,   // value given at execution, passed down in parts
    kIndLongPending = 0xFFFD,  // long value not fetched yet, read in pieces later
    kIndRowIgnored = 0xFFFC,   // SetPos row marked SQL_ROW_IGNORE
    kIndColumnIgnored = 0xFFFB,  // SetPos cell whose length is SQL_COLUMN_IGNORE: the column keeps its value
    kIndValueError = 0xFFFA,     // a row whose value the data source could not deliver (22003) ...
    kIndDateError = 0xFFF9,      // ... or whose date it could not (after the year 9999: 22008)
    kIndDefault = 0xFFF8,        // a procedure's input parameter left out, for its own default
};

inline bool IndHasValue(uint16_t indicator) { return indicator < kIndNull; }

struct Coldata {
    uint32_t type;          // CTYPE code
    uint32_t width;         // bytes per cell
    uint16_t *indicators;   // one per allocated row
    uint8_t *data;          // cell of row i at i * width
};

struct Dataset {
    uint16_t columnsAllocated;  // entries of `columns`
    uint32_t rowsAllocated;     // rows every column in use has storage for
    uint16_t columnsInUse;      // columns that carry data
    uint32_t rowsInUse;         // rows that hold data, set by the filler
    Coldata *columns;           // NULL when columnsAllocated is 0
    // The filler's word that says the rows not yet read may no longer be
    // delivered (1: the cursor they came from was closed under them, by
    // another thread's call); read with DatasetCutOff.  NULL: never.
    uint32_t *cutOff = nullptr;
};

// Whether the filler has cut the rows of the block off.
inline bool DatasetCutOff(const Dataset *ds)
{
    return ds->cutOff && std::atomic_ref<uint32_t>(*ds->cutOff).load(std::memory_order_acquire) != 0;
}

// --- cells -------------------------------------------------------------------

// Byte offset of a row's cell in its column.
inline size_t DatasetCellOffset(uint32_t width, uint32_t row)
{
    return static_cast<size_t>(width) * row;
}

inline uint8_t *DatasetCell(const Coldata &column, uint32_t row)
{
    return column.data + DatasetCellOffset(column.width, row);
}

// Long cells (CTYPE_LVCHR, CTYPE_LVBIN, CTYPE_WLVCHR) are 16 bytes: a 32-bit
// length (bytes, or characters for CTYPE_WLVCHR) and, 8 bytes in, the block
// pointer.  A fresh cell is all zero: length 0, no block.
inline constexpr uint32_t kLongCellWidth = 16;
inline constexpr size_t kLongCellBlockOffset = 8;

inline bool DatasetIsLongType(uint32_t type)
{
    return type == CTYPE_LVCHR || type == CTYPE_LVBIN || type == CTYPE_WLVCHR;
}

// Bytes of a long cell's value: the length word, doubled for wide text.
inline size_t LongCellBytes(uint32_t type, uint32_t length)
{
    return type == CTYPE_WLVCHR ? static_cast<size_t>(length) * 2 : length;
}

inline uint32_t LongCellLength(const uint8_t *cell)
{
    uint32_t length;
    std::memcpy(&length, cell, sizeof length);
    return length;
}

inline void *LongCellBlock(const uint8_t *cell)
{
    void *block;
    std::memcpy(&block, cell + kLongCellBlockOffset, sizeof block);
    return block;
}

inline void LongCellSetLength(uint8_t *cell, uint32_t length)
{
    std::memcpy(cell, &length, sizeof length);
}

inline void LongCellSetBlock(uint8_t *cell, void *block)
{
    std::memcpy(cell + kLongCellBlockOffset, &block, sizeof block);
}

// --- basic operations --------------------------------------------------------

// A zeroed array of `columns` Coldata (none for 0); columnsAllocated =
// columns, the other counts 0.  The dataset must be empty: an earlier array
// is not freed.  16 when the array cannot be allocated.
uint32_t DatasetInit(Dataset *ds, uint16_t columns);

// Gives every column in use (whose type and width the caller has set)
// storage for `rows` rows, then rowsAllocated = rows; rowsInUse is not
// touched.  Meant for columns without storage.  16 on the first failure
// (columns already served keep their storage) and when more columns are in
// use than allocated.
uint32_t DatasetAllocRows(Dataset *ds, uint32_t rows);

// rows * width + 1 zeroed data bytes and `rows` indicators at kIndNull, in
// one block that `data` points to; 0 rows leaves both pointers NULL.  16
// (both pointers NULL) on failure.
uint32_t DatasetAllocColumn(Coldata *column, uint32_t rows);

// Frees the long blocks of the first `rows` cells (long types), then the
// column's block (cells and indicators).  Type and width stay.  NULL and columns without
// storage are fine.
void DatasetFreeColumn(Coldata *column, uint32_t rows);

// Frees every allocated column (not only those in use) and the column array;
// all counts become 0.  The record itself stays with its holder.
void DatasetFree(Dataset *ds);

// Cell width of a type for precision n: n * factor + prefix, rounded up to
// the type's alignment; code 0 gives 1, codes without an entry give n.  A
// width beyond 32 bits saturates at the largest aligned 32-bit width (no
// allocation for it can succeed) rather than wrapping to a small one.
uint32_t DatasetElemSize(uint32_t type, uint32_t precision);

// DatasetInit(ds, count), each column i from info[i]'s dataset type and
// length, columnsInUse = count, then DatasetAllocRows(ds, rows).
uint32_t DatasetFromColumnInfo(const ColumnInfo *info, uint16_t count, uint32_t rows, Dataset *ds);

// Readies a dataset that an earlier DatasetFromColumnInfo(info, count, ...)
// filled to take `rows` rows again without new storage: true when it has
// exactly those columns (types and widths), none long, and storage for at
// least `rows` rows; then columnsInUse = count, rowsInUse = 0 and the
// indicators of the first `rows` rows are kIndNull (cells keep their old
// bytes: every writer sets a cell in full, terminator included).  False
// leaves the dataset as it was.
bool DatasetRefill(Dataset *ds, const ColumnInfo *info, uint16_t count, uint32_t rows);

// Owner of a heap `Dataset` record and its contents.
struct DatasetRecordDeleter {
    void operator()(Dataset *ds) const
    {
        DatasetFree(ds);
        std::free(ds);
    }
};
using DatasetPtr = std::unique_ptr<Dataset, DatasetRecordDeleter>;

// A zeroed heap record (not initialised), or an empty pointer.
DatasetPtr DatasetNewRecord();
