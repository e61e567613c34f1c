// Statements and calls whose shape the cursor library must read right,
// through both drivers: the cursor each gets (granted, or static with
// 01S02), the rows it scrolls, the cursor's own reads and changes of them
// afterwards, and what it answers to reads and changes it cannot make.
#include "drivers/e2e_fixture.h"

#include <string>
#include <vector>

namespace {

using e2e::E2eTest;

constexpr SQLULEN kKeyset = SQL_CURSOR_KEYSET_DRIVEN;
constexpr SQLULEN kDynamic = SQL_CURSOR_DYNAMIC;
constexpr SQLULEN kStatic = SQL_CURSOR_STATIC;
constexpr SQLULEN kForward = SQL_CURSOR_FORWARD_ONLY;

using Rows = std::vector<std::vector<std::string>>;

class E2eShapes : public E2eTest {
protected:
    // A table keyed by k: (1,'c'), (2,'a'), (3,'b'), (4,'d'); the cursors
    // name its rows by the row identifier tid, or (`bare`, a table made
    // without it) by k.
    std::string Keyed(bool bare)
    {
        if (bare)
            Must("SET ii_compat.adding_row_ids = 'on'");
        const std::string t = NewTable("k integer not null primary key, v varchar(10)");
        if (bare)
            Must("RESET ii_compat.adding_row_ids");
        Must("INSERT INTO " + t + " VALUES (1, 'c'), (2, 'a'), (3, 'b'), (4, 'd')");
        return t;
    }

    // $T is the bare table, $R the one with row identifiers.
    std::string Expand(std::string sql) const
    {
        return e2e::ExpandMarks(std::move(sql), {{"$T", bare_}, {"$R", rowIds_}});
    }

    // A new statement with the cursor options set.
    SQLHSTMT Cursor(SQLULEN type, SQLULEN concurrency) { return e2e::CursorStatement(conn_.dbc, type, concurrency); }

    static SQLULEN Attr(SQLHSTMT s, SQLINTEGER attribute)
    {
        SQLULEN value = 99;
        EXPECT_EQ(SQLGetStmtAttr(s, attribute, &value, 0, nullptr), SQL_SUCCESS);
        return value;
    }

    // The current row's columns as text.
    std::vector<std::string> Row(SQLHSTMT s)
    {
        SQLSMALLINT columns = 0;
        EXPECT_EQ(SQLNumResultCols(s, &columns), SQL_SUCCESS);
        std::vector<std::string> row;
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            const Cell cell = GetText(s, c);
            EXPECT_TRUE(SQL_SUCCEEDED(cell.rc)) << StmtDiag(s);
            row.push_back(cell.indicator == SQL_NULL_DATA ? "NULL" : cell.text);
        }
        return row;
    }

    // Every row, fetched forward one at a time from the first.
    Rows Scroll(SQLHSTMT s)
    {
        Rows rows;
        for (SQLRETURN rc = SQLFetchScroll(s, SQL_FETCH_FIRST, 0); rc != SQL_NO_DATA && rows.size() < 20;
             rc = SQLFetchScroll(s, SQL_FETCH_NEXT, 0)) {
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag(s);
            if (!SQL_SUCCEEDED(rc))
                break;
            rows.push_back(Row(s));
        }
        return rows;
    }

    // The rows of a forward-only cursor over the statement.
    Rows Forward(const std::string &sql)
    {
        SQLHSTMT s = Cursor(kForward, SQL_CONCUR_READ_ONLY);
        EXPECT_TRUE(SQL_SUCCEEDED(Exec(s, sql))) << sql << "\n" << StmtDiag(s);
        Rows rows;
        for (SQLRETURN rc = SQLFetch(s); SQL_SUCCEEDED(rc); rc = SQLFetch(s))
            rows.push_back(Row(s));
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        return rows;
    }

    std::string bare_, rowIds_;

    // The session still answers, and nothing says it was lost.
    void ExpectAlive()
    {
        SQLUINTEGER dead = 99;
        EXPECT_EQ(SQLGetConnectAttr(conn_.dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(dead, static_cast<SQLUINTEGER>(SQL_CD_FALSE));
        SQLHSTMT s = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &s), SQL_SUCCESS);
        EXPECT_TRUE(SQL_SUCCEEDED(Exec(s, "SELECT 1"))) << StmtDiag(s);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
    }
};

// An output column named as the table's key column is not that key: the
// statements the library would make of the application's would name the
// output column where they mean the key.  The cursor is static and
// read-only (01S02), its rows those the statement gives forward-only, and
// the session goes on, in autocommit mode and in a transaction.
TEST_P(E2eShapes, AnAliasNamedAsTheKeyColumnGetsAStaticCursor)
{
    bare_ = Keyed(true);
    rowIds_ = Keyed(false);
    const char *shapes[] = {
        "SELECT v AS k FROM $T",
        "SELECT upper(v) AS k FROM $T",
        "SELECT k, v AS k FROM $T ORDER BY 1",
        "SELECT v AS k, k AS v FROM $T ORDER BY 2 DESC",
        "SELECT v AS k, k AS v FROM $T ORDER BY k",
        "SELECT v AS \"k\" FROM $T WHERE k < 4 ORDER BY 1",
        "SELECT v AS tid FROM $R",
        "SELECT k, v AS tid FROM $R ORDER BY 2",
    };
    for (const bool autocommit : {true, false}) {
        ASSERT_EQ(conn_.SetAutocommit(autocommit), SQL_SUCCESS);
        for (const char *shape : shapes) {
            const std::string sql = Expand(shape);
            const Rows expected = Forward(sql);
            ASSERT_EQ(expected.size(), std::string(shape).find("k < 4") == std::string::npos ? 4u : 3u) << sql;
            for (const SQLULEN type : {kKeyset, kDynamic, kStatic}) {
                SCOPED_TRACE(sql + " type " + std::to_string(type) + (autocommit ? " autocommit" : " transaction"));
                SQLHSTMT s = Cursor(type, SQL_CONCUR_VALUES);
                ASSERT_EQ(Exec(s, sql), SQL_SUCCESS_WITH_INFO) << StmtDiag(s);
                EXPECT_EQ(State(SQL_HANDLE_STMT, s), "01S02");
                EXPECT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE), kStatic);
                EXPECT_EQ(Attr(s, SQL_ATTR_CONCURRENCY), static_cast<SQLULEN>(SQL_CONCUR_READ_ONLY));
                EXPECT_EQ(Scroll(s), expected);
                ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << StmtDiag(s);
                EXPECT_EQ(Row(s), expected.back());
                SQLFreeHandle(SQL_HANDLE_STMT, s);
                ExpectAlive();
            }
        }
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS);
    }
    ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
}

// An updatable static cursor whose select list computes text (a function,
// a concatenation, a literal) reads the rows it changed itself again as it
// reads the others: after a change by SQLSetPos or by a positioned UPDATE,
// a refresh, a scroll back to the row and an absolute fetch show the row
// as it now is, its computed column with it.
TEST_P(E2eShapes, AStaticCursorReadsTheRowsItChangedWithComputedText)
{
    bare_ = Keyed(false);
    struct Case {
        const char *expression;
        const char *before;  // of row 1 ('c')
        const char *after;   // once v is 'nv'
    };
    const Case cases[] = {{"upper(v)", "C", "NV"}, {"v || 'x'", "cx", "nvx"}, {"'k'", "k", "k"}};
    constexpr SQLULEN kRows = 2;
    for (const Case &c : cases) {
        for (const bool positioned : {false, true}) {
            SCOPED_TRACE(std::string(c.expression) + (positioned ? " positioned UPDATE" : " SQLSetPos"));
            Must("UPDATE " + bare_ + " SET v = 'c' WHERE k = 1");
            SQLHSTMT s = Cursor(kStatic, SQL_CONCUR_VALUES);
            ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRows), 0),
                      SQL_SUCCESS);
            SQLUSMALLINT statuses[kRows] = {};
            ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
            SQLINTEGER keys[kRows] = {};
            SQLLEN keyInd[kRows] = {}, vInd[kRows] = {}, eInd[kRows] = {};
            constexpr SQLLEN kWidth = 64;
            std::vector<char> v(kRows * kWidth), e(kRows * kWidth);
            ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, keys, 0, keyInd), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(s, 2, TextCType(), v.data(), kWidth, vInd), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(s, 3, TextCType(), e.data(), kWidth, eInd), SQL_SUCCESS);
            if (positioned)
                ASSERT_EQ(W() ? SQLSetCursorNameW(s, reinterpret_cast<SQLWCHAR *>(e2e::Utf16("shapes_cur").data()),
                                                  SQL_NTS)
                              : SQLSetCursorNameA(s, reinterpret_cast<SQLCHAR *>(const_cast<char *>("shapes_cur")),
                                                  SQL_NTS),
                          SQL_SUCCESS);
            const std::string sql =
                "SELECT k, v, " + std::string(c.expression) + " AS u FROM " + bare_ + " ORDER BY k";
            ASSERT_EQ(Exec(s, sql), SQL_SUCCESS) << StmtDiag(s);
            ASSERT_EQ(Attr(s, SQL_ATTR_CONCURRENCY), static_cast<SQLULEN>(SQL_CONCUR_VALUES));
            const auto text = [&](const std::vector<char> &column, const SQLLEN *ind, SQLULEN row) {
                return ind[row] == SQL_NULL_DATA ? std::string("NULL")
                                                 : FromText(column.data() + row * kWidth, static_cast<size_t>(ind[row]));
            };
            ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << StmtDiag(s);
            EXPECT_EQ(text(e, eInd, 0), c.before);
            if (positioned) {
                ASSERT_EQ(SQLSetPos(s, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag(s);
                SQLHSTMT u = nullptr;
                ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &u), SQL_SUCCESS);
                EXPECT_EQ(Exec(u, "UPDATE " + bare_ + " SET v = 'nv' WHERE CURRENT OF shapes_cur"), SQL_SUCCESS)
                    << StmtDiag(u);
                SQLFreeHandle(SQL_HANDLE_STMT, u);
            } else {
                const e2e::TextValue nv = Text("nv");
                std::memcpy(v.data(), nv.bytes.data(), nv.bytes.size());
                vInd[0] = nv.length;
                keyInd[0] = SQL_COLUMN_IGNORE;
                eInd[0] = SQL_COLUMN_IGNORE;
                ASSERT_EQ(SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag(s);
            }
            ASSERT_EQ(SQLSetPos(s, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag(s);
            EXPECT_EQ(keys[0], 1);
            EXPECT_EQ(text(v, vInd, 0), "nv");
            EXPECT_EQ(text(e, eInd, 0), c.after);
            ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << StmtDiag(s);
            EXPECT_EQ(keys[0], 3);
            ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << StmtDiag(s);
            EXPECT_EQ(keys[0], 1);
            EXPECT_EQ(statuses[0], SQL_ROW_UPDATED);
            EXPECT_EQ(text(v, vInd, 0), "nv");
            EXPECT_EQ(text(e, eInd, 0), c.after);
            EXPECT_EQ(text(e, eInd, 1), c.expression == std::string("'k'") ? "k" : c.expression == std::string("upper(v)") ? "A" : "ax");
            ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 1), SQL_SUCCESS) << StmtDiag(s);
            EXPECT_EQ(text(v, vInd, 0), "nv");
            // The cursor changes the row again from what it shows of it.
            ASSERT_EQ(SQLSetPos(s, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag(s);
            SQLFreeHandle(SQL_HANDLE_STMT, s);
            EXPECT_EQ(Count(conn_.dbc, bare_, "k = 1"), 0);
            Must("INSERT INTO " + bare_ + " VALUES (1, 'c')");
        }
    }
}

// SQL_RD_OFF keeps a fetch from filling the bound buffers; SQLGetData still
// reads the row the cursor is positioned on, bound column or not.
TEST_P(E2eShapes, GetDataReadsTheRowsOfARowsetFetchedWithoutData)
{
    bare_ = Keyed(false);
    for (const SQLULEN type : {kKeyset, kStatic, kDynamic}) {
        SCOPED_TRACE("type " + std::to_string(type));
        SQLHSTMT s = Cursor(type, SQL_CONCUR_READ_ONLY);
        ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
        SQLINTEGER keys[2] = {-7, -7};
        SQLLEN ind[2] = {};
        ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, keys, 0, ind), SQL_SUCCESS);
        ASSERT_EQ(Exec(s, "SELECT k, v FROM " + bare_ + " ORDER BY k"), SQL_SUCCESS) << StmtDiag(s);
        ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_RETRIEVE_DATA, reinterpret_cast<SQLPOINTER>(SQL_RD_OFF), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS) << StmtDiag(s);
        EXPECT_EQ(keys[0], -7);
        EXPECT_EQ(keys[1], -7);
        for (const SQLSETPOSIROW row : {2, 1}) {
            ASSERT_EQ(SQLSetPos(s, row, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag(s);
            SQLINTEGER k = 0;
            SQLLEN kInd = 0;
            ASSERT_EQ(SQLGetData(s, 1, SQL_C_SLONG, &k, 0, &kInd), SQL_SUCCESS) << StmtDiag(s);
            EXPECT_EQ(k, row == 2 ? 3 : 2);
            const Cell v = GetText(s, 2);
            ASSERT_EQ(v.rc, SQL_SUCCESS) << StmtDiag(s);
            EXPECT_EQ(v.text, row == 2 ? "b" : "a");
        }
        EXPECT_EQ(keys[0], -7);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
    }
}

// SQLSetPos(SQL_UPDATE) whose columns are each unbound, ignored or
// read-only (an expression) updates nothing: 21S02, and the row stays.
TEST_P(E2eShapes, AnUpdateOfReadOnlyColumnsOnlyIsRefusedWith21S02)
{
    bare_ = Keyed(false);
    struct Case {
        const char *sql;
        bool keyIgnored;  // column 1 is SQL_COLUMN_IGNORE, else unbound
    };
    const Case cases[] = {
        {"SELECT k, upper(v) AS v FROM $T ORDER BY k", true},
        {"SELECT k, upper(v) AS v FROM $T ORDER BY k", false},
        {"SELECT k, v || 'x', 'y' FROM $T ORDER BY k", true},
    };
    for (const Case &c : cases) {
        for (const SQLULEN type : {kKeyset, kStatic}) {
            const std::string sql = Expand(c.sql);
            SCOPED_TRACE(sql + " type " + std::to_string(type));
            SQLHSTMT s = Cursor(type, SQL_CONCUR_VALUES);
            SQLINTEGER k = 0;
            SQLLEN kInd = 0;
            std::vector<char> e(64);
            SQLLEN eInd = 0;
            if (c.keyIgnored)
                ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, &k, 0, &kInd), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(s, 2, TextCType(), e.data(), 64, &eInd), SQL_SUCCESS);
            ASSERT_EQ(Exec(s, sql), SQL_SUCCESS) << StmtDiag(s);
            ASSERT_EQ(Attr(s, SQL_ATTR_CONCURRENCY), static_cast<SQLULEN>(SQL_CONCUR_VALUES));
            ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << StmtDiag(s);
            kInd = SQL_COLUMN_IGNORE;
            const e2e::TextValue x = Text("X");
            std::memcpy(e.data(), x.bytes.data(), x.bytes.size());
            eInd = x.length;
            EXPECT_EQ(SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, s), "21S02") << StmtDiag(s);
            SQLFreeHandle(SQL_HANDLE_STMT, s);
            EXPECT_EQ(Count(conn_.dbc, bare_, "k = 1 AND v = 'c'"), 1);
        }
    }
}

// A positioned UPDATE or DELETE that names a scrollable cursor once closed
// names no open cursor: 34000, as the server answers for a forward-only
// one; a cursor open but on no row is 24000.
TEST_P(E2eShapes, APositionedChangeOfAClosedCursorIsAnInvalidCursorName)
{
    bare_ = Keyed(false);
    for (const SQLULEN type : {kKeyset, kStatic, kDynamic}) {
        for (const char *change :
             {"UPDATE $T SET v = 'p' WHERE CURRENT OF shapes_cn", "DELETE FROM $T WHERE CURRENT OF shapes_cn"}) {
            SCOPED_TRACE(std::string(change) + " type " + std::to_string(type));
            ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS);
            SQLHSTMT s = Cursor(type, SQL_CONCUR_VALUES);
            ASSERT_EQ(W() ? SQLSetCursorNameW(s, reinterpret_cast<SQLWCHAR *>(e2e::Utf16("shapes_cn").data()), SQL_NTS)
                          : SQLSetCursorNameA(s, reinterpret_cast<SQLCHAR *>(const_cast<char *>("shapes_cn")), SQL_NTS),
                      SQL_SUCCESS);
            SQLHSTMT p = nullptr;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &p), SQL_SUCCESS);
            ASSERT_EQ(Prepare(p, Expand(change)), SQL_SUCCESS) << StmtDiag(p);
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(s, "SELECT k, v FROM " + bare_ + " ORDER BY k"))) << StmtDiag(s);
            EXPECT_EQ(SQLExecute(p), SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, p), "24000") << StmtDiag(p);
            ASSERT_EQ(SQLFetch(s), SQL_SUCCESS) << StmtDiag(s);
            EXPECT_EQ(SQLExecute(p), SQL_SUCCESS) << StmtDiag(p);
            ASSERT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
            EXPECT_EQ(SQLExecute(p), SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, p), "34000") << StmtDiag(p);
            SQLFreeHandle(SQL_HANDLE_STMT, p);
            SQLFreeHandle(SQL_HANDLE_STMT, s);
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK), SQL_SUCCESS);
            ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
        }
    }
    EXPECT_EQ(Count(conn_.dbc, bare_), 4);
}

// A statement of the cursor's own that the server refuses (another session
// renamed a column the cursor reads, after the keyset was read) fails the
// fetch with the server's error; the session lives on, and says so, in
// autocommit mode and in a transaction.
TEST_P(E2eShapes, AServerErrorOnTheCursorsOwnStatementIsNoLostLink)
{
    for (const bool autocommit : {true, false}) {
        for (const SQLULEN type : {kKeyset, kDynamic}) {
            SCOPED_TRACE(std::string(autocommit ? "autocommit" : "transaction") + " type " + std::to_string(type));
            const std::string t = Keyed(true);
            ASSERT_EQ(conn_.SetAutocommit(autocommit), SQL_SUCCESS);
            SQLHSTMT s = Cursor(type, SQL_CONCUR_READ_ONLY);
            ASSERT_EQ(Exec(s, "SELECT k, v FROM " + t + " ORDER BY k"), SQL_SUCCESS) << StmtDiag(s);
            if (!autocommit)
                ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS);
            {
                e2e::Connection other(GetParam());
                ASSERT_EQ(other.Open(), SQL_SUCCESS);
                SQLHSTMT o = nullptr;
                ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &o), SQL_SUCCESS);
                Must("ALTER TABLE " + t + " RENAME COLUMN v TO w", o);
                SQLFreeHandle(SQL_HANDLE_STMT, o);
            }
            const SQLRETURN rc = SQLFetchScroll(s, SQL_FETCH_FIRST, 0);
            if (rc == SQL_ERROR) {
                const std::string state = State(SQL_HANDLE_STMT, s);
                EXPECT_NE(state, "08S01") << StmtDiag(s);
                EXPECT_NE(state, "08003") << StmtDiag(s);
            }
            SQLFreeHandle(SQL_HANDLE_STMT, s);
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK), SQL_SUCCESS);
            ExpectAlive();
            ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
        }
    }
}

// A static cursor, asked for or given in place of another (01S02), counts
// its rows as soon as it is open, whatever the statement's shape, as
// SQL_STATIC_CURSOR_ATTRIBUTES2 says (SQL_CA2_CRC_EXACT): SQLRowCount and
// SQL_DIAG_CURSOR_ROW_COUNT, executed directly or prepared, read-only or
// updatable, and still after a fetch past the end.
TEST_P(E2eShapes, AStaticCursorCountsItsRowsWhateverTheShape)
{
    bare_ = Keyed(false);
    SQLUINTEGER attributes = 0;
    ASSERT_EQ(SQLGetInfo(conn_.dbc, SQL_STATIC_CURSOR_ATTRIBUTES2, &attributes, sizeof attributes, nullptr),
              SQL_SUCCESS);
    ASSERT_TRUE(attributes & SQL_CA2_CRC_EXACT);
    struct Shape {
        const char *sql;
        SQLLEN rows;
        bool keysetRefuses = false;  // a UNION: no keyset-driven cursor at all
    };
    const Shape shapes[] = {
        {"VALUES (1, 'a'), (3, 'c'), (2, NULL)", 3},
        {"VALUES (1, 'a'), (3, 'c'), (2, NULL), (2, 'b') ORDER BY 2", 4},
        {"WITH w AS (SELECT * FROM $T) SELECT k, v AS k FROM w ORDER BY 1", 4},
        {"WITH w AS (SELECT * FROM $T WHERE k > 1) SELECT k, v FROM w", 3},
        {"SELECT 1, now()", 1},
        {"SELECT k FROM $T UNION SELECT k + 10 FROM $T ORDER BY 1 DESC", 8, true},
        {"SELECT count(*), max(k) FROM $T", 1},
        {"SELECT k, v FROM $T WHERE k < 4 ORDER BY k", 3},
    };
    const auto counted = [&](SQLHSTMT s, SQLLEN rows) {
        SQLLEN count = -7, cursorCount = -7;
        EXPECT_EQ(SQLRowCount(s, &count), SQL_SUCCESS) << StmtDiag(s);
        EXPECT_EQ(count, rows);
        EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, s, 0, SQL_DIAG_CURSOR_ROW_COUNT, &cursorCount, 0, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(cursorCount, rows);
    };
    for (const Shape &shape : shapes) {
        const std::string sql = Expand(shape.sql);
        for (const SQLULEN type : {kStatic, kKeyset, kDynamic})
            for (const SQLULEN concurrency : {SQL_CONCUR_READ_ONLY, SQL_CONCUR_LOCK, SQL_CONCUR_VALUES})
                for (const bool prepared : {false, true}) {
                    SCOPED_TRACE(sql + " type " + std::to_string(type) + " concurrency " +
                                 std::to_string(concurrency) + (prepared ? " prepared" : ""));
                    SQLHSTMT s = Cursor(type, concurrency);
                    const SQLRETURN rc =
                        prepared ? (SQL_SUCCEEDED(Prepare(s, sql)) ? SQLExecute(s) : SQL_ERROR) : Exec(s, sql);
                    ASSERT_EQ(SQL_SUCCEEDED(rc), !(shape.keysetRefuses && type == kKeyset)) << StmtDiag(s);
                    if (SQL_SUCCEEDED(rc) && Attr(s, SQL_ATTR_CURSOR_TYPE) == kStatic) {
                        counted(s, shape.rows);
                        ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << StmtDiag(s);
                        EXPECT_EQ(SQLFetchScroll(s, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
                        counted(s, shape.rows);
                    }
                    SQLFreeHandle(SQL_HANDLE_STMT, s);
                }
    }
}

// ORDER BY a position orders by that item of the select list, whatever the
// other items are named: an alias equal to the item's column name (the key
// or another column), names swapped between columns, and an expression
// (which no cursor can seek by: a static read-only one with 01S02).  Every
// cursor type and concurrency gives the rows a forward-only cursor gives,
// the one asked for or a static one with 01S02.
TEST_P(E2eShapes, AnOrderByPositionOrdersByThatItemWhateverItsName)
{
    const auto table = [&](bool bare) {
        if (bare)
            Must("SET ii_compat.adding_row_ids = 'on'");
        const std::string t = NewTable("k integer not null primary key, v varchar(10), n integer");
        if (bare)
            Must("RESET ii_compat.adding_row_ids");
        Must("INSERT INTO " + t + " VALUES (1, 'c', 30), (2, 'a', 40), (3, 'b', 10), (4, 'd', 20)");
        return t;
    };
    bare_ = table(true);
    rowIds_ = table(false);
    struct Shape {
        const char *sql;
        const char *keys;  // the order of the rows, by k
    };
    const Shape shapes[] = {
        {"SELECT t.k, t.v AS k FROM $X t ORDER BY 1 DESC", "4321"},
        {"SELECT t.k AS n, t.n AS k FROM $X t ORDER BY 1", "1234"},
        {"SELECT t.k AS v, t.v AS n, t.n AS k FROM $X t ORDER BY 2 DESC", "4132"},
        {"SELECT t.k, t.v AS n, t.n FROM $X t ORDER BY 3, 1", "3412"},
        {"SELECT t.k, t.n AS v, t.v AS n FROM $X t ORDER BY 2", "3412"},
        {"SELECT k, n AS v, v AS n FROM $X ORDER BY 3 DESC", "4132"},
        {"SELECT t.k AS v, t.v AS k FROM $X t ORDER BY k", "2314"},
        {"SELECT k AS v, v AS k FROM $X ORDER BY k DESC, v", "4132"},
        {"SELECT k AS n, n AS k FROM $X ORDER BY n", "1234"},
        {"SELECT t.k, t.n * 2 AS d FROM $X t ORDER BY 2 DESC", "2143"},
        {"SELECT k, upper(v) FROM $X ORDER BY 2, 1", "2314"},
    };
    for (const Shape &shape : shapes)
        for (const std::string &x : {bare_, rowIds_}) {
            const std::string sql = e2e::ExpandMarks(shape.sql, {{"$X", x}});
            const Rows expected = Forward(sql);
            std::string keys;
            for (const auto &row : expected)
                keys += row.empty() ? "?" : row[0] == "1" || row[0] == "c" || row[0] == "30" ? "1"
                                        : row[0] == "2" || row[0] == "a" || row[0] == "40" ? "2"
                                        : row[0] == "3" || row[0] == "b" || row[0] == "10" ? "3"
                                                                                            : "4";
            ASSERT_EQ(keys, shape.keys) << sql;
            for (const SQLULEN type : {kStatic, kKeyset, kDynamic, SQLULEN{99}})
                for (const SQLULEN concurrency :
                     {SQL_CONCUR_READ_ONLY, SQL_CONCUR_LOCK, SQL_CONCUR_ROWVER, SQL_CONCUR_VALUES}) {
                    SCOPED_TRACE(sql + " type " + std::to_string(type) + " concurrency " +
                                 std::to_string(concurrency));
                    // 99: a mixed cursor, keyset-driven with a keyset of two rows.
                    SQLHSTMT s = Cursor(type == 99 ? kKeyset : type, concurrency);
                    if (type == 99)
                        ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0),
                                  SQL_SUCCESS);
                    const SQLRETURN rc = Exec(s, sql);
                    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag(s);
                    if (!SQL_SUCCEEDED(rc)) {
                        SQLFreeHandle(SQL_HANDLE_STMT, s);
                        continue;
                    }
                    if (rc == SQL_SUCCESS_WITH_INFO)
                        EXPECT_EQ(State(SQL_HANDLE_STMT, s), "01S02");
                    const SQLULEN granted = Attr(s, SQL_ATTR_CURSOR_TYPE);
                    EXPECT_TRUE(granted == (type == 99 ? kKeyset : type) || granted == kStatic) << granted;
                    EXPECT_EQ(Scroll(s), expected);
                    EXPECT_EQ(SQLFetchScroll(s, SQL_FETCH_LAST, 0), SQL_SUCCESS) << StmtDiag(s);
                    EXPECT_EQ(Row(s), expected.back());
                    EXPECT_EQ(SQLFetchScroll(s, SQL_FETCH_PRIOR, 0), SQL_SUCCESS) << StmtDiag(s);
                    EXPECT_EQ(Row(s), expected[expected.size() - 2]);
                    SQLFreeHandle(SQL_HANDLE_STMT, s);
                }
        }
}

INSTANTIATE_TEST_SUITE_P(Drivers, E2eShapes, ::testing::Bool(), e2e::DriverName);

}  // namespace
