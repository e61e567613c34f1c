// Values at the edges of their types, both ways through both drivers:
// intervals of more days than a count of microseconds holds, bytes and
// documents longer than any described length, numbers wider than the usual
// renderings.  Each test walks a table of cases.
#include "drivers/e2e_fixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using e2e::E2eTest;

class E2eExtremes : public E2eTest {
protected:
    // The whole of column 1 of the current row as bytes, read in pieces of
    // `piece` octets: every piece but the last answers 01004.
    std::vector<unsigned char> BytesInPieces(SQLHSTMT s, SQLLEN piece, SQLRETURN *last)
    {
        std::vector<unsigned char> all;
        std::vector<unsigned char> buffer(static_cast<size_t>(piece));
        for (int guard = 0; guard < 1000; ++guard) {
            SQLLEN ind = 0;
            const SQLRETURN rc = SQLGetData(s, 1, SQL_C_BINARY, buffer.data(), piece, &ind);
            *last = rc;
            if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc) || ind == SQL_NULL_DATA)
                break;
            const size_t got = ind == SQL_NO_TOTAL || ind > piece ? static_cast<size_t>(piece) : static_cast<size_t>(ind);
            all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(got));
            if (rc == SQL_SUCCESS)
                break;
            EXPECT_EQ(State(SQL_HANDLE_STMT, s), "01004");
        }
        return all;
    }
};

// A day-time interval of more days than 2^63 microseconds make (106751991)
// reads back as itself, as text and as the structure, whether the server
// computed it or the driver wrote it from an SQL_INTERVAL_DAY parameter.
TEST_P(E2eExtremes, DayTimeIntervalsBeyondMicrosecondCounts)
{
    const struct {
        const char *literal;
        const char *text;
        bool negative;
        SQLUINTEGER day, hour, minute, second;
    } cases[] = {
        {"106751991 days", "106751991 00:00:00", false, 106751991, 0, 0, 0},
        {"200000000 days", "200000000 00:00:00", false, 200000000, 0, 0, 0},
        {"200000000 days 03:04:05", "200000000 03:04:05", false, 200000000, 3, 4, 5},
        {"-1000000000 days", "-1000000000 00:00:00", true, 1000000000, 0, 0, 0},
        {"-200000000 days -01:02:03", "-200000000 01:02:03", true, 200000000, 1, 2, 3},
        {"1 day -01:00:00", "0 23:00:00", false, 0, 23, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.literal);
        const std::string lit = std::string("cast('") + c.literal + "' as interval day to second)";
        ASSERT_EQ(Exec(stmt_, "SELECT " + lit + ", " + lit), SQL_SUCCESS) << StmtDiag();
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        const Cell text = GetText(stmt_, 1);
        EXPECT_EQ(text.rc, SQL_SUCCESS) << StmtDiag();
        // The sign of a negative interval stands before the days.
        std::string expected = c.text;
        if (c.negative && expected[0] != '-')
            expected = "-" + expected;
        EXPECT_EQ(text.text, expected);
        SQL_INTERVAL_STRUCT v;
        std::memset(&v, 0, sizeof v);
        SQLLEN ind = 0;
        EXPECT_EQ(SQLGetData(stmt_, 2, SQL_C_INTERVAL_DAY_TO_SECOND, &v, sizeof v, &ind), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(v.interval_sign, c.negative ? SQL_TRUE : SQL_FALSE);
        EXPECT_EQ(v.intval.day_second.day, c.day);
        EXPECT_EQ(v.intval.day_second.hour, c.hour);
        EXPECT_EQ(v.intval.day_second.minute, c.minute);
        EXPECT_EQ(v.intval.day_second.second, c.second);
        Reset(stmt_);
    }

    // An interval whose hours do not fit the structure's 32 bits is 22015,
    // never another value.
    ASSERT_EQ(Exec(stmt_, "SELECT cast('200000000 days' as interval day to second)"), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    SQL_INTERVAL_STRUCT h;
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_INTERVAL_HOUR, &h, sizeof h, &ind), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22015");
    Reset(stmt_);

    // The driver's own write of such a value reads back as written.
    const std::string t = NewTable("k integer, ds interval day to second");
    const e2e::TextValue days = Text("200000000");
    SQLLEN len = days.length;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, TextCType(), SQL_INTERVAL_DAY, 9, 0,
                               const_cast<char *>(days.bytes.data()), days.length, &len),
              SQL_SUCCESS);
    const SQLRETURN rc = Exec(stmt_, "INSERT INTO " + t + " VALUES (1, ?)");
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
    Reset(stmt_);
    ASSERT_EQ(Exec(stmt_, "SELECT ds FROM " + t), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(GetText(stmt_, 1).text, "200000000 00:00:00");
    Reset(stmt_);
}

// Bytes and documents the server computes have no length: whatever the
// shape of the statement (an expression, a union, a parameter's echo), a
// value longer than any short type reads whole, in pieces with 01004, from
// a forward-only cursor and a static one alike.
TEST_P(E2eExtremes, ComputedLongValuesReadWhole)
{
    const std::string t = NewTable("k integer, b long byte");
    std::vector<unsigned char> stored(5000, 0xAB);
    SQLLEN n = static_cast<SQLLEN>(stored.size());
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, stored.size(), 0,
                               stored.data(), n, &n),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "INSERT INTO " + t + " VALUES (1, ?)"))) << StmtDiag();
    Reset(stmt_);

    const struct {
        std::string sql;
        bool bytes;     // else text
        size_t length;  // octets, or characters of the text
    } cases[] = {
        {"SELECT coalesce(b, b) FROM " + t, true, 5000},
        {"SELECT b FROM " + t + " UNION ALL SELECT b FROM " + t, true, 5000},
        {"SELECT CASE WHEN k = 1 THEN b END FROM " + t, true, 5000},
        {"SELECT b || b FROM " + t, true, 10000},
        {"SELECT substr(b, 1, 3000) FROM " + t, true, 3000},
        {"SELECT to_jsonb(repeat('q', 5000))", false, 5002},
        {"SELECT to_json(repeat('q', 3000))", false, 3002},
        {"SELECT xmlelement(name a, repeat('x', 3000))", false, 3007},
    };
    for (const SQLULEN cursor : {SQLULEN{SQL_CURSOR_FORWARD_ONLY}, SQLULEN{SQL_CURSOR_STATIC}}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.sql + (cursor == SQL_CURSOR_STATIC ? " (static)" : " (forward-only)"));
            ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE,
                                                     reinterpret_cast<SQLPOINTER>(cursor), 0)));
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, c.sql))) << StmtDiag();
            ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
            if (c.bytes) {
                SQLRETURN last = SQL_ERROR;
                const std::vector<unsigned char> got = BytesInPieces(stmt_, 1000, &last);
                EXPECT_EQ(last, SQL_SUCCESS) << StmtDiag();
                EXPECT_EQ(got.size(), c.length);
                EXPECT_EQ(std::count(got.begin(), got.end(), 0xAB), static_cast<ptrdiff_t>(got.size()));
            } else {
                const Cell text = GetText(stmt_, 1);
                EXPECT_EQ(text.rc, SQL_SUCCESS) << StmtDiag();
                EXPECT_EQ(text.text.size(), c.length);
            }
            Reset(stmt_);
        }
    }
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE,
                                             reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0)));

    // The echo of a long parameter, and a procedure's bytes given back.
    std::vector<unsigned char> echo(3000, 0xAB);
    SQLLEN echoLength = static_cast<SQLLEN>(echo.size());
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, echo.size(), 0,
                               echo.data(), echoLength, &echoLength),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt_, "SELECT ?"))) << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    SQLRETURN last = SQL_ERROR;
    EXPECT_EQ(BytesInPieces(stmt_, 1000, &last).size(), 3000u);
    EXPECT_EQ(last, SQL_SUCCESS);
    Reset(stmt_);

    const std::string f = t + "_f";
    Must("CREATE FUNCTION " + f + "(a integer, OUT z bytea) LANGUAGE plpgsql AS $$ BEGIN z := "
         "decode(repeat('ab', a), 'hex'); END $$");
    std::vector<unsigned char> out(20000, 0);
    SQLLEN outLength = -9;
    SQLINTEGER a = 3000;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_OUTPUT, SQL_C_BINARY, SQL_LONGVARBINARY, out.size(), 0, out.data(),
                               static_cast<SQLLEN>(out.size()), &outLength),
              SQL_SUCCESS);
    EXPECT_EQ(Exec(stmt_, "{call " + f + "(?, ?)}"), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(outLength, 3000);
    EXPECT_EQ(out[2999], 0xAB);
    Reset(stmt_);
    Must("DROP FUNCTION " + f);
}

// A decimal wider than 64 characters of text reads as its digits, as text
// and as a number.
TEST_P(E2eExtremes, WideDecimalsReadAsTheirDigits)
{
    const std::string digits61(61, '7');
    const struct {
        const char *column;
        std::string value;
        double number;
    } cases[] = {
        {"numeric(100,0)", "1" + std::string(64, '0'), 1e64},
        {"numeric(63,2)", "-" + digits61 + ".25", -7.777777777777778e60},
        {"numeric(70,68)", "-0." + std::string(67, '0') + "1", -1e-68},
        {"numeric(39,0)", std::string(39, '9'), 1e39},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.value);
        const std::string t = NewTable(std::string("c ") + c.column);
        Must("INSERT INTO " + t + " VALUES (" + c.value + ")");
        ASSERT_EQ(Exec(stmt_, "SELECT c, c FROM " + t), SQL_SUCCESS) << StmtDiag();
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        const Cell text = GetText(stmt_, 1);
        EXPECT_EQ(text.rc, SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(text.text, c.value);
        double d = 0;
        SQLLEN ind = 0;
        EXPECT_EQ(SQLGetData(stmt_, 2, SQL_C_DOUBLE, &d, 0, &ind), SQL_SUCCESS) << StmtDiag();
        EXPECT_DOUBLE_EQ(d, c.number);
        Reset(stmt_);
    }
}

// MONEY reads exactly, to the cent, whatever the server holds; and an
// integer parameter beyond MONEY's range is refused as its text is.
TEST_P(E2eExtremes, MoneyIsExact)
{
    const std::string t = NewTable("k integer, m money");
    const struct {
        const char *literal;
        const char *text;
        SQLBIGINT whole;
    } stored[] = {
        {"99999999999999.99", "99999999999999.99", 99999999999999},
        {"9007199254740993", "9007199254740993.00", 9007199254740993},
        {"-999999999999.99", "-999999999999.99", -999999999999},
        {"12.5", "12.50", 12},
    };
    int k = 0;
    for (const auto &c : stored)
        Must("INSERT INTO " + t + " VALUES (" + std::to_string(++k) + ", " + c.literal + ")");
    ASSERT_EQ(Exec(stmt_, "SELECT m, m FROM " + t + " ORDER BY k"), SQL_SUCCESS) << StmtDiag();
    for (const auto &c : stored) {
        SCOPED_TRACE(c.literal);
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(GetText(stmt_, 1).text, c.text);
        SQLBIGINT v = 0;
        SQLLEN ind = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 2, SQL_C_SBIGINT, &v, 0, &ind))) << StmtDiag();
        EXPECT_EQ(v, c.whole);
    }
    Reset(stmt_);

    const struct {
        SQLBIGINT value;
        const char *state;  // empty: written
    } writes[] = {
        {999999999999, ""},
        {9007199254740993, "22003"},
        {-1000000000000, "22003"},
    };
    for (const auto &w : writes) {
        SCOPED_TRACE(w.value);
        SQLBIGINT v = w.value;
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &v, 0, nullptr),
                  SQL_SUCCESS);
        const SQLRETURN rc = Exec(stmt_, "INSERT INTO " + t + " VALUES (0, ?)");
        if (*w.state) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), w.state);
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS) << StmtDiag();
        }
        Reset(stmt_);
    }
    ASSERT_EQ(Exec(stmt_, "SELECT m FROM " + t + " WHERE k = 0"), SQL_SUCCESS) << StmtDiag();
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
    EXPECT_EQ(GetText(stmt_, 1).text, "999999999999.00");
    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
    Reset(stmt_);
}

// The precision and scale a DECIMAL parameter is bound with bound its
// text: digits beyond the scale are a truncation (22001), and so are whole
// digits beyond the precision (ODBC's table for character data; a number
// would be out of range, 22003).
TEST_P(E2eExtremes, DecimalTextKeepsItsDeclaredScale)
{
    const std::string t = NewTable("k integer, d numeric(20,6)");
    const struct {
        const char *value;
        SQLULEN precision;
        SQLSMALLINT scale;
        const char *stored;  // empty: refused with `state`
        const char *state;
    } cases[] = {
        {"0.5", 10, 0, "", "22001"},
        {"0.50", 10, 1, "0.500000", ""},
        {"12.30", 4, 1, "12.300000", ""},
        {"-1.005", 10, 2, "", "22001"},
        {"1.5e-3", 10, 3, "", "22001"},
        {"1.5e-2", 10, 3, "0.015000", ""},
        {"0.000", 10, 0, "0.000000", ""},
        {"123456789012", 10, 2, "", "22001"},
        {"12345678.99", 10, 2, "12345678.990000", ""},
    };
    int k = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " as DECIMAL(" + std::to_string(c.precision) + "," +
                     std::to_string(c.scale) + ")");
        ++k;
        const e2e::TextValue text = Text(c.value);
        SQLLEN len = text.length;
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, TextCType(), SQL_DECIMAL, c.precision, c.scale,
                                   const_cast<char *>(text.bytes.data()), text.length, &len),
                  SQL_SUCCESS);
        const SQLRETURN rc = Exec(stmt_, "INSERT INTO " + t + " VALUES (" + std::to_string(k) + ", ?)");
        if (*c.stored) {
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
            Reset(stmt_);
            ASSERT_EQ(Exec(stmt_, "SELECT d FROM " + t + " WHERE k = " + std::to_string(k)), SQL_SUCCESS);
            ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
            EXPECT_EQ(GetText(stmt_, 1).text, c.stored);
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), c.state);
        }
        Reset(stmt_);
    }
}

// Bytes longer than the BINARY or VARBINARY size a parameter is bound with
// are a truncation (22001), given as bytes or as hexadecimal text.
TEST_P(E2eExtremes, BinaryParametersKeepTheirDeclaredSize)
{
    const std::string t = NewTable("k integer, b long byte");
    const struct {
        SQLSMALLINT sqlType;
        bool hex;  // the value as hexadecimal text, else as bytes
        const char *value;
        SQLULEN size;
        bool stored;
    } cases[] = {
        {SQL_VARBINARY, false, "\x0a\x0b\x0c", 2, false},
        {SQL_BINARY, false, "\x0a\x0b\x0c", 2, false},
        {SQL_VARBINARY, false, "\x0a\x0b", 2, true},
        {SQL_VARBINARY, true, "0a0b0c", 2, false},
        {SQL_VARBINARY, true, "0a0b", 2, true},
        {SQL_LONGVARBINARY, false, "\x0a\x0b\x0c", 3, true},
    };
    int k = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.hex ? "text " : "bytes ") + std::to_string(std::strlen(c.value)) + " as " +
                     std::to_string(c.sqlType) + "(" + std::to_string(c.size) + ")");
        ++k;
        const e2e::TextValue text = Text(c.value);
        SQLLEN len = c.hex ? text.length : static_cast<SQLLEN>(std::strlen(c.value));
        SQLRETURN bound = c.hex ? SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, TextCType(), c.sqlType, c.size, 0,
                                                   const_cast<char *>(text.bytes.data()), text.length, &len)
                                : SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_BINARY, c.sqlType, c.size, 0,
                                                   const_cast<char *>(c.value), len, &len);
        ASSERT_EQ(bound, SQL_SUCCESS) << StmtDiag();
        const SQLRETURN rc = Exec(stmt_, "INSERT INTO " + t + " VALUES (" + std::to_string(k) + ", ?)");
        if (c.stored) {
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << StmtDiag();
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22001");
        }
        Reset(stmt_);
        EXPECT_EQ(Count(conn_.dbc, t, "k = " + std::to_string(k)), c.stored ? 1 : 0);
    }
}

// A GUID reads from national text as from any other text, on both drivers.
TEST_P(E2eExtremes, GuidsFromEveryText)
{
    const char *const types[] = {"varchar(36)", "nvarchar(36)", "nchar(36)", "char(36)"};
    for (const char *type : types) {
        SCOPED_TRACE(type);
        ASSERT_EQ(Exec(stmt_, std::string("SELECT cast('6f9619ff-8b86-d011-b42d-00c04fc964ff' as ") + type + ")"),
                  SQL_SUCCESS)
            << StmtDiag();
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << StmtDiag();
        SQLGUID g{};
        SQLLEN ind = 0;
        EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_GUID, &g, sizeof g, &ind), SQL_SUCCESS) << StmtDiag();
        EXPECT_EQ(g.Data1, 0x6f9619ffu);
        EXPECT_EQ(g.Data2, 0x8b86);
        EXPECT_EQ(g.Data3, 0xd011);
        EXPECT_EQ(g.Data4[0], 0xb4);
        EXPECT_EQ(g.Data4[7], 0xff);
        EXPECT_EQ(ind, static_cast<SQLLEN>(sizeof g));
        Reset(stmt_);
    }
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, E2eExtremes, ::testing::Bool(), e2e::DriverName);

}  // namespace
