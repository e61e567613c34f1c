// The cache files: the stored form of every cell type, windows, appends and
// the reader's refusal of what a damaged file would make it store beyond a
// cell.
#include "../cache_helpers.h"

#include <cstdlib>
#include <string>

#include "scrs/cache/cache_file.h"
#include "shared/dataset_ops.h"

#include <unistd.h>

namespace {

using namespace cachetest;

constexpr uint32_t kPrecision = 7;

bool IsCounted(uint32_t type)
{
    return (type >= CTYPE_VCHR1 && type <= CTYPE_VBIN4) || type == CTYPE_WVCHR4;
}

uint32_t PrefixBytes(uint32_t type)
{
    switch (type) {
    case CTYPE_VCHR1:
    case CTYPE_VBIN1:
        return 1;
    case CTYPE_VCHR2:
    case CTYPE_VBIN2:
        return 2;
    default:
        return 4;
    }
}

// Puts a value made from `seed` into a cell: patterned bytes over the whole
// cell, a counted value of `n` units, or a long value of `n` units.
void FillCell(Coldata &column, uint32_t row, uint8_t seed, uint32_t n)
{
    uint8_t *cell = DatasetCell(column, row);
    column.indicators[row] = kIndValue;
    if (DatasetIsLongType(column.type)) {
        const size_t bytes = LongCellBytes(column.type, n);
        auto *block = static_cast<uint8_t *>(bytes ? std::malloc(bytes) : nullptr);
        for (size_t i = 0; i < bytes; ++i)
            block[i] = static_cast<uint8_t>(seed + i);
        LongCellSetLength(cell, n);
        LongCellSetBlock(cell, block);
    } else if (IsCounted(column.type)) {
        const uint32_t prefix = PrefixBytes(column.type);
        std::memcpy(cell, &n, prefix);  // little-endian: the low bytes
        const uint32_t bytes = column.type == CTYPE_WVCHR4 ? 2 * n : n;
        for (uint32_t i = 0; i < bytes; ++i)
            cell[prefix + i] = static_cast<uint8_t>(seed + i);
    } else {
        for (uint32_t i = 0; i < column.width; ++i)
            cell[i] = static_cast<uint8_t>(seed + 31 * i);
    }
}

TEST(CacheFile, EveryCellTypeRoundTrips)
{
    // Row 0 full values, row 1 NULL, row 2 short values (empty for the
    // counted and long types), row 3 a long value not fetched or an ignored
    // row: no value stored.
    OwnedDataset original;
    ASSERT_EQ(0u, DatasetInit(original.get(), kCtypeCount));
    for (uint16_t c = 0; c < kCtypeCount; ++c) {
        original->columns[c].type = c + 1;
        original->columns[c].width = DatasetElemSize(c + 1, kPrecision);
    }
    original->columnsInUse = kCtypeCount;
    ASSERT_EQ(0u, DatasetAllocRows(original.get(), 4));
    original->rowsInUse = 4;
    for (uint16_t c = 0; c < kCtypeCount; ++c) {
        Coldata &column = original->columns[c];
        FillCell(column, 0, static_cast<uint8_t>(0x80 + c), kPrecision);
        FillCell(column, 2, static_cast<uint8_t>(c), 0);
        column.indicators[3] = DatasetIsLongType(column.type) ? kIndLongPending : kIndRowIgnored;
    }
    // A terminated text keeps the bytes behind its terminator.
    std::memcpy(DatasetCell(original->columns[CTYPE_VCHR - 1], 0), "ab\0xyz", 6);

    File data = TempFile();
    File index = TempFile();
    ASSERT_TRUE(cf_Transfer(kCfWrite, data.get(), index.get(), original.get(), 0, 0));
    OwnedDataset back;
    ASSERT_TRUE(cf_Transfer(kCfRead, data.get(), index.get(), back.get(), 0, 0));

    ASSERT_EQ(kCtypeCount, back->columnsInUse);
    ASSERT_EQ(4u, back->rowsInUse);
    for (uint16_t c = 0; c < kCtypeCount; ++c) {
        SCOPED_TRACE("type " + std::to_string(c + 1));
        const Coldata &b = back->columns[c];
        EXPECT_EQ(original->columns[c].type, b.type);
        EXPECT_EQ(original->columns[c].width, b.width);
        for (uint32_t row = 0; row < 4; ++row)
            EXPECT_EQ(original->columns[c].indicators[row], b.indicators[row]) << "row " << row;
        if (DatasetIsLongType(b.type)) {
            EXPECT_EQ(nullptr, LongCellBlock(DatasetCell(b, 3)));
        }
    }
    for (uint32_t row : {0u, 2u}) {
        uint32_t equal = 0;
        ASSERT_EQ(0u, DatasetRowsEqual(original.get(), row, back.get(), row, &equal));
        EXPECT_EQ(1u, equal) << "row " << row;
    }
    // Read-back long values are terminated; an empty binary value has no block.
    const auto block = [&](uint32_t type, uint32_t row) {
        return static_cast<const uint8_t *>(LongCellBlock(DatasetCell(back->columns[type - 1], row)));
    };
    EXPECT_EQ(0, block(CTYPE_LVCHR, 0)[kPrecision]);
    EXPECT_EQ(0, block(CTYPE_WLVCHR, 0)[2 * kPrecision] | block(CTYPE_WLVCHR, 0)[2 * kPrecision + 1]);
    EXPECT_EQ(0, block(CTYPE_LVCHR, 2)[0]);
    EXPECT_EQ(nullptr, block(CTYPE_LVBIN, 2));
}

void Put32(std::vector<uint8_t> &out, uint32_t v)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&v);
    out.insert(out.end(), p, p + 4);
}

std::vector<uint8_t> Content(FILE *f)
{
    std::vector<uint8_t> out(static_cast<size_t>(FileSize(f)));
    std::rewind(f);
    EXPECT_EQ(out.size(), std::fread(out.data(), 1, out.size(), f));
    return out;
}

TEST(CacheFile, StoresNativeFourByteUnits)
{
    OwnedDataset ds;
    Shape(ds.get(), {{CTYPE_SSHORT, 2}, {CTYPE_VCHR1, 4}, {CTYPE_UTINY, 1}}, 2);
    const int16_t minus2 = -2;
    std::memcpy(DatasetCell(ds->columns[0], 0), &minus2, 2);
    ds->columns[0].indicators[0] = kIndValue;
    std::memcpy(DatasetCell(ds->columns[1], 0), "\x02" "ab", 3);
    ds->columns[1].indicators[0] = kIndValue;
    *DatasetCell(ds->columns[2], 1) = 0xF0;
    ds->columns[2].indicators[1] = kIndValue;

    File data = TempFile();
    File index = TempFile();
    ASSERT_TRUE(cf_Transfer(kCfWrite, data.get(), index.get(), ds.get(), 0, 0));

    std::vector<uint8_t> expected;
    for (uint32_t v : {3u, 2u, uint32_t{CTYPE_SSHORT}, 2u, uint32_t{CTYPE_VCHR1}, 4u, uint32_t{CTYPE_UTINY}, 1u})
        Put32(expected, v);
    const uint32_t row0 = static_cast<uint32_t>(expected.size());
    for (uint32_t v : {0u, 0xFFFFFFFEu, 0u, 2u})  // -2 sign-extended; "ab" counted
        Put32(expected, v);
    expected.push_back('a');
    expected.push_back('b');
    Put32(expected, 0xFFFFFFFFu);  // NULL: the indicator alone
    const uint32_t row1 = static_cast<uint32_t>(expected.size());
    for (uint32_t v : {0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 0xF0u})  // 0xF0 zero-extended
        Put32(expected, v);
    EXPECT_EQ(expected, Content(data.get()));

    // Index entries are 64-bit offsets.
    std::vector<uint8_t> offsets;
    for (uint32_t v : {row0, 0u, row1, 0u})
        Put32(offsets, v);
    EXPECT_EQ(offsets, Content(index.get()));
}

// Windows read one after another into the same dataset, which keeps its
// storage while it has room: each must hold byte for byte what a new
// dataset gets, whatever the window before left in the cells (longer
// values, values where this one has NULL), the rows behind it NULL.
TEST(CacheFile, AWindowReadIntoUsedStorageIsAFreshOne)
{
    constexpr uint32_t kRows = 40;
    OwnedDataset original;
    ASSERT_EQ(0u, DatasetInit(original.get(), kCtypeCount));
    uint16_t columns = 0;
    for (uint16_t c = 0; c < kCtypeCount; ++c) {
        if (DatasetIsLongType(c + 1))
            continue;
        original->columns[columns].type = c + 1;
        original->columns[columns].width = DatasetElemSize(c + 1, kPrecision);
        ++columns;
    }
    original->columnsInUse = columns;
    ASSERT_EQ(0u, DatasetAllocRows(original.get(), kRows));
    original->rowsInUse = kRows;
    for (uint16_t c = 0; c < columns; ++c)
        for (uint32_t row = 0; row < kRows; ++row) {
            if (row % 3 == 1)
                continue;  // NULL
            FillCell(original->columns[c], row, static_cast<uint8_t>(row * 7 + c + 1), row % 5 == 0 ? 0 : kPrecision);
            if (row % 3 == 2 && !IsCounted(original->columns[c].type))
                std::memset(DatasetCell(original->columns[c], row) + 1, 0, original->columns[c].width - 1);
        }
    File data = TempFile();
    File index = TempFile();
    ASSERT_TRUE(cf_Transfer(kCfWrite, data.get(), index.get(), original.get(), 0, 0));

    CacheScratch scratch;
    OwnedDataset reused;
    constexpr std::pair<uint32_t, uint32_t> kWindows[] = {{0, 30}, {2, 30}, {1, 5}, {10, 25}, {37, 10}, {0, 0},
                                                          {3, 1},  {4, 30}, {35, 30}};
    for (const auto &[first, maximum] : kWindows) {
        SCOPED_TRACE("window " + std::to_string(first) + "+" + std::to_string(maximum));
        OwnedDataset fresh;
        ASSERT_TRUE(cf_Transfer(kCfRead, data.get(), index.get(), fresh.get(), first, maximum));
        const uint32_t allocated = reused->rowsAllocated;
        ASSERT_TRUE(cf_Transfer(kCfRead, data.get(), index.get(), reused.get(), first, maximum, &scratch));
        ASSERT_EQ(fresh->rowsInUse, reused->rowsInUse);
        ASSERT_EQ(fresh->columnsInUse, reused->columnsInUse);
        // Storage with room is kept, as large as it was.
        if (allocated >= fresh->rowsInUse) {
            EXPECT_EQ(allocated, reused->rowsAllocated);
        }
        for (uint16_t c = 0; c < fresh->columnsInUse; ++c) {
            const Coldata &f = fresh->columns[c];
            const Coldata &r = reused->columns[c];
            ASSERT_EQ(f.type, r.type);
            ASSERT_EQ(f.width, r.width);
            EXPECT_EQ(0, std::memcmp(f.data, r.data, DatasetCellOffset(f.width, fresh->rowsInUse) + 1)) << "type " << f.type;
            for (uint32_t row = 0; row < reused->rowsAllocated; ++row)
                EXPECT_EQ(row < fresh->rowsInUse ? f.indicators[row] : uint16_t{kIndNull}, r.indicators[row])
                    << "type " << f.type << " row " << row;
        }
    }
    // Other columns than the stored ones: new storage.
    OwnedDataset other;
    Numbers(other.get(), 0, 50);
    ASSERT_TRUE(cf_Transfer(kCfRead, data.get(), index.get(), other.get(), 0, 10, &scratch));
    EXPECT_EQ(columns, other->columnsInUse);
    EXPECT_EQ(10u, other->rowsAllocated);
}

struct WindowCase {
    uint32_t first;
    uint32_t maximum;
    bool ok;
    int32_t from;
    int32_t count;
};

TEST(CacheFile, ReadsAWindowOfStoredRows)
{
    OwnedDataset ds;
    Numbers(ds.get(), 100, 10);
    File data = TempFile();
    File index = TempFile();
    ASSERT_TRUE(cf_Transfer(kCfWrite, data.get(), index.get(), ds.get(), 0, 0));

    constexpr WindowCase kCases[] = {
        {0, 0, true, 100, 10},  {3, 4, true, 103, 4}, {8, 5, true, 108, 2},
        {9, 1, true, 109, 1},   {10, 1, false, 0, 0}, {0xFFFFFFFF, 0, false, 0, 0},
    };
    for (const WindowCase &c : kCases) {
        SCOPED_TRACE("first " + std::to_string(c.first) + " maximum " + std::to_string(c.maximum));
        OwnedDataset window;
        Numbers(window.get(), 0, 3);  // replaced by the read
        EXPECT_EQ(c.ok, cf_Transfer(kCfRead, data.get(), index.get(), window.get(), c.first, c.maximum));
        EXPECT_EQ(Range(c.from, c.count), NumbersOf(window.get()));
        if (!c.ok) {
            EXPECT_EQ(0, window->columnsAllocated);
        }
    }
}

TEST(CacheFile, AppendsBlocksBehindTheStoredRows)
{
    File data = TempFile();
    File index = TempFile();
    {
        OwnedDataset first;
        Numbers(first.get(), 0, 5200);
        ASSERT_TRUE(cf_Transfer(kCfWrite, data.get(), index.get(), first.get(), 0, 0));
    }
    for (uint32_t from : {5200u, 5400u}) {
        OwnedDataset block;
        Numbers(block.get(), from, 200);
        ASSERT_TRUE(cf_Append(data.get(), index.get(), block.get()));
    }
    OwnedDataset empty;
    Numbers(empty.get(), 0, 0);
    EXPECT_TRUE(cf_Append(data.get(), index.get(), empty.get()));

    EXPECT_EQ(5600 * 8, FileSize(index.get()));
    OwnedDataset tail;
    ASSERT_TRUE(cf_Transfer(kCfRead, data.get(), index.get(), tail.get(), 5195, 0));
    EXPECT_EQ(Range(5195, 405), NumbersOf(tail.get()));

    // A block with other columns does not belong to these files.
    OwnedDataset other;
    Shape(other.get(), {{CTYPE_SLONG, 4}, {CTYPE_SLONG, 4}}, 1);
    EXPECT_FALSE(cf_Append(data.get(), index.get(), other.get()));
}

// Blocks appended one after another, with and without a scratch (whose
// records wait for a piece of some 64 KiB): once the counts are set, every
// row reads back, and the files hold what cf_Append would have written.
TEST(CacheFile, BlocksAppendedInARowReadBackOnceTheCountsAreSet)
{
    for (const bool withScratch : {false, true}) {
        SCOPED_TRACE(withScratch ? "with a scratch" : "without");
        CacheScratch scratch;
        CacheScratch *lent = withScratch ? &scratch : nullptr;
        File data = TempFile();
        File index = TempFile();
        OwnedDataset first;
        Numbers(first.get(), 0, 300);
        ASSERT_TRUE(cf_Transfer(kCfWrite, data.get(), index.get(), first.get(), 0, 0, lent));
        ASSERT_EQ(0, fseeko(data.get(), 0, SEEK_END));
        uint64_t end = static_cast<uint64_t>(ftello(data.get()));
        uint32_t rows = 300;
        for (const uint32_t n : {200u, 0u, 1u, 5000u, 7u}) {
            OwnedDataset block;
            Numbers(block.get(), rows, n);
            ASSERT_TRUE(cf_AppendBlock(data.get(), index.get(), block.get(), &end, lent));
            rows += n;
        }
        ASSERT_TRUE(cf_SetCounts(data.get(), index.get(), 1, rows, lent));
        EXPECT_EQ(static_cast<long>(end), FileSize(data.get()));
        EXPECT_EQ(long{rows} * 8, FileSize(index.get()));
        OwnedDataset all;
        ASSERT_TRUE(cf_Transfer(kCfRead, data.get(), index.get(), all.get(), 0, 0));
        EXPECT_EQ(Range(0, static_cast<int32_t>(rows)), NumbersOf(all.get()));
        // Appending goes on behind them as before.
        OwnedDataset more;
        Numbers(more.get(), rows, 3);
        ASSERT_TRUE(cf_Append(data.get(), index.get(), more.get()));
        ASSERT_TRUE(cf_Transfer(kCfRead, data.get(), index.get(), all.get(), rows - 2, 0));
        EXPECT_EQ(Range(static_cast<int32_t>(rows) - 2, 5), NumbersOf(all.get()));
    }
}

// Windows whose records span several pieces of the reader (some 64 KiB),
// starting and ending anywhere, also after rows were rewritten behind the
// others: every row reads back.
TEST(CacheFile, WindowsLargerThanAReadPieceReadWhole)
{
    constexpr uint32_t kRows = 30000;  // 8 bytes a record: 240,000 bytes
    File data = TempFile();
    File index = TempFile();
    {
        OwnedDataset all;
        Numbers(all.get(), 0, kRows);
        ASSERT_TRUE(cf_Transfer(kCfWrite, data.get(), index.get(), all.get(), 0, 0));
    }
    std::vector<int32_t> expected = Range(0, kRows);
    const auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        CacheScratch scratch;
        OwnedDataset window;
        for (const auto &[first, maximum] : {std::pair<uint32_t, uint32_t>{0, 0}, {8191, 8194}, {1, 29998},
                                             {12000, 5000}, {29990, 0}}) {
            SCOPED_TRACE("window " + std::to_string(first) + "+" + std::to_string(maximum));
            ASSERT_TRUE(cf_Transfer(kCfRead, data.get(), index.get(), window.get(), first, maximum, &scratch));
            const uint32_t n = maximum ? maximum : kRows - first;
            EXPECT_EQ(std::vector<int32_t>(expected.begin() + first, expected.begin() + first + n),
                      NumbersOf(window.get()));
        }
    };
    check("as written");
    for (const uint32_t row : {0u, 8192u, 8193u, 20000u, kRows - 1}) {
        OwnedDataset one;
        Numbers(one.get(), 1000000 + row, 1);
        ASSERT_TRUE(cf_Rewrite(data.get(), index.get(), one.get(), 0, row));
        expected[row] = static_cast<int32_t>(1000000 + row);
    }
    check("after rewrites");
}

// Rows of long values a few hundred kilobytes each: written in pieces and
// read back through the stream rather than as one block.
TEST(CacheFile, LongValuesOfManyKilobytesRoundTrip)
{
    constexpr uint32_t kRows = 4, kBytes = 400000;
    OwnedDataset ds;
    Shape(ds.get(), {{CTYPE_LVBIN, DatasetElemSize(CTYPE_LVBIN, 0)}}, kRows);
    for (uint32_t r = 0; r < kRows; ++r)
        FillCell(ds->columns[0], r, static_cast<uint8_t>(r), kBytes);
    File data = TempFile();
    File index = TempFile();
    ASSERT_TRUE(cf_Transfer(kCfWrite, data.get(), index.get(), ds.get(), 0, 0));
    OwnedDataset back;
    ASSERT_TRUE(cf_Transfer(kCfRead, data.get(), index.get(), back.get(), 1, 0));
    ASSERT_EQ(kRows - 1, back->rowsInUse);
    for (uint32_t r = 0; r + 1 < kRows; ++r) {
        const uint8_t *cell = DatasetCell(back->columns[0], r);
        ASSERT_EQ(kBytes, LongCellLength(cell));
        const auto *bytes = static_cast<const uint8_t *>(LongCellBlock(cell));
        EXPECT_EQ(static_cast<uint8_t>(r + 1), bytes[0]);
        EXPECT_EQ(static_cast<uint8_t>(r + 1 + kBytes - 1), bytes[kBytes - 1]);
    }
}

// Rows of text, wide text, binary and long values of many lengths in wide
// cells: a row's record is as long as its values, whatever the cells'
// widths; any window of rows reads back byte for byte, also after rows were
// rewritten to longer and shorter values.
class VariableRows {
public:
    // Lengths of one row's values (characters for the wide text); -1 NULL.
    struct RowLengths {
        int text;
        int wide;
        int bin;
        int lng;
    };
    static constexpr uint32_t kTextWidth = 8001;  // a varchar(2000) in UTF-8
    static constexpr uint32_t kWideWidth = 4002;
    static constexpr uint32_t kBinWidth = 16;
    static constexpr uint16_t kColumns = 5;
    static constexpr long kHeader = 8 + 8 * kColumns;

    // A dataset of the rows, row i's number i.
    static void Make(Dataset *ds, const std::vector<RowLengths> &rows, uint32_t firstNumber)
    {
        Shape(ds,
              {{CTYPE_SLONG, 4},
               {CTYPE_VCHR, kTextWidth},
               {CTYPE_WVCHR, kWideWidth},
               {CTYPE_BIN, kBinWidth},
               {CTYPE_LVBIN, kLongCellWidth}},
              static_cast<uint32_t>(rows.size()));
        for (uint32_t i = 0; i < rows.size(); ++i) {
            const RowLengths &lengths = rows[i];
            const auto seed = static_cast<uint8_t>(firstNumber + i);
            const int32_t number = static_cast<int32_t>(firstNumber + i);
            std::memcpy(DatasetCell(ds->columns[0], i), &number, 4);
            ds->columns[0].indicators[i] = kIndValue;
            Text(ds->columns[1], i, lengths.text, 1, seed);
            Text(ds->columns[2], i, lengths.wide, 2, seed);
            Text(ds->columns[3], i, lengths.bin, 1, seed);
            if (lengths.lng >= 0)
                FillCell(ds->columns[4], i, seed, static_cast<uint32_t>(lengths.lng));
        }
    }

    // The bytes of a row's record: an indicator per cell, the number, and
    // each value present with its length.
    static long RecordBytes(const RowLengths &lengths)
    {
        long bytes = 4 * kColumns + 4;
        for (int n : {lengths.text, 2 * lengths.wide, lengths.bin, lengths.lng})
            bytes += n >= 0 ? 4 + n : 0;
        return bytes;
    }

    // Rows 0 .. of `read` against rows first .. of `expected`, byte by byte.
    static void ExpectRows(const Dataset *expected, uint32_t first, const Dataset *read)
    {
        for (uint32_t i = 0; i < read->rowsInUse; ++i) {
            for (uint16_t c = 0; c < kColumns; ++c) {
                const Coldata &e = expected->columns[c];
                const Coldata &r = read->columns[c];
                SCOPED_TRACE("row " + std::to_string(first + i) + " column " + std::to_string(c));
                ASSERT_EQ(e.indicators[first + i], r.indicators[i]);
                if (e.indicators[first + i] != kIndValue)
                    continue;
                const uint8_t *ec = DatasetCell(e, first + i);
                const uint8_t *rc = DatasetCell(r, i);
                if (DatasetIsLongType(e.type)) {
                    ASSERT_EQ(LongCellLength(ec), LongCellLength(rc));
                    const size_t n = LongCellLength(ec);
                    EXPECT_TRUE(n == 0 || std::memcmp(LongCellBlock(ec), LongCellBlock(rc), n) == 0);
                } else {
                    EXPECT_EQ(0, std::memcmp(ec, rc, e.width));
                }
            }
        }
    }

private:
    // n units of `unit` bytes, none of them zero, at the start of the cell.
    static void Text(Coldata &column, uint32_t row, int n, int unit, uint8_t seed)
    {
        if (n < 0)
            return;
        uint8_t *cell = DatasetCell(column, row);
        for (int i = 0; i < n * unit; ++i)
            cell[i] = static_cast<uint8_t>('A' + (seed + i) % 26);
        column.indicators[row] = kIndValue;
    }
};

TEST(CacheFile, RecordsAsLongAsTheirValuesReadAndRewrittenAtRandom)
{
    using RowLengths = VariableRows::RowLengths;
    const std::vector<RowLengths> kShapes = {
        {0, 0, 0, 0},            {10, 5, 4, 0},         {8000, 2000, 16, 100},  {-1, -1, -1, -1},
        {1, 1, 1, 1500000},      {200, 50, 8, 10},      {-1, 3, -1, 2},          {7999, 1999, 15, -1},
    };
    constexpr uint32_t kRows = 40, kFirstBlock = 25;
    std::vector<RowLengths> rows;
    for (uint32_t i = 0; i < kRows; ++i)
        rows.push_back(kShapes[(i * 5) % kShapes.size()]);
    // The model every read is checked against; a text with bytes behind its
    // terminator keeps them.
    OwnedDataset model;
    VariableRows::Make(model.get(), rows, 0);
    std::memcpy(DatasetCell(model->columns[1], 1), "ab\0xyz", 6);

    File data = TempFile();
    File index = TempFile();
    {
        OwnedDataset block;
        VariableRows::Make(block.get(), {rows.begin(), rows.begin() + kFirstBlock}, 0);
        std::memcpy(DatasetCell(block->columns[1], 1), "ab\0xyz", 6);
        ASSERT_TRUE(cf_Transfer(kCfWrite, data.get(), index.get(), block.get(), 0, 0));
        OwnedDataset rest;
        VariableRows::Make(rest.get(), {rows.begin() + kFirstBlock, rows.end()}, kFirstBlock);
        ASSERT_TRUE(cf_Append(data.get(), index.get(), rest.get()));
    }
    long expected = VariableRows::kHeader;
    for (uint32_t i = 0; i < kRows; ++i)
        expected += VariableRows::RecordBytes(rows[i]);
    EXPECT_EQ(expected, FileSize(data.get()));
    EXPECT_EQ(long{kRows} * 8, FileSize(index.get()));

    // Windows in no order: whole, single rows, across the two blocks, the
    // last rows, and spans over the long value read through the stream.
    constexpr std::pair<uint32_t, uint32_t> kWindows[] = {{17, 3}, {0, 0}, {39, 1}, {1, 1}, {22, 6},
                                                          {0, 2},  {4, 1}, {30, 0}, {5, 30}, {12, 1}};
    const auto readAll = [&](const char *when) {
        SCOPED_TRACE(when);
        for (const auto &[first, maximum] : kWindows) {
            SCOPED_TRACE("window " + std::to_string(first) + "+" + std::to_string(maximum));
            OwnedDataset window;
            ASSERT_TRUE(cf_Transfer(kCfRead, data.get(), index.get(), window.get(), first, maximum));
            ASSERT_EQ(maximum ? std::min(maximum, kRows - first) : kRows - first, window->rowsInUse);
            VariableRows::ExpectRows(model.get(), first, window.get());
        }
    };
    readAll("as written");

    // Rewrites to longer and shorter values, NULLs, a row twice, the first
    // and the last row and the row behind a window.
    const struct {
        uint32_t row;
        RowLengths lengths;
    } kRewrites[] = {
        {1, {8000, 2000, 16, 200000}}, {2, {3, 1, 1, 0}},    {0, {-1, -1, -1, -1}}, {39, {5000, 7, 2, 1200000}},
        {1, {2, -1, 0, 1}},            {28, {4000, 0, 16, 9}}, {4, {1, 1, 1, 1}},
    };
    for (const auto &[row, lengths] : kRewrites) {
        SCOPED_TRACE("rewrite of row " + std::to_string(row));
        OwnedDataset one;
        VariableRows::Make(one.get(), {lengths}, row);
        ASSERT_TRUE(cf_Rewrite(data.get(), index.get(), one.get(), 0, row));
        ASSERT_EQ(0u, DatasetCopyRow(model.get(), one.get(), row, 0, 0));
        readAll("after the rewrite");
    }
    EXPECT_EQ(long{kRows} * 8, FileSize(index.get()));
    OwnedDataset all;
    ASSERT_TRUE(cf_Transfer(kCfRead, data.get(), index.get(), all.get(), 0, 0));
    EXPECT_EQ(kRows, all->rowsInUse);

    // Only a stored row, from a dataset of the files' columns.
    OwnedDataset one;
    VariableRows::Make(one.get(), {kShapes[1]}, 0);
    EXPECT_FALSE(cf_Rewrite(data.get(), index.get(), one.get(), 0, kRows));
    EXPECT_FALSE(cf_Rewrite(data.get(), index.get(), one.get(), 1, 0));
    OwnedDataset other;
    Numbers(other.get(), 0, 1);
    EXPECT_FALSE(cf_Rewrite(data.get(), index.get(), other.get(), 0, 0));
}

void Patch32(FILE *f, long offset, uint32_t value)
{
    ASSERT_EQ(0, std::fseek(f, offset, SEEK_SET));
    ASSERT_EQ(1u, std::fwrite(&value, sizeof value, 1, f));
    ASSERT_EQ(0, std::fflush(f));
}

// Offsets in a one-column file.
constexpr long kWidthAt = 12;
constexpr long kRow0At = 16;
constexpr long kLengthAt = kRow0At + 4;

TEST(CacheFile, RefusesAStoredLengthLongerThanItsCell)
{
    // The counted types, and the fixed-width ones stored as their bytes up
    // to the last non-zero one.
    constexpr uint32_t kTypes[] = {CTYPE_VCHR1, CTYPE_VCHR2, CTYPE_VCHR4, CTYPE_VBIN1, CTYPE_VBIN2, CTYPE_VBIN4,
                                   CTYPE_WVCHR4, CTYPE_CHR, CTYPE_BIN, CTYPE_VCHR, CTYPE_WCHR, CTYPE_WVCHR};
    for (uint32_t type : kTypes) {
        const uint32_t width = DatasetElemSize(type, 4);
        const uint32_t unitsInCell =
            IsCounted(type) ? (width - PrefixBytes(type)) / (type == CTYPE_WVCHR4 ? 2 : 1) : width;
        for (uint32_t stored : {unitsInCell + 1, 0xFFu, 0xFFFFFFFFu}) {
            SCOPED_TRACE("type " + std::to_string(type) + " length " + std::to_string(stored));
            OwnedDataset ds;
            Shape(ds.get(), {{type, width}}, 1);
            FillCell(ds->columns[0], 0, 0x41, 4);
            File data = TempFile();
            File index = TempFile();
            ASSERT_TRUE(cf_Transfer(kCfWrite, data.get(), index.get(), ds.get(), 0, 0));
            // Room behind the record, so that only the cell's size can refuse it.
            std::vector<uint8_t> pad(1024, 0x5A);
            ASSERT_EQ(0, std::fseek(data.get(), 0, SEEK_END));
            ASSERT_EQ(pad.size(), std::fwrite(pad.data(), 1, pad.size(), data.get()));
            Patch32(data.get(), kLengthAt, stored);

            OwnedDataset back;
            EXPECT_FALSE(cf_Transfer(kCfRead, data.get(), index.get(), back.get(), 0, 0));
            EXPECT_EQ(0, back->columnsAllocated);
        }
    }
}

// Row records may lie anywhere a file reaches: a result beyond 4 GiB of
// records (here a hole of 5 GiB in a sparse file before the second block)
// is written and read back like any other.
TEST(CacheFile, RowsBeyondFourGibibytes)
{
    File data = TempFile();
    File index = TempFile();
    {
        OwnedDataset first;
        Numbers(first.get(), 0, 100);
        ASSERT_TRUE(cf_Transfer(kCfWrite, data.get(), index.get(), first.get(), 0, 0));
    }
    ASSERT_EQ(0, std::fflush(data.get()));
    ASSERT_EQ(0, ftruncate(fileno(data.get()), (off_t{5} << 30) + FileSize(data.get())));
    {
        OwnedDataset behind;
        Numbers(behind.get(), 100, 100);
        ASSERT_TRUE(cf_Append(data.get(), index.get(), behind.get()));
    }
    OwnedDataset across;
    ASSERT_TRUE(cf_Transfer(kCfRead, data.get(), index.get(), across.get(), 150, 20));
    EXPECT_EQ(Range(150, 20), NumbersOf(across.get()));
    // The first block's last rows, whose records end where the hole begins.
    ASSERT_TRUE(cf_Transfer(kCfRead, data.get(), index.get(), across.get(), 95, 5));
    EXPECT_EQ(Range(95, 5), NumbersOf(across.get()));
}

TEST(CacheFile, RefusesDamagedOffsetsWidthsAndLongLengths)
{
    struct Damage {
        const char *what;
        uint32_t type;
        bool index;  // the patch goes to the index file
        long at;
        uint32_t value;
    };
    constexpr Damage kDamages[] = {
        {"offset 2 GiB past the end of the file", CTYPE_SLONG, true, 0, 0x80000000u},
        {"offset 4 GiB past the end of the file", CTYPE_SLONG, true, 0, 0xFFFFFFFFu},
        {"offset beyond 4 GiB", CTYPE_SLONG, true, 4, 1},
        {"offset inside the header", CTYPE_SLONG, true, 0, 4},
        {"offset past the end of the file", CTYPE_SLONG, true, 0, 4096},
        {"cell narrower than its type", CTYPE_DOUBLE, false, kWidthAt, 2},
        {"counted cell without room for its prefix", CTYPE_VCHR4, false, kWidthAt, 1},
        {"unknown type code", kCtypeCount + 1, false, kWidthAt - 4, kCtypeCount + 1},
        {"long value longer than the file", CTYPE_LVBIN, false, kLengthAt, 0x7FFFFFFF},
        {"long value past 4 GiB", CTYPE_WLVCHR, false, kLengthAt, 0xFFFFFFFF},
    };
    for (const Damage &d : kDamages) {
        SCOPED_TRACE(d.what);
        OwnedDataset ds;
        const uint32_t type = d.type > kCtypeCount ? CTYPE_SLONG : d.type;
        Shape(ds.get(), {{type, DatasetElemSize(type, 8)}}, 1);
        FillCell(ds->columns[0], 0, 0x30, 8);
        File data = TempFile();
        File index = TempFile();
        ASSERT_TRUE(cf_Transfer(kCfWrite, data.get(), index.get(), ds.get(), 0, 0));
        OwnedDataset back;
        ASSERT_TRUE(cf_Transfer(kCfRead, data.get(), index.get(), back.get(), 0, 0));
        Patch32(d.index ? index.get() : data.get(), d.at, d.value);
        EXPECT_FALSE(cf_Transfer(kCfRead, data.get(), index.get(), back.get(), 0, 0));
        EXPECT_EQ(0, back->columnsAllocated);
    }
}

TEST(CacheFile, PrimitivesWidenAndKeepTheLowBits)
{
    File f = TempFile();
    CacheStream out{kCfWrite, f.get()};
    int16_t s = -300;
    uint16_t us = 0xFFFE;
    int8_t c = -1;
    uint8_t uc = 0x80;
    ASSERT_TRUE(cf_Short(&out, &s) && cf_UShort(&out, &us) && cf_Char(&out, &c) && cf_UChar(&out, &uc));
    EXPECT_TRUE(cf_Bytes(&out, nullptr, 0));
    CacheStream neither{7, f.get()};
    uint32_t word = 1;
    EXPECT_FALSE(cf_Long(&neither, &word));
    EXPECT_EQ(16, FileSize(f.get()));

    std::rewind(f.get());
    uint32_t units[4];
    ASSERT_EQ(4u, std::fread(units, 4, 4, f.get()));
    EXPECT_EQ(0xFFFFFED4u, units[0]);
    EXPECT_EQ(0x0000FFFEu, units[1]);
    EXPECT_EQ(0xFFFFFFFFu, units[2]);
    EXPECT_EQ(0x00000080u, units[3]);

    // Reading keeps the low bits of each unit, and stores no more than the
    // value's own size.
    std::rewind(f.get());
    CacheStream in{kCfRead, f.get()};
    uint8_t guard[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    ASSERT_TRUE(cf_Short(&in, guard));
    EXPECT_EQ(0xD4, guard[0]);
    EXPECT_EQ(0xFE, guard[1]);
    EXPECT_EQ(0xAA, guard[2]);
    ASSERT_TRUE(cf_UShort(&in, &us));
    EXPECT_EQ(0xFFFE, us);
    ASSERT_TRUE(cf_Char(&in, &c));
    EXPECT_EQ(-1, c);
    ASSERT_TRUE(cf_UChar(&in, &uc));
    EXPECT_EQ(0x80, uc);
    EXPECT_FALSE(cf_Long(&in, &units[0]));  // end of file
}

}  // namespace
