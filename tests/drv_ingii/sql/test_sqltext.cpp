// The agent's SQL text work that needs no server: the template expander,
// the catalog queries with their quoted arguments, the escape translation,
// the OR-chain rewrite and the rows of SQLGetTypeInfo.
#include "drv_ingii/catalog/catalog.h"
#include "drv_ingii/catalog/catalog_sql.h"
#include "drv_ingii/catalog/typeinfo.h"
#include "drv_ingii/connection.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/sql/escapes.h"
#include "drv_ingii/sql/orchain.h"
#include "drv_ingii/sql/sql_template.h"
#include "drv_ingii/statement.h"
#include "shared/form.h"
#include "shared/record_helpers.h"
#include "util/mempool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// --- the template expander ---------------------------------------------------

// Expands a template over copies of the arguments (NULL stays NULL).
std::string Expand(const char *tmpl, std::vector<std::optional<std::string>> args)
{
    // The pointers lead into the strings of args, which is this function's own copy and is not
    // resized after the loop. The texts have to be writable, because the pattern test of the
    // expander can unescape an argument in place.
    std::vector<char *> pointers;
    for (auto &a : args)
        pointers.push_back(a ? a->data() : nullptr);
    MemPool pool;
    mpl_init(&pool);
    EXPECT_EQ(_expand_sql_template(&pool, tmpl, pointers.data(), static_cast<int>(pointers.size())), 0);
    // The result is copied into a std::string before the pool that holds it is freed.
    std::string out = mpl_finish(&pool);
    mpl_free_all(&pool);
    return out;
}

TEST(SqlTemplate, ArgumentsAndTheirAbsence)
{
    constexpr auto t = sqlt::CompileSqlTemplate("[{ARG 1}][{ARG 2}][{ARG 3}]");
    // A NULL argument and a missing one differ when they are written out: argument 2 is passed as
    // NULL and gives nothing, while argument 3 lies beyond the two passed and gives the word NULL.
    EXPECT_EQ(Expand(t.c_str(), {"a", std::nullopt}), "[a][][NULL]");
    EXPECT_EQ(Expand("", {}), "");
    EXPECT_EQ(Expand("x\xFF\x09y", {}), "xy");  // an unknown opcode goes with its 0xFF
}

TEST(SqlTemplate, GivenAndPatternTests)
{
    struct Case {
        const char *arg;  // nullptr: NULL
        int absent;
        int pattern;
        const char *after;  // the argument after the pattern test
    };
    // A lone "%" and a text of blanks count as absent, but a tab does not. An underscore or
    // percent sign makes a pattern unless a backslash stands before it. When no live wildcard is
    // found, the escapes are taken out in place, so "AB\_C" becomes "AB_C" and can be compared
    // with "=". With a live one, as in "A\%B%", the text keeps its escapes for LIKE. A backslash
    // before another character, as in "A\B", stays.
    const Case cases[] = {
        {nullptr, 1, 0, nullptr},
        {"%", 1, 1, "%"},
        {"", 1, 0, ""},
        {"   ", 1, 0, "   "},
        {"\t", 0, 0, "\t"},
        {"AB\\_C", 0, 0, "AB_C"},
        {"AB_C", 0, 1, "AB_C"},
        {"_X", 0, 1, "_X"},
        {"A\\%B%", 0, 1, "A\\%B%"},
        {"A\\%B\\_", 0, 0, "A%B_"},
        {"A\\B", 0, 0, "A\\B"},
    };
    for (const Case &c : cases) {
        std::string copy = c.arg ? c.arg : "";
        char *arg = c.arg ? copy.data() : nullptr;
        // The absence test has to come first, because _like_pattern may rewrite the text that both
        // of them read. An escaped percent sign alone would turn into "%", which counts as absent.
        EXPECT_EQ(_arg_absent(arg), c.absent) << (c.arg ? c.arg : "NULL");
        EXPECT_EQ(_like_pattern(arg), c.pattern) << (c.arg ? c.arg : "NULL");
        if (c.after)
            EXPECT_STREQ(arg, c.after);
    }
}

TEST(SqlTemplate, Blocks)
{
    // The order of the two tests matters. For "a\%" the pattern test fails but has already
    // unescaped the argument, so the "given" branch writes "= a%" with the bare percent sign. For
    // "a%" the first branch holds and the text goes to LIKE as it is.
    constexpr auto chain = sqlt::CompileSqlTemplate(
        "<{IF1 pattern 1}like {ARG 1}{ELSEIF1 given 1}= {ARG 1}{ELSE1}none{END1}>");
    EXPECT_EQ(Expand(chain.c_str(), {"a%"}), "<like a%>");
    EXPECT_EQ(Expand(chain.c_str(), {"a\\%"}), "<= a%>");
    EXPECT_EQ(Expand(chain.c_str(), {" "}), "<none>");
    EXPECT_EQ(Expand(chain.c_str(), {std::nullopt}), "<none>");
    EXPECT_EQ(Expand(chain.c_str(), {}), "<none>");  // argument 1 out of range: ""

    // The number after IF, ELSE and END ties the parts of one block together, so the inner block
    // can have an ELSE of its own. When the outer test fails, the inner block is skipped whole
    // whatever argument 2 holds: both of the last two calls give "af".
    constexpr auto nested = sqlt::CompileSqlTemplate(
        "a{IF1 given 1}b{IF2 not-given 2}c{ELSE2}d{END2}e{END1}f");
    EXPECT_EQ(Expand(nested.c_str(), {"x", std::nullopt}), "abcef");
    EXPECT_EQ(Expand(nested.c_str(), {"x", "y"}), "abdef");
    EXPECT_EQ(Expand(nested.c_str(), {std::nullopt, std::nullopt}), "af");
    EXPECT_EQ(Expand(nested.c_str(), {std::nullopt, "y"}), "af");

    // A failed IF without its END IF ends the expansion.
    EXPECT_EQ(Expand("a\xFF\x02\x01\x02\x01" "b", {std::nullopt}), "a");
    // An unknown test never holds.
    EXPECT_EQ(Expand("a\xFF\x02\x01\x07\x01" "b\xFF\x05\x01" "c", {"x"}), "ac");
}

// --- catalog queries ------------------------------------------------------------

std::string Quoted(const char *s)
{
    // The function hands over a heap string that the caller frees, or null for a null name. The
    // "<NULL>" text keeps that result apart from the empty string that an empty name gives.
    char *q = _quote_arg(s);
    std::string out = q ? q : "<NULL>";
    std::free(q);
    return out;
}

TEST(CatalogSql, QuotingOfNames)
{
    EXPECT_EQ(Quoted("O'Brien"), "O''Brien");
    EXPECT_EQ(Quoted("''"), "''''");
    EXPECT_EQ(Quoted(""), "");
    EXPECT_EQ(Quoted(nullptr), "<NULL>");
}

TEST(CatalogSql, UnconvertibleNamesHaveNoQuotedForm)
{
    // A four-byte character passes through unchanged while the quote behind it is doubled. A UTF-8
    // sequence that breaks off, as below, gives null instead of a partly converted name.
    char *q = _quote_arg_unicode("\xF0\x9F\x98\x80'");  // beyond the BMP, and a quote
    EXPECT_STREQ(q, "\xF0\x9F\x98\x80''");
    std::free(q);
    q = _quote_arg_unicode("\xC3");  // cut UTF-8
    EXPECT_EQ(q, nullptr);
    std::free(q);
    EXPECT_EQ(_quote_arg_unicode(nullptr), nullptr);
}

TEST(CatalogSql, TableTypeCodes)
{
    struct Case {
        const char *list;
        std::optional<std::string> codes;
    };
    // The codes come out in the reverse order of the list: TABLE then VIEW gives 'UV' then 'UT'.
    // Blanks before an item are skipped, but a blank after the last closing quote already spoils
    // the match, as do lower case and missing quotes. One bad part empties the whole result, so
    // nothing of the list itself is passed on. A null list gives no value at all, which differs
    // from the empty string.
    const Case cases[] = {
        {"'TABLE','VIEW'", "'UV','UT'"},
        {" 'SYSTEM TABLE', 'TABLE'", "'UT','ST'"},
        {"'SYSTEM VIEW'", "'SV'"},
        {"TABLE,VIEW", ""},  // unquoted items match nothing
        {"'table'", ""},
        {"'TABLE' ", ""},
        {"'TABLE'); delete from t; --", ""},
        {nullptr, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_table_type_codes(c.list), c.codes) << (c.list ? c.list : "NULL");
}

std::string Has(const std::string &text, const std::string &part)
{
    // An empty result means that the part was found. On failure the returned text names the part
    // and the whole query, so comparing with "" prints both in the test log.
    return text.find(part) != std::string::npos ? "" : "\"" + part + "\" not in: " + text;
}

TEST(CatalogSql, TablesQuery)
{
    const std::string hostile = "'TABLE'); delete from t; --";
    // The names are quoted first and tested for wildcards during the expansion. O'B% becomes
    // O''B%, still has a live wildcard and goes to LIKE; MY\_TAB has an escaped one, loses the
    // backslash and is compared with "=". Argument 4 takes the codes from _table_type_codes, not
    // the caller's list.
    const std::string sql = Expand(catalog_sql::kTables.c_str(),
                                   {std::nullopt, Quoted("O'B%"), Quoted("MY\\_TAB"),
                                    _table_type_codes("'TABLE', 'VIEW'").value(), "", "", "", std::nullopt,
                                    std::nullopt});
    EXPECT_EQ(Has(sql, "table_owner like 'O''B%\\[ \\]%' escape '\\' and"), "");
    EXPECT_EQ(Has(sql, "table_name = 'MY_TAB' and"), "");
    EXPECT_EQ(Has(sql, "system_use + table_type in ('UV','UT') AND"), "");
    EXPECT_EQ(sql.find("1 = 0"), std::string::npos);

    // A type list that matches nothing restricts nothing and never reaches
    // the text.
    const std::string open = Expand(catalog_sql::kTables.c_str(),
                                    {std::nullopt, std::nullopt, "%", _table_type_codes(hostile.c_str()).value()});
    // The hostile list yields an empty code string, which the template treats as not given, so the
    // condition on the table type is left out.
    EXPECT_EQ(open.find("delete"), std::string::npos);
    EXPECT_EQ(open.find("system_use + table_type in"), std::string::npos);

    // The no-match argument.
    std::vector<std::optional<std::string>> none(catalog_sql::kArgCount);
    // kNoMatchArg counts from one, as the ARG numbers of the templates do, hence the subtraction
    // for the vector index. The other arguments stay NULL, so the condition 1 = 0 stands first in
    // the WHERE clause and lets no row through.
    none[catalog_sql::kNoMatchArg - 1] = "1";
    EXPECT_EQ(Has(Expand(catalog_sql::kTables.c_str(), none), "where  1 = 0 and"), "");
    EXPECT_EQ(Has(Expand(catalog_sql::kColumns.c_str(), none), "WHERE  1 = 0 AND"), "");
}

TEST(CatalogSql, KeyQueriesCompareNamesExactly)
{
    // SQLPrimaryKeys and SQLStatistics take names, not patterns.
    const std::string pk = Expand(catalog_sql::kPrimaryKeys.c_str(),
                                  {std::nullopt, Quoted("s_1"), Quoted("t%b")});
    // Both names hold a wildcard that is not escaped, the underscore in s_1 and the percent sign
    // in t%b. With LIKE, s_1 would also find a schema such as sX1, so the query has to use "=" and
    // leave the characters as they are.
    EXPECT_EQ(Has(pk, "iikeys.schema_name = 's_1' and"), "");
    EXPECT_EQ(Has(pk, "iikeys.table_name = 't%b' and"), "");
    EXPECT_EQ(pk.find(" like "), std::string::npos);

    // This template takes the owner as argument 1 and the table as argument 2, one place earlier
    // than the primary key query above. Argument 3 asks for unique indexes with "U"; when it is
    // empty, as in the last call of this test, no condition on unique_rule is written.
    const std::string st = Expand(catalog_sql::kStatistics.c_str(), {Quoted("s_1"), Quoted("t_b"), "U"});
    EXPECT_EQ(Has(st, "i.table_owner = 's_1' and"), "");
    EXPECT_EQ(Has(st, "x.base_name = 't_b' and"), "");
    EXPECT_EQ(Has(st, "t.unique_rule = 'U' and"), "");
    EXPECT_EQ(Has(st, "x.unique_rule = 'U' and"), "");
    EXPECT_EQ(st.find(" like "), std::string::npos);
    // The structure's key is unique as the structure is, not always.
    EXPECT_EQ(Has(st, "t.unique_rule as unique_rule from iicolumns i, iitables t"), "");
    EXPECT_EQ(st.find("'U' as unique_rule"), std::string::npos);
    const std::string all = Expand(catalog_sql::kStatistics.c_str(), {Quoted("s"), Quoted("t"), ""});
    EXPECT_EQ(all.find("unique_rule = 'U'"), std::string::npos);
}

// --- escape translation -----------------------------------------------------------

struct Parsed {
    uint32_t rc = 0;
    std::string text;
    uint16_t markers = 0;
    uint16_t kind = 0;
    uint16_t flags = 0;
    std::string message;
    std::string state;
};

Parsed Parse(const char *sql)
{
    // The record starts zeroed, so that a refused statement leaves translatedText null and the
    // text of the result empty.
    ParsedSql rec{};
    ErrorList errors;
    Parsed p;
    p.rc = _parse_sql(&rec, sql, &errors);
    if (rec.translatedText)
        p.text = rec.translatedText;
    p.markers = rec.markerCount;
    p.kind = rec.kind;
    p.flags = rec.flags;
    // The first message of the list is the one that is kept. Its SQLSTATE may be null and is then
    // taken as empty.
    if (errors.first) {
        p.message = errors.first->text;
        p.state = errors.first->sqlstate ? errors.first->sqlstate : "";
    }
    // The texts have been copied into strings by now, so the record and the error list can release
    // their own.
    ParsedSqlFree(&rec);
    ErrClear(&errors);
    return p;
}

// Function names and type names are matched without regard to case, and an unknown function such
// as foo passes through with its arguments. Quoted text, comments and nested escapes are
// recognised before brackets and commas are counted: convert('a,b', SQL_CHAR) has two arguments,
// not three. A conversion without a matching function, such as to SQL_NUMERIC, leaves its argument
// alone.
TEST(EscapeTranslation, Table)
{
    struct Case {
        const char *in;
        const char *out;  // nullptr: refused with 68 (37000 / 42000)
    };
    // A translation may not join with its surroundings into a comment: in 5-{fn convert(-1,
    // SQL_NUMERIC)} the result -1 gets a blank before it, as "5--1" would comment out the rest of
    // the line. An escape is refused when its translation would lose a marker, as in {fn pi(?)},
    // since the caller still binds a value for it. In an outer join the keywords count as whole
    // words outside quotes, so b_left JOIN is not a LEFT JOIN.
    const Case cases[] = {
        {"select {fn ucase(name)} from t", "select  uppercase(name) from t"},
        {"{fn curdate()}", " date('today')"},
        {"{fn pi()}", " 3.14159265358979"},
        {"{fn week(d)}", " (date_part('wk',(d))+1+CASE WHEN dow((d))='Sun' THEN 1 ELSE 0 END"
                         "-CASE WHEN dow(date_trunc('yr',(d))) IN ('Sun','Mon') THEN 1 ELSE 0 END)"},
        {"{fn length(s)}", " length(trim((s)))"},
        {"{Fn UCase(x)}", " uppercase(x)"},
        {"{FN log10(x)}", " log((x))/log(10)"},
        {"{fn locate('b', s)}", " position('b' IN  s)"},
        {"{fn locate('b', s, 2)}", nullptr},
        {"{fn locate(x)}", nullptr},
        {"{fn foo(1)}", " foo(1)"},
        {"{fn EXTRACT(YEAR FROM d)}", " date_part('yr', ( d))"},
        {"{fn extract(month from d)}", " date_part('mo', ( d))"},
        {"{fn extract(d)}", nullptr},
        {"{fn convert(x, SQL_INTEGER)}", "int4(x)"},
        {"{fn CONVERT(x, sql_bigint)}", "int8(x)"},
        {"{fn convert(x,SQL_NUMERIC)}", "x"},
        {"{fn convert(x)}", nullptr},
        {"{fn convert('a,b', SQL_CHAR)}", "char('a,b')"},
        {"{fn convert(x, 'a,b')}", nullptr},
        {"{fn convert(x, SQL_CHAR ')')}", nullptr},
        {"{fn convert(x, SQL_WVARCHAR)}", "x"},
        // A translation meeting the text around it starts no comment.
        {"select 5-{fn convert(-1, SQL_NUMERIC)} from t where a = ?", "select 5- -1 from t where a = ?"},
        {"select {fn f(a) -}-1, ? from t", "select  f(a) - -1, ? from t"},
        {"select /* c */{fn convert(*, SQL_NUMERIC)} from t", "select /* c */ * from t"},
        {"select {fn f(a) /}*2 from t", "select  f(a) / *2 from t"},
        {"{fn}", nullptr},
        {"{fn (x)}", nullptr},
        // An escape that would drop its markers.
        {"{t ?}", nullptr},
        {"{d ?}", nullptr},
        {"{fn pi(?)}", nullptr},
        {"{fn convert(x, ?)}", nullptr},
        {"--*(Vendor(?),product(b),fn ucase(x)--*)", nullptr},
        {"{oj a LEFT OUTER JOIN b ON a.x = ?}", " (a LEFT JOIN b ON a.x = ?) "},
        {"{d '2024-03-15'}", "date('2024_03_15')"},
        {"{D '2024/3/5'}", "date('2024_03_05')"},
        {"{ts '2024-03-15 10:20:30.5'}", "date('2024_03_15 10:20:30')"},
        {"{TS '2024-03-15 10:20:30'}", "date('2024_03_15 10:20:30')"},
        {"{t '10:20:30'}", "date('10:20:30')"},
        {"{T '10:20:30'}", "date('10:20:30')"},
        {"{oj a LEFT OUTER JOIN b ON a.x = b.x}", " (a LEFT JOIN b ON a.x = b.x) "},
        {"{OJ a left outer join b on a.x = b.x}", " (a LEFT JOIN b ON a.x = b.x) "},
        {"{oj a, b}", nullptr},
        // Outer joins keep every byte around the keywords, and the keywords
        // are words of their own outside quotes.
        {"{oj \"\xC3\xA9\"LEFT OUTER JOIN b ON a.x=b.x}", " (\"\xC3\xA9\" LEFT JOIN b ON a.x=b.x) "},
        {"{oj a LEFT OUTER JOIN b ON a.s = 'x OUTER JOIN y'}", " (a LEFT JOIN b ON a.s = 'x OUTER JOIN y') "},
        {"{oj \"t LEFT JOIN u\" RIGHT OUTER JOIN b ON 1 = 1}", " (\"t LEFT JOIN u\" RIGHT JOIN b ON 1 = 1) "},
        {"{oj a RIGHT OUTER JOIN b_left JOIN c ON b_left.x = c.x ON a.x = b_left.x}",
         " (a RIGHT JOIN b_left JOIN c ON b_left.x = c.x ON a.x = b_left.x) "},
        {"{oj a full\nouter join b\non a.x = b.x}", " (a FULL JOIN b ON a.x = b.x) "},
        {"{oj a LEFT OUTER JOIN b ON a.x = b.x LEFT OUTER JOIN c ON b.y = c.y}",
         " (a LEFT JOIN b ON a.x = b.x LEFT JOIN c ON b.y = c.y) "},
        {"{oj \xC3\xA9LEFT OUTER JOIN b ON a.x=b.x}", nullptr},
        {"{oj a LEFT OUTER JOIN b ON 'x'}", " (a LEFT JOIN b ON 'x') "},
        {"{oj a LEFT OUTER JOIN b 'ON' x}", nullptr},
        {"{oj a LEFT OUTER JOIN ON a.x = 1}", nullptr},
        {"{oj LEFT OUTER JOIN b ON a.x = 1}", nullptr},
        {"{oj a LEFT OUTER JOIN b ON }", nullptr},
        {"{escape '\\'}", "ESCAPE '\\'"},
        {"{Escape '!'}", "ESCAPE '!'"},
        {"{call p(?, ?)}", "p"},
        {"{CALL p}", "p"},
        {"{call p()}", "p"},
        {"{?= call p(?)}", "p"},
        {"{? = call p}", "p"},
        // The '=' of a return value follows its marker: one further on is
        // not it, and one in a literal would start the call inside it.
        {"{? x = call p}", nullptr},
        {"{? 'x= call p'}", nullptr},
        {"{call p(1, 'x')}", nullptr},
        {"{call p(?, 1)}", nullptr},
        {"{xyz}", nullptr},
        {"{dx '2024-01-01'}", nullptr},
        {"select {fn ucase(x) from t", nullptr},
        {"{fn ucase({fn lcase(x)})}", " uppercase( lowercase(x))"},
        {"{fn concat('a}', x)}", " concat('a}', x)"},
        {"{fn ucase('{x}''s')}", " uppercase('{x}''s')"},
        {"--*(fn ucase('--*)')--*)", " uppercase('--*)')"},
        {"{fn ucase('x)}", nullptr},
        {"--*(fn ucase(x)--*)", " uppercase(x)"},
        {"--*(Vendor(a),product(b),fn ucase(x)--*)", " uppercase(x)"},
        {"--*(Vendor(a) fn ucase(x)--*)", nullptr},
        {"--*(Vendor(Microsoft, Inc),Product(ODBC),fn ucase(x)--*)", " uppercase(x)"},
        {"{call \"p(x\"(?)}", "\"p(x\""},
        {"select a --* b", "select a --* b"},
        // Comments are text: no quote, escape, marker or statement end in
        // them, and no comment in an escape.
        {"select a -- it's {x}; ?\r\nfrom t", "select a -- it's {x}; ?\n\nfrom t"},
        {"select a --\tx\nfrom t", "select a -- x\nfrom t"},
        {"select /* ; { ' /* ? */ } */ a from t", "select /* ; { ' /* ? */ } */ a from t"},
        {"select a /* {x", "select a /* {x"},
        {"--*(fn ucase(x)--*) --*) c", " uppercase(x) --*) c"},
        {"{fn ucase(x) -- c}", nullptr},
        {"{fn ucase(x /* c */)}", nullptr},
        {"{oj a LEFT OUTER JOIN b /* ON */ ON a.x = b.x}", nullptr},
        {"select 'it''s {x}', \"{y}\" from t", "select 'it''s {x}', \"{y}\" from t"},
        {"select a\tfrom t", "select a from t"},
        {"select a\r\nfrom t", "select a\n\nfrom t"},
        {"select 1; select 2", "select 1;\nselect 2"},
        {"select 1 ;  ", "select 1 "},
        {"   select 1", "select 1"},
    };
    for (const Case &c : cases) {
        const Parsed p = Parse(c.in);
        if (c.out) {
            EXPECT_EQ(p.rc, 0u) << c.in << ": " << p.message;
            EXPECT_EQ(p.text, c.out) << c.in;
        } else {
            // A refused statement must give no text at all, so that no half-translated SQL can be
            // sent by mistake.
            EXPECT_EQ(p.rc, static_cast<uint32_t>(kAgSyntax)) << c.in << " gave " << p.text;
            EXPECT_EQ(p.text, "") << c.in;
            EXPECT_EQ(p.state, "37000") << c.in << ": " << p.message;
        }
    }
}

// The kind is 1 for a statement that returns rows, 2 for insert, update and delete, and 3 for the
// other statements of the table, procedure calls among them. With a leading WITH, the statement
// behind the common tables decides: "with x as (...) insert" is 2, and a bare "with" is 3.
TEST(EscapeTranslation, MarkersKindsAndFlags)
{
    struct Case {
        const char *in;
        uint16_t markers, kind, flags;
    };
    // Markers in quotes and comments are not counted, so b = ? and c = '?' has one. A call keeps
    // its count although its text shrinks to the procedure name, and the return value's marker is
    // included: {?= call p(?)} has two. Leading comments and brackets are skipped to find the
    // first word, which must match whole: "selectx" and "committed" are plain statements. A
    // rollback to a savepoint has its own flag, as it does not end the transaction, and "commit
    // prepared" has none.
    const Case cases[] = {
        {"select a from t where b = ? and c = '?'", 1, 1, kParsedHasMarkers},
        {"{call p(?, ?)}", 2, 3, kParsedHasMarkers | kParsedProcCall},
        {"{?= call p(?)}", 2, 3, kParsedHasMarkers | kParsedProcCall | kParsedProcReturn},
        {"{call p}", 0, 3, kParsedProcCall},
        {"select {fn ucase(?)} from t", 1, 1, kParsedHasMarkers},
        {"select {fn extract(year from ?)} from t", 1, 1, kParsedHasMarkers},
        {"((select 1))", 0, 1, 0},
        {"  Insert into t values (?)", 1, 2, kParsedHasMarkers},
        {"delete from t", 0, 2, 0},
        {"UPDATE t set a = 1", 0, 2, 0},
        {"create table t (a int)", 0, 3, 0},
        {"selectx from t", 0, 3, 0},
        {"-- it's\nselect a from t where b = ? -- ?", 1, 1, kParsedHasMarkers},
        {"/* c */ ( /* d */ select 1)", 0, 1, 0},
        {"/* c */ insert into t values (?) /* ? */", 1, 2, kParsedHasMarkers},
        // What returns rows is a query whatever its first word.
        {"with x(a) as (select 1) select a from x where a = ?", 1, 1, kParsedHasMarkers},
        {"WITH RECURSIVE x AS (SELECT 'update (' AS \"delete\" UNION SELECT 'x') SELECT * FROM x", 0, 1, 0},
        {"values (1, 2)", 0, 1, 0},
        {"(values (1))", 0, 1, 0},
        {"with x as (select 1 as a) insert into t select a from x", 0, 2, 0},
        {"with x as (select 1 as a) delete from t where a in (select a from x)", 0, 2, 0},
        {"with", 0, 3, 0},
        {"-- c\nwith x as (select 1 as a) /* insert */ select a from x", 0, 1, 0},
        // Transaction statements run as SQL.
        {"COMMIT", 0, 3, kParsedCommits},
        {"commit work", 0, 3, kParsedCommits},
        {"/* done */ Commit /* work */ WORK", 0, 3, kParsedCommits},
        {"end", 0, 3, kParsedCommits},
        {"commit and chain", 0, 3, kParsedCommits},
        {"prepare transaction 'x'", 0, 3, kParsedCommits},
        {"ROLLBACK", 0, 3, kParsedRollsBack},
        {"rollback work", 0, 3, kParsedRollsBack},
        {"abort", 0, 3, kParsedRollsBack},
        {"rollback to savepoint s", 0, 3, kParsedRollsBackToSavepoint},
        {"ROLLBACK TO s", 0, 3, kParsedRollsBackToSavepoint},
        {"rollback work to -- the first\n savepoint s", 0, 3, kParsedRollsBackToSavepoint},
        {"rollback transaction to s", 0, 3, kParsedRollsBackToSavepoint},
        {"commit prepared 'x'", 0, 3, 0},
        {"rollback prepared 'x'", 0, 3, 0},
        {"release savepoint s", 0, 3, kParsedReleasesSavepoint},
        {"RELEASE s", 0, 3, kParsedReleasesSavepoint},
        {"savepoint s", 0, 3, kParsedSetsSavepoint},
        {"prepare p as select 1", 0, 3, 0},
        {"committed", 0, 3, 0},
        {"select 'commit'", 0, 1, 0},
    };
    for (const Case &c : cases) {
        const Parsed p = Parse(c.in);
        EXPECT_EQ(p.rc, 0u) << c.in;
        EXPECT_EQ(p.markers, c.markers) << c.in;
        EXPECT_EQ(p.kind, c.kind) << c.in;
        EXPECT_EQ(p.flags, c.flags) << c.in;
    }
}

// The savepoint a statement names, as the server compares names.
TEST(EscapeTranslation, SavepointNames)
{
    // A plain name is folded to lower case, so S1 gives s1. A quoted name keeps its case, and a
    // doubled quote inside it becomes one. The words WORK, TRANSACTION and SAVEPOINT and comments
    // before the name are passed over. A statement that names no savepoint, or whose quoted name
    // is not closed, gives the empty string.
    const std::pair<const char *, const char *> cases[] = {
        {"savepoint S1", "s1"},
        {"SAVEPOINT \"Mixed\"\"q\" ", "Mixed\"q"},
        {"rollback work to -- the first\n savepoint s", "s"},
        {"ROLLBACK TO s2", "s2"},
        {"rollback transaction to savepoint X", "x"},
        {"abort to a", "a"},
        {"release savepoint A", "a"},
        {"release b", "b"},
        {"rollback", ""},
        {"commit", ""},
        {"select 1", ""},
        {"savepoint \"open", ""},
    };
    for (const auto &[text, name] : cases)
        EXPECT_EQ(SavepointNameOf(text), name) << text;
}

TEST(EscapeTranslation, MessagesNameTheEscapeInWholeCharacters)
{
    std::string body = "ab ";  // the cut after 200 bytes falls inside a character
    // The character takes two bytes, so the body has 3 + 150 * 2 = 303 bytes. A cut at byte 200
    // would leave 197 bytes after the first three, an odd number, and so half a character. The
    // message therefore stops at 199 bytes, which is 3 + 98 * 2.
    for (int i = 0; i < 150; ++i)
        body += "\xC3\xA9";
    const Parsed p = Parse(("{" + body + "}").c_str());
    ASSERT_EQ(p.rc, static_cast<uint32_t>(kAgSyntax));
    EXPECT_EQ(p.message, "unknown escape sequence: " + body.substr(0, 199) + " (0)");
}

// A date, time or timestamp literal is a day of the calendar and a time of
// the day, or the statement is refused with 22007: never a date of zeros.
TEST(EscapeTranslation, DateTimeLiteralsHoldADateOrATime)
{
    // The values are checked against the calendar: 29 February passes for 2024, a leap year, and
    // is refused for 2023. Short fields are padded, so 2024/2/9 gives 2024_02_09, and the quotes
    // may be left out. A timestamp without a time gets midnight, but one with a time needs hours,
    // minutes and seconds. Fractions are dropped and not rounded: 23:59:59.999 stays 23:59:59 and
    // does not run into the next day. Text after the literal is refused.
    const struct {
        const char *in;
        const char *out;  // nullptr: refused with 22007
    } cases[] = {
        {"{d '2024-02-29'}", "date('2024_02_29')"},
        {"{d '2024/2/9' }", "date('2024_02_09')"},
        {"{d 2024-03-15}", "date('2024_03_15')"},
        {"{ts '2024-03-15'}", "date('2024_03_15 00:00:00')"},
        {"{ts '2024-03-15 23:59:59.999'}", "date('2024_03_15 23:59:59')"},
        {"{t '00:00:00'}", "date('00:00:00')"},
        {"{d 'garbage'}", nullptr},
        {"{d '2023-02-29'}", nullptr},
        {"{d '2024-00-10'}", nullptr},
        {"{d '2024-03'}", nullptr},
        {"{d '2024-03-15' x}", nullptr},
        {"{ts '2024-13-45 99:00:00'}", nullptr},
        {"{ts '2024-03-15 10:20'}", nullptr},
        {"{t '25:61:00'}", nullptr},
        {"{t '10:20:60'}", nullptr},
        {"{t ''}", nullptr},
    };
    for (const auto &c : cases) {
        const Parsed p = Parse(c.in);
        if (c.out) {
            EXPECT_EQ(p.rc, 0u) << c.in << ": " << p.message;
            EXPECT_EQ(p.text, c.out) << c.in;
        } else {
            EXPECT_EQ(p.rc, static_cast<uint32_t>(kAgDatetimeFormat)) << c.in << " gave " << p.text;
            EXPECT_EQ(p.state, "22007") << c.in << ": " << p.message;
            // The message quotes the escape without its braces. Skipping the first character and
            // taking two off the length removes both: "{t ''}" has six characters and leaves the
            // four of "t ''".
            const std::string body(c.in + 1, std::strlen(c.in) - 2);
            EXPECT_NE(p.message.find(": " + body + " ("), std::string::npos) << p.message;
        }
    }
}

TEST(EscapeTranslation, DatesDoNotDependOnTheDateFormat)
{
    setenv("II_DATE_FORMAT", "MULTINATIONAL", 1);
    const Parsed p = Parse("{d '2024-03-15'}");
    // The variable belongs to the whole process, so it is removed before the check and cannot
    // influence the tests that run later. The underscore form of the date is expected whatever
    // format the variable names.
    unsetenv("II_DATE_FORMAT");
    EXPECT_EQ(p.text, "date('2024_03_15')");
}

// --- the OR-chain rewrite -------------------------------------------------------------

std::string Rewrite(const std::string &sql)
{
    char *out = _or_chain_to_union(sql.c_str());
    std::string s = out ? out : "<none>";
    std::free(out);
    return s;
}

std::string Chain(const std::string &term, int n, const std::string &sep = " OR ")
{
    // The separator goes before each term but the first: three terms of "k = ?" give "k = ? OR k =
    // ? OR k = ?". The number of terms times the markers per term is what decides how the chain is
    // split.
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i ? sep : "") + term;
    return out;
}

TEST(OrChain, RewritesAParenthesisedChain)
{
    const std::string head = "SELECT tid, a, b FROM t WHERE";
    const std::string sql = head + " ( " + Chain("k = ?", 25) + " ) ORDER BY a";
    // A branch holds up to ten markers, so 25 terms of one marker split into 10, 10 and 5. The
    // outer brackets go and each term gets its own, while the ORDER BY is taken off the chain and
    // written once, behind the last branch, where it sorts the whole union. The tid in the select
    // list keeps the rows distinct, so the UNION drops none of them.
    const std::string branch10 = head + " " + Chain("(k = ?)", 10);
    const std::string branch5 = head + " " + Chain("(k = ?)", 5);
    EXPECT_EQ(Rewrite(sql), branch10 + " UNION " + branch10 + " UNION " + branch5 + " ORDER BY a");
}

TEST(OrChain, RewritesAPlainChainOfSeveralMarkersPerTerm)
{
    const std::string term = "k1 = ? AND k2 = ? AND k3 = ?";
    const std::string sql = "select x.a as c, b, x.TID from t x where " + Chain(term, 7) + " order by 1 desc, c";
    const std::string head = "select x.a as c, b, x.TID from t x where ";
    // A term is not divided between branches. With three markers per term, three terms make nine
    // and a fourth would make twelve, so seven terms split into 3, 3 and 1. A chain without outer
    // brackets keeps its terms as they are written.
    const std::string expected = head + Chain(term, 3) + " UNION " + head + Chain(term, 3) + " UNION " + head +
                                 term + " order by 1 desc, c";
    const std::string out = Rewrite(sql);
    EXPECT_EQ(out, expected);
    // Parameters are bound by position, so the rewrite has to keep the number of markers: seven
    // terms of three make 21.
    EXPECT_EQ(std::count(out.begin(), out.end(), '?'), 21);
}

TEST(OrChain, LeavesOtherShapesAlone)
{
    // Eleven markers are one more than a branch holds, so this chain has to be split wherever the
    // statement around it allows it.
    const std::string chain11 = "( " + Chain("k = ?", 11) + " )";
    // Besides select lists that lack the row identifier of a table, the list holds statements that
    // are more than one plain chain: DISTINCT, count(*), a computed column, GROUP BY, a further
    // condition, FOR UPDATE, a subquery or a comment. Chains whose terms differ or compare with
    // constants stay too. For each of them null must come back, which leaves the statement as the
    // application wrote it.
    const char *cases[] = {
        // Rows that may be equal: the UNION would return each once.
        "SELECT a FROM t WHERE ( k = ? OR k = ? OR k = ? )",
        "SELECT a, * FROM t WHERE ( k = ? OR k = ? OR k = ? )",
        "SELECT tid AS t FROM t, u WHERE ( k = ? OR k = ? OR k = ? )",
        "SELECT x.tid, y.a FROM t x, u y WHERE ( k = ? OR k = ? OR k = ? )",
        "SELECT x.tid, y.tid FROM t x, u z WHERE ( k = ? OR k = ? OR k = ? )",
        "SELECT \"TID\" FROM t WHERE ( k = ? OR k = ? OR k = ? )",
        "SELECT x.tid, y.tid FROM t x JOIN u y ON x.a = y.a WHERE ( k = ? OR k = ? OR k = ? )",
        "SELECT tid FROM t x, WHERE ( k = ? OR k = ? OR k = ? )",
        "SELECT tid FROM t x y WHERE ( k = ? OR k = ? OR k = ? )",
        "SELECT tid, a FROM t WHERE k IN (?,?,?,?,?,?,?,?,?,?,?)",
        "SELECT tid, a FROM t WHERE (a=? AND b=? AND c=? AND d=? AND e=? AND f=?) OR "
        "(a=? AND b=? AND c=? AND d=? AND e=? AND f=?)",
        "SELECT tid, a FROM t WHERE k = ? OR k = ? OR j = ? OR k = ? OR k = ? OR k = ? OR k = ? OR k = ? OR "
        "k = ? OR k = ? OR k = ?",
        "SELECT tid, a FROM t WHERE k = 1 OR k = 1 OR k = 1",
        "SELECT tid, count(*) FROM t WHERE ( k = ? OR k = ? OR k = ? )",
        "SELECT DISTINCT tid, a FROM t WHERE ( k = ? OR k = ? OR k = ? )",
        "SELECT tid, a + 1 FROM t WHERE ( k = ? OR k = ? OR k = ? )",
        "SELECT tid, a FROM t WHERE ( k = ? OR k = ? OR k = ? ) GROUP BY a",
        "SELECT tid, a FROM t WHERE ( k = ? OR k = ? OR k = ? ) HAVING a > 1",
        "SELECT tid, a FROM t WHERE ( k = ? OR k = ? OR k = ? ) AND c = 1",
        "SELECT tid, a FROM t WHERE ( k = ? OR k = ? OR k = ? ) ORDER BY t.a",
        "SELECT tid, a FROM t WHERE ( k = ? OR k = ? OR k = ? ) ORDER BY z",
        "SELECT tid, a FROM t WHERE ( k = ? OR k = ? OR k = ? ) FOR UPDATE",
        "SELECT tid, a FROM t WHERE ( k = ? OR k = ? OR k = ? ) UNION SELECT a FROM u",
        "SELECT tid, a FROM (SELECT tid, a, k FROM t) s WHERE ( k = ? OR k = ? OR k = ? )",
        "SELECT tid, a FROM t WHERE (?=?=?=?=?=?=?=?=?=?=? OR ?=?=?=?=?=?=?=?=?=?=? OR ?=?=?=?=?=?=?=?=?=?=?)",
        "UPDATE t SET a = 1 WHERE ( k = ? OR k = ? OR k = ? )",
        "SELECT tid, a FROM t WHERE ( k = ? OR k = ? OR k = ? ) -- c",
        "SELECT tid, a FROM t WHERE ( k = ? OR k = ? /* ) */ OR k = ? )",
    };
    for (const char *sql : cases)
        EXPECT_EQ(Rewrite(sql), "<none>") << sql;
    // The two calls fix the upper limit: 100 terms of one marker, which make ten full branches,
    // are still rewritten, and 101 are not.
    EXPECT_EQ(Rewrite("SELECT tid, a FROM t WHERE " + Chain("k = ?", 101)), "<none>");
    EXPECT_NE(Rewrite("SELECT tid, a FROM t WHERE " + Chain("k = ?", 100)), "<none>");
    EXPECT_NE(Rewrite("SELECT tid, a FROM t WHERE " + chain11 + " ORDER BY a ASC"), "<none>");
    // The row identifiers of every table make the rows distinct.
    const char *distinct[] = {
        "SELECT x.tid, y.tid, y.a FROM s.t x, u AS y WHERE ",
        "SELECT t.tid AS r, u.tid, a FROM t, o.u WHERE ",
        "SELECT \"tid\", a FROM \"my t\" WHERE ",
        "SELECT a, TID FROM t WHERE ",
    };
    // The table may have a schema, an alias with or without AS, or a quoted name. An unquoted tid
    // counts in upper or lower case, but a quoted one must be in lower case: "tid" is accepted
    // here, while "TID" is in the list of refused statements above.
    for (const char *head : distinct)
        EXPECT_NE(Rewrite(head + chain11), "<none>") << head;
}

TEST(OrChain, AnOrInsideAStringOrATermDoesNotSplit)
{
    // An OR splits the chain when it stands outside quotes and brackets. The term holds one in a
    // string and one in inner brackets, and both have to stay in it. With two markers per term,
    // five terms fill a branch of ten and the sixth goes into a second one.
    const std::string term = "(k = ? AND (s = 'x OR y' OR s = ?))";
    const std::string sql = "SELECT tid FROM t WHERE " + Chain(term, 6);
    const std::string head = "SELECT tid FROM t WHERE ";
    EXPECT_EQ(Rewrite(sql), head + Chain(term, 5) + " UNION " + head + term);
}

TEST(OrChain, AppliedByTheParseAboveTenMarkers)
{
    // The parse itself sets the lower limit: a statement with ten markers comes back unchanged,
    // outer brackets included, and one with eleven comes back as a union.
    const std::string ten = "SELECT tid FROM t WHERE ( " + Chain("k = ?", 10) + " )";
    const std::string eleven = "SELECT tid FROM t WHERE ( " + Chain("k = ?", 11) + " )";
    const Parsed p10 = Parse(ten.c_str());
    EXPECT_EQ(p10.text, ten);
    const Parsed p11 = Parse(eleven.c_str());
    EXPECT_NE(p11.text.find(" UNION "), std::string::npos) << p11.text;
    // The count in the record has to agree with the markers in the rewritten text, and the
    // statement is still a query of kind 1.
    EXPECT_EQ(p11.markers, 11);
    EXPECT_EQ(std::count(p11.text.begin(), p11.text.end(), '?'), 11);
    EXPECT_EQ(p11.kind, 1);
}

// --- type information -------------------------------------------------------------------

std::vector<const TypeInfoRow *> Rows(AgentConn &conn, int16_t type)
{
    // The statement keeps the position of the scan, so a fresh one begins at the first row. A type
    // of 0 asks for the rows of all types, which is SQL_ALL_TYPES in ODBC.
    AgentStmt stmt;
    stmt.conn = &conn;
    stmt.localKind = kLocalTypeInfo;
    stmt.localType = type;
    // The pointers are used after the statement is gone, and a test below compares pointers from
    // two scans. The rows must therefore be shared objects that outlive the statement, not copies
    // made for it.
    std::vector<const TypeInfoRow *> rows;
    while (const TypeInfoRow *r = TypeInfoNextRow(&stmt))
        rows.push_back(r);
    EXPECT_EQ(TypeInfoNextRow(&stmt), nullptr);  // stays at the end
    return rows;
}

AgentConn Conn(int32_t apiLevel, int32_t dbmsVersion = 10000000, uint32_t odbcVersion = 3)
{
    // The API level, the server version and the ODBC version are the settings these tests vary to
    // choose rows. The defaults stand for a recent server and an ODBC 3 application.
    AgentConn c;
    c.apiLevel = apiLevel;
    c.dbmsVersion = dbmsVersion;
    c.odbcVersion = odbcVersion;
    return c;
}

TEST(TypeInfo, RowsByApiLevelAndForm)
{
    // The row count depends on the form of the driver under test. A Unicode driver starts with 17
    // rows, gets three national types at level 2 for 20, and four more at level 3 for 24. Without
    // the national types the same steps give 17, 17 and 21. Level 5 adds nothing to level 3.
    const bool unicode = ThisDriverForm().unicode;
    struct Case {
        int32_t level;
        std::size_t count;
    };
    // National types from level 2 (Unicode driver only); INTEGER8 and the
    // ANSI date, time and timestamp types from level 3.
    const Case cases[] = {{1, 17}, {2, unicode ? 20u : 17u}, {3, unicode ? 24u : 21u}, {5, unicode ? 24u : 21u}};
    for (const Case &c : cases) {
        AgentConn conn = Conn(c.level);
        const auto rows = Rows(conn, 0);
        EXPECT_EQ(rows.size(), c.count) << "level " << c.level;
        // The count alone would not show which rows were added, so the presence of INTEGER8 is
        // checked by name.
        const bool has8 = std::any_of(rows.begin(), rows.end(),
                                      [](const TypeInfoRow *r) { return std::strcmp(r->typeName, "INTEGER8") == 0; });
        EXPECT_EQ(has8, c.level >= 3) << "level " << c.level;
    }
}

// ODBC 3 orders the rows by DATA_TYPE and then by how closely each type
// maps; a request for one type gives exactly the rows of that DATA_TYPE.
TEST(TypeInfo, OrderedByDataTypeAndEqualToTheSingleTypeRequests)
{
    // Both ODBC versions are run because they number the datetime types differently, 9 to 11 in
    // ODBC 2 and 91 to 93 in ODBC 3, which moves those rows to another place in the order.
    for (uint32_t odbc : {3u, 2u}) {
        for (int32_t level : {1, 3}) {
            AgentConn conn = Conn(level, 10000000, odbc);
            SCOPED_TRACE("ODBC " + std::to_string(odbc) + ", level " + std::to_string(level));
            const auto all = Rows(conn, 0);
            // Equal neighbours are allowed, since several server types can share one DATA_TYPE,
            // such as CHAR and C.
            for (std::size_t i = 1; i < all.size(); ++i)
                EXPECT_LE(all[i - 1]->dataType, all[i]->dataType) << all[i]->typeName;
            for (const TypeInfoRow *r : all) {
                std::vector<const TypeInfoRow *> same;
                // The expected answer is filtered out of the full list with its order kept. The
                // comparison below is one of pointers, so a request for one type must return the
                // same rows in the same order as the full list has them.
                std::copy_if(all.begin(), all.end(), std::back_inserter(same),
                             [&](const TypeInfoRow *x) { return x->dataType == r->dataType; });
                EXPECT_EQ(Rows(conn, r->dataType), same) << r->typeName;
            }
        }
    }
    AgentConn conn = Conn(3);
    const auto names = [&](int16_t type) {
        std::vector<std::string> out;
        for (const TypeInfoRow *r : Rows(conn, type))
            out.emplace_back(r->typeName);
        return out;
    };
    // The codes are those of ODBC: 1 is CHAR, 12 VARCHAR, 3 DECIMAL and 93 the timestamp. The
    // closest server type has to come first, as an application that takes the first row gets that
    // one.
    EXPECT_EQ(names(1), (std::vector<std::string>{"CHAR", "C"}));
    EXPECT_EQ(names(12), (std::vector<std::string>{"VARCHAR", "TEXT"}));
    EXPECT_EQ(names(3), (std::vector<std::string>{"DECIMAL", "MONEY"}));
    EXPECT_EQ(names(93), (std::vector<std::string>{"TIMESTAMP WITHOUT TIME ZONE", "INGRESDATE"}));
}

TEST(TypeInfo, SqlDataTypeOfTheNonDatetimeRowsIsTheDataType)
{
    AgentConn conn = Conn(3);
    for (const TypeInfoRow *r : Rows(conn, 0)) {
        // ODBC gives the datetime types one common code, 9, in SQL_DATA_TYPE, while DATA_TYPE
        // holds the exact one, 91 to 93 on this ODBC 3 connection. For the other types both
        // columns are the same.
        if (r->dataType >= 91 && r->dataType <= 93)
            EXPECT_EQ(r->sqlDataType, 9) << r->typeName;
        else
            EXPECT_EQ(r->sqlDataType, r->dataType) << r->typeName;
    }
}

TEST(TypeInfo, VersionsAndSingleTypes)
{
    AgentConn v3 = Conn(3);
    AgentConn v2 = Conn(3, 10000000, 2);
    AgentConn old = Conn(2, 200000);
    AgentConn oldOdbc3 = Conn(2, 200000, 3);
    // The last row shows the sort order: the timestamp, 93, is the highest code in ODBC 3. In ODBC
    // 2 the datetime codes lie below 12, so VARCHAR ends the list.
    EXPECT_EQ(Rows(v3, 0).back()->dataType, 93);
    EXPECT_EQ(Rows(v2, 0).back()->dataType, 12);  // 9, 10 and 11 come before VARCHAR

    struct Case {
        AgentConn *conn;
        // This is the type asked for; the dataType below is the one the row reports. They differ
        // where a request is answered with another type, such as -7, which gives INTEGER1 with -6.
        int16_t type;
        const char *name;  // nullptr: no row
        int16_t dataType;
        int32_t columnSize;
    };
    const bool unicode = ThisDriverForm().unicode;
    // A type the connection lacks can be answered by a near one: -5 gives INTEGER8 at level 3 but
    // FLOAT at level 2, and 2 gives DECIMAL. Date and time codes are accepted in the ODBC 2 and
    // the ODBC 3 form on either kind of connection, and the row reports the form that was asked
    // for, so 9 on an ODBC 3 connection comes back as 9. Below level 3 INGRESDATE serves all of
    // them. BYTE VARYING is 2000 wide on the older server and 32000 on the newer.
    const Case cases[] = {
        {&old, -5, "FLOAT", 6, 15},
        {&v3, -5, "INTEGER8", -5, 19},
        {&v3, 2, "DECIMAL", 3, 39},
        {&v3, -3, "BYTE VARYING", -3, 32000},
        {&old, -3, "BYTE VARYING", -3, 2000},
        {&v3, 91, "ANSIDATE", 91, 10},
        {&v3, 92, "TIME WITHOUT TIME ZONE", 92, 15},
        {&v3, 9, "ANSIDATE", 9, 10},
        {&v2, 10, "TIME WITHOUT TIME ZONE", 10, 15},
        {&v2, 91, "ANSIDATE", 91, 10},
        {&oldOdbc3, 92, "INGRESDATE", 92, 8},
        {&oldOdbc3, 9, "INGRESDATE", 9, 10},
        {&old, 11, "INGRESDATE", 11, 20},
        {&old, 93, "INGRESDATE", 93, 20},
        {&v3, -7, "INTEGER1", -6, 3},
        {&v3, -8, unicode ? "NCHAR" : nullptr, -8, 16000},
        {&old, -10, unicode ? "LONG NVARCHAR" : nullptr, -10, 1073741823},
        {&v3, 99, nullptr, 0, 0},
    };
    for (const Case &c : cases) {
        const auto rows = Rows(*c.conn, c.type);
        if (!c.name) {
            // An unknown type, or a national type without the Unicode driver, gives an empty
            // result and not an error row. The remaining fields of the case are not used then.
            EXPECT_TRUE(rows.empty()) << c.type;
            continue;
        }
        // The assertion ends the test when the count is wrong, because the checks below read
        // rows[0], which an empty result does not have.
        ASSERT_EQ(rows.size(), 1u) << c.type;
        EXPECT_STREQ(rows[0]->typeName, c.name) << c.type;
        EXPECT_EQ(rows[0]->dataType, c.dataType) << c.type;
        EXPECT_EQ(rows[0]->columnSize, c.columnSize) << c.type;
    }

    // From API level 3 the timestamp type is TIMESTAMP, with fractions of a
    // second, and then the Ingres date, of whole seconds.
    for (AgentConn *conn : {&v3, &v2}) {
        // The timestamp is asked for by the code of the connection's own ODBC version, 93 for
        // version 3 and 11 for version 2, and both rows must report that same code.
        const int16_t type = conn == &v3 ? 93 : 11;
        const auto rows = Rows(*conn, type);
        // Both rows are read below, so a different count has to stop the test here.
        ASSERT_EQ(rows.size(), 2u) << type;
        EXPECT_STREQ(rows[0]->typeName, "TIMESTAMP WITHOUT TIME ZONE");
        EXPECT_EQ(rows[0]->dataType, type);
        // The size is the length of the timestamp as text: 19 characters for the date and time to
        // the second, one for the point and six for the fraction, which makes 26. The six digits
        // are the maximum scale checked next.
        EXPECT_EQ(rows[0]->columnSize, 26);
        EXPECT_EQ(rows[0]->maximumScale, 6);
        EXPECT_STREQ(rows[1]->typeName, "INGRESDATE");
        EXPECT_EQ(rows[1]->dataType, type);
        EXPECT_EQ(rows[1]->columnSize, 20);
    }
}

}  // namespace
