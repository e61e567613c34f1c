// Keyset-driven cursors as applications scroll them, through both drivers:
// every orientation, rowset-size changes, bookmarks, row numbers and the row
// count; what another session's deletes, updates and reorderings look like;
// and a keyset long enough to live in the cache files.
#include "drivers/e2e_scroll.h"

#include <string>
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

INSTANTIATE_TEST_SUITE_P(Drivers, E2eKeyset, ::testing::Bool(), e2e::DriverName);

}  // namespace
