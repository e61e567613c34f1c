// Cache files: the on-disk form of a dataset cache.
//
// A result too long for memory lives in two files private to the process: a
// data file (a header, the column descriptions and one record per row) and
// an index file (the data-file offset of every row, 8 bytes each, so that a
// result may pass any size a file reaches), so that any row is reached with
// one index lookup and one seek.
//
// Data file:  column count C (4 bytes), row count N (4 bytes), then per
// column its type code and cell width (4 bytes each), then the row records.
// A row record is a cell record per column; a cell record is the 16-bit
// indicator sign-extended to 4 bytes, followed by the value only when the
// indicator is 0.  Values are stored in 4-byte units in native byte order
// (narrow integers widened, dates as one unit per part); fixed-width text
// and binary cells as the count of their bytes up to the last non-zero one
// and then those bytes (the zeros behind a short value in a wide cell are
// not stored; reading clears them again); counted and long values as their
// length and then exactly that many bytes.  So a record is as long as the
// row's values, not as the columns' declared widths.
//
// Records are only ever appended: the fill writes them in row order, and a
// row rewritten later (cf_Rewrite) gets a new record behind everything else,
// its index entry pointed at it, the old record left unused.  Records never
// overlap, so any row is found through its own index entry, whatever the
// length of the records before it.
//
// Every transfer goes through one family of routines that take a stream
// whose direction says whether memory is written to the file or the file is
// read into memory, so the writer and the reader cannot drift apart.
//
// The files are written only by this process, but the reader still checks
// what it is about to trust: a stored length is refused when the value would
// not fit its cell, a cell width when it is too narrow for its type, and a
// row offset outside the row records.  A value never lands beyond its cell.
//
// All routines return true on success and false on any failed seek, read,
// write, position query, allocation or check.
#pragma once

#include "shared/dataset.h"

#include <cstdint>
#include <cstdio>
#include <vector>

// Buffers a cache keeps for the transfers of its life, so that reading a
// window or writing a block of rows does not take them from the heap and
// give them back every time.  They only grow; what they hold matters only
// within one transfer.
struct CacheScratch {
    std::vector<uint8_t> block;     // records read with one system call
    std::vector<uint64_t> offsets;  // their index entries
    std::vector<uint8_t> records;   // records put together for one write
    std::vector<uint64_t> entries;  // their index entries
    std::vector<Coldata> layout;    // the stored column descriptions
};

enum : uint32_t {
    kCfWrite = 0,  // memory to file
    kCfRead = 1,   // file to memory
};

// The cursor of one transfer over the data file.  A reading stream may
// instead take its bytes from a block of the file already read into memory
// (`mem`, with `memLeft` bytes still to take), a writing stream append them
// to a block that goes to the file in one piece (`sink`).  A reading stream
// with `cellsClear` fills cells known to be all zero (freshly allocated or
// cleared), so the rest of a short text or binary value is not cleared
// again.  `scratch`, when given, lends the transfer its buffers.
struct CacheStream {
    uint32_t direction;
    FILE *file;
    const uint8_t *mem = nullptr;
    size_t memLeft = 0;
    std::vector<uint8_t> *sink = nullptr;
    bool cellsClear = false;
    CacheScratch *scratch = nullptr;
};

// --- primitives: (stream, pointer to the value in memory) ----------------------
// The value may sit at any address (cells are not aligned for their parts).

bool cf_Long(CacheStream *s, void *value);    // 32 bits as stored
bool cf_UShort(CacheStream *s, void *value);  // 16 bits, zero-extended to 4 bytes
bool cf_Short(CacheStream *s, void *value);   // 16 bits, sign-extended to 4 bytes
bool cf_UChar(CacheStream *s, void *value);   // 8 bits, zero-extended to 4 bytes
bool cf_Char(CacheStream *s, void *value);    // 8 bits, sign-extended to 4 bytes
bool cf_Float(CacheStream *s, void *value);
bool cf_Double(CacheStream *s, void *value);
// n bytes as stored; n = 0 succeeds without touching the file.
bool cf_Bytes(CacheStream *s, void *value, size_t n);

// A length prefix of 8, 16 or 32 bits (characters of UCS-2 for the wide one)
// followed by the value, in a cell of `width` bytes.  A length whose value
// would not fit the cell fails in either direction.
bool cf_Counted8(CacheStream *s, void *cell, uint32_t width);
bool cf_Counted16(CacheStream *s, void *cell, uint32_t width);
bool cf_Counted32(CacheStream *s, void *cell, uint32_t width);
bool cf_CountedWide(CacheStream *s, void *cell, uint32_t width);

// Long cells (shared/dataset.h): the length, then the value from or into the
// cell's block.  Reading gives the cell a block of its own (a block it had
// is freed): text length + 1 bytes with a NUL after the value, binary length
// bytes (none for 0), wide text (count + 1) * 2 bytes with a zero character
// after the value.
bool cf_LongText(CacheStream *s, void *cell);
bool cf_LongBinary(CacheStream *s, void *cell);
bool cf_LongWide(CacheStream *s, void *cell);

// Year through cf_Short, the other 16-bit parts through cf_UShort, the
// timestamp's fraction through cf_Long.
bool cf_Date(CacheStream *s, void *value);
bool cf_Time(CacheStream *s, void *value);
bool cf_Time2(CacheStream *s, void *value);
bool cf_Timestamp(CacheStream *s, void *value);

// --- records ---------------------------------------------------------------------

// One cell record of row `row` of the column.
bool cf_Cell(CacheStream *s, Coldata *column, uint32_t row);

// One column description (type code and width).  Reading checks both and
// gives the column storage for `rows` rows (cells NULL).
bool cf_ColumnDesc(CacheStream *s, Coldata *column, uint32_t rows);

// Reading: rows first .. first + count - 1 of the files into rows 0 ..
// count - 1 of the dataset.  Writing: the dataset's rows first .. first +
// count - 1 behind the rows already in the files, each with its index
// entry, then the header's counts again (the dataset's column count and
// count + stored).
bool cf_Rows(CacheStream *s, Dataset *ds, uint32_t first, uint32_t count, FILE *index,
             uint32_t stored);

// Writing (on empty files; first 0, maximum 0): the whole dataset.
// Reading: at most `maximum` rows (all when 0) from row `first` on into the
// dataset, left empty when the read fails.  A dataset that already has the
// stored columns (none of them long) and storage for as many rows keeps its
// storage: the rows read are cleared first and the rows behind them are
// NULL, so that it holds what a new one would, its rowsAllocated still the
// rows it has storage for.  Any other dataset is emptied and given storage
// for exactly the rows read.  A first row at or past the stored row count
// fails.  `scratch`, when given, lends the buffers.
bool cf_Transfer(uint32_t direction, FILE *data, FILE *index, Dataset *ds, uint32_t first,
                 uint32_t maximum, CacheScratch *scratch = nullptr);

// Appends the dataset's rows behind the stored ones; the dataset must have
// as many columns as the files (every block comes from the same statement).
bool cf_Append(FILE *data, FILE *index, Dataset *ds, CacheScratch *scratch = nullptr);

// For a writer that appends block after block behind a first one written
// with cf_Transfer, the data file's position at its end, *end (the end's
// offset, which moves behind the new records), and the index file's at its
// end: the dataset's records and their index entries, without a position
// query or a seek, the header's counts left for cf_SetCounts.  With a
// scratch the records and entries are written a piece of some 64 KiB at a
// time, the rest waiting in the scratch for the next block or cf_SetCounts
// (so nothing but these two may use the scratch in between); nothing is
// flushed: a failed write shows at this block, a later one or cf_SetCounts.
// The dataset must have as many columns as the files.
bool cf_AppendBlock(FILE *data, FILE *index, Dataset *ds, uint64_t *end, CacheScratch *scratch = nullptr);

// Writes what the appends left waiting in the scratch (when given), then
// the header's counts, and flushes both files: the end of the appends of
// cf_AppendBlock.  The data file's position is left behind the counts.
bool cf_SetCounts(FILE *data, FILE *index, uint32_t columns, uint32_t rows, CacheScratch *scratch = nullptr);

// Replaces stored row `stored` by row `row` of the dataset, which must have
// as many columns as the files.  The new record may be longer or shorter
// than the old one: it goes behind everything in the data file and the
// row's index entry is pointed at it.
bool cf_Rewrite(FILE *data, FILE *index, Dataset *ds, uint32_t row, uint32_t stored);
