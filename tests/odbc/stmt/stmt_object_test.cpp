// The statement object: allocation and release, closing, result and
// parameter descriptions, the rows-per-block rule, counts and the
// attribute table of a result.
#include "../stmt_fixture.h"

#include "shared/typed_value.h"

#include <cstdio>
#include <vector>

namespace vnxtest {
namespace {

using StmtObject = StmtTest;

// The defaults are copied when a statement is allocated, so the connection is changed first and
// the statement made afterwards. Each value differs from what an untouched statement would show,
// so a field that was not copied stands out.
TEST_F(StmtObject, ANewStatementTakesTheConnectionsDefaults)
{
    Conn *c = ConnOf(dbc);
    c->cn_queryTimeout = 7;
    c->cn_maxLength = 9000;
    c->cn_maxRows = 12;
    c->cn_bindType = 16;
    c->cn_noScan = 1;
    c->cn_asyncEnable = 1;
    c->cn_needbind = 1;
    c->cn_cursor.rowsetSize = 5;
    c->cn_cursor.cursorType = SQL_CURSOR_STATIC;
    c->cn_cursor.useBookmarks = 1;
    SQLHSTMT h = Statement(dbc);
    Stmt *s = StmtOf(h);
    EXPECT_EQ(c->cn_stmts, s);
    // A new statement goes to the head of the connection's list, in front of the fixture's own,
    // which makes it number 2.
    EXPECT_EQ(s->st_next, StmtOf(stmt));
    EXPECT_EQ(s->st_number, 2u);
    EXPECT_EQ(s->st_state, kStmtNoResult);
    EXPECT_EQ(s->st_paramsetSize, 1u);
    EXPECT_EQ(s->st_paramsProcessed, nullptr);
    EXPECT_EQ(s->st_queryTimeout, 7u);
    // The database layer, which keeps the query timeout, the maximum rows
    // and the no-scan switch itself, is told of them.
    for (const char *option : {"32030000 value=7", "32030001 value=12", "32030002 value=1"}) {
        char setInfo[64];
        // Each string holds the option code and the value as the fake records them, so the first
        // line ends in "info=32030000 value=7".
        std::snprintf(setInfo, sizeof setInfo, "DRV_SetInfo handle=%X info=%s", s->st_agentStmt, option);
        EXPECT_EQ(FakeOpTable::instance().count(setInfo), 1u) << setInfo;
    }
    EXPECT_EQ(s->st_maxLength, 9000u);
    EXPECT_EQ(s->st_maxRows, 12u);
    EXPECT_EQ(s->st_bindType, 16u);
    EXPECT_EQ(s->st_noScan, 1u);
    EXPECT_EQ(s->st_asyncEnable, 1u);
    // Compared as a whole: no other flag may be set on a new statement.
    EXPECT_EQ(s->st_flags, kStmtNeedBind);
    // The cursor block: the connection's options, this statement's handles;
    // the connection's SQL_ROWSET_SIZE is SQLExtendedFetch's, the row array
    // starts at one row.
    EXPECT_EQ(s->st_extendedRowsetSize, 5u);
    EXPECT_EQ(s->st_cursor.rowsetSize, 1u);
    EXPECT_EQ(s->st_cursor.cursorType, static_cast<uint32_t>(SQL_CURSOR_STATIC));
    EXPECT_EQ(s->st_cursor.useBookmarks, 1u);
    EXPECT_EQ(s->st_cursor.owner, s);
    EXPECT_EQ(s->st_cursor.agentStmt, s->st_agentStmt);
    EXPECT_EQ(s->st_cursor.agentConn, kFakeConn);
    EXPECT_EQ(s->st_cursor.currentRow, 0);
    // Four descriptors with handles, each naming its statement.
    for (Desc *d : {s->st_ard, s->st_apd, s->st_ird, s->st_ipd}) {
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(DescOf(Handle(d)), d);
        EXPECT_EQ(d->dc_stmt, s);
        EXPECT_EQ(d->dc_alloc, kDescAllocAuto);
    }
    // The implicit descriptors are remembered separately from the current ones, which an
    // application can replace. On a new statement the two are the same.
    EXPECT_EQ(s->st_ard, s->st_autoArd);
    EXPECT_EQ(s->st_apd, s->st_autoApd);
    EXPECT_EQ(s->st_ard->dc_type, kDescArd);
    EXPECT_EQ(s->st_ird->dc_type, kDescIrd);
    EXPECT_EQ(s->st_ipd->dc_type, kDescIpd);
    EXPECT_EQ(s->st_apd->dc_type, kDescApd);
}

// A statement whose descriptors cannot be registered leaves nothing behind,
// the database layer's statement included.
TEST_F(StmtObject, AFailedAllocationAlsoFreesTheAgentStatement)
{
    std::vector<HandleId> filler;
    static int dummy;
    // Fills the descriptor table until it refuses an entry. The statement's allocation then gets
    // as far as its descriptors and has to undo what it did before.
    for (;;) {
        HandleId id = 0;
        if (HandleTableAdd(DescTable(), id, &dummy) != 0)
            break;
        filler.push_back(id);
    }
    auto &fake = FakeOpTable::instance();
    // Read in advance, because the failed call returns no handle through which the layer's
    // statement could be found.
    const uint32_t agent = fake.nextStatementHandle();
    Conn *c = ConnOf(dbc);
    Stmt *head = c->cn_stmts;
    SQLHSTMT h = nullptr;
    const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
    // The table is shared beyond this test, so the filler goes before anything is checked.
    for (HandleId id : filler)
        HandleTableRemove(&DescTable(), id);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc).state, "S1014");
    // The half-made statement must not stay linked into the connection's list.
    EXPECT_EQ(c->cn_stmts, head);
    char line[64];
    snprintf(line, sizeof line, "DRV_FreeStmt stmt=%X", agent);
    EXPECT_EQ(fake.count(line), 1u);
}

TEST_F(StmtObject, ClosingReturnsAResultToStateOneAndKeepsThePreparedMark)
{
    Result(stmt, {Col("A", SQL_INTEGER, 10, 0, CTYPE_SLONG)});
    Stmt *s = StmtOf(stmt);
    // Sets by hand what an execute and some fetching would leave behind, so that each reset below
    // is visible.
    s->st_flags |= kStmtResultOpen;
    s->st_cursor.currentRow = 3;
    s->st_cursor.totalRows = 9;
    s->st_daeState = 1;
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(s->st_state, kStmtNoResult);
    EXPECT_EQ(s->st_flags & kStmtResultOpen, 0);
    // The prepared mark has to outlive the close, or the statement could not be executed again
    // without another prepare.
    EXPECT_NE(s->st_flags & kStmtPrepared, 0);
    EXPECT_EQ(s->st_daeState, 0);
    EXPECT_EQ(s->st_cursor.currentRow, 0);
    // Goes back to -1, not to 0, which would read as a result with no rows.
    EXPECT_EQ(s->st_cursor.totalRows, -1);
    EXPECT_EQ(FakeOpTable::instance().count("DRV_CloseCursor"), 1u);
    // A statement without a result is not closed again.
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(FakeOpTable::instance().count("DRV_CloseCursor"), 1u);
}

TEST_F(StmtObject, CloseCursorNeedsAnOpenResult)
{
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "24000");
    // A statement that made no result set (no columns) has no cursor.
    Result(stmt, {});
    // Even with the open flag set, a result without columns is refused.
    StmtOf(stmt)->st_flags |= kStmtResultOpen;
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "24000");
    Result(stmt, {Col("A", SQL_INTEGER, 10, 0, CTYPE_SLONG)});
    StmtOf(stmt)->st_flags |= kStmtResultOpen;
    // Besides columns and the open flag, the statement is marked as a query before the close is
    // expected to succeed.
    StmtOf(stmt)->st_isQuery = 1;
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    EXPECT_EQ(StmtOf(stmt)->st_state, kStmtNoResult);
}

TEST_F(StmtObject, TheResultIsDescribedOncePerResult)
{
    Result(stmt, {Col("A", SQL_INTEGER, 10, 0, CTYPE_SLONG), Col("B", SQL_VARCHAR, 20)});
    Stmt *s = StmtOf(stmt);
    ASSERT_NE(StmtColDescs(s), nullptr);
    // The second call must be answered from what the first one stored; the count of 1 below shows
    // that the layer was not asked again.
    ASSERT_NE(StmtColDescs(s), nullptr);
    EXPECT_EQ(FakeOpTable::instance().count("DRV_DescribeCols"), 1u);
    EXPECT_EQ(s->st_colCount, 2);
    EXPECT_STREQ(StmtColDesc(s, 2)->name, "B");
    // Columns count from 1, so with two of them 3 is out of range: the answer is null and the
    // reason is left in st_error.
    EXPECT_EQ(StmtColDesc(s, 3), nullptr);
    EXPECT_EQ(s->st_error, 17u);
    // Drops the stored description, so the next request goes to the layer and the count rises to
    // 2.
    StmtFreeResult(s);
    EXPECT_EQ(s->st_colDescs, nullptr);
    ASSERT_NE(StmtColDescs(s), nullptr);
    EXPECT_EQ(FakeOpTable::instance().count("DRV_DescribeCols"), 2u);
}

TEST_F(StmtObject, AFailedDescriptionCarriesTheLayersMessages)
{
    Result(stmt, {Col("A", SQL_INTEGER, 10)});
    auto &fake = FakeOpTable::instance();
    fake.setResult(OpSlot::DRV_DescribeCols, 15);
    // The state comes from the bracketed prefix of the text. The statement's message has to become
    // the first record and the connection's the second.
    fake.addErrors(StmtOf(stmt)->st_agentStmt, 7, {"[SQLSTATE:42000]no result"});
    fake.addErrors(kFakeConn, 8, {"[SQLSTATE:08S01]link"});
    SQLSMALLINT n = -1;
    EXPECT_EQ(SQLNumResultCols(stmt, &n), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "42000");
    EXPECT_EQ(GetDiag(SQL_HANDLE_STMT, stmt, 2).state, "08S01");
}

TEST_F(StmtObject, RowsPerBlockCountsTheRowWidth)
{
    std::vector<ColumnInfo> cols(2);
    cols[0].datasetType = CTYPE_SSHORT;
    cols[1].datasetType = CTYPE_VCHR;
    cols[1].datasetLength = 100;
    // The width counted for this row is 22 bytes, so the 100 of the varying column does not go in
    // at full length. Integer division gives 2978 rows.
    EXPECT_EQ(RowsPerBlock(cols.data(), 2), 65535 / 22);
    // Without columns there is no width to divide by, and the answer is 0.
    EXPECT_EQ(RowsPerBlock(cols.data(), 0), 0);
    // The connection's fetch buffer size cuts it.
    Result(stmt, {Col("A", SQL_SMALLINT, 5, 0, CTYPE_SSHORT), Col("B", SQL_VARCHAR, 100)});
    Stmt *s = StmtOf(stmt);
    ASSERT_NE(StmtColDescs(s), nullptr);
    // Far below the 2978 that the block alone would allow, because the smaller of the two limits
    // wins.
    EXPECT_EQ(s->st_rowsPerBlock, 60);
}

// A row wider than the 65535-byte block still fetches, one row a block.
TEST_F(StmtObject, ARowWiderThanTheBlockStillFetchesOneRowAtATime)
{
    std::vector<ColumnInfo> cols(2);
    cols[0].datasetType = CTYPE_CHR;
    cols[0].datasetLength = 40000;
    cols[1].datasetType = CTYPE_BIN;
    cols[1].datasetLength = 40000;
    // The row is 80000 bytes wide, and 65535 / 80000 is 0 in integer division. It has to be raised
    // to 1, or a fetch would ask for no rows.
    EXPECT_EQ(RowsPerBlock(cols.data(), 2), 1);
    Result(stmt, {Col("W", SQL_CHAR, 70000, 0, CTYPE_CHR)});
    Stmt *s = StmtOf(stmt);
    ASSERT_NE(StmtColDescs(s), nullptr);
    EXPECT_EQ(s->st_rowsPerBlock, 1);
}

TEST_F(StmtObject, TheBookmarkColumnIsDescribedOncePerStatement)
{
    Result(stmt, {Col("A", SQL_INTEGER, 10)});
    Stmt *s = StmtOf(stmt);
    // Column 0 exists only while bookmarks are on; until then it fails with the same error as a
    // column number that is too high.
    EXPECT_EQ(StmtColDesc(s, 0), nullptr);
    EXPECT_EQ(s->st_error, 17u);
    s->st_cursor.useBookmarks = 1;
    const ColumnInfo *bookmark = StmtColDesc(s, 0);
    ASSERT_NE(bookmark, nullptr);
    EXPECT_STREQ(bookmark->name, "BOOKMARK");
    EXPECT_EQ(bookmark->sqlType, SQL_CHAR);
    EXPECT_EQ(bookmark->columnSize, 8u);
    EXPECT_EQ(bookmark->displaySize, 8u);
    EXPECT_EQ(bookmark->nullable, 0u);
    // Compares addresses, not contents: the description is made once and handed out again.
    EXPECT_EQ(StmtColDesc(s, 0), bookmark);
    StmtFreeResult(s);
    // Unlike the column descriptions, the bookmark's survives the release of the result.
    EXPECT_EQ(StmtColDesc(s, 0), bookmark);
}

TEST_F(StmtObject, NumResultColsLeavesOutProcedureParameterColumns)
{
    Result(stmt, {Col("A", SQL_INTEGER, 10), Col("*Ux", SQL_INTEGER, 10), Col("*Xy", SQL_INTEGER, 10),
                  Col("*Oz", SQL_INTEGER, 10)});
    SQLSMALLINT n = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &n), SQL_SUCCESS);
    // Three of the four names begin with a star, yet two columns are counted, so the star alone
    // does not leave a column out.
    EXPECT_EQ(n, 2);
    SQLLEN all = 0;
    // The descriptor count still covers all four columns, so the two calls differ on purpose for
    // such a result.
    ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_COUNT, nullptr, 0, nullptr, &all), SQL_SUCCESS);
    EXPECT_EQ(all, 4);
}

TEST_F(StmtObject, CountsNeedAResult)
{
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &n), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1010");
    EXPECT_EQ(SQLNumParams(stmt, &n), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1010");
    Params(stmt, {Col("p1", SQL_INTEGER, 10), Col("p2", SQL_CHAR, 5)});
    EXPECT_EQ(SQLNumParams(stmt, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 2);
}

TEST_F(StmtObject, ParamsetSizes)
{
    Stmt *s = StmtOf(stmt);
    uint64_t processed = 0;
    // A set of 0 parameters is refused with error 39.
    EXPECT_EQ(StmtParamsetSizeSet(s, 0, &processed), 39u);
    EXPECT_EQ(StmtParamsetSizeSet(s, 3, &processed), 0u);
    EXPECT_EQ(s->st_paramsetSize, 3u);
    s->st_conn->cn_hasParamOp = 0;
    // Without the layer's support a set larger than one is refused. A size of 1 is still accepted,
    // but neither call stores its arguments: the size stays 3 and the pointer stays the earlier
    // one.
    EXPECT_EQ(StmtParamsetSizeSet(s, 5, nullptr), 1u);
    EXPECT_EQ(StmtParamsetSizeSet(s, 1, nullptr), 0u);
    EXPECT_EQ(s->st_paramsetSize, 3u);
    EXPECT_EQ(s->st_paramsProcessed, &processed);
}

TEST_F(StmtObject, ParameterDescriptionsAreDescribedInFullOnceAfterAPrepare)
{
    Params(stmt, {Col("p1", SQL_INTEGER, 10)});
    Stmt *s = StmtOf(stmt);
    // Clearing the mark makes the next request fetch the description again. The new one differs in
    // both type and count, so an answer from the old one would be noticed.
    s->st_paramDescsRead = 0;
    FakeStatements::instance().setParams({Col("p1", SQL_DECIMAL, 12, 2), Col("p2", SQL_CHAR, 5)});
    // Parameters count from 1; 0 and anything beyond the count give error 28.
    EXPECT_EQ(StmtParamDesc(s, 0), nullptr);
    EXPECT_EQ(s->st_error, 28u);
    const ColumnInfo *p = StmtParamDesc(s, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->sqlType, SQL_DECIMAL);
    EXPECT_EQ(s->st_paramCount, 2);
    auto &fake = FakeOpTable::instance();
    // The layer is told once to describe in full, and the second parameter is then served without
    // another call.
    EXPECT_EQ(fake.count("DRV_SetInfo handle=CCCC0000 info=3203000F value=1"), 1u);
    EXPECT_EQ(fake.count("DRV_DescribeParams"), 1u);
    EXPECT_NE(StmtParamDesc(s, 2), nullptr);
    EXPECT_EQ(fake.count("DRV_DescribeParams"), 1u);
    EXPECT_EQ(StmtParamDesc(s, 3), nullptr);
    EXPECT_EQ(s->st_error, 28u);
}

// The overrides belong to the description: a closed cursor keeps both for
// the next execute, and they go together.
TEST_F(StmtObject, TheResultsOverridesLiveAsLongAsItsDescription)
{
    ConnOf(dbc)->cn_hasDescribeColsEx = 1;
    // The first number is the column, where 0 stands for every column without an entry of its own.
    // SQL_DESC_SEARCHABLE is therefore 2 for column 1 but 1 for column 2.
    FakeStatements::instance().setOverrides({
        {0, SQL_DESC_SEARCHABLE, 1, 2, ""},
        {2, SQL_DESC_SEARCHABLE, 1, 1, ""},
        {1, SQL_DESC_TYPE_NAME, 0, 0, "INTEGER4"},
    });
    Result(stmt, {Col("A", SQL_INTEGER, 10), Col("B", SQL_VARCHAR, 10)});
    Stmt *s = StmtOf(stmt);
    ASSERT_NE(StmtColDescs(s), nullptr);
    EXPECT_EQ(FakeOpTable::instance().count("DRV_DescribeColsEx"), 1u);
    ASSERT_NE(s->st_attrs.values, nullptr);
    uint32_t v = 0;
    const char *text = nullptr;
    EXPECT_EQ(AttrOverrideGet(&s->st_attrs, SQL_DESC_SEARCHABLE, 1, &v, nullptr, nullptr), 1u);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(AttrOverrideGet(&s->st_attrs, SQL_DESC_SEARCHABLE, 2, &v, nullptr, nullptr), 1u);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(AttrOverrideGet(&s->st_attrs, SQL_DESC_TYPE_NAME, 1, nullptr, &text, nullptr), 1u);
    EXPECT_STREQ(text, "INTEGER4");
    // Closing keeps the overrides; only the release of the column descriptions below takes them
    // away, together with the descriptions.
    StmtClose(s);
    EXPECT_NE(s->st_attrs.values, nullptr);
    EXPECT_EQ(AttrOverrideGet(&s->st_attrs, SQL_DESC_SEARCHABLE, 2, &v, nullptr, nullptr), 1u);
    StmtFreeColDescs(s);
    EXPECT_EQ(s->st_attrs.values, nullptr);
    EXPECT_EQ(s->st_colDescs, nullptr);
}

TEST_F(StmtObject, RowCountAsksTheLayer)
{
    // The layer's count is 32 bits wide and must be widened with its sign, so that -1 does not
    // become 4294967295.
    FakeOpTable::instance().setInfo(0x32010000, static_cast<uint32_t>(-1));
    SQLLEN n = 0;
    ASSERT_EQ(SQLRowCount(stmt, &n), SQL_SUCCESS);
    EXPECT_EQ(n, -1);
    FakeOpTable::instance().setInfo(0x32010000, 3);
    // The count is not stored from the first call: the layer's new value shows at once.
    ASSERT_EQ(SQLRowCount(stmt, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 3);
}

TEST_F(StmtObject, ReleasingTheStatementReleasesItsDescriptorsAndAgentStatement)
{
    Stmt *s = StmtOf(stmt);
    // The handles and the layer's handle are copied first, because s must not be used once the
    // statement is dropped.
    std::vector<HandleId> handles;
    for (Desc *d : {s->st_ard, s->st_apd, s->st_ird, s->st_ipd})
        handles.push_back(d->dc_handle);
    const uint32_t agent = s->st_agentStmt;
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    for (HandleId id : handles)
        EXPECT_EQ(HandleTableGet(&DescTable(), id), nullptr);
    char line[64];
    snprintf(line, sizeof line, "DRV_FreeStmt stmt=%X", agent);
    EXPECT_EQ(FakeOpTable::instance().count(line), 1u);
    // The application's handle no longer leads to a statement, so a later call with it can be
    // refused.
    EXPECT_EQ(StmtOf(stmt), nullptr);
    EXPECT_EQ(ConnOf(dbc)->cn_stmts, nullptr);
}

}  // namespace
}  // namespace vnxtest
