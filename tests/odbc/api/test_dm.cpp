// Both drivers through the unixODBC Driver Manager, as an application sees
// them: handles are allocated and freed, and the driver's diagnostics of a
// failing call are read back through the Driver Manager.
#include "harness/odbc_config.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

namespace {

class DriverManager : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // Data sources on a database that does not exist: every connect
        // reaches the driver and fails there.
        static const bool configured = [] {
            auto &config = vnxtest::OdbcConfig::instance();
            config.addDataSource({kUnicodeNoDb, vnxtest::kUnicodeDriverName, {{"IngServer", "vnx_no_such_db"}}});
            config.addDataSource({kAnsiNoDb, vnxtest::kAnsiDriverName, {{"IngServer", "vnx_no_such_db"}}});
            return true;
        }();
        (void)configured;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    void TearDown() override
    {
        if (dbc) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        }
        if (env) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        }
    }

    static constexpr const char *kUnicodeNoDb = "vnx_w_nodb";
    static constexpr const char *kAnsiNoDb = "vnx_a_nodb";

    // Connects to the failing data source of the driver under test, in the
    // driver's own character form.
    SQLRETURN Connect()
    {
        const std::string dsn = GetParam() ? kUnicodeNoDb : kAnsiNoDb;
        if (GetParam()) {
            std::u16string w(dsn.begin(), dsn.end()), pwd = u"x";
            return SQLConnectW(dbc, reinterpret_cast<SQLWCHAR *>(w.data()), SQL_NTS, nullptr, 0,
                               reinterpret_cast<SQLWCHAR *>(pwd.data()), SQL_NTS);
        }
        std::string n = dsn, pwd = "x";
        return SQLConnect(dbc, reinterpret_cast<SQLCHAR *>(n.data()), SQL_NTS, nullptr, 0,
                          reinterpret_cast<SQLCHAR *>(pwd.data()), SQL_NTS);
    }

    // The first diagnostic record of the connection, in the driver's form.
    std::pair<std::string, std::string> Record(SQLRETURN &rc)
    {
        std::string state, message;
        if (GetParam()) {
            SQLWCHAR s[6] = {}, m[512] = {};
            SQLSMALLINT len = 0;
            rc = SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 1, s, nullptr, m, 512, &len);
            for (SQLWCHAR *p = s; *p; ++p)
                state += static_cast<char>(*p);
            for (SQLWCHAR *p = m; *p; ++p)
                message += static_cast<char>(*p);
        } else {
            SQLCHAR s[6] = {}, m[512] = {};
            SQLSMALLINT len = 0;
            rc = SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, s, nullptr, m, sizeof m, &len);
            state = reinterpret_cast<char *>(s);
            message = reinterpret_cast<char *>(m);
        }
        return {state, message};
    }

    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
};

TEST_P(DriverManager, TheDriversDiagnosticsOfAFailingConnectReachTheApplication)
{
    EXPECT_EQ(Connect(), SQL_ERROR);
    SQLRETURN rc = 0;
    auto [state, message] = Record(rc);
    EXPECT_EQ(rc, SQL_SUCCESS);
    EXPECT_EQ(state.size(), 5u);
    EXPECT_NE(message.find("[Vornalex][ODBC]"), std::string::npos) << message;
}

TEST_P(DriverManager, HandlesAreAllocatedAndFreedThroughTheDriverManager)
{
    // A second connection handle on the same environment, and a statement
    // refused on a connection that is not open.
    SQLHDBC second = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &second), SQL_SUCCESS);
    SQLHSTMT stmt = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, second, &stmt), SQL_ERROR);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, second), SQL_SUCCESS);

    // The driver is loaded and its handles made and released by a connect
    // attempt; the application's handles stay usable afterwards.
    EXPECT_EQ(Connect(), SQL_ERROR);
    EXPECT_EQ(Connect(), SQL_ERROR);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, DriverManager, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Unicode" : "Ansi"; });

}  // namespace
