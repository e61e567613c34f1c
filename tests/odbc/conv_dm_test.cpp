// Conversions as applications see them through the Driver Manager, on real
// values of the private server, for the types whose cells are not what the
// application asks for: DECIMAL (text), MONEY (a double), TIME and TIMESTAMP
// WITH TIME ZONE (text) and BIGINT (text), in each driver.
#include "harness/odbc_config.h"
#include "harness/server_env.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>

namespace {

// Each test here runs once per driver, with the bool parameter choosing between the wide and
// narrow entry points and their DSN. SetUp builds the environment, connection and statement in the
// order ODBC demands, Query executes a one-row SELECT and fetches it, and the test body reads the
// cells with SQLGetData. A value needed in two C types is selected as two columns, because one
// cell is read once and in ascending column order. State() reads the statement's first diagnostic,
// so it must run before the next ODBC call on that statement replaces it.
class ConvDm : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // Both harness calls run before the first handle is allocated, so that what they prepare
        // is in place when the Driver Manager starts work.
        vnxtest::ApplyServerEnvironment();
        vnxtest::OdbcConfig::instance();
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        // The version must be set before a connection is allocated, or the Driver Manager answers
        // with a sequence error.
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        const std::string dsn = GetParam() ? vnxtest::kUnicodeDsn : vnxtest::kAnsiDsn;
        SQLRETURN rc;
        if (GetParam()) {
            // Copying by iterators widens each char to one UTF-16 unit, which is right for ASCII
            // text only. The local copy also supplies the non-const pointer that the ODBC
            // prototype takes.
            std::u16string d(dsn.begin(), dsn.end());
            rc = SQLConnectW(dbc, reinterpret_cast<SQLWCHAR *>(d.data()), SQL_NTS, nullptr, 0, nullptr, 0);
        } else {
            std::string d = dsn;
            rc = SQLConnect(dbc, reinterpret_cast<SQLCHAR *>(d.data()), SQL_NTS, nullptr, 0, nullptr, 0);
        }
        // A failed connect leaves SetUp here with connected still false, so TearDown frees the
        // handles without disconnecting.
        ASSERT_TRUE(SQL_SUCCEEDED(rc));
        connected = true;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    void TearDown() override
    {
        // Children go before parents: the statement, then the disconnect, then the connection,
        // which cannot be freed while connected, and last the environment.
        if (stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (connected)
            SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // The return type is void because the ASSERT macros need it. A failed assertion returns from
    // this helper, not from the test that called it.
    void Query(const std::string &sql)
    {
        SQLRETURN rc;
        if (GetParam()) {
            std::u16string w(sql.begin(), sql.end());
            rc = SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR *>(w.data()), SQL_NTS);
        } else {
            std::string n = sql;
            rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(n.data()), SQL_NTS);
        }
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << State();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << State();
    }

    std::string State()
    {
        // Six bytes hold the five characters of a SQLSTATE and the terminator.
        SQLCHAR s[6] = {};
        if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, s, nullptr, nullptr, 0, nullptr)))
            return "none";
        return reinterpret_cast<char *>(s);
    }

    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    bool connected = false;
};

TEST_P(ConvDm, DecimalAndMoneyReadAsTheDecimalsTheyHold)
{
    Query("SELECT CAST(12.34 AS money), CAST(-12.75 AS decimal(6,2)), CAST(12.34 AS money), "
          "CAST(7.50 AS decimal(4,2))");
    char text[32] = {};
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS) << State();
    EXPECT_STREQ(text, "12.34");
    EXPECT_EQ(len, 5);

    SQLINTEGER whole = 0;
    // Conversion to an integer cuts toward zero, so -12.75 gives -12 and not -13, and the lost
    // fraction is reported as the warning 01S07. The buffer length of 0 does not matter for a
    // fixed-size C type.
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_LONG, &whole, 0, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01S07");
    EXPECT_EQ(whole, -12);

    double d = 0;
    EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_DOUBLE, &d, 0, &len), SQL_SUCCESS);
    EXPECT_DOUBLE_EQ(d, 12.34);

    SQLSMALLINT s = 0;
    EXPECT_EQ(SQLGetData(stmt, 4, SQL_C_SHORT, &s, 0, &len), SQL_SUCCESS_WITH_INFO);
    // 7.50 becomes 7, where rounding would have given 8.
    EXPECT_EQ(s, 7);
}

TEST_P(ConvDm, TimeZoneTypesReadWithTheirDefaultCType)
{
    Query("SELECT CAST('10:20:30+02' AS time with time zone), "
          "CAST('2015-11-07 10:20:30.5' AS timestamp with time zone), "
          "CAST('2015-11-07 10:20:30.5' AS timestamp with time zone)");
    SQL_TIME_STRUCT t{};
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_DEFAULT, &t, sizeof t, &len), SQL_SUCCESS) << State();
    // The hour stays 10: the +02 offset has no field in the structure and is not applied to the
    // time.
    EXPECT_EQ(t.hour, 10);
    EXPECT_EQ(t.minute, 20);
    EXPECT_EQ(t.second, 30);

    // The timestamp's fields are those its text shows, in the session's zone.
    char text[64] = {};
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 2, SQL_C_CHAR, text, sizeof text, &len)));
    SQL_TIMESTAMP_STRUCT ts{};
    ASSERT_EQ(SQLGetData(stmt, 3, SQL_C_DEFAULT, &ts, sizeof ts, &len), SQL_SUCCESS) << State();
    char shown[64];
    // The fraction counts nanoseconds, so 500000000 / 1000 prints as the six microsecond digits
    // 500000.
    std::snprintf(shown, sizeof shown, "%04d-%02u-%02u %02u:%02u:%02u.%06u", ts.year, ts.month, ts.day,
                  ts.hour, ts.minute, ts.second, ts.fraction / 1000);
    // The first 26 characters are the 19 of date and time, the point and six decimals; the zone
    // offset that follows them is left out.
    EXPECT_EQ(std::string(text).substr(0, 26), shown);
    EXPECT_EQ(ts.fraction, 500000000u);
}

TEST_P(ConvDm, BigintAsBytesStaysInItsBuffer)
{
    Query("SELECT CAST(-1234 AS bigint), CAST(-1234 AS bigint)");
    unsigned char bytes[8];
    // The fill pattern makes a stray write visible: four bytes are too few for a bigint, and the
    // refused call must leave all eight as they were.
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

INSTANTIATE_TEST_SUITE_P(BothDrivers, ConvDm, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Unicode" : "Ansi"; });

}  // namespace
