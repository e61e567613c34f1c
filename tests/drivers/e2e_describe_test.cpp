// SQLDescribeParam through the Driver Manager on both drivers: each marker
// of a prepared INSERT, UPDATE, DELETE or SELECT is described as the column
// or expression it stands against (type, size, decimal digits, nullability),
// as a result column of that expression would be.

#include "e2e_fixture.h"

#include <sqlext.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::E2eTest;

struct Description {
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = -1;

    bool operator==(const Description &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Description &d)
{
    return os << "{type " << d.type << ", size " << d.size << ", digits " << d.digits << ", nullable "
              << d.nullable << "}";
}

class E2eDescribeParam : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        table_ = NewTable("id INTEGER NOT NULL, name VARCHAR(40), amount DECIMAL(10,2), created TIMESTAMP, "
                          "ratio FLOAT, code CHAR(3) NOT NULL");
        other_ = NewTable("k SMALLINT NOT NULL, label VARCHAR(12), amount DECIMAL(7,3)");
    }

    // The description of a result column of a query, as SQLDescribeCol gives it.
    Description Column(const std::string &expression, const std::string &from)
    {
        Description d;
        EXPECT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT " + expression + " FROM " + from))) << StmtDiag();
        SQLSMALLINT nameLength = 0;
        const SQLRETURN rc = W() ? SQLDescribeColW(stmt_, 1, nullptr, 0, &nameLength, &d.type, &d.size,
                                                   &d.digits, &d.nullable)
                                 : SQLDescribeCol(stmt_, 1, nullptr, 0, &nameLength, &d.type, &d.size,
                                                  &d.digits, &d.nullable);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return d;
    }

    // The descriptions of every marker of a prepared statement.
    std::vector<Description> Params(const std::string &sql)
    {
        Reset(stmt_);
        EXPECT_EQ(Prepare(stmt_, sql), SQL_SUCCESS) << sql << "\n" << StmtDiag();
        SQLSMALLINT count = 0;
        EXPECT_EQ(SQLNumParams(stmt_, &count), SQL_SUCCESS) << StmtDiag();
        std::vector<Description> out(static_cast<size_t>(count));
        for (SQLUSMALLINT i = 1; i <= count; ++i) {
            Description &d = out[i - 1];
            EXPECT_EQ(SQLDescribeParam(stmt_, i, &d.type, &d.size, &d.digits, &d.nullable), SQL_SUCCESS)
                << sql << " marker " << i << "\n"
                << StmtDiag();
        }
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return out;
    }

    std::string table_;
    std::string other_;
};

TEST_P(E2eDescribeParam, MarkersTakeTheTypeOfTheirColumns)
{
    const Description id{SQL_INTEGER, 10, 0, SQL_NO_NULLS};
    const Description amount{SQL_DECIMAL, 10, 2, SQL_NULLABLE};
    EXPECT_EQ(Column("id", table_), id);
    EXPECT_EQ(Column("amount", table_), amount);
    const Description name = Column("name", table_);
    const Description created = Column("created", table_);
    EXPECT_EQ(created.type, SQL_TYPE_TIMESTAMP);
    const Description ratio = Column("ratio", table_);
    const Description code = Column("code", table_);
    const Description k = Column("k", other_);
    const Description label = Column("label", other_);
    const Description otherAmount = Column("amount", other_);

    // A marker that a value of a column allows NULL as the column does; any
    // other may be NULL whatever it is compared with.
    const auto compared = [](Description d) {
        d.nullable = SQL_NULLABLE;
        return d;
    };
    const Description integer{SQL_INTEGER, 10, 0, SQL_NULLABLE};
    const std::string t = table_;
    const std::string u = other_;
    struct Case {
        std::string sql;
        std::vector<Description> want;
    };
    const std::vector<Case> cases{
        {"INSERT INTO " + t + " VALUES (?, ?, ?, ?, ?, ?)", {id, name, amount, created, ratio, code}},
        {"INSERT INTO " + t + " VALUES (?, 'x', 1.5, ?, 0, ?)", {id, created, code}},
        {"INSERT INTO " + t + " (code, amount, id) VALUES (?, ?, ?)", {code, amount, id}},
        {"UPDATE " + t + " SET amount = ?, created = ? WHERE id = ? AND name LIKE ?",
         {amount, created, compared(id), name}},
        {"DELETE FROM " + t + " WHERE amount = ? OR code IN (?, 'b')", {amount, compared(code)}},
        {"SELECT id FROM " + t + " WHERE amount BETWEEN ? AND ? AND ? < ratio", {amount, amount, ratio}},
        {"SELECT id FROM " + t + " x, " + u + " y WHERE x.id = y.k AND y.label = ? AND x.amount > ?",
         {label, amount}},
        {"SELECT id FROM " + t + " WHERE id = ? UNION SELECT k FROM " + u + " WHERE amount = ?",
         {compared(id), otherAmount}},
        {"INSERT INTO " + u + " (k, amount, label) SELECT id + ?, ?, name FROM " + t + " WHERE code = ?",
         {compared(id), otherAmount, compared(code)}},
        // Arithmetic beside a column, ALL and ANY subqueries, a function's
        // counts, a trailing ";", markers in subqueries, in a join's ON, in a
        // CASE, in the expressions of VALUES.
        {"SELECT id FROM " + t + " WHERE amount * ? > 5", {amount}},
        {"SELECT id FROM " + t + " WHERE id > ALL (SELECT k FROM " + u + " WHERE amount = ?)", {otherAmount}},
        {"SELECT id FROM " + t + " WHERE SUBSTR(name, ?, 2) = 'ab'", {integer}},
        {"SELECT id FROM " + t + " WHERE id = ?;", {compared(id)}},
        {"SELECT id FROM " + t + " WHERE EXISTS (SELECT 1 FROM " + u + " x WHERE x.k = ? AND amount > ?)",
         {compared(k), otherAmount}},
        {"SELECT x.id FROM " + t + " x INNER JOIN " + u + " y ON x.id = y.k AND y.label = ? WHERE x.ratio > ?",
         {label, ratio}},
        {"SELECT CASE WHEN amount > ? THEN 1 ELSE 0 END FROM " + t, {amount}},
        {"INSERT INTO " + u + " (k, amount) VALUES (?, ? + 1)", {k, otherAmount}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Params(c.sql), c.want) << c.sql;
}

// Where a table of the FROM list has a column of the target's name, the
// assigned column is the target's.
TEST_P(E2eDescribeParam, AnAssignedColumnIsTheTargetTables)
{
    const Description amount = Column("amount", table_);
    const Description k = Column("k", other_);
    Description comparedK = k;
    comparedK.nullable = SQL_NULLABLE;
    EXPECT_EQ(Params("UPDATE " + table_ + " SET amount = ? FROM " + other_ + " WHERE id = k AND k = ?"),
              (std::vector<Description>{amount, comparedK}));
}

// Markers that nothing in the statement types keep the prepare's
// description: the same for every such marker; one in a subquery's own
// condition is described there.
TEST_P(E2eDescribeParam, UndescribableMarkersKeepThePreparedDescription)
{
    const std::vector<Description> both = Params("SELECT id FROM " + table_ + " WHERE ? = ?");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0], both[1]);
    Description label = Column("label", other_);
    label.nullable = SQL_NULLABLE;
    const std::vector<Description> inSubquery =
        Params("SELECT id FROM " + table_ + " WHERE id IN (SELECT k FROM " + other_ + " WHERE label = ?)");
    ASSERT_EQ(inSubquery.size(), 1u);
    EXPECT_EQ(inSubquery[0], label);
}

// A marker inside a subquery (IN, EXISTS, a scalar subquery, an IN list
// there, a correlated one) is described by the column it stands against,
// exactly as the same marker of the main query: the types of the server's
// own inference (a wider integer, CHAR for NCHAR, a byte string of no
// length) are no substitute.
TEST_P(E2eDescribeParam, MarkersInSubqueriesAreDescribedAsInTheMainQuery)
{
    const std::string t = NewTable("c INTEGER, a INTEGER1, k NCHAR(5), m BYTE(4), v VARCHAR(7), d DECIMAL(9,3)");
    const std::string o = other_;
    for (const std::string column : {"a", "k", "m", "v", "d"}) {
        const std::vector<Description> top = Params("SELECT c FROM " + t + " WHERE " + column + " = ?");
        ASSERT_EQ(top.size(), 1u);
        const Description want = top[0];
        const std::vector<std::string> shapes{
            "SELECT c FROM " + t + " WHERE c IN (SELECT c FROM " + t + " WHERE " + column + " = ?)",
            "SELECT c FROM " + t + " WHERE EXISTS (SELECT 1 FROM " + t + " x WHERE x." + column + " = ?)",
            "SELECT k, (SELECT MAX(c) FROM " + t + " WHERE " + column + " = ?) FROM " + o,
            "SELECT c FROM " + t + " WHERE c IN (SELECT c FROM " + t + " WHERE " + column + " IN (?, ?))",
            "SELECT k FROM " + o + " y WHERE EXISTS (SELECT 1 FROM " + t + " x WHERE x.c = y.k AND x." + column +
                " <> ?)",
            "SELECT c FROM " + t + " WHERE ? IN (SELECT " + column + " FROM " + t + ")",
            "DELETE FROM " + o + " WHERE k IN (SELECT c FROM " + t + " WHERE " + column + " = ?)",
        };
        for (const std::string &sql : shapes) {
            const std::vector<Description> got = Params(sql);
            ASSERT_FALSE(got.empty()) << sql;
            for (const Description &d : got)
                EXPECT_EQ(d, want) << sql;
        }
    }
}

// A marker that is the whole operand of CAST stands for a value of the
// cast's type: it is described as a column of that type is, wherever the
// cast stands (a select list, a comparison, a VALUES list, a subquery).
TEST_P(E2eDescribeParam, MarkersCastToATypeAreDescribedByIt)
{
    const char *types[] = {"decimal(7,3)", "integer", "smallint", "varchar(12)", "date", "ansidate",
                           "timestamp(3)", "float"};
    std::string columns = "k INTEGER";
    for (size_t i = 0; i < std::size(types); ++i)
        columns += ", c" + std::to_string(i) + " " + types[i];
    const std::string t = NewTable(columns);
    for (size_t i = 0; i < std::size(types); ++i) {
        const std::string type = types[i];
        const std::string column = "c" + std::to_string(i);
        const std::vector<Description> top = Params("SELECT k FROM " + t + " WHERE " + column + " = ?");
        ASSERT_EQ(top.size(), 1u);
        const Description want = top[0];
        const std::string cast = "CAST(? AS " + type + ")";
        const std::vector<std::string> shapes{
            "SELECT " + cast,
            "SELECT k FROM " + t + " WHERE k = 1 AND " + column + " = " + cast,
            "UPDATE " + t + " SET k = 2 WHERE " + cast + " < " + column,
            "INSERT INTO " + t + " (k, " + column + ") VALUES (1, " + cast + ")",
            "SELECT k FROM " + t + " WHERE k IN (SELECT k FROM " + t + " WHERE " + column + " <> " + cast + ")",
        };
        for (const std::string &sql : shapes) {
            const std::vector<Description> got = Params(sql);
            ASSERT_EQ(got.size(), 1u) << sql;
            EXPECT_EQ(got[0].type, want.type) << sql;
            EXPECT_EQ(got[0].size, want.size) << sql;
            EXPECT_EQ(got[0].digits, want.digits) << sql;
            EXPECT_NE(got[0].nullable, SQL_NO_NULLS) << sql;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eDescribeParam, ::testing::Bool(), e2e::DriverName);

// Column sizes, display sizes and SQL_DESC_LENGTH count characters and only
// the octet length counts bytes (UTF-8 at worst in the Unicode driver, the
// code page's one byte in the ANSI driver); numbers and times take ODBC's
// sizes; every function that describes a column agrees with the others.
class E2eDescribeCol : public E2eTest {
protected:
    SQLLEN Attribute(SQLUSMALLINT column, SQLUSMALLINT field) { return Attribute(stmt_, column, field); }
    SQLLEN Attribute(SQLHSTMT s, SQLUSMALLINT column, SQLUSMALLINT field)
    {
        SQLLEN v = -12345;
        const SQLRETURN rc = W() ? SQLColAttributeW(s, column, field, nullptr, 0, nullptr, &v)
                                 : SQLColAttribute(s, column, field, nullptr, 0, nullptr, &v);
        EXPECT_EQ(rc, SQL_SUCCESS) << field << "\n" << Diag(SQL_HANDLE_STMT, s);
        return v;
    }
    std::string AttributeText(SQLUSMALLINT column, SQLUSMALLINT field) { return AttributeText(stmt_, column, field); }
    std::string AttributeText(SQLHSTMT s, SQLUSMALLINT column, SQLUSMALLINT field)
    {
        char buffer[256] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = W() ? SQLColAttributeW(s, column, field, buffer, sizeof buffer - 2, &length, nullptr)
                                 : SQLColAttribute(s, column, field, buffer, sizeof buffer - 2, &length, nullptr);
        EXPECT_EQ(rc, SQL_SUCCESS) << field << "\n" << Diag(SQL_HANDLE_STMT, s);
        return FromText(buffer, static_cast<size_t>(length));
    }
    // Everything SQLDescribeCol and SQLColAttribute tell of each result
    // column of the statement, as one text per column.
    std::vector<std::string> Described(SQLHSTMT s)
    {
        SQLSMALLINT count = -1;
        EXPECT_EQ(SQLNumResultCols(s, &count), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, s);
        std::vector<std::string> out;
        for (SQLUSMALLINT n = 1; n <= count; ++n) {
            char name[256] = {};
            SQLSMALLINT nameLength = 0;
            Description d;
            const SQLRETURN rc =
                W() ? SQLDescribeColW(s, n, reinterpret_cast<SQLWCHAR *>(name), sizeof name / 2 - 1, &nameLength,
                                      &d.type, &d.size, &d.digits, &d.nullable)
                    : SQLDescribeCol(s, n, reinterpret_cast<SQLCHAR *>(name), sizeof name - 1, &nameLength, &d.type,
                                     &d.size, &d.digits, &d.nullable);
            EXPECT_EQ(rc, SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, s);
            std::ostringstream text;
            text << FromText(name, static_cast<size_t>(nameLength) * (W() ? 2 : 1)) << " " << d;
            for (const int field :
                 {SQL_DESC_CONCISE_TYPE, SQL_DESC_TYPE, SQL_DESC_LENGTH, SQL_DESC_OCTET_LENGTH, SQL_DESC_PRECISION,
                  SQL_DESC_SCALE, SQL_DESC_DISPLAY_SIZE, SQL_DESC_NULLABLE, SQL_DESC_UNSIGNED,
                  SQL_DESC_FIXED_PREC_SCALE, SQL_DESC_NUM_PREC_RADIX, SQL_DESC_CASE_SENSITIVE, SQL_DESC_SEARCHABLE,
                  SQL_DESC_UPDATABLE, SQL_DESC_AUTO_UNIQUE_VALUE, 1053, 1055})
                text << " " << field << "=" << Attribute(s, n, static_cast<SQLUSMALLINT>(field));
            for (const int field :
                 {SQL_DESC_NAME, SQL_DESC_LABEL, SQL_DESC_BASE_COLUMN_NAME, SQL_DESC_BASE_TABLE_NAME,
                  SQL_DESC_TABLE_NAME, SQL_DESC_SCHEMA_NAME, SQL_DESC_CATALOG_NAME, SQL_DESC_TYPE_NAME,
                  SQL_DESC_LOCAL_TYPE_NAME, SQL_DESC_LITERAL_PREFIX, SQL_DESC_LITERAL_SUFFIX})
                text << " " << field << "='" << AttributeText(s, n, static_cast<SQLUSMALLINT>(field)) << "'";
            out.push_back(text.str());
        }
        return out;
    }
    // The description of `sql` on a statement of its own, as a first
    // statement describes it.
    std::vector<std::string> DescribedAlone(const std::string &sql)
    {
        SQLHSTMT s = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &s), SQL_SUCCESS);
        EXPECT_TRUE(SQL_SUCCEEDED(Exec(s, sql))) << sql << "\n" << Diag(SQL_HANDLE_STMT, s);
        std::vector<std::string> out = Described(s);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        return out;
    }
    template <class T>
    T Ird(SQLSMALLINT column, SQLSMALLINT field)
    {
        SQLHDESC ird = nullptr;
        EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
        T v{};
        const SQLRETURN rc = W() ? SQLGetDescFieldW(ird, column, field, &v, sizeof v, nullptr)
                                 : SQLGetDescField(ird, column, field, &v, sizeof v, nullptr);
        EXPECT_EQ(rc, SQL_SUCCESS) << field << "\n" << Diag(SQL_HANDLE_DESC, ird);
        return v;
    }
};

TEST_P(E2eDescribeCol, SizesCountCharactersAndAgreeEverywhere)
{
    struct Case {
        const char *type;
        SQLSMALLINT sqlType;  // the ANSI driver's, when it differs, in `narrowType`
        SQLSMALLINT narrowType;
        SQLULEN size;
        SQLSMALLINT digits;
        SQLLEN display;
        SQLLEN octetsW;
        SQLLEN octetsA;
        const char *typeName;
        SQLLEN isUnsigned;
    };
    const Case cases[] = {
        {"char(10)", SQL_CHAR, SQL_CHAR, 10, 0, 10, 40, 10, "CHAR", SQL_TRUE},
        {"varchar(40)", SQL_VARCHAR, SQL_VARCHAR, 40, 0, 40, 160, 40, "VARCHAR", SQL_TRUE},
        // Up to the longest length that SQLGetTypeInfo offers (16000 in a
        // UTF-8 database) a character type is itself; beyond it, long.
        {"varchar(9000)", SQL_VARCHAR, SQL_VARCHAR, 9000, 0, 9000, 36000, 9000, "VARCHAR", SQL_TRUE},
        {"char(16000)", SQL_CHAR, SQL_CHAR, 16000, 0, 16000, 64000, 16000, "CHAR", SQL_TRUE},
        {"varchar(16001)", SQL_LONGVARCHAR, SQL_LONGVARCHAR, 2147483646, 0, 2147483646, 2147483646, 2147483646,
         "LONG VARCHAR", SQL_TRUE},
        {"nchar(10)", SQL_WCHAR, SQL_CHAR, 10, 0, 10, 20, 10, "NCHAR", SQL_TRUE},
        {"nvarchar(20)", SQL_WVARCHAR, SQL_VARCHAR, 20, 0, 20, 40, 20, "NVARCHAR", SQL_TRUE},
        {"long varchar", SQL_LONGVARCHAR, SQL_LONGVARCHAR, 2147483646, 0, 2147483646, 2147483646, 2147483646,
         "LONG VARCHAR", SQL_TRUE},
        {"text", SQL_LONGVARCHAR, SQL_LONGVARCHAR, 2147483646, 0, 2147483646, 2147483646, 2147483646,
         "LONG VARCHAR", SQL_TRUE},
        {"long nvarchar", SQL_WLONGVARCHAR, SQL_LONGVARCHAR, 1073741823, 0, 1073741823, 2147483646, 1073741823,
         "LONG NVARCHAR", SQL_TRUE},
        {"smallint", SQL_SMALLINT, SQL_SMALLINT, 5, 0, 6, 2, 2, "SMALLINT", SQL_FALSE},
        {"integer", SQL_INTEGER, SQL_INTEGER, 10, 0, 11, 4, 4, "INTEGER", SQL_FALSE},
        {"bigint", SQL_BIGINT, SQL_BIGINT, 19, 0, 20, 8, 8, "INTEGER8", SQL_FALSE},
        {"real", SQL_REAL, SQL_REAL, 7, 0, 14, 4, 4, "FLOAT4", SQL_FALSE},
        {"double precision", SQL_DOUBLE, SQL_DOUBLE, 15, 0, 24, 8, 8, "FLOAT", SQL_FALSE},
        {"decimal(12,3)", SQL_DECIMAL, SQL_DECIMAL, 12, 3, 14, 14, 14, "DECIMAL", SQL_FALSE},
        {"time", SQL_TYPE_TIME, SQL_TYPE_TIME, 15, 6, 15, 6, 6, "TIME WITHOUT TIME ZONE", SQL_TRUE},
    };
    std::string columns;
    std::string markers;
    for (size_t i = 0; i < std::size(cases); ++i) {
        columns += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].type;
        markers += i ? ", ?" : "?";
    }
    const std::string table = NewTable(columns);

    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT * FROM " + table))) << StmtDiag();
    for (SQLUSMALLINT n = 1; n <= std::size(cases); ++n) {
        const Case &c = cases[n - 1];
        SCOPED_TRACE(c.type);
        const SQLSMALLINT type = W() ? c.sqlType : c.narrowType;
        Description d;
        const SQLRETURN rc = W() ? SQLDescribeColW(stmt_, n, nullptr, 0, nullptr, &d.type, &d.size, &d.digits, &d.nullable)
                                 : SQLDescribeCol(stmt_, n, nullptr, 0, nullptr, &d.type, &d.size, &d.digits, &d.nullable);
        ASSERT_EQ(rc, SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(d, (Description{type, c.size, c.digits, SQL_NULLABLE}));
        EXPECT_EQ(Attribute(n, SQL_DESC_DISPLAY_SIZE), c.display);
        EXPECT_EQ(Attribute(n, SQL_DESC_OCTET_LENGTH), W() ? c.octetsW : c.octetsA);
        EXPECT_EQ(Attribute(n, SQL_DESC_UNSIGNED), c.isUnsigned);
        EXPECT_EQ(AttributeText(n, SQL_DESC_TYPE_NAME), c.typeName);
        const bool text = type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_WCHAR || type == SQL_WVARCHAR ||
                          type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR;
        if (text)
            EXPECT_EQ(Attribute(n, SQL_DESC_LENGTH), static_cast<SQLLEN>(c.size));
        EXPECT_EQ(Ird<SQLULEN>(n, SQL_DESC_LENGTH), static_cast<SQLULEN>(Attribute(n, SQL_DESC_LENGTH)));
        EXPECT_EQ(Ird<SQLLEN>(n, SQL_DESC_OCTET_LENGTH), Attribute(n, SQL_DESC_OCTET_LENGTH));
        EXPECT_EQ(Ird<SQLSMALLINT>(n, SQL_DESC_UNSIGNED), c.isUnsigned);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);

    // SQLColumns: DATA_TYPE, TYPE_NAME, COLUMN_SIZE and SQL_DATA_TYPE.
    const e2e::TextValue name = Text(table);
    const SQLRETURN rc = W() ? SQLColumnsW(stmt_, nullptr, 0, nullptr, 0,
                                           reinterpret_cast<SQLWCHAR *>(const_cast<char *>(name.bytes.data())),
                                           SQL_NTS, nullptr, 0)
                             : SQLColumns(stmt_, nullptr, 0, nullptr, 0,
                                          reinterpret_cast<SQLCHAR *>(const_cast<char *>(name.bytes.data())),
                                          SQL_NTS, nullptr, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        SQLSMALLINT dataType = 0;
        SQLSMALLINT sqlDataType = 0;
        SQLINTEGER size = 0;
        SQLLEN ind = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 5, SQL_C_SSHORT, &dataType, 0, &ind)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 7, SQL_C_SLONG, &size, 0, &ind)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 14, SQL_C_SSHORT, &sqlDataType, 0, &ind)));
        const SQLSMALLINT type = W() ? c.sqlType : c.narrowType;
        EXPECT_EQ(dataType, type);
        EXPECT_EQ(sqlDataType, type == SQL_TYPE_TIME ? SQL_DATETIME : type);
        EXPECT_EQ(static_cast<SQLULEN>(size), c.size);
        EXPECT_EQ(GetText(stmt_, 6).text, c.typeName);
        SQLINTEGER octets = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 16, SQL_C_SLONG, &octets, 0, &ind)));
        if (ind != SQL_NULL_DATA)
            EXPECT_EQ(octets, W() ? c.octetsW : c.octetsA) << "CHAR_OCTET_LENGTH";
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);

    // SQLDescribeParam of the markers that stand for the columns.
    ASSERT_EQ(Prepare(stmt_, "INSERT INTO " + table + " VALUES (" + markers + ")"), SQL_SUCCESS) << StmtDiag();
    for (SQLUSMALLINT n = 1; n <= std::size(cases); ++n) {
        const Case &c = cases[n - 1];
        SCOPED_TRACE(c.type);
        Description d;
        ASSERT_EQ(SQLDescribeParam(stmt_, n, &d.type, &d.size, &d.digits, &d.nullable), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(d.type, W() ? c.sqlType : c.narrowType);
        EXPECT_EQ(d.size, c.size);
        EXPECT_EQ(d.digits, c.digits);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
}

// One column described three ways (SQLDescribeCol and SQLColAttribute of a
// result, the column's row of SQLColumns, the row of SQLGetTypeInfo for its
// type) tells the same: BUFFER_LENGTH is SQL_DESC_OCTET_LENGTH (the transfer
// octet length: a decimal's digits, sign and point, a bit's one byte),
// DECIMAL_DIGITS and NUM_PREC_RADIX are NULL where ODBC finds them not
// applicable and otherwise the digits and the radix of the description; a
// float's sizes count decimal digits everywhere.
TEST_P(E2eDescribeCol, OneColumnDescribedThreeWaysAgrees)
{
    struct Case {
        const char *type;
        SQLLEN octets;  // SQL_DESC_OCTET_LENGTH; 0: the character types', checked elsewhere
        bool digits;    // DECIMAL_DIGITS applies
        SQLLEN radix;   // SQL_DESC_NUM_PREC_RADIX; 0: NUM_PREC_RADIX is NULL
    };
    const Case cases[] = {
        {"integer1", 1, true, 10},
        {"smallint", 2, true, 10},
        {"integer", 4, true, 10},
        {"bigint", 8, true, 10},
        {"decimal(38,10)", 40, true, 10},
        {"decimal(5,0)", 7, true, 10},
        {"money", 16, true, 10},
        {"float8", 8, false, 10},
        {"float4", 4, false, 10},
        {"boolean", 1, true, 0},
        {"char(5)", 0, false, 0},
        {"varchar(10)", 0, false, 0},
        {"nchar(5)", 0, false, 0},
        {"long varchar", 0, false, 0},
        {"long nvarchar", 0, false, 0},
        {"byte(4)", 4, false, 0},
        {"varbyte(4)", 4, false, 0},
        {"long byte", 2147483646, false, 0},
        {"ansidate", 6, false, 0},
        {"time(3)", 6, true, 0},
        {"timestamp(6)", 16, true, 0},
        {"timestamp with time zone", 16, true, 0},
        {"time with time zone", 6, true, 0},
        {"ingresdate", 16, true, 0},
        {"interval year to month", 34, false, 0},
        {"interval day to second", 34, true, 0},
    };
    std::string columns;
    for (size_t i = 0; i < std::size(cases); ++i)
        columns += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].type;
    const std::string table = NewTable(columns);

    std::vector<Description> described;
    std::vector<SQLLEN> octets;
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT * FROM " + table))) << StmtDiag();
    for (SQLUSMALLINT n = 1; n <= std::size(cases); ++n) {
        const Case &c = cases[n - 1];
        SCOPED_TRACE(c.type);
        Description d;
        ASSERT_EQ(W() ? SQLDescribeColW(stmt_, n, nullptr, 0, nullptr, &d.type, &d.size, &d.digits, &d.nullable)
                      : SQLDescribeCol(stmt_, n, nullptr, 0, nullptr, &d.type, &d.size, &d.digits, &d.nullable),
                  SQL_SUCCESS)
            << StmtDiag();
        described.push_back(d);
        octets.push_back(Attribute(n, SQL_DESC_OCTET_LENGTH));
        if (c.octets != 0)
            EXPECT_EQ(octets.back(), c.octets);
        EXPECT_EQ(Attribute(n, SQL_DESC_NUM_PREC_RADIX), c.radix);
        if (c.radix != 0)
            EXPECT_EQ(Attribute(n, SQL_DESC_PRECISION), static_cast<SQLLEN>(d.size)) << "digits in the radix";
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);

    const e2e::TextValue name = Text(table);
    auto *tableName = const_cast<char *>(name.bytes.data());
    ASSERT_TRUE(SQL_SUCCEEDED(
        W() ? SQLColumnsW(stmt_, nullptr, 0, nullptr, 0, reinterpret_cast<SQLWCHAR *>(tableName), SQL_NTS, nullptr, 0)
            : SQLColumns(stmt_, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR *>(tableName), SQL_NTS, nullptr, 0)))
        << StmtDiag();
    // A number cell of the current row; -1 for NULL.
    const auto number = [&](SQLHSTMT s, SQLUSMALLINT column) -> SQLLEN {
        SQLINTEGER v = 0;
        SQLLEN ind = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(s, column, SQL_C_SLONG, &v, 0, &ind))) << Diag(SQL_HANDLE_STMT, s);
        return ind == SQL_NULL_DATA ? -1 : v;
    };
    std::vector<SQLLEN> radixes;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.type);
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(number(stmt_, 5), described[i].type);
        EXPECT_EQ(number(stmt_, 7), static_cast<SQLLEN>(described[i].size)) << "COLUMN_SIZE";
        EXPECT_EQ(number(stmt_, 8), octets[i]) << "BUFFER_LENGTH";
        EXPECT_EQ(number(stmt_, 9), c.digits ? described[i].digits : -1) << "DECIMAL_DIGITS";
        EXPECT_EQ(number(stmt_, 10), c.radix != 0 ? c.radix : -1) << "NUM_PREC_RADIX";
    }
    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
    SQLFreeStmt(stmt_, SQL_CLOSE);

    // SQLGetTypeInfo's rows of the numbers' types count in the same radix,
    // and a type's scales are NULL where its digits are and otherwise hold
    // the column's digits.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetTypeInfo(stmt_, described[i].type))) << StmtDiag();
        const SQLRETURN fetched = SQLFetch(stmt_);
        if (fetched == SQL_NO_DATA && c.radix == 0) {
            SQLFreeStmt(stmt_, SQL_CLOSE);
            continue;  // the intervals have no row
        }
        ASSERT_EQ(fetched, SQL_SUCCESS) << StmtDiag();
        if (c.radix != 0)
            EXPECT_EQ(number(stmt_, 18), c.radix) << "NUM_PREC_RADIX";
        const SQLLEN minimum = number(stmt_, 14);
        const SQLLEN maximum = number(stmt_, 15);
        if (!c.digits) {
            EXPECT_EQ(minimum, -1) << "MINIMUM_SCALE";
            EXPECT_EQ(maximum, -1) << "MAXIMUM_SCALE";
        } else {
            EXPECT_LE(0, minimum) << "MINIMUM_SCALE";
            EXPECT_LE(minimum, described[i].digits) << "MINIMUM_SCALE";
            EXPECT_LE(described[i].digits, maximum) << "MAXIMUM_SCALE";
        }
        SQLFreeStmt(stmt_, SQL_CLOSE);
    }
}

// A time or timestamp with a time zone is described as long as its longest
// text: a zone's offset may have seconds (local mean time before the zone
// took a standard offset), and a buffer of the described size holds it.
TEST_P(E2eDescribeCol, ZonedTimesHoldAnOffsetWithSeconds)
{
    const std::string table = NewTable("z TIMESTAMP WITH TIME ZONE, t TIME WITH TIME ZONE");
    Must("SET TIME ZONE 'Africa/Abidjan'");
    Must("INSERT INTO " + table + " VALUES ('1900-01-01 00:00:00.123456-00:16:08', '10:00:00.5-00:16:08')");
    const std::string items[] = {"z", "t", "timestamp with time zone '1900-01-01 00:00:00-00:16:08'",
                                 "time with time zone '10:00:00-00:16:08'"};
    for (const std::string &item : items) {
        SCOPED_TRACE(item);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT " + item + " FROM " + table))) << StmtDiag();
        Description d;
        ASSERT_EQ(W() ? SQLDescribeColW(stmt_, 1, nullptr, 0, nullptr, &d.type, &d.size, &d.digits, &d.nullable)
                      : SQLDescribeCol(stmt_, 1, nullptr, 0, nullptr, &d.type, &d.size, &d.digits, &d.nullable),
                  SQL_SUCCESS);
        EXPECT_EQ(static_cast<SQLULEN>(Attribute(1, SQL_DESC_DISPLAY_SIZE)), d.size);
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        // A buffer of the described size and its terminator.
        std::vector<char> buffer((d.size + 1) * CharSize(), '\0');
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(stmt_, 1, TextCType(), buffer.data(), static_cast<SQLLEN>(buffer.size()), &length),
                  SQL_SUCCESS)
            << StmtDiag();
        const std::string text = FromText(buffer.data(), static_cast<size_t>(length));
        EXPECT_EQ(text.substr(text.size() - 9), "-00:16:08") << text;
        EXPECT_LE(text.size(), d.size) << text;
        SQLFreeStmt(stmt_, SQL_CLOSE);
    }
}

// With the base-columns option a SELECT's columns name the table columns
// they read: an alias keeps its label and names the aliased column, a key
// column says so (1053), and an expression (1055) names no base column or
// table.  Without the option the agent's own description stands.
TEST_P(E2eDescribeCol, BaseNamesOfColumnsAliasesAndExpressions)
{
    const std::string table = NewTable("id integer not null primary key, v integer");
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT table_owner FROM iitables WHERE table_name = '" + table + "'")))
        << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    std::string schema = GetText(stmt_, 1).text;
    schema.erase(schema.find_last_not_of(' ') + 1);
    SQLFreeStmt(stmt_, SQL_CLOSE);

    struct Case {
        const char *label;
        const char *baseColumn;
        bool tied;  // reads a table column
        SQLLEN key;
        SQLLEN expression;
    };
    const Case cases[] = {
        {"id", "id", true, 1, 0},
        {"renamed", "v", true, 0, 0},
        {"plus", "", false, 0, 1},
    };
    const std::string sql = "SELECT id, v AS renamed, v + 1 AS plus FROM " + table;
    ASSERT_EQ(SQLSetStmtAttr(stmt_, 1052, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(Prepare(stmt_, sql), SQL_SUCCESS) << StmtDiag();
    for (SQLUSMALLINT n = 1; n <= std::size(cases); ++n) {
        const Case &c = cases[n - 1];
        SCOPED_TRACE(c.label);
        const bool tied = c.tied;
        EXPECT_EQ(AttributeText(n, SQL_DESC_LABEL), c.label);
        EXPECT_EQ(AttributeText(n, SQL_DESC_NAME), c.label);
        EXPECT_EQ(AttributeText(n, SQL_DESC_BASE_COLUMN_NAME), c.baseColumn);
        EXPECT_EQ(AttributeText(n, SQL_DESC_BASE_TABLE_NAME), tied ? table : "");
        EXPECT_EQ(AttributeText(n, SQL_DESC_TABLE_NAME), tied ? table : "");
        EXPECT_EQ(AttributeText(n, SQL_DESC_SCHEMA_NAME), tied ? schema : "");
        EXPECT_EQ(Attribute(n, 1053), c.key);
        EXPECT_EQ(Attribute(n, 1055), c.expression);
    }
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    SQLFreeStmt(stmt_, SQL_CLOSE);

    // Without the option: the result's own names and no table.
    ASSERT_EQ(SQLSetStmtAttr(stmt_, 1052, reinterpret_cast<SQLPOINTER>(0), 0), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(Prepare(stmt_, sql), SQL_SUCCESS) << StmtDiag();
    for (SQLUSMALLINT n = 1; n <= std::size(cases); ++n) {
        SCOPED_TRACE(cases[n - 1].label);
        EXPECT_EQ(AttributeText(n, SQL_DESC_LABEL), cases[n - 1].label);
        EXPECT_EQ(AttributeText(n, SQL_DESC_BASE_COLUMN_NAME), cases[n - 1].label);
        EXPECT_EQ(AttributeText(n, SQL_DESC_BASE_TABLE_NAME), "");
        EXPECT_EQ(Attribute(n, 1053), 0);
        EXPECT_EQ(Attribute(n, 1055), 0);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);

    // A name longer than the description's name field keeps all of it.
    const std::string longName(60, 'n');
    ASSERT_EQ(Prepare(stmt_, "SELECT v AS " + longName + " FROM " + table), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(AttributeText(1, SQL_DESC_LABEL), longName);
    EXPECT_EQ(AttributeText(1, SQL_DESC_NAME), longName);
    SQLFreeStmt(stmt_, SQL_CLOSE);
}

// The descriptions a session keeps (of the statements it prepared and of
// the tables' columns) follow another session's schema change: its notice
// comes with this session's next exchange.
TEST_P(E2eDescribeCol, AnotherSessionsSchemaChangeIsSeen)
{
    const std::string t = NewTable("a integer, b varchar(10)");
    ASSERT_FALSE(t.empty());
    const std::string query = "SELECT a, b FROM " + t;
    const auto otherSession = [&](const std::string &ddl) {
        e2e::Connection other(W());
        ASSERT_EQ(other.Open(), SQL_SUCCESS);
        SQLHSTMT s = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &s), SQL_SUCCESS);
        EXPECT_TRUE(SQL_SUCCEEDED(vnxtest::DmExecDirect(W(), s, ddl))) << Diag(SQL_HANDLE_STMT, s);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
    };
    const auto nullable = [&] {
        EXPECT_TRUE(SQL_SUCCEEDED(Exec(stmt_, query))) << StmtDiag();
        const SQLLEN v = Attribute(2, SQL_DESC_NULLABLE);
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return v;
    };
    EXPECT_EQ(nullable(), SQL_NULLABLE);
    ASSERT_NO_FATAL_FAILURE(otherSession("ALTER TABLE " + t + " ALTER COLUMN b SET NOT NULL"));
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT 1"))) << StmtDiag();
    SQLFreeStmt(stmt_, SQL_CLOSE);
    EXPECT_EQ(nullable(), SQL_NO_NULLS);

    // A statement prepared before the change and executed again after it:
    // the description it kept from one execute to the next is made anew.
    ASSERT_EQ(Prepare(stmt_, query), SQL_SUCCESS) << StmtDiag();
    const auto preparedNullable = [&] {
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
        const SQLLEN v = Attribute(2, SQL_DESC_NULLABLE);
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return v;
    };
    EXPECT_EQ(preparedNullable(), SQL_NO_NULLS);
    EXPECT_EQ(preparedNullable(), SQL_NO_NULLS);
    ASSERT_NO_FATAL_FAILURE(otherSession("ALTER TABLE " + t + " ALTER COLUMN b DROP NOT NULL"));
    SQLHSTMT probe = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &probe), SQL_SUCCESS);
    EXPECT_TRUE(SQL_SUCCEEDED(vnxtest::DmExecDirect(W(), probe, "SELECT 1"))) << Diag(SQL_HANDLE_STMT, probe);
    SQLFreeHandle(SQL_HANDLE_STMT, probe);
    EXPECT_EQ(preparedNullable(), SQL_NULLABLE);
}

// This session's own schema change taken back, by the transaction's
// rollback or by a rollback to a savepoint taken before it: the
// descriptions made since the change (of a text run directly and of a
// prepared statement) follow the column back.
TEST_P(E2eDescribeCol, ASchemaChangeTakenBackIsSeen)
{
    const std::string t = NewTable("a integer, b varchar(10)");
    ASSERT_FALSE(t.empty());
    const std::string query = "SELECT a, b FROM " + t;
    SQLHSTMT prepared = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &prepared), SQL_SUCCESS);
    ASSERT_EQ(Prepare(prepared, query), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, prepared);
    // Column b's nullability as a result of `s` describes it (executed
    // directly when `text`).
    const auto nullable = [&](SQLHSTMT s, bool text) {
        EXPECT_TRUE(SQL_SUCCEEDED(text ? Exec(s, query) : SQLExecute(s))) << Diag(SQL_HANDLE_STMT, s);
        SQLLEN v = -1;
        const SQLRETURN rc = W() ? SQLColAttributeW(s, 2, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &v)
                                 : SQLColAttribute(s, 2, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &v);
        EXPECT_EQ(rc, SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, s);
        SQLFreeStmt(s, SQL_CLOSE);
        return v;
    };
    struct Case {
        const char *what;
        const char *before;  // run before the change ("": nothing)
        const char *undo;    // takes the change back ("": SQLEndTran's rollback)
    };
    const Case cases[] = {
        {"the transaction rolled back", "", ""},
        {"a rollback to a savepoint", "SAVEPOINT before_change", "ROLLBACK TO before_change"},
    };
    ASSERT_EQ(conn_.SetAutocommit(false), SQL_SUCCESS);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(nullable(stmt_, true), SQL_NULLABLE);
        EXPECT_EQ(nullable(prepared, false), SQL_NULLABLE);
        if (*k.before)
            EXPECT_TRUE(SQL_SUCCEEDED(Exec(stmt_, k.before))) << StmtDiag();
        EXPECT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "ALTER TABLE " + t + " ALTER COLUMN b SET NOT NULL"))) << StmtDiag();
        EXPECT_EQ(nullable(stmt_, true), SQL_NO_NULLS);
        EXPECT_EQ(nullable(prepared, false), SQL_NO_NULLS);
        if (*k.undo)
            EXPECT_TRUE(SQL_SUCCEEDED(Exec(stmt_, k.undo))) << StmtDiag();
        else
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK), SQL_SUCCESS);
        EXPECT_EQ(nullable(stmt_, true), SQL_NULLABLE);
        EXPECT_EQ(nullable(prepared, false), SQL_NULLABLE);
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, prepared);
    ASSERT_EQ(conn_.SetAutocommit(true), SQL_SUCCESS);
}

// Direct statements one after another on one statement describe each its
// own result, whatever the statement before it described: results that
// differ from the one before in a single column's type, length,
// nullability, name or scale; with a statement without result, a prepared
// statement, or another statement of the connection in between.
TEST_P(E2eDescribeCol, EachDirectStatementDescribesItsOwnResult)
{
    const std::string t = NewTable("i integer, s smallint, v10 varchar(10), v12 varchar(12), "
                                   "n10 varchar(10) not null, c10 char(10), d2 decimal(10,2), d3 decimal(10,3)");
    ASSERT_FALSE(t.empty());
    Must("INSERT INTO " + t + " VALUES (1, 2, 'abc', 'abcd', 'x', 'abc', 1.25, 1.125)");
    const std::string from = " FROM " + t;
    const std::string base = "SELECT i AS k, v10 AS c, d2 AS m" + from;
    const std::vector<std::string> sequence = {
        base,
        "SELECT s AS k, v10 AS c, d2 AS m" + from,   // type and length
        "SELECT s AS k, c10 AS c, d2 AS m" + from,   // type alone
        "SELECT s AS k, v10 AS c, d2 AS m" + from,
        "SELECT s AS k, v12 AS c, d2 AS m" + from,   // length
        "SELECT s AS k, v10 AS c, d2 AS m" + from,
        "SELECT s AS k, n10 AS c, d2 AS m" + from,   // nullability
        "SELECT s AS j, n10 AS c, d2 AS m" + from,   // name
        "SELECT s AS j, n10 AS c, d3 AS m" + from,   // scale
        "SELECT s AS j, n10 AS c, d3 AS m" + from,   // the same again
        "SELECT s AS j, n10 AS c, d3 AS m, i" + from, // one column more
        "SELECT s AS j, n10 AS c" + from,            // one column less
        "UPDATE " + t + " SET i = i",                // no result
        "SELECT s AS j, n10 AS c" + from,
        "PREPARE SELECT i AS j, n10 AS c" + from,    // prepared, described before its execute
        "SELECT s AS j, n10 AS c" + from,
        "OTHER SELECT i AS k, v12 AS c" + from,      // another statement of the connection
        "SELECT s AS j, n10 AS c" + from,
        "OTHER SELECT s AS j, n10 AS c" + from,
        base,
    };
    SQLHSTMT other = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &other), SQL_SUCCESS);
    const auto strip = [](const std::string &step, const std::string &word) {
        return step.rfind(word, 0) == 0 ? step.substr(word.size()) : std::string{};
    };
    for (const std::string &step : sequence) {
        SCOPED_TRACE(step);
        const std::string prepared = strip(step, "PREPARE ");
        const std::string elsewhere = strip(step, "OTHER ");
        const std::string sql = !prepared.empty() ? prepared : !elsewhere.empty() ? elsewhere : step;
        SQLHSTMT s = elsewhere.empty() ? stmt_ : other;
        const std::vector<std::string> alone = DescribedAlone(sql);
        if (!prepared.empty()) {
            ASSERT_EQ(Prepare(s, sql), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(Described(s), alone);
        } else {
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(s, sql))) << Diag(SQL_HANDLE_STMT, s);
        }
        EXPECT_EQ(Described(s), alone);
        if (!alone.empty()) {
            ASSERT_TRUE(SQL_SUCCEEDED(prepared.empty() ? SQLFetch(s) : SQLExecute(s))) << Diag(SQL_HANDLE_STMT, s);
            if (!prepared.empty())
                ASSERT_EQ(SQLFetch(s), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, s);
            EXPECT_EQ(Described(s), alone);
            // The values come as the description says.
            const std::string c = GetText(s, 2).text;
            EXPECT_TRUE(c == "abc" || c == "abcd" || c == "x" || c == "abc       ") << c;
        }
        SQLFreeStmt(s, SQL_CLOSE);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eDescribeCol, ::testing::Bool(), e2e::DriverName);

// Parameter descriptor records through the Driver Manager: a record deleted
// by a lower SQL_DESC_COUNT, or by a reset of the parameters, comes back with
// the defaults of a new record; a raised count keeps what is bound; fields
// that are not text ignore the buffer length.
class E2eDescriptorRecords : public E2eTest {
protected:
    SQLHDESC Handle(SQLINTEGER attribute)
    {
        SQLHDESC h = nullptr;
        EXPECT_EQ(SQLGetStmtAttr(stmt_, attribute, &h, 0, nullptr), SQL_SUCCESS) << StmtDiag();
        return h;
    }

    // One record field as a number, read with a zero buffer length.
    static int64_t Field(SQLHDESC h, SQLSMALLINT rec, SQLSMALLINT field, SQLRETURN *rc = nullptr)
    {
        alignas(8) unsigned char buffer[8] = {0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a};
        const SQLRETURN got = SQLGetDescField(h, rec, field, buffer, 0, nullptr);
        if (rc)
            *rc = got;
        switch (field) {
        case SQL_DESC_TYPE:
        case SQL_DESC_CONCISE_TYPE:
        case SQL_DESC_DATETIME_INTERVAL_CODE:
        case SQL_DESC_PRECISION:
        case SQL_DESC_SCALE:
        case SQL_DESC_PARAMETER_TYPE: {
            SQLSMALLINT v = 0;
            memcpy(&v, buffer, sizeof v);
            return v;
        }
        case SQL_DESC_DATETIME_INTERVAL_PRECISION: {
            SQLINTEGER v = 0;
            memcpy(&v, buffer, sizeof v);
            return v;
        }
        default: {
            int64_t v = 0;
            memcpy(&v, buffer, sizeof v);
            return v;
        }
        }
    }

    struct Expected {
        const char *what;
        SQLHDESC desc;
        SQLSMALLINT rec;
        SQLSMALLINT field;
        int64_t value;
    };

    void Check(const std::vector<Expected> &cases)
    {
        for (const Expected &e : cases) {
            SQLRETURN rc = SQL_ERROR;
            EXPECT_EQ(Field(e.desc, e.rec, e.field, &rc), e.value) << e.what;
            EXPECT_EQ(rc, SQL_SUCCESS) << e.what << "\n" << Diag(SQL_HANDLE_DESC, e.desc);
        }
    }

    static int64_t P(const void *p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

    static SQLRETURN SetCount(SQLHDESC h, SQLSMALLINT n)
    {
        return SQLSetDescField(h, 0, SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(n)), 0);
    }

    char text_[40] = "abc";
    char number_[40] = "12.5";
    SQLLEN textInd_ = SQL_NTS;
    SQLLEN numberInd_ = SQL_NTS;
};

TEST_P(E2eDescriptorRecords, DeletedRecordsComeBackAsNew)
{
    const std::string sql = "SELECT CAST(? AS VARCHAR(30)), CAST(? AS DECIMAL(12,4))";
    ASSERT_EQ(Prepare(stmt_, sql), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, text_,
                               sizeof text_, &textInd_),
              SQL_SUCCESS)
        << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 12, 4, number_,
                               sizeof number_, &numberInd_),
              SQL_SUCCESS)
        << StmtDiag();
    const SQLHDESC apd = Handle(SQL_ATTR_APP_PARAM_DESC);
    const SQLHDESC ipd = Handle(SQL_ATTR_IMP_PARAM_DESC);

    // A raised count keeps the bound records and adds a new one.
    ASSERT_EQ(SetCount(apd, 3), SQL_SUCCESS) << Diag(SQL_HANDLE_DESC, apd);
    Check({
        {"raised: APD 1 data", apd, 1, SQL_DESC_DATA_PTR, P(text_)},
        {"raised: APD 2 data", apd, 2, SQL_DESC_DATA_PTR, P(number_)},
        {"raised: APD 2 indicator", apd, 2, SQL_DESC_INDICATOR_PTR, P(&numberInd_)},
        {"raised: APD 2 length ptr", apd, 2, SQL_DESC_OCTET_LENGTH_PTR, P(&numberInd_)},
        {"raised: APD 2 concise", apd, 2, SQL_DESC_CONCISE_TYPE, SQL_C_CHAR},
        {"raised: APD 2 octet length", apd, 2, SQL_DESC_OCTET_LENGTH, sizeof number_},
        {"raised: APD 3 type", apd, 3, SQL_DESC_TYPE, SQL_C_DEFAULT},
        {"raised: APD 3 data", apd, 3, SQL_DESC_DATA_PTR, 0},
        {"raised: IPD 1 direction", ipd, 1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_INPUT_OUTPUT},
    });

    // Down to 1 and up to 2 again: record 2 of both is new.
    ASSERT_EQ(SetCount(apd, 1), SQL_SUCCESS) << Diag(SQL_HANDLE_DESC, apd);
    ASSERT_EQ(SetCount(ipd, 1), SQL_SUCCESS) << Diag(SQL_HANDLE_DESC, ipd);
    ASSERT_EQ(SetCount(apd, 2), SQL_SUCCESS) << Diag(SQL_HANDLE_DESC, apd);
    ASSERT_EQ(SetCount(ipd, 2), SQL_SUCCESS) << Diag(SQL_HANDLE_DESC, ipd);
    Check({
        {"APD 2 type", apd, 2, SQL_DESC_TYPE, SQL_C_DEFAULT},
        {"APD 2 concise", apd, 2, SQL_DESC_CONCISE_TYPE, SQL_C_DEFAULT},
        {"APD 2 octet length", apd, 2, SQL_DESC_OCTET_LENGTH, 0},
        {"APD 2 length", apd, 2, SQL_DESC_LENGTH, 0},
        {"APD 2 data", apd, 2, SQL_DESC_DATA_PTR, 0},
        {"APD 2 indicator", apd, 2, SQL_DESC_INDICATOR_PTR, 0},
        {"APD 2 length ptr", apd, 2, SQL_DESC_OCTET_LENGTH_PTR, 0},
        {"IPD 2 type", ipd, 2, SQL_DESC_TYPE, 0},
        {"IPD 2 concise", ipd, 2, SQL_DESC_CONCISE_TYPE, 0},
        {"IPD 2 length", ipd, 2, SQL_DESC_LENGTH, 0},
        {"IPD 2 octet length", ipd, 2, SQL_DESC_OCTET_LENGTH, 0},
        {"IPD 2 direction", ipd, 2, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_INPUT},
        {"APD 1 data", apd, 1, SQL_DESC_DATA_PTR, P(text_)},
        {"APD 1 concise", apd, 1, SQL_DESC_CONCISE_TYPE, SQL_C_CHAR},
        {"IPD 1 direction", ipd, 1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_INPUT_OUTPUT},
    });

    // Bound again with other types, the parameter reaches the server as such.
    SQLINTEGER value = 42;
    SQLLEN valueInd = 0;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, text_,
                               sizeof text_, &textInd_),
              SQL_SUCCESS)
        << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0,
                               &valueInd),
              SQL_SUCCESS)
        << StmtDiag();
    Check({{"rebound: IPD 2 concise", ipd, 2, SQL_DESC_CONCISE_TYPE, SQL_INTEGER},
           {"rebound: APD 2 concise", apd, 2, SQL_DESC_CONCISE_TYPE, SQL_C_SLONG}});
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(GetText(stmt_, 1).text, "abc");
    SQLINTEGER got = 0;
    SQLLEN gotInd = 0;
    ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_SLONG, &got, 0, &gotInd), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(got, 42);
    SQLFreeStmt(stmt_, SQL_CLOSE);
}

TEST_P(E2eDescriptorRecords, ResetParametersLeavesNewRecords)
{
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, text_,
                               sizeof text_, &textInd_),
              SQL_SUCCESS)
        << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 12, 4, number_,
                               sizeof number_, &numberInd_),
              SQL_SUCCESS)
        << StmtDiag();
    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, text_,
                               sizeof text_, &textInd_),
              SQL_SUCCESS)
        << StmtDiag();
    const SQLHDESC apd = Handle(SQL_ATTR_APP_PARAM_DESC);
    ASSERT_EQ(SetCount(apd, 3), SQL_SUCCESS) << Diag(SQL_HANDLE_DESC, apd);
    Check({
        {"APD 1 data", apd, 1, SQL_DESC_DATA_PTR, P(text_)},
        {"APD 1 concise", apd, 1, SQL_DESC_CONCISE_TYPE, SQL_C_CHAR},
        {"APD 2 type", apd, 2, SQL_DESC_TYPE, SQL_C_DEFAULT},
        {"APD 2 concise", apd, 2, SQL_DESC_CONCISE_TYPE, SQL_C_DEFAULT},
        {"APD 2 data", apd, 2, SQL_DESC_DATA_PTR, 0},
        {"APD 2 indicator", apd, 2, SQL_DESC_INDICATOR_PTR, 0},
        {"APD 3 type", apd, 3, SQL_DESC_TYPE, SQL_C_DEFAULT},
        {"APD 3 octet length", apd, 3, SQL_DESC_OCTET_LENGTH, 0},
    });
}

TEST_P(E2eDescriptorRecords, PointerFieldsIgnoreTheBufferLength)
{
    SQLINTEGER value = 7;
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, &ind),
              SQL_SUCCESS)
        << StmtDiag();
    SQLINTEGER column = 0;
    SQLLEN columnInd = 0;
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, &column, 0, &columnInd), SQL_SUCCESS) << StmtDiag();
    const SQLHDESC apd = Handle(SQL_ATTR_APP_PARAM_DESC);
    const SQLHDESC ard = Handle(SQL_ATTR_APP_ROW_DESC);
    Check({
        {"APD data", apd, 1, SQL_DESC_DATA_PTR, P(&value)},
        {"APD indicator", apd, 1, SQL_DESC_INDICATOR_PTR, P(&ind)},
        {"APD length ptr", apd, 1, SQL_DESC_OCTET_LENGTH_PTR, P(&ind)},
        {"APD type", apd, 1, SQL_DESC_TYPE, SQL_C_SLONG},
        {"ARD data", ard, 1, SQL_DESC_DATA_PTR, P(&column)},
        {"ARD indicator", ard, 1, SQL_DESC_INDICATOR_PTR, P(&columnInd)},
        {"ARD length ptr", ard, 1, SQL_DESC_OCTET_LENGTH_PTR, P(&columnInd)},
    });
}

// A column bound, or set through its type field, takes the defaults of its
// C type (ODBC 3: a timestamp's and a seconds interval's precision 6, an
// interval's leading precision 2, a numeric structure's driver precision and
// scale 0), whatever the record held before; a result column's type fields
// are ODBC 3's datetime codes, as SQLDescribeCol gives them.
TEST_P(E2eDescriptorRecords, TypesBringTheirDefaultsAndODBC3Codes)
{
    const SQLHDESC ard = Handle(SQL_ATTR_APP_ROW_DESC);
    const SQLHDESC ird = Handle(SQL_ATTR_IMP_ROW_DESC);
    char buffer[64] = {};
    SQLLEN ind = 0;
    const auto bind = [&](SQLUSMALLINT column, SQLSMALLINT cType) {
        ASSERT_EQ(SQLBindCol(stmt_, column, cType, buffer, sizeof buffer, &ind), SQL_SUCCESS) << StmtDiag();
    };
    // Column 4 first holds a character type set through the descriptor.
    ASSERT_EQ(SQLSetDescField(ard, 4, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_CHAR), 0), SQL_SUCCESS)
        << Diag(SQL_HANDLE_DESC, ard);
    bind(1, SQL_C_INTERVAL_MINUTE_TO_SECOND);
    bind(2, SQL_C_TYPE_TIMESTAMP);
    bind(3, SQL_C_NUMERIC);
    bind(4, SQL_C_INTERVAL_HOUR_TO_MINUTE);
    Check({
        {"ARD 1 type", ard, 1, SQL_DESC_TYPE, SQL_INTERVAL},
        {"ARD 1 code", ard, 1, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_MINUTE_TO_SECOND},
        {"ARD 1 precision", ard, 1, SQL_DESC_PRECISION, 6},
        {"ARD 1 leading", ard, 1, SQL_DESC_DATETIME_INTERVAL_PRECISION, 2},
        {"ARD 2 type", ard, 2, SQL_DESC_TYPE, SQL_DATETIME},
        {"ARD 2 code", ard, 2, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_TIMESTAMP},
        {"ARD 2 precision", ard, 2, SQL_DESC_PRECISION, 6},
        {"ARD 3 type", ard, 3, SQL_DESC_TYPE, SQL_C_NUMERIC},
        {"ARD 3 precision", ard, 3, SQL_DESC_PRECISION, 38},
        {"ARD 3 scale", ard, 3, SQL_DESC_SCALE, 0},
        {"ARD 4 type", ard, 4, SQL_DESC_TYPE, SQL_INTERVAL},
        {"ARD 4 concise", ard, 4, SQL_DESC_CONCISE_TYPE, SQL_C_INTERVAL_HOUR_TO_MINUTE},
        {"ARD 4 code", ard, 4, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_HOUR_TO_MINUTE},
        {"ARD 4 precision", ard, 4, SQL_DESC_PRECISION, 0},
    });
    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_UNBIND), SQL_SUCCESS) << StmtDiag();

    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT CAST('2024-01-01' AS ANSIDATE), CAST('10:00:00' AS TIME), "
                                          "CAST('2024-01-01 10:00:00.5' AS TIMESTAMP(3)), "
                                          "CAST('2024-01-01 10:00:00' AS TIMESTAMP WITH TIME ZONE)")))
        << StmtDiag();
    const SQLSMALLINT concise[] = {SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP};
    for (SQLSMALLINT n = 1; n <= 4; ++n) {
        const SQLSMALLINT want = concise[n - 1];
        Description d;
        ASSERT_EQ(SQLDescribeCol(stmt_, static_cast<SQLUSMALLINT>(n), nullptr, 0, nullptr, &d.type, &d.size,
                                 &d.digits, &d.nullable),
                  SQL_SUCCESS)
            << StmtDiag();
        EXPECT_EQ(d.type, want) << n;
        Check({{"IRD concise", ird, n, SQL_DESC_CONCISE_TYPE, want},
               {"IRD type", ird, n, SQL_DESC_TYPE, SQL_DATETIME},
               {"IRD code", ird, n, SQL_DESC_DATETIME_INTERVAL_CODE, want - 90}});
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eDescriptorRecords, ::testing::Bool(), e2e::DriverName);

}  // namespace
