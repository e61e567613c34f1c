// The cursor checker as a test: a fixed run of seeds on each driver, and
// the regression tables, for scrolling (Checker.*) and for change
// sequences (Changes.*).  By hand, a longer run:
//   test_cursor_checker --seed=FIRST --count=N [--driver=unicode|ansi] [--changes]
// and one case's steps with what the driver returned:
//   test_cursor_checker --seed=S --count=1 --trace
// --in-range leaves out the values the drivers cannot deliver (dates after
// the year 9999, infinite timestamps), which otherwise come in some cases
// (each such row fails alone, SQL_ROW_ERROR with 22008).
// --changes runs the change sequences only (--scrolling the scrolling
// ones only); --dimensions prints what each change seed draws (column
// names, select list, C types of values) and runs nothing.  A difference prints the seed, the shortened case's steps and
// the case as a row for regressions.cpp or change_regressions.cpp.
// --regression=TEXT runs only the change regression rows whose name holds
// TEXT.
#include "drivers/checker/changes.h"
#include "drivers/checker/checker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <string>

namespace {

// CI's run: about two minutes a driver for the scrolling cases on a loaded
// machine, seeds that cover every dimension of the generator (the test
// below holds them to it); the change sequences take longer each.
uint64_t g_first = 1;
long g_count = -1;  // the suite's own
constexpr long kScrollingCount = 150;
constexpr long kChangeCount = 60;
bool g_outOfRange = true;
int g_shrinkBudget = 300;
bool g_trace = false;
bool g_dimensions = false;  // --dimensions: print each change seed's dimensions, run nothing
int g_maxFailures = 3;  // a run stops after as many differences
std::string g_driver;  // empty: both
std::string g_regression;  // --regression=TEXT: only the regression rows whose name holds TEXT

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
    const long count = g_count >= 0 ? g_count : kScrollingCount;
    for (long i = 0; i < count && failures < g_maxFailures; ++i) {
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

// The suite's seeds reach every dimension of the scrolling generator.
TEST(SpaceChecker, TheSuiteSeedsCoverEveryDimension)
{
    std::set<std::string> seen;
    for (long i = 0; i < kScrollingCount; ++i)
        for (const std::string &d : chk::Dimensions(chk::Generate(1 + static_cast<uint64_t>(i), true)))
            seen.insert(d);
    for (const std::string &d : chk::AllDimensions())
        EXPECT_TRUE(seen.count(d)) << "no case of seeds 1 to " << kScrollingCount << " has " << d;
}

INSTANTIATE_TEST_SUITE_P(Drivers, Checker, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Unicode" : "Ansi"; });

void ReportChanges(const chk::ChangeCase &c, bool unicode, const chk::Difference &d)
{
    chk::Difference last = d;
    const chk::ChangeCase shortened = chk::ShrinkChanges(c, unicode, g_shrinkBudget, &last);
    std::string trace;
    chk::RunChanges(shortened, unicode, &trace);
    ADD_FAILURE() << (unicode ? "Unicode" : "ANSI") << " driver, change seed " << c.seed << ": step " << d.step << ": "
                  << d.text << "\nshortened (" << shortened.steps.size() << " steps), step " << last.step << ": "
                  << last.text << "\n"
                  << trace << "as a regression row:\n"
                  << chk::PrintChanges(shortened) << "\n";
}

class Changes : public ::testing::TestWithParam<bool> {};

TEST_P(Changes, Seeds)
{
    const bool unicode = GetParam();
    if (!Wanted(unicode))
        GTEST_SKIP();
    int failures = 0;
    long unpredictable = 0;
    const long count = g_count >= 0 ? g_count : kChangeCount;
    long ran = 0;
    for (long i = 0; i < count && failures < g_maxFailures; ++i, ++ran) {
        const chk::ChangeCase c = chk::GenerateChanges(g_first + static_cast<uint64_t>(i));
        std::string trace;
        const chk::Difference d = chk::RunChanges(c, unicode, g_trace ? &trace : nullptr);
        if (g_trace)
            std::cout << "change seed " << c.seed << "\n" << trace << (d ? "DIFFERENCE: " + d.text + "\n" : "") << std::flush;
        if (d.harness && d.text.rfind("unpredictable", 0) == 0) {
            ++unpredictable;
        } else if (d.harness) {
            ++failures;
            ADD_FAILURE() << "change seed " << c.seed << " could not run: " << d.text << "\n" << chk::PrintChanges(c);
        } else if (d) {
            ++failures;
            ReportChanges(c, unicode, d);
        }
    }
    // The count a long run reports: the cases run, and those stopped early.
    std::cout << (unicode ? "Unicode" : "ANSI") << " driver, change seeds from " << g_first << ": " << ran
              << " cases run, " << failures << " with a difference, " << unpredictable
              << " stopped early at a step whose answer ODBC leaves open\n";
    // Cases the model stops early (a step whose answer ODBC leaves open)
    // are few; many would mean the generator lost its way.
    EXPECT_LE(unpredictable * 4, count) << unpredictable << " of " << count << " cases stopped as unpredictable";
}

TEST_P(Changes, Regressions)
{
    const bool unicode = GetParam();
    if (!Wanted(unicode))
        GTEST_SKIP();
    for (const chk::ChangeRegression &r : chk::ChangeRegressions()) {
        if (std::string(r.name).find(g_regression) == std::string::npos)
            continue;
        const chk::ChangeCase c = r.make();
        std::string trace;
        const chk::Difference d = chk::RunChanges(c, unicode, &trace);
        EXPECT_FALSE(d) << r.name << ": step " << d.step << ": " << d.text << "\n" << trace;
    }
}

// Seeds 1 to 150 of the change generator reach each of its dimensions that
// a case names (column names, select lists, C types of values).
TEST(SpaceChanges, SeedsCoverEveryDimension)
{
    constexpr long kSeeds = 150;
    std::set<std::string> seen;
    for (long i = 0; i < kSeeds; ++i)
        for (const std::string &d : chk::ChangeDimensions(chk::GenerateChanges(1 + static_cast<uint64_t>(i))))
            seen.insert(d);
    for (const std::string &d : chk::AllChangeDimensions())
        EXPECT_TRUE(seen.count(d)) << "no change case of seeds 1 to " << kSeeds << " has " << d;
}

INSTANTIATE_TEST_SUITE_P(Drivers, Changes, ::testing::Bool(),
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
        else if (const char *v5 = value("--failures="))
            g_maxFailures = static_cast<int>(std::strtol(v5, nullptr, 10));
        else if (const char *v6 = value("--regression="))
            g_regression = v6;
        else if (a == "--trace")
            g_trace = true;
        else if (a == "--dimensions")
            g_dimensions = true;
        else if (a == "--in-range")
            g_outOfRange = false;
        else if (a == "--changes")
            ::testing::GTEST_FLAG(filter) = "*Changes.*";
        else if (a == "--scrolling")
            ::testing::GTEST_FLAG(filter) = "*Checker.*";
        else {
            std::cerr << "usage: " << argv[0]
                      << " [--seed=FIRST] [--count=N] [--driver=unicode|ansi] [--shrink=RUNS] [--failures=N] [--trace] [--in-range]"
                         " [--changes|--scrolling] [--dimensions]\n";
            return 2;
        }
    }
    if (g_dimensions) {
        // What each change case draws of the dimensions the coverage test
        // names, to pick a case by hand.
        for (long i = 0; i < (g_count >= 0 ? g_count : 1); ++i) {
            const chk::ChangeCase c = chk::GenerateChanges(g_first + static_cast<uint64_t>(i));
            std::cout << c.seed << ":";
            for (const std::string &d : chk::ChangeDimensions(c))
                std::cout << " [" << d << "]";
            std::cout << "\n";
        }
        return 0;
    }
    return RUN_ALL_TESTS();
}
