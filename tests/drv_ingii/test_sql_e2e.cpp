// The agent's SQL text work through unixODBC with both drivers (wide
// functions on the Unicode driver, narrow ones on the ANSI driver): the
// catalog functions on a fixture of tables, keys, indexes and a procedure,
// SQLGetTypeInfo, SQLNativeSql, escapes that the server computes, and the
// OR-chain rewrite of a keyed lookup.
#include "harness/dm_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Name = std::optional<std::string>;
using Row = std::vector<std::string>;  // "<null>" for NULL
using Rows = std::vector<Row>;

// Fetched cells are plain strings, so NULL needs a marker of its own; otherwise it could not be
// told from an empty string.
constexpr const char *kNull = "<null>";

using vnxtest::Utf16;
using vnxtest::Utf8;

// One text argument in the form of the driver under test; NULL stays a
// null pointer.
class Arg {
public:
    // Both forms are filled whatever the driver, and the caller picks n() or w(). The unused flag
    // only keeps the calls uniform.
    Arg(bool wide, const Name &s) : null_(!s)
    {
        if (s) {
            narrow_ = *s;
            wide_ = Utf16(*s);
        }
        (void)wide;
    }
    // The pointer leads into this object's own string, so the Arg has to live until the ODBC call
    // returns. An empty string still gives a valid pointer to a terminator. That differs from a
    // null pointer, and SQLTables decides by it whether to enumerate.
    SQLCHAR *n() { return null_ ? nullptr : reinterpret_cast<SQLCHAR *>(narrow_.data()); }
    SQLWCHAR *w() { return null_ ? nullptr : reinterpret_cast<SQLWCHAR *>(wide_.data()); }
    SQLSMALLINT len() const { return null_ ? 0 : SQL_NTS; }

private:
    bool null_;
    std::string narrow_;
    std::u16string wide_;
};

// The process id keeps parallel runs apart on one server, the counter keeps the tests of one
// process apart: process 4711 gets "sqh4711x1", then "sqh4711x2". The prefix has neither '_' nor
// '%', so in a pattern argument it matches only itself.
std::string Prefix()
{
    static int counter = 0;
    return "sqh" + std::to_string(getpid()) + "x" + std::to_string(++counter);
}

class SqlE2e : public ::testing::TestWithParam<bool> {
protected:
    // A failed step ends the set-up and the test body does not run, but TearDown still does. That
    // is why TearDown tests stmt before it uses it.
    void SetUp() override
    {
        ASSERT_EQ(session.Allocate(), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(session.Connect())) << State(SQL_HANDLE_DBC, dbc);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        p = Prefix();
    }
    void TearDown() override
    {
        if (stmt) {
            SQLFreeStmt(stmt, SQL_CLOSE);
            // Drops run in reverse order of creation, so the child table with the foreign key goes
            // before the table it refers to, and indexes and views before their table. Results are
            // ignored: a test that failed half-way may have registered a drop for something that
            // was never made.
            for (auto it = drops.rbegin(); it != drops.rend(); ++it) {
                SQLFreeStmt(stmt, SQL_CLOSE);
                Exec(*it);
            }
        }
        // These are the additional connections only. They go before session.Close() because they
        // were allocated on the session's environment, which cannot be freed while connections
        // exist.
        for (SQLHDBC c : dbcs) {
            SQLDisconnect(c);
            SQLFreeHandle(SQL_HANDLE_DBC, c);
        }
        session.Close();
    }

    bool wide() const { return GetParam(); }

    // Another connection through the driver's data source, closed at tear-down.
    SQLHDBC Connect()
    {
        SQLHDBC c = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &c), SQL_SUCCESS);
        // A handle that fails to connect is freed at once and never reaches dbcs, so tear-down
        // disconnects only connections that were opened. The caller gets null and has to check it.
        const SQLRETURN rc = vnxtest::DmConnect(wide(), c, vnxtest::DsnFor(wide()));
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << State(SQL_HANDLE_DBC, c);
        if (!SQL_SUCCEEDED(rc)) {
            SQLFreeHandle(SQL_HANDLE_DBC, c);
            return nullptr;
        }
        dbcs.push_back(c);
        return c;
    }

    // SQLNativeSql into a buffer of 256 characters.
    SQLRETURN NativeSql(const std::string &sql, std::string &out, SQLINTEGER &length)
    {
        Arg in(wide(), sql);
        if (wide()) {
            SQLWCHAR buffer[256] = {};
            // SQLNativeSqlW counts its buffer in characters, so 256 is passed and not the size in
            // bytes; in the narrow call the two are the same. The buffer starts zeroed, so a
            // refused statement that writes nothing leaves `out` empty.
            const SQLRETURN rc = SQLNativeSqlW(dbc, in.w(), SQL_NTS, buffer, 256, &length);
            out = Utf8(buffer);
            return rc;
        }
        SQLCHAR buffer[256] = {};
        const SQLRETURN rc = SQLNativeSql(dbc, in.n(), SQL_NTS, buffer, sizeof buffer, &length);
        out = reinterpret_cast<char *>(buffer);
        return rc;
    }

    // The diagnostics of a handle, the first SQLSTATE leading.
    std::string State(SQLSMALLINT type, SQLHANDLE h) { return session.Diag(type, h); }
    // Keeps the five characters of the SQLSTATE, so tests can compare the code without the
    // message, which differs between driver and server.
    std::string StmtState(SQLHSTMT h = nullptr) { return State(SQL_HANDLE_STMT, h ? h : stmt).substr(0, 5); }

    SQLRETURN Exec(const std::string &sql, SQLHSTMT h = nullptr)
    {
        h = h ? h : stmt;
        // An open cursor would make the next execution fail with an invalid cursor state.
        // SQL_CLOSE leaves parameter bindings in place, which the tests with markers rely on when
        // they run several queries after one round of binding.
        SQLFreeStmt(h, SQL_CLOSE);
        return session.Exec(h, sql);
    }
    void Run(const std::string &sql)
    {
        // SQL_NO_DATA counts as success, since ODBC 3 returns it for an update or delete that
        // touched no row. The ASSERT leaves only this helper: the calling test is marked failed
        // but goes on.
        const SQLRETURN rc = Exec(sql);
        ASSERT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << sql << ": " << State(SQL_HANDLE_STMT, stmt);
    }
    // Creates an object dropped at tear-down.
    void Create(const std::string &sql, const std::string &drop)
    {
        // The drop is registered even when the creation failed, because a failure in Run does not
        // stop this function. The later drop then simply fails unnoticed.
        Run(sql);
        drops.push_back(drop);
    }

    std::string Cell(SQLHSTMT h, SQLUSMALLINT column)
    {
        SQLLEN indicator = 0;
        if (wide()) {
            SQLWCHAR buffer[2048] = {};
            // SQLGetData takes the buffer length in bytes for wide text too, unlike SQLNativeSqlW.
            // A value longer than the buffer is cut and still passes as success with information,
            // so tests on very long columns can compare only the beginning.
            const SQLRETURN rc = SQLGetData(h, column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtState(h);
            if (indicator == SQL_NULL_DATA)
                return kNull;
            return Utf8(buffer);
        }
        SQLCHAR buffer[4096] = {};
        const SQLRETURN rc = SQLGetData(h, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtState(h);
        return indicator == SQL_NULL_DATA ? kNull : reinterpret_cast<char *>(buffer);
    }
    // The rest of the result, `limit` rows at most.
    Rows Fetch(SQLHSTMT h = nullptr, std::size_t limit = 100000)
    {
        h = h ? h : stmt;
        SQLSMALLINT columns = 0;
        EXPECT_EQ(SQLNumResultCols(h, &columns), SQL_SUCCESS);
        Rows rows;
        // The limit is tested before SQLFetch, so no row is read and then lost. A second call on
        // the same statement continues with the next row, which the commit test uses to read a
        // result in two parts. Columns are read in ascending order, as SQLGetData requires unless
        // a driver offers more. An error ends the loop and returns the rows read so far.
        while (rows.size() < limit) {
            const SQLRETURN rc = SQLFetch(h);
            if (rc == SQL_NO_DATA)
                break;
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtState(h);
            if (!SQL_SUCCEEDED(rc))
                break;
            Row row;
            for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c)
                row.push_back(Cell(h, c));
            rows.push_back(row);
        }
        return rows;
    }
    Rows Query(const std::string &sql)
    {
        // On failure the result is an empty list, so the comparison that follows fails as well
        // instead of reading a statement without a result.
        const SQLRETURN rc = Exec(sql);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << State(SQL_HANDLE_STMT, stmt);
        return SQL_SUCCEEDED(rc) ? Fetch() : Rows{};
    }

    // The catalog functions, each leaving its result on `stmt`.
    SQLRETURN Tables(Name cat, Name schema, Name table, Name types)
    {
        // The old cursor has to be closed here because these calls bypass Exec. Null and empty
        // arguments must stay distinct: null means no restriction, while empty strings together
        // with "%" select an enumeration.
        SQLFreeStmt(stmt, SQL_CLOSE);
        Arg a(wide(), cat), b(wide(), schema), c(wide(), table), d(wide(), types);
        return wide() ? SQLTablesW(stmt, a.w(), a.len(), b.w(), b.len(), c.w(), c.len(), d.w(), d.len())
                      : SQLTables(stmt, a.n(), a.len(), b.n(), b.len(), c.n(), c.len(), d.n(), d.len());
    }
    SQLRETURN Columns(Name table, Name column = std::nullopt)
    {
        // Catalog and schema are left null, so all schemas are searched. The unique prefix in the
        // table name keeps other objects out of the result.
        SQLFreeStmt(stmt, SQL_CLOSE);
        Arg c(wide(), table), d(wide(), column);
        return wide() ? SQLColumnsW(stmt, nullptr, 0, nullptr, 0, c.w(), c.len(), d.w(), d.len())
                      : SQLColumns(stmt, nullptr, 0, nullptr, 0, c.n(), c.len(), d.n(), d.len());
    }
    SQLRETURN PrimaryKeys(Name table)
    {
        SQLFreeStmt(stmt, SQL_CLOSE);
        Arg c(wide(), table);
        return wide() ? SQLPrimaryKeysW(stmt, nullptr, 0, nullptr, 0, c.w(), c.len())
                      : SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, c.n(), c.len());
    }
    SQLRETURN ForeignKeys(Name pkTable, Name fkTable)
    {
        // Either table may be null. With the primary table alone the result lists the keys that
        // refer to it; with the foreign table alone it lists the keys that table holds.
        SQLFreeStmt(stmt, SQL_CLOSE);
        Arg a(wide(), pkTable), b(wide(), fkTable);
        return wide() ? SQLForeignKeysW(stmt, nullptr, 0, nullptr, 0, a.w(), a.len(), nullptr, 0, nullptr, 0,
                                        b.w(), b.len())
                      : SQLForeignKeys(stmt, nullptr, 0, nullptr, 0, a.n(), a.len(), nullptr, 0, nullptr, 0,
                                       b.n(), b.len());
    }
    SQLRETURN Statistics(Name table, SQLUSMALLINT unique)
    {
        // SQL_QUICK lets the driver leave out cardinality and page counts it does not have at
        // hand, so no test here compares them.
        SQLFreeStmt(stmt, SQL_CLOSE);
        Arg c(wide(), table);
        return wide() ? SQLStatisticsW(stmt, nullptr, 0, nullptr, 0, c.w(), c.len(), unique, SQL_QUICK)
                      : SQLStatistics(stmt, nullptr, 0, nullptr, 0, c.n(), c.len(), unique, SQL_QUICK);
    }
    SQLRETURN SpecialColumns(SQLUSMALLINT kind, Name table)
    {
        // The scope asked for is the shortest one, the current row, and columns that allow NULL
        // are accepted, so neither argument narrows the result.
        SQLFreeStmt(stmt, SQL_CLOSE);
        Arg c(wide(), table);
        return wide() ? SQLSpecialColumnsW(stmt, kind, nullptr, 0, nullptr, 0, c.w(), c.len(), SQL_SCOPE_CURROW,
                                           SQL_NULLABLE)
                      : SQLSpecialColumns(stmt, kind, nullptr, 0, nullptr, 0, c.n(), c.len(), SQL_SCOPE_CURROW,
                                          SQL_NULLABLE);
    }
    SQLRETURN Procedures(Name proc)
    {
        SQLFreeStmt(stmt, SQL_CLOSE);
        Arg c(wide(), proc);
        return wide() ? SQLProceduresW(stmt, nullptr, 0, nullptr, 0, c.w(), c.len())
                      : SQLProcedures(stmt, nullptr, 0, nullptr, 0, c.n(), c.len());
    }
    SQLRETURN ProcedureColumns(Name proc, Name column)
    {
        SQLFreeStmt(stmt, SQL_CLOSE);
        Arg c(wide(), proc), d(wide(), column);
        return wide() ? SQLProcedureColumnsW(stmt, nullptr, 0, nullptr, 0, c.w(), c.len(), d.w(), d.len())
                      : SQLProcedureColumns(stmt, nullptr, 0, nullptr, 0, c.n(), c.len(), d.n(), d.len());
    }
    SQLRETURN TablePrivileges(Name table)
    {
        SQLFreeStmt(stmt, SQL_CLOSE);
        Arg c(wide(), table);
        return wide() ? SQLTablePrivilegesW(stmt, nullptr, 0, nullptr, 0, c.w(), c.len())
                      : SQLTablePrivileges(stmt, nullptr, 0, nullptr, 0, c.n(), c.len());
    }
    SQLRETURN ColumnPrivileges(Name table)
    {
        SQLFreeStmt(stmt, SQL_CLOSE);
        Arg c(wide(), table);
        return wide() ? SQLColumnPrivilegesW(stmt, nullptr, 0, nullptr, 0, c.w(), c.len(), nullptr, 0)
                      : SQLColumnPrivileges(stmt, nullptr, 0, nullptr, 0, c.n(), c.len(), nullptr, 0);
    }
    SQLRETURN TypeInfo(SQLSMALLINT type, SQLHSTMT h = nullptr)
    {
        // The statement can be chosen, so that a type list can stay open on one handle while
        // `stmt` runs other work.
        h = h ? h : stmt;
        SQLFreeStmt(h, SQL_CLOSE);
        return wide() ? SQLGetTypeInfoW(h, type) : SQLGetTypeInfo(h, type);
    }
    // The catalog result, checked for success.
    Rows Result(SQLRETURN rc, const char *what)
    {
        // The check wants plain SQL_SUCCESS, so a warning is reported as a failure, though its
        // rows are still returned. The rows come from `stmt`, so the call whose code is passed in
        // must have run there and not on another handle.
        EXPECT_EQ(rc, SQL_SUCCESS) << what << ": " << State(SQL_HANDLE_STMT, stmt);
        return SQL_SUCCEEDED(rc) ? Fetch() : Rows{};
    }

    // A table with a key, a unique and a plain index, a view, and a child
    // table with a foreign key.
    void MakeFixture()
    {
        // The columns cover the cases SQLColumns has to tell apart: integers of three sizes, text
        // by character and by national character, a decimal with a scale, a float, and both
        // nullable and NOT NULL columns.
        Create("create table " + p + "t (id integer not null primary key, s smallint, b bigint, "
                   "v varchar(10) not null, d decimal(10,2), f float8, n nvarchar(5))",
               "drop table " + p + "t");
        // The unique index is on s and the plain one on b. By name t_n sorts before t_u, against
        // the order of creation, so the statistics test can see that the driver sorts them.
        Create("create unique index " + p + "t_u on " + p + "t (s)", "drop index " + p + "t_u");
        Create("create index " + p + "t_n on " + p + "t (b)", "drop index " + p + "t_n");
        Create("create view " + p + "v as select id, v from " + p + "t", "drop view " + p + "v");
        Create("create table " + p + "c (cid integer not null primary key, pid integer references " + p +
                   "t (id))",
               "drop table " + p + "c");
    }

    // Declared before the references below, since they bind to its members. Because they are
    // references and not copies, `stmt` and `dbc` follow the session when a test closes it and
    // opens it again.
    vnxtest::DmSession session{GetParam()};
    SQLHENV &env = session.env;
    SQLHDBC &dbc = session.dbc;
    SQLHSTMT &stmt = session.stmt;
    std::vector<SQLHDBC> dbcs;  // connections besides the session's
    std::vector<std::string> drops;
    std::string p;
};

// The rows whose column `column` (0-based) equals `value`.
Rows Where(const Rows &rows, std::size_t column, const std::string &value)
{
    Rows out;
    // A row too short to have the column is passed over and not read out of bounds.
    for (const Row &r : rows) {
        if (r.size() > column && r[column] == value)
            out.push_back(r);
    }
    return out;
}

TEST_P(SqlE2e, Tables)
{
    MakeFixture();
    Rows rows = Result(Tables(std::nullopt, std::nullopt, p + "%", std::nullopt), "SQLTables");
    // ODBC orders this result by type before name, so the two tables (c, t) come first and the
    // view last. The indexes made by the fixture must not appear.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][2], p + "c");
    EXPECT_EQ(rows[0][3], "TABLE");
    EXPECT_EQ(rows[2][2], p + "v");
    EXPECT_EQ(rows[2][3], "VIEW");
    EXPECT_EQ(rows[0][0], kNull);
    EXPECT_EQ(rows[0][4], kNull);
    // The owner is not known beforehand, so it is taken from a row and used below as an exact
    // schema argument.
    const std::string schema = rows[0][1];

    rows = Result(Tables(std::nullopt, std::nullopt, p + "%", std::string("VIEW")), "SQLTables views");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], p + "v");
    // The type list is accepted with quotes around its items as well as bare, as in the call
    // before. The name t is no pattern for c or v, so one row remains.
    rows = Result(Tables(std::nullopt, schema, p + "t", std::string("'TABLE','VIEW'")), "SQLTables exact");
    ASSERT_EQ(rows.size(), 1u);

    // Enumerations of schemas and table types.
    rows = Result(Tables(std::nullopt, std::string("%"), std::string(""), std::nullopt), "schemas");
    // Exactly one row for the schema shows that it is listed once, however many tables it owns. In
    // this enumeration TABLE_NAME is NULL in all rows.
    EXPECT_EQ(Where(rows, 1, schema).size(), 1u);
    EXPECT_EQ(Where(rows, 2, kNull).size(), rows.size());
    rows = Result(Tables(std::string(""), std::string(""), std::string(""), std::string("%")), "types");
    EXPECT_EQ(Where(rows, 3, "TABLE").size(), 1u);
    EXPECT_EQ(Where(rows, 3, "VIEW").size(), 1u);
    EXPECT_EQ(Where(rows, 3, "SYSTEM VIEW").size(), 1u);
    EXPECT_EQ(Where(rows, 1, kNull).size(), rows.size());

    // Ingres has no catalogs: SQL_CATALOG_NAME says so, and SQLTables has
    // no catalogs to enumerate.
    SQLWCHAR wideName[8] = {};
    SQLCHAR narrowName[8] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(wide() ? SQLGetInfoW(dbc, SQL_CATALOG_NAME, wideName, sizeof wideName, &length)
                     : SQLGetInfo(dbc, SQL_CATALOG_NAME, narrowName, sizeof narrowName, &length),
              SQL_SUCCESS);
    EXPECT_EQ(wide() ? Utf8(wideName) : std::string(reinterpret_cast<char *>(narrowName)), "N");
    // "%" as catalog with empty schema and table asks for the list of catalogs. The driver refuses
    // this with HYC00, optional feature not implemented, instead of giving an empty result.
    EXPECT_EQ(Tables(std::string("%"), std::string(""), std::string(""), std::nullopt), SQL_ERROR);
    EXPECT_EQ(StmtState(), "HYC00");
}

// The names of the columns of the result on `stmt`, in upper case as given.
std::vector<std::string> ColumnNames(bool wide, SQLHSTMT stmt)
{
    // Needs a result open on the statement but no fetched row: names come from the description, so
    // it works for empty results too.
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    std::vector<std::string> names;
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(count); ++c) {
        SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (wide) {
            SQLWCHAR name[64] = {};
            EXPECT_EQ(SQLDescribeColW(stmt, c, name, 64, &length, &type, &size, &digits, &nullable), SQL_SUCCESS);
            names.push_back(Utf8(name));
        } else {
            SQLCHAR name[64] = {};
            EXPECT_EQ(SQLDescribeCol(stmt, c, name, sizeof name, &length, &type, &size, &digits, &nullable),
                      SQL_SUCCESS);
            names.push_back(reinterpret_cast<char *>(name));
        }
    }
    return names;
}

// Catalog results name their columns as the ODBC version the application
// declared names them.
TEST_P(SqlE2e, CatalogColumnsCarryTheNamesOfTheApplicationsVersion)
{
    using Names = std::vector<std::string>;
    struct Expected {
        const char *what;
        // The call is stored and run once for each ODBC version. It reaches the statement through
        // the fixture when it runs, so it works on the handle of the reopened session.
        std::function<SQLRETURN()> call;
        Names odbc3;
        // A list shorter than the result renames only the leading columns. In SQLGetTypeInfo a row
        // of empty entries steps over the unchanged names to reach NUM_PREC_RADIX.
        Names odbc2;  // the first columns, where ODBC 2 named them otherwise ("": the same)
    };
    // No such table exists. Most of the results are therefore empty, and the test compares names
    // of columns only.
    const std::string t = p + "none";
    const std::vector<Expected> all = {
        {"SQLTables", [&] { return Tables(std::nullopt, std::nullopt, t, std::nullopt); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"},
         {"TABLE_QUALIFIER", "TABLE_OWNER"}},
        {"SQLTables schemas", [&] { return Tables(std::string(""), std::string("%"), std::string(""), std::nullopt); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"},
         {"TABLE_QUALIFIER", "TABLE_OWNER"}},
        {"SQLColumns", [&] { return Columns(t); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE",
          "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF",
          "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"},
         {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "PRECISION",
          "LENGTH", "SCALE", "RADIX"}},
        {"SQLStatistics", [&] { return Statistics(t, SQL_INDEX_ALL); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME", "TYPE",
          "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES", "FILTER_CONDITION"},
         {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME", "TYPE",
          "SEQ_IN_INDEX", "COLUMN_NAME", "COLLATION"}},
        {"SQLSpecialColumns", [&] { return SpecialColumns(SQL_BEST_ROWID, t); },
         {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS",
          "PSEUDO_COLUMN"},
         {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "PRECISION", "LENGTH", "SCALE"}},
        {"SQLSpecialColumns of row versions", [&] { return SpecialColumns(SQL_ROWVER, t); },
         {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS",
          "PSEUDO_COLUMN"},
         {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "PRECISION", "LENGTH", "SCALE"}},
        {"SQLGetTypeInfo", [&] { return TypeInfo(SQL_ALL_TYPES); },
         {"TYPE_NAME", "DATA_TYPE", "COLUMN_SIZE", "LITERAL_PREFIX", "LITERAL_SUFFIX", "CREATE_PARAMS", "NULLABLE",
          "CASE_SENSITIVE", "SEARCHABLE", "UNSIGNED_ATTRIBUTE", "FIXED_PREC_SCALE", "AUTO_UNIQUE_VALUE",
          "LOCAL_TYPE_NAME", "MINIMUM_SCALE", "MAXIMUM_SCALE", "SQL_DATA_TYPE", "SQL_DATETIME_SUB",
          "NUM_PREC_RADIX", "INTERVAL_PRECISION"},
         {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "SQL_NUM_PREC_RADIX"}},
        {"SQLPrimaryKeys", [&] { return PrimaryKeys(t); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"},
         {"TABLE_QUALIFIER", "TABLE_OWNER"}},
        {"SQLForeignKeys", [&] { return ForeignKeys(t, std::nullopt); },
         {"PKTABLE_CAT", "PKTABLE_SCHEM", "PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_CAT", "FKTABLE_SCHEM",
          "FKTABLE_NAME", "FKCOLUMN_NAME", "KEY_SEQ", "UPDATE_RULE", "DELETE_RULE", "FK_NAME", "PK_NAME",
          "DEFERRABILITY"},
         {"PKTABLE_QUALIFIER", "PKTABLE_OWNER", "PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_QUALIFIER",
          "FKTABLE_OWNER"}},
        {"SQLProcedures", [&] { return Procedures(t); },
         {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "NUM_INPUT_PARAMS", "NUM_OUTPUT_PARAMS",
          "NUM_RESULT_SETS", "REMARKS", "PROCEDURE_TYPE"},
         {"PROCEDURE_QUALIFIER", "PROCEDURE_OWNER"}},
        {"SQLProcedureColumns", [&] { return ProcedureColumns(t, std::nullopt); },
         {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "COLUMN_NAME", "COLUMN_TYPE", "DATA_TYPE",
          "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS",
          "COLUMN_DEF", "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION",
          "IS_NULLABLE"},
         {"PROCEDURE_QUALIFIER", "PROCEDURE_OWNER", "PROCEDURE_NAME", "COLUMN_NAME", "COLUMN_TYPE", "DATA_TYPE",
          "TYPE_NAME", "PRECISION", "LENGTH", "SCALE", "RADIX"}},
        {"SQLTablePrivileges", [&] { return TablePrivileges(t); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE", "IS_GRANTABLE"},
         {"TABLE_QUALIFIER", "TABLE_OWNER"}},
        {"SQLColumnPrivileges", [&] { return ColumnPrivileges(t); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE",
          "IS_GRANTABLE"},
         {"TABLE_QUALIFIER", "TABLE_OWNER"}},
    };
    for (const SQLINTEGER version : {SQL_OV_ODBC3, SQL_OV_ODBC2}) {
        // The ODBC version belongs to the environment and has to be declared before connecting, so
        // changing it means closing the whole session. The calls below use `stmt` straight away,
        // so Open must provide a statement handle again.
        if (version != session.odbcVersion) {
            session.Close();
            session.odbcVersion = version;
            ASSERT_TRUE(SQL_SUCCEEDED(session.Open()));
        }
        for (const Expected &e : all) {
            SCOPED_TRACE(std::string(e.what) + (version == SQL_OV_ODBC3 ? " (ODBC 3)" : " (ODBC 2)"));
            ASSERT_EQ(e.call(), SQL_SUCCESS) << StmtState();
            Names names = ColumnNames(wide(), stmt);
            // Only surplus columns at the end are cut off. A result with too few columns keeps its
            // size and fails the next check.
            if (names.size() > e.odbc3.size())
                names.resize(e.odbc3.size());  // columns of the driver's own after ODBC's
            EXPECT_EQ(names.size(), e.odbc3.size());
            // The expected ODBC 2 names are the ODBC 3 names overlaid by position: for SQLTables
            // the first two become TABLE_QUALIFIER and TABLE_OWNER, and TABLE_NAME, TABLE_TYPE and
            // REMARKS stay.
            Names expected = e.odbc3;
            if (version == SQL_OV_ODBC2)
                for (std::size_t i = 0; i < e.odbc2.size(); ++i)
                    if (!e.odbc2[i].empty())
                        expected[i] = e.odbc2[i];
            EXPECT_EQ(names, expected);
        }
    }
}

TEST_P(SqlE2e, NamesAreQuotedAndUnconvertibleNamesMatchNothing)
{
    // The name contains an apostrophe, so it has to be doubled when the driver writes it into a
    // catalog query as a literal. In the DDL the name stands in double quotes, where the
    // apostrophe needs nothing.
    const std::string quoted = p + "q'x";
    Create("create table \"" + quoted + "\" (a integer)", "drop table \"" + p + "q'x\"");
    Rows rows = Result(Tables(std::nullopt, std::nullopt, quoted, std::nullopt), "SQLTables");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], quoted);
    EXPECT_EQ(Result(Columns(quoted), "SQLColumns").size(), 1u);
    // Written into the query without doubling its quotes, this text would become a condition true
    // for every row. No rows shows that it was compared as one long name.
    EXPECT_EQ(Result(Tables(std::nullopt, std::nullopt, p + "q' or 1=1 or 'x", std::nullopt), "hostile").size(),
              0u);
    // A type list whose items cannot be codes restricts nothing and runs
    // no text of its own.
    rows = Result(Tables(std::nullopt, std::nullopt, quoted, std::string("'TABLE'); drop table x; --")),
                  "hostile types");
    EXPECT_EQ(rows.size(), 1u);
    // A pattern that ends in its escape character matches nothing.
    EXPECT_EQ(Result(Tables(std::nullopt, std::nullopt, p + "q%\\", std::nullopt), "bare escape").size(), 0u);
    EXPECT_EQ(Result(Tables(std::nullopt, std::string("%\\"), std::string("%"), std::nullopt), "bare escape schema")
                  .size(),
              0u);
    EXPECT_EQ(Result(Columns(p + "q%\\"), "bare escape table of columns").size(), 0u);
    EXPECT_EQ(Result(Columns(quoted, "%\\"), "bare escape column").size(), 0u);
    EXPECT_EQ(Result(Procedures(p + "%\\"), "bare escape procedure").size(), 0u);
    EXPECT_EQ(Result(ProcedureColumns(p + "%\\", std::nullopt), "bare escape procedure columns").size(), 0u);
    // An escaped escape character is a character of the name.
    EXPECT_EQ(Result(Tables(std::nullopt, std::nullopt, p + "q%\\\\", std::nullopt), "escaped escape").size(), 0u);
    // The same table is still found by a pattern without the escape character, so the empty
    // results above come from the escape rule and not from a missing table.
    EXPECT_EQ(Result(Tables(std::nullopt, std::nullopt, p + "q%x", std::nullopt), "still found").size(), 1u);
    if (wide()) {
        // A character beyond the national character set: nothing has that
        // name, so nothing is listed.
        const std::string emoji = "\xF0\x9F\x98\x80";
        // The character is encoded as a surrogate pair, two UTF-16 units. It is tried as table, as
        // table of columns and as column, and each must give an empty result with plain success,
        // not a conversion error.
        EXPECT_EQ(Result(Tables(std::nullopt, std::nullopt, emoji, std::nullopt), "emoji table").size(), 0u);
        EXPECT_EQ(Result(Columns(emoji), "emoji columns").size(), 0u);
        EXPECT_EQ(Result(Columns(quoted, emoji), "emoji column").size(), 0u);
    }
}

TEST_P(SqlE2e, Columns)
{
    MakeFixture();
    const Rows rows = Result(Columns(p + "t"), "SQLColumns");
    ASSERT_EQ(rows.size(), 7u);
    // name, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, NULLABLE,
    // SQL_DATA_TYPE, CHAR_OCTET_LENGTH, ORDINAL_POSITION, IS_NULLABLE,
    // NUM_PREC_RADIX (NULL but for numbers); a decimal's BUFFER_LENGTH is
    // its text's (digits, sign and point)
    struct Expect {
        const char *name, *dataType, *typeName, *size, *buffer, *nullable, *sqlType, *octet, *position,
            *isNullable, *radix;
    };
    const bool w = wide();
    // The variable part is the text. In the Unicode driver varchar(10) may need four octets a
    // character, hence 40, and nvarchar(5) takes two bytes a unit, hence 10. The ANSI driver
    // reports 10 and 5, and describes the national column with the type code of VARCHAR. The
    // decimal's 12 is ten digits plus sign and point.
    const Expect expected[] = {
        {"id", "4", "INTEGER", "10", "4", "0", "4", kNull, "1", "NO", "10"},
        {"s", "5", "SMALLINT", "5", "2", "1", "5", kNull, "2", "YES", "10"},
        {"b", "-5", "INTEGER8", "19", "8", "1", "-5", kNull, "3", "YES", "10"},
        // Octets: UTF-8 at worst in a Unicode session, the code page's one
        // byte a character in the ANSI driver.
        {"v", "12", "VARCHAR", "10", w ? "40" : "10", "0", "12", w ? "40" : "10", "4", "NO", kNull},
        {"d", "3", "DECIMAL", "10", "12", "1", "3", kNull, "5", "YES", "10"},
        {"f", "8", "FLOAT", "15", "8", "1", "8", kNull, "6", "YES", "10"},
        {"n", w ? "-9" : "12", "NVARCHAR", "5", w ? "10" : "5", "1", w ? "-9" : "12", w ? "10" : "5", "7", "YES",
         kNull},
    };
    for (std::size_t i = 0; i < 7; ++i) {
        const Row &r = rows[i];
        const Expect &e = expected[i];
        // ODBC's 18 columns, then SYSTEM_MAINTAINED, ALWAYS_IDENT and
        // BYDEFAULT_IDENT: none of these columns is one.
        ASSERT_EQ(r.size(), 21u);
        EXPECT_EQ(r[2], p + "t");
        // Schema, DECIMAL_DIGITS, REMARKS and COLUMN_DEF are copied from the row itself, as is the
        // catalog, so this comparison says nothing about them. The rest is compared in one step,
        // so a failure prints the whole row.
        const Row want{r[0], r[1], r[2], e.name, e.dataType, e.typeName, e.size, e.buffer, r[8], e.radix, e.nullable,
                       r[11], r[12], e.sqlType, kNull, e.octet, e.position, e.isNullable, "N", "N", "N"};
        EXPECT_EQ(r, want) << e.name;
    }
    EXPECT_EQ(Result(Columns(p + "t", std::string("v")), "one column").size(), 1u);
}

TEST_P(SqlE2e, KeysCompareNamesExactly)
{
    MakeFixture();
    // Two tables whose names differ where the other has '_'.
    Create("create table " + p + "a_b (k1 integer not null primary key)", "drop table " + p + "a_b");
    // As a LIKE pattern "a_b" would also match "axb", since '_' stands for any one character. The
    // differing key columns k1 and k2 show which table a row came from.
    Create("create table " + p + "axb (k2 integer not null primary key)", "drop table " + p + "axb");
    Rows rows = Result(PrimaryKeys(p + "a_b"), "SQLPrimaryKeys");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][3], "k1");
    EXPECT_EQ(rows[0][4], "1");
    // The key functions take a plain name and no pattern, so '%' is an ordinary character here and
    // nothing has that name.
    EXPECT_EQ(Result(PrimaryKeys(p + "a%"), "pattern").size(), 0u);
    rows = Result(Statistics(p + "a_b", SQL_INDEX_ALL), "SQLStatistics");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][8], "k1");

    rows = Result(ForeignKeys(p + "t", std::nullopt), "SQLForeignKeys");
    // One foreign key of one column gives one row, which pairs the referenced table and column (2
    // and 3) with the referring ones (6 and 7). KEY_SEQ in column 8 counts from 1.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], p + "t");
    EXPECT_EQ(rows[0][3], "id");
    EXPECT_EQ(rows[0][6], p + "c");
    EXPECT_EQ(rows[0][7], "pid");
    EXPECT_EQ(rows[0][8], "1");
    EXPECT_EQ(Result(ForeignKeys(std::nullopt, p + "c"), "by the foreign table").size(), 1u);
}

TEST_P(SqlE2e, ProcedureCallParametersComeFromTheCalledProcedureOnly)
{
    // "a0b" sorts before "a_b" and matches it as a LIKE pattern.
    Create("create function " + p + "a0b(x varchar(8), y varchar(8)) returns integer language sql as 'select 1'",
           "drop function " + p + "a0b");
    // The two functions differ in number and type of parameters. If the driver looked up a_b as a
    // pattern and took the first match, it would find a0b and describe a varchar instead of an
    // integer.
    Create("create function " + p + "a_b(k integer) returns integer language sql as 'select k'",
           "drop function " + p + "a_b");
    SQLFreeStmt(stmt, SQL_CLOSE);
    Arg call(wide(), "{call " + p + "a_b(?)}");
    // The call is only prepared. Its parameter must be described from the catalog before any
    // execution and without a bound value.
    ASSERT_EQ(wide() ? SQLPrepareW(stmt, call.w(), SQL_NTS) : SQLPrepare(stmt, call.n(), SQL_NTS), SQL_SUCCESS)
        << State(SQL_HANDLE_STMT, stmt);
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumParams(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeParam(stmt, 1, &type, &size, &digits, &nullable), SQL_SUCCESS)
        << State(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(type, SQL_INTEGER);
}

TEST_P(SqlE2e, StatisticsAndSpecialColumns)
{
    MakeFixture();
    Rows rows = Result(Statistics(p + "t", SQL_INDEX_ALL), "SQLStatistics");
    // The key of the table's structure, then the indexes by name.
    ASSERT_EQ(rows.size(), 3u);
    // The row for the table's own key carries the table's name as index name. NON_UNIQUE is "0"
    // for it and for t_u, and "1" for the plain index t_n.
    EXPECT_EQ(rows[0][5], p + "t");
    EXPECT_EQ(rows[0][3], "0");
    EXPECT_EQ(rows[0][8], "id");
    EXPECT_EQ(rows[1][5], p + "t_n");
    EXPECT_EQ(rows[1][3], "1");
    EXPECT_EQ(rows[1][8], "b");
    EXPECT_EQ(rows[2][5], p + "t_u");
    EXPECT_EQ(rows[2][3], "0");
    rows = Result(Statistics(p + "t", SQL_INDEX_UNIQUE), "unique only");
    // Asking for unique indexes removes t_n alone; the row for the table's key stays, since that
    // key is unique too.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Where(rows, 5, p + "t_n").size(), 0u);
    // A table without a key: no structure row.
    EXPECT_EQ(Result(Statistics(p + "v", SQL_INDEX_ALL), "view").size(), 0u);

    rows = Result(SpecialColumns(SQL_BEST_ROWID, p + "t"), "SQLSpecialColumns");
    // The best row identifier is the server's own tid, an integer, although the table has a
    // primary key. There is no column for row versions, so that request gives an empty result.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], "tid");
    EXPECT_EQ(rows[0][2], "4");
    EXPECT_EQ(Result(SpecialColumns(SQL_ROWVER, p + "t"), "rowver").size(), 0u);
}

TEST_P(SqlE2e, ProceduresAndPrivileges)
{
    MakeFixture();
    Create("create function " + p + "pr(a integer, b varchar(20)) returns integer language sql as 'select a'",
           "drop function " + p + "pr");
    Create("create function " + p + "pxr(c integer) returns integer language sql as 'select c'",
           "drop function " + p + "pxr");
    Rows rows = Result(Procedures(p + "pr"), "SQLProcedures");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], p + "pr");
    // '%' also matches nothing at all, so "p%r" finds both pr and pxr. '_' needs exactly one
    // character, so "p_r" finds pxr and not pr.
    EXPECT_EQ(Result(Procedures(p + "p%r"), "pattern").size(), 2u);
    EXPECT_EQ(Result(Procedures(p + "p_r"), "one-character pattern").size(), 1u);
    rows = Result(ProcedureColumns(p + "pr", std::nullopt), "SQLProcedureColumns");
    // The value the function returns first, then its parameters.
    ASSERT_EQ(rows.size(), 3u);
    // The return value has ordinal position 0, ahead of the parameters. It is removed after these
    // checks, so that index 0 below is the first parameter.
    EXPECT_EQ(rows[0][4], std::to_string(SQL_RETURN_VALUE));
    EXPECT_EQ(rows[0][5], "4");
    EXPECT_EQ(rows[0][17], "0");
    rows.erase(rows.begin());
    EXPECT_EQ(rows[0][3], "a");
    EXPECT_EQ(rows[0][4], std::to_string(SQL_PARAM_INPUT));
    EXPECT_EQ(rows[0][5], "4");
    EXPECT_EQ(rows[0][6], "INTEGER");
    EXPECT_EQ(rows[1][3], "b");
    EXPECT_EQ(rows[1][5], "12");
    EXPECT_EQ(rows[1][6], "VARCHAR");
    EXPECT_EQ(rows[1][18], "YES");
    EXPECT_EQ(Result(ProcedureColumns(p + "pr", std::string("b")), "one parameter").size(), 1u);

    // No revoke is registered, as the privilege disappears with the table at tear-down.
    Run("grant select on " + p + "t to public");
    rows = Result(TablePrivileges(p + "t"), "SQLTablePrivileges");
    // Other grantees, such as the owner, may be listed too, so only the rows for public are
    // counted. The grant covers the whole table and names no column, so SQLColumnPrivileges lists
    // nothing.
    ASSERT_EQ(Where(rows, 4, "public").size(), 1u);
    EXPECT_EQ(Where(rows, 4, "public")[0][5], "SELECT");
    EXPECT_EQ(Result(ColumnPrivileges(p + "t"), "SQLColumnPrivileges").size(), 0u);
}

// The type list in ODBC 3's order, by DATA_TYPE and then by how closely
// each type maps; a request for one type gives exactly the rows of the
// whole list with that DATA_TYPE.
TEST_P(SqlE2e, TypeInfo)
{
    // The ANSI driver lists three types fewer; NCHAR is one of those it leaves out, as checked
    // below.
    const std::size_t all = wide() ? 24 : 21;
    Rows rows = Result(TypeInfo(SQL_ALL_TYPES), "SQLGetTypeInfo");
    ASSERT_EQ(rows.size(), all);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        ASSERT_EQ(r.size(), 19u);
        const int type = std::stoi(r[1]);
        // For date, time and timestamp (91 to 93) the concise code differs from SQL_DATA_TYPE,
        // which is 9 for all three. For the other types both columns hold the same code.
        if (type >= SQL_TYPE_DATE && type <= SQL_TYPE_TIMESTAMP)
            EXPECT_EQ(r[15], "9") << r[0];  // SQL_DATA_TYPE of the date and time types
        else
            EXPECT_EQ(r[15], r[1]) << r[0];
        // Equal neighbours are allowed, since one DATA_TYPE can have two names, such as CHAR and
        // C.
        if (i > 0)
            EXPECT_LE(std::stoi(rows[i - 1][1]), type) << r[0] << " after " << rows[i - 1][0];
    }
    EXPECT_EQ(Where(rows, 0, "INTEGER8").size(), 1u);
    EXPECT_EQ(Where(rows, 0, "NCHAR").size(), wide() ? 1u : 0u);

    const auto names = [](const Rows &some) {
        std::vector<std::string> out;
        for (const Row &r : some)
            out.push_back(r[0]);
        return out;
    };
    for (const Row &r : rows) {
        // The comparison uses the rows kept in memory, as each new request closes the result
        // before it. Equal lists also mean equal order, so the closer type stays first in the
        // short list as well.
        const Rows same = Where(rows, 1, r[1]);
        EXPECT_EQ(Result(TypeInfo(static_cast<SQLSMALLINT>(std::stoi(r[1]))), r[0].c_str()), same) << r[0];
    }
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(Where(rows, 1, "1")), (Names{"CHAR", "C"}));
    EXPECT_EQ(names(Where(rows, 1, "12")), (Names{"VARCHAR", "TEXT"}));
    EXPECT_EQ(names(Where(rows, 1, "3")), (Names{"DECIMAL", "MONEY"}));
    EXPECT_EQ(names(Where(rows, 1, "93")), (Names{"TIMESTAMP WITHOUT TIME ZONE", "INGRESDATE"}));

    rows = Result(TypeInfo(SQL_INTEGER), "one type");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "INTEGER");
    EXPECT_EQ(rows[0][2], "10");
    EXPECT_EQ(Result(TypeInfo(SQL_WCHAR), "national").size(), wide() ? 1u : 0u);
}

TEST_P(SqlE2e, TypeInfoOutlivesACommit)
{
    MakeFixture();
    const std::size_t all = wide() ? 24 : 21;
    SQLHSTMT other = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
    ASSERT_EQ(TypeInfo(SQL_ALL_TYPES, other), SQL_SUCCESS);
    // Two rows are read before the commits and the rest after them. If the list depended on a
    // server cursor, the second part would fail or come up short; the sum of both parts must be
    // the full list.
    Rows rows = Fetch(other, 2);
    // In autocommit mode each statement commits, which ends the cursors of
    // the connection; the type rows have none and stay readable.
    Run("insert into " + p + "t (id, v) values (1, 'a')");
    Run("insert into " + p + "t (id, v) values (2, 'b')");
    const Rows more = Fetch(other);
    rows.insert(rows.end(), more.begin(), more.end());
    EXPECT_EQ(rows.size(), all);
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}

// Every type of the list makes a column with its TYPE_NAME and CREATE_PARAMS
// (the longest length the list offers); SQLDescribeCol, SQLColAttribute and
// SQLColumns describe it alike, with the list's DATA_TYPE and name (C and
// TEXT are the names of CHAR and VARCHAR here, and SQL_FLOAT is the 8-byte
// float of SQL_DOUBLE), and a value inserted as a literal written with the
// list's LITERAL_PREFIX and LITERAL_SUFFIX reads back.
TEST_P(SqlE2e, EveryListedTypeMakesAColumnDescribedAlike)
{
    // A value of each type as its text (a prefix of a padded one).
    struct Value {
        // Entries are searched in order and the first match wins, so the entry with no types has
        // to stay last. It matches everything, and so the search always finds a value and its
        // result can be dereferenced unchecked.
        std::vector<int> types;  // none: any other type
        const char *text;
    };
    const Value kValues[] = {
        {{SQL_WLONGVARCHAR, SQL_WVARCHAR, SQL_WCHAR, SQL_LONGVARCHAR, SQL_VARCHAR, SQL_CHAR}, "abc"},
        {{SQL_LONGVARBINARY, SQL_VARBINARY, SQL_BINARY}, "0A0B"},
        {{SQL_TYPE_DATE}, "2024-03-01"},
        {{SQL_TYPE_TIME}, "14:05:09"},
        {{SQL_TYPE_TIMESTAMP}, "2024-03-01 14:05:09"},
        {{SQL_DECIMAL}, "12.5"},
        {{SQL_REAL, SQL_FLOAT, SQL_DOUBLE}, "1.5"},
        {{}, "12"},
    };
    // A type without a literal prefix or suffix reports NULL there. That has to become empty text,
    // or the marker would end up in the insert statement.
    const auto affix = [](const std::string &cell) { return cell == kNull ? std::string() : cell; };
    const Rows types = Result(TypeInfo(SQL_ALL_TYPES), "SQLGetTypeInfo");
    ASSERT_FALSE(types.empty());
    struct Column {
        std::string decl;
        std::string name;  // the name the column is described with
        int dataType = 0;
        SQLULEN length = 0;  // declared, 0 for none
        std::string literal;
        std::string text;
    };
    std::vector<Column> columns;
    for (const Row &r : types) {
        Column c;
        const int type = std::stoi(r[1]);
        c.decl = r[0];
        // CREATE_PARAMS decides how the type is declared. With "maxlength" the listed size becomes
        // the length and is compared later. With "precision, scale" it becomes the precision with
        // scale 2, and the length stays 0, which skips that comparison.
        if (r[5] == "maxlength") {
            c.length = std::stoul(r[2]);
            c.decl += "(" + r[2] + ")";
        } else if (r[5] == "precision, scale") {
            c.decl += "(" + r[2] + ",2)";
        }
        c.name = r[0] == "C" ? "CHAR" : r[0] == "TEXT" ? "VARCHAR" : r[0];
        c.dataType = type == SQL_FLOAT ? SQL_DOUBLE : type;
        const Value &v = *std::find_if(std::begin(kValues), std::end(kValues), [&](const Value &x) {
            return x.types.empty() || std::find(x.types.begin(), x.types.end(), type) != x.types.end();
        });
        // For a type with quotes as affixes abc becomes 'abc'; a number has none and stands bare.
        // The unadorned text is kept for comparing with what is read back.
        c.literal = affix(r[3]) + v.text + affix(r[4]);
        c.text = v.text;
        columns.push_back(c);
    }
    std::string ddl, names, values;
    // Columns are named c0, c1 and so on by position, so the three lists stay in step and no type
    // name is needed as a column name.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string sep = i ? ", " : "";
        ddl += sep + "c" + std::to_string(i) + " " + columns[i].decl;
        names += sep + "c" + std::to_string(i);
        values += sep + columns[i].literal;
    }
    Create("create table " + p + "all (" + ddl + ")", "drop table " + p + "all");
    Run("insert into " + p + "all values (" + values + ")");

    ASSERT_TRUE(SQL_SUCCEEDED(Exec("select " + names + " from " + p + "all"))) << StmtState();
    struct Described {
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        std::string name;
    };
    // The descriptions are kept beyond this loop because the later SQLColumns call closes the
    // result they come from.
    std::vector<Described> described(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column &c = columns[i];
        SCOPED_TRACE(c.decl);
        const auto n = static_cast<SQLUSMALLINT>(i + 1);
        Described &d = described[i];
        SQLSMALLINT nullable = 0;
        ASSERT_EQ(wide() ? SQLDescribeColW(stmt, n, nullptr, 0, nullptr, &d.type, &d.size, &d.digits, &nullable)
                         : SQLDescribeCol(stmt, n, nullptr, 0, nullptr, &d.type, &d.size, &d.digits, &nullable),
                  SQL_SUCCESS)
            << StmtState();
        SQLLEN concise = 0, length = 0;
        char buffer[256] = {};
        SQLSMALLINT octets = 0;
        if (wide()) {
            SQLColAttributeW(stmt, n, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &concise);
            SQLColAttributeW(stmt, n, SQL_DESC_LENGTH, nullptr, 0, nullptr, &length);
            // The length is given in bytes, two less than the buffer, so that the last wide
            // character stays zero and ends the name. The narrow call needs one byte for the same
            // purpose. The codes of these calls are not tested, but the values start at 0 or
            // empty, so an attribute that was not set shows in the comparisons.
            SQLColAttributeW(stmt, n, SQL_DESC_TYPE_NAME, buffer, sizeof buffer - 2, &octets, nullptr);
            d.name = Utf8(reinterpret_cast<const SQLWCHAR *>(buffer));
        } else {
            SQLColAttribute(stmt, n, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &concise);
            SQLColAttribute(stmt, n, SQL_DESC_LENGTH, nullptr, 0, nullptr, &length);
            SQLColAttribute(stmt, n, SQL_DESC_TYPE_NAME, buffer, sizeof buffer - 1, &octets, nullptr);
            d.name = buffer;
        }
        EXPECT_EQ(d.type, c.dataType);
        EXPECT_EQ(concise, d.type);
        EXPECT_EQ(d.name, c.name);
        // Only types declared with a length have a size known here; for the others just type and
        // name are compared.
        if (c.length != 0) {
            EXPECT_EQ(d.size, c.length);
            EXPECT_EQ(static_cast<SQLULEN>(length), c.length);
        }
    }
    const Rows read = Fetch();
    ASSERT_EQ(read.size(), 1u);
    // rfind with position 0 yields 0 only when the cell begins with the text. That allows for
    // blank padding in fixed-length columns, for the second digit of the scale (12.5 read as
    // 12.50), and for long values cut at the buffer of Cell.
    for (std::size_t i = 0; i < columns.size(); ++i)
        EXPECT_EQ(read[0][i].rfind(columns[i].text, 0), 0u) << columns[i].decl << ": " << read[0][i];

    const Rows catalog = Result(Columns(p + "all"), "SQLColumns");
    ASSERT_EQ(catalog.size(), columns.size());
    // SQLColumns returns the columns in the order of the table, which is that of the select list,
    // so both are compared by index. DECIMAL_DIGITS is compared only where the type has it.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(columns[i].decl);
        const Row &r = catalog[i];
        EXPECT_EQ(r[4], std::to_string(described[i].type));  // DATA_TYPE
        EXPECT_EQ(r[5], described[i].name);                  // TYPE_NAME
        EXPECT_EQ(r[6], std::to_string(described[i].size));  // COLUMN_SIZE
        if (r[8] != kNull)
            EXPECT_EQ(r[8], std::to_string(described[i].digits));  // DECIMAL_DIGITS
    }
}

TEST_P(SqlE2e, NativeSql)
{
    struct Case {
        const char *in;
        // A call may carry markers but no literal arguments, so "{CALL p(?)}" becomes the bare
        // name and "{call p(1)}" is refused. A marker inside a date escape is refused too.
        const char *out;  // nullptr: refused with 42000
    };
    const Case cases[] = {
        {"select {fn ucase(a)} from t", "select  uppercase(a) from t"},
        {"select * from t where d = {d '2024-03-15'}", "select * from t where d = date('2024_03_15')"},
        {"{CALL p(?)}", "p"},
        {"{fn convert(x, SQL_BIGINT)}", "int8(x)"},
        {"select {xyz} from t", nullptr},
        {"{call p(1)}", nullptr},
        {"select a from t where d = {d ?}", nullptr},
        {"{? x = call p}", nullptr},
        // Every byte around the join keywords stays, characters whole.
        {"select * from {oj \"\xC3\xA9\"LEFT OUTER JOIN b ON a.x=b.x}",
         "select * from  (\"\xC3\xA9\" LEFT JOIN b ON a.x=b.x) "},
        {"select * from {oj \"\xC3\xA9\xC3\xA9\" RIGHT OUTER JOIN b ON a.s='OUTER JOIN x'}",
         "select * from  (\"\xC3\xA9\xC3\xA9\" RIGHT JOIN b ON a.s='OUTER JOIN x') "},
    };
    for (const Case &c : cases) {
        SQLINTEGER length = 0;
        std::string out;
        const SQLRETURN rc = NativeSql(c.in, out, length);
        if (c.out) {
            EXPECT_EQ(rc, SQL_SUCCESS) << c.in << ": " << State(SQL_HANDLE_DBC, dbc);
            EXPECT_EQ(out, c.out);
            // The length counts UTF-16 units in the Unicode driver and bytes in the ANSI one: an é
            // counts one there and two here.
            const std::size_t expected = wide() ? Utf16(c.out).size() : std::string(c.out).size();
            EXPECT_EQ(length, static_cast<SQLINTEGER>(expected)) << c.in;
        } else {
            EXPECT_EQ(rc, SQL_ERROR) << c.in;
            // SQLNativeSql works on the connection, so its diagnostics are on that handle and not
            // on the statement.
            EXPECT_EQ(State(SQL_HANDLE_DBC, dbc).substr(0, 5), "42000") << c.in;
        }
    }
    // A buffer too small for the translation.
    SQLINTEGER length = 0;
    Arg in(wide(), std::string("{fn ucase(abc)}"));
    SQLRETURN rc;
    if (wide()) {
        // Six characters hold five and the terminator, so " uppercase(abc)" is cut to " uppe". The
        // leading blank belongs to the translation.
        SQLWCHAR buffer[6] = {};
        rc = SQLNativeSqlW(dbc, in.w(), SQL_NTS, buffer, 6, &length);
        EXPECT_EQ(Utf8(buffer, 5), " uppe");
    } else {
        SQLCHAR buffer[6] = {};
        rc = SQLNativeSql(dbc, in.n(), SQL_NTS, buffer, sizeof buffer, &length);
        EXPECT_STREQ(reinterpret_cast<char *>(buffer), " uppe");
    }
    // A cut translation is a warning and not an error, and 01004 is the state for truncated text.
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc).substr(0, 5), "01004");
}

TEST_P(SqlE2e, EscapesComputedByTheServer)
{
    struct Case {
        const char *select;
        Row values;
    };
    // locate gives 0 when the text is absent and counts from 1. 3000000000 does not fit in 32
    // bits, so it shows a real 64-bit conversion. In the minus case 5 and -1 written side by side
    // would give "5--1", where a comment begins; the 6 and the second column 2 show that nothing
    // was lost. For the weeks, 7 January 2024 is a Sunday and opens week 2, and 31 December 2022
    // falls in week 53 because 1 January 2022, a Saturday, was a week by itself.
    const Case cases[] = {
        {"{fn locate('x', 'abc')}, {fn locate('b', 'abc')}, {fn LOCATE('c', 'abc')}", {"0", "2", "3"}},
        {"{fn year({d '2024-03-15'})}, {fn month({d '2024-03-15'})}, {fn dayofmonth({D '2024-03-15'})}",
         {"2024", "3", "15"}},
        {"{fn hour({ts '2024-03-15 10:20:30'})}, {fn minute({TS '2024-03-15 10:20:30'})}", {"10", "20"}},
        {"{fn convert(3000000000, SQL_BIGINT)}, {fn CONVERT(7, sql_integer)}", {"3000000000", "7"}},
        {"{fn ucase('ab')}, {Fn LCase('AB')}", {"AB", "ab"}},
        // An escape after a minus is a term of its own, not a comment.
        {"5-{fn convert(-1, SQL_NUMERIC)}, 2", {"6", "2"}},
        // Trailing blanks are not counted, leading ones are.
        {"{fn length('abc  ')}, {fn LENGTH('  abc')}, {fn length('')}", {"3", "5", "0"}},
        // Week 1 holds January 1st, later weeks start on Sunday.
        {"{fn week({d '2024-01-01'})}, {fn week({d '2024-01-06'})}, {fn week({d '2024-01-07'})}",
         {"1", "1", "2"}},
        {"{fn week({d '2023-01-01'})}, {fn week({d '2023-01-08'})}, {fn WEEK({d '2022-12-31'})}",
         {"1", "2", "53"}},
        {"{fn week({ts '2021-01-02 23:00:00'})}, {fn week({d '2021-01-03'})}, {fn week({d '2024-12-31'})}",
         {"1", "2", "53"}},
    };
    for (const Case &c : cases) {
        const Rows rows = Query(std::string("select ") + c.select);
        ASSERT_EQ(rows.size(), 1u) << c.select;
        EXPECT_EQ(rows[0], c.values) << c.select;
    }
    // Day-first session dates read the literals the same way.
    setenv("II_DATE_FORMAT", "MULTINATIONAL", 1);
    // The variable has to be set before this connection is made and is removed right after, so
    // that later connections of the process keep their usual date format.
    SQLHDBC multinational = Connect();
    unsetenv("II_DATE_FORMAT");
    ASSERT_NE(multinational, nullptr);
    SQLHSTMT h = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, multinational, &h), SQL_SUCCESS);
    // The escape must give March 5 whatever the session's format. '05/03/2024' goes to the server
    // as written and gives month 3 only if the day is read first, which proves that the setting
    // took effect.
    ASSERT_TRUE(SQL_SUCCEEDED(Exec("select {fn month({d '2024-03-05'})}, {fn dayofmonth({d '2024-03-05'})}, "
                                   "{fn month(date('05/03/2024'))}",
                                   h)))
        << StmtState(h);
    EXPECT_EQ(Fetch(h), (Rows{{"3", "5", "3"}}));
    SQLFreeHandle(SQL_HANDLE_STMT, h);

    // Escapes the driver cannot translate fail the statement.
    MakeFixture();
    EXPECT_EQ(Exec("select id from " + p + "t where {xyz}"), SQL_ERROR);
    EXPECT_EQ(StmtState(), "42000");
    // A call with literal arguments is refused, as in the NativeSql cases; the state is now on the
    // statement, since that is where it was executed.
    EXPECT_EQ(Exec("{call " + p + "pr(1, 'x')}"), SQL_ERROR);
    EXPECT_EQ(StmtState(), "42000");

    // An outer join.
    Run("insert into " + p + "t (id, v) values (1, 'a')");
    Run("insert into " + p + "t (id, v) values (2, 'b')");
    Run("insert into " + p + "c (cid, pid) values (10, 1)");
    // Row 2 of the parent has no child, so it appears with a NULL cid. An inner join would have
    // dropped it.
    EXPECT_EQ(Query("select t.id, c.cid from {oj " + p + "t t left outer join " + p +
                    "c c on t.id = c.pid} order by 1"),
              (Rows{{"1", "10"}, {"2", kNull}}));
}

TEST_P(SqlE2e, OrChainsGiveTheRowsOfTheChain)
{
    // No unique key but the row identifier: every row has the same v.
    Create("create table " + p + "k (id integer not null, v varchar(4))", "drop table " + p + "k");
    // Twenty rows against a chain of twelve values: the rows 13 to 20 show that the rewritten
    // statement still filters.
    for (int i = 1; i <= 20; ++i)
        Run("insert into " + p + "k values (" + std::to_string(i) + ", 'v')");
    std::string chain;
    for (int i = 0; i < 12; ++i)
        chain += (i ? " OR " : "") + std::string("id = ?");
    // The driver reads the values through the bound addresses at each execution, so the vector
    // gets its full size here and is not resized after binding.
    std::vector<SQLINTEGER> values(12);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    for (SQLUSMALLINT i = 0; i < 12; ++i) {
        values[i] = i + 1;
        ASSERT_EQ(SQLBindParameter(stmt, i + 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &values[i], 0,
                                   nullptr),
                  SQL_SUCCESS);
    }
    Rows rows = Query("select id from " + p + "k where ( " + chain + " ) order by id");
    Rows want;
    for (int i = 1; i <= 12; ++i)
        want.push_back({std::to_string(i)});
    EXPECT_EQ(rows, want);
    // An aggregate keeps its chain.
    EXPECT_EQ(Query("select count(*) from " + p + "k where ( " + chain + " )"), (Rows{{"12"}}));
    // Equal rows: each row of the chain is a row of the result.
    EXPECT_EQ(Query("select v from " + p + "k where " + chain), Rows(12, Row{"v"}));
    EXPECT_EQ(Query("select k.v from " + p + "k k where ( " + chain + " ) order by v"), Rows(12, Row{"v"}));
    // With the row identifier the rows differ, and the UNION gives the same.
    const std::string keyed = "select tid, v from " + p + "k where ( " + chain + " ) order by v";
    rows = Query(keyed);
    EXPECT_EQ(rows.size(), 12u);
    // Sorting brings equal rows together, so unique returns the end only when all twelve rows
    // differ.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(std::unique(rows.begin(), rows.end()), rows.end());
    std::string native;
    SQLINTEGER length = 0;
    // Equal results alone do not show which way was taken, so the translated text is examined: the
    // query with tid contains a UNION, the one without keeps its chain.
    ASSERT_EQ(NativeSql(keyed, native, length), SQL_SUCCESS) << State(SQL_HANDLE_DBC, dbc);
    EXPECT_NE(native.find(" UNION "), std::string::npos) << native;
    ASSERT_EQ(NativeSql("select v from " + p + "k where " + chain, native, length), SQL_SUCCESS);
    EXPECT_EQ(native.find(" UNION "), std::string::npos) << native;
    // The bindings point into the local vector, and tear-down still executes on this statement, so
    // they have to be removed before the vector is gone.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
}

TEST_P(SqlE2e, CommentsAreOnlyText)
{
    Create("create table " + p + "m (id integer not null)", "drop table " + p + "m");
    Run("insert into " + p + "m values (1)");
    Run("insert into " + p + "m values (2)");
    SQLINTEGER id = 2;
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    // A quote, a brace, a ';' or a marker in a comment is the comment's, and
    // a comment before SELECT does not hide it.
    const std::string sql = "-- the row's id; {fn none} ?\nselect id /* ? ' */ from " + p + "m where id = ?";
    EXPECT_EQ(Query(sql), (Rows{{"2"}}));
    SQLSMALLINT params = 0;
    EXPECT_EQ(SQLNumParams(stmt, &params), SQL_SUCCESS);
    EXPECT_EQ(params, 1);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
}

// true selects the Unicode driver with the wide functions, false the ANSI driver with the narrow
// ones. Each test above therefore runs twice, with the driver's name at the end of the test name.
INSTANTIATE_TEST_SUITE_P(BothDrivers, SqlE2e, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Unicode" : "Ansi";
                         });

}  // namespace
