// The SQL scanner: the token stream of statements, the start conditions
// (statement classification, escapes, procedure calls), keywords that need
// their second word, the context of error messages, and text the scanner
// must refuse rather than drop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "parse_helpers.h"
#include "scrs/sql/name_table.h"
#include "scrs/sql/sql_parse.h"
#include "scrs/sql/sql_scanner.h"
#include "scrs/sql/sql_grammar.h"

namespace {

// Runs SQL text through the scanner and compares the tokens, the error context and any message
// with expected values. Most tests fill a table of Case rows; expectCases passes each row to
// scan(), which copies what the scanner yields into a Scan, and Tok equality then decides. The
// scanner, its error state and the name table are shared globals, so a run holds SQL_ParseMutex
// from NameTableInit to NameTableFree. Tests that need raw pointers or calls past the end drive
// scsql_lex themselves under the same lock. RefusedTextFailsTheParse goes through the whole parser
// instead.
struct Tok {
    int code;
    std::string text;
    bool operator==(const Tok &) const = default;
};

// gtest finds this by argument-dependent lookup and uses it to print mismatches, so it has to stay
// in the namespace of Tok. The code prints as a number: an opening parenthesis shows as {40, "("}.
std::ostream &operator<<(std::ostream &os, const Tok &t)
{
    return os << "{" << t.code << ", \"" << t.text << "\"}";
}

// Tokens that carry their text as a name-table entry.
bool valued(int code)
{
    // A code missing from this list gets no check of scsql_lval.text in scan(). Keywords and
    // single-character tokens, whose code is the character itself, fall into the default branch.
    switch (code) {
    case IDENT: case STRING: case INTNUM: case DECNUM: case FLOATNUM: case HEXNUM:
    case COMPARISON: case OUTER_JOIN_OP: case AGGREGATE: case ESCAPE_CHAR:
    case DATE_LIT: case TIME_LIT: case TIMESTAMP_LIT:
        return true;
    default:
        return false;
    }
}

// One statement scanned as a parse would: the tokens up to the end (0, not
// listed) or up to a refusal (listed as {bad, text}), and what the scanner
// left for an error message.
struct Scan {
    std::vector<Tok> tokens;
    std::string context;  // the error context of a final scsql_error
    std::string message;  // the message the scanner itself reported, if any
};

Scan scan(const std::string &sql)
{
    // The mutex is a plain std::mutex and is held until return, so a test that already holds it
    // must not call scan(): it would lock it a second time on the same thread.
    std::lock_guard<std::mutex> lock(SQL_ParseMutex());
    Scan out;
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void
    // and this one returns a Scan.
    EXPECT_EQ(1, NameTableInit());
    scsql_set_input(sql.c_str());
    scsql_clear_error();
    // The cap ends the loop if the scanner does not reach the end of input. The longest input
    // here, in ContextStaysWithinItsBuffer, gives 19998 tokens and stays well below it.
    for (int i = 0; i < 100000; ++i) {
        // Cleared before each call so that a pointer left by an earlier token cannot pass the
        // non-null check below.
        scsql_lval.text = nullptr;
        const int code = scsql_lex();
        if (code == 0) {
            break;
        }
        // Copied into a string at once, as the next scsql_lex call moves on to another token. The
        // copies in out.tokens also outlive NameTableFree.
        const std::string text(scsql_get_text(), static_cast<size_t>(scsql_get_leng()));
        if (valued(code)) {
            EXPECT_NE(nullptr, scsql_lval.text) << text;
            if (scsql_lval.text != nullptr) {
                EXPECT_EQ(text, scsql_lval.text);
            }
        }
        out.tokens.push_back({code, text});
        // Tested after the push, so the refused text is the last entry of the list, where
        // RefusesWhatItCannotCut looks for it.
        if (code == scsql_bad_token()) {
            break;
        }
    }
    // Must come before the scsql_error call below: out.message then holds just what the scanner
    // reported by itself, and stays empty if it reported nothing.
    if (char *message = scsql_take_error_message()) {
        out.message = message;
        std::free(message);
    }
    // Raised even after a clean scan, since this is how the scanner is made to hand out its
    // context. The message text does not matter here; it is cleared along with the rest of the
    // error state.
    scsql_error("syntax error");
    char *context = scsql_take_error_context();
    out.context = context != nullptr ? context : "";
    // The taken strings belong to the caller and come from malloc, hence std::free. It accepts the
    // null that the line above turns into an empty context.
    std::free(context);
    scsql_clear_error();
    scsql_restart();
    NameTableFree();
    return out;
}

const int BAD = scsql_bad_token();

// An empty context is not the same as nullptr: "" demands a bare "^" from the scanner, while
// nullptr skips the comparison.
struct Case {
    const char *sql;
    std::vector<Tok> tokens;
    const char *context;  // before the "^"; nullptr: not checked
};

void expectCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        const Scan got = scan(c.sql);
        // Compares length, order, codes and exact text, so an extra or lost token fails the row as
        // surely as a wrong one. The SQL is streamed to tell which row failed.
        EXPECT_EQ(c.tokens, got.tokens) << c.sql;
        if (c.context != nullptr) {
            EXPECT_EQ(std::string(c.context) + "^", got.context) << c.sql;
        }
    }
}

// Token texts keep the spelling of the input, as "SeLeCt" shows, although keywords match in any
// case. In the row with the subselect the token list runs on from the outer select, but the
// context holds just "select c from u".
TEST(SqlScanner, StatementsAndTheirContext)
{
    expectCases({
        {"select A from T", {{SELECT, "select"}, {IDENT, "A"}, {FROM, "from"}, {IDENT, "T"}},
         "select A from T"},
        {"", {}, ""},
        {"SeLeCt Count(*) FROM t", {{SELECT, "SeLeCt"}, {AGGREGATE, "Count"}, {'(', "("},
                                    {'*', "*"}, {')', ")"}, {FROM, "FROM"}, {IDENT, "t"}},
         nullptr},
        // Line feeds and runs of blanks leave one blank; indentation none.
        {"select a,\n    b\t \r\tfrom\nt", {{SELECT, "select"}, {IDENT, "a"}, {',', ","},
                                          {IDENT, "b"}, {FROM, "from"}, {IDENT, "t"}},
         "select a, b from t"},
        // A statement keyword starts the context afresh.
        {"select a from t where b in (select c from u",
         {{SELECT, "select"}, {IDENT, "a"}, {FROM, "from"}, {IDENT, "t"}, {WHERE, "where"},
          {IDENT, "b"}, {IN, "in"}, {'(', "("}, {SELECT, "select"}, {IDENT, "c"},
          {FROM, "from"}, {IDENT, "u"}},
         "select c from u"},
        {"update t set a = ? where current of c1",
         {{UPDATE, "update"}, {IDENT, "t"}, {SET, "set"}, {IDENT, "a"}, {COMPARISON, "="},
          {PARAM, "?"}, {WHERE, "where"}, {CURRENT, "current"}, {OF, "of"}, {IDENT, "c1"}},
         nullptr},
        {"insert into t values (1)", {{INSERT, "insert"}, {INTO, "into"}, {IDENT, "t"},
                                      {VALUES, "values"}, {'(', "("}, {INTNUM, "1"}, {')', ")"}},
         nullptr},
        {"delete from t", {{DELETE, "delete"}, {FROM, "from"}, {IDENT, "t"}}, nullptr},
    });
}

// The first word decides how the rest is read. After "CREATE" or the brace of a call escape the
// remaining text yields no tokens and the context stays empty. Text in front of the first word is
// dropped, so "(1 " leaves no trace. Words match whole: "selected" is another statement at the
// start and a plain name after "select".
TEST(SqlScanner, StatementClassification)
{
    expectCases({
        {"CREATE TABLE t (a int)", {{OTHER_STMT, "CREATE"}}, ""},
        {"{call p(?)}", {{CALL_ESCAPE, "{"}}, ""},
        {"GRANT SELECT ON t TO u", {{OTHER_STMT, "GRANT"}}, nullptr},
        // Two blanks: the first cannot end the statement, the run is skipped.
        {"GRANT  SELECT ON t", {{OTHER_STMT, "GRANT"}, {SELECT, "SELECT"}, {ON, "ON"},
                                {IDENT, "t"}}, nullptr},
        {"\n  (1 select a", {{SELECT, "select"}, {IDENT, "a"}}, "select a"},
        {"selected a", {{OTHER_STMT, "selected"}}, nullptr},
        {"select selected", {{SELECT, "select"}, {IDENT, "selected"}}, nullptr},
    });
}

// The second word is looked at but not consumed: "ORDER\tBY" gives ORDER with the text "ORDER",
// then BY as a token of its own. Without a fitting second word the first is an IDENT, which lets
// columns be called order or inner and lets LEFT( name a function.
TEST(SqlScanner, KeywordsThatNeedTheirSecondWord)
{
    expectCases({
        {"select a from t ORDER\tBY a", {{SELECT, "select"}, {IDENT, "a"}, {FROM, "from"},
                                         {IDENT, "t"}, {ORDER, "ORDER"}, {BY, "BY"}, {IDENT, "a"}},
         "select a from t ORDER BY a"},
        {"select order from t", {{SELECT, "select"}, {IDENT, "order"}, {FROM, "from"},
                                 {IDENT, "t"}}, nullptr},
        {"select LEFT(name, 3) from t",
         {{SELECT, "select"}, {IDENT, "LEFT"}, {'(', "("}, {IDENT, "name"}, {',', ","},
          {INTNUM, "3"}, {')', ")"}, {FROM, "from"}, {IDENT, "t"}}, nullptr},
        {"select * from a left  join b full outer join c right join d inner join e",
         {{SELECT, "select"}, {'*', "*"}, {FROM, "from"}, {IDENT, "a"}, {LEFT, "left"},
          {JOIN, "join"}, {IDENT, "b"}, {FULL, "full"}, {OUTER, "outer"}, {JOIN, "join"},
          {IDENT, "c"}, {RIGHT, "right"}, {JOIN, "join"}, {IDENT, "d"}, {INNER, "inner"},
          {JOIN, "join"}, {IDENT, "e"}}, nullptr},
        {"select inner, full from t", {{SELECT, "select"}, {IDENT, "inner"}, {',', ","},
                                       {IDENT, "full"}, {FROM, "from"}, {IDENT, "t"}}, nullptr},
    });
}

// A dash can belong to a name, a number or neither. "a-b" is one IDENT; "x -1.5" gives x and the
// DECNUM "-1.5" with no operator between them; "x -1" gives x, '-' and the INTNUM "1". Quoted
// names and strings keep their quotes and doubled quotes in the token text, and "0xg" falls apart
// into "0" and "xg" because no hex digit follows the x.
TEST(SqlScanner, LiteralsAndNames)
{
    expectCases({
        {"select a-b, x -1.5, x - 1, x -1",
         {{SELECT, "select"}, {IDENT, "a-b"}, {',', ","}, {IDENT, "x"}, {DECNUM, "-1.5"},
          {',', ","}, {IDENT, "x"}, {'-', "-"}, {INTNUM, "1"}, {',', ","}, {IDENT, "x"},
          {'-', "-"}, {INTNUM, "1"}}, nullptr},
        {"select 'it''s', ''", {{SELECT, "select"}, {STRING, "'it''s'"}, {',', ","},
                                {STRING, "''"}}, "select 'it''s', ''"},
        {"select 12, 1., .5, +2.5, 1e5, 1.5E-3, -.5e+2, 0x1F, 0xg",
         {{SELECT, "select"}, {INTNUM, "12"}, {',', ","}, {DECNUM, "1."}, {',', ","},
          {DECNUM, ".5"}, {',', ","}, {DECNUM, "+2.5"}, {',', ","}, {FLOATNUM, "1e5"},
          {',', ","}, {FLOATNUM, "1.5E-3"}, {',', ","}, {FLOATNUM, "-.5e+2"}, {',', ","},
          {HEXNUM, "0x1F"}, {',', ","}, {INTNUM, "0"}, {IDENT, "xg"}}, nullptr},
        {"select \"my col\", \"1a\", t@12, \"t@12\", @@v, @v, \"@v\", `a b`, s.t#$, \xC3\xA9t\xC3\xA9",
         {{SELECT, "select"}, {IDENT, "\"my col\""}, {',', ","}, {IDENT, "\"1a\""}, {',', ","},
          {IDENT, "t@12"}, {',', ","}, {IDENT, "\"t@12\""}, {',', ","}, {IDENT, "@@v"},
          {',', ","}, {IDENT, "@v"}, {',', ","}, {IDENT, "\"@v\""}, {',', ","},
          {IDENT, "`a b`"}, {',', ","}, {IDENT, "s"}, {'.', "."}, {IDENT, "t#$"}, {',', ","},
          {IDENT, "\xC3\xA9t\xC3\xA9"}}, nullptr},
        // Names in the ANSI driver's code page take its letters too.
        {"select \"Gr\xF6\xDFe\", \xFCber from \"St\xE4dte\"",
         {{SELECT, "select"}, {IDENT, "\"Gr\xF6\xDFe\""}, {',', ","}, {IDENT, "\xFCber"}, {FROM, "from"},
          {IDENT, "\"St\xE4dte\""}}, nullptr},
        {"select \"a\"\"b\", \"\"\"x\" from t",
         {{SELECT, "select"}, {IDENT, "\"a\"\"b\""}, {',', ","}, {IDENT, "\"\"\"x\""}, {FROM, "from"},
          {IDENT, "t"}}, nullptr},
        {"select a||b from t where a<>1 and b<=2 or c>=3 and d<4 and e>5 and t1.x*=t2.y and "
         "p=*q and r like 'x%' escape '\\'",
         {{SELECT, "select"}, {IDENT, "a"}, {CONCAT, "||"}, {IDENT, "b"}, {FROM, "from"},
          {IDENT, "t"}, {WHERE, "where"}, {IDENT, "a"}, {COMPARISON, "<>"}, {INTNUM, "1"},
          {AND, "and"}, {IDENT, "b"}, {COMPARISON, "<="}, {INTNUM, "2"}, {OR, "or"},
          {IDENT, "c"}, {COMPARISON, ">="}, {INTNUM, "3"}, {AND, "and"}, {IDENT, "d"},
          {COMPARISON, "<"}, {INTNUM, "4"}, {AND, "and"}, {IDENT, "e"}, {COMPARISON, ">"},
          {INTNUM, "5"}, {AND, "and"}, {IDENT, "t1"}, {'.', "."}, {IDENT, "x"},
          {OUTER_JOIN_OP, "*="}, {IDENT, "t2"}, {'.', "."}, {IDENT, "y"}, {AND, "and"},
          {IDENT, "p"}, {OUTER_JOIN_OP, "=*"}, {IDENT, "q"}, {AND, "and"}, {IDENT, "r"},
          {LIKE, "like"}, {STRING, "'x%'"}, {ESCAPE_CHAR, "escape '\\'"}}, nullptr},
        // Two dashes start a comment; one is a character token.
        {"select a -- c", {{SELECT, "select"}, {IDENT, "a"}}, nullptr},
        {"select a - - c", {{SELECT, "select"}, {IDENT, "a"}, {'-', "-"}, {'-', "-"},
                            {IDENT, "c"}}, nullptr},
        {"select a;", {{SELECT, "select"}, {IDENT, "a"}, {';', ";"}}, nullptr},
    });
}

// The mode shows in the words after an escape: behind the closed {oj ...} "where" is a keyword
// again, while behind the unclosed {d ...} "where", "and" and "or" come out as IDENT and "from" is
// still FROM. The long opener is a single VENDOR_OPEN token up to the closing parenthesis of
// product(ODBC), and the dashes of both opener and closer start no comment.
TEST(SqlScanner, EscapeMode)
{
    expectCases({
        {"select {d '2001-02-03'} from t where a = {t '04:05:06'} or b = "
         "{ts '2001-02-03 04:05:06.789'}",
         {{SELECT, "select"}, {LBRACE, "{"}, {DATE_LIT, "d '2001-02-03'"}, {RBRACE, "}"},
          {FROM, "from"}, {IDENT, "t"}, {WHERE, "where"}, {IDENT, "a"}, {COMPARISON, "="},
          {LBRACE, "{"}, {TIME_LIT, "t '04:05:06'"}, {RBRACE, "}"}, {OR, "or"}, {IDENT, "b"},
          {COMPARISON, "="}, {LBRACE, "{"}, {TIMESTAMP_LIT, "ts '2001-02-03 04:05:06.789'"},
          {RBRACE, "}"}}, nullptr},
        // Without its closer the escape lasts: DML-only words are names.
        {"select {d '2001-02-03' from t where a and b or c",
         {{SELECT, "select"}, {LBRACE, "{"}, {DATE_LIT, "d '2001-02-03'"}, {FROM, "from"},
          {IDENT, "t"}, {IDENT, "where"}, {IDENT, "a"}, {IDENT, "and"}, {IDENT, "b"},
          {IDENT, "or"}, {IDENT, "c"}}, nullptr},
        {"select * from {oj a LEFT OUTER JOIN b ON a.k = b.k} where x",
         {{SELECT, "select"}, {'*', "*"}, {FROM, "from"}, {LBRACE, "{"}, {OJ, "oj"},
          {IDENT, "a"}, {LEFT, "LEFT"}, {OUTER, "OUTER"}, {JOIN, "JOIN"}, {IDENT, "b"},
          {ON, "ON"}, {IDENT, "a"}, {'.', "."}, {IDENT, "k"}, {COMPARISON, "="}, {IDENT, "b"},
          {'.', "."}, {IDENT, "k"}, {RBRACE, "}"}, {WHERE, "where"}, {IDENT, "x"}}, nullptr},
        // Nested escapes return to DML at the last closer only.
        {"select {fn left({fn ucase(a)}, 1)} from t",
         {{SELECT, "select"}, {LBRACE, "{"}, {FN, "fn"}, {IDENT, "left"}, {'(', "("},
          {LBRACE, "{"}, {FN, "fn"}, {IDENT, "ucase"}, {'(', "("}, {IDENT, "a"}, {')', ")"},
          {RBRACE, "}"}, {',', ","}, {INTNUM, "1"}, {')', ")"}, {RBRACE, "}"}, {FROM, "from"},
          {IDENT, "t"}}, nullptr},
        {"select --(*vendor(Microsoft), product(ODBC) fn ucase(a) *)-- from t",
         {{SELECT, "select"}, {VENDOR_OPEN, "--(*vendor(Microsoft), product(ODBC)"},
          {FN, "fn"}, {IDENT, "ucase"}, {'(', "("}, {IDENT, "a"}, {')', ")"},
          {VENDOR_CLOSE, "*)--"}, {FROM, "from"}, {IDENT, "t"}},
         "select --(*vendor(Microsoft), product(ODBC) fn ucase(a) *)-- from t"},
        // The date, time and timestamp literals belong to escapes only.
        {"select d '2001-02-03'", {{SELECT, "select"}, {IDENT, "d"},
                                   {STRING, "'2001-02-03'"}}, nullptr},
    });
}

// Comments are white space, wherever they stand; the openers of the long
// escape forms are no comments.
TEST(SqlScanner, CommentsAreWhiteSpace)
{
    expectCases({
        {"select a -- it's the key; where ?\nfrom t", {{SELECT, "select"}, {IDENT, "a"}, {FROM, "from"},
                                                     {IDENT, "t"}},
         "select a   from t"},
        {"select a from t where b > 0 -- keep\n", {{SELECT, "select"}, {IDENT, "a"}, {FROM, "from"},
                                                  {IDENT, "t"}, {WHERE, "where"}, {IDENT, "b"},
                                                  {COMPARISON, ">"}, {INTNUM, "0"}},
         nullptr},
        {"select /* ? {x} ' */ a/**/from t", {{SELECT, "select"}, {IDENT, "a"}, {FROM, "from"},
                                              {IDENT, "t"}},
         nullptr},
        {"select a /* one\n * two **/ from t", {{SELECT, "select"}, {IDENT, "a"}, {FROM, "from"},
                                                {IDENT, "t"}},
         nullptr},
        // Before the first word: a statement word in a comment classifies nothing.
        {"-- select\n/* update */ delete from t", {{DELETE, "delete"}, {FROM, "from"}, {IDENT, "t"}},
         nullptr},
        {"select {fn ucase(a) /* b */} from t",
         {{SELECT, "select"}, {LBRACE, "{"}, {FN, "fn"}, {IDENT, "ucase"}, {'(', "("}, {IDENT, "a"},
          {')', ")"}, {RBRACE, "}"}, {FROM, "from"}, {IDENT, "t"}},
         nullptr},
        // An unterminated block comment is no comment.
        {"select a /* b", {{SELECT, "select"}, {IDENT, "a"}, {'/', "/"}, {'*', "*"}, {IDENT, "b"}}, nullptr},
    });
}

// Text the scanner cannot cut into tokens ends the parse: nothing of the
// statement may vanish from the tree the cursor library regenerates SQL from.
TEST(SqlScanner, RefusesWhatItCannotCut)
{
    const std::string head = "select a from t where ";
    // For a stray character the refused text is that character alone. For an open string it is
    // everything from the quote to the end of input, since literals may span lines and a doubled
    // quote does not close one: 'ab'' and b = 1 is still inside the string at its last byte.
    const struct {
        std::string rest;
        std::string refused;
    } cases[] = {
        {"a != 1", "!"},      {"a % 2 = 1", "%"},   {"a[1] = 1", "["},   {"a ] 1", "]"},
        {"a \\ 1", "\\"},     {"a ^ 1", "^"},       {"a } 1", "}"},      {"\"a = 1", "\""},
        {"a = \x01", "\x01"},
        {"a = 'x", "'x"},     {"a = 'it''s", "'it''s"},
        {"s = 'x\nand b = 1", "'x\nand b = 1"},
        {"s = 'ab'' and b = 1", "'ab'' and b = 1"},
    };
    for (const auto &c : cases) {
        const Scan got = scan(head + c.rest);
        // Fatal, because back() on an empty vector is undefined.
        ASSERT_FALSE(got.tokens.empty()) << c.rest;
        // The parentheses around Tok{...} keep the preprocessor from splitting the macro argument
        // at the comma inside the braces.
        EXPECT_EQ((Tok{BAD, c.refused}), got.tokens.back()) << c.rest;
    }
    // An open string makes the scanner report a message of its own; a stray character, on the next
    // line, does not and is known by its token alone.
    EXPECT_EQ("Unterminated string literal.", scan(head + "s = 'x\nand b = 1").message);
    EXPECT_EQ("", scan(head + "a != 1").message);
    // In front of the first word nothing is taken into the statement.
    EXPECT_EQ((std::vector<Tok>{{SELECT, "select"}}), scan("!select").tokens);
}

// What the scanner refuses fails the whole parse, so the statement is never
// regenerated without it.
TEST(SqlScanner, RefusedTextFailsTheParse)
{
    // The parser's "syntax error" is what the caller gets in the end, also for the open strings
    // for which the scanner has a message of its own. A null regenerated field means that no tree
    // may be left. The last row is the counterpart: the same line feed in a closed string parses,
    // and the text after it is kept.
    const struct {
        const char *sql;
        int rc;
        const char *message;
        const char *regenerated;  // part of the regenerated text
    } cases[] = {
        {"select a from t where a != 1", 1, "syntax error", nullptr},
        {"select a from t where a ! = 1", 1, "syntax error", nullptr},
        {"select a from t where s = 'x\nand b = 1", 1, "syntax error", nullptr},
        {"select a from t where s = 'x", 1, "syntax error", nullptr},
        {"select a from t where s = 'x\ny' and b <> 1", 0, "",
         "WHERE s = 'x\ny' AND b <> 1"},
    };
    for (const auto &c : cases) {
        scrs_test::Parsed parsed(c.sql);
        EXPECT_EQ(c.rc, parsed.rc) << c.sql;
        EXPECT_EQ(c.message, parsed.message()) << c.sql;
        if (c.regenerated != nullptr) {
            // Searches for a part, as the regenerated statement has its own spacing and upper-case
            // keywords: "and" in the input comes back as "AND".
            EXPECT_NE(std::string::npos, parsed.text().find(c.regenerated)) << parsed.text();
        } else {
            EXPECT_EQ(nullptr, parsed.root()) << c.sql;
        }
    }
}

// The line feed stays in the token text, and scanning resumes right after the closing quote, so
// "and b = 1" is cut as usual.
TEST(SqlScanner, StringLiteralsMaySpanLines)
{
    expectCases({
        {"select a from t where s = 'x\ny' and b = 1",
         {{SELECT, "select"}, {IDENT, "a"}, {FROM, "from"}, {IDENT, "t"}, {WHERE, "where"},
          {IDENT, "s"}, {COMPARISON, "="}, {STRING, "'x\ny'"}, {AND, "and"}, {IDENT, "b"},
          {COMPARISON, "="}, {INTNUM, "1"}}, nullptr},
    });
}

TEST(SqlScanner, ContextStaysWithinItsBuffer)
{
    std::string sql = "select a";
    // Starts at 8 bytes and grows by 3, so it stops at 30002 after 9998 rounds, well past the
    // context's limit.
    while (sql.size() < 30000) {
        sql += ", a";
    }
    const Scan got = scan(sql);
    // Each ", a" adds a comma and a name: 2 + 9998 * 2 = 19998. A full context must not cost any
    // tokens.
    EXPECT_EQ(2 + (sql.size() - 8) / 3 * 2, got.tokens.size());
    ASSERT_EQ(20000u, got.context.size());  // 19999 bytes and the "^"
    // The start of the statement is kept and the rest dropped. The input has single blanks and one
    // statement keyword, so the context equals it byte for byte.
    EXPECT_EQ(sql.substr(0, 19999) + "^", got.context);
}

TEST(SqlScanner, EndOfInputStaysTheEndInEveryMode)
{
    std::lock_guard<std::mutex> lock(SQL_ParseMutex());
    // One input for each state the end can fall in: before the first word, in plain DML, in an
    // open brace escape and in an open long escape.
    for (const char *sql : {"", "select a", "select {fn ucase(a", "select --(*vendor(microsoft),product(odbc)"}) {
        ASSERT_EQ(1, NameTableInit());
        scsql_set_input(sql);
        int tokens = 0;
        // The count stops a scanner that keeps producing tokens. Normally the loop has already
        // consumed the first 0, so the two calls below ask again beyond the end.
        while (scsql_lex() != 0 && ++tokens < 100) {
        }
        EXPECT_EQ(0, scsql_lex()) << sql;
        EXPECT_EQ(0, scsql_lex()) << sql;
        scsql_restart();
        NameTableFree();
    }
}

// The four names are a, A, a and t. EXPECT_EQ and EXPECT_NE on const char pointers compare
// addresses: both "a" must be one entry, while "A" has its own, as the table tells case apart.
// EXPECT_STREQ compares the characters.
TEST(SqlScanner, NameTableSharesEqualTexts)
{
    std::lock_guard<std::mutex> lock(SQL_ParseMutex());
    ASSERT_EQ(1, NameTableInit());
    scsql_set_input("select a, A, a from t");
    std::vector<const char *> texts;
    for (int code = scsql_lex(); code != 0; code = scsql_lex()) {
        if (code == IDENT) {
            texts.push_back(scsql_lval.text);
        }
    }
    scsql_restart();
    ASSERT_EQ(4u, texts.size());
    EXPECT_EQ(texts[0], texts[2]);
    EXPECT_NE(texts[0], texts[1]);
    EXPECT_STREQ("A", texts[1]);
    // Freed last, because the pointers in texts lead into the table and the checks above still
    // read through them.
    NameTableFree();
}

}  // namespace
