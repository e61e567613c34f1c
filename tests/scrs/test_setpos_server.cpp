// Changing rows through a keyset-driven cursor of the layer on the private
// server: SetPos UPDATE, DELETE and ADD write the table columns that the
// select items name, reach the row the application was shown whatever
// another session did to the order of the rows, and report one status per
// row.

#include "../drv_ingii/agent_fixture.h"
#include "../drv_ingii/param_rows.h"

#include "drv_ingii/statement.h"
#include "scrs/sc_s.h"
#include "scrs/scs_concurrency.h"
#include "scrs/scs_object.h"
#include "shared/dataset.h"
#include "shared/optable.h"
#include "shared/rowset.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using agenttest::AgentTest;

// The tests open a keyset-driven cursor on a four-row table, change rows through it, and read the
// table back with plain SQL. Open leaves stmt with its first rowset fetched, and has to come
// before Run and Bulk, which pass a SetPos or bulk operation to that cursor and gather code, row
// statuses and count in an Outcome. The session in other changes the table between the fetch and
// the operation, so that a row found by its place instead of its key shows up as a wrong result.
class SetPos : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        OpTableRef ref;
        AgentGetOpTableRef(ref);  // the layers are in place
        conn = Connect();
        other = Connect();
        table = Unique("setpos");
        Exec(conn, "DROP TABLE IF EXISTS " + table);
        ASSERT_EQ(Exec(conn, "CREATE TABLE " + table +
                                 " (k INTEGER NOT NULL PRIMARY KEY, b VARCHAR(20), c VARCHAR(20), v INTEGER)"),
                  0u);
        // Row 2 is (2, 'b2', 'c2', 2). Since v equals k, ORDER BY v shows the rows in key order
        // until a test changes v.
        ASSERT_EQ(Exec(conn, "INSERT INTO " + table + " SELECT g, 'b' || g, 'c' || g, g FROM generate_series(1, 4) g"),
                  0u);
    }
    void TearDown() override
    {
        // stmt stays 0 when Open could not allocate it.
        if (stmt)
            SCS_FreeStmt(stmt);
        Exec(conn, "DROP TABLE " + table);
        AgentTest::TearDown();
    }

    // A keyset-driven cursor over `sql` with the given concurrency, its
    // first rowset fetched.
    void Open(const std::string &sql, uint32_t concurrency = SQL_CONCUR_LOCK, uint32_t rowsetSize = 4)
    {
        // Stores into stmt, which TearDown frees, so a test opens one cursor. A failed ASSERT
        // leaves Open but not the calling test.
        ASSERT_EQ(SCS_AllocStmt(conn, &stmt), 0u);
        uint32_t type = SQL_CURSOR_KEYSET_DRIVEN;
        // The type is set before Prepare and checked after it, because the tests need a real
        // keyset and not some other cursor type put in its place.
        ASSERT_EQ(OpCall<OpSlot::DRV_SetInfo>(SCS_LowerRef(), stmt, 0x32030006, &type), 0u);
        ASSERT_EQ(SCS_Prepare(stmt, sql.c_str()), 0u);
        AgentStmt *agent = AgentFindStmt(stmt);
        ASSERT_EQ(agent->cursor.cursorType, static_cast<uint32_t>(SQL_CURSOR_KEYSET_DRIVEN));
        // The values of values concurrency are kept by the fetch; the other
        // concurrencies are given after it, so that the rows changed here
        // are those the fetch showed whatever it protected.
        if (concurrency == SQL_CONCUR_VALUES)
            agent->cursor.concurrency = concurrency;
        agent->cursor.rowsetSize = rowsetSize;
        ASSERT_EQ(SCS_Execute(stmt), 0u);
        Rowset *rowset = nullptr;
        uint32_t fetched = 0, total = 0;
        ASSERT_EQ(SCS_FetchScroll(stmt, &rowset, 1, &fetched, &total, SQL_FETCH_ABSOLUTE), 0u);
        // Frees the rowset when Open returns; later operations work from what the cursor itself
        // keeps.
        RowsetPtr owned(rowset);
        // The table must hold at least rowsetSize rows. The default of 4 fits the four rows SetUp
        // inserts.
        ASSERT_EQ(fetched, rowsetSize);
        agent->cursor.concurrency = concurrency;
    }

    // statuses stays empty when the call returns no list. count is kept beside it because a bulk
    // operation counts the rows it reached, which can be fewer than the statuses.
    struct Outcome {
        uint32_t rc = 0;
        std::vector<uint16_t> statuses;
        uint32_t count = 0;
    };
    // SetPos with the row values `values` (freed here) for result columns
    // `columns`.
    Outcome Run(int32_t row, uint16_t operation, Dataset *values, std::initializer_list<uint16_t> columns)
    {
        // Takes the values over before the call, so they are freed however it ends.
        const DatasetPtr owned(values);
        std::vector<uint16_t> list(columns);
        uint16_t *statuses = nullptr;
        uint32_t count = 0;
        Outcome out;
        out.rc = SCS_SetPos(stmt, static_cast<uint32_t>(row), operation, 0, &statuses, &count, values, list.data(),
                            static_cast<uint16_t>(list.size()));
        // The call allocates the status list; it is copied here and then released with free, which
        // accepts a null pointer as well.
        if (statuses)
            out.statuses.assign(statuses, statuses + count);
        out.count = count;
        std::free(statuses);
        return out;
    }
    // SQLBulkOperations' operation on the rows the bookmarks name (the row
    // values freed here); a fetch's rowset in *fetched.
    Outcome Bulk(uint16_t operation, std::vector<uint32_t> bookmarks, Dataset *values = nullptr,
                 std::initializer_list<uint16_t> columns = {}, RowsetPtr *fetched = nullptr)
    {
        const DatasetPtr owned(values);
        std::vector<uint16_t> list(columns);
        uint16_t *statuses = nullptr;
        uint16_t count = 0;
        Rowset *rowset = nullptr;
        Outcome out;
        out.rc = SCS_BulkOperations(stmt, operation, bookmarks.data(), static_cast<uint32_t>(bookmarks.size()),
                                    values, list.data(), static_cast<uint16_t>(list.size()), &statuses, &count,
                                    &rowset);
        out.count = count;
        // One status per bookmark is copied, not count of them: fetching three bookmarks of which
        // one row is gone gives three statuses and a count of 2.
        if (statuses)
            out.statuses.assign(statuses, statuses + bookmarks.size());
        std::free(statuses);
        // The rowset is owned from here on, so it is freed even when the caller did not ask for
        // it.
        RowsetPtr delivered(rowset);
        if (fetched)
            *fetched = std::move(delivered);
        return out;
    }
    // b and c of one row, "b2,c2" for a fresh row 2. concat_ws leaves out nulls, so a null b would
    // show c alone.
    std::string Row(int k) { return Value(conn, "SELECT concat_ws(',', b, c) FROM " + table + " WHERE k = " + std::to_string(k)); }

    uint32_t conn = 0, other = 0, stmt = 0;
    std::string table;
};

// Row values as the core hands them: text cells, "-" in the first column
// marks a row the application ignores.
Dataset *Texts(std::initializer_list<std::vector<std::string>> rows)
{
    // The first row sets the number of columns. There must be at least one row, and each further
    // row needs as many cells.
    const auto columns = rows.begin()->size();
    // Allocated on the heap because Run and Bulk take the dataset over and free it.
    auto *ds = static_cast<Dataset *>(std::calloc(1, sizeof(Dataset)));
    DatasetInit(ds, static_cast<uint16_t>(columns));
    for (std::size_t c = 0; c < columns; ++c) {
        ds->columns[c].type = CTYPE_CHR;
        // Twenty characters, the length of b and c, and a terminator.
        ds->columns[c].width = 21;
    }
    ds->columnsInUse = static_cast<uint16_t>(columns);
    DatasetAllocRows(ds, static_cast<uint32_t>(rows.size()));
    ds->rowsInUse = static_cast<uint32_t>(rows.size());
    uint32_t r = 0;
    for (const auto &row : rows) {
        // A "-" sets the ignore indicator of its cell and stores no text, so the dash itself can't
        // be used as a value.
        for (uint16_t c = 0; c < columns; ++c)
            if (row[c] == "-")
                ds->columns[c].indicators[r] = kIndRowIgnored;
            else
                agenttest::SetText(ds, c, r, row[c]);
        ++r;
    }
    return ds;
}

TEST_F(SetPos, UpdateWritesTheColumnsTheSelectItemsNameNotTheResultNames)
{
    // Result column 2 is named b but shows c; result column 3 is named c but
    // is an expression, which has no column to write.
    Open("SELECT k, c AS b, b || '!' AS c FROM " + table + " ORDER BY k");
    // "new" belongs to result column 2 and must land in c, leaving b as it was: "b2,new". "expr"
    // has no column to go to and is dropped without failing the update.
    const Outcome out = Run(2, SQL_UPDATE, Texts({{"new", "expr"}}), {2, 3});
    ASSERT_EQ(out.rc, 0u) << agenttest::Errors(stmt).texts.size();
    EXPECT_EQ(out.statuses, std::vector<uint16_t>{SQL_ROW_UPDATED});
    EXPECT_EQ(Row(2), "b2,new");
    // The row above stays as it was, so the update reached the addressed row alone.
    EXPECT_EQ(Row(1), "b1,c1");
    int32_t count = 0;
    uint16_t length = 0;
    ASSERT_EQ(SCS_GetInfo(stmt, 0x32010000, &count, sizeof count, &length), 0u);
    EXPECT_EQ(count, 1);
}

TEST_F(SetPos, AddInsertsIntoTheColumnsTheSelectItemsName)
{
    Open("SELECT k, c AS b, upper(b) AS c FROM " + table + " ORDER BY k");
    // 9 goes to k and "added" to c. The value for upper(b) is dropped, so b is left null, which
    // coalesce makes visible in "null,added".
    const Outcome out = Run(1, SQL_ADD, Texts({{"9", "added", "zzz"}}), {1, 2, 3});
    ASSERT_EQ(out.rc, 0u);
    EXPECT_EQ(out.statuses, std::vector<uint16_t>{SQL_ROW_ADDED});
    EXPECT_EQ(Value(conn, "SELECT concat_ws(',', coalesce(b, 'null'), c) FROM " + table + " WHERE k = 9"),
              "null,added");
}

TEST_F(SetPos, ChangesReachTheRowsShownAfterAnotherSessionReordersThem)
{
    Open("SELECT k, b FROM " + table + " ORDER BY v");  // shows k 1, 2, 3, 4
    ASSERT_EQ(Exec(other, "UPDATE " + table + " SET v = 10 - v"), 0u);  // now read as 4, 3, 2, 1
    // v is now 9, 8, 7, 6 for k 1 to 4. Running the query again would put k 2 in third place, so
    // the update must find k 3 by its key; the check on row 2 catches a change made by position.
    Outcome out = Run(3, SQL_UPDATE, Texts({{"x"}}), {2});
    ASSERT_EQ(out.rc, 0u);
    EXPECT_EQ(Row(3), "x,c3");
    EXPECT_EQ(Row(2), "b2,c2");
    // Row 1 is still k 1, although k 4 now comes first in the query's order.
    out = Run(1, SQL_DELETE, nullptr, {});
    ASSERT_EQ(out.rc, 0u);
    EXPECT_EQ(out.statuses, std::vector<uint16_t>{SQL_ROW_DELETED});
    EXPECT_EQ(Value(conn, "SELECT string_agg(k::text, ',' ORDER BY k) FROM " + table), "2,3,4");
}

TEST_F(SetPos, DeleteOfAllRowsSkipsIgnoredRowsAndReportsEachRow)
{
    Open("SELECT k, b FROM " + table + " ORDER BY k");
    ASSERT_EQ(Exec(other, "DELETE FROM " + table + " WHERE k = 4"), 0u);
    // For a delete the values matter just for their ignore marks. k 1 and k 3 are deleted, k 2 is
    // ignored, reported as success and kept, and k 4 fails because the other session has already
    // removed it.
    const Outcome out = Run(kCursorAllRows, SQL_DELETE, Texts({{"a"}, {"-"}, {"a"}, {"a"}}), {2});
    EXPECT_EQ(out.rc, 81u);  // a row had gone: success with information (error in row)
    EXPECT_EQ(out.statuses,
              (std::vector<uint16_t>{SQL_ROW_DELETED, SQL_ROW_SUCCESS, SQL_ROW_DELETED, SQL_ROW_ERROR}));
    EXPECT_EQ(Value(conn, "SELECT string_agg(k::text, ',' ORDER BY k) FROM " + table), "2");

    // The cursor's own delete took this row. With a single row and nothing changed the code is 91,
    // not the 81 of a partly successful set.
    const Outcome again = Run(1, SQL_DELETE, nullptr, {});
    EXPECT_EQ(again.rc, 91u);  // no row left to delete
    EXPECT_EQ(again.statuses, std::vector<uint16_t>{SQL_ROW_ERROR});
}

TEST_F(SetPos, ValuesConcurrencyLeavesRowsChangedSinceTheFetchAlone)
{
    Open("SELECT k, b FROM " + table + " ORDER BY k", SQL_CONCUR_VALUES);
    ASSERT_EQ(Exec(other, "UPDATE " + table + " SET b = 'other' WHERE k = 2"), 0u);
    // Row 2 no longer holds the b that was fetched, so it is refused and keeps 'other'. Row 3 is
    // ignored, and rows 1 and 4 are written: "u,other,b3,u".
    const Outcome out = Run(kCursorAllRows, SQL_UPDATE, Texts({{"u"}, {"u"}, {"-"}, {"u"}}), {2});
    EXPECT_EQ(out.rc, 81u);
    EXPECT_EQ(out.statuses,
              (std::vector<uint16_t>{SQL_ROW_UPDATED, SQL_ROW_ERROR, SQL_ROW_SUCCESS, SQL_ROW_UPDATED}));
    EXPECT_EQ(Value(conn, "SELECT string_agg(b, ',' ORDER BY k) FROM " + table), "u,other,b3,u");
    // A delete makes the same comparison, so the changed row survives it and the table still has
    // four rows.
    EXPECT_EQ(Run(2, SQL_DELETE, nullptr, {}).rc, 91u);
    EXPECT_EQ(Value(conn, "SELECT count(*) FROM " + table), "4");
}

// The session that keeps a cursor's row versions is opened again, under
// the same tags, when it was lost (ended by the server): the cursor's
// statements on the table of versions go on.
TEST_F(SetPos, ALostRowVersionSessionIsOpenedAgain)
{
    Open("SELECT k, b FROM " + table + " ORDER BY k");
    ScsObject *o = scs_p_Object(stmt);
    ASSERT_NE(o, nullptr);
    Exec(conn, "CREATE TABLE IF NOT EXISTS ruzuvu (hconn varchar(32) not null, hcurs varchar(8) not null, "
               "keyver char(32) not null, rowver char(32) not null)");
    agenttest::ConnectParams params = agenttest::DefaultParams();
    // The connect information is stored for conn before the version session is attached, and
    // dropped at the end of the test.
    ASSERT_EQ(scs_p_SaveConnectInfo(Server(), conn, params.info()), 0u);
    ASSERT_EQ(rvc_Attach(o), 0u);
    // Noted before the session is lost. Rows in the version table are kept under these tags, so a
    // reopened session with other tags would no longer find them.
    const std::string tags = o->rowVersion.connTag + o->rowVersion.stmtTag;
    const OpTableRef &lower = SCS_LowerRef();
    const uint32_t side = o->rowVersion.sideStmt;
    // Asked through the side statement, so the answer is the process of the version session and
    // not that of conn, which must live on to end it.
    ASSERT_EQ(OpCall<OpSlot::DRV_Prepare>(lower, side, "SELECT pg_backend_pid()"), 0u);
    ASSERT_EQ(OpCall<OpSlot::DRV_Execute>(lower, side), 0u);
    Dataset pid{};
    ASSERT_EQ(OpCall<OpSlot::DRV_Fetch>(lower, side, 1, &pid), 0u);
    OpCall<OpSlot::DRV_CloseCursor>(lower, side);
    int32_t backend = 0;
    // The cell holds the integer in binary form, so its bytes are copied instead of parsing text.
    std::memcpy(&backend, DatasetCell(pid.columns[0], 0), sizeof backend);
    DatasetFree(&pid);
    EXPECT_EQ(Value(conn, "SELECT pg_terminate_backend(" + std::to_string(backend) + ")"), "1");

    // The first use after the loss: it has to open the session again and still succeed, without
    // the caller doing anything.
    EXPECT_EQ(rvc_DeleteCursorRows(o), 0u);
    EXPECT_EQ(o->rowVersion.connTag + o->rowVersion.stmtTag, tags);
    // The version session is given up while the cursor object still exists; TearDown frees the
    // statement afterwards.
    rvc_Release(o);
    scs_p_DropConnectInfo(conn);
}

TEST_F(SetPos, ReadOnlyCursorChangesNothing)
{
    Open("SELECT k, b FROM " + table + " ORDER BY k", SQL_CONCUR_READ_ONLY);
    for (uint16_t operation : {SQL_UPDATE, SQL_DELETE, SQL_ADD}) {
        // The values would be valid for an update or an add, so the refusal comes from the
        // concurrency alone. It applies to the call as a whole, hence no row statuses.
        const Outcome out = Run(1, operation, Texts({{"1", "x"}}), {1, 2});
        EXPECT_EQ(out.rc, 27u);  // S1092
        EXPECT_TRUE(out.statuses.empty());
    }
    EXPECT_EQ(Value(conn, "SELECT string_agg(b, ',' ORDER BY k) FROM " + table), "b1,b2,b3,b4");
    // Refresh is turned down with a code of its own, while positioning, which changes nothing,
    // still works on a read-only cursor.
    EXPECT_EQ(Run(1, SQL_REFRESH, nullptr, {}).rc, 43u);
    EXPECT_EQ(Run(1, SQL_POSITION, nullptr, {}).rc, 0u);
}

TEST_F(SetPos, BulkFetchReadsTheBookmarkedRowsInTheApplicationsOrder)
{
    Open("SELECT k, b FROM " + table + " ORDER BY k");
    ASSERT_EQ(Exec(other, "DELETE FROM " + table + " WHERE k = 1"), 0u);
    RowsetPtr rowset;
    // 7 is fetch by bookmark. The bookmarks are one-based row numbers in the keyset, and the rows
    // come back in the order asked for: k 4, the deleted k 1, then k 3.
    const Outcome out = Bulk(7, {4, 1, 3}, nullptr, {}, &rowset);
    ASSERT_EQ(out.rc, 0u);
    EXPECT_EQ(out.count, 2u);
    EXPECT_EQ(out.statuses, (std::vector<uint16_t>{SQL_ROW_SUCCESS, SQL_ROW_DELETED, SQL_ROW_SUCCESS}));
    ASSERT_TRUE(rowset && rowset->rows);
    // The missing row keeps its place in the rowset, so row r always belongs to bookmark r.
    ASSERT_EQ(rowset->rows->rowsInUse, 3u);
    // Gives 0 for a cell without a value. The keys start at 1, so 0 can't be mistaken for a row.
    const auto key = [&](uint32_t r) {
        const Coldata &column = rowset->rows->columns[0];
        int32_t k = 0;
        if (IndHasValue(column.indicators[r]))
            std::memcpy(&k, DatasetCell(column, r), sizeof k);
        return k;
    };
    EXPECT_EQ(key(0), 4);
    EXPECT_EQ(key(1), 0);
    EXPECT_EQ(key(2), 3);
}

TEST_F(SetPos, BulkUpdateAndDeleteByBookmark)
{
    Open("SELECT k, c AS b FROM " + table + " ORDER BY k");
    // 5 is update by bookmark. Values and bookmarks pair up by place, so "u3" goes to row 3 and
    // "u1" to row 1. Result column 2 is named b but shows c, and c is what gets written.
    Outcome out = Bulk(5, {3, 1}, Texts({{"u3"}, {"u1"}}), {2});
    ASSERT_EQ(out.rc, 0u);
    EXPECT_EQ(out.count, 2u);
    EXPECT_EQ(out.statuses, (std::vector<uint16_t>{SQL_ROW_UPDATED, SQL_ROW_UPDATED}));
    EXPECT_EQ(Value(conn, "SELECT string_agg(c, ',' ORDER BY k) FROM " + table), "u1,c2,u3,c4");

    ASSERT_EQ(Exec(other, "DELETE FROM " + table + " WHERE k = 4"), 0u);
    // 6 is delete by bookmark. Row 2 goes and row 4 is already gone, so the call succeeds with
    // information and counts one row.
    out = Bulk(6, {2, 4});
    EXPECT_EQ(out.rc, 81u);
    EXPECT_EQ(out.count, 1u);
    EXPECT_EQ(out.statuses, (std::vector<uint16_t>{SQL_ROW_DELETED, SQL_ROW_ERROR}));
    EXPECT_EQ(Value(conn, "SELECT string_agg(k::text, ',' ORDER BY k) FROM " + table), "1,3");
    // An added row has no bookmark yet; the 0 just makes room for one row and its status.
    out = Bulk(SQL_ADD, {0}, Texts({{"9"}}), {1});
    EXPECT_EQ(out.rc, 0u);
    EXPECT_EQ(out.statuses, std::vector<uint16_t>{SQL_ROW_ADDED});
    EXPECT_EQ(Value(conn, "SELECT string_agg(k::text, ',' ORDER BY k) FROM " + table), "1,3,9");
    EXPECT_EQ(Bulk(SQL_ADD, {0}).rc, 15u);  // no values to add
    // An empty bookmark list is refused with the same code as missing values.
    EXPECT_EQ(Bulk(6, {}).rc, 15u);
}

TEST_F(SetPos, PositionedStatementsChangeTheCursorsCurrentRow)
{
    Open("SELECT k, b FROM " + table + " ORDER BY v");  // shows k 1, 2, 3, 4
    ASSERT_EQ(Exec(other, "UPDATE " + table + " SET v = 10 - v"), 0u);
    char name[64] = {};
    uint16_t length = 0;
    // The test sets no cursor name, so it asks for the one the statement has and builds WHERE
    // CURRENT OF from it.
    ASSERT_EQ(OpCall<OpSlot::DRV_GetCursorName>(SCS_LowerRef(), stmt, name, sizeof name, &length), 0u);
    uint32_t positioned = 0;
    ASSERT_EQ(SCS_AllocStmt(conn, &positioned), 0u);

    // Makes row 3 current. As v was reversed after the fetch, the positioned update must still
    // reach k 3 and not the row now third.
    ASSERT_EQ(Run(3, SQL_POSITION, nullptr, {}).rc, 0u);
    ASSERT_EQ(SCS_Prepare(positioned, ("UPDATE " + table + " SET b = ? WHERE CURRENT OF " + name).c_str()), 0u);
    Dataset *params = agenttest::MakeParams({{CTYPE_CHR, 21}}, 1);
    agenttest::SetText(params, 0, 0, "pos");
    // Describes the one marker in the UPDATE: character data of up to 20 characters, matching the
    // 21-byte cell with its terminator.
    const ParamType type{SQL_VARCHAR, SQL_C_CHAR, 20, 0, SQL_PARAM_INPUT};
    ASSERT_EQ(SCS_SetParamTypes(positioned, 1, &type), 0u);
    ASSERT_EQ(SCS_SetParams(positioned, params), 0u);
    EXPECT_EQ(SCS_Execute(positioned), 0u);
    EXPECT_EQ(Row(3), "pos,c3");

    // The cursor moves first, then the same statement is prepared again with the DELETE, which has
    // no parameters and acts on k 1.
    ASSERT_EQ(Run(1, SQL_POSITION, nullptr, {}).rc, 0u);
    ASSERT_EQ(SCS_Prepare(positioned, ("DELETE FROM " + table + " WHERE CURRENT OF " + name).c_str()), 0u);
    EXPECT_EQ(SCS_Execute(positioned), 0u);
    EXPECT_EQ(Value(conn, "SELECT string_agg(k::text, ',' ORDER BY k) FROM " + table), "2,3,4");
    // The cursor still stands on the row just deleted, so running the statement again finds no
    // current row instead of moving on to the next.
    EXPECT_EQ(SCS_Execute(positioned), 41u);  // the current row is gone
    // TearDown frees stmt alone, so the second statement is freed here.
    EXPECT_EQ(SCS_FreeStmt(positioned), 0u);
}

}  // namespace
