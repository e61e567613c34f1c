// Fixture of the statement and descriptor tests: an ODBC 2 environment (so
// SQLSTATEs read in the form the driver's table gives them), a connection
// over the fake operation table with the Ingres layer's capabilities, a
// statement, and scripted result descriptions.
#pragma once

#include "harness/fake_stmt.h"
#include "core_fixture.h"
#include "odbc/desc/bindings.h"
#include "shared/column_info.h"
#include "odbc/connect/conn.h"
#include "shared/dataset.h"
#include "odbc/desc/desc.h"
#include "odbc/stmt/stmt.h"

#include <sqlucode.h>

#include <string>
#include <vector>

namespace vnxtest {

inline FakeColumn Col(const std::string &name, int32_t sqlType, uint32_t size, int16_t digits = 0,
                      uint32_t datasetType = CTYPE_VCHR)
{
    FakeColumn c;
    c.name = name;
    c.sqlType = sqlType;
    c.columnSize = size;
    c.decimalDigits = digits;
    c.displaySize = size;
    c.datasetType = datasetType;
    c.datasetLength = size;
    return c;
}

inline SQLPOINTER IntValue(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }

class StmtTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        FakeStatements::instance().reset();
        Env(2);
        dbc = Connected();
        stmt = Statement(dbc);
    }
    void TearDown() override
    {
        CoreTest::TearDown();
        FakeStatements::instance().reset();
    }

    // A connection over the fake table with the capabilities the Ingres
    // layer declares that statements look at.
    SQLHDBC Connected()
    {
        SQLHDBC h = CoreTest::Connected();
        Conn *c = ConnOf(h);
        c->cn_hasParamOp = 1;
        c->cn_hasMaxLength = 1;
        c->cn_hasScrlCurs = 1;
        return h;
    }

    // The statement holds a prepared result described by `columns`.
    void Result(SQLHSTMT h, std::vector<FakeColumn> columns)
    {
        FakeStatements::instance().setColumns(std::move(columns));
        Stmt *s = StmtOf(h);
        s->st_state = kStmtHasResult;
        s->st_flags |= kStmtPrepared;
    }

    // The statement was prepared with these parameter descriptions.
    void Params(SQLHSTMT h, const std::vector<FakeColumn> &params)
    {
        Stmt *s = StmtOf(h);
        ColumnInfo *descs = ColumnInfoAlloc(static_cast<uint16_t>(params.size()));
        for (size_t i = 0; i < params.size(); ++i) {
            snprintf(descs[i].name, sizeof descs[i].name, "%s", params[i].name.c_str());
            descs[i].sqlType = params[i].sqlType;
            descs[i].columnSize = params[i].columnSize;
            descs[i].decimalDigits = params[i].decimalDigits;
            descs[i].nullable = params[i].nullable;
        }
        StmtParamDescsFree(s);
        s->st_paramDescs = descs;
        s->st_paramCount = static_cast<uint16_t>(params.size());
        s->st_paramDescsRead = 1;
        s->st_state = kStmtHasResult;
        s->st_flags |= kStmtPrepared;
    }

    SQLHDESC Handle(Desc *d) { return HandleToOdbc(d->dc_handle); }

    SQLHDESC UserDesc(SQLHDBC h)
    {
        SQLHDESC d = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h, &d), SQL_SUCCESS);
        return d;
    }

    SQLHDESC ImplicitDesc(SQLHSTMT h, SQLINTEGER attribute)
    {
        SQLHDESC d = nullptr;
        EXPECT_EQ(SQLGetStmtAttr(h, attribute, &d, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
        return d;
    }

    std::string StmtState(SQLHSTMT h) { return GetDiag(SQL_HANDLE_STMT, h).state; }
    std::string DescState(SQLHDESC h) { return GetDiag(SQL_HANDLE_DESC, h).state; }

    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
};

}  // namespace vnxtest
