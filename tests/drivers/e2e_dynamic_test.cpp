// Dynamic and mixed (keyset size > 0) cursors as applications scroll them,
// through both drivers: the rowsets of every orientation they offer, the
// orientations they refuse, another session's inserts and deletes seen by
// the next fetch, and a mixed cursor walking a result several windows long
// both ways.
//
// These cursors are only granted where the prepare-time analysis finds the
// statement's keys; a build that serves the statement with another cursor
// skips these cases.
#include "drivers/e2e_fixture.h"

#include <string>
#include <vector>

namespace {

using e2e::E2eTest;

class E2eDynamic : public E2eTest {
protected:
    static constexpr SQLULEN kMaxRowset = 10;

    // A table of the keys first, first + step, ... (n of them), v = 'row k'.
    std::string Rows(int n, int first = 1, int step = 1)
    {
        const std::string t = NewTable("k integer not null primary key, v varchar(20)");
        if (!t.empty())
            Must("INSERT INTO " + t + " SELECT " + std::to_string(first) + " + (g - 1) * " + std::to_string(step) +
                 ", 'row ' || g FROM generate_series(1, " + std::to_string(n) + ") g");
        return t;
    }

    // Executes the statement with the cursor type (and keyset size) asked,
    // column 1 bound to keys_; false when it got another cursor type.
    bool Open(const std::string &sql, SQLULEN type, SQLULEN rowset, SQLULEN keysetSize = 0)
    {
        EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0), SQL_SUCCESS)
            << StmtDiag();
        if (keysetSize)
            EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(keysetSize), 0),
                      SQL_SUCCESS)
                << StmtDiag();
        SetRowset(rowset);
        EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
        EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_SUCCESS);
        EXPECT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, keys_, 0, ind_), SQL_SUCCESS);
        const SQLRETURN rc = Exec(stmt_, sql);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
        SQLULEN granted = 0;
        EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &granted, 0, nullptr), SQL_SUCCESS);
        return SQL_SUCCEEDED(rc) && granted == type;
    }

    void SetRowset(SQLULEN rows)
    {
        EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0),
                  SQL_SUCCESS);
    }

    // The keys the fetch delivered; {} for no data.
    std::vector<int> Fetch(SQLSMALLINT orientation, SQLLEN offset = 0)
    {
        fetched_ = 99;
        const SQLRETURN rc = SQLFetchScroll(stmt_, orientation, offset);
        if (rc == SQL_NO_DATA)
            return {};
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
        std::vector<int> got;
        for (SQLULEN i = 0; i < fetched_ && i < kMaxRowset; ++i) {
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

    static std::vector<int> Range(int first, int last)
    {
        std::vector<int> v;
        for (int k = first; k <= last; ++k)
            v.push_back(k);
        return v;
    }

    SQLINTEGER keys_[kMaxRowset + 1] = {};
    SQLLEN ind_[kMaxRowset + 1] = {};
    SQLUSMALLINT status_[kMaxRowset + 1] = {};
    SQLULEN fetched_ = 0;
};

// The orientations in one sequence over 25 rows, each step from where the
// one before left the cursor.
TEST_P(E2eDynamic, DynamicOrientations)
{
    const std::string t = Rows(25);
    ASSERT_FALSE(t.empty());
    if (!Open("SELECT k, v FROM " + t + " ORDER BY k", SQL_CURSOR_DYNAMIC, 10))
        GTEST_SKIP() << "the statement did not get a dynamic cursor";
    const struct {
        SQLSMALLINT orientation;
        SQLLEN offset;
        std::vector<int> keys;
    } steps[] = {
        {SQL_FETCH_NEXT, 0, Range(1, 10)},
        {SQL_FETCH_NEXT, 0, Range(11, 20)},
        {SQL_FETCH_NEXT, 0, Range(21, 25)},
        {SQL_FETCH_NEXT, 0, {}},
        {SQL_FETCH_PRIOR, 0, Range(16, 25)},
        {SQL_FETCH_PRIOR, 0, Range(6, 15)},
        {SQL_FETCH_PRIOR, 0, Range(1, 10)},
        {SQL_FETCH_PRIOR, 0, {}},
        {SQL_FETCH_NEXT, 0, Range(1, 10)},
        {SQL_FETCH_RELATIVE, 7, Range(8, 17)},
        {SQL_FETCH_RELATIVE, -3, Range(5, 14)},
        {SQL_FETCH_RELATIVE, 0, Range(5, 14)},
        {SQL_FETCH_RELATIVE, 18, Range(23, 25)},
        {SQL_FETCH_RELATIVE, -2, Range(21, 25)},
        {SQL_FETCH_LAST, 0, Range(16, 25)},
        {SQL_FETCH_FIRST, 0, Range(1, 10)},
        // Back over the start by less than a rowset: the first rowset.
        {SQL_FETCH_RELATIVE, -1, Range(1, 10)},
        {SQL_FETCH_RELATIVE, -11, {}},
    };
    int n = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE("step " + std::to_string(++n));
        EXPECT_EQ(Fetch(s.orientation, s.offset), s.keys);
    }
    for (const SQLSMALLINT refused : {SQL_FETCH_ABSOLUTE, SQL_FETCH_BOOKMARK}) {
        EXPECT_EQ(SQLFetchScroll(stmt_, refused, 1), SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY106");
    }
}

// Rows another session inserts or deletes after the execute are seen by the
// next fetch.
TEST_P(E2eDynamic, OtherSessionsChangesAreSeen)
{
    const std::string t = Rows(10, 2, 2);  // 2, 4, ..., 20
    ASSERT_FALSE(t.empty());
    if (!Open("SELECT k, v FROM " + t + " ORDER BY k", SQL_CURSOR_DYNAMIC, 5))
        GTEST_SKIP() << "the statement did not get a dynamic cursor";
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT), (std::vector<int>{2, 4, 6, 8, 10}));
    Elsewhere({"INSERT INTO " + t + " VALUES (11, 'new')", "DELETE FROM " + t + " WHERE k = 12",
               "DELETE FROM " + t + " WHERE k = 4"});
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT), (std::vector<int>{11, 14, 16, 18, 20}));
    EXPECT_EQ(Fetch(SQL_FETCH_FIRST), (std::vector<int>{2, 6, 8, 10, 11}));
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
    if (!Open("SELECT k, g FROM " + t + " WHERE k > ? ORDER BY g", SQL_CURSOR_DYNAMIC, 5))
        GTEST_SKIP() << "the statement did not get a dynamic cursor";
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT), Range(3, 7));
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT), Range(8, 12));
    EXPECT_EQ(Fetch(SQL_FETCH_RELATIVE, 0), Range(8, 12));
    EXPECT_EQ(Fetch(SQL_FETCH_RELATIVE, -1), Range(7, 11));
    EXPECT_EQ(Fetch(SQL_FETCH_PRIOR), Range(3, 7));  // over the start: the first rowset
    EXPECT_EQ(Fetch(SQL_FETCH_LAST), Range(17, 21));
    EXPECT_EQ(Fetch(SQL_FETCH_PRIOR), Range(12, 16));
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT), Range(17, 21));
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT), (std::vector<int>{}));
}

// A mixed cursor over several windows of keys: every row once, in order,
// forwards and backwards, and a new keyset size on the way.
TEST_P(E2eDynamic, MixedCursorScrollsEveryRowBothWays)
{
    const std::string t = Rows(250);
    ASSERT_FALSE(t.empty());
    if (!Open("SELECT k, v FROM " + t + " ORDER BY k", SQL_CURSOR_KEYSET_DRIVEN, 10, 100))
        GTEST_SKIP() << "the statement did not get a mixed cursor";
    std::vector<int> seen;
    for (std::vector<int> rows = Fetch(SQL_FETCH_NEXT); !rows.empty(); rows = Fetch(SQL_FETCH_NEXT))
        seen.insert(seen.end(), rows.begin(), rows.end());
    EXPECT_EQ(seen, Range(1, 250));

    std::vector<int> back;
    for (std::vector<int> rows = Fetch(SQL_FETCH_PRIOR); !rows.empty(); rows = Fetch(SQL_FETCH_PRIOR))
        back.insert(back.begin(), rows.begin(), rows.end());
    EXPECT_EQ(back, Range(1, 250));

    EXPECT_EQ(Fetch(SQL_FETCH_FIRST), Range(1, 10));
    EXPECT_EQ(Fetch(SQL_FETCH_RELATIVE, 95), Range(96, 105));
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(20), 0), SQL_SUCCESS)
        << StmtDiag();
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT), Range(106, 115));
    EXPECT_EQ(Fetch(SQL_FETCH_PRIOR), Range(96, 105));
    EXPECT_EQ(Fetch(SQL_FETCH_LAST), Range(241, 250));
    EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 1), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY106");
}

INSTANTIATE_TEST_SUITE_P(Drivers, E2eDynamic, ::testing::Bool(), e2e::DriverName);

}  // namespace
