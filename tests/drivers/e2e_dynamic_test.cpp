// Dynamic and mixed (keyset size > 0) cursors as applications scroll them,
// through both drivers: the rowsets of every orientation they offer, the
// orientations they refuse, another session's inserts and deletes seen by
// the next fetch, a mixed cursor walking a result several windows long
// both ways, and the order of every kind of ORDER BY on every cursor type.
#include "drivers/e2e_scroll.h"
#include "harness/files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class E2eDynamic : public e2e::ScrollTest {
protected:
    // Opens a cursor that must be of the type (with the keyset size, when
    // given) over the statement.
    void OpenAs(SQLULEN type, const std::string &sql, SQLULEN rowset, SQLULEN keysetSize = 0)
    {
        if (keysetSize)
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(keysetSize), 0),
                      SQL_SUCCESS)
                << StmtDiag();
        ASSERT_NO_FATAL_FAILURE(Open(type, sql, rowset));
        ASSERT_EQ(CursorType(), type) << "the statement got another cursor";
    }
};

// The orientations in one sequence over 25 rows, each step from where the
// one before left the cursor.
TEST_P(E2eDynamic, DynamicOrientations)
{
    const std::string t = Rows(25);
    ASSERT_FALSE(t.empty());
    ASSERT_NO_FATAL_FAILURE(OpenAs(SQL_CURSOR_DYNAMIC, "SELECT k, v FROM " + t + " ORDER BY k", 10));
    const struct {
        SQLSMALLINT orientation;
        SQLLEN offset;
        std::vector<int> keys;
    } steps[] = {
        {SQL_FETCH_NEXT, 0, Range(1, 10)},
        {SQL_FETCH_NEXT, 0, Range(11, 10)},
        {SQL_FETCH_NEXT, 0, Range(21, 5)},
        {SQL_FETCH_NEXT, 0, {}},
        {SQL_FETCH_PRIOR, 0, Range(16, 10)},
        {SQL_FETCH_PRIOR, 0, Range(6, 10)},
        {SQL_FETCH_PRIOR, 0, Range(1, 10)},
        {SQL_FETCH_PRIOR, 0, {}},
        {SQL_FETCH_NEXT, 0, Range(1, 10)},
        {SQL_FETCH_RELATIVE, 7, Range(8, 10)},
        {SQL_FETCH_RELATIVE, -3, Range(5, 10)},
        {SQL_FETCH_RELATIVE, 0, Range(5, 10)},
        {SQL_FETCH_RELATIVE, 18, Range(23, 3)},
        {SQL_FETCH_RELATIVE, -2, Range(21, 5)},
        {SQL_FETCH_LAST, 0, Range(16, 10)},
        {SQL_FETCH_FIRST, 0, Range(1, 10)},
        // Back from the first rowset: before the start.
        {SQL_FETCH_RELATIVE, -1, {}},
        {SQL_FETCH_NEXT, 0, Range(1, 10)},
        {SQL_FETCH_RELATIVE, 3, Range(4, 10)},
        // Back over the start by no more than a rowset: the first rowset.
        {SQL_FETCH_RELATIVE, -5, Range(1, 10)},
        {SQL_FETCH_RELATIVE, 3, Range(4, 10)},
        // By more: before the start.
        {SQL_FETCH_RELATIVE, -11, {}},
        // ABSOLUTE counts from the first row, or back from the last.
        {SQL_FETCH_ABSOLUTE, 1, Range(1, 10)},
        {SQL_FETCH_ABSOLUTE, 20, Range(20, 6)},
        {SQL_FETCH_ABSOLUTE, -8, Range(18, 8)},
        {SQL_FETCH_ABSOLUTE, 0, {}},
        {SQL_FETCH_NEXT, 0, Range(1, 10)},
        {SQL_FETCH_ABSOLUTE, 26, {}},
        {SQL_FETCH_PRIOR, 0, Range(16, 10)},
        {SQL_FETCH_ABSOLUTE, -26, {}},
        {SQL_FETCH_NEXT, 0, Range(1, 10)},
    };
    int n = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE("step " + std::to_string(++n));
        EXPECT_EQ(Fetch(s.orientation, s.offset), s.keys);
    }
    // It numbers no rows: no bookmarks.
    EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_BOOKMARK, 1), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY106");
}

// In autocommit every rowset of a dynamic cursor, and every rowset with
// which a mixed cursor leaves its window, is at most two round trips: the
// seek (a step back over the start has read the first rowset on its way)
// and the read of the rows by their keys, each one request even the first
// time; the execute leaves nothing for the first fetch to close.
TEST_P(E2eDynamic, EveryRowsetInAtMostTwoRoundTrips)
{
    const std::string log = ::testing::TempDir() + "dynamic_trips_" + std::to_string(getpid()) + ".log";
    std::remove(log.c_str());
    setenv("IIAPI_LOG", log.c_str(), 1);
    Close();  // the request log is read when the library starts
    ASSERT_NO_FATAL_FAILURE(e2e::E2eBase::Open());
    const std::string t = Rows(25);
    ASSERT_FALSE(t.empty());
    struct Step {
        SQLSMALLINT orientation;
        SQLLEN offset;
        std::vector<int> keys;
    };
    const struct {
        const char *name;
        SQLULEN type, rowset, keysetSize;
        std::vector<Step> steps;
    } cursors[] = {
        {"dynamic",
         SQL_CURSOR_DYNAMIC,
         10,
         0,
         {{SQL_FETCH_NEXT, 0, Range(1, 10)},
          {SQL_FETCH_NEXT, 0, Range(11, 10)},
          {SQL_FETCH_PRIOR, 0, Range(1, 10)},
          {SQL_FETCH_NEXT, 0, Range(11, 10)},
          {SQL_FETCH_RELATIVE, -3, Range(8, 10)},
          {SQL_FETCH_PRIOR, 0, Range(1, 10)},  // over the start
          {SQL_FETCH_RELATIVE, -1, {}},         // from the first rowset
          {SQL_FETCH_FIRST, 0, Range(1, 10)},
          {SQL_FETCH_RELATIVE, 3, Range(4, 10)},
          {SQL_FETCH_RELATIVE, -5, Range(1, 10)},  // over the start
          {SQL_FETCH_LAST, 0, Range(16, 10)},
          {SQL_FETCH_RELATIVE, 100, {}},
          {SQL_FETCH_RELATIVE, -1, Range(25, 1)},
          {SQL_FETCH_PRIOR, 0, Range(15, 10)},
          {SQL_FETCH_RELATIVE, -11, Range(4, 10)},
          {SQL_FETCH_RELATIVE, -11, {}},  // by more than a rowset
          {SQL_FETCH_NEXT, 0, Range(1, 10)}}},
        {"mixed",
         SQL_CURSOR_KEYSET_DRIVEN,
         3,
         6,
         {{SQL_FETCH_FIRST, 0, Range(1, 3)},
          {SQL_FETCH_RELATIVE, 4, Range(5, 3)},
          {SQL_FETCH_PRIOR, 0, Range(2, 3)},  // a window back over the start
          {SQL_FETCH_PRIOR, 0, Range(1, 3)},
          {SQL_FETCH_PRIOR, 0, {}},
          {SQL_FETCH_NEXT, 0, Range(1, 3)},
          {SQL_FETCH_LAST, 0, Range(23, 3)},
          {SQL_FETCH_RELATIVE, -20, Range(3, 3)},
          {SQL_FETCH_RELATIVE, -4, {}},
          {SQL_FETCH_RELATIVE, 20, Range(20, 3)},
          {SQL_FETCH_PRIOR, 0, Range(17, 3)},
          {SQL_FETCH_RELATIVE, -5, Range(12, 3)}}},
    };
    // The round trips in a stretch of the log, less those that only
    // describe: another session's DDL (tests run side by side) makes this
    // one describe its statements anew, in requests of their own.
    const auto roundTrips = [](const std::string &text) {
        size_t n = 0;
        size_t from = 0;
        for (size_t end = text.find("round trip "); end != std::string::npos;
             from = end + 1, end = text.find("round trip ", from)) {
            const std::string trip = text.substr(from, end - from);
            if (trip.find("pg_catalog.pg_attribute") == std::string::npos &&
                (trip.find(" row(s)") != std::string::npos || trip.find("DESCRIBE ") == std::string::npos))
                ++n;
        }
        return n;
    };
    for (const auto &c : cursors) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(
            OpenAs(c.type, "SELECT k, v FROM " + t + " ORDER BY k", c.rowset, c.keysetSize));
        int n = 0;
        for (const Step &s : c.steps) {
            SCOPED_TRACE("step " + std::to_string(++n));
            const size_t from = vnxtest::ReadFile(log).size();
            EXPECT_EQ(Fetch(s.orientation, s.offset), s.keys);
            const std::string trips = vnxtest::ReadFile(log).substr(from);
            EXPECT_LE(roundTrips(trips), 2u) << trips;
        }
    }
    unsetenv("IIAPI_LOG");
    std::remove(log.c_str());
}

// Rows another session inserts or deletes after the execute are seen by the
// next fetch.
TEST_P(E2eDynamic, OtherSessionsChangesAreSeen)
{
    const std::string t = NewTable("k integer not null primary key, v varchar(20)");
    ASSERT_FALSE(t.empty());
    Must("INSERT INTO " + t + " SELECT 2 * g, 'row ' || g FROM generate_series(1, 10) g");  // 2, 4, ..., 20
    ASSERT_NO_FATAL_FAILURE(OpenAs(SQL_CURSOR_DYNAMIC, "SELECT k, v FROM " + t + " ORDER BY k", 5));
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), (std::vector<int>{2, 4, 6, 8, 10}));
    Elsewhere({"INSERT INTO " + t + " VALUES (11, 'new')", "DELETE FROM " + t + " WHERE k = 12",
               "DELETE FROM " + t + " WHERE k = 4"});
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), (std::vector<int>{11, 14, 16, 18, 20}));
    EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0), (std::vector<int>{2, 6, 8, 10, 11}));
}

// Ordered by a column with runs of equal values and a NULL, restricted by a
// parameter: each window starts exactly at its first row, never at an equal
// row before it.
TEST_P(E2eDynamic, OrderedByAColumnWithEqualValues)
{
    const std::string t = NewTable("k integer not null primary key, g integer");
    ASSERT_FALSE(t.empty());
    Must("INSERT INTO " + t + " SELECT g, (g - 1) / 3 FROM generate_series(1, 20) g");
    Must("INSERT INTO " + t + " VALUES (21, NULL)");
    SQLINTEGER above = 2;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &above, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(OpenAs(SQL_CURSOR_DYNAMIC, "SELECT k, g FROM " + t + " WHERE k > ? ORDER BY g", 5));
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(3, 5));
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(8, 5));
    EXPECT_EQ(Fetch(SQL_FETCH_RELATIVE, 0), Range(8, 5));
    EXPECT_EQ(Fetch(SQL_FETCH_RELATIVE, -1), Range(7, 5));
    EXPECT_EQ(Fetch(SQL_FETCH_PRIOR, 0), Range(3, 5));  // over the start: the first rowset
    EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), Range(17, 5));
    EXPECT_EQ(Fetch(SQL_FETCH_PRIOR, 0), Range(12, 5));
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(17, 5));
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), (std::vector<int>{}));
}

// A mixed cursor over several windows of keys: every row once, in order,
// forwards and backwards, and a new keyset size on the way.
TEST_P(E2eDynamic, MixedCursorScrollsEveryRowBothWays)
{
    const std::string t = Rows(250);
    ASSERT_FALSE(t.empty());
    ASSERT_NO_FATAL_FAILURE(OpenAs(SQL_CURSOR_KEYSET_DRIVEN, "SELECT k, v FROM " + t + " ORDER BY k", 10, 100));
    std::vector<int> seen;
    for (std::vector<int> rows = Fetch(SQL_FETCH_NEXT, 0); !rows.empty(); rows = Fetch(SQL_FETCH_NEXT, 0))
        seen.insert(seen.end(), rows.begin(), rows.end());
    EXPECT_EQ(seen, Range(1, 250));

    std::vector<int> back;
    for (std::vector<int> rows = Fetch(SQL_FETCH_PRIOR, 0); !rows.empty(); rows = Fetch(SQL_FETCH_PRIOR, 0))
        back.insert(back.begin(), rows.begin(), rows.end());
    EXPECT_EQ(back, Range(1, 250));

    EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 10));
    EXPECT_EQ(Fetch(SQL_FETCH_RELATIVE, 95), Range(96, 10));
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(20), 0), SQL_SUCCESS)
        << StmtDiag();
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(106, 10));
    EXPECT_EQ(Fetch(SQL_FETCH_PRIOR, 0), Range(96, 10));
    EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), Range(241, 10));
    // ABSOLUTE, as the keyset-driven cursor's attributes offer it.
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 1), Range(1, 10));
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 123), Range(123, 10));
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(133, 10));
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, -10), Range(241, 10));
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, -245), Range(6, 10));
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 0), std::vector<int>{});
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(1, 10));
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 251), std::vector<int>{});
    EXPECT_EQ(Fetch(SQL_FETCH_PRIOR, 0), Range(241, 10));
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, -260), std::vector<int>{});
}

// A mixed cursor steps on from the rows its rowset showed: when a row's
// ORDER BY value changes between two fetches (by the cursor itself or by
// another session), the next rowset still starts right after the last row
// shown, and no row is skipped or shown twice.
TEST_P(E2eDynamic, MixedCursorStepsOnFromTheRowsShown)
{
    const struct {
        const char *name;
        bool own;  // the cursor's own SQLSetPos, else another session
        const char *change;
        std::vector<std::vector<int>> next;
    } cases[] = {
        {"own change of row 2", true, "", {{4, 5, 6}, {7, 8, 2}}},
        {"row 2 moved to the end", false, "o = 1000 WHERE k = 2", {{4, 5, 6}, {7, 8, 2}}},
        {"row 1 moved after row 2", false, "o = 25 WHERE k = 1", {{4, 5, 6}, {7, 8}}},
        {"no change", false, "", {{4, 5, 6}, {7, 8}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string t = Rows(8);
        ASSERT_FALSE(t.empty());
        Must("UPDATE " + t + " SET o = 10 * k");
        ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(stmt_, SQL_UNBIND), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0),
                  SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(OpenAs(SQL_CURSOR_KEYSET_DRIVEN, "SELECT k, o FROM " + t + " ORDER BY o", 3, 4));
        SQLINTEGER o[3] = {};
        SQLLEN oind[3] = {};
        ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_SLONG, o, 0, oind), SQL_SUCCESS);
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
        if (c.own) {
            o[1] = 1000;
            ASSERT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        } else if (*c.change) {
            ASSERT_NO_FATAL_FAILURE(Elsewhere({"UPDATE " + t + " SET " + c.change}));
        }
        std::vector<std::vector<int>> next;
        for (std::vector<int> rows = Fetch(SQL_FETCH_NEXT, 0); !rows.empty() && next.size() < 5;
             rows = Fetch(SQL_FETCH_NEXT, 0))
            next.push_back(rows);
        EXPECT_EQ(next, c.next);
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    }
}

// NEXT moves on by the rows of the rowset fetched before, whatever the
// rowset size is now (rows are neither skipped nor fetched twice), and NEXT
// after the last rowset is no data.
TEST_P(E2eDynamic, MixedCursorMovesOnByTheRowsetFetched)
{
    const std::string t = Rows(25);
    ASSERT_FALSE(t.empty());
    ASSERT_NO_FATAL_FAILURE(OpenAs(SQL_CURSOR_KEYSET_DRIVEN, "SELECT k FROM " + t + " ORDER BY k", 3, 10));
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(1, 3));
    SetRowset(5);
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(4, 5));
    SetRowset(8);
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(9, 8));
    SetRowset(10);
    EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), Range(16, 10));
    SetRowset(3);
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), (std::vector<int>{}));
    EXPECT_EQ(Fetch(SQL_FETCH_PRIOR, 0), Range(23, 3));
}

// A new execute starts from the result as it is then, not from the key
// window of the execute before.
TEST_P(E2eDynamic, MixedCursorExecutedAgainSeeksAgain)
{
    const std::string t = Rows(30);
    ASSERT_FALSE(t.empty());
    Bind(SQL_CURSOR_KEYSET_DRIVEN, 10);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(100), 0), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "SELECT k, v FROM " + t + " ORDER BY k"))) << StmtDiag();
    ASSERT_EQ(CursorType(), SQL_CURSOR_KEYSET_DRIVEN) << "the statement got another cursor";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(1, 10));
    ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    Elsewhere({"DELETE FROM " + t + " WHERE k <= 5"});
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(6, 10));
    EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), Range(21, 10));
}

// The keyset size and the cursor type set in either order, on a statement
// that ran a cursor of another kind before (one downgraded to static, for a
// statement whose rows have no key, among them): the cursor is of the type
// set last, scrolling as that type does.
TEST_P(E2eDynamic, KeysetSizeAndCursorTypeInEitherOrder)
{
    const std::string t = Rows(20);
    ASSERT_FALSE(t.empty());
    const auto set = [&](SQLINTEGER attribute, SQLULEN value) {
        const SQLRETURN rc = SQLSetStmtAttr(stmt_, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
    };
    const struct {
        SQLULEN before;  // the cursor type of the statement's earlier execute
        const char *beforeSql;
        bool sizeFirst;
        SQLULEN type;
        SQLULEN keysetSize;
    } cases[] = {
        {SQL_CURSOR_KEYSET_DRIVEN, "", true, SQL_CURSOR_DYNAMIC, 5},
        {SQL_CURSOR_KEYSET_DRIVEN, "", false, SQL_CURSOR_DYNAMIC, 5},
        {SQL_CURSOR_KEYSET_DRIVEN, "", true, SQL_CURSOR_STATIC, 5},
        {SQL_CURSOR_DYNAMIC, "", true, SQL_CURSOR_KEYSET_DRIVEN, 5},
        {SQL_CURSOR_DYNAMIC, "", false, SQL_CURSOR_KEYSET_DRIVEN, 0},
        {SQL_CURSOR_STATIC, "", true, SQL_CURSOR_KEYSET_DRIVEN, 5},
        {SQL_CURSOR_STATIC, "", false, SQL_CURSOR_DYNAMIC, 0},
        {SQL_CURSOR_KEYSET_DRIVEN, "DISTINCT", true, SQL_CURSOR_DYNAMIC, 5},
        {SQL_CURSOR_KEYSET_DRIVEN, "DISTINCT", false, SQL_CURSOR_DYNAMIC, 0},
        {SQL_CURSOR_DYNAMIC, "DISTINCT", true, SQL_CURSOR_KEYSET_DRIVEN, 5},
        {SQL_CURSOR_KEYSET_DRIVEN, "DISTINCT", false, SQL_CURSOR_STATIC, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "before " << c.before << " " << c.beforeSql
                                          << (c.sizeFirst ? " size first" : " type first")
                                          << " type " << c.type << " keyset size " << c.keysetSize);
        set(SQL_ATTR_KEYSET_SIZE, 5);
        ASSERT_NO_FATAL_FAILURE(Open(c.before, std::string("SELECT ") + c.beforeSql + " k, v FROM " + t + " ORDER BY k", 5));
        ASSERT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(1, 5));
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        if (c.sizeFirst)
            set(SQL_ATTR_KEYSET_SIZE, c.keysetSize);
        set(SQL_ATTR_CURSOR_TYPE, c.type);
        if (!c.sizeFirst)
            set(SQL_ATTR_KEYSET_SIZE, c.keysetSize);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, v FROM " + t + " ORDER BY k"))) << StmtDiag();
        EXPECT_EQ(CursorType(), c.type);
        EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 6), Range(6, 5));
        EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 5));
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    }
}

// Every kind of ORDER BY item on every cursor type, each ascending and
// descending: the rows come in the order the server gives the statement
// (ties by the row key), forwards to the end and backwards to the start.
// The values are of the types whose boundary values a seek must send back
// exactly as the server wrote them (time zones, fractions of a second,
// numeric beyond ten decimals, long text, text beyond ASCII), with NULLs,
// which sort high; and the names an ORDER BY can give beside a table
// column's: an output column's alias (also one that hides a table column of
// the same name) and an expression.
TEST_P(E2eDynamic, OrderByEveryTypeOnEveryCursor)
{
    SQLUSMALLINT collation = 99;
    ASSERT_EQ(SQLGetInfo(conn_.dbc, SQL_NULL_COLLATION, &collation, sizeof collation, nullptr), SQL_SUCCESS);
    EXPECT_EQ(collation, SQL_NC_HIGH);

    const std::string t = NewTable("k integer not null primary key, ts timestamptz, tz timetz, tm time(3), "
                                   "n numeric, txt text, vc varchar, v20 varchar(20), f float8, d date, "
                                   "b boolean, o integer not null");
    ASSERT_FALSE(t.empty());
    // Each column's values are distinct but in an order of their own.
    Must("INSERT INTO " + t + " SELECT g, timestamptz '2024-05-01 12:00+00' + (g * 5 % 14) * interval '1 hour' "
         "+ g * interval '1 microsecond', timetz '10:00+02' + (g * 3 % 14) * interval '1 minute', "
         "time '10:00:00' + (g * 5 % 14) * interval '0.001 second', 1.5 + (g * 3 % 14) * 0.000000000001, "
         "NULL, NULL, NULL, (g * 5 % 14) * 0.1 + 0.000000000000001, date '2024-01-01' + g * 3 % 14, "
         "g % 3 = 0, 100 - g * 3 % 14 FROM generate_series(1, 14) g");
    const char *words[] = {"Z\xc3\xbcrich", "\xc3\x86r\xc3\xb8", "\xc3\x89vian", "\xc3\x98slo",
                           "\xc3\x96lten", "Bern", "zz", "Aarau", "\xc3\x88tretat", "Zug",
                           "\xc5\xa0kofja", "\xc5\x92uvre", "\xc5\xbdilina", "abc"};
    for (int k = 1; k <= 14; ++k) {
        const std::string w = words[k - 1];
        Must("UPDATE " + t + " SET txt = '" + w + " " + std::string(2000, 'x') + "', vc = '" + w +
             "', v20 = '" + words[14 - k] + "' WHERE k = " + std::to_string(k));
    }
    for (const char *column : {"ts", "tz", "tm", "n", "txt", "vc", "v20", "f", "d", "b"})
        Must("UPDATE " + t + " SET " + column + " = NULL WHERE k IN (" +
             std::to_string(std::string(column).size() % 7 + 2) + ", 11)");

    struct Ordering {
        std::string select;  // k first
        std::string item;
    };
    std::vector<Ordering> orderings;
    for (const char *column : {"ts", "tz", "tm", "n", "txt", "vc", "v20", "f", "d", "b"})
        orderings.push_back({std::string("k, ") + column, column});
    orderings.push_back({"k AS o, o AS k2", "o"});         // the alias, not the table column o
    orderings.push_back({"k, o AS oo", "oo"});             // an alias that names no table column
    orderings.push_back({"k, k * 7 - o * 2 AS e", "e"});  // an expression's alias
    orderings.push_back({"k, o", "o-k"});                  // an expression the scanner reads as one word

    const struct {
        SQLULEN type;
        SQLULEN keysetSize;
    } cursors[] = {{SQL_CURSOR_STATIC, 0}, {SQL_CURSOR_KEYSET_DRIVEN, 0}, {SQL_CURSOR_DYNAMIC, 0},
                   {SQL_CURSOR_KEYSET_DRIVEN, 5}};
    SQLHSTMT reference = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &reference), SQL_SUCCESS);
    for (const Ordering &ordering : orderings) {
        for (const char *direction : {"", " DESC"}) {
            const std::string sql =
                "SELECT " + ordering.select + " FROM " + t + " ORDER BY " + ordering.item + direction;
            // The server's own order, by a forward-only read: ties by the
            // key, which the cursors that find rows by their keys add, or
            // as the server leaves them, which a static cursor keeps.
            const auto serverOrder = [&](const std::string &statement) {
                std::vector<int> keys;
                EXPECT_TRUE(SQL_SUCCEEDED(Exec(reference, statement))) << statement << "\n" << StmtDiag(reference);
                while (SQL_SUCCEEDED(SQLFetch(reference))) {
                    SQLINTEGER k = 0;
                    SQLLEN ind = 0;
                    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(reference, 1, SQL_C_SLONG, &k, 0, &ind)));
                    keys.push_back(k);
                }
                SQLFreeStmt(reference, SQL_CLOSE);
                EXPECT_EQ(keys.size(), 14u) << statement;
                return keys;
            };
            const std::vector<int> byKey = serverOrder(sql + ", k");
            const std::vector<int> asServed = serverOrder(sql);
            for (const auto &c : cursors) {
                const std::vector<int> &expected = c.type == SQL_CURSOR_STATIC ? asServed : byKey;
                SCOPED_TRACE(::testing::Message() << sql << " type " << c.type << " keyset size " << c.keysetSize);
                ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(c.keysetSize), 0),
                          SQL_SUCCESS);
                ASSERT_NO_FATAL_FAILURE(OpenAs(c.type, sql, 2));
                std::vector<int> forwards;
                for (std::vector<int> rows = Fetch(SQL_FETCH_NEXT, 0); !rows.empty() && forwards.size() < 20;
                     rows = Fetch(SQL_FETCH_NEXT, 0))
                    forwards.insert(forwards.end(), rows.begin(), rows.end());
                EXPECT_EQ(forwards, expected);
                std::vector<int> backwards;
                for (std::vector<int> rows = Fetch(SQL_FETCH_PRIOR, 0); !rows.empty() && backwards.size() < 20;
                     rows = Fetch(SQL_FETCH_PRIOR, 0))
                    backwards.insert(backwards.begin(), rows.begin(), rows.end());
                EXPECT_EQ(backwards, expected);
                ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
            }
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, reference);
}

INSTANTIATE_TEST_SUITE_P(Drivers, E2eDynamic, ::testing::Bool(), e2e::DriverName);

}  // namespace
