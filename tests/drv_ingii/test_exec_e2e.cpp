// Statements end to end through unixODBC with both drivers (W functions on
// the Unicode driver, narrow ones on the ANSI driver): prepare, execute and
// fetch, row counts, long values of 1 MB both ways, procedure calls with
// output parameters and a return value (and calls that fail, which change
// nothing), parameter arrays with more results, and long national text.
#include "harness/dm_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Runs SQL through the driver manager against a live server, once with the Unicode and once with
// the ANSI driver, and compares what an application gets back with what the server stored. Each
// test opens its own session, and its helpers share that session's one statement handle. A cursor
// must therefore be closed and markers must be reset before the handle is used for something else;
// Run does both, Scalar only closes the cursor. Tables and functions are registered in a cleanup
// list, which is worked off before the session closes.
class ExecE2E : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { Open(); }
    void TearDown() override
    {
        // Failures are allowed, so a broken test does not report its leftovers as further errors.
        // A table may go before the function that inserts into it, since PostgreSQL does not track
        // tables named in a plpgsql body.
        for (const std::string &sql : cleanup)
            Run(sql, true);
        Close();
    }

    bool unicode() const { return GetParam(); }

    void Open() { ASSERT_TRUE(SQL_SUCCEEDED(session.Open())) << Diag(SQL_HANDLE_DBC, dbc); }
    void Close() { session.Close(true); }

    std::string Diag(SQLSMALLINT type, SQLHANDLE h) { return session.Diag(type, h); }

    SQLRETURN ExecDirect(const std::string &sql) { return session.Exec(sql); }
    SQLRETURN Prepare(const std::string &sql) { return session.Prepare(sql); }
    // Runs a statement to its end; failures fail the test unless allowed.
    void Run(const std::string &sql, bool mayFail = false)
    {
        SQLFreeStmt(stmt, SQL_CLOSE);  // a test may leave its cursor open
        const SQLRETURN rc = ExecDirect(sql);
        // SQL_NO_DATA counts as success because ODBC 3 returns it for an UPDATE or DELETE that
        // touches no row.
        if (!mayFail)
            EXPECT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << sql << ": " << Diag(SQL_HANDLE_STMT, stmt);
        SQLFreeStmt(stmt, SQL_CLOSE);
        // Drops the parameter bindings, whose buffers are often locals of a test. Columns bound
        // with SQLBindCol stay bound.
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }
    std::string Name(const std::string &prefix) const
    {
        // For example xe_sel_w_4711 for the Unicode driver in process 4711. The letter separates
        // the two drivers within one run, the process id separates runs at the same time.
        return prefix + (unicode() ? "_w_" : "_a_") + std::to_string(getpid());
    }
    std::string Table(const std::string &prefix, const std::string &columns)
    {
        const std::string t = Name(prefix);
        // A process id can come round again, so a table left by an aborted run may already have
        // this name.
        Run("DROP TABLE IF EXISTS " + t, true);
        Run("CREATE TABLE " + t + " (" + columns + ")");
        // Registered even when the CREATE failed, because Run does not end the test; IF EXISTS
        // covers that case.
        cleanup.push_back("DROP TABLE IF EXISTS " + t);
        return t;
    }
    // The first column of a one-row query, as text.
    std::string Scalar(const std::string &sql)
    {
        // Stays "(none)" when the statement fails, there is no row or the value cannot be read; a
        // null value gives "(null)". Text beyond 255 bytes is cut without notice, since
        // SQL_SUCCEEDED also accepts the truncation warning.
        std::string out = "(none)";
        if (SQL_SUCCEEDED(ExecDirect(sql)) && SQL_SUCCEEDED(SQLFetch(stmt))) {
            char buffer[256] = {};
            SQLLEN ind = 0;
            if (SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &ind)))
                out = ind == SQL_NULL_DATA ? "(null)" : buffer;
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        return out;
    }
    // The whole of a long column of the current row in pieces of 64 KiB.
    std::string LongData(SQLUSMALLINT column, SQLSMALLINT cType)
    {
        std::string out;
        std::vector<char> piece(65536);
        // Every character piece ends in a terminator inside the buffer, one byte for SQL_C_CHAR
        // and two for SQL_C_WCHAR; binary data has none. A full piece thus carries 65535, 65534 or
        // 65536 bytes of data.
        const size_t terminator = cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? 2 : 0;
        for (;;) {
            SQLLEN ind = 0;
            const SQLRETURN rc = SQLGetData(stmt, column, cType, piece.data(),
                                            static_cast<SQLLEN>(piece.size()), &ind);
            if (rc == SQL_NO_DATA)
                break;
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Diag(SQL_HANDLE_STMT, stmt);
            // A null value ends the loop with an empty string, the same result as for an empty
            // value.
            if (!SQL_SUCCEEDED(rc) || ind == SQL_NULL_DATA)
                break;
            // The indicator gives what was left before this call, not the size of the piece, so it
            // is capped at the room in the buffer. With 1048576 characters, sixteen calls yield
            // 65535 each, and the seventeenth reports the last 16. SQL_NO_TOTAL is negative and
            // has to be tested before the cast to size_t.
            const size_t got = (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > piece.size() - terminator)
                                   ? piece.size() - terminator
                                   : static_cast<size_t>(ind);
            out.append(piece.data(), got);
            // A cut piece comes back as SQL_SUCCESS_WITH_INFO, so plain SQL_SUCCESS marks the last
            // one.
            if (rc == SQL_SUCCESS)
                break;
        }
        return out;
    }

    vnxtest::DmSession session{GetParam()};
    // References into session, which must therefore be declared first. They go on showing the
    // current handles when a test closes the session and opens it again.
    SQLHDBC &dbc = session.dbc;
    SQLHSTMT &stmt = session.stmt;
    std::vector<std::string> cleanup;
};

TEST_P(ExecE2E, APreparedSelectIsExecutedAndFetchedAgain)
{
    const std::string t = Table("xe_sel", "a integer, b varchar(20)");
    Run("INSERT INTO " + t + " SELECT g, 'row ' || g FROM generate_series(1, 5) g");
    ASSERT_EQ(Prepare("SELECT a, b FROM " + t + " WHERE a > ? ORDER BY a"), SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, stmt);
    SQLSMALLINT columns = 0;
    // Asked before the first execute, so the count has to come from the prepared statement.
    EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 2);
    // The buffers are bound by address and low is read at each SQLExecute, so assigning to it is
    // enough to change the parameter.
    SQLINTEGER low = 2, a = 0;
    SQLLEN lowInd = 0, aInd = 0, bInd = 0;
    char b[32] = {};
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &low, 0, &lowInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &a, 0, &aInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, b, sizeof b, &bInd), SQL_SUCCESS);
    // A bound of 2 must give 3, 4, 5 and a bound of 4 only 5. Rows left over from the first run
    // would show up in the second.
    for (const SQLINTEGER from : {2, 4}) {
        low = from;
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
        std::vector<int> seen;
        SQLRETURN rc;
        while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
            seen.push_back(a);
            EXPECT_EQ(std::string(b), "row " + std::to_string(a));
        }
        // The loop also stops at an error or a warning; only SQL_NO_DATA is a proper end of the
        // rows.
        EXPECT_EQ(rc, SQL_NO_DATA) << Diag(SQL_HANDLE_STMT, stmt);
        std::vector<int> expected;
        for (int i = from + 1; i <= 5; ++i)
            expected.push_back(i);
        EXPECT_EQ(seen, expected);
        // The cursor must be closed before the next execute. SQL_CLOSE leaves the prepared
        // statement and both kinds of bindings in place.
        EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    }
}

TEST_P(ExecE2E, InsertUpdateAndDeleteReportTheirRowCounts)
{
    const std::string t = Table("xe_dml", "a integer, b varchar(20)");
    ASSERT_EQ(Prepare("INSERT INTO " + t + " VALUES (?, ?)"), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    SQLINTEGER a = 0;
    char b[21] = {};
    // SQL_NTS makes the driver find the length from the terminator at each execute, so b can be
    // rewritten without touching the indicator.
    SQLLEN aInd = 0, bInd = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, &aInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, b, sizeof b, &bInd),
              SQL_SUCCESS);
    // The loop counter is itself the bound buffer of the first marker, so each round inserts its
    // own number: (1, v1), (2, v2), (3, v3).
    for (a = 1; a <= 3; ++a) {
        std::snprintf(b, sizeof b, "v%d", static_cast<int>(a));
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
        SQLLEN n = -1;
        EXPECT_EQ(SQLRowCount(stmt, &n), SQL_SUCCESS);
        EXPECT_EQ(n, 1);
    }
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    ASSERT_EQ(ExecDirect("UPDATE " + t + " SET b = 'w' WHERE a >= 2"), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    SQLLEN n = -1;
    EXPECT_EQ(SQLRowCount(stmt, &n), SQL_SUCCESS);
    // Rows 2 and 3 match a >= 2. The DELETE then finds the same two by their new text and leaves
    // row 1.
    EXPECT_EQ(n, 2);
    ASSERT_EQ(ExecDirect("DELETE FROM " + t + " WHERE b = 'w'"), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(SQLRowCount(stmt, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(Scalar("SELECT b FROM " + t), "v1");
    // Text outside ASCII in the statement itself, run at execute and
    // prepared on the server: UTF-8 in the Unicode driver, Windows-1252 in
    // the ANSI driver.
    const std::string senor = unicode() ? "se\xC3\xB1or" : "se\xF1or";
    Run("INSERT INTO " + t + " VALUES (9, '" + senor + "')");
    // Five characters whichever encoding was sent. UTF-8 taken for a single-byte code page would
    // be stored as six, and the comparison in the WHERE clause checks the literal a second time.
    EXPECT_EQ(Scalar("SELECT length(b) FROM " + t + " WHERE b = '" + senor + "'"), "5");
}

TEST_P(ExecE2E, LongValuesOfOneMegabyteTravelBothWays)
{
    const std::string t = Table("xe_long", "id integer, lv ii_compat.long_varchar, lb ii_compat.long_byte");
    std::string text(1 << 20, ' ');
    std::string bytes(1 << 20, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        // A piece of 65535 characters is no multiple of 26, so a lost or repeated one would shift
        // the alphabet by 15 letters.
        text[i] = static_cast<char>('a' + i % 26);
        // Since 7 is odd, each run of 256 positions takes every byte value once, zero included.
        // Code that treats the value as text or stops at a zero byte would damage it.
        bytes[i] = static_cast<char>((i * 7) & 0xFF);
    }
    ASSERT_EQ(Prepare("INSERT INTO " + t + " VALUES (1, ?, ?)"), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    // Explicit lengths, because neither value may be measured by its terminator: the binary one
    // has a zero as its very first byte.
    SQLLEN textInd = static_cast<SQLLEN>(text.size()), bytesInd = static_cast<SQLLEN>(bytes.size());
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, text.size(), 0,
                               text.data(), textInd, &textInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, bytes.size(), 0,
                               bytes.data(), bytesInd, &bytesInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    EXPECT_EQ(Scalar("SELECT length(lv) FROM " + t), "1048576");

    ASSERT_EQ(ExecDirect("SELECT lv, lb FROM " + t), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    // The columns are read in ascending order, the only order ODBC promises for SQLGetData with
    // every driver.
    const std::string textBack = LongData(1, SQL_C_CHAR);
    EXPECT_EQ(textBack.size(), text.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of a megabyte
    // each.
    EXPECT_TRUE(textBack == text);
    const std::string bytesBack = LongData(2, SQL_C_BINARY);
    EXPECT_EQ(bytesBack.size(), bytes.size());
    EXPECT_TRUE(bytesBack == bytes);
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
}

TEST_P(ExecE2E, AProcedureCallReturnsItsOutputParametersAndReturnValue)
{
    const std::string p = Name("xe_proc");
    Run("DROP FUNCTION IF EXISTS " + p, true);
    // The function has no separate return value; its output parameter iiret supplies the one for
    // the leading marker. With a = 3 and b = 4, b becomes 3 + 4 = 7 and iiret 3 * 100 = 300.
    Run("CREATE FUNCTION " + p + "(a integer, INOUT b integer, OUT iiret integer) LANGUAGE plpgsql AS "
        "$$ BEGIN b := a + b; iiret := a * 100; END $$");
    cleanup.push_back("DROP FUNCTION IF EXISTS " + p);

    ASSERT_EQ(Prepare("{? = call " + p + "(?, ?)}"), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    SQLINTEGER ret = -1, a = 3, b = 4;
    SQLLEN retInd = 0, aInd = 0, bInd = 0;
    // Marker 1 is the return value although iiret comes last in the function, so a and b move to
    // markers 2 and 3.
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &ret, 0, &retInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, &aInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &b, 0, &bInd),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << Diag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(ret, 300);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(a, 3);

    // Again with other values on the same prepared call.
    a = 5;
    // b has to be set again because the first call wrote 7 into it. The new inputs give 5 + 6 = 11
    // and 5 * 100 = 500.
    b = 6;
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << Diag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(ret, 500);
    EXPECT_EQ(b, 11);
}

TEST_P(ExecE2E, AProcedureCallWithOutputParametersIsCommittedInAutocommit)
{
    const std::string t = Table("xe_pc", "a integer");
    const std::string p = Name("xe_pins");
    Run("DROP FUNCTION IF EXISTS " + p, true);
    // The insert gives the call an effect that can be checked apart from the value it returns.
    Run("CREATE FUNCTION " + p + "(a integer, OUT n integer) LANGUAGE plpgsql AS $$ BEGIN INSERT INTO " + t +
        " VALUES (a); n := a * 10; END $$");
    cleanup.push_back("DROP FUNCTION IF EXISTS " + p);

    ASSERT_EQ(Prepare("{call " + p + "(?, ?)}"), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    SQLINTEGER a = 5, n = 0;
    SQLLEN aInd = 0, nInd = 0;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, &aInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, &nInd),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << Diag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(n, 50);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    // The change survives the end of the connection.
    Close();
    // Another session sees only committed rows, so a count of 1 proves the commit. The cleanup
    // list belongs to the fixture and is worked off on the new session.
    Open();
    EXPECT_EQ(Scalar("SELECT count(*) FROM " + t), "1");
}

// A call either completes or changes nothing: in autocommit mode a call
// that fails after the procedure ran (an output value its buffer cannot
// take, a return value the call cannot deliver) leaves no change behind,
// not even once the next statement has been committed; in a parameter array
// the calls before the failing one stay.
TEST_P(ExecE2E, AProcedureCallThatFailsChangesNothing)
{
    const std::string t = Table("xe_pf", "a integer");
    const std::string out = Name("xe_pfout");
    const std::string ret = Name("xe_pfret");
    for (const std::string &f : {out, ret})
        Run("DROP FUNCTION IF EXISTS " + f, true);
    // An input of 30 makes n = 300, which does not fit a signed byte with its limit of 127; an
    // input of 5 makes 50, which does. The insert has already happened when the value turns out
    // too large.
    Run("CREATE FUNCTION " + out + "(a integer, OUT n integer) LANGUAGE plpgsql AS $$ BEGIN INSERT INTO " + t +
        " VALUES (a); n := a * 10; END $$");
    // An input of 7 returns 7000000000000, fine as a bigint on the server but far beyond the
    // 2147483647 of a 4-byte integer.
    Run("CREATE FUNCTION " + ret + "(a integer) RETURNS bigint LANGUAGE plpgsql AS $$ BEGIN INSERT INTO " + t +
        " VALUES (a); RETURN a * 1000000000000; END $$");
    cleanup.push_back("DROP FUNCTION IF EXISTS " + out);
    cleanup.push_back("DROP FUNCTION IF EXISTS " + ret);
    // The expected count is text because Scalar returns text. In the array case the first call,
    // with 5, succeeds and keeps its row, while the second, with 30, fails, hence "1".
    const struct {
        const char *name;
        std::string sql;
        SQLSMALLINT outType;  // the C type of the output marker
        std::vector<SQLINTEGER> inputs;
        const char *state;
        const char *kept;  // rows left: count(*)
    } cases[] = {
        {"output beyond its buffer", "{call " + out + "(?, ?)}", SQL_C_STINYINT, {30}, "22003", "0"},
        {"return value beyond 4 bytes", "{? = call " + ret + "(?)}", SQL_C_SLONG, {7}, "22003", "0"},
        {"the second call of an array", "{call " + out + "(?, ?)}", SQL_C_STINYINT, {5, 30}, "22003", "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Tells "{? = call" from "{call" by the character after the brace.
        const bool returns = c.sql[1] == '?';
        ASSERT_EQ(Prepare(c.sql), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
        const SQLULEN rows = c.inputs.size();
        // Room for two parameter sets, the longest input list in the table.
        SQLINTEGER in[2] = {}, result[2] = {};
        SQLLEN inInd[2] = {}, resultInd[2] = {};
        for (SQLULEN r = 0; r < rows; ++r)
            in[r] = c.inputs[r];
        // The attribute takes the number itself in place of a pointer, hence the cast.
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0),
                  SQL_SUCCESS);
        // A return value takes marker 1 and pushes the input to 2; otherwise the input comes first
        // and the output second.
        const SQLUSMALLINT inMarker = returns ? 2 : 1;
        const SQLUSMALLINT outMarker = returns ? 1 : 2;
        ASSERT_EQ(
            SQLBindParameter(stmt, inMarker, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, in, 0, inInd),
            SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt, outMarker, SQL_PARAM_OUTPUT, c.outType, SQL_INTEGER, 0, 0, result,
                                   sizeof result[0], resultInd),
                  SQL_SUCCESS);
        SQLRETURN rc = SQLExecute(stmt);
        // With an array the first set may succeed and the error appear only when SQLMoreResults
        // moves on to the next. A call that never fails ends in SQL_NO_DATA, which the check below
        // rejects.
        while (rc == SQL_SUCCESS)
            rc = SQLMoreResults(stmt);
        EXPECT_EQ(rc, SQL_ERROR);
        // SQLSTATE 22003 means a numeric value out of range.
        EXPECT_EQ(session.State(), c.state) << Diag(SQL_HANDLE_STMT, stmt);
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        // The size is an attribute of the statement and outlasts a reset of the parameters, so the
        // helpers would otherwise run with the array size of this case.
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0),
                  SQL_SUCCESS);
        // The next statement commits what the connection holds.
        Run("UPDATE " + t + " SET a = a");
        // Had the failed call's insert merely been left pending, the UPDATE would have committed
        // it and the count would be one higher.
        EXPECT_EQ(Scalar("SELECT count(*) FROM " + t), c.kept);
        // Empties the table so that the next case counts its own rows only.
        Run("DELETE FROM " + t);
    }
}

// Directions come from the parameters' modes: an input buffer keeps what
// the application put there, output and input-output buffers receive the
// procedure's values; SQLProcedureColumns reports the same modes.
TEST_P(ExecE2E, ProcedureParametersFollowTheirModes)
{
    const std::string p = Name("xe_modes");
    Run("DROP FUNCTION IF EXISTS " + p, true);
    // The function overwrites its input a on purpose. From b = 10 it makes b = 11 and c = 99 + 11
    // = 110, so the result in c proves the assignment took place while the caller's a must stay 1.
    Run("CREATE FUNCTION " + p + "(a integer, INOUT b integer, OUT c integer) LANGUAGE plpgsql AS "
        "$$ BEGIN a := 99; b := b + 1; c := a + b; END $$");
    cleanup.push_back("DROP FUNCTION IF EXISTS " + p);

    ASSERT_EQ(Prepare("{call " + p + "(?, ?, ?)}"), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    SQLINTEGER a = 1, b = 10, c = -1;
    SQLLEN aInd = 0, bInd = 0, cInd = 0;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, &aInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &b, 0, &bInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &c, 0, &cInd),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << Diag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(a, 1) << "an input buffer is not written";
    EXPECT_EQ(b, 11);
    EXPECT_EQ(c, 110);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);

    // The catalog's view of the same parameters.
    std::u16string wideName = vnxtest::Utf16(p);
    // Each driver is called through its own flavour of the function. The name is the third name
    // argument; null for catalog and schema leaves those unrestricted.
    SQLRETURN rc = unicode() ? SQLProcedureColumnsW(stmt, nullptr, 0, nullptr, 0,
                                                    reinterpret_cast<SQLWCHAR *>(wideName.data()), SQL_NTS,
                                                    nullptr, 0)
                             : SQLProcedureColumns(stmt, nullptr, 0, nullptr, 0,
                                                   reinterpret_cast<SQLCHAR *>(const_cast<char *>(p.c_str())),
                                                   SQL_NTS, nullptr, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diag(SQL_HANDLE_STMT, stmt);
    std::vector<std::pair<std::string, int>> columns;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        char name[64] = {};
        SQLSMALLINT type = -1;
        SQLLEN ind = 0;
        // Columns 4 and 5 of this result are the parameter's name and its kind, as fixed by ODBC.
        SQLGetData(stmt, 4, SQL_C_CHAR, name, sizeof name, &ind);
        SQLGetData(stmt, 5, SQL_C_SSHORT, &type, 0, &ind);
        columns.emplace_back(name, type);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    // The kinds share their values with the SQL_PARAM_ constants, so these can be compared
    // directly. The vector also checks the order and that no extra row for a return value appears.
    const std::vector<std::pair<std::string, int>> expected{
        {"a", SQL_PARAM_INPUT}, {"b", SQL_PARAM_INPUT_OUTPUT}, {"c", SQL_PARAM_OUTPUT}};
    EXPECT_EQ(columns, expected);
}

// A function that returns a plain value gives it to the return-value marker.
TEST_P(ExecE2E, AFunctionReturningAValueGivesItToTheMarker)
{
    const std::string t = Table("xe_fv", "a integer");
    const std::string p = Name("xe_fval");
    Run("DROP FUNCTION IF EXISTS " + p, true);
    // The insert records how often the function runs.
    Run("CREATE FUNCTION " + p + "(a integer) RETURNS integer LANGUAGE plpgsql AS $$ BEGIN INSERT INTO " + t +
        " VALUES (a); RETURN a * 2; END $$");
    cleanup.push_back("DROP FUNCTION IF EXISTS " + p);
    ASSERT_EQ(Prepare("{? = call " + p + "(?)}"), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    SQLINTEGER ret = -1, a = 21;
    SQLLEN retInd = 0, aInd = 0;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &ret, 0, &retInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, &aInd), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(ret, 42);
    EXPECT_EQ(a, 21);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    // One row means one run; fetching the return value by calling the function again would leave
    // two.
    EXPECT_EQ(Scalar("SELECT count(*) FROM " + t), "1");
}

// A procedure that returns rows hands them to the application.
TEST_P(ExecE2E, AProcedureReturningRowsHandsThemOver)
{
    const std::string p = Name("xe_rows");
    Run("DROP FUNCTION IF EXISTS " + p, true);
    // The output columns k and sq are a result set and not parameters, so the call has a marker
    // for n alone.
    Run("CREATE FUNCTION " + p + "(n integer) RETURNS TABLE (k integer, sq integer) LANGUAGE sql AS "
        "'SELECT g, g * g FROM generate_series(1, n) g'");
    cleanup.push_back("DROP FUNCTION IF EXISTS " + p);
    ASSERT_EQ(Prepare("{call " + p + "(?)}"), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    SQLINTEGER n = 3;
    SQLLEN nInd = 0;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, &nInd), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << Diag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(n, 3);
    std::vector<int> squares;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        SQLINTEGER sq = 0;
        SQLLEN ind = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 2, SQL_C_SLONG, &sq, 0, &ind))) << Diag(SQL_HANDLE_STMT, stmt);
        squares.push_back(sq);
    }
    // The squares for n = 3, read from the second column; k is skipped.
    EXPECT_EQ(squares, (std::vector<int>{1, 4, 9}));
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
}

TEST_P(ExecE2E, ParameterArraysGiveOneResultPerRowThroughMoreResults)
{
    const std::string t = Table("xe_more", "a integer");
    // The value 2 is there twice and 3 once, so the two parameter sets give results of different
    // size and cannot be confused.
    Run("INSERT INTO " + t + " VALUES (1), (2), (2), (3)");
    ASSERT_EQ(Prepare("SELECT a FROM " + t + " WHERE a = ?"), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    SQLINTEGER values[2] = {2, 3};
    SQLLEN inds[2] = {0, 0};
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, values, 0, inds),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << Diag(SQL_HANDLE_STMT, stmt);
    // Fetches to the end of the current result only; moving to the next one is left to
    // SQLMoreResults.
    const auto count = [this] {
        int rows = 0;
        while (SQL_SUCCEEDED(SQLFetch(stmt)))
            ++rows;
        return rows;
    };
    EXPECT_EQ(count(), 2);
    ASSERT_EQ(SQLMoreResults(stmt), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(count(), 1);
    // Two parameter sets give two results, so the second move finds nothing.
    EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
}

TEST_P(ExecE2E, LongNationalTextArrivesWhole)
{
    const std::string t = Table("xe_lnv", "n ii_compat.long_nvarchar");
    // The escapes keep the statement in plain ASCII, so both drivers send the same text. Three
    // characters repeated 5000 times make 15000.
    Run("INSERT INTO " + t + " VALUES (repeat(U&'\\20AC' || 'e' || U&'\\00E9', 5000))");
    ASSERT_EQ(ExecDirect("SELECT n FROM " + t), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    if (unicode()) {
        const std::string w = LongData(1, SQL_C_WCHAR);
        // Two bytes for each UTF-16 unit, 30000 in all. The check is fatal because the lines after
        // it index up to the last character.
        ASSERT_EQ(w.size(), 15000u * 2);
        const char16_t *u = reinterpret_cast<const char16_t *>(w.data());
        EXPECT_EQ(u[0], u'\u20AC');
        EXPECT_EQ(u[14999], u'\u00E9');
    } else {
        // The ANSI driver's code page, Windows-1252: one byte a character.
        const std::string s = LongData(1, SQL_C_CHAR);
        ASSERT_EQ(s.size(), 15000u);
        // The literal is split because e is a hex digit and would otherwise be read as part of the
        // escape before it.
        EXPECT_EQ(s.substr(0, 3), "\x80" "e" "\xE9");
        // 15000 - 3 = 14997 is where the last group of three starts, so the end of the value is
        // checked as well as its beginning.
        EXPECT_EQ(s.substr(14997), "\x80" "e" "\xE9");
    }
}

// The flag selects the driver for DmSession and the name suffix for the tables; the lambda turns
// it into a readable test name.
INSTANTIATE_TEST_SUITE_P(BothDrivers, ExecE2E, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Unicode" : "Ansi"; });

}  // namespace
