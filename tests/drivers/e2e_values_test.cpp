// Values both ways as ODBC's conversion tables give them, through both
// drivers: output parameters, time zones, bytes and text, numbers read from
// text, dates beyond the server's years, intervals and their precisions.
// Each test walks a table of cases; the type checker (typecheck/) draws the
// same cells from seeds.
#include "drivers/e2e_fixture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using e2e::E2eTest;

class E2eValues : public E2eTest {
protected:
    // `n` writable bytes that end where an unreadable page starts: a read
    // past them stops the test program.
    struct Guarded {
        unsigned char *page = nullptr;
        size_t size = 0;
        unsigned char *At(size_t n) const { return page + size / 2 - n; }
        Guarded()
        {
            size = 2 * static_cast<size_t>(sysconf(_SC_PAGESIZE));
            void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            page = static_cast<unsigned char *>(p);
            mprotect(page + size / 2, size / 2, PROT_NONE);
        }
        ~Guarded() { munmap(page, size); }
    };

    // The first row's first column as the server's text (through the
    // driver's wide or narrow text).
    std::string Scalar(const std::string &sql)
    {
        SQLHSTMT s = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc, &s);
        std::string out = "<error>";
        if (SQL_SUCCEEDED(Exec(s, sql)) && SQL_SUCCEEDED(SQLFetch(s))) {
            const Cell c = GetText(s, 1);
            out = c.indicator == SQL_NULL_DATA ? "<null>" : c.text;
        } else {
            out += StmtDiag(s);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        return out;
    }
};

// An output parameter is the application's to receive: neither its buffer
// nor its length is read, whatever the length holds (SQL_NTS over a buffer
// with no terminator, a length beyond the buffer, an old value), and the
// value the procedure gives arrives whole.
TEST_P(E2eValues, OutputParametersAreNeverRead)
{
    const std::string f = NewTable("a integer") + "_f";
    Must("CREATE FUNCTION " + f + "_t(a integer, OUT z text) LANGUAGE plpgsql AS $$ BEGIN z := 'out' || a; END $$");
    Must("CREATE FUNCTION " + f + "_n(a integer, OUT n numeric) LANGUAGE plpgsql AS $$ BEGIN n := 12345.678901; END $$");
    Must("CREATE FUNCTION " + f + "_s(a integer, OUT ts timestamp) LANGUAGE plpgsql AS $$ BEGIN ts := "
         "'2024-02-29 12:34:56.789'; END $$");
    const Guarded guard;
    constexpr SQLLEN kRoom = 16;
    unsigned char *buffer = guard.At(kRoom);
    SQLINTEGER a = 5;
    for (const SQLLEN before : {SQLLEN{SQL_NTS}, SQLLEN{17}, SQLLEN{100000}, SQLLEN{0}, SQLLEN{SQL_DATA_AT_EXEC}}) {
        SCOPED_TRACE("length before the call " + std::to_string(before));
        std::memset(buffer, 'q', kRoom);
        SQLLEN ind = before;
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, buffer, kRoom, &ind),
                  SQL_SUCCESS);
        EXPECT_EQ(Exec(stmt_, "{call " + f + "_t(?, ?)}"), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(ind, 4);
        EXPECT_STREQ(reinterpret_cast<const char *>(buffer), "out5");
        Reset(stmt_);
    }

    // A number and a timestamp into buffers that hold leftovers.
    char number[64];
    std::memset(number, '7', sizeof number);
    SQLLEN numberInd = 0;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_DECIMAL, 20, 6, number, sizeof number,
                               &numberInd),
              SQL_SUCCESS);
    EXPECT_EQ(Exec(stmt_, "{call " + f + "_n(?, ?)}"), SQL_SUCCESS) << StmtDiag();
    EXPECT_STREQ(number, "12345.678901");
    Reset(stmt_);
    SQL_TIMESTAMP_STRUCT stamp;
    std::memset(&stamp, 0x7F, sizeof stamp);
    SQLLEN stampInd = 0;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_OUTPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &stamp, 0,
                               &stampInd),
              SQL_SUCCESS);
    EXPECT_EQ(Exec(stmt_, "{call " + f + "_s(?, ?)}"), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(stamp.year, 2024);
    EXPECT_EQ(stamp.second, 56);
    EXPECT_EQ(stamp.fraction, 789000000u);
    Reset(stmt_);
    for (const char *suffix : {"_t", "_n", "_s"})
        Must("DROP FUNCTION " + f + suffix + "(integer)");
}

// SQL_DEFAULT_PARAM never sends the buffer's value: a procedure's input
// parameter that has a default takes it (the ones after it keep theirs,
// sets of an array each their own), one without a default is 07S01, and so
// is a marker that is no procedure's parameter.
TEST_P(E2eValues, DefaultParametersTakeTheProceduresDefaults)
{
    const std::string t = NewTable("k integer, d integer default 42");
    const std::string f = t + "_f";
    Must("CREATE FUNCTION " + f + "(a integer, b integer DEFAULT 100, c integer DEFAULT 1000) RETURNS integer "
         "LANGUAGE sql AS 'SELECT a + b + c'");
    constexpr SQLLEN D = SQL_DEFAULT_PARAM;
    struct Case {
        SQLLEN a, b, c;  // the lengths of the parameters, SQL_DEFAULT_PARAM or 0
        SQLINTEGER want;  // the call's result; 0: 07S01
    };
    const Case cases[] = {
        {0, 0, 0, 1 + 2 + 3}, {0, D, 0, 1 + 100 + 3}, {0, 0, D, 1 + 2 + 1000},
        {0, D, D, 1 + 100 + 1000}, {D, 0, 0, 0}, {0, D, 0, 1 + 100 + 3},
    };
    ASSERT_EQ(Prepare(stmt_, "{? = call " + f + "(?, ?, ?)}"), SQL_SUCCESS) << StmtDiag();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b) + " " + std::to_string(c.c));
        SQLINTEGER v[3] = {1, 2, 3}, result = -7;
        SQLLEN lengths[3] = {c.a, c.b, c.c}, resultInd = 0;
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &result, 0, &resultInd),
                  SQL_SUCCESS);
        for (SQLUSMALLINT i = 0; i < 3; ++i)
            ASSERT_EQ(SQLBindParameter(stmt_, i + 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v[i], 0,
                                       &lengths[i]),
                      SQL_SUCCESS);
        const SQLRETURN rc = SQLExecute(stmt_);
        if (c.want == 0) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "07S01") << StmtDiag();
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(result, c.want);
        }
        SQLFreeStmt(stmt_, SQL_CLOSE);
    }
    Reset(stmt_);

    // An array: each set leaves out what it gives as SQL_DEFAULT_PARAM.
    constexpr SQLULEN kSets = 3;
    SQLINTEGER a[kSets] = {1, 1, 1}, b[kSets] = {2, 2, 2}, out[kSets] = {};
    SQLLEN bLength[kSets] = {0, D, 0}, outInd[kSets] = {};
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(kSets), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, out, 0, outInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, a, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, b, 0, bLength), SQL_SUCCESS);
    EXPECT_EQ(Exec(stmt_, "{? = call " + f + "(?, ?)}"), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(std::vector<SQLINTEGER>(out, out + kSets), (std::vector<SQLINTEGER>{1003, 1101, 1003}));
    Reset(stmt_);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);

    // A marker of an INSERT has no default to take.
    SQLINTEGER k = 1, d = 7;
    SQLLEN dLength = D;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &d, 0, &dLength), SQL_SUCCESS);
    EXPECT_EQ(Exec(stmt_, "INSERT INTO " + t + " (k, d) VALUES (?, ?)"), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "07S01") << StmtDiag();
    Reset(stmt_);
    EXPECT_EQ(Count(conn_.dbc, t), 0);
    Must("DROP FUNCTION " + f + "(integer, integer, integer)");
}

// Bytes have no terminator: SQL_NTS for a byte parameter, bound or given
// to SQLPutData, is an invalid length (HY090), never a search past the
// buffer for a zero byte.

// Bytes have no terminator: SQL_NTS for a byte parameter is an invalid
// length (HY090), never a search past the buffer for a zero byte.  A wide
// value's length that ends within a UTF-16 unit is one too, whether bound
// or put at execution.
// The statements' literals are written for standard conforming strings: a
// statement that would turn them off is refused, in any of its forms, and
// the literals keep their values after it; turning them on is no change.
TEST_P(E2eValues, StandardConformingStringsStayOn)
{
    struct Case {
        const char *statement;
        const char *state;  // or nullptr
    };
    const Case cases[] = {
        {"SET standard_conforming_strings = off", "0A000"},
        {"set Standard_Conforming_Strings to 'off'", "0A000"},
        {"SET LOCAL standard_conforming_strings = false", "0A000"},
        {"SET SESSION standard_conforming_strings TO 0", "0A000"},
        {"SELECT set_config('standard_conforming_strings', 'off', false)", "0A000"},
        {"SET standard_conforming_strings = on", nullptr},
        {"SET standard_conforming_strings TO DEFAULT", nullptr},
        {"RESET standard_conforming_strings", nullptr},
        {"SELECT current_setting('standard_conforming_strings')", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        for (const bool prepared : {false, true}) {
            const SQLRETURN rc = prepared ? Prepare(stmt_, c.statement) : Exec(stmt_, c.statement);
            const SQLRETURN ran = prepared && SQL_SUCCEEDED(rc) ? SQLExecute(stmt_) : rc;
            if (c.state) {
                EXPECT_EQ(ran, SQL_ERROR);
                EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), c.state);
            } else {
                EXPECT_TRUE(SQL_SUCCEEDED(ran)) << StmtDiag();
            }
            Reset(stmt_);
            EXPECT_EQ(Scalar("SELECT current_setting('standard_conforming_strings')"), "on");
            EXPECT_EQ(Scalar("SELECT 'a\\b'"), "a\\b");
            EXPECT_EQ(Scalar("SELECT X'4142'"), "4142");
        }
    }
}

// An interval literal's leading sign before days and a time is the whole
// interval's, as for a parameter's text, in every form of the literal; a
// literal in PostgreSQL's form with units keeps its reading.
TEST_P(E2eValues, IntervalLiteralsSignTheWholeInterval)
{
    struct Case {
        const char *expression;
        const char *text;  // as the driver's text
    };
    const Case cases[] = {
        {"INTERVAL '-1 02:03:04.5' DAY TO SECOND", "-1 02:03:04.500000"},
        {"CAST('-1 02:03:04.5' AS INTERVAL DAY TO SECOND)", "-1 02:03:04.500000"},
        {"cast( '-1 02:03' as interval day to second)", "-1 02:03:00"},
        {"'-1 02:03:04'::interval day to second", "-1 02:03:04"},
        {"INTERVAL '1 02:03:04' DAY TO SECOND", "1 02:03:04"},
        {"INTERVAL '-1-2' YEAR TO MONTH", "-1-02"},
        {"INTERVAL '-1 day 02:03:04' DAY TO SECOND", "-0 21:56:56"},
        {"INTERVAL '-1 days -02:03:04' DAY TO SECOND", "-1 02:03:04"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Scalar(std::string("SELECT ") + c.expression), c.text) << c.expression;
    // The same texts in literals that are no interval's stay as they are.
    EXPECT_EQ(Scalar("SELECT '-1 02:03:04.5'"), "-1 02:03:04.5");
    EXPECT_EQ(Scalar("SELECT CAST('-1 02:03:04' AS varchar(20))"), "-1 02:03:04");
}

// A plain literal that only its column or operand makes an interval reads
// the same: its leading sign is the whole interval's, in an INSERT, an
// UPDATE and a comparison, in autocommit and in a transaction, while the
// same text for a character column stays as it is; a failing statement
// leaves the session's interval style as it was.
TEST_P(E2eValues, UntypedIntervalLiteralsSignTheWholeInterval)
{
    const std::string t = NewTable("k integer primary key, ds interval day to second(6), ym interval year to month, "
                                   "c varchar(20)");
    const auto read = [&](int k) {
        const std::string where = " FROM " + t + " WHERE k = " + std::to_string(k);
        return Scalar("SELECT ds" + where) + " " + Scalar("SELECT ym" + where) + " " + Scalar("SELECT c" + where);
    };
    for (const bool autocommit : {true, false}) {
        SCOPED_TRACE(autocommit ? "autocommit" : "in a transaction");
        ASSERT_TRUE(SQL_SUCCEEDED(conn_.SetAutocommit(autocommit)));
        const std::string k = autocommit ? "1" : "2";
        Must("INSERT INTO " + t + " VALUES (" + k + ", '-1 02:03:04.5', '-1-2', '-1 02:03:04')");
        EXPECT_EQ(read(std::stoi(k)), "-1 02:03:04.500000 -1-02 -1 02:03:04");
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t + " WHERE ds = '-1 02:03:04.5' AND k = " + k), "1");
        // The server's text of an interval in the same statement is in the
        // session's style.
        EXPECT_EQ(Scalar("SELECT CAST(ds AS varchar(40)) FROM " + t + " WHERE ds = '-1 02:03:04.5' AND k = " + k),
                  "-1 days -02:03:04.5");
        Must("UPDATE " + t + " SET ds = '-3 04:05', ym = '1-2' WHERE k = " + k);
        EXPECT_EQ(read(std::stoi(k)), "-3 04:05:00 1-02 -1 02:03:04");
        // A failing statement (the key is there already).
        EXPECT_EQ(Exec(stmt_, "INSERT INTO " + t + " VALUES (" + k + ", '-1 02:03:04.5', '1-2', 'x')"), SQL_ERROR);
        SQLFreeStmt(stmt_, SQL_CLOSE);
        if (!autocommit)
            ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT)));
        EXPECT_EQ(Scalar("SELECT current_setting('IntervalStyle')"), "postgres");
        EXPECT_EQ(Scalar("SELECT CAST(CAST('-1 days -02:00:00' AS INTERVAL) AS varchar(30))"), "-1 days -02:00:00");
    }
    // An array of parameter sets in a transaction, its statement's literal
    // the same for each.
    ASSERT_TRUE(SQL_SUCCEEDED(conn_.SetAutocommit(false)));
    SQLINTEGER keys[3] = {10, 11, 12};
    ASSERT_EQ(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?, '-2 01:00:00', '-1-2', 'y')"), SQL_SUCCESS)
        << StmtDiag();
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
    SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys, 0, nullptr);
    EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << StmtDiag();
    Reset(stmt_);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT)));
    ASSERT_TRUE(SQL_SUCCEEDED(conn_.SetAutocommit(true)));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t + " WHERE ds = CAST('-2 -01:00:00' AS INTERVAL) AND k >= 10"), "3");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), "5");
    EXPECT_EQ(Scalar("SELECT current_setting('IntervalStyle')"), "postgres");
}

TEST_P(E2eValues, BytesWithSqlNtsAreAnInvalidLength)
{
    const std::string t = NewTable("k integer, v varbyte(20), w nvarchar(20)");
    const Guarded guard;
    unsigned char *bytes = guard.At(8);
    std::memset(bytes, 'A', 8);
    SQLLEN length = SQL_NTS;
    ASSERT_EQ(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?)"), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 20, 0, bytes, 8, &length),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY090") << StmtDiag();
    length = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLExecute(stmt_), SQL_NEED_DATA) << StmtDiag();
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA) << StmtDiag();
    EXPECT_EQ(SQLPutData(stmt_, bytes, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY090") << StmtDiag();
    SQLCancel(stmt_);
    Reset(stmt_);
    EXPECT_EQ(Count(conn_.dbc, t), 0);

    SQLWCHAR wide[8] = {'a', 'b', 'c', 'd', 0};
    struct Case {
        SQLSMALLINT cType;  // of the second parameter; the third is wide
        SQLLEN length;
        SQLLEN wideLength;
        const char *state;
    };
    const Case cases[] = {
        {SQL_C_BINARY, SQL_NTS, SQL_NTS, "HY090"},
        {SQL_C_BINARY, 8, 1, "HY090"},
        {SQL_C_BINARY, 8, 5, "HY090"},
        {SQL_C_BINARY, 8, 6, ""},
        {SQL_C_BINARY, 8, SQL_DATA_AT_EXEC, "HY090"},
    };
    SQLINTEGER k = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " and " + std::to_string(c.wideLength));
        ++k;
        SQLLEN length = c.length, wideLength = c.wideLength;
        ASSERT_EQ(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?, ?, ?)"), SQL_SUCCESS) << StmtDiag();
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c.cType, SQL_VARBINARY, 20, 0, bytes, 8, &length),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, wide, sizeof wide,
                                   &wideLength),
                  SQL_SUCCESS);
        SQLRETURN rc = SQLExecute(stmt_);
        if (c.wideLength == SQL_DATA_AT_EXEC) {
            SQLPOINTER token = nullptr;
            ASSERT_EQ(rc, SQL_NEED_DATA) << StmtDiag();
            ASSERT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA) << StmtDiag();
            rc = SQLPutData(stmt_, wide, 3);
        }
        EXPECT_EQ(rc, *c.state ? SQL_ERROR : SQL_SUCCESS) << StmtDiag();
        if (*c.state) {
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), c.state) << StmtDiag();
        }
        SQLCancel(stmt_);
        Reset(stmt_);
    }
    EXPECT_EQ(Count(conn_.dbc, t), 1);
}

// A TIMESTAMP WITH TIME ZONE reads back as it was written, whatever zone
// the session starts in (the server's default, libpq's PGTZ: the session
// is in UTC) or the application sets (the zone of the values both ways): a
// structure, a text without a zone, a date and a literal all name the same
// instant both ways.
TEST_P(E2eValues, TimestampsWithTimeZoneRoundTripInEveryZone)
{
    struct Zone {
        const char *pgtz;  // the environment's, nullptr for none
        const char *set;   // what the application sets, nullptr for nothing
    };
    static constexpr Zone kZones[] = {
        {nullptr, nullptr}, {"Asia/Kolkata", nullptr}, {"Asia/Tokyo", nullptr},
        {nullptr, "Europe/Berlin"}, {nullptr, "America/Los_Angeles"},
    };
    for (const Zone &z : kZones) {
        SCOPED_TRACE(std::string("PGTZ ") + (z.pgtz ? z.pgtz : "-") + ", SET TIME ZONE " + (z.set ? z.set : "-"));
        Close();
        if (z.pgtz)
            setenv("PGTZ", z.pgtz, 1);
        Open();
        unsetenv("PGTZ");
        if (z.set)
            Must(std::string("SET TIME ZONE '") + z.set + "'");
        const std::string t = NewTable("k integer, a timestamp with time zone");
        const SQL_TIMESTAMP_STRUCT stamp = e2e::Stamp(2024, 6, 1, 12, 0, 0, 0);
        const SQL_DATE_STRUCT date = e2e::Date(2024, 6, 1);
        const std::string text = "2024-06-01 12:00:00";
        SQLLEN textLength = static_cast<SQLLEN>(text.size());
        SQLINTEGER k = 0;
        struct Write {
            SQLSMALLINT cType, sqlType;
            const void *value;
            SQLLEN *length;
        };
        const Write writes[] = {
            {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, &stamp, nullptr},
            {SQL_C_CHAR, SQL_VARCHAR, text.c_str(), &textLength},
            {SQL_C_TYPE_DATE, SQL_TYPE_DATE, &date, nullptr},
        };
        for (const Write &w : writes) {
            ++k;
            ASSERT_EQ(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?, ?)"), SQL_SUCCESS) << StmtDiag();
            SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr);
            SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, w.cType, w.sqlType, 26, 0, const_cast<void *>(w.value), 0,
                             w.length);
            EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << StmtDiag();
            Reset(stmt_);
        }
        // A literal, read back the same way: the session's zone, the one
        // it starts with or the one the application sets, is the literal's
        // and the values'.
        Must("INSERT INTO " + t + " VALUES (4, '2024-06-01 12:00:00')");
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, a FROM " + t + " ORDER BY k"))) << StmtDiag();
        while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
            SQLINTEGER row = 0;
            SQLLEN ind = 0;
            SQLGetData(stmt_, 1, SQL_C_SLONG, &row, 0, &ind);
            SQL_TIMESTAMP_STRUCT got{};
            EXPECT_EQ(SQLGetData(stmt_, 2, SQL_C_TYPE_TIMESTAMP, &got, sizeof got, &ind), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(got.year * 10000 + got.month * 100 + got.day, 20240601) << "row " << row;
            EXPECT_EQ(got.hour, row == 3 ? 0 : 12) << "row " << row;
        }
        Reset(stmt_);
    }
}

// A zone's offset of old, its local mean time, has seconds: a TIMESTAMP WITH
// TIME ZONE read in it shows them, and its fields are those of that time.
TEST_P(E2eValues, TimestampsWithTimeZoneInAZonesLocalMeanTime)
{
    Must("SET TIME ZONE 'Asia/Tokyo'");
    const std::string value = "CAST('0002-01-01 00:00:00+00' AS TIMESTAMP WITH TIME ZONE)";
    EXPECT_EQ(Scalar("SELECT " + value), "0002-01-01 09:18:59.000000+09:18:59");
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT " + value))) << StmtDiag();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_))) << StmtDiag();
    SQL_TIMESTAMP_STRUCT got{};
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_TYPE_TIMESTAMP, &got, sizeof got, &ind), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(std::vector<int>({got.year, got.month, got.day, got.hour, got.minute, got.second}),
              std::vector<int>({2, 1, 1, 9, 18, 59}));
    Reset(stmt_);
}

// Parameters as ODBC's C-to-SQL tables convert them: bytes for a character
// column are its characters; text for a byte string is hexadecimal or
// refused; a structure that holds no date is refused, one with fields the
// SQL type has no room for (a time of day for a date, digits of a fraction
// beyond a time's decimal digits, 2 here) overflows (22008); a real bound as an integer
// loses its fraction, a bit is 0 or 1; NaN is no decimal;
// MONEY takes plain digits within its range; an interval of the other kind
// is no interval of the SQL type.  `stored` is the column read back as text
// ("" where the write must fail with `state`).
TEST_P(E2eValues, ParametersConvertAsTheTablesSay)
{
    const auto bytes = [](const void *p, size_t n) {
        return std::vector<unsigned char>(static_cast<const unsigned char *>(p), static_cast<const unsigned char *>(p) + n);
    };
    const auto text = [&](const char *s) { return bytes(s, std::strlen(s)); };
    const auto interval = [&](SQLINTERVAL kind, SQLUINTEGER a, SQLUINTEGER b) {
        SQL_INTERVAL_STRUCT v{};
        v.interval_type = kind;
        if (kind == SQL_IS_YEAR || kind == SQL_IS_MONTH || kind == SQL_IS_YEAR_TO_MONTH) {
            v.intval.year_month.year = a;
            v.intval.year_month.month = b;
        } else {
            v.intval.day_second.day = a;
            v.intval.day_second.hour = b;
        }
        return bytes(&v, sizeof v);
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = 0.1 + 0.2 - 0.3, small = 1e-5, large = 1e13;
    const SQL_DATE_STRUCT before = e2e::Date(-1, 6, 1), beforeToo = e2e::Date(-43, 3, 15), after = e2e::Date(10000, 1, 1);
    SQL_TIMESTAMP_STRUCT wholeSecond = e2e::Stamp(2024, 6, 1, 10, 0, 0, 0);
    wholeSecond.fraction = 1000000000;
    const SQL_TIME_STRUCT midnight = e2e::Time(24, 0, 0);
    const SQL_TIMESTAMP_STRUCT noon = e2e::Stamp(2024, 6, 1, 12, 0, 0, 0),
                               midnightStamp = e2e::Stamp(2024, 6, 1, 0, 0, 0, 0),
                               noonAndAHalf = e2e::Stamp(2024, 6, 1, 12, 0, 0, 500000000),
                               noonAndAnEighth = e2e::Stamp(2024, 6, 1, 12, 0, 0, 125000000),
                               yearsEnd = e2e::Stamp(2024, 12, 31, 23, 59, 59, 999000000);
    const SQL_DATE_STRUCT day = e2e::Date(2024, 6, 1);
    const SQL_TIME_STRUCT clock = e2e::Time(12, 34, 56);
    const double oneAndAHalf = 1.5, minusTwoAndAHalf = -2.5, half = 0.5, two = 2, one = 1;
    const signed char minusOne = -1;
    struct Case {
        const char *column;
        SQLSMALLINT cType, sqlType;
        std::vector<unsigned char> value;
        const char *stored;  // "" where the write fails
        const char *state;
        SQLULEN columnSize = 20;
    };
    const Case cases[] = {
        {"varchar(10)", SQL_C_BINARY, SQL_VARCHAR, text("ABC"), "ABC", ""},
        {"varchar(10)", SQL_C_BINARY, SQL_VARBINARY, text("ABC"), "ABC", ""},
        {"long varchar", SQL_C_BINARY, SQL_LONGVARBINARY, text("ABC"), "ABC", ""},
        {"char(5)", SQL_C_BINARY, SQL_CHAR, text("ABC"), "ABC  ", ""},
        {"varbyte(10)", SQL_C_CHAR, SQL_VARBINARY, text("0a0B"), "0A0B", ""},
        {"varbyte(10)", SQL_C_CHAR, SQL_VARBINARY, text("zz"), "", "22018"},
        // An odd last digit makes no byte: it is dropped.
        {"byte(2)", SQL_C_CHAR, SQL_BINARY, text("abc"), "AB00", ""},
        {"varbyte(10)", SQL_C_CHAR, SQL_VARBINARY, text("414"), "41", ""},
        {"long byte", SQL_C_CHAR, SQL_LONGVARBINARY, text("0a0b0"), "0A0B", ""},
        {"long byte", SQL_C_CHAR, SQL_LONGVARBINARY, text("A"), "", ""},
        {"varbyte(10)", SQL_C_CHAR, SQL_VARBINARY, text("41z"), "", "22018"},
        {"long byte", SQL_C_CHAR, SQL_LONGVARBINARY, text("hello world"), "", "22018"},
        {"varbyte(10)", SQL_C_CHAR, SQL_VARBINARY, text("0x0a0b"), "", "22018"},
        {"long byte", SQL_C_CHAR, SQL_LONGVARBINARY, text(""), "", ""},
        {"varchar(10)", SQL_C_CHAR, SQL_VARCHAR, bytes("ab\0cd", 5), "", "22018"},
        {"varchar(10)", SQL_C_CHAR, SQL_VARCHAR, bytes("ab\0\0\0", 5), "ab", ""},
        {"ansidate", SQL_C_TYPE_DATE, SQL_TYPE_DATE, bytes(&before, sizeof before), "", "22007"},
        {"varchar(20)", SQL_C_TYPE_DATE, SQL_VARCHAR, bytes(&beforeToo, sizeof beforeToo), "", "22008"},
        {"ansidate", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, bytes(&noon, sizeof noon), "", "22008"},
        {"ansidate", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, bytes(&midnightStamp, sizeof midnightStamp), "2024-06-01", ""},
        {"time(2)", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME, bytes(&noonAndAnEighth, sizeof noonAndAnEighth), "", "22008"},
        {"time(2)", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME, bytes(&noonAndAHalf, sizeof noonAndAHalf), "12:00:00.50", ""},
        {"time(0)", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME, bytes(&noon, sizeof noon), "12:00:00", ""},
        // Digits of a fraction beyond the parameter's own (2 here) are an
        // overflow, never rounded into the next second, day or year.
        {"timestamp(0)", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, bytes(&yearsEnd, sizeof yearsEnd), "", "22008"},
        {"timestamp(2)", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, bytes(&noonAndAnEighth, sizeof noonAndAnEighth), "",
         "22008"},
        {"timestamp(2)", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, bytes(&noonAndAHalf, sizeof noonAndAHalf),
         "2024-06-01 12:00:00.50", ""},
        {"timestamp(0)", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, text("2024-12-31 23:59:59.999"), "", "22008"},
        {"time(0)", SQL_C_CHAR, SQL_TYPE_TIME, text("23:59:59.999"), "", "22008"},
        // A timestamp's text for a time: its time of day, the fraction kept
        // within the parameter's digits, beyond them an overflow.
        {"time(2)", SQL_C_CHAR, SQL_TYPE_TIME, text("{ts '2024-06-01 12:00:00.5'}"), "12:00:00.50", ""},
        {"time(2)", SQL_C_CHAR, SQL_TYPE_TIME, text("{ts '2024-06-01 12:00:00.125'}"), "", "22008"},
        {"time(2)", SQL_C_CHAR, SQL_TYPE_TIME, text("{ts '2024-06-01 12:00:00'}"), "12:00:00.00", ""},
        {"time(2)", SQL_C_CHAR, SQL_TYPE_TIME, text("2024-06-01 12:00:00.125"), "", "22008"},
        {"time(2)", SQL_C_CHAR, SQL_TYPE_TIME, text("12:00:00.125"), "", "22008"},
        {"time(2)", SQL_C_CHAR, SQL_TYPE_TIME, text("12:00:00.25"), "12:00:00.25", ""},
        {"ansidate", SQL_C_CHAR, SQL_TYPE_DATE, text("2024-12-31 23:59:59"), "", "22008"},
        {"ansidate", SQL_C_CHAR, SQL_TYPE_DATE, text("today"), "", "22018"},
        {"timestamp(2)", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, text("{ts '2024-12-31 23:59:59.25'}"), "2024-12-31 23:59:59.25",
         ""},
        // A date, time or timestamp as text longer than the column size
        // the application gave is a truncation (22001), never cut.
        {"varchar(40)", SQL_C_TYPE_DATE, SQL_VARCHAR, bytes(&day, sizeof day), "2024-06-01", "", 10},
        {"varchar(40)", SQL_C_TYPE_DATE, SQL_VARCHAR, bytes(&day, sizeof day), "", "22001", 9},
        {"varchar(40)", SQL_C_TYPE_DATE, SQL_CHAR, bytes(&day, sizeof day), "", "22001", 4},
        {"nvarchar(40)", SQL_C_TYPE_DATE, SQL_WVARCHAR, bytes(&day, sizeof day), "", "22001", 9},
        {"varchar(40)", SQL_C_TYPE_TIME, SQL_VARCHAR, bytes(&clock, sizeof clock), "12:34:56", "", 8},
        {"varchar(40)", SQL_C_TYPE_TIME, SQL_VARCHAR, bytes(&clock, sizeof clock), "", "22001", 7},
        {"varchar(40)", SQL_C_TYPE_TIME, SQL_LONGVARCHAR, bytes(&clock, sizeof clock), "", "22001", 5},
        {"nvarchar(40)", SQL_C_TYPE_TIME, SQL_WCHAR, bytes(&clock, sizeof clock), "", "22001", 7},
        {"varchar(40)", SQL_C_TYPE_TIMESTAMP, SQL_VARCHAR, bytes(&noon, sizeof noon), "2024-06-01 12:00:00", "", 19},
        {"varchar(40)", SQL_C_TYPE_TIMESTAMP, SQL_VARCHAR, bytes(&noon, sizeof noon), "", "22001", 18},
        {"varchar(40)", SQL_C_TYPE_TIMESTAMP, SQL_VARCHAR, bytes(&noonAndAHalf, sizeof noonAndAHalf),
         "2024-06-01 12:00:00.5", "", 21},
        {"varchar(40)", SQL_C_TYPE_TIMESTAMP, SQL_VARCHAR, bytes(&noonAndAHalf, sizeof noonAndAHalf), "", "22001", 20},
        {"varchar(40)", SQL_C_TYPE_TIMESTAMP, SQL_VARCHAR, bytes(&noonAndAnEighth, sizeof noonAndAnEighth), "",
         "22001", 22},
        {"nvarchar(40)", SQL_C_TYPE_TIMESTAMP, SQL_WLONGVARCHAR, bytes(&noon, sizeof noon), "", "22001", 10},
        {"integer", SQL_C_DOUBLE, SQL_INTEGER, bytes(&oneAndAHalf, sizeof oneAndAHalf), "1", ""},
        {"integer", SQL_C_DOUBLE, SQL_INTEGER, bytes(&minusTwoAndAHalf, sizeof minusTwoAndAHalf), "-2", ""},
        {"integer", SQL_C_DOUBLE, SQL_BIT, bytes(&half, sizeof half), "", "22001"},
        {"integer", SQL_C_DOUBLE, SQL_BIT, bytes(&two, sizeof two), "", "22003"},
        {"integer", SQL_C_STINYINT, SQL_BIT, bytes(&minusOne, sizeof minusOne), "", "22003"},
        {"integer", SQL_C_DOUBLE, SQL_BIT, bytes(&one, sizeof one), "1", ""},
        // Text for a bit is a number that is 0 or 1, as a number for it is.
        {"boolean", SQL_C_CHAR, SQL_BIT, text("2"), "", "22003"},
        {"boolean", SQL_C_CHAR, SQL_BIT, text("-1"), "", "22003"},
        {"boolean", SQL_C_CHAR, SQL_BIT, text("1e3"), "", "22003"},
        {"boolean", SQL_C_CHAR, SQL_BIT, text("0.5"), "", "22001"},
        {"boolean", SQL_C_CHAR, SQL_BIT, text("1.5"), "", "22001"},
        {"boolean", SQL_C_CHAR, SQL_BIT, text("true"), "", "22018"},
        {"integer", SQL_C_CHAR, SQL_BIT, text(" 1.0 "), "1", ""},
        {"integer", SQL_C_CHAR, SQL_BIT, text("-0"), "0", ""},
        {"ansidate", SQL_C_TYPE_DATE, SQL_TYPE_DATE, bytes(&after, sizeof after), "", "22007"},
        {"timestamp", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, bytes(&wholeSecond, sizeof wholeSecond), "", "22007"},
        {"time", SQL_C_TYPE_TIME, SQL_TYPE_TIME, bytes(&midnight, sizeof midnight), "", "22007"},
        {"decimal(10,2)", SQL_C_DOUBLE, SQL_DECIMAL, bytes(&nan, sizeof nan), "", "22003"},
        {"decimal(10,2)", SQL_C_DOUBLE, SQL_DOUBLE, bytes(&nan, sizeof nan), "", "22003"},
        {"decimal(10,2)", SQL_C_CHAR, SQL_DECIMAL, text("NaN"), "", "22018"},
        {"money", SQL_C_CHAR, SQL_DECIMAL, text("1000000000000.00"), "", "22003"},
        {"money", SQL_C_CHAR, SQL_DECIMAL, text("-999999999999.99"), "-999999999999.99", ""},
        {"money", SQL_C_DOUBLE, SQL_DOUBLE, bytes(&small, sizeof small), "0.00", ""},
        {"money", SQL_C_DOUBLE, SQL_DECIMAL, bytes(&tiny, sizeof tiny), "0.00", ""},
        {"money", SQL_C_DOUBLE, SQL_DOUBLE, bytes(&large, sizeof large), "", "22003"},
        {"interval year to month", SQL_C_INTERVAL_DAY, SQL_INTERVAL_YEAR_TO_MONTH, interval(SQL_IS_DAY, 5, 0), "",
         "07006"},
        {"interval day to second", SQL_C_INTERVAL_YEAR, SQL_INTERVAL_DAY_TO_SECOND, interval(SQL_IS_YEAR, 2, 0), "",
         "07006"},
        {"interval year to month", SQL_C_INTERVAL_YEAR_TO_MONTH, SQL_INTERVAL_YEAR_TO_MONTH,
         interval(SQL_IS_YEAR_TO_MONTH, 1, 13), "", "22015"},
        {"interval day to second", SQL_C_INTERVAL_DAY_TO_HOUR, SQL_INTERVAL_DAY_TO_SECOND,
         interval(SQL_IS_DAY_TO_HOUR, 2, 25), "", "22015"},
        {"interval year to month", SQL_C_INTERVAL_YEAR_TO_MONTH, SQL_INTERVAL_YEAR_TO_MONTH,
         interval(SQL_IS_YEAR_TO_MONTH, 1, 11), "1-11", ""},
    };
    // Each value bound, and given at execution in one piece.
    for (const bool atExec : {false, true})
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " from C type " + std::to_string(c.cType) + " as SQL type " +
                     std::to_string(c.sqlType) + (*c.stored ? std::string(", expected ") + c.stored : "") +
                     (atExec ? ", at execution" : ""));
        const std::string t = NewTable("v " + std::string(c.column));
        std::vector<unsigned char> value = c.value;
        const SQLLEN size = static_cast<SQLLEN>(value.size());
        SQLLEN length = atExec ? SQL_LEN_DATA_AT_EXEC(size) : size;
        value.push_back(0);  // an empty value has a buffer too
        ASSERT_EQ(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?)"), SQL_SUCCESS) << StmtDiag();
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, c.columnSize, 2, value.data(),
                                   size, &length),
                  SQL_SUCCESS)
            << StmtDiag();
        SQLRETURN rc = SQLExecute(stmt_);
        if (atExec && rc == SQL_NEED_DATA) {
            SQLPOINTER token = nullptr;
            rc = SQLParamData(stmt_, &token);
            if (rc == SQL_NEED_DATA && SQL_SUCCEEDED(rc = SQLPutData(stmt_, value.data(), size)))
                rc = SQLParamData(stmt_, &token);
        }
        if (*c.state) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), c.state) << StmtDiag();
            SQLCancel(stmt_);
            Reset(stmt_);
            EXPECT_EQ(Count(conn_.dbc, t), 0);
            continue;
        }
        EXPECT_EQ(rc, SQL_SUCCESS) << StmtDiag();
        SQLCancel(stmt_);
        Reset(stmt_);
        std::string got = Scalar("SELECT v FROM " + t);
        EXPECT_EQ(got, c.stored);
    }
}

// Text read into typed C targets as ODBC's SQL-to-C character table says: a
// numeric literal (exponents honoured) or 22018, with 01S07 for a cut
// fraction; a date, time or interval literal into the structures.  And
// approximate numbers into SQL_C_NUMERIC: a cut fraction warns.
TEST_P(E2eValues, TextAndRealsReadIntoTypedTargets)
{
    struct Case {
        const char *value;  // an expression
        SQLSMALLINT cType;
        const char *state;  // "" for SQL_SUCCESS
        double number;      // the value delivered, where it is a number
    };
    const Case cases[] = {
        {"'1,5'", SQL_C_DOUBLE, "22018", 0},
        {"'12,,3'", SQL_C_FLOAT, "22018", 0},
        {"',5'", SQL_C_DOUBLE, "22018", 0},
        {"'1,234.5'", SQL_C_DOUBLE, "22018", 0},
        {"'1,5'", SQL_C_NUMERIC, "22018", 0},
        {"''", SQL_C_DOUBLE, "22018", 0},
        {"''", SQL_C_NUMERIC, "22018", 0},
        {"''", SQL_C_BIT, "22018", 0},
        {"'abc'", SQL_C_BIT, "22018", 0},
        {"'$5'", SQL_C_DOUBLE, "22018", 0},
        {"'1.5e-3'", SQL_C_DOUBLE, "", 0.0015},
        {"'1.5e-3'", SQL_C_NUMERIC, "01S07", 0},
        {"'1.5e-3'", SQL_C_SLONG, "01S07", 0},
        {"'2.5E+2'", SQL_C_NUMERIC, "", 250},
        {"'2.5E+2'", SQL_C_SLONG, "", 250},
        {"'1e3'", SQL_C_SBIGINT, "", 1000},
        {"' +7 '", SQL_C_SLONG, "", 7},
        {"cast(1.5 as float8)", SQL_C_NUMERIC, "01S07", 1},
        {"cast(-2.5 as float4)", SQL_C_NUMERIC, "01S07", -2},
        {"cast(0.29 as float8)", SQL_C_NUMERIC, "01S07", 0},
        {"cast(250 as float8)", SQL_C_NUMERIC, "", 250},
        {"'2024-02-29'", SQL_C_TYPE_DATE, "", 20240229},
        {"'2024-02-29 12:34:56.5'", SQL_C_TYPE_DATE, "01S07", 20240229},
        {"'2023-02-29'", SQL_C_TYPE_DATE, "22018", 0},
        {"'12:34:56'", SQL_C_TYPE_TIME, "", 123456},
        {"'12:34:56'", SQL_C_TYPE_DATE, "22018", 0},
        {"'2024-02-29 12:34:56'", SQL_C_TYPE_TIMESTAMP, "", 20240229},
        {"'3 04:05:06'", SQL_C_INTERVAL_DAY_TO_SECOND, "", 3},
        {"'1-2'", SQL_C_INTERVAL_YEAR_TO_MONTH, "", 1},
        {"'nope'", SQL_C_INTERVAL_DAY, "22018", 0},
        // The end of a day that a time column holds has no hour of a
        // structure.
        {"cast('24:00:00' as time)", SQL_C_TYPE_TIME, "22008", 0},
        {"cast('24:00:00' as time)", SQL_C_TYPE_TIMESTAMP, "22008", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " into C type " + std::to_string(c.cType));
        for (const bool wide : {false, true}) {
            // Narrow and wide text columns alike.
            const std::string sql = std::string("SELECT ") +
                                    (c.value[0] == '\'' ? (wide ? "cast(" : "cast(") + std::string(c.value) +
                                                              (wide ? " as nvarchar(40))" : " as varchar(40))")
                                                        : std::string(c.value));
            if (wide && c.value[0] != '\'')
                continue;
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, sql))) << sql << StmtDiag();
            ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_))) << StmtDiag();
            unsigned char buffer[64] = {};
            SQLLEN ind = 0;
            const SQLRETURN rc = SQLGetData(stmt_, 1, c.cType, buffer, sizeof buffer, &ind);
            const std::string state = rc == SQL_SUCCESS ? "" : State(SQL_HANDLE_STMT, stmt_);
            EXPECT_EQ(state, c.state) << (wide ? "wide " : "narrow ") << StmtDiag();
            if (SQL_SUCCEEDED(rc)) {
                double got = 0;
                switch (c.cType) {
                case SQL_C_DOUBLE:
                    std::memcpy(&got, buffer, sizeof got);
                    break;
                case SQL_C_SLONG: {
                    SQLINTEGER v;
                    std::memcpy(&v, buffer, sizeof v);
                    got = v;
                    break;
                }
                case SQL_C_SBIGINT: {
                    SQLBIGINT v;
                    std::memcpy(&v, buffer, sizeof v);
                    got = static_cast<double>(v);
                    break;
                }
                case SQL_C_NUMERIC: {
                    SQL_NUMERIC_STRUCT v;
                    std::memcpy(&v, buffer, sizeof v);
                    for (int i = 15; i >= 0; --i)
                        got = got * 256 + v.val[i];
                    got = (v.sign ? got : -got) / std::pow(10.0, v.scale);
                    break;
                }
                case SQL_C_TYPE_DATE:
                case SQL_C_TYPE_TIMESTAMP: {
                    SQL_DATE_STRUCT v;
                    std::memcpy(&v, buffer, sizeof v);
                    got = v.year * 10000 + v.month * 100 + v.day;
                    break;
                }
                case SQL_C_TYPE_TIME: {
                    SQL_TIME_STRUCT v;
                    std::memcpy(&v, buffer, sizeof v);
                    got = v.hour * 10000 + v.minute * 100 + v.second;
                    break;
                }
                default: {
                    SQL_INTERVAL_STRUCT v;
                    std::memcpy(&v, buffer, sizeof v);
                    got = c.cType == SQL_C_INTERVAL_YEAR_TO_MONTH ? v.intval.year_month.year : v.intval.day_second.day;
                    break;
                }
                }
                EXPECT_DOUBLE_EQ(got, c.number) << (wide ? "wide" : "narrow");
            }
            Reset(stmt_);
        }
    }
}

// An interval structure's fraction counts units of its seconds precision
// (SQL_DESC_PRECISION of the APD and ARD), both ways.
TEST_P(E2eValues, IntervalPrecisionsOfTheDescriptors)
{
    const std::string t = NewTable("k integer, ds interval day to second");
    SQLHDESC apd = nullptr, ard = nullptr;
    SQLGetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr);
    SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr);
    struct Write {
        SQLSMALLINT cType;
        SQLINTERVAL kind;
        SQLUINTEGER second, fraction;
        SQLSMALLINT precision;
        const char *stored;
    };
    const Write writes[] = {
        {SQL_C_INTERVAL_SECOND, SQL_IS_SECOND, 3, 500, 3, "00:00:03.5"},
        {SQL_C_INTERVAL_DAY_TO_SECOND, SQL_IS_DAY_TO_SECOND, 0, 5, 1, "00:00:00.5"},
        {SQL_C_INTERVAL_DAY_TO_SECOND, SQL_IS_DAY_TO_SECOND, 1, 250000, 6, "00:00:01.25"},
        {SQL_C_INTERVAL_MINUTE_TO_SECOND, SQL_IS_MINUTE_TO_SECOND, 2, 123456789, 9, "00:00:02.123457"},
    };
    SQLINTEGER k = 0;
    for (const Write &w : writes) {
        SCOPED_TRACE(w.stored);
        ++k;
        SQL_INTERVAL_STRUCT v{};
        v.interval_type = w.kind;
        v.intval.day_second.second = w.second;
        v.intval.day_second.fraction = w.fraction;
        ASSERT_EQ(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?, ?)"), SQL_SUCCESS) << StmtDiag();
        SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr);
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, w.cType, SQL_INTERVAL_DAY_TO_SECOND, 26, 6, &v, 0, nullptr),
                  SQL_SUCCESS);
        SQLSetDescField(apd, 2, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(w.precision)), 0);
        SQLSetDescField(apd, 2, SQL_DESC_DATA_PTR, &v, 0);
        EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << StmtDiag();
        Reset(stmt_);
        EXPECT_EQ(Scalar("SELECT cast(ds as varchar(40)) FROM " + t + " WHERE k = " + std::to_string(k)),
                  std::string(w.stored));
    }

    // Reading 3 04:05:06.5 through the ARD's precisions with SQL_ARD_TYPE.
    Must("INSERT INTO " + t + " VALUES (9, '3 04:05:06.5')");
    struct Read {
        SQLSMALLINT cType;
        SQLINTEGER leading;
        SQLSMALLINT precision;
        const char *state;
        SQLUINTEGER fraction;
    };
    const Read reads[] = {
        {SQL_C_INTERVAL_DAY_TO_SECOND, 2, 2, "", 50},
        {SQL_C_INTERVAL_DAY_TO_SECOND, 2, 0, "01S07", 0},
        {SQL_C_INTERVAL_DAY_TO_SECOND, 2, 9, "", 500000000},
        {SQL_C_INTERVAL_DAY_TO_SECOND, 2, 6, "", 500000},
        {SQL_C_INTERVAL_HOUR_TO_SECOND, 2, 6, "", 500000},
        // A leading field of more digits than the leading precision given
        // (76 hours, 4565 minutes): 22015.
        {SQL_C_INTERVAL_DAY_TO_SECOND, 1, 6, "", 500000},
        {SQL_C_INTERVAL_HOUR_TO_SECOND, 1, 6, "22015", 0},
        {SQL_C_INTERVAL_MINUTE_TO_SECOND, 3, 6, "22015", 0},
        {SQL_C_INTERVAL_MINUTE_TO_SECOND, 4, 6, "", 500000},
    };
    for (const Read &r : reads) {
        SCOPED_TRACE("C type " + std::to_string(r.cType) + ", precisions " + std::to_string(r.leading) + " and " +
                     std::to_string(r.precision));
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT ds FROM " + t + " WHERE k = 9"))) << StmtDiag();
        SQLSetDescField(ard, 1, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(r.cType)), 0);
        SQLSetDescField(ard, 1, SQL_DESC_DATETIME_INTERVAL_PRECISION,
                        reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(r.leading)), 0);
        SQLSetDescField(ard, 1, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(r.precision)), 0);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_))) << StmtDiag();
        SQL_INTERVAL_STRUCT v{};
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(stmt_, 1, SQL_ARD_TYPE, &v, sizeof v, &ind);
        EXPECT_EQ(rc == SQL_SUCCESS ? "" : State(SQL_HANDLE_STMT, stmt_), r.state) << StmtDiag();
        if (SQL_SUCCEEDED(rc)) {
            EXPECT_EQ(v.intval.day_second.fraction, r.fraction);
        }
        Reset(stmt_);
    }

    // The default leading precision that binding an interval type brings
    // (2) bounds nothing: 4565 minutes arrive whole.
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT ds FROM " + t + " WHERE k = 9"))) << StmtDiag();
    SQL_INTERVAL_STRUCT bound{};
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_INTERVAL_MINUTE_TO_SECOND, &bound, sizeof bound, &ind), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(bound.intval.day_second.minute, 4565u);
    Reset(stmt_);
}

// Bytes read as hexadecimal text in pieces: each cut piece fills the buffer
// but for its terminator, an odd count of digits too, and the next piece
// goes on with the next digit; one digit a call still makes progress.  A
// bound buffer holds as many digits.
TEST_P(E2eValues, BytesAsHexadecimalTextInPieces)
{
    const std::string digits = "00010203FFFE80";
    struct Case {
        const char *type;
        SQLSMALLINT cType;
        SQLLEN bufferLength;
    };
    const Case cases[] = {
        {"varbyte(10)", SQL_C_CHAR, 2},     {"varbyte(10)", SQL_C_CHAR, 4},   {"varbyte(10)", SQL_C_CHAR, 7},
        {"long byte", SQL_C_CHAR, 2},       {"long byte", SQL_C_CHAR, 6},     {"varbyte(10)", SQL_C_WCHAR, 4},
        {"varbyte(10)", SQL_C_WCHAR, 8},    {"long byte", SQL_C_WCHAR, 4},    {"long byte", SQL_C_WCHAR, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.cType == SQL_C_WCHAR ? " wide" : " narrow") + ", buffer " +
                     std::to_string(c.bufferLength));
        const size_t unit = c.cType == SQL_C_WCHAR ? 2 : 1;
        const size_t room = static_cast<size_t>(c.bufferLength) / unit - 1;
        const std::string sql = std::string("SELECT cast(decode('00010203fffe80', 'hex') as ") + c.type + ")";
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, sql))) << StmtDiag();
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        std::string got;
        SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
        for (int calls = 0; calls < 20 && rc == SQL_SUCCESS_WITH_INFO; ++calls) {
            unsigned char buffer[32];
            std::memset(buffer, '#', sizeof buffer);
            SQLLEN ind = 0;
            rc = SQLGetData(stmt_, 1, c.cType, buffer, c.bufferLength, &ind);
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
            EXPECT_EQ(ind, static_cast<SQLLEN>(unit * (digits.size() - got.size())));
            const size_t n = rc == SQL_SUCCESS ? static_cast<size_t>(ind) / unit : room;
            for (size_t i = 0; i < n; ++i)
                got += static_cast<char>(buffer[i * unit]);
            EXPECT_EQ(buffer[n * unit], 0);
        }
        EXPECT_EQ(rc, SQL_SUCCESS);
        EXPECT_EQ(got, digits);
        unsigned char after[8];
        EXPECT_EQ(SQLGetData(stmt_, 1, c.cType, after, sizeof after, nullptr), SQL_NO_DATA);
        Reset(stmt_);

        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, sql))) << StmtDiag();
        unsigned char bound[32];
        SQLLEN ind = 0;
        ASSERT_EQ(SQLBindCol(stmt_, 1, c.cType, bound, c.bufferLength, &ind), SQL_SUCCESS);
        EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS_WITH_INFO) << StmtDiag();
        EXPECT_EQ(ind, static_cast<SQLLEN>(unit * digits.size()));
        std::string first;
        for (size_t i = 0; i < room; ++i)
            first += static_cast<char>(bound[i * unit]);
        EXPECT_EQ(first, digits.substr(0, room));
        EXPECT_EQ(bound[room * unit], 0);
        Reset(stmt_);
    }
}

// An interval read as text: a buffer that holds the whole fields but not
// every digit of the fraction gets the text cut (01004); one that cannot
// hold the whole fields gets nothing (22003).
TEST_P(E2eValues, IntervalTextCutOnlyInItsFraction)
{
    struct Case {
        SQLLEN characters;  // the buffer's room, its terminator included
        SQLRETURN rc;
        const char *text;
    };
    const Case cases[] = {
        {18, SQL_SUCCESS, "3 04:05:06.500000"},
        {17, SQL_SUCCESS_WITH_INFO, "3 04:05:06.50000"},
        {12, SQL_SUCCESS_WITH_INFO, "3 04:05:06."},
        {11, SQL_SUCCESS_WITH_INFO, "3 04:05:06"},
        {10, SQL_ERROR, ""},
    };
    for (const SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
        const size_t unit = cType == SQL_C_WCHAR ? 2 : 1;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(c.characters) + (cType == SQL_C_WCHAR ? " wide" : " narrow"));
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT cast('3 04:05:06.5' as interval day to second)")));
            ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
            unsigned char buffer[64] = {};
            SQLLEN ind = 0;
            const SQLRETURN rc = SQLGetData(stmt_, 1, cType, buffer, static_cast<SQLLEN>(unit) * c.characters, &ind);
            EXPECT_EQ(rc, c.rc) << StmtDiag();
            if (rc != SQL_SUCCESS) {
                EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), rc == SQL_ERROR ? "22003" : "01004");
            }
            std::string text;
            for (size_t i = 0; buffer[i * unit] != 0; ++i)
                text += static_cast<char>(buffer[i * unit]);
            EXPECT_EQ(text, c.text);
            Reset(stmt_);
        }
    }
}

// SQL_ATTR_MAX_LENGTH cuts the values of character and byte-string columns
// (bytes of narrow text and bytes, characters of wide text) silently: the
// length returned is the cut value's, read bound, by SQLGetData whole or in
// pieces, forward-only or static.  A maximum below the driver's least is
// raised to it with 01S02.
TEST_P(E2eValues, MaxLengthCutsCharacterAndBinaryValues)
{
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_MAX_LENGTH, reinterpret_cast<SQLPOINTER>(100), 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "01S02");
    SQLULEN maximum = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_MAX_LENGTH, &maximum, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(maximum, 8192u);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_MAX_LENGTH, reinterpret_cast<SQLPOINTER>(9000), 0), SQL_SUCCESS);
    struct Case {
        const char *value;
        SQLSMALLINT cType;
        SQLLEN length;  // what is delivered
    };
    const Case cases[] = {
        {"cast(repeat('x', 20000) as long varchar)", SQL_C_CHAR, 9000},
        {"cast(repeat('x', 20000) as long varchar)", SQL_C_WCHAR, 18000},
        {"repeat('x', 20000)", SQL_C_CHAR, 9000},
        {"cast(repeat('x', 12000) as varchar(12000))", SQL_C_CHAR, 9000},
        {"cast(repeat('z', 9500) as nvarchar(9500))", SQL_C_WCHAR, 18000},
        {"cast(repeat('z', 9500) as nvarchar(9500))", SQL_C_CHAR, 9000},
        {"cast(decode(repeat('ab', 20000), 'hex') as long byte)", SQL_C_BINARY, 9000},
        {"cast(decode(repeat('ab', 20000), 'hex') as long byte)", SQL_C_CHAR, 18000},
        {"cast(repeat('x', 100) as varchar(200))", SQL_C_CHAR, 100},
    };
    std::vector<unsigned char> buffer(40000);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " as C type " + std::to_string(c.cType));
        const std::string sql = std::string("SELECT ") + c.value;
        for (const SQLULEN cursor : {SQLULEN{SQL_CURSOR_FORWARD_ONLY}, SQLULEN{SQL_CURSOR_STATIC}}) {
            ASSERT_TRUE(SQL_SUCCEEDED(
                SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(cursor), 0)));
            SQLLEN ind = 0;
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, sql))) << StmtDiag();
            ASSERT_EQ(SQLBindCol(stmt_, 1, c.cType, buffer.data(), static_cast<SQLLEN>(buffer.size()), &ind),
                      SQL_SUCCESS);
            EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(ind, c.length) << "bound, cursor " << cursor;
            Reset(stmt_);

            ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, sql))) << StmtDiag();
            ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(SQLGetData(stmt_, 1, c.cType, buffer.data(), static_cast<SQLLEN>(buffer.size()), &ind),
                      SQL_SUCCESS)
                << StmtDiag();
            EXPECT_EQ(ind, c.length) << "whole, cursor " << cursor;
            Reset(stmt_);
        }
        // In pieces: the pieces hold the cut value and no more.
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, sql))) << StmtDiag();
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        const SQLLEN terminator = c.cType == SQL_C_WCHAR ? 2 : c.cType == SQL_C_CHAR ? 1 : 0;
        SQLLEN delivered = 0, ind = 0;
        SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
        for (int calls = 0; calls < 20 && rc == SQL_SUCCESS_WITH_INFO; ++calls) {
            rc = SQLGetData(stmt_, 1, c.cType, buffer.data(), 4000 + terminator, &ind);
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
            EXPECT_EQ(ind, c.length - delivered);
            delivered += rc == SQL_SUCCESS ? ind : 4000;
        }
        EXPECT_EQ(delivered, c.length);
        EXPECT_EQ(SQLGetData(stmt_, 1, c.cType, buffer.data(), 8, &ind), SQL_NO_DATA);
        Reset(stmt_);
    }
}

// Dates, times, timestamps and decimals read as bytes (SQL_C_BINARY) are
// whole or nothing: a buffer shorter than the value is 22003, not a cut
// value with 01004.
TEST_P(E2eValues, DatesAndDecimalsAsBytesAreWholeOrNothing)
{
    const auto interval = [](SQLINTERVAL kind, bool negative, SQLUINTEGER a, SQLUINTEGER b, SQLUINTEGER c = 0,
                             SQLUINTEGER d = 0, SQLUINTEGER fraction = 0) {
        SQL_INTERVAL_STRUCT v{};
        v.interval_type = kind;
        v.interval_sign = negative ? SQL_TRUE : SQL_FALSE;
        if (kind == SQL_IS_YEAR_TO_MONTH) {
            v.intval.year_month.year = a;
            v.intval.year_month.month = b;
        } else {
            v.intval.day_second = {a, b, c, d, fraction};
        }
        std::vector<unsigned char> bytes(sizeof v);
        std::memcpy(bytes.data(), &v, sizeof v);
        return bytes;
    };
    const SQLLEN size = sizeof(SQL_INTERVAL_STRUCT);
    struct Case {
        const char *value;
        SQLLEN bufferLength;
        SQLLEN length;                     // delivered; 0: 22003
        std::vector<unsigned char> bytes;  // what they are, when checked
    };
    const Case cases[] = {
        {"cast('2024-02-29' as ansidate)", 6, 6},
        {"cast('2024-02-29' as ansidate)", 5, 0},
        {"cast('2024-02-29 12:00:00' as timestamp)", 16, 16},
        {"cast('2024-02-29 12:00:00' as timestamp)", 8, 0},
        {"cast('12:00:00' as time)", 6, 6},
        {"cast('12:00:00' as time)", 4, 0},
        {"cast(12.5 as decimal(10,2))", 40, 5},
        {"cast(12.5 as decimal(10,2))", 4, 0},
        // An interval as bytes is the structure of its own type.
        {"cast('1 day 02:03:04.5' as interval day to second)", size, size,
         interval(SQL_IS_DAY_TO_SECOND, false, 1, 2, 3, 4, 500000)},
        {"cast('-1 day -02:03:04' as interval day to second)", 64, size,
         interval(SQL_IS_DAY_TO_SECOND, true, 1, 2, 3, 4)},
        {"cast('1 day 02:03:04.5' as interval day to second)", size - 1, 0},
        {"cast('-1-2' as interval year to month)", size, size, interval(SQL_IS_YEAR_TO_MONTH, true, 1, 2)},
        {"cast('1-2' as interval year to month)", 8, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.value) + ", buffer " + std::to_string(c.bufferLength));
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, std::string("SELECT ") + c.value))) << StmtDiag();
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        unsigned char buffer[64] = {};
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(stmt_, 1, SQL_C_BINARY, buffer, c.bufferLength, &ind);
        if (c.length == 0) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22003") << StmtDiag();
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(ind, c.length);
            if (!c.bytes.empty())
                EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + c.bytes.size()), c.bytes);
            // Delivered whole: the next call has no more.
            EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_BINARY, buffer, c.bufferLength, &ind), SQL_NO_DATA);
        }
        Reset(stmt_);
    }
}

// SQLGetData of SQL_ARD_TYPE for a column whose ARD record was never set
// reads in the record's default type, SQL_C_DEFAULT: a DECIMAL as text.
TEST_P(E2eValues, ArdTypeOfARecordNeverSetReadsAsTheDefault)
{
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT CAST(1.25 AS DECIMAL(5,2)), CAST(7 AS INTEGER)"))) << StmtDiag();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_))) << StmtDiag();
    char text[16] = {};
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_ARD_TYPE, text, sizeof text, &ind), SQL_SUCCESS) << StmtDiag();
    EXPECT_STREQ(text, "1.25");
    SQLINTEGER v = 0;
    EXPECT_EQ(SQLGetData(stmt_, 2, SQL_ARD_TYPE, &v, sizeof v, &ind), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(v, 7);
    Reset(stmt_);
}

// SQL_C_NUMERIC through the ARD's precision and scale: p - s whole digits
// fit, more are 22003; digits cut beyond the scale are 01S07 unless they
// are zeros.  Without a precision (SQLGetData of SQL_C_NUMERIC) the
// structure says the digits it holds, at most 38 but for a value of 39.
// Its 16 bytes hold every magnitude up to 2^128 - 1, 39 digits and all.
TEST_P(E2eValues, NumericStructuresTakeTheArdsPrecisionAndScale)
{
    struct Case {
        const char *value;  // an expression
        int precision;      // 0: SQLGetData of SQL_C_NUMERIC, no ARD fields
        int scale;
        const char *state;  // "" for SQL_SUCCESS
        const char *digits; // the scaled magnitude delivered
        int heldPrecision;  // the structure's precision field
    };
    const Case cases[] = {
        {"cast(123.4567 as decimal(20,4))", 5, 2, "01S07", "12345", 5},
        {"cast(999.99 as decimal(20,4))", 5, 2, "", "99999", 5},
        {"cast(1234.5 as decimal(20,4))", 5, 2, "22003", "", 0},
        {"cast(99999 as decimal(20,4))", 5, 2, "22003", "", 0},
        {"cast(-0.5 as decimal(20,4))", 2, 2, "", "50", 2},
        {"cast('999.9900' as varchar(20))", 5, 2, "", "99999", 5},
        {"cast('1234.5' as varchar(20))", 5, 2, "22003", "", 0},
        {"cast('1234.5' as varchar(20))", 6, 2, "", "123450", 6},
        {"cast(999.99 as float8)", 5, 2, "", "99999", 5},
        {"cast(1234.5 as float8)", 5, 2, "22003", "", 0},
        {"cast('1e-400' as varchar(20))", 0, 0, "01S07", "0", 1},
        {"cast('4294967295.5' as varchar(20))", 0, 0, "01S07", "4294967295", 10},
        {"cast(340282366920938463463374607431768211455 as decimal(39,0))", 39, 0, "",
         "340282366920938463463374607431768211455", 39},
        {"cast(-340282366920938463463374607431768211455 as decimal(39,0))", 39, 0, "",
         "340282366920938463463374607431768211455", 39},
        {"cast(34028236692093846346337460743176821145.5 as decimal(39,1))", 39, 1, "",
         "340282366920938463463374607431768211455", 39},
        {"cast(340282366920938463463374607431768211455 as decimal(39,0))", 0, 0, "",
         "340282366920938463463374607431768211455", 39},
        {"cast(340282366920938463463374607431768211456 as decimal(39,0))", 39, 0, "22003", "", 0},
        {"cast(-340282366920938463463374607431768211456 as decimal(39,0))", 0, 0, "22003", "", 0},
        {"cast(999999999999999999999999999999999999999 as decimal(39,0))", 39, 0, "22003", "", 0},
        {"cast(340282366920938463463374607431768211455 as decimal(39,0))", 38, 0, "22003", "", 0},
        {"cast(-99999999999999999999999999999999999999 as decimal(38,0))", 0, 0, "",
         "99999999999999999999999999999999999999", 38},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " p=" + std::to_string(c.precision) + " s=" + std::to_string(c.scale));
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, std::string("SELECT ") + c.value))) << StmtDiag();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_))) << StmtDiag();
        SQLSMALLINT cType = SQL_C_NUMERIC;
        if (c.precision > 0) {
            SQLHDESC ard = nullptr;
            ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
            ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_NUMERIC), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_PRECISION,
                                      reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(c.precision)), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_SCALE,
                                      reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(c.scale)), 0),
                      SQL_SUCCESS);
            cType = SQL_ARD_TYPE;
        }
        SQL_NUMERIC_STRUCT n;
        std::memset(&n, 0x55, sizeof n);
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(stmt_, 1, cType, &n, sizeof n, &ind);
        const std::string state = rc == SQL_SUCCESS ? "" : State(SQL_HANDLE_STMT, stmt_);
        EXPECT_EQ(state, c.state) << StmtDiag();
        if (SQL_SUCCEEDED(rc)) {
            unsigned __int128 v = 0;
            for (int i = 15; i >= 0; --i)
                v = v * 256 + n.val[i];
            std::string digits;
            do {
                digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
                v /= 10;
            } while (v > 0);
            EXPECT_EQ(digits, c.digits);
            EXPECT_EQ(n.precision, c.heldPrecision);
            EXPECT_EQ(n.scale, c.scale);
            EXPECT_EQ(n.sign, std::strncmp(c.value, "cast(-", 6) == 0 ? 0 : 1);
        }
        Reset(stmt_);
    }
}

// Date-time and real values read as text in pieces go on where the last
// piece ended, as character data does: the pieces joined are the whole
// text, fraction included.  A bound buffer too short for the fraction
// gets the text cut (01004); one too short for the whole part nothing
// (22003).
TEST_P(E2eValues, DateTimesAndRealsAsTextInPieces)
{
    struct Case {
        const char *value;  // an expression
        SQLLEN characters;  // the buffer's room, its terminator included
    };
    const Case cases[] = {
        {"cast('2024-02-29 13:14:15.123456' as timestamp)", 21},
        {"cast('2024-02-29 13:14:15.123456' as timestamp)", 26},
        {"cast('2024-02-29 13:14:15.123456' as timestamp)", 20},
        {"cast('13:14:15.123456' as time(6))", 10},
        {"cast('13:14:15.123456' as time(6))", 15},
        {"cast('13:14:15.5' as time(3))", 9},
        {"cast(1.0625 as float8)", 3},
        {"cast(-2.5e-7 as float8)", 4},
        {"cast(0.75 as float4)", 2},
    };
    for (const Case &c : cases) {
        for (const SQLSMALLINT cType : {SQLSMALLINT{SQL_C_CHAR}, SQLSMALLINT{SQL_C_WCHAR}}) {
            SCOPED_TRACE(std::string(c.value) + (cType == SQL_C_WCHAR ? " wide" : " narrow") + ", room " +
                         std::to_string(c.characters));
            const size_t unit = cType == SQL_C_WCHAR ? 2 : 1;
            const std::string sql = std::string("SELECT ") + c.value;
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, sql))) << StmtDiag();
            ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
            unsigned char all[128] = {};
            SQLLEN total = 0;
            ASSERT_EQ(SQLGetData(stmt_, 1, cType, all, sizeof all, &total), SQL_SUCCESS) << StmtDiag();
            std::string whole;
            for (SQLLEN i = 0; i < total / static_cast<SQLLEN>(unit); ++i)
                whole += static_cast<char>(all[i * unit]);
            Reset(stmt_);

            ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, sql))) << StmtDiag();
            ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
            std::string got;
            SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
            for (int calls = 0; calls < 40 && rc == SQL_SUCCESS_WITH_INFO; ++calls) {
                unsigned char buffer[128];
                std::memset(buffer, '#', sizeof buffer);
                SQLLEN ind = 0;
                rc = SQLGetData(stmt_, 1, cType, buffer, c.characters * static_cast<SQLLEN>(unit), &ind);
                if (rc == SQL_ERROR) {
                    // Only a buffer too short for the whole part.
                    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22003");
                    EXPECT_TRUE(got.empty());
                    break;
                }
                ASSERT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
                EXPECT_EQ(ind, static_cast<SQLLEN>(unit * (whole.size() - got.size())));
                const size_t n = rc == SQL_SUCCESS ? static_cast<size_t>(ind) / unit
                                                   : static_cast<size_t>(c.characters) - 1;
                for (size_t i = 0; i < n; ++i)
                    got += static_cast<char>(buffer[i * unit]);
                EXPECT_EQ(buffer[n * unit], 0);
            }
            if (rc != SQL_ERROR) {
                EXPECT_EQ(rc, SQL_SUCCESS);
                EXPECT_EQ(got, whole);
                unsigned char after[8];
                EXPECT_EQ(SQLGetData(stmt_, 1, cType, after, sizeof after, nullptr), SQL_NO_DATA);
            }
            Reset(stmt_);
        }
    }
    // Bound: the cut rules of the SQL-to-C tables.
    struct Bound {
        const char *value;
        SQLLEN characters;
        const char *state;
        const char *text;
    };
    const Bound bound[] = {
        {"cast('2024-02-29 13:14:15.123456' as timestamp)", 21, "01004", "2024-02-29 13:14:15."},
        {"cast('2024-02-29 13:14:15.123456' as timestamp)", 19, "22003", ""},
        {"cast('13:14:15.123456' as time(6))", 11, "01004", "13:14:15.1"},
        {"cast('13:14:15.123456' as time(6))", 8, "22003", ""},
    };
    for (const Bound &b : bound) {
        SCOPED_TRACE(std::string(b.value) + " bound, room " + std::to_string(b.characters));
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, std::string("SELECT ") + b.value))) << StmtDiag();
        char buffer[64] = {};
        SQLLEN ind = 0;
        ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_CHAR, buffer, b.characters, &ind), SQL_SUCCESS);
        const SQLRETURN rc = SQLFetch(stmt_);
        EXPECT_EQ(rc == SQL_SUCCESS ? std::string() : State(SQL_HANDLE_STMT, stmt_), b.state) << StmtDiag();
        if (rc == SQL_SUCCESS_WITH_INFO)
            EXPECT_STREQ(buffer, b.text);
        Reset(stmt_);
    }
}

// The session settings an application may change through the driver (the
// time zone, the date style, the interval style, the digits of a real's
// text) against the values of each type, written as parameters and as
// literals and read back into the C types: a value reads back as written,
// a TIMESTAMP WITH TIME ZONE in the zone the application set (the zone of
// its zoneless values both ways, as the server reads a literal), and the
// server agrees on what was stored.  The settings the driver's own text
// depends on are refused (0A000).
TEST_P(E2eValues, SessionSettingsKeepEveryTypesValues)
{
    struct Setting {
        const char *sql;        // what the application runs
        const char *refused;    // its SQLSTATE when the driver refuses it, "" otherwise
        int zoneHours;          // the zone's offset from UTC on 2024-06-01
    };
    static constexpr Setting kSettings[] = {
        {"", "", 0},
        {"SET TIME ZONE 'Europe/Berlin'", "", 2},
        {"SET TIME ZONE 'America/Los_Angeles'", "", -7},
        {"SET TIME ZONE -5", "", -5},
        {"SET TIME ZONE INTERVAL '+05:30' HOUR TO MINUTE", "", 0},  // half hours: checked by the server alone
        {"SET TIME ZONE 'UTC+3'", "", -3},
        {"SET datestyle = 'German'", "", 0},
        {"SET datestyle = 'SQL, DMY'", "", 0},
        {"SET datestyle TO Postgres, YMD", "", 0},
        {"SET intervalstyle = 'postgres_verbose'", "", 0},
        {"SET intervalstyle = 'iso_8601'", "", 0},
        {"SET intervalstyle = 'sql_standard'", "", 0},
        {"SET extra_float_digits = 0", "", 0},
        {"SET extra_float_digits = -15", "", 0},
        {"SET standard_conforming_strings = off", "0A000", 0},
        {"SET client_encoding = 'LATIN1'", "0A000", 0},
        {"SET NAMES 'LATIN1'", "0A000", 0},
        {"SET client_encoding TO 'UTF8'", "", 0},
    };
    const SQL_TIMESTAMP_STRUCT stamp = e2e::Stamp(2024, 6, 1, 12, 0, 0, 500000000);
    const SQL_DATE_STRUCT date = e2e::Date(2024, 6, 1);
    SQL_INTERVAL_STRUCT ds{};
    ds.interval_type = SQL_IS_DAY_TO_SECOND;
    ds.interval_sign = SQL_TRUE;
    ds.intval.day_second = {1, 2, 3, 4, 500000};
    SQL_INTERVAL_STRUCT ym{};
    ym.interval_type = SQL_IS_YEAR_TO_MONTH;
    ym.intval.year_month = {1, 2};
    const double real8 = 0.1;
    const float real4 = 0.1f;
    const e2e::TextValue decimal = Text("12.345");
    for (const Setting &set : kSettings) {
        SCOPED_TRACE(*set.sql ? set.sql : "(the session's own settings)");
        Close();
        Open();
        if (*set.sql) {
            const SQLRETURN rc = Exec(stmt_, set.sql);
            if (*set.refused) {
                EXPECT_EQ(rc, SQL_ERROR);
                EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), set.refused) << StmtDiag();
            } else {
                EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
            }
            SQLFreeStmt(stmt_, SQL_CLOSE);
        }
        const std::string t = NewTable(
            "k integer, ts timestamp(6), tz timestamp(6) with time zone, d ansidate, ds interval day to second(6), "
            "ym interval year to month, f float8, r float4, n decimal(10,3), c varchar(10)");
        // Row 1: parameters.
        SQLINTEGER k = 1;
        SQLLEN decimalLength = decimal.length;
        const e2e::TextValue accented = Text("\xc3\xa9t\xc3\xa9");
        SQLLEN accentedLength = accented.length;
        ASSERT_EQ(Prepare(stmt_, "INSERT INTO " + t + " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"), SQL_SUCCESS)
            << StmtDiag();
        SQLBindParameter(stmt_, 10, SQL_PARAM_INPUT, TextCType(), SQL_VARCHAR, 10, 0,
                         const_cast<char *>(accented.bytes.data()), 0, &accentedLength);
        SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr);
        SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6,
                         const_cast<SQL_TIMESTAMP_STRUCT *>(&stamp), 0, nullptr);
        SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6,
                         const_cast<SQL_TIMESTAMP_STRUCT *>(&stamp), 0, nullptr);
        SQLBindParameter(stmt_, 4, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0,
                         const_cast<SQL_DATE_STRUCT *>(&date), 0, nullptr);
        SQLBindParameter(stmt_, 5, SQL_PARAM_INPUT, SQL_C_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, 9, 6,
                         &ds, 0, nullptr);
        SQLBindParameter(stmt_, 6, SQL_PARAM_INPUT, SQL_C_INTERVAL_YEAR_TO_MONTH, SQL_INTERVAL_YEAR_TO_MONTH, 2, 0,
                         &ym, 0, nullptr);
        SQLBindParameter(stmt_, 7, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, const_cast<double *>(&real8), 0,
                         nullptr);
        SQLBindParameter(stmt_, 8, SQL_PARAM_INPUT, SQL_C_FLOAT, SQL_REAL, 7, 0, const_cast<float *>(&real4), 0,
                         nullptr);
        SQLBindParameter(stmt_, 9, SQL_PARAM_INPUT, TextCType(), SQL_DECIMAL, 10, 3,
                         const_cast<char *>(decimal.bytes.data()), 0, &decimalLength);
        EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << StmtDiag();
        Reset(stmt_);
        // Row 2: literals, typed only by their columns (an interval's sign
        // the whole interval's, as ODBC writes it, in every interval style).
        Must("INSERT INTO " + t + " VALUES (2, '2024-06-01 12:00:00.5', '2024-06-01 12:00:00.5', '2024-06-01', "
             "'-1 02:03:04.5', '1-2', 0.1, 0.1, 12.345, '\xc3\xa9t\xc3\xa9')");
        // Row 3: typed literals and casts.
        Must("INSERT INTO " + t + " VALUES (3, TIMESTAMP '2024-06-01 12:00:00.5', "
             "CAST('2024-06-01 12:00:00.5' AS TIMESTAMP WITH TIME ZONE), "
             "{d '2024-06-01'}, INTERVAL '-1 02:03:04.5' DAY TO SECOND, INTERVAL '1-2' YEAR TO MONTH, "
             "CAST('0.1' AS FLOAT8), CAST('0.1' AS FLOAT4), CAST('12.345' AS DECIMAL(10,3)), "
             "CAST('\xc3\xa9t\xc3\xa9' AS VARCHAR(10)))");
        // The session keeps its interval style (the sql_standard reading of
        // such a literal goes with its statement).
        const char *style = std::strstr(set.sql, "intervalstyle") ? std::strchr(set.sql, '\'') + 1 : "postgres";
        EXPECT_EQ(Scalar("SELECT current_setting('IntervalStyle')"), std::string(style, std::strcspn(style, "'")));
        // The server agrees on what was stored: the instant of noon in the
        // session's zone, the interval of minus a day and its hours.
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t + " WHERE tz = CAST('2024-06-01 12:00:00.5' AS TIMESTAMP WITH "
                         "TIME ZONE) AND ts = CAST('2024-06-01 12:00:00.5' AS TIMESTAMP) AND d = CAST('2024-06-01' "
                         "AS DATE) AND ds = CAST('-1 -02:03:04.5' AS INTERVAL) AND ym = CAST('1 year 2 mons' AS "
                         "INTERVAL) AND f = CAST('0.1' AS FLOAT8) AND r = CAST('0.1' AS FLOAT4) AND n = 12.345 AND c = '\xc3\xa9t\xc3\xa9' AND "
                         "length(c) = 3"),
                  "3");
        if (set.zoneHours != 0)
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t + " WHERE tz = CAST('2024-06-01 " +
                             std::to_string(12 - set.zoneHours) + ":00:00.5+00' AS TIMESTAMP WITH TIME ZONE)"),
                      "3");
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT k, ts, tz, d, ds, ym, f, r, n, c FROM " + t + " ORDER BY k")))
            << StmtDiag();
        int rows = 0;
        while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
            ++rows;
            SQLINTEGER row = 0;
            SQLLEN ind = 0;
            SQLGetData(stmt_, 1, SQL_C_SLONG, &row, 0, &ind);
            SCOPED_TRACE("row " + std::to_string(row));
            for (SQLUSMALLINT column : {2, 3}) {
                SQL_TIMESTAMP_STRUCT got{};
                EXPECT_EQ(SQLGetData(stmt_, column, SQL_C_TYPE_TIMESTAMP, &got, sizeof got, &ind), SQL_SUCCESS)
                    << StmtDiag();
                EXPECT_EQ(std::vector<int>({got.year, got.month, got.day, got.hour, got.minute, got.second,
                                            static_cast<int>(got.fraction)}),
                          std::vector<int>({2024, 6, 1, 12, 0, 0, 500000000}))
                    << "column " << column;
            }
            SQL_DATE_STRUCT day{};
            EXPECT_EQ(SQLGetData(stmt_, 4, SQL_C_TYPE_DATE, &day, sizeof day, &ind), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(day.year * 10000 + day.month * 100 + day.day, 20240601);
            SQL_INTERVAL_STRUCT iv{};
            EXPECT_EQ(SQLGetData(stmt_, 5, SQL_C_INTERVAL_DAY_TO_SECOND, &iv, sizeof iv, &ind), SQL_SUCCESS)
                << StmtDiag();
            EXPECT_EQ(std::vector<long>({iv.interval_sign, static_cast<long>(iv.intval.day_second.day),
                                         static_cast<long>(iv.intval.day_second.hour),
                                         static_cast<long>(iv.intval.day_second.minute),
                                         static_cast<long>(iv.intval.day_second.second),
                                         static_cast<long>(iv.intval.day_second.fraction)}),
                      std::vector<long>({SQL_TRUE, 1, 2, 3, 4, 500000}));
            EXPECT_EQ(SQLGetData(stmt_, 6, SQL_C_INTERVAL_YEAR_TO_MONTH, &iv, sizeof iv, &ind), SQL_SUCCESS)
                << StmtDiag();
            EXPECT_EQ(iv.intval.year_month.year * 12 + iv.intval.year_month.month, 14U);
            double f = 0;
            EXPECT_EQ(SQLGetData(stmt_, 7, SQL_C_DOUBLE, &f, 0, &ind), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(f, 0.1);
            float r = 0;
            EXPECT_EQ(SQLGetData(stmt_, 8, SQL_C_FLOAT, &r, 0, &ind), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(r, 0.1f);
            const Cell n = GetText(stmt_, 9);
            EXPECT_EQ(n.text, "12.345");
            EXPECT_EQ(GetText(stmt_, 10).text, "\xc3\xa9t\xc3\xa9");
            // The texts of the values: a real's own digits, the offset of the
            // session's zone.
            const Cell ft = GetText(stmt_, 7);
            EXPECT_EQ(ft.text, "0.1");
            const Cell rt = GetText(stmt_, 8);
            EXPECT_EQ(rt.text, "0.1");
            const Cell zt = GetText(stmt_, 3);
            char offset[16];
            std::snprintf(offset, sizeof offset, "%c%02d:00", set.zoneHours < 0 ? '-' : '+', std::abs(set.zoneHours));
            if (set.zoneHours != 0 || std::strstr(set.sql, "ZONE") == nullptr)
                EXPECT_EQ(zt.text, std::string("2024-06-01 12:00:00.500000") + offset);
        }
        EXPECT_EQ(rows, 3);
        Reset(stmt_);
    }
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eValues, ::testing::Bool(), e2e::DriverName);

}  // namespace
