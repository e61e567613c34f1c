// Column and parameter bindings as far as descriptors see them: SQLBindCol
// and SQLBindParameter, and their mirror in the ARD, APD and IPD.
#include "../stmt_fixture.h"

namespace vnxtest {
namespace {

// A C type code that no C type has.
constexpr SQLSMALLINT kNoSuchCType = 9999;

using Bind = StmtTest;

// Binding columns 2, 1 and 2 again leaves the list 2, 1. The third call overwrites the first node
// in place, so the list is neither sorted by column number nor extended by a rebind.
TEST_F(Bind, BindColKeepsOneNodePerColumnInTheOrderOfFirstBinding)
{
    char a[10], b[10];
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, a, sizeof a, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, a, sizeof a, &ind), SQL_SUCCESS);
    // The length 7 is less than the 10 bytes of b, which shows that the caller's length is stored
    // as given for a variable-length type.
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_BINARY, b, 7, &ind), SQL_SUCCESS);
    Stmt *s = StmtOf(stmt);
    ASSERT_NE(s->st_boundCols, nullptr);
    EXPECT_EQ(s->st_boundCols->col.column, 2);
    EXPECT_EQ(s->st_boundCols->col.cType, SQL_C_BINARY);
    EXPECT_EQ(s->st_boundCols->col.data, b);
    EXPECT_EQ(s->st_boundCols->col.bufferLength, 7);
    ASSERT_NE(s->st_boundCols->next, nullptr);
    EXPECT_EQ(s->st_boundCols->next->col.column, 1);
    EXPECT_EQ(s->st_boundCols->next->next, nullptr);
}

// Column 5 is the first one bound, so the ARD has to grow from no records to five, and the four in
// between must be usable although nobody bound them.
TEST_F(Bind, BindColMirrorsTheBindingIntoTheArdAndExtendsIt)
{
    long value = 0;
    SQLLEN ind = 0;
    // The length argument is 0, yet 4 is stored in both the binding and the record: a fixed-length
    // C type determines its own size. That holds even where a C long has 8 bytes.
    ASSERT_EQ(SQLBindCol(stmt, 5, SQL_C_LONG, &value, 0, &ind), SQL_SUCCESS);
    Stmt *s = StmtOf(stmt);
    EXPECT_EQ(s->st_ard->dc_count, 5);
    const BoundColumn *bc = StmtBoundColumnGet(5, s);
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->bufferLength, 4);  // the size of SQL_C_LONG
    const DescRecord *rec = DescRecGet(s->st_ard, 5);
    EXPECT_EQ(rec->concise_type, SQL_C_LONG);
    EXPECT_EQ(rec->data_ptr, &value);
    EXPECT_EQ(rec->indicator_ptr, &ind);
    // SQLBindCol has one length/indicator argument, and it fills both pointer fields of the
    // record.
    EXPECT_EQ(rec->octet_length_ptr, &ind);
    EXPECT_EQ(rec->octet_length, 4);
    // Records 1 to 4 got the ARD defaults.
    EXPECT_EQ(DescRecGet(s->st_ard, 3)->concise_type, SQL_C_DEFAULT);
    EXPECT_EQ(DescRecGet(s->st_ard, 3)->type, SQL_C_DEFAULT);
}

TEST_F(Bind, BindColWithoutABufferUnbindsAndStillRecordsTheType)
{
    char a[10];
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, a, sizeof a, &ind), SQL_SUCCESS);
    // A null buffer removes the column's binding but keeps record 1 and updates its type, so the
    // ARD does not shrink here as it does with SQL_UNBIND.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_WCHAR, nullptr, 0, nullptr), SQL_SUCCESS);
    Stmt *s = StmtOf(stmt);
    EXPECT_EQ(StmtBoundColumnGet(1, s), nullptr);
    EXPECT_EQ(DescRecGet(s->st_ard, 1)->concise_type, SQL_C_WCHAR);
    EXPECT_EQ(DescRecGet(s->st_ard, 1)->data_ptr, nullptr);
}

TEST_F(Bind, BindColRefusesANegativeLength)
{
    char a[10];
    // A negative length is an error of its own; 0 is accepted elsewhere in these tests.
    EXPECT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, a, -1, nullptr), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1090");
}

TEST_F(Bind, TheBookmarkColumnBindsOnlyWhereTheLayerKeepsBookmarks)
{
    uint64_t bookmark = 0;
    auto &fake = FakeOpTable::instance();
    // Column 0 depends on what the layer below reports about bookmark persistence. With support
    // reported, SQL_C_LONG is still refused as a bookmark type, while SQL_C_BINARY is accepted and
    // its length of 0 is stored as 8.
    fake.setInfo(0x22040000 | SQL_BOOKMARK_PERSISTENCE, SQL_BP_SCROLL);
    EXPECT_EQ(SQLBindCol(stmt, 0, SQL_C_LONG, &bookmark, 4, nullptr), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1003");
    ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_BINARY, &bookmark, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(StmtBoundColumnGet(0, StmtOf(stmt))->bufferLength, 8);
    // The answer is changed after a successful bind. The next call must already fail, so support
    // cannot be remembered from the earlier one.
    fake.setInfo(0x22040000 | SQL_BOOKMARK_PERSISTENCE, 0);
    EXPECT_EQ(SQLBindCol(stmt, 0, SQL_C_BINARY, &bookmark, 8, nullptr), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1C00");
}

TEST_F(Bind, UnbindDropsEveryBindingAndTheArdRecords)
{
    char a[10];
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, a, sizeof a, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_CHAR, a, sizeof a, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    Stmt *s = StmtOf(stmt);
    EXPECT_EQ(s->st_boundCols, nullptr);
    // Both the stored count and the number of records actually present are checked, since
    // resetting one without the other would leave the descriptor inconsistent.
    EXPECT_EQ(s->st_ard->dc_count, 0);
    EXPECT_EQ(DescRecCount(s->st_ard), 0);
}

TEST_F(Bind, BindParameterMirrorsIntoTheApdAndTheIpd)
{
    char text[30];
    SQLLEN ind = 0;
    // One call feeds two descriptors: the C type, buffer and indicator go to the APD, the SQL type
    // and direction to the IPD. For SQL_DECIMAL the column size 12 becomes the precision and the
    // decimal digits 3 the scale.
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_DECIMAL, 12, 3,
                               text, sizeof text, &ind),
              SQL_SUCCESS);
    Stmt *s = StmtOf(stmt);
    EXPECT_EQ(s->st_apd->dc_count, 2);
    EXPECT_EQ(s->st_ipd->dc_count, 2);
    const DescRecord *apd = DescRecGet(s->st_apd, 2);
    EXPECT_EQ(apd->concise_type, SQL_C_CHAR);
    EXPECT_EQ(apd->data_ptr, text);
    EXPECT_EQ(apd->octet_length_ptr, &ind);
    EXPECT_EQ(apd->indicator_ptr, &ind);
    EXPECT_EQ(apd->octet_length, static_cast<int64_t>(sizeof text));
    const DescRecord *ipd = DescRecGet(s->st_ipd, 2);
    EXPECT_EQ(ipd->concise_type, SQL_DECIMAL);
    EXPECT_EQ(ipd->parameter_type, SQL_PARAM_INPUT_OUTPUT);
    EXPECT_EQ(ipd->precision, 12);
    EXPECT_EQ(ipd->scale, 3);
    const BoundParam *bp = StmtBoundParamGet(2, s);
    ASSERT_NE(bp, nullptr);
    EXPECT_EQ(bp->elementSize, -3);
    // Slot 1 exists, never bound, all zero; there is no slot 0.
    EXPECT_EQ(StmtBoundParamGet(1, s)->number, 0);
    // Parameter numbers start at 1 and parameter n is held at st_params[n - 1]. The checks cover
    // both ends: 0 and one past st_paramSlots give nullptr, while st_paramSlots itself gives the
    // last element. The slot count is read from the statement because it may exceed the highest
    // bound number.
    EXPECT_EQ(StmtBoundParamGet(0, s), nullptr);
    EXPECT_EQ(StmtBoundParamGet(s->st_paramSlots, s), &s->st_params[s->st_paramSlots - 1]);
    EXPECT_EQ(StmtBoundParamGet(s->st_paramSlots + 1, s), nullptr);
}

TEST_F(Bind, ChangedParameterTypesMustBeHandedDownAgain)
{
    long v = 0;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0,
                               nullptr),
              SQL_SUCCESS);
    Stmt *s = StmtOf(stmt);
    // The flag is set by hand to stand for types already handed down. Binding again with the same
    // types must keep it, so that nothing is sent twice; a change of type must clear it.
    s->st_flags |= kStmtParamTypesSent;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0,
                               nullptr),
              SQL_SUCCESS);
    EXPECT_TRUE(s->st_flags & kStmtParamTypesSent);
    // A type changed through the IPD counts as well.
    ASSERT_EQ(SQLSetDescField(Handle(s->st_ipd), 1, SQL_DESC_CONCISE_TYPE, IntValue(SQL_SMALLINT), 0),
              SQL_SUCCESS);
    EXPECT_FALSE(s->st_flags & kStmtParamTypesSent);
    // The write to the IPD also reaches the bound parameter, which would otherwise keep
    // SQL_INTEGER.
    EXPECT_EQ(StmtBoundParamGet(1, s)->sqlType, SQL_SMALLINT);
}

TEST_F(Bind, BindParameterRefusesWhatItCannotBind)
{
    long v = 0;
    // Neither a value buffer nor an indicator is given, which leaves nothing to take the parameter
    // from. The calls that follow pass a buffer and are refused for other reasons, each with its
    // own state.
    EXPECT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, nullptr, 0,
                               nullptr),
              SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1009");
    // The decimal digits of -1 are what is refused here, with S1094.
    EXPECT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 0, -1, &v,
                               0, nullptr),
              SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1094");
    EXPECT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, kNoSuchCType, SQL_INTEGER, 0, 0, &v, 0, nullptr),
              SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "07006");
    // The number 1025 is above the highest parameter number the statement accepts.
    EXPECT_EQ(SQLBindParameter(stmt, 1025, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0,
                               nullptr),
              SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1093");
}

TEST_F(Bind, ParamOptionsSetsTheParamsetSize)
{
    SQLULEN processed = 0;
    ASSERT_EQ(SQLParamOptions(stmt, 5, &processed), SQL_SUCCESS);
    Stmt *s = StmtOf(stmt);
    EXPECT_EQ(s->st_paramsetSize, 5u);
    EXPECT_EQ(s->st_paramsProcessed, &processed);
    // A paramset needs at least one set, so 0 is refused.
    EXPECT_EQ(SQLParamOptions(stmt, 0, &processed), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1107");
    // Clearing cn_hasParamOp makes the connection look as if the driver had no such operation. A
    // size of 5 then fails with IM001, but 1 still succeeds because a single set needs no support
    // from below.
    s->st_conn->cn_hasParamOp = 0;
    EXPECT_EQ(SQLParamOptions(stmt, 5, &processed), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "IM001");
    EXPECT_EQ(SQLParamOptions(stmt, 1, &processed), SQL_SUCCESS);
}

}  // namespace
}  // namespace vnxtest
