// Rules of the session layer that need no server: the DBMS version rule,
// identifier folding, the rendered date forms, the connect option letters
// and the cursor option negotiation.
#include "drv_ingii/connection.h"
#include "drv_ingii/convert.h"
#include "drv_ingii/env.h"
#include "drv_ingii/info.h"
#include "drv_ingii/session.h"
#include "shared/cursor_block.h"
#include "shared/rowset.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Read by its digits, the number has two places for A, two for B and four for what follows the
// slash: "II 2.6/0305" gives 2, 60 and 0305, so B fills its field from the left. The bare "6.4/05"
// is scaled differently and gives 640005. Text without digits, or no text, gives 0 and not an
// error.
TEST(VersionRule, TextsAndTheirNumbers)
{
    struct Case {
        const char *text;
        int32_t version;
    };
    const Case cases[] = {
        {"II 2.6/0305 (int.wnt/00)", 2600305},
        {"II 9.2.1 (a64.win/100)", 9100000},   // the third number overwrites B
        {"II 10.1.0 (a64.win/120)", 10000000},
        {"6.4/05 (su4.us5/00)", 640005},
        {"OI 1.2/01 (su4.us5/02)", 1200001},
        {"II 9.2.0 (int.w32/143)", 9000000},
        {"II 9.12.3 (a64.lnx/100)", 9320000},  // only B's first digit is overwritten
        {"II 10.2.0 (a64.lnx/100)", 10000000},
        {"no digits at all", 0},
        {"", 0},
        {"II 123.45678/123456 x", 12451234},  // each field keeps its width
    };
    for (const Case &c : cases)
        EXPECT_EQ(DbmsVersionFromText(c.text), c.version) << c.text;
}

// "9.2.0" counts as 9000000 and has to reach both thresholds, while "1.2/01" counts as 1200001 and
// has to stay below the first. A constant raised above 9000000 fails here.
TEST(VersionRule, TheThresholdsOfTheSessionsWays)
{
    EXPECT_GE(DbmsVersionFromText("II 9.2.0 (int.w32/143)"), kVersionSetSession);
    EXPECT_GE(DbmsVersionFromText("II 9.2.0 (int.w32/143)"), kVersionLongChars);
    EXPECT_LT(DbmsVersionFromText("OI 1.2/01 (su4.us5/02)"), kVersionSetSession);
}

// The two numbers choose the folding of a quoted and of a plain name: 1 gives upper case, 2 lower
// case, 3 leaves it alone. Quotes of either kind pick the first number and are removed in place,
// so the result never needs more room than the name had.
TEST(FoldIdentifier, CasesAndQuotes)
{
    struct Case {
        const char *name;
        uint32_t delimited, regular;
        const char *folded;
    };
    const Case cases[] = {
        {"proc", 3, 1, "PROC"},
        {"OWNER", 3, 2, "owner"},
        {"MiXeD", 3, 3, "MiXeD"},
        {"\"Mixed\"", 3, 1, "Mixed"},
        {"\"Mixed\"", 2, 1, "mixed"},
        {"'Quoted'", 1, 2, "QUOTED"},
        {"\"", 3, 1, ""},   // a lone quote leaves nothing
        {"'", 2, 2, ""},
        {"\"\"", 3, 1, ""},
        {"", 1, 1, ""},
        {"\xc3\xa9t\xc3\xa9", 3, 1, "\xc3\xa9T\xc3\xa9"},  // byte-wise ASCII
    };
    for (const Case &c : cases) {
        // The name lives in a buffer of exactly its size, so a read or write
        // outside it is caught by the sanitizers.
        const size_t n = std::strlen(c.name) + 1;
        auto buffer = std::make_unique<char[]>(n);
        std::memcpy(buffer.get(), c.name, n);
        FoldIdentifier(buffer.get(), c.delimited, c.regular);
        EXPECT_STREQ(buffer.get(), c.folded) << c.name;
    }
    // A null name has to be accepted; reaching the end of the test is the whole check.
    FoldIdentifier(nullptr, 1, 1);
}

// In the numeric forms with slashes or dots the day comes first, so 01/03 is the first of March. A
// two-digit year is taken as 19xx: both "01/03/24" and "240301" give 1924. A form without a time
// leaves the time fields at 0.
TEST(RenderedDates, TheIngresForms)
{
    struct Case {
        const char *text;
        RenderedDate date;
    };
    const Case cases[] = {
        {"01-mar-2024 14:05:09", {2024, 3, 1, 14, 5, 9, 0}},
        {"01-mar-2024", {2024, 3, 1, 0, 0, 0, 0}},
        {"01/03/24                ", {1924, 3, 1, 0, 0, 0, 0}},
        {"01/03/2024 10:11:12", {2024, 3, 1, 10, 11, 12, 0}},
        {"01.03.2024 10:11:12", {2024, 3, 1, 10, 11, 12, 0}},
        {"2024-03-01 14:05:09.123456", {2024, 3, 1, 14, 5, 9, 123456}},
        {"2024-03-01", {2024, 3, 1, 0, 0, 0, 0}},
        {"240301 23:59:58", {1924, 3, 1, 23, 59, 58, 0}},
    };
    for (const Case &c : cases) {
        char text[80] = {};
        // Each text is padded with blanks to 64 characters, so the parser must stop at the blanks
        // and not take them for a malformed time. The 80 bytes leave room for the terminator.
        std::snprintf(text, sizeof text, "%-64s", c.text);
        const RenderedDate d = ParseRenderedDate(text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(d.year, c.date.year);
        EXPECT_EQ(d.month, c.date.month);
        EXPECT_EQ(d.day, c.date.day);
        EXPECT_EQ(d.hour, c.date.hour);
        EXPECT_EQ(d.minute, c.date.minute);
        EXPECT_EQ(d.second, c.date.second);
        EXPECT_EQ(d.fraction, c.date.fraction);
    }
}

// The lookup is case-sensitive and knows lower case only: "Mar" gives 0, the same answer as for a
// name that is no month.
TEST(RenderedDates, MonthNames)
{
    EXPECT_EQ(IIMonthNumber("jan"), 1);
    EXPECT_EQ(IIMonthNumber("mar"), 3);
    EXPECT_EQ(IIMonthNumber("dec"), 12);
    EXPECT_EQ(IIMonthNumber("Mar"), 0);
    EXPECT_EQ(IIMonthNumber("xyz"), 0);
}

class ConnectOptions : public ::testing::Test {
protected:
    void TearDown() override { ResetConn(); }
    void ResetConn()
    {
        // The parsed values are released with free, so the parser has to allocate them with malloc
        // or a relative. Setting each pointer to null keeps a second reset harmless.
        for (char **p : {&conn.groupId, &conn.roleId, &conn.effectiveUser, &conn.dbmsPassword}) {
            free(*p);
            *p = nullptr;
        }
    }
    AgentEnv env;
    // The connection starts with its defaults and a pointer to the fixture's environment. That
    // environment is declared first, so it is destroyed after the connection that points to it.
    AgentConn conn = [this] {
        AgentConn c;
        c.env = &env;
        return c;
    }();
};

// Here a blank separates each letter from its value. -T takes no value and just sets the flag.
TEST_F(ConnectOptions, TheFourValuesAndTheTrimLetter)
{
    AgentParseConnectOptions(&conn, "-G grp -R role -u user -P secret -T");
    EXPECT_STREQ(conn.groupId, "grp");
    EXPECT_STREQ(conn.roleId, "role");
    EXPECT_STREQ(conn.effectiveUser, "user");
    EXPECT_STREQ(conn.dbmsPassword, "secret");
    EXPECT_EQ(conn.options.trimTrailingBlanks, 1u);
}

// The slash in the role is not a separator for the parser: role and password stay one string in
// roleId.
TEST_F(ConnectOptions, TheFormTheCoreBuilds)
{
    // " -G%s -u%s -P%s -R%s/%s", values joined to their letters.
    AgentParseConnectOptions(&conn, " -Gstaff -ubob -Ppw -Radmin/rolepw");
    EXPECT_STREQ(conn.groupId, "staff");
    EXPECT_STREQ(conn.effectiveUser, "bob");
    EXPECT_STREQ(conn.dbmsPassword, "pw");
    EXPECT_STREQ(conn.roleId, "admin/rolepw");
    EXPECT_EQ(conn.options.trimTrailingBlanks, 0u);
}

// Single quotes hold a word together, option letter included, so the blank inside the group name
// survives.
TEST_F(ConnectOptions, AnUnknownLetterIsSkippedAndParsingGoesOn)
{
    AgentParseConnectOptions(&conn, "-x -R r '-Gquoted group'");
    EXPECT_STREQ(conn.roleId, "r");
    EXPECT_STREQ(conn.groupId, "quoted group");
}

TEST_F(ConnectOptions, EveryParseStartsAfresh)
{
    // The parser's state is process-wide; a parse that stopped half-way
    // must not leave the next one starting in the middle.
    AgentParseConnectOptions(&conn, "-T -R");
    EXPECT_EQ(conn.roleId, nullptr) << "a letter without its value";
    AgentParseConnectOptions(&conn, "-Rfirst");
    EXPECT_STREQ(conn.roleId, "first");
    AgentParseConnectOptions(&conn, "-Rsecond");
    EXPECT_STREQ(conn.roleId, "second");
}

TEST_F(ConnectOptions, ArgumentsKeepTheirOrder)
{
    // Reading stops at the first word that is no option; nothing is moved
    // in front of it.
    AgentParseConnectOptions(&conn, "-Rrole stray -Gnever");
    EXPECT_STREQ(conn.roleId, "role");
    EXPECT_EQ(conn.groupId, nullptr);
    // Empty and null option strings must both return without a crash; no field is checked after
    // them.
    AgentParseConnectOptions(&conn, "");
    AgentParseConnectOptions(&conn, nullptr);
}

// A layer below that answers the two negotiation items.
uint32_t g_scrollOptions = 0x1F;
uint32_t NegotiationInfo(uint32_t, uint32_t code, void *buffer, uint16_t, uint16_t *length)
{
    uint32_t v;
    // The item code is the ODBC info type joined to fixed upper bits. The answer 11 is 1 + 2 + 8:
    // read-only, lock and compare-by-values concurrency, but not row versions (4). That gap is
    // what forces the ROWVER case below to fall back.
    if (code == (0x22040000u | SQL_SCROLL_CONCURRENCY))
        v = 11;
    else if (code == (0x22040000u | SQL_SCROLL_OPTIONS))
        v = g_scrollOptions;
    else
        return 1;
    std::memcpy(buffer, &v, 4);
    *length = 4;
    return 0;
}

// The return value tells the outcome: 0 when the wish is granted, 75 when another value was put in
// its place, 43 when nothing in the fallback list is supported and the value stays. With 0x11
// (forward-only and static) a dynamic cursor becomes static; with 0x01 it finds no substitute.
TEST(Negotiation, FallbackLists)
{
    OpTable table;
    OpSet<OpSlot::DRV_GetInfo>(table, NegotiationInfo);
    const OpTableRef ref{kOpTypeOperations, 0, &table};
    SCS_CURSOR block{};
    CursorOptionsInit(&block, 1, 2, &ref, nullptr);

    struct Case {
        uint32_t scrollOptions;
        uint32_t option;
        int32_t asked;
        uint32_t result;
        int32_t granted;
    };
    const Case cases[] = {
        {0x1F, SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY, 0, SQL_CONCUR_READ_ONLY},
        {0x1F, SQL_CONCURRENCY, SQL_CONCUR_LOCK, 0, SQL_CONCUR_LOCK},
        {0x1F, SQL_CONCURRENCY, SQL_CONCUR_ROWVER, 75, SQL_CONCUR_VALUES},
        {0x1F, SQL_CONCURRENCY, SQL_CONCUR_VALUES, 0, SQL_CONCUR_VALUES},
        {0x1F, SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, 0, SQL_CURSOR_DYNAMIC},
        {0x11, SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, 75, SQL_CURSOR_STATIC},
        {0x11, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, 75, SQL_CURSOR_STATIC},
        {0x11, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, 0, SQL_CURSOR_FORWARD_ONLY},
        {0x01, SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, 43, SQL_CURSOR_DYNAMIC},
        {0x1F, SQL_MAX_ROWS, 77, 0, 77},  // no rule: the value stays
    };
    for (const Case &c : cases) {
        // The layer reads this variable when it is asked, so it has to be set before the
        // negotiation call.
        g_scrollOptions = c.scrollOptions;
        int32_t value = c.asked;
        EXPECT_EQ(NegotiateCursorOption(&block, c.option, &value), c.result)
            << c.option << " " << c.asked << " / " << c.scrollOptions;
        EXPECT_EQ(value, c.granted) << c.option << " " << c.asked << " / " << c.scrollOptions;
    }

    // A layer that does not answer leaves every value as it is.
    OpTable empty;
    const OpTableRef none{kOpTypeOperations, 0, &empty};
    block.ops = &none;
    int32_t value = SQL_CONCUR_ROWVER;
    EXPECT_EQ(NegotiateCursorOption(&block, SQL_CONCURRENCY, &value), 0u);
    EXPECT_EQ(value, SQL_CONCUR_ROWVER);
}

// The two masks differ by 0x100 alone, the bit that noAutocommit takes away. The first call also
// marks dynMixKnown, so asking for the mask changes the connection.
TEST(Capabilities, TheMaskAndTheAutocommitBit)
{
    AgentConn c;
    EXPECT_EQ(AgentCapabilities(&c), 0x359Fu);
    EXPECT_EQ(c.dynMixKnown, 1u);
    c.options.noAutocommit = 1;
    EXPECT_EQ(AgentCapabilities(&c), 0x349Fu);
}

}  // namespace
