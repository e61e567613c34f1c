// SQLSetPos and SQLBulkOperations as applications call them, through both
// drivers: positioning on a row of the rowset and reading it with
// SQLGetData, refreshing the bound columns, the requests refused before any
// row is touched, bookmarks read from a column-wise bound bookmark array,
// and the statement's parameter-set size left as the application set it.
#include "drivers/e2e_scroll.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

class E2eSetPos : public e2e::ScrollTest {
protected:
    // A cursor of the kind (keyset size > 0: mixed) over the first 10 rows
    // of a table of 10, rowset 3, the first rowset fetched.
    void OpenFetched(SQLULEN type, SQLULEN keysetSize = 0, bool bookmarks = false,
                     SQLULEN concurrency = SQL_CONCUR_READ_ONLY)
    {
        // A statement of its own, with no attribute left from the cursor before.
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        stmt_ = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt_), SQL_SUCCESS);
        const std::string t = Rows(10);
        ASSERT_FALSE(t.empty());
        table_ = t;
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(keysetSize), 0),
                  SQL_SUCCESS);
        const SQLULEN use = bookmarks ? SQL_UB_VARIABLE : SQL_UB_OFF;
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(use), 0), SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(Open(type, "SELECT k, v FROM " + t + " ORDER BY k", 3));
        ASSERT_EQ(CursorType(), type);
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
    }

    // The SQLSTATE of a call that must fail.
    std::string Refused(SQLRETURN rc)
    {
        EXPECT_EQ(rc, SQL_ERROR);
        return State(SQL_HANDLE_STMT, stmt_);
    }


    // A change of row `row` that found the row changed by another session:
    // 01001, and the row SQL_ROW_ERROR.
    void ExpectChangedElsewhere(SQLRETURN rc, SQLSETPOSIROW row)
    {
        EXPECT_NE(rc, SQL_SUCCESS);
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "01001");
        EXPECT_EQ(status_[row - 1], SQL_ROW_ERROR);
    }

    struct Kind {
        const char *name;
        SQLULEN type;
        SQLULEN keysetSize;
    };
    static constexpr Kind kKinds[] = {
        {"static", SQL_CURSOR_STATIC, 0},
        {"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0},
        {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 20},  // a key window that holds the whole table
        {"dynamic", SQL_CURSOR_DYNAMIC, 0},
    };

    // A cursor of the kind with the concurrency over the rows of a table of
    // 5 (table_) that `where` leaves, after `setUp` ran on the table,
    // rowset `rowset`.
    void OpenUpdatable(const Kind &kind, SQLULEN concurrency, SQLULEN rowset = 3,
                       const std::function<void(const std::string &)> &setUp = {}, const std::string &where = "")
    {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        stmt_ = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt_), SQL_SUCCESS);
        table_ = Rows(5);
        ASSERT_FALSE(table_.empty());
        if (setUp)
            setUp(table_);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(kind.keysetSize), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency), 0),
                  SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(Open(kind.type, "SELECT k, v FROM " + table_ + where + " ORDER BY k", rowset));
        ASSERT_EQ(CursorType(), kind.type);
        SQLULEN granted = 0;
        ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, &granted, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(granted, concurrency);
    }

    // Runs `sql` WHERE CURRENT OF the cursor of `cursor` on a statement of
    // its own.
    void PositionedOn(SQLHSTMT cursor, const std::string &sql)
    {
        SQLCHAR name[64] = {};
        SQLSMALLINT length = 0;
        ASSERT_EQ(SQLGetCursorName(cursor, name, sizeof name, &length), SQL_SUCCESS);
        SQLHSTMT positioned = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &positioned), SQL_SUCCESS);
        Must(sql + " WHERE CURRENT OF " + reinterpret_cast<char *>(name), positioned);
        SQLFreeHandle(SQL_HANDLE_STMT, positioned);
    }

    std::string table_;  // the table of OpenFetched and OpenUpdatable
};

// SQL_POSITION moves the current row within the rowset: SQLGetData and
// SQL_ATTR_ROW_NUMBER read that row; row 0 (every row) leaves no single
// row to read.
TEST_P(E2eSetPos, PositionSelectsTheRowGetDataReads)
{
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_NO_FATAL_FAILURE(OpenFetched(kind.type, kind.keysetSize));
        for (SQLSETPOSIROW row : {3, 1, 2}) {
            ASSERT_EQ(SQLSetPos(stmt_, row, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
            const Cell c = GetText(stmt_, 2);
            ASSERT_EQ(c.rc, SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(c.text, "row " + std::to_string(row));
            // Only static and keyset-driven cursors number their rows.
            if (kind.type == SQL_CURSOR_DYNAMIC || kind.keysetSize != 0)
                continue;
            SQLULEN number = 0;
            ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(number, row);
        }
        ASSERT_EQ(SQLSetPos(stmt_, 0, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(GetText(stmt_, 2).rc, SQL_ERROR);
        // The next fetch goes on from the rowset, not from the positioned row.
        EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(4, 3));
    }
}

// SQL_REFRESH fills the bound columns of one row, or of every row, again;
// keyset-driven, mixed and dynamic cursors read them from the data source
// again, with what another session changed since the fetch, while a static
// cursor shows the rows of its execute.
TEST_P(E2eSetPos, RefreshFillsTheBoundColumnsAgain)
{
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_NO_FATAL_FAILURE(OpenFetched(kind.type, kind.keysetSize));
        char v[3][21] = {};
        SQLLEN vind[3] = {};
        ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(Elsewhere({"UPDATE " + table_ + " SET v = 'theirs ' || k WHERE k IN (2, 3)"}));
        const bool sees = kind.type != SQL_CURSOR_STATIC;
        for (int i = 0; i < 3; ++i) {
            keys_[i] = -1;
            status_[i] = 99;
        }
        ASSERT_EQ(SQLSetPos(stmt_, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ((std::vector<int>{keys_[0], keys_[1], keys_[2]}), (std::vector<int>{-1, 2, -1}));
        EXPECT_STREQ(v[1], sees ? "theirs 2" : "row 2");
        EXPECT_EQ(status_[1], SQL_ROW_SUCCESS);
        EXPECT_EQ(status_[0], 99);
        ASSERT_EQ(SQLSetPos(stmt_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ((std::vector<int>{keys_[0], keys_[1], keys_[2]}), Range(1, 3));
        EXPECT_STREQ(v[2], sees ? "theirs 3" : "row 3");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(status_[i], SQL_ROW_SUCCESS) << i;
        // The refresh leaves the cursor where it was.
        EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(4, 3));
    }
}

// Requests refused before anything happens, each with its SQLSTATE; the
// cursor is read-only, so the operations that change rows are refused.
TEST_P(E2eSetPos, RefusedRequests)
{
    ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_STATIC));
    const struct {
        SQLSETPOSIROW row;
        SQLUSMALLINT operation;
        SQLUSMALLINT lock;
        const char *state;
    } cases[] = {
        {1, SQL_POSITION, SQL_LOCK_EXCLUSIVE, "HYC00"},
        {1, SQL_REFRESH, SQL_LOCK_UNLOCK, "HYC00"},
        {4, SQL_POSITION, SQL_LOCK_NO_CHANGE, "HY107"},
        {4, SQL_REFRESH, SQL_LOCK_NO_CHANGE, "HY107"},
        // A row beyond the rowset would have its values read past the
        // application's arrays.
        {4, SQL_ADD, SQL_LOCK_NO_CHANGE, "HY107"},
        {1, SQL_UPDATE, SQL_LOCK_NO_CHANGE, "HY092"},
        {1, SQL_DELETE, SQL_LOCK_NO_CHANGE, "HY092"},
        {0, SQL_ADD, SQL_LOCK_NO_CHANGE, "HY092"},
        {1, 9, SQL_LOCK_NO_CHANGE, "HY092"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row << " operation " << c.operation);
        EXPECT_EQ(Refused(SQLSetPos(stmt_, c.row, c.operation, c.lock)), c.state);
    }
    // A rowset that runs past the end has no row where it ends.
    ASSERT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 9), Range(9, 2));
    EXPECT_EQ(Refused(SQLSetPos(stmt_, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE)), "HY109");
    EXPECT_EQ(SQLSetPos(stmt_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
}

// Cursors of every kind over one table change their rows under lock and
// values concurrency: SQL_UPDATE writes the bound values (the same row
// twice over), SQL_DELETE removes the row, SQL_ADD inserts one, positioned
// UPDATE and DELETE change the row SQL_POSITION chose, and later fetches
// show what happened.  A keyset (or a mixed cursor's key window) remembers
// its rows' fates; a dynamic cursor reads the rows as they are now; a static
// cursor shows its own changes but not another session's.
TEST_P(E2eSetPos, CursorsOverOneTableChangeTheirRows)
{
    for (const Kind &kind : kKinds) {
        for (const SQLULEN concurrency : {SQLULEN{SQL_CONCUR_LOCK}, SQLULEN{SQL_CONCUR_VALUES}}) {
            SCOPED_TRACE(std::string(kind.name) + " concurrency " + std::to_string(concurrency));
            const bool dynamic = kind.type == SQL_CURSOR_DYNAMIC;
            const bool numbered = kind.keysetSize == 0 && !dynamic;
            ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kind, concurrency));
            const std::string &t = table_;
            char v[3][21] = {};
            SQLLEN vind[3] = {};
            ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
            ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));

            std::strcpy(v[1], "changed");
            vind[1] = SQL_NTS;
            EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
            // The cursor changes the row it changed once more.
            std::strcpy(v[1], "changed again");
            EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(SQLSetPos(stmt_, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(status_[2], SQL_ROW_DELETED);
            keys_[0] = 42;
            ind_[0] = 0;
            std::strcpy(v[0], "added");
            vind[0] = SQL_NTS;
            EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
            ASSERT_NO_FATAL_FAILURE(Elsewhere({"UPDATE " + t + " SET v = 'theirs' WHERE k = 4"}));

            ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(keys_[0], 1);
            EXPECT_EQ(status_[0], SQL_ROW_SUCCESS);
            EXPECT_STREQ(v[1], "changed again");
            if (dynamic) {
                // Rows 1 to 5 of the table as it is now: row 3 is gone.
                EXPECT_EQ((std::vector<int>{keys_[1], keys_[2]}), (std::vector<int>{2, 4}));
                EXPECT_EQ(status_[1], SQL_ROW_SUCCESS);
                EXPECT_EQ(status_[2], SQL_ROW_SUCCESS);
            } else {
                // The keyset still holds rows 1 to 5: row 2 changed, row 3
                // is gone, row 42 is not one of them.
                EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
                EXPECT_EQ(status_[2], SQL_ROW_DELETED);
            }
            ASSERT_EQ(SQLSetPos(stmt_, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
            PositionedOn(stmt_, "UPDATE " + t + " SET v = 'positioned'");
            // The rowset from row 4 on; another session's change shows,
            // except in the static snapshot.
            const auto fromFour = [&] {
                if (numbered)
                    return SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 4);
                const SQLRETURN rc = SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0);
                if (!SQL_SUCCEEDED(rc))
                    return rc;
                return dynamic ? SQLFetchScroll(stmt_, SQL_FETCH_RELATIVE, 2) : SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0);
            };
            ASSERT_EQ(fromFour(), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ((std::vector<int>{keys_[0], keys_[1]}), (std::vector<int>{4, 5}));
            EXPECT_STREQ(v[0], kind.type == SQL_CURSOR_STATIC ? "row 4" : "theirs");
            ASSERT_EQ(SQLSetPos(stmt_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
            PositionedOn(stmt_, "DELETE FROM " + t);
            ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << StmtDiag();
            EXPECT_STREQ(v[0], "positioned");
            EXPECT_EQ(status_[0], dynamic ? SQL_ROW_SUCCESS : SQL_ROW_UPDATED);
            ASSERT_EQ(fromFour(), SQL_SUCCESS) << StmtDiag();
            if (dynamic)  // the rows there now: row 5 is gone, row 42 was added
                EXPECT_EQ((std::vector<int>{keys_[0], keys_[1]}), (std::vector<int>{4, 42}));
            else
                EXPECT_EQ(status_[1], SQL_ROW_DELETED);
            ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);

            EXPECT_EQ(Count(conn_.dbc, t), 4);
            EXPECT_EQ(Count(conn_.dbc, t, "k = 5"), 0);
            EXPECT_EQ(Count(conn_.dbc, t, "k = 1 AND v = 'positioned'"), 1);
            EXPECT_EQ(Count(conn_.dbc, t, "k = 2 AND v = 'changed again'"), 1);
            EXPECT_EQ(Count(conn_.dbc, t, "k = 3"), 0);
            EXPECT_EQ(Count(conn_.dbc, t, "k = 42 AND v = 'added'"), 1);
        }
    }
}

// Values given at execution are asked for only for the rows the operation
// handles: SetPos on every row passes over the rows that the row-operation
// array ignores, and leaves them as they were.
TEST_P(E2eSetPos, DataAtExecutionSkipsIgnoredRows)
{
    const std::string t = Rows(3);
    ASSERT_FALSE(t.empty());
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_LOCK), 0),
              SQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(Open(SQL_CURSOR_KEYSET_DRIVEN, "SELECT k, v FROM " + t + " ORDER BY k", 3));
    char v[3][21] = {};
    SQLLEN vind[3] = {};
    ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
    ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
    SQLUSMALLINT operations[3] = {SQL_ROW_PROCEED, SQL_ROW_IGNORE, SQL_ROW_PROCEED};
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_OPERATION_PTR, operations, 0), SQL_SUCCESS);

    std::strcpy(v[0], "given");
    vind[0] = SQL_NTS;
    vind[1] = SQL_DATA_AT_EXEC;
    vind[2] = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLSetPos(stmt_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << StmtDiag();
    SQLPOINTER asked = nullptr;
    ASSERT_EQ(SQLParamData(stmt_, &asked), SQL_NEED_DATA) << StmtDiag();
    EXPECT_EQ(asked, static_cast<SQLPOINTER>(v[2]));
    char late[] = "late";
    ASSERT_EQ(SQLPutData(stmt_, late, SQL_NTS), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(SQLParamData(stmt_, &asked), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
    EXPECT_EQ(status_[2], SQL_ROW_UPDATED);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    EXPECT_EQ(Count(conn_.dbc, t, "k = 1 AND v = 'given'"), 1);
    EXPECT_EQ(Count(conn_.dbc, t, "k = 2 AND v = 'row 2'"), 1);
    EXPECT_EQ(Count(conn_.dbc, t, "k = 3 AND v = 'late'"), 1);
}

// Under values concurrency a row another session changed since the fetch
// is not overwritten: the change reports 01001, the row SQL_ROW_ERROR, and
// the row keeps the other session's value; a NULL changed to a value is a
// change too.  A row nobody else changed still changes.
TEST_P(E2eSetPos, ValuesConcurrencyKeepsAnotherSessionsChange)
{
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kind, SQL_CONCUR_VALUES, 4, [&](const std::string &table) {
            Must("DELETE FROM " + table + " WHERE k = 5");
            Must("UPDATE " + table + " SET v = NULL WHERE k IN (2, 4)");
        }));
        const std::string &t = table_;
        char v[4][21] = {};
        SQLLEN vind[4] = {};
        ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 4));
        ASSERT_NO_FATAL_FAILURE(Elsewhere({"UPDATE " + t + " SET v = 'theirs' WHERE k IN (1, 2)"}));

        // A value, and NULL changed to one; then a row with NULL nobody changed.
        for (const SQLSETPOSIROW row : {SQLSETPOSIROW{1}, SQLSETPOSIROW{2}, SQLSETPOSIROW{4}}) {
            SCOPED_TRACE("row " + std::to_string(row));
            std::strcpy(v[row - 1], "mine");
            vind[row - 1] = SQL_NTS;
            const SQLRETURN rc = SQLSetPos(stmt_, row, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
            if (row == 4) {
                EXPECT_EQ(rc, SQL_SUCCESS) << StmtDiag();
                EXPECT_EQ(status_[row - 1], SQL_ROW_UPDATED);
                continue;
            }
            ExpectChangedElsewhere(rc, row);
        }
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        EXPECT_EQ(Count(conn_.dbc, t, "v = 'theirs'"), 2);
        EXPECT_EQ(Count(conn_.dbc, t, "v = 'mine'"), 1);
        EXPECT_EQ(Count(conn_.dbc, t, "k = 4 AND v = 'mine'"), 1);
    }
}

// Under values concurrency the values kept of a row are compared as the
// server wrote them, whatever the type: a row nobody changed changes (also
// a second time, after its own change), and a change of another session
// that only the last digit of a value shows is still seen.  Times with
// fractions and zones, timestamps with zones, numerics beyond ten
// decimals, text beyond ASCII (in the ANSI driver too).
TEST_P(E2eSetPos, ValuesConcurrencyComparesTheValuesShownExactly)
{
    struct Column {
        const char *name;
        const char *shown;
        const char *theirs;  // another session's change
    };
    const Column columns[] = {
        {"tm", "'03:04:05.123456'", "'03:04:05.123457'"},
        {"n", "1.123456789012345", "1.123456789012346"},
        {"ts", "'2024-05-01 10:00:00.123456+02'", "'2024-05-01 10:00:00.123457+02'"},
        {"tz", "'10:00:00.5+02'", "'10:00:00.6+02'"},
        {"c", "'Z\xc3\xbcrich \xc3\x86r\xc3\xb8'", "'Z\xc3\xbcrich \xc3\x86r\xc3\xb6'"},
    };
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        stmt_ = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt_), SQL_SUCCESS);
        const std::string t = NewTable("k integer not null primary key, x integer, tm time(6), n numeric, "
                                       "ts timestamp with time zone, tz time with time zone, c varchar(20)");
        ASSERT_FALSE(t.empty());
        // Row 1 nobody changes; row r + 2 another session changes in column r.
        std::string values;
        for (const Column &c : columns)
            values += std::string(", ") + c.shown;
        for (int k = 1; k <= 6; ++k)
            Must("INSERT INTO " + t + " VALUES (" + std::to_string(k) + ", 0" + values + ")");
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(kind.keysetSize), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0),
                  SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(Open(kind.type, "SELECT k, x, tm, n, ts, tz, c FROM " + t + " ORDER BY k", 6));
        ASSERT_EQ(CursorType(), kind.type);
        SQLINTEGER x[6] = {};
        SQLLEN xind[6] = {};
        ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_SLONG, x, 0, xind), SQL_SUCCESS);
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 6));
        std::vector<std::string> theirs;
        for (size_t r = 0; r < std::size(columns); ++r)
            theirs.push_back("UPDATE " + t + " SET " + columns[r].name + " = " + columns[r].theirs + " WHERE k = " +
                             std::to_string(r + 2));
        ASSERT_NO_FATAL_FAILURE(Elsewhere(theirs));

        for (SQLSETPOSIROW row = 1; row <= 6; ++row) {
            SCOPED_TRACE(row == 1 ? std::string("unchanged") : std::string(columns[row - 2].name));
            x[row - 1] = 100 + static_cast<SQLINTEGER>(row);
            const SQLRETURN rc = SQLSetPos(stmt_, row, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
            if (row == 1) {
                EXPECT_EQ(rc, SQL_SUCCESS) << StmtDiag();
                EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
                // Its values now those it wrote, it changes again.
                x[0] = 200;
                EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
                continue;
            }
            ExpectChangedElsewhere(rc, row);
        }
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        EXPECT_EQ(Count(conn_.dbc, t, "x = 200"), 1);
        EXPECT_EQ(Count(conn_.dbc, t, "x = 0"), 5);
    }
}

// Under lock concurrency the rows stay locked until the transaction ends:
// another session waiting for one of them runs into its time limit, and
// after the commit the locked row is free.  Keyset-driven, mixed and
// dynamic cursors lock the rows of their rowset (a row outside it is free),
// a static cursor every row of its result.
TEST_P(E2eSetPos, LockConcurrencyHoldsTheRowsUntilTheCommit)
{
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const SQLULEN type = kind.type;
        // Locks last as long as the transaction.
        ASSERT_NO_FATAL_FAILURE(OpenUpdatable(
            kind, SQL_CONCUR_LOCK, 2, [&](const std::string &) { ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS); },
            " WHERE k < 5"));
        const std::string &t = table_;
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 2));

        e2e::Connection other(GetParam());
        ASSERT_EQ(other.Open(), SQL_SUCCESS);
        SQLHSTMT s = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &s), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
        for (const int k : {1, 4, 5}) {
            SCOPED_TRACE("k = " + std::to_string(k));
            const bool locked = k == 1 || (k == 4 && type == SQL_CURSOR_STATIC);
            const SQLRETURN rc = Exec(s, "UPDATE " + t + " SET v = 'other' WHERE k = " + std::to_string(k));
            EXPECT_EQ(rc, locked ? SQL_ERROR : SQL_SUCCESS) << StmtDiag(s);
            if (locked)
                EXPECT_EQ(State(SQL_HANDLE_STMT, s), "HYT00");
            SQLFreeStmt(s, SQL_CLOSE);
        }

        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS);
        EXPECT_EQ(Exec(s, "UPDATE " + t + " SET v = 'other' WHERE k = 1"), SQL_SUCCESS) << StmtDiag(s);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
    }
}

// Bulk operations by bookmark on a static cursor: any row of its snapshot,
// in the current rowset or not, is fetched as the cursor shows it, and
// updated or deleted while it holds the values the cursor kept of it.
TEST_P(E2eSetPos, StaticCursorBulkOperationsByBookmark)
{
    ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_STATIC, 0, true, SQL_CONCUR_VALUES));
    ASSERT_EQ(CursorType(), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    uint64_t bookmarks[3] = {};
    SQLLEN lengths[3] = {};
    char v[3][21] = {};
    SQLLEN vind[3] = {};
    ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, bookmarks, 0, lengths), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
    ASSERT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 4), Range(4, 3));
    ASSERT_NO_FATAL_FAILURE(Elsewhere({"UPDATE " + table_ + " SET v = 'theirs' WHERE k = 2"}));

    const uint64_t fetch[3] = {9, 4, 2};
    std::copy(std::begin(fetch), std::end(fetch), bookmarks);
    keys_[0] = keys_[1] = keys_[2] = -1;
    ASSERT_EQ(SQLBulkOperations(stmt_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ((std::vector<int>{keys_[0], keys_[1], keys_[2]}), (std::vector<int>{9, 4, 2}));
    EXPECT_STREQ(v[2], "row 2");  // the snapshot's

    const uint64_t change[3] = {10, 5, 2};
    std::copy(std::begin(change), std::end(change), bookmarks);
    for (int i = 0; i < 3; ++i) {
        keys_[i] = static_cast<SQLINTEGER>(change[i]);
        std::snprintf(v[i], sizeof v[i], "bulk %d", keys_[i]);
        vind[i] = SQL_NTS;
    }
    // Row 2 was changed by the other session since the execute.
    EXPECT_EQ(SQLBulkOperations(stmt_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << StmtDiag();
    EXPECT_EQ((std::vector<SQLUSMALLINT>{status_[0], status_[1], status_[2]}),
              (std::vector<SQLUSMALLINT>{SQL_ROW_UPDATED, SQL_ROW_UPDATED, SQL_ROW_ERROR}));
    EXPECT_EQ(Count(conn_.dbc, table_, "v = 'bulk ' || k"), 2);
    EXPECT_EQ(Count(conn_.dbc, table_, "k = 2 AND v = 'theirs'"), 1);

    const uint64_t remove[3] = {1, 3, 8};
    std::copy(std::begin(remove), std::end(remove), bookmarks);
    EXPECT_EQ(SQLBulkOperations(stmt_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << StmtDiag();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(status_[i], SQL_ROW_DELETED) << i;
    ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    EXPECT_EQ(Count(conn_.dbc, table_, "k IN (1, 3, 8)"), 0);
    EXPECT_EQ(Count(conn_.dbc, table_), 7);
}

// The bookmarks of a bulk operation may name any row of a keyset-driven
// cursor, in the current rowset or not: the rows are found by their keys.
// A row another session deleted is reported SQL_ROW_DELETED by a fetch and
// SQL_ROW_ERROR by a delete; the others are fetched, deleted or updated.
TEST_P(E2eSetPos, BulkOperationsReachRowsOutsideTheRowset)
{
    ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_KEYSET_DRIVEN, 0, true, SQL_CONCUR_VALUES));
    uint64_t bookmarks[3] = {};
    SQLLEN lengths[3] = {};
    char v[3][21] = {};
    SQLLEN vind[3] = {};
    ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, bookmarks, 0, lengths), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
    ASSERT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 4), Range(4, 3));
    ASSERT_NO_FATAL_FAILURE(Elsewhere({"DELETE FROM " + table_ + " WHERE k = 9"}));
    using Statuses = std::vector<SQLUSMALLINT>;
    const auto statuses = [&] { return Statuses{status_[0], status_[1], status_[2]}; };

    const uint64_t fetch[3] = {9, 2, 5};
    std::copy(fetch, fetch + 3, bookmarks);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBulkOperations(stmt_, SQL_FETCH_BY_BOOKMARK))) << StmtDiag();
    EXPECT_EQ(statuses(), (Statuses{SQL_ROW_DELETED, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS}));
    EXPECT_EQ((std::vector<int>{keys_[1], keys_[2]}), (std::vector<int>{2, 5}));
    EXPECT_STREQ(v[1], "row 2");
    EXPECT_EQ((std::vector<uint64_t>(bookmarks, bookmarks + 3)), (std::vector<uint64_t>{9, 2, 5}));

    const uint64_t remove[3] = {9, 2, 8};
    std::copy(remove, remove + 3, bookmarks);
    EXPECT_EQ(SQLBulkOperations(stmt_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << StmtDiag();
    EXPECT_EQ(statuses(), (Statuses{SQL_ROW_ERROR, SQL_ROW_DELETED, SQL_ROW_DELETED}));

    const uint64_t change[3] = {10, 1, 5};
    std::copy(change, change + 3, bookmarks);
    for (int i = 0; i < 3; ++i) {
        std::snprintf(v[i], sizeof v[i], "bulk %d", static_cast<int>(change[i]));
        vind[i] = SQL_NTS;
    }
    ind_[0] = SQL_COLUMN_IGNORE;  // the key stays
    EXPECT_EQ(SQLBulkOperations(stmt_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(statuses(), (Statuses{SQL_ROW_UPDATED, SQL_ROW_UPDATED, SQL_ROW_UPDATED}));

    ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    EXPECT_EQ(Count(conn_.dbc, table_), 7);
    EXPECT_EQ(Count(conn_.dbc, table_, "k IN (2, 8, 9)"), 0);
    EXPECT_EQ(Count(conn_.dbc, table_, "v = 'bulk ' || k"), 3);
}

// A keyset too long to stay in memory lies in cache files: the keys of
// bookmarks far from the rowset are read from there, and the rowset's own
// rows are still changed as shown.
TEST_P(E2eSetPos, BulkOperationsOnAKeysetInCacheFiles)
{
    const std::string t = Rows(6000);
    ASSERT_FALSE(t.empty());
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_LOCK), 0),
              SQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(Open(SQL_CURSOR_KEYSET_DRIVEN, "SELECT k, v FROM " + t + " ORDER BY k", 3));
    uint64_t bookmarks[3] = {};
    SQLLEN lengths[3] = {};
    ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, bookmarks, 0, lengths), SQL_SUCCESS);
    ASSERT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 2990), Range(2990, 3));

    const uint64_t fetch[3] = {5999, 2, 2991};
    std::copy(fetch, fetch + 3, bookmarks);
    ASSERT_EQ(SQLBulkOperations(stmt_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ((std::vector<int>{keys_[0], keys_[1], keys_[2]}), (std::vector<int>{5999, 2, 2991}));

    ASSERT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 2990), Range(2990, 3));
    const uint64_t remove[3] = {1, 5998, 2992};
    std::copy(remove, remove + 3, bookmarks);
    EXPECT_EQ(SQLBulkOperations(stmt_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    EXPECT_EQ(Count(conn_.dbc, t), 5997);
    EXPECT_EQ(Count(conn_.dbc, t, "k IN (1, 5998, 2992)"), 0);
}

// Neither call touches the application's SQL_ATTR_PARAMSET_SIZE.
TEST_P(E2eSetPos, ParamsetSizeStaysTheApplications)
{
    ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_STATIC, 0, true));
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(7), 0), SQL_SUCCESS);
    SQLSetPos(stmt_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE);
    SQLSetPos(stmt_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
    SQLSetPos(stmt_, 0, SQL_ADD, SQL_LOCK_NO_CHANGE);
    SQLBulkOperations(stmt_, SQL_ADD);
    SQLULEN size = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 7u);
}

// The bookmarks of a bulk operation are read at the bound element's
// stride: 8 bytes each for SQL_C_BOOKMARK bound column-wise, so the
// bookmarks of the fetched rowset are all taken as within it.
TEST_P(E2eSetPos, BulkOperationsReadBookmarksAtTheirStride)
{
    ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_STATIC, 0, true));
    static_assert(SQL_C_BOOKMARK == SQL_C_UBIGINT);
    uint64_t bookmarks[3] = {};
    SQLLEN lengths[3] = {};
    ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, bookmarks, 0, lengths), SQL_SUCCESS);
    ASSERT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 4), Range(4, 3));
    EXPECT_EQ((std::vector<uint64_t>{bookmarks[0], bookmarks[1], bookmarks[2]}),
              (std::vector<uint64_t>{4, 5, 6}));

    keys_[0] = keys_[1] = keys_[2] = -1;
    const SQLRETURN rc = SQLBulkOperations(stmt_, SQL_FETCH_BY_BOOKMARK);
    if (SQL_SUCCEEDED(rc)) {
        EXPECT_EQ((std::vector<int>{keys_[0], keys_[1], keys_[2]}), Range(4, 3));
    } else {
        EXPECT_NE(State(SQL_HANDLE_STMT, stmt_), "IM925") << StmtDiag();
    }

    // The read-only cursor changes no rows.
    EXPECT_EQ(Refused(SQLBulkOperations(stmt_, SQL_DELETE_BY_BOOKMARK)), "HY092");
    EXPECT_EQ(Refused(SQLBulkOperations(stmt_, SQL_ADD)), "HY092");
}

// Bulk operations are for static and keyset-driven cursors; bookmark
// operations need bookmarks switched on.
TEST_P(E2eSetPos, BulkOperationsRefusedRequests)
{
    ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_DYNAMIC));
    EXPECT_EQ(Refused(SQLBulkOperations(stmt_, SQL_FETCH_BY_BOOKMARK)), "IM924");
    ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_KEYSET_DRIVEN, 5));
    EXPECT_EQ(Refused(SQLBulkOperations(stmt_, SQL_FETCH_BY_BOOKMARK)), "IM924");
    ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_STATIC));
    EXPECT_EQ(Refused(SQLBulkOperations(stmt_, SQL_FETCH_BY_BOOKMARK)), "HY092");
}

// SQLGetInfo tells what keyset-driven and static cursors do: both change
// rows by SetPos, positioned statements and bulk operations under lock and
// values concurrency, and a static cursor sees its own updates and deletes.
// Dynamic cursors change rows the same way, bulk operations aside.
TEST_P(E2eSetPos, GetInfoTellsWhatTheCursorsDo)
{
    const auto number = [&](SQLUSMALLINT item) {
        SQLUINTEGER value = 0;
        EXPECT_EQ(SQLGetInfo(conn_.dbc, item, &value, sizeof value, nullptr), SQL_SUCCESS) << item;
        return value;
    };
    constexpr SQLUINTEGER bulk = SQL_CA1_BULK_ADD | SQL_CA1_BULK_UPDATE_BY_BOOKMARK |
                                 SQL_CA1_BULK_DELETE_BY_BOOKMARK | SQL_CA1_BULK_FETCH_BY_BOOKMARK;
    constexpr SQLUINTEGER changes = SQL_CA1_POS_UPDATE | SQL_CA1_POS_DELETE | SQL_CA1_POS_REFRESH |
                                    SQL_CA1_POSITIONED_UPDATE | SQL_CA1_POSITIONED_DELETE | bulk;
    constexpr SQLUINTEGER concurrencies =
        SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_LOCK_CONCURRENCY | SQL_CA2_OPT_VALUES_CONCURRENCY;
    for (const auto &[first, second] : {std::pair{SQL_KEYSET_CURSOR_ATTRIBUTES1, SQL_KEYSET_CURSOR_ATTRIBUTES2},
                                        std::pair{SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_STATIC_CURSOR_ATTRIBUTES2}}) {
        SCOPED_TRACE(first);
        EXPECT_EQ(number(first) & changes, changes);
        EXPECT_EQ(number(second) & concurrencies, concurrencies);
    }
    EXPECT_EQ(number(SQL_DYNAMIC_CURSOR_ATTRIBUTES1) & changes, changes & ~bulk);
    EXPECT_EQ(number(SQL_DYNAMIC_CURSOR_ATTRIBUTES2) & concurrencies, concurrencies);
    EXPECT_EQ(number(SQL_STATIC_SENSITIVITY), static_cast<SQLUINTEGER>(SQL_SS_DELETIONS | SQL_SS_UPDATES));
    EXPECT_EQ(number(SQL_SCROLL_CONCURRENCY) & (SQL_SCCO_LOCK | SQL_SCCO_OPT_VALUES),
              static_cast<SQLUINTEGER>(SQL_SCCO_LOCK | SQL_SCCO_OPT_VALUES));
}

INSTANTIATE_TEST_SUITE_P(Drivers, E2eSetPos, ::testing::Bool(), e2e::DriverName);

}  // namespace
