// Statements following application descriptors: user descriptors made the
// current ARD or APD, the implicit ones made current again, and the release
// of a user descriptor that statements use.
#include "../stmt_fixture.h"

#include "odbc/desc/desc_field.h"
#include "odbc/stmt/stmt_attr.h"

#include <thread>

namespace vnxtest {
namespace {

// Switches a statement's current ARD or APD through SQLSetStmtAttr and checks what the switch does
// to its bindings. The tests look directly into Stmt: st_ard and st_apd point at the current
// descriptors, st_autoArd and st_autoApd at the implicit ones, and StmtBoundColumnGet and
// StmtBoundParamGet show the bindings that result. A typical test binds on the statement, moves to
// a user descriptor, then goes back or frees that descriptor. No rows are fetched, so the buffers
// matter for their addresses and sizes, not their contents.
class DescSwitch : public StmtTest {
protected:
    // The descriptor handle itself travels in the value argument, so passing nullptr asks for the
    // implicit descriptor.
    SQLRETURN UseArd(SQLHSTMT h, SQLHDESC d) { return SQLSetStmtAttr(h, SQL_ATTR_APP_ROW_DESC, d, 0); }
    SQLRETURN UseApd(SQLHSTMT h, SQLHDESC d)
    {
        return SQLSetStmtAttr(h, SQL_ATTR_APP_PARAM_DESC, d, 0);
    }

    // Binds record n of a user descriptor to a buffer through its fields.
    void BindUserRecord(SQLHDESC d, SQLSMALLINT n, SQLSMALLINT cType, void *data, SQLLEN length,
                        SQLLEN *ind)
    {
        // The order matters: ODBC lets a write to a type or length field unbind the record, and
        // checks consistency when the data pointer is set, so the type goes first and the data
        // pointer last. A failing ASSERT here leaves this helper but not the calling test, which
        // runs on with a partly written record.
        ASSERT_EQ(SQLSetDescField(d, n, SQL_DESC_CONCISE_TYPE, IntValue(cType), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetDescField(d, n, SQL_DESC_OCTET_LENGTH, IntValue(length), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetDescField(d, n, SQL_DESC_INDICATOR_PTR, ind, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetDescField(d, n, SQL_DESC_DATA_PTR, data, 0), SQL_SUCCESS);
    }

    // The two buffers differ in size so that a stored length of 20 or 40 also tells which one was
    // bound.
    char a[20] = {}, b[40] = {};
    SQLLEN ia = 0, ib = 0;
};

// Making the implicit ARD current again binds the buffers SQLBindCol bound
// with the lengths it gave, not a length of 0.
TEST_F(DescSwitch, TheImplicitArdMadeCurrentAgainRebindsWithTheSameBufferLengths)
{
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, a, sizeof a, &ia), SQL_SUCCESS);
    SQLHDESC user = UserDesc(dbc);
    ASSERT_EQ(UseArd(stmt, user), SQL_SUCCESS);
    Stmt *s = StmtOf(stmt);
    // The new user descriptor has no records, so column 1 loses its binding although the implicit
    // ARD still holds it.
    EXPECT_EQ(StmtBoundColumnGet(1, s), nullptr);

    // NULL makes the implicit ARD current again, and so does its handle.
    for (SQLHDESC back : {static_cast<SQLHDESC>(nullptr), Handle(s->st_autoArd)}) {
        // On the second pass this moves away from the implicit ARD again. Without it, setting the
        // handle of st_autoArd would change nothing and the test would prove nothing.
        ASSERT_EQ(UseArd(stmt, user), SQL_SUCCESS);
        ASSERT_EQ(UseArd(stmt, back), SQL_SUCCESS);
        EXPECT_EQ(s->st_ard, s->st_autoArd);
        const BoundColumn *bc = StmtBoundColumnGet(1, s);
        ASSERT_NE(bc, nullptr);
        EXPECT_EQ(bc->data, a);
        EXPECT_EQ(bc->bufferLength, static_cast<int64_t>(sizeof a));
        EXPECT_EQ(bc->indicatorPtr, &ia);
        SQLLEN octets = 0;
        // The length is also read from the record itself, because the rebinding takes its values
        // from there: a 0 in the record would come back as a 0 in the binding at the next switch.
        EXPECT_EQ(SQLGetDescField(Handle(s->st_autoArd), 1, SQL_DESC_OCTET_LENGTH, &octets, 0,
                                  nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(octets, static_cast<SQLLEN>(sizeof a));
    }
}

TEST_F(DescSwitch, TheImplicitApdMadeCurrentAgainRebindsWithTheSameBufferLengths)
{
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, a,
                               sizeof a, &ia),
              SQL_SUCCESS);
    SQLHDESC user = UserDesc(dbc);
    ASSERT_EQ(UseApd(stmt, user), SQL_SUCCESS);
    Stmt *s = StmtOf(stmt);
    // The round trip touches the application side alone. The SQL type and column size belong to
    // the IPD, so they must still be SQL_VARCHAR and 20 afterwards.
    ASSERT_EQ(UseApd(stmt, nullptr), SQL_SUCCESS);
    EXPECT_EQ(s->st_apd, s->st_autoApd);
    const BoundParam *bp = StmtBoundParamGet(1, s);
    ASSERT_NE(bp, nullptr);
    EXPECT_EQ(bp->value, a);
    EXPECT_EQ(bp->bufferLength, static_cast<int64_t>(sizeof a));
    EXPECT_EQ(bp->sqlType, SQL_VARCHAR);
    EXPECT_EQ(bp->columnSize, 20u);
}

// A descriptor made current binds exactly its own records: a column the
// statement had bound that the descriptor does not bind is unbound.
TEST_F(DescSwitch, MakingADescriptorCurrentUnbindsWhatItDoesNotBind)
{
    // Columns 1 and 3 cover two different cases. The user descriptor is written at record 2, so
    // its count is 2: record 1 exists but has no data pointer, while column 3 lies beyond the last
    // record. Both must end up unbound.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, a, sizeof a, &ia), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_CHAR, a, sizeof a, &ia), SQL_SUCCESS);
    SQLHDESC user = UserDesc(dbc);
    BindUserRecord(user, 2, SQL_C_CHAR, b, sizeof b, &ib);

    ASSERT_EQ(UseArd(stmt, user), SQL_SUCCESS);
    Stmt *s = StmtOf(stmt);
    EXPECT_EQ(StmtBoundColumnGet(1, s), nullptr);
    EXPECT_EQ(StmtBoundColumnGet(3, s), nullptr);
    const BoundColumn *two = StmtBoundColumnGet(2, s);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->data, b);
    EXPECT_EQ(two->bufferLength, static_cast<int64_t>(sizeof b));
    EXPECT_EQ(two->indicatorPtr, &ib);

    // The same for parameters.
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 20, 0, a, sizeof a,
                               &ia),
              SQL_SUCCESS);
    SQLHDESC userApd = UserDesc(dbc);
    ASSERT_EQ(UseApd(stmt, userApd), SQL_SUCCESS);
    // An unbound parameter looks different from an unbound column: the slot stays, so the lookup
    // still returns a pointer, and the null value inside it shows that nothing is bound.
    const BoundParam *p = StmtBoundParamGet(1, s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value, nullptr);
}

// The user descriptor's records stay as the application wrote them: its
// own octet-length pointer is not replaced by the indicator pointer.
TEST_F(DescSwitch, AUserDescriptorBindsWithItsOwnLengthAndIndicatorPointers)
{
    SQLHDESC user = UserDesc(dbc);
    SQLLEN octets = 0;
    BindUserRecord(user, 1, SQL_C_CHAR, b, sizeof b, &ib);
    // SQLBindCol has a single argument for both pointers and stores the same address twice, so
    // separate ones can come only from descriptor fields. Using octets here and ib for the
    // indicator makes a mix-up visible.
    ASSERT_EQ(SQLSetDescField(user, 1, SQL_DESC_OCTET_LENGTH_PTR, &octets, 0), SQL_SUCCESS);
    ASSERT_EQ(UseArd(stmt, user), SQL_SUCCESS);
    const BoundColumn *bc = StmtBoundColumnGet(1, StmtOf(stmt));
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->lengthPtr, &octets);
    EXPECT_EQ(bc->indicatorPtr, &ib);
    SQLPOINTER p = nullptr;
    // Reading the field back after the switch shows that making the descriptor current did not
    // write into its record.
    EXPECT_EQ(SQLGetDescField(user, 1, SQL_DESC_OCTET_LENGTH_PTR, &p, SQL_IS_POINTER, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(p, &octets);
}

TEST_F(DescSwitch, AUserDescriptorAppliesItsHeaderAsStatementAttributes)
{
    SQLHDESC user = UserDesc(dbc);
    SQLULEN offset = 0;
    SQLUSMALLINT ops[4] = {};
    // Record number 0 addresses the header. Used as an ARD, its fields map to row attributes: the
    // bind type 64 becomes st_bindType, the array size 4 becomes the rowset size, and the status
    // array becomes the row operation pointer. The ops array has 4 elements to match that size.
    ASSERT_EQ(SQLSetDescField(user, 0, SQL_DESC_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(user, 0, SQL_DESC_BIND_TYPE, IntValue(64), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(user, 0, SQL_DESC_ARRAY_STATUS_PTR, ops, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(user, 0, SQL_DESC_ARRAY_SIZE, IntValue(4), 0), SQL_SUCCESS);
    ASSERT_EQ(UseArd(stmt, user), SQL_SUCCESS);
    Stmt *s = StmtOf(stmt);
    EXPECT_EQ(s->st_bindType, 64u);
    EXPECT_EQ(s->st_cursor.rowsetSize, 4u);
    SQLPOINTER got = nullptr;
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &got, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(got, &offset);
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_OPERATION_PTR, &got, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(got, ops);
    // The rowset size of 4 also has to be passed down to the fake layer, exactly once: a missing
    // call and a repeated one both fail here.
    EXPECT_EQ(FakeOpTable::instance().count("DRV_SetInfo handle=CCCC0000 info=32030009 value=4"), 1u);
}

// Options set as options (not as descriptor fields) survive a round trip
// through a user descriptor.
TEST_F(DescSwitch, TheImplicitArdMadeCurrentAgainSetsTheStatementsOwnRowsetSize)
{
    // The three values enter by different calls, SQLSetStmtAttr, SQLSetStmtOption and
    // SQLParamOptions, and all differ (10, 32 and 3), so a value restored to the wrong place would
    // show.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(10), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtOption(stmt, SQL_BIND_TYPE, 32), SQL_SUCCESS);
    ASSERT_EQ(SQLParamOptions(stmt, 3, nullptr), SQL_SUCCESS);
    SQLHDESC user = UserDesc(dbc);
    // One user descriptor takes both roles. Its header still has the default array size, so the
    // rowset size drops from 10 to 1 and the paramset size from 3 to 1, until the implicit
    // descriptors bring the old values back.
    ASSERT_EQ(UseArd(stmt, user), SQL_SUCCESS);
    ASSERT_EQ(UseApd(stmt, user), SQL_SUCCESS);
    Stmt *s = StmtOf(stmt);
    EXPECT_EQ(s->st_cursor.rowsetSize, 1u);
    EXPECT_EQ(s->st_paramsetSize, 1u);
    ASSERT_EQ(UseArd(stmt, nullptr), SQL_SUCCESS);
    ASSERT_EQ(UseApd(stmt, nullptr), SQL_SUCCESS);
    EXPECT_EQ(s->st_cursor.rowsetSize, 10u);
    EXPECT_EQ(s->st_bindType, 32u);
    EXPECT_EQ(s->st_paramsetSize, 3u);
}

TEST_F(DescSwitch, FreeingAUserDescriptorPutsEveryStatementBackOnItsImplicitOne)
{
    SQLHSTMT second = Statement(dbc);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, a, sizeof a, &ia), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(second, 1, SQL_C_LONG, b, 0, &ib), SQL_SUCCESS);
    SQLHDESC user = UserDesc(dbc);
    BindUserRecord(user, 2, SQL_C_CHAR, b, sizeof b, &ib);
    ASSERT_EQ(UseArd(stmt, user), SQL_SUCCESS);
    ASSERT_EQ(UseArd(second, user), SQL_SUCCESS);
    // The second statement uses the descriptor as ARD and APD at once, so the release has to reset
    // both roles on the same statement, not stop at the first match.
    ASSERT_EQ(UseApd(second, user), SQL_SUCCESS);

    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_SUCCESS);
    for (SQLHSTMT h : {stmt, second}) {
        Stmt *s = StmtOf(h);
        EXPECT_EQ(s->st_ard, s->st_autoArd);
        EXPECT_EQ(s->st_apd, s->st_autoApd);
        // Column 2 came from the freed descriptor and must go; column 1 was bound through
        // SQLBindCol and must return from the implicit ARD.
        EXPECT_EQ(StmtBoundColumnGet(2, s), nullptr);
        ASSERT_NE(StmtBoundColumnGet(1, s), nullptr);
    }
    EXPECT_EQ(StmtBoundColumnGet(1, StmtOf(stmt))->bufferLength, static_cast<int64_t>(sizeof a));
    // SQLBindCol was given a length of 0 for SQL_C_LONG. The restored binding has the size of the
    // type, 4, not the 0 that was passed.
    EXPECT_EQ(StmtBoundColumnGet(1, StmtOf(second))->bufferLength, 4);
}

// Only statements of the descriptor's own connection can use it, so only
// they are looked at; a statement of another connection is never touched.
TEST_F(DescSwitch, FreeingAUserDescriptorWalksOnlyItsOwnConnectionsStatements)
{
    SQLHDBC other = Connected();
    SQLHSTMT foreign = Statement(other);
    SQLHDESC user = UserDesc(dbc);
    Desc *d = DescOf(user);
    Stmt *f = StmtOf(foreign);
    // A statement of another connection that (wrongly) points at the
    // descriptor shows whether the release reaches beyond the connection.
    f->st_ard = d;
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_SUCCESS);
    // The descriptor is released by now, so d and st_ard are compared as addresses and must not be
    // dereferenced.
    EXPECT_EQ(f->st_ard, static_cast<Desc *>(static_cast<void *>(d)));
    // The pointer has to go back to the implicit ARD before the foreign statement is used or
    // released, or that code would follow it to the released descriptor.
    f->st_ard = f->st_autoArd;
}

TEST_F(DescSwitch, ReleasingTheStatementLeavesItsUserDescriptorUsable)
{
    SQLHDESC user = UserDesc(dbc);
    BindUserRecord(user, 2, SQL_C_CHAR, b, sizeof b, &ib);
    ASSERT_EQ(UseArd(stmt, user), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLGetDescField(user, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    // Record 2 was the highest one written, which makes the count 2 although record 1 was not set
    // explicitly.
    EXPECT_EQ(count, 2);
    SQLPOINTER data = nullptr;
    EXPECT_EQ(SQLGetDescField(user, 2, SQL_DESC_DATA_PTR, &data, SQL_IS_POINTER, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(data, b);
    // A new statement can adopt the descriptor and gets column 2 from its records, so they do not
    // depend on the statement that used them first.
    SQLHSTMT next = Statement(dbc);
    EXPECT_EQ(UseArd(next, user), SQL_SUCCESS);
    EXPECT_NE(StmtBoundColumnGet(2, StmtOf(next)), nullptr);
}

TEST_F(DescSwitch, DescriptorHandlesThatCannotBecomeCurrentAreRefused)
{
    SQLHSTMT second = Statement(dbc);
    // Two refusals are told apart. Implicit descriptors, whether another statement's ARD or this
    // statement's own IRD, give S1017. A user descriptor of another connection gives S1024, and so
    // does a value that is no descriptor handle.
    SQLHDESC theirs = Handle(StmtOf(second)->st_autoArd);
    EXPECT_EQ(UseArd(stmt, theirs), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1017");
    EXPECT_EQ(UseArd(stmt, Handle(StmtOf(stmt)->st_ird)), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1017");

    SQLHDBC other = Connected();
    SQLHDESC foreign = UserDesc(other);
    EXPECT_EQ(UseApd(stmt, foreign), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1024");
    EXPECT_EQ(UseArd(stmt, IntValue(0x40099)), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1024");
    Stmt *s = StmtOf(stmt);
    // A refused switch must leave the statement on the descriptors it had.
    EXPECT_EQ(s->st_ard, s->st_autoArd);
    EXPECT_EQ(s->st_apd, s->st_autoApd);
}

TEST_F(DescSwitch, TheCurrentDescriptorsAreReadBackAsHandles)
{
    SQLHDESC user = UserDesc(dbc);
    ASSERT_EQ(UseArd(stmt, user), SQL_SUCCESS);
    SQLHDESC got = nullptr;
    SQLINTEGER length = 0;
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &got, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(got, user);
    // The reported length is the constant SQL_IS_POINTER, not a size in bytes.
    EXPECT_EQ(length, SQL_IS_POINTER);
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, &got, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(got, Handle(StmtOf(stmt)->st_ird));
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_APP_PARAM_DESC, &got, 0, nullptr), SQL_SUCCESS);
    // Just the ARD was replaced, so the APD still reads back as the implicit one.
    EXPECT_EQ(got, Handle(StmtOf(stmt)->st_autoApd));
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_PARAM_DESC, &got, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(got, Handle(StmtOf(stmt)->st_ipd));
}

// A write to a user descriptor reaches every statement that uses it.
TEST_F(DescSwitch, WritingAUserDescriptorRebindsEveryStatementUsingIt)
{
    SQLHSTMT second = Statement(dbc);
    SQLHDESC user = UserDesc(dbc);
    ASSERT_EQ(UseArd(stmt, user), SQL_SUCCESS);
    ASSERT_EQ(UseArd(second, user), SQL_SUCCESS);
    // The records are written after both statements have switched, so the bindings can come only
    // from the writes themselves and not from making the descriptor current.
    BindUserRecord(user, 1, SQL_C_CHAR, b, sizeof b, &ib);
    for (SQLHSTMT h : {stmt, second}) {
        const BoundColumn *bc = StmtBoundColumnGet(1, StmtOf(h));
        ASSERT_NE(bc, nullptr);
        EXPECT_EQ(bc->data, b);
        EXPECT_EQ(bc->bufferLength, static_cast<int64_t>(sizeof b));
    }
    // Record 0 is writable once a statement uses the descriptor as its ARD.
    EXPECT_EQ(SQLSetDescField(user, 0, SQL_DESC_OCTET_LENGTH, IntValue(8), 0), SQL_SUCCESS);
}

}  // namespace
}  // namespace vnxtest
