// Cache files: transfers between datasets and the data and index files.

#include "scrs/cache/cache_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

inline constexpr uint32_t kUnit = 4;
// An index entry: the 64-bit offset of a row record.
inline constexpr uint32_t kIndexEntry = 8;
// Bytes of records written at a time, and at most read at once.
inline constexpr size_t kPiece = 1 << 16;

bool ioAny(CacheStream *s, void *bytes, size_t n)
{
    if (n == 0)
        return true;
    if (!s || !bytes)
        return false;
    if (s->sink) {
        if (s->direction != kCfWrite)
            return false;
        const auto *from = static_cast<const uint8_t *>(bytes);
        s->sink->insert(s->sink->end(), from, from + n);
        return true;
    }
    if (s->mem) {
        if (s->direction != kCfRead || n > s->memLeft)
            return false;
        std::memcpy(bytes, s->mem, n);
        s->mem += n;
        s->memLeft -= n;
        return true;
    }
    if (!s->file)
        return false;
    // A cache file belongs to one cursor, used by one call at a time: the
    // stream's lock would only cost (a value is a few small transfers).
    if (s->direction == kCfWrite)
        return fwrite_unlocked(bytes, 1, n, s->file) == n;
    if (s->direction == kCfRead)
        return fread_unlocked(bytes, 1, n, s->file) == n;
    return false;
}

// n bytes to or from the stream.  A read from memory, the reading of every
// window, is done here inline (a value is a few small transfers).
inline bool io(CacheStream *s, void *bytes, size_t n)
{
    if (s && s->mem && !s->sink && s->direction == kCfRead && bytes && n <= s->memLeft) {
        std::memcpy(bytes, s->mem, n);
        s->mem += n;
        s->memLeft -= n;
        return true;
    }
    return ioAny(s, bytes, n);
}

// A value of type Mem kept in the file as one 4-byte unit of type Unit: the
// conversion to Unit widens (sign- or zero-extending by Mem's signedness),
// the one back keeps the low bits.
template <class Mem, class Unit>
bool unit(CacheStream *s, void *value)
{
    static_assert(sizeof(Unit) == kUnit);
    Mem m;
    Unit u;
    if (!s || !value)
        return false;
    if (s->direction == kCfWrite) {
        std::memcpy(&m, value, sizeof m);
        u = static_cast<Unit>(m);
        return io(s, &u, sizeof u);
    }
    if (s->direction != kCfRead || !io(s, &u, sizeof u))
        return false;
    m = static_cast<Mem>(u);
    std::memcpy(value, &m, sizeof m);
    return true;
}

// Whether `bytes` more bytes can still be read from the stream: a length
// read from a damaged file must not make the reader allocate for data that
// is not there.
bool leftInFile(const CacheStream *s, uint64_t bytes)
{
    if (s->mem)
        return bytes <= s->memLeft;
    FILE *file = s->file;
    struct stat st{};
    const off_t at = ftello(file);
    if (at < 0 || fstat(fileno(file), &st) != 0 || st.st_size < at)
        return false;
    return bytes <= static_cast<uint64_t>(st.st_size - at);
}

// A length prefix of type Prefix (moved by Move) counting values of
// `unitSize` bytes, followed by that many units, in a cell of `width` bytes.
template <class Prefix, bool (*Move)(CacheStream *, void *), size_t unitSize>
bool counted(CacheStream *s, void *cell, uint32_t width)
{
    auto *bytes = static_cast<uint8_t *>(cell);
    if (width < sizeof(Prefix) || !Move(s, bytes))
        return false;
    Prefix n;
    std::memcpy(&n, bytes, sizeof n);
    const uint64_t size = uint64_t{n} * unitSize;
    if (size > width - sizeof(Prefix))
        return false;
    return cf_Bytes(s, bytes + sizeof(Prefix), size);
}

// A long cell's length and value; see cf_LongText.
bool longValue(CacheStream *s, void *cellp, uint32_t type)
{
    auto *cell = static_cast<uint8_t *>(cellp);
    if (!cf_Long(s, cell))
        return false;
    const size_t bytes = LongCellBytes(type, LongCellLength(cell));
    void *block = LongCellBlock(cell);
    if (s->direction == kCfRead) {
        std::free(block);
        LongCellSetBlock(cell, nullptr);
        if (!leftInFile(s, bytes))
            return false;
        const size_t terminator = type == CTYPE_LVBIN ? 0 : type == CTYPE_WLVCHR ? 2 : 1;
        block = nullptr;
        if (bytes + terminator > 0) {
            block = std::calloc(bytes + terminator, 1);
            if (!block)
                return false;
        }
        LongCellSetBlock(cell, block);
    } else if (bytes > 0 && !block) {
        return false;
    }
    return cf_Bytes(s, block, bytes);
}

// --- cells by type code ---------------------------------------------------------

using CellFn = bool (*)(CacheStream *, uint8_t *cell, uint32_t width);

bool noValue(CacheStream *, uint8_t *, uint32_t) { return true; }

// The bytes of a cell up to its last non-zero one.
uint32_t usedBytes(const uint8_t *cell, uint32_t width)
{
    uint32_t n = width;
    while (n % 8 != 0 && cell[n - 1] == 0)
        --n;
    for (uint64_t word = 0; n >= 8 && n % 8 == 0; n -= 8) {
        std::memcpy(&word, cell + n - 8, 8);
        if (word != 0)
            break;
    }
    while (n > 0 && cell[n - 1] == 0)
        --n;
    return n;
}

// A fixed-width cell (text, binary) as the count of its bytes up to the
// last non-zero one, then those bytes: a short value in a wide cell costs
// its own length, not the cell's, and reading clears the rest of the cell
// (unless the stream says it is clear already), so that the cell comes back
// byte for byte.
bool trimmedCell(CacheStream *s, uint8_t *cell, uint32_t width)
{
    uint32_t n = s->direction == kCfWrite ? usedBytes(cell, width) : 0;
    if (!cf_Long(s, &n) || n > width || !cf_Bytes(s, cell, n))
        return false;
    if (s->direction == kCfRead && !s->cellsClear)
        std::memset(cell + n, 0, width - n);
    return true;
}
template <bool (*F)(CacheStream *, void *)>
bool fixedCell(CacheStream *s, uint8_t *cell, uint32_t)
{
    return F(s, cell);
}
template <bool (*F)(CacheStream *, void *, uint32_t)>
bool countedCell(CacheStream *s, uint8_t *cell, uint32_t width)
{
    return F(s, cell, width);
}

constexpr std::array<CellFn, kCtypeCount + 1> kCellTransfers{{
    noValue,                      // 0
    trimmedCell,                  // CTYPE_CHR
    fixedCell<cf_UChar>,          // CTYPE_BIT
    fixedCell<cf_Char>,           // CTYPE_STINY
    fixedCell<cf_Short>,          // CTYPE_SSHORT
    fixedCell<cf_Long>,           // CTYPE_SLONG
    fixedCell<cf_UChar>,          // CTYPE_UTINY
    fixedCell<cf_UShort>,         // CTYPE_USHORT
    fixedCell<cf_Long>,           // CTYPE_ULONG
    fixedCell<cf_Float>,          // CTYPE_FLOAT
    fixedCell<cf_Double>,         // CTYPE_DOUBLE
    fixedCell<cf_Date>,           // CTYPE_DATE
    fixedCell<cf_Time>,           // CTYPE_TIME
    fixedCell<cf_Timestamp>,      // CTYPE_TIMESTAMP
    trimmedCell,                  // CTYPE_BIN
    fixedCell<cf_LongText>,       // CTYPE_LVCHR
    fixedCell<cf_LongBinary>,     // CTYPE_LVBIN
    trimmedCell,                  // CTYPE_VCHR
    countedCell<cf_Counted8>,     // CTYPE_VCHR1
    countedCell<cf_Counted16>,    // CTYPE_VCHR2
    countedCell<cf_Counted32>,    // CTYPE_VCHR4
    countedCell<cf_Counted8>,     // CTYPE_VBIN1
    countedCell<cf_Counted16>,    // CTYPE_VBIN2
    countedCell<cf_Counted32>,    // CTYPE_VBIN4
    trimmedCell,                  // CTYPE_WCHR
    trimmedCell,                  // CTYPE_WVCHR
    fixedCell<cf_LongWide>,       // CTYPE_WLVCHR
    countedCell<cf_CountedWide>,  // CTYPE_WVCHR4
    fixedCell<cf_Time2>,          // CTYPE_TIME2
}};

// A cell must be at least as wide as its type's fixed part, or a value of
// that type would be stored beyond it.
bool widthFits(uint32_t type, uint32_t width)
{
    return type == 0 || width >= DatasetElemSize(type, 0);
}

uint32_t headerBytes(uint32_t columns)
{
    return 2 * kUnit + 2 * kUnit * columns;
}

bool seek(FILE *file, int64_t offset, int whence)
{
    return fseeko(file, static_cast<off_t>(offset), whence) == 0;
}

}  // namespace

// --- primitives ---------------------------------------------------------------------

bool cf_Long(CacheStream *s, void *value) { return unit<uint32_t, uint32_t>(s, value); }
bool cf_UShort(CacheStream *s, void *value) { return unit<uint16_t, uint32_t>(s, value); }
bool cf_Short(CacheStream *s, void *value) { return unit<int16_t, int32_t>(s, value); }
bool cf_UChar(CacheStream *s, void *value) { return unit<uint8_t, uint32_t>(s, value); }
bool cf_Char(CacheStream *s, void *value) { return unit<int8_t, int32_t>(s, value); }
bool cf_Float(CacheStream *s, void *value) { return io(s, value, sizeof(float)); }
bool cf_Double(CacheStream *s, void *value) { return io(s, value, sizeof(double)); }
bool cf_Bytes(CacheStream *s, void *value, size_t n) { return io(s, value, n); }

bool cf_Counted8(CacheStream *s, void *cell, uint32_t width)
{
    return counted<uint8_t, cf_UChar, 1>(s, cell, width);
}

bool cf_Counted16(CacheStream *s, void *cell, uint32_t width)
{
    return counted<uint16_t, cf_UShort, 1>(s, cell, width);
}

bool cf_Counted32(CacheStream *s, void *cell, uint32_t width)
{
    return counted<uint32_t, cf_Long, 1>(s, cell, width);
}

bool cf_CountedWide(CacheStream *s, void *cell, uint32_t width)
{
    return counted<uint32_t, cf_Long, 2>(s, cell, width);
}

bool cf_LongText(CacheStream *s, void *cell) { return longValue(s, cell, CTYPE_LVCHR); }
bool cf_LongBinary(CacheStream *s, void *cell) { return longValue(s, cell, CTYPE_LVBIN); }
bool cf_LongWide(CacheStream *s, void *cell) { return longValue(s, cell, CTYPE_WLVCHR); }

// Dates and times are runs of 16-bit parts (the year signed); a timestamp
// adds its 32-bit fraction at byte 12.
bool cf_Date(CacheStream *s, void *value)
{
    auto *v = static_cast<uint8_t *>(value);
    return cf_Short(s, v) && cf_UShort(s, v + 2) && cf_UShort(s, v + 4);
}

bool cf_Time(CacheStream *s, void *value)
{
    auto *v = static_cast<uint8_t *>(value);
    return cf_UShort(s, v) && cf_UShort(s, v + 2) && cf_UShort(s, v + 4);
}

bool cf_Time2(CacheStream *s, void *value)
{
    auto *v = static_cast<uint8_t *>(value);
    return cf_Time(s, v) && cf_UShort(s, v + 6) && cf_Long(s, v + 8);
}

bool cf_Timestamp(CacheStream *s, void *value)
{
    auto *v = static_cast<uint8_t *>(value);
    return cf_Date(s, v) && cf_Time(s, v + 6) && cf_Long(s, v + 12);
}

// --- records -------------------------------------------------------------------------

namespace {

// Whether the column's cells can be transferred (a long column's width set).
bool cellsReady(Coldata *column)
{
    if (!column || column->type > kCtypeCount)
        return false;
    if (DatasetIsLongType(column->type))
        column->width = kLongCellWidth;
    return column->data && column->indicators && widthFits(column->type, column->width);
}

// One cell record of a column that cellsReady accepted.
bool cellRecord(CacheStream *s, Coldata *column, uint32_t row)
{
    if (!cf_Short(s, &column->indicators[row]))
        return false;
    if (column->indicators[row] != kIndValue)
        return true;
    return kCellTransfers[column->type](s, DatasetCell(*column, row), column->width);
}

bool columnsReady(Dataset *ds)
{
    for (uint16_t c = 0; c < ds->columnsInUse; ++c)
        if (!cellsReady(&ds->columns[c]))
            return false;
    return true;
}

// The cell records of one row of a dataset whose columns are ready.
bool rowRecord(CacheStream *s, Dataset *ds, uint32_t row)
{
    for (uint16_t c = 0; c < ds->columnsInUse; ++c)
        if (!cellRecord(s, &ds->columns[c], row))
            return false;
    return true;
}

}  // namespace

bool cf_Cell(CacheStream *s, Coldata *column, uint32_t row)
{
    if (!s || !cellsReady(column))
        return false;
    return cellRecord(s, column, row);
}

bool cf_ColumnDesc(CacheStream *s, Coldata *column, uint32_t rows)
{
    if (!s || !column)
        return false;
    if (s->direction == kCfWrite && DatasetIsLongType(column->type))
        column->width = kLongCellWidth;
    if (!cf_Long(s, &column->type) || !cf_Long(s, &column->width))
        return false;
    if (s->direction != kCfRead)
        return true;
    if (column->type > kCtypeCount)
        return false;
    if (DatasetIsLongType(column->type))
        column->width = kLongCellWidth;
    if (!widthFits(column->type, column->width))
        return false;
    return DatasetAllocColumn(column, rows) == 0;
}

namespace {

// Exactly n bytes of the file from `offset` on, past the stream's buffer
// (which every write flushes), without moving its position.
bool readAt(FILE *file, void *bytes, size_t n, int64_t offset)
{
    auto *at = static_cast<uint8_t *>(bytes);
    while (n > 0) {
        const ssize_t got = pread(fileno(file), at, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        n -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

int64_t fileSize(FILE *file)
{
    struct stat st{};
    return fstat(fileno(file), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Rows first .. first + count - 1 into rows 0 .. count - 1 of the dataset.
// Each row's record is where its index entry says.  Records never overlap,
// so a record that starts before the start of another (or before the end of
// the file) ends there too: the records of the rows that start between the
// lowest of their offsets and the offset of the row behind the last (the
// end of the file after the last row) come with a read per piece of some
// 64 KiB and are taken apart in memory, a window of a few thousand rows
// costing a few system calls instead of a buffer refill per seek and a
// library call per cell part, and no buffer as large as the window's
// records.  A row rewritten since, whose record lies elsewhere, is read on
// its own.
bool readRows(CacheStream *s, Dataset *ds, uint32_t first, uint32_t count, FILE *index)
{
    if (count > ds->rowsAllocated || !columnsReady(ds))
        return false;
    const int64_t indexed = fileSize(index) / kIndexEntry;
    const int64_t dataEnd = fileSize(s->file);
    const int64_t behind = int64_t{first} + count;
    if (int64_t{first} >= indexed || behind > indexed || dataEnd < 0)
        return false;
    // The rows' offsets, then that of the row behind the last if there is one.
    std::vector<uint64_t> ownOffsets;
    std::vector<uint64_t> &offsets = s->scratch ? s->scratch->offsets : ownOffsets;
    const size_t entries = count + (behind < indexed ? 1 : 0);
    if (offsets.size() < entries)
        offsets.resize(entries);
    if (!readAt(index, offsets.data(), entries * kIndexEntry, int64_t{first} * kIndexEntry))
        return false;
    // A row starts behind the column descriptions and inside the file.
    for (size_t i = 0; i < entries; ++i)
        if (offsets[i] < headerBytes(ds->columnsInUse) || offsets[i] > static_cast<uint64_t>(dataEnd))
            return false;
    if (count == 0)
        return true;
    const uint64_t low = *std::min_element(offsets.begin(), offsets.begin() + count);
    const uint64_t high = behind < indexed && offsets[count] > low ? offsets[count] : static_cast<uint64_t>(dataEnd);
    // The records between low and high come a piece of some 64 KiB at a
    // time.  A record ends where the next one starts, when that one starts
    // behind it, and at high at the latest: a row whose record may be
    // longer than a piece (long values) is read through the stream, a cell
    // at a time, so that a copy of it never sits in memory beside the
    // dataset.
    std::vector<uint8_t> ownBlock;
    std::vector<uint8_t> &block = s->scratch ? s->scratch->block : ownBlock;
    uint64_t pieceStart = 0;
    uint64_t pieceEnd = 0;  // nothing read yet
    for (uint32_t i = 0; i < count; ++i) {
        CacheStream record{kCfRead, s->file};
        record.cellsClear = s->cellsClear;
        const uint64_t at = offsets[i];
        const uint64_t next = i + 1 < count || behind < indexed ? offsets[i + 1] : high;
        const uint64_t bound = next > at && next <= high ? next : high;
        if (at >= low && at < high && bound - at <= kPiece) {
            if (at < pieceStart || bound > pieceEnd) {
                const uint64_t n = std::min<uint64_t>(kPiece, high - at);
                if (block.size() < n)
                    block.resize(static_cast<size_t>(n));
                if (!readAt(s->file, block.data(), static_cast<size_t>(n), static_cast<int64_t>(at)))
                    return false;
                pieceStart = at;
                pieceEnd = at + n;
            }
            record.mem = block.data() + (at - pieceStart);
            record.memLeft = static_cast<size_t>(pieceEnd - at);
        } else if (!seek(s->file, static_cast<int64_t>(at), SEEK_SET)) {
            return false;
        }
        if (!rowRecord(&record, ds, i))
            return false;
    }
    return true;
}

// Writes the records of the dataset's rows first .. first + count - 1 at
// data-file offset `at`, where the data file's position is, and their
// offsets into the index file from its current position on.  *end, when
// given, becomes the offset behind the last record.
bool appendRecords(CacheStream *s, Dataset *ds, uint32_t first, uint32_t count, FILE *index, int64_t at,
                   int64_t *end, bool keepTail = false)
{
    if (!columnsReady(ds))
        return false;
    // Records and index entries are put together in memory and written a
    // piece of about the stream buffer's size at a time: a position query
    // and a few library calls per row and cell would cost more than the
    // rows, a whole block in memory more than the dataset it comes from.
    std::vector<uint8_t> ownRecords;
    std::vector<uint64_t> ownOffsets;
    std::vector<uint8_t> &records = s->scratch ? s->scratch->records : ownRecords;
    std::vector<uint64_t> &offsets = s->scratch ? s->scratch->entries : ownOffsets;
    // A tail a block before left waiting goes first.
    if (!keepTail || !s->scratch) {
        records.clear();
        offsets.clear();
    }
    CacheStream pieces{kCfWrite, s->file, nullptr, 0, &records};
    CacheStream ix{kCfWrite, index};
    const auto writePiece = [&] {
        const bool ok = io(s, records.data(), records.size()) && io(&ix, offsets.data(), offsets.size() * kIndexEntry);
        records.clear();
        offsets.clear();
        return ok;
    };
    for (uint32_t i = 0; i < count; ++i) {
        offsets.push_back(static_cast<uint64_t>(at));
        const size_t before = records.size();
        if (!rowRecord(&pieces, ds, first + i))
            return false;
        at += static_cast<int64_t>(records.size() - before);
        if (records.size() >= kPiece && !writePiece())
            return false;
    }
    if (end)
        *end = at;
    return keepTail && s->scratch ? true : writePiece();
}

// Writes the records of the dataset's rows first .. first + count - 1
// behind everything in the data file and their offsets into the index file
// from its current position on.
bool writeRecords(CacheStream *s, Dataset *ds, uint32_t first, uint32_t count, FILE *index)
{
    if (!seek(s->file, 0, SEEK_END))
        return false;
    const off_t end = ftello(s->file);
    if (end < 0)
        return false;
    return appendRecords(s, ds, first, count, index, end, nullptr);
}

// The stored column count and row count.
bool storedCounts(FILE *data, uint32_t *columns, uint32_t *rows)
{
    CacheStream s{kCfRead, data};
    return seek(data, 0, SEEK_SET) && cf_Long(&s, columns) && cf_Long(&s, rows);
}

}  // namespace

bool cf_Rows(CacheStream *s, Dataset *ds, uint32_t first, uint32_t count, FILE *index,
             uint32_t stored)
{
    if (!s || !s->file || !ds || !index || ds->columnsInUse > ds->columnsAllocated)
        return false;
    if (s->direction == kCfRead)
        return !s->mem && readRows(s, ds, first, count, index);
    if (s->direction != kCfWrite)
        return false;
    if (s->mem || s->sink)
        return false;
    if (uint64_t{first} + count > ds->rowsInUse || uint64_t{stored} + count > UINT32_MAX)
        return false;
    if (!seek(index, 0, SEEK_END) || !writeRecords(s, ds, first, count, index))
        return false;

    uint32_t columns = ds->columnsInUse;
    uint32_t total = stored + count;
    // Flushing here makes a full disk fail this block rather than a later one.
    return seek(s->file, 0, SEEK_SET) && cf_Long(s, &columns) && cf_Long(s, &total) &&
           std::fflush(s->file) == 0 && std::fflush(index) == 0;
}

namespace {

// Whether the dataset can take `count` rows of the stored columns in the
// storage it has: the same columns, none of them long (a long cell owns a
// block of its own), and storage for that many rows.
bool storageFits(const Dataset &ds, const std::vector<Coldata> &layout, uint32_t count)
{
    if (!ds.columns || ds.columnsAllocated != layout.size() || ds.columnsInUse != layout.size() ||
        ds.rowsAllocated < count || count == 0)
        return false;
    for (size_t c = 0; c < layout.size(); ++c) {
        const Coldata &have = ds.columns[c];
        if (have.type != layout[c].type || have.width != layout[c].width || DatasetIsLongType(have.type) ||
            !have.data || !have.indicators)
            return false;
    }
    return true;
}

// Makes the dataset's storage what a new one for `count` rows would hold
// before the read: the rows' cells zero (and the byte behind the last, which
// a writer may use to terminate a full text), and every row NULL.
void clearStorage(Dataset *ds, uint32_t count)
{
    for (uint16_t c = 0; c < ds->columnsInUse; ++c) {
        Coldata &column = ds->columns[c];
        std::memset(column.data, 0, DatasetCellOffset(column.width, count) + 1);
        std::fill_n(column.indicators, ds->rowsAllocated, uint16_t{kIndNull});
    }
    ds->rowsInUse = count;
}

bool transfer(CacheStream &s, FILE *index, Dataset *ds, uint32_t first, uint32_t maximum)
{
    uint32_t columns = ds->columnsInUse;
    uint32_t rows = ds->rowsInUse;
    // A reader takes the header and the column descriptions with a read
    // each, past the stream's buffer, which they would otherwise refill for
    // a window of a few rows elsewhere in the file.
    std::vector<uint8_t> header(2 * kUnit);
    CacheStream head = s;
    if (s.direction == kCfRead) {
        if (!readAt(s.file, header.data(), header.size(), 0))
            return false;
        head.mem = header.data();
        head.memLeft = header.size();
    } else if (!seek(s.file, 0, SEEK_SET)) {
        return false;
    }
    if (!cf_Long(&head, &columns) || !cf_Long(&head, &rows))
        return false;
    if (columns == 0 || columns > UINT16_MAX || first >= rows)
        return false;
    uint32_t count = rows - first;
    if (maximum > 0)
        count = std::min(count, maximum);
    if (s.direction == kCfRead) {
        header.resize(headerBytes(columns) - 2 * kUnit);
        if (!readAt(s.file, header.data(), header.size(), 2 * kUnit))
            return false;
        head.mem = header.data();
        head.memLeft = header.size();
        // The stored descriptions first, checked, without storage: the
        // dataset's own may do.
        std::vector<Coldata> ownLayout;
        std::vector<Coldata> &layout = s.scratch ? s.scratch->layout : ownLayout;
        layout.assign(columns, Coldata{});
        for (uint32_t c = 0; c < columns; ++c)
            if (!cf_ColumnDesc(&head, &layout[c], 0))
                return false;
        if (storageFits(*ds, layout, count)) {
            clearStorage(ds, count);
        } else {
            DatasetFree(ds);
            if (DatasetInit(ds, static_cast<uint16_t>(columns)) != 0)
                return false;
            ds->columnsInUse = static_cast<uint16_t>(columns);
            ds->rowsInUse = count;
            ds->rowsAllocated = count;
            for (uint16_t c = 0; c < columns; ++c) {
                ds->columns[c].type = layout[c].type;
                ds->columns[c].width = layout[c].width;
                if (DatasetAllocColumn(&ds->columns[c], count) != 0)
                    return false;
            }
        }
    } else {
        if (ds->columnsInUse > ds->columnsAllocated)
            return false;
        for (uint16_t c = 0; c < columns; ++c)
            if (!cf_ColumnDesc(&head, &ds->columns[c], count))
                return false;
    }
    // The cells to be read are all zero.
    s.cellsClear = s.direction == kCfRead;
    return cf_Rows(&s, ds, first, count, index, 0);
}

}  // namespace

bool cf_Transfer(uint32_t direction, FILE *data, FILE *index, Dataset *ds, uint32_t first,
                 uint32_t maximum, CacheScratch *scratch)
{
    if (!data || !index || !ds || (direction != kCfWrite && direction != kCfRead))
        return false;
    CacheStream s{direction, data};
    s.scratch = scratch;
    const bool ok = transfer(s, index, ds, first, maximum);
    if (!ok && direction == kCfRead)
        DatasetFree(ds);
    return ok;
}

bool cf_Append(FILE *data, FILE *index, Dataset *ds, CacheScratch *scratch)
{
    if (!data || !index || !ds)
        return false;
    if (ds->rowsInUse == 0)
        return true;
    uint32_t columns = 0;
    uint32_t stored = 0;
    if (!storedCounts(data, &columns, &stored) || columns != ds->columnsInUse)
        return false;
    CacheStream s{kCfWrite, data};
    s.scratch = scratch;
    return cf_Rows(&s, ds, 0, ds->rowsInUse, index, stored);
}

bool cf_AppendBlock(FILE *data, FILE *index, Dataset *ds, uint64_t *end, CacheScratch *scratch)
{
    if (!data || !index || !ds || !end || ds->columnsInUse > ds->columnsAllocated || *end > INT64_MAX)
        return false;
    if (ds->rowsInUse == 0)
        return true;
    CacheStream s{kCfWrite, data};
    s.scratch = scratch;
    int64_t behind = 0;
    if (!appendRecords(&s, ds, 0, ds->rowsInUse, index, static_cast<int64_t>(*end), &behind, true))
        return false;
    *end = static_cast<uint64_t>(behind);
    return true;
}

bool cf_SetCounts(FILE *data, FILE *index, uint32_t columns, uint32_t rows, CacheScratch *scratch)
{
    if (!data || !index)
        return false;
    CacheStream s{kCfWrite, data};
    if (scratch) {
        // The records the appends left waiting.
        CacheStream ix{kCfWrite, index};
        const bool written = io(&s, scratch->records.data(), scratch->records.size()) &&
                             io(&ix, scratch->entries.data(), scratch->entries.size() * kIndexEntry);
        scratch->records.clear();
        scratch->entries.clear();
        if (!written)
            return false;
    }
    return seek(data, 0, SEEK_SET) && cf_Long(&s, &columns) && cf_Long(&s, &rows) && std::fflush(data) == 0 &&
           std::fflush(index) == 0;
}

bool cf_Rewrite(FILE *data, FILE *index, Dataset *ds, uint32_t row, uint32_t stored)
{
    if (!data || !index || !ds || row >= ds->rowsInUse || ds->columnsInUse > ds->columnsAllocated)
        return false;
    uint32_t columns = 0;
    uint32_t rows = 0;
    if (!storedCounts(data, &columns, &rows) || columns != ds->columnsInUse || stored >= rows ||
        int64_t{stored} >= fileSize(index) / kIndexEntry)
        return false;
    CacheStream s{kCfWrite, data};
    return seek(index, int64_t{stored} * kIndexEntry, SEEK_SET) && writeRecords(&s, ds, row, 1, index) &&
           std::fflush(data) == 0 && std::fflush(index) == 0;
}
