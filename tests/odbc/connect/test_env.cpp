// Environments: the ODBC version rule, the environment attributes, the
// process-wide list, and releasing an environment with what it holds.
#include "../core_fixture.h"

#include <sqlext.h>

namespace vnxtest {
namespace {

// Checks how an environment handle is created, what its attributes keep, and what its release
// takes along. The plain tests allocate and free their own environments, setting and reading
// attributes through SetAttr and GetAttr; the EnvironmentRelease tests work on the fixture's env_
// and look at the fake operation table's counts to see what reached the database layer. Some tests
// reach behind the handles with EnvOf and ConnOf to read or set driver state.
SQLINTEGER GetAttr(SQLHENV env, SQLINTEGER attr)
{
    // A value none of the known attributes here reads as, so a successful call that wrote nothing
    // shows up as -7.
    SQLINTEGER value = -7;
    EXPECT_EQ(SQLGetEnvAttr(env, attr, &value, 0, nullptr), SQL_SUCCESS);
    return value;
}

SQLRETURN SetAttr(SQLHENV env, SQLINTEGER attr, intptr_t value)
{
    return SQLSetEnvAttr(env, attr, reinterpret_cast<SQLPOINTER>(value), 0);
}

TEST(Environment, VersionIsTwoFromAllocEnvAndThreeFromAllocHandle)
{
    SQLHENV v2 = nullptr, v3 = nullptr;
    ASSERT_EQ(SQLAllocEnv(&v2), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &v3), SQL_SUCCESS);
    EXPECT_EQ(GetAttr(v2, SQL_ATTR_ODBC_VERSION), 2);
    EXPECT_EQ(GetAttr(v3, SQL_ATTR_ODBC_VERSION), 3);

    // Version 4 is answered with success but reads back as 3, while 2 replaces the 3 already
    // stored.
    EXPECT_EQ(SetAttr(v3, SQL_ATTR_ODBC_VERSION, 4), SQL_SUCCESS);
    EXPECT_EQ(GetAttr(v3, SQL_ATTR_ODBC_VERSION), 3);
    EXPECT_EQ(SetAttr(v3, SQL_ATTR_ODBC_VERSION, 2), SQL_SUCCESS);
    EXPECT_EQ(GetAttr(v3, SQL_ATTR_ODBC_VERSION), 2);
    EXPECT_EQ(SQLFreeEnv(v2), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, v3), SQL_SUCCESS);
}

TEST(Environment, AttributesKeepOnlyAcceptedValues)
{
    SQLHENV env = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    EXPECT_EQ(GetAttr(env, SQL_ATTR_OUTPUT_NTS), 1);
    // Success does not mean stored: 3 leaves pooling at 0, and 2 is then kept.
    EXPECT_EQ(SetAttr(env, SQL_ATTR_CONNECTION_POOLING, 3), SQL_SUCCESS);
    EXPECT_EQ(GetAttr(env, SQL_ATTR_CONNECTION_POOLING), 0);
    EXPECT_EQ(SetAttr(env, SQL_ATTR_CONNECTION_POOLING, 2), SQL_SUCCESS);
    EXPECT_EQ(GetAttr(env, SQL_ATTR_CONNECTION_POOLING), 2);
    EXPECT_EQ(SetAttr(env, SQL_ATTR_CP_MATCH, 1), SQL_SUCCESS);
    EXPECT_EQ(GetAttr(env, SQL_ATTR_CP_MATCH), 1);
    EXPECT_EQ(SetAttr(env, SQL_ATTR_OUTPUT_NTS, 0), SQL_SUCCESS);
    EXPECT_EQ(GetAttr(env, SQL_ATTR_OUTPUT_NTS), 0);
    EXPECT_EQ(SetAttr(env, 12345, 1), SQL_SUCCESS);
    // An attribute the driver does not know leaves the buffer alone.
    EXPECT_EQ(GetAttr(env, 12345), -7);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

TEST(Environment, NumbersCountEveryEnvironmentOfTheProcess)
{
    SQLHENV a = nullptr, b = nullptr;
    ASSERT_EQ(SQLAllocEnv(&a), SQL_SUCCESS);
    // The number is copied out before the environment is freed. The next one gets first + 1, so a
    // freed number is not used again.
    const uint32_t first = EnvOf(a)->ev_number;
    SQLFreeEnv(a);
    ASSERT_EQ(SQLAllocEnv(&b), SQL_SUCCESS);
    EXPECT_EQ(EnvOf(b)->ev_number, first + 1);
    EXPECT_EQ(EnvrFirst(), EnvOf(b));
    SQLFreeEnv(b);
}

class EnvironmentRelease : public CoreTest {};

TEST_F(EnvironmentRelease, FreeingTheEnvironmentDisconnectsAndReleasesItsConnections)
{
    // One connection without a session and one with a statement, so both kinds are released by the
    // single free.
    SQLHDBC idle = Dbc();
    SQLHDBC connected = Connected();
    SQLHSTMT stmt = Statement(connected);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env_), SQL_SUCCESS);
    // The handle is dead after the free, so the fixture must not keep it.
    env_ = nullptr;
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, idle), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, connected), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_INVALID_HANDLE);
    auto &fake = FakeOpTable::instance();
    EXPECT_EQ(fake.count("DRV_FreeStmt"), 1u);
    EXPECT_EQ(fake.count("DRV_Disconnect conn=BBBB0001"), 1u);
    EXPECT_EQ(fake.count("DRV_FreeServer server=AAAA0001"), 1u);
}

TEST_F(EnvironmentRelease, FreeingTheEnvironmentWhileAConnectionIsInACallIsASequenceError)
{
    // Version 2 decides the SQLSTATE expected below, S1010 in place of version 3's HY010.
    Env(2);
    SQLHDBC dbc = Dbc();
    ConnOf(dbc)->cn_busy = ConnOf(dbc);  // a call running on another thread
    EXPECT_EQ(SQLFreeEnv(env_), SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_ENV, env_).state, "S1010");
    // The refused free left env_ alive, and the mark set by hand must go before it can be
    // released.
    ConnOf(dbc)->cn_busy = nullptr;
}

}  // namespace
}  // namespace vnxtest
