// The SQL grammar: which statements it accepts, the trees it builds and the
// texts regenerated from them.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <string>

#include "parse_helpers.h"

namespace {

using scrs_test::Find;
using scrs_test::Parsed;
using scrs_test::Shape;

struct Accepted {
    const char *sql;
    uint32_t rootType;
    const char *text;  // the regenerated statement, blanks and all
};

// Accepted statements with their statement node and regenerated text.
constexpr Accepted kAccepted[] = {
    {"SELECT a, b FROM t WHERE x = 1 ORDER BY a DESC", 74,
     "SELECT  a, b FROM t WHERE x = 1    ORDER BY a DESC "},
    {"select A from T", 74, "SELECT  A FROM T      "},
    {"SELECT DISTINCT a FROM t GROUP BY a, b HAVING COUNT(*) > 1", 74,
     "SELECT DISTINCT a FROM t  GROUP BY a, b HAVING COUNT (*) > 1   "},
    {"SELECT TOP 10 PERCENT a FROM t", 74, "SELECT  TOP 10 PERCENT  a FROM t      "},
    {"SELECT ALL TOP 5, 10 WITH TIES a FROM t", 74, "SELECT ALL TOP 5,10  WITH TIES a FROM t      "},
    {"SELECT t.* FROM t", 74, "SELECT  t.* FROM t      "},
    {"SELECT MAX(*) FROM t", 74, "SELECT  COUNT (*) FROM t      "},
    {"SELECT a FROM t WHERE b > (SELECT MAX(c) FROM u)", 74,
     "SELECT  a FROM t WHERE b > ( SELECT  MAX( c ) FROM u    )     "},
    {"SELECT * FROM {oj t1 LEFT OUTER JOIN t2 ON t1.a = t2.a}", 74,
     "SELECT  * FROM { oj t1 LEFT OUTER JOIN t2 ON t1.a = t2.a }      "},
    {"SELECT * FROM (t1 INNER JOIN t2 ON t1.a = t2.a)", 74,
     "SELECT  * FROM ( t1 INNER JOIN t2 ON t1.a = t2.a )      "},
    {"SELECT x.a FROM (SELECT a FROM t) x ORDER BY 1", 74,
     "SELECT  x.a FROM ( SELECT  a FROM t      )  x ORDER BY 1       "},
    {"SELECT a FROM s.t u UNION SELECT b FROM v", 74,
     "SELECT  a FROM s.t  u    UNION SELECT  b FROM v       "},
    {"SELECT CASE WHEN a = 1 THEN 'x' ELSE 'y' END FROM t", 74,
     "SELECT  CASE WHEN a = 1 THEN 'x' ELSE 'y' END FROM t      "},
    {"SELECT {fn UCASE(a)} || 'z' FROM t", 74, "SELECT  { fn UCASE( a ) } || 'z' FROM t      "},
    {"SELECT a FROM t WHERE d = {d '2001-02-03'} AND NOT b IS NULL", 74,
     "SELECT  a FROM t WHERE d = { d '2001-02-03' } AND NOT b IS NULL     "},
    {"SELECT a FROM t WHERE a BETWEEN 1 AND 2 OR a NOT LIKE 'x%' OR a IN (?, 1.5)", 74,
     "SELECT  a FROM t WHERE a BETWEEN 1 AND 2 OR a NOT LIKE 'x%'  OR a IN ( ?, 1.5 )     "},
    {"SELECT a FROM t WHERE EXISTS (SELECT b FROM u WHERE u.b = t.a) AND a = ANY (SELECT c FROM v)",
     74,
     "SELECT  a FROM t WHERE EXISTS ( SELECT  b FROM u WHERE u.b = t.a   ) AND a = ANY "
     "( SELECT  c FROM v    )     "},
    {"SELECT a FROM t WHERE", 74, "SELECT  a FROM t WHERE      "},
    {"SELECT 1", 74, "SELECT  1      "},
    {"DELETE FROM t WHERE a IN (1,2,3)", 19, "DELETE FROM t WHERE a IN ( 1, 2, 3 )"},
    {"DELETE FROM t", 19, "DELETE FROM t "},
    {"DELETE FROM t WHERE CURRENT OF c", 18, "DELETE FROM t WHERE CURRENT OF c"},
    {"UPDATE t SET a = 1, b = NULL WHERE CURRENT OF c1", 96,
     "UPDATE t SET a = 1, b = NULL WHERE CURRENT OF c1"},
    {"UPDATE t SET a < 5", 97, "UPDATE t SET a = 5 "},
    {"UPDATE t SET a = a + 1 FROM u WHERE t.k = u.k", 97, "UPDATE t SET a = a + 1 FROM u WHERE t.k = u.k"},
    {"INSERT INTO t (a, b) VALUES (?, 'x')", 28, "INSERT INTO t ( a, b ) ?, 'x'"},
    {"INSERT INTO t SELECT a FROM u", 28, "INSERT INTO t  SELECT  a FROM u     "},
    {"CREATE TABLE x (a int)", 0, ""},
    {"{call p(?)}", 61, ""},
};

TEST(SqlGrammar, AcceptsStatementsAndRegeneratesTheirText)
{
    for (const Accepted &c : kAccepted) {
        SCOPED_TRACE(c.sql);
        Parsed p(c.sql);
        ASSERT_EQ(p.rc, 0) << p.message() << " at " << p.context();
        ASSERT_NE(p.root(), nullptr);
        EXPECT_EQ(p.root()->type, c.rootType);
        EXPECT_EQ(p.regenerated, 1);
        EXPECT_EQ(p.text(), c.text);
        // Regenerating again without edits gives the same text.
        EXPECT_EQ(PT_Regenerate(p.root()), 1);
        EXPECT_EQ(p.text(), c.text);
    }
}

struct Rejected {
    const char *sql;
    const char *context;
};

// Statements the grammar refuses, with the error context (the statement
// read up to the refused token).
constexpr Rejected kRejected[] = {
    {"SELECT a FROM t;", "SELECT a FROM t;^"},
    // A join needs INNER, LEFT, RIGHT or FULL.
    {"SELECT a FROM t1 JOIN t2 ON t1.x = t2.x", "SELECT a FROM t1 JOIN^"},
    // A subquery takes no ORDER BY.
    {"SELECT a FROM t WHERE a IN (SELECT b FROM u ORDER BY b)", "SELECT b FROM u ORDER^"},
    // A derived table needs a correlation name.
    {"SELECT * FROM (SELECT a FROM t)", "SELECT a FROM t)^"},
    {"SELECT a FROM t WHERE a = (1", nullptr},
    {"INSERT INTO t VALUES (a b)", nullptr},
};

TEST(SqlGrammar, RejectsWithSyntaxErrorAndNoTree)
{
    for (const Rejected &c : kRejected) {
        SCOPED_TRACE(c.sql);
        Parsed p(c.sql);
        EXPECT_EQ(p.rc, 1);
        EXPECT_EQ(p.message(), "syntax error");
        if (c.context) {
            EXPECT_EQ(p.context(), c.context);
        }
        // The nodes built before the error are freed with the parse.
        EXPECT_EQ(p.root(), nullptr);
    }
}

TEST(SqlGrammar, BuildsTheStatementTrees)
{
    const struct {
        const char *sql;
        uint32_t type;  // node to look at (first in pre-order)
        int depth;
        const char *shape;
    } cases[] = {
        // ORDER BY goes into the table expression; the statement's own part is empty.
        {"SELECT a, b FROM t WHERE x = 1 ORDER BY a DESC", 74, 1, "74(72 50)"},
        {"SELECT a, b FROM t WHERE x = 1 ORDER BY a DESC", 86, 1, "86(90 54 47 48 52 50)"},
        {"UPDATE t SET a = 1, b = NULL WHERE CURRENT OF c1", 96, 1, "96(88 5 16)"},
        {"DELETE FROM t", 19, 1, "19(88 54)"},
        {"INSERT INTO t (a, b) VALUES (?, 'x')", 28, 2, "28(88(87) 45(12) 100(99))"},
        // The values of an INSERT are expressions.
        {"INSERT INTO t (a, b) VALUES (?, 'x')", 99, 1, "99(99 23)"},
        {"SELECT TOP 10 PERCENT a FROM t", 53, 1, "53(42 95 53 53)"},
        {"SELECT t.* FROM t", 75, 2, "75(88(87))"},
        {"SELECT * FROM {oj t1 LEFT OUTER JOIN t2 ON t1.a = t2.a}", 89, 1, "89(38)"},
        // The comparison of a subquery wins over the subquery as a primary.
        {"SELECT a FROM t WHERE b > (SELECT MAX(c) FROM u)", 14, 1, "14(23 13 85)"},
        // OR binds loosest, then AND, then NOT.
        {"SELECT a FROM t WHERE a = 1 OR b = 2 AND c = 3", 101, 3, "101(68(68(59) 68(68 68)))"},
        {"SELECT a FROM t WHERE NOT a = 1 AND b = 2", 101, 3, "101(68(68(68) 68(59)))"},
        // "@n" is a name of its own: a lone "@" stands apart from the name after it.
        {"SELECT a FROM o.t@ n", 88, 1, "88(57 87 63)"},
        {"SELECT a FROM o.t@n", 46, 2, "46(88(63 87) 43 15)"},
        {"SELECT a FROM n1@ n2:o.t", 88, 2, "88(63(64 64) 57 87)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        Parsed p(c.sql);
        ASSERT_EQ(p.rc, 0) << p.message();
        PT_NODE *node = Find(p.root(), c.type);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(Shape(node, c.depth), c.shape);
    }
}

TEST(SqlGrammar, TokenTextsReachTheTreeUnchanged)
{
    // Bytes of the application's text, 0xFF and template-like sequences
    // included, are children's texts: the regeneration copies them.
    const std::string sql = "SELECT a FROM t WHERE s = 'x\xFF\x01\x02y' OR s = '\xFF\xFF'";
    Parsed p(sql);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.text(), "SELECT  a FROM t WHERE s = 'x\xFF\x01\x02y' OR s = '\xFF\xFF'     ");
}

TEST(SqlGrammar, NestingBeyondTheStackLimitIsMemoryExhausted)
{
    const std::string sql = "SELECT a FROM t WHERE " + std::string(12000, '(') + "a = 1" + std::string(12000, ')');
    Parsed p(sql);
    EXPECT_EQ(p.rc, 2);
    EXPECT_EQ(p.message(), "memory exhausted");
    EXPECT_EQ(p.root(), nullptr);
    // Nesting that fits grows the stack past its first 200 entries.
    Parsed fits("SELECT a FROM t WHERE " + std::string(1000, '(') + "a = 1" + std::string(1000, ')'));
    EXPECT_EQ(fits.rc, 0);
}

// Runs `work` on a thread with a 256 KiB stack and waits for it.
template <typename Work>
void OnSmallStack(Work &work)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    auto run = [](void *arg) -> void * {
        (*static_cast<Work *>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// An IN list of the numbers 1 to items, each followed by `pad` zeros.
std::string InList(int items, size_t pad = 0)
{
    std::string sql = "SELECT a FROM t WHERE a IN (";
    for (int i = 1; i <= items; ++i)
        sql += std::to_string(i) + std::string(pad, '0') + (i < items ? ", " : ")");
    return sql;
}

TEST(SqlGrammar, LongListsParseRegenerateAndFreeOnASmallStack)
{
    struct Outcome {
        int rc = -1;
        int regenerated = -1;
        std::string text;
        size_t tail = 0;
    } longList, wideList, shortList;
    auto work = [&] {
        {
            // 30000 items need more room than the regeneration's stacks have:
            // the tree is left as parsed.
            Parsed p(InList(30000));
            longList.rc = p.rc;
            longList.regenerated = p.regenerated;
            longList.text = p.text();
        }
        {
            // Every level of a list keeps the text of the items below it:
            // 3000 items of 100 bytes would make texts of some 450 MB.
            Parsed p(InList(3000, 100));
            wideList.rc = p.rc;
            wideList.regenerated = p.regenerated;
            wideList.text = p.text();
        }
        Parsed p(InList(2000));
        shortList.rc = p.rc;
        shortList.regenerated = p.regenerated;
        shortList.text = p.text();
    };
    OnSmallStack(work);
    EXPECT_EQ(longList.rc, 0);
    EXPECT_EQ(longList.regenerated, 0);
    EXPECT_EQ(longList.text, "");
    EXPECT_EQ(wideList.rc, 0);
    EXPECT_EQ(wideList.regenerated, 0);
    EXPECT_EQ(wideList.text, "");
    EXPECT_EQ(shortList.rc, 0);
    EXPECT_EQ(shortList.regenerated, 1);
    EXPECT_EQ(shortList.text.substr(0, 34), "SELECT  a FROM t WHERE a IN ( 1, 2");
    EXPECT_EQ(shortList.text.substr(shortList.text.size() - 17), "1999, 2000 )     ");
}

}  // namespace
