// Table and column descriptions, the rewritten select list and the ORDER BY
// items, over a fake catalog that stores plain names in lower case and
// answers LIKE patterns with '\' as escape.

#include "catalog_pattern.h"
#include "scrs/keys/ks_keys.h"
#include "scrs/scs_selectlist.h"
#include "scrs/sql/da_array.h"
#include "scrs/sql/pt_node.h"
#include "scrs/sql/scr_analysis.h"
#include "shared/record_helpers.h"
#include "shared/typed_value.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using scrs_test::Like;

// The tests take SELECT statements through analysis, table lookup, column description and the
// select-list rewrite, then compare the resulting text, descriptors and return codes. FakeCatalog
// supplies tables and columns from memory by LIKE match. Cursor owns the arrays and ties them into
// one ScsSelect, so each step reads what the step before it left there: Analyse comes before the
// column descriptions, and Prepare before the rewrite. Identifier rules and parameter types are
// tested without a catalog.
struct FakeColumn {
    std::string name;
    // SQL type code, handed out as text by Columns(). The -1 of memo marks a long column, the kind
    // that skipLong leaves out.
    int type;
};
struct FakeTable {
    std::string schema, name;
    std::vector<FakeColumn> columns;
};

// Answers table and column lookups from the list below and refuses the three key lookups with
// KS_NOT_CAPABLE; the tests name their key columns through Cursor::Prepare instead.
class FakeCatalog : public ScsCatalog {
public:
    // The names are chosen to collide. As a pattern, a_b also matches axb. Table d exists in s1
    // and s2, and e in s1 and s3, so user s2 owns one of the two d tables but neither e. The table
    // q"t and its column c"1 carry a quote character that has to be doubled when respelled.
    std::vector<FakeTable> tables{
        {"sch", "t", {{"k", 4}, {"a", 12}, {"b", 4}, {"memo", -1}}},
        {"sch", "u", {{"k", 4}, {"c", 12}}},
        {"sch", "a_b", {{"x", 4}}},
        {"sch", "axb", {{"y", 4}}},
        {"sch", "q\"t", {{"c\"1", 4}}},
        {"s1", "d", {{"d1", 4}}},
        {"s2", "d", {{"d2", 4}}},
        {"s1", "e", {{"e1", 4}}},
        {"s3", "e", {{"e3", 4}}},
    };
    bool ignoresEscapes = false;  // a catalog that matches '_' and '%' whatever the escapes
    bool padded = false;          // names in fixed-width columns, padded with blanks

    // Patterns as they reached Tables(), in call order. They show both how the name was escaped
    // and how many lookups were made; Columns() records nothing.
    std::vector<std::string> tablePatterns;

    uint32_t Tables(std::string_view, std::string_view schema, std::string_view table, KsCatalogRows &rows) override
    {
        // Recorded before matching, so a lookup that finds nothing leaves its pattern too.
        tablePatterns.emplace_back(table);
        for (const FakeTable &t : tables)
            if (Match(t.schema, schema) && Match(t.name, table))
                rows.push_back({std::nullopt, Pad(t.schema), Pad(t.name), "TABLE", std::nullopt});
        return 0;
    }
    // Gives one row per matching column, in the order the table lists them. Apart from the names
    // and the type, the values are the same for every column, so a test can't tell columns apart
    // by size or digits.
    uint32_t Columns(std::string_view, std::string_view schema, std::string_view table, std::string_view column,
                     KsCatalogRows &rows) override
    {
        for (const FakeTable &t : tables)
            if (Match(t.schema, schema) && Match(t.name, table))
                for (const FakeColumn &c : t.columns)
                    if (Match(c.name, column))
                        rows.push_back({std::nullopt, Pad(t.schema), Pad(t.name), Pad(c.name),
                                        std::to_string(c.type), "t", "10", "4", "0"});
        return 0;
    }
    uint32_t SpecialColumns(std::string_view, std::string_view, std::string_view, KsCatalogRows &) override
    {
        return KS_NOT_CAPABLE;
    }
    uint32_t Statistics(std::string_view, std::string_view, std::string_view, KsCatalogRows &) override
    {
        return KS_NOT_CAPABLE;
    }
    uint32_t PrimaryKeys(std::string_view, std::string_view, std::string_view, KsCatalogRows &) override
    {
        return KS_NOT_CAPABLE;
    }

private:
    // Fills a name up to 32 characters: a_b gets 29 blanks. The count is unsigned, so names must
    // not be longer than 32.
    std::string Pad(const std::string &name) const { return padded ? name + std::string(32 - name.size(), ' ') : name; }
    // With ignoresEscapes the backslashes are dropped before matching: a\_b turns into a_b, whose
    // '_' matches any character, and the lookup returns axb as well. The caller then has to pick
    // the exact name itself.
    bool Match(std::string_view text, std::string_view pattern) const
    {
        if (!ignoresEscapes)
            return Like(text, pattern);
        std::string plain(pattern);
        std::erase(plain, '\\');
        return Like(text, plain);
    }
};

// Splits the text at white space and joins the words with single blanks, so that expected
// statements need not repeat the spacing a rewrite leaves behind.
std::string Collapsed(std::string_view text)
{
    std::istringstream words{std::string(text)};
    std::string word, out;
    while (words >> word)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// One SELECT taken through the steps that precede a rewrite: tables
// respelled, select list expanded and tied to the table columns, keys
// taken from the named table columns.
struct Cursor {
    FakeCatalog catalog;
    SCR_INFO info;
    // Each array is created for one element type, and DA_At must be called with that same type.
    // All of them belong to this object and go in its destructor.
    DA_ARRAY *tables = DA_Create(sizeof(TBLREF));
    DA_ARRAY *selectList = DA_Create(sizeof(COLDESC));
    DA_ARRAY *tableColumns = DA_Create(sizeof(COLDESC));
    DA_ARRAY *orderBy = DA_Create(sizeof(ORDERDESC));
    KSD keyset{};
    ScsSelect select;

    Cursor()
    {
        SCR_InfoInit(&info);
        keyset.windowBase = -1;
        keyset.keyDescs = DA_Create(sizeof(COLDESC));
        // The select points at members of this same object. A copied Cursor would still refer to
        // the first one's catalog and keyset, and would destroy the same arrays a second time, so
        // a Cursor stays where it was built.
        select.catalog = &catalog;
        // '"' quotes names, unquoted names fold to lower case as the catalog stores them, and
        // quoted names keep their case. So T finds table t, while "T" finds nothing.
        select.rules = {'"', SCS_IC_LOWER, SCS_IC_SENSITIVE, false};
        // Decides between tables of the same name: an unqualified d resolves to s2.d.
        select.userName = "s2";
        select.info = &info;
        select.tables = tables;
        select.keyset = &keyset;
        select.selectList = selectList;
        select.tableColumns = tableColumns;
        select.orderBy = orderBy;
    }
    ~Cursor()
    {
        SCR_InfoFree(&info);
        // Table entries need their own release function; the column and order descriptors are
        // dropped with the array.
        DA_Destroy(&tables, SCR_TblRefFree);
        DA_Destroy(&selectList, nullptr);
        DA_Destroy(&tableColumns, nullptr);
        DA_Destroy(&orderBy, nullptr);
        DA_Destroy(&keyset.keyDescs, nullptr);
    }

    // The analysis and the table lookup.
    uint32_t Analyse(const std::string &sql)
    {
        // Each step returns 0 on success, and the first other code ends the chain, so a test sees
        // the code of the step that failed.
        if (uint32_t rc = SCR_AnalyseSQL(&info, sql.c_str(), 0, 0))
            return rc;
        if (uint32_t rc = SCR_TablesGet(&info, tables, 0))
            return rc;
        keyset.tableCount = static_cast<uint8_t>(tables->count);
        // Works on the entries in place: afterwards Table(0) holds the catalog's spelling in
        // quotes, such as "sch" and "t" for a plain T.
        return scs_p_GetTblDescs(select, tables);
    }
    // Analyse, the column descriptions, and the key columns named (as the
    // catalog stores them).
    uint32_t Prepare(const std::string &sql, const std::vector<std::string> &keys)
    {
        if (uint32_t rc = Analyse(sql))
            return rc;
        if (uint32_t rc = scs_p_GetTblColDescs(select, DA_At<TBLREF>(tables, 0), tables->count, false, tableColumns))
            return rc;
        // Descriptors hold the quoted spelling, so the key is quoted before comparing. A key name
        // is taken from each table that has it: for "t x, u y" and k, first t's k and then u's k
        // are appended. A name that matches no column is passed over without an error.
        for (const std::string &key : keys)
            for (uint32_t i = 0; i < tableColumns->count; ++i)
                if (Column(i) == "\"" + key + "\"")
                    DA_Append(keyset.keyDescs, DA_At<COLDESC>(tableColumns, i));
        if (uint32_t rc = scs_p_SelectColsGet(select, selectList, nullptr))
            return rc;
        // Comes last because it ties the select items to the table columns, and both arrays have
        // to be filled by then.
        return scs_p_SelectCol_ColDescComplete(select);
    }
    std::string Column(uint32_t i) const { return DA_At<COLDESC>(tableColumns, i)->column; }
    const TBLREF &Table(uint32_t i) const { return *DA_At<TBLREF>(tables, i); }
};

TEST(ScsSelectList, RewrittenSelectLists)
{
    struct Case {
        const char *sql;
        std::vector<std::string> keys;
        bool keyColumns;
        const char *rewritten;  // nullptr: left as written
    };
    // A key already selected, under an alias or through a star, is not added again. In the join
    // both tables have a k, so two keys are added, each qualified by its correlation name: x."k"
    // and y."k".
    const Case cases[] = {
        // An alias stays with its item; only the missing key is added.
        {"SELECT a AS x FROM t", {"k"}, true, "SELECT a AS x, \"k\" FROM t"},
        {"SELECT a x, b FROM t", {"k"}, true, "SELECT a x, b, \"k\" FROM t"},
        {"SELECT a + b AS s, a FROM t", {"k"}, true, "SELECT a + b AS s, a, \"k\" FROM t"},
        {"SELECT k AS kk, a FROM t", {"k"}, true, nullptr},
        {"SELECT k, a FROM t", {"k"}, true, nullptr},
        {"SELECT a FROM t", {"k"}, false, nullptr},
        // Star items spelled out, with or without keys wanted.
        {"SELECT * FROM t", {"k"}, true, "SELECT \"k\", \"a\", \"b\", \"memo\" FROM t"},
        {"SELECT * FROM t", {}, false, "SELECT \"k\", \"a\", \"b\", \"memo\" FROM t"},
        {"SELECT t.*, a + 1 AS n FROM t", {"k"}, true, "SELECT \"k\", \"a\", \"b\", \"memo\", a + 1 AS n FROM t"},
        {"SELECT x.a AS aa, y.c FROM t x, u y", {"k"}, true,
         "SELECT x.a AS aa, y.c, x.\"k\", y.\"k\" FROM t x, u y"},
        {"SELECT y.* FROM t x, u y WHERE x.k = y.k", {}, false,
         "SELECT y.\"k\", y.\"c\" FROM t x, u y WHERE x.k = y.k"},
        // Quote characters inside names are doubled.
        {"SELECT * FROM \"q\"\"t\"", {}, false, "SELECT \"c\"\"1\" FROM \"q\"\"t\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        Cursor cursor;
        cursor.select.keyColumns = c.keyColumns;
        ASSERT_EQ(cursor.Prepare(c.sql, c.keys), 0u);
        // Starts at a value that is neither 0 nor 1, so a call that leaves the flag unset fails
        // the comparison.
        uint32_t rewritten = 9;
        ASSERT_EQ(scs_p_SelListAddKeysnXpandWC(cursor.select, &rewritten), 0u);
        EXPECT_EQ(rewritten, c.rewritten ? 1u : 0u);
        if (c.rewritten) {
            // The rewrite leaves its statement in info.text. The null check turns a missing text
            // into a failed comparison instead of a crash.
            EXPECT_EQ(Collapsed(cursor.info.text ? cursor.info.text : ""), c.rewritten);
        }
    }
}

// The descriptor list has to grow along with the text: it holds a alone before the rewrite, and a
// followed by k after it.
TEST(ScsSelectList, MissingKeysJoinTheSelectList)
{
    Cursor cursor;
    cursor.select.keyColumns = true;
    ASSERT_EQ(cursor.Prepare("SELECT a FROM t", {"k"}), 0u);
    uint32_t rewritten = 0;
    ASSERT_EQ(scs_p_SelListAddKeysnXpandWC(cursor.select, &rewritten), 0u);
    ASSERT_EQ(cursor.selectList->count, 2u);
    EXPECT_STREQ(DA_At<COLDESC>(cursor.selectList, 0)->column, "\"a\"");
    EXPECT_STREQ(DA_At<COLDESC>(cursor.selectList, 0)->table, "\"t\"");
    EXPECT_STREQ(DA_At<COLDESC>(cursor.selectList, 1)->column, "\"k\"");
}

// Analyse is enough here: numbers are resolved against the select items as written, without column
// descriptions.
TEST(ScsSelectList, OrderByNumbers)
{
    struct Case {
        const char *sql;
        uint32_t rc;
        const char *text;  // of the numbered item
    };
    // Item 3 of two is out of range, and item 1 of the second statement is an expression. In the
    // last case 2 stands for y.c, and DESC does not become part of the item's text.
    const Case cases[] = {
        {"SELECT a, b FROM t ORDER BY 3", SCS_ORDER_BY_RANGE, nullptr},
        {"SELECT a + b, a FROM t ORDER BY 1", SCS_ORDER_BY_EXPRESSION, nullptr},
        {"SELECT b, a FROM t ORDER BY 2", 0, "a"},
        {"SELECT x.b, y.c FROM t x, u y ORDER BY 2 DESC", 0, "y.c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        Cursor cursor;
        ASSERT_EQ(cursor.Analyse(c.sql), 0u);
        uint16_t flags = 0;
        ASSERT_EQ(scs_p_OrderByItemsGet(cursor.select, &flags), c.rc);
        // The flag is expected on the failing cases too, so a caller can tell that a number was
        // used even when it could not be resolved.
        EXPECT_TRUE(flags & SCR_ORDER_BY_NUMBER);
        if (c.text) {
            EXPECT_STREQ(DA_At<ORDERDESC>(cursor.orderBy, 0)->text, c.text);
        }
    }
}

TEST(ScsSelectList, OrderByItemsAndKeyMarks)
{
    Cursor cursor;
    // Both tables have a k, so the key list holds two descriptors with the same column name, t's
    // first. The marks must tell them apart by table.
    ASSERT_EQ(cursor.Prepare("SELECT x.a FROM t x, u y ORDER BY y.c, x.k", {"k"}), 0u);
    uint16_t flags = 0;
    ASSERT_EQ(scs_p_OrderByItemsGet(cursor.select, &flags), 0u);
    EXPECT_EQ(flags & (SCR_HAS_ORDER_BY | SCR_ORDER_BY_NUMBER), SCR_HAS_ORDER_BY);
    ASSERT_EQ(cursor.orderBy->count, 2u);
    const ORDERDESC &second = *DA_At<ORDERDESC>(cursor.orderBy, 1);
    // Column, table and schema carry the quoted catalog spelling, while the alias stays as the
    // statement wrote it.
    EXPECT_STREQ(second.column, "\"k\"");
    EXPECT_STREQ(second.tableAlias, "x");
    EXPECT_STREQ(second.table, "\"t\"");
    EXPECT_STREQ(second.schema, "\"sch\"");
    scs_p_MarkOrderByKeys(cursor.select);
    ASSERT_EQ(cursor.keyset.keyDescs->count, 2u);
    // The mark is the one-based place in the ORDER BY list: x.k is the second item, hence 2. A
    // mark of 0 means the key is not ordered by; u's k shares the column name but belongs to y.
    EXPECT_EQ(DA_At<COLDESC>(cursor.keyset.keyDescs, 0)->orderByMark, 2);  // t's k
    EXPECT_EQ(DA_At<COLDESC>(cursor.keyset.keyDescs, 1)->orderByMark, 0);  // u's k
}

TEST(ScsSelectList, IdentifierRules)
{
    const ScsIdentRules sensitive{'"', SCS_IC_UPPER, SCS_IC_SENSITIVE, false};
    const ScsIdentRules mixed{'"', SCS_IC_UPPER, SCS_IC_MIXED, false};
    // A quoted name keeps its case, so "Name" differs from NAME under sensitive rules and equals
    // it under mixed ones. An unquoted name folds first and matches either way. Two empty names do
    // not count as equal.
    EXPECT_EQ(scs_p_IdentEqual("\"Name\"", "NAME", sensitive), 0);
    EXPECT_EQ(scs_p_IdentEqual("\"Name\"", "NAME", mixed), 1);
    EXPECT_EQ(scs_p_IdentEqual("name", "NAME", sensitive), 1);
    EXPECT_EQ(scs_p_IdentEqual("", "", sensitive), 0);
    EXPECT_EQ(scs_p_IdentEqual("\"a\"\"b\"", "\"a\"\"b\"", sensitive), 1);

    struct Case {
        const char *name;
        ScsIdentRules rules;
        bool requote;
        const char *normalised;
    };
    // Quotes are put back where quoted names are case sensitive. Where quoted names fold as well,
    // or the quote character is '\0', the name comes out bare although requote is true. The last
    // row folds a two-byte UTF-8 letter: c3 a4 becomes c3 84, so bytes can't be folded one by one.
    const Case cases[] = {
        {"Name", sensitive, true, "\"NAME\""},
        {"\"Na\"\"me\"", sensitive, true, "\"Na\"\"me\""},
        {"\"Na\"\"me\"", sensitive, false, "Na\"me"},
        {"Name", {'"', SCS_IC_SENSITIVE, SCS_IC_UPPER, false}, true, "Name"},
        {"Name", {'"', SCS_IC_LOWER, SCS_IC_UPPER, false}, true, "name"},
        {"Name", {'\0', SCS_IC_LOWER, SCS_IC_SENSITIVE, false}, true, "name"},
        {"\xc3\xa4" "b", {'"', SCS_IC_UPPER, SCS_IC_SENSITIVE, true}, false, "\xc3\x84" "B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The name is rewritten in place and may grow: Name has four characters, "NAME" six. The
        // buffer needs room for added quotes.
        char field[509];
        std::strcpy(field, c.name);
        EXPECT_TRUE(scs_p_NormaliseIdent(field, c.rules, c.requote));
        EXPECT_STREQ(field, c.normalised);
    }

    // ROWID and rownum are pseudo-columns in Oracle, and quoting would turn them into ordinary
    // names. A qualifier, the letter case and a version after the product name make no difference
    // to the answer.
    EXPECT_EQ(scs_p_QuoteAllowed("ROWID", "Oracle9"), 0);
    EXPECT_EQ(scs_p_QuoteAllowed("t.rownum", "ORACLE"), 0);
    EXPECT_EQ(scs_p_QuoteAllowed("ROWID", "Ingres"), 1);
    EXPECT_EQ(scs_p_QuoteAllowed("a", "Oracle"), 1);
}

TEST(ScsSelectList, KeyAndExpressionAttributes)
{
    Cursor cursor;
    cursor.select.keyColumns = true;
    ASSERT_EQ(cursor.Prepare("SELECT a, a + 1 FROM t", {"k"}), 0u);
    uint32_t rewritten = 0;
    ASSERT_EQ(scs_p_SelListAddKeysnXpandWC(cursor.select, &rewritten), 0u);
    EXPECT_EQ(Collapsed(cursor.info.text), "SELECT a, a + 1, \"k\" FROM t");
    // The agent's table: per attribute a column-0 entry, then one per column.
    constexpr uint16_t stride = 4;
    // Two attributes of four entries each, addressed as attribute * stride + column: attribute 1
    // of column 2 sits at 1 * 4 + 2 = 6.
    TypedValue attrs[2 * stride]{};
    // Entries start with the negated attribute number. A filled entry shows the positive one, so
    // the sign tells which entries were answered.
    for (uint16_t i = 0; i < 2 * stride; ++i)
        attrs[i] = {static_cast<uint16_t>(i % stride), static_cast<int16_t>(i < stride ? -1053 : -1055), 0, {}};
    for (uint32_t column = 1; column <= 3; ++column)
        scs_p_ColAttrValues(cursor.select, column, stride, 2, attrs);
    // Column 3 is the k added by the rewrite, so it alone is a key column; column 2 is a + 1, so
    // it alone is an expression.
    const uint32_t expected[2][3] = {{0, 0, 1}, {0, 1, 0}};  // key column, expression
    for (uint16_t a = 0; a < 2; ++a)
        for (uint16_t column = 1; column <= 3; ++column) {
            const TypedValue &v = attrs[a * stride + column];
            EXPECT_EQ(v.fieldId, a ? 1055 : 1053);
            EXPECT_EQ(v.kind, kTypedValueUInt);
            EXPECT_EQ(v.value.uint32, expected[a][column - 1]) << "attribute " << a << " column " << column;
        }
    EXPECT_EQ(attrs[0].fieldId, -1053);  // column 0 is not the cursor library's to fill
}

TEST(ScsSelectList, ParameterTypes)
{
    struct Case {
        int16_t sqlType;
        int32_t cType;
    };
    // Pairs of SQL type and expected C type. Most map to themselves, 6 (float) to 8 (double), and
    // decimal and bigint travel as characters, which keeps all their digits.
    const Case cases[] = {{-9, -8}, {-7, -7}, {-3, -2}, {4, 4}, {5, 5}, {6, 8},
                          {7, 7},   {93, 93}, {9, 9},   {3, 1}, {-5, 1}, {12, 1}};
    std::vector<COLDESC> columns(std::size(cases));
    for (size_t i = 0; i < columns.size(); ++i) {
        columns[i].sqlType = cases[i].sqlType;
        columns[i].columnSize = 10;
        columns[i].decimalDigits = 2;
    }
    ParamType *list = nullptr;
    uint32_t count = 0;
    // Its size of 5 differs from the 10 of the columns, so the last entry can be recognised as the
    // application's own.
    const ParamType application[] = {{12, 1, 5, 0, 1}};
    // The first call starts from a null list and adds two entries. The second extends the same
    // list by the other ten columns and then the application's parameter, 13 in all, which shows
    // that growing keeps the earlier entries.
    ASSERT_EQ(scs_p_ParamTypesAppend(&list, &count, columns.data(), 2, nullptr, 0), 0u);
    ASSERT_EQ(scs_p_ParamTypesAppend(&list, &count, columns.data() + 2, static_cast<uint32_t>(columns.size() - 2),
                                     application, 1),
              0u);
    ASSERT_EQ(count, columns.size() + 1);
    for (size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(cases[i].sqlType);
        EXPECT_EQ(list[i].sqlType, cases[i].sqlType);
        EXPECT_EQ(list[i].cType, cases[i].cType);
        EXPECT_EQ(list[i].columnSize, 10u);
        EXPECT_EQ(list[i].decimalDigits, 2);
        EXPECT_EQ(list[i].paramType, 1);
    }
    EXPECT_EQ(list[count - 1].columnSize, 5u);
    // The list was allocated by the calls and is the caller's to free.
    std::free(list);
}

TEST(ScsTableDescs, TablesAreFoundByTheirExactName)
{
    // A catalog that honours the escapes, one that does not, one that pads
    // names: either way a_b is never taken for axb.
    for (const auto &[ignoresEscapes, padded] : {std::pair{false, false}, {true, false}, {true, true}}) {
        SCOPED_TRACE(std::to_string(ignoresEscapes) + std::to_string(padded));
        Cursor cursor;
        cursor.catalog.ignoresEscapes = ignoresEscapes;
        cursor.catalog.padded = padded;
        // With escapes ignored the catalog returns both a_b and axb, and with padding a_b arrives
        // with 29 trailing blanks. The result must be the same each time: one table, its name
        // without blanks, and its single column x.
        ASSERT_EQ(cursor.Prepare("SELECT * FROM a_b", {}), 0u);
        EXPECT_STREQ(cursor.Table(0).table, "\"a_b\"");
        EXPECT_STREQ(cursor.Table(0).schema, "\"sch\"");
        ASSERT_EQ(cursor.selectList->count, 1u);
        EXPECT_STREQ(DA_At<COLDESC>(cursor.selectList, 0)->column, "\"x\"");
        // Exactly one table lookup is made, with the '_' escaped.
        EXPECT_EQ(cursor.catalog.tablePatterns, std::vector<std::string>{"a\\_b"});
    }
}

TEST(ScsTableDescs, Lookups)
{
    struct Case {
        const char *sql;
        uint32_t rc;
        const char *schema;  // as respelled
        const char *table;
    };
    // An unqualified name found in several schemas goes to the user's own, here s2. Table e exists
    // in s1 and s3 but not in s2, so nothing decides between them and the lookup reports a
    // duplicate.
    const Case cases[] = {
        {"SELECT * FROM T", 0, "\"sch\"", "\"t\""},
        {"SELECT * FROM \"q\"\"t\"", 0, "\"sch\"", "\"q\"\"t\""},
        {"SELECT * FROM \"T\"", SCS_TABLE_NOT_FOUND, nullptr, nullptr},
        {"SELECT * FROM nowhere", SCS_TABLE_NOT_FOUND, nullptr, nullptr},
        {"SELECT * FROM d", 0, "\"s2\"", "\"d\""},  // the user's own of two
        {"SELECT * FROM s1.d", 0, "\"s1\"", "\"d\""},
        {"SELECT * FROM e", SCS_DUPLICATE_TABLE, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        Cursor cursor;
        ASSERT_EQ(cursor.Analyse(c.sql), c.rc);
        if (c.rc == 0) {
            EXPECT_STREQ(cursor.Table(0).schema, c.schema);
            EXPECT_STREQ(cursor.Table(0).table, c.table);
        }
    }
}

TEST(ScsTableDescs, ColumnDescriptions)
{
    Cursor cursor;
    ASSERT_EQ(cursor.Analyse("SELECT * FROM t x"), 0u);
    // Leaving out long columns drops memo and takes the count from 4 to 3. Since memo comes last,
    // index 1 is column a in both passes.
    for (const bool skipLong : {false, true}) {
        DA_ARRAY *columns = DA_Create(sizeof(COLDESC));
        ASSERT_EQ(scs_p_GetTblColDescs(cursor.select, &cursor.Table(0), 1, skipLong, columns), 0u);
        ASSERT_EQ(columns->count, skipLong ? 3u : 4u);
        const COLDESC &a = *DA_At<COLDESC>(columns, 1);
        EXPECT_STREQ(a.column, "\"a\"");
        EXPECT_STREQ(a.table, "\"t\"");
        EXPECT_STREQ(a.alias, "x");
        EXPECT_STREQ(a.schema, "\"sch\"");
        EXPECT_EQ(a.sqlType, 12);
        EXPECT_EQ(a.itemKind, COLDESC_COLUMN);
        DA_Destroy(&columns, nullptr);
    }
    // A table-star whose qualifier names no table.
    Cursor unmatched;
    // The analysis and the table lookup both succeed, since t exists. The unknown qualifier z is
    // noticed when the star is expanded.
    ASSERT_EQ(unmatched.Analyse("SELECT z.* FROM t"), 0u);
    DA_ARRAY *list = DA_Create(sizeof(COLDESC));
    EXPECT_EQ(scs_p_SelectColsGet(unmatched.select, list, nullptr), SCR_GENERAL_ERROR);
    DA_Destroy(&list, nullptr);
}

}  // namespace
