// Fixture of the core's unit tests: environments and connections made
// through the exported functions, connections marked connected over the fake
// operation table, and a reader of one diagnostic record.
#pragma once

#include "harness/fake_optable.h"
#include "odbc/connect/conn.h"
#include "odbc/connect/env.h"
#include "odbc/desc/desc.h"
#include "odbc/stmt/stmt.h"
#include "shared/handles.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

namespace vnxtest {

// Gives tests of the core direct access to the objects behind ODBC handles, plus a quick way to a
// connection that never contacts a server. CoreTest allocates handles through the exported
// functions, and Connected() then writes the connected state and the fake operation table straight
// into the Conn. The fake table is one shared instance, reset before and after each test so that
// recorded calls do not leak between tests. GetDiag returns the outcome of one diagnostic read
// together with its outputs.
struct DiagRecord {
    SQLRETURN rc = 0;
    std::string state;
    // The -1 here and in length shows when the call left an output unwritten.
    SQLINTEGER native = -1;
    std::string message;
    SQLSMALLINT length = -1;
};

inline DiagRecord GetDiag(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec = 1, SQLSMALLINT size = 512)
{
    DiagRecord d;
    SQLCHAR state[6] = "?????";
    // The filler makes unwritten bytes show up in the message. A size of zero or less still gets a
    // one-byte buffer, while the call receives the size as given, so odd sizes can be tested.
    std::string msg(size > 0 ? size : 1, '\x7f');
    d.rc = SQLGetDiagRec(type, h, rec, state, &d.native, reinterpret_cast<SQLCHAR *>(msg.data()),
                         size, &d.length);
    d.state = reinterpret_cast<char *>(state);
    d.message = msg.c_str();
    return d;
}

// These four lookups turn an ODBC handle into the core's object through the table of its kind, so
// tests can inspect or change internal state.
inline Envr *EnvOf(SQLHENV h) { return static_cast<Envr *>(HandleTableGet(&EnvTable(), HandleFromOdbc(h))); }
inline Conn *ConnOf(SQLHDBC h) { return static_cast<Conn *>(HandleTableGet(&ConnTable(), HandleFromOdbc(h))); }
inline Stmt *StmtOf(SQLHSTMT h) { return static_cast<Stmt *>(HandleTableGet(&StmtTable(), HandleFromOdbc(h))); }
inline Desc *DescOf(SQLHDESC h) { return static_cast<Desc *>(HandleTableGet(&DescTable(), HandleFromOdbc(h))); }

inline constexpr uint32_t kFakeServer = 0xAAAA0001;
inline constexpr uint32_t kFakeConn = 0xBBBB0001;

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override { FakeOpTable::instance().reset(); }
    void TearDown() override
    {
        if (env_)
            SQLFreeHandle(SQL_HANDLE_ENV, env_);
        FakeOpTable::instance().reset();
    }

    // A new environment of the given ODBC version (kept for tear-down).
    SQLHENV Env(int version = 3)
    {
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(intptr_t{version}), 0);
        return env_;
    }

    SQLHDBC Dbc()
    {
        // A version 3 environment is made on demand; a test that needs another version calls Env()
        // with it first.
        if (!env_)
            Env();
        SQLHDBC dbc = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
        return dbc;
    }

    // A connection that counts as connected to the fake database layer.
    SQLHDBC Connected(uint32_t opType = kOpTypeOperations)
    {
        SQLHDBC dbc = Dbc();
        Conn *conn = ConnOf(dbc);
        conn->cn_state = kConnConnected;
        conn->cn_ops = FakeOpTable::instance().ref(opType);
        conn->cn_server = kFakeServer;
        conn->cn_agentConn = kFakeConn;
        return dbc;
    }

    SQLHSTMT Statement(SQLHDBC dbc)
    {
        SQLHSTMT stmt = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        return stmt;
    }

    SQLHENV env_ = nullptr;
};

}  // namespace vnxtest
