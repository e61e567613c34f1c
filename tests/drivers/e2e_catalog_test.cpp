// The catalog functions through both drivers when the application sets the
// session's search path itself (a SET statement, or the data source's
// initial SQL): they still reach the Ingres catalogs and answer as before,
// a table of a catalog's name in the application's schema does not stand in
// for the catalog, and the application's own statements keep the Ingres
// functions and find its tables by the path it set.
#include "drivers/e2e_fixture.h"

#include "harness/build_paths.h"
#include "harness/odbc_config.h"
#include "harness/server_env.h"

#include <cstdio>
#include <fstream>
#include <functional>

namespace {

// Compares what catalog calls and plain queries return on sessions with different search paths,
// and checks the length and type of the text columns they describe. Answers runs a fixed series of
// calls on one statement handle and passes each return code to Rows, which counts the rows and
// closes the cursor for the next call. The first test takes these counts on the fixture's
// connection and expects the same from a new connection per path setting. The second works on the
// fixture's own statement. W() chooses between the wide and the ANSI entry points throughout.
class E2eCatalog : public e2e::E2eTest {
protected:
    // The rows a catalog function (or a query) gives, or -1 with the diagnostics.
    int Rows(SQLHSTMT s, SQLRETURN rc, std::string *diag)
    {
        // The caller has already made the call and passes its return code, so a failure is
        // recorded here with its diagnostics while the handle still holds them. The text is
        // appended, as one string collects the failures of a whole series.
        if (!SQL_SUCCEEDED(rc)) {
            *diag += StmtDiag(s) + "\n";
            SQLFreeStmt(s, SQL_CLOSE);
            return -1;
        }
        int n = 0;
        while ((rc = SQLFetch(s)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)
            ++n;
        // Only SQL_NO_DATA is a proper end. After a fetch error the partial count is replaced by
        // -1, so it cannot pass for a real answer.
        if (rc != SQL_NO_DATA) {
            *diag += StmtDiag(s) + "\n";
            n = -1;
        }
        // Without the close, the next catalog call on the same handle would fail with an invalid
        // cursor state.
        SQLFreeStmt(s, SQL_CLOSE);
        return n;
    }

    // What each catalog function and statement answers on a session, one
    // count each, and the diagnostics of those that failed.
    std::vector<int> Answers(SQLHDBC dbc, const std::string &schema, const std::string &table, std::string *diag)
    {
        SQLHSTMT s = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s), SQL_SUCCESS);
        // These two values own the bytes that sn and tn point into, so they must live until the
        // last call below. The casts are needed because ODBC declares its input strings without
        // const.
        const e2e::TextValue sv = Text(schema), tv = Text(table);
        auto *sn = const_cast<char *>(sv.bytes.data());
        auto *tn = const_cast<char *>(tv.bytes.data());
        const auto w = [](char *p) { return reinterpret_cast<SQLWCHAR *>(p); };
        const auto a = [](char *p) { return reinterpret_cast<SQLCHAR *>(p); };
        // The order of the entries is fixed: the test reads 0 as tables, 1 as columns, 3 as
        // primary keys, 8 as iitables and 9 as iicolumns. A new call belongs at the end, or those
        // indexes must change with it.
        std::vector<int> out;
        out.push_back(Rows(s, W() ? SQLTablesW(s, nullptr, 0, w(sn), SQL_NTS, w(tn), SQL_NTS, nullptr, 0)
                                  : SQLTables(s, nullptr, 0, a(sn), SQL_NTS, a(tn), SQL_NTS, nullptr, 0), diag));
        out.push_back(Rows(s, W() ? SQLColumnsW(s, nullptr, 0, w(sn), SQL_NTS, w(tn), SQL_NTS, nullptr, 0)
                                  : SQLColumns(s, nullptr, 0, a(sn), SQL_NTS, a(tn), SQL_NTS, nullptr, 0), diag));
        // SQL_INDEX_ALL asks for indexes that are not unique too, so the plain index on v is
        // counted along with the primary key's.
        out.push_back(Rows(s, W() ? SQLStatisticsW(s, nullptr, 0, w(sn), SQL_NTS, w(tn), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK)
                                  : SQLStatistics(s, nullptr, 0, a(sn), SQL_NTS, a(tn), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK),
                           diag));
        out.push_back(Rows(s, W() ? SQLPrimaryKeysW(s, nullptr, 0, w(sn), SQL_NTS, w(tn), SQL_NTS)
                                  : SQLPrimaryKeys(s, nullptr, 0, a(sn), SQL_NTS, a(tn), SQL_NTS), diag));
        out.push_back(Rows(s, W() ? SQLSpecialColumnsW(s, SQL_BEST_ROWID, nullptr, 0, w(sn), SQL_NTS, w(tn), SQL_NTS,
                                                       SQL_SCOPE_SESSION, SQL_NULLABLE)
                                  : SQLSpecialColumns(s, SQL_BEST_ROWID, nullptr, 0, a(sn), SQL_NTS, a(tn), SQL_NTS,
                                                      SQL_SCOPE_SESSION, SQL_NULLABLE), diag));
        // The table is given as the primary key side and the other side is left null, which asks
        // for the foreign keys of other tables that refer to it.
        out.push_back(Rows(s, W() ? SQLForeignKeysW(s, nullptr, 0, w(sn), SQL_NTS, w(tn), SQL_NTS, nullptr, 0, nullptr,
                                                    0, nullptr, 0)
                                  : SQLForeignKeys(s, nullptr, 0, a(sn), SQL_NTS, a(tn), SQL_NTS, nullptr, 0, nullptr,
                                                   0, nullptr, 0), diag));
        out.push_back(Rows(s, W() ? SQLTablePrivilegesW(s, nullptr, 0, w(sn), SQL_NTS, w(tn), SQL_NTS)
                                  : SQLTablePrivileges(s, nullptr, 0, a(sn), SQL_NTS, a(tn), SQL_NTS), diag));
        out.push_back(Rows(s, W() ? SQLGetTypeInfoW(s, SQL_ALL_TYPES) : SQLGetTypeInfo(s, SQL_ALL_TYPES), diag));
        // The application's own statements: a catalog by its name, an Ingres
        // function, the table by the name the path finds.
        out.push_back(Rows(s, Exec(s, "SELECT table_name FROM iitables WHERE table_name = '" + table + "'"), diag));
        out.push_back(Rows(s, Exec(s, "SELECT column_name FROM iicolumns WHERE table_name = '" + table + "'"), diag));
        // Gives a row only if uppercase and dbmsinfo are found and + joins strings; otherwise Rows
        // returns -1 and the lists differ.
        out.push_back(Rows(s, Exec(s, "SELECT uppercase(dbmsinfo('username')) + 'x'"), diag));
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        return out;
    }
};

TEST_P(E2eCatalog, CatalogFunctionsReachTheCatalogsWhateverThePathTheApplicationSets)
{
    // The process id and the driver's letter keep parallel runs, and the two drivers' runs of this
    // test, from meeting in one schema.
    const std::string schema = "e2e_path_" + std::to_string(getpid()) + (W() ? "w" : "a");
    const std::string table = "e2e_path_t";
    Must("CREATE SCHEMA " + schema);
    Must("CREATE TABLE " + schema + "." + table + " (id INTEGER NOT NULL PRIMARY KEY, v VARCHAR(10))");
    Must("CREATE INDEX " + schema + "_i ON " + schema + "." + table + " (v)");
    // Tables named as catalogs, where a path that leads with the schema finds them first.
    Must("CREATE TABLE " + schema + ".iitables (x INTEGER)");
    Must("CREATE TABLE " + schema + ".iicolumns (x INTEGER)");
    const std::string initSql = vnxtest::BinaryDir() + "/e2e_catalog_init_" + std::to_string(getpid()) + ".sql";

    // Unqualified, the table is found only where the path leads.
    std::string diag;
    // The reference is taken on the fixture's connection, where this test has set no path. An
    // empty diag then shows that no entry is -1.
    const std::vector<int> want = Answers(conn_.dbc, schema, table, &diag);
    ASSERT_TRUE(diag.empty()) << diag;
    // Fixes the counts known from the DDL, so that later sessions cannot agree on a wrong answer:
    // one table, two columns (id and v), one key column, and the same table and columns again
    // through iitables and iicolumns.
    ASSERT_EQ(want[0], 1);
    ASSERT_EQ(want[1], 2);
    ASSERT_EQ(want[3], 1);
    ASSERT_EQ(want[8], 1);
    ASSERT_EQ(want[9], 2);

    struct Case {
        std::string set;
        bool initial;  // run by the data source's initial SQL rather than the application
    };
    // The cases cover the spellings of one setting. The second names pg_catalog after the schema,
    // which takes it out of the first place PostgreSQL gives it when a path leaves it out.
    const Case cases[] = {
        {"SET search_path TO " + schema, false},
        {"SET search_path = " + schema + ", pg_catalog", false},
        {"SET SESSION search_path TO '" + schema + "', public", false},
        {"SET SCHEMA '" + schema + "'", false},
        {"SET search_path TO " + schema, true},
    };
    const std::string driver = W() ? vnxtest::kUnicodeDriverName : vnxtest::kAnsiDriverName;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set + (c.initial ? " (initial SQL)" : ""));
        // A new connection for each case, so that no path carries over from the one before.
        e2e::Connection other(W());
        if (c.initial) {
            {
                // The inner block closes the stream, and so writes the line to disk, before the
                // driver opens the file during the connect. Opening it again for a later run
                // replaces the old content.
                std::ofstream f(initSql);
                f << c.set << ";\n";
            }
            ASSERT_EQ(other.Allocate(), SQL_SUCCESS);
            // The braces around the password let it hold a semicolon, which would otherwise end
            // the value in a connection string.
            std::string in = "DRIVER={" + driver + "};IngServer=" + vnxtest::OdbcConfig::testDatabase() +
                             ";INITSQL=" + initSql + ";PWD={" + vnxtest::ServerPassword() + "}";
            // The user is added only when PGUSER is set and not empty.
            if (const char *user = std::getenv("PGUSER"); user && *user)
                in += ";UID=" + std::string(user);
            SQLRETURN rc;
            if (W()) {
                std::u16string wide = e2e::Utf16(in);
                // No window handle is given and prompting is off, so an incomplete connection
                // string gives an error and not a dialog that would hold up the run.
                rc = SQLDriverConnectW(other.dbc, nullptr, reinterpret_cast<SQLWCHAR *>(wide.data()), SQL_NTS,
                                       nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
            } else {
                rc = SQLDriverConnect(other.dbc, nullptr, reinterpret_cast<SQLCHAR *>(in.data()), SQL_NTS, nullptr,
                                      0, nullptr, SQL_DRIVER_NOPROMPT);
            }
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diag(SQL_HANDLE_DBC, other.dbc);
            // This branch connects without Open, so the flag has to be set by hand.
            other.connected = true;
        } else {
            ASSERT_TRUE(SQL_SUCCEEDED(other.Open())) << Diag(SQL_HANDLE_DBC, other.dbc);
            SQLHSTMT s = nullptr;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &s), SQL_SUCCESS);
            EXPECT_TRUE(SQL_SUCCEEDED(Exec(s, c.set))) << StmtDiag(s);
            // The path belongs to the session and not to the statement, so it still holds after
            // this handle is freed.
            SQLFreeHandle(SQL_HANDLE_STMT, s);
        }
        std::string got;
        // The whole list is compared, so a call that fails (-1) or finds a different number of
        // rows shows up even where no count was fixed above.
        EXPECT_EQ(Answers(other.dbc, schema, table, &got), want) << got;
        // The path the application set is the one its statements take.
        SQLHSTMT s = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &s), SQL_SUCCESS);
        // The table was never filled, so 0 means that the unqualified name was found; a name the
        // path does not reach would give -1.
        EXPECT_EQ(Rows(s, Exec(s, "SELECT id FROM " + table), &got), 0) << got;
        // Here -1 is the wanted result: column x exists only in the schema's own iitables, so the
        // query must fail when the name leads to the catalog.
        EXPECT_EQ(Rows(s, Exec(s, "SELECT x FROM iitables"), &got), -1) << "the catalog, not the table";
        SQLFreeHandle(SQL_HANDLE_STMT, s);
    }
    std::remove(initSql.c_str());
    // The schema still holds the tables made above, and without CASCADE the server would refuse to
    // drop it.
    Must("DROP SCHEMA " + schema + " CASCADE");
}

// Text that a statement over the catalogs computes comes whole however long
// (its description holds it), while the catalog functions' own answers keep
// their short character types.
TEST_P(E2eCatalog, TextComputedOverTheCatalogsComesWhole)
{
    const std::string table = NewTable("id INTEGER");
    struct Case {
        std::string sql;
        std::string want;
    };
    // Each result is 2500 characters or more and includes the table's name, so it has to be
    // computed from the catalog row. The lpad case counts the name within its 2500, hence the
    // subtraction in the expected text.
    const Case cases[] = {
        {"SELECT table_name || repeat('x', 3000) FROM iitables WHERE table_name = '" + table + "'",
         table + std::string(3000, 'x')},
        {"SELECT repeat('ab', 1500) || table_name FROM iitables WHERE table_name = '" + table + "'", [&] {
             std::string t;
             for (int i = 0; i < 1500; ++i)
                 t += "ab";
             return t + table;
         }()},
        {"SELECT lpad(table_name, 2500, '-') FROM iitables WHERE table_name = '" + table + "'",
         std::string(2500 - table.size(), '-') + table},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, c.sql))) << StmtDiag();
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(W() ? SQLDescribeColW(stmt_, 1, nullptr, 0, nullptr, &type, &size, &digits, &nullable)
                      : SQLDescribeCol(stmt_, 1, nullptr, 0, nullptr, &type, &size, &digits, &nullable),
                  SQL_SUCCESS)
            << StmtDiag();
        // An application that sizes its buffer from the description must have room for the whole
        // text, so the described size may be larger than the value but not smaller.
        EXPECT_GE(size, c.want.size());
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        const Cell got = GetText(stmt_, 1);
        EXPECT_EQ(got.text, c.want);
        // A cut value would come with SQL_SUCCESS_WITH_INFO, so plain success is checked besides
        // the text itself.
        EXPECT_EQ(got.rc, SQL_SUCCESS) << StmtDiag();
        SQLFreeStmt(stmt_, SQL_CLOSE);
    }

    const e2e::TextValue name = Text(table);
    auto *tn = const_cast<char *>(name.bytes.data());
    // The second half looks at the catalog functions' own result sets. No schema is given, so the
    // table is looked up by its name alone.
    for (const bool columns : {false, true}) {
        SCOPED_TRACE(columns ? "SQLColumns" : "SQLTables");
        const SQLRETURN rc =
            columns ? (W() ? SQLColumnsW(stmt_, nullptr, 0, nullptr, 0, reinterpret_cast<SQLWCHAR *>(tn), SQL_NTS,
                                         nullptr, 0)
                           : SQLColumns(stmt_, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR *>(tn), SQL_NTS,
                                        nullptr, 0))
                    : (W() ? SQLTablesW(stmt_, nullptr, 0, nullptr, 0, reinterpret_cast<SQLWCHAR *>(tn), SQL_NTS,
                                        nullptr, 0)
                           : SQLTables(stmt_, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR *>(tn), SQL_NTS,
                                       nullptr, 0));
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
        SQLSMALLINT count = 0;
        ASSERT_EQ(SQLNumResultCols(stmt_, &count), SQL_SUCCESS);
        // Result columns are numbered from 1. Only their descriptions are read, so no row is
        // fetched before the cursor is closed.
        for (SQLUSMALLINT n = 1; n <= count; ++n) {
            SQLSMALLINT type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            ASSERT_EQ(W() ? SQLDescribeColW(stmt_, n, nullptr, 0, nullptr, &type, &size, &digits, &nullable)
                          : SQLDescribeCol(stmt_, n, nullptr, 0, nullptr, &type, &size, &digits, &nullable),
                      SQL_SUCCESS);
            // Both the narrow and the wide long type are ruled out, so the check holds whichever
            // of the two a driver reports for its text.
            EXPECT_NE(type, SQL_LONGVARCHAR) << "column " << n;
            EXPECT_NE(type, SQL_WLONGVARCHAR) << "column " << n;
        }
        SQLFreeStmt(stmt_, SQL_CLOSE);
    }
}

// Bool supplies false and true, so each test of the suite runs once for each driver, with
// DriverName giving the run its name.
INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eCatalog, ::testing::Bool(), e2e::DriverName);

}  // namespace
