// The agent's statement cycle against the private server, through the slot
// functions: prepare, execute with parameter rows, fetch blocks, long values
// in segments, procedure calls with output values, more results.
#include "agent_fixture.h"

#include "drv_ingii/describe.h"
#include "drv_ingii/execute.h"
#include "drv_ingii/fetch_rows.h"
#include "drv_ingii/info.h"
#include "drv_ingii/session.h"
#include "drv_ingii/statement.h"
#include "drv_ingii/transaction.h"
#include "shared/column_info.h"
#include "shared/dataset.h"
#include "shared/form.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace agenttest {
namespace {

class Execute : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        conn_ = Connect();
        ASSERT_EQ(ING_AllocStmt(conn_, &stmt_), 0u);
    }
    void TearDown() override
    {
        if (stmt_)
            EXPECT_EQ(ING_FreeStmt(stmt_), 0u);
        for (const std::string &sql : cleanup_)
            Exec(conn_, sql);
        ING_Commit(conn_);
        AgentTest::TearDown();
    }

    // A table of this test, dropped at tear-down.
    std::string Table(const std::string &prefix, const std::string &columns)
    {
        const std::string name = Unique(prefix);
        Exec(conn_, "DROP TABLE IF EXISTS " + name);
        EXPECT_EQ(Exec(conn_, "CREATE TABLE " + name + " (" + columns + ")"), 0u);
        cleanup_.push_back("DROP TABLE IF EXISTS " + name);
        EXPECT_EQ(ING_Commit(conn_), 0u);
        return name;
    }

    void Autocommit(bool on)
    {
        ASSERT_EQ(AgentTxnEvent(AgentFindConn(conn_), on ? TxnEvent::AutocommitOn : TxnEvent::AutocommitOff),
                  0u);
    }

    // Rows of 4-byte integer columns (nullopt: NULL), handed to the
    // statement with their types.
    uint32_t SetIntParams(const std::vector<std::vector<std::optional<int32_t>>> &rows)
    {
        auto *ds = static_cast<Dataset *>(std::calloc(1, sizeof(Dataset)));
        const uint16_t columns = static_cast<uint16_t>(rows.empty() ? 0 : rows[0].size());
        EXPECT_EQ(DatasetInit(ds, columns), 0u);
        for (uint16_t c = 0; c < columns; ++c) {
            ds->columns[c].type = CTYPE_SLONG;
            ds->columns[c].width = DatasetElemSize(CTYPE_SLONG, 4);
        }
        ds->columnsInUse = columns;
        EXPECT_EQ(DatasetAllocRows(ds, static_cast<uint32_t>(rows.size())), 0u);
        for (uint32_t r = 0; r < rows.size(); ++r)
            for (uint16_t c = 0; c < columns; ++c)
                if (rows[r][c]) {
                    const int32_t v = *rows[r][c];
                    std::memcpy(DatasetCell(ds->columns[c], r), &v, 4);
                    ds->columns[c].indicators[r] = kIndValue;
                }
        ds->rowsInUse = static_cast<uint32_t>(rows.size());
        // The types go with the values, as the core sends them.
        const std::vector<ParamType> types(columns, ParamType{4, 4, 10, 0, 1});
        const uint32_t rc = ING_SetParamTypes(stmt_, columns, types.data());
        return rc != 0 ? rc : ING_SetParams(stmt_, ds);
    }

    static int32_t Int(const Dataset &ds, uint16_t column, uint32_t row)
    {
        int32_t v = 0;
        std::memcpy(&v, DatasetCell(ds.columns[column], row), 4);
        return v;
    }
    static std::string Long(const Dataset &ds, uint16_t column, uint32_t row)
    {
        const uint8_t *cell = DatasetCell(ds.columns[column], row);
        const auto *block = static_cast<const char *>(LongCellBlock(cell));
        return block ? std::string(block, LongCellBytes(ds.columns[column].type, LongCellLength(cell)))
                     : std::string();
    }

    // Fetches one block; its row count.
    uint32_t Fetch(uint16_t rows, Dataset &ds)
    {
        DatasetFree(&ds);
        const uint32_t rc = ING_Fetch(stmt_, rows, &ds);
        EXPECT_EQ(rc, 0u) << (Errors(stmt_).texts.empty() ? "" : Errors(stmt_).texts[0]);
        return ds.rowsInUse;
    }

    uint32_t conn_ = 0;
    uint32_t stmt_ = 0;
    std::vector<std::string> cleanup_;
};

TEST_F(Execute, ASelectIsFetchedInBlocksUpToMaxRows)
{
    const std::string t = Table("ex_sel", "a integer, b varchar(10)");
    ASSERT_EQ(Exec(conn_, "INSERT INTO " + t + " SELECT g, 'r' || g FROM generate_series(1, 12) g"), 0u);
    ASSERT_EQ(ING_Prepare(stmt_, ("SELECT a, b FROM " + t + " WHERE a > ? ORDER BY a").c_str()), 0u);
    EXPECT_EQ(AgentFindStmt(stmt_)->columnCount, 2u);
    ASSERT_EQ(SetIntParams({{0}}), 0u);
    AgentFindStmt(stmt_)->maxRows = 10;
    ASSERT_EQ(ING_Execute(stmt_), 0u);
    Dataset ds{};
    ASSERT_EQ(Fetch(8, ds), 8u);
    EXPECT_EQ(Int(ds, 0, 0), 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(DatasetCell(ds.columns[1], 7)), "r8");
    ASSERT_EQ(Fetch(8, ds), 2u);
    EXPECT_EQ(Int(ds, 0, 1), 10);
    EXPECT_EQ(Fetch(8, ds), 0u);

    // Executed again with another value, without a new prepare.
    AgentFindStmt(stmt_)->maxRows = 0;
    ASSERT_EQ(SetIntParams({{10}}), 0u);
    ASSERT_EQ(ING_Execute(stmt_), 0u);
    ASSERT_EQ(Fetch(100, ds), 2u);
    EXPECT_EQ(Int(ds, 0, 0), 11);
    EXPECT_EQ(Fetch(100, ds), 0u);
    DatasetFree(&ds);
    EXPECT_EQ(ING_MoreResults(stmt_), 73u);
}

// A block handed back to the fetch is refilled in place when it has the
// result's columns, and comes back empty, storage and all, at the end of
// the result; a block of other columns (or of long values) is freed and a
// new one built.
TEST_F(Execute, AFetchRefillsTheBlockHandedBackToIt)
{
    const std::string t = Table("ex_refill", "a integer, b varchar(10), c text");
    ASSERT_EQ(Exec(conn_, "INSERT INTO " + t + " SELECT g, 'r' || g, 'c' FROM generate_series(1, 12) g"), 0u);
    uint32_t recycles = 0;
    uint16_t length = 0;
    ASSERT_EQ(ING_GetInfo(stmt_, 0x32010002, &recycles, sizeof recycles, &length), 0u);
    EXPECT_EQ(recycles, 1u);

    ASSERT_EQ(ING_Prepare(stmt_, ("SELECT a, b FROM " + t + " ORDER BY a").c_str()), 0u);
    Dataset ds{};
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(ING_Execute(stmt_), 0u);
        ASSERT_EQ(ING_Fetch(stmt_, 8, &ds), 0u);
        ASSERT_EQ(ds.rowsInUse, 8u);
        const uint8_t *storage = ds.columns[1].data;
        ASSERT_EQ(ING_Fetch(stmt_, 8, &ds), 0u);
        ASSERT_EQ(ds.rowsInUse, 4u);
        EXPECT_EQ(ds.columns[1].data, storage);
        EXPECT_EQ(Int(ds, 0, 0), 9);
        EXPECT_STREQ(reinterpret_cast<const char *>(DatasetCell(ds.columns[1], 3)), "r12");
        ASSERT_EQ(ING_Fetch(stmt_, 8, &ds), 0u);
        EXPECT_EQ(ds.rowsInUse, 0u);
        EXPECT_EQ(ds.columns[1].data, storage);
        EXPECT_EQ(ING_CloseCursor(stmt_), 0u);
    }
    // Other columns, then a long one: each fetch builds its own block.
    const auto open = [&](const std::string &columns) {
        ASSERT_EQ(ING_Prepare(stmt_, ("SELECT " + columns + " FROM " + t + " ORDER BY a").c_str()), 0u);
        ASSERT_EQ(ING_Execute(stmt_), 0u);
        ASSERT_EQ(ING_Fetch(stmt_, 8, &ds), 0u);
        ASSERT_GE(ds.rowsInUse, 1u);
    };
    ASSERT_NO_FATAL_FAILURE(open("b, a"));
    EXPECT_STREQ(reinterpret_cast<const char *>(DatasetCell(ds.columns[0], 0)), "r1");
    EXPECT_EQ(Int(ds, 1, 7), 8);
    EXPECT_EQ(ING_CloseCursor(stmt_), 0u);
    ASSERT_NO_FATAL_FAILURE(open("a, c"));
    EXPECT_EQ(Int(ds, 0, 0), 1);
    EXPECT_EQ(Long(ds, 1, 0), "c");
    EXPECT_EQ(ING_CloseCursor(stmt_), 0u);
    DatasetFree(&ds);
}

// A SELECT whose result is asked for whole comes with its execute: every
// row, in blocks as a cursor's, again after the transaction ended; an error
// of any row is the execute's.  The next prepare opens cursors again, and
// rows of long values are never asked for whole.
TEST_F(Execute, ASelectAskedForWholeComesWithItsExecute)
{
    const std::string t = Table("ex_whole", "a integer, b text");
    ASSERT_EQ(Exec(conn_, "INSERT INTO " + t + " SELECT g, 'b' FROM generate_series(1, 250) g"), 0u);
    // In the order of the inserts (a sort would compute every row first).
    const std::string sql = "SELECT 1000 / (a - ?) FROM " + t;
    const uint32_t whole = 1;
    const auto prepare = [&](bool askWhole, const std::string &text) {
        ASSERT_EQ(ING_Prepare(stmt_, text.c_str()), 0u);
        if (askWhole)
            ASSERT_EQ(ING_SetInfo(stmt_, 0x32030000 | kOptionWholeResult, &whole), 0u);
    };
    ASSERT_NO_FATAL_FAILURE(prepare(true, sql));
    Autocommit(false);
    Dataset ds{};
    for (const int32_t zero : {0, -1000}) {  // the second after a commit
        ASSERT_EQ(SetIntParams({{zero}}), 0u);
        ASSERT_EQ(ING_Execute(stmt_), 0u) << Errors(stmt_).texts.at(0);
        EXPECT_EQ(Fetch(100, ds), 100u);
        EXPECT_EQ(Int(ds, 0, 0), 1000 / (1 - zero));
        EXPECT_EQ(Fetch(100, ds), 100u);
        EXPECT_EQ(Fetch(100, ds), 50u);
        EXPECT_EQ(Int(ds, 0, 49), 1000 / (250 - zero));
        EXPECT_EQ(Fetch(100, ds), 0u);
        EXPECT_EQ(ING_CloseCursor(stmt_), 0u);
        EXPECT_EQ(ING_Commit(conn_), 0u);
    }
    Autocommit(true);
    // Row 200 divides by zero: the whole result fails at once, a cursor
    // only when it reaches that row.
    ASSERT_EQ(SetIntParams({{200}}), 0u);
    EXPECT_NE(ING_Execute(stmt_), 0u);
    EXPECT_NE(Errors(stmt_).texts.at(0).find("division by zero"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(prepare(false, sql));
    ASSERT_EQ(SetIntParams({{200}}), 0u);
    ASSERT_EQ(ING_Execute(stmt_), 0u) << Errors(stmt_).texts.at(0);
    EXPECT_EQ(Fetch(100, ds), 100u);
    DatasetFree(&ds);
    EXPECT_NE(ING_Fetch(stmt_, 100, &ds), 0u);
    DatasetFree(&ds);
    EXPECT_EQ(ING_CloseCursor(stmt_), 0u);
    // Rows of long values are read a few at a time even when asked whole.
    ASSERT_NO_FATAL_FAILURE(prepare(true, "SELECT 1000 / (a - ?), b FROM " + t));
    ASSERT_EQ(SetIntParams({{200}}), 0u);
    EXPECT_EQ(ING_Execute(stmt_), 0u) << Errors(stmt_).texts.at(0);
    EXPECT_EQ(ING_CloseCursor(stmt_), 0u);
}

TEST_F(Execute, ColumnsAddedForTheOrderByAreNotFetched)
{
    const std::string t = Table("ex_hid", "a integer, b integer");
    ASSERT_EQ(Exec(conn_, "INSERT INTO " + t + " VALUES (1, 20), (2, 10)"), 0u);
    // As the ORDER BY retry leaves it: b appended to the select list.
    ASSERT_EQ(ING_Prepare(stmt_, ("SELECT a, b FROM " + t + " ORDER BY b").c_str()), 0u);
    AgentFindStmt(stmt_)->hiddenColumns = 1;
    ASSERT_EQ(ING_Execute(stmt_), 0u);
    Dataset ds{};
    ASSERT_EQ(Fetch(10, ds), 2u);
    EXPECT_EQ(ds.columnsInUse, 1u);
    EXPECT_EQ(Int(ds, 0, 0), 2);
    DatasetFree(&ds);
}

TEST_F(Execute, ParameterRowsRunOneByOneAndAutocommitCommitsEachRow)
{
    const std::string t = Table("ex_ins", "a integer PRIMARY KEY");
    Autocommit(true);
    ASSERT_EQ(ING_Prepare(stmt_, ("INSERT INTO " + t + " VALUES (?)").c_str()), 0u);
    ASSERT_EQ(SetIntParams({{1}, {1}, {2}}), 0u);
    EXPECT_NE(ING_Execute(stmt_), 0u) << "the second row breaks the key";
    EXPECT_EQ(AgentFindStmt(stmt_)->rowCount, 1u);
    EXPECT_FALSE(Errors(stmt_).texts.empty());
    // The first row was committed: a rollback keeps it.
    EXPECT_EQ(ING_Rollback(conn_), 0u);
    EXPECT_EQ(Value(conn_, "SELECT count(*) FROM " + t), "1");

    // The prepared statement survives the commits and runs again.
    ASSERT_EQ(SetIntParams({{2}, {3}}), 0u);
    ASSERT_EQ(ING_Execute(stmt_), 0u);
    EXPECT_EQ(AgentFindStmt(stmt_)->rowCount, 2u);
    EXPECT_EQ(std::stoi(Value(conn_, "SELECT sum(a) FROM " + t)), 6);
}

TEST_F(Execute, StatementsWithoutMarkersRunAtExecute)
{
    const std::string t = Table("ex_upd", "a integer");
    ASSERT_EQ(Exec(conn_, "INSERT INTO " + t + " VALUES (1), (2), (3)"), 0u);
    ASSERT_EQ(ING_Prepare(stmt_, ("UPDATE " + t + " SET a = a + 10 WHERE a > 1").c_str()), 0u);
    ASSERT_EQ(ING_Execute(stmt_), 0u);
    EXPECT_EQ(AgentFindStmt(stmt_)->rowCount, 2u);
    // A DDL statement is not sent at prepare: its error comes at execute.
    ASSERT_EQ(ING_Prepare(stmt_, "CREATE TABLEX nothing (a integer)"), 0u);
    EXPECT_NE(ING_Execute(stmt_), 0u);
    EXPECT_FALSE(Errors(stmt_).texts.empty());
    // Out of order.
    ASSERT_EQ(ING_Prepare(stmt_, ("SELECT a FROM " + t + " WHERE a = ?").c_str()), 0u);
    EXPECT_EQ(ING_Execute(stmt_), 48u) << "markers without parameters";
    uint32_t fresh = 0;
    ASSERT_EQ(ING_AllocStmt(conn_, &fresh), 0u);
    EXPECT_EQ(ING_Execute(fresh), 22u);
    Dataset ds{};
    EXPECT_EQ(ING_Fetch(fresh, 1, &ds), 22u);
    EXPECT_EQ(ING_FreeStmt(fresh), 0u);
}

TEST_F(Execute, AReadOnlyConnectionRefusesAllButSelect)
{
    ConnectParams p = DefaultParams();
    p.readOnly = 1;
    const uint32_t ro = Connect(p);
    uint32_t s = 0;
    ASSERT_EQ(ING_AllocStmt(ro, &s), 0u);
    EXPECT_EQ(ING_Prepare(s, "UPDATE nowhere SET a = 1"), 95u);
    const Messages m = Errors(s);
    ASSERT_EQ(m.texts.size(), 1u);
    EXPECT_NE(m.texts[0].find("IM916"), std::string::npos) << m.texts[0];
    EXPECT_EQ(ING_Prepare(s, "SELECT 1"), 0u);
    EXPECT_EQ(ING_FreeStmt(s), 0u);
}

TEST_F(Execute, ASelectWithParameterRowsHasOneResultPerRow)
{
    const std::string t = Table("ex_more", "a integer");
    ASSERT_EQ(Exec(conn_, "INSERT INTO " + t + " VALUES (1), (2), (2)"), 0u);
    ASSERT_EQ(ING_Prepare(stmt_, ("SELECT a FROM " + t + " WHERE a = ?").c_str()), 0u);
    ASSERT_EQ(SetIntParams({{1}, {2}}), 0u);
    ASSERT_EQ(ING_Execute(stmt_), 0u);
    Dataset ds{};
    EXPECT_EQ(Fetch(10, ds), 1u);
    ASSERT_EQ(ING_MoreResults(stmt_), 0u);
    EXPECT_EQ(Fetch(10, ds), 2u);
    EXPECT_EQ(Int(ds, 0, 1), 2);
    EXPECT_EQ(ING_MoreResults(stmt_), 73u);
    DatasetFree(&ds);
}

TEST_F(Execute, LongValuesAreReadOneRowPerFetchInSegments)
{
    const std::string t = Table("ex_long", "id integer, lv ii_compat.long_varchar, lb ii_compat.long_byte, v varchar(10)");
    ASSERT_EQ(Exec(conn_, "INSERT INTO " + t + " VALUES (1, repeat('abcdefghij', 10000), "
                          "decode(repeat('00ff', 70000), 'hex'), 'x'), (2, NULL, NULL, 'y')"),
              0u);
    ASSERT_EQ(ING_Prepare(stmt_, ("SELECT id, lv, lb, v FROM " + t + " ORDER BY id").c_str()), 0u);
    ASSERT_EQ(ING_Execute(stmt_), 0u);
    Dataset ds{};
    ASSERT_EQ(Fetch(100, ds), 1u);
    EXPECT_EQ(ds.rowsAllocated, 1u) << "a long column is read one row at a time";
    EXPECT_EQ(Int(ds, 0, 0), 1);
    ASSERT_EQ(ds.columns[1].type, static_cast<uint32_t>(CTYPE_LVCHR));
    std::string expected;
    for (int i = 0; i < 10000; ++i)
        expected += "abcdefghij";
    EXPECT_EQ(Long(ds, 1, 0), expected);
    const std::string bytes = Long(ds, 2, 0);
    ASSERT_EQ(bytes.size(), 140000u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[139999]), 0xFFu);
    EXPECT_STREQ(reinterpret_cast<const char *>(DatasetCell(ds.columns[3], 0)), "x");

    ASSERT_EQ(Fetch(100, ds), 1u);
    EXPECT_EQ(ds.columns[1].indicators[0], kIndNull);
    EXPECT_EQ(LongCellLength(DatasetCell(ds.columns[1], 0)), 0u);
    EXPECT_EQ(ds.columns[2].indicators[0], kIndNull);
    EXPECT_STREQ(reinterpret_cast<const char *>(DatasetCell(ds.columns[3], 0)), "y");
    EXPECT_EQ(Fetch(100, ds), 0u);
    DatasetFree(&ds);
    EXPECT_LE(AgentFindStmt(stmt_)->longCapacity, kLongBufferStep)
        << "a value longer than the statement's buffer took it along; the statement keeps one step";
}

TEST_F(Execute, ALongNationalValueIntoNarrowTextGetsEveryByte)
{
    // National characters in a narrow cell are server text, UTF-8, up to
    // three bytes each, more than the value's character count.
    const std::string t = Table("ex_lnv", "n ii_compat.long_nvarchar");
    ASSERT_EQ(Exec(conn_, "INSERT INTO " + t + " VALUES (repeat(U&'\\20AC' || 'e' || U&'\\00E9', 5000))"), 0u);
    ASSERT_EQ(ING_Prepare(stmt_, ("SELECT n FROM " + t).c_str()), 0u);
    ASSERT_EQ(ING_Execute(stmt_), 0u);
    Dataset ds{};
    ASSERT_EQ(Fetch(1, ds), 1u);
    ASSERT_EQ(ds.columns[0].type, static_cast<uint32_t>(CTYPE_LVCHR));
    std::string expected;
    for (int i = 0; i < 5000; ++i)
        expected += "\xE2\x82\xAC" "e" "\xC3\xA9";
    EXPECT_EQ(Long(ds, 0, 0), expected);
    DatasetFree(&ds);
}

TEST_F(Execute, AProcedureCallGivesItsOutputValuesAndReturnValue)
{
    const std::string p = Unique("ex_proc");
    ASSERT_EQ(Exec(conn_, "CREATE FUNCTION " + p + "(a integer, INOUT b integer, OUT iiret integer) "
                          "LANGUAGE plpgsql AS $$ BEGIN b := a + b; iiret := a * 100; END $$"),
              0u);
    cleanup_.push_back("DROP FUNCTION IF EXISTS " + p);
    ASSERT_EQ(ING_Commit(conn_), 0u);

    ASSERT_EQ(ING_Prepare(stmt_, ("{? = call " + p + "(?, ?)}").c_str()), 0u);
    AgentStmt *s = AgentFindStmt(stmt_);
    ASSERT_EQ(s->paramCount, 3u);
    EXPECT_STREQ(s->paramInfo[0].baseColumn, "iiret");
    EXPECT_STREQ(s->paramInfo[1].baseColumn, "a");
    EXPECT_STREQ(s->paramInfo[2].baseColumn, "b");
    EXPECT_EQ(s->paramInfo[2].sqlType, 4);
    // The catalog's modes: the input parameter stays out of the output
    // row, which holds the return value and the input-output parameter.
    EXPECT_EQ(s->paramInfo[1].name[1], 'I');
    EXPECT_EQ(s->paramInfo[2].name[1], 'B');
    EXPECT_EQ(s->outParamCount, 2u);

    ASSERT_EQ(SetIntParams({{std::nullopt, 3, 4}, {std::nullopt, 5, 6}}), 0u);
    ASSERT_EQ(ING_Execute(stmt_), 80u) << (Errors(stmt_).texts.empty() ? "" : Errors(stmt_).texts[0]);
    Dataset out{};
    ASSERT_EQ(ING_Fetch(stmt_, 0, &out), 0u);
    ASSERT_EQ(out.rowsInUse, 1u);
    ASSERT_EQ(out.columnsInUse, 2u);
    EXPECT_EQ(Int(out, 0, 0), 300);
    EXPECT_EQ(Int(out, 1, 0), 7);
    DatasetFree(&out);

    // The second parameter row through more results.
    ASSERT_EQ(ING_MoreResults(stmt_), 80u);
    ASSERT_EQ(ING_Fetch(stmt_, 0, &out), 0u);
    EXPECT_EQ(Int(out, 0, 0), 500);
    EXPECT_EQ(Int(out, 1, 0), 11);
    DatasetFree(&out);
    EXPECT_EQ(ING_MoreResults(stmt_), 73u);
}

// In autocommit mode a call with output values is committed once the layer
// above reports them delivered, and rolled back when it reports that they
// could not be.
TEST_F(Execute, AProcedureCallWithOutputValuesIsCommittedInAutocommit)
{
    const std::string t = Table("ex_pc", "a integer");
    const std::string p = Unique("ex_pins");
    ASSERT_EQ(Exec(conn_, "CREATE FUNCTION " + p + "(a integer, OUT n integer) LANGUAGE plpgsql AS "
                          "$$ BEGIN INSERT INTO " + t + " VALUES (a); n := a * 10; END $$"),
              0u);
    cleanup_.push_back("DROP FUNCTION IF EXISTS " + p);
    ASSERT_EQ(ING_Commit(conn_), 0u);
    Autocommit(true);

    ASSERT_EQ(ING_Prepare(stmt_, ("{call " + p + "(?, ?)}").c_str()), 0u);
    const uint32_t delivered = 0x32030000u | kOptionOutputsDelivered;
    for (const uint32_t reached : {1u, 0u}) {
        SCOPED_TRACE(reached);
        ASSERT_EQ(SetIntParams({{5, std::nullopt}}), 0u);
        ASSERT_EQ(ING_Execute(stmt_), 80u) << (Errors(stmt_).texts.empty() ? "" : Errors(stmt_).texts[0]);
        Dataset out{};
        ASSERT_EQ(ING_Fetch(stmt_, 0, &out), 0u);
        ASSERT_EQ(out.columnsInUse, 1u);
        EXPECT_EQ(Int(out, 0, 0), 50);
        DatasetFree(&out);
        EXPECT_EQ(ING_SetInfo(stmt_, delivered, &reached), 0u);
        // A rollback now undoes nothing: the call was committed, or
        // rolled back already.
        EXPECT_EQ(ING_Rollback(conn_), 0u);
        EXPECT_EQ(Value(conn_, "SELECT count(*) FROM " + t), "1");
    }
}

TEST_F(Execute, TheReturnValueOfACallWithoutParametersComesBack)
{
    const std::string p = Unique("ex_ret");
    ASSERT_EQ(Exec(conn_, "CREATE FUNCTION " + p + "() RETURNS integer LANGUAGE sql AS $$ SELECT 42 $$"), 0u);
    cleanup_.push_back("DROP FUNCTION IF EXISTS " + p);
    ASSERT_EQ(ING_Commit(conn_), 0u);
    ASSERT_EQ(ING_Prepare(stmt_, ("{? = call " + p + "()}").c_str()), 0u);
    EXPECT_EQ(AgentFindStmt(stmt_)->outParamCount, 1u);
    ASSERT_EQ(SetIntParams({{std::nullopt}}), 0u);
    ASSERT_EQ(ING_Execute(stmt_), 80u) << (Errors(stmt_).texts.empty() ? "" : Errors(stmt_).texts[0]);
    Dataset out{};
    ASSERT_EQ(ING_Fetch(stmt_, 0, &out), 0u);
    ASSERT_EQ(out.rowsInUse, 1u);
    EXPECT_EQ(Int(out, 0, 0), 42);
    DatasetFree(&out);
}

TEST_F(Execute, AFailedAutocommitIsTheStatementsFailure)
{
    // A deferred key is checked by the commit.
    const std::string t = Table("ex_def", "a integer UNIQUE DEFERRABLE INITIALLY DEFERRED");
    ASSERT_EQ(Exec(conn_, "INSERT INTO " + t + " VALUES (1)"), 0u);
    ASSERT_EQ(ING_Commit(conn_), 0u);
    Autocommit(true);
    ASSERT_EQ(ING_Prepare(stmt_, ("INSERT INTO " + t + " VALUES (1)").c_str()), 0u);
    EXPECT_NE(ING_Execute(stmt_), 0u);
    EXPECT_FALSE(Errors(stmt_).texts.empty());
    EXPECT_EQ(Value(conn_, "SELECT count(*) FROM " + t), "1");
}

TEST_F(Execute, MoreResultsEndsTheOpenResultOfTheLastProcedureCall)
{
    const std::string p = Unique("ex_rows");
    ASSERT_EQ(Exec(conn_, "CREATE FUNCTION " + p + "(n integer) RETURNS TABLE (v integer) LANGUAGE sql AS "
                          "$$ SELECT g FROM generate_series(1, n) g $$"),
              0u);
    cleanup_.push_back("DROP FUNCTION IF EXISTS " + p);
    ASSERT_EQ(ING_Commit(conn_), 0u);

    ASSERT_EQ(ING_Prepare(stmt_, ("{call " + p + "(?)}").c_str()), 0u);
    // The catalog calls the parameter input-output; taken as input, the call
    // opens a result (what a procedure without output values does).
    AgentFindStmt(stmt_)->paramInfo[0].name[1] = 'I';
    AgentFindStmt(stmt_)->outParamCount = 0;
    ASSERT_EQ(SetIntParams({{2}, {3}}), 0u);
    ASSERT_EQ(ING_Execute(stmt_), 0u) << (Errors(stmt_).texts.empty() ? "" : Errors(stmt_).texts[0]);
    void *first = AgentFindStmt(stmt_)->apiStmt;
    ASSERT_NE(first, nullptr);
    Dataset ds{};
    EXPECT_EQ(Fetch(1, ds), 1u) << "the first result is left unread";
    ASSERT_EQ(ING_MoreResults(stmt_), 0u);
    // The first call's statement was closed: the library knows no other
    // statement under its handle than the second call's (which may reuse it).
    if (AgentFindStmt(stmt_)->apiStmt != first) {
        ErrorList list;
        EXPECT_NE(IIClose(first, &list), 0u);
        ErrClear(&list);
    }
    EXPECT_EQ(Fetch(10, ds), 3u);
    EXPECT_EQ(Int(ds, 0, 2), 3);
    DatasetFree(&ds);
    EXPECT_EQ(ING_MoreResults(stmt_), 73u);
}

TEST_F(Execute, FreeingAStatementFreesItsParameterRows)
{
    // Checked by the leak checker of the sanitizer build.
    ASSERT_EQ(ING_Prepare(stmt_, "SELECT ?::integer"), 0u);
    ASSERT_EQ(SetIntParams({{1}, {2}}), 0u);
    ASSERT_EQ(ING_SetParamTypes(stmt_, 1, std::vector<ParamType>{{4, 4, 10, 0, 1}}.data()), 0u);
    EXPECT_EQ(AgentFindStmt(stmt_)->paramTypeCount, 1u);
    EXPECT_EQ(ING_FreeStmt(stmt_), 0u);
    stmt_ = 0;
}

}  // namespace
}  // namespace agenttest
