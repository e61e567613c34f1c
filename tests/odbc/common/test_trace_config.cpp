// The ODBC trace of a loaded driver, switched on by its configuration: the
// environment variable VNX_DEBUGFILE, or "DebugFile" in the driver's own
// section of odbcinst.ini.  Each driver is loaded once per process, so each
// test loads a different one and sets its configuration first.
#include "harness/driver_lib.h"
#include "harness/odbc_config.h"
#include "harness/files.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using vnxtest::ReadFile;

mode_t Mode(const std::string &path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(TraceConfig, DebugFileInTheDriversOwnSection)
{
    auto &config = vnxtest::OdbcConfig::instance();
    const std::string path = config.directory() + "/ansi.log";
    config.setDriverValue(vnxtest::kAnsiDriverName, "DebugFile", path);
    unsetenv("VNX_DEBUGFILE");

    vnxtest::DriverLib lib(false);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    auto allocHandle = lib.fn<decltype(&SQLAllocHandle)>("SQLAllocHandle");
    auto freeHandle = lib.fn<decltype(&SQLFreeHandle)>("SQLFreeHandle");
    SQLHENV env = nullptr;
    ASSERT_EQ(allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(freeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);

    EXPECT_EQ(Mode(path), 0600u);
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.rfind("** Vornalex ODBC Trace file for TEST_ODBC_TRACE_CONFIG **", 0), 0u) << text;
    EXPECT_NE(text.find("] SQLAllocHandle\nhandleType=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] SQLFreeHandle hEnv=10000\nhandleType=1\n"), std::string::npos) << text;
}

TEST(TraceConfig, EnvironmentVariableComesFirstAndPasswordsStayOut)
{
    auto &config = vnxtest::OdbcConfig::instance();
    const std::string path = config.directory() + "/unicode_" + std::to_string(getpid()) + ".log";
    setenv("VNX_DEBUGFILE", (config.directory() + "/unicode_$P.log").c_str(), 1);
    vnxtest::DriverLib lib(true);
    unsetenv("VNX_DEBUGFILE");
    ASSERT_TRUE(lib.loaded()) << lib.error();

    auto allocHandle = lib.fn<decltype(&SQLAllocHandle)>("SQLAllocHandle");
    auto freeHandle = lib.fn<decltype(&SQLFreeHandle)>("SQLFreeHandle");
    auto connectW = lib.fn<decltype(&SQLConnectW)>("SQLConnectW");
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(allocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    std::u16string dsn = u"vnx_w", pwd = u"pa55w0rd";
    // Whether the test database is up or not decides the result; the trace
    // must keep the password out either way.
    const SQLRETURN rc = connectW(dbc, reinterpret_cast<SQLWCHAR *>(dsn.data()), SQL_NTS, nullptr, 0,
                                  reinterpret_cast<SQLWCHAR *>(pwd.data()), SQL_NTS);
    EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_ERROR) << rc;
    freeHandle(SQL_HANDLE_ENV, env);

    EXPECT_EQ(Mode(path), 0600u);
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("] SQLConnectW hDbc=20000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("szAuthStr=*** cbAuthStr=-3\n"), std::string::npos) << text;
    EXPECT_NE(text.find(rc == SQL_SUCCESS ? "] SQLConnectW: returning SQL_SUCCESS\n"
                                          : "] SQLConnectW: returning SQL_ERROR\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("pa55w0rd"), std::string::npos);
}

}  // namespace
