// Rowsets, the cursor block's head and cursor information requests.

#include "records_fixture.h"

#include "shared/cursor_block.h"
#include "shared/rowset.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstddef>
#include <cstring>

using namespace records;

namespace {

// Checks the life of a rowset, the defaults and position of a cursor block, and the information
// requests sent to the database layer. A rowset pairs an array of row statuses with a dataset, and
// it can be initialised again or cleared without being destroyed. The information test runs
// against a fake layer that records the request, so both the answer and the question are checked.
// Failures come back as numeric codes, with 0 for success.
TEST(Rowset, CreateGivesNoRowStatusesAndAnEmptyDataset)
{
    Rowset *rowset = nullptr;
    ASSERT_EQ(RowsetCreate(&rowset, 5), 0u);
    RowsetPtr owned(rowset);
    EXPECT_EQ(rowset->rowCount, 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(rowset->statuses[i], SQL_ROW_NOROW);
    ASSERT_NE(rowset->rows, nullptr);
    EXPECT_EQ(rowset->rows->columnsAllocated, 0u);
    EXPECT_EQ(rowset->rows->columns, nullptr);

    Rowset *none = nullptr;
    // Counts of 0 and below and a null holder are turned away with 15, and the caller's pointer
    // stays null.
    EXPECT_EQ(RowsetCreate(&none, 0), 15u);
    EXPECT_EQ(RowsetCreate(&none, -4), 15u);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(RowsetCreate(nullptr, 5), 15u);
    EXPECT_EQ(RowsetInit(nullptr, 5), 15u);
}

TEST(Rowset, ReinitReleasesOldContentsAndDestroyClearsTheHolder)
{
    Rowset *rowset = nullptr;
    ASSERT_EQ(RowsetCreate(&rowset, 2), 0u);
    // The dataset made by RowsetCreate is released before DatasetInit sets it up again with one
    // column.
    DatasetFree(rowset->rows);
    ASSERT_EQ(DatasetInit(rowset->rows, 1), 0u);
    rowset->rows->columns[0] = Coldata{CTYPE_LVCHR, 16, nullptr, nullptr};
    rowset->rows->columnsInUse = 1;
    ASSERT_EQ(DatasetAllocRows(rowset->rows, 2), 0u);
    PutLong(*rowset->rows, 0, 1, "released by the leak checker's rules");

    // Nothing in this test frees the long text stored above, so releasing it is left to
    // RowsetInit.
    ASSERT_EQ(RowsetInit(rowset, 3), 0u);
    EXPECT_EQ(rowset->rowCount, 3u);
    EXPECT_EQ(rowset->rows->columnsInUse, 0u);

    RowsetClear(rowset);
    EXPECT_EQ(rowset->statuses, nullptr);
    EXPECT_EQ(rowset->rows, nullptr);
    // rowCount outlives the arrays, so a non-zero count does not tell that statuses can be read.
    EXPECT_EQ(rowset->rowCount, 3u);
    RowsetClear(nullptr);

    RowsetDestroy(&rowset);
    EXPECT_EQ(rowset, nullptr);
    // The holder is null by now; destroying it again has no effect.
    RowsetDestroy(&rowset);
    EXPECT_EQ(rowset, nullptr);
}

TEST(CursorBlock, OptionsInitWritesTheDefaults)
{
    SCS_CURSOR block;
    // Filled with 0x5A so that a field the initialiser skipped would not pass for a default.
    std::memset(&block, 0x5A, sizeof block);
    OpTableRef ref{};
    int owner = 0;
    ASSERT_EQ(CursorOptionsInit(&block, 0x30001, 0x20001, &ref, &owner), 0u);
    EXPECT_EQ(block.rowsetSize, 1u);
    EXPECT_EQ(block.keysetSize, 0u);
    EXPECT_EQ(block.totalRows, -1);
    EXPECT_EQ(block.cursorType, 0u);
    EXPECT_EQ(block.concurrency, 1u);
    EXPECT_EQ(block.simulateCursor, 2u);  // SQL_SC_UNIQUE
    EXPECT_EQ(block.useBookmarks, 0u);
    EXPECT_EQ(block.retrieveData, 1u);
    EXPECT_EQ(block.agentStmt, 0x30001u);
    EXPECT_EQ(block.agentConn, 0x20001u);
    EXPECT_EQ(block.currentRow, 0);
    EXPECT_EQ(block.firstRow, 0);
    EXPECT_EQ(block.ops, &ref);
    EXPECT_EQ(block.owner, &owner);
    EXPECT_EQ(block.option1050, 1u);
    EXPECT_EQ(block.rowVersions, 0u);
    EXPECT_EQ(block.option1052, 0u);
    EXPECT_EQ(block.option1054, 0u);
}

TEST(CursorBlock, SetPosition)
{
    // A total of -1 means unknown, so row 7 is accepted there but gives 39 when the total is 5.
    // Rows 0 and -3 move both fields, -2 moves the current row and keeps the first, and -1 and -4
    // are refused with the position unchanged.
    struct Case {
        int32_t total;
        int32_t row;
        uint32_t rc;
        int32_t current;
        int32_t first;
    };
    // The block starts at current row 4, first row 2.
    constexpr Case kCases[] = {
        {-1, -1, 39, 4, 2},  {5, 7, 39, 4, 2},  {-1, 7, 0, 7, 2},  {5, 5, 0, 5, 2},
        {5, -3, 0, -3, -3},  {5, 0, 0, 0, 0},   {5, -2, 0, -2, 2}, {5, -4, 39, 4, 2},
    };
    for (const Case &c : kCases) {
        SCS_CURSOR block{};
        CursorOptionsInit(&block, 0, 0, nullptr, nullptr);
        block.totalRows = c.total;
        block.currentRow = 4;
        block.firstRow = 2;
        EXPECT_EQ(CursorSetPosition(&block, c.row), c.rc) << "row " << c.row;
        EXPECT_EQ(block.currentRow, c.current) << "row " << c.row;
        EXPECT_EQ(block.firstRow, c.first) << "row " << c.row;
    }

    SCS_CURSOR block{};
    block.totalRows = 9;
    block.currentRow = 3;
    block.firstRow = 7;
    CursorResetPosition(&block);
    EXPECT_EQ(block.totalRows, -1);
    EXPECT_EQ(block.currentRow, 0);
    EXPECT_EQ(block.firstRow, 0);
}

TEST(CursorBlock, AgentGetInfoAsksOnlyForCursorItems)
{
    // The layer is one shared object, so what an earlier test set in it is reset first.
    FakeLayer &layer = FakeLayer::Get();
    layer.Reset();
    const OpTableRef ref = layer.Ref();

    uint32_t value = 0;
    uint16_t length = 0;
    layer.fetchDirections = 0x7F;
    ASSERT_EQ(AgentGetInfo(&ref, 7, SQL_SCROLL_OPTIONS, &value, 4, &length), 0u);
    // A numeric item is requested as 0x22040000 combined with the item's number; the text item
    // below uses 0x21040000.
    EXPECT_EQ(layer.lastInfo, 0x22040000u | SQL_SCROLL_OPTIONS);
    EXPECT_EQ(value, 0x7Fu);
    EXPECT_EQ(length, 4u);

    value = 0;
    // The number takes 4 bytes; room for 2 gives 21 and leaves the value alone.
    EXPECT_EQ(AgentGetInfo(&ref, 7, SQL_SCROLL_OPTIONS, &value, 2, &length), 21u);
    EXPECT_EQ(value, 0u);

    // Item 30 is refused with 27 before the layer is asked, which the unchanged call count shows.
    const uint32_t asked = layer.infoCalls;
    EXPECT_EQ(AgentGetInfo(&ref, 7, 30, &value, 4, &length), 27u);
    EXPECT_EQ(layer.infoCalls, asked);

    layer.text = "INGRES II";  // a DBMS name of 9 characters
    char name[16];
    std::memset(name, '#', sizeof name);
    // Too little room gives 19, the first 4 characters without a terminator and the full length 9;
    // the '#' in fifth place shows where writing stopped.
    EXPECT_EQ(AgentGetInfo(&ref, 7, SQL_DBMS_NAME, name, 4, &length), 19u);
    EXPECT_EQ(layer.lastInfo, 0x21040000u | SQL_DBMS_NAME);
    EXPECT_EQ(std::string(name, 5), "INGR#");
    EXPECT_EQ(length, 9u);
    ASSERT_EQ(AgentGetInfo(&ref, 7, SQL_DBMS_NAME, name, 16, nullptr), 0u);
    EXPECT_STREQ(name, "INGRES II");

    // An error of the layer is returned unchanged.
    layer.infoResult = 43;
    EXPECT_EQ(AgentGetInfo(&ref, 7, SQL_USER_NAME, name, 16, &length), 43u);
}

// Order and byte offsets are checked at compile time, so a change that shifts one of these fields
// stops the build. The steps from ops at 56 to owner at 64 and option1050 at 72 fit 8-byte
// pointers.
static_assert(offsetof(Rowset, statuses) < offsetof(Rowset, rows));
static_assert(offsetof(Rowset, rows) < offsetof(Rowset, rowCount));
static_assert(offsetof(SCS_CURSOR, rowsetSize) == 0);
static_assert(offsetof(SCS_CURSOR, totalRows) == 8);
static_assert(offsetof(SCS_CURSOR, savedConcurrency) == 24);
static_assert(offsetof(SCS_CURSOR, agentConn) == 40);
static_assert(offsetof(SCS_CURSOR, currentRow) == 48);
static_assert(offsetof(SCS_CURSOR, ops) == 56);
static_assert(offsetof(SCS_CURSOR, owner) == 64);
static_assert(offsetof(SCS_CURSOR, option1050) == 72);

}  // namespace
