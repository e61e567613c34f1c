// The cursor library's functions on the core's cursor blocks: set-up from
// the connection's defaults, the scrolling fetch by orientation, bookmarks,
// row numbers and row statuses.

#include "records_fixture.h"

#include "odbc/connect/conn.h"
#include "odbc/stmt/stmt.h"
#include "scrs/scs_cursor.h"
#include "shared/rowset.h"

#include <gtest/gtest.h>
#include <sqlext.h>

using namespace records;

namespace {

// Drives the scrolling fetch of a cursor block against a fake layer that records what it was
// asked. An accepted fetch turns the block's position, the orientation and the offset into a start
// row, asks the layer, then stores the new position and rowset in the block. Rows count from 1; a
// position of 0 in both fields is before the start, -3 is after the end, and a firstRow of -1
// means the row numbers are not known. Further tests cover block defaults, bookmarks, row numbers
// and statuses. The -99 here is a start that no table entry uses.
constexpr int32_t kNoFetch = -99;

// Holds one cursor block, set up without connection defaults. Initialising writes null over the
// rowset pointer without freeing it, so after a fetch TearDown has to run before SetUp is called
// again. TearDown may run twice, since a null rowset is accepted.
class ScrollFetch : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeLayer::Get().Reset();
        ref_ = FakeLayer::Get().Ref();
        SCS_CursorInitFromDbc(&block_, 0x30001, 0x20001, &ref_, nullptr, nullptr, false);
    }
    void TearDown() override { SCS_CursorFreeRowset(&block_); }

    OpTableRef ref_{};
    SCS_CURSOR block_{};
};

// One scrolling fetch from a given position.  `start` is the first row the
// layer is asked for (kNoFetch: the layer is not asked).
struct FetchCase {
    const char *name;
    uint32_t cursorType;
    // Non-zero with a keyset-driven type makes a mixed cursor, which passes an absolute offset on
    // to the layer and refuses bookmarks.
    uint32_t keysetSize;
    int32_t total;
    int32_t first;
    int32_t current;
    uint32_t rowsetSize;
    uint16_t orientation;
    int32_t offset;
    // 82 when there is no row to deliver, 38 when the cursor cannot fetch that way,
    // kCursorFetchOverStart when the rowset was moved up to row 1.
    uint32_t rc;
    int32_t start;
    int32_t currentAfter;
    int32_t firstAfter;
};

constexpr uint32_t kFwd = SQL_CURSOR_FORWARD_ONLY;
constexpr uint32_t kKey = SQL_CURSOR_KEYSET_DRIVEN;
constexpr uint32_t kDyn = SQL_CURSOR_DYNAMIC;
constexpr uint32_t kSta = SQL_CURSOR_STATIC;

// With 10 rows and a rowset of 3, NEXT from row 1 starts at 1 + 3 = 4; from row 10 it would start
// at 13, so it ends after the last row. From after the end, PRIOR starts at 10 - 3 + 1 = 8 and
// RELATIVE -2 at 11 - 2 = 9. A negative ABSOLUTE counts from the end: -1 is row 10, -11 would be
// row 0. PRIOR from row 2 with a rowset of 5 would start at -3 and is moved to 1. Dynamic and
// mixed cursors hand the offset itself to the layer.
constexpr FetchCase kFetches[] = {
    {"next after execute is first", kSta, 0, 10, 0, 0, 3, SQL_FETCH_NEXT, 0, 0, 1, 1, 1},
    {"next moves by the rowset", kSta, 0, 10, 1, 1, 3, SQL_FETCH_NEXT, 0, 0, 4, 1, 4},
    {"next past the end", kSta, 0, 10, 10, 1, 3, SQL_FETCH_NEXT, 0, 82, kNoFetch, -3, -3},
    {"prior after the end is last", kSta, 0, 10, -3, -3, 3, SQL_FETCH_PRIOR, 0, 0, 8, 1, 8},
    {"relative back from the end", kSta, 0, 10, -3, -3, 3, SQL_FETCH_RELATIVE, -2, 0, 9, 1, 9},
    {"relative on past the end", kSta, 0, 10, -3, -3, 3, SQL_FETCH_RELATIVE, 1, 82, kNoFetch, -3,
     -3},
    {"relative back before the start", kSta, 0, 10, 0, 0, 3, SQL_FETCH_RELATIVE, -1, 82,
     kNoFetch, 0, 0},
    {"absolute -1 runs past the end", kSta, 0, 10, 0, 0, 3, SQL_FETCH_ABSOLUTE, -1, 0, 10, 1,
     10},
    {"absolute -11 is before the start", kSta, 0, 10, 4, 1, 3, SQL_FETCH_ABSOLUTE, -11, 82,
     kNoFetch, 0, 0},
    {"absolute 11 is after the end", kSta, 0, 10, 4, 1, 3, SQL_FETCH_ABSOLUTE, 11, 82, kNoFetch,
     -3, -3},
    {"absolute 0 is before the start", kKey, 0, 10, 4, 1, 3, SQL_FETCH_ABSOLUTE, 0, 82, kNoFetch,
     0, 0},
    {"prior over the start is first, with a warning", kSta, 0, 10, 2, 1, 5, SQL_FETCH_PRIOR, 0, kCursorFetchOverStart, 1, 1, 1},
    {"last of an unknown result", kKey, 0, -1, 4, 1, 3, SQL_FETCH_LAST, 0, 0, 0, 1, 0},
    {"bookmark 0 is before the start", kSta, 0, 10, 4, 1, 1, SQL_FETCH_BOOKMARK, 0, 82, kNoFetch, 0, 0},
    {"bookmark 7", kSta, 0, 10, 4, 1, 1, SQL_FETCH_BOOKMARK, 7, 0, 7, 1, 7},
    {"absolute on a dynamic cursor", kDyn, 0, -1, -1, 1, 1, SQL_FETCH_ABSOLUTE, 3, 0, 3, 1, -1},
    {"absolute 0 on a dynamic cursor is before the start", kDyn, 0, -1, -1, 1, 1, SQL_FETCH_ABSOLUTE, 0, 82,
     kNoFetch, 0, 0},
    {"absolute on a mixed cursor", kKey, 20, -1, -1, 1, 1, SQL_FETCH_ABSOLUTE, -4, 0, -4, 1, -1},
    {"bookmark on a mixed cursor", kKey, 20, -1, -1, 1, 1, SQL_FETCH_BOOKMARK, 3, 38, kNoFetch, 1,
     -1},
    {"relative on a dynamic cursor", kDyn, 0, -1, -1, 1, 2, SQL_FETCH_RELATIVE, 5, 0, 5, 1, -1},
    {"prior on forward only", kFwd, 0, -1, 0, 0, 1, SQL_FETCH_PRIOR, 0, 38, kNoFetch, 0, 0},
    {"forward only first fetch", kFwd, 0, -1, 0, 0, 1, SQL_FETCH_NEXT, 0, 0, 1, 1, 1},
    {"forward only next", kFwd, 0, -1, 1, 1, 4, SQL_FETCH_NEXT, 0, 0, 5, 1, 5},
    {"no numbering after a bulk operation", kSta, 0, 10, -1, 1, 1, SQL_FETCH_NEXT, 0, 38,
     kNoFetch, 1, -1},
};

TEST_F(ScrollFetch, Orientations)
{
    for (const FetchCase &c : kFetches) {
        SetUp();
        FakeLayer &layer = FakeLayer::Get();
        layer.total = c.total;
        block_.cursorType = c.cursorType;
        block_.keysetSize = c.keysetSize;
        block_.totalRows = c.total;
        block_.firstRow = c.first;
        block_.currentRow = c.current;
        block_.rowsetSize = c.rowsetSize;
        uint32_t rows = 99;
        EXPECT_EQ(SCS_FetchByOrientation(&block_, c.orientation, c.offset, &rows), c.rc) << c.name;
        if (c.start == kNoFetch) {
            EXPECT_EQ(layer.fetchCalls, 0u) << c.name;
        } else {
            EXPECT_EQ(layer.fetchCalls, 1u) << c.name;
            EXPECT_EQ(static_cast<int32_t>(layer.lastStart), c.start) << c.name;
        }
        // The warning still delivers rows, so it counts as a success; otherwise rows, set to 99
        // before the call, must become 0 and no rowset is left.
        const bool delivered = c.rc == 0 || c.rc == kCursorFetchOverStart;
        EXPECT_EQ(rows, delivered ? layer.rowsDelivered : 0u) << c.name;
        EXPECT_EQ(block_.currentRow, c.currentAfter) << c.name;
        EXPECT_EQ(block_.firstRow, c.firstAfter) << c.name;
        EXPECT_EQ(block_.rowset != nullptr, delivered) << c.name;
        TearDown();
    }
}

TEST_F(ScrollFetch, EdgesReportedByTheLayer)
{
    FakeLayer &layer = FakeLayer::Get();
    block_.cursorType = kKey;
    block_.firstRow = 1;
    block_.currentRow = 1;
    uint32_t rows = 5;
    // 85 and 86 are the layer's answers for meeting the start and the end. Both reach the caller
    // as 82, and the position moves to that edge.
    layer.fetchResult = 85;
    EXPECT_EQ(SCS_FetchByOrientation(&block_, SQL_FETCH_NEXT, 0, &rows), 82u);
    EXPECT_EQ(layer.fetchCalls, 1u);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(block_.currentRow, 0);

    block_.firstRow = 1;
    block_.currentRow = 1;
    layer.fetchResult = 86;
    EXPECT_EQ(SCS_FetchByOrientation(&block_, SQL_FETCH_NEXT, 0, &rows), 82u);
    EXPECT_EQ(block_.currentRow, -3);
    EXPECT_EQ(block_.firstRow, -3);

    block_.firstRow = 4;
    block_.currentRow = 2;
    // Another failure, here 15, comes back unchanged and leaves the position at 2 and 4.
    layer.fetchResult = 15;
    EXPECT_EQ(SCS_FetchByOrientation(&block_, SQL_FETCH_NEXT, 0, &rows), 15u);
    EXPECT_EQ(block_.currentRow, 2);
    EXPECT_EQ(block_.firstRow, 4);
    EXPECT_EQ(block_.rowset, nullptr);
}

TEST_F(ScrollFetch, FetchDirectionsAreAskedOnceAndHonoured)
{
    FakeLayer &layer = FakeLayer::Get();
    // The layer offers just next and first, so PRIOR gives 38. The answer is remembered: three
    // fetches, one of them refused, make a single information call.
    layer.fetchDirections = SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST;
    block_.cursorType = kSta;
    uint32_t rows = 0;
    ASSERT_EQ(SCS_FetchByOrientation(&block_, SQL_FETCH_NEXT, 0, &rows), 0u);
    EXPECT_EQ(layer.lastInfo, 0x22040000u | SQL_FETCH_DIRECTION);
    EXPECT_EQ(SCS_FetchByOrientation(&block_, SQL_FETCH_PRIOR, 0, &rows), 38u);
    EXPECT_EQ(SCS_FetchByOrientation(&block_, SQL_FETCH_NEXT, 0, &rows), 0u);
    EXPECT_EQ(layer.infoCalls, 1u);

    // A layer that cannot answer leaves every orientation refused.
    TearDown();
    // A fresh block is needed, because the old one already holds its answer.
    SetUp();
    FakeLayer::Get().infoResult = 1;
    EXPECT_EQ(SCS_FetchByOrientation(&block_, SQL_FETCH_NEXT, 0, &rows), 38u);
}

// Changing the rowset size between two fetches: the next one starts after
// the rows the previous one delivered.
TEST_F(ScrollFetch, RowsetSizeChangeKeepsThePreviousStep)
{
    FakeLayer &layer = FakeLayer::Get();
    block_.cursorType = kSta;
    block_.rowsetSize = 3;
    uint32_t rows = 0;
    ASSERT_EQ(SCS_FetchByOrientation(&block_, SQL_FETCH_NEXT, 0, &rows), 0u);
    ASSERT_EQ(SCS_FetchByOrientation(&block_, SQL_FETCH_NEXT, 0, &rows), 0u);
    EXPECT_EQ(layer.lastStart, 4u);
    // The step is what was delivered, not the new size: the last fetch began at 4 with 3 rows, so
    // the next begins at 4 + 3 = 7. That fetch clears the flag, and the one after it steps by the
    // new size, 7 + 5 = 12.
    block_.rowsetSize = 5;
    block_.flags |= kCursorRowsetSizeChanged;
    ASSERT_EQ(SCS_FetchByOrientation(&block_, SQL_FETCH_NEXT, 0, &rows), 0u);
    EXPECT_EQ(layer.lastStart, 7u);
    EXPECT_EQ(block_.flags & kCursorRowsetSizeChanged, 0);
    ASSERT_EQ(SCS_FetchByOrientation(&block_, SQL_FETCH_NEXT, 0, &rows), 0u);
    EXPECT_EQ(layer.lastStart, 12u);
}

// Connections with dynamic and mixed cursors scroll through DRV_FetchScroll,
// which takes the orientation.
TEST_F(ScrollFetch, DynamicConnectionsScrollWithOrientation)
{
    Stmt stmt;
    // The last argument, now true, selects scrolling by orientation. No fetch has been made yet,
    // so no rowset is lost by initialising again.
    SCS_CursorInitFromDbc(&block_, 0x30001, 0x20001, &ref_, &stmt, nullptr, true);
    block_.cursorType = kDyn;
    uint32_t rows = 0;
    ASSERT_EQ(SCS_FetchByOrientation(&block_, SQL_FETCH_NEXT, 0, &rows), 0u);
    // NEXT on a cursor that has not fetched yet reaches the layer as FIRST. Afterwards firstRow is
    // -1, as the rows have no known numbers.
    EXPECT_EQ(FakeLayer::Get().lastOrientation, SQL_FETCH_FIRST);
    EXPECT_EQ(block_.firstRow, -1);
    EXPECT_EQ(block_.currentRow, 1);
}

TEST(CursorInit, CopiesTheConnectionDefaults)
{
    SCS_CURSOR defaults{};
    CursorOptionsInit(&defaults, 0, 0, nullptr, nullptr);
    // These values differ from what CursorOptionsInit writes, so a field that was not copied shows
    // up.
    defaults.rowsetSize = 20;
    defaults.keysetSize = 7;
    defaults.cursorType = kKey;
    defaults.concurrency = SQL_CONCUR_VALUES;
    defaults.simulateCursor = 1;
    defaults.useBookmarks = SQL_UB_VARIABLE;
    defaults.retrieveData = SQL_RD_OFF;
    defaults.option1050 = 2;

    Stmt stmt;
    OpTableRef ref{};
    SCS_CURSOR block;
    std::memset(&block, 0x5A, sizeof block);
    ASSERT_EQ(SCS_CursorInitFromDbc(&block, 0x30009, 0x20002, &ref, &stmt, &defaults, false), 0u);
    EXPECT_EQ(block.rowsetSize, 20u);
    EXPECT_EQ(block.keysetSize, 7u);
    EXPECT_EQ(block.cursorType, kKey);
    EXPECT_EQ(block.concurrency, static_cast<uint32_t>(SQL_CONCUR_VALUES));
    EXPECT_EQ(block.simulateCursor, 1u);
    EXPECT_EQ(block.useBookmarks, static_cast<uint32_t>(SQL_UB_VARIABLE));
    EXPECT_EQ(block.retrieveData, static_cast<uint32_t>(SQL_RD_OFF));
    // Not taken over from the connection: the defaults hold 2, the new block gets 1.
    EXPECT_EQ(block.option1050, 1u);
    EXPECT_EQ(block.totalRows, -1);
    EXPECT_EQ(block.agentStmt, 0x30009u);
    EXPECT_EQ(block.owner, &stmt);
    EXPECT_EQ(block.rowset, nullptr);
    EXPECT_EQ(block.appRowStatus, nullptr);
    EXPECT_EQ(block.fetchDirections, 0u);
}

// Bookmarks and row numbers of the rows of a current rowset.
TEST(CursorRows, BookmarksAndRowNumbers)
{
    SCS_CURSOR block{};
    CursorOptionsInit(&block, 1, 1, nullptr, nullptr);
    block.cursorType = kSta;
    block.rowsetSize = 3;
    uint32_t value = 77;
    // Without a current row both calls give 64, and the bookmark output is set to 0; a null output
    // gives 21 even then.
    EXPECT_EQ(SCS_GetBookmark(&block, 0, &value), 64u);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(SCS_GetRowNumber(&block, 0, &value), 64u);
    EXPECT_EQ(SCS_GetBookmark(&block, 0, nullptr), 21u);
    EXPECT_EQ(SCS_GetRowNumber(&block, 0, nullptr), 21u);

    // Three rows from firstRow 4 make rows 4 to 6, the middle one in error.
    ASSERT_EQ(RowsetCreate(&block.rowset, 3), 0u);
    block.rowset->statuses[0] = SQL_ROW_SUCCESS;
    block.rowset->statuses[1] = SQL_ROW_ERROR;
    block.rowset->statuses[2] = SQL_ROW_UPDATED;
    block.currentRow = 1;
    block.firstRow = 4;

    struct Case {
        uint32_t cursorType;
        uint32_t keysetSize;
        uint32_t index;
        uint32_t bookmarkRc;
        uint32_t bookmark;
        uint32_t numberRc;
        uint32_t number;
    };
    // The index counts from 0, so index 2 gives 4 + 2 = 6; index 1 meets the row in error (41) and
    // index 3 lies past the rowset (21). For dynamic, mixed and forward-only cursors a bookmark is
    // refused with 43, while the row number succeeds with 0.
    constexpr Case kCases[] = {
        {kSta, 0, 0, 0, 4, 0, 4},    {kSta, 0, 2, 0, 6, 0, 6},   {kKey, 0, 0, 0, 4, 0, 4},
        {kSta, 0, 1, 41, 0, 41, 0},  {kSta, 0, 3, 21, 0, 21, 0}, {kDyn, 0, 0, 43, 0, 0, 0},
        {kKey, 5, 0, 43, 0, 0, 0},   {kFwd, 0, 0, 43, 0, 0, 0},
    };
    for (const Case &c : kCases) {
        block.cursorType = c.cursorType;
        block.keysetSize = c.keysetSize;
        value = 77;
        EXPECT_EQ(SCS_GetBookmark(&block, c.index, &value), c.bookmarkRc) << c.cursorType;
        EXPECT_EQ(value, c.bookmark) << c.cursorType << " " << c.index;
        value = 77;
        EXPECT_EQ(SCS_GetRowNumber(&block, c.index, &value), c.numberRc) << c.cursorType;
        EXPECT_EQ(value, c.number) << c.cursorType << " " << c.index;
    }

    // SetPos on every row leaves each row of the rowset with its bookmark.
    block.cursorType = kSta;
    block.currentRow = -2;
    EXPECT_EQ(SCS_GetBookmark(&block, 0, &value), 0u);
    // Position 0 means no current row, even with a rowset still present.
    block.currentRow = 0;
    EXPECT_EQ(SCS_GetBookmark(&block, 0, &value), 64u);
    SCS_CursorFreeRowset(&block);
    EXPECT_EQ(block.rowset, nullptr);
}

TEST(CursorRows, RowStatusesStayWithinTheRowset)
{
    EXPECT_EQ(SCS_RowStatusGet(nullptr, 1), SQL_ROW_ERROR);
    SCS_RowStatusSet(nullptr, 1, SQL_ROW_DELETED);

    Rowset *rowset = nullptr;
    ASSERT_EQ(RowsetCreate(&rowset, 2), 0u);
    RowsetPtr owned(rowset);
    SCS_RowStatusSet(rowset, 2, SQL_ROW_DELETED);
    // Rows count from 1 here, unlike the index of the bookmark calls, so 0 and 3 lie outside a
    // rowset of two: these writes are dropped and reading them gives SQL_ROW_ERROR.
    SCS_RowStatusSet(rowset, 0, SQL_ROW_ADDED);
    SCS_RowStatusSet(rowset, 3, SQL_ROW_ADDED);
    EXPECT_EQ(SCS_RowStatusGet(rowset, 1), SQL_ROW_NOROW);
    EXPECT_EQ(SCS_RowStatusGet(rowset, 2), SQL_ROW_DELETED);
    EXPECT_EQ(SCS_RowStatusGet(rowset, 0), SQL_ROW_ERROR);
    EXPECT_EQ(SCS_RowStatusGet(rowset, 3), SQL_ROW_ERROR);
}

}  // namespace
