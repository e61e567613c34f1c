// A forward-only cursor fetched a rowset at a time, through both drivers:
// SQLSetPos positions it on a row of its rowset for SQLGetData, as
// applications and bindings do (the Node.js odbc binding with a fetch size
// above 1), and changes nothing else; and what such a cursor holds on the
// server while it is open, and that closing or freeing the statement, or
// the disconnect, releases it, as does a failure of its result (that of a
// scrollable cursor's too).
#include "drivers/e2e_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

class E2eForward : public e2e::E2eTest {
protected:
    // A first column of numbers 1..n bound as a row array of `rowset`, and
    // a second one of text ("row 1", ...) left to SQLGetData.
    void OpenRows(const std::string &table, SQLULEN rowset, SQLHSTMT s = nullptr)
    {
        s = s ? s : stmt_;
        ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, numbers_, 0, nullptr), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(s, "SELECT k, v FROM " + table + " ORDER BY k"))) << StmtDiag(s);
    }
    std::string Rows(int n)
    {
        const std::string t = NewTable("k integer, v varchar(20)");
        Must("INSERT INTO " + t + " SELECT g, 'row ' || g FROM generate_series(1, " + std::to_string(n) + ") g");
        return t;
    }
    SQLULEN CursorTypeOf()
    {
        SQLULEN type = 99;
        EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
        return type;
    }
    SQLRETURN Position(SQLSETPOSIROW row, SQLUSMALLINT operation = SQL_POSITION)
    {
        return SQLSetPos(stmt_, row, operation, SQL_LOCK_NO_CHANGE);
    }

    // Another connection that watches what this test's session (server
    // process pid_) holds on the server, through watch_.
    void Watch()
    {
        if (SQL_SUCCEEDED(Exec(stmt_, "SELECT pg_backend_pid()")) && SQL_SUCCEEDED(SQLFetch(stmt_)))
            pid_ = GetText(stmt_, 1).text;
        SQLFreeStmt(stmt_, SQL_CLOSE);
        ASSERT_FALSE(pid_.empty());
        watcher_ = std::make_unique<e2e::Connection>(W());
        ASSERT_TRUE(SQL_SUCCEEDED(watcher_->Open())) << Diag(SQL_HANDLE_DBC, watcher_->dbc);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, watcher_->dbc, &watch_), SQL_SUCCESS);
    }
    // What the watched session holds: its state and the locks it has on
    // relations whose names begin with `table` ("idle:" when nothing).  The
    // cursor reads ahead while the application holds its rows, so the
    // session may still be "active" for a moment: this waits a little for
    // the state expected.
    std::string Holds(const std::string &table, const std::string &expected)
    {
        const std::string sql =
            "SELECT coalesce((SELECT state FROM pg_stat_activity WHERE pid = " + pid_ + "), 'gone') || ':' || "
            "coalesce((SELECT string_agg(l.mode || ' ' || c.relname, ',' ORDER BY c.relname, l.mode) "
            "FROM pg_locks l JOIN pg_class c ON c.oid = l.relation WHERE l.pid = " + pid_ +
            " AND c.relname LIKE '" + table + "%'), '')";
        std::string now;
        for (int i = 0; i < 100 && now != expected; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (SQL_SUCCEEDED(Exec(watch_, sql)) && SQL_SUCCEEDED(SQLFetch(watch_)))
                now = GetText(watch_, 1).text;
            else
                now = StmtDiag(watch_);
            SQLFreeStmt(watch_, SQL_CLOSE);
        }
        return now;
    }
    // Another session's DROP TABLE of `table`, which a lock may make wait.
    void DropFromTheWatcher(const std::string &table)
    {
        EXPECT_TRUE(SQL_SUCCEEDED(Exec(watch_, "SET lock_timeout = '20s'"))) << StmtDiag(watch_);
        SQLFreeStmt(watch_, SQL_CLOSE);
        EXPECT_TRUE(SQL_SUCCEEDED(Exec(watch_, "DROP TABLE " + table))) << StmtDiag(watch_);
        tables_.clear();
    }

    std::string pid_;
    std::unique_ptr<e2e::Connection> watcher_;
    SQLHSTMT watch_ = nullptr;
    SQLULEN fetched_ = 0;
    SQLINTEGER numbers_[8] = {};
};

TEST_P(E2eForward, SetPosPositionsOnARowOfTheRowsetForGetData)
{
    SQLUINTEGER attributes = 0;
    ASSERT_EQ(SQLGetInfo(conn_.dbc, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, &attributes, sizeof attributes, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(attributes & SQL_CA1_POS_POSITION, SQLUINTEGER{SQL_CA1_POS_POSITION});
    EXPECT_EQ(attributes & (SQL_CA1_POS_UPDATE | SQL_CA1_POS_DELETE | SQL_CA1_POS_REFRESH), 0u);

    const std::string t = Rows(7);
    ASSERT_NO_FATAL_FAILURE(OpenRows(t, 3));
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(fetched_, 3u);
    for (int row : {2, 1, 3}) {
        SCOPED_TRACE(row);
        ASSERT_EQ(Position(row), SQL_SUCCESS) << StmtDiag();
        const Cell c = GetText(stmt_, 2);
        EXPECT_EQ(c.rc, SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(c.text, "row " + std::to_string(row));
    }
    // Beyond the rowset, and what would change or read rows again.
    EXPECT_EQ(Position(4), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY107") << StmtDiag();
    for (SQLUSMALLINT operation : {SQL_REFRESH, SQL_UPDATE, SQL_DELETE}) {
        EXPECT_EQ(Position(1, operation), SQL_ERROR) << operation;
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY109") << StmtDiag();
    }
    // The next rowset, positioned again; the last one is short.
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(numbers_[0], 4);
    ASSERT_EQ(Position(2), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(GetText(stmt_, 2).text, "row 5");
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(fetched_, 1u);
    ASSERT_EQ(Position(1), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(GetText(stmt_, 2).text, "row 7");
    EXPECT_EQ(Position(2), SQL_ERROR);
    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
    Reset(stmt_);

    // A row at a time: the row fetched is the rowset.
    ASSERT_NO_FATAL_FAILURE(OpenRows(t, 1));
    EXPECT_EQ(Position(1), SQL_ERROR) << "before the first fetch";
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(Position(1), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(GetText(stmt_, 2).text, "row 2");
    EXPECT_EQ(Position(2), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY107") << StmtDiag();
    Reset(stmt_);
}

// Positioning is on one row of the rowset, as ODBC has it and as a static
// cursor does too: SQLGetData reads the positioned row from the start of
// each value, the row read in parts before included; row 0 (every row)
// leaves no row to read and is refused (HY109); a row of a short last
// rowset that the fetch did not reach is past the rowset's rows (HY107),
// as a row past its size is.
TEST_P(E2eForward, PositioningRestartsGetDataOnOneRowOfTheRowsFetched)
{
    const std::string t = NewTable("k integer, v text");
    // Values longer than one piece of the server's data.
    Must("INSERT INTO " + t + " SELECT g, 'value ' || g || repeat('.', 20000) FROM generate_series(1, 7) g");
    const size_t part = 4 * CharSize();  // three characters and the terminator
    for (const SQLULEN type : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC}) {
        for (const SQLULEN rowset : {1, 3}) {
            SCOPED_TRACE((type == SQL_CURSOR_STATIC ? "static, rowset " : "forward-only, rowset ") +
                         std::to_string(rowset));
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, numbers_, 0, nullptr), SQL_SUCCESS);
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, v FROM " + t + " ORDER BY k"))) << StmtDiag();
            ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << StmtDiag();
            for (SQLSETPOSIROW row = 1; row <= rowset; ++row) {
                SCOPED_TRACE("row " + std::to_string(row));
                ASSERT_EQ(Position(row), SQL_SUCCESS) << StmtDiag();
                EXPECT_EQ(GetText(stmt_, 2, part).text, "val");
                EXPECT_EQ(GetText(stmt_, 2, part).text, "ue ");
                ASSERT_EQ(Position(row), SQL_SUCCESS) << StmtDiag();
                EXPECT_EQ(GetText(stmt_, 2, part).text, "val");
                const Cell rest = GetText(stmt_, 2);
                EXPECT_EQ(rest.rc, SQL_SUCCESS) << StmtDiag();
                EXPECT_EQ(rest.text.substr(0, 5), "ue " + std::to_string(row) + ".");
            }
            EXPECT_EQ(Position(0), SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY109") << StmtDiag();
            EXPECT_EQ(Position(rowset + 1), SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY107") << StmtDiag();
            // To the last rowset: 7 rows make a short one of 1 row.
            while (numbers_[0] + static_cast<SQLINTEGER>(rowset) <= 7)
                ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << StmtDiag();
            ASSERT_EQ(numbers_[0], 7);
            ASSERT_EQ(fetched_, 1u);
            ASSERT_EQ(Position(1), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(GetText(stmt_, 2, part).text, "val");
            for (SQLSETPOSIROW row = 2; row <= rowset; ++row) {
                EXPECT_EQ(Position(row), SQL_ERROR) << row;
                EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY107") << StmtDiag();
            }
            Reset(stmt_);
        }
    }
}

// In autocommit, a forward-only cursor whose rows did not all come with its
// execute keeps its transaction open on the server while it is open: the
// session is idle in a transaction that holds ACCESS SHARE on the table (and
// its index), which another session's DROP TABLE waits for.  Its last row,
// closing or freeing the statement, and the disconnect each release it at
// once: the session is idle and holds nothing.
TEST_P(E2eForward, AnOpenCursorHoldsItsTableUntilItIsClosed)
{
    const std::string t = Rows(3000);
    ASSERT_NO_FATAL_FAILURE(Watch());
    const std::string held = "idle in transaction:AccessShareLock " + t + ",AccessShareLock " + t + "_tid_idx";
    const std::string free = "idle:";
    const auto settled = [&](const std::string &expected) { return Holds(t, expected); };

    const auto open = [&](SQLHSTMT s) {
        ASSERT_NO_FATAL_FAILURE(OpenRows(t, 4, s));
        ASSERT_EQ(SQLFetch(s), SQL_SUCCESS) << StmtDiag(s);
        EXPECT_EQ(settled(held), held);
    };
    ASSERT_NO_FATAL_FAILURE(open(stmt_));
    while (SQLFetch(stmt_) == SQL_SUCCESS) {
    }
    EXPECT_EQ(settled(free), free) << "after the last row";
    Reset(stmt_);

    ASSERT_NO_FATAL_FAILURE(open(stmt_));
    EXPECT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    EXPECT_EQ(settled(free), free) << "after SQLCloseCursor";
    Reset(stmt_);

    SQLHSTMT s = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &s), SQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(open(s));
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
    EXPECT_EQ(settled(free), free) << "after SQLFreeHandle";

    // Another session's DROP TABLE goes through as soon as the cursor is gone.
    ASSERT_NO_FATAL_FAILURE(open(stmt_));
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    stmt_ = nullptr;
    EXPECT_EQ(SQLDisconnect(conn_.dbc), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
    conn_.connected = false;
    EXPECT_EQ(settled("gone:"), "gone:") << "after SQLDisconnect";
    DropFromTheWatcher(t);
}

// In autocommit, a forward-only cursor whose rows all came with its execute
// holds nothing on the server once the execute has returned, whatever its
// rowset size and whether the statement runs for the first time (its result's
// size not known yet, it opens a cursor) or again: another session's DROP
// TABLE goes through while the application still reads the rows.
TEST_P(E2eForward, ACursorWhoseRowsAllCameWithItsExecuteHoldsNothing)
{
    const std::string t = Rows(7);
    ASSERT_NO_FATAL_FAILURE(Watch());
    for (SQLULEN rowset = 1; rowset <= 8; ++rowset) {
        for (const bool again : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "rowset " << rowset << (again ? ", again" : ", first time"));
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, numbers_, 0, nullptr), SQL_SUCCESS);
            // A select list of its own for each rowset size (a letter: the
            // shape of a text leaves its numbers out): its first execute is
            // the first of its shape.
            const std::string sql =
                "SELECT k AS k" + std::string(1, static_cast<char>('a' + rowset)) + ", v FROM " + t + " ORDER BY k";
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, sql))) << StmtDiag();
            EXPECT_EQ(Holds(t, "idle:"), "idle:") << "after the execute";
            ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(fetched_, std::min<SQLULEN>(rowset, 7));
            EXPECT_EQ(Holds(t, "idle:"), "idle:") << "after the first rowset";
            SQLULEN rows = fetched_;
            SQLRETURN rc;
            while ((rc = SQLFetch(stmt_)) == SQL_SUCCESS)
                rows += fetched_;
            EXPECT_EQ(rc, SQL_NO_DATA) << StmtDiag();
            EXPECT_EQ(rows, 7u);
            ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
        }
    }
    // The rows still to read need nothing of the server's.
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k AS dropped, v FROM " + t + " ORDER BY k"))) << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    DropFromTheWatcher(t);
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(fetched_, 3u);
    EXPECT_EQ(numbers_[0], 4);
}

// In autocommit, a result that fails once its first rows have come (an error
// in a row of the server's, its time limit, a cancel, cache files that cannot
// be made) reports that failure itself: from the fetch that reaches it, or
// from the execute of a cursor that reads its result or its keys whole at
// once.  No rows follow it, and its transaction ends with it: the session
// holds nothing, and a statement after it runs in a transaction of its own.
// A value of one row that the driver cannot deliver (a date past the Ingres
// years) fails that row alone, also in the last batch: the rows after it come.
TEST_P(E2eForward, AResultThatFailsOnItsWayEndsItsTransaction)
{
    const std::string t = Rows(6000);
    const std::string other = Rows(3);
    ASSERT_NO_FATAL_FAILURE(Watch());
    const std::string failing = "SELECT k, v FROM " + t + " WHERE 1 / (k - 5000) <= 1 ORDER BY k";
    const std::string sleeping = "SELECT k, pg_sleep(0.001) FROM " + t + " ORDER BY k";  // 6 s in all
    const std::string badDate = "SELECT k, CASE k WHEN 5990 THEN date '12000-01-01' ELSE date '2000-01-01' END FROM " +
                                t + " ORDER BY k";
    const std::string missing = "/nonexistent-vnx-cache-dir";
    const struct {
        SQLULEN type;
        const std::string &sql;
        SQLULEN timeout;  // seconds, 0 for none
        const char *tmpdir;
        bool cancel;      // SQLCancel from another thread while the execute reads
        const char *state;
        std::string text;
        int after;        // rows that the fetches after the failure still get
    } cases[] = {
        {SQL_CURSOR_FORWARD_ONLY, failing, 0, nullptr, false, "22012", "division by zero", 0},
        {SQL_CURSOR_STATIC, failing, 0, nullptr, false, "22012", "division by zero", 0},
        {SQL_CURSOR_KEYSET_DRIVEN, failing, 0, nullptr, false, "22012", "division by zero", 0},
        {SQL_CURSOR_STATIC, sleeping, 1, nullptr, false, "HYT00", "", 0},
        {SQL_CURSOR_STATIC, sleeping, 0, nullptr, true, "HY008", "", 0},
        {SQL_CURSOR_STATIC, "SELECT k, v FROM " + t + " ORDER BY k", 0, missing.c_str(), false, "HY000", missing, 0},
        {SQL_CURSOR_FORWARD_ONLY, badDate, 0, nullptr, false, "22007", "", 10},
        {SQL_CURSOR_STATIC, badDate, 0, nullptr, false, "22007", "", 10},
    };
    const char *tmpdir = std::getenv("TMPDIR");
    const std::string saved = tmpdir ? tmpdir : "";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql + ", cursor type " + std::to_string(c.type) + (c.cancel ? ", cancelled" : ""));
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(c.type), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(c.timeout), 0),
                  SQL_SUCCESS);
        if (c.tmpdir)
            setenv("TMPDIR", c.tmpdir, 1);
        std::thread canceller;
        if (c.cancel)
            canceller = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                SQLCancel(stmt_);
            });
        char second[64];
        SQLLEN secondLength = 0;
        ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, second, sizeof second, &secondLength), SQL_SUCCESS);
        const SQLRETURN executed = Exec(stmt_, c.sql);
        if (canceller.joinable())
            canceller.join();
        SQLRETURN rc = executed;
        int rows = 0;
        while (rc == SQL_SUCCESS && (rc = SQLFetch(stmt_)) == SQL_SUCCESS)
            ++rows;
        if (tmpdir)
            setenv("TMPDIR", saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
        EXPECT_EQ(rc, SQL_ERROR) << "after " << rows << " rows";
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), c.state) << StmtDiag();
        EXPECT_NE(StmtDiag().find(c.text), std::string::npos) << StmtDiag();
        if (executed == SQL_SUCCESS) {
            int after = 0;
            while ((rc = SQLFetch(stmt_)) == SQL_SUCCESS)
                ++after;
            EXPECT_EQ(rc, SQL_NO_DATA) << StmtDiag();
            EXPECT_EQ(after, c.after);
        }
        EXPECT_EQ(Holds(t, "idle:"), "idle:") << "after the failure";

        SQLHSTMT s = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &s), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(s, "SELECT count(*) FROM " + other))) << StmtDiag(s);
        EXPECT_EQ(SQLFetch(s), SQL_SUCCESS) << StmtDiag(s);
        EXPECT_EQ(SQLFetch(s), SQL_NO_DATA) << StmtDiag(s);
        EXPECT_EQ(Holds(t, "idle:"), "idle:") << "after another statement";
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        Reset(stmt_);
    }
}

// SQL_ATTR_ROW_NUMBER numbers a forward-only cursor's rows in its result,
// the row whose value the driver cannot deliver (a date past the Ingres
// years) among them: that row fails its fetch alone (22007), the rows after
// it keep their numbers, a row at a time or a rowset at a time, and
// SQL_ATTR_MAX_ROWS counts it among the rows it lets through.
TEST_P(E2eForward, RowNumbersCountTheRowThatFailedItsFetch)
{
    const std::string t = Rows(7);
    const std::string sql =
        "SELECT k, CASE k WHEN 3 THEN date '12000-01-01' ELSE date '2000-01-01' END FROM " + t + " ORDER BY k";
    for (const SQLULEN maxRows : {0, 5}) {
        for (const SQLULEN rowset : {1, 2, 4}) {
            SCOPED_TRACE("rowset " + std::to_string(rowset) + ", SQL_ATTR_MAX_ROWS " + std::to_string(maxRows));
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(maxRows), 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, numbers_, 0, nullptr), SQL_SUCCESS);
            char dates[8][32];
            SQLLEN lengths[8];
            ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, dates, sizeof dates[0], lengths), SQL_SUCCESS);
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, sql))) << StmtDiag();
            std::vector<SQLINTEGER> keys;
            std::vector<std::string> failures;
            for (SQLRETURN rc; (rc = SQLFetch(stmt_)) != SQL_NO_DATA && failures.size() < 3;) {
                if (rc == SQL_ERROR) {
                    failures.push_back(State(SQL_HANDLE_STMT, stmt_));
                    continue;
                }
                ASSERT_EQ(rc, SQL_SUCCESS) << StmtDiag();
                SQLULEN number = 0;
                ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS) << StmtDiag();
                EXPECT_EQ(number, static_cast<SQLULEN>(numbers_[0])) << "the rowset from row " << numbers_[0];
                keys.insert(keys.end(), numbers_, numbers_ + fetched_);
            }
            EXPECT_EQ(failures, std::vector<std::string>{"22007"});
            const std::vector<SQLINTEGER> expected =
                maxRows ? std::vector<SQLINTEGER>{1, 2, 4, 5} : std::vector<SQLINTEGER>{1, 2, 4, 5, 6, 7};
            EXPECT_EQ(keys, expected);
            Reset(stmt_);
        }
    }
}

// With bookmarks asked for, a forward-only cursor delivers every row and
// numbers them as it delivers them: the bookmark bound in column 0, the one
// SQLGetData reads, and SQL_ATTR_ROW_NUMBER (of the row positioned on, too)
// are the row's place in the result, whatever the rowset size.
TEST_P(E2eForward, BookmarksAndRowNumbersAreTheRowsPlaces)
{
    const std::string t = Rows(7);
    struct Case {
        SQLULEN useBookmarks;
        SQLSMALLINT cType;
        SQLULEN rowset;
    };
    const Case cases[] = {{SQL_UB_VARIABLE, SQL_C_VARBOOKMARK, 1}, {SQL_UB_VARIABLE, SQL_C_VARBOOKMARK, 3},
                          {SQL_UB_VARIABLE, SQL_C_UBIGINT, 1}, {SQL_UB_VARIABLE, SQL_C_UBIGINT, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "C type " << c.cType << ", rowset " << c.rowset);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(c.useBookmarks), 0),
                  SQL_SUCCESS);
        SQLBIGINT bookmarks[8] = {};
        SQLLEN lengths[8] = {};
        ASSERT_EQ(SQLBindCol(stmt_, 0, c.cType, bookmarks, sizeof bookmarks[0], lengths), SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(OpenRows(t, c.rowset));
        EXPECT_EQ(CursorTypeOf(), SQLULEN{SQL_CURSOR_FORWARD_ONLY});
        std::vector<SQLBIGINT> marks;
        std::vector<SQLINTEGER> keys;
        SQLRETURN rc;
        while ((rc = SQLFetch(stmt_)) == SQL_SUCCESS) {
            for (SQLULEN i = 0; i < fetched_; ++i) {
                marks.push_back(bookmarks[i]);
                keys.push_back(numbers_[i]);
            }
            SQLULEN number = 0;
            EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(number, static_cast<SQLULEN>(numbers_[0]));
            const SQLSETPOSIROW last = static_cast<SQLSETPOSIROW>(fetched_);
            ASSERT_EQ(Position(last), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(number, static_cast<SQLULEN>(numbers_[last - 1])) << "positioned on row " << last;
            SQLBIGINT read = 0;
            SQLLEN length = 0;
            EXPECT_EQ(SQLGetData(stmt_, 0, c.cType, &read, sizeof read, &length), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(read, numbers_[last - 1]);
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << StmtDiag();
        EXPECT_EQ(keys, (std::vector<SQLINTEGER>{1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(marks, (std::vector<SQLBIGINT>{1, 2, 3, 4, 5, 6, 7}));
        Reset(stmt_);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_OFF), 0),
                  SQL_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eForward, ::testing::Values(true, false), e2e::DriverName);

}  // namespace
