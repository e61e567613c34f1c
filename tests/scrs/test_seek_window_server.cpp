// The key windows of dynamic and mixed cursors, sought on the private server
// through the agent: a cursor object over an agent statement, keyed on tid,
// moves its window with every orientation, and the window holds the keys of
// exactly the rows the move names, in the statement's order.

#include "../drv_ingii/agent_fixture.h"

#include "drv_ingii/statement.h"
#include "scrs/keys/ks_keys.h"
#include "scrs/scs_dynamic.h"
#include "scrs/sql/da_array.h"
#include "shared/dataset.h"
#include "shared/dataset_ops.h"
#include "shared/optable.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using agenttest::AgentTest;

class SeekWindow : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        conn = Connect();
        table = Unique("kwin");
        Exec(conn, "DROP TABLE IF EXISTS " + table);
        ASSERT_EQ(Exec(conn, "CREATE TABLE " + table + " (name VARCHAR(10), v INTEGER)"), 0u);
        // Names in runs of three, so that the ordering column alone never
        // tells the rows of a run apart.
        for (int v = 1; v <= 25; ++v)
            ASSERT_EQ(Exec(conn, "INSERT INTO " + table + " VALUES ('g" + std::to_string((v - 1) / 3) + "', " +
                                     std::to_string(v) + ")"),
                      0u);
        ASSERT_EQ(ING_AllocStmt(conn, &handle), 0u);
        lower.type = kOpTypeOperations;
        lower.table = &AgentBaseOpTable();
        ASSERT_EQ(scs_p_CursorInit(AgentFindStmt(handle), handle, conn, &lower), 0u);
        object = AgentFindStmt(handle)->cursor.lib;
        object->cursor->cursorType = SQL_CURSOR_DYNAMIC;
        object->cursor->rowsetSize = 4;
        object->stmtText = "SELECT v, name FROM " + table + " ORDER BY name";
        object->keyset->keyDescs = DA_Create(sizeof(COLDESC));
        object->keyset->tableCount = 1;
        COLDESC key{};
        KS_CopyName(key.column, "tid");
        key.sqlType = SQL_INTEGER;
        key.columnSize = 10;
        DA_Append(object->keyset->keyDescs, &key);
        object->orderBy = DA_Create(sizeof(ORDERDESC));
        ORDERDESC item{};
        std::strcpy(item.text, "name");
        std::strcpy(item.column, "name");
        item.sqlType = SQL_VARCHAR;
        item.columnSize = 10;
        DA_Append(object->orderBy, &item);
        object->orderingColumns = 2;
        for (int v = 1; v <= 25; ++v)
            tids[v] = std::stol(Value(conn, "SELECT tid FROM " + table + " WHERE v = " + std::to_string(v)));
    }
    void TearDown() override
    {
        if (handle) {
            scs_p_CursorFree(AgentFindStmt(handle));
            ING_FreeStmt(handle);
        }
        Exec(conn, "DROP TABLE " + table);
        AgentTest::TearDown();
    }

    // The rows (their v) whose keys the window holds.
    std::vector<int> Window()
    {
        std::vector<int> rows;
        const Dataset *keys = object->keyset->keys;
        for (uint32_t r = 0; keys && r < keys->rowsInUse; ++r) {
            int32_t tid = 0;
            std::memcpy(&tid, DatasetCell(keys->columns[0], r), sizeof tid);
            for (int v = 1; v <= 25; ++v)
                if (tids[v] == tid)
                    rows.push_back(v);
        }
        return rows;
    }

    uint32_t conn = 0;
    uint32_t handle = 0;
    OpTableRef lower;
    ScsObject *object = nullptr;
    std::string table;
    long tids[26] = {};
};

std::vector<int> Range(int first, int last)
{
    std::vector<int> rows;
    for (int v = first; v <= last; ++v)
        rows.push_back(v);
    return rows;
}

TEST_F(SeekWindow, EveryMoveFindsTheRowsItNames)
{
    struct Move {
        uint16_t orientation;
        int32_t offset;
        uint32_t rc;
        std::vector<int> rows;
        bool crossed;
        bool fromFirst = false;
        bool firstWindow = false;
    };
    const Move moves[] = {
        {SQL_FETCH_FIRST, 0, 0, Range(1, 4), false},
        {SQL_FETCH_NEXT, 0, 0, Range(5, 8), false},
        // The window again from its first key, which shares its name with
        // the row before it: that row stays out.
        {SQL_FETCH_RELATIVE, 0, 0, Range(5, 8), false},
        {SQL_FETCH_RELATIVE, 2, 0, Range(7, 10), false},
        {SQL_FETCH_RELATIVE, 6, 0, Range(13, 16), false},
        {SQL_FETCH_PRIOR, 0, 0, Range(9, 12), false},
        {SQL_FETCH_RELATIVE, -2, 0, Range(7, 10), false},
        {SQL_FETCH_RELATIVE, -5, 0, Range(2, 5), false},
        {SQL_FETCH_PRIOR, 0, 0, Range(1, 4), true, false, true},
        {SQL_FETCH_RELATIVE, 1, 0, Range(2, 5), false},
        // Back over the start: the first window, which the seek read on
        // its way from the current window's last row.
        {SQL_FETCH_RELATIVE, -3, 0, Range(1, 4), true, false, true},
        // Back from a window that began the result.
        {SQL_FETCH_RELATIVE, -1, 0, Range(1, 4), true, true, true},
        {SQL_FETCH_LAST, 0, 0, Range(22, 25), false},
        {SQL_FETCH_RELATIVE, -1, 0, Range(21, 24), false},
        {SQL_FETCH_RELATIVE, 3, 0, Range(24, 25), false},
        {SQL_FETCH_NEXT, 0, kScsNoData, {}, false},
        // The boundary stays that of the last window found.
        {SQL_FETCH_PRIOR, 0, 0, Range(20, 23), false},
        {SQL_FETCH_RELATIVE, 30, kScsNoData, {}, false},
    };
    for (const Move &move : moves) {
        ScsCrossing crossing{!move.crossed, !move.fromFirst};
        EXPECT_EQ(KS_SeekWindow(object, move.orientation, move.offset, &crossing), move.rc)
            << move.orientation << " " << move.offset;
        EXPECT_EQ(Window(), move.rows) << move.orientation << " " << move.offset;
        EXPECT_EQ(crossing.crossed, move.crossed) << move.orientation << " " << move.offset;
        EXPECT_EQ(crossing.fromFirst, move.fromFirst) << move.orientation << " " << move.offset;
        EXPECT_EQ(crossing.firstWindow, move.firstWindow) << move.orientation << " " << move.offset;
    }
}

TEST_F(SeekWindow, AMixedWindowIsKeysetSizeLongAndKeepsItsBoundary)
{
    object->cursor->cursorType = SQL_CURSOR_KEYSET_DRIVEN;
    object->cursor->keysetSize = 10;
    ASSERT_EQ(KS_SeekWindow(object, SQL_FETCH_FIRST, 0), 0u);
    EXPECT_EQ(Window(), Range(1, 10));
    ASSERT_EQ(KS_SeekWindow(object, SQL_FETCH_RELATIVE, 14), 0u);
    EXPECT_EQ(Window(), Range(15, 24));
    // The boundary rows carry the name too; the window only the keys.
    ASSERT_NE(object->seekWork, nullptr);
    EXPECT_EQ(object->seekWork->rowsInUse, 2u);
    EXPECT_EQ(object->seekWork->columnsInUse, 2u);
    EXPECT_EQ(object->keyset->keys->columnsInUse, 1u);
    EXPECT_EQ(object->keyset->keyStatuses[9], SQL_ROW_SUCCESS);
    ASSERT_EQ(KS_SeekWindow(object, SQL_FETCH_NEXT, 0), 0u);
    EXPECT_EQ(Window(), Range(25, 25));
    EXPECT_EQ(object->keyset->keyStatuses[1], SQL_ROW_NOROW);
}

}  // namespace
