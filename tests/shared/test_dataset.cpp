// Datasets: the width rule over every cell type, building from column
// descriptions, storage, indicators and release.

#include "records_fixture.h"

#include "shared/column_info.h"
#include "shared/dataset.h"
#include "shared/dataset_ops.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

using namespace records;

namespace {

// Width of each cell type at precision 5 and 10.
struct WidthCase {
    uint32_t type;
    uint32_t at5;
    uint32_t at10;
};

constexpr WidthCase kWidths[] = {
    {CTYPE_CHR, 5, 10},        {CTYPE_BIT, 1, 1},         {CTYPE_STINY, 1, 1},
    {CTYPE_SSHORT, 2, 2},      {CTYPE_SLONG, 4, 4},       {CTYPE_UTINY, 1, 1},
    {CTYPE_USHORT, 2, 2},      {CTYPE_ULONG, 4, 4},       {CTYPE_FLOAT, 4, 4},
    {CTYPE_DOUBLE, 8, 8},      {CTYPE_DATE, 6, 6},        {CTYPE_TIME, 6, 6},
    {CTYPE_TIMESTAMP, 16, 16}, {CTYPE_BIN, 5, 10},        {CTYPE_LVCHR, 16, 16},
    {CTYPE_LVBIN, 16, 16},     {CTYPE_VCHR, 6, 11},       {CTYPE_VCHR1, 6, 11},
    {CTYPE_VCHR2, 8, 12},      {CTYPE_VCHR4, 12, 16},     {CTYPE_VBIN1, 6, 11},
    {CTYPE_VBIN2, 8, 12},      {CTYPE_VBIN4, 12, 16},     {CTYPE_WCHR, 10, 20},
    {CTYPE_WVCHR, 12, 22},     {CTYPE_WLVCHR, 16, 16},    {CTYPE_WVCHR4, 16, 24},
    {CTYPE_TIME2, 12, 12},
};
static_assert(std::size(kWidths) == kCtypeCount);

TEST(Dataset, WidthOfEveryCellType)
{
    for (const WidthCase &c : kWidths) {
        EXPECT_EQ(DatasetElemSize(c.type, 5), c.at5) << "type " << c.type;
        EXPECT_EQ(DatasetElemSize(c.type, 10), c.at10) << "type " << c.type;
    }
    EXPECT_EQ(DatasetElemSize(CTYPE_VCHR2, 5), 8u);
    EXPECT_EQ(DatasetElemSize(CTYPE_WVCHR4, 3), 12u);
    EXPECT_EQ(DatasetElemSize(CTYPE_TIMESTAMP, 12345), 16u);
    EXPECT_EQ(DatasetElemSize(0, 7), 1u);
    EXPECT_EQ(DatasetElemSize(99, 7), 7u);
}

// A width that does not fit 32 bits must not wrap to a small one: a tiny
// cell would let every writer of the value run past it.
TEST(Dataset, HugePrecisionSaturatesInsteadOfWrapping)
{
    EXPECT_EQ(DatasetElemSize(CTYPE_WVCHR, UINT32_MAX), 0xFFFFFFFEu);
    EXPECT_EQ(DatasetElemSize(CTYPE_WVCHR4, 0x80000000u), 0xFFFFFFFCu);
    EXPECT_EQ(DatasetElemSize(CTYPE_VCHR4, UINT32_MAX), 0xFFFFFFFCu);
    EXPECT_EQ(DatasetElemSize(CTYPE_VCHR, UINT32_MAX), UINT32_MAX);
    EXPECT_EQ(DatasetElemSize(CTYPE_CHR, UINT32_MAX), UINT32_MAX);
}

// One column of each type, sized from its description: every cell of every
// row is writable up to its width, cells start zeroed and NULL.
TEST(Dataset, BuildsEveryTypeFromDescriptions)
{
    ColumnInfo *info = ColumnInfoAlloc(kCtypeCount);
    ASSERT_NE(info, nullptr);
    for (uint32_t i = 0; i < kCtypeCount; ++i) {
        info[i].datasetType = i + 1;
        info[i].datasetLength = 5;
    }
    Dataset ds{};
    ASSERT_EQ(DatasetFromColumnInfo(info, kCtypeCount, 3, &ds), 0u);
    ColumnInfoFree(info, kCtypeCount);

    EXPECT_EQ(ds.columnsAllocated, kCtypeCount);
    EXPECT_EQ(ds.columnsInUse, kCtypeCount);
    EXPECT_EQ(ds.rowsAllocated, 3u);
    EXPECT_EQ(ds.rowsInUse, 0u);
    for (uint32_t i = 0; i < kCtypeCount; ++i) {
        const Coldata &c = ds.columns[i];
        EXPECT_EQ(c.type, kWidths[i].type);
        EXPECT_EQ(c.width, kWidths[i].at5);
        for (uint32_t r = 0; r < 3; ++r)
            EXPECT_EQ(c.indicators[r], kIndNull);
        const std::string zeros(size_t{c.width} * 3 + 1, '\0');
        EXPECT_EQ(std::memcmp(c.data, zeros.data(), zeros.size()), 0) << "type " << c.type;
        // The last cell and the spare byte after it are inside the block
        // (long cells keep their NULL block pointers).
        std::memset(DatasetCell(c, 2), DatasetIsLongType(c.type) ? 0 : 'x', c.width + 1);
    }
    DatasetFree(&ds);
    EXPECT_EQ(ds.columns, nullptr);
    EXPECT_EQ(ds.columnsAllocated + ds.columnsInUse + ds.rowsAllocated + ds.rowsInUse, 0u);
}

// Rows wider than 64 KiB and blocks beyond 4 GiB are addressed in size_t.
TEST(Dataset, WideRowsAndLargeOffsets)
{
    ColumnInfo info[2]{};
    info[0].datasetType = CTYPE_VCHR;
    info[0].datasetLength = 100000;
    info[1].datasetType = CTYPE_BIN;
    info[1].datasetLength = 70000;
    Dataset ds{};
    ASSERT_EQ(DatasetFromColumnInfo(info, 2, 2, &ds), 0u);
    EXPECT_EQ(ds.columns[0].width, 100001u);
    EXPECT_EQ(ds.columns[1].width, 70000u);
    EXPECT_EQ(DatasetCell(ds.columns[0], 1), ds.columns[0].data + 100001);
    std::memset(DatasetCell(ds.columns[0], 1), 'a', 100001);
    std::memset(DatasetCell(ds.columns[1], 1), 'b', 70000);
    DatasetFree(&ds);

    EXPECT_EQ(DatasetCellOffset(65536, 65536), size_t{1} << 32);
    EXPECT_EQ(DatasetCellOffset(UINT32_MAX, UINT32_MAX), size_t{UINT32_MAX} * UINT32_MAX);
}

// A column block beyond 4 GiB: a 32-bit product would allocate a few
// hundred KiB and the last row's cell would lie far outside it.  Only the
// touched pages are ever backed; a system that refuses the block skips.
// The sanitizer build skips too: it would map half a GiB of shadow for it.
TEST(Dataset, ColumnBlockBeyondFourGiB)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "too large for the sanitizer build";
#endif
    Coldata col{CTYPE_BIN, 65537, nullptr, nullptr};
    if (DatasetAllocColumn(&col, 65537) != 0)
        GTEST_SKIP() << "no address space for a 4 GiB column";
    uint8_t *last = DatasetCell(col, 65536);
    EXPECT_EQ(last - col.data, 4295032832);
    std::memset(last, 'z', 65537 + 1);
    EXPECT_EQ(col.indicators[65536], kIndNull);
    DatasetFreeColumn(&col, 65537);
}

TEST(Dataset, EmptyShapes)
{
    Dataset ds{};
    ASSERT_EQ(DatasetInit(&ds, 0), 0u);
    EXPECT_EQ(ds.columns, nullptr);
    EXPECT_EQ(ds.columnsAllocated, 0u);
    DatasetFree(&ds);

    Coldata col{CTYPE_SLONG, 4, nullptr, nullptr};
    ASSERT_EQ(DatasetAllocColumn(&col, 0), 0u);
    EXPECT_EQ(col.data, nullptr);
    EXPECT_EQ(col.indicators, nullptr);
    DatasetFreeColumn(&col, 5);
    DatasetFreeColumn(nullptr, 5);

    ASSERT_EQ(DatasetAllocColumn(&col, 3), 0u);
    const uint8_t zeros[13] = {};
    EXPECT_EQ(std::memcmp(col.data, zeros, 13), 0);
    EXPECT_EQ(col.indicators[0], kIndNull);
    EXPECT_EQ(col.indicators[2], kIndNull);
    DatasetFreeColumn(&col, 3);
    EXPECT_EQ(col.data, nullptr);
    EXPECT_EQ(col.type, CTYPE_SLONG);

    DatasetPtr none = MakeDataset({{CTYPE_SLONG, 4}, {CTYPE_LVBIN, 16}}, 0);
    EXPECT_EQ(none->rowsAllocated, 0u);
    EXPECT_EQ(none->columns[0].data, nullptr);

    Dataset bad{};
    ASSERT_EQ(DatasetInit(&bad, 1), 0u);
    bad.columnsInUse = 2;
    EXPECT_EQ(DatasetAllocRows(&bad, 4), 16u);
    bad.columnsInUse = 0;
    DatasetFree(&bad);
}

// Long blocks belong to their cells in every allocated row, also beyond
// the rows in use; the leak checker sees any that are missed.
TEST(Dataset, FreeReleasesLongBlocksOfAllAllocatedRows)
{
    DatasetPtr ds = MakeDataset({{CTYPE_LVBIN, 16}, {CTYPE_WLVCHR, 16}}, 4, 1);
    for (uint32_t r = 0; r < 4; ++r) {
        PutLong(*ds, 0, r, "value" + std::to_string(r));
        PutLong(*ds, 1, r, Wide("w"), r == 3 ? kIndNull : kIndValue);
    }
    DatasetFree(ds.get());
    EXPECT_EQ(ds->columns, nullptr);
}

// The special indicator marks count as values; only 0xFFFF is NULL.
TEST(Dataset, IndicatorValues)
{
    struct Case {
        uint16_t indicator;
        bool present;
    };
    constexpr Case kCases[] = {{kIndValue, true},
                               {kIndRowIgnored, true},
                               {kIndLongPending, true},
                               {kIndDataAtExec, true},
                               {kIndNull, false}};
    DatasetPtr ds = MakeDataset({{CTYPE_VCHR, 6}}, 1, 1);
    PutBytes(*ds, 0, 0, "abc");
    for (const Case &c : kCases) {
        ds->columns[0].indicators[0] = c.indicator;
        EXPECT_EQ(IndHasValue(c.indicator), c.present);
        EXPECT_EQ(Cell(*ds, 0, 0), c.present ? "abc" : "") << std::hex << c.indicator;
    }
}

TEST(ColumnInfo, AllocatesAtLeastOneAndFreesOwnedNames)
{
    ColumnInfo *one = ColumnInfoAlloc(0);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->baseColumn, nullptr);
    EXPECT_EQ(one->name[0], '\0');
    ColumnInfoFree(one, 0);

    ColumnInfo *two = ColumnInfoAlloc(2);
    ASSERT_NE(two, nullptr);
    for (int i = 0; i < 2; ++i) {
        two[i].baseCatalog = strdup("cat");
        two[i].baseSchema = strdup("sch");
        two[i].baseTable = strdup("tab");
        two[i].baseColumn = strdup("col");
    }
    ColumnInfoFree(two, 2);
    ColumnInfoFree(nullptr, 3);
}

// Records cross the operation table: field order and widths are fixed.
static_assert(offsetof(Dataset, columnsAllocated) < offsetof(Dataset, rowsAllocated));
static_assert(offsetof(Dataset, rowsAllocated) < offsetof(Dataset, columnsInUse));
static_assert(offsetof(Dataset, columnsInUse) < offsetof(Dataset, rowsInUse));
static_assert(offsetof(Dataset, rowsInUse) < offsetof(Dataset, columns));
static_assert(sizeof(Coldata::type) == 4 && sizeof(Coldata::width) == 4);
static_assert(offsetof(Coldata, width) < offsetof(Coldata, indicators));
static_assert(offsetof(Coldata, indicators) < offsetof(Coldata, data));
static_assert(offsetof(ColumnInfo, baseColumn) < offsetof(ColumnInfo, ingresType));
static_assert(offsetof(ColumnInfo, sqlType) < offsetof(ColumnInfo, nullable));
static_assert(offsetof(ColumnInfo, displaySize) < offsetof(ColumnInfo, datasetType));
static_assert(offsetof(ColumnInfo, datasetType) < offsetof(ColumnInfo, datasetLength));
static_assert(sizeof(ColumnInfo::name) == 41);

}  // namespace
