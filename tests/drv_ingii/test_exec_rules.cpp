// The agent's statement cycle without a server: the ORDER BY rewrite and
// the bounds of its retry, the parameter types and the statement-handle
// checks of the slots.
#include "drv_ingii/errors.h"
#include "drv_ingii/execute.h"
#include "drv_ingii/fetch_rows.h"
#include "drv_ingii/statement.h"
#include "shared/dataset.h"
#include "shared/record_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Rewrite(const char *sql, const char *message)
{
    char *out = OrderByRewrite(sql, message);
    std::string s = out ? out : "(null)";
    std::free(out);
    return s;
}

struct RewriteCase {
    const char *sql;
    const char *message;
    const char *expected;
};

TEST(OrderByRewrite, AppendsTheRefusedColumnToEverySelectList)
{
    const RewriteCase cases[] = {
        // Qualified in the ORDER BY: the qualifier is kept.
        {"SELECT a FROM t ORDER BY t.b", "column 'b' not in list", "SELECT a, t.\"b\" FROM t ORDER BY t.b"},
        {"select a from s.t order by s.t.b desc", "'b'", "select a, s.t.\"b\" from s.t order by s.t.b desc"},
        // Unqualified: the first table, or its correlation name.
        {"SELECT a FROM t ORDER BY b", "'b'", "SELECT a, t.\"b\" FROM t ORDER BY b"},
        {"SELECT a FROM t AS x ORDER BY b", "'b'", "SELECT a, x.\"b\" FROM t AS x ORDER BY b"},
        {"SELECT a FROM t x , u ORDER BY b", "'b'", "SELECT a, x.\"b\" FROM t x , u ORDER BY b"},
        // Every SELECT of a union gets the column; the second qualifier comes
        // from the second SELECT's alias of the same table.
        {"SELECT a FROM t x ORDER BY x.b UNION SELECT a FROM t y WHERE a > 1",
         "'b'", "SELECT a, x.\"b\" FROM t x ORDER BY x.b UNION SELECT a, y.\"b\" FROM t y WHERE a > 1"},
        // No rewrite: no FROM, no ORDER BY, no quoted column, two qualifiers,
        // a first table that runs to the end of the text.
        {"SELECT 1 ORDER BY b", "'b'", "(null)"},
        {"SELECT a FROM t", "'b'", "(null)"},
        {"SELECT a FROM t ORDER BY b", "no column named", "(null)"},
        {"SELECT a FROM t ORDER BY x.b, y.b", "'b'", "(null)"},
        {"SELECT a FROM tab ORDER BY b", "'", "(null)"},
    };
    for (const RewriteCase &c : cases)
        EXPECT_EQ(Rewrite(c.sql, c.message), c.expected) << c.sql;
}

TEST(OrderByRewrite, RefusesOverlongNamesAndTooManySelects)
{
    const std::string longName(56, 'c');
    EXPECT_EQ(Rewrite("SELECT a FROM t ORDER BY b", ("'" + longName + "'").c_str()), "(null)");
    std::string many = "SELECT a FROM t";
    for (int i = 0; i < 26; ++i)
        many += " UNION SELECT a FROM t";
    many += " ORDER BY b";
    EXPECT_EQ(Rewrite(many.c_str(), "'b'"), "(null)");
}

// A server that refuses ORDER BY columns: each prepare takes the next
// column of the script (empty: accepted) and records the text.
struct FakeServer {
    std::vector<std::string> refuse;
    std::vector<std::string> texts;
};
FakeServer *g_server = nullptr;

uint32_t FakePrepare(AgentStmt *stmt, const char *sql)
{
    g_server->texts.push_back(sql);
    const size_t i = g_server->texts.size() - 1;
    if (i >= g_server->refuse.size() || g_server->refuse[i].empty())
        return kAgOk;
    const std::string text = "E_OP0683 column '" + g_server->refuse[i] + "' must be in the select list";
    ErrAppend(&stmt->errors, ErrNewText(text.c_str(), 2161, "42501"));
    return 68;
}

struct RetryCase {
    const char *sql;
    std::vector<std::string> refuse;
    uint32_t rc;
    size_t prepares;
    uint32_t hidden;
};

TEST(OrderByRetry, IsBoundedByTheOrderByItemsAndNeverRepeatsAColumn)
{
    const RetryCase cases[] = {
        {"SELECT a FROM t ORDER BY b", {"b"}, 0, 2, 1},
        {"SELECT a FROM t ORDER BY b, c", {"b", "c"}, 0, 3, 2},
        // The same column refused again: the rewrite did not help.
        {"SELECT a FROM t ORDER BY b, c", {"b", "b", "b"}, 68, 2, 0},
        // More refusals than ORDER BY items: one rewrite per item at most.
        {"SELECT a FROM t ORDER BY b", {"b", "c", "d"}, 68, 2, 0},
        // Another refusal than 2161 is not retried.
        {"SELECT a FROM t", {"b"}, 68, 1, 0},
    };
    for (const RetryCase &c : cases) {
        FakeServer server{c.refuse, {}};
        g_server = &server;
        AgentStmt stmt;
        stmt.parsed.translatedText = strdup(c.sql);
        EXPECT_EQ(PrepareWithOrderByRetry(&stmt, FakePrepare), c.rc) << c.sql;
        EXPECT_EQ(server.texts.size(), c.prepares) << c.sql;
        EXPECT_EQ(stmt.hiddenColumns, c.hidden) << c.sql;
        if (c.rc == 0 && c.hidden > 0) {
            ASSERT_NE(stmt.preparedText, nullptr);
            EXPECT_EQ(server.texts.back(), stmt.preparedText);
        } else {
            EXPECT_EQ(stmt.preparedText, nullptr);
        }
        ErrClear(&stmt.errors);
        ParsedSqlFree(&stmt.parsed);
        std::free(stmt.preparedText);
        g_server = nullptr;
    }
}

TEST(OrderByRetry, TheSecondRewriteBuildsOnTheFirst)
{
    FakeServer server{{"b", "c"}, {}};
    g_server = &server;
    AgentStmt stmt;
    stmt.parsed.translatedText = strdup("SELECT a FROM t ORDER BY b, c");
    ASSERT_EQ(PrepareWithOrderByRetry(&stmt, FakePrepare), 0u);
    ASSERT_EQ(server.texts.size(), 3u);
    EXPECT_EQ(server.texts[2], "SELECT a, t.\"b\", t.\"c\" FROM t ORDER BY b, c");
    ParsedSqlFree(&stmt.parsed);
    std::free(stmt.preparedText);
    g_server = nullptr;
}

TEST(StatementSlots, UnknownHandlesAnswer21)
{
    Dataset ds{};
    EXPECT_EQ(ING_Prepare(0xCCCC0001u, "SELECT 1"), 21u);
    EXPECT_EQ(ING_Execute(0xCCCC0001u), 21u);
    EXPECT_EQ(ING_Fetch(0xCCCC0001u, 1, &ds), 21u);
    EXPECT_EQ(ING_MoreResults(0xCCCC0001u), 21u);
    EXPECT_EQ(ING_SetParamTypes(0xCCCC0001u, 0, nullptr), 21u);
    EXPECT_EQ(ING_Unused14(0xCCCC0001u), 21u);
    EXPECT_EQ(ING_Execute2(0xCCCC0001u, "SELECT 1", nullptr, 0, nullptr), 21u);
    EXPECT_EQ(AgentSetPosCheck(0xCCCC0001u), 0u);
}

}  // namespace
