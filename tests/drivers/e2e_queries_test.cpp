// Queries through both drivers as the server computes them: parameters that
// keep the type the application bound, * that never stands for the row
// identifier tid, statements that return rows whatever their first word,
// computed decimals without a float in between, and dates outside the years
// Ingres knows.
#include "drivers/e2e_fixture.h"

#include <cstdio>
#include <cstring>

namespace {

using e2e::E2eTest;
using Rows = std::vector<std::vector<std::string>>;

class E2eQueries : public E2eTest {
protected:
    // Every row of the statement's result, each column read as text ("<null>"
    // for NULL); the statement is closed afterwards.
    Rows Fetch(SQLHSTMT s)
    {
        Rows rows;
        SQLSMALLINT columns = 0;
        EXPECT_EQ(SQLNumResultCols(s, &columns), SQL_SUCCESS) << StmtDiag(s);
        SQLRETURN rc;
        while (SQL_SUCCEEDED(rc = SQLFetch(s))) {
            std::vector<std::string> row;
            for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                const Cell cell = GetText(s, c);
                EXPECT_TRUE(SQL_SUCCEEDED(cell.rc)) << StmtDiag(s);
                row.push_back(cell.indicator == SQL_NULL_DATA ? "<null>" : cell.text);
            }
            rows.push_back(row);
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << StmtDiag(s);
        SQLFreeStmt(s, SQL_CLOSE);
        return rows;
    }

    Rows Query(const std::string &sql, SQLHSTMT s = nullptr)
    {
        s = s ? s : stmt_;
        const SQLRETURN rc = Exec(s, sql);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << "\n" << StmtDiag(s);
        return SQL_SUCCEEDED(rc) ? Fetch(s) : Rows{};
    }

    // SQLDescribeCol of a column of the open result: SQL type, size, digits.
    std::tuple<SQLSMALLINT, SQLULEN, SQLSMALLINT> Describe(SQLUSMALLINT column)
    {
        SQLSMALLINT type = 0, digits = 0, nullable = 0, nameLength = 0;
        SQLULEN size = 0;
        const SQLRETURN rc =
            W() ? SQLDescribeColW(stmt_, column, nullptr, 0, &nameLength, &type, &size, &digits, &nullable)
                : SQLDescribeCol(stmt_, column, nullptr, 0, &nameLength, &type, &size, &digits, &nullable);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
        return {type, size, digits};
    }

    // Names of the columns of a result.
    std::vector<std::string> Names(const std::string &sql)
    {
        std::vector<std::string> names;
        EXPECT_TRUE(SQL_SUCCEEDED(Exec(stmt_, sql))) << sql << "\n" << StmtDiag();
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt_, &columns);
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            SQLWCHAR wide[64] = {};
            SQLCHAR narrow[64] = {};
            SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            if (W()) {
                SQLDescribeColW(stmt_, c, wide, 64, &length, &type, &size, &digits, &nullable);
                names.push_back(FromText(reinterpret_cast<const char *>(wide), length * sizeof(SQLWCHAR)));
            } else {
                SQLDescribeCol(stmt_, c, narrow, 64, &length, &type, &size, &digits, &nullable);
                names.push_back(reinterpret_cast<const char *>(narrow));
            }
        }
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return names;
    }
};

// Where nothing around a parameter types it, the server takes the type the
// application bound: a number stays a number, text parameters concatenate,
// bytes keep their zero bytes.
TEST_P(E2eQueries, ParametersKeepTheTypeTheyAreBoundWith)
{
    const std::string t = NewTable("k integer");
    Must("INSERT INTO " + t + " VALUES (1)");

    SQLINTEGER number = 5;
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "SELECT ? FROM " + t))) << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    EXPECT_EQ(std::get<0>(Describe(1)), SQL_INTEGER);
    EXPECT_EQ(Fetch(stmt_), (Rows{{"5"}}));
    Reset(stmt_);

    // '555' > 6 as numbers, not as text.
    number = 6;
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "SELECT k FROM " + t + " WHERE '555' > ?"))) << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    EXPECT_EQ(Fetch(stmt_), (Rows{{"1"}}));
    Reset(stmt_);

    e2e::TextValue left = Text("ab"), right = Text("cé");
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "SELECT {fn CONCAT(?, ?)} FROM " + t))) << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, TextCType(), SQL_VARCHAR, 10, 0, left.bytes.data(),
                               static_cast<SQLLEN>(left.bytes.size()), &left.length),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, TextCType(), SQL_VARCHAR, 10, 0, right.bytes.data(),
                               static_cast<SQLLEN>(right.bytes.size()), &right.length),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    EXPECT_EQ(Fetch(stmt_), (Rows{{"abcé"}}));
    Reset(stmt_);

    unsigned char bytes[] = {'a', 0, 'b'};
    SQLLEN octets = sizeof bytes;
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "SELECT ? FROM " + t))) << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, sizeof bytes, 0, bytes,
                               sizeof bytes, &octets),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    // Bytes, long as a table's bytes are: the server gives them no length.
    EXPECT_EQ(std::get<0>(Describe(1)), SQL_LONGVARBINARY);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_))) << StmtDiag();
    const Cell got = GetNative(stmt_, 1, SQL_C_BINARY, 0);
    EXPECT_EQ(got.rc, SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(got.bytes, std::vector<unsigned char>(bytes, bytes + sizeof bytes));
    Reset(stmt_);
}

// * stands for the application's columns only: DISTINCT and set operations
// compare them, INSERT ... SELECT * and a view of * take them, and so do the
// whole rows q.* that a comparison or DISTINCT takes; tid stays reachable by
// name.
TEST_P(E2eQueries, StarNeverStandsForTheRowIdentifier)
{
    const std::string t = NewTable("a integer, b varchar(10)");
    const std::string copy = NewTable("a integer, b varchar(10)");
    Must("INSERT INTO " + t + " VALUES (1, 'x')");
    Must("INSERT INTO " + t + " VALUES (1, 'x')");
    Must("INSERT INTO " + t + " VALUES (2, 'y')");

    EXPECT_EQ(Query("SELECT DISTINCT * FROM " + t + " ORDER BY a"), (Rows{{"1", "x"}, {"2", "y"}}));
    EXPECT_EQ(Query("SELECT * FROM " + t + " UNION SELECT * FROM " + t + " ORDER BY 1"),
              (Rows{{"1", "x"}, {"2", "y"}}));
    EXPECT_EQ(Query("SELECT * FROM " + t + " EXCEPT SELECT a, b FROM " + t + " WHERE a = 2"), (Rows{{"1", "x"}}));
    EXPECT_EQ(Names("SELECT p.*, q.* FROM " + t + " p, " + t + " q WHERE p.a = 2 AND q.a = 2"),
              (std::vector<std::string>{"a", "b", "a", "b"}));
    // Whole rows compare, and TABLE stands for SELECT *, the same way.
    EXPECT_EQ(Query("SELECT count(*) FROM " + t + " p, " + t + " q WHERE (p.*) = (q.*)"), (Rows{{"5"}}));
    EXPECT_EQ(Query("SELECT count(DISTINCT " + t + ".*) FROM " + t), (Rows{{"2"}}));
    EXPECT_EQ(Query("(TABLE " + t + ") UNION (TABLE " + t + ") ORDER BY 1"), (Rows{{"1", "x"}, {"2", "y"}}));

    Must("INSERT INTO " + copy + " SELECT * FROM " + t);
    EXPECT_EQ(Count(conn_.dbc, copy), 3);

    // A view of * leaves tid to its table: a column added later still goes
    // before tid, so an INSERT without a column list fills it.
    const std::string view = t + "_v";
    Must("CREATE VIEW " + view + " AS SELECT * FROM " + t);
    EXPECT_EQ(Names("SELECT * FROM " + view), (std::vector<std::string>{"a", "b"}));
    Must("ALTER TABLE " + t + " ADD COLUMN c integer");
    Must("INSERT INTO " + t + " VALUES (3, 'z', 33)");
    EXPECT_EQ(Query("SELECT * FROM " + view + " WHERE a = 3"), (Rows{{"3", "z"}}));
    Must("DROP VIEW " + view);

    EXPECT_EQ(Names("SELECT *, tid FROM " + t), (std::vector<std::string>{"a", "b", "c", "tid"}));
    EXPECT_EQ(Query("SELECT count(DISTINCT tid) FROM " + t), (Rows{{"4"}}));
}

// A natural join joins on the columns that its operands have in common other
// than tid, wherever it stands: rows that match on those columns are never
// lost because their row identifiers differ.
TEST_P(E2eQueries, NaturalJoinsLeaveTheRowIdentifierOut)
{
    const std::string p = NewTable("k integer, v varchar(5)");
    const std::string q = NewTable("k integer, w varchar(5)");
    const std::string r = NewTable("w varchar(5), n integer");
    Must("INSERT INTO " + p + " VALUES (1, 'a'), (2, 'b')");
    Must("INSERT INTO " + q + " VALUES (2, 'x'), (1, 'y'), (3, 'z')");
    Must("INSERT INTO " + r + " VALUES ('y', 10), ('x', 20)");

    const struct {
        std::string sql;
        Rows rows;
    } cases[] = {
        {"SELECT * FROM " + p + " NATURAL JOIN " + q + " ORDER BY k", {{"1", "a", "y"}, {"2", "b", "x"}}},
        {"SELECT k, v, w FROM " + p + " x NATURAL RIGHT OUTER JOIN " + q + " AS y ORDER BY w",
         {{"2", "b", "x"}, {"1", "a", "y"}, {"3", "<null>", "z"}}},
        {"SELECT * FROM " + p + " NATURAL JOIN " + q + " NATURAL JOIN " + r + " ORDER BY k",
         {{"y", "1", "a", "10"}, {"x", "2", "b", "20"}}},
        {"SELECT count(*) FROM " + p + " NATURAL JOIN (SELECT * FROM " + q + ") s", {{"2"}}},
        {"SELECT v FROM " + p + " WHERE k IN (SELECT k FROM " + q + " NATURAL LEFT JOIN " + p + " WHERE v = 'b')",
         {{"b"}}},
        // tid alone in common: every row with every row.
        {"SELECT count(*) FROM " + p + " NATURAL JOIN " + r, {{"4"}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Query(c.sql), c.rows) << c.sql;

    SQLINTEGER k = 2;
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "SELECT v FROM " + p + " NATURAL JOIN " + q + " WHERE k = ?")))
        << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    EXPECT_EQ(Fetch(stmt_), (Rows{{"b"}}));
    Reset(stmt_);

    // Statements that change rows or keep a query join the same way.
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "UPDATE " + p + " SET v = 'c' WHERE k IN (SELECT k FROM " + p +
                                              " NATURAL JOIN " + q + ")")))
        << StmtDiag();
    SQLLEN count = -1;
    EXPECT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    const std::string view = p + "_v";
    Must("CREATE VIEW " + view + " AS SELECT k, v, w FROM " + p + " NATURAL JOIN " + q);
    EXPECT_EQ(Query("SELECT * FROM " + view + " ORDER BY k"), (Rows{{"1", "c", "y"}, {"2", "c", "x"}}));
    Must("DROP VIEW " + view);
}

// A read-only session (here: the access mode set before connecting) sees *
// and natural joins as a read-write one does, inside a transaction as well as
// at its start.
TEST_P(E2eQueries, ReadOnlySessionsLeaveTheRowIdentifierOutToo)
{
    const std::string t = NewTable("a integer, b varchar(10)");
    const std::string u = NewTable("a integer, c varchar(10)");
    Must("INSERT INTO " + t + " VALUES (1, 'x'), (1, 'x'), (2, 'y')");
    Must("INSERT INTO " + u + " VALUES (2, 'p'), (1, 'q')");

    e2e::Connection reader(GetParam());
    ASSERT_EQ(reader.Allocate(), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(reader.dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY),
                                0),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(reader.Connect())) << Diag(SQL_HANDLE_DBC, reader.dbc);
    SQLHSTMT s = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, reader.dbc, &s), SQL_SUCCESS);
    for (const bool autocommit : {true, false}) {
        SCOPED_TRACE(autocommit ? "autocommit" : "manual commit");
        ASSERT_EQ(reader.SetAutocommit(autocommit), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, reader.dbc);
        // Texts of their own in each pass (a text prepared before is reused).
        const std::string x = t + (autocommit ? " x" : " y"), y = u + (autocommit ? " x" : " y");
        // The transaction is under way before the statements below come.
        EXPECT_EQ(Query("SELECT count(*) FROM " + y, s), (Rows{{"2"}}));
        EXPECT_EQ(Query("SELECT DISTINCT * FROM " + x + " ORDER BY a", s), (Rows{{"1", "x"}, {"2", "y"}}));
        EXPECT_EQ(Query("SELECT * FROM " + x + " UNION SELECT * FROM " + x + " ORDER BY 1", s),
                  (Rows{{"1", "x"}, {"2", "y"}}));
        EXPECT_EQ(Query("SELECT * FROM " + x + " EXCEPT SELECT a, b FROM " + x + " WHERE a = 2", s),
                  (Rows{{"1", "x"}}));
        EXPECT_EQ(Query("SELECT DISTINCT * FROM " + x + " NATURAL JOIN " + u + " ORDER BY a", s),
                  (Rows{{"1", "x", "q"}, {"2", "y", "p"}}));
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, reader.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// What returns rows is a query whatever its first word, prepared or not.
TEST_P(E2eQueries, StatementsThatReturnRowsAreQueries)
{
    EXPECT_EQ(Query("WITH x (n) AS (SELECT 1 UNION ALL SELECT 2) SELECT n FROM x ORDER BY n"),
              (Rows{{"1"}, {"2"}}));
    EXPECT_EQ(Query("VALUES (1, 'a')"), (Rows{{"1", "a"}}));
    EXPECT_EQ(Query("(SELECT 3)"), (Rows{{"3"}}));

    SQLINTEGER limit = 2;
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "WITH x (n) AS (VALUES (1), (2), (3)) SELECT n FROM x WHERE n < ?")))
        << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &limit, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    EXPECT_EQ(Fetch(stmt_), (Rows{{"1"}}));
    Reset(stmt_);

    // A WITH that changes rows is no query: it reports its row count.
    const std::string t = NewTable("n integer");
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "WITH x (n) AS (VALUES (1), (2)) INSERT INTO " + t + " SELECT n FROM x")))
        << StmtDiag();
    SQLLEN count = -1;
    EXPECT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    SQLFreeStmt(stmt_, SQL_CLOSE);
}

// Numbers that the server computes without a declared precision (sums,
// maxima, averages of decimals and integers) are decimals described from
// their operands' types, as Ingres describes them, never from their values:
// a maximum as its operand, a sum with its operand's scale and the most
// whole digits; an average or a quotient, whose digits depend on the values,
// as DEC(38,16).
TEST_P(E2eQueries, ComputedNumbersAreExactDecimals)
{
    const std::string t = NewTable("d decimal(20,2), i bigint");
    Must("INSERT INTO " + t + " VALUES (12345678901234567.01, 9223372036854775806)");
    Must("INSERT INTO " + t + " VALUES (0.00, 1)");

    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT max(d), sum(d), sum(i), avg(i) FROM " + t))) << StmtDiag();
    EXPECT_EQ(Describe(1), std::make_tuple(SQLSMALLINT{SQL_DECIMAL}, SQLULEN{20}, SQLSMALLINT{2}));
    EXPECT_EQ(Describe(2), std::make_tuple(SQLSMALLINT{SQL_DECIMAL}, SQLULEN{38}, SQLSMALLINT{2}));
    EXPECT_EQ(Describe(3), std::make_tuple(SQLSMALLINT{SQL_DECIMAL}, SQLULEN{38}, SQLSMALLINT{0}));
    EXPECT_EQ(Describe(4), std::make_tuple(SQLSMALLINT{SQL_DECIMAL}, SQLULEN{38}, SQLSMALLINT{16}));
    EXPECT_EQ(Fetch(stmt_), (Rows{{"12345678901234567.01", "12345678901234567.01", "9223372036854775807",
                                   "4611686018427387904"}}));
    // A longer fraction than the description's comes whole.
    EXPECT_EQ(Query("SELECT avg(i) FROM " + t + " WHERE i < 0 OR i = 1 UNION ALL SELECT 2.0 / 3"),
              (Rows{{"1.00000000000000000000"}, {"0.66666666666666666667"}}));
}

// Every digit of a computed number reaches each target that holds it,
// whatever its description: text and reals take the whole value; whole
// digits a target cannot hold are refused (22003); a target that cannot hold
// the fraction takes what it can (01004 for text, 01S07 for numbers).
TEST_P(E2eQueries, ComputedNumbersReachTheirTargetsExactly)
{
    const std::string thirty = "123456789012345678901234567890";
    struct Case {
        std::string select;
        SQLSMALLINT cType;  // 0: the driver's text type
        SQLLEN chars;       // text: the buffer in characters; numeric: the scale
        std::string expected;
        const char *state;  // the SQLSTATE of the call, "" for SQL_SUCCESS
    };
    const Case cases[] = {
        {"0.123456789012345", 0, 64, "0.123456789012345", ""},
        {"1.0 / 3", 0, 64, "0.33333333333333333333", ""},
        {"1.0 / 4", 0, 64, "0.25000000000000000000", ""},
        {thirty, 0, 64, thirty, ""},
        {thirty + ".5", 0, 64, thirty + ".5", ""},
        {"1.0 / 3", 0, 6, "0.333", "01004"},
        {thirty, 0, 6, "", "22003"},
        {thirty + " / 1", 0, 64, thirty, ""},
        {thirty, SQL_C_SBIGINT, 0, "", "22003"},
        {"12345678901234567.5 + 0", SQL_C_SBIGINT, 0, "12345678901234567", "01S07"},
        {"1.0 / 4", SQL_C_DOUBLE, 0, "0.25", ""},
        {"1.0 / 3", SQL_C_DOUBLE, 0, "0.33333333333333331", ""},
        {"1.0 / 3", SQL_C_NUMERIC, 16, "0.3333333333333333", "01S07"},
        {"0.123456789012345", SQL_C_NUMERIC, 15, "0.123456789012345", ""},
        {thirty, SQL_C_NUMERIC, 0, thirty, ""},
        {thirty, SQL_C_NUMERIC, 20, "", "22003"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.select + " as C type " + std::to_string(c.cType) + " (" + std::to_string(c.chars) + ")");
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT " + c.select))) << StmtDiag();
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        SQLRETURN rc = SQL_ERROR;
        std::string got;
        if (c.cType == 0) {
            const Cell cell = GetText(stmt_, 1, static_cast<size_t>(c.chars) * CharSize());
            rc = cell.rc;
            got = cell.text;
        } else if (c.cType == SQL_C_SBIGINT) {
            SQLBIGINT v = 0;
            SQLLEN ind = 0;
            rc = SQLGetData(stmt_, 1, SQL_C_SBIGINT, &v, 0, &ind);
            got = std::to_string(v);
        } else if (c.cType == SQL_C_DOUBLE) {
            double v = 0;
            SQLLEN ind = 0;
            rc = SQLGetData(stmt_, 1, SQL_C_DOUBLE, &v, 0, &ind);
            char text[32];
            std::snprintf(text, sizeof text, "%.17g", v);
            got = text;
        } else {
            // SQLGetData of SQL_ARD_TYPE takes precision and scale from the ARD.
            SQLHDESC ard = nullptr;
            ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
            ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_NUMERIC), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(38), 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_SCALE, reinterpret_cast<SQLPOINTER>(c.chars), 0),
                      SQL_SUCCESS);
            SQL_NUMERIC_STRUCT v{};
            SQLLEN ind = 0;
            rc = SQLGetData(stmt_, 1, SQL_ARD_TYPE, &v, sizeof v, &ind);
            unsigned __int128 n = 0;
            for (int k = SQL_MAX_NUMERIC_LEN - 1; k >= 0; --k)
                n = n << 8 | v.val[k];
            std::string digits;
            for (; n != 0; n /= 10)
                digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
            const auto scale = static_cast<size_t>(v.scale);
            if (digits.size() <= scale)
                digits.insert(0, scale + 1 - digits.size(), '0');
            if (scale > 0)
                digits.insert(digits.size() - scale, ".");
            got = (v.sign ? "" : "-") + digits;
        }
        const std::string state = rc == SQL_SUCCESS ? "" : State(SQL_HANDLE_STMT, stmt_);
        EXPECT_EQ(state, c.state) << StmtDiag();
        if (SQL_SUCCEEDED(rc))
            EXPECT_EQ(got, c.expected);
        Reset(stmt_);
    }
}

// Text that the server computes, from a long value or from nothing, comes
// whole however long it is: it is described as long text.
TEST_P(E2eQueries, ComputedTextComesWholeHoweverLong)
{
    std::string value;
    for (int i = 0; i < 25000; ++i)
        value += "ab\xE2\x82\xAC" "1";  // ab€1: 100,000 characters
    std::string upper;
    for (int i = 0; i < 25000; ++i)
        upper += "AB\xE2\x82\xAC" "1";
    const std::string t = NewTable("c long varchar");
    e2e::TextValue v = Text(value);
    ASSERT_TRUE(SQL_SUCCEEDED(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?)"))) << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, TextCType(), SQL_LONGVARCHAR, 100000, 0,
                               v.bytes.data(), v.length, &v.length),
              SQL_SUCCESS)
        << StmtDiag();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    Reset(stmt_);

    // The first 2500 characters: 625 times ab€1.
    const std::string first = value.substr(0, 625 * 6);
    struct Case {
        std::string select;
        const std::string &expected;
    };
    const Case cases[] = {
        {"SELECT upper(c) FROM " + t, upper},
        {"SELECT c || '' FROM " + t, value},
        {"SELECT substr(c, 1, 2500) FROM " + t, first},
        {"SELECT coalesce(c, '') FROM " + t, value},
        {"SELECT repeat('ab\xE2\x82\xAC" "1', 25000)", value},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.select);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, c.select))) << StmtDiag();
        EXPECT_EQ(std::get<0>(Describe(1)), SQL_LONGVARCHAR);
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        // In pieces of 4096 octets, each but the last full.
        std::string whole;
        for (SQLRETURN rc = SQL_SUCCESS_WITH_INFO; rc == SQL_SUCCESS_WITH_INFO;) {
            const Cell piece = GetText(stmt_, 1, 4096);
            rc = piece.rc;
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
            whole += piece.text;
        }
        EXPECT_EQ(whole.size(), c.expected.size());
        EXPECT_TRUE(whole == c.expected);
        SQLFreeStmt(stmt_, SQL_CLOSE);
    }
}

// A date or timestamp outside the years 1 to 9999 fails its row with 22008
// (22007 for an ODBC 3 application) and never reads as another date; the
// rows around it arrive.
TEST_P(E2eQueries, DatesOutsideTheIngresYearsFailTheirRow)
{
    const std::string t = NewTable("k integer, d ansidate, ts timestamp");
    Must("INSERT INTO " + t + " VALUES (1, '2024-03-15', '2024-03-15 10:20:30')");
    Must("INSERT INTO " + t + " VALUES (2, '0044-03-15 BC', '2024-03-15 10:20:30')");
    Must("INSERT INTO " + t + " VALUES (3, '9999-12-31', '10000-01-01 00:00:00')");
    Must("INSERT INTO " + t + " VALUES (4, '0001-01-01', '0001-01-01 00:00:00')");

    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, d, ts FROM " + t + " ORDER BY k"))) << StmtDiag();
    std::vector<std::string> outcome;
    for (SQLRETURN rc; (rc = SQLFetch(stmt_)) != SQL_NO_DATA && outcome.size() < 8;) {
        if (!SQL_SUCCEEDED(rc)) {
            outcome.push_back(State(SQL_HANDLE_STMT, stmt_));
            continue;
        }
        outcome.push_back(GetText(stmt_, 1).text + " " + GetText(stmt_, 2).text + " " + GetText(stmt_, 3).text);
    }
    EXPECT_EQ(outcome, (std::vector<std::string>{"1 2024-03-15 2024-03-15 10:20:30.000000", "22007", "22007",
                                                 "4 0001-01-01 0001-01-01 00:00:00.000000"}));
    SQLFreeStmt(stmt_, SQL_CLOSE);
}

// A server message keeps its characters: whole in the wide functions, in
// the code page in the narrow ones (the name here is in both).
TEST_P(E2eQueries, ServerMessagesKeepTheirCharacters)
{
    const std::string name = "\xC3\xA9t\xC3\xA9_" + std::to_string(getpid());  // été_<pid>
    EXPECT_EQ(Exec(stmt_, "DROP TABLE \"" + name + "\""), SQL_ERROR);
    const std::string message = StmtDiag();
    const std::string expected = "\"" + name + "\"";
    EXPECT_NE(message.find(W() ? expected : e2e::ToNarrow(expected)), std::string::npos) << message;
    SQLFreeStmt(stmt_, SQL_CLOSE);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eQueries, ::testing::Bool(), e2e::DriverName);

}  // namespace
