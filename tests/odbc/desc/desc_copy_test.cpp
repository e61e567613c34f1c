// SQLCopyDesc, SQLGetDescRec and SQLSetDescRec.
#include "../stmt_fixture.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace vnxtest {
namespace {

using DescCopy = StmtTest;

// The columns given to Result describe the IRD, and the copy turns that description into three ARD
// records. The date column shows both type fields: SQL_TYPE_DATE as the concise type and
// SQL_DATETIME as the verbose one.
TEST_F(DescCopy, AnIrdCopiedIntoItsArdGivesTheColumnTypes)
{
    Result(stmt, {Col("A", SQL_INTEGER, 10), Col("B", SQL_VARCHAR, 20), Col("C", SQL_TYPE_DATE, 10)});
    Stmt *s = StmtOf(stmt);
    ASSERT_EQ(SQLCopyDesc(Handle(s->st_ird), Handle(s->st_ard)), SQL_SUCCESS)
        << DescState(Handle(s->st_ard));
    EXPECT_EQ(s->st_ard->dc_count, 3);
    EXPECT_EQ(DescRecGet(s->st_ard, 1)->concise_type, SQL_INTEGER);
    EXPECT_EQ(DescRecGet(s->st_ard, 2)->concise_type, SQL_VARCHAR);
    EXPECT_EQ(DescRecGet(s->st_ard, 3)->concise_type, SQL_TYPE_DATE);
    EXPECT_EQ(DescRecGet(s->st_ard, 3)->type, SQL_DATETIME);
    EXPECT_EQ(DescRecGet(s->st_ard, 2)->length, 20u);
    // No data pointer comes from an IRD: nothing is bound.
    EXPECT_EQ(s->st_boundCols, nullptr);
}

// A copy makes the target what the source is: an empty source empties it.
TEST_F(DescCopy, AnEmptySourceEmptiesTheTarget)
{
    Stmt *s = StmtOf(stmt);
    SQLHDESC ard = Handle(s->st_ard);
    // The count is raised first so that the 0 expected below must come from the copy of the fresh,
    // empty user descriptor.
    ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_COUNT, IntValue(5), 0), SQL_SUCCESS);
    SQLHDESC user = UserDesc(dbc);
    EXPECT_EQ(SQLCopyDesc(user, ard), SQL_SUCCESS) << DescState(ard);
    EXPECT_EQ(s->st_ard->dc_count, 0);
}

// The records of a user descriptor start as SQL_C_DEFAULT, so a record left
// unset copies like any other and the copy is whole.
TEST_F(DescCopy, AUserDescriptorWithAnUnsetRecordCopiesWhole)
{
    Stmt *s = StmtOf(stmt);
    SQLHDESC user = UserDesc(dbc);
    SQLINTEGER value = 0;
    // Writing record 2 first extends the descriptor to two records and leaves record 1 at its
    // defaults.
    ASSERT_EQ(SQLSetDescField(user, 2, SQL_DESC_CONCISE_TYPE, IntValue(SQL_C_LONG), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(user, 2, SQL_DESC_DATA_PTR, &value, 0), SQL_SUCCESS);
    SQLSMALLINT type = 0;
    ASSERT_EQ(SQLGetDescField(user, 1, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_C_DEFAULT);
    ASSERT_EQ(SQLCopyDesc(user, Handle(s->st_ard)), SQL_SUCCESS) << DescState(Handle(s->st_ard));
    EXPECT_EQ(s->st_ard->dc_count, 2);
    EXPECT_EQ(DescRecGet(s->st_ard, 1)->concise_type, SQL_C_DEFAULT);
    EXPECT_EQ(DescRecGet(s->st_ard, 2)->concise_type, SQL_C_LONG);
    // Copying into the ARD also binds: record 2 carries a data pointer, so column 2 ends up bound
    // to value without a call to SQLBindCol.
    const BoundColumn *bc = StmtBoundColumnGet(2, s);
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->data, &value);
}

// The header and the records travel together: the array size becomes the statement's rowset size,
// and a record with a data pointer becomes a bound column. Record 1 has a type but no data
// pointer, so its type arrives while column 1 stays unbound.
TEST_F(DescCopy, UserDescriptorsCopyTheirBuffersAndBind)
{
    Stmt *s = StmtOf(stmt);
    SQLHDESC user = UserDesc(dbc);
    char buf[16];
    SQLLEN ind = 0, len = 0;
    ASSERT_EQ(SQLSetDescField(user, 0, SQL_DESC_ARRAY_SIZE, IntValue(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(user, 2, SQL_DESC_CONCISE_TYPE, IntValue(SQL_C_CHAR), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(user, 2, SQL_DESC_OCTET_LENGTH, IntValue(sizeof buf), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(user, 2, SQL_DESC_INDICATOR_PTR, &ind, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(user, 2, SQL_DESC_OCTET_LENGTH_PTR, &len, 0), SQL_SUCCESS);
    // The data pointer is written after the record's type, length and other pointers, because
    // later writes to type or size fields would undo it.
    ASSERT_EQ(SQLSetDescField(user, 2, SQL_DESC_DATA_PTR, buf, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(user, 1, SQL_DESC_CONCISE_TYPE, IntValue(SQL_C_LONG), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLCopyDesc(user, Handle(s->st_ard)), SQL_SUCCESS);
    EXPECT_EQ(s->st_cursor.rowsetSize, 3u);
    const BoundColumn *bc = StmtBoundColumnGet(2, s);
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->data, buf);
    EXPECT_EQ(bc->bufferLength, static_cast<int64_t>(sizeof buf));
    // The indicator and length pointers are distinct variables here, so a copy that merged or
    // swapped them would fail.
    EXPECT_EQ(bc->indicatorPtr, &ind);
    EXPECT_EQ(bc->lengthPtr, &len);
    EXPECT_EQ(StmtBoundColumnGet(1, s), nullptr);
    EXPECT_EQ(DescRecGet(s->st_ard, 1)->concise_type, SQL_C_LONG);
}

// Covers the refusals on both sides of a copy: an IRD as target, handles that are no descriptor,
// and a source IRD without a prepared statement. The states are of the S1 class, which ODBC 3
// names HY.
TEST_F(DescCopy, TargetsThatCannotBeWritten)
{
    Result(stmt, {Col("A", SQL_INTEGER, 10)});
    Stmt *s = StmtOf(stmt);
    SQLHDESC user = UserDesc(dbc);
    EXPECT_EQ(SQLCopyDesc(user, Handle(s->st_ird)), SQL_ERROR);
    EXPECT_EQ(DescState(Handle(s->st_ird)), "S1016");
    // An unknown value and a live handle of another kind are treated alike: neither names a
    // descriptor, so there is nowhere to leave a diagnostic and the return code is all the caller
    // gets.
    EXPECT_EQ(SQLCopyDesc(user, IntValue(0x40123)), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLCopyDesc(user, stmt), SQL_INVALID_HANDLE);
    // An IRD of a statement that was not prepared cannot be copied.
    SQLHSTMT other = Statement(dbc);
    Result(other, {Col("A", SQL_INTEGER, 10)});
    // The flag is cleared by hand so that the IRD still has a column but its statement no longer
    // counts as prepared. The error is then found on the target of the copy, not on the source.
    StmtOf(other)->st_flags &= static_cast<uint16_t>(~kStmtPrepared);
    EXPECT_EQ(SQLCopyDesc(Handle(StmtOf(other)->st_ird), user), SQL_ERROR);
    EXPECT_EQ(DescState(user), "S1010");
}

// A target of another connection is written under that connection's lock
// (and busy mark): while a call holds it, the copy waits or is refused.
TEST_F(DescCopy, ATargetOfAnotherConnectionIsWrittenUnderItsLock)
{
    SQLHDBC other = Connected();
    SQLHDESC target = UserDesc(other);
    SQLHDESC source = UserDesc(dbc);
    ASSERT_EQ(SQLSetDescField(source, 1, SQL_DESC_CONCISE_TYPE, IntValue(SQL_C_LONG), 0), SQL_SUCCESS);
    Conn *oc = ConnOf(other);

    oc->cn_lock.enter();  // as a DTC transaction holds it between prepare and commit
    std::atomic<bool> done{false};
    // The copy needs its own thread, since this one holds the lock and has to go on to check that
    // the copy is waiting.
    auto copy = std::async(std::launch::async, [&] {
        const SQLRETURN rc = SQLCopyDesc(source, target);
        done = true;
        return rc;
    });
    // The pause gives a copy that ignored the lock ample time to finish and set done.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load());
    // The lock must be released before get(), or this thread would wait for a copy that is itself
    // waiting for the lock.
    oc->cn_lock.leave();
    EXPECT_EQ(copy.get(), SQL_SUCCESS);
    EXPECT_EQ(DescRecGet(DescOf(target), 1)->concise_type, SQL_C_LONG);
    // The busy mark is gone once the copy has returned, so the target's connection can take
    // further calls.
    EXPECT_EQ(oc->cn_busy, nullptr);

    // While a call runs on the target's connection the copy is refused.
    oc->cn_busy = oc;
    // Unlike the lock, the busy mark does not make the copy wait: it fails at once with a sequence
    // error on the target.
    EXPECT_EQ(SQLCopyDesc(source, target), SQL_ERROR);
    oc->cn_busy = nullptr;
    EXPECT_EQ(DescState(target), "S1010");
}

TEST_F(DescCopy, GetDescRecReadsTheMainFieldsOfARecord)
{
    Result(stmt, {Col("WHEN", SQL_TYPE_TIMESTAMP, 26, 6), Col("N", SQL_INTEGER, 10)});
    Stmt *s = StmtOf(stmt);
    SQLHDESC ird = Handle(s->st_ird);
    char name[32] = {};
    // The outputs that start at -1 could not pass the checks below unless the call wrote them.
    SQLSMALLINT nameLength = 0, type = 0, subType = -1, precision = 0, scale = 0, nullable = -1;
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetDescRec(ird, 1, reinterpret_cast<SQLCHAR *>(name), sizeof name, &nameLength,
                            &type, &subType, &length, &precision, &scale, &nullable),
              SQL_SUCCESS);
    EXPECT_STREQ(name, "WHEN");
    EXPECT_EQ(nameLength, 4);
    EXPECT_EQ(type, SQL_DATETIME);
    EXPECT_EQ(subType, SQL_CODE_TIMESTAMP);
    // The length reported is the 16 bytes of the timestamp structure, not the 26 characters of the
    // column's size; the six decimals come back as the precision.
    EXPECT_EQ(length, 16);
    EXPECT_EQ(precision, 6);
    EXPECT_EQ(nullable, SQL_NULLABLE);
    // Outputs passed as null are skipped. A type that is neither datetime nor interval sets the
    // subtype to 0, which replaces the timestamp code left from the first call.
    ASSERT_EQ(SQLGetDescRec(ird, 2, nullptr, 0, nullptr, &type, &subType, &length, nullptr, nullptr,
                            nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(type, SQL_INTEGER);
    EXPECT_EQ(subType, 0);
    // A record past the count is the normal end of a walk over the records, hence SQL_NO_DATA,
    // whereas record 0 of an IPD is an invalid number and fails.
    EXPECT_EQ(SQLGetDescRec(ird, 3, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr, nullptr,
                            nullptr),
              SQL_NO_DATA);
    EXPECT_EQ(SQLGetDescRec(Handle(s->st_ipd), 0, nullptr, 0, nullptr, &type, nullptr, nullptr,
                            nullptr, nullptr, nullptr),
              SQL_ERROR);
    EXPECT_EQ(DescState(Handle(s->st_ipd)), "07009");

    // An application descriptor leaves the name and nullability alone.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &length, 0, nullptr), SQL_SUCCESS);
    strcpy(name, "keep");
    // The name and 77 are markers that must survive the next call. The variable length also serves
    // as the bound buffer, which works because no row is fetched.
    nullable = 77;
    ASSERT_EQ(SQLGetDescRec(Handle(s->st_ard), 1, reinterpret_cast<SQLCHAR *>(name), sizeof name,
                            &nameLength, &type, &subType, &length, &precision, &scale, &nullable),
              SQL_SUCCESS);
    EXPECT_STREQ(name, "keep");
    EXPECT_EQ(nullable, 77);
    EXPECT_EQ(type, SQL_C_LONG);
    // The column was bound with a buffer length of 0, so the 4 comes from the size of SQL_C_LONG.
    EXPECT_EQ(length, 4);
}

// One call stands in for a series of field writes, and its effect depends on the descriptor: a
// user descriptor just keeps the values, the ARD also binds the column, the IPD drops the length
// and indicator pointers, and the IRD refuses.
TEST_F(DescCopy, SetDescRecWritesTheRecordAndBinds)
{
    Stmt *s = StmtOf(stmt);
    SQLHDESC user = UserDesc(dbc);
    char buf[8];
    SQLLEN len = 0, ind = 0;
    // The 8 given as length is stored as the octet length, and the length pointer comes before the
    // indicator pointer in the argument list.
    ASSERT_EQ(SQLSetDescRec(user, 1, SQL_C_CHAR, 0, sizeof buf, 0, 0, buf, &len, &ind), SQL_SUCCESS);
    const DescRecord *r = DescRecGet(DescOf(user), 1);
    EXPECT_EQ(r->concise_type, SQL_C_CHAR);
    EXPECT_EQ(r->octet_length, static_cast<int64_t>(sizeof buf));
    EXPECT_EQ(r->data_ptr, buf);
    EXPECT_EQ(r->octet_length_ptr, &len);
    EXPECT_EQ(r->indicator_ptr, &ind);

    // On the ARD the record binds the column.
    ASSERT_EQ(SQLSetDescRec(Handle(s->st_ard), 2, SQL_C_CHAR, 0, sizeof buf, 0, 0, buf, &len, &ind),
              SQL_SUCCESS);
    const BoundColumn *bc = StmtBoundColumnGet(2, s);
    ASSERT_NE(bc, nullptr);
    EXPECT_EQ(bc->lengthPtr, &len);
    EXPECT_EQ(bc->indicatorPtr, &ind);

    // On the IPD neither pointer is written; the data pointer is accepted.
    ASSERT_EQ(SQLSetDescRec(Handle(s->st_ipd), 1, SQL_DATETIME, SQL_CODE_DATE, 0, 0, 0, buf, &len,
                            &ind),
              SQL_SUCCESS);
    // The verbose type and its subtype are combined: SQL_DATETIME with SQL_CODE_DATE gives
    // SQL_TYPE_DATE.
    EXPECT_EQ(DescRecGet(s->st_ipd, 1)->concise_type, SQL_TYPE_DATE);
    EXPECT_EQ(DescRecGet(s->st_ipd, 1)->octet_length_ptr, nullptr);
    EXPECT_EQ(SQLSetDescRec(Handle(s->st_ird), 1, SQL_C_CHAR, 0, 1, 0, 0, buf, &len, &ind), SQL_ERROR);
    EXPECT_EQ(DescState(Handle(s->st_ird)), "S1016");
}

}  // namespace
}  // namespace vnxtest
