// A Python application on each built driver: pyodbc_smoke.py runs under
// Debian's python3 with its pyodbc, through unixODBC and the private
// configuration, against the private server.  The script names each step it
// passes; its output is shown when it fails.  unixODBC's isql runs beside
// it, on text outside ASCII in a UTF-8 locale.
#include "harness/build_paths.h"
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

// The application's environment in a UTF-8 locale, for a command line.
constexpr const char *kUtf8Locale = "LC_ALL=C.UTF-8 ";

// Runs one of the scripts beside this file on the driver of the test's
// parameter with a table name of its own (and `extra` arguments, in the
// environment `env` sets), and expects its closing line.
void RunScript(bool unicode, const std::string &script, const std::string &doneLine, const std::string &env = "",
               const std::string &extra = "")
{
    vnxtest::ApplyServerEnvironment();
    vnxtest::OdbcConfig::instance();
    const std::string table = script + (unicode ? "_w_" : "_a_") + std::to_string(getpid());
    const std::string command = env + std::string(VNX_PYTHON) + " " + vnxtest::SourceDir() + "/tests/drivers/" + script +
                                ".py " + (unicode ? vnxtest::kUnicodeDsn : vnxtest::kAnsiDsn) + " " + table + " " +
                                extra + " 2>&1";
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

// Accents, CJK and a character beyond the BMP in a UTF-8 locale, where the
// ANSI driver's narrow text is UTF-8 (see the script).
TEST_P(PyodbcSmoke, TextOutsideAsciiInAUtf8Locale)
{
    RunScript(GetParam(), "pyodbc_text", "pyodbc text: ok", kUtf8Locale, GetParam() ? "unicode" : "ansi");
}

// unixODBC's isql on the ANSI driver in a UTF-8 locale: what it reads from
// its input and prints is the locale's UTF-8, and the server keeps the
// characters themselves (their count).  Also in a UTF-8 locale that the
// system lacks: the name the environment gives still says UTF-8.
TEST_P(PyodbcSmoke, IsqlInAUtf8LocaleKeepsItsCharacters)
{
    if (GetParam())
        GTEST_SKIP() << "iusql widens and narrows its text a byte a character: it has no UTF-8";
    vnxtest::ApplyServerEnvironment();
    vnxtest::OdbcConfig::instance();
    const std::string table = "isql_text_" + std::to_string(getpid());
    const std::string text = "Z\xC3\xBCrich \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80";  // 11 characters
    const std::string script = "CREATE TABLE " + table + " (v varchar(40))\n"
                               "INSERT INTO " + table + " VALUES ('" + text + "')\n"
                               "SELECT '<' || v || '>', length(v) FROM " + table + "\n"
                               "DROP TABLE " + table + "\n";
    const std::string input = vnxtest::BinaryDir() + "/isql_text_" + std::to_string(getpid()) + ".sql";
    FILE *f = fopen(input.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(script.c_str(), f);
    fclose(f);
    for (const std::string env : {std::string(kUtf8Locale), std::string("LC_ALL= LC_CTYPE= LANG=xx_YY.UTF-8 ")}) {
        const Outcome outcome =
            RunCommand(env + "isql -b -d, " + vnxtest::kAnsiDsn + " < " + input + " 2>&1");
        EXPECT_NE(outcome.output.find("<" + text + ">,11"), std::string::npos) << env << "\n" << outcome.output;
    }
    std::remove(input.c_str());
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, PyodbcSmoke, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Unicode" : "Ansi"; });

}  // namespace
