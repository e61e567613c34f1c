// Keyset-driven cursors as applications scroll them, through both drivers:
// every orientation, rowset-size changes, bookmarks, row numbers and the row
// count; what another session's deletes, updates and reorderings look like;
// and a keyset long enough to live in the cache files.
#include "drivers/e2e_scroll.h"
#include "harness/files.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

class E2eKeyset : public e2e::ScrollTest {
protected:
    // Opens a cursor that must be keyset-driven.
    void OpenKeyset(const std::string &sql, SQLULEN rowset)
    {
        ASSERT_NO_FATAL_FAILURE(Open(SQL_CURSOR_KEYSET_DRIVEN, sql, rowset));
        ASSERT_EQ(CursorType(), SQL_CURSOR_KEYSET_DRIVEN) << "the statement got another cursor";
    }
};

// The orientations in one sequence over 10 rows, each step from where the
// one before left the cursor; the rowset size changes on the way.
TEST_P(E2eKeyset, EveryOrientation)
{
    const std::string t = Rows(10);
    ASSERT_FALSE(t.empty());
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0),
              SQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(OpenKeyset("SELECT k, v FROM " + t + " ORDER BY o DESC", 3));
    SQLLEN count = -5;
    ASSERT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 10);

    SQLBIGINT bookmark = 8;
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark, 0), SQL_SUCCESS);
    const struct {
        SQLSMALLINT orientation;
        SQLLEN offset;
        std::vector<int> keys;
        SQLULEN rowset = 0;  // set before the step when not 0
    } steps[] = {
        {SQL_FETCH_NEXT, 0, {10, 9, 8}},
        {SQL_FETCH_NEXT, 0, {7, 6, 5}},
        {SQL_FETCH_PRIOR, 0, {10, 9, 8}},
        {SQL_FETCH_PRIOR, 0, {}},
        {SQL_FETCH_LAST, 0, {3, 2, 1}},
        {SQL_FETCH_NEXT, 0, {}},
        {SQL_FETCH_PRIOR, 0, {3, 2, 1}},
        {SQL_FETCH_ABSOLUTE, -1, {1}},
        {SQL_FETCH_ABSOLUTE, -11, {}},
        {SQL_FETCH_ABSOLUTE, 4, {7, 6, 5}},
        {SQL_FETCH_RELATIVE, 2, {5, 4, 3}},
        {SQL_FETCH_RELATIVE, -4, {9, 8, 7}},
        {SQL_FETCH_RELATIVE, 0, {9, 8, 7}},
        {SQL_FETCH_ABSOLUTE, 11, {}},
        {SQL_FETCH_BOOKMARK, 0, {3, 2, 1}},
        {SQL_FETCH_BOOKMARK, -6, {9, 8, 7}},
        {SQL_FETCH_NEXT, 0, {6, 5, 4, 3, 2}, 5},  // on by the previous size
        {SQL_FETCH_FIRST, 0, {10, 9, 8, 7, 6}},
        {SQL_FETCH_ABSOLUTE, 2, {9, 8}, 2},
    };
    int n = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE("step " + std::to_string(++n));
        if (s.rowset)
            SetRowset(s.rowset);
        EXPECT_EQ(Fetch(s.orientation, s.offset), s.keys);
    }
    // The key columns the rows were read with stay the library's own.
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(stmt_, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 2);
    SQLULEN row = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(row, 2u);
    SQLBIGINT mark = 0;
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(stmt_, 0, SQL_C_VARBOOKMARK, &mark, sizeof mark, &length), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(mark, 2);
}

// Another session's changes after the execute: a deleted row is an all-NULL
// row in its place, an updated row shows its new values, a row moved in the
// statement's order keeps its place, and new rows are not members.
TEST_P(E2eKeyset, OtherSessionsChanges)
{
    const std::string t = Rows(6);
    ASSERT_FALSE(t.empty());
    ASSERT_NO_FATAL_FAILURE(OpenKeyset("SELECT k, v FROM " + t + " ORDER BY o", 6));
    Elsewhere({"DELETE FROM " + t + " WHERE k = 2", "UPDATE " + t + " SET v = 'changed' WHERE k = 3",
               "UPDATE " + t + " SET o = 100 WHERE k = 1", "UPDATE " + t + " SET o = -100 WHERE k = 6",
               "INSERT INTO " + t + " VALUES (7, 'row 7', 0)"});
    EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0), (std::vector<int>{1, kDeleted, 3, 4, 5, 6}));
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 2), (std::vector<int>{kDeleted, 3, 4, 5, 6}));
    SetRowset(1);
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 3), (std::vector<int>{3}));
    const Cell v = GetText(stmt_, 2);
    ASSERT_TRUE(SQL_SUCCEEDED(v.rc)) << StmtDiag();
    EXPECT_EQ(v.text, "changed");
}

// In autocommit each rowset is read again by its keys in one round trip (no
// transaction to end after it), by a statement prepared once.  Keys that
// are a run of integers go down as the two ends of their range, and the
// lookup does not read again the key column the select list has.
TEST_P(E2eKeyset, ARowsetIsOneRoundTripInAutocommit)
{
    const std::string log = ::testing::TempDir() + "keyset_trips_" + std::to_string(getpid()) + ".log";
    std::remove(log.c_str());
    setenv("IIAPI_LOG", log.c_str(), 1);
    Close();  // the request log is read when the library starts
    ASSERT_NO_FATAL_FAILURE(e2e::E2eBase::Open());
    // Without the row identifier: keyed by k, which the select list names.
    Must("SET ii_compat.adding_row_ids = 'on'");
    const std::string t = Rows(30);
    Must("RESET ii_compat.adding_row_ids");
    ASSERT_FALSE(t.empty());
    ASSERT_NO_FATAL_FAILURE(OpenKeyset("SELECT k, v FROM " + t + " ORDER BY k", kMaxRowset));
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0).size(), kMaxRowset);
    const size_t from = vnxtest::ReadFile(log).size();
    std::vector<int> first;
    for (int k = 11; k <= 30; ++k)
        first.push_back(k);
    std::vector<int> got = Fetch(SQL_FETCH_NEXT, 0);
    const std::vector<int> third = Fetch(SQL_FETCH_NEXT, 0);
    got.insert(got.end(), third.begin(), third.end());
    EXPECT_EQ(got, first);
    const std::string all = vnxtest::ReadFile(log);
    const std::string trips = all.substr(from);
    unsetenv("IIAPI_LOG");
    std::remove(log.c_str());
    const auto count = [&](const char *what) {
        size_t n = 0;
        for (size_t at = trips.find(what); at != std::string::npos; at = trips.find(what, at + 1))
            ++n;
        return n;
    };
    // Another session's DDL (tests run side by side) makes this one describe
    // the lookup anew (its statement, its table's columns): round trips of
    // their own, not counted.
    EXPECT_EQ(count("round trip ") - count("DESCRIBE ") - count("pg_catalog.pg_attribute"), 2u) << trips;
    EXPECT_EQ(trips.find("COMMIT"), std::string::npos) << trips;
    EXPECT_EQ(trips.find(" reused"), std::string::npos) << trips;
    const size_t execute = trips.find("EXECUTE ");
    ASSERT_NE(execute, std::string::npos) << trips;
    const std::string lookup = trips.substr(execute, trips.find('\n', execute) - execute);
    EXPECT_NE(lookup.find("$1='11', $2='20'"), std::string::npos) << lookup;
    EXPECT_EQ(lookup.find("$3="), std::string::npos) << lookup;
    const size_t prepared = all.find(lookup.substr(8, lookup.find(' ', 8) - 8) + " AS SELECT");
    ASSERT_NE(prepared, std::string::npos) << all;
    const std::string select = all.substr(prepared, all.find(" FROM ", prepared) - prepared);
    EXPECT_EQ(select.find("\"k\""), std::string::npos) << select;
    // Every rowset was a range: the lookup by a list of keys was never
    // prepared.
    EXPECT_EQ(all.find(" IN ( $1"), std::string::npos) << all;
}

// Parameters before the key condition (here the select list's) and after it
// keep their values, also when the statement runs again with new ones.
TEST_P(E2eKeyset, ApplicationParameters)
{
    const std::string t = Rows(6);
    ASSERT_FALSE(t.empty());
    char suffix[8] = "-x";
    SQLINTEGER above = 3;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, suffix, sizeof suffix,
                               nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &above, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(OpenKeyset("SELECT k, v || ? FROM " + t + " WHERE o > ? ORDER BY o", 1));
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 2), (std::vector<int>{5}));
    const Cell v = GetText(stmt_, 2);
    ASSERT_TRUE(SQL_SUCCEEDED(v.rc)) << StmtDiag();
    EXPECT_EQ(v.text, "row 5-x");
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 3);

    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
    above = 5;
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, v || ? FROM " + t + " WHERE o > ? ORDER BY o"))) << StmtDiag();
    EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), (std::vector<int>{6}));
    EXPECT_EQ(Fetch(SQL_FETCH_PRIOR, 0), (std::vector<int>{}));

    // A statement without markers on the handle next: the values bound for
    // the last one (still bound, then reset) are none of its rows' lookup.
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "parameters reset" : "parameters still bound");
        ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
        if (reset)
            ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, v FROM " + t + " WHERE o > 1 ORDER BY o"))) << StmtDiag();
        EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 2), (std::vector<int>{3}));
    }
}

// The lookup of a rowset by its keys, a list of keys or the range of a run
// of them, is held to the statement's time limit like the statement, and
// stops on SQLCancel from another thread.
TEST_P(E2eKeyset, ARowsetLookupKeepsTheTimeLimit)
{
    const std::string t = Rows(10);
    ASSERT_FALSE(t.empty());
    const std::string slow = t + "_slow";
    Must("CREATE FUNCTION " + slow + "(x integer) RETURNS integer AS 'SELECT x FROM pg_sleep(0.4)' LANGUAGE sql");
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    for (const SQLULEN rowset : {3, 5}) {
        SCOPED_TRACE("rowset " + std::to_string(rowset));
        ASSERT_NO_FATAL_FAILURE(OpenKeyset("SELECT k, " + slow + "(o) FROM " + t + " ORDER BY k", rowset));
        EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HYT00") << StmtDiag();
        ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
    }
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(0), 0), SQL_SUCCESS);
    for (const SQLULEN rowset : {3, 5}) {
        SCOPED_TRACE("cancelled, rowset " + std::to_string(rowset));
        ASSERT_NO_FATAL_FAILURE(OpenKeyset("SELECT k, " + slow + "(o) FROM " + t + " ORDER BY k", rowset));
        std::thread canceller([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(SQLCancel(stmt_), SQL_SUCCESS);
        });
        const SQLRETURN rc = SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0);
        canceller.join();
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY008") << StmtDiag();
        ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
    }
    // The cancel ended with its call: the next fetch runs.
    ASSERT_NO_FATAL_FAILURE(OpenKeyset("SELECT k, o FROM " + t + " ORDER BY k", 5));
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), (std::vector<int>{1, 2, 3, 4, 5}));
    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
    Must("DROP FUNCTION " + slow);
}

// Comments in the statement are white space to the cursor: a quote or a
// marker in one is no literal or parameter, and words after "--" are no
// part of the query.
TEST_P(E2eKeyset, CommentsInTheStatement)
{
    const std::string t = Rows(6);
    ASSERT_FALSE(t.empty());
    SQLINTEGER above = 3;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &above, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(OpenKeyset("SELECT k /* the key, not ? */, v FROM " + t +
                                           " -- it's the table\n WHERE o > ? ORDER BY o -- keep\n",
                                       2));
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), (std::vector<int>{5, 6}));
    EXPECT_EQ(Fetch(SQL_FETCH_PRIOR, 0), (std::vector<int>{4, 5}));
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 3), (std::vector<int>{6}));
}

// A table whose primary key has three columns, one of them text: rows found
// and lost by their keys like any other.
TEST_P(E2eKeyset, ThreeColumnKey)
{
    const std::string t = NewTable("a integer not null, b varchar(10) not null, c integer not null, "
                                   "v integer, primary key (a, b, c)");
    ASSERT_FALSE(t.empty());
    Must("INSERT INTO " + t + " SELECT g % 3, 'b' || (g % 2), g, g FROM generate_series(1, 8) g");
    ASSERT_NO_FATAL_FAILURE(OpenKeyset("SELECT v, a, b, c FROM " + t + " ORDER BY a, b, c", 8));
    Elsewhere({"DELETE FROM " + t + " WHERE v = 4", "UPDATE " + t + " SET v = 40 WHERE v = 7"});
    // Order of (a, b, c): (0,b0,6) (0,b1,3) (1,b0,4) (1,b1,1) (1,b1,7) (2,b0,2) (2,b0,8) (2,b1,5).
    EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0), (std::vector<int>{6, 3, kDeleted, 1, 40, 2, 8, 5}));
}

// The rows are read by their keys as they are fetched: the execute builds
// the keyset and does not also run the application's statement whole, so a
// row that cannot be computed fails only the fetch that reads it.
TEST_P(E2eKeyset, ExecuteReadsTheKeysOnly)
{
    const std::string t = Rows(25);
    ASSERT_FALSE(t.empty());
    ASSERT_NO_FATAL_FAILURE(OpenKeyset("SELECT k, 100 / (k - 20) FROM " + t + " ORDER BY k", 3));
    EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 21), Range(21, 3));
    EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 19), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22012");
}

// A keyset of 20,000 keys lives in the cache files and scrolls anywhere.
TEST_P(E2eKeyset, LongKeysetScrolls)
{
    const std::string t = Rows(20000);
    ASSERT_FALSE(t.empty());
    ASSERT_NO_FATAL_FAILURE(OpenKeyset("SELECT k FROM " + t + " ORDER BY k", 4));
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 20000);
    Elsewhere({"DELETE FROM " + t + " WHERE k = 12346"});
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 12345), (std::vector<int>{12345, kDeleted, 12347, 12348}));
    EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), Range(19997, 4));
    EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 4));
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 5001), Range(5001, 4));
}

// Every shape of table a SELECT may read, on the cursors that find rows by
// their keys: the cursor asked for is granted and shows the rows, or the
// statement scrolls as static with 01S02 at its execute; never an error.
// Tables without the row identifier tid (a partitioned table, one made
// while the schema added none, as a table the database held before it did)
// are keyed by their primary key, and changed by it; the catalog names no
// tid for them as their best row identifier.
TEST_P(E2eKeyset, TableShapesOnEveryCursor)
{
    const std::string plain = Rows(7);
    const std::string parted = NewTable("k integer not null, v varchar(20), o integer, primary key (k)) "
                                        "PARTITION BY RANGE (k");
    const std::string unkeyed = NewTable("k integer not null, v varchar(20), o integer) PARTITION BY RANGE (k");
    // A table the schema gives no row identifier.
    Must("SET ii_compat.adding_row_ids = 'on'");
    const std::string bare = NewTable("k integer not null primary key, v varchar(20), o integer");
    Must("RESET ii_compat.adding_row_ids");
    const std::string named = NewTable("\"Nr\" integer not null primary key, \"Gr\xc3\xb6\xc3\x9fe\" varchar(20), "
                                       "\"Ma\xc3\x9f\" integer");
    ASSERT_FALSE(plain.empty() || parted.empty() || unkeyed.empty() || bare.empty() || named.empty());
    for (const std::string &p : {parted, unkeyed}) {
        Must("CREATE TABLE " + p + "_1 PARTITION OF " + p + " FOR VALUES FROM (0) TO (5)");
        Must("CREATE TABLE " + p + "_2 PARTITION OF " + p + " FOR VALUES FROM (5) TO (100)");
    }
    for (const std::string &table : {parted, unkeyed, bare})
        Must("INSERT INTO " + table + " SELECT g, 'row ' || g, g FROM generate_series(1, 7) g");
    Must("INSERT INTO " + named + " SELECT g, 'row ' || g, g FROM generate_series(1, 7) g");
    const std::string view = plain + "_v";
    Must("CREATE VIEW " + view + " AS SELECT k, v FROM " + plain);
    ASSERT_EQ(Exec(stmt_, "SELECT tid FROM " + bare), SQL_ERROR) << "the table has the row identifier";
    SQLFreeStmt(stmt_, SQL_CLOSE);

    // No best row identifier names a tid that a table lacks.
    for (const std::string &table : {parted, unkeyed, bare}) {
        ASSERT_TRUE(SQL_SUCCEEDED(W() ? SQLSpecialColumnsW(stmt_, SQL_BEST_ROWID, nullptr, 0, nullptr, 0,
                                                            reinterpret_cast<SQLWCHAR *>(e2e::Utf16(table).data()),
                                                            SQL_NTS, SQL_SCOPE_CURROW, SQL_NO_NULLS)
                                      : SQLSpecialColumnsA(stmt_, SQL_BEST_ROWID, nullptr, 0, nullptr, 0,
                                                           reinterpret_cast<SQLCHAR *>(const_cast<char *>(table.c_str())),
                                                           SQL_NTS, SQL_SCOPE_CURROW, SQL_NO_NULLS)))
            << StmtDiag();
        EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA) << table;
        SQLFreeStmt(stmt_, SQL_CLOSE);
    }

    const std::vector<int> all = Range(1, 7);
    const struct {
        std::string sql;
        bool granted;  // else static, read-only, with 01S02
        std::vector<int> rows;
    } shapes[] = {
        {"SELECT k, v FROM " + plain + " WHERE k <= 7 ORDER BY k", true, all},
        {"SELECT * FROM (SELECT k, v FROM " + plain + " WHERE k < 8) d ORDER BY k", false, all},
        {"SELECT d.k FROM (SELECT k FROM " + plain + ") d, " + plain + " e WHERE d.k = e.k ORDER BY 1", false, all},
        {"SELECT k, v FROM " + parted + " ORDER BY k", true, all},
        {"SELECT k, v FROM " + unkeyed + " ORDER BY k", false, all},
        {"SELECT k, v FROM " + parted + "_1 ORDER BY k DESC", false, {4, 3, 2, 1}},
        {"SELECT k, v FROM " + bare + " ORDER BY o", true, all},
        {"SELECT \"Nr\", \"Gr\xc3\xb6\xc3\x9fe\", \"Ma\xc3\x9f\" FROM " + named + " ORDER BY \"Ma\xc3\x9f\"", true,
         all},
        {"SELECT k, v FROM " + view + " ORDER BY k", false, all},
    };
    const struct {
        SQLULEN type;
        SQLULEN keysetSize;
    } cursors[] = {{SQL_CURSOR_KEYSET_DRIVEN, 0}, {SQL_CURSOR_DYNAMIC, 0}, {SQL_CURSOR_KEYSET_DRIVEN, 3}};
    for (const auto &shape : shapes) {
        for (const auto &c : cursors) {
            SCOPED_TRACE(::testing::Message() << shape.sql << " type " << c.type << " keyset size " << c.keysetSize);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(c.keysetSize), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0),
                      SQL_SUCCESS);
            Bind(c.type, 2);
            const SQLRETURN rc = Exec(stmt_, shape.sql);
            if (shape.granted) {
                ASSERT_EQ(rc, SQL_SUCCESS) << StmtDiag();
                EXPECT_EQ(CursorType(), c.type);
            } else {
                ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO) << StmtDiag();
                EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "01S02");
                EXPECT_EQ(CursorType(), SQL_CURSOR_STATIC);
            }
            std::vector<int> rows;
            for (std::vector<int> got = Fetch(SQL_FETCH_NEXT, 0); !got.empty() && rows.size() < 10;
                 got = Fetch(SQL_FETCH_NEXT, 0))
                rows.insert(rows.end(), got.begin(), got.end());
            EXPECT_EQ(rows, shape.rows);
            if (shape.granted) {
                // Changed by the key the cursor holds, its values as shown.
                EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 2));
                EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
                EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
            }
            ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
            SQLFreeStmt(stmt_, SQL_UNBIND);
        }
    }
    Must("DROP VIEW " + view);
}

INSTANTIATE_TEST_SUITE_P(Drivers, E2eKeyset, ::testing::Bool(), e2e::DriverName);

}  // namespace
