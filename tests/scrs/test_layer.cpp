// The cursor library's layer on the private server, through the agent's
// session: the combined slots behave as their steps made one by one, long
// values are set aside and handed out in pieces, batches stop where they
// must, catalog results are read as static results, and the refetch block
// split never divides by nothing.

#include "../drv_ingii/agent_fixture.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/statement.h"
#include "scrs/keys/ks_keys.h"
#include "scrs/sc_s.h"
#include "scrs/scs_combined.h"
#include "scrs/scs_object.h"
#include "scrs/sql/da_array.h"
#include "shared/dataset.h"
#include "shared/rowset.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using agenttest::AgentTest;

// Each test gets its own connection and a freshly created table. Statements taken through Stmt are
// kept in stmts so that TearDown can free them even when an assertion ends the test early.
class Layer : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        OpTableRef ref;
        AgentGetOpTableRef(ref);  // the layers are in place
        conn = Connect();
        table = Unique("layer");
        Exec(conn, "DROP TABLE IF EXISTS " + table);
        ASSERT_EQ(Exec(conn, "CREATE TABLE " + table + " (k INTEGER NOT NULL PRIMARY KEY, b LONG VARCHAR)"), 0u);
    }
    void TearDown() override
    {
        // The statements go before the DROP, so none of them still refers to the table when it is
        // removed.
        for (uint32_t s : stmts)
            SCS_FreeStmt(s);
        Exec(conn, "DROP TABLE " + table);
        AgentTest::TearDown();
    }
    // The handle is recorded before the cursor type is set, so a failed setting still leaves it to
    // be freed. Forward-only is the default and sets nothing. Other types go to the table below
    // the library, not through the library's own entry point.
    uint32_t Stmt(uint32_t cursorType = SQL_CURSOR_FORWARD_ONLY)
    {
        uint32_t s = 0;
        EXPECT_EQ(SCS_AllocStmt(conn, &s), 0u);
        stmts.push_back(s);
        if (cursorType != SQL_CURSOR_FORWARD_ONLY)
            EXPECT_EQ(OpCall<OpSlot::DRV_SetInfo>(SCS_LowerRef(), s, 0x32030006, &cursorType), 0u);
        return s;
    }
    uint32_t conn = 0;
    std::string table;
    std::vector<uint32_t> stmts;
};

TEST_F(Layer, ExecuteWithoutTextRunsThePreparedStatementAgain)
{
    const uint32_t s = Stmt();
    // The key is worked out from the table, so the same text can run twice: the first run finds no
    // rows and inserts 0 + 1 = 1, the second inserts 1 + 1 = 2. A fixed key would break the
    // primary key on the second run.
    ASSERT_EQ(SCS_Prepare(s, ("INSERT INTO " + table + " SELECT coalesce(max(k), 0) + 1, 'x' FROM " + table).c_str()),
              0u);
    ASSERT_EQ(SCS_Execute2(s, nullptr, nullptr, 0, nullptr), 0u);
    ASSERT_EQ(SCS_Execute2(s, nullptr, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(Value(conn, "SELECT count(*) FROM " + table), "2");
}

TEST_F(Layer, AllocPrepareOfABadStatementLeavesItsMessagesOnTheConnection)
{
    // A non-zero start value shows that the failing call itself clears the handle. With no
    // statement left to ask, the messages have to be found on the connection.
    uint32_t s = 77;
    EXPECT_NE(SCS_AllocPrepare(conn, "SELECT {d 'not a date'}", SQL_CONCUR_READ_ONLY, SQL_CURSOR_STATIC, &s), 0u);
    EXPECT_EQ(s, 0u);
    EXPECT_GE(ErrCount(&ConnOf(conn)->errors), 1u);
    ASSERT_EQ(SCS_AllocPrepare(conn, ("SELECT k FROM " + table).c_str(), SQL_CONCUR_READ_ONLY, SQL_CURSOR_STATIC,
                               &s),
              0u);
    // This handle did not come from Stmt, so it is added by hand for TearDown to free.
    stmts.push_back(s);
    EXPECT_EQ(AgentFindStmt(s)->cursor.cursorType, static_cast<uint32_t>(SQL_CURSOR_STATIC));
}

TEST_F(Layer, BatchStopsAtASelect)
{
    const uint32_t s = Stmt();
    const std::string insert = "INSERT INTO " + table + " VALUES (1, 'a')";
    // The leading blanks and the parenthesis make sure a SELECT is recognised even when it is not
    // the first word of the text.
    const std::string select = "  (SELECT k FROM " + table + ")";
    const std::string update = "UPDATE " + table + " SET b = 'c'";
    BatchEntry entries[] = {{insert.c_str(), 0, nullptr, nullptr},
                            {select.c_str(), 0, nullptr, nullptr},
                            {update.c_str(), 0, nullptr, nullptr}};
    // The start values 9 and 7 cannot be mistaken for results: a count of 1 or 0 afterwards was
    // written by the call.
    uint16_t done = 9;
    uint32_t counts[3] = {7, 7, 7};
    // The insert runs and counts one row, then the SELECT ends the batch with 162 and a count of
    // 0. It is not included in done, which stays at 1.
    EXPECT_EQ(SCS_ExecBatch(s, 3, entries, &done, counts), 162u);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(counts[1], 0u);
    // The value is still 'a', so the UPDATE behind the SELECT did not run.
    EXPECT_EQ(Value(conn, "SELECT b FROM " + table), "a");
}

TEST_F(Layer, LongValuesOverTheLimitAreHandedOutInPieces)
{
    // The two lengths lie on either side of the limit: 70000 bytes are set aside, while 60000 stay
    // in the rowset.
    ASSERT_EQ(Exec(conn, "INSERT INTO " + table + " VALUES (1, repeat('x', 70000)), (2, repeat('y', 60000))"), 0u);
    const uint32_t s = Stmt(SQL_CURSOR_STATIC);
    ASSERT_EQ(SCS_Prepare(s, ("SELECT k, b FROM " + table + " ORDER BY k").c_str()), 0u);
    ASSERT_EQ(SCS_Execute(s), 0u);
    AgentStmt *stmt = AgentFindStmt(s);
    // The rowset size is set directly on the agent's statement, so that one fetch brings both
    // rows.
    stmt->cursor.rowsetSize = 2;
    Rowset *rowset = nullptr;
    uint32_t fetched = 0, total = 0;
    ASSERT_EQ(SCS_FetchScrollLong(s, &rowset, 1, &fetched, &total, SQL_FETCH_ABSOLUTE), 0u);
    // The fetch hands the rowset to the caller. The owner is set up before the next assertion,
    // which may leave the test.
    RowsetPtr owned(rowset);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(rowset->rows->columns[1].indicators[0], kIndLongPending);
    EXPECT_EQ(rowset->rows->columns[1].indicators[1], kIndValue);  // 60000 bytes stay

    // left counts what remained before the call, including the piece being returned: 70000, then
    // 40000, then 10000. The last piece is shorter than the 30000 asked for, and a further call
    // succeeds with length 0.
    const struct {
        uint32_t length, left;
    } pieces[] = {{30000, 70000}, {30000, 40000}, {10000, 10000}, {0, 0}};
    for (const auto &p : pieces) {
        void *data = nullptr;
        uint32_t length = 9, type = 0, left = 9;
        ASSERT_EQ(SCS_GetScrollLongData(s, 2, 1, 30000, &data, &length, &type, &left), 0u);
        EXPECT_EQ(length, p.length);
        EXPECT_EQ(left, p.left);
        if (p.length) {
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(static_cast<char *>(data)[0], 'x');
            EXPECT_EQ(type, static_cast<uint32_t>(CTYPE_CHR));
        }
        // Each piece belongs to the caller and is released with free, which also accepts the null
        // pointer a call may leave when nothing remains.
        std::free(data);
    }
    void *data = nullptr;
    uint32_t length = 0, type = 0, left = 0;
    EXPECT_EQ(SCS_GetScrollLongData(s, 2, 2, 100, &data, &length, &type, &left), 82u);  // nothing set aside
    // Column 3 lies outside the two-column result and gives 21, unlike the existing column above
    // whose value was not set aside.
    EXPECT_EQ(SCS_GetScrollLongData(s, 3, 1, 100, &data, &length, &type, &left), 21u);
}

TEST_F(Layer, CatalogResultsAreReadAsStaticResults)
{
    // A keyset-driven cursor is requested first, so that the static, read-only cursor seen after
    // the catalog call must come from that call.
    const uint32_t s = Stmt(SQL_CURSOR_KEYSET_DRIVEN);
    const char *names[] = {"", "", table.c_str(), ""};
    OpTableRef top;
    AgentGetOpTableRef(top);
    ASSERT_EQ(OpCall<OpSlot::DRV_DDTables>(top, s, names), 0u);
    EXPECT_EQ(AgentFindStmt(s)->cursor.cursorType, static_cast<uint32_t>(SQL_CURSOR_STATIC));
    EXPECT_EQ(AgentFindStmt(s)->cursor.concurrency, static_cast<uint32_t>(SQL_CONCUR_READ_ONLY));
}

TEST_F(Layer, CapabilityStringAndRowCount)
{
    char text[32] = {};
    uint16_t length = 0;
    ASSERT_EQ(SCS_GetInfo(conn, 0x21010010, text, sizeof text, &length), 0u);
    EXPECT_EQ(std::string(text).substr(0, 8), "001.005:");
    // The prefix takes 8 characters and 12 more follow it, 20 in all, which fits the 32-byte
    // buffer with its terminator.
    EXPECT_EQ(std::strlen(text), 20u);

    ASSERT_EQ(Exec(conn, "INSERT INTO " + table + " SELECT g, 'v' FROM generate_series(1, 7) g"), 0u);
    const uint32_t s = Stmt(SQL_CURSOR_STATIC);
    ASSERT_EQ(SCS_Prepare(s, ("SELECT k FROM " + table).c_str()), 0u);
    ASSERT_EQ(SCS_Execute(s), 0u);
    int32_t count = 0;
    // The count is asked for right after execution, before any row is fetched.
    ASSERT_EQ(SCS_GetInfo(s, 0x32010000, &count, sizeof count, &length), 0u);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(SCS_MoreResults(s), 73u);  // a cached static result has no next result
    EXPECT_EQ(SCS_Execute(99999), 21u);
}

TEST(LayerBlockSplit, KeyRowsPerStatement)
{
    // The object is built by hand, with only the key descriptors and parameter limits the
    // calculation needs, so no server is involved.
    ScsObject o;
    KSD_Alloc(&o.keyset);
    o.keyset->keyDescs = DA_Create(sizeof(COLDESC));
    uint32_t blocks = 0, last = 0, per = 0;
    EXPECT_EQ(SCS_RowsetBlockCount(&o, 100, &blocks, &last, &per), 15u);  // no key columns
    COLDESC key{};
    for (int i = 0; i < 3; ++i)
        DA_Append(o.keyset->keyDescs, &key);
    // Three key columns use three parameters per row, so 100 / 3 gives 33 rows per statement. For
    // 100 rows that makes three full blocks and a last one of 1.
    o.maxParams = 100;
    ASSERT_EQ(SCS_RowsetBlockCount(&o, 100, &blocks, &last, &per), 0u);
    EXPECT_EQ(per, 33u);
    EXPECT_EQ(blocks, 4u);
    EXPECT_EQ(last, 1u);
    // 66 rows divide evenly by 33: the last block is reported as full, 33, not as 0.
    ASSERT_EQ(SCS_RowsetBlockCount(&o, 66, &blocks, &last, &per), 0u);
    EXPECT_EQ(blocks, 2u);
    EXPECT_EQ(last, 33u);
    // 100 - 98 leaves 2 parameters, fewer than the 3 a key row needs. Rows per statement would be
    // 0, so the call must refuse before dividing by it.
    o.appTypes.resize(98);  // the application's parameters leave no room for a key row
    EXPECT_EQ(SCS_RowsetBlockCount(&o, 10, &blocks, &last, &per), 15u);
    KSD_Free(&o.keyset);
}

}  // namespace
