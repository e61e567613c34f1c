// Static cursors as applications scroll them, through both drivers: every
// fetch orientation from every kind of position, rowset-size changes
// between fetches, bookmarks and row numbers, the row count, long values
// read in pieces, a snapshot that other sessions' changes do not touch, and
// a result large enough to live in the cache files; and what every cursor
// type does at the start of its result and under a row limit.
#include "drivers/e2e_scroll.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

class E2eCursors : public e2e::ScrollTest {
protected:
    // A statement that holds no prepared one, whose cursor type can be set.
    void FreshStatement()
    {
        ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &stmt_), SQL_SUCCESS);
    }
};

// A cursor as the application asks for it: a keyset size makes a
// keyset-driven one mixed.
struct AskedCursor {
    SQLULEN type;
    SQLULEN keysetSize;
};
// The scrollable cursors: static, keyset-driven, dynamic and mixed.
constexpr AskedCursor kScrollable[] = {{SQL_CURSOR_STATIC, 0}, {SQL_CURSOR_KEYSET_DRIVEN, 0},
                                       {SQL_CURSOR_DYNAMIC, 0}, {SQL_CURSOR_KEYSET_DRIVEN, 4}};

// The orientations in one sequence over 10 rows with a rowset of 3, each
// step from where the one before left the cursor.
TEST_P(E2eCursors, StaticCursorScrollsEveryOrientation)
{
    const std::string t = Rows(10);
    ASSERT_FALSE(t.empty());
    Open(SQL_CURSOR_STATIC, "SELECT k, v FROM " + t + " ORDER BY k", 3);

    SQLLEN count = -5;
    ASSERT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 10);

    const struct {
        SQLSMALLINT orientation;
        SQLLEN offset;
        std::vector<int> keys;
    } steps[] = {
        {SQL_FETCH_PRIOR, 0, {}},                 // before the start already
        {SQL_FETCH_NEXT, 0, Range(1, 3)},         // NEXT from before the start is FIRST
        {SQL_FETCH_NEXT, 0, Range(4, 3)},
        {SQL_FETCH_PRIOR, 0, Range(1, 3)},
        {SQL_FETCH_PRIOR, 0, {}},
        {SQL_FETCH_NEXT, 0, Range(1, 3)},
        {SQL_FETCH_LAST, 0, Range(8, 3)},
        {SQL_FETCH_NEXT, 0, {}},                  // after the end
        {SQL_FETCH_PRIOR, 0, Range(8, 3)},        // PRIOR from after the end is LAST
        {SQL_FETCH_ABSOLUTE, -1, {10}},           // the rowset runs past the end
        {SQL_FETCH_ABSOLUTE, -11, {}},
        {SQL_FETCH_NEXT, 0, Range(1, 3)},         // ... which left it before the start
        {SQL_FETCH_ABSOLUTE, 11, {}},
        {SQL_FETCH_RELATIVE, -2, Range(9, 2)},    // from after the end: ABSOLUTE -2
        {SQL_FETCH_ABSOLUTE, 0, {}},
        {SQL_FETCH_ABSOLUTE, 5, Range(5, 3)},
        {SQL_FETCH_RELATIVE, -2, Range(3, 3)},
        {SQL_FETCH_RELATIVE, 0, Range(3, 3)},
        {SQL_FETCH_RELATIVE, 100, {}},
        {SQL_FETCH_ABSOLUTE, 2, Range(2, 3)},
        {SQL_FETCH_PRIOR, 0, Range(1, 3)},        // PRIOR from row 2 gives the first rowset
        {SQL_FETCH_FIRST, 0, Range(1, 3)},
        {SQL_FETCH_RELATIVE, 8, Range(9, 2)},
    };
    int n = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE("step " + std::to_string(++n));
        EXPECT_EQ(Fetch(s.orientation, s.offset), s.keys);
    }
}

// A rowset larger than the result; a rowset-size change takes effect at
// the next fetch, NEXT moving on by the size of the rowset before it.
TEST_P(E2eCursors, StaticCursorRowsetSizes)
{
    const std::string t = Rows(10);
    ASSERT_FALSE(t.empty());
    Open(SQL_CURSOR_STATIC, "SELECT k FROM " + t + " ORDER BY k", 3);
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(1, 3));
    SetRowset(5);
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(4, 5));
    EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(9, 2));
    SetRowset(8);
    EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), Range(3, 8));
    SetRowset(kMaxRowset);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k FROM " + t + " WHERE k <= 3 ORDER BY k"))) << StmtDiag();
    EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), Range(1, 3));
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 2), Range(2, 2));
}

// From the end before the size of the result is known (prepared and
// executed, the row count never asked), the cursor still knows where it
// stands.
TEST_P(E2eCursors, StaticCursorFromTheEndFirst)
{
    const std::string t = Rows(10);
    ASSERT_FALSE(t.empty());
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
              SQL_SUCCESS);
    SetRowset(3);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, keys_, 0, ind_), SQL_SUCCESS);
    for (const auto &[orientation, offset, first] :
         {std::tuple{SQL_FETCH_LAST, 0, 8}, std::tuple{SQL_FETCH_ABSOLUTE, -4, 7}}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "SELECT k FROM " + t + " ORDER BY k"))) << StmtDiag();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
        EXPECT_EQ(Fetch(static_cast<SQLSMALLINT>(orientation), offset), Range(first, 3));
        EXPECT_EQ(Fetch(SQL_FETCH_PRIOR, 0), Range(first - 3, 3));
        EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(first, 3));
        SQLFreeStmt(stmt_, SQL_CLOSE);
    }
}

// Bookmarks are row numbers: fetched back by SQL_FETCH_BOOKMARK with an
// offset, and SQL_ATTR_ROW_NUMBER names the current row.  A variable-length
// bookmark is binary data, cut short by a short buffer.
TEST_P(E2eCursors, StaticCursorBookmarksAndRowNumbers)
{
    const std::string t = Rows(10);
    ASSERT_FALSE(t.empty());
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0),
              SQL_SUCCESS);
    Open(SQL_CURSOR_STATIC, "SELECT k FROM " + t + " ORDER BY k", 2);

    SQLULEN row = 99;
    EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_NUMBER, &row, 0, nullptr), SQL_ERROR);  // no current row
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 7), Range(7, 2));
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(row, 7u);

    // The driver's bookmarks are 8 bytes long.
    SQLBIGINT bookmark = 0;
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(stmt_, 0, SQL_C_VARBOOKMARK, &bookmark, sizeof bookmark, &length), SQL_SUCCESS)
        << StmtDiag();
    EXPECT_EQ(bookmark, 7);

    EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 2));
    // No bookmark to fetch from names no row.
    EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_BOOKMARK, 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY111") << StmtDiag();
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark, 0), SQL_SUCCESS);
    EXPECT_EQ(Fetch(SQL_FETCH_BOOKMARK, 0), Range(7, 2));
    // A buffer too short for the bookmark takes its first bytes, and the
    // whole length.
    unsigned char part[3] = {};
    EXPECT_EQ(SQLGetData(stmt_, 0, SQL_C_VARBOOKMARK, part, 2, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "01004") << StmtDiag();
    EXPECT_EQ(length, 8);
    EXPECT_EQ(std::memcmp(part, &bookmark, 2), 0);
    EXPECT_EQ(part[2], 0);
    EXPECT_EQ(Fetch(SQL_FETCH_BOOKMARK, -3), Range(4, 2));
}

// The snapshot is the result of the execute: another session's insert,
// update and delete after it are not seen until the statement runs again.
TEST_P(E2eCursors, StaticCursorKeepsItsSnapshot)
{
    const std::string t = Rows(5);
    ASSERT_FALSE(t.empty());
    Open(SQL_CURSOR_STATIC, "SELECT k FROM " + t + " ORDER BY k", 8);

    e2e::Connection other(GetParam());
    ASSERT_EQ(other.Open(), SQL_SUCCESS);
    SQLHSTMT s = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &s), SQL_SUCCESS);
    Must("DELETE FROM " + t + " WHERE k = 2", s);
    Must("INSERT INTO " + t + " VALUES (6, 'row 6')", s);
    SQLFreeHandle(SQL_HANDLE_STMT, s);

    EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 5));
    EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), Range(1, 5));
    SQLFreeStmt(stmt_, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k FROM " + t + " ORDER BY k"))) << StmtDiag();
    EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0), (std::vector<int>{1, 3, 4, 5, 6}));
}

// A long value on a static cursor is read in pieces with SQLGetData after
// scrolling back to its row.
TEST_P(E2eCursors, StaticCursorLongValuesInPieces)
{
    const std::string t = NewTable("k integer not null primary key, b long varchar");
    ASSERT_FALSE(t.empty());
    Must("INSERT INTO " + t + " SELECT g, repeat(chr(64 + g), 70000) FROM generate_series(1, 3) g");
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, b FROM " + t + " ORDER BY k"))) << StmtDiag();
    ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_LAST, 0), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS) << StmtDiag();
    std::string value;
    char piece[30001];
    SQLLEN length = 0;
    SQLRETURN rc;
    int pieces = 0;
    while ((rc = SQLGetData(stmt_, 2, SQL_C_CHAR, piece, sizeof piece, &length)) != SQL_NO_DATA) {
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
        value += piece;
        ++pieces;
    }
    EXPECT_EQ(pieces, 3);
    EXPECT_EQ(value, std::string(70000, 'B'));
}

// The cache-file descriptors of this process: each deleted file the
// process holds open.
struct DeletedFile {
    std::string path;
    mode_t mode;
    long long size;
};

// The files the process holds open, by device and inode.
using FileIds = std::set<std::pair<dev_t, ino_t>>;
FileIds OpenFiles()
{
    FileIds ids;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(dir)) {
            struct stat st {};
            if (stat((std::string("/proc/self/fd/") + e->d_name).c_str(), &st) == 0)
                ids.insert({st.st_dev, st.st_ino});
        }
        closedir(dir);
    }
    return ids;
}

// The deleted files the process holds open, but those of `opened` (open
// before, such as the log a test runner handed down, which it may delete
// meanwhile).
std::vector<DeletedFile> OpenDeletedFiles(const FileIds &opened = {})
{
    std::vector<DeletedFile> files;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return files;
    while (dirent *e = readdir(dir)) {
        const std::string fd = std::string("/proc/self/fd/") + e->d_name;
        char target[PATH_MAX + 1] = {};
        const ssize_t n = readlink(fd.c_str(), target, PATH_MAX);
        struct stat st {};
        if (n > 0 && std::string(target).find(" (deleted)") != std::string::npos && stat(fd.c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && !opened.count({st.st_dev, st.st_ino}))
            files.push_back({target, st.st_mode & 0777, static_cast<long long>(st.st_size)});
    }
    closedir(dir);
    return files;
}

// A result past the memory threshold moves to two private cache files,
// already unlinked, that close with the cursor.
TEST_P(E2eCursors, StaticCursorSpillsToPrivateFiles)
{
    const std::string t = Rows(20000);
    ASSERT_FALSE(t.empty());
    const FileIds before = OpenFiles();
    Open(SQL_CURSOR_STATIC, "SELECT k, v FROM " + t + " ORDER BY k", 4);
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 20000);
    const auto files = OpenDeletedFiles(before);
    ASSERT_EQ(files.size(), 2u);
    for (const DeletedFile &f : files)
        EXPECT_EQ(f.mode, 0600u) << f.path;

    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 12345), Range(12345, 4));
    EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), Range(19997, 4));
    EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 4));
    EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 5001), Range(5001, 4));
    ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    EXPECT_EQ(OpenDeletedFiles(before).size(), 0u);
}

// Short values in a wide column cost the cache files their own length, not
// the column's: over a varchar(500), the files of rows holding 400
// characters outgrow those of rows holding 10 by the difference, and the
// short rows take a few dozen bytes each.
TEST_P(E2eCursors, StaticCursorCacheFilesGrowWithTheValues)
{
    constexpr int kRows = 6000;
    const std::string t = NewTable("k integer not null primary key, v varchar(500)");
    ASSERT_FALSE(t.empty());
    Must("INSERT INTO " + t + " SELECT g, repeat(chr(97 + g % 26), CASE WHEN g <= " + std::to_string(kRows) +
         " THEN 10 ELSE 400 END) FROM generate_series(1, " + std::to_string(2 * kRows) + ") g");
    const auto total = [] {
        long long bytes = 0;
        for (const DeletedFile &f : OpenDeletedFiles())
            bytes += f.size;
        return bytes;
    };
    // The bytes of cache files the cursor over rows first .. first + kRows - 1
    // holds, after checking a row of it.
    const auto cached = [&](int first, size_t length) -> long long {
        const long long before = total();
        Open(SQL_CURSOR_STATIC,
             "SELECT k, v FROM " + t + " WHERE k >= " + std::to_string(first) + " AND k < " +
                 std::to_string(first + kRows) + " ORDER BY k",
             1);
        const long long bytes = total() - before;
        const int k = first + 4321;
        EXPECT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 4322), std::vector<int>{k});
        EXPECT_EQ(GetText(stmt_, 2).text, std::string(length, static_cast<char>('a' + k % 26)));
        EXPECT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        return bytes;
    };
    const long long shortRows = cached(1, 10);
    const long long longRows = cached(kRows + 1, 400);
    EXPECT_LT(shortRows, 100LL * kRows);
    EXPECT_NEAR(static_cast<double>(longRows - shortRows) / kRows, 390.0, 4.0);
}

// A step back that would begin before the first row gives the first rowset
// with a warning (01S06), on every cursor type; a step back from the first
// rowset, or back over the start by more than a rowset, is no data.
TEST_P(E2eCursors, StepBackOverTheStartWarns)
{
    const std::string t = Rows(6);
    ASSERT_FALSE(t.empty());
    const struct {
        SQLULEN type;
        SQLULEN keysetSize;
    } cursors[] = {{SQL_CURSOR_STATIC, 0}, {SQL_CURSOR_KEYSET_DRIVEN, 0}, {SQL_CURSOR_DYNAMIC, 0},
                   {SQL_CURSOR_KEYSET_DRIVEN, 5}};
    for (const auto &c : cursors) {
        for (const auto &[orientation, offset] : {std::pair{SQL_FETCH_PRIOR, 0}, std::pair{SQL_FETCH_RELATIVE, -3}}) {
            SCOPED_TRACE(::testing::Message() << "type " << c.type << " keyset size " << c.keysetSize
                                              << " orientation " << orientation);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(c.keysetSize), 0),
                      SQL_SUCCESS);
            ASSERT_NO_FATAL_FAILURE(Open(c.type, "SELECT k FROM " + t + " ORDER BY k", 4));
            ASSERT_EQ(CursorType(), c.type);
            EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), Range(3, 4));
            fetched_ = 0;
            EXPECT_EQ(SQLFetchScroll(stmt_, static_cast<SQLSMALLINT>(orientation), offset), SQL_SUCCESS_WITH_INFO)
                << StmtDiag();
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "01S06");
            EXPECT_EQ(std::vector<int>(keys_, keys_ + fetched_), Range(1, 4));
            EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_PRIOR, 0), SQL_NO_DATA);
            if (orientation == SQL_FETCH_RELATIVE) {
                // Back from the first rowset, or over the start by more
                // than a rowset: before the start too.
                EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 4));
                EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_RELATIVE, -1), SQL_NO_DATA);
                EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), Range(3, 4));
                EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_RELATIVE, -5), SQL_NO_DATA);
                EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(1, 4));
            }
            ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        }
    }
}

// SQL_ATTR_MAX_ROWS bounds the result of every cursor type alike: the
// first rows in the statement's order, to the end and back from it.
TEST_P(E2eCursors, MaxRowsBoundsEveryCursorType)
{
    const std::string t = Rows(25);
    ASSERT_FALSE(t.empty());
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS);
    for (const AskedCursor &c : kScrollable) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " keyset size " << c.keysetSize);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(c.keysetSize), 0),
                  SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(Open(c.type, "SELECT k FROM " + t + " ORDER BY k DESC", 3));
        ASSERT_EQ(CursorType(), c.type);
        EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), (std::vector<int>{25, 24, 23}));
        EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), (std::vector<int>{22, 21}));
        EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), (std::vector<int>{}));
        EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), (std::vector<int>{23, 22, 21}));
        EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0), (std::vector<int>{25, 24, 23}));
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    }
}

// A prepared SELECT executed again once its cursor was closed by the end of
// its transaction (SQL_CB_CLOSE keeps it prepared) or by SQLMoreResults, with
// no SQLCloseCursor of the application's, gives the whole result with its
// own columns on every cursor type.  After the ends the Driver Manager does
// not hear of (SQLEndTran on the environment, an autocommit switch) a
// fetch finds the cursor closed, and the application closes it itself.
TEST_P(E2eCursors, APreparedSelectRunsAgainAfterItsCursorWasClosedForIt)
{
    const std::string t = Rows(12);
    ASSERT_FALSE(t.empty());
    enum class End { Commit, Rollback, EnvCommit, AutocommitOn, MoreResults };
    std::vector<AskedCursor> cursors = {{SQL_CURSOR_FORWARD_ONLY, 0}};
    cursors.insert(cursors.end(), std::begin(kScrollable), std::end(kScrollable));
    for (const End end : {End::Commit, End::Rollback, End::EnvCommit, End::AutocommitOn, End::MoreResults}) {
        for (const AskedCursor &c : cursors) {
            SCOPED_TRACE(::testing::Message() << "end " << static_cast<int>(end) << ", type " << c.type
                                              << ", keyset size " << c.keysetSize);
            ASSERT_EQ(conn_.SetAutocommit(end == End::MoreResults), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, conn_.dbc);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(c.keysetSize), 0),
                      SQL_SUCCESS);
            ASSERT_NO_FATAL_FAILURE(Bind(c.type, 3));
            ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "SELECT k, v FROM " + t + " ORDER BY k"))) << StmtDiag();
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
            EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(1, 3));
            switch (end) {
            case End::Commit:
            case End::Rollback:
                ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, end == End::Commit ? SQL_COMMIT : SQL_ROLLBACK),
                          SQL_SUCCESS);
                break;
            case End::EnvCommit:
            case End::AutocommitOn:
                ASSERT_EQ(end == End::EnvCommit ? SQLEndTran(SQL_HANDLE_ENV, conn_.env, SQL_COMMIT)
                                                : conn_.SetAutocommit(true),
                          SQL_SUCCESS);
                EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_ERROR) << "the cursor is closed";
                EXPECT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS) << StmtDiag();
                break;
            case End::MoreResults:
                ASSERT_EQ(SQLMoreResults(stmt_), SQL_NO_DATA) << StmtDiag();
                break;
            }
            ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << StmtDiag();
            SQLSMALLINT columns = 0;
            EXPECT_EQ(SQLNumResultCols(stmt_, &columns), SQL_SUCCESS);
            EXPECT_EQ(columns, 2);
            EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(1, 3));
            SQLULEN number = 0;
            EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
            // Dynamic and mixed cursors number no rows (0).
            EXPECT_EQ(number, c.type == SQL_CURSOR_DYNAMIC || c.keysetSize != 0 ? 0u : 1u);
            EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(4, 3));
            ASSERT_NO_FATAL_FAILURE(FreshStatement());
        }
    }
    ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
}

// Dynamic and mixed cursors number no rows: asked with bookmarks (column 0
// bound), the cursor is keyset-driven over the whole result (01S02), with
// bookmarks that reach their rows.
TEST_P(E2eCursors, DynamicAndMixedCursorsAskedWithBookmarksAreKeysetDriven)
{
    const std::string t = Rows(12);
    ASSERT_FALSE(t.empty());
    const AskedCursor cursors[] = {{SQL_CURSOR_DYNAMIC, 0}, {SQL_CURSOR_KEYSET_DRIVEN, 6}, {SQL_CURSOR_DYNAMIC, 6}};
    for (const AskedCursor &c : cursors) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << ", keyset size " << c.keysetSize);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(c.keysetSize), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0),
                  SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(Bind(c.type, 4));
        SQLBIGINT bookmarks[kMaxRowset] = {};
        SQLLEN lengths[kMaxRowset] = {};
        ASSERT_EQ(SQLBindCol(stmt_, 0, SQL_C_VARBOOKMARK, bookmarks, sizeof bookmarks[0], lengths), SQL_SUCCESS);
        const std::string sql = "SELECT k FROM " + t + " ORDER BY k";
        ASSERT_EQ(Prepare(stmt_, sql), SQL_SUCCESS_WITH_INFO) << StmtDiag();
        EXPECT_NE(StmtDiag().find("01S02"), std::string::npos) << StmtDiag();
        EXPECT_EQ(CursorType(), SQLULEN{SQL_CURSOR_KEYSET_DRIVEN});
        SQLULEN keysetSize = 99;
        EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, &keysetSize, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(keysetSize, 0u);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
        EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), Range(9, 4));
        const SQLBIGINT tenth = bookmarks[1];
        EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 4));
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_FETCH_BOOKMARK_PTR, const_cast<SQLBIGINT *>(&tenth), 0),
                  SQL_SUCCESS);
        EXPECT_EQ(Fetch(SQL_FETCH_BOOKMARK, -1), Range(9, 4));
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_FETCH_BOOKMARK_PTR, nullptr, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);

        // Prepared again, it is asked for again, and changed again.
        ASSERT_EQ(Prepare(stmt_, sql), SQL_SUCCESS_WITH_INFO) << StmtDiag();
        EXPECT_EQ(CursorType(), SQLULEN{SQL_CURSOR_KEYSET_DRIVEN});
        ASSERT_NO_FATAL_FAILURE(FreshStatement());
    }
}

// SQL_ROWSET_SIZE is the rowset of SQLExtendedFetch, SQL_ATTR_ROW_ARRAY_SIZE
// that of SQLFetchScroll: each reads back as set, and neither fetch writes
// more rows than its own.
TEST_P(E2eCursors, ExtendedFetchTakesTheRowsetSizeAndFetchScrollTheRowArraySize)
{
    const std::string t = Rows(20);
    ASSERT_FALSE(t.empty());
    for (const SQLULEN type : {SQLULEN{SQL_CURSOR_STATIC}, SQLULEN{SQL_CURSOR_KEYSET_DRIVEN},
                               SQLULEN{SQL_CURSOR_DYNAMIC}}) {
        SCOPED_TRACE(::testing::Message() << "type " << type);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ROWSET_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(Bind(type, 2));
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "SELECT k FROM " + t + " ORDER BY k"))) << StmtDiag();
        const auto read = [&](SQLINTEGER attribute) {
            SQLULEN value = 0;
            EXPECT_EQ(SQLGetStmtAttr(stmt_, attribute, &value, 0, nullptr), SQL_SUCCESS);
            return value;
        };
        EXPECT_EQ(read(SQL_ROWSET_SIZE), 5u);
        EXPECT_EQ(read(SQL_ATTR_ROW_ARRAY_SIZE), 2u);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
        for (SQLINTEGER &k : keys_)
            k = -1;
        EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 2));
        EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), Range(3, 2));
        EXPECT_EQ(keys_[2], -1) << "written past the row array";
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);

        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
        SQLULEN rows = 0;
        SQLUSMALLINT statuses[kMaxRowset + 1] = {};
        for (const int first : {1, 6}) {
            ASSERT_EQ(SQLExtendedFetch(stmt_, SQL_FETCH_NEXT, 0, &rows, statuses), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(rows, 5u);
            EXPECT_EQ(std::vector<int>(keys_, keys_ + 5), Range(first, 5));
            EXPECT_EQ(keys_[5], -1) << "written past SQL_ROWSET_SIZE";
        }
        EXPECT_EQ(read(SQL_ROWSET_SIZE), 5u);
        EXPECT_EQ(read(SQL_ATTR_ROW_ARRAY_SIZE), 2u);
        ASSERT_NO_FATAL_FAILURE(FreshStatement());
    }
}

// SQL_ATTR_MAX_ROWS changed while a cursor is open applies from the next
// execute on, on every cursor type.
TEST_P(E2eCursors, MaxRowsChangedOnAnOpenCursorAppliesToTheNextExecute)
{
    const std::string t = Rows(25);
    ASSERT_FALSE(t.empty());
    for (const AskedCursor &c : kScrollable) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " keyset size " << c.keysetSize);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(0), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(c.keysetSize), 0),
                  SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(Bind(c.type, 2));
        ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "SELECT k FROM " + t + " ORDER BY k"))) << StmtDiag();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
        EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0), Range(1, 2));
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
        EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), Range(24, 2));
        EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), (std::vector<int>{}));
        ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
        EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), Range(2, 2));
        EXPECT_EQ(Fetch(SQL_FETCH_NEXT, 0), (std::vector<int>{}));
        ASSERT_NO_FATAL_FAILURE(FreshStatement());
    }
}

// A scrollable cursor holds one result, a SELECT run for several parameter
// sets has one a set: the execute makes the cursor forward-only (01S02) and
// each set's result comes in turn; nothing is lost.  Prepared again, the
// statement gets the cursor asked for.
TEST_P(E2eCursors, ASelectForParameterSetsIsForwardOnlyWithEverySetsResult)
{
    const std::string t = Rows(10);
    ASSERT_FALSE(t.empty());
    const std::string sql = "SELECT k FROM " + t + " WHERE k <= ? ORDER BY k";
    for (const bool prepared : {false, true}) {
        for (const AskedCursor &c : kScrollable) {
            SCOPED_TRACE(::testing::Message() << "type " << c.type << ", keyset size " << c.keysetSize
                                              << (prepared ? ", prepared" : ", direct"));
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(c.keysetSize), 0),
                      SQL_SUCCESS);
            ASSERT_NO_FATAL_FAILURE(Bind(c.type, 1));
            SQLINTEGER limits[3] = {2, 5, 9};
            SQLUSMALLINT statuses[3] = {99, 99, 99};
            SQLULEN processed = 0;
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, limits, 0, nullptr),
                      SQL_SUCCESS);
            if (prepared)
                ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, sql))) << StmtDiag();
            ASSERT_EQ(prepared ? SQLExecute(stmt_) : Exec(stmt_, sql), SQL_SUCCESS_WITH_INFO) << StmtDiag();
            EXPECT_NE(StmtDiag().find("01S02"), std::string::npos) << StmtDiag();
            EXPECT_EQ(CursorType(), SQLULEN{SQL_CURSOR_FORWARD_ONLY});
            EXPECT_EQ(processed, 3u);
            for (const SQLUSMALLINT s : statuses)
                EXPECT_TRUE(s == SQL_PARAM_SUCCESS || s == SQL_PARAM_SUCCESS_WITH_INFO) << s;
            for (const SQLINTEGER limit : limits) {
                std::vector<int> got;
                for (std::vector<int> row; !(row = Fetch(SQL_FETCH_NEXT, 0)).empty();) {
                    // Each set's result numbers its own rows.
                    SQLULEN number = 0;
                    EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
                    EXPECT_EQ(number, got.size() + 1) << "the result of the set of " << limit;
                    got.insert(got.end(), row.begin(), row.end());
                }
                EXPECT_EQ(got, Range(1, limit));
                const SQLRETURN more = SQLMoreResults(stmt_);
                EXPECT_EQ(more, limit == 9 ? SQL_NO_DATA : SQL_SUCCESS) << StmtDiag();
                if (more != SQL_SUCCESS)
                    break;
            }
            ASSERT_NO_FATAL_FAILURE(FreshStatement());
            ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(c.keysetSize), 0),
                      SQL_SUCCESS);
            ASSERT_NO_FATAL_FAILURE(Bind(c.type, 1));
            ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, limits, 0, nullptr),
                      SQL_SUCCESS);
            ASSERT_EQ(Exec(stmt_, sql), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(CursorType(), c.type);
            EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), (std::vector<int>{2}));
            EXPECT_EQ(Fetch(SQL_FETCH_FIRST, 0), (std::vector<int>{1}));
            ASSERT_NO_FATAL_FAILURE(FreshStatement());
        }
    }
}

// The query timeout bounds the whole execute of a static or keyset-driven
// cursor, which reads its result or its keys in many requests, each well
// within the limit: the execute fails with HYT00, and the statement and its
// session work on afterwards.
TEST_P(E2eCursors, TheQueryTimeoutBoundsAnExecuteOfManyRequests)
{
    const std::string t = Rows(12000);
    ASSERT_FALSE(t.empty());
    const std::string slow = t + "_slow";
    Must("CREATE FUNCTION " + slow + "(x integer) RETURNS integer AS 'SELECT x FROM pg_sleep(0.0005)' LANGUAGE sql");
    for (const SQLULEN type : {SQLULEN{SQL_CURSOR_STATIC}, SQLULEN{SQL_CURSOR_KEYSET_DRIVEN}}) {
        SCOPED_TRACE(::testing::Message() << "type " << type);
        ASSERT_NO_FATAL_FAILURE(Bind(type, 1));
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
        EXPECT_EQ(Exec(stmt_, "SELECT k FROM " + t + " WHERE " + slow + "(o) > 0 ORDER BY k"), SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HYT00") << StmtDiag();
        SQLFreeStmt(stmt_, SQL_CLOSE);
        ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(0), 0), SQL_SUCCESS);
        ASSERT_EQ(Exec(stmt_, "SELECT k FROM " + t + " WHERE k <= 3 ORDER BY k"), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(Fetch(SQL_FETCH_LAST, 0), (std::vector<int>{3}));
        Reset(stmt_);
    }
    Must("DROP FUNCTION " + slow + "(integer)");
}

// SQLCloseCursor closes a result set: after a statement that made none
// (executed directly or prepared) there is no cursor to close (24000); a
// query's cursor closes once.
TEST_P(E2eCursors, CloseCursorWithoutAResultSetIsAnInvalidCursorState)
{
    const std::string t = Rows(3);
    ASSERT_FALSE(t.empty());
    const struct {
        std::string sql;
        bool prepared;
        SQLRETURN closed;  // what SQLCloseCursor answers after it
    } cases[] = {
        {"UPDATE " + t + " SET v = 'u' WHERE k = 1", false, SQL_ERROR},
        {"UPDATE " + t + " SET v = 'p' WHERE k = 2", true, SQL_ERROR},
        {"INSERT INTO " + t + " (k, v) VALUES (50, 'i')", false, SQL_ERROR},
        {"DELETE FROM " + t + " WHERE k = 50", true, SQL_ERROR},
        {"SELECT k FROM " + t, false, SQL_SUCCESS},
        {"SELECT k FROM " + t, true, SQL_SUCCESS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql + (c.prepared ? ", prepared" : ""));
        if (c.prepared)
            ASSERT_EQ(Prepare(stmt_, c.sql), SQL_SUCCESS) << StmtDiag();
        ASSERT_EQ(c.prepared ? SQLExecute(stmt_) : Exec(stmt_, c.sql), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(SQLCloseCursor(stmt_), c.closed) << StmtDiag();
        if (c.closed == SQL_ERROR)
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "24000");
        EXPECT_EQ(SQLCloseCursor(stmt_), SQL_ERROR) << "closed already";
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "24000");
        ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
    }
    EXPECT_EQ(Count(conn_.dbc, t, "v IN ('u', 'p')"), 2);
    EXPECT_EQ(Count(conn_.dbc, t, "k = 50"), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, E2eCursors, ::testing::Bool(), e2e::DriverName);

}  // namespace
