// A Python application on each built driver: pyodbc_smoke.py runs under
// Debian's python3 with its pyodbc, through unixODBC and the private
// configuration, against the private server.  The script names each step it
// passes; its output is shown when it fails.
#include "harness/odbc_config.h"
#include "harness/server_env.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct Outcome {
    int status = -1;
    std::string output;
};

Outcome RunCommand(const std::string &command)
{
    Outcome result;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return result;
    std::array<char, 512> buf;
    while (fgets(buf.data(), buf.size(), p))
        result.output += buf.data();
    const int status = pclose(p);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs one of the scripts beside this file on the driver of the test's
// parameter with a table name of its own, and expects its closing line.
void RunScript(bool unicode, const std::string &script, const std::string &doneLine)
{
    vnxtest::ApplyServerEnvironment();
    vnxtest::OdbcConfig::instance();
    const std::string table = script + (unicode ? "_w_" : "_a_") + std::to_string(getpid());
    const std::string command = std::string(VNX_PYTHON) + " " + VNX_SOURCE_DIR + "/tests/drivers/" + script + ".py " +
                                (unicode ? vnxtest::kUnicodeDsn : vnxtest::kAnsiDsn) + " " + table + " 2>&1";
    const Outcome outcome = RunCommand(command);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find(doneLine), std::string::npos) << outcome.output;
}

class PyodbcSmoke : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
#ifdef VNX_SANITIZED_BUILD
        GTEST_SKIP() << "python3 is not instrumented; the sanitizer runtime cannot be loaded after it";
#endif
    }
};

TEST_P(PyodbcSmoke, ConnectCreateInsertSelectCatalog)
{
    RunScript(GetParam(), "pyodbc_smoke", "pyodbc smoke: ok");
}

// fast_executemany without input sizes binds by SQLDescribeParam's answers.
TEST_P(PyodbcSmoke, FastExecuteManyOfDecimalsAndTimestamps)
{
    RunScript(GetParam(), "pyodbc_describe", "pyodbc describe: ok");
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, PyodbcSmoke, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Unicode" : "Ansi"; });

}  // namespace
