// Fixture of the execution and fetch tests: a connection over the fake
// operation table with the capabilities of the Ingres layer, a statement on
// it, and helpers that script results and read back what the layer was
// handed.  The environment is of ODBC version 2 (SQLSTATEs in the form the
// driver's table gives them) unless a test class asks for 3.
#pragma once

#include "core_fixture.h"
#include "harness/fake_stmt.h"
#include "odbc/connect/conn.h"
#include "odbc/desc/bindings.h"
#include "odbc/desc/desc.h"
#include "odbc/stmt/stmt.h"
#include "shared/column_info.h"
#include "shared/dataset.h"

#include <sqlucode.h>

#include <cstring>
#include <string>
#include <vector>

namespace vnxtest {

// The capability mask of the Ingres layer (autocommit on).
inline constexpr uint32_t kIngresCaps = 0x359F;

inline FakeColumn ExecCol(const std::string &name, int32_t sqlType, uint32_t datasetType,
                          uint32_t datasetLength, int16_t digits = 0)
{
    FakeColumn c;
    c.name = name;
    c.sqlType = sqlType;
    c.columnSize = datasetLength;
    c.decimalDigits = digits;
    c.displaySize = datasetLength;
    c.datasetType = datasetType;
    c.datasetLength = datasetLength;
    return c;
}

// Cells of scripted rows.
inline FakeCell Text(const std::string &s) { return s; }
template <class T>
FakeCell Raw(T v)
{
    std::string bytes(sizeof v, '\0');
    memcpy(bytes.data(), &v, sizeof v);
    return bytes;
}
inline const FakeCell kNull = std::nullopt;

inline SQLPOINTER IntValuePtr(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }

// A cell of a dataset the layer was handed.
inline std::string CellBytes(const Dataset &ds, uint16_t col, uint32_t row, size_t n)
{
    return std::string(reinterpret_cast<const char *>(DatasetCell(ds.columns[col], row)), n);
}
inline bool CellNull(const Dataset &ds, uint16_t col, uint32_t row)
{
    return ds.columns[col].indicators[row] == kIndNull;
}
template <class T>
T CellValue(const Dataset &ds, uint16_t col, uint32_t row)
{
    T v;
    memcpy(&v, DatasetCell(ds.columns[col], row), sizeof v);
    return v;
}

class ExecTest : public CoreTest {
protected:
    virtual int Version() const { return 2; }

    void SetUp() override
    {
        CoreTest::SetUp();
        FakeStatements::instance().reset();
        Env(Version());
        dbc = CoreTest::Connected();
        Capabilities(kIngresCaps);
        stmt = Statement(dbc);
    }
    void TearDown() override
    {
        CoreTest::TearDown();
        FakeStatements::instance().reset();
    }

    // The connection's capability flags from a mask, as ConnOpen reads it.
    void Capabilities(uint32_t mask)
    {
        Conn *c = ConnOf(dbc);
        c->cn_needbind = (mask & kCapNeedBind) != 0;
        c->cn_hasMoreRes = (mask & kCapMoreResults) != 0;
        c->cn_hasParamOp = (mask & kCapParamOp) != 0;
        c->cn_hasScrlCurs = (mask & kCapScrollCursors) != 0;
        c->cn_hasDynMixCurs = (mask & kCapDynMixCursors) != 0;
        c->cn_hasV2DAE = (mask & kCapV2DataAtExec) != 0;
        c->cn_spOutDeferFetch = (mask & kCapOutDeferFetch) != 0;
        c->cn_hasExecute2 = (mask & kCapExecute2) != 0;
        c->cn_hasDescribeColsEx = (mask & kCapDescribeColsEx) != 0;
        c->cn_hasExecute2Named = (mask & kCapExecute2Named) != 0;
        c->cn_hasMaxLength = (mask & kCapMaxLength) != 0;
    }

    // A new statement after the capabilities changed (flags copied at
    // allocation).
    void Restatement()
    {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        stmt = Statement(dbc);
    }

    Stmt *S() { return StmtOf(stmt); }
    Conn *C() { return ConnOf(dbc); }
    FakeStatements &Fake() { return FakeStatements::instance(); }
    FakeOpTable &Table() { return FakeOpTable::instance(); }
    uint32_t Agent() { return S()->st_agentStmt; }

    std::string State() { return GetDiag(SQL_HANDLE_STMT, stmt).state; }
    std::string Message() { return GetDiag(SQL_HANDLE_STMT, stmt).message; }
    bool NoDiag() { return GetDiag(SQL_HANDLE_STMT, stmt).rc == SQL_NO_DATA; }

    SQLRETURN Prepare(const std::string &sql)
    {
        std::string text = sql;
        return SQLPrepare(stmt, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS);
    }
    SQLRETURN ExecDirect(const std::string &sql)
    {
        std::string text = sql;
        return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS);
    }

    // The statement prepared with parameters described by these names
    // (direction prefixes) and SQL types.
    void PrepareWithParams(const std::vector<FakeColumn> &params, const std::string &sql = "INSERT")
    {
        Fake().setParams(params);
        ASSERT_EQ(Prepare(sql), SQL_SUCCESS) << State();
    }

    // The statement executed and holding a result of `columns` with `rows`.
    void Result(std::vector<FakeColumn> columns, std::vector<FakeRow> rows)
    {
        Fake().setColumns(std::move(columns));
        Fake().setRows(std::move(rows));
        // A cursor still open refuses an execute (24000).
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_EQ(ExecDirect("SELECT"), SQL_SUCCESS) << State();
    }

    // The parameter dataset the last execute handed down.
    const Dataset &Sent()
    {
        last_ = Fake().lastExecution();
        EXPECT_TRUE(last_.params != nullptr);
        static Dataset empty{};
        return last_.params ? *last_.params : empty;
    }

    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    FakeExecution last_;
};

class ExecTest3 : public ExecTest {
protected:
    int Version() const override { return 3; }
};

inline FakeColumn Param(const std::string &name, int32_t sqlType = SQL_INTEGER, uint32_t size = 10)
{
    FakeColumn c;
    c.name = name;
    c.sqlType = sqlType;
    c.columnSize = size;
    return c;
}

}  // namespace vnxtest
