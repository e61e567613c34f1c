// Scrolling cursors as applications do, shared by the cursor suites: a
// table of numbered rows, a cursor with its first column bound over rowsets
// of up to kMaxRowset rows, and the keys each scrolling fetch delivers.
#pragma once

#include "drivers/e2e_fixture.h"

#include <string>
#include <vector>

namespace e2e {

class ScrollTest : public E2eTest {
protected:
    static constexpr SQLULEN kMaxRowset = 10;
    static constexpr int kDeleted = 0;  // a deleted row in Fetch's answer

    // A table of n rows, k = 1 .. n, v = 'row k', o = k.
    std::string Rows(int n)
    {
        const std::string t = NewTable("k integer not null primary key, v varchar(20), o integer");
        if (!t.empty())
            Must("INSERT INTO " + t + " SELECT g, 'row ' || g, g FROM generate_series(1, " + std::to_string(n) +
                 ") g");
        return t;
    }

    // Asks for a cursor of the type and binds k into keys_.
    void Bind(SQLULEN type, SQLULEN rowset)
    {
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0), SQL_SUCCESS)
            << StmtDiag();
        SetRowset(rowset);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, keys_, 0, ind_), SQL_SUCCESS);
    }

    // Opens a cursor of the type over the statement with k bound into keys_.
    void Open(SQLULEN type, const std::string &sql, SQLULEN rowset)
    {
        Bind(type, rowset);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, sql))) << StmtDiag();
    }

    // The cursor type the statement got.
    SQLULEN CursorType()
    {
        SQLULEN type = 99;
        EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
        return type;
    }

    void SetRowset(SQLULEN rows)
    {
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0),
                  SQL_SUCCESS);
    }

    // The keys the last fetch delivered ({} for no data); kDeleted for a
    // deleted row, every other row must have been fetched.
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
        Connection other(GetParam());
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

}  // namespace e2e
