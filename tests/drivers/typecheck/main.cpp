// The type checker's program: for each driver, the runs of a set of seeds,
// the regression rows, and the names.  CTest runs a fixed set of seeds; a
// longer run takes them from the command line:
//
//   test_typecheck --seed=1000 --count=200 [--values=8] [--cells=40] [--arrays=4] [--literals=8] [--only-arrays]
//                  [--reaches=2] [--subquery-markers] [--three-ways] [--only-reaches] [--reports=40]
//                  [--gtest_filter=*Seeds/Unicode]
//
// --reaches=N draws N cells of each class at the reaches of the type
// mapping (reaches.cpp), markers in subqueries and a column described three
// ways among them (--subquery-markers and --three-ways are still taken and
// change nothing).
//
// A difference is printed with its seed and a shortened case, a row ready
// for regressions.inc.
#include "drivers/typecheck/checker.h"
#include "drivers/typecheck/regressions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>

namespace {

using namespace typecheck;

uint64_t g_firstSeed = 1;
uint64_t g_count = 4;
int g_values = 6;
int g_cells = 20;
int g_arrays = 4;
bool g_arraysOnly = false;
int g_literals = 8;
int g_reaches = 2;
unsigned g_pending = Checker::kPendingSubqueries | Checker::kPendingThreeWays;
size_t g_reports = 40;

class TypeCheck : public ::testing::TestWithParam<bool> {};

const char *Driver(bool unicode) { return unicode ? "Unicode" : "ANSI"; }

TEST_P(TypeCheck, Seeds)
{
    Checker checker(GetParam());
    std::string error;
    ASSERT_TRUE(checker.Start(&error)) << error;
    size_t reported = 0, findings = 0;
    for (uint64_t seed = g_firstSeed; seed < g_firstSeed + g_count; ++seed) {
        const std::vector<Finding> found = checker.RunSeed(seed, g_values, g_cells, g_arrays, g_arraysOnly, g_literals,
                                                                 g_reaches, g_pending);
        findings += found.size();
        // One report for each rule a type breaks, shortened.
        std::set<std::pair<std::string, std::string>> seen;
        for (const Finding &f : found) {
            if (!seen.insert({f.d.check, f.c.ddl.substr(0, f.c.ddl.find('('))}).second)
                continue;
            if (++reported > g_reports)
                continue;
            const Case small = checker.Shrink(f.c, f.d);
            ADD_FAILURE() << "seed " << seed << " (" << Driver(GetParam()) << ", " << checker.Session() << "): " << f.d.check
                          << ": " << f.d.detail
                          << "\n  first case: " << CaseRow(f.c) << "\n  shortened:  " << CaseRow(small);
        }
    }
    std::cout << "typecheck " << Driver(GetParam()) << ": seeds " << g_firstSeed << ".." << g_firstSeed + g_count - 1
              << ", " << checker.Checks() << " checks, " << findings << " differences\n";
}

TEST_P(TypeCheck, Regressions)
{
    Checker checker(GetParam());
    std::string error;
    ASSERT_TRUE(checker.Start(&error)) << error;
    for (const Regression &r : kRegressions) {
        const Case c = ToCase(r);
        if (auto d = checker.RunCase(c))
            ADD_FAILURE() << CaseRow(c) << "\n  " << d->check << ": " << d->detail;
    }
}

TEST_P(TypeCheck, Names)
{
    for (const Difference &d : CheckNames(GetParam()))
        ADD_FAILURE() << d.check << ": " << d.detail;
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, TypeCheck, ::testing::Bool(), e2e::DriverName);

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strncmp(a, "--seed=", 7) == 0) {
            g_firstSeed = std::strtoull(a + 7, nullptr, 10);
        } else if (std::strncmp(a, "--count=", 8) == 0) {
            g_count = std::strtoull(a + 8, nullptr, 10);
        } else if (std::strncmp(a, "--values=", 9) == 0) {
            g_values = std::atoi(a + 9);
        } else if (std::strncmp(a, "--arrays=", 9) == 0) {
            g_arrays = std::atoi(a + 9);
        } else if (std::strncmp(a, "--literals=", 11) == 0) {
            g_literals = std::atoi(a + 11);
        } else if (std::strncmp(a, "--reaches=", 10) == 0) {
            g_reaches = std::atoi(a + 10);
        } else if (std::strcmp(a, "--subquery-markers") == 0) {
            g_pending |= Checker::kPendingSubqueries;
        } else if (std::strncmp(a, "--reports=", 10) == 0) {
            g_reports = std::strtoull(a + 10, nullptr, 10);
        } else if (std::strcmp(a, "--only-reaches") == 0) {
            g_pending |= Checker::kOnlyReaches;
        } else if (std::strcmp(a, "--three-ways") == 0) {
            g_pending |= Checker::kPendingThreeWays;
        } else if (std::strcmp(a, "--only-arrays") == 0) {
            g_arraysOnly = true;
        } else if (std::strncmp(a, "--cells=", 8) == 0) {
            g_cells = std::atoi(a + 8);
        } else {
            std::cerr << "test_typecheck: unknown argument " << a << "\n";
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
