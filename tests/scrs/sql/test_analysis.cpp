// The statement analysis without a connection: kinds and SELECT flags, the
// tables, select items and ORDER BY items it extracts, and the texts of the
// placeholder edits.

#include "scrs/scs_describe.h"
#include "scrs/sql/da_array.h"
#include "scrs/sql/pt_node.h"
#include "scrs/sql/scr_analysis.h"
#include "scrs/sql/sql_regen.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

// An analysis that is freed when the test ends.
struct Analysis {
    // Owned by this object and released in the destructor; tests also read it directly and hand
    // its address to the edit functions.
    SCR_INFO info;
    // Initialising here lets the destructor free the info even when a test leaves before Run.
    Analysis() { SCR_InfoInit(&info); }
    ~Analysis() { SCR_InfoFree(&info); }
    // Runs the analysis into info and returns its SCR_ code. keepCatalog defaults to 0, which
    // drops a leading catalog name from the tables: c.o.t is then reported as o.t.
    uint32_t Run(const std::string &sql, int32_t keepCatalog = 0)
    {
        return SCR_AnalyseSQL(&info, sql.c_str(), 0, keepCatalog);
    }
    // The statement as the tree's root holds it, so an edit made after Run shows up here. A
    // missing tree or a root without text gives an empty string, not a crash in the comparison.
    std::string Text() const { return info.root && info.root->text ? info.root->text : ""; }
};

// A DA_ARRAY of T destroyed with the object.
template <class T>
struct Array {
    DA_ARRAY *a = DA_Create(sizeof(T));
    // Called for each element still in the array at destruction. It stays null for element types
    // that need no cleanup of their own; a test sets it right after declaring the array.
    void (*elementFree)(void *) = nullptr;
    ~Array() { DA_Destroy(&a, elementFree); }
    // The index is not checked here, so callers compare size() with what they expect first.
    const T &operator[](uint32_t i) const { return *DA_At<T>(a, i); }
    uint32_t size() const { return a->count; }
};

// Kept as a std::string so that the expected texts below can be built with +.
const std::string P = "\x01\x01\x01";  // the placeholder

TEST(ScrAnalysis, KindsAndFlags)
{
    // Both kind and flags are compared for equality, so a flag that is set without being listed
    // fails a case just as a missing one does.
    struct Case {
        const char *sql;
        int32_t kind;
        uint16_t flags;
    };
    // Flags can come from inside a derived table, because its rows are the statement's rows: the
    // GROUP BY in (SELECT a FROM t GROUP BY a) x is reported. An aggregate in a condition's
    // subquery is reported too, while a DISTINCT there is not.
    const Case cases[] = {
        {"SELECT a FROM t", 74, 0},
        {"SELECT a FROM t ORDER BY a", 74, SCR_HAS_ORDER_BY},
        {"SELECT COUNT(*) FROM t GROUP BY a", 74, SCR_HAS_GROUP_BY | SCR_HAS_AGGREGATE},
        {"SELECT a FROM t UNION SELECT b FROM u", 74, SCR_HAS_UNION},
        {"SELECT * FROM t1, t2 x", 74, SCR_MANY_TABLES},
        {"SELECT a FROM t1 LEFT OUTER JOIN t2 ON t1.k = t2.k", 74, SCR_MANY_TABLES | SCR_HAS_OUTER_JOIN},
        {"SELECT a FROM t1 INNER JOIN t2 ON t1.k = t2.k", 74, SCR_MANY_TABLES},
        {"SELECT * FROM (SELECT a FROM t GROUP BY a) x", 74, SCR_HAS_GROUP_BY | SCR_HAS_DERIVED_TABLE},
        {"SELECT a FROM t WHERE b > (SELECT MAX(c) FROM u)", 74, SCR_HAS_AGGREGATE},
        {"SELECT DISTINCT a FROM t", 74, SCR_HAS_DISTINCT},
        {"SELECT ALL a FROM t", 74, 0},
        {"SELECT * FROM (SELECT DISTINCT a FROM t) x", 74, SCR_HAS_DISTINCT | SCR_HAS_DERIVED_TABLE},
        {"SELECT x.a FROM (SELECT a FROM t WHERE a < 8) x", 74, SCR_HAS_DERIVED_TABLE},
        // A condition's subquery does not shape the rows; COUNT(DISTINCT)
        // is an aggregate.
        {"SELECT a FROM t WHERE b IN (SELECT DISTINCT c FROM u)", 74, 0},
        {"SELECT COUNT(DISTINCT a) FROM t", 74, SCR_HAS_AGGREGATE},
        {"  \n\tSELECT 1", 74, 0},
        {"INSERT INTO t VALUES (1)", 28, 0},
        {"UPDATE t SET a = 1 WHERE b = 2", 97, 0},
        {"UPDATE t SET a = 1 WHERE CURRENT OF c1", 96, 0},
        {"DELETE FROM t WHERE a IN (1,2,3)", 19, 0},
        {"DELETE FROM t WHERE CURRENT OF c", 18, 0},
        {"CREATE TABLE x (a int)", 0, 0},
        {"{call p(?)}", 61, 0},
    };
    for (const Case &c : cases) {
        // A fresh analysis for each case, so no flag or tree carries over from the statement
        // before.
        Analysis a;
        EXPECT_EQ(a.Run(c.sql), SCR_OK) << c.sql;
        EXPECT_EQ(a.info.kind, c.kind) << c.sql;
        EXPECT_EQ(a.info.flags, c.flags) << c.sql;
    }
}

TEST(ScrAnalysis, AStatementThatDoesNotParse)
{
    Analysis a;
    // The trailing semicolon is not part of the accepted grammar. The failed run still fills info:
    // the kind becomes 0, the text is the statement with a ^ put in after the point reached, and
    // the error holds the parser's message.
    EXPECT_EQ(a.Run("SELECT a FROM t;"), SCR_SYNTAX_ERROR);
    EXPECT_EQ(a.info.kind, 0);
    ASSERT_NE(a.info.text, nullptr);
    EXPECT_STREQ(a.info.text, "SELECT a FROM t;^");
    ASSERT_NE(a.info.error, nullptr);
    EXPECT_STREQ(a.info.error, "syntax error");
    // Freeing by hand shows the state left behind: the kind returns to -1, which tells a freed
    // info from a failed analysis with kind 0. The destructor frees the same info again, so a
    // second free has to be harmless.
    SCR_InfoFree(&a.info);
    EXPECT_EQ(a.info.kind, -1);
    EXPECT_EQ(a.info.root, nullptr);
}

TEST(ScrAnalysis, TablesOfTheFromClause)
{
    // keepCatalog goes both to the analysis and to SCR_TablesGet, so the two steps agree on
    // whether a catalog is kept.
    struct Case {
        const char *sql;
        int32_t keepCatalog;
        std::vector<std::vector<std::string>> tables;  // catalog, schema, table, alias
    };
    // The parts that are absent come back as empty strings, as the schema does in c..t. A prefix
    // written d: lands in the catalog field, whereas the name after @ appears in none of the four
    // fields.
    const Case cases[] = {
        {"SELECT * FROM t1, t2 x", 0, {{"", "", "t1", ""}, {"", "", "t2", "x"}}},
        {"SELECT * FROM o.t AS y", 0, {{"", "o", "t", "y"}}},
        {"SELECT * FROM c.o.t", 1, {{"c", "o", "t", ""}}},
        {"SELECT * FROM c.o.t", 0, {{"", "o", "t", ""}}},
        {"SELECT * FROM c..t", 1, {{"c", "", "t", ""}}},
        {"SELECT * FROM d:o.t", 1, {{"d", "o", "t", ""}}},
        {"SELECT * FROM t @ n", 1, {{"", "", "t", ""}}},
        {"SELECT * FROM o.t @ n", 1, {{"", "o", "t", ""}}},
        {"SELECT 1", 0, {}},
    };
    for (const Case &c : cases) {
        Analysis a;
        ASSERT_EQ(a.Run(c.sql, c.keepCatalog), SCR_OK) << c.sql;
        Array<TBLREF> tables;
        // Set before the array is filled, so that a failing assertion below still releases the
        // table references.
        tables.elementFree = SCR_TblRefFree;
        ASSERT_EQ(SCR_TablesGet(&a.info, tables.a, c.keepCatalog), SCR_OK) << c.sql;
        std::vector<std::vector<std::string>> got;
        for (uint32_t i = 0; i < tables.size(); ++i)
            got.push_back({tables[i].catalog, tables[i].schema, tables[i].table, tables[i].alias});
        EXPECT_EQ(got, c.tables) << c.sql;
    }
}

TEST(ScrAnalysis, SelectItemsByTheirShape)
{
    // The part of a COLDESC that is compared. For an expression, the column field carries its
    // regenerated text, which is why the expected spacing differs from the input: a+1 is expected
    // as "a + 1".
    struct Item {
        uint32_t kind;
        std::string column, table, schema;
        bool operator==(const Item &) const = default;
    };
    struct Case {
        const char *sql;
        std::vector<Item> items;
    };
    // Kinds follow the shape of the item alone. An alias does not turn a column into an
    // expression, so b AS x is still column b, but parentheses do: (e) is an expression.
    const Case cases[] = {
        {"SELECT * FROM t", {{COLDESC_STAR, "", "", ""}}},
        {"SELECT t.*, a, a+1, COUNT(*), b AS x, -c FROM t",
         {{COLDESC_TABLE_STAR, "", "t", ""},
          {COLDESC_COLUMN, "a", "", ""},
          {COLDESC_EXPRESSION, "a + 1", "", ""},
          {COLDESC_EXPRESSION, "COUNT (*)", "", ""},
          {COLDESC_COLUMN, "b", "", ""},
          {COLDESC_EXPRESSION, "-c", "", ""}}},
        // A literal holding ".*" is an expression, not a table's star; a
        // name with a hyphen is one the server would read as a subtraction.
        {"SELECT 'a.*b', o.t.c, t.d, a-b, (e) FROM t",
         {{COLDESC_EXPRESSION, "'a.*b'", "", ""},
          {COLDESC_COLUMN, "c", "t", "o"},
          {COLDESC_COLUMN, "d", "t", ""},
          {COLDESC_EXPRESSION, "a-b", "", ""},
          {COLDESC_EXPRESSION, "( e )", "", ""}}},
        // A subquery's items are not items of the statement.
        {"SELECT a, (SELECT b FROM u) FROM t",
         {{COLDESC_COLUMN, "a", "", ""}, {COLDESC_EXPRESSION, "( SELECT  b FROM u    )", "", ""}}},
    };
    for (const Case &c : cases) {
        Analysis a;
        ASSERT_EQ(a.Run(c.sql), SCR_OK) << c.sql;
        Array<COLDESC> items;
        ASSERT_EQ(SCR_SelectItemsGet(&a.info, items.a), SCR_OK) << c.sql;
        std::vector<Item> got;
        for (uint32_t i = 0; i < items.size(); ++i)
            got.push_back({items[i].itemKind, items[i].column, items[i].table, items[i].schema});
        // Stops this test on a different count, since the loop below indexes the expected items
        // with the same i.
        ASSERT_EQ(got.size(), c.items.size()) << c.sql;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i] == c.items[i]) << c.sql << " item " << i << ": kind " << got[i].kind << " column "
                                              << got[i].column << " table " << got[i].table;
    }
}

TEST(ScrAnalysis, OrderByItemsAndNumbersToNames)
{
    Analysis a;
    // One item by name and one by number: the first gets ordinal 0, the second ordinal 2, its
    // 1-based place in the select list.
    ASSERT_EQ(a.Run("SELECT a, b FROM t ORDER BY a, 2 DESC"), SCR_OK);
    Array<ORDERDESC> items;
    ASSERT_EQ(SCR_OrderByGet(&a.info, items.a), SCR_OK);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_STREQ(items[0].text, "a");
    EXPECT_STREQ(items[0].column, "a");
    EXPECT_EQ(items[0].descending, 0u);
    EXPECT_EQ(items[0].ordinal, 0);
    EXPECT_EQ(items[1].descending, 1u);
    EXPECT_EQ(items[1].ordinal, 2);
    EXPECT_TRUE(a.info.flags & SCR_ORDER_BY_NUMBER);

    // The select list tells what the number stands for.
    std::strcpy(DA_At<ORDERDESC>(items.a, 1)->text, "b");
    // Item 1 was given the text b above, so the 2 in the statement is replaced by b. The DESC that
    // followed the number has to survive the replacement.
    ASSERT_EQ(SCR_OrderByNumbersToNames(&a.info, items.a), SCR_OK);
    // The doubled and trailing spaces are part of what regeneration produces, so the comparison is
    // exact to the blank.
    EXPECT_EQ(a.Text(), "SELECT  a, b FROM t     ORDER BY a , b DESC ");

    Analysis q;
    // A name in three parts is split from the right: c is the column, t the table and s the
    // schema.
    ASSERT_EQ(q.Run("SELECT s.t.c FROM s.t ORDER BY s.t.c"), SCR_OK);
    Array<ORDERDESC> qualified;
    ASSERT_EQ(SCR_OrderByGet(&q.info, qualified.a), SCR_OK);
    ASSERT_EQ(qualified.size(), 1u);
    EXPECT_STREQ(qualified[0].column, "c");
    EXPECT_STREQ(qualified[0].table, "t");
    EXPECT_STREQ(qualified[0].schema, "s");
}

TEST(ScrAnalysis, PlaceholderEditsAndReverse)
{
    // Each edit changes the tree in place, and the text is then read back from the root.
    struct Case {
        const char *sql;
        uint32_t (*edit)(SCR_INFO *);
        std::string text;
        uint16_t flags;
    };
    // An existing condition is put in parentheses behind the placeholder, so that an OR inside it
    // could not bind past the added AND. Without a WHERE the bare placeholder stands after the
    // table, and whatever is spliced in must bring its own keyword. Reversing flips each item: a
    // becomes a DESC and b DESC becomes b.
    const Case cases[] = {
        {"SELECT a FROM t WHERE x = 1", SCR_WherePlaceholder, "SELECT  a FROM t WHERE " + P + " AND (x = 1)     ",
         SCR_HAS_WHERE},
        {"SELECT a FROM t", SCR_WherePlaceholder, "SELECT  a FROM t " + P + "     ", 0},
        {"SELECT a FROM t ORDER BY a", SCR_OrderByPlaceholder, "SELECT  a FROM t     ORDER BY a " + P + " ",
         SCR_HAS_ORDER_BY},
        {"SELECT a, b FROM t WHERE c = 2", SCR_SelectListPlaceholder, "SELECT  " + P + " FROM t WHERE c = 2     ",
         0},
        {"SELECT a, b FROM t ORDER BY a, b DESC", SCR_OrderByReverse, "SELECT  a, b FROM t     ORDER BY a DESC, b  ",
         SCR_HAS_ORDER_BY},
    };
    for (const Case &c : cases) {
        Analysis a;
        ASSERT_EQ(a.Run(c.sql), SCR_OK) << c.sql;
        ASSERT_EQ(c.edit(&a.info), SCR_OK) << c.sql;
        EXPECT_EQ(a.Text(), c.text) << c.sql;
        // SCR_HAS_WHERE is set by the WHERE edit, not by the analysis: the select-list case also
        // has a WHERE and ends with flags 0.
        EXPECT_EQ(a.info.flags, c.flags) << c.sql;
    }
}

// The application's bytes reach the generated statement as written, 0xFF
// and template-like text included, when a clause is spliced in at the
// placeholder.
TEST(ScrAnalysis, LiteralBytesSurviveEditAndSplice)
{
    Analysis a;
    // Holds two of the placeholder's bytes in a row, one short of a full placeholder, so the
    // splice must match all three before it replaces anything.
    const std::string literal = "'\xFF\x01\x01 {1} \xFF'";
    ASSERT_EQ(a.Run("SELECT a FROM t WHERE b = " + literal), SCR_OK);
    ASSERT_EQ(SCR_WherePlaceholder(&a.info), SCR_OK);
    std::string spliced;
    ASSERT_TRUE(PT_SplicePlaceholder(a.Text(), "k = ?", spliced));
    EXPECT_EQ(spliced, "SELECT  a FROM t WHERE k = ? AND (b = " + literal + ")     ");
}

TEST(ScrAnalysis, MissingPartsAreGeneralErrors)
{
    Analysis a;
    // The INSERT analyses without error, so the failures below come from the clauses it lacks and
    // not from a failed parse.
    ASSERT_EQ(a.Run("INSERT INTO t VALUES (1)"), SCR_OK);
    Array<ORDERDESC> items;
    EXPECT_EQ(SCR_WherePlaceholder(&a.info), SCR_GENERAL_ERROR);
    EXPECT_EQ(SCR_OrderByReverse(&a.info), SCR_GENERAL_ERROR);
    EXPECT_EQ(SCR_OrderByNumbersToNames(&a.info, nullptr), SCR_GENERAL_ERROR);
    Analysis unordered;
    ASSERT_EQ(unordered.Run("SELECT a FROM t"), SCR_OK);
    // A SELECT without an ORDER BY is reported as an error, not as an empty list, so a caller has
    // to check SCR_HAS_ORDER_BY or the return code.
    EXPECT_EQ(SCR_OrderByGet(&unordered.info, items.a), SCR_GENERAL_ERROR);
}

// A statement too large to write out again is one the analysis cannot
// work on: the caller runs it as it stands.
TEST(ScrAnalysis, AListTooLongToRegenerateFailsTheAnalysis)
{
    std::string sql = "SELECT a FROM t WHERE a IN (";
    // Builds 1, 2, ... 30000 and closes the parenthesis after the last number, about 199,000
    // characters in all.
    for (int i = 1; i <= 30000; ++i)
        sql += std::to_string(i) + (i < 30000 ? ", " : ")");
    Analysis a;
    // A general error and not SCR_SYNTAX_ERROR: the statement is well formed, and only writing it
    // out again fails.
    EXPECT_EQ(a.Run(sql), SCR_GENERAL_ERROR);
    SCS_PARAMDESC d;
    SCS_ParamDescInit(&d, "varchar(NULL)");
    // Parameter description meets the same limit and passes the same code on; no probe is left
    // counted for the marker in b = ?.
    EXPECT_EQ(SCS_ParamDescAnalyse(&d, (sql + " AND b = ?").c_str()), SCR_GENERAL_ERROR);
    EXPECT_EQ(d.probeCount, 0);
    SCS_ParamDescFree(&d);
}

}  // namespace
