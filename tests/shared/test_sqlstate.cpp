// The SQLSTATE table and its ODBC 3 mapping, walked row by row.
#include "shared/sqlstate.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The codes the driver never uses.
const std::set<int> kUnused = {78,  154, 155, 156, 157, 158, 159, 168, 169, 173,
                               174, 175, 176, 177, 178, 180, 181, 182};

TEST(SqlStateTable, HasOneRowPerCodeAndUnusedRowsResolveToNothing)
{
    // The table has 185 slots but slot 0 is no code, so valid codes run from 1 to 184. With the 18
    // unused ones taken out, 166 codes must resolve to a row. Both ends and a negative code give
    // null.
    ASSERT_EQ(SqlStateTable.size(), 185u);
    EXPECT_EQ(SqlStateFind(0), nullptr);
    EXPECT_EQ(SqlStateFind(185), nullptr);
    EXPECT_EQ(SqlStateFind(-1), nullptr);
    for (int code = 1; code < 185; ++code) {
        SCOPED_TRACE(code);
        const SqlStateRow *row = SqlStateFind(code);
        if (kUnused.count(code)) {
            EXPECT_EQ(row, nullptr);
            // Leaves before the checks below, which dereference the row and would crash on the
            // null an unused code returns.
            continue;
        }
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->state.size(), 5u);
        EXPECT_FALSE(row->message.empty());
    }
}

TEST(SqlStateTable, SpotRows)
{
    struct Case {
        int code;
        const char *state;
        const char *message;
    };
    // Code 179 lies between the unused 178 and 180, so a row shifted by one shows up here. The
    // trailing space in the text for 170 is part of the expected message.
    const Case cases[] = {
        {1, "IM001", "Driver does not support this function"},
        {15, "S1000", "General error"},
        {19, "01004", "Data was truncated"},
        {22, "S1010", "Function sequence error"},
        {79, "01S05", "SQLCancel closed the statement"},
        {109, "01004", "String data, right truncated"},
        {162, "S1000", "Only DDL and DML command can be executed"},
        {170, "IM932", "Enlistment in DTC transaction failed "},
        {179, "22008", "Datetime field overflow"},
        {183, "IM500", "Failover completed."},
        {184, "IM501", "Failover aborted."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const SqlStateRow *row = SqlStateFind(c.code);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->state, c.state);
        EXPECT_EQ(row->message, c.message);
    }
}

TEST(Odbc3State, MapsByTheOdbcRules)
{
    // S1002 and S1093 become 07009 instead of following the general prefix change, in which S1000
    // gives HY000. S0 becomes 42S with the last two digits kept, so S0022 gives 42S22. States such
    // as 08003 and 42S02 stay unchanged.
    const std::pair<const char *, const char *> cases[] = {
        {"S1002", "07009"}, {"S1093", "07009"}, {"01S03", "01001"}, {"01S04", "01001"},
        {"22003", "22003"}, {"22008", "22007"}, {"22005", "22018"}, {"24000", "24000"},
        {"37000", "42000"}, {"70100", "HY018"}, {"S1000", "HY000"}, {"S1010", "HY010"},
        {"S1C00", "HYC00"}, {"S0002", "42S02"}, {"S0022", "42S22"}, {"IM001", "IM001"},
        {"08003", "08003"}, {"01004", "01004"}, {"42S02", "42S02"},
    };
    for (const auto &[v2, v3] : cases) {
        char state[6];
        // Six characters take in the terminator. The mapping rewrites its argument in place, so it
        // needs a writable copy rather than the literal.
        std::copy(v2, v2 + 6, state);
        Odbc3State(state);
        EXPECT_STREQ(state, v3) << v2;
    }
}

}  // namespace
