// Concurrency control of scrollable cursors through both drivers: a dynamic
// cursor on a data source that keeps row versions (DynCursSensitivity HIGH)
// reports the rows another session changed since it last showed them, also
// after the server ended the session that keeps them, and drops the
// versions it recorded when the statement is freed.
#include "drivers/e2e_scroll.h"

#include "harness/odbc_config.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <cstdlib>

#include <cstdio>
#include <cstring>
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

// The pattern of a process's row-version tags: where its id can be checked,
// then its id in hexadecimal.
std::string ProcessPrefix(pid_t pid = getpid())
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(pid));
    return std::string("________") + text;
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

    // A cursor of the type (dynamic unless told) over `sql` with rowsets of
    // three rows on a session of the row-version data source (or of the
    // test's own data source, whose sessions commit by themselves), granted
    // the type and the concurrency.
    void OpenDynamic(e2e::Connection &versioned, const std::string &sql, SQLULEN concurrency,
                     SQLULEN cursorType = SQL_CURSOR_DYNAMIC, bool rowVersions = true)
    {
        ASSERT_TRUE(SQL_SUCCEEDED(versioned.DmSession::Open(rowVersions ? RowVersionDsn(GetParam()) : "")))
            << versioned.Diag(SQL_HANDLE_DBC, versioned.dbc);
        SQLHSTMT s = versioned.stmt;
        ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(cursorType), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency), 0), SQL_SUCCESS)
            << versioned.Diag();
        ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
        ASSERT_EQ(versioned.Exec(sql), SQL_SUCCESS) << versioned.Diag();
        SQLULEN type = 0, granted = 0;
        ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(type, cursorType);
        ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_CONCURRENCY, &granted, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(granted, concurrency);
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
        // The arrays end here: later calls (SQLSetPos) must not write to them.
        SQLSetStmtAttr(versioned.stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        SQLSetStmtAttr(versioned.stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        return {statuses[0], statuses[1], statuses[2]};
    }
};

TEST_P(E2eConcurrency, DynamicCursorReportsRowsChangedByOthers)
{
    const std::string t = NewTable("k integer not null primary key, v varchar(20)");
    ASSERT_FALSE(t.empty());
    Must("INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b'), (3, NULL)");

    e2e::Connection versioned(GetParam());
    ASSERT_NO_FATAL_FAILURE(OpenDynamic(versioned, "SELECT k, v FROM " + t + " ORDER BY k", SQL_CONCUR_READ_ONLY));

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
    // The server ends the side connection's session (the one whose last
    // statement, the new version of row 3, names this process's tags): the
    // cursor opens it again and goes on.
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> "
                                          "pg_backend_pid() AND query LIKE '%" + ProcessPrefix() + "%'")))
        << StmtDiag();
    EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA) << "more than one side session";
    SQLFreeStmt(stmt_, SQL_CLOSE);
    // Reported once: the new values are the versions now.
    EXPECT_EQ(First(versioned), unchanged);
    Must("UPDATE " + t + " SET v = 'a again' WHERE k = 1");
    EXPECT_EQ(First(versioned), (S{SQL_ROW_UPDATED, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS}));

    // The statement's versions go with it.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, versioned.stmt), SQL_SUCCESS);
    versioned.stmt = nullptr;
    EXPECT_EQ(Count(conn_.dbc, "ruzuvu", "hconn LIKE '" + ProcessPrefix() + "%'"), 0);
}

// A dynamic cursor on such a data source is granted row-version
// concurrency: a row changes through SetPos or a positioned UPDATE while it
// is as the cursor showed it, and the cursor's own changes are not reported
// to it as another session's; a row another session changed since is left
// alone (SQL_ROW_ERROR) and reported SQL_ROW_UPDATED by the next fetch.
TEST_P(E2eConcurrency, RowVersionConcurrencyChangesRowsAsShown)
{
    const std::string t = NewTable("k integer not null primary key, v varchar(20)");
    ASSERT_FALSE(t.empty());
    Must("INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b'), (3, 'c')");

    e2e::Connection versioned(GetParam());
    ASSERT_NO_FATAL_FAILURE(OpenDynamic(versioned, "SELECT k, v FROM " + t + " ORDER BY k", SQL_CONCUR_ROWVER));
    SQLHSTMT s = versioned.stmt;
    char v[3][21] = {};
    SQLLEN vind[3] = {};
    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);

    using S = std::vector<SQLUSMALLINT>;
    const S unchanged{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS};
    EXPECT_EQ(First(versioned), unchanged);
    std::strcpy(v[1], "mine");
    vind[1] = SQL_NTS;
    EXPECT_EQ(SQLSetPos(s, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << versioned.Diag();
    ASSERT_EQ(SQLSetPos(s, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << versioned.Diag();
    SQLCHAR name[64] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetCursorName(s, name, sizeof name, &length), SQL_SUCCESS);
    SQLHSTMT positioned = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, versioned.dbc, &positioned), SQL_SUCCESS);
    EXPECT_EQ(Exec(positioned, "UPDATE " + t + " SET v = 'positioned' WHERE CURRENT OF " +
                                   reinterpret_cast<char *>(name)),
              SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, positioned);
    SQLFreeHandle(SQL_HANDLE_STMT, positioned);

    Must("UPDATE " + t + " SET v = 'theirs' WHERE k = 1");
    std::strcpy(v[0], "mine");
    vind[0] = SQL_NTS;
    EXPECT_EQ(SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_STMT, s), "01001");
    EXPECT_EQ(First(versioned), (S{SQL_ROW_UPDATED, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS}));
    EXPECT_EQ(First(versioned), unchanged);
    EXPECT_EQ((std::vector<std::string>{v[0], v[1], v[2]}), (std::vector<std::string>{"theirs", "mine", "positioned"}));

    ASSERT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, versioned.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Count(conn_.dbc, t, "v IN ('mine', 'positioned') AND k > 1"), 2);
    EXPECT_EQ(Count(conn_.dbc, t, "k = 1 AND v = 'theirs'"), 1);
}

// The test of the row and the change are one statement: a change that
// waits for a row another session's open transaction changed finds that
// session's commit and leaves the row alone (01001, SQL_ROW_ERROR), under
// row versions as under values concurrency, for SetPos UPDATE and DELETE
// and a positioned UPDATE alike.
TEST_P(E2eConcurrency, AChangeWaitingForTheRowFindsTheOtherSessionsCommit)
{
    const struct {
        const char *name;
        SQLULEN concurrency, type;
        bool rowVersions;
    } cursors[] = {
        {"row versions, dynamic", SQL_CONCUR_ROWVER, SQL_CURSOR_DYNAMIC, true},
        {"values, keyset-driven", SQL_CONCUR_VALUES, SQL_CURSOR_KEYSET_DRIVEN, false},
    };
    constexpr SQLUSMALLINT kPositioned = 99;
    for (const auto &cursor : cursors) {
        for (const SQLUSMALLINT operation : {SQLUSMALLINT{SQL_UPDATE}, SQLUSMALLINT{SQL_DELETE}, kPositioned}) {
            SCOPED_TRACE(std::string(cursor.name) + ", operation " + std::to_string(operation));
            const std::string t = NewTable("k integer not null primary key, v varchar(20), n integer");
            ASSERT_FALSE(t.empty());
            Must("INSERT INTO " + t + " VALUES (1, 'a', 10), (2, 'b', 20), (3, 'c', 30)");

            e2e::Connection mine(GetParam());
            ASSERT_NO_FATAL_FAILURE(OpenDynamic(mine, "SELECT k, v, n FROM " + t + " ORDER BY k", cursor.concurrency,
                                                cursor.type, cursor.rowVersions));
            SQLHSTMT s = mine.stmt, side = nullptr;
            char v[3][21] = {};
            SQLLEN vind[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
            ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
            ASSERT_EQ(First(mine).size(), 3u);
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, mine.dbc, &side), SQL_SUCCESS);
            ASSERT_TRUE(SQL_SUCCEEDED(mine.Exec(side, "SELECT pg_backend_pid()"))) << mine.Diag(SQL_HANDLE_STMT, side);
            const Cell session = (SQLFetch(side), GetText(side, 1));
            SQLFreeStmt(side, SQL_CLOSE);
            SQLCHAR name[64] = {};
            SQLSMALLINT length = 0;
            ASSERT_EQ(SQLGetCursorName(s, name, sizeof name, &length), SQL_SUCCESS);
            if (operation == kPositioned)
                ASSERT_EQ(SQLSetPos(s, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << mine.Diag();

            e2e::Connection theirs(GetParam());
            ASSERT_EQ(theirs.Open(), SQL_SUCCESS);
            ASSERT_EQ(theirs.SetAutocommit(false), SQL_SUCCESS);
            SQLHSTMT other = nullptr;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, theirs.dbc, &other), SQL_SUCCESS);
            Must("UPDATE " + t + " SET n = 999 WHERE k = 2", other);

            std::strcpy(v[1], "mine");
            auto change = std::async(std::launch::async, [&] {
                if (operation != kPositioned)
                    return SQLSetPos(s, 2, operation, SQL_LOCK_NO_CHANGE);
                return mine.Exec(side, "UPDATE " + t + " SET v = 'mine' WHERE CURRENT OF " +
                                           reinterpret_cast<char *>(name));
            });
            // The other session commits once the change waits for the row.
            e2e::Connection watcher(GetParam());
            ASSERT_EQ(watcher.Open(), SQL_SUCCESS);
            const std::string waiting = "pid = " + session.text + " AND wait_event_type = 'Lock'";
            for (int i = 0; i < 400 && Count(watcher.dbc, "pg_stat_activity", waiting) != 1; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(Count(watcher.dbc, "pg_stat_activity", waiting), 1) << "the change never waited";
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, theirs.dbc, SQL_COMMIT), SQL_SUCCESS);
            EXPECT_EQ(change.get(), SQL_SUCCESS_WITH_INFO);
            EXPECT_EQ(State(SQL_HANDLE_STMT, operation == kPositioned ? side : s), "01001");
            SQLFreeHandle(SQL_HANDLE_STMT, side);
            SQLFreeHandle(SQL_HANDLE_STMT, other);
            ASSERT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, mine.dbc, SQL_COMMIT), SQL_SUCCESS);
            EXPECT_EQ(Count(watcher.dbc, t, "k = 2 AND v = 'b' AND n = 999"), 1);
        }
    }
}

// Row versions cover long columns: another session's change to a text
// value is reported SQL_ROW_UPDATED by the next fetch, and a change the
// cursor makes meanwhile leaves that row alone.
TEST_P(E2eConcurrency, RowVersionsCoverLongColumns)
{
    const std::string t = NewTable("k integer not null primary key, notes text, n integer");
    ASSERT_FALSE(t.empty());
    Must("INSERT INTO " + t + " VALUES (1, 'one', 1), (2, 'two', 2), (3, repeat('x', 100000), 3)");
    e2e::Connection versioned(GetParam());
    ASSERT_NO_FATAL_FAILURE(OpenDynamic(versioned, "SELECT k, notes, n FROM " + t + " ORDER BY k", SQL_CONCUR_ROWVER));
    SQLHSTMT s = versioned.stmt;
    SQLINTEGER n[3] = {};
    SQLLEN nind[3] = {};
    ASSERT_EQ(SQLBindCol(s, 3, SQL_C_SLONG, n, 0, nind), SQL_SUCCESS);
    using S = std::vector<SQLUSMALLINT>;
    const S unchanged{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS};
    EXPECT_EQ(First(versioned), unchanged);
    Must("UPDATE " + t + " SET notes = 'theirs' WHERE k = 1");
    n[0] = n[2] = 42;
    EXPECT_EQ(SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_STMT, s), "01001");
    EXPECT_EQ(SQLSetPos(s, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << versioned.Diag();
    Must("UPDATE " + t + " SET notes = 'theirs too' WHERE k = 2");
    EXPECT_EQ(First(versioned), (S{SQL_ROW_UPDATED, SQL_ROW_UPDATED, SQL_ROW_SUCCESS}));
    ASSERT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, versioned.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Count(conn_.dbc, t, "k = 1 AND n = 1 AND notes = 'theirs'"), 1);
    EXPECT_EQ(Count(conn_.dbc, t, "k = 3 AND n = 42"), 1);
}

// Under row versions too the change compares the values the cursor showed
// as the server wrote them: a row nobody changed changes whatever the type
// of its columns (times with fractions and zones, numerics beyond ten
// decimals, text beyond ASCII), and another session's change that only the
// last digit shows is still seen (01001).
TEST_P(E2eConcurrency, RowVersionsCompareTheValuesShownExactly)
{
    const struct {
        const char *name, *shown, *theirs;
    } columns[] = {
        {"tm", "'03:04:05.123456'", "'03:04:05.123457'"},
        {"n", "1.123456789012345", "1.123456789012346"},
        {"ts", "'2024-05-01 10:00:00.123456+02'", "'2024-05-01 10:00:00.123457+02'"},
        {"tz", "'10:00:00.5+02'", "'10:00:00.6+02'"},
        {"c", "'Z\xc3\xbcrich'", "'Z\xc3\xbcrick'"},
    };
    const std::string t = NewTable("k integer not null primary key, x integer, tm time(6), n numeric, "
                                   "ts timestamp with time zone, tz time with time zone, c varchar(20)");
    ASSERT_FALSE(t.empty());
    std::string values;
    for (const auto &c : columns)
        values += std::string(", ") + c.shown;
    Must("INSERT INTO " + t + " SELECT g, 0" + values + " FROM generate_series(1, 6) g");
    e2e::Connection versioned(GetParam());
    ASSERT_NO_FATAL_FAILURE(
        OpenDynamic(versioned, "SELECT k, x, tm, n, ts, tz, c FROM " + t + " ORDER BY k", SQL_CONCUR_ROWVER));
    SQLHSTMT s = versioned.stmt;
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(6), 0), SQL_SUCCESS);
    SQLINTEGER x[6] = {};
    SQLLEN xind[6] = {};
    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_SLONG, x, 0, xind), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(s, SQL_FETCH_FIRST, 0))) << versioned.Diag();
    // Row r + 2 another session changes in column r.
    for (size_t r = 0; r < std::size(columns); ++r)
        Must("UPDATE " + t + " SET " + columns[r].name + " = " + columns[r].theirs + " WHERE k = " +
             std::to_string(r + 2));
    for (SQLSETPOSIROW row = 1; row <= 6; ++row) {
        SCOPED_TRACE(row == 1 ? std::string("unchanged") : std::string(columns[row - 2].name));
        x[row - 1] = 100;
        const SQLRETURN rc = SQLSetPos(s, row, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
        EXPECT_EQ(rc, row == 1 ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO) << versioned.Diag();
        if (row > 1)
            EXPECT_EQ(State(SQL_HANDLE_STMT, s), "01001");
    }
    ASSERT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, versioned.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Count(conn_.dbc, t, "x = 100"), 1);
    EXPECT_EQ(Count(conn_.dbc, t, "k = 1 AND x = 100"), 1);
}

// The other process of TwoProcessesKeepVersionsApart: this program run again
// with VNX_ROWVER_CHILD set to the driver ('W' or 'A') and the table.  Its
// dynamic cursor (on a connection and statement whose handles are likely
// the parent's too) shows every row for the first time; it ends with 0 when
// it got SQL_ROW_SUCCESS for each, 5 when it read a version of the
// parent's.
TEST(E2eConcurrencyChild, ShowsEveryRowForTheFirstTime)
{
    const char *given = std::getenv("VNX_ROWVER_CHILD");
    if (!given)
        GTEST_SKIP() << "run by TwoProcessesKeepVersionsApart";
    const bool unicode = given[0] == 'W';
    const std::string table = given + 2;
    ConfigureRowVersionDsns();
    int code = 3;
    {
        e2e::Connection versioned(unicode);
        if (SQL_SUCCEEDED(versioned.DmSession::Open(RowVersionDsn(unicode)))) {
            SQLHSTMT s = versioned.stmt;
            SQLUSMALLINT statuses[3] = {99, 99, 99};
            SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0);
            SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
            SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, statuses, 0);
            if (versioned.Exec("SELECT k, v FROM " + table + " ORDER BY k") == SQL_SUCCESS &&
                SQLFetchScroll(s, SQL_FETCH_FIRST, 0) == SQL_SUCCESS)
                code = std::all_of(statuses, statuses + 3, [](SQLUSMALLINT v) { return v == SQL_ROW_SUCCESS; }) ? 0 : 5;
        }
    }  // the statement, with its versions, and the connection go
    std::exit(code);
}

// The other process of CursorsLeftOpenAtExitDropTheirVersions and
// VersionsOfAProcessThatEndedAbruptlyAreRemoved: this program run again
// with VNX_ROWVER_END set to the driver ('W' or 'A'), how to end ('x' exit,
// '_' without any clean-up, as a process that is killed) and the table.
// It shows the rows through a dynamic cursor with row versions and ends
// with the cursor, its connection and its environment still open.
TEST(E2eConcurrencyChild, EndsWithItsCursorOpen)
{
    const char *given = std::getenv("VNX_ROWVER_END");
    if (!given)
        GTEST_SKIP() << "run by the tests of processes that end with a cursor open";
    const bool unicode = given[0] == 'W';
    ConfigureRowVersionDsns();
    auto *versioned = new e2e::Connection(unicode);  // never closed
    int code = 3;
    if (SQL_SUCCEEDED(versioned->DmSession::Open(RowVersionDsn(unicode)))) {
        SQLHSTMT s = versioned->stmt;
        SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0);
        SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
        if (versioned->Exec("SELECT k, v FROM " + std::string(given + 3) + " ORDER BY k") == SQL_SUCCESS &&
            SQLFetchScroll(s, SQL_FETCH_FIRST, 0) == SQL_SUCCESS)
            code = 0;
    }
    if (given[1] == '_')
        _exit(code);
    std::exit(code);
}

// Processes that end with a dynamic cursor with row versions open: one that
// exits has the cursor's versions dropped as the driver is unloaded,
// without touching anything that the end of the process already released;
// one that ends without any clean-up (killed, or aborted) leaves them to the
// next cursor with row versions of a process that can tell it no longer
// runs, which removes them.
TEST_P(E2eConcurrency, VersionsOfProcessesThatEndedWithTheirCursorOpenGo)
{
    for (const bool abrupt : {false, true}) {
        SCOPED_TRACE(abrupt ? "ended abruptly" : "exited");
        const std::string t = NewTable("k integer not null primary key, v varchar(20)");
        ASSERT_FALSE(t.empty());
        Must("INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b'), (3, 'c')");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("VNX_ROWVER_END", (std::string(GetParam() ? "W" : "A") + (abrupt ? "_:" : "x:") + t).c_str(), 1);
            execl("/proc/self/exe", "e2e_concurrency", "--gtest_filter=E2eConcurrencyChild.*",
                  static_cast<char *>(nullptr));
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string left = "hconn LIKE '" + ProcessPrefix(child) + "%'";
        EXPECT_EQ(Count(conn_.dbc, "ruzuvu", left), abrupt ? 3 : 0);
        if (abrupt) {
            e2e::Connection versioned(GetParam());
            ASSERT_NO_FATAL_FAILURE(
                OpenDynamic(versioned, "SELECT k, v FROM " + t + " ORDER BY k", SQL_CONCUR_READ_ONLY));
            EXPECT_EQ(Count(conn_.dbc, "ruzuvu", left), 0);
        }
    }
}

// Two processes with dynamic cursors on one database: each records the rows
// it showed under tags of its own, so neither reads nor deletes the other's
// versions, however alike their handles are.  The other process shows a
// row another session changed as new to it, and the first process still
// reports that row as updated.
TEST_P(E2eConcurrency, TwoProcessesKeepVersionsApart)
{
    const std::string t = NewTable("k integer not null primary key, v varchar(20)");
    ASSERT_FALSE(t.empty());
    Must("INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    e2e::Connection versioned(GetParam());
    ASSERT_NO_FATAL_FAILURE(OpenDynamic(versioned, "SELECT k, v FROM " + t + " ORDER BY k", SQL_CONCUR_READ_ONLY));
    const std::vector<SQLUSMALLINT> unchanged{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS};
    EXPECT_EQ(First(versioned), unchanged);
    Must("UPDATE " + t + " SET v = 'B' WHERE k = 2");

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("VNX_ROWVER_CHILD", ((GetParam() ? "W:" : "A:") + t).c_str(), 1);
        execl("/proc/self/exe", "e2e_concurrency", "--gtest_filter=E2eConcurrencyChild.*", static_cast<char *>(nullptr));
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(Count(conn_.dbc, "ruzuvu", "hconn LIKE '" + ProcessPrefix() + "%'"), 3);
    EXPECT_EQ(Count(conn_.dbc, "ruzuvu", "hconn LIKE '" + ProcessPrefix(child) + "%'"), 0);
    EXPECT_EQ(First(versioned), (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_UPDATED, SQL_ROW_SUCCESS}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, E2eConcurrency, ::testing::Bool(), e2e::DriverName);

}  // namespace
