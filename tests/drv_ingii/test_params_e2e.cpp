// Parameters, descriptions and the initial SQL file through unixODBC, with
// both drivers: the Unicode driver through the wide functions, the ANSI
// driver through the narrow ones.
#include "harness/build_paths.h"
#include "harness/dm_session.h"
#include "harness/odbc_config.h"
#include "harness/server_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using vnxtest::Utf8;

// The process id keeps test programs that run at the same time apart, and since it stays the same
// within a process, the names built from it can be rebuilt at will instead of being stored.
std::string Suffix() { return std::to_string(getpid()); }

// Configure puts this path into both data sources before the file exists. The file has to be
// written before a connect through one of them, since that is when it is read.
std::string InitFile() { return vnxtest::BinaryDir() + "/params_e2e_init_" + Suffix() + ".sql"; }
std::string InitTable() { return "tpinit_" + Suffix(); }
std::string InitDsn(bool unicode) { return unicode ? "vnx_init_w" : "vnx_init_a"; }

// The body sits in the initializer of a static, so it runs once per process however many tests
// call this. SetUp calls it ahead of session.Allocate, so the environment and the data sources are
// in place before the session allocates its handles.
void Configure()
{
    static bool done = [] {
        vnxtest::ApplyServerEnvironment();
        auto &config = vnxtest::OdbcConfig::instance();
        for (bool unicode : {true, false}) {
            vnxtest::DataSource ds{InitDsn(unicode),
                                   unicode ? vnxtest::kUnicodeDriverName : vnxtest::kAnsiDriverName,
                                   {{"IngServer", vnxtest::OdbcConfig::testDatabase()}, {"InitialSQL", InitFile()}}};
            // An unset or empty PGUSER leaves UID out of the data source altogether rather than
            // writing an empty one.
            if (const char *user = std::getenv("PGUSER"); user && *user)
                ds.values["UID"] = user;
            config.addDataSource(ds);
        }
        return true;
    }();
    (void)done;
}

// The parameter is true for the Unicode driver and false for the ANSI one. Tests call Connect
// themselves because the data source differs between them, and the helpers then share one
// statement handle, so each new statement first closes what the one before left open.
class ParamsE2E : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        Configure();
        ASSERT_EQ(session.Allocate(), SQL_SUCCESS);
        // With process id 4711 the Unicode run works on tpe2e_w_4711 and the ANSI run on
        // tpe2e_a_4711.
        table = "tpe2e_" + std::string(unicode() ? "w_" : "a_") + Suffix();
    }
    // This also runs after a failed assertion, hence the checks for how far the test got. The
    // statement goes first, so no open result of it is left on the table when the drop runs. Since
    // stmt refers to session.stmt, nulling it keeps session.Close from seeing a freed handle.
    void TearDown() override
    {
        if (stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        stmt = nullptr;
        // A test may have stopped before it made its table, so a failing drop is no error here.
        if (session.connected)
            ExecIgnore("drop table " + table);
        session.Close();
    }

    bool unicode() const { return GetParam(); }

    void Connect(const std::string &dsn)
    {
        // No statement handle exists at this point, so the diagnostics have to come from the
        // connection handle.
        ASSERT_TRUE(SQL_SUCCEEDED(session.Connect(dsn))) << Diag(SQL_HANDLE_DBC, dbc);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    void Connect() { Connect(vnxtest::DsnFor(unicode())); }

    std::string Diag(SQLSMALLINT type, SQLHANDLE h) { return session.Diag(type, h); }
    std::string Diag() { return Diag(SQL_HANDLE_STMT, stmt); }

    SQLRETURN Prepare(const std::string &sql)
    {
        // ODBC refuses to prepare on a statement whose cursor is still open. SQL_CLOSE discards
        // the cursor and its pending rows, does nothing when there is none, and leaves parameter
        // bindings in place.
        SQLFreeStmt(stmt, SQL_CLOSE);
        return session.Prepare(sql);
    }
    SQLRETURN ExecDirect(const std::string &sql)
    {
        SQLFreeStmt(stmt, SQL_CLOSE);
        return session.Exec(sql);
    }
    void Exec(const std::string &sql) { ASSERT_TRUE(SQL_SUCCEEDED(ExecDirect(sql))) << sql << "\n" << Diag(); }
    // Works on a statement handle of its own, because TearDown calls it after the shared one has
    // been freed. The result and its diagnostics are dropped.
    void ExecIgnore(const std::string &sql)
    {
        SQLHSTMT s = nullptr;
        if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s) != SQL_SUCCESS)
            return;
        session.Exec(s, sql);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
    }
    // The first column of the first row as text.
    std::string Scalar(const std::string &sql)
    {
        // Failures come back as text instead of stopping the test, so the caller's EXPECT_EQ
        // prints the driver's diagnostics beside the value it wanted.
        if (!SQL_SUCCEEDED(ExecDirect(sql)))
            return "(error) " + Diag();
        if (SQLFetch(stmt) != SQL_SUCCESS)
            return "(no row) " + Diag();
        // Up to 511 characters fit. A longer value would be cut and still count as success with
        // SQL_SUCCESS_WITH_INFO, so ask for the length of long text, not for the text itself.
        char buffer[512] = {};
        SQLLEN ind = 0;
        if (!SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &ind)))
            return "(getdata) " + Diag();
        SQLFreeStmt(stmt, SQL_CLOSE);
        if (ind == SQL_NULL_DATA)
            return "(null)";
        std::string v = buffer;
        // Blank padding is removed so that padded values compare equal to plain text; a value of
        // blanks alone therefore comes back empty.
        while (!v.empty() && v.back() == ' ')
            v.pop_back();
        return v;
    }
    // One describe call gives both the returned name and the three output arguments, through the
    // wide or the narrow entry point to match the driver under test.
    std::string ColumnName(SQLUSMALLINT column, SQLSMALLINT &type, SQLULEN &size, SQLSMALLINT &nullable)
    {
        SQLSMALLINT len = 0, digits = 0;
        if (unicode()) {
            SQLWCHAR name[64] = {};
            EXPECT_EQ(SQLDescribeColW(stmt, column, name, 64, &len, &type, &size, &digits, &nullable), SQL_SUCCESS)
                << Diag();
            return Utf8(name);
        }
        SQLCHAR name[64] = {};
        EXPECT_EQ(SQLDescribeCol(stmt, column, name, 64, &len, &type, &size, &digits, &nullable), SQL_SUCCESS)
            << Diag();
        return reinterpret_cast<char *>(name);
    }
    std::string TextAttribute(SQLUSMALLINT column, SQLUSMALLINT field)
    {
        SQLSMALLINT len = 0;
        if (unicode()) {
            SQLWCHAR text[64] = {};
            // The buffer length counts bytes here, whereas SQLDescribeColW above counts
            // characters: 64 there, but 128 here where SQLWCHAR takes two bytes.
            EXPECT_TRUE(SQL_SUCCEEDED(SQLColAttributeW(stmt, column, field, text, sizeof text, &len, nullptr)))
                << Diag();
            return Utf8(text);
        }
        SQLCHAR text[64] = {};
        EXPECT_TRUE(SQL_SUCCEEDED(SQLColAttribute(stmt, column, field, text, sizeof text, &len, nullptr))) << Diag();
        return reinterpret_cast<char *>(text);
    }
    SQLLEN NumberAttribute(SQLUSMALLINT column, SQLUSMALLINT field)
    {
        // If the driver reports success without writing a number, -1 remains, which matches none
        // of the values the tests expect.
        SQLLEN v = -1;
        EXPECT_TRUE(SQL_SUCCEEDED(unicode() ? SQLColAttributeW(stmt, column, field, nullptr, 0, nullptr, &v)
                                            : SQLColAttribute(stmt, column, field, nullptr, 0, nullptr, &v)))
            << Diag();
        return v;
    }

    vnxtest::DmSession session{GetParam()};
    // These two are references into the session, so it must be declared before them. A handle
    // allocated through them is the same one that session.Prepare and session.Exec work on.
    SQLHDBC &dbc = session.dbc;
    SQLHSTMT &stmt = session.stmt;
    std::string table;
};

// The data source's initial SQL file runs on the new session before the
// connect returns.
TEST_P(ParamsE2E, InitialSqlFileOfTheDataSource)
{
    {
        // The block ends the stream's life before the connect, so the text is flushed to disk by
        // the time the file is read. The content mixes a comment line, a statement broken over two
        // lines and a second statement after a semicolon.
        std::ofstream out(InitFile());
        out << "# made by the data source\n"
            << "create table " << InitTable() << " (a integer,\n   b varchar(10));\n"
            << "insert into " << InitTable() << " values (7, 'seven');\n";
    }
    // Set ahead of the connect, so TearDown drops the table even if a later assertion ends the
    // test.
    table = InitTable();
    Connect(InitDsn(unicode()));

    // In autocommit mode the file's work is committed by the connect: another
    // session sees it before this one has done anything.
    vnxtest::DmSession other(unicode());
    ASSERT_TRUE(SQL_SUCCEEDED(other.Open())) << other.Diag(SQL_HANDLE_DBC, other.dbc);
    ASSERT_TRUE(SQL_SUCCEEDED(other.Exec("select count(*) from " + InitTable()))) << other.Diag();
    ASSERT_EQ(SQLFetch(other.stmt), SQL_SUCCESS);
    // Starting at -1 tells a count that was never delivered from a real one.
    SQLINTEGER rows = -1;
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(other.stmt, 1, SQL_C_SLONG, &rows, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(rows, 1);
    other.Close(true);

    EXPECT_EQ(Scalar("select b from " + InitTable() + " where a = 7"), "seven");
    std::remove(InitFile().c_str());
}

// A prepared SELECT describes its columns before it runs: names, types and
// the Ingres type names and quoting of the extended attributes.
TEST_P(ParamsE2E, DescribeColumnsOfAPreparedSelect)
{
    Connect();
    // The column types differ in how their literals are quoted: none for the number, a plain quote
    // for the text, and X with a quote for the bytes.
    Exec("create table " + table + " (n smallint, v varchar(20), b byte(4))");
    // SQLExecute is not called in this test, so all the checks below rest on what the prepare
    // delivered.
    ASSERT_EQ(Prepare("select n, v, b from " + table), SQL_SUCCESS) << Diag();
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS) << Diag();
    ASSERT_EQ(columns, 3);
    SQLSMALLINT type = 0, nullable = 0;
    SQLULEN size = 0;
    EXPECT_EQ(ColumnName(1, type, size, nullable), "n");
    EXPECT_EQ(type, SQL_SMALLINT);
    EXPECT_EQ(ColumnName(2, type, size, nullable), "v");
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(nullable, SQL_NULLABLE);
    EXPECT_EQ(TextAttribute(1, SQL_DESC_TYPE_NAME), "SMALLINT");
    EXPECT_EQ(TextAttribute(2, SQL_DESC_TYPE_NAME), "VARCHAR");
    EXPECT_EQ(TextAttribute(2, SQL_DESC_LITERAL_PREFIX), "'");
    EXPECT_EQ(TextAttribute(3, SQL_DESC_LITERAL_PREFIX), "X'");
    EXPECT_EQ(TextAttribute(1, SQL_DESC_LITERAL_PREFIX), "");
    EXPECT_EQ(NumberAttribute(2, SQL_DESC_CASE_SENSITIVE), SQL_TRUE);
    EXPECT_EQ(NumberAttribute(1, SQL_DESC_CASE_SENSITIVE), SQL_FALSE);
    EXPECT_EQ(NumberAttribute(1, SQL_DESC_UPDATABLE), SQL_ATTR_READWRITE_UNKNOWN);
}

// The markers take the descriptions of the columns they go into; where
// nothing in the statement tells a marker's type, the prepared description
// stays.
TEST_P(ParamsE2E, DescribeParamByColumnsOrThePreparedDescription)
{
    Connect();
    Exec("create table " + table + " (a integer, b varchar(10))");
    struct Case {
        std::string sql;
        SQLSMALLINT types[2];
        // One value serves both markers of the statement.
        SQLSMALLINT nullable;
    };
    // In the insert, marker 1 goes into a and marker 2 into b. In the select the markers are
    // compared with each other, so no column lends them a type, and both are expected as varchar
    // with unknown nullability.
    const Case cases[] = {
        {"insert into " + table + " values (?, ?)", {SQL_INTEGER, SQL_VARCHAR}, SQL_NULLABLE},
        {"select a from " + table + " where ? = ?", {SQL_VARCHAR, SQL_VARCHAR}, SQL_NULLABLE_UNKNOWN},
    };
    for (const Case &c : cases) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_EQ(Prepare(c.sql), SQL_SUCCESS) << Diag();
        SQLSMALLINT params = 0;
        ASSERT_EQ(SQLNumParams(stmt, &params), SQL_SUCCESS) << Diag();
        ASSERT_EQ(params, 2);
        for (SQLUSMALLINT p = 1; p <= 2; ++p) {
            // The -1 values are not valid answers, so the expected 0 digits prove that the driver
            // filled them in.
            SQLSMALLINT type = 0, digits = -1, nullable = -1;
            SQLULEN size = 0;
            ASSERT_EQ(SQLDescribeParam(stmt, p, &type, &size, &digits, &nullable), SQL_SUCCESS) << Diag();
            // ODBC numbers markers from 1, the array from 0.
            EXPECT_EQ(type, c.types[p - 1]) << c.sql << " marker " << p;
            EXPECT_EQ(digits, 0) << c.sql;
            EXPECT_EQ(nullable, c.nullable) << c.sql;
            // Ten is the number of decimal digits in the largest 32-bit integer, 2147483647. The
            // size of a varchar marker is left unchecked.
            if (type == SQL_INTEGER)
                EXPECT_EQ(size, 10u);
        }
    }
}

// Parameter rows, long text in segments, NULL and empty long values, and
// numbers that must keep every digit.
TEST_P(ParamsE2E, ExecuteWithParameters)
{
    Connect();
    Exec("create table " + table + " (k integer, t long varchar, u bigint, d decimal(30,9))");
    ASSERT_EQ(Prepare("insert into " + table + " values (?, ?, ?, ?)"), SQL_SUCCESS) << Diag();

    constexpr SQLULEN kRows = 3;
    SQLINTEGER keys[kRows] = {1, 2, 3};
    // Rows 2 and 3 hold the same empty text; their indicators alone make one an empty string and
    // the other NULL.
    std::vector<std::string> texts = {std::string(100000, 'z'), "", ""};
    // The longest text plus its terminator. Row r starts at r * 100001, so the rows begin at 0,
    // 100001 and 200002.
    constexpr SQLLEN kTextWidth = 100001;
    std::vector<char> textBuffer(kRows * kTextWidth, '\0');
    SQLLEN textInd[kRows] = {100000, 0, SQL_NULL_DATA};
    for (SQLULEN r = 0; r < kRows; ++r)
        std::memcpy(&textBuffer[r * kTextWidth], texts[r].c_str(), texts[r].size() + 1);
    // 4000000000 is above the signed 32-bit maximum; read as signed it would arrive as -294967296.
    SQLUINTEGER unsignedValues[kRows] = {4000000000u, 1u, 2u};
    // The first value has 20 digits before the point and 9 after it. That fits decimal(30,9) but
    // is more than a double can hold, so a detour through floating point would show.
    char decimals[kRows][40] = {"12345678901234567890.123456789", "0.5", "-1"};
    SQLLEN decInd[kRows] = {SQL_NTS, SQL_NTS, SQL_NTS};

    // The attribute takes the number itself in the pointer argument. With a set size of 3, the
    // single SQLExecute below reads three elements from every bound array.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(kRows), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, keys, 0, nullptr),
              SQL_SUCCESS);
    // For character data the buffer length is also the step from one row to the next, so it must
    // equal the row width used to fill textBuffer.
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100000, 0, textBuffer.data(),
                               kTextWidth, textInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_ULONG, SQL_BIGINT, 19, 0, unsignedValues, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 30, 9, decimals, 40, decInd),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << Diag();
    // The queries below run on the same statement handle, so the bindings and the set size of 3
    // must not carry over to them.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);

    EXPECT_EQ(Scalar("select count(*) from " + table), "3");
    EXPECT_EQ(Scalar("select length(t) from " + table + " where k = 1"), "100000");
    EXPECT_EQ(Scalar("select count(*) from " + table + " where k = 2 and t = ''"), "1");
    EXPECT_EQ(Scalar("select count(*) from " + table + " where k = 3 and t is null"), "1");
    EXPECT_EQ(Scalar("select u from " + table + " where k = 1"), "4000000000");
    EXPECT_EQ(Scalar("select d from " + table + " where k = 1"), "12345678901234567890.123456789");
}

// The generator makes the test names end in Unicode or Ansi instead of an index.
INSTANTIATE_TEST_SUITE_P(BothDrivers, ParamsE2E, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? std::string("Unicode") : std::string("Ansi"); });

}  // namespace
