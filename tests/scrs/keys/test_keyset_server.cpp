// Keyset-driven cursors on the private server through the agent: the keyset
// read at execute, rowsets read by key batches, what other sessions'
// changes look like, parameters in every place of the statement, keys of
// several columns and a keyset that outgrows memory.

#include "../../drv_ingii/agent_fixture.h"

#include "drv_ingii/statement.h"
#include "scrs/cache/dsc.h"
#include "scrs/keys/ks_keys.h"
#include "scrs/scs_concurrency.h"
#include "scrs/scs_object.h"
#include "scrs/sql/da_array.h"
#include "scrs/sql/scr_analysis.h"
#include "shared/dataset.h"
#include "shared/dataset_ops.h"
#include "shared/optable.h"
#include "shared/rowset.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using agenttest::AgentTest;

struct KeyColumn {
    std::string name;
    int16_t sqlType;
    std::string alias = {};
};

// A cell as text: integers in decimal, text as it is, "NULL".
std::string CellText(const Dataset *ds, uint32_t row, uint16_t column)
{
    const Coldata &col = ds->columns[column];
    if (!IndHasValue(col.indicators[row]))
        return "NULL";
    std::string value(col.width + 1, '\0');
    uint32_t length = col.width;
    EXPECT_EQ(DatasetGetCell(ds, row, column, value.data(), &length), 0u);
    value.resize(length);
    if (col.type == CTYPE_SLONG) {
        int32_t n = 0;
        std::memcpy(&n, value.data(), sizeof n);
        return std::to_string(n);
    }
    return value;
}

// One row of a rowset: its status and its cells.
struct Row {
    uint16_t status;
    std::vector<std::string> cells;
    bool operator==(const Row &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Row &row)
{
    out << "{" << row.status;
    for (const std::string &cell : row.cells)
        out << ", " << cell;
    return out << "}";
}

// The agent's table with the cursor statement's prepares, parameter rows
// and parameter types counted on their way down.
struct Counted {
    static inline uint32_t stmt = 0;
    static inline int prepares = 0, paramTypes = 0, executes = 0;
    static inline DatasetPtr lastParams;

    static void Reset(uint32_t handle)
    {
        stmt = handle;
        prepares = paramTypes = executes = 0;
        lastParams.reset();
    }
    static const OpTable &Table()
    {
        static const OpTable table = [] {
            OpTable t = AgentBaseOpTable();
            OpSet<OpSlot::DRV_Prepare>(t, [](uint32_t h, const char *sql) {
                prepares += h == stmt;
                return OpGet<OpSlot::DRV_Prepare>(AgentBaseOpTable())(h, sql);
            });
            OpSet<OpSlot::DRV_SetParamTypes>(t, [](uint32_t h, uint16_t n, const ParamType *types) {
                paramTypes += h == stmt;
                return OpGet<OpSlot::DRV_SetParamTypes>(AgentBaseOpTable())(h, n, types);
            });
            OpSet<OpSlot::DRV_Execute>(t, [](uint32_t h) {
                executes += h == stmt;
                return OpGet<OpSlot::DRV_Execute>(AgentBaseOpTable())(h);
            });
            OpSet<OpSlot::DRV_SetParams>(t, [](uint32_t h, Dataset *rows) {
                if (h == stmt && rows) {
                    Dataset *copy = nullptr;
                    DatasetClone(&copy, rows);
                    lastParams.reset(copy);
                }
                return OpGet<OpSlot::DRV_SetParams>(AgentBaseOpTable())(h, rows);
            });
            return t;
        }();
        return table;
    }
};

class KeysetCursor : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        conn = Connect();
        other = Connect();
        table = Unique("kset");
        Exec(conn, "DROP TABLE IF EXISTS " + table);
        ASSERT_EQ(Exec(conn, "CREATE TABLE " + table + " (id INTEGER, name VARCHAR(20), v INTEGER)"), 0u);
    }
    void TearDown() override
    {
        Close();
        Exec(conn, "DROP TABLE " + table);
        AgentTest::TearDown();
    }

    // Rows id = v = 1 .. n, name "n<id>".
    void Fill(int n)
    {
        ASSERT_EQ(Exec(conn, "INSERT INTO " + table + " SELECT g, 'n' || g, g FROM generate_series(1, " +
                                 std::to_string(n) + ") g"),
                  0u);
    }

    // A keyset cursor over `sql` keyed on `keys`, executed: its keyset read.
    ScsObject *Open(const std::string &sql, uint32_t rowsetSize,
                    std::vector<KeyColumn> keys = {{"tid", SQL_INTEGER}}, Dataset *params = nullptr,
                    std::vector<ParamType> types = {})
    {
        EXPECT_EQ(ING_AllocStmt(conn, &stmt), 0u);
        Counted::Reset(stmt);
        AgentStmt *agent = AgentFindStmt(stmt);
        EXPECT_EQ(scs_p_CursorInit(agent, stmt, conn, &lower), 0u);
        ScsObject *o = agent->cursor.lib;
        o->cursor->cursorType = SQL_CURSOR_KEYSET_DRIVEN;
        o->cursor->rowsetSize = rowsetSize;
        o->stmtText = sql;
        o->keyset->keyDescs = DA_Create(sizeof(COLDESC));
        o->keyset->tableCount = 1;
        for (const KeyColumn &key : keys) {
            COLDESC d{};
            if (!key.alias.empty())
                o->keyset->tableCount = 2;
            KS_CopyName(d.alias, key.alias);
            KS_CopyName(d.column, key.name);
            KS_CopyName(d.table, table);
            d.sqlType = key.sqlType;
            DA_Append(o->keyset->keyDescs, &d);
        }
        if (params) {
            o->heldParams = params;
            o->cursor->flags |= kScsHeldParams;
        }
        o->appTypes = std::move(types);
        const uint32_t rc = KS_GetKeySet_KSD(o);
        EXPECT_EQ(rc, 0u) << Messages();
        return o;
    }
    void Close()
    {
        if (stmt == 0)
            return;
        scs_p_CursorFree(AgentFindStmt(stmt));
        ING_FreeStmt(stmt);
        stmt = 0;
    }
    std::string Messages()
    {
        std::string all;
        ScsObject *o = scs_p_Object(stmt);
        for (uint32_t h : {stmt, o ? o->aux1 : 0u})
            for (const std::string &text : agenttest::Errors(h).texts)
                all += text + "\n";
        return all;
    }

    // The rowset from `row` on (scs_p_KeysetFetch's numbering): each row's
    // status and the cells of the given columns.
    std::vector<Row> Fetch(int32_t row, std::vector<uint16_t> columns = {0}, uint32_t *rc = nullptr)
    {
        ScsObject *o = scs_p_Object(stmt);
        Rowset *made = nullptr;
        EXPECT_EQ(RowsetCreate(&made, static_cast<int32_t>(o->cursor->rowsetSize)), 0u);
        RowsetPtr rowset(made);
        const uint32_t result = scs_p_KeysetFetch(o, made, row);
        if (rc)
            *rc = result;
        else
            EXPECT_EQ(result, 0u) << Messages();
        std::vector<Row> rows;
        for (uint32_t r = 0; result == 0 && r < made->rows->rowsInUse; ++r) {
            Row out{made->statuses[r], {}};
            for (uint16_t c : columns)
                out.cells.push_back(CellText(made->rows, r, c));
            rows.push_back(out);
        }
        return rows;
    }

    static std::vector<Row> Ids(std::vector<int> ids)
    {
        std::vector<Row> rows;
        for (int id : ids)
            rows.push_back(id ? Row{SQL_ROW_SUCCESS, {std::to_string(id)}} : Row{SQL_ROW_DELETED, {"NULL"}});
        return rows;
    }

    OpTableRef lower{kOpTypeOperations, 0, &Counted::Table()};
    uint32_t conn = 0, other = 0, stmt = 0;
    std::string table;
};

TEST_F(KeysetCursor, RowsetsByRowNumber)
{
    Fill(10);
    ScsObject *o = Open("SELECT id, name FROM " + table + " ORDER BY v DESC", 4);
    EXPECT_EQ(o->cursor->totalRows, 10);
    const struct {
        int32_t row;
        std::vector<int> ids;
        int32_t firstRow;
    } cases[] = {
        {1, {10, 9, 8, 7}, 1},
        {5, {6, 5, 4, 3}, 5},
        {0, {4, 3, 2, 1}, 7},  // the last full rowset
        {-1, {1}, 10},         // from the last row
        {-10, {10, 9, 8, 7}, 1},
        {9, {2, 1}, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(Fetch(c.row), Ids(c.ids));
        EXPECT_EQ(o->cursor->firstRow, c.firstRow);
    }
    // A row left in error by a positioned operation reads as fetched again.
    o->keyset->keyStatuses[1] = SQL_ROW_ERROR;
    EXPECT_EQ(Fetch(1), Ids({10, 9, 8, 7}));
    EXPECT_EQ(o->keyset->keyStatuses[1], SQL_ROW_SUCCESS);
    uint32_t rc = 0;
    Fetch(11, {0}, &rc);
    EXPECT_EQ(rc, 86u);
    EXPECT_EQ(o->cursor->currentRow, kCursorAfterEnd);
    Fetch(-11, {0}, &rc);
    EXPECT_EQ(rc, 85u);
    EXPECT_EQ(o->cursor->currentRow, kCursorBeforeStart);
    // The text with the key ORDER BY stays available.
    EXPECT_NE(std::string(o->info[0].text).find("ORDER BY v DESC, tid"), std::string::npos) << o->info[0].text;
}

// The cursor's table and its columns, as the analysis gives them, and the
// auxiliary statement of the library's own statements (the keyset may have
// made it already).
void Describe(ScsObject *o, const std::string &table, uint32_t conn)
{
    o->tables = DA_Create(sizeof(TBLREF));
    TBLREF ref{};
    ref.table = strdup(table.c_str());
    DA_Append(o->tables, &ref);
    o->tableColumns = DA_Create(sizeof(COLDESC));
    for (const char *name : {"id", "name", "v"}) {
        COLDESC column{};
        KS_CopyName(column.column, name);
        KS_CopyName(column.table, table);
        DA_Append(o->tableColumns, &column);
    }
    if (o->aux1 == 0)
        ASSERT_EQ(ING_AllocStmt(conn, &o->aux1), 0u);
}

// Rows keyed on the row identifier are locked by an UPDATE that sets a real
// column to itself (tid cannot be assigned); a row deleted since the fetch
// cannot be locked, one the fetch found deleted is not tried.
TEST_F(KeysetCursor, LockRowsByTheirKeys)
{
    Fill(6);
    ScsObject *o = Open("SELECT id FROM " + table + " ORDER BY id", 3);
    ASSERT_NO_FATAL_FAILURE(Describe(o, table, conn));
    EXPECT_EQ(Fetch(1), Ids({1, 2, 3}));
    EXPECT_EQ(scs_p_LockRows(o, 0, 3), 0u) << Messages();

    ASSERT_EQ(Exec(other, "DELETE FROM " + table + " WHERE id = 5"), 0u);
    EXPECT_EQ(Fetch(4), Ids({4, 0, 6}));
    EXPECT_EQ(scs_p_LockRows(o, 3, 3), 0u) << Messages();
    ASSERT_EQ(Exec(other, "DELETE FROM " + table + " WHERE id = 6"), 0u);
    EXPECT_EQ(scs_p_LockRows(o, 3, 3), 81u);
}

// A change under values concurrency requires the values the cursor showed:
// a row another session changed, deleted, or whose NULL became a value, is
// left alone (SQL_ROW_ERROR, 01S03); a row nobody touched changes.
TEST_F(KeysetCursor, ValuesConcurrencySeesOtherSessionsChanges)
{
    Fill(4);
    ASSERT_EQ(Exec(conn, "UPDATE " + table + " SET name = NULL WHERE id = 3"), 0u);
    ScsObject *o = Open("SELECT id, name FROM " + table + " ORDER BY id", 4);
    ASSERT_NO_FATAL_FAILURE(Describe(o, table, conn));
    o->cursor->concurrency = SQL_CONCUR_VALUES;
    EXPECT_EQ(Fetch(1), Ids({1, 2, 3, 4}));
    ASSERT_NE(o->valuesCache, nullptr);

    ASSERT_EQ(Exec(other, "UPDATE " + table + " SET name = 'changed' WHERE id = 1"), 0u);
    ASSERT_EQ(Exec(other, "DELETE FROM " + table + " WHERE id = 2"), 0u);
    ASSERT_EQ(Exec(other, "UPDATE " + table + " SET name = '' WHERE id = 3"), 0u);
    for (const auto &[row, changed] : {std::pair{1, true}, {2, true}, {3, true}, {4, false}}) {
        SCOPED_TRACE(row);
        uint16_t *statuses = nullptr;
        uint32_t count = 0;
        EXPECT_EQ(scs_p_SetPosOp(o, row, SQL_DELETE, &statuses, &count, nullptr, nullptr, 0),
                  changed ? 91u : 0u)
            << Messages();
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(statuses[0], changed ? SQL_ROW_ERROR : SQL_ROW_DELETED);
        std::free(statuses);
    }
}

TEST_F(KeysetCursor, OtherSessionsDeleteUpdateAndReorder)
{
    Fill(6);
    Open("SELECT id, name FROM " + table + " ORDER BY v", 6);
    EXPECT_EQ(Fetch(1, {0, 1}), (std::vector<Row>{{0, {"1", "n1"}}, {0, {"2", "n2"}}, {0, {"3", "n3"}},
                                                  {0, {"4", "n4"}}, {0, {"5", "n5"}}, {0, {"6", "n6"}}}));
    ASSERT_EQ(Exec(other, "DELETE FROM " + table + " WHERE id = 2"), 0u);
    ASSERT_EQ(Exec(other, "UPDATE " + table + " SET name = 'changed' WHERE id = 3"), 0u);
    // Rows that trade places in the statement's order keep their keys' places.
    ASSERT_EQ(Exec(other, "UPDATE " + table + " SET v = 100 WHERE id = 1"), 0u);
    ASSERT_EQ(Exec(other, "UPDATE " + table + " SET v = -100 WHERE id = 6"), 0u);
    const std::vector<Row> expected{{SQL_ROW_SUCCESS, {"1", "n1"}}, {SQL_ROW_DELETED, {"NULL", "NULL"}},
                                    {SQL_ROW_SUCCESS, {"3", "changed"}}, {SQL_ROW_SUCCESS, {"4", "n4"}},
                                    {SQL_ROW_SUCCESS, {"5", "n5"}}, {SQL_ROW_SUCCESS, {"6", "n6"}}};
    EXPECT_EQ(Fetch(1, {0, 1}), expected);
    // Once deleted, always deleted; a later rowset keeps its places.
    EXPECT_EQ(Fetch(2, {0}), (std::vector<Row>{{SQL_ROW_DELETED, {"NULL"}}, {0, {"3"}}, {0, {"4"}}, {0, {"5"}},
                                                {0, {"6"}}}));
}

// More than ten keys a statement: the agent runs such a lookup as a union
// of smaller ones, and the rows still land at their keys.
TEST_F(KeysetCursor, ManyKeysInOneStatement)
{
    Fill(30);
    Open("SELECT id, name FROM " + table + " ORDER BY id DESC", 12);
    ASSERT_EQ(Exec(other, "DELETE FROM " + table + " WHERE id = 25"), 0u);
    EXPECT_EQ(Fetch(1), Ids({30, 29, 28, 27, 26, 0, 24, 23, 22, 21, 20, 19}));
    EXPECT_EQ(Fetch(0), Ids({12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

// A parameter row: 32-bit integers and texts.
using Param = std::variant<int32_t, std::string>;
Dataset *Params(const std::vector<Param> &values)
{
    Dataset *ds = DatasetNewRecord().release();
    DatasetInit(ds, static_cast<uint16_t>(values.size()));
    for (std::size_t c = 0; c < values.size(); ++c) {
        if (const auto *text = std::get_if<std::string>(&values[c]))
            ds->columns[c] = {CTYPE_VCHR, static_cast<uint32_t>(text->size() + 1), nullptr, nullptr};
        else
            ds->columns[c] = {CTYPE_SLONG, 4, nullptr, nullptr};
    }
    ds->columnsInUse = static_cast<uint16_t>(values.size());
    DatasetAllocRows(ds, 1);
    ds->rowsInUse = 1;
    for (std::size_t c = 0; c < values.size(); ++c) {
        if (const auto *text = std::get_if<std::string>(&values[c]))
            std::memcpy(DatasetCell(ds->columns[c], 0), text->c_str(), text->size());
        else
            std::memcpy(DatasetCell(ds->columns[c], 0), &std::get<int32_t>(values[c]), 4);
        ds->columns[c].indicators[0] = kIndValue;
    }
    return ds;
}

TEST_F(KeysetCursor, ApplicationMarkersKeepTheirValuesWherever)
{
    Fill(6);
    const ParamType integer{SQL_INTEGER, SQL_C_LONG, 10, 0, SQL_PARAM_INPUT};
    const ParamType text{SQL_VARCHAR, SQL_C_CHAR, 20, 0, SQL_PARAM_INPUT};
    // A marker of the select list, ahead of the key condition.
    Open("SELECT id, name || ? FROM " + table + " WHERE v > ? ORDER BY v", 3, {{"tid", SQL_INTEGER}},
         Params({std::string("-x"), 4}), {text, integer});
    EXPECT_EQ(Fetch(1, {0, 1}), (std::vector<Row>{{0, {"5", "n5-x"}}, {0, {"6", "n6-x"}}}));
    Close();
    // A marker of a join condition.
    Open("SELECT a.id, b.name FROM " + table + " a INNER JOIN " + table +
             " b ON b.v = a.v + ? WHERE a.v <= ? ORDER BY a.v",
         3, {{"tid", SQL_INTEGER, "a"}, {"tid", SQL_INTEGER, "b"}}, Params({1, 3}), {integer, integer});
    EXPECT_EQ(Fetch(1, {0, 1}), (std::vector<Row>{{0, {"1", "n2"}}, {0, {"2", "n3"}}, {0, {"3", "n4"}}}));
}

TEST_F(KeysetCursor, KeyOfThreeColumnsInBlocks)
{
    ASSERT_EQ(Exec(conn, "CREATE TABLE " + table + "_3 (a INTEGER, b VARCHAR(10), c INTEGER, v INTEGER)"), 0u);
    ASSERT_EQ(Exec(conn, "INSERT INTO " + table +
                             "_3 SELECT g % 7, 'b' || (g % 5), g, g FROM generate_series(1, 100) g"),
              0u);
    const std::string sql = "SELECT v, b FROM " + table + "_3 ORDER BY v DESC";
    table += "_3";
    // The parameter limit of 100 takes 33 key rows a statement: four blocks.
    ScsObject *o = Open(sql, 100, {{"a", SQL_INTEGER}, {"b", SQL_VARCHAR}, {"c", SQL_INTEGER}});
    ASSERT_EQ(o->maxParams, 100);
    ASSERT_EQ(Exec(other, "DELETE FROM " + table + " WHERE v = 50"), 0u);
    const std::vector<Row> rows = Fetch(1, {0});
    ASSERT_EQ(rows.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        const int v = 100 - i;
        const Row expected = v == 50 ? Row{SQL_ROW_DELETED, {"NULL"}} : Row{SQL_ROW_SUCCESS, {std::to_string(v)}};
        EXPECT_EQ(rows[i], expected) << i;
    }
    // One prepare, the types once per fetch, the last block's short tail
    // repeating its last key.
    EXPECT_EQ(o->refetchGroups, 33u);
    EXPECT_EQ(Counted::prepares, 1);
    EXPECT_EQ(Counted::paramTypes, 1);
    EXPECT_EQ(Counted::executes, 4);
    ASSERT_TRUE(Counted::lastParams);
    ASSERT_EQ(Counted::lastParams->columnsInUse, 99u);
    for (uint16_t c = 3; c < 99; ++c)
        EXPECT_EQ(CellText(Counted::lastParams.get(), 0, c), CellText(Counted::lastParams.get(), 0, c % 3)) << c;

    // The same statement serves the next fetch; a new rowset size, or the
    // agent's mark of one, builds it again.
    Fetch(1, {0});
    EXPECT_EQ(Counted::prepares, 1);
    EXPECT_EQ(Counted::paramTypes, 2);
    o->cursor->flags |= kCursorRowsetSizeChanged;
    Fetch(1, {0});
    EXPECT_EQ(Counted::prepares, 2);
    o->cursor->rowsetSize = 10;
    EXPECT_EQ(Fetch(1, {0}).size(), 10u);
    EXPECT_EQ(Counted::prepares, 3);
    EXPECT_EQ(o->refetchGroups, 10u);

    // Application parameters that leave no room for a key row: an error,
    // not a division by nothing.
    o->maxParams = 2;
    uint32_t rc = 0;
    Fetch(1, {0}, &rc);
    EXPECT_EQ(rc, 15u);
    Close();
    Exec(conn, "DROP TABLE " + table);
    table.resize(table.size() - 2);
}

TEST_F(KeysetCursor, KeysetOutgrowingMemorySpills)
{
    Fill(20000);
    ScsObject *o = Open("SELECT id FROM " + table + " ORDER BY v", 10);
    EXPECT_EQ(o->cursor->totalRows, 20000);
    EXPECT_EQ(o->keyset->cache.state, kDscOnDisk);
    EXPECT_EQ(Fetch(15001), Ids({15001, 15002, 15003, 15004, 15005, 15006, 15007, 15008, 15009, 15010}));
    EXPECT_EQ(Fetch(3), Ids({3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    ASSERT_EQ(Exec(other, "DELETE FROM " + table + " WHERE id = 19999"), 0u);
    EXPECT_EQ(Fetch(0), Ids({19991, 19992, 19993, 19994, 19995, 19996, 19997, 19998, 0, 20000}));
}

TEST_F(KeysetCursor, StarSelectList)
{
    Fill(3);
    Open("SELECT * FROM " + table + " ORDER BY v DESC", 2);
    EXPECT_EQ(Fetch(1, {0, 1, 2}), (std::vector<Row>{{0, {"3", "n3", "3"}}, {0, {"2", "n2", "2"}}}));
}

}  // namespace
