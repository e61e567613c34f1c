// A stand-in for the SQL scanner while the grammar is tested on its own: a
// small hand-written tokenizer of the statement forms the grammar tests use,
// and SQL_ParseStatement over it.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "scrs/sql/pt_node.h"
#include "scrs/sql/sql_grammar.h"
#include "scrs/sql/sql_parse.h"

namespace {

// Reads straight from the caller's text, which is not copied, so that text must outlive the parse.
const char *g_pos = nullptr;
bool g_started = false;
// Set once a statement has been reduced to a single token; from then on Next reports the end of
// input, whatever text is left.
bool g_ended = false;
// Depth of open braces. While it is not zero, just the keywords marked inEscape are recognised.
int g_escape = 0;
// Owns the strings that scsql_lval.text points into. They live until SQL_ParseStatement deletes
// them after the parse, so those pointers must not be used later.
std::vector<std::string *> g_texts;
std::string g_context;
char *g_errContext = nullptr;
char *g_errMessage = nullptr;

struct Keyword {
    const char *word;
    int token;
    bool inEscape;
};
constexpr Keyword kKeywords[] = {
    {"ALL", ALL, false}, {"AND", AND, false}, {"ANY", ANY, false}, {"AS", AS, false},
    {"ASC", ASC, false}, {"BETWEEN", BETWEEN, false}, {"BY", BY, false}, {"CASE", CASE, false},
    {"CURRENT", CURRENT, false}, {"DESC", DESC, false}, {"DISTINCT", DISTINCT, false},
    {"EXISTS", EXISTS, false}, {"ELSE", ELSE, false}, {"END", END, false}, {"FN", FN, true},
    {"FROM", FROM, true}, {"FULL", FULL, true}, {"GROUP", GROUP, false}, {"HAVING", HAVING, false},
    {"IN", IN, true}, {"INNER", INNER, true}, {"INTO", INTO, false}, {"IS", IS, false},
    {"JOIN", JOIN, true}, {"LEFT", LEFT, true}, {"LIKE", LIKE, false}, {"NOT", NOT, false},
    {"NULL", NULLX, false}, {"OF", OF, false}, {"OJ", OJ, true}, {"ON", ON, true}, {"OR", OR, false},
    {"ORDER", ORDER, false}, {"OUTER", OUTER, true}, {"PERCENT", PERCENT, false},
    {"RIGHT", RIGHT, true}, {"SET", SET, false}, {"TIES", TIES, false}, {"THEN", THEN, false},
    {"TOP", TOP, false}, {"UNION", UNION, false}, {"USER", USER, false}, {"VALUES", VALUES, false},
    {"WHEN", WHEN, false}, {"WHERE", WHERE, false}, {"WITH", WITH, false},
    {"SELECT", SELECT, true}, {"UPDATE", UPDATE, true}, {"DELETE", DELETE, true},
    {"INSERT", INSERT, true},
};

// Each text is a separate heap string, so growth of g_texts moves the pointers but not the
// characters already handed to the grammar.
int Value(int token, const char *from, const char *to)
{
    auto *text = new std::string(from, to);
    g_texts.push_back(text);
    scsql_lval.text = text->c_str();
    return token;
}

// The minus sign counts as part of a name: "a-b" is one IDENT, while "a - b" gives three tokens.
// The argument is unsigned because isalnum is undefined for negative values other than EOF.
bool IdentChar(unsigned char c)
{
    return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c == '-' || c >= 0x80;
}

int Next()
{
    // A reference, so whichever return is taken, g_pos already stands behind the token; scsql_lex
    // relies on this to copy the consumed text.
    const char *&p = g_pos;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    if (!*p || g_ended)
        return 0;
    // The first token settles the kind of statement. A leading brace or a word outside the four
    // DML verbs becomes one token for the whole statement, and the next call returns 0.
    if (!g_started) {
        g_started = true;
        if (*p == '{') {
            g_ended = true;
            return CALL_ESCAPE;
        }
        const char *w = p;
        while (std::isalpha(static_cast<unsigned char>(*p)))
            ++p;
        const std::string word(w, p);
        for (const char *dml : {"SELECT", "UPDATE", "DELETE", "INSERT"})
            if (strcasecmp(word.c_str(), dml) == 0) {
                // Steps back to the start of the verb so that the ordinary path below scans it
                // again and returns its keyword token.
                p = w;
                goto dml;
            }
        g_ended = true;
        return OTHER_STMT;
    }
dml:
    const char *start = p;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (std::isalpha(c) || c == '_' || c >= 0x80) {
        while (IdentChar(static_cast<unsigned char>(*p)))
            ++p;
        const std::string word(start, p);
        if (g_escape && (word == "d" || word == "t" || word == "ts") && (p[0] == ' ') && p[1] == '\'') {
            const char *end = strchr(p + 2, '\'');
            p = end + 1;
            // The text keeps the marker word and both quotes, as in d '2024-01-31'.
            return Value(word == "d" ? DATE_LIT : word == "t" ? TIME_LIT : TIMESTAMP_LIT, start, p);
        }
        // Tested before the keywords and without looking for a parenthesis, so a column named
        // count also comes out as AGGREGATE.
        for (const char *agg : {"AVG", "MIN", "MAX", "SUM", "COUNT"})
            if (strcasecmp(word.c_str(), agg) == 0)
                return Value(AGGREGATE, start, p);
        // Inside braces a word such as USER fails the inEscape test and falls through to IDENT.
        for (const Keyword &k : kKeywords)
            if (strcasecmp(word.c_str(), k.word) == 0 && (!g_escape || k.inEscape))
                return k.token;
        return Value(IDENT, start, p);
    }
    if (std::isdigit(c)) {
        while (std::isdigit(static_cast<unsigned char>(*p)))
            ++p;
        // 12 is an INTNUM; 12.5 and also "12." are DECNUM, since the digits after the point may be
        // missing.
        if (*p != '.')
            return Value(INTNUM, start, p);
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p)))
            ++p;
        return Value(DECNUM, start, p);
    }
    if (c == '\'') {
        ++p;
        // A doubled quote is stepped over as a pair: in 'a''b' the scan passes a, both quotes and
        // b, then stops at the last quote. An unclosed literal ends at the terminator.
        while (*p && !(*p == '\'' && p[1] != '\''))
            p += (*p == '\'') ? 2 : 1;
        if (*p)
            ++p;
        return Value(STRING, start, p);
    }
    // The two-character operators come first; otherwise "<=" would be split into "<" and "=".
    for (const char *op : {"<>", "<=", ">=", "=", "<", ">"})
        if (strncmp(p, op, strlen(op)) == 0) {
            p += strlen(op);
            return Value(COMPARISON, start, p);
        }
    ++p;
    switch (c) {
    case '{': ++g_escape; return LBRACE;
    case '}': --g_escape; return RBRACE;
    case '?': return PARAM;
    case '|':
        if (*p == '|') {
            ++p;
            return CONCAT;
        }
        return Next();
    default:
        return c;
    }
}

}  // namespace

int scsql_lex()
{
    const char *before = g_pos;
    const int token = Next();
    // Collects the text consumed so far, skipped blanks included, so an error context ends with
    // the last token read.
    g_context.append(before, g_pos);
    return token;
}

void scsql_error(const char *message)
{
    // A later error replaces an earlier one within the same parse. The copies come from strdup
    // because SQL_ParseResultFree releases them with free.
    free(g_errContext);
    free(g_errMessage);
    g_errContext = strdup((g_context + "^").c_str());
    g_errMessage = strdup(message);
}

void scsql_begin_initial() {}

std::mutex &SQL_ParseMutex()
{
    static std::mutex mutex;
    return mutex;
}

int SQL_ParseStatement(const char *sql, SQL_PARSE_RESULT *result)
{
    // Held to the end of the function, since the scanner state and the parser's root are globals
    // shared by all callers.
    std::lock_guard<std::mutex> guard(SQL_ParseMutex());
    g_pos = sql;
    g_started = g_ended = false;
    g_escape = 0;
    g_context.clear();
    // Cleared without freeing: the previous strings now belong to the result that received them.
    g_errContext = g_errMessage = nullptr;
    const int rc = scsql_parse();
    result->root = scsql_root;
    // Ownership of the tree passes to the result, so the global must not keep a second pointer to
    // it.
    scsql_root = nullptr;
    result->errorContext = g_errContext;
    result->errorMessage = g_errMessage;
    for (std::string *t : g_texts)
        delete t;
    g_texts.clear();
    return rc;
}

void SQL_ParseResultFree(SQL_PARSE_RESULT *result)
{
    PT_TreeFree(&result->root, PT_NodeTextsFree);
    free(result->errorContext);
    free(result->errorMessage);
    result->errorContext = result->errorMessage = nullptr;
}
