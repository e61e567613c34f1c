// Which cursor a prepared statement gets, through both drivers: the cursor
// type and concurrency the application asks for, what SQLPrepare and
// SQLExecDirect answer (success, 01S02 when the cursor was changed, or the
// refusal), and what SQLGetStmtAttr reads back afterwards.
#include "drivers/e2e_fixture.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using e2e::E2eTest;

class E2eAnalysis : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        keyed_ = NewTable("id integer not null primary key, v integer, w varchar(10)");
        other_ = NewTable("id integer, x integer");
        Must("INSERT INTO " + keyed_ + " VALUES (1, 10, 'a'), (2, 20, 'b'), (3, 20, 'c')");
        Must("INSERT INTO " + other_ + " VALUES (1, 5)");
        view_ = keyed_ + "_view";
        Must("CREATE VIEW " + view_ + " AS SELECT id, v FROM " + keyed_);
    }
    void TearDown() override
    {
        Exec(stmt_, "DROP VIEW " + view_);
        SQLFreeStmt(stmt_, SQL_CLOSE);
        E2eTest::TearDown();
    }

    // $K is the keyed table, $O the other one, $V a view of the keyed one.
    std::string Expand(std::string sql) const
    {
        return e2e::ExpandMarks(std::move(sql), {{"$K", keyed_}, {"$O", other_}, {"$V", view_}});
    }

    // A new statement with the cursor options set.
    SQLHSTMT Cursor(SQLULEN type, SQLULEN concurrency) { return e2e::CursorStatement(conn_.dbc, type, concurrency); }

    static SQLULEN Attr(SQLHSTMT s, SQLINTEGER attribute)
    {
        SQLULEN value = 99;
        EXPECT_EQ(SQLGetStmtAttr(s, attribute, &value, 0, nullptr), SQL_SUCCESS);
        return value;
    }

    // Column 1 (an integer) of the row a scrolling fetch lands on; nullopt
    // for no data.
    std::optional<int> Scroll(SQLHSTMT s, SQLSMALLINT orientation, SQLLEN offset = 0)
    {
        const SQLRETURN rc = SQLFetchScroll(s, orientation, offset);
        if (rc == SQL_NO_DATA)
            return std::nullopt;
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag(s);
        SQLINTEGER v = 0;
        SQLLEN ind = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(s, 1, SQL_C_SLONG, &v, 0, &ind))) << StmtDiag(s);
        return v;
    }

    std::string keyed_, other_, view_;
};

constexpr SQLULEN kKeyset = SQL_CURSOR_KEYSET_DRIVEN;
constexpr SQLULEN kDynamic = SQL_CURSOR_DYNAMIC;
constexpr SQLULEN kStatic = SQL_CURSOR_STATIC;
constexpr SQLULEN kForward = SQL_CURSOR_FORWARD_ONLY;
constexpr SQLULEN kReadOnly = SQL_CONCUR_READ_ONLY;
constexpr SQLULEN kLock = SQL_CONCUR_LOCK;

TEST_P(E2eAnalysis, PrepareGrantsRefusesOrDowngradesTheCursor)
{
    struct Case {
        SQLULEN type, concurrency;
        const char *sql;
        const char *state;  // "" success, "01S02" changed, else the refusal
        SQLULEN grantedType, grantedConcurrency;
    };
    const Case cases[] = {
        {kKeyset, kReadOnly, "SELECT v FROM $K", "", kKeyset, kReadOnly},
        {kStatic, kReadOnly, "SELECT v, COUNT(*) FROM $K GROUP BY v", "", kStatic, kReadOnly},
        {kStatic, kReadOnly, "SELECT a.v FROM $K a LEFT OUTER JOIN $O b ON a.id = b.id", "", kStatic, kReadOnly},
        {kKeyset, kLock, "SELECT v FROM $K", "", kKeyset, kLock},
        {kDynamic, kLock, "SELECT v FROM $K", "", kDynamic, kLock},
        {kDynamic, SQL_CONCUR_VALUES, "SELECT v FROM $K", "", kDynamic, SQL_CONCUR_VALUES},
        {kStatic, kLock, "SELECT v FROM $K", "", kStatic, kLock},
        {kStatic, kLock, "SELECT a.v FROM $K a, $O b WHERE a.id = b.id", "01S02", kStatic, kReadOnly},
        // A forward-only cursor changes and locks no row: it is read-only,
        // as SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2 says.
        {kForward, kLock, "SELECT v FROM $K", "01S02", kForward, kReadOnly},
        {kForward, SQL_CONCUR_VALUES, "SELECT v FROM $K", "01S02", kForward, kReadOnly},
        {kForward, kReadOnly, "SELECT v FROM $K", "", kForward, kReadOnly},
        {kKeyset, kReadOnly, "SELECT v, COUNT(*) FROM $K GROUP BY v", "IM913", kKeyset, kReadOnly},
        {kKeyset, kReadOnly, "SELECT v FROM $K UNION SELECT x FROM $O", "IM914", kKeyset, kReadOnly},
        {kKeyset, kReadOnly, "SELECT a.v FROM $K a LEFT OUTER JOIN $O b ON a.id = b.id", "IM928", kKeyset,
         kReadOnly},
        {kDynamic, kReadOnly, "SELECT a.v FROM $K a LEFT OUTER JOIN $O b ON a.id = b.id", "IM928", kDynamic,
         kReadOnly},
        // No table, no key: the rows scroll as static.
        {kKeyset, kReadOnly, "SELECT 1", "01S02", kStatic, kReadOnly},
        {kDynamic, kReadOnly, "SELECT now()", "01S02", kStatic, kReadOnly},
        {kDynamic, kReadOnly, "SELECT v FROM $K UNION SELECT x FROM $O", "01S02", kStatic, kReadOnly},
        {kDynamic, kReadOnly, "SELECT v, COUNT(*) FROM $K GROUP BY v", "IM913", kDynamic, kReadOnly},
        // A view has no row key.
        {kKeyset, kReadOnly, "SELECT v FROM $V", "01S02", kStatic, kReadOnly},
        {kDynamic, kReadOnly, "SELECT v FROM $V", "01S02", kStatic, kReadOnly},
        {kKeyset, kReadOnly, "SELECT DISTINCT v FROM $K", "01S02", kStatic, kReadOnly},
        {kDynamic, kReadOnly, "SELECT COUNT(*) FROM $K", "01S02", kStatic, kReadOnly},
        {kKeyset, kLock, "SELECT v FROM $K WHERE v < (SELECT MAX(x) FROM $O) + 20", "01S02", kStatic, kReadOnly},
        {kKeyset, kReadOnly, "CREATE TABLE $K_made (a integer)", "01S02", kStatic, kReadOnly},
        // Not a statement the library's grammar knows: it runs as prepared.
        {kKeyset, kReadOnly, "UPDATE $K SET w = 'x' WHERE w IS DISTINCT FROM 'b'", "01S02", kStatic, kReadOnly},
    };
    // Outside autocommit mode, where a lock lasts until the change it protects.
    ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS);
    for (const Case &c : cases) {
        const std::string sql = Expand(c.sql);
        SCOPED_TRACE(sql + " type " + std::to_string(c.type) + " concurrency " + std::to_string(c.concurrency));
        SQLHSTMT s = Cursor(c.type, c.concurrency);
        const SQLRETURN rc = Prepare(s, sql);
        const std::string expected = c.state;
        if (expected.empty()) {
            EXPECT_EQ(rc, SQL_SUCCESS) << StmtDiag(s);
        } else if (expected == "01S02") {
            EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << StmtDiag(s);
            EXPECT_EQ(State(SQL_HANDLE_STMT, s), "01S02");
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, s), expected) << StmtDiag(s);
        }
        EXPECT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE), c.grantedType);
        EXPECT_EQ(Attr(s, SQL_ATTR_CONCURRENCY), c.grantedConcurrency);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        if (!expected.empty() && expected != "01S02")
            continue;
        // Executed directly, the statement gets the same cursor and says so.
        s = Cursor(c.type, c.concurrency);
        const SQLRETURN direct = Exec(s, sql);
        if (expected.empty()) {
            EXPECT_EQ(direct, SQL_SUCCESS) << StmtDiag(s);
        } else {
            EXPECT_EQ(direct, SQL_SUCCESS_WITH_INFO) << StmtDiag(s);
            EXPECT_EQ(State(SQL_HANDLE_STMT, s), "01S02");
        }
        EXPECT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE), c.grantedType);
        EXPECT_EQ(Attr(s, SQL_ATTR_CONCURRENCY), c.grantedConcurrency);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
    }
    Must(Expand("DROP TABLE $K_made"));
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT), SQL_SUCCESS);
    ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
}

// Names the catalog spells with letters beyond ASCII find their table and
// its key in both drivers' sessions.
TEST_P(E2eAnalysis, KeysetOverATableWithANameBeyondAscii)
{
    const std::string table = NewTable("k integer not null primary key, \xc3\xa9t\xc3\xa9 integer");
    Must("ALTER TABLE " + table + " RENAME TO " + table + "_\xc3\xa9");
    tables_.back() += "_\xc3\xa9";
    SQLHSTMT s = Cursor(kKeyset, kReadOnly);
    EXPECT_EQ(Prepare(s, "SELECT \xc3\xa9t\xc3\xa9 FROM " + tables_.back()), SQL_SUCCESS) << StmtDiag(s);
    EXPECT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE), kKeyset);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// Forward-only with the key-columns option: the key comes after the
// application's columns, which keep their names and aliases.
TEST_P(E2eAnalysis, KeyColumnsOptionAppendsTheKeyAndKeepsAliases)
{
    SQLHSTMT s = Cursor(SQL_CURSOR_FORWARD_ONLY, kReadOnly);
    ASSERT_EQ(SQLSetStmtAttr(s, 1054, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS) << StmtDiag(s);
    ASSERT_EQ(Prepare(s, Expand("SELECT v AS renamed, w FROM $K WHERE id = 2")), SQL_SUCCESS) << StmtDiag(s);
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(s, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 3);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s))) << StmtDiag(s);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(s))) << StmtDiag(s);
    EXPECT_EQ(GetText(s, 1).text, "20");
    EXPECT_EQ(GetText(s, 2).text, "b");
    EXPECT_EQ(GetText(s, 3).text, "2");
    std::vector<char> name(256, 0);
    SQLSMALLINT length = 0;
    if (W()) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLColAttributeW(s, 1, SQL_DESC_NAME, name.data(), 254, &length, nullptr)));
        EXPECT_EQ(FromText(name.data(), static_cast<size_t>(length)), "renamed");
    } else {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLColAttributeA(s, 1, SQL_DESC_NAME, name.data(), 254, &length, nullptr)));
        EXPECT_EQ(std::string(name.data(), static_cast<size_t>(length)), "renamed");
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// A downgraded statement scrolls its own rows, as the application wrote it.
TEST_P(E2eAnalysis, DowngradedStatementsScrollTheirRealRows)
{
    struct Case {
        SQLULEN type;
        const char *sql;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {kKeyset, "SELECT DISTINCT v FROM $K ORDER BY v", {10, 20}},
        {kDynamic, "SELECT COUNT(*) FROM $K", {3}},
        {kKeyset, "SELECT 1", {1}},
        {kDynamic, "SELECT 2 AS two", {2}},
        {kDynamic, "SELECT CAST(extract(year FROM now()) AS integer) / 10000", {0}},
        {kDynamic, "SELECT v FROM $K UNION SELECT x FROM $O ORDER BY 1", {5, 10, 20}},
        // Not a statement the library's grammar knows.
        {kKeyset, "SELECT v FROM $K WHERE w IS DISTINCT FROM 'b' ORDER BY v DESC", {20, 10}},
    };
    for (const Case &c : cases) {
        const std::string sql = Expand(c.sql);
        SCOPED_TRACE(sql);
        SQLHSTMT s = Cursor(c.type, kReadOnly);
        EXPECT_EQ(Prepare(s, sql), SQL_SUCCESS_WITH_INFO) << StmtDiag(s);
        EXPECT_EQ(Attr(s, SQL_ATTR_CURSOR_TYPE), kStatic);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(s))) << StmtDiag(s);
        std::vector<int> rows;
        for (auto v = Scroll(s, SQL_FETCH_FIRST); v; v = Scroll(s, SQL_FETCH_NEXT))
            rows.push_back(*v);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(Scroll(s, SQL_FETCH_ABSOLUTE, static_cast<SQLLEN>(c.rows.size())), c.rows.back());
        EXPECT_EQ(Scroll(s, SQL_FETCH_FIRST), c.rows.front());
        SQLFreeHandle(SQL_HANDLE_STMT, s);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, E2eAnalysis, ::testing::Bool(), e2e::DriverName);

}  // namespace
