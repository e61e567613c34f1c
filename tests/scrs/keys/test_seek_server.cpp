// The generated keyset, refetch and seek statements run on the private
// server through the agent's statements: the row key tid is selectable,
// comparable, orderable and qualifiable, and the seeks find the rows they
// should.  Parameter markers are replaced by literals of the boundary row.

#include "../../drv_ingii/agent_fixture.h"

#include "drv_ingii/execute.h"
#include "drv_ingii/fetch_rows.h"
#include "drv_ingii/statement.h"
#include "scrs/keys/ks_keys.h"
#include "scrs/keys/ks_seek.h"
#include "scrs/sql/da_array.h"
#include "scrs/sql/scr_analysis.h"
#include "shared/dataset.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using agenttest::AgentTest;

// A keyset over tid of the given aliases (one table when none).
struct TidKeyset {
    KSD *ksd = nullptr;
    explicit TidKeyset(const std::vector<std::string> &aliases)
    {
        KSD_Alloc(&ksd);
        ksd->keyDescs = DA_Create(sizeof(COLDESC));
        ksd->tableCount = static_cast<uint8_t>(aliases.empty() ? 1 : aliases.size());
        for (std::size_t i = 0; i < (aliases.empty() ? 1 : aliases.size()); ++i) {
            COLDESC key{};
            KS_CopyName(key.column, "tid");
            if (!aliases.empty())
                KS_CopyName(key.alias, aliases[i]);
            DA_Append(ksd->keyDescs, &key);
        }
    }
    ~TidKeyset() { KSD_Free(&ksd); }
};

// The text with its markers replaced by the literals, in order.
std::string Bind(const std::string &text, const std::vector<std::string> &literals)
{
    std::string out;
    std::size_t next = 0;
    for (char c : text) {
        if (c == '?' && next < literals.size())
            out += literals[next++];
        else
            out += c;
    }
    EXPECT_EQ(next, literals.size());
    return out;
}

class GeneratedStatements : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        conn = Connect();
        table = Unique("kseek");
        Exec(conn, "DROP TABLE IF EXISTS " + table);
        ASSERT_EQ(Exec(conn, "CREATE TABLE " + table + " (name VARCHAR(10), v INTEGER)"), 0u);
        for (const char *row : {"'b', 1", "'a', 2", "'b', 3", "NULL, 4", "'c', 5", "'b', 6"})
            ASSERT_EQ(Exec(conn, "INSERT INTO " + table + " VALUES (" + std::string(row) + ")"), 0u);
    }
    void TearDown() override
    {
        Exec(conn, "DROP TABLE " + table);
        AgentTest::TearDown();
    }
    std::string Tid(int v) { return Value(conn, "SELECT tid FROM " + table + " WHERE v = " + std::to_string(v)); }
    std::vector<std::string> Tids(std::initializer_list<int> vs)
    {
        std::vector<std::string> tids;
        for (int v : vs)
            tids.push_back(Tid(v));
        return tids;
    }

    // The first (integer) column of every row of a query.
    std::vector<std::string> Rows(const std::string &sql)
    {
        std::vector<std::string> values;
        uint32_t stmt = 0;
        EXPECT_EQ(ING_AllocStmt(conn, &stmt), 0u);
        const uint32_t rc = ING_Prepare(stmt, sql.c_str());
        EXPECT_EQ(rc, 0u) << sql;
        if (rc == 0 && ING_Execute(stmt) == 0) {
            Dataset ds{};
            EXPECT_EQ(ING_Fetch(stmt, 100, &ds), 0u);
            for (uint32_t r = 0; r < ds.rowsInUse; ++r) {
                int32_t v = 0;
                std::memcpy(&v, DatasetCell(ds.columns[0], r), 4);
                values.push_back(std::to_string(v));
            }
            DatasetFree(&ds);
        }
        EXPECT_EQ(ING_FreeStmt(stmt), 0u);
        return values;
    }

    // The rows of a seek from the boundary row: their tids.
    std::vector<std::string> Seek(uint16_t orientation, int mode, const std::string &name, int v)
    {
        TidKeyset keys({});
        DA_ARRAY *orderBy = DA_Create(sizeof(ORDERDESC));
        ORDERDESC item{};
        std::strcpy(item.text, "name");
        std::strcpy(item.column, "name");
        DA_Append(orderBy, &item);
        KsSeek seek;
        seek.keyset = keys.ksd;
        seek.orderBy = orderBy;
        seek.orderingColumns = 2;
        std::string text;
        std::vector<uint32_t> params;
        const uint32_t rc = KS_SeekStatement(("SELECT v, name FROM " + table + " ORDER BY name").c_str(), seek, 0,
                                             orientation, mode, text, &params);
        DA_Destroy(&orderBy, nullptr);
        EXPECT_EQ(rc, 0u);
        const std::string boundary[] = {"'" + name + "'", Tid(v)};
        std::vector<std::string> literals;
        for (uint32_t position : params)
            literals.push_back(boundary[position]);
        return Rows(Bind(text, literals));
    }

    uint32_t conn = 0;
    std::string table;
};

TEST_F(GeneratedStatements, KeysetAndRefetchRunOnTheServer)
{
    TidKeyset keys({});
    std::string text;
    const std::string sql = "SELECT v, name FROM " + table + " WHERE v > 1 ORDER BY name";
    ASSERT_EQ(KS_KeysetStatement(sql.c_str(), keys.ksd, 0, text), 0u);
    EXPECT_EQ(Rows(text), Tids({2, 3, 6, 5, 4}));
    ASSERT_EQ(KS_RefetchStatement(sql.c_str(), keys.ksd, 0, 3, text), 0u);
    // v = 1 fails the statement's own condition.
    EXPECT_EQ(Rows(Bind(text, {Tid(6), Tid(1), Tid(3)})), (std::vector<std::string>{"3", "6"}));
    ASSERT_EQ(KS_KeyRefetchStatement(sql.c_str(), keys.ksd, 0, 2, text), 0u);
    EXPECT_EQ(Rows(Bind(text, {Tid(4), Tid(5)})), Tids({5, 4}));

    // Qualified by aliases in a join.
    TidKeyset joined({"x", "y"});
    const std::string join = "SELECT x.v FROM " + table + " x, " + table + " y WHERE x.v = y.v AND x.v < 3";
    ASSERT_EQ(KS_KeysetStatement(join.c_str(), joined.ksd, 0, text), 0u);
    EXPECT_EQ(Rows(text), Tids({1, 2}));
}

// Order: a(2), b(1), b(3), b(6), c(5), NULL(4): NULLs sort high.
TEST_F(GeneratedStatements, SeeksFindTheNeighbouringRows)
{
    EXPECT_EQ(Seek(SQL_FETCH_NEXT, 0, "b", 3), Tids({6, 5, 4}));
    EXPECT_EQ(Seek(SQL_FETCH_PRIOR, 0, "b", 3), Tids({1, 2}));
    EXPECT_EQ(Seek(SQL_FETCH_NEXT, 0, "c", 5), Tids({4}));
    // From the boundary row on: the row itself and what follows, nothing
    // before it.
    EXPECT_EQ(Seek(SQL_FETCH_NEXT, 3, "b", 3), Tids({3, 6, 5, 4}));
    EXPECT_EQ(Seek(SQL_FETCH_PRIOR, 2, "b", 3), Tids({3, 1, 2}));
}

}  // namespace
