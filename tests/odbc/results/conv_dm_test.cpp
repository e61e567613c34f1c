// Conversions as applications see them through the Driver Manager, on real
// values of the private server, for the types whose cells are not what the
// application asks for: DECIMAL (text), MONEY (a double), TIME and TIMESTAMP
// WITH TIME ZONE (text) and BIGINT (text), values read in pieces, and the
// input values that need more than a copy (date-time escapes, numeric
// structures, GUIDs), in each driver.
#include "harness/dm_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <string>

namespace {

class ConvDm : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ASSERT_TRUE(SQL_SUCCEEDED(session.Open())); }
    void TearDown() override
    {
        if (stmt && !dropTable.empty()) {
            SQLFreeStmt(stmt, SQL_CLOSE);
            SQLFreeStmt(stmt, SQL_RESET_PARAMS);
            EXPECT_TRUE(SQL_SUCCEEDED(Run("DROP TABLE " + dropTable))) << State();
        }
        session.Close();
    }

    SQLRETURN Run(const std::string &sql) { return session.Exec(sql); }

    void Exec(const std::string &sql)
    {
        ASSERT_TRUE(SQL_SUCCEEDED(Run(sql))) << sql << ": " << State();
        SQLFreeStmt(stmt, SQL_CLOSE);
    }

    void Query(const std::string &sql)
    {
        ASSERT_TRUE(SQL_SUCCEEDED(Run(sql))) << sql << ": " << State();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << State();
    }

    std::string State() { return session.State(); }

    // A numeric structure's parameter is read with its APD record's
    // precision and scale, which the application sets after binding it.
    void ApdNumeric(SQLUSMALLINT param, int precision, int scale, void *data)
    {
        SQLHDESC apd = nullptr;
        ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLSetDescField(apd, param, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(precision)), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetDescField(apd, param, SQL_DESC_SCALE, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(scale)), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetDescField(apd, param, SQL_DESC_DATA_PTR, data, 0), SQL_SUCCESS);
    }

    vnxtest::DmSession session{GetParam()};
    SQLHSTMT &stmt = session.stmt;
    std::string dropTable;  // a table the test made, dropped at its end
};

TEST_P(ConvDm, DecimalAndMoneyReadAsTheDecimalsTheyHold)
{
    ASSERT_NO_FATAL_FAILURE(Query("SELECT CAST(12.34 AS money), CAST(-12.75 AS decimal(6,2)), CAST(12.34 AS money), "
          "CAST(7.50 AS decimal(4,2))"));
    char text[32] = {};
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS) << State();
    EXPECT_STREQ(text, "12.34");
    EXPECT_EQ(len, 5);

    SQLINTEGER whole = 0;
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_LONG, &whole, 0, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01S07");
    EXPECT_EQ(whole, -12);

    double d = 0;
    EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_DOUBLE, &d, 0, &len), SQL_SUCCESS);
    EXPECT_DOUBLE_EQ(d, 12.34);

    SQLSMALLINT s = 0;
    EXPECT_EQ(SQLGetData(stmt, 4, SQL_C_SHORT, &s, 0, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(s, 7);
}

TEST_P(ConvDm, TimeZoneTypesReadWithTheirDefaultCType)
{
    ASSERT_NO_FATAL_FAILURE(Query("SELECT CAST('10:20:30+02' AS time with time zone), "
          "CAST('2015-11-07 10:20:30.5' AS timestamp with time zone), "
          "CAST('2015-11-07 10:20:30.5' AS timestamp with time zone)"));
    SQL_TIME_STRUCT t{};
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_DEFAULT, &t, sizeof t, &len), SQL_SUCCESS) << State();
    EXPECT_EQ(t.hour, 10);
    EXPECT_EQ(t.minute, 20);
    EXPECT_EQ(t.second, 30);

    // The timestamp's fields are those its text shows, in the session's zone.
    char text[64] = {};
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 2, SQL_C_CHAR, text, sizeof text, &len)));
    SQL_TIMESTAMP_STRUCT ts{};
    ASSERT_EQ(SQLGetData(stmt, 3, SQL_C_DEFAULT, &ts, sizeof ts, &len), SQL_SUCCESS) << State();
    char shown[64];
    std::snprintf(shown, sizeof shown, "%04d-%02u-%02u %02u:%02u:%02u.%06u", ts.year, ts.month, ts.day,
                  ts.hour, ts.minute, ts.second, ts.fraction / 1000);
    EXPECT_EQ(std::string(text).substr(0, 26), shown);
    EXPECT_EQ(ts.fraction, 500000000u);
}

TEST_P(ConvDm, BigintAsBytesStaysInItsBuffer)
{
    ASSERT_NO_FATAL_FAILURE(Query("SELECT CAST(-1234 AS bigint), CAST(-1234 AS bigint)"));
    unsigned char bytes[8];
    std::memset(bytes, 0xCC, sizeof bytes);
    SQLLEN len = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_BINARY, bytes, 4, &len), SQL_ERROR);
    EXPECT_EQ(State(), "HY090");
    for (unsigned char b : bytes)
        EXPECT_EQ(b, 0xCC);
    int64_t value = 0;
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_BINARY, &value, sizeof value, &len), SQL_SUCCESS);
    EXPECT_EQ(value, -1234);
    EXPECT_EQ(len, 8);
}

TEST_P(ConvDm, GuidParameterArrivesAsItsThirtySixCharacters)
{
    const std::string table =
        "conv_guid_" + std::to_string(getpid()) + (GetParam() ? "_w" : "_a");
    ASSERT_NO_FATAL_FAILURE(Exec("CREATE TABLE " + table + " (g VARCHAR(40))"));
    dropTable = table;
    SQLGUID g{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    SQLLEN ind = sizeof g;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_GUID, SQL_VARCHAR,
                                               36, 0, &g, sizeof g, &ind)));
    ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO " + table + " VALUES (?)"));
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);

    ASSERT_NO_FATAL_FAILURE(Query("SELECT g FROM " + table));
    char text[64] = {};
    SQLLEN len = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS) << State();
    EXPECT_STREQ(text, "00000001-0002-0003-0405-060708090A0B");
    EXPECT_EQ(len, 36);
}

TEST_P(ConvDm, EscapesAndNumericStructuresGoInAsTheirValues)
{
    const std::string table =
        "conv_input_" + std::to_string(getpid()) + (GetParam() ? "_w" : "_a");
    ASSERT_NO_FATAL_FAILURE(
        Exec("CREATE TABLE " + table + " (d DATE, ts TIMESTAMP(6), n DECIMAL(10,2))"));
    dropTable = table;
    char date[] = "{d '2015-11-07'}";
    char stamp[] = "{ts '2015-11-07 10:20:30'}";
    SQL_NUMERIC_STRUCT num{};
    num.precision = 10;
    num.scale = 2;
    num.sign = 0;
    num.val[0] = 0x39;  // 12345
    num.val[1] = 0x30;
    SQLLEN dateLen = SQL_NTS, stampLen = SQL_NTS, numLen = sizeof num;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE,
                                               10, 0, date, 0, &dateLen)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR,
                                               SQL_TYPE_TIMESTAMP, 26, 6, stamp, 0, &stampLen)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_DECIMAL,
                                               10, 2, &num, sizeof num, &numLen)));
    ASSERT_NO_FATAL_FAILURE(ApdNumeric(3, 5, 2, &num));
    ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO " + table + " VALUES (?, ?, ?)"));
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);

    ASSERT_NO_FATAL_FAILURE(Query("SELECT d, ts, n FROM " + table));
    SQL_DATE_STRUCT d{};
    SQL_TIMESTAMP_STRUCT ts{};
    char n[32] = {};
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_TYPE_DATE, &d, sizeof d, &len), SQL_SUCCESS) << State();
    EXPECT_EQ(d.year, 2015);
    EXPECT_EQ(d.month, 11);
    EXPECT_EQ(d.day, 7);
    ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &len), SQL_SUCCESS) << State();
    EXPECT_EQ(ts.year, 2015);
    EXPECT_EQ(ts.day, 7);
    EXPECT_EQ(ts.hour, 10);
    EXPECT_EQ(ts.minute, 20);
    EXPECT_EQ(ts.second, 30);
    ASSERT_EQ(SQLGetData(stmt, 3, SQL_C_CHAR, n, sizeof n, &len), SQL_SUCCESS) << State();
    EXPECT_STREQ(n, "-123.45");
}

TEST_P(ConvDm, NumericStructureKeepsAllItsDigits)
{
    const std::string table =
        "conv_num30_" + std::to_string(getpid()) + (GetParam() ? "_w" : "_a");
    ASSERT_NO_FATAL_FAILURE(Exec("CREATE TABLE " + table + " (n DECIMAL(31,6))"));
    dropTable = table;
    SQL_NUMERIC_STRUCT num{};  // -123456789012345678901234.567936: 30 digits
    num.precision = 31;
    num.scale = 6;
    num.sign = 0;
    const uint64_t low = 0xC373E0EE4E3F0B00ull, high = 0x18EE90FF6ull;
    std::memcpy(num.val, &low, 8);
    std::memcpy(num.val + 8, &high, 8);
    SQLLEN numLen = sizeof num;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_DECIMAL,
                                               31, 6, &num, sizeof num, &numLen)));
    ASSERT_NO_FATAL_FAILURE(ApdNumeric(1, 31, 6, &num));
    ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO " + table + " VALUES (?)"));
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    ASSERT_NO_FATAL_FAILURE(Query("SELECT n FROM " + table));
    char n[48] = {};
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, n, sizeof n, &len), SQL_SUCCESS) << State();
    EXPECT_STREQ(n, "-123456789012345678901234.567936");
}

TEST_P(ConvDm, GetDataReadsTextAndBytesInPieces)
{
    const std::string table =
        "conv_piece_" + std::to_string(getpid()) + (GetParam() ? "_w" : "_a");
    ASSERT_NO_FATAL_FAILURE(Exec("CREATE TABLE " + table + " (t VARCHAR(10), b VARBYTE(10))"));
    dropTable = table;
    unsigned char bytes[] = {0x01, 0xAB, 0x02};
    SQLLEN bytesLen = sizeof bytes;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY,
                                               10, 0, bytes, sizeof bytes, &bytesLen)));
    ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO " + table + " VALUES ('HELLO', ?)"));
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);

    ASSERT_NO_FATAL_FAILURE(Query("SELECT t, b FROM " + table));
    const struct {
        const char *text;
        SQLLEN length;
        SQLRETURN rc;
    } text[] = {{"HE", 5, SQL_SUCCESS_WITH_INFO}, {"LL", 3, SQL_SUCCESS_WITH_INFO}, {"O", 1, SQL_SUCCESS}};
    char buf[8];
    SQLLEN len = 0;
    for (const auto &p : text) {
        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buf, 3, &len), p.rc) << State();
        EXPECT_STREQ(buf, p.text);
        EXPECT_EQ(len, p.length);
    }
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buf, 3, &len), SQL_NO_DATA);

    // Bytes as hexadecimal text: a piece fills the buffer, half a byte
    // too, and the next piece goes on with the next digit.
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, buf, 4, &len), SQL_SUCCESS_WITH_INFO) << State();
    EXPECT_STREQ(buf, "01A");
    EXPECT_EQ(len, 6);
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS) << State();
    EXPECT_STREQ(buf, "B02");
    EXPECT_EQ(len, 3);
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, buf, sizeof buf, &len), SQL_NO_DATA);
}

// Narrow columns hold UTF-8 in a Unicode session: wide parameters arrive
// as UTF-8, narrow text reads back as the same characters in UTF-16, wide
// columns read as SQL_C_CHAR give UTF-8, and a value read in pieces fills
// each piece but for its terminator, splitting a surrogate pair where it
// meets the end of the buffer, in both drivers.  The ANSI driver widens its
// narrow text through its code page.
TEST_P(ConvDm, TextBetweenNarrowAndWideKeepsItsCharacters)
{
    const std::string table =
        "conv_text_" + std::to_string(getpid()) + (GetParam() ? "_w" : "_a");
    ASSERT_NO_FATAL_FAILURE(
        Exec("CREATE TABLE " + table + " (k INTEGER, v VARCHAR(20), n NVARCHAR(20))"));
    dropTable = table;
    const std::string utf8 = "cinq \xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80";  // "cinq ñ€😀"
    const std::u16string utf16 = u"cinq \u00F1\u20AC\U0001F600";

    // Row 1 by parameters: wide text into the narrow column, UTF-8
    // narrow text (the Unicode driver's) into the wide one.
    std::u16string wide = utf16;
    std::string narrow = utf8;
    SQLLEN wideLen = SQL_NTS, narrowLen = SQL_NTS;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_VARCHAR,
                                               20, 0, wide.data(), 0, &wideLen)));
    if (GetParam())
        ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WVARCHAR,
                                                   20, 0, narrow.data(), 0, &narrowLen)));
    else
        ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                                   20, 0, wide.data(), 0, &wideLen)));
    ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO " + table + " VALUES (1, ?, ?)"));
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    if (GetParam()) {
        // The server holds the characters themselves.
        const std::string head = "SELECT COUNT(*) FROM " + table + " WHERE v = '";
        std::u16string count16 = std::u16string(head.begin(), head.end()) + utf16 + u"' AND n = '" +
                                 utf16 + u"'";
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR *>(count16.data()),
                                                 SQL_NTS)))
            << State();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << State();
        SQLINTEGER count = 0;
        SQLLEN len = 0;
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &count, 0, &len), SQL_SUCCESS) << State();
        EXPECT_EQ(count, 1);
        SQLFreeStmt(stmt, SQL_CLOSE);
    } else {
        ASSERT_NO_FATAL_FAILURE(
            Exec("INSERT INTO " + table + " VALUES (2, 'cinq \xC3\xB1', 'x')"));
        ASSERT_NO_FATAL_FAILURE(Query("SELECT v FROM " + table + " WHERE k = 2"));
        // Each byte is one Windows-1252 character.
        SQLWCHAR w[8];
        SQLLEN len = 0;
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, w, sizeof w, &len), SQL_SUCCESS) << State();
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(w)), u"cinq \u00C3\u00B1");
        EXPECT_EQ(len, 14);
        SQLFreeStmt(stmt, SQL_CLOSE);
    }

    ASSERT_NO_FATAL_FAILURE(Query("SELECT v, n FROM " + table + " WHERE k = 1"));
    SQLWCHAR w[8];
    SQLLEN len = 0;
    // 16 bytes of UTF-8 are 9 units of UTF-16; buffers of 4 units and a
    // terminator take them 4, 4 and 1 at a time, the pair split between the
    // second and the third piece.
    const struct {
        std::u16string text;
        SQLLEN length;
        SQLRETURN rc;
    } pieces[] = {{u"cinq", 18, SQL_SUCCESS_WITH_INFO},
                  {u" \u00F1\u20AC\xD83D", 10, SQL_SUCCESS_WITH_INFO},
                  {u"\xDE00", 2, SQL_SUCCESS},
                  {u"", 0, SQL_NO_DATA}};
    for (const auto &p : pieces) {
        std::fill(std::begin(w), std::end(w), 0xFFFF);
        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, w, 10, &len), p.rc) << State();
        if (p.rc == SQL_NO_DATA)
            break;
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(w)), p.text);
        EXPECT_EQ(len, p.length);
    }

    if (!GetParam())
        return;
    char text[32] = {};
    ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS) << State();
    EXPECT_EQ(std::string(text), utf8);
    EXPECT_EQ(len, static_cast<SQLLEN>(utf8.size()));
}

// Values that do not fit their target whole: whole digits and negative
// numbers are refused (22003), fractions and the time of a timestamp are
// cut with 01S07, reals read as the shortest text that gives them back.
TEST_P(ConvDm, NumbersAndDateTimesFitTheirTargetsOrSaySo)
{
    ASSERT_NO_FATAL_FAILURE(Query(
        "SELECT 300, CAST(-1 AS smallint), CAST(255.5 AS float8), CAST(1e300 AS float8), "
        "CAST(12.7 AS float8), CAST(12.7 AS float4), CAST('2015-11-07 10:20:30' AS timestamp), "
        "CAST('2015-11-07 10:20:30' AS timestamp), CAST('10:20:30' AS time), ' 12.5 '"));
    // The range error: 22003 (HY019 in the older mapping of ODBC 3 states).
    const auto refused = [&](SQLUSMALLINT column, SQLSMALLINT cType, SQLLEN size) {
        unsigned char buf[32] = {};
        SQLLEN len = 0;
        EXPECT_EQ(SQLGetData(stmt, column, cType, buf, size, &len), SQL_ERROR) << column;
        const std::string state = State();
        EXPECT_TRUE(state == "22003" || state == "HY019") << column << ": " << state;
    };
    refused(1, SQL_C_CHAR, 3);
    refused(2, SQL_C_USHORT, 0);

    SQLLEN len = 0;
    unsigned char tiny = 0;
    EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_UTINYINT, &tiny, 0, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01S07");
    EXPECT_EQ(tiny, 255);

    refused(4, SQL_C_FLOAT, 0);

    for (SQLUSMALLINT column : {5, 6}) {
        char text[32] = {};
        EXPECT_EQ(SQLGetData(stmt, column, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS) << State();
        EXPECT_STREQ(text, "12.7");
    }

    refused(7, SQL_C_CHAR, 11);

    SQL_DATE_STRUCT d{};
    EXPECT_EQ(SQLGetData(stmt, 8, SQL_C_TYPE_DATE, &d, sizeof d, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01S07");
    EXPECT_EQ(d.day, 7);

    // A time read as a timestamp falls on today (asked before and after,
    // should the day end between).
    const auto today = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    };
    const int before = today();
    SQL_TIMESTAMP_STRUCT ts{};
    EXPECT_EQ(SQLGetData(stmt, 9, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &len), SQL_SUCCESS) << State();
    const int on = ts.year * 10000 + ts.month * 100 + ts.day;
    EXPECT_TRUE(on == before || on == today()) << on;
    EXPECT_EQ(ts.hour, 10);

    double x = 0;
    EXPECT_EQ(SQLGetData(stmt, 10, SQL_C_DOUBLE, &x, 0, &len), SQL_SUCCESS) << State();
    EXPECT_EQ(x, 12.5);
}

TEST_P(ConvDm, IntegerTextReadsAsTheIntegerItHolds)
{
    // BIGINT and whole decimals arrive as their digits: each case is one
    // column, read into a 4- or 8-byte integer, then read again (nothing
    // left: SQL_NO_DATA).
    struct Case {
        const char *expr;
        SQLSMALLINT cType;
        SQLRETURN rc;
        const char *state;  // after rc, "" for none
        int64_t value;      // what the target holds when it is written
    };
    const Case cases[] = {
        {"CAST(0 AS bigint)", SQL_C_SBIGINT, SQL_SUCCESS, "", 0},
        {"CAST(-42 AS bigint)", SQL_C_SLONG, SQL_SUCCESS, "", -42},
        {"CAST(9223372036854775807 AS bigint)", SQL_C_SBIGINT, SQL_SUCCESS, "", INT64_MAX},
        {"CAST(-9223372036854775808 AS bigint)", SQL_C_SBIGINT, SQL_SUCCESS, "", INT64_MIN},
        {"CAST(999999999999999999 AS bigint)", SQL_C_SBIGINT, SQL_SUCCESS, "", 999999999999999999},
        {"CAST(2147483647 AS bigint)", SQL_C_SLONG, SQL_SUCCESS, "", 2147483647},
        {"CAST(-2147483648 AS bigint)", SQL_C_LONG, SQL_SUCCESS, "", INT32_MIN},
        {"CAST(2147483648 AS bigint)", SQL_C_SLONG, SQL_ERROR, "22003", 0},
        {"CAST(-123456789 AS decimal(9,0))", SQL_C_SLONG, SQL_SUCCESS, "", -123456789},
        {"CAST(7.50 AS decimal(4,2))", SQL_C_SBIGINT, SQL_SUCCESS_WITH_INFO, "01S07", 7},
    };
    std::string select = "SELECT ";
    for (const Case &c : cases)
        select += std::string(&c == cases ? "" : ", ") + c.expr;
    ASSERT_NO_FATAL_FAILURE(Query(select));
    SQLUSMALLINT column = 0;
    for (const Case &c : cases) {
        ++column;
        const bool wide = c.cType == SQL_C_SBIGINT;
        int64_t big = 0x5A5A;
        int32_t small = 0x5A5A;
        SQLLEN len = 0;
        EXPECT_EQ(SQLGetData(stmt, column, c.cType, wide ? static_cast<void *>(&big) : &small, 0, &len), c.rc)
            << c.expr;
        const std::string state = c.rc == SQL_SUCCESS ? std::string() : State();
        // The range error is HY019 in the older mapping of ODBC 3 states.
        EXPECT_TRUE(state == c.state || (state == "HY019" && std::string(c.state) == "22003"))
            << c.expr << ": " << state;
        if (c.rc == SQL_ERROR) {
            EXPECT_EQ(small, 0x5A5A) << c.expr;
            continue;
        }
        EXPECT_EQ(wide ? big : small, c.value) << c.expr;
        EXPECT_EQ(len, wide ? 8 : 4) << c.expr;
        EXPECT_EQ(SQLGetData(stmt, column, c.cType, wide ? static_cast<void *>(&big) : &small, 0, &len),
                  SQL_NO_DATA)
            << c.expr;
    }
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, ConvDm, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Unicode" : "Ansi"; });

}  // namespace
