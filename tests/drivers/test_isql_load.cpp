// unixODBC's isql loads each built driver through the private configuration.
// Whether it then connects depends on the database behind it; here it only
// has to get past the Driver Manager's loading of the library.
#include "harness/odbc_config.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

std::string run(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    std::array<char, 512> buf;
    while (fgets(buf.data(), buf.size(), p))
        out += buf.data();
    pclose(p);
    return out;
}

class IsqlLoad : public ::testing::TestWithParam<bool> {};

TEST_P(IsqlLoad, DriverManagerLoadsTheLibrary)
{
#ifdef VNX_SANITIZED_BUILD
    GTEST_SKIP() << "isql is not instrumented; the sanitizer runtime cannot be loaded after it";
#endif
    auto &config = vnxtest::OdbcConfig::instance();
    const char *dsn = GetParam() ? vnxtest::kUnicodeDsn : vnxtest::kAnsiDsn;
    std::string out = run("isql -v " + std::string(dsn) + " < /dev/null 2>&1");
    SCOPED_TRACE(out);
    EXPECT_EQ(out.find("Can't open lib"), std::string::npos);
    EXPECT_EQ(out.find("Data source name not found"), std::string::npos);
    EXPECT_FALSE(config.directory().empty());
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, IsqlLoad, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Unicode" : "Ansi"; });

}  // namespace
