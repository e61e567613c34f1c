// Cursor names and SQLNativeSql as applications see them through the Driver
// Manager, on a real connection of each driver to the private server: the
// Unicode driver through the wide functions, the ANSI driver through the
// narrow ones.  A name or a translation that the caller's buffer cuts is a
// warning (01004) that still reports the whole length.
#include "harness/dm_session.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vnxtest::Utf16;
using vnxtest::Utf8;

class ExecDm : public ::testing::TestWithParam<bool> {
protected:
    bool Unicode() const { return GetParam(); }

    void SetUp() override { ASSERT_TRUE(SQL_SUCCEEDED(session.Open())) << session.Diag(SQL_HANDLE_DBC, dbc); }
    void TearDown() override { session.Close(true); }

    std::string State(SQLSMALLINT type, SQLHANDLE h) { return session.State(type, h); }

    SQLRETURN SetCursorName(const std::string &name)
    {
        if (Unicode()) {
            std::u16string w = Utf16(name);
            return SQLSetCursorNameW(stmt, reinterpret_cast<SQLWCHAR *>(w.data()), SQL_NTS);
        }
        std::string n = name;
        return SQLSetCursorName(stmt, reinterpret_cast<SQLCHAR *>(n.data()), SQL_NTS);
    }

    // The name read into a buffer of `room` characters, with its reported
    // length.
    SQLRETURN GetCursorName(SQLSMALLINT room, std::string &name, SQLSMALLINT &length)
    {
        SQLRETURN rc;
        if (Unicode()) {
            SQLWCHAR buffer[64] = {};
            rc = SQLGetCursorNameW(stmt, buffer, room, &length);
            name = Utf8(buffer);
        } else {
            SQLCHAR buffer[64] = {};
            rc = SQLGetCursorName(stmt, buffer, room, &length);
            name = reinterpret_cast<char *>(buffer);
        }
        return rc;
    }

    SQLRETURN NativeSql(const std::string &in, SQLINTEGER room, std::string &out,
                        SQLINTEGER &length)
    {
        SQLRETURN rc;
        if (Unicode()) {
            std::u16string w = Utf16(in);
            SQLWCHAR buffer[128] = {};
            rc = SQLNativeSqlW(dbc, reinterpret_cast<SQLWCHAR *>(w.data()), SQL_NTS, buffer, room,
                               &length);
            out = Utf8(buffer);
        } else {
            std::string n = in;
            SQLCHAR buffer[128] = {};
            rc = SQLNativeSql(dbc, reinterpret_cast<SQLCHAR *>(n.data()), SQL_NTS, buffer, room,
                              &length);
            out = reinterpret_cast<char *>(buffer);
        }
        return rc;
    }

    vnxtest::DmSession session{GetParam()};
    SQLHDBC &dbc = session.dbc;
    SQLHSTMT &stmt = session.stmt;
};

TEST_P(ExecDm, ANewStatementReportsTheLayersDefaultCursorName)
{
    std::string name;
    SQLSMALLINT length = -1;
    ASSERT_EQ(GetCursorName(64, name, length), SQL_SUCCESS) << State(SQL_HANDLE_STMT, stmt);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(name.size()));
}

// A cut name is a warning with the whole name's length, in characters.
TEST_P(ExecDm, ACursorNameReadsBackWholeOrCutWithItsFullLength)
{
    ASSERT_EQ(SetCursorName("CURSOR_ONE"), SQL_SUCCESS) << State(SQL_HANDLE_STMT, stmt);
    const struct {
        SQLSMALLINT room;
        SQLRETURN rc;
        const char *name;
    } cases[] = {
        {64, SQL_SUCCESS, "CURSOR_ONE"},
        {11, SQL_SUCCESS, "CURSOR_ONE"},
        {10, SQL_SUCCESS_WITH_INFO, "CURSOR_ON"},
        {2, SQL_SUCCESS_WITH_INFO, "C"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.room);
        std::string name;
        SQLSMALLINT length = -1;
        EXPECT_EQ(GetCursorName(c.room, name, length), c.rc);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(length, 10);
        if (c.rc == SQL_SUCCESS_WITH_INFO)
            EXPECT_EQ(State(SQL_HANDLE_STMT, stmt), "01004");
    }
}

TEST_P(ExecDm, NativeSqlReturnsTheTranslationAndWarnsWhenItIsCut)
{
    const std::string sql = "SELECT a, b FROM t WHERE c = 1";
    std::string out;
    SQLINTEGER length = -1;
    ASSERT_EQ(NativeSql(sql, 128, out, length), SQL_SUCCESS) << State(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(out, sql);
    EXPECT_EQ(length, static_cast<SQLINTEGER>(sql.size()));

    EXPECT_EQ(NativeSql(sql, 8, out, length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(out, sql.substr(0, 7));
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "01004");
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, ExecDm, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Unicode" : "Ansi";
                         });

}  // namespace
