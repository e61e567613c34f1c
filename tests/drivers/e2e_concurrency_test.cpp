// Concurrency control of scrollable cursors through both drivers: a dynamic
// cursor on a data source that keeps row versions (DynCursSensitivity HIGH)
// reports the rows another session changed since it last showed them, and
// drops the versions it recorded when the statement is freed.
#include "drivers/e2e_scroll.h"

#include "harness/odbc_config.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The data sources that ask for row versions: the Unicode and the ANSI one.
// Their sessions do not commit by themselves, while the versions must be
// recorded by the side connection's own (autocommitted) transactions.
std::string RowVersionDsn(bool unicode) { return unicode ? "vnx_rowver_w" : "vnx_rowver_a"; }

void ConfigureRowVersionDsns()
{
    static bool done = [] {
        auto &config = vnxtest::OdbcConfig::instance();
        const char *user = std::getenv("PGUSER");
        for (bool unicode : {true, false}) {
            vnxtest::DataSource ds{RowVersionDsn(unicode),
                                   unicode ? vnxtest::kUnicodeDriverName : vnxtest::kAnsiDriverName,
                                   {{"IngServer", vnxtest::OdbcConfig::testDatabase()}, {"DynCursSensitivity", "HIGH"},
                                    {"NoAutoCommit", "YES"}}};
            if (user && *user)
                ds.values["UID"] = user;
            config.addDataSource(ds);
        }
        return true;
    }();
    (void)done;
}

// The prefix of this process's row-version tags: its id in hexadecimal.
std::string ProcessPrefix()
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(getpid()));
    return text;
}

class E2eConcurrency : public e2e::ScrollTest {
protected:
    void SetUp() override
    {
        ScrollTest::SetUp();
        ConfigureRowVersionDsns();
        // The table is the administrator's, shared by every session of the
        // database: it is made when missing and never dropped, and each
        // cursor removes its own rows.
        Exec(stmt_, "CREATE TABLE IF NOT EXISTS ruzuvu (hconn varchar(32) not null, hcurs varchar(8) not null, "
                    "keyver char(32) not null, rowver char(32) not null)");
        SQLFreeStmt(stmt_, SQL_CLOSE);
    }

    // Row statuses of a FETCH FIRST of three rows on the versioned session.
    std::vector<SQLUSMALLINT> First(e2e::Connection &versioned)
    {
        SQLUSMALLINT statuses[3] = {99, 99, 99};
        SQLULEN fetched = 0;
        EXPECT_EQ(SQLSetStmtAttr(versioned.stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
        EXPECT_EQ(SQLSetStmtAttr(versioned.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        const SQLRETURN rc = SQLFetchScroll(versioned.stmt, SQL_FETCH_FIRST, 0);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << versioned.Diag();
        EXPECT_EQ(fetched, 3u);
        return {statuses[0], statuses[1], statuses[2]};
    }
};

TEST_P(E2eConcurrency, DynamicCursorReportsRowsChangedByOthers)
{
    const std::string t = NewTable("k integer not null primary key, v varchar(20)");
    ASSERT_FALSE(t.empty());
    Must("INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b'), (3, NULL)");

    e2e::Connection versioned(GetParam());
    ASSERT_TRUE(SQL_SUCCEEDED(versioned.DmSession::Open(RowVersionDsn(GetParam())))) << versioned.Diag(SQL_HANDLE_DBC, versioned.dbc);
    ASSERT_EQ(SQLSetStmtAttr(versioned.stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(versioned.stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(versioned.Exec("SELECT k, v FROM " + t + " ORDER BY k"))) << versioned.Diag();
    SQLULEN type = 0;
    ASSERT_EQ(SQLGetStmtAttr(versioned.stmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(type, SQL_CURSOR_DYNAMIC);

    using S = std::vector<SQLUSMALLINT>;
    const S unchanged{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS};
    EXPECT_EQ(First(versioned), unchanged);
    EXPECT_EQ(First(versioned), unchanged);
    // Recorded and committed by the side connection, whatever the
    // application's session does.
    EXPECT_GT(Count(conn_.dbc, "ruzuvu", "hconn LIKE '" + ProcessPrefix() + "%'"), 0);

    // Another session changes a value, and a NULL into an empty text.
    Must("UPDATE " + t + " SET v = 'B' WHERE k = 2");
    Must("UPDATE " + t + " SET v = '' WHERE k = 3");
    EXPECT_EQ(First(versioned), (S{SQL_ROW_SUCCESS, SQL_ROW_UPDATED, SQL_ROW_UPDATED}));
    // Reported once: the new values are the versions now.
    EXPECT_EQ(First(versioned), unchanged);

    // The statement's versions go with it.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, versioned.stmt), SQL_SUCCESS);
    versioned.stmt = nullptr;
    EXPECT_EQ(Count(conn_.dbc, "ruzuvu", "hconn LIKE '" + ProcessPrefix() + "%'"), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, E2eConcurrency, ::testing::Bool(), e2e::DriverName);

}  // namespace
