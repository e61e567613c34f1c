// The cursor checker as a test: a fixed run of seeds on each driver, and
// the regression table.  By hand, a longer run:
//   test_cursor_checker --seed=FIRST --count=N [--driver=unicode|ansi]
// and one case's steps with what the driver returned:
//   test_cursor_checker --seed=S --count=1 --trace
// --in-range leaves out the values the drivers cannot deliver (dates after
// the year 9999, infinite timestamps), which otherwise come in some cases
// (each such row fails alone, SQL_ROW_ERROR with 22008).
// A difference prints the seed, the shortened case's steps and the case as
// a row for regressions.cpp.
#include "drivers/checker/checker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// CI's run: about twenty seconds a driver in the normal build.
uint64_t g_first = 1;
long g_count = 600;
bool g_outOfRange = true;
int g_shrinkBudget = 300;
bool g_trace = false;
std::string g_driver;  // empty: both

bool Wanted(bool unicode)
{
    return g_driver.empty() || g_driver == (unicode ? "unicode" : "ansi");
}

void Report(const chk::Case &c, bool unicode, const chk::Difference &d)
{
    chk::Difference last = d;
    const chk::Case shortened = chk::Shrink(c, unicode, g_shrinkBudget, &last);
    std::string trace;
    chk::RunCase(shortened, unicode, &trace);
    ADD_FAILURE() << (unicode ? "Unicode" : "ANSI") << " driver, seed " << c.seed << ": step " << d.step << ": "
                  << d.text << "\nshortened (" << shortened.steps.size() << " steps), step " << last.step << ": "
                  << last.text << "\n"
                  << trace << "as a regression row:\n"
                  << chk::Print(shortened) << "\n";
}

class Checker : public ::testing::TestWithParam<bool> {};

TEST_P(Checker, Seeds)
{
    const bool unicode = GetParam();
    if (!Wanted(unicode))
        GTEST_SKIP();
    int failures = 0;
    for (long i = 0; i < g_count && failures < 3; ++i) {
        const chk::Case c = chk::Generate(g_first + static_cast<uint64_t>(i), g_outOfRange);
        std::string trace;
        const chk::Difference d = chk::RunCase(c, unicode, g_trace ? &trace : nullptr);
        if (g_trace)
            std::cout << "seed " << c.seed << "\n" << trace << (d ? "DIFFERENCE: " + d.text + "\n" : "") << std::flush;
        if (d.harness) {
            ++failures;
            ADD_FAILURE() << "seed " << c.seed << " could not run: " << d.text << "\n" << chk::Print(c);
        } else if (d) {
            ++failures;
            Report(c, unicode, d);
        }
    }
}

TEST_P(Checker, Regressions)
{
    const bool unicode = GetParam();
    if (!Wanted(unicode))
        GTEST_SKIP();
    for (const chk::Regression &r : chk::Regressions()) {
        const chk::Case c = r.make();
        std::string trace;
        const chk::Difference d = chk::RunCase(c, unicode, &trace);
        EXPECT_FALSE(d) << r.name << ": step " << d.step << ": " << d.text << "\n" << trace;
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, Checker, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Unicode" : "Ansi"; });

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](const char *name) -> const char * {
            const std::size_t n = std::strlen(name);
            return a.compare(0, n, name) == 0 ? argv[i] + n : nullptr;
        };
        if (const char *v = value("--seed="))
            g_first = std::strtoull(v, nullptr, 10);
        else if (const char *v2 = value("--count="))
            g_count = std::strtol(v2, nullptr, 10);
        else if (const char *v3 = value("--driver="))
            g_driver = v3;
        else if (const char *v4 = value("--shrink="))
            g_shrinkBudget = static_cast<int>(std::strtol(v4, nullptr, 10));
        else if (a == "--trace")
            g_trace = true;
        else if (a == "--in-range")
            g_outOfRange = false;
        else {
            std::cerr << "usage: " << argv[0]
                      << " [--seed=FIRST] [--count=N] [--driver=unicode|ansi] [--shrink=RUNS] [--trace] [--in-range]\n";
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
