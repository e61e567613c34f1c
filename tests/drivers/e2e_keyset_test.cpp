// Keyset-driven cursors as applications scroll them, through both drivers:
// every orientation, rowset-size changes, bookmarks, row numbers and the row
// count; what another session's deletes, updates and reorderings look like;
// and a keyset long enough to live in the cache files.
//
// A keyset cursor is only granted where the prepare-time analysis finds the
// statement's keys; a build that serves the statement with another cursor
// skips these cases.
#include "drivers/e2e_fixture.h"

#include <string>
#include <vector>

namespace {

using e2e::E2eTest;

constexpr int kDeleted = 0;  // the key of a deleted row in Fetch's answer

class E2eKeyset : public E2eTest {
protected:
    static constexpr SQLULEN kMaxRowset = 8;

    // A table of n rows, k = 1 .. n, v = 'row k'.
    std::string Rows(int n)
    {
        const std::string t = NewTable("k integer not null primary key, v varchar(20), o integer");
        if (!t.empty())
            Must("INSERT INTO " + t + " SELECT g, 'row ' || g, g FROM generate_series(1, " + std::to_string(n) +
                 ") g");
        return t;
    }

    // Executes the statement on a keyset cursor with column 1 bound to keys_;
    // false when the statement got another cursor type.
    bool Open(const std::string &sql, SQLULEN rowset)
    {
        EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN),
                                 0),
                  SQL_SUCCESS)
            << StmtDiag();
        SetRowset(rowset);
        EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
        EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_SUCCESS);
        EXPECT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, keys_, 0, ind_), SQL_SUCCESS);
        const SQLRETURN rc = Exec(stmt_, sql);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
        SQLULEN type = 0;
        EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
        return SQL_SUCCEEDED(rc) && type == SQL_CURSOR_KEYSET_DRIVEN;
    }

    void SetRowset(SQLULEN rows)
    {
        EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0),
                  SQL_SUCCESS);
    }

    // The keys the fetch delivered ({} for no data); a deleted row, which
    // must be all NULL, gives kDeleted.
    std::vector<int> Fetch(SQLSMALLINT orientation, SQLLEN offset)
    {
        fetched_ = 99;
        const SQLRETURN rc = SQLFetchScroll(stmt_, orientation, offset);
        if (rc == SQL_NO_DATA)
            return {};
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
        std::vector<int> got;
        for (SQLULEN i = 0; i < fetched_ && i < kMaxRowset; ++i) {
            if (status_[i] == SQL_ROW_DELETED) {
                EXPECT_EQ(ind_[i], SQL_NULL_DATA) << "row " << i;
                got.push_back(kDeleted);
                continue;
            }
            EXPECT_EQ(status_[i], SQL_ROW_SUCCESS) << "row " << i;
            got.push_back(keys_[i]);
        }
        return got;
    }

    // Runs statements on a second connection.
    void Elsewhere(const std::vector<std::string> &statements)
    {
        e2e::Connection other(GetParam());
        ASSERT_EQ(other.Open(), SQL_SUCCESS);
        SQLHSTMT s = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &s), SQL_SUCCESS);
        for (const std::string &sql : statements)
            Must(sql, s);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
    }

    static std::vector<int> Range(int first, int count)
    {
        std::vector<int> v;
        for (int i = 0; i < count; ++i)
            v.push_back(first + i);
        return v;
    }

    SQLINTEGER keys_[kMaxRowset + 1] = {};
    SQLLEN ind_[kMaxRowset + 1] = {};
    SQLUSMALLINT status_[kMaxRowset + 1] = {};
    SQLULEN fetched_ = 0;
};

// The orientations in one sequence over 10 rows, each step from where the
// one before left the cursor; the rowset size changes on the way.
TEST_P(E2eKeyset, EveryOrientation)
{
    const std::string t = Rows(10);
    ASSERT_FALSE(t.empty());
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0),
              SQL_SUCCESS);
    if (!Open("SELECT k, v FROM " + t + " ORDER BY o DESC", 3))
        GTEST_SKIP() << "the statement did not get a keyset-driven cursor";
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
    if (!Open("SELECT k, v FROM " + t + " ORDER BY o", 6))
        GTEST_SKIP() << "the statement did not get a keyset-driven cursor";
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

// A keyset of 20,000 keys lives in the cache files and scrolls anywhere.
TEST_P(E2eKeyset, LongKeysetScrolls)
{
    const std::string t = Rows(20000);
    ASSERT_FALSE(t.empty());
    if (!Open("SELECT k FROM " + t + " ORDER BY k", 4))
        GTEST_SKIP() << "the statement did not get a keyset-driven cursor";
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
