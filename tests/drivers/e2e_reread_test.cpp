// Rows a scrollable cursor changed itself, read again, and what a fetch
// fills: through both drivers.
// - A select list of base columns, text and numeric expressions and
//   literals, on a static (and a keyset-driven) cursor with values
//   concurrency: the cursor changes a row (SQLSetPos UPDATE,
//   SQLBulkOperations UPDATE_BY_BOOKMARK, UPDATE ... WHERE CURRENT OF) and
//   reads it again (SQLSetPos REFRESH, a scrolling fetch, FETCH_BY_BOOKMARK):
//   the row comes back with the values it was given.
// - SQL_ATTR_RETRIEVE_DATA off: the fetch leaves the bound buffers as they
//   were, and SQLGetData still reads every column of the row positioned on.
#include "drivers/e2e_fixture.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum Change { kSetPosUpdate, kUpdateByBookmark, kWhereCurrentOf };
enum Read { kRefresh, kScroll, kFetchByBookmark };

struct Kind {
    const char *expr;  // the fourth item of the select list
    const char *before;  // its value in row 1 before the change
    const char *after;   // computed from the changed row's values
    bool base;           // a base column: it reads the value given
};

// A statement handle freed when the scope ends.
struct Freed {
    SQLHSTMT s;
    ~Freed() { SQLFreeHandle(SQL_HANDLE_STMT, s); }
};

class E2eReread : public e2e::E2eTest {
protected:
    SQLRETURN Attr(SQLHSTMT s, SQLINTEGER a, SQLULEN v)
    {
        return SQLSetStmtAttr(s, a, reinterpret_cast<SQLPOINTER>(v), 0);
    }
    // Four rows: (1, 'a', 10) ... (4, 'd', 40).
    std::string Rows()
    {
        const std::string t = NewTable("id integer NOT NULL PRIMARY KEY, v varchar(10), n integer");
        Must("INSERT INTO " + t + " VALUES (1, 'a', 10), (2, 'b', 20), (3, 'c', 30), (4, 'd', 40)");
        return t;
    }

    // Row 1 of a cursor of the type changed by the cursor and read again.
    void OneChange(SQLULEN type, const Kind &kind, int change, int read)
    {
        const std::string what = std::string("cursor type ") + std::to_string(type) + ", item " +
                                 kind.expr + ", change " + std::to_string(change) + ", read " +
                                 std::to_string(read);
        SCOPED_TRACE(what);
        const std::string t = Rows();
        SQLHSTMT s = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &s), SQL_SUCCESS);
        const Freed freed{s};
        ASSERT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE, type), SQL_SUCCESS);
        ASSERT_EQ(Attr(s, SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES), SQL_SUCCESS);
        ASSERT_EQ(Attr(s, SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE), SQL_SUCCESS);
        const std::string sql =
            "SELECT id, v, n, " + std::string(kind.expr) + " AS e FROM " + t + " ORDER BY id";
        const SQLRETURN rc = Exec(s, sql);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag(s);
        unsigned char mark[64] = {};
        SQLLEN markLen = 0, idInd = 0, vInd = 0, nInd = 0, eInd = 0;
        SQLINTEGER id = 0, n = 0;
        char v[16] = {}, e[16] = {};
        ASSERT_EQ(SQLBindCol(s, 0, SQL_C_VARBOOKMARK, mark, sizeof mark, &markLen), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, &id, 0, &idInd), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, v, sizeof v, &vInd), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(s, 3, SQL_C_SLONG, &n, 0, &nInd), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(s, 4, SQL_C_CHAR, e, sizeof e, &eInd), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(s, SQL_FETCH_FIRST, 0))) << StmtDiag(s);
        ASSERT_EQ(id, 1);
        EXPECT_STREQ(e, kind.before);

        // The cursor's own change of row 1: v = 'z', n = 99.
        if (change == kWhereCurrentOf) {
            SQLCHAR name[64] = {};
            SQLSMALLINT len = 0;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLGetCursorNameA(s, name, sizeof name, &len)));
            SQLHSTMT p = nullptr;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &p), SQL_SUCCESS);
            const SQLRETURN prc =
                Exec(p, "UPDATE " + t + " SET v = 'z', n = 99 WHERE CURRENT OF " +
                            std::string(reinterpret_cast<char *>(name)));
            EXPECT_TRUE(SQL_SUCCEEDED(prc)) << StmtDiag(p);
            SQLFreeHandle(SQL_HANDLE_STMT, p);
        } else {
            std::strcpy(v, "z");
            vInd = SQL_NTS;
            n = 99;
            nInd = 0;
            idInd = SQL_COLUMN_IGNORE;
            eInd = SQL_COLUMN_IGNORE;
            const SQLRETURN crc = change == kSetPosUpdate ? SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE)
                                                          : SQLBulkOperations(s, SQL_UPDATE_BY_BOOKMARK);
            ASSERT_TRUE(SQL_SUCCEEDED(crc)) << StmtDiag(s);
        }
        EXPECT_EQ(Count(conn_.dbc, t, "id = 1 AND v = 'z' AND n = 99"), 1);

        // Row 1 read again.
        std::strcpy(v, "?");
        std::strcpy(e, "?");
        id = n = -1;
        SQLRETURN rrc = SQL_ERROR;
        if (read == kRefresh && change == kUpdateByBookmark) {
            // SQLBulkOperations leaves no position to refresh (HY109) until
            // a fetch sets one.
            EXPECT_EQ(SQLSetPos(s, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, s), "HY109");
            rrc = SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 1);
        } else if (read == kRefresh) {
            rrc = SQLSetPos(s, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE);
        } else if (read == kScroll) {
            ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 2))) << StmtDiag(s);
            ASSERT_EQ(id, 2);
            std::strcpy(v, "?");
            std::strcpy(e, "?");
            id = n = -1;
            rrc = SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 1);
        } else {
            rrc = SQLBulkOperations(s, SQL_FETCH_BY_BOOKMARK);
        }
        ASSERT_TRUE(SQL_SUCCEEDED(rrc)) << StmtDiag(s);
        EXPECT_EQ(id, 1);
        EXPECT_STREQ(v, "z");
        EXPECT_EQ(n, 99);
        // The expression as the cursor first read it or computed again:
        // either is the row's, never an error.
        EXPECT_TRUE(std::string(e) == kind.after || (!kind.base && std::string(e) == kind.before)) << e;
        // The rest of the cursor reads on.
        EXPECT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 3))) << StmtDiag(s);
        EXPECT_EQ(id, 3);
    }
};

TEST_P(E2eReread, ChangedRowsReadAgainWhateverTheSelectList)
{
    const Kind kinds[] = {
        {"v", "a", "z", true},           {"upper(v)", "A", "Z", false}, {"v || 'x'", "ax", "zx", false},
        {"n * 2", "20", "198", false},    {"'k'", "k", "k", false},
    };
    const SQLULEN cursors[] = {SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN};
    for (SQLULEN type : cursors)
        for (const Kind &kind : kinds)
            for (int change = kSetPosUpdate; change <= kWhereCurrentOf; ++change)
                for (int read = kRefresh; read <= kFetchByBookmark; ++read) {
                    OneChange(type, kind, change, read);
                }
}

// SQL_ATTR_RETRIEVE_DATA on or off, on each cursor type, a column bound or
// not: SQLGetData reads both columns of the row positioned on, and the
// fetch fills the bound one only when retrieving data.
TEST_P(E2eReread, GetDataReadsEveryColumnWhateverRetrieveData)
{
    const std::string t = Rows();
    const SQLULEN cursors[] = {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN,
                               SQL_CURSOR_DYNAMIC};
    for (SQLULEN type : cursors)
        for (bool retrieve : {true, false})
            for (int bound : {0, 1, 2}) {  // no column bound, column 1, column 2
                SCOPED_TRACE("cursor type " + std::to_string(type) + (retrieve ? ", SQL_RD_ON" : ", SQL_RD_OFF") +
                             ", bound column " + std::to_string(bound));
                SQLHSTMT s = nullptr;
                ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &s), SQL_SUCCESS);
                ASSERT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE, type), SQL_SUCCESS);
                const bool forward = type == SQL_CURSOR_FORWARD_ONLY;
                const SQLULEN rowset = forward ? 1 : 2;
                ASSERT_EQ(Attr(s, SQL_ATTR_ROW_ARRAY_SIZE, rowset), SQL_SUCCESS);
                ASSERT_EQ(Attr(s, SQL_ATTR_RETRIEVE_DATA, retrieve ? SQL_RD_ON : SQL_RD_OFF), SQL_SUCCESS);
                ASSERT_TRUE(SQL_SUCCEEDED(Exec(s, "SELECT id, v FROM " + t + " ORDER BY id"))) << StmtDiag(s);
                SQLINTEGER ids[2] = {-7, -7};
                char vs[2][8] = {"?", "?"};
                SQLLEN ind[2] = {-7, -7};
                if (bound == 1)
                    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, ids, 0, ind), SQL_SUCCESS);
                if (bound == 2)
                    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, vs, sizeof vs[0], ind), SQL_SUCCESS);
                // The first rowset, then (scrollable) the second one, its second row.
                ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(s, SQL_FETCH_NEXT, 0))) << StmtDiag(s);
                long want = 1;
                if (!forward) {
                    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(s, SQL_FETCH_NEXT, 0))) << StmtDiag(s);
                    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetPos(s, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE))) << StmtDiag(s);
                    want = 4;
                }
                if (bound == 1)
                    EXPECT_EQ(ids[want == 1 ? 0 : 1], retrieve ? want : -7);
                if (bound == 2)
                    EXPECT_STREQ(vs[want == 1 ? 0 : 1], retrieve ? (want == 1 ? "a" : "d") : "?");
                SQLINTEGER id = 0;
                SQLLEN len = 0;
                SQLRETURN rc = SQLGetData(s, 1, SQL_C_SLONG, &id, 0, &len);
                EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag(s);
                EXPECT_EQ(id, want);
                char v[8] = {};
                rc = SQLGetData(s, 2, SQL_C_CHAR, v, sizeof v, &len);
                EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag(s);
                EXPECT_STREQ(v, want == 1 ? "a" : "d");
                SQLFreeHandle(SQL_HANDLE_STMT, s);
            }
}

INSTANTIATE_TEST_SUITE_P(Drivers, E2eReread, ::testing::Bool(), e2e::DriverName);

}  // namespace
