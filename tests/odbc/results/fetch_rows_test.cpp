// Fetching over the fake operation table: the ODBC 2 SQLFetch from the row
// block, SQLGetData (in pieces, and outside the rows), the fast road of
// SQLFetchScroll, block fetches through the cursor rowset with row-wise and
// column-wise binding, row statuses and rows fetched, and SQLExtendedFetch.
#include "../exec_fixture.h"

#include <algorithm>
#include <array>

namespace vnxtest {
namespace {

// The two columns most tests here fetch. ID is a four-byte integer, which is why length buffers
// are expected to hold 4, and NAME is a text of at most 16 bytes.
std::vector<FakeColumn> IdAndName()
{
    return {ExecCol("ID", SQL_INTEGER, CTYPE_SLONG, 4), ExecCol("NAME", SQL_VARCHAR, CTYPE_VCHR, 16)};
}

// Builds n rows whose ID counts from 1 and whose NAME is the matching word, so Rows(3) gives 1
// "one", 2 "two", 3 "three". The table has eight words and i is not checked against it, so n must
// not exceed 8.
std::vector<FakeRow> Rows(int n)
{
    static const char *names[] = {"one", "two", "three", "four", "five", "six", "seven", "eight"};
    std::vector<FakeRow> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({Raw<int32_t>(i + 1), Text(names[i])});
    return rows;
}

using Fetch2 = ExecTest;

TEST_F(Fetch2, SQLFetchDeliversTheRowsOfABlockThenNoData)
{
    Result(IdAndName(), Rows(3));
    SQLINTEGER id = 0;
    char name[16] = {};
    SQLLEN idInd = 0, nameInd = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &id, 0, &idInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof name, &nameInd), SQL_SUCCESS);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << State();
        EXPECT_EQ(id, i);
        // The indicator receives the length without the terminating null, here the same as strlen
        // of the delivered text.
        EXPECT_EQ(nameInd, static_cast<SQLLEN>(strlen(name)));
    }
    EXPECT_STREQ(name, "three");
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    // Four SQLFetch calls need only two layer calls: the first brings all three rows as one block,
    // and the second, made by the fourth SQLFetch, finds the end. The space in the pattern keeps
    // DRV_FetchRowset lines out of the count.
    EXPECT_EQ(Table().count("DRV_Fetch stmt"), 2u);
    // The log line carries the statement handle in upper-case hex, so the expected text is built
    // from Agent(). Both calls must ask for the same number of rows, also the one that finds no
    // more.
    EXPECT_EQ(Table().count("DRV_Fetch stmt=" + [&] {
        char b[16];
        snprintf(b, sizeof b, "%X", Agent());
        return std::string(b);
    }() + " rows=60"), 2u);
}

// A prepared SELECT executed again keeps its description, overrides and
// all, while the layer reports the description unchanged (its serial,
// information code 0x32010001); a new serial, or a layer that keeps none,
// has the result described anew.
TEST_F(Fetch2, AnExecuteKeepsTheDescriptionWhileTheLayerReportsItUnchanged)
{
    // Set before the prepare, so that descriptions are read through DRV_DescribeColsEx, the call
    // counted below.
    C()->cn_hasDescribeColsEx = 1;
    Fake().setColumns(IdAndName());
    Fake().setOverrides({{1, SQL_DESC_TYPE_NAME, 0, 0, "INTEGER4"}});
    ASSERT_EQ(Prepare("SELECT"), SQL_SUCCESS) << State();
    // One full round of execute, fetch, look at the overridden type name and close. The close is
    // needed because the statement cannot be executed again while its cursor is open. A failing
    // ASSERT leaves only this lambda, so the loop below still goes on to its count.
    const auto run = [&] {
        Fake().setRows(Rows(1));
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << State();
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << State();
        char type[16] = {};
        ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_TYPE_NAME, type, sizeof type, nullptr, nullptr),
                  SQL_SUCCESS);
        EXPECT_STREQ(type, "INTEGER4");
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    };
    // The describes are running totals, as the call log is not reset between rounds. The two
    // rounds without a serial bring it to 1 and 2, the first with serial 7 to 3, where it stays
    // for two more, and serial 8 to 4, where it stays again.
    const struct {
        bool answered;
        uint32_t serial;
        size_t describes;  // DRV_DescribeColsEx calls after the execute
    } cases[] = {
        {false, 0, 1}, {false, 0, 2},  // no serial: every result described
        {true, 7, 3},  {true, 7, 3},   {true, 7, 3},  // kept while it holds
        {true, 8, 4},  {true, 8, 4},
    };
    for (const auto &c : cases) {
        // Without an answer the information code stays unset, which is not the same as a serial of
        // 0. Once set it remains set, so the unanswered cases must come first.
        if (c.answered)
            Table().setInfo(0x32010001, c.serial);
        run();
        EXPECT_EQ(Table().count("DRV_DescribeColsEx"), c.describes) << c.serial;
    }
}

// A layer that refills the row block it filled last (information code
// 0x32010002) gets the block back at every block fetch, also at the next
// result's first after the cursor closed; to any other layer the core
// hands empty blocks only.
TEST_F(Fetch2, TheRowBlockGoesBackToALayerThatRefillsIt)
{
    for (const bool refills : {false, true}) {
        // Each pass starts from a reset table, so the exact counts at its end are those of that
        // pass alone.
        Table().reset();
        Restatement();
        if (refills)
            Table().setInfo(0x32010002, 1);
        for (int run = 0; run < 2; ++run) {
            Result(IdAndName(), Rows(2));
            SQLINTEGER id = 0;
            ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &id, 0, nullptr), SQL_SUCCESS);
            for (int i = 1; i <= 2; ++i) {
                ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << State();
                EXPECT_EQ(id, i);
            }
            EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
            ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
            // After the close the statement still holds the block only if the layer refills it;
            // otherwise the block is gone by then.
            EXPECT_EQ(S()->st_rowBlock.columns != nullptr, refills);
        }
        // Two results take two block fetches each, one that brings both rows and one that finds
        // the end.
        EXPECT_EQ(Table().count("DRV_Fetch stmt"), 4u);
        // Every block fetch but the first of all hands a block back.
        size_t handed = 0;
        for (const std::string &line : Table().calls())
            handed += line.find(" handed back") != std::string::npos ? 1 : 0;
        // Of the four fetches the first has no earlier block to give, which leaves three. The
        // third fetch is the one that crosses from the closed cursor to the next result.
        EXPECT_EQ(handed, refills ? 3u : 0u);
    }
}

TEST_F(Fetch2, TheBindOffsetMovesEveryBoundPointerForThatFetch)
{
    Result(IdAndName(), Rows(2));
    SQLINTEGER ids[8] = {};
    SQLLEN inds[8] = {};
    // The offset counts bytes, not elements, and applies to data and length pointers alike. 16
    // bytes are four SQLINTEGERs but two SQLLENs, so the first row lands in ids[4] and inds[2].
    SQLLEN offset = 16;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &ids[0], 0, &inds[0]), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[4], 1);
    EXPECT_EQ(inds[2], 4);
    // The statement keeps the address of the offset, so a changed value takes effect at the next
    // fetch without setting the attribute again.
    offset = 0;
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(ids[0], 2);

    // Withdrawn, the offset moves nothing any more.
    Result(IdAndName(), Rows(2));
    // The variable is made non-zero again so that a pointer still in use would show: ids[0] would
    // then keep the 2 of the last fetch instead of receiving 1.
    offset = 16;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[4], 1) << "left from the first result";
}

// A buffer of three bytes takes two characters and the terminator. The length reports what was
// left before each call, so "HELLO" gives 5, 3 and 1, and a call after the last piece gets
// SQL_NO_DATA.
TEST_F(Fetch2, GetDataReadsALongTextInPieces)
{
    Result({ExecCol("T", SQL_VARCHAR, CTYPE_VCHR, 16)}, {{Text("HELLO")}});
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    char piece[3];
    SQLLEN length = 0;
    const struct {
        SQLRETURN rc;
        const char *text;
        SQLLEN length;
    } pieces[] = {{SQL_SUCCESS_WITH_INFO, "HE", 5},
                  {SQL_SUCCESS_WITH_INFO, "LL", 3},
                  {SQL_SUCCESS, "O", 1},
                  {SQL_NO_DATA, nullptr, 0}};
    for (const auto &p : pieces) {
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &length), p.rc);
        // The closing SQL_NO_DATA case has no text, and its buffer and length are not looked at.
        if (p.text) {
            EXPECT_STREQ(piece, p.text);
            EXPECT_EQ(length, p.length);
        }
    }
}

// GetData reads only the current row: there is none before the first
// fetch, nor after the last.
TEST_F(Fetch2, GetDataWithoutACurrentRowIsAnInvalidCursorState)
{
    Result(IdAndName(), Rows(1));
    SQLINTEGER id = -1;
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &id, 0, &ind), SQL_ERROR);
    EXPECT_EQ(State(), "24000");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &id, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(id, 1);
    ASSERT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    // Put back to -1 so that the last check can tell that the refused call wrote nothing.
    id = -1;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &id, 0, &ind), SQL_ERROR);
    EXPECT_EQ(State(), "24000");
    EXPECT_EQ(id, -1);
}

// S1010 is the ODBC 2 form of the function sequence error; under ODBC 3 the same mistake gives
// HY010, as the scrolling test further down expects.
TEST_F(Fetch2, FetchAndGetDataNeedAResult)
{
    SQLINTEGER id = 0;
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_EQ(State(), "S1010");
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &id, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "S1010");
}

TEST_F(Fetch2, AFailingBlockFetchBringsTheLayersMessages)
{
    Result(IdAndName(), Rows(1));
    // Result and message are both set up before the fetch: the non-zero result makes the block
    // fetch fail, and the queued message must then turn up in the statement's diagnostics. Only
    // part of the text is compared, so other text may surround it.
    Table().setResult(OpSlot::DRV_Fetch, 15);
    Table().addErrors(Agent(), 4, {"link down [SQLSTATE:08S01]"});
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_NE(Message().find("link down"), std::string::npos);
}

// ODBC 3: SQLFetch is SQLFetchScroll(SQL_FETCH_NEXT).
using Fetch3 = ExecTest3;

TEST_F(Fetch3, TheFastRoadReportsTheRowStatusAndRowsFetched)
{
    Result(IdAndName(), Rows(2));
    SQLINTEGER id = 0;
    // Both outputs start at 99, a value no check expects, so an output that was never written
    // fails the test.
    SQLUSMALLINT status = 99;
    SQLULEN fetched = 99;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(status, SQL_ROW_SUCCESS);
    EXPECT_EQ(fetched, 1u);
    // SQLFetch and SQLFetchScroll share one position: the scroll goes on with row 2, not with row
    // 1 again.
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(S()->st_rowNumber, 2u);
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    // The end of the result is reported through the buffers too: they change to no row and 0
    // instead of keeping the values of row 2.
    EXPECT_EQ(status, SQL_ROW_NOROW);
    EXPECT_EQ(fetched, 0u);
    // The fast road takes single rows from the row block and never asks the layer for a rowset.
    EXPECT_EQ(Table().count("DRV_FetchRowset"), 0u);
}

// Only column 0 is the bookmark column; SQL_C_UBIGINT shares its code
// with SQL_C_BOOKMARK but binds an ordinary column.
TEST_F(Fetch3, AColumnBoundAsUbigintIsFilledLikeAnyOther)
{
    // The column is described as SQL_BIGINT but arrives as text, so the fetch has to convert it.
    // The value needs more than 32 bits, so a conversion through a four-byte integer would not
    // give it back.
    Result({ExecCol("BIG", SQL_BIGINT, CTYPE_VCHR, 24)}, {{Text("12345678901")}});
    SQLUBIGINT big = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_UBIGINT, &big, 0, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << State();
    EXPECT_EQ(big, 12345678901u);
}

TEST_F(Fetch3, ScrollingNeedsAResultAndAForwardOnlyCursorOnlyGoesForward)
{
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");
    Result(IdAndName(), Rows(2));
    // With a result present the sequence check passes, and it is the fetch direction that is
    // refused, with HY106.
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_PRIOR, 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY106");
}

// A static cursor: rows come as rowsets from the cursor library.
class Block : public ExecTest3 {
protected:
    // The base fixture is set up first, then the layer's answers and the cursor type are laid over
    // it. The cursor type is written straight into the statement, without SQLSetStmtAttr.
    void SetUp() override
    {
        ExecTest3::SetUp();
        // The answer is a bit mask of fetch directions; with the low eight bits set, first, last,
        // prior, absolute and bookmark fetches are all offered.
        Table().setInfo(0x22040000 | SQL_FETCH_DIRECTION, 0xFF);
        Table().setInfo(0x22040000 | SQL_BOOKMARK_PERSISTENCE, SQL_BP_SCROLL);
        S()->st_cursor.cursorType = SQL_CURSOR_STATIC;
    }
    // Sets the rowset size on both sides, in the statement and in the fake layer, which have to
    // agree. Call it before the fetch.
    void Rowsets(uint32_t size)
    {
        S()->st_cursor.rowsetSize = size;
        Fake().setRowsetRows(size);
    }
};

TEST_F(Block, ColumnWiseBindingFillsEachRowAtItsStride)
{
    Result(IdAndName(), Rows(5));
    Rowsets(3);
    SQLINTEGER ids[3] = {};
    SQLLEN idInd[3] = {};
    char names[3][20] = {};
    SQLLEN nameInd[3] = {};
    // Starts at 9 because SQL_ROW_SUCCESS is 0, and a zeroed array could not show that the fetch
    // wrote it.
    SQLUSMALLINT statuses[3] = {9, 9, 9};
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, ids, 0, idInd), SQL_SUCCESS);
    // For text the given buffer length is also the stride, so row 2 is written 20 bytes after row
    // 1. For the fixed-size SQL_C_LONG the length of 0 is ignored and the stride is 4.
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, names, 20, nameInd), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[2], 3);
    EXPECT_STREQ(names[1], "two");
    EXPECT_EQ(nameInd[2], 5);
    EXPECT_EQ(statuses[2], SQL_ROW_SUCCESS);

    // Five rows in rowsets of three leave two for the second fetch. It still succeeds, and the
    // unused third place is marked as no row.
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(ids[1], 5);
    EXPECT_EQ(statuses[2], SQL_ROW_NOROW);
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    EXPECT_EQ(fetched, 0u);
}

TEST_F(Block, RowWiseBindingPutsEachRowInItsStructure)
{
    struct Row {
        SQLINTEGER id;
        SQLLEN idInd;
        char name[8];
    };
    // Pins the layout the binding relies on: 4 bytes of id, 4 of padding, 8 of length and 8 of
    // name. The size is the stride from one row to the next.
    static_assert(sizeof(Row) == 24);
    Result(IdAndName(), Rows(3));
    Rowsets(3);
    Row rows[3] = {};
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, IntValuePtr(sizeof(Row)), 0),
              SQL_SUCCESS);
    // Only the members of rows[0] are bound. Data and lengths of row i lie i times 24 bytes
    // further on, so the length too moves by the structure size and not by its own.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &rows[0].id, 0, &rows[0].idInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, rows[0].name, 8, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].id, i + 1);
        EXPECT_EQ(rows[i].idInd, 4);
    }
    EXPECT_STREQ(rows[2].name, "three");
}

TEST_F(Block, DeletedRowsFillOnlyTheBookmarkAndErrorRowsAreReported)
{
    Result(IdAndName(), Rows(3));
    Rowsets(3);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, IntValuePtr(SQL_UB_VARIABLE), 0),
              SQL_SUCCESS);
    // The fake counts rows of the rowset from 1, so this is the row seen at index 1 of the arrays
    // below.
    Fake().setRowStatus(2, SQL_ROW_DELETED);
    // Column 1 bound as SQL_C_UBIGINT (the code SQL_C_BOOKMARK shares) is an
    // ordinary column: the deleted row leaves it alone.
    SQLUBIGINT ids[3] = {99, 99, 99};
    std::array<uint64_t, 3> bookmarks{};
    SQLUSMALLINT statuses[3] = {};
    ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_VARBOOKMARK, bookmarks.data(), 8, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_UBIGINT, ids, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[1], 99u);
    EXPECT_EQ(ids[2], 3u);
    // The bookmark is the row's number in the result, and it is delivered although the row's data
    // is not.
    EXPECT_EQ(bookmarks[1], 2u);
    EXPECT_EQ(statuses[1], SQL_ROW_DELETED);

    Fake().setRowStatus(1, SQL_ROW_ERROR);
    Fake().setRowStatus(2, SQL_ROW_SUCCESS);
    // One row in error among good ones only lowers the result to success with information.
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "HY000");
    // Row 1 is still in error from the step before, so now all three rows are, and the whole fetch
    // fails.
    Fake().setRowStatus(2, SQL_ROW_ERROR);
    Fake().setRowStatus(3, SQL_ROW_ERROR);
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY000");
}

// A length buffer left at SQL_COLUMN_IGNORE (by an earlier SQLSetPos) is an
// output of the fetch like any other: the column is delivered.  With
// retrieve data off the buffers stay as they were.
TEST_F(Block, RetrieveDataOffLeavesTheBuffersAloneAnIgnoredLengthDoesNot)
{
    Result(IdAndName(), Rows(2));
    Rowsets(2);
    SQLINTEGER ids[2] = {-1, -1};
    SQLLEN idInd[2] = {SQL_COLUMN_IGNORE, 0};
    char names[2][8] = {"x", "x"};
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, ids, 0, idInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, names, 8, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(idInd[0], 4);
    EXPECT_EQ(ids[1], 2);
    EXPECT_STREQ(names[0], "one");

    // Only the first letter is changed. The next fetch reads row 1 again, so if it still delivered
    // data the "o" of "one" would be back.
    names[0][0] = 'x';
    S()->st_cursor.retrieveData = SQL_RD_OFF;
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    EXPECT_EQ(names[0][0], 'x');
}

TEST_F(Block, ABookmarkFetchStartsAtTheBookmarkPlusTheOffset)
{
    Result(IdAndName(), Rows(8));
    Rowsets(1);
    SQLINTEGER bookmark = 5;
    SQLINTEGER id = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark, 0), SQL_SUCCESS);
    // Bookmark 5 plus offset 2 gives row 7.
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_BOOKMARK, 2), SQL_SUCCESS) << State();
    EXPECT_EQ(id, 7);
    const std::vector<std::string> calls = Table().calls();
    // Checks that the sum was formed before the layer was called: a logged fetch must itself ask
    // for row 7. The prefix matches DRV_Fetch and DRV_FetchRowset alike.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const std::string &c) {
        return c.rfind("DRV_Fetch", 0) == 0 && c.find(" row=7") != std::string::npos;
    }));
}

TEST_F(Block, AMixedCursorNeedsAKeysetAtLeastAsLargeAsTheRowset)
{
    Result(IdAndName(), Rows(3));
    S()->st_cursor.cursorType = SQL_CURSOR_KEYSET_DRIVEN;
    S()->st_cursor.keysetSize = 5;
    S()->st_cursor.rowsetSize = 10;
    // A keyset of 5 is smaller than the rowset of 10, which is refused with HY107 at the fetch,
    // not when the sizes are set.
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY107");
    // It numbers no rows: no bookmarks.
    S()->st_cursor.keysetSize = 20;
    // The keyset of 20 now covers the rowset of 10, so the size check passes and the error that
    // follows comes from the bookmark fetch itself.
    SQLINTEGER bookmark = 2;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_BOOKMARK, 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY106");
}

TEST_F(Block, GetDataReadsTheCurrentRowOfTheRowset)
{
    Result(IdAndName(), Rows(3));
    Rowsets(3);
    Fake().setRowStatus(1, SQL_ROW_DELETED);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    SQLINTEGER id = 0;
    // After the fetch the current row is the first of the rowset, here a deleted one, which has no
    // data to read.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &id, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "HY109");
    // The current row counts from 1 within the rowset; moving it by hand to 2 makes the same call
    // succeed.
    S()->st_cursor.currentRow = 2;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &id, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(id, 2);
}

// SQLExtendedFetch of an ODBC 2 application.
class Extended : public ExecTest {
protected:
    // The same scrollable static cursor as in Block, but on the ODBC 2 fixture, so SQLSTATEs come
    // in their S1 form.
    void SetUp() override
    {
        ExecTest::SetUp();
        Table().setInfo(0x22040000 | SQL_FETCH_DIRECTION, 0xFF);
        S()->st_cursor.cursorType = SQL_CURSOR_STATIC;
    }
};

TEST_F(Extended, ExtendedFetchReportsRowsAndStatusesInItsArguments)
{
    // Absolute row 0 lies before the first row, and this is answered even without a result and
    // with null output pointers, ahead of the sequence check.
    EXPECT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_ABSOLUTE, 0, nullptr, nullptr), SQL_NO_DATA);
    SQLULEN fetched = 0;
    SQLUSMALLINT statuses[2] = {};
    // No result yet: the function sequence error, as SQLFetchScroll's.
    EXPECT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, statuses), SQL_ERROR);
    EXPECT_EQ(State(), "S1010");

    Result(IdAndName(), Rows(3));
    // The cursor's rowset size, the separate one for SQLExtendedFetch and the fake's are all kept
    // at 2.
    S()->st_cursor.rowsetSize = 2;
    S()->st_extendedRowsetSize = 2;
    Fake().setRowsetRows(2);
    SQLINTEGER ids[2] = {};
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, ids, 0, nullptr), SQL_SUCCESS);
    // The last rowset is a full one that ends at the last row: with three rows and a size of 2 it
    // starts at row 2.
    ASSERT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_LAST, 0, &fetched, statuses), SQL_SUCCESS) << State();
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], 3);
    EXPECT_EQ(statuses[1], SQL_ROW_SUCCESS);
    // The status array passed as an argument is remembered in the cursor, so it must outlive the
    // call.
    EXPECT_EQ(S()->st_cursor.appRowStatus, statuses);

    // More than one parameter set rules the function out with IM917. The size is put back to 1
    // below so that the next error has only the missing scrollable cursor support as its cause.
    S()->st_paramsetSize = 2;
    EXPECT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_PRIOR, 0, &fetched, statuses), SQL_ERROR);
    EXPECT_EQ(State(), "IM917");
    S()->st_paramsetSize = 1;
    C()->cn_hasScrlCurs = 0;
    EXPECT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, statuses), SQL_ERROR);
    EXPECT_EQ(State(), "IM001");
}

}  // namespace
}  // namespace vnxtest
