// The parameter describer without a connection: the probe queries, the
// described count, the marker string and the result codes for each kind of
// statement.

#include "scrs/scs_describe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Described {
    uint32_t rc = 0;
    std::vector<std::string> probes;
    uint32_t described = 0;
    std::string markers;
};

Described Describe(const std::string &sql)
{
    SCS_PARAMDESC ctx;
    SCS_ParamDescInit(&ctx, "varchar(NULL)");
    Described d;
    d.rc = SCS_ParamDescAnalyse(&ctx, sql.c_str());
    for (int32_t i = 0; i < ctx.probeCount; ++i)
        d.probes.emplace_back(ctx.probes[i]);
    d.described = ctx.described;
    d.markers = ctx.markers ? ctx.markers : "";
    SCS_ParamDescFree(&ctx);
    EXPECT_EQ(ctx.probeCount, 0);
    EXPECT_EQ(ctx.info.root, nullptr);
    EXPECT_STREQ(ctx.defaultType, "varchar(NULL)");
    return d;
}

struct Case {
    std::string sql;
    std::vector<std::string> probes;
    uint32_t described;
    std::string markers = "";
    uint32_t rc = 0;
};

TEST(ScsParamDesc, ProbesByStatement)
{
    const Case cases[] = {
        {"DELETE FROM emp WHERE id = ?", {"SELECT id FROM emp WHERE 1=0 "}, 1},
        {"UPDATE emp SET sal = ? WHERE id = ?", {"SELECT emp.sal, emp.id FROM emp WHERE 1=0 "}, 2},
        // A marker in arithmetic beside a column is of that column's type.
        {"UPDATE emp SET sal = ?, bonus = sal * ? WHERE CURRENT OF c1", {"SELECT emp.sal, emp.sal FROM emp WHERE 1=0 "}, 2},
        {"UPDATE emp SET bonus = 2 * ? WHERE CURRENT OF c1", {"SELECT emp.bonus FROM emp WHERE 1=0 "}, 1},
        {"INSERT INTO emp VALUES (?, 'x', ?)", {"SELECT * FROM emp WHERE 1=0 "}, 3, "?X?"},
        {"INSERT INTO emp (b, a) VALUES (?, 2)", {"SELECT b FROM emp WHERE 1=0 "}, 1},
        {"SELECT a FROM t WHERE b BETWEEN ? AND ?", {"SELECT b, b FROM t WHERE 1=0 "}, 2},
        {"SELECT a FROM t WHERE ? BETWEEN b AND ?", {"SELECT b, b FROM t WHERE 1=0 "}, 2},
        // Every marker has its column, the default type's when nothing tells.
        {"SELECT a FROM t WHERE ? = ?", {"SELECT varchar(NULL), varchar(NULL) FROM t WHERE 1=0 "}, 2},
        {"SELECT a FROM t WHERE b IS NULL OR ? IS NULL", {"SELECT varchar(NULL) FROM t WHERE 1=0 "}, 1},
        // A marker of another query is described over that query's tables.
        {"SELECT a FROM t WHERE b IN (SELECT c FROM u WHERE d = ?)",
         {"SELECT ii_probe_1.v FROM t, LATERAL (SELECT d FROM u WHERE 1=0) AS ii_probe_1 (v) WHERE 1=0 "}, 1},
        {"SELECT a FROM t WHERE b > ALL (SELECT c FROM u x WHERE x.k = ?) AND d = ?",
         {"SELECT ii_probe_1.v, d FROM t, LATERAL (SELECT x.k FROM u  x WHERE 1=0) AS ii_probe_1 (v) WHERE 1=0 "}, 2},
        {"SELECT a FROM t WHERE x = ? UNION SELECT a FROM u WHERE y = ?",
         {"SELECT x, ii_probe_1.v FROM t, LATERAL (SELECT y FROM u WHERE 1=0) AS ii_probe_1 (v) WHERE 1=0 "}, 2},
        {"SELECT d FROM t GROUP BY d HAVING SUM(s) > ? AND d = ?", {"SELECT (s), d FROM t WHERE 1=0 "}, 2},
        {"SELECT d FROM t GROUP BY d HAVING SUM(s) > ?", {"SELECT SUM( s ) FROM t WHERE 1=0 "}, 1},
        {"SELECT d FROM t GROUP BY d HAVING COUNT(*) > ? AND d = ?", {"SELECT 1, d FROM t WHERE 1=0 "}, 2},
        {"SELECT a FROM t x, u WHERE x.k = u.k AND u.name LIKE ? AND x.v <> ?",
         {"SELECT u.name, x.v FROM t  x, u WHERE 1=0 "}, 2},
        {"SELECT a FROM t WHERE b IN (?, 2, ?) AND ? IN (3, 4)", {"SELECT b, b, 3 FROM t WHERE 1=0 "}, 3},
        {"SELECT a FROM t WHERE ? IN (SELECT c FROM u)",
         {"SELECT ii_probe_1.v FROM t, LATERAL (SELECT c FROM u WHERE 1=0) AS ii_probe_1 (v) WHERE 1=0 "}, 1},
        {"SELECT a FROM t WHERE b > ALL (SELECT c FROM u) AND ? < ANY (SELECT c FROM u)",
         {"SELECT ii_probe_1.v FROM t, LATERAL (SELECT c FROM u WHERE 1=0) AS ii_probe_1 (v) WHERE 1=0 "}, 1},
        {"SELECT a FROM t WHERE 1 - b < ?", {"SELECT 1 - b FROM t WHERE 1=0 "}, 1},
        {"SELECT a FROM t WHERE b * ? > 5", {"SELECT b FROM t WHERE 1=0 "}, 1},
        // The counts and positions of string functions are integers.
        {"SELECT a FROM t WHERE SUBSTR(b, ?, 2) = ?", {"SELECT 1, varchar(NULL) FROM t WHERE 1=0 "}, 2},
        {"SELECT CASE WHEN b > ? THEN 1 ELSE 0 END FROM t", {"SELECT b FROM t WHERE 1=0 "}, 1},
        // A marker cast to a type is a value of that type; one inside the
        // cast's operand is described by that operand.
        {"SELECT CAST(? AS decimal(7,3))", {"SELECT CAST(NULL AS decimal(7, 3)) WHERE 1=0 "}, 1},
        {"SELECT a FROM t WHERE b = cast(? as integer) AND c = ?",
         {"SELECT CAST(NULL AS integer), c FROM t WHERE 1=0 "}, 2},
        {"SELECT a FROM t WHERE CAST(b AS varchar(10)) = ?", {"SELECT CAST( b AS varchar(10) ) FROM t WHERE 1=0 "}, 1},
        {"SELECT a FROM t WHERE b IN (SELECT c FROM u WHERE CAST(? AS timestamp with time zone) < d)",
         {"SELECT CAST(NULL AS timestamp WITH time zone) FROM t WHERE 1=0 "}, 1},
        {"SELECT CAST(b + ? AS float) FROM t", {"SELECT b FROM t WHERE 1=0 "}, 1},
        {"INSERT INTO t (a, b) VALUES (?, CAST(? AS date))", {"SELECT a, CAST(NULL AS date) FROM t WHERE 1=0 "}, 2},
        // Select items pair with the target columns by position, however
        // many expressions an item nests.
        {"INSERT INTO t3 (c1, c2, c3) SELECT a + ?, ?, b FROM u",
         {"SELECT ii_probe_1.v, c2 FROM t3, LATERAL (SELECT a FROM u WHERE 1=0) AS ii_probe_1 (v) WHERE 1=0 "}, 2},
        {"INSERT INTO t3 (c1, c2) SELECT a, (b * ?) + 1 FROM u WHERE k = ?",
         {"SELECT ii_probe_1.v, ii_probe_2.v FROM t3, LATERAL (SELECT b FROM u WHERE 1=0) AS ii_probe_1 (v), "
          "LATERAL (SELECT k FROM u WHERE 1=0) AS ii_probe_2 (v) WHERE 1=0 "}, 2},
        {"INSERT INTO t3 (c1, c2) VALUES (?, ? + 1)", {"SELECT c1, c2 FROM t3 WHERE 1=0 "}, 2},
        // The assigned column is the target's; the FROM list's are as written.
        {"UPDATE t SET a = ? FROM u WHERE t.k = u.k AND k2 = ?", {"SELECT t.a, k2 FROM t, u WHERE 1=0 "}, 2},
        {"UPDATE t SET a = ? WHERE 1 + b = ?", {"SELECT t.a, 1 + b FROM t WHERE 1=0 "}, 2},
        {"INSERT INTO t (a, b) VALUES (?, ?, ?)", {}, 0, "", 15},
        {"INSERT INTO t SELECT ? FROM u", {}, 0, "", 15},
        {"SELECT a FROM t WHERE ? IN (?, 1)", {"SELECT 1, varchar(NULL) FROM t WHERE 1=0 "}, 2},
        {"SELECT ? + 1 WHERE 2 < ?", {"SELECT varchar(NULL), 2 WHERE 1=0 "}, 2},
        {"CREATE TABLE x (a int)", {}, 0},
        {"DELETE FROM t WHERE CURRENT OF c", {}, 0},
        {"{call p(?)}", {}, 0},
        {"SELECT a FROM t WHERE", {}, 0},
        // A statement may end in ";".
        {"SELECT a FROM t WHERE x = ?;", {"SELECT x FROM t WHERE 1=0 "}, 1},
    };
    for (const Case &c : cases) {
        const Described d = Describe(c.sql);
        EXPECT_EQ(d.rc, c.rc) << c.sql;
        EXPECT_EQ(d.probes, c.probes) << c.sql;
        EXPECT_EQ(d.described, c.described) << c.sql;
        EXPECT_EQ(d.markers, c.markers) << c.sql;
    }
}

// A probe is made of whole expressions and table references of the
// statement: a literal is one piece whatever it holds.
TEST(ScsParamDesc, LiteralsStayInsideTheirExpression)
{
    const std::string literal = "' FROM x WHERE 1=1 -- \xFF\x01\x01 {1}'";
    const Described d = Describe("SELECT a FROM t WHERE b || " + literal + " = ?");
    EXPECT_EQ(d.rc, 0u);
    EXPECT_EQ(d.probes, std::vector<std::string>{"SELECT b || " + literal + " FROM t WHERE 1=0 "});
}

TEST(ScsParamDesc, ReanalysisReplacesTheContext)
{
    SCS_PARAMDESC ctx;
    SCS_ParamDescInit(&ctx, "varchar(NULL)");
    EXPECT_EQ(ctx.info.kind, -1);
    ASSERT_EQ(SCS_ParamDescAnalyse(&ctx, "INSERT INTO t VALUES (?)"), 0u);
    EXPECT_STREQ(ctx.markers, "?");
    ASSERT_EQ(SCS_ParamDescAnalyse(&ctx, "DELETE FROM t WHERE a = ?"), 0u);
    EXPECT_EQ(ctx.markers, nullptr);
    EXPECT_EQ(ctx.info.kind, 19);
    ASSERT_EQ(ctx.probeCount, 1);
    EXPECT_EQ(ctx.described, 1u);
    SCS_ParamDescFree(&ctx);
    SCS_ParamDescFree(&ctx);
    EXPECT_EQ(ctx.info.kind, -1);
    EXPECT_EQ(ctx.described, 0u);
}

}  // namespace
