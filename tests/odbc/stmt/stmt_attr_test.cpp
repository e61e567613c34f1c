// Statement options and attributes: what is stored, what goes down to the
// database layer, what comes back when the layer changed a value (01S02),
// and the attributes that are descriptor fields or descriptor pointers.
#include "../stmt_fixture.h"

#include "odbc/stmt/stmt_attr.h"

#include <cstring>

namespace vnxtest {
namespace {

// Sets statement options and attributes through the ODBC calls and checks the outcome from three
// sides: the return code with its SQLSTATE, the value read back, and what reached the Stmt fields
// or the fake database layer. A typical test prepares the fake's answer, makes the set call, then
// reads the value with Get or GetOption and counts the recorded layer calls with Sent. The answer
// has to be in place before the set call, because the driver meets it during that call. Several
// tests run their cases on one statement in sequence, so later steps build on the values, grants
// and call counts of earlier ones.
class StmtAttr : public StmtTest {
protected:
    // Reads an integer attribute into a 64-bit variable filled with a
    // pattern, so that a narrower write shows in the high bytes.
    uint64_t Get(SQLINTEGER attribute, SQLRETURN expected = SQL_SUCCESS)
    {
        // If 30 were written as 32 bits on a little-endian machine, this would read
        // 0xA5A5A5A50000001E and fail the comparison. When the call fails, the result tells
        // nothing, and such callers ignore it.
        uint64_t v = 0xA5A5A5A5A5A5A5A5ull;
        EXPECT_EQ(SQLGetStmtAttr(stmt, attribute, &v, 0, nullptr), expected) << attribute;
        return v;
    }
    // The same read through the older call, which takes no buffer length. Both are needed because
    // the two calls do not accept the same numbers; 1050, for one, is readable only here.
    uint64_t GetOption(SQLUSMALLINT option, SQLRETURN expected = SQL_SUCCESS)
    {
        uint64_t v = 0xA5A5A5A5A5A5A5A5ull;
        EXPECT_EQ(SQLGetStmtOption(stmt, option, &v), expected) << option;
        return v;
    }
    // The layer answers 01S02 when `option` is set and `granted` when it is
    // read.
    void LayerGrants(uint16_t option, uint32_t granted)
    {
        // The set result makes the driver look again, and the info value is what it then finds, so
        // both are filed under the same option code. With 5000 granted, a keyset size of 9000
        // reads back as 5000.
        FakeStatements::instance().setSetInfoResult(StmtOptionCode(option), 75);
        FakeOpTable::instance().setInfo(StmtOptionCode(option), granted);
    }
    // Counts are cumulative over the test: asking twice for the same value gives 2, not 1.
    size_t Sent(uint16_t option, uint32_t value)
    {
        char line[96];
        // This text must match the recorded line exactly: handle and option code in upper-case
        // hex, the value in decimal. The longest possible line is 58 characters, so the buffer
        // cannot cut it.
        snprintf(line, sizeof line, "DRV_SetInfo handle=%X info=%X value=%u",
                 StmtOf(stmt)->st_agentStmt, StmtOptionCode(option), value);
        return FakeOpTable::instance().count(line);
    }
};

// Options the layer takes as they are: set, sent down, read back whole.
struct RoundTrip {
    SQLINTEGER attribute;
    SQLULEN value;
    // False only leaves the layer call unchecked; it does not assert that nothing was sent.
    bool sentDown;
};

// All cases share one statement. Each pair of option and value occurs once in the table, which is
// why exactly one matching call is expected.
TEST_F(StmtAttr, OptionsRoundTripAtTheFullWidthOfSqlulen)
{
    const RoundTrip cases[] = {
        {SQL_ATTR_QUERY_TIMEOUT, 30, true},   {SQL_ATTR_MAX_LENGTH, 9000, true},
        {SQL_ATTR_ASYNC_ENABLE, 1, false},    {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, true},
        {SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, true}, {SQL_ATTR_KEYSET_SIZE, 100, true},
        {SQL_ATTR_SIMULATE_CURSOR, 1, true},  {SQL_ATTR_RETRIEVE_DATA, SQL_RD_OFF, true},
        {SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, false}, {SQL_ATTR_ROW_ARRAY_SIZE, 20, true},
        {SQL_ATTR_ROW_BIND_TYPE, 48, false},  {SQL_ATTR_PARAMSET_SIZE, 3, false},
        {SQL_ATTR_PARAM_BIND_TYPE, 24, false},
    };
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(c.attribute);
        // A failed ASSERT leaves the whole test, not just this case, so the cases after it do not
        // run.
        ASSERT_EQ(SQLSetStmtAttr(stmt, c.attribute, IntValue(static_cast<intptr_t>(c.value)), 0),
                  SQL_SUCCESS);
        EXPECT_EQ(Get(c.attribute), c.value);
        // The layer knows the row array size under the code of SQL_ROWSET_SIZE. The call expected
        // for 20 rows therefore carries that option's code and not one built from the attribute
        // number.
        const uint16_t option = c.attribute == SQL_ATTR_ROW_ARRAY_SIZE ? SQL_ROWSET_SIZE
                                                                       : static_cast<uint16_t>(c.attribute);
        if (c.sentDown) {
            EXPECT_EQ(Sent(option, static_cast<uint32_t>(c.value)), 1u);
        }
    }
    // Options the layer keeps are asked of it.
    FakeOpTable::instance().setInfo(StmtOptionCode(SQL_MAX_ROWS), 0xFFFFFFFFu);
    // The layer's 32-bit value is widened with its sign: 0xFFFFFFFF must arrive as 64 one bits,
    // not as 4294967295.
    EXPECT_EQ(GetOption(SQL_MAX_ROWS), 0xFFFFFFFFFFFFFFFFull);
    FakeOpTable::instance().setInfo(StmtOptionCode(SQL_NOSCAN), 1);
    EXPECT_EQ(Get(SQL_ATTR_NOSCAN), 1u);
}

// One request and the different value the layer grants for it. The two must differ, or a driver
// that simply kept the requested value would pass.
struct Changed {
    const char *what;
    uint16_t option;
    SQLULEN value;
    uint32_t granted;
};

// A value the layer changes is read back and kept, with 01S02.
TEST_F(StmtAttr, ValuesTheLayerChangesAreReadBackWith01S02)
{
    const Changed cases[] = {
        {"cursor type", SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, SQL_CURSOR_STATIC},
        {"concurrency", SQL_CONCURRENCY, SQL_CONCUR_ROWVER, SQL_CONCUR_VALUES},
        {"keyset size", SQL_KEYSET_SIZE, 9000, 5000},
        {"rowset size", SQL_ROWSET_SIZE, 500, 100},
        {"maximum rows", SQL_MAX_ROWS, 50, 40},
        {"maximum length", SQL_MAX_LENGTH, 20000, 16000},
    };
    for (const Changed &c : cases) {
        SCOPED_TRACE(c.what);
        // The grant stays with the fake after this case; the row array check below the loop relies
        // on the one for the rowset size.
        LayerGrants(c.option, c.granted);
        EXPECT_EQ(SQLSetStmtOption(stmt, c.option, c.value), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(StmtState(stmt), "01S02");
        EXPECT_EQ(GetOption(c.option), c.granted);
    }
    // SQL_ROWSET_SIZE is SQLExtendedFetch's alone; the rowset of the other
    // fetches is SQL_ATTR_ROW_ARRAY_SIZE, which the same limit cuts.
    EXPECT_EQ(Get(SQL_ATTR_ROW_ARRAY_SIZE), 1u);
    // The flag follows the row array size only, so cutting SQL_ROWSET_SIZE from 500 to 100 in the
    // loop has not raised it.
    EXPECT_EQ(StmtOf(stmt)->st_cursor.flags & kCursorRowsetSizeChanged, 0);
    // No new grant is needed: the row array size goes down under the option code of
    // SQL_ROWSET_SIZE, for which the loop already granted 100.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, IntValue(500), 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StmtState(stmt), "01S02");
    EXPECT_EQ(Get(SQL_ATTR_ROW_ARRAY_SIZE), 100u);
    EXPECT_EQ(GetOption(SQL_ROWSET_SIZE), 100u);
    // The size in force before the change is kept beside the new one: 1 here, while the current
    // size is 100. The flag tells that the two differ.
    EXPECT_EQ(StmtOf(stmt)->st_cursor.previousRowsetSize, 1u);
    EXPECT_NE(StmtOf(stmt)->st_cursor.flags & kCursorRowsetSizeChanged, 0);
}

// The order of the steps matters. The statement holds no result until the middle of the test, and
// the timeout and retrieve-data cases at the end run with that result still held.
TEST_F(StmtAttr, TheEdgesOfTheClassicOptions)
{
    Stmt *s = StmtOf(stmt);
    // A rowset size of 0 is 1.
    EXPECT_EQ(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, 0), SQL_SUCCESS);
    EXPECT_EQ(s->st_cursor.rowsetSize, 1u);
    // A maximum length below 8192 is raised.
    EXPECT_EQ(SQLSetStmtOption(stmt, SQL_MAX_LENGTH, 100), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StmtState(stmt), "01S02");
    EXPECT_EQ(Sent(SQL_MAX_LENGTH, 8192), 1u);
    EXPECT_EQ(GetOption(SQL_MAX_LENGTH), 8192u);
    // Without the layer's capability nothing goes down and 0 is kept.
    s->st_conn->cn_hasMaxLength = 0;
    // Here 01S02 reports that 100 became 0, where the same request gave 8192 above.
    EXPECT_EQ(SQLSetStmtOption(stmt, SQL_MAX_LENGTH, 100), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(GetOption(SQL_MAX_LENGTH), 0u);
    // Restored so that the refusal below can only come from the held result.
    s->st_conn->cn_hasMaxLength = 1;
    // ... and never while the statement holds a result.
    Result(stmt, {});
    // 9000 lies above the 8192 minimum, so no rounding takes part in this case.
    EXPECT_EQ(SQLSetStmtOption(stmt, SQL_MAX_LENGTH, 9000), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1011");
    // A timeout the layer cannot keep is 0 with 01S02.
    FakeStatements::instance().setSetInfoResult(StmtOptionCode(SQL_QUERY_TIMEOUT), 43);
    EXPECT_EQ(SQLSetStmtOption(stmt, SQL_QUERY_TIMEOUT, 30), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StmtState(stmt), "01S02");
    EXPECT_EQ(GetOption(SQL_QUERY_TIMEOUT), 0u);
    // Retrieve data changed by the layer is refused.
    FakeStatements::instance().setSetInfoResult(StmtOptionCode(SQL_RETRIEVE_DATA), 75);
    EXPECT_EQ(SQLSetStmtOption(stmt, SQL_RETRIEVE_DATA, 0), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1092");
}

TEST_F(StmtAttr, ADriverOptionIsStoredAndReadOnlyAsAnOption)
{
    // Only 32 bits wide, so the reads below may write no more than four bytes.
    uint32_t v = 0;
    EXPECT_EQ(SQLGetStmtOption(stmt, 1050, &v), SQL_SUCCESS);
    // A new statement starts with 1, before anything has set the option.
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(SQLGetStmtAttr(stmt, 1050, &v, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1092");
    EXPECT_EQ(SQLSetStmtOption(stmt, 1050, 2), SQL_SUCCESS);
    EXPECT_EQ(SQLGetStmtOption(stmt, 1050, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 2u);
    // In contrast to 1050, this number is accepted by the attribute calls for both setting and
    // reading.
    EXPECT_EQ(SQLSetStmtAttr(stmt, 1052, IntValue(5), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLGetStmtAttr(stmt, 1052, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 5u);
    // A number that is no known option is refused with the same S1092 that 1050 gives when read as
    // an attribute.
    EXPECT_EQ(SQLSetStmtOption(stmt, 77, 1), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1092");
}

// The sensitivity read back is what the cursor type and concurrency show
// of other cursors' changes; setting one the cursor cannot have changes
// the value (01S02).
TEST_F(StmtAttr, CursorScrollabilityAndSensitivityMapOntoTypeAndConcurrency)
{
    EXPECT_EQ(Get(SQL_ATTR_CURSOR_SENSITIVITY), static_cast<uint64_t>(SQL_INSENSITIVE));
    // The default cursor reads as insensitive and cannot be unspecified, so the request is
    // answered with a changed value rather than an error.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_SENSITIVITY, IntValue(SQL_UNSPECIFIED), 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StmtState(stmt), "01S02");
    LayerGrants(SQL_CURSOR_TYPE, SQL_CURSOR_STATIC);
    // No 01S02 here, although the layer turned keyset-driven into static: a static cursor still
    // scrolls, so what was asked for is met.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_SCROLLABLE, IntValue(SQL_SCROLLABLE), 0),
              SQL_SUCCESS);
    EXPECT_EQ(Sent(SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN), 1u);
    EXPECT_EQ(Get(SQL_ATTR_CURSOR_SCROLLABLE), static_cast<uint64_t>(SQL_SCROLLABLE));
    EXPECT_EQ(Get(SQL_ATTR_CURSOR_TYPE), static_cast<uint64_t>(SQL_CURSOR_STATIC));
    EXPECT_EQ(Get(SQL_ATTR_CURSOR_SENSITIVITY), static_cast<uint64_t>(SQL_INSENSITIVE));
    // A static cursor asked to be sensitive is asked to be keyset-driven,
    // which this layer does not grant.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_SENSITIVITY, IntValue(SQL_SENSITIVE), 0),
              SQL_SUCCESS_WITH_INFO);
    // The first of the two calls came from asking for a scrollable cursor above.
    EXPECT_EQ(Sent(SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN), 2u);
    EXPECT_EQ(Get(SQL_ATTR_CURSOR_SENSITIVITY), static_cast<uint64_t>(SQL_INSENSITIVE));
    // The cursor type stays static; the change of concurrency alone moves the sensitivity from
    // insensitive to unspecified.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, IntValue(SQL_CONCUR_VALUES), 0), SQL_SUCCESS);
    EXPECT_EQ(Get(SQL_ATTR_CURSOR_SENSITIVITY), static_cast<uint64_t>(SQL_UNSPECIFIED));
    // This is met by lowering the concurrency to read-only, which the next read confirms.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_SENSITIVITY, IntValue(SQL_INSENSITIVE), 0), SQL_SUCCESS);
    EXPECT_EQ(Get(SQL_ATTR_CONCURRENCY), static_cast<uint64_t>(SQL_CONCUR_READ_ONLY));
    // The defined values are 0, 1 and 2, so 7 is refused outright instead of being changed.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_SENSITIVITY, IntValue(7), 0), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1024");
}

// The fields are compared directly after the calls because a pointer that merely reads back could
// still sit where no descriptor looks for it.
TEST_F(StmtAttr, PointerAttributesAreKeptWhereTheDescriptorsReadThem)
{
    Stmt *s = StmtOf(stmt);
    SQLUSMALLINT statuses[4];
    SQLULEN fetched = 0, processed = 0, offset = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &offset, 0), SQL_SUCCESS);
    EXPECT_EQ(s->st_ird->dc_arrayStatus, statuses);
    // The rows-fetched pointer is held twice, in the statement and in the IRD. Both must name the
    // same variable, or the statement attribute and the descriptor field would disagree.
    EXPECT_EQ(s->st_rowsFetched, &fetched);
    EXPECT_EQ(s->st_ird->dc_rowsProcessed, &fetched);
    EXPECT_EQ(s->st_ipd->dc_arrayStatus, statuses);
    EXPECT_EQ(s->st_paramsProcessed, &processed);
    EXPECT_EQ(s->st_apd->dc_bindOffset, &offset);
    EXPECT_EQ(Get(SQL_ATTR_ROWS_FETCHED_PTR), reinterpret_cast<uint64_t>(&fetched));
    EXPECT_EQ(Get(SQL_ATTR_PARAM_BIND_OFFSET_PTR), reinterpret_cast<uint64_t>(&offset));
    EXPECT_EQ(Get(SQL_ATTR_FETCH_BOOKMARK_PTR), reinterpret_cast<uint64_t>(&offset));
    SQLPOINTER p = nullptr;
    // Asks through the public descriptor call, which shows that the attribute and the IRD header
    // field are one setting seen from two sides.
    ASSERT_EQ(SQLGetDescField(Handle(s->st_ird), 0, SQL_DESC_ROWS_PROCESSED_PTR, &p, SQL_IS_POINTER,
                              nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(p, &fetched);
}

// Setting a pointer attribute to NULL clears it: the driver stops writing
// there.  The paramset size stays what SQLParamOptions made it.
TEST_F(StmtAttr, NullClearsTheFetchedStatusAndProcessedPointers)
{
    Stmt *s = StmtOf(stmt);
    SQLUSMALLINT statuses[4];
    SQLULEN fetched = 0, processed = 0;
    // One call sets both the paramset size and the processed pointer; the end of the test checks
    // that the two can still change separately.
    ASSERT_EQ(SQLParamOptions(stmt, 4, &processed), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);

    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0), SQL_SUCCESS);
    // Both copies have to be cleared. One left behind would still point at a variable the
    // application may have given up.
    EXPECT_EQ(s->st_rowsFetched, nullptr);
    EXPECT_EQ(s->st_ird->dc_rowsProcessed, nullptr);
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(s->st_ipd->dc_arrayStatus, nullptr);
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(s->st_paramsProcessed, nullptr);
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(s->st_ird->dc_arrayStatus, nullptr);
    EXPECT_EQ(Get(SQL_ATTR_ROWS_FETCHED_PTR), 0u);
    EXPECT_EQ(Get(SQL_ATTR_PARAMS_PROCESSED_PTR), 0u);

    // Sets the pointer alone. The size must still be the 4 from SQLParamOptions, neither reset to
    // 1 by the clearing nor touched by this call.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    EXPECT_EQ(s->st_paramsProcessed, &processed);
    EXPECT_EQ(s->st_paramsetSize, 4u);
    EXPECT_EQ(Get(SQL_ATTR_PARAMSET_SIZE), 4u);
}

// Separates three kinds of answer: S1C00 for an attribute that is not supported, S1092 for one
// that is unknown or cannot be set, and 01S02 for one that is accepted with another value.
TEST_F(StmtAttr, AttributesOutOfRangeAndTheRefusedOnes)
{
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_METADATA_ID, IntValue(1), 0), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1C00");
    // Reading is refused just like setting, so an application cannot take a default for support.
    Get(SQL_ATTR_METADATA_ID, SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1C00");
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, IntValue(1), 0), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1092");
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_GET_BOOKMARK, IntValue(1), 0), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1092");
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_NUMBER, IntValue(1), 0), SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1092");
    // Asking for 1 succeeds, but the value stays 0, as the read shows.
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ENABLE_AUTO_IPD, IntValue(1), 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StmtState(stmt), "01S02");
    EXPECT_EQ(Get(SQL_ATTR_ENABLE_AUTO_IPD), 0u);
    Get(4711, SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1092");
    // No value pointer: nothing written, success.
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, nullptr, 0, nullptr), SQL_SUCCESS);
}

// Both options fail with 24000 until the statement holds a result. After that they part: the
// bookmark is still refused, with S1011, while the row number can be read.
TEST_F(StmtAttr, BookmarkAndRowNumberNeedAResult)
{
    GetOption(SQL_GET_BOOKMARK, SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "24000");
    GetOption(SQL_ROW_NUMBER, SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "24000");
    Result(stmt, {});
    GetOption(SQL_GET_BOOKMARK, SQL_ERROR);
    EXPECT_EQ(StmtState(stmt), "S1011");
    // Set by hand because this test fetches no row; the option reports this field.
    StmtOf(stmt)->st_rowNumber = 42;
    EXPECT_EQ(GetOption(SQL_ROW_NUMBER), 42u);
}

}  // namespace
}  // namespace vnxtest
