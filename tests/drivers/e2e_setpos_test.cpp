// SQLSetPos and SQLBulkOperations as applications call them, through both
// drivers: positioning on a row of the rowset and reading it with
// SQLGetData, refreshing the bound columns, the requests refused before any
// row is touched, bookmarks read from a column-wise bound bookmark array,
// and the statement's parameter-set size left as the application set it.
#include "drivers/e2e_scroll.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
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

    // The rowset's bookmarks and column 2's text, three slots of each.
    struct MarksAndText {
        uint64_t bookmarks[3] = {};
        SQLLEN lengths[3] = {};
        char v[3][21] = {};
        SQLLEN vind[3] = {};
    };
    void BindMarksAndText(MarksAndText &b)
    {
        ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, b.bookmarks, 0, b.lengths), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, b.v, sizeof b.v[0], b.vind), SQL_SUCCESS);
    }

    // Three rows whose text v holds characters Windows-1252 lacks (the ANSI
    // driver in the C locale delivers them as '?') beside a column w,
    // fetched through a keyset-driven cursor with values concurrency that
    // binds v and w (and the bookmarks when asked), the first rowset fetched.
    struct NarrowRows {
        char v[3][21] = {};
        char w[3][21] = {};
        SQLLEN vind[3] = {}, wind[3] = {};
        uint64_t marks[3] = {};
        SQLLEN markLengths[3] = {};
    };
    void OpenNarrowRows(NarrowRows &r, bool bookmarks)
    {
        ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kKinds[1], SQL_CONCUR_VALUES, 3, [&](const std::string &t) {
            Must("ALTER TABLE " + t + " ADD w varchar(20)");
            Must("UPDATE " + t + " SET v = U&'\\0141\\00F3d\\017A ' || k, w = 'w'");
        }));
        ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
        if (bookmarks) {
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, r.marks, 0, r.markLengths), SQL_SUCCESS);
        }
        ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, r.v, sizeof r.v[0], r.vind), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt_, 3, SQL_C_CHAR, r.w, sizeof r.w[0], r.wind), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, v, w FROM " + table_ + " ORDER BY k"))) << StmtDiag();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0))) << StmtDiag();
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
        ASSERT_EQ(Concurrency(), Granted(concurrency));
    }

    SQLULEN Concurrency()
    {
        SQLULEN granted = 0;
        EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, &granted, 0, nullptr), SQL_SUCCESS);
        return granted;
    }

    // The concurrency a cursor over one table is granted: lock concurrency
    // only outside autocommit mode, where a lock outlives its statement;
    // values concurrency instead in it.
    SQLULEN Granted(SQLULEN asked)
    {
        SQLULEN autocommit = 0;
        EXPECT_EQ(SQLGetConnectAttr(conn_.dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr), SQL_SUCCESS);
        return asked == SQL_CONCUR_LOCK && autocommit == SQL_AUTOCOMMIT_ON ? SQLULEN{SQL_CONCUR_VALUES} : asked;
    }

    // Runs `sql` WHERE CURRENT OF the cursor of `cursor` on a statement of
    // its own: what it returned, and the SQLSTATE of its first record.
    std::pair<SQLRETURN, std::string> Positioned(SQLHSTMT cursor, const std::string &sql)
    {
        SQLCHAR name[64] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLGetCursorName(cursor, name, sizeof name, &length), SQL_SUCCESS);
        SQLHSTMT positioned = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &positioned), SQL_SUCCESS);
        const SQLRETURN rc = Exec(positioned, sql + " WHERE CURRENT OF " + reinterpret_cast<char *>(name));
        const std::string state = rc == SQL_SUCCESS ? "" : State(SQL_HANDLE_STMT, positioned);
        SQLFreeHandle(SQL_HANDLE_STMT, positioned);
        return {rc, state};
    }
    void PositionedOn(SQLHSTMT cursor, const std::string &sql)
    {
        const auto [rc, state] = Positioned(cursor, sql);
        EXPECT_EQ(rc, SQL_SUCCESS) << sql << ": " << state;
    }

    // The SQLSTATE and row number of each record of the statement.
    using Records = std::vector<std::pair<std::string, SQLLEN>>;
    Records RowRecords()
    {
        Records out;
        for (SQLSMALLINT i = 1;; ++i) {
            SQLCHAR state[6] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt_, i, state, &native, nullptr, 0, &length)))
                return out;
            SQLLEN row = 0;
            SQLGetDiagField(SQL_HANDLE_STMT, stmt_, i, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
            out.emplace_back(reinterpret_cast<char *>(state), row);
        }
    }

    // Whether another session finds row k of table_ locked: its UPDATE of
    // the row waits a second at the most (HYT00), else it changes the row.
    bool LockedElsewhere(int k)
    {
        e2e::Connection other(GetParam());
        EXPECT_EQ(other.Open(), SQL_SUCCESS);
        SQLHSTMT s = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &s), SQL_SUCCESS);
        EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
        const SQLRETURN rc = Exec(s, "UPDATE " + table_ + " SET v = 'other' WHERE k = " + std::to_string(k));
        const std::string state = rc == SQL_SUCCESS ? "" : State(SQL_HANDLE_STMT, s);
        EXPECT_TRUE(rc == SQL_SUCCESS || state == "HYT00") << StmtDiag(s);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        return state == "HYT00";
    }

    std::string table_;  // the table of OpenFetched and OpenUpdatable
};

// SQL_POSITION moves the current row within the rowset: SQLGetData and
// SQL_ATTR_ROW_NUMBER read that row; row 0 (every row) would leave no
// single row to read and is refused (HY109), as ODBC has it.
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
        EXPECT_EQ(Refused(SQLSetPos(stmt_, 0, SQL_POSITION, SQL_LOCK_NO_CHANGE)), "HY109");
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
        // Every row, whatever the row-operation array says.
        SQLUSMALLINT operations[3] = {SQL_ROW_PROCEED, SQL_ROW_IGNORE, SQL_ROW_IGNORE};
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_OPERATION_PTR, operations, 0), SQL_SUCCESS);
        keys_[1] = -1;
        ASSERT_EQ(SQLSetPos(stmt_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0), SQL_SUCCESS);
        EXPECT_EQ((std::vector<int>{keys_[0], keys_[1], keys_[2]}), Range(1, 3));
        EXPECT_STREQ(v[2], sees ? "theirs 3" : "row 3");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(status_[i], SQL_ROW_SUCCESS) << i;
        // The refresh leaves the cursor where it was.
        EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(4, 3));
    }
}

// SQL_ATTR_RETRIEVE_DATA SQL_RD_OFF positions on rows without reading
// them; SQL_REFRESH with SQL_RD_ON then reads the rows into the buffers,
// one row or every row.
TEST_P(E2eSetPos, RefreshRetrievesTheRowsAFetchLeftUnread)
{
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_NO_FATAL_FAILURE(OpenFetched(kind.type, kind.keysetSize));
        char v[3][21] = {};
        SQLLEN vind[3] = {};
        ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_RETRIEVE_DATA, reinterpret_cast<SQLPOINTER>(SQL_RD_OFF), 0),
                  SQL_SUCCESS);
        for (int i = 0; i < 3; ++i)
            keys_[i] = -1;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0))) << StmtDiag();
        EXPECT_EQ((std::vector<int>{keys_[0], keys_[1], keys_[2]}), (std::vector<int>{-1, -1, -1}));
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_RETRIEVE_DATA, reinterpret_cast<SQLPOINTER>(SQL_RD_ON), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetPos(stmt_, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ((std::vector<int>{keys_[0], keys_[1], keys_[2]}), (std::vector<int>{-1, 5, -1}));
        EXPECT_STREQ(v[1], "row 5");
        ASSERT_EQ(SQLSetPos(stmt_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ((std::vector<int>{keys_[0], keys_[1], keys_[2]}), Range(4, 3));
        EXPECT_STREQ(v[2], "row 6");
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
    // A rowset that runs past the end has no row where it ends: positioning
    // there is past the rowset's rows (HY107; changing or refreshing such a
    // row is an invalid position).
    ASSERT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 9), Range(9, 2));
    EXPECT_EQ(Refused(SQLSetPos(stmt_, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE)), "HY107");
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

// A positioned UPDATE or DELETE changes the cursor's current row and
// nothing else: one that names another table, even one with the same
// columns and rows, or another owner's, is refused (24000) and touches
// neither table, the cursor's row stays as it was and is still changed by
// the right statement, quoted or owner-qualified; once the cursor is
// closed the statement names no open cursor (34000).
TEST_P(E2eSetPos, PositionedStatementsChangeOnlyTheCursorsRow)
{
    for (const Kind &kind : kKinds) {
        for (const SQLULEN concurrency : {SQLULEN{SQL_CONCUR_LOCK}, SQLULEN{SQL_CONCUR_VALUES}}) {
            SCOPED_TRACE(std::string(kind.name) + " concurrency " + std::to_string(concurrency));
            std::string other;
            ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kind, concurrency, 3, [&](const std::string &t) {
                other = NewTable("k integer not null primary key, v varchar(20), o integer");
                Must("INSERT INTO " + other + " SELECT * FROM " + t);
                ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS);
            }));
            ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
            ASSERT_EQ(SQLSetPos(stmt_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
            SQLCHAR user[64] = {};
            ASSERT_EQ(SQLGetInfo(conn_.dbc, SQL_USER_NAME, user, sizeof user, nullptr), SQL_SUCCESS);
            std::string owner = reinterpret_cast<char *>(user);
            std::transform(owner.begin(), owner.end(), owner.begin(), ::toupper);
            for (const std::string &sql : {"UPDATE " + other + " SET v = 'wrong'", "DELETE FROM " + other,
                                           "UPDATE nobody." + table_ + " SET v = 'wrong'"}) {
                SCOPED_TRACE(sql);
                EXPECT_EQ(Positioned(stmt_, sql), std::make_pair(SQLRETURN{SQL_ERROR}, std::string("24000")));
            }
            // A correlation name is no part of a positioned statement: the
            // statement names no cursor the server knows, and changes nothing.
            EXPECT_EQ(Positioned(stmt_, "UPDATE " + table_ + " AS x SET v = 'wrong'"),
                      std::make_pair(SQLRETURN{SQL_ERROR}, std::string("34000")));
            // The cursor's table however it is written: quoted, owner-qualified.
            PositionedOn(stmt_, "UPDATE \"" + table_ + "\" SET v = 'wrong'");
            PositionedOn(stmt_, "UPDATE " + owner + ".\"" + table_ + "\" SET v = 'right'");
            ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
            EXPECT_EQ(Positioned(stmt_, "DELETE FROM " + table_),
                      std::make_pair(SQLRETURN{SQL_ERROR}, std::string("34000")));
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS);
            ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
            EXPECT_EQ(Count(conn_.dbc, other, "v = 'row ' || k"), 5);
            EXPECT_EQ(Count(conn_.dbc, table_, "v = 'row ' || k"), 4);
            EXPECT_EQ(Count(conn_.dbc, table_, "k = 2 AND v = 'right'"), 1);
        }
    }
}

// A row whose fetch failed (a value out of the bound type's range) left
// buffers the fetch never filled: SetPos UPDATE finds no row of it to
// write, alone or among every row, and changes nothing; once a fetch
// delivered it the row can be changed.
TEST_P(E2eSetPos, RowsTheFetchCouldNotDeliverAreNotWritten)
{
    ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kKinds[1], SQL_CONCUR_VALUES, 3, [&](const std::string &t) {
        Must("UPDATE " + t + " SET o = 70000 WHERE k = 2");
    }));
    ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    SQLSMALLINT o[3] = {};
    SQLLEN oind[3] = {};
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SSHORT, o, 0, oind), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT o, v FROM " + table_ + " ORDER BY k"))) << StmtDiag();
    EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(status_[1], SQL_ROW_ERROR);
    for (const SQLSETPOSIROW row : {SQLSETPOSIROW{2}, SQLSETPOSIROW{0}})
        EXPECT_EQ(Refused(SQLSetPos(stmt_, row, SQL_UPDATE, SQL_LOCK_NO_CHANGE)), "HY109") << row;
    // The other rows, the row-operation array leaving the failed one out.
    SQLUSMALLINT operations[3] = {SQL_ROW_PROCEED, SQL_ROW_IGNORE, SQL_ROW_PROCEED};
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_OPERATION_PTR, operations, 0), SQL_SUCCESS);
    o[0] = o[2] = 7;
    EXPECT_EQ(SQLSetPos(stmt_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(Count(conn_.dbc, table_, "k = 2 AND o = 70000"), 1);
    EXPECT_EQ(Count(conn_.dbc, table_, "o = 7"), 2);
    ASSERT_NO_FATAL_FAILURE(Elsewhere({"UPDATE " + table_ + " SET o = 2 WHERE k = 2"}));
    ASSERT_EQ(SQLSetPos(stmt_, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
    o[1] = 20;
    EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(Count(conn_.dbc, table_, "k = 2 AND o = 20"), 1);
}

// A table name without its owner in a positioned statement is the table
// the server finds for it: over a cursor on another owner's table of the
// same name (the user's own table comes first) the statement changes no
// row of either table.
TEST_P(E2eSetPos, PositionedStatementsResolveUnqualifiedTables)
{
    const std::string own = Rows(5);
    ASSERT_FALSE(own.empty());
    const std::string shared = "public." + own;
    Must("CREATE TABLE " + shared + " AS SELECT * FROM " + own);
    Must("ALTER TABLE " + shared + " ADD PRIMARY KEY (k)");
    tables_.push_back(shared);
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt_), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(kind.keysetSize), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0),
                  SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(Open(kind.type, "SELECT k, v FROM " + shared + " ORDER BY k", 3));
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
        for (const std::string &sql : {"UPDATE " + own + " SET v = 'wrong'", "DELETE FROM " + own}) {
            SCOPED_TRACE(sql);
            EXPECT_EQ(Positioned(stmt_, sql), std::make_pair(SQLRETURN{SQL_ERROR}, std::string("24000")));
        }
        PositionedOn(stmt_, "UPDATE " + shared + " SET v = 'right'");
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        EXPECT_EQ(Count(conn_.dbc, own, "v = 'row ' || k"), 5);
        EXPECT_EQ(Count(conn_.dbc, shared, "k = 1 AND v = 'right'"), 1);
        Must("UPDATE " + shared + " SET v = 'row ' || k");
    }
}

// Under lock concurrency a read that waits for a row another session holds
// keeps the statement's time limit: the keyset-driven cursor's fetch, the
// static cursor's execute.
TEST_P(E2eSetPos, LockedReadsKeepTheTimeLimit)
{
    for (const Kind &kind : {kKinds[1], kKinds[0]}) {
        SCOPED_TRACE(kind.name);
        ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kind, SQL_CONCUR_LOCK, 3, [&](const std::string &) {
            ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS);
        }));
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK), SQL_SUCCESS);
        e2e::Connection other(GetParam());
        ASSERT_TRUE(SQL_SUCCEEDED(other.DmSession::Open())) << other.Diag(SQL_HANDLE_DBC, other.dbc);
        ASSERT_EQ(other.SetAutocommit(false), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("UPDATE " + table_ + " SET v = 'held' WHERE k = 1"))) << other.Diag();
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
        if (kind.type != SQL_CURSOR_STATIC) {
            SQLFreeStmt(stmt_, SQL_CLOSE);
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, v FROM " + table_ + " ORDER BY k"))) << StmtDiag();
        }
        const SQLRETURN rc = kind.type == SQL_CURSOR_STATIC
                                 ? (SQLFreeStmt(stmt_, SQL_CLOSE), Exec(stmt_, "SELECT k, v FROM " + table_ + " ORDER BY k"))
                                 : SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0);
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HYT00") << StmtDiag();
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other.dbc, SQL_ROLLBACK), SQL_SUCCESS);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK), SQL_SUCCESS);
        ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
    }
}

// A change that waits for a row another session holds keeps the
// statement's time limit too: HYT00 is about the whole call, which stops
// there; the rows changed before stay changed.
TEST_P(E2eSetPos, ChangesKeepTheTimeLimit)
{
    for (const SQLULEN type : {SQLULEN{SQL_CURSOR_KEYSET_DRIVEN}, SQLULEN{SQL_CURSOR_STATIC}}) {
        for (const bool bulk : {false, true}) {
            SCOPED_TRACE(std::to_string(type) + (bulk ? ", update by bookmark" : ", SetPos update"));
            ASSERT_NO_FATAL_FAILURE(OpenFetched(type, 0, bulk, SQL_CONCUR_VALUES));
            SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0);
            ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 2));
            uint64_t bookmarks[2] = {1, 2};
            SQLLEN lengths[2] = {};
            if (bulk)
                ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, bookmarks, 0, lengths), SQL_SUCCESS);
            e2e::Connection other(GetParam());
            ASSERT_TRUE(SQL_SUCCEEDED(other.DmSession::Open())) << other.Diag(SQL_HANDLE_DBC, other.dbc);
            ASSERT_EQ(other.SetAutocommit(false), SQL_SUCCESS);
            // Should the limit go unheeded, the holder's end lets the test fail, not hang.
            ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("SET idle_in_transaction_session_timeout = '20s'"))) << other.Diag();
            ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("UPDATE " + table_ + " SET v = v WHERE k = 2"))) << other.Diag();
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
            keys_[0] = 100;  // a new k for each row
            keys_[1] = 101;
            const SQLRETURN rc =
                bulk ? SQLBulkOperations(stmt_, SQL_UPDATE_BY_BOOKMARK) : SQLSetPos(stmt_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HYT00") << StmtDiag();
            EXPECT_EQ((std::vector<SQLUSMALLINT>{status_[0], status_[1]}),
                      (std::vector<SQLUSMALLINT>{SQL_ROW_UPDATED, SQL_ROW_ERROR}));
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other.dbc, SQL_ROLLBACK), SQL_SUCCESS);
            ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
            EXPECT_EQ(Count(conn_.dbc, table_, "k IN (2, 100)"), 2);
        }
    }
}

// SQLCancel from another thread stops SetPos on every row and
// SQLBulkOperations(SQL_ADD) between two rows: SQL_ERROR with HY008, the rows
// not reached unchanged.
TEST_P(E2eSetPos, CancelStopsAChangeOfManyRows)
{
    for (const bool bulk : {false, true}) {
        SCOPED_TRACE(bulk ? "bulk add" : "update of every row");
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        stmt_ = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt_), SQL_SUCCESS);
        const std::string t = Rows(10);
        ASSERT_FALSE(t.empty());
        // Every row written takes a while, and leaves a mark.
        const std::string log = NewTable("k integer");
        Must("CREATE FUNCTION " + t + "_slow() RETURNS trigger AS 'BEGIN PERFORM pg_sleep(0.2); INSERT INTO " + log +
             " VALUES (NEW.k); RETURN NEW; END' LANGUAGE plpgsql");
        Must("CREATE TRIGGER " + t + "_tg BEFORE INSERT OR UPDATE ON " + t + " FOR EACH ROW EXECUTE FUNCTION " + t +
             "_slow()");
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0),
                  SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(Open(SQL_CURSOR_KEYSET_DRIVEN, "SELECT k, v FROM " + t + " ORDER BY k", 10));
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0).size(), 10u);
        for (int i = 0; bulk && i < 10; ++i)
            keys_[i] = 100 + i;
        std::thread canceller([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_EQ(SQLCancel(stmt_), SQL_SUCCESS);
        });
        const SQLRETURN rc = bulk ? SQLBulkOperations(stmt_, SQL_ADD) : SQLSetPos(stmt_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
        canceller.join();
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY008") << StmtDiag();
        EXPECT_LT(Count(conn_.dbc, log), 10);
    }
}

// A positioned UPDATE that gives the row a new key runs its SET list once:
// a sequence's next value is taken once and is the row's key, which the
// cursor follows (a refresh shows the row, SetPos changes it again).
TEST_P(E2eSetPos, PositionedKeyUpdatesRunTheirExpressionsOnce)
{
    ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kKinds[1], SQL_CONCUR_VALUES, 3, [&](const std::string &t) {
        Must("SET ii_compat.adding_row_ids = 'on'");
        const std::string keyed = NewTable("k integer not null primary key, v varchar(20), o integer");
        Must("RESET ii_compat.adding_row_ids");
        Must("INSERT INTO " + keyed + " SELECT k, v, o FROM " + t);
        Must("INSERT INTO " + keyed + " VALUES (1001, 'bystander', 0)");
        Must("CREATE SEQUENCE " + keyed + "_s START 1000");
        table_ = keyed;
    }));
    const std::string t = table_;
    SQLFreeStmt(stmt_, SQL_CLOSE);
    char v[3][21] = {};
    SQLLEN vind[3] = {};
    ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, v FROM " + t + " ORDER BY k"))) << StmtDiag();
    ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
    ASSERT_EQ(SQLSetPos(stmt_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
    PositionedOn(stmt_, "UPDATE " + t + " SET k = nextval('" + t + "_s')");
    ASSERT_EQ(SQLSetPos(stmt_, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(status_[1], SQL_ROW_SUCCESS);
    EXPECT_EQ(keys_[1], 1000);
    std::strcpy(v[1], "followed");
    vind[1] = SQL_NTS;
    ind_[1] = SQL_COLUMN_IGNORE;
    EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    EXPECT_EQ(Count(conn_.dbc, t, "k = 1000 AND v = 'followed'"), 1);
    EXPECT_EQ(Count(conn_.dbc, t, "k = 1001 AND v = 'bystander'"), 1);
    EXPECT_EQ(Count(conn_.dbc, t, "k = 2"), 0);
    // The sequence went on once.
    EXPECT_EQ(Count(conn_.dbc, "(SELECT nextval('" + t + "_s') AS n) s", "n = 1001"), 1);
    Must("DROP SEQUENCE " + t + "_s");
}

// A cursor name set in quotes is an identifier of its own case, blanks
// included; one without quotes matches in any case.
TEST_P(E2eSetPos, PositionedStatementsFindQuotedCursorNames)
{
    // A name with a letter of the code page, given in the narrow text of
    // the locale (through the ANSI driver only: the Driver Manager's ANSI
    // entry points take no UTF-8 for the Unicode driver).
    const struct {
        const char *set;
        const char *written;
        bool ansiOnly;
    } names[] = {{"\"Quoted Name\"", "\"Quoted Name\"", false}, {"\"q\"\"uote\"", "\"q\"\"uote\"", false},
                 {"MixedCase", "mixedcase", false}, {"MixedCase", "\"MixedCase\"", false},
                 {"\"Curs\u00E9ur\"", "\"Curs\u00E9ur\"", true}};
    for (const auto &name : names) {
        SCOPED_TRACE(name.set);
        if (name.ansiOnly && GetParam())
            continue;
        const std::string set = GetParam() ? name.set : vnxtest::ToNarrow(name.set);
        ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kKinds[1], SQL_CONCUR_VALUES, 3, [&](const std::string &) {
            ASSERT_EQ(SQLSetCursorName(stmt_, reinterpret_cast<SQLCHAR *>(const_cast<char *>(set.c_str())), SQL_NTS),
                      SQL_SUCCESS);
        }));
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
        SQLHSTMT positioned = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &positioned), SQL_SUCCESS);
        EXPECT_EQ(Exec(positioned, "UPDATE " + table_ + " SET v = 'named' WHERE CURRENT OF " + name.written), SQL_SUCCESS)
            << State(SQL_HANDLE_STMT, positioned);
        SQLFreeHandle(SQL_HANDLE_STMT, positioned);
        EXPECT_EQ(Count(conn_.dbc, table_, "k = 1 AND v = 'named'"), 1);
    }
}

// The names an application may give its cursors: none another statement of
// the connection holds (in any case unless both are quoted), none of the
// driver's own SQL_CUR / SQLCUR names, none empty or longer than the
// driver's maximum.  A name is free again once its statement is freed.
TEST_P(E2eSetPos, CursorNamesAreUniqueAndValid)
{
    SQLUSMALLINT most = 0;
    ASSERT_EQ(SQLGetInfo(conn_.dbc, SQL_MAX_CURSOR_NAME_LEN, &most, 0, nullptr), SQL_SUCCESS);
    ASSERT_GT(most, 8);
    SQLHSTMT first = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &first), SQL_SUCCESS);
    SQLCHAR generated[64] = {};
    ASSERT_EQ(SQLGetCursorName(first, generated, sizeof generated, nullptr), SQL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(generated)).rfind("SQL_CUR", 0), 0u) << generated;
    const auto set = [&](SQLHSTMT s, const std::string &name) {
        const SQLRETURN rc =
            SQLSetCursorName(s, reinterpret_cast<SQLCHAR *>(const_cast<char *>(name.c_str())), SQL_NTS);
        return rc == SQL_SUCCESS ? std::string() : State(SQL_HANDLE_STMT, s);
    };
    const struct {
        const char *held;  // the first statement's name; "" keeps the driver's
        std::string asked;
        const char *state;
    } cases[] = {
        {"cur", "cur", "3C000"},
        {"cur", "CUR", "3C000"},
        {"cur", "\"cur\"", "3C000"},
        {"\"Cur\"", "cur", "3C000"},
        {"\"Cur\"", "\"Cur\"", "3C000"},
        {"\"Cur\"", "\"cur\"", ""},
        {"cur", "cur2", ""},
        {"", reinterpret_cast<char *>(generated), "34000"},
        {"", "SQL_CUR1", "34000"},
        {"", "sqlcur1", "34000"},
        {"", "\"SQL_CUR1\"", "34000"},
        {"", "", "34000"},
        {"", "\"\"", "34000"},
        {"", std::string(most, 'n'), ""},
        {"", std::string(most + 1u, 'n'), "34000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.held) + " / " + c.asked);
        SQLHSTMT held = nullptr, asking = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &held), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &asking), SQL_SUCCESS);
        if (*c.held) {
            EXPECT_EQ(set(held, c.held), "");
        }
        EXPECT_EQ(set(asking, c.asked), c.state);
        // The refused name left the statement's own.
        SQLCHAR name[128] = {};
        EXPECT_EQ(SQLGetCursorName(asking, name, sizeof name, nullptr), SQL_SUCCESS);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(name)).rfind("SQL_CUR", 0) != 0, !*c.state) << name;
        // A statement may set its own name again; a freed one's name is free.
        if (*c.held) {
            EXPECT_EQ(set(held, c.held), "");
            SQLFreeHandle(SQL_HANDLE_STMT, held);
            held = nullptr;
            EXPECT_EQ(set(asking, c.asked), "");
        }
        if (held)
            SQLFreeHandle(SQL_HANDLE_STMT, held);
        SQLFreeHandle(SQL_HANDLE_STMT, asking);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, first);
}

// The bound columns go down in whatever order the application bound them,
// and after a column was unbound and bound again: SetPos UPDATE and ADD and
// bulk UPDATE_BY_BOOKMARK and ADD write each value into its own column.
TEST_P(E2eSetPos, ColumnsBoundInAnyOrderAreWritten)
{
    const struct {
        const char *name;
        std::vector<int> binds;  // column numbers; a negative one is unbound
    } orders[] = {{"3 2 1", {3, 2, 1}}, {"1 2 3, 2 unbound and bound again", {1, 2, 3, -2, 2}}};
    for (const SQLULEN type : {SQLULEN{SQL_CURSOR_STATIC}, SQLULEN{SQL_CURSOR_KEYSET_DRIVEN}}) {
        for (const auto &order : orders) {
            SCOPED_TRACE(std::to_string(type) + ": " + order.name);
            ASSERT_NO_FATAL_FAILURE(OpenFetched(type, 0, true, SQL_CONCUR_VALUES));
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt_), SQL_SUCCESS);
            for (const auto &[attribute, value] : {std::pair{SQL_ATTR_CONCURRENCY, SQLULEN{SQL_CONCUR_VALUES}},
                                                   std::pair{SQL_ATTR_CURSOR_TYPE, type},
                                                   std::pair{SQL_ATTR_USE_BOOKMARKS, SQLULEN{SQL_UB_VARIABLE}},
                                                   std::pair{SQL_ATTR_ROW_ARRAY_SIZE, SQLULEN{3}}})
                ASSERT_EQ(SQLSetStmtAttr(stmt_, attribute, reinterpret_cast<SQLPOINTER>(value), 0), SQL_SUCCESS);
            SQLINTEGER k[3] = {}, o[3] = {};
            char v[3][21] = {};
            uint64_t bookmarks[3] = {};
            SQLLEN kind[3] = {}, oind[3] = {}, vind[3] = {}, bind[3] = {};
            const auto binding = [&](int column) {
                const bool unbind = column < 0;
                switch (unbind ? -column : column) {
                case 1:
                    return SQLBindCol(stmt_, 1, SQL_C_SLONG, unbind ? nullptr : k, 0, kind);
                case 2:
                    return SQLBindCol(stmt_, 2, SQL_C_CHAR, unbind ? nullptr : v, sizeof v[0], vind);
                default:
                    return SQLBindCol(stmt_, 3, SQL_C_SLONG, unbind ? nullptr : o, 0, oind);
                }
            };
            for (const int column : order.binds)
                ASSERT_EQ(binding(column), SQL_SUCCESS) << column;
            ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, bookmarks, 0, bind), SQL_SUCCESS);
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, v, o FROM " + table_ + " ORDER BY k"))) << StmtDiag();
            ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << StmtDiag();

            std::fill(std::begin(vind), std::end(vind), SQLLEN{SQL_NTS});
            std::strcpy(v[1], "updated");
            o[1] = 200;
            EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(Count(conn_.dbc, table_, "k = 2 AND v = 'updated' AND o = 200"), 1);
            k[0] = 101;
            std::strcpy(v[0], "added");
            o[0] = 101;
            EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
            for (int i = 0; i < 3; ++i) {
                bookmarks[i] = static_cast<uint64_t>(i + 1);
                k[i] = i + 1;
                std::strcpy(v[i], "bulk");
                o[i] = 300;
            }
            EXPECT_EQ(SQLBulkOperations(stmt_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << StmtDiag();
            for (int i = 0; i < 3; ++i) {
                k[i] = 201 + i;
                std::strcpy(v[i], "bulk added");
                o[i] = 201 + i;
            }
            EXPECT_EQ(SQLBulkOperations(stmt_, SQL_ADD), SQL_SUCCESS) << StmtDiag();
            ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
            EXPECT_EQ(Count(conn_.dbc, table_, "k = 101 AND v = 'added' AND o = 101"), 1);
            EXPECT_EQ(Count(conn_.dbc, table_, "k BETWEEN 1 AND 3 AND v = 'bulk' AND o = 300"), 3);
            EXPECT_EQ(Count(conn_.dbc, table_, "k BETWEEN 201 AND 203 AND v = 'bulk added' AND o = k"), 3);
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

// SQLCancel while SetPos or a bulk update waits for values given at
// execution drops the operation: nothing is changed, the cursor stays open
// on its rowset and scrolls on.
TEST_P(E2eSetPos, CancelWhileWaitingForDataKeepsTheCursor)
{
    for (const SQLUSMALLINT operation : {SQLUSMALLINT{SQL_UPDATE}, SQLUSMALLINT{SQL_UPDATE_BY_BOOKMARK}}) {
        SCOPED_TRACE(operation);
        ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_KEYSET_DRIVEN, 0, true, SQL_CONCUR_VALUES));
        uint64_t bookmarks[3] = {1, 2, 3};
        SQLLEN lengths[3] = {};
        char v[3][21] = {};
        SQLLEN vind[3] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
        ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, bookmarks, 0, lengths), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, nullptr, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
        const SQLRETURN started = operation == SQL_UPDATE ? SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE)
                                                          : SQLBulkOperations(stmt_, SQL_UPDATE_BY_BOOKMARK);
        ASSERT_EQ(started, SQL_NEED_DATA) << StmtDiag();
        SQLPOINTER asked = nullptr;
        ASSERT_EQ(SQLParamData(stmt_, &asked), SQL_NEED_DATA) << StmtDiag();
        ASSERT_EQ(SQLCancel(stmt_), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << StmtDiag();
        EXPECT_STREQ(v[0], "row 4");
        EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(GetText(stmt_, 2).text, "row 5");
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        EXPECT_EQ(Count(conn_.dbc, table_, "v = 'row ' || k"), 10);
    }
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

// Values concurrency compares long columns too (text, unbounded varchar,
// bytea: most tables have one): a row whose long value another session
// changed since the fetch is left alone (01001, SQL_ROW_ERROR) although the
// application writes another column, while a row nobody changed, even one
// with a value of 100,000 characters, changes.
TEST_P(E2eSetPos, ValuesConcurrencyComparesLongColumns)
{
    for (const char *type : {"text", "varchar", "bytea"}) {
        for (const Kind &kind : kKinds) {
            SCOPED_TRACE(std::string(type) + " " + kind.name);
            const std::string notes = std::string("::") + type;
            ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kind, SQL_CONCUR_VALUES, 3, [&](const std::string &t) {
                Must("ALTER TABLE " + t + " ADD notes " + type);
                Must("UPDATE " + t + " SET notes = ('original ' || k)" + notes);
                Must("UPDATE " + t + " SET notes = repeat('x', 100000)" + notes + " WHERE k = 3");
            }));
            SQLINTEGER o[3] = {};
            SQLLEN oind[3] = {};
            ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(stmt_, 3, SQL_C_SLONG, o, 0, oind), SQL_SUCCESS);
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, notes, o FROM " + table_ + " ORDER BY k"))) << StmtDiag();
            ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
            ASSERT_NO_FATAL_FAILURE(
                Elsewhere({"UPDATE " + table_ + " SET notes = 'theirs'" + notes + " WHERE k = 1"}));
            o[0] = o[2] = 42;
            EXPECT_NE(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "01001");
            EXPECT_EQ(status_[0], SQL_ROW_ERROR);
            EXPECT_EQ(SQLSetPos(stmt_, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
            ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
            EXPECT_EQ(Count(conn_.dbc, table_, "k = 1 AND o = 1 AND notes = 'theirs'" + notes), 1);
            EXPECT_EQ(Count(conn_.dbc, table_, "k = 3 AND o = 42"), 1);
        }
    }
}

// An update of every row of the rowset under values concurrency changes
// each row, also over a select list whose star the catalog expands: the
// refetch of a row just changed, which reads the catalog to plan itself,
// leaves the next row's change as it was prepared.
TEST_P(E2eSetPos, ValuesConcurrencyUpdatesEveryRowOfAStarSelection)
{
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kind, SQL_CONCUR_VALUES, 3));
        char v[3][21] = {};
        SQLLEN vind[3] = {};
        SQLINTEGER o[3] = {};
        SQLLEN oind[3] = {};
        ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt_, 3, SQL_C_SLONG, o, 0, oind), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT t.* FROM " + table_ + " t ORDER BY t.k"))) << StmtDiag();
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
        for (int i = 0; i < 3; ++i)
            o[i] = 42;
        EXPECT_EQ(SQLSetPos(stmt_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(status_[i], SQL_ROW_UPDATED) << "row " << i + 1;
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        EXPECT_EQ(Count(conn_.dbc, table_, "k <= 3 AND o = 42"), 3);
    }
}

// A values cursor's own update of a row, undone by a ROLLBACK TO SAVEPOINT,
// leaves the row compared with what the cursor showed before the update,
// also a column the update wrote that is compared by the server's text of
// its value (an interval): the row is deleted without a fetch in between.
TEST_P(E2eSetPos, AnOwnUpdateUndoneBySavepointComparesTheValuesShownBefore)
{
    for (const Kind &kind : kKinds) {
        if (kind.type == SQL_CURSOR_STATIC)
            continue;
        SCOPED_TRACE(kind.name);
        SQLHSTMT other = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kind, SQL_CONCUR_VALUES, 3, [&](const std::string &t) {
            Must("ALTER TABLE " + t + " ADD iv interval year to month");
            Must("UPDATE " + t + " SET iv = '1-2'");
            ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS);
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &other), SQL_SUCCESS);
        }));
        char v[3][21] = {}, iv[3][21] = {};
        SQLLEN vind[3] = {}, ivind[3] = {};
        ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt_, 3, SQL_C_CHAR, iv, sizeof iv[0], ivind), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, v, iv FROM " + table_ + " ORDER BY k"))) << StmtDiag();
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
        Must("SAVEPOINT a", other);
        ind_[1] = SQL_COLUMN_IGNORE;
        std::strcpy(v[1], "mine");
        vind[1] = SQL_NTS;
        std::strcpy(iv[1], "2-3");
        ivind[1] = SQL_NTS;
        EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        Must("ROLLBACK TO SAVEPOINT a", other);
        EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(status_[1], SQL_ROW_DELETED);
        SQLCloseCursor(stmt_);
        SQLFreeHandle(SQL_HANDLE_STMT, other);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS);
        ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
        EXPECT_EQ(Count(conn_.dbc, table_, "k = 2"), 0);
    }
}

// A bulk change by bookmark on a keyset-driven cursor under values
// concurrency compares each row with what the cursor last showed of it, in
// the current rowset or not: a row another session changed since is left
// alone, and so is a row the cursor never showed (nothing to compare with);
// one it showed unchanged is changed.
TEST_P(E2eSetPos, BulkChangesCompareWithWhatTheRowShowed)
{
    ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_KEYSET_DRIVEN, 0, true, SQL_CONCUR_VALUES));
    uint64_t bookmarks[3] = {};
    SQLLEN lengths[3] = {};
    char v[3][21] = {};
    SQLLEN vind[3] = {};
    ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, bookmarks, 0, lengths), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, nullptr, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << StmtDiag();
    ASSERT_NO_FATAL_FAILURE(Elsewhere({"UPDATE " + table_ + " SET v = 'theirs' WHERE k IN (2, 3)"}));
    using Statuses = std::vector<SQLUSMALLINT>;
    const struct {
        SQLUSMALLINT operation;
        uint64_t bookmarks[3];
        Statuses statuses;
    } cases[] = {
        {SQL_UPDATE_BY_BOOKMARK, {2, 1, 9}, {SQL_ROW_ERROR, SQL_ROW_UPDATED, SQL_ROW_ERROR}},
        {SQL_DELETE_BY_BOOKMARK, {3, 10, 5}, {SQL_ROW_ERROR, SQL_ROW_ERROR, SQL_ROW_DELETED}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.operation);
        for (int i = 0; i < 3; ++i) {
            bookmarks[i] = c.bookmarks[i];
            std::strcpy(v[i], "mine");
            vind[i] = SQL_NTS;
        }
        EXPECT_EQ(SQLBulkOperations(stmt_, c.operation), SQL_SUCCESS_WITH_INFO) << StmtDiag();
        EXPECT_EQ((Statuses{status_[0], status_[1], status_[2]}), c.statuses);
    }
    ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    EXPECT_EQ(Count(conn_.dbc, table_, "k IN (2, 3) AND v = 'theirs'"), 2);
    EXPECT_EQ(Count(conn_.dbc, table_, "v = 'mine'"), 1);
    EXPECT_EQ(Count(conn_.dbc, table_, "k = 1 AND v = 'mine'"), 1);
    EXPECT_EQ(Count(conn_.dbc, table_, "k IN (9, 10) AND v = 'row ' || k"), 2);
    EXPECT_EQ(Count(conn_.dbc, table_, "k = 5"), 0);
}

// SetPos reports row statuses in the row-status array the application set
// when it calls (not in one it replaced, maybe freed, since the fetch), on
// the rowset the fetch delivered (a rowset size set after the fetch counts
// from the next fetch on); SQLBulkOperations(SQL_ADD) before any fetch
// reports its rows' statuses and count too.
TEST_P(E2eSetPos, RowStatusesGoToTheArraySetNow)
{
    ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_KEYSET_DRIVEN, 0, false, SQL_CONCUR_VALUES));
    std::vector<SQLUSMALLINT> before(3, 77), now(3, 99);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, before.data(), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, now.data(), 0), SQL_SUCCESS);
    std::fill(before.begin(), before.end(), 77);
    SetRowset(2);
    EXPECT_EQ(SQLSetPos(stmt_, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(now, (std::vector<SQLUSMALLINT>{99, 99, SQL_ROW_DELETED}));
    // Every row of the rowset fetched: row 3 is gone, the others are refreshed.
    EXPECT_EQ(SQLSetPos(stmt_, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(now, (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_DELETED}));
    EXPECT_EQ(SQLSetPos(stmt_, 3, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_ERROR);  // row 3 is gone
    EXPECT_EQ(before, (std::vector<SQLUSMALLINT>(3, 77)));
    EXPECT_EQ(Count(conn_.dbc, table_), 9);

    // A new cursor, no fetch: two rows added.
    ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, v FROM " + table_ + " ORDER BY k"))) << StmtDiag();
    SQLULEN processed = 99;
    std::fill(now.begin(), now.end(), 99);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &processed, 0), SQL_SUCCESS);
    keys_[0] = 41;
    keys_[1] = 42;
    EXPECT_EQ(SQLBulkOperations(stmt_, SQL_ADD), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(now, (std::vector<SQLUSMALLINT>{SQL_ROW_ADDED, SQL_ROW_ADDED, 99}));
    EXPECT_EQ(processed, 2u);
    EXPECT_EQ(Count(conn_.dbc, table_, "k IN (41, 42)"), 2);
}

// SQL_COLUMN_IGNORE counts for the row whose length buffer holds it: in
// SetPos on every row, that row keeps the column's value whatever its
// buffer holds, the other rows write theirs, and a row that ignores every
// column is left as it is while the others change.  The length buffer is
// an output again at the next fetch or refresh: the column is delivered.
TEST_P(E2eSetPos, ColumnIgnoreCountsForItsOwnRow)
{
    ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_KEYSET_DRIVEN, 0, false, SQL_CONCUR_VALUES));
    char v[3][21] = {};
    SQLLEN vind[3] = {};
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, nullptr, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << StmtDiag();
    const struct {
        SQLLEN lengths[3];
        std::string values[3];
    } cases[] = {
        {{SQL_NTS, SQL_COLUMN_IGNORE, SQL_NTS}, {"first", std::string("old\0GARBAGE", 11), "third"}},
        {{SQL_COLUMN_IGNORE, SQL_NTS, SQL_NTS}, {"none", "second", "third again"}},
    };
    for (const auto &c : cases) {
        for (int i = 0; i < 3; ++i) {
            std::memset(v[i], 0, sizeof v[i]);
            std::memcpy(v[i], c.values[i].data(), c.values[i].size());
            vind[i] = c.lengths[i];
        }
        EXPECT_EQ(SQLSetPos(stmt_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
    }
    EXPECT_EQ(Count(conn_.dbc, table_, "k = 1 AND v = 'first'"), 1);
    EXPECT_EQ(Count(conn_.dbc, table_, "k = 2 AND v = 'second'"), 1);
    EXPECT_EQ(Count(conn_.dbc, table_, "k = 3 AND v = 'third again'"), 1);

    // vind[0] still holds SQL_COLUMN_IGNORE.
    ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << StmtDiag();
    EXPECT_STREQ(v[0], "row 4");
    EXPECT_EQ(vind[0], 5);
    vind[1] = SQL_COLUMN_IGNORE;
    EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
    EXPECT_STREQ(v[1], "row 5");
    EXPECT_EQ(vind[1], 5);
}

// A bound value goes down as a fetch delivers it, by SetPos UPDATE and
// SQLBulkOperations(SQL_ADD) alike: a byte string's hexadecimal digits in
// either character C type, SQL_C_DEFAULT as the column's default C type,
// an interval structure, SQL_C_BINARY on a BIGINT column as the 8-byte
// integer.  What the buffer cannot give is refused for its row, with
// nothing read past the buffer: a length beyond it (a value cut at the
// fetch, 22001), characters that are no value of the column (22018), a
// negative length that marks nothing (HY090: the text is not guessed).
TEST_P(E2eSetPos, BoundValuesGoDownAsAFetchDeliversThem)
{
    const auto raw = [](const auto &value) {
        const auto *p = reinterpret_cast<const unsigned char *>(&value);
        return std::vector<unsigned char>(p, p + sizeof value);
    };
    const auto text = [](const std::string &ascii, bool wide) {
        std::vector<unsigned char> out;
        for (const char c : ascii) {
            out.push_back(static_cast<unsigned char>(c));
            if (wide)
                out.push_back(0);
        }
        return out;
    };
    SQL_INTERVAL_STRUCT daySecond{};
    daySecond.interval_type = SQL_IS_DAY_TO_SECOND;
    daySecond.intval.day_second = {1, 2, 3, 4, 500000};
    SQL_INTERVAL_STRUCT yearMonth{};
    yearMonth.interval_type = SQL_IS_YEAR_TO_MONTH;
    yearMonth.intval.year_month = {1, 2};
    const SQL_DATE_STRUCT date{2024, 2, 29};
    const SQL_TIMESTAMP_STRUCT lastTenth{2024, 12, 31, 23, 59, 59, 600000000};
    const SQL_TIMESTAMP_STRUCT nanoseconds{2024, 2, 29, 23, 59, 58, 123456789};
    const SQL_TIMESTAMP_STRUCT microseconds{2024, 2, 29, 23, 59, 58, 123456000};
    struct Case {
        const char *name;
        const char *type;
        const char *initial;       // the row's value before
        SQLSMALLINT cType;
        std::vector<unsigned char> value;  // empty: the buffer as fetched
        SQLLEN buffer;                     // bytes of the buffer, its BufferLength
        const char *stored;                // the column's text after, or nullptr: unchanged
        const char *state;                 // the row's SQLSTATE, or nullptr
        SQLLEN length = 0;                 // the length buffer's value, 0: the value's size
    };
    const Case cases[] = {
        {"hex digits", "long byte", "NULL", SQL_C_CHAR, text("4142FF00", false), 9, "\\x4142ff00", nullptr},
        {"wide hex digits", "byte varying(10)", "NULL", SQL_C_WCHAR, text("cafe", true), 8, "\\xcafe", nullptr},
        {"no hex digits", "long byte", "NULL", SQL_C_CHAR, text("41Z", false), 3, nullptr, "22018"},
        {"odd hex digits", "long byte", "NULL", SQL_C_CHAR, text("41420", false), 6, "\\x4142", nullptr},
        {"odd wide hex digits", "byte varying(10)", "NULL", SQL_C_WCHAR, text("caf", true), 8, "\\xca", nullptr},
        {"no number", "integer", "NULL", SQL_C_CHAR, text("abc", false), 3, nullptr, "22018"},
        {"default integer", "integer", "7", SQL_C_DEFAULT, raw(SQLINTEGER{8}), 4, "8", nullptr},
        {"default date", "ansidate", "NULL", SQL_C_DEFAULT, raw(date), 6, "2024-02-29", nullptr},
        {"interval day to second", "interval day to second", "NULL", SQL_C_INTERVAL_DAY_TO_SECOND, raw(daySecond),
         sizeof daySecond, "1 day 02:03:04.5", nullptr},
        {"interval year to month", "interval year to month", "NULL", SQL_C_INTERVAL_YEAR_TO_MONTH, raw(yearMonth),
         sizeof yearMonth, "1 year 2 mons", nullptr},
        {"binary on a bigint", "bigint", "NULL", SQL_C_BINARY, raw(SQLBIGINT{-5}), 8, "-5", nullptr},
        // A date or time the column cannot hold as it is fails its row as
        // the same value as a parameter does; the server rounds nothing.
        {"fraction beyond timestamp(0)", "timestamp(0)", "NULL", SQL_C_TYPE_TIMESTAMP, raw(lastTenth),
         sizeof lastTenth, nullptr, "22008"},
        {"text fraction beyond timestamp(0)", "timestamp(0)", "NULL", SQL_C_CHAR, text("2024-12-31 23:59:59.6", false),
         21, nullptr, "22008"},
        {"text fraction beyond time(0)", "time(0)", "NULL", SQL_C_WCHAR, text("23:59:59.6", true), 20, nullptr,
         "22008"},
        {"timestamp's fraction beyond time(0)", "time(0)", "NULL", SQL_C_TYPE_TIMESTAMP, raw(lastTenth),
         sizeof lastTenth, nullptr, "22008"},
        {"time of day for a date", "ansidate", "NULL", SQL_C_TYPE_TIMESTAMP, raw(lastTenth), sizeof lastTenth,
         nullptr, "22008"},
        {"text time of day for a date", "ansidate", "NULL", SQL_C_CHAR, text("2024-12-31 23:59:59", false), 19,
         nullptr, "22008"},
        {"nanoseconds beyond timestamp(6)", "timestamp(6)", "NULL", SQL_C_TYPE_TIMESTAMP, raw(nanoseconds),
         sizeof nanoseconds, nullptr, "22008"},
        {"microseconds into timestamp(6)", "timestamp(6)", "NULL", SQL_C_TYPE_TIMESTAMP, raw(microseconds),
         sizeof microseconds, "2024-02-29 23:59:58.123456", nullptr},
        {"no date text", "ansidate", "NULL", SQL_C_CHAR, text("31/12/2024", false), 10, nullptr, "22018"},
        {"no date escape", "ansidate", "NULL", SQL_C_CHAR, text("{d '2024-02-30'}", false), 16, nullptr, "22007"},
        {"date text", "ansidate", "NULL", SQL_C_CHAR, text("{d '2024-02-29'}", false), 16, "2024-02-29", nullptr},
        // What a fetch delivered, offsets of time zones included, goes back.
        {"timestamp with time zone as fetched", "timestamp with time zone", "'2024-01-02 03:04:05.25+02'",
         SQL_C_CHAR, {}, 40, "2024-01-02 01:04:05.25+00", nullptr},
        {"time with time zone as fetched", "time with time zone", "'03:04:05+02'", SQL_C_WCHAR, {}, 60,
         "03:04:05+02", nullptr},
        {"cut at the fetch", "varchar(40)", "'abcdefghijklmnopqrstuvwxyz'", SQL_C_CHAR, {}, 6, nullptr, "22001"},
        {"binary cut at the fetch", "varchar(40)", "'abcdefghijklmnopqrstuvwxyz'", SQL_C_BINARY, {}, 6, nullptr,
         "22001"},
        {"negative length", "varchar(10)", "'v'", SQL_C_CHAR, text("abc", false), 4, nullptr, "HY090", -7},
        {"wide negative length", "varchar(10)", "'v'", SQL_C_WCHAR, text("abc", true), 8, nullptr, "HY090", -7},
        {"binary negative length", "long byte", "NULL", SQL_C_BINARY, text("ab", false), 2, nullptr, "HY090", -7},
        {"default parameter length", "varchar(10)", "'v'", SQL_C_CHAR, text("abc", false), 4, nullptr, "HY090",
         SQL_DEFAULT_PARAM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        stmt_ = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt_), SQL_SUCCESS);
        const std::string t = NewTable(std::string("k integer not null primary key, x ") + c.type);
        ASSERT_FALSE(t.empty());
        Must("INSERT INTO " + t + " (k, x) VALUES (1, " + c.initial + ")");
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0),
                  SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(Open(SQL_CURSOR_KEYSET_DRIVEN, "SELECT k, x FROM " + t + " ORDER BY k", 1));
        // Exactly the buffer's bytes, so that a read past it shows.
        std::vector<unsigned char> buffer(static_cast<size_t>(c.buffer));
        SQLLEN length = 0;
        ASSERT_EQ(SQLBindCol(stmt_, 2, c.cType, buffer.data(), c.buffer, &length), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0))) << StmtDiag();
        if (!c.value.empty()) {
            std::copy(c.value.begin(), c.value.end(), buffer.begin());
            length = c.length ? c.length : static_cast<SQLLEN>(c.value.size());
        }
        const std::string unchanged = "k = 1 AND x IS NOT DISTINCT FROM " + std::string(c.initial);
        const std::string changed = std::string("x::text = '") + (c.stored ? c.stored : "") + "'";
        for (const bool add : {false, true}) {
            SCOPED_TRACE(add ? "bulk add" : "update");
            keys_[0] = add ? 2 : 1;
            ind_[0] = add ? 0 : SQL_COLUMN_IGNORE;
            const SQLRETURN rc = add ? SQLBulkOperations(stmt_, SQL_ADD) : SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
            if (c.state) {
                EXPECT_EQ(rc, SQL_ERROR);
                EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), c.state) << StmtDiag();
                EXPECT_EQ(status_[0], SQL_ROW_ERROR);
            } else {
                EXPECT_EQ(rc, SQL_SUCCESS) << StmtDiag();
            }
        }
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        if (c.stored) {
            EXPECT_EQ(Count(conn_.dbc, t, "k IN (1, 2) AND " + changed), 2);
        } else {
            EXPECT_EQ(Count(conn_.dbc, t, unchanged), 1);
            EXPECT_EQ(Count(conn_.dbc, t), 1);
        }
    }
}

// The ANSI driver's narrow text in the C locale (Windows-1252) delivers a
// character it lacks as '?': while the buffer still holds what the last
// fetch delivered, SetPos UPDATE and an update by bookmarks leave that
// column as it is, so that a change of another column loses nothing; text
// the application wrote there goes.  The rows fetched by scrolling, or by
// their bookmarks in another order.
TEST_P(E2eSetPos, UpdatesKeepTextTheNarrowFormCouldNotHold)
{
    enum Write { SetPosEveryRow, ByBookmarkAfterScrolling, ByBookmarkAfterFetchingByBookmark };
    for (const Write write : {SetPosEveryRow, ByBookmarkAfterScrolling, ByBookmarkAfterFetchingByBookmark}) {
        SCOPED_TRACE("write " + std::to_string(write));
        NarrowRows rows;
        ASSERT_NO_FATAL_FAILURE(OpenNarrowRows(rows, true));
        auto &[v, w, vind, wind, marks, markLengths] = rows;
        if (write == ByBookmarkAfterFetchingByBookmark) {
            const uint64_t order[3] = {marks[2], marks[0], marks[1]};
            std::copy(std::begin(order), std::end(order), marks);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLBulkOperations(stmt_, SQL_FETCH_BY_BOOKMARK))) << StmtDiag();
        }
        for (int i = 0; i < 3; ++i) {
            ind_[i] = SQL_COLUMN_IGNORE;
            std::snprintf(w[i], sizeof w[i], "changed %d", static_cast<int>(keys_[i]));
            wind[i] = SQL_NTS;
        }
        const int mine = keys_[2];
        std::strcpy(v[2], "mine");
        vind[2] = SQL_NTS;
        if (write == SetPosEveryRow)
            EXPECT_EQ(SQLSetPos(stmt_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        else
            EXPECT_EQ(SQLBulkOperations(stmt_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << StmtDiag();
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        const std::string k = std::to_string(mine);
        EXPECT_EQ(Count(conn_.dbc, table_,
                        "k <> " + k + " AND k < 4 AND v = U&'\\0141\\00F3d\\017A ' || k AND w = 'changed ' || k"),
                  2);
        EXPECT_EQ(Count(conn_.dbc, table_, "k = " + k + " AND v = 'mine' AND w = 'changed ' || k"), 1);
    }
}

// Once a change through the cursor wrote that column of the row, the row no
// longer holds what the fetch delivered: the same text written back is the
// application's value like any other and goes (with its '?'), where a
// column the change left out is still left as it is.
TEST_P(E2eSetPos, NarrowTextWrittenBackAfterAChangeOfItGoes)
{
    for (const bool written : {true, false}) {
        SCOPED_TRACE(written ? "the first update writes v" : "the first update leaves v out");
        NarrowRows rows;
        ASSERT_NO_FATAL_FAILURE(OpenNarrowRows(rows, false));
        auto &[v, w, vind, wind, marks, markLengths] = rows;
        const std::string delivered = v[0];
        const std::string k = std::to_string(keys_[0]);
        ind_[0] = SQL_COLUMN_IGNORE;
        std::strcpy(v[0], "mine");
        vind[0] = written ? SQL_NTS : SQL_COLUMN_IGNORE;
        std::strcpy(w[0], "changed");
        wind[0] = SQL_NTS;
        EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        std::strcpy(v[0], delivered.c_str());
        vind[0] = SQL_NTS;
        std::strcpy(w[0], "again");
        EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        // The ANSI driver's text is '?' for what its code page lacks, the
        // Unicode driver's narrow text the whole value.
        const std::string original = "v = U&'\\0141\\00F3d\\017A ' || k";
        const std::string lossy = "v = U&'?\\00F3d? ' || k";
        EXPECT_EQ(Count(conn_.dbc, table_,
                        "k = " + k + " AND w = 'again' AND " + (written ? "(" + original + " OR " + lossy + ")" : original)),
                  1);
    }
}

// Names the ANSI driver's code page lacks (Cyrillic, Greek: '?' in
// Windows-1252) are the server's names all the same: the cursor's own SQL
// (its keys, its refetches, the changes of SetPos and SQLBulkOperations)
// names the columns as the server gave them, so that a key column "ключ"
// opens every kind of cursor, and an update of "Ωn" writes "Ωn", not the
// column "?n" its narrow form would name.  The statement itself is the
// application's and names no such column.
TEST_P(E2eSetPos, ColumnsNamedOutsideTheCodePageAreChangedByTheirNames)
{
    const std::string key = "U&\"\\043A\\043B\\044E\\0447\"", omega = "U&\"\\03A9n\"", sigma = "U&\"\\03A3x\"";
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        stmt_ = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt_), SQL_SUCCESS);
        table_ = NewTable(key + " integer primary key, " + omega + " integer, \"?n\" integer, " + sigma +
                          " varchar(10)");
        ASSERT_FALSE(table_.empty());
        Must("INSERT INTO " + table_ + " SELECT g, g, g, 's' || g FROM generate_series(1, 4) g");
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(kind.keysetSize), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0),
                  SQL_SUCCESS);
        // (A dynamic cursor with bookmarks would be keyset-driven.)
        const bool bookmarks = kind.type != SQL_CURSOR_DYNAMIC;
        const SQLULEN use = bookmarks ? SQL_UB_VARIABLE : SQL_UB_OFF;
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(use), 0), SQL_SUCCESS);
        SQLINTEGER n[3] = {}, q[3] = {};
        SQLLEN nind[3] = {}, qind[3] = {}, xind[3] = {}, markLengths[3] = {};
        char x[3][11] = {};
        uint64_t marks[3] = {};
        ASSERT_NO_FATAL_FAILURE(Bind(kind.type, 3));
        if (bookmarks)
            ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, marks, 0, markLengths), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_SLONG, n, 0, nind), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt_, 3, SQL_C_SLONG, q, 0, qind), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt_, 4, SQL_C_CHAR, x, sizeof x[0], xind), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT * FROM " + table_ + " ORDER BY 1"))) << StmtDiag();
        ASSERT_EQ(CursorType(), kind.type);
        ASSERT_EQ(Concurrency(), SQLULEN{SQL_CONCUR_VALUES});
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
        // The application reads each name in its own form, the base
        // column's as the column's.
        for (SQLUSMALLINT c = 1; c <= 4; ++c) {
            char name[64] = {}, base[64] = {};
            ASSERT_TRUE(SQL_SUCCEEDED(SQLColAttribute(stmt_, c, SQL_DESC_NAME, name, sizeof name, nullptr, nullptr)));
            ASSERT_TRUE(
                SQL_SUCCEEDED(SQLColAttribute(stmt_, c, SQL_DESC_BASE_COLUMN_NAME, base, sizeof base, nullptr, nullptr)));
            EXPECT_STREQ(base, name) << c;
        }

        // SetPos UPDATE of "Ωn" alone, then of "?n" alone.
        ind_[0] = qind[0] = xind[0] = SQL_COLUMN_IGNORE;
        n[0] = 100;
        EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        ind_[1] = nind[1] = xind[1] = SQL_COLUMN_IGNORE;
        q[1] = 200;
        EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        // A refresh reads the row again by its key.
        n[0] = 0;
        EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(n[0], 100);
        // SetPos DELETE of the third row.
        EXPECT_EQ(SQLSetPos(stmt_, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        // An update of "Σx" in the first row, by its bookmark where the
        // cursor has bookmarks.
        ind_[0] = nind[0] = qind[0] = SQL_COLUMN_IGNORE;
        std::strcpy(x[0], "by mark");
        xind[0] = SQL_NTS;
        if (bookmarks) {
            ASSERT_NO_FATAL_FAILURE(SetRowset(1));
            EXPECT_EQ(SQLBulkOperations(stmt_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << StmtDiag();
        } else {
            EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
            ASSERT_NO_FATAL_FAILURE(SetRowset(1));
        }
        // A row added, every column given.
        keys_[0] = 10;
        ind_[0] = nind[0] = qind[0] = 0;
        n[0] = 11;
        q[0] = 12;
        std::strcpy(x[0], "added");
        // (A dynamic cursor adds by SetPos, without bulk operations.)
        EXPECT_EQ(bookmarks ? SQLBulkOperations(stmt_, SQL_ADD) : SQLSetPos(stmt_, 1, SQL_ADD, SQL_LOCK_NO_CHANGE),
                  SQL_SUCCESS)
            << StmtDiag();
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);

        const std::string rows[] = {
            key + " = 1 AND " + omega + " = 100 AND \"?n\" = 1 AND " + sigma + " = 'by mark'",
            key + " = 2 AND " + omega + " = 2 AND \"?n\" = 200 AND " + sigma + " = 's2'",
            key + " = 4 AND " + omega + " = 4 AND \"?n\" = 4 AND " + sigma + " = 's4'",
            key + " = 10 AND " + omega + " = 11 AND \"?n\" = 12 AND " + sigma + " = 'added'",
        };
        for (const std::string &row : rows)
            EXPECT_EQ(Count(conn_.dbc, table_, row), 1) << row;
        EXPECT_EQ(Count(conn_.dbc, table_), 4);
    }
}

// An interval of the server may hold months, which a day-time interval
// delivers as 30 days each: while the buffer holds what the fetch
// delivered, SetPos UPDATE and an update by bookmarks leave the column as
// it is, so that a change of another column keeps the months; a value the
// application wrote there goes.
TEST_P(E2eSetPos, UpdatesKeepIntervalsWhoseMonthsCameAsDays)
{
    for (const bool byBookmark : {false, true}) {
        SCOPED_TRACE(byBookmark ? "update by bookmark" : "SetPos UPDATE");
        char x[3][40] = {};
        SQLLEN xind[3] = {}, vind[3] = {}, markLengths[3] = {};
        char v[3][21] = {};
        uint64_t marks[3] = {};
        ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kKinds[1], SQL_CONCUR_VALUES, 3, [&](const std::string &t) {
            Must("ALTER TABLE " + t + " ADD x interval");
            Must("UPDATE " + t + " SET x = CASE k WHEN 1 THEN interval '1 mon' WHEN 2 THEN interval '-2 mons 3 days 04:00:00'"
                 " ELSE interval '1 day' END");
        }));
        ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, marks, 0, markLengths), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt_, 3, SQL_C_CHAR, x, sizeof x[0], xind), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, v, x FROM " + table_ + " ORDER BY k"))) << StmtDiag();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0))) << StmtDiag();
        EXPECT_STREQ(x[0], "30 00:00:00");
        for (int i = 0; i < 3; ++i) {
            ind_[i] = SQL_COLUMN_IGNORE;
            std::snprintf(v[i], sizeof v[i], "changed %d", static_cast<int>(keys_[i]));
            vind[i] = SQL_NTS;
        }
        // The third row's interval is the application's own value.
        std::strcpy(x[2], "2 00:00:00");
        if (byBookmark)
            EXPECT_EQ(SQLBulkOperations(stmt_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << StmtDiag();
        else
            EXPECT_EQ(SQLSetPos(stmt_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        // (The server's interval equality counts a month as 30 days: its text tells them apart.)
        EXPECT_EQ(Count(conn_.dbc, table_, "k = 1 AND v = 'changed 1' AND x::text = '1 mon'"), 1);
        EXPECT_EQ(Count(conn_.dbc, table_, "k = 2 AND v = 'changed 2' AND x::text = '-2 mons +3 days 04:00:00'"), 1);
        EXPECT_EQ(Count(conn_.dbc, table_, "k = 3 AND v = 'changed 3' AND x::text = '2 days'"), 1);
    }
}

// SetPos UPDATE of every row of a short rowset writes the rows there are:
// the buffers past the last row, which no row fills, are not read (a
// length there that is no length of a value refuses nothing).
TEST_P(E2eSetPos, UpdateOfAShortRowsetReadsNoBufferPastItsRows)
{
    ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kKinds[1], SQL_CONCUR_VALUES, 3));
    char v[3][21] = {};
    SQLLEN vind[3] = {};
    ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
    ASSERT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 4), Range(4, 2));
    for (int i = 0; i < 3; ++i) {
        ind_[i] = SQL_COLUMN_IGNORE;
        std::strcpy(v[i], "short");
        vind[i] = i < 2 ? SQL_NTS : -7;
    }
    EXPECT_EQ(SQLSetPos(stmt_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ((std::vector<int>{status_[0], status_[1], status_[2]}),
              (std::vector<int>{SQL_ROW_UPDATED, SQL_ROW_UPDATED, SQL_ROW_NOROW}));
    ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    EXPECT_EQ(Count(conn_.dbc, table_, "k IN (4, 5) AND v = 'short'"), 2);
}

// A value bound as SQL_C_NUMERIC is written with every digit of its
// structure, by SetPos UPDATE and ADD alike, read with the precision and
// scale of its ARD record (the structure's own are for output alone).
TEST_P(E2eSetPos, NumericValuesKeepEveryDigit)
{
    const std::string digits = "123456789012345678901234567891";  // scale 10
    SQL_NUMERIC_STRUCT exact{};
    exact.precision = 30;
    exact.scale = 10;
    exact.sign = 1;
    for (const char d : digits) {  // val = val * 10 + d, little-endian
        unsigned carry = static_cast<unsigned>(d - '0');
        for (SQLCHAR &byte : exact.val) {
            carry += byte * 10u;
            byte = static_cast<SQLCHAR>(carry & 0xFF);
            carry >>= 8;
        }
    }
    ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kKinds[1], SQL_CONCUR_VALUES, 3, [&](const std::string &t) {
        Must("ALTER TABLE " + t + " ADD d numeric(30,10)");
    }));
    SQL_NUMERIC_STRUCT d[3] = {};
    SQLLEN dind[3] = {};
    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_NUMERIC, d, sizeof d[0], dind), SQL_SUCCESS);
    SQLHDESC ard = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(30), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_SCALE, reinterpret_cast<SQLPOINTER>(10), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_DATA_PTR, d, 0), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, d FROM " + table_ + " ORDER BY k"))) << StmtDiag();
    ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
    d[0] = d[1] = exact;
    d[0].scale = d[1].scale = 0;  // never read for input
    dind[0] = dind[1] = sizeof exact;
    keys_[1] = 100;
    EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    EXPECT_EQ(Count(conn_.dbc, table_, "k IN (1, 100) AND d = 12345678901234567890.1234567891"), 2);
}

// A real that is no number is fetched as text ("NaN", "Infinity",
// "-Infinity") that goes back as the same value: an update of another
// column of its row writes the rows as they were fetched, and the text
// added in a new row is that value.
TEST_P(E2eSetPos, RealsThatAreNoNumberGoBackAsFetched)
{
    ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kKinds[1], SQL_CONCUR_VALUES, 3, [&](const std::string &t) {
        Must("ALTER TABLE " + t + " ADD f float8, ADD r real");
        Must("UPDATE " + t + " SET f = float8(CASE k WHEN 1 THEN 'NaN' WHEN 2 THEN 'Infinity' ELSE '-Infinity' END), "
             "r = float4(CASE k WHEN 1 THEN '-Infinity' WHEN 2 THEN 'NaN' ELSE 'Infinity' END)");
    }));
    char f[3][16] = {}, r[3][16] = {}, v[3][21] = {};
    SQLLEN find[3] = {}, rind[3] = {}, vind[3] = {};
    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt_, 3, SQL_C_CHAR, f, sizeof f[0], find), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt_, 4, SQL_C_CHAR, r, sizeof r[0], rind), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, v, f, r FROM " + table_ + " ORDER BY k"))) << StmtDiag();
    ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
    EXPECT_STREQ(f[0], "NaN");
    EXPECT_STREQ(f[1], "Infinity");
    EXPECT_STREQ(f[2], "-Infinity");
    for (int i = 0; i < 3; ++i) {
        std::strcpy(v[i], "mine");
        vind[i] = SQL_NTS;
        ind_[i] = SQL_COLUMN_IGNORE;
    }
    EXPECT_EQ(SQLSetPos(stmt_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
    keys_[0] = 100;
    ind_[0] = 0;
    EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    EXPECT_EQ(Count(conn_.dbc, table_, "v = 'mine'"), 4);
    EXPECT_EQ(Count(conn_.dbc, table_, "k IN (1, 100) AND f = 'NaN' AND r = '-Infinity'"), 2);
    EXPECT_EQ(Count(conn_.dbc, table_, "k = 2 AND f = 'Infinity' AND r = 'NaN'"), 1);
    EXPECT_EQ(Count(conn_.dbc, table_, "k = 3 AND f = '-Infinity' AND r = 'Infinity'"), 1);
}

// A variable bookmark is 8 bytes: a buffer that cannot hold one is refused
// when it is bound (HY090), and a longer one is the stride of a
// column-wise array, at which fetches write the bookmarks and bulk
// operations read them.  The IRD describes the column as the byte string
// it is.
TEST_P(E2eSetPos, VariableBookmarksAtTheApplicationsStride)
{
    ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_STATIC, 0, true, SQL_CONCUR_VALUES));
    unsigned char marks[3][12];
    SQLLEN lengths[3] = {};
    std::memset(marks, 0xA5, sizeof marks);
    ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_VARBOOKMARK, marks, sizeof marks[0], lengths), SQL_SUCCESS);
    ASSERT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 4), Range(4, 3));
    for (int i = 0; i < 3; ++i) {
        uint64_t mark = 0;
        std::memcpy(&mark, marks[i], sizeof mark);
        EXPECT_EQ(mark, static_cast<uint64_t>(4 + i)) << i;
        EXPECT_EQ(lengths[i], 8) << i;
        EXPECT_EQ(marks[i][8], 0xA5) << i;
    }
    const uint64_t remove[3] = {6, 2, 9};
    for (int i = 0; i < 3; ++i)
        std::memcpy(marks[i], &remove[i], sizeof remove[i]);
    EXPECT_EQ(SQLBulkOperations(stmt_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(Count(conn_.dbc, table_, "k IN (2, 6, 9)"), 0);
    EXPECT_EQ(Count(conn_.dbc, table_), 7);

    SQLLEN type = 0, octets = 0;
    ASSERT_EQ(SQLColAttribute(stmt_, 0, SQL_DESC_TYPE, nullptr, 0, nullptr, &type), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLColAttribute(stmt_, 0, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_BINARY);
    EXPECT_EQ(octets, 8);
    // The IRD's record 0 says the same.
    SQLHDESC ird = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
    for (const SQLSMALLINT field : {SQLSMALLINT{SQL_DESC_TYPE}, SQLSMALLINT{SQL_DESC_CONCISE_TYPE}}) {
        SQLSMALLINT described = 0;
        ASSERT_EQ(SQLGetDescField(ird, 0, field, &described, 0, nullptr), SQL_SUCCESS) << field;
        EXPECT_EQ(described, SQL_BINARY) << field;
    }
}

// A variable bookmark's buffer shorter than the bookmark (8 bytes) is bound
// as the application asks, through SQLBindCol or the ARD: a fetch gives the
// bookmark's first bytes with 01004 and its whole length, and a bulk
// operation, which would read cut bookmarks from it or write them there,
// is refused with HY090 and changes nothing.
TEST_P(E2eSetPos, ShortVariableBookmarkBuffersCutTheBookmarks)
{
    for (const bool viaArd : {false, true}) {
        SCOPED_TRACE(viaArd ? "through the ARD" : "through SQLBindCol");
        ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_KEYSET_DRIVEN, 0, true, SQL_CONCUR_VALUES));
        unsigned char marks[3][4];
        SQLLEN lengths[3] = {};
        std::memset(marks, 0xA5, sizeof marks);
        if (viaArd) {
            ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_VARBOOKMARK, marks, 8, lengths), SQL_SUCCESS) << StmtDiag();
            SQLHDESC ard = nullptr;
            ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
            // The length unbinds the record; its data pointer binds it again.
            ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_OCTET_LENGTH, reinterpret_cast<SQLPOINTER>(4), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_DATA_PTR, marks, 0), SQL_SUCCESS) << StmtDiag();
        } else {
            ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_VARBOOKMARK, marks, 4, lengths), SQL_SUCCESS) << StmtDiag();
        }
        ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS_WITH_INFO) << StmtDiag();
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "01004");
        for (int i = 0; i < 3; ++i) {
            uint32_t mark = 0;
            std::memcpy(&mark, marks[i], sizeof mark);
            EXPECT_EQ(mark, static_cast<uint32_t>(4 + i)) << i;
            EXPECT_EQ(lengths[i], 8) << i;
        }
        for (const SQLSMALLINT op : {SQLSMALLINT{SQL_DELETE_BY_BOOKMARK}, SQLSMALLINT{SQL_UPDATE_BY_BOOKMARK},
                                     SQLSMALLINT{SQL_FETCH_BY_BOOKMARK}, SQLSMALLINT{SQL_ADD}}) {
            SCOPED_TRACE(op);
            const uint32_t given = 0xA5A5A5A5;
            for (auto &mark : marks)
                std::memcpy(mark, &given, sizeof given);
            for (int i = 0; i < 3; ++i)
                keys_[i] = 51 + i;
            EXPECT_EQ(SQLBulkOperations(stmt_, op), SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY090") << StmtDiag();
            for (auto &mark : marks)
                EXPECT_EQ(std::memcmp(mark, &given, sizeof given), 0);
        }
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        EXPECT_EQ(Count(conn_.dbc, table_), 10);
        EXPECT_EQ(Count(conn_.dbc, table_, "k BETWEEN 1 AND 10"), 10);
    }
}

// A dynamic cursor holds no whole result to number: asked with bookmarks,
// the cursor is keyset-driven (01S02), and its bookmarks work.
TEST_P(E2eSetPos, ADynamicCursorWithBookmarksIsKeysetDriven)
{
    const std::string t = Rows(10);
    ASSERT_FALSE(t.empty());
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0),
              SQL_SUCCESS);
    Bind(SQL_CURSOR_DYNAMIC, 3);
    EXPECT_EQ(Exec(stmt_, "SELECT k, v FROM " + t + " ORDER BY k"), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "01S02");
    EXPECT_EQ(CursorType(), SQLULEN{SQL_CURSOR_KEYSET_DRIVEN});
    uint64_t marks[3] = {};
    SQLLEN lengths[3] = {};
    ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_VARBOOKMARK, marks, sizeof marks[0], lengths), SQL_SUCCESS);
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 4), Range(4, 3));
    EXPECT_EQ((std::vector<uint64_t>(marks, marks + 3)), (std::vector<uint64_t>{4, 5, 6}));
}

// SQLGetData reads a bound column too (SQL_GETDATA_EXTENSIONS tells
// SQL_GD_BOUND): the value the fetch delivered, from its start, on the
// forward-only road as on a rowset's current row.
TEST_P(E2eSetPos, GetDataReadsABoundColumn)
{
    SQLUINTEGER extensions = 0;
    ASSERT_EQ(SQLGetInfo(conn_.dbc, SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions, nullptr), SQL_SUCCESS);
    EXPECT_EQ(extensions & SQL_GD_BOUND, static_cast<SQLUINTEGER>(SQL_GD_BOUND));
    for (const SQLULEN type : {SQLULEN{SQL_CURSOR_FORWARD_ONLY}, SQLULEN{SQL_CURSOR_STATIC}}) {
        SCOPED_TRACE(type);
        char v[3][4] = {};
        SQLLEN vind[3] = {};
        ASSERT_NO_FATAL_FAILURE(type == SQL_CURSOR_STATIC ? OpenFetched(SQL_CURSOR_STATIC)
                                                          : Open(SQL_CURSOR_FORWARD_ONLY, "SELECT k, v FROM " + Rows(3), 1));
        ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
        ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS_WITH_INFO);  // "row n" cut to "row"
        const SQLSETPOSIROW current = type == SQL_CURSOR_STATIC ? 3 : 1;
        if (type == SQL_CURSOR_STATIC)
            ASSERT_EQ(SQLSetPos(stmt_, current, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        const Cell c = GetText(stmt_, 2);
        EXPECT_EQ(c.rc, SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(c.text, "row " + std::to_string(type == SQL_CURSOR_STATIC ? 6 : 1));
        EXPECT_EQ(GetText(stmt_, 2).rc, SQL_NO_DATA);
        SQLFreeStmt(stmt_, SQL_CLOSE);
        SQLFreeStmt(stmt_, SQL_UNBIND);
    }
}

// What SetPos answers about the rows it handled: a row another session
// changed since the fetch is a warning (SQL_SUCCESS_WITH_INFO, 01001, the
// row SQL_ROW_ERROR); of several rows some not changed is a warning
// (01S01) with one record per such row; a row that fails with an error is
// an error of a single-row call.  Each row's record carries its row number.
TEST_P(E2eSetPos, RowOutcomesAndTheirDiagnostics)
{
    ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_KEYSET_DRIVEN, 0, false, SQL_CONCUR_VALUES));
    char v[3][40] = {};
    SQLLEN vind[3] = {};
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, nullptr, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
    const struct {
        SQLSETPOSIROW row;
        const char *values[3];
        SQLRETURN rc;
        Records records;
    } cases[] = {
        {2, {"", "mine", ""}, SQL_SUCCESS_WITH_INFO, {{"01001", 2}}},
        {0, {"one", "two", "three"}, SQL_SUCCESS_WITH_INFO, {{"01S01", SQL_NO_ROW_NUMBER}, {"01001", 2}}},
        {3, {"", "", "a value longer than the column holds"}, SQL_ERROR, {{"22001", 3}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        // Another session changes row 2 after each fetch.
        ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << StmtDiag();
        ASSERT_NO_FATAL_FAILURE(Elsewhere({"UPDATE " + table_ + " SET v = 'theirs ' || o, o = o + 1 WHERE k = 2"}));
        for (int i = 0; i < 3; ++i) {
            std::strcpy(v[i], c.values[i]);
            vind[i] = SQL_NTS;
        }
        EXPECT_EQ(SQLSetPos(stmt_, c.row, SQL_UPDATE, SQL_LOCK_NO_CHANGE), c.rc);
        EXPECT_EQ(RowRecords(), c.records);
        if (c.row != 3)
            EXPECT_EQ(status_[1], SQL_ROW_ERROR);
    }
    ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    EXPECT_EQ(Count(conn_.dbc, table_, "k = 2 AND v LIKE 'theirs %'"), 1);
    EXPECT_EQ(Count(conn_.dbc, table_, "k = 1 AND v = 'one'"), 1);
    EXPECT_EQ(Count(conn_.dbc, table_, "k = 3 AND v = 'three'"), 1);
}

// In autocommit mode a row lock ends with the statement that took it, long
// before the change it should protect: a cursor asked for lock concurrency
// gets values concurrency instead (01S02), so that a row another session
// changes after the fetch is left alone (01001).  Outside autocommit mode
// the lock is granted.
TEST_P(E2eSetPos, LockConcurrencyInAutocommitModeComparesValues)
{
    for (const Kind &kind : kKinds) {
        for (const bool autocommit : {true, false}) {
            SCOPED_TRACE(std::string(kind.name) + (autocommit ? ", autocommit" : ""));
            table_ = Rows(3);
            ASSERT_EQ(conn_.SetAutocommit(autocommit), SQL_SUCCESS);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt_), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_LOCK), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(kind.keysetSize), 0),
                      SQL_SUCCESS);
            ASSERT_NO_FATAL_FAILURE(Bind(kind.type, 3));
            const SQLRETURN prepared = Prepare(stmt_, "SELECT k, v FROM " + table_ + " ORDER BY k");
            EXPECT_EQ(prepared, autocommit ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << StmtDiag();
            if (autocommit)
                EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "01S02");
            EXPECT_EQ(Concurrency(), autocommit ? SQLULEN{SQL_CONCUR_VALUES} : SQLULEN{SQL_CONCUR_LOCK});
            if (!autocommit) {
                ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK), SQL_SUCCESS);
                ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
                continue;
            }
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
            char v[3][21] = {};
            SQLLEN vind[3] = {};
            ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
            ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
            ASSERT_NO_FATAL_FAILURE(Elsewhere({"UPDATE " + table_ + " SET v = 'theirs' WHERE k = 2"}));
            std::strcpy(v[1], "mine");
            vind[1] = SQL_NTS;
            EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "01001");
            ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
            EXPECT_EQ(Count(conn_.dbc, table_, "k = 2 AND v = 'theirs'"), 1);
        }
    }
}

// Under values concurrency the values kept of a row are compared as the
// server wrote them, whatever the type: a row nobody changed changes (also
// a second time, after its own change), and a change of another session
// that only the last digit of a value shows is still seen.  Times with
// fractions and zones, timestamps with zones, numerics beyond ten
// decimals, text beyond ASCII (in the ANSI driver too), and values of types
// the server has no equality for (json, xml), which are compared by their
// text.
TEST_P(E2eSetPos, ValuesConcurrencyComparesTheValuesShownExactly)
{
    struct Column {
        const char *name;
        const char *type;
        const char *shown;
        const char *theirs;  // another session's change
    };
    const Column columns[] = {
        {"tm", "time(6)", "'03:04:05.123456'", "'03:04:05.123457'"},
        {"n", "numeric", "1.123456789012345", "1.123456789012346"},
        {"ts", "timestamp with time zone", "'2024-05-01 10:00:00.123456+02'", "'2024-05-01 10:00:00.123457+02'"},
        {"tz", "time with time zone", "'10:00:00.5+02'", "'10:00:00.6+02'"},
        {"c", "varchar(20)", "'Z\xc3\xbcrich \xc3\x86r\xc3\xb8'", "'Z\xc3\xbcrich \xc3\x86r\xc3\xb6'"},
        {"j", "json", "'{\"a\":  [1, 2]}'", "'{\"a\": [1, 2]}'"},
        {"xm", "xml", "'<a>x</a>'", "'<a>y</a>'"},
    };
    // Row 1 nobody changes; row r + 2 another session changes in column r.
    const auto rows = static_cast<SQLULEN>(std::size(columns) + 1);
    std::string definitions = "k integer not null primary key, x integer";
    std::string names = "k, x";
    std::string values;
    for (const Column &c : columns) {
        definitions += std::string(", ") + c.name + " " + c.type;
        names += std::string(", ") + c.name;
        values += std::string(", ") + c.shown;
    }
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        stmt_ = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt_), SQL_SUCCESS);
        const std::string t = NewTable(definitions);
        ASSERT_FALSE(t.empty());
        for (SQLULEN k = 1; k <= rows; ++k)
            Must("INSERT INTO " + t + " VALUES (" + std::to_string(k) + ", 0" + values + ")");
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(kind.keysetSize), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0),
                  SQL_SUCCESS);
        const bool bookmarks = kind.type != SQL_CURSOR_DYNAMIC && kind.keysetSize == 0;
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_USE_BOOKMARKS,
                                 reinterpret_cast<SQLPOINTER>(bookmarks ? SQL_UB_VARIABLE : SQL_UB_OFF), 0),
                  SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(Open(kind.type, "SELECT " + names + " FROM " + t + " ORDER BY k", rows));
        ASSERT_EQ(CursorType(), kind.type);
        SQLINTEGER x[kMaxRowset] = {};
        SQLLEN xind[kMaxRowset] = {};
        ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_SLONG, x, 0, xind), SQL_SUCCESS);
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, static_cast<int>(rows)));
        std::vector<std::string> theirs;
        for (size_t r = 0; r < std::size(columns); ++r)
            theirs.push_back("UPDATE " + t + " SET " + columns[r].name + " = " + columns[r].theirs + " WHERE k = " +
                             std::to_string(r + 2));
        ASSERT_NO_FATAL_FAILURE(Elsewhere(theirs));

        for (SQLSETPOSIROW row = 1; row <= rows; ++row) {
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
        // A positioned UPDATE compares as exactly.
        ASSERT_EQ(SQLSetPos(stmt_, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        PositionedOn(stmt_, "UPDATE " + t + " SET x = 250");
        ASSERT_EQ(SQLSetPos(stmt_, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(Positioned(stmt_, "UPDATE " + t + " SET x = 250"),
                  std::make_pair(SQLRETURN{SQL_SUCCESS_WITH_INFO}, std::string("01001")));
        // By bookmark, once the rows left the rowset: compared as exactly.
        if (bookmarks) {
            SetRowset(2);
            ASSERT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 5), Range(5, 2));
            uint64_t marks[2] = {1, 3};
            SQLLEN markLengths[2] = {};
            ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, marks, 0, markLengths), SQL_SUCCESS);
            x[0] = x[1] = 300;
            keys_[0] = 1;
            keys_[1] = 3;
            EXPECT_EQ(SQLBulkOperations(stmt_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << StmtDiag();
            EXPECT_EQ((std::vector<SQLUSMALLINT>{status_[0], status_[1]}),
                      (std::vector<SQLUSMALLINT>{SQL_ROW_UPDATED, SQL_ROW_ERROR}));
        }
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        EXPECT_EQ(Count(conn_.dbc, t, bookmarks ? "k = 1 AND x = 300" : "k = 1 AND x = 250"), 1);
        EXPECT_EQ(Count(conn_.dbc, t, "x = 0"), static_cast<long>(rows - 1));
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
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 2));
        for (const int k : {1, 4, 5}) {
            SCOPED_TRACE("k = " + std::to_string(k));
            EXPECT_EQ(LockedElsewhere(k), k == 1 || (k == 4 && type == SQL_CURSOR_STATIC));
        }

        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS);
        EXPECT_FALSE(LockedElsewhere(1));
        ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
    }
}

// A commit, a rollback (by the API or as SQL run on another statement of
// the connection) and the commit that switching autocommit on makes close
// the cursors (SQL_CB_CLOSE): the locks of a lock cursor are gone, and
// neither a positioned statement on another statement nor SetPos (which
// the Driver Manager lets through after the switch or the SQL) changes a
// row through it, not even the row another session changed since, also
// once autocommit is off again and another statement committed; nor does a
// fetch read (and lock) another rowset in the next transaction.
TEST_P(E2eSetPos, TheEndOfTheTransactionClosesTheCursor)
{
    enum Event { Commit, Rollback, AutocommitOn, AutocommitOnAndOff, Sql };
    struct Case {
        Event event;
        const char *sql;  // the transaction statement of Sql, as applications write them
    };
    static constexpr Case kCases[] = {
        {Commit, ""}, {Rollback, ""}, {AutocommitOn, ""}, {AutocommitOnAndOff, ""},
        {Sql, "COMMIT"}, {Sql, "commit work"}, {Sql, "/* done */ Commit"}, {Sql, "ROLLBACK"},
        {Sql, "rollback work"},
    };
    for (const Kind &kind : kKinds) {
        for (const auto &[event, sql] : kCases) {
            SCOPED_TRACE(std::string(kind.name) + ", event " + std::to_string(event) + " " + sql);
            ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kind, SQL_CONCUR_LOCK, 2, [&](const std::string &) {
                ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS);
            }));
            char v[2][21] = {};
            SQLLEN vind[2] = {};
            ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
            ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 2));
            ASSERT_EQ(SQLSetPos(stmt_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
            switch (event) {
            case Commit: ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS); break;
            case Rollback: ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK), SQL_SUCCESS); break;
            case AutocommitOn: ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS); break;
            case AutocommitOnAndOff:
                ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
                EXPECT_EQ(Count(conn_.dbc, table_), 5);  // another statement's commit
                ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS);
                break;
            case Sql: {
                SQLHSTMT other = nullptr;
                ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &other), SQL_SUCCESS);
                Must(sql, other);
                SQLFreeHandle(SQL_HANDLE_STMT, other);
                break;
            }
            }
            ASSERT_NO_FATAL_FAILURE(Elsewhere({"UPDATE " + table_ + " SET v = 'theirs' WHERE k IN (1, 2)"}));
            const auto [rc, state] = Positioned(stmt_, "UPDATE " + table_ + " SET v = 'positioned'");
            EXPECT_EQ(rc, SQL_ERROR) << state;
            EXPECT_EQ(state, "24000");
            if (event != Commit && event != Rollback) {
                std::strcpy(v[0], "set");
                vind[0] = SQL_NTS;
                ind_[0] = SQL_COLUMN_IGNORE;
                EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR) << StmtDiag();
                EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "24000");
                // Closed as by SQLEndTran: no rowset comes (and no row is
                // locked again) until the statement is executed again.
                EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_ERROR) << StmtDiag();
                EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY010");
                EXPECT_FALSE(LockedElsewhere(3));
                EXPECT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS) << StmtDiag();
            }
            SQLCloseCursor(stmt_);
            ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
            EXPECT_EQ(Count(conn_.dbc, table_, "k IN (1, 2) AND v = 'theirs'"), 2);
            EXPECT_EQ(Count(conn_.dbc, table_, "k = 1 AND v = 'set'"), 0);
            EXPECT_EQ(Count(conn_.dbc, table_, "k = 2 AND v = 'positioned'"), 0);
        }
    }
}

// Switching autocommit off ends no transaction: the cursor opened in
// autocommit mode stays open, and what it changes from then on (by SetPos
// or a positioned statement) belongs to the transaction that begins, which
// the rollback undoes.  Switching off again changes
// nothing.
TEST_P(E2eSetPos, SwitchingAutocommitOffKeepsTheCursorOpen)
{
    for (const Kind &kind : kKinds) {
        for (const bool twice : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (twice ? ", switched off twice" : ""));
            ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kind, SQL_CONCUR_VALUES, 2));
            char v[2][21] = {};
            SQLLEN vind[2] = {};
            ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
            ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 2));
            ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
            if (twice)
                ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
            std::strcpy(v[0], "set");
            vind[0] = SQL_NTS;
            ind_[0] = SQL_COLUMN_IGNORE;
            EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
            ASSERT_EQ(SQLSetPos(stmt_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
            PositionedOn(stmt_, "UPDATE " + table_ + " SET v = 'positioned'");
            ASSERT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(3, 2));
            EXPECT_EQ(Count(conn_.dbc, table_, "v IN ('set', 'positioned')"), 2) << "the transaction's own";
            e2e::Connection other(GetParam());
            ASSERT_EQ(other.Open(), SQL_SUCCESS);
            EXPECT_EQ(Count(other.dbc, table_, "v IN ('set', 'positioned')"), 0) << "not committed";
            ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS) << StmtDiag();
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK), SQL_SUCCESS);
            EXPECT_EQ(Count(conn_.dbc, table_, "v IN ('set', 'positioned')"), 0) << "rolled back";
            ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
        }
    }
}

// A rollback to a savepoint lets go of the row locks taken since the
// savepoint, the transaction and the cursor going on: a lock cursor then
// changes a row (by SetPos or by a positioned statement) only while it holds
// what the cursor showed, as a values cursor does.  The row another session
// changed meanwhile keeps that change (01001, SQL_ROW_ERROR); an unchanged
// row is written; the next rowset is locked again as it is read.
TEST_P(E2eSetPos, ARollbackToASavepointLeavesLockCursorsComparingValues)
{
    enum Change { SetPosUpdate, SetPosDelete, PositionedUpdate };
    for (const Kind &kind : kKinds) {
        for (const Change change : {SetPosUpdate, SetPosDelete, PositionedUpdate}) {
            SCOPED_TRACE(std::string(kind.name) + ", change " + std::to_string(change));
            SQLHSTMT other = nullptr;
            ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kind, SQL_CONCUR_LOCK, 2, [&](const std::string &) {
                ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS);
                ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &other), SQL_SUCCESS);
                Must("SAVEPOINT before_cursor", other);
            }));
            char v[2][21] = {};
            SQLLEN vind[2] = {};
            ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
            ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 2));
            Must("ROLLBACK TO SAVEPOINT before_cursor", other);
            ASSERT_NO_FATAL_FAILURE(Elsewhere({"UPDATE " + table_ + " SET v = 'theirs' WHERE k = 1"}));
            ind_[0] = ind_[1] = SQL_COLUMN_IGNORE;
            std::strcpy(v[0], "mine");
            std::strcpy(v[1], "mine");
            vind[0] = vind[1] = SQL_NTS;
            for (const SQLSETPOSIROW row : {1, 2}) {
                SCOPED_TRACE("row " + std::to_string(row));
                const bool changed = row == 1;
                if (change == PositionedUpdate) {
                    ASSERT_EQ(SQLSetPos(stmt_, row, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
                    const auto [rc, state] = Positioned(stmt_, "UPDATE " + table_ + " SET v = 'mine'");
                    EXPECT_EQ(rc, changed ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << state;
                    EXPECT_EQ(state, changed ? "01001" : "");
                    continue;
                }
                const SQLRETURN rc = SQLSetPos(stmt_, row, change == SetPosUpdate ? SQL_UPDATE : SQL_DELETE,
                                               SQL_LOCK_NO_CHANGE);
                if (changed) {
                    ExpectChangedElsewhere(rc, row);
                } else {
                    EXPECT_EQ(rc, SQL_SUCCESS) << StmtDiag();
                    EXPECT_EQ(status_[row - 1], change == SetPosUpdate ? SQL_ROW_UPDATED : SQL_ROW_DELETED);
                }
            }
            // The rowset read after the rollback is locked again.
            if (kind.type != SQL_CURSOR_STATIC && change == SetPosUpdate) {
                ASSERT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(3, 2));
                EXPECT_TRUE(LockedElsewhere(3));
            }
            SQLCloseCursor(stmt_);
            SQLFreeHandle(SQL_HANDLE_STMT, other);
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS);
            ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
            EXPECT_EQ(Count(conn_.dbc, table_, "k = 1 AND v = 'theirs'"), 1);
            EXPECT_EQ(Count(conn_.dbc, table_, "k = 2"), change == SetPosDelete ? 0 : 1);
            EXPECT_EQ(Count(conn_.dbc, table_, "k = 2 AND v = 'mine'"), change == SetPosDelete ? 0 : 1);
        }
    }
}

// The cursor's own update or delete of a row, made after a savepoint, is
// undone in the table by a ROLLBACK TO that savepoint (run as SQL on the
// connection), and so in the cursor: its next fetch shows the row as it was,
// and the row can be changed again.  A rollback to a later savepoint, or a
// RELEASE, leaves the change.
TEST_P(E2eSetPos, ARollbackToASavepointUndoesTheCursorsOwnChanges)
{
    enum Change { Delete, KeyUpdate, ValueUpdate, PositionedDelete };
    struct Case {
        const char *name;
        std::vector<std::string> before, after;  // around the change
        bool undone;
    };
    const Case cases[] = {
        {"rolled back", {"SAVEPOINT a"}, {"ROLLBACK TO SAVEPOINT a"}, true},
        {"released", {"SAVEPOINT a"}, {"RELEASE SAVEPOINT a"}, false},
        {"a later savepoint", {"SAVEPOINT a"}, {"SAVEPOINT b", "ROLLBACK TO SAVEPOINT b"}, false},
        {"an outer savepoint", {"SAVEPOINT a", "SAVEPOINT b"}, {"RELEASE SAVEPOINT b", "ROLLBACK TO SAVEPOINT a"}, true},
    };
    for (const Kind &kind : kKinds) {
        for (const SQLULEN concurrency : {SQLULEN{SQL_CONCUR_VALUES}, SQLULEN{SQL_CONCUR_LOCK}}) {
            for (const Change change : {Delete, KeyUpdate, ValueUpdate, PositionedDelete}) {
                for (const Case &c : cases) {
                    SCOPED_TRACE(std::string(kind.name) + ", concurrency " + std::to_string(concurrency) + ", change " +
                                 std::to_string(change) + ", " + c.name);
                    SQLHSTMT other = nullptr;
                    ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kind, concurrency, 3, [&](const std::string &) {
                        ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS);
                        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &other), SQL_SUCCESS);
                    }));
                    char v[3][21] = {};
                    SQLLEN vind[3] = {};
                    ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
                    ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
                    for (const std::string &sql : c.before)
                        Must(sql, other);
                    if (change == PositionedDelete) {
                        ASSERT_EQ(SQLSetPos(stmt_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
                        PositionedOn(stmt_, "DELETE FROM " + table_);
                    } else {
                        keys_[1] = change == KeyUpdate ? 200 : 2;
                        ind_[1] = change == KeyUpdate ? 0 : SQL_COLUMN_IGNORE;
                        std::strcpy(v[1], "mine");
                        vind[1] = change == ValueUpdate ? SQL_NTS : SQL_COLUMN_IGNORE;
                        ASSERT_EQ(SQLSetPos(stmt_, 2, change == Delete ? SQL_DELETE : SQL_UPDATE, SQL_LOCK_NO_CHANGE),
                                  SQL_SUCCESS)
                            << StmtDiag();
                    }
                    for (const std::string &sql : c.after)
                        Must(sql, other);
                    if (c.undone) {
                        // The row is back, as it was, and the cursor changes it.
                        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
                        EXPECT_STREQ(v[1], "row 2");
                        ind_[1] = SQL_COLUMN_IGNORE;
                        std::strcpy(v[1], "after");
                        vind[1] = SQL_NTS;
                        EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
                        EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
                    } else if (kind.type != SQL_CURSOR_DYNAMIC && (change == Delete || change == PositionedDelete)) {
                        // The row stays deleted (a row whose key the cursor
                        // changed stays named by its new key).
                        EXPECT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0))) << StmtDiag();
                        EXPECT_EQ(status_[1], SQL_ROW_DELETED);
                        EXPECT_EQ(Refused(SQLSetPos(stmt_, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE)), "HY109");
                    }
                    SQLCloseCursor(stmt_);
                    SQLFreeHandle(SQL_HANDLE_STMT, other);
                    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS);
                    ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
                    const bool gone = !c.undone && change != ValueUpdate;
                    EXPECT_EQ(Count(conn_.dbc, table_, "k = 2"), gone ? 0 : 1);
                    EXPECT_EQ(Count(conn_.dbc, table_, "k = 2 AND v = 'after'"), c.undone ? 1 : 0);
                    EXPECT_EQ(Count(conn_.dbc, table_, "v = 'mine'"), !c.undone && change == ValueUpdate ? 1 : 0);
                    EXPECT_EQ(Count(conn_.dbc, table_, "k = 200"), !c.undone && change == KeyUpdate ? 1 : 0);
                }
            }
        }
    }
}

// Bulk operations by bookmark on a static cursor: any row of its snapshot,
// in the current rowset or not, is fetched as the cursor shows it, and
// updated or deleted while it holds the values the cursor kept of it.
TEST_P(E2eSetPos, StaticCursorBulkOperationsByBookmark)
{
    ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_STATIC, 0, true, SQL_CONCUR_VALUES));
    ASSERT_EQ(CursorType(), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    MarksAndText bound;
    ASSERT_NO_FATAL_FAILURE(BindMarksAndText(bound));
    auto &[bookmarks, lengths, v, vind] = bound;
    ASSERT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 4), Range(4, 3));
    ASSERT_NO_FATAL_FAILURE(Elsewhere({"UPDATE " + table_ + " SET v = 'theirs' WHERE k = 2"}));

    const uint64_t fetch[3] = {9, 4, 2};
    std::copy(std::begin(fetch), std::end(fetch), bookmarks);
    keys_[0] = keys_[1] = keys_[2] = -1;
    ASSERT_EQ(SQLBulkOperations(stmt_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ((std::vector<int>{keys_[0], keys_[1], keys_[2]}), (std::vector<int>{9, 4, 2}));
    EXPECT_STREQ(v[2], "row 2");  // the snapshot's
    // Rows fetched by their bookmarks stand at no place: no row number.
    SQLULEN number = 77;
    EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(number, 0u);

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

// After SQLBulkOperations the bound buffers need not hold the rowset (a
// fetch by bookmark refilled them, an add held the new rows): SQLSetPos
// finds no row until the next fetch, and changes none.
TEST_P(E2eSetPos, SetPosAfterBulkOperationsWaitsForAFetch)
{
    for (const SQLSMALLINT operation : {SQLSMALLINT{SQL_FETCH_BY_BOOKMARK}, SQLSMALLINT{SQL_ADD}}) {
        SCOPED_TRACE(operation);
        ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_KEYSET_DRIVEN, 0, true, SQL_CONCUR_VALUES));
        MarksAndText bound;
        ASSERT_NO_FATAL_FAILURE(BindMarksAndText(bound));
        auto &[bookmarks, lengths, v, vind] = bound;
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
        SetRowset(1);
        if (operation == SQL_ADD) {
            keys_[0] = 99;
            std::strcpy(v[0], "added");
        } else {
            bookmarks[0] = 3;
        }
        ASSERT_EQ(SQLBulkOperations(stmt_, operation), SQL_SUCCESS) << StmtDiag();
        std::strcpy(v[0], "changed");
        vind[0] = SQL_NTS;
        for (const SQLUSMALLINT setPos : {SQLUSMALLINT{SQL_UPDATE}, SQLUSMALLINT{SQL_DELETE}, SQLUSMALLINT{SQL_POSITION}})
            EXPECT_EQ(Refused(SQLSetPos(stmt_, 1, setPos, SQL_LOCK_NO_CHANGE)), "HY109") << setPos;
        EXPECT_EQ(Count(conn_.dbc, table_, "v = 'changed'"), 0);
        EXPECT_EQ(Count(conn_.dbc, table_), operation == SQL_ADD ? 11 : 10);
        // A fetch gives the buffers a rowset again.
        ASSERT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 2), Range(2, 1));
        std::strcpy(v[0], "changed");
        vind[0] = SQL_NTS;
        EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(Count(conn_.dbc, table_, "v = 'changed'"), 1);
        EXPECT_EQ(Count(conn_.dbc, table_, "k = 2 AND v = 'changed'"), 1);
    }
}

// The bookmarks of a bulk operation may name any row of a keyset-driven
// cursor, in the current rowset or not: the rows are found by their keys.
// A row another session deleted is reported SQL_ROW_DELETED by a fetch and
// SQL_ROW_ERROR by a delete; the others are fetched, deleted or updated,
// as long as the cursor showed them (by a fetch, or a fetch by bookmark):
// under values concurrency a row it never showed has nothing to be
// compared with and is left alone.
TEST_P(E2eSetPos, BulkOperationsReachRowsOutsideTheRowset)
{
    ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_KEYSET_DRIVEN, 0, true, SQL_CONCUR_VALUES));
    MarksAndText bound;
    ASSERT_NO_FATAL_FAILURE(BindMarksAndText(bound));
    auto &[bookmarks, lengths, v, vind] = bound;
    ASSERT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 4), Range(4, 3));
    ASSERT_NO_FATAL_FAILURE(Elsewhere({"DELETE FROM " + table_ + " WHERE k = 9"}));
    using Statuses = std::vector<SQLUSMALLINT>;
    const auto statuses = [&] { return Statuses{status_[0], status_[1], status_[2]}; };

    const uint64_t fetch[3] = {9, 2, 8};
    std::copy(fetch, fetch + 3, bookmarks);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBulkOperations(stmt_, SQL_FETCH_BY_BOOKMARK))) << StmtDiag();
    EXPECT_EQ(statuses(), (Statuses{SQL_ROW_DELETED, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS}));
    EXPECT_EQ((std::vector<int>{keys_[1], keys_[2]}), (std::vector<int>{2, 8}));
    EXPECT_STREQ(v[1], "row 2");
    EXPECT_EQ((std::vector<uint64_t>(bookmarks, bookmarks + 3)), (std::vector<uint64_t>{9, 2, 8}));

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
    std::fill(ind_, ind_ + 3, SQLLEN{SQL_COLUMN_IGNORE});  // the keys stay
    EXPECT_EQ(SQLBulkOperations(stmt_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << StmtDiag();
    EXPECT_EQ(statuses(), (Statuses{SQL_ROW_ERROR, SQL_ROW_UPDATED, SQL_ROW_UPDATED}));

    ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    EXPECT_EQ(Count(conn_.dbc, table_), 7);
    EXPECT_EQ(Count(conn_.dbc, table_, "k IN (2, 8, 9)"), 0);
    EXPECT_EQ(Count(conn_.dbc, table_, "v = 'bulk ' || k"), 2);
    EXPECT_EQ(Count(conn_.dbc, table_, "k = 10 AND v = 'row 10'"), 1);
}

// SQLBulkOperations(SQL_ADD) with the bookmark column bound returns the
// added rows' bookmarks there, and the bulk operations by bookmark find the
// added rows by them: fetched, updated and deleted like the others.
TEST_P(E2eSetPos, AddedRowsAreReachedByTheirBookmarks)
{
    for (const SQLULEN type : {SQLULEN{SQL_CURSOR_STATIC}, SQLULEN{SQL_CURSOR_KEYSET_DRIVEN}}) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(OpenFetched(type, 0, true, SQL_CONCUR_VALUES));
        MarksAndText bound;
        ASSERT_NO_FATAL_FAILURE(BindMarksAndText(bound));
        auto &[bookmarks, lengths, v, vind] = bound;
        for (int i = 0; i < 3; ++i) {
            keys_[i] = 41 + i;
            ind_[i] = 0;
            std::snprintf(v[i], sizeof v[i], "added %d", 41 + i);
            vind[i] = SQL_NTS;
        }
        ASSERT_EQ(SQLBulkOperations(stmt_, SQL_ADD), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ((std::vector<uint64_t>(bookmarks, bookmarks + 3)), (std::vector<uint64_t>{11, 12, 13}));

        const uint64_t fetch[3] = {12, 2, 11};
        std::copy(fetch, fetch + 3, bookmarks);
        ASSERT_EQ(SQLBulkOperations(stmt_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ((std::vector<int>{keys_[0], keys_[1], keys_[2]}), (std::vector<int>{42, 2, 41}));
        EXPECT_STREQ(v[0], "added 42");
        EXPECT_EQ((std::vector<SQLUSMALLINT>{status_[0], status_[1], status_[2]}),
                  (std::vector<SQLUSMALLINT>(3, SQL_ROW_SUCCESS)));

        const uint64_t change[3] = {11, 12, 1};
        std::copy(change, change + 3, bookmarks);
        for (int i = 0; i < 3; ++i) {
            ind_[i] = SQL_COLUMN_IGNORE;
            std::strcpy(v[i], "changed");
            vind[i] = SQL_NTS;
        }
        EXPECT_EQ(SQLBulkOperations(stmt_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << StmtDiag();
        const uint64_t remove[3] = {13, 12, 3};
        std::copy(remove, remove + 3, bookmarks);
        EXPECT_EQ(SQLBulkOperations(stmt_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << StmtDiag();
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        EXPECT_EQ(Count(conn_.dbc, table_, "v = 'changed'"), 2);
        EXPECT_EQ(Count(conn_.dbc, table_, "k = 41 AND v = 'changed'"), 1);
        EXPECT_EQ(Count(conn_.dbc, table_, "k IN (3, 42, 43)"), 0);
        EXPECT_EQ(Count(conn_.dbc, table_), 10);
    }
}

// What the server stores of an added row decides: a row a BEFORE INSERT
// trigger turns away is no added row (SQL_ROW_ERROR with 01001, not
// counted), and the bookmark of an added row names the row stored, or no
// row (0) when the cursor cannot find it, never another row that holds the
// values given.  Each case's bookmarks deleted, the rows there before stay.
TEST_P(E2eSetPos, AddedRowsAreTheRowsTheServerStored)
{
    struct Case {
        const char *name;
        bool rowIds;           // made with the row identifier tid
        const char *columns;   // k and v
        const char *trigger;   // the BEFORE INSERT trigger's body
        bool keyGiven;         // k written, else left to the table
        int keys[2];
        const char *values[2];
        SQLUSMALLINT statuses[2];
    };
    static const Case kCases[] = {
        {"insert unless present", false, "k integer not null primary key, v varchar(20)",
         "IF EXISTS (SELECT 1 FROM @t WHERE k = NEW.k) THEN RETURN NULL; END IF; RETURN NEW;", true, {2, 41},
         {"again", "new"}, {SQL_ROW_ERROR, SQL_ROW_ADDED}},
        {"a key moved by the trigger", false, "k integer not null primary key, v varchar(20)",
         "NEW.k := NEW.k + 1000; RETURN NEW;", true, {2, 3}, {"row 2", "new"}, {SQL_ROW_ADDED, SQL_ROW_ADDED}},
        {"an identity key and a value changed", true,
         "k integer generated by default as identity (start with 100) primary key, v varchar(20)",
         "NEW.v := upper(NEW.v); RETURN NEW;", false, {0, 0}, {"row 2", "row 3"}, {SQL_ROW_ADDED, SQL_ROW_ADDED}},
    };
    for (const SQLULEN type : {SQLULEN{SQL_CURSOR_STATIC}, SQLULEN{SQL_CURSOR_KEYSET_DRIVEN}}) {
        for (const Case &c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (type == SQL_CURSOR_STATIC ? ", static" : ", keyset-driven"));
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
            stmt_ = nullptr;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt_), SQL_SUCCESS);
            if (!c.rowIds)
                Must("SET ii_compat.adding_row_ids = 'on'");
            const std::string t = NewTable(c.columns);
            Must("RESET ii_compat.adding_row_ids");
            ASSERT_FALSE(t.empty());
            Must("INSERT INTO " + t + " (k, v) VALUES (1, 'row 1'), (2, 'row 2'), (3, 'row 3')");
            std::string body = c.trigger;
            if (const std::size_t at = body.find("@t"); at != std::string::npos)
                body.replace(at, 2, t);
            Must("CREATE FUNCTION pg_temp." + t + "_f() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN " + body + " END$$");
            Must("CREATE TRIGGER " + t + "_tg BEFORE INSERT ON " + t + " FOR EACH ROW EXECUTE FUNCTION pg_temp." + t +
                 "_f()");
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0),
                      SQL_SUCCESS);
            ASSERT_NO_FATAL_FAILURE(Open(type, "SELECT k, v FROM " + t + " ORDER BY k", 2));
            uint64_t bookmarks[2] = {};
            SQLLEN lengths[2] = {};
            char v[2][21] = {};
            SQLLEN vind[2] = {};
            ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, bookmarks, 0, lengths), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
            ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 2));
            for (int i = 0; i < 2; ++i) {
                keys_[i] = c.keys[i];
                ind_[i] = c.keyGiven ? 0 : SQL_COLUMN_IGNORE;
                std::strcpy(v[i], c.values[i]);
                vind[i] = SQL_NTS;
            }
            const bool refused = c.statuses[0] == SQL_ROW_ERROR;
            const SQLRETURN rc = SQLBulkOperations(stmt_, SQL_ADD);
            EXPECT_EQ(rc, refused ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << StmtDiag();
            if (refused)
                EXPECT_NE(StmtDiag().find("01001"), std::string::npos) << StmtDiag();
            SQLLEN count = -1;
            EXPECT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
            EXPECT_EQ(count, refused ? 1 : 2);
            EXPECT_EQ((std::vector<SQLUSMALLINT>{status_[0], status_[1]}),
                      (std::vector<SQLUSMALLINT>{c.statuses[0], c.statuses[1]}));
            if (refused)
                EXPECT_EQ(bookmarks[0], 0u);
            const long stored = Count(conn_.dbc, t);
            // Every bookmark given deleted: only rows added go.
            uint64_t named[2] = {};
            int n = 0;
            for (uint64_t b : bookmarks)
                if (b != 0)
                    named[n++] = b;
            if (n > 0) {
                SetRowset(n);
                std::copy(named, named + n, bookmarks);
                EXPECT_EQ(SQLBulkOperations(stmt_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << StmtDiag();
            }
            ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
            EXPECT_EQ(Count(conn_.dbc, t), stored - n);
            EXPECT_EQ(Count(conn_.dbc, t, "(k, v) IN ((1, 'row 1'), (2, 'row 2'), (3, 'row 3'))"), 3);
        }
    }
}

// A row fetched by its bookmark with a value cut to its buffer says so in
// its status (SQL_ROW_SUCCESS_WITH_INFO), as a row fetched by a scroll does.
TEST_P(E2eSetPos, RowsFetchedByBookmarkWithACutValueWarnInTheirStatus)
{
    for (const SQLULEN type : {SQLULEN{SQL_CURSOR_STATIC}, SQLULEN{SQL_CURSOR_KEYSET_DRIVEN}}) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(OpenFetched(type, 0, true, SQL_CONCUR_VALUES));
        MarksAndText bound;
        ASSERT_NO_FATAL_FAILURE(BindMarksAndText(bound));
        auto &[bookmarks, lengths, v, vind] = bound;
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
        char cut[3][4] = {};
        ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, cut, sizeof cut[0], vind), SQL_SUCCESS);
        const uint64_t fetch[3] = {3, 1, 2};
        std::copy(fetch, fetch + 3, bookmarks);
        EXPECT_EQ(SQLBulkOperations(stmt_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO);
        EXPECT_STREQ(cut[0], "row");
        EXPECT_EQ(vind[0], 5);
        EXPECT_EQ((std::vector<SQLUSMALLINT>{status_[0], status_[1], status_[2]}),
                  (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS_WITH_INFO, SQL_ROW_SUCCESS_WITH_INFO,
                                             SQL_ROW_SUCCESS_WITH_INFO}));
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    }
}

// A bookmark that names no row fails its own row (SQL_ROW_ERROR, HY111
// with its row number); the other bookmarks of the operation are fetched,
// updated or deleted all the same.
TEST_P(E2eSetPos, InvalidBookmarksFailTheirRowsAlone)
{
    for (const SQLULEN type : {SQLULEN{SQL_CURSOR_STATIC}, SQLULEN{SQL_CURSOR_KEYSET_DRIVEN}}) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(OpenFetched(type, 0, true, SQL_CONCUR_VALUES));
        MarksAndText bound;
        ASSERT_NO_FATAL_FAILURE(BindMarksAndText(bound));
        auto &[bookmarks, lengths, v, vind] = bound;
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
        const Records invalid = {{"01S01", SQL_NO_ROW_NUMBER}, {"HY111", 2}, {"HY111", 3}};

        const uint64_t fetch[3] = {3, 0, 99999};
        std::copy(fetch, fetch + 3, bookmarks);
        EXPECT_EQ(SQLBulkOperations(stmt_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(RowRecords(), invalid);
        EXPECT_EQ(keys_[0], 3);
        EXPECT_STREQ(v[0], "row 3");
        EXPECT_EQ((std::vector<SQLUSMALLINT>{status_[0], status_[1], status_[2]}),
                  (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_ERROR, SQL_ROW_ERROR}));

        std::copy(fetch, fetch + 3, bookmarks);
        for (int i = 0; i < 3; ++i) {
            ind_[i] = SQL_COLUMN_IGNORE;
            std::strcpy(v[i], "changed");
            vind[i] = SQL_NTS;
        }
        EXPECT_EQ(SQLBulkOperations(stmt_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(RowRecords(), invalid);
        SQLLEN count = -1;
        EXPECT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
        EXPECT_EQ(count, 1);
        EXPECT_EQ((std::vector<SQLUSMALLINT>{status_[0], status_[1], status_[2]}),
                  (std::vector<SQLUSMALLINT>{SQL_ROW_UPDATED, SQL_ROW_ERROR, SQL_ROW_ERROR}));
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        EXPECT_EQ(Count(conn_.dbc, table_, "v = 'changed'"), 1);
        EXPECT_EQ(Count(conn_.dbc, table_, "k = 3 AND v = 'changed'"), 1);
    }
}

// A keyset too long to stay in memory lies in cache files: the keys of
// bookmarks far from the rowset are read from there, and the rowset's own
// rows are still changed as shown.
TEST_P(E2eSetPos, BulkOperationsOnAKeysetInCacheFiles)
{
    const std::string t = Rows(6000);
    ASSERT_FALSE(t.empty());
    ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS);  // where lock concurrency is granted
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

// Bulk operations are for static and keyset-driven cursors, as SQLGetInfo
// says: a dynamic cursor has none (HYC00, an optional feature), a mixed
// cursor, keyset-driven, adds rows but has no bookmarks; bookmark
// operations need bookmarks switched on.  Positioned statements and SetPos
// change one row each: SQL_ATTR_SIMULATE_CURSOR says SQL_SC_UNIQUE, and
// stays so whatever is asked (01S02).
TEST_P(E2eSetPos, BulkOperationsRefusedRequests)
{
    ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_DYNAMIC, 0, false, SQL_CONCUR_VALUES));
    EXPECT_EQ(Refused(SQLBulkOperations(stmt_, SQL_FETCH_BY_BOOKMARK)), "HYC00");
    EXPECT_EQ(Refused(SQLBulkOperations(stmt_, SQL_ADD)), "HYC00");
    ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_KEYSET_DRIVEN, 5, false, SQL_CONCUR_VALUES));
    EXPECT_EQ(Refused(SQLBulkOperations(stmt_, SQL_FETCH_BY_BOOKMARK)), "HYC00");
    keys_[0] = 41;
    keys_[1] = 42;
    keys_[2] = 43;
    EXPECT_EQ(SQLBulkOperations(stmt_, SQL_ADD), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(Count(conn_.dbc, table_, "k IN (41, 42, 43)"), 3);
    ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_STATIC));
    EXPECT_EQ(Refused(SQLBulkOperations(stmt_, SQL_FETCH_BY_BOOKMARK)), "HY092");

    ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    SQLULEN simulate = 99;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_SIMULATE_CURSOR, &simulate, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(simulate, static_cast<SQLULEN>(SQL_SC_UNIQUE));
    EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_SIMULATE_CURSOR, reinterpret_cast<SQLPOINTER>(SQL_SC_NON_UNIQUE), 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "01S02");
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_SIMULATE_CURSOR, &simulate, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(simulate, static_cast<SQLULEN>(SQL_SC_UNIQUE));
}

// The SQL_CA2_SIMULATE_* bits of each kind of cursor name the
// SQL_ATTR_SIMULATE_CURSOR values a statement of that kind takes: exactly
// the one it reads, SQL_SC_UNIQUE; any other is changed back (01S02).
TEST_P(E2eSetPos, SimulateBitsAreWhatTheAttributeTakes)
{
    constexpr SQLUINTEGER kSimulate =
        SQL_CA2_SIMULATE_NON_UNIQUE | SQL_CA2_SIMULATE_TRY_UNIQUE | SQL_CA2_SIMULATE_UNIQUE;
    const struct {
        SQLULEN value;
        SQLUINTEGER bit;
    } settings[] = {{SQL_SC_NON_UNIQUE, SQL_CA2_SIMULATE_NON_UNIQUE},
                    {SQL_SC_TRY_UNIQUE, SQL_CA2_SIMULATE_TRY_UNIQUE},
                    {SQL_SC_UNIQUE, SQL_CA2_SIMULATE_UNIQUE}};
    const struct {
        SQLULEN cursorType;
        SQLUSMALLINT info;
    } kinds[] = {{SQL_CURSOR_FORWARD_ONLY, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2},
                 {SQL_CURSOR_STATIC, SQL_STATIC_CURSOR_ATTRIBUTES2},
                 {SQL_CURSOR_KEYSET_DRIVEN, SQL_KEYSET_CURSOR_ATTRIBUTES2},
                 {SQL_CURSOR_DYNAMIC, SQL_DYNAMIC_CURSOR_ATTRIBUTES2}};
    for (const auto &kind : kinds) {
        SCOPED_TRACE("cursor type " + std::to_string(kind.cursorType));
        SQLUINTEGER attributes = 0;
        ASSERT_EQ(SQLGetInfo(conn_.dbc, kind.info, &attributes, sizeof attributes, nullptr), SQL_SUCCESS);
        EXPECT_EQ(attributes & kSimulate, static_cast<SQLUINTEGER>(SQL_CA2_SIMULATE_UNIQUE));
        SQLHSTMT s = e2e::CursorStatement(conn_.dbc, kind.cursorType, SQL_CONCUR_READ_ONLY);
        for (const auto &setting : settings) {
            SCOPED_TRACE("SQL_ATTR_SIMULATE_CURSOR " + std::to_string(setting.value));
            const bool offered = (attributes & setting.bit) != 0;
            EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_SIMULATE_CURSOR, reinterpret_cast<SQLPOINTER>(setting.value), 0),
                      offered ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
            if (!offered) {
                EXPECT_EQ(State(SQL_HANDLE_STMT, s), "01S02");
            }
            SQLULEN now = 99;
            ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_SIMULATE_CURSOR, &now, 0, nullptr), SQL_SUCCESS);
            ASSERT_LT(now, std::size(settings));
            EXPECT_NE(attributes & settings[now].bit, 0u) << "reads " << now;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, s);
    }
}

// A column bound past the end of the result (used, or ignored in every
// row) makes SetPos UPDATE and REFRESH and a bulk addition fail with 07009
// before any row is written, on every kind of cursor that changes rows.
TEST_P(E2eSetPos, AColumnBoundPastTheResultIsAnInvalidIndex)
{
    struct Case {
        const char *name;
        SQLUSMALLINT operation;  // of SQLSetPos, or SQL_ADD of SQLBulkOperations
        bool ignored;            // the extra column marked SQL_COLUMN_IGNORE
    };
    static constexpr Case kCases[] = {
        {"update", SQL_UPDATE, false}, {"update, ignored", SQL_UPDATE, true}, {"refresh", SQL_REFRESH, false},
        {"bulk add", SQL_ADD, false},   {"bulk add, ignored", SQL_ADD, true},
    };
    for (const Kind &kind : {kKinds[0], kKinds[1], kKinds[2]}) {
        for (const Case &c : kCases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kind, SQL_CONCUR_VALUES, 1));
            ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 1));
            SQLINTEGER extra = 5;
            SQLLEN extraInd = c.ignored ? SQL_COLUMN_IGNORE : 0;
            ASSERT_EQ(SQLBindCol(stmt_, 3, SQL_C_SLONG, &extra, 0, &extraInd), SQL_SUCCESS) << StmtDiag();
            keys_[0] = 90;
            ind_[0] = 0;
            const SQLRETURN rc = c.operation == SQL_ADD ? SQLBulkOperations(stmt_, SQL_ADD)
                                                        : SQLSetPos(stmt_, 1, c.operation, SQL_LOCK_NO_CHANGE);
            EXPECT_EQ(Refused(rc), "07009") << StmtDiag();
            ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
            EXPECT_EQ(Count(conn_.dbc, table_, "k = 90"), 0);
            EXPECT_EQ(Count(conn_.dbc, table_), 5);
        }
    }
}

// Columns the server writes itself - the row identifier tid, an ALWAYS
// identity, a generated column - are described read-only, and SetPos
// UPDATE and ADD leave them out even when they are bound; tid and the
// identities number their rows (auto-unique).  A BY DEFAULT identity is
// written like any column.
TEST_P(E2eSetPos, ColumnsTheServerWritesAreReadOnly)
{
    struct Case {
        const char *name;
        const char *columns;  // the table's
        const char *rows;     // INSERT ... of rows k = 1 and 2
        const char *select;   // the select list: k second, v third
        std::vector<SQLLEN> updatable;
        std::vector<SQLLEN> autoUnique;
        const char *written;  // what the table holds after the changes
    };
    const Case cases[] = {
        {"row identifier", "k integer not null primary key, v varchar(20)", "(k, v) VALUES (1, 'a'), (2, 'b')",
         "tid, k, v", {SQL_ATTR_READONLY, SQL_ATTR_READWRITE_UNKNOWN, SQL_ATTR_READWRITE_UNKNOWN}, {SQL_TRUE, 0, 0},
         "k = 42 AND v = 'added'"},
        {"always identity", "n integer, k integer generated always as identity primary key, v varchar(20)",
         "(n, v) VALUES (1, 'a'), (2, 'b')", "n, k, v",
         {SQL_ATTR_READWRITE_UNKNOWN, SQL_ATTR_READONLY, SQL_ATTR_READWRITE_UNKNOWN}, {0, SQL_TRUE, 0},
         "k = 3 AND v = 'added'"},
        {"generated column", "k integer not null primary key, v varchar(20), g varchar(20) generated always as "
                             "(upper(v)) stored",
         "(k, v) VALUES (1, 'a'), (2, 'b')", "g, k, v",
         {SQL_ATTR_READONLY, SQL_ATTR_READWRITE_UNKNOWN, SQL_ATTR_READWRITE_UNKNOWN}, {0, 0, 0},
         "k = 42 AND v = 'added' AND g = 'ADDED'"},
        {"by default identity", "n integer, k integer generated by default as identity primary key, v varchar(20)",
         "(n, v) VALUES (1, 'a'), (2, 'b')", "n, k, v",
         {SQL_ATTR_READWRITE_UNKNOWN, SQL_ATTR_READWRITE_UNKNOWN, SQL_ATTR_READWRITE_UNKNOWN}, {0, SQL_TRUE, 0},
         "k = 42 AND v = 'added'"},
    };
    for (const Case &c : cases) {
        for (const Kind &kind : kKinds) {
            SCOPED_TRACE(std::string(c.name) + ", " + kind.name);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
            stmt_ = nullptr;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt_), SQL_SUCCESS);
            const std::string t = NewTable(c.columns);
            ASSERT_FALSE(t.empty());
            Must("INSERT INTO " + t + " " + c.rows);
            // The same columns read before by a cursor that changes nothing
            // leave no description behind.
            const std::string select = std::string("SELECT ") + c.select + " FROM " + t + " ORDER BY k";
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, select))) << StmtDiag();
            ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(kind.keysetSize), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(kind.type), 0),
                      SQL_SUCCESS);
            SetRowset(2);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, select))) << StmtDiag();
            ASSERT_EQ(CursorType(), kind.type);
            char cells[3][2][21] = {};
            SQLLEN lengths[3][2] = {};
            for (SQLUSMALLINT col = 1; col <= 3; ++col) {
                SQLLEN updatable = -1;
                SQLLEN autoUnique = -1;
                EXPECT_EQ(SQLColAttribute(stmt_, col, SQL_DESC_UPDATABLE, nullptr, 0, nullptr, &updatable),
                          SQL_SUCCESS);
                EXPECT_EQ(SQLColAttribute(stmt_, col, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoUnique),
                          SQL_SUCCESS);
                EXPECT_EQ(updatable, c.updatable[col - 1]) << "column " << col;
                EXPECT_EQ(autoUnique, c.autoUnique[col - 1]) << "column " << col;
                ASSERT_EQ(SQLBindCol(stmt_, col, SQL_C_CHAR, cells[col - 1], sizeof cells[0][0], lengths[col - 1]),
                          SQL_SUCCESS);
            }
            ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << StmtDiag();
            // Every bound column goes down: the read-only one keeps what
            // the fetch put there.
            std::strcpy(cells[2][0], "changed");
            lengths[2][0] = SQL_NTS;
            EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
            std::strcpy(cells[1][1], "42");
            std::strcpy(cells[2][1], "added");
            lengths[1][1] = lengths[2][1] = SQL_NTS;
            EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
            ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
            EXPECT_EQ(Count(conn_.dbc, t), 3);
            EXPECT_EQ(Count(conn_.dbc, t, "k = 1 AND v = 'changed'"), 1);
            EXPECT_EQ(Count(conn_.dbc, t, c.written), 1);
        }
    }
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

// After a change by SQLSetPos, SQLRowCount and SQL_DIAG_ROW_COUNT count the
// rows it changed, while SQL_DIAG_CURSOR_ROW_COUNT stays the count of the
// cursor's rows, exact for keyset-driven and static cursors; the fetch after
// counts the cursor's rows again.
TEST_P(E2eSetPos, ACursorsRowCountIsNotTheRowsItsSetPosChanged)
{
    const auto counts = [&] {
        SQLLEN rowCount = -1, diagRows = -1, cursorRows = -1;
        EXPECT_EQ(SQLRowCount(stmt_, &rowCount), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 0, SQL_DIAG_ROW_COUNT, &diagRows, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 0, SQL_DIAG_CURSOR_ROW_COUNT, &cursorRows, 0, nullptr),
                  SQL_SUCCESS);
        return std::vector<SQLLEN>{rowCount, diagRows, cursorRows};
    };
    for (const Kind &kind : {kKinds[0], kKinds[1]}) {
        SCOPED_TRACE(kind.name);
        ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kind, SQL_CONCUR_VALUES));
        char v[3][21] = {};
        SQLLEN vind[3] = {};
        ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
        EXPECT_EQ(counts(), (std::vector<SQLLEN>{5, 5, 5}));
        std::strcpy(v[1], "changed");
        vind[1] = SQL_NTS;
        ASSERT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(counts(), (std::vector<SQLLEN>{1, 1, 5})) << "after an update of one row";
        ASSERT_EQ(SQLSetPos(stmt_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(counts(), (std::vector<SQLLEN>{3, 3, 5})) << "after an update of the rowset";
        ASSERT_EQ(SQLSetPos(stmt_, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(counts(), (std::vector<SQLLEN>{1, 1, 5})) << "after a delete";
        ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(counts(), (std::vector<SQLLEN>{5, 5, 5})) << "after the next fetch";
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    }
}

// SQL_ATTR_ROWS_FETCHED_PTR after SQLBulkOperations holds the rows the
// operation affected, as SQLRowCount does: not the bookmarks or rows given.
TEST_P(E2eSetPos, BulkOperationsCountTheRowsTheyAffected)
{
    struct Case {
        const char *name;
        SQLSMALLINT operation;
        uint64_t bookmarks[3];
        const char *elsewhere;  // before the operation
        SQLRETURN rc;
        SQLULEN affected;
    };
    const Case cases[] = {
        {"fetch", SQL_FETCH_BY_BOOKMARK, {1, 4, 5}, nullptr, SQL_SUCCESS, 3},
        {"add, one key taken", SQL_ADD, {}, nullptr, SQL_SUCCESS_WITH_INFO, 2},
        {"update, one row changed elsewhere", SQL_UPDATE_BY_BOOKMARK, {1, 2, 3}, "UPDATE %s SET v = 'theirs' WHERE k = 3",
         SQL_SUCCESS_WITH_INFO, 2},
        {"delete, one row deleted elsewhere", SQL_DELETE_BY_BOOKMARK, {1, 2, 3}, "DELETE FROM %s WHERE k = 2",
         SQL_SUCCESS_WITH_INFO, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OpenFetched(SQL_CURSOR_KEYSET_DRIVEN, 0, true, SQL_CONCUR_VALUES));
        MarksAndText bound;
        ASSERT_NO_FATAL_FAILURE(BindMarksAndText(bound));
        auto &[bookmarks, lengths, v, vind] = bound;
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 3));
        if (c.elsewhere) {
            char sql[200];
            std::snprintf(sql, sizeof sql, c.elsewhere, table_.c_str());
            ASSERT_NO_FATAL_FAILURE(Elsewhere({sql}));
        }
        std::copy(std::begin(c.bookmarks), std::end(c.bookmarks), bookmarks);
        for (int i = 0; i < 3; ++i) {
            keys_[i] = c.operation == SQL_ADD ? (i == 1 ? 2 : 20 + i) : static_cast<SQLINTEGER>(c.bookmarks[i]);
            ind_[i] = c.operation == SQL_ADD ? 0 : SQL_COLUMN_IGNORE;
            std::snprintf(v[i], sizeof v[i], "bulk %d", i);
            vind[i] = SQL_NTS;
        }
        fetched_ = 99;
        EXPECT_EQ(SQLBulkOperations(stmt_, c.operation), c.rc) << StmtDiag();
        EXPECT_EQ(fetched_, c.affected);
        if (c.operation != SQL_FETCH_BY_BOOKMARK) {
            SQLLEN rows = -1;
            EXPECT_EQ(SQLRowCount(stmt_, &rows), SQL_SUCCESS);
            EXPECT_EQ(rows, static_cast<SQLLEN>(c.affected));
        }
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    }
}

// SQL_ADD of a row whose every bound column is SQL_COLUMN_IGNORE adds the
// row with the columns' defaults (SQLSetPos, and SQLBulkOperations, which
// ignores no row: the row-operation array counts only for SQLSetPos).
TEST_P(E2eSetPos, AddOfARowOfIgnoredColumnsTakesTheDefaults)
{
    struct Case {
        const char *name;
        bool bulk;
        bool firstGiven;   // row 1 gives v, the others ignore every column
        bool ignoreRows;   // the row-operation array ignores every row
        SQLUSMALLINT statuses[2];
        int added;
    };
    const Case cases[] = {
        {"SetPos", false, false, false, {SQL_ROW_ADDED, 0}, 1},
        {"bulk, one row of defaults", true, true, false, {SQL_ROW_ADDED, SQL_ROW_ADDED}, 2},
        {"bulk, every row of defaults", true, false, false, {SQL_ROW_ADDED, SQL_ROW_ADDED}, 2},
        {"bulk, the operation array set", true, false, true, {SQL_ROW_ADDED, SQL_ROW_ADDED}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OpenUpdatable(kKinds[1], SQL_CONCUR_VALUES, 2, [&](const std::string &t) {
            Must("ALTER TABLE " + t + " ALTER k ADD GENERATED BY DEFAULT AS IDENTITY (START WITH 100)");
            Must("ALTER TABLE " + t + " ALTER v SET DEFAULT 'dflt'");
        }));
        char v[2][21] = {};
        SQLLEN vind[2] = {};
        ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v[0], vind), SQL_SUCCESS);
        ASSERT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 2));
        SQLUSMALLINT operations[2] = {SQL_ROW_IGNORE, SQL_ROW_IGNORE};
        if (c.ignoreRows)
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_OPERATION_PTR, operations, 0), SQL_SUCCESS);
        ind_[0] = ind_[1] = SQL_COLUMN_IGNORE;
        vind[0] = vind[1] = SQL_COLUMN_IGNORE;
        if (c.firstGiven) {
            std::strcpy(v[0], "given");
            vind[0] = SQL_NTS;
        }
        status_[1] = 0;
        const SQLRETURN rc = c.bulk ? SQLBulkOperations(stmt_, SQL_ADD) : SQLSetPos(stmt_, 1, SQL_ADD, SQL_LOCK_NO_CHANGE);
        EXPECT_EQ(rc, SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(status_[0], c.statuses[0]);
        if (c.bulk)
            EXPECT_EQ(status_[1], c.statuses[1]);
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        EXPECT_EQ(Count(conn_.dbc, table_), 5 + c.added);
        EXPECT_EQ(Count(conn_.dbc, table_, "k >= 100 AND v = 'dflt'"), c.added - (c.firstGiven ? 1 : 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, E2eSetPos, ::testing::Bool(), e2e::DriverName);

}  // namespace
