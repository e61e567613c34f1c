/*
 * Splits SQL text into tokens and answers questions about a statement from that token array, above
 * all by rewriting Ingres syntax into PostgreSQL's. Tokens are views into the text they were read
 * from, so that text must outlive them, and positions in a statement are token indexes that
 * callers step through past white space and comments. rewrite() classifies a statement by its
 * leading words, then copies it token by token with catalog names, types, literals and parameter
 * markers changed on the way. The select list reader feeds two small recursive parsers that
 * estimate how long or how wide each result column can be. The remaining functions recognise
 * statement names, session commands and settings, several of them with a quick look at the raw
 * characters before any tokens are made.
 */
#include "sql_text.h"

#include "values.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <optional>

namespace iiapi::sql {

// White space and comments stay in the token array so that a rewritten text can carry them through
// unchanged. Grammar checks step over them with this test.
bool significant(const Token &t) { return t.kind != TokKind::Space && t.kind != TokKind::Comment; }

// Returns i itself when that token is already significant, so a caller that wants the following
// one passes i + 1. When nothing is left the result is toks.size(), or i unchanged if it was
// already beyond that, so test the result with < or >= rather than ==.
size_t nextSig(const std::vector<Token> &toks, size_t i)
{
    while (i < toks.size() && !significant(toks[i]))
        ++i;
    return i;
}

bool isPunct(const Token &t, std::string_view p) { return t.kind == TokKind::Punct && t.text == p; }

// Tells a FROM clause from the FROM of IS DISTINCT FROM by looking back at the previous
// significant token. In "select a is distinct from b from t" the first FROM follows DISTINCT and
// gives false, the second follows b and gives true.
bool clauseFrom(const std::vector<Token> &toks, size_t i)
{
    if (i >= toks.size() || !isWord(toks[i], "from"))
        return false;
    size_t k = i;
    while (k > 0 && !significant(toks[k - 1]))
        --k;
    return k == 0 || !isWord(toks[k - 1], "distinct");
}

// Keywords are words too, so this is also true of SELECT or FROM. Callers that care must test for
// keywords first.
bool isIdentifier(const Token &t) { return t.kind == TokKind::Word || t.kind == TokKind::QuotedIdent; }

namespace {

// Bytes from 0x80 up count as letters, which keeps the multibyte characters of a UTF-8 name inside
// one word. The cast to unsigned char is needed because the ctype functions are undefined for
// negative values.
bool isIdentStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Digits and $ may continue a name but not begin one, so a1$x is one word while $1 is read as a
// parameter.
bool isIdentChar(char c)
{
    return isIdentStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$';
}

std::string lower(std::string_view s)
{
    std::string out(s);
    for (auto &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Where a rule applies.
enum class Position {
    Type,      // a type name in DDL: after a column name, AS, ::, TYPE
    Function,  // a function call: after an operator, a comma, a parenthesis or a keyword
};

// The family of length-specific domains a rule leads to. None marks a rule with a fixed
// replacement text; for the others rewrite() builds the name from the family and the length, as in
// nchar_5.
enum class Sized { None, NChar, NVarchar, Byte, VarByte };

// The rewrite rules.  A rule matches its words (case-insensitive, separated by
// white space or comments) in its position and replaces them; a sized rule
// also takes an optional (n) and names the domain of that length; a rule
// that needs a length matches only where (n) follows, which stays.
struct Rule {
    // Entries that are not used are empty, and the first empty one ends the match.
    std::array<std::string_view, 3> words;
    Position position;
    // Limits the rule to statements that begin with CREATE, ALTER or DECLARE, and to the type of a
    // cast in any statement.
    bool ddlOnly;
    std::string_view replacement;
    Sized sized = Sized::None;
    bool needsLength = false;
};

// rewrite() takes the first rule that fits, so a rule must stand before any other that matches
// only its leading words. If plain byte came before byte varying, "byte varying(10)" would match
// with no length after byte and come out as "ii_compat.byte_1 varying(10)".
constexpr std::array kRules{
    // Functions whose names PostgreSQL reads as casts or as its own types.
    Rule{{"varchar"}, Position::Function, false, "\"varchar\""},
    Rule{{"char"}, Position::Function, false, "bpchar"},
    Rule{{"date"}, Position::Function, false, "ii_compat.date"},
    // Ingres's trim() drops trailing blanks only; PostgreSQL's both ends.
    Rule{{"trim"}, Position::Function, false, "ii_compat.trim"},
    // Ingres types in DDL, longest first.
    Rule{{"national", "character", "varying"}, Position::Type, true, "", Sized::NVarchar},
    Rule{{"national", "character"}, Position::Type, true, "", Sized::NChar},
    Rule{{"long", "nvarchar"}, Position::Type, true, "ii_compat.long_nvarchar"},
    Rule{{"long", "varchar"}, Position::Type, true, "ii_compat.long_varchar"},
    Rule{{"long", "byte"}, Position::Type, true, "ii_compat.long_byte"},
    Rule{{"byte", "varying"}, Position::Type, true, "", Sized::VarByte},
    Rule{{"nchar", "varying"}, Position::Type, true, "", Sized::NVarchar},
    Rule{{"nvarchar"}, Position::Type, true, "", Sized::NVarchar},
    Rule{{"nchar"}, Position::Type, true, "", Sized::NChar},
    Rule{{"varbyte"}, Position::Type, true, "", Sized::VarByte},
    Rule{{"byte"}, Position::Type, true, "", Sized::Byte},
    Rule{{"clob"}, Position::Type, true, "ii_compat.long_varchar"},
    Rule{{"nclob"}, Position::Type, true, "ii_compat.long_nvarchar"},
    Rule{{"blob"}, Position::Type, true, "ii_compat.long_byte"},
    Rule{{"integer1"}, Position::Type, true, "ii_compat.integer1"},
    Rule{{"int1"}, Position::Type, true, "ii_compat.integer1"},
    Rule{{"tinyint"}, Position::Type, true, "ii_compat.integer1"},
    Rule{{"integer2"}, Position::Type, true, "smallint"},
    Rule{{"integer4"}, Position::Type, true, "integer"},
    Rule{{"integer8"}, Position::Type, true, "bigint"},
    Rule{{"ingresdate"}, Position::Type, true, "ii_compat.ingresdate"},
    Rule{{"ansidate"}, Position::Type, true, "date"},
    // Ingres's C(n) and TEXT(n): fixed and varying character.  Without a
    // length the words are left alone (a column named c, PostgreSQL's text).
    Rule{{"c"}, Position::Type, true, "char", Sized::None, true},
    Rule{{"text"}, Position::Type, true, "varchar", Sized::None, true},
};

// Keywords after which a word followed by ( is a function call.
constexpr std::array<std::string_view, 33> kFunctionContext{
    "select", "where", "and", "or", "not", "on", "when", "then", "else", "in", "like",
    "ilike", "between", "values", "having", "by", "distinct", "all", "returning", "case",
    "is", "escape", "exists", "any", "some", "limit", "offset", "union", "except",
    "intersect", "default", "set", "return"};

// Whether a word is the first word of some rule: most words of a text are
// not, and need no further look.
bool startsRule(const Token &t)
{
    // A match here only makes the word a candidate. Its position, the kind of statement and the
    // parentheses after it still decide whether a rule applies.
    return std::any_of(kRules.begin(), kRules.end(), [&](const Rule &rule) { return isWord(t, rule.words[0]); });
}

}  // namespace

// The words after which an expression begins. positionAfter() relies on the list: a word that is
// not in it is taken for a column name, and what follows it for a type.
bool isExpressionKeyword(const Token &t)
{
    return std::any_of(kFunctionContext.begin(), kFunctionContext.end(),
                       [&](std::string_view k) { return isWord(t, k); });
}

namespace {

// Position of the token at i, judged by the previous significant token.
Position positionAfter(const Token *prev)
{
    if (!prev)
        return Position::Function;
    // AS and TYPE are tested before the expression keywords, and whatever remains counts as a
    // column name. So in "create table t (d date)" the word date follows d and is a type, while in
    // "select date(x)" it follows SELECT and is a function.
    if (prev->kind == TokKind::Word) {
        if (isWord(*prev, "as") || isWord(*prev, "type"))
            return Position::Type;
        if (isExpressionKeyword(*prev))
            return Position::Function;
        return Position::Type;  // a column name
    }
    if (prev->kind == TokKind::QuotedIdent)
        return Position::Type;
    if (prev->kind == TokKind::Punct && prev->text == "::")
        return Position::Type;
    // Operators, commas, parentheses, literals and markers all lead to an expression.
    return Position::Function;
}

const char *sizedKind(Sized s)
{
    switch (s) {
    case Sized::NChar: return "nchar";
    case Sized::NVarchar: return "nvarchar";
    case Sized::Byte: return "byte";
    case Sized::VarByte: return "varbyte";
    case Sized::None: break;
    }
    return "";
}

// Gives nothing for a text that is not X'...' or that holds a character other than a hexadecimal
// digit, and rewrite() then treats the literal like any other. The digits keep their written case
// and their number is not checked.
std::optional<std::string> hexBytea(std::string_view literal)
{
    // X'0A1B' -> '\x0a1b'::bytea
    if (literal.size() < 3 || (literal[0] != 'x' && literal[0] != 'X') || literal[1] != '\'')
        return std::nullopt;
    // Two characters go at the front and one at the back: X'0A1B' has seven characters, which
    // leaves the four digits.
    std::string_view hex = literal.substr(2, literal.size() - 3);
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    return "'\\x" + std::string(hex) + "'::bytea";
}

}  // namespace

// Without a WITH clause this is simply the first significant token after any opening parentheses,
// whatever it is, so callers must still test the word. For "with a as (select 1) insert into t
// select * from a" it is the index of INSERT, because the SELECT inside the parentheses stands at
// depth 1. An index at or past the end means that there is no verb.
size_t mainVerb(const std::vector<Token> &toks, size_t i)
{
    static constexpr std::array<std::string_view, 7> kVerbs{"select", "values", "table", "insert",
                                                           "update", "delete", "merge"};
    i = nextSig(toks, i);
    while (i < toks.size() && toks[i].kind == TokKind::Punct && toks[i].text == "(")
        i = nextSig(toks, i + 1);
    if (i >= toks.size() || !isWord(toks[i], "with"))
        return i;
    // WITH [RECURSIVE] name [(columns)] AS [[NOT] MATERIALIZED] (query), ...: the
    // statement's own verb is the first one outside the parentheses.
    int depth = 0;
    for (size_t k = i + 1; k < toks.size(); ++k) {
        const Token &t = toks[k];
        if (t.kind == TokKind::Punct && t.text == "(")
            ++depth;
        else if (t.kind == TokKind::Punct && t.text == ")")
            --depth;
        else if (depth == 0 && t.kind == TokKind::Word &&
                 std::any_of(kVerbs.begin(), kVerbs.end(), [&](std::string_view v) { return isWord(t, v); }))
            return k;
    }
    return toks.size();
}

// START and PREPARE count only when TRANSACTION follows, so preparing a named statement is not
// taken for transaction control. BEGIN, COMMIT, END and ABORT count whatever follows them, COMMIT
// PREPARED included.
bool controlsTransaction(const std::vector<Token> &toks, size_t i)
{
    i = nextSig(toks, i);
    if (i >= toks.size() || toks[i].kind != TokKind::Word)
        return false;
    const Token &t = toks[i];
    const size_t next = nextSig(toks, i + 1);
    auto nextIs = [&](size_t k, std::string_view kw) { return k < toks.size() && isWord(toks[k], kw); };
    if (isWord(t, "begin") || isWord(t, "commit") || isWord(t, "end") || isWord(t, "abort"))
        return true;
    if (isWord(t, "start") || isWord(t, "prepare"))
        return nextIs(next, "transaction");
    if (isWord(t, "rollback")) {
        // ROLLBACK [WORK | TRANSACTION] TO ... goes back to a savepoint.
        const size_t k = nextIs(next, "work") || nextIs(next, "transaction") ? nextSig(toks, next + 1) : next;
        return !nextIs(k, "to");
    }
    return false;
}

// A quoted identifier never matches, since "select" in double quotes is a name. The keyword must
// be given in lower case because only the token's text is folded.
bool isWord(const Token &t, std::string_view lowerKeyword)
{
    return t.kind == TokKind::Word && isKeyword(t.text, lowerKeyword);
}

// The name as the server compares it: an unquoted one folded to lower case, a quoted one without
// its quotes and with its case kept. The token "a""b" gives a"b.
std::string identifierName(const Token &t)
{
    if (t.kind != TokKind::QuotedIdent)
        return lower(t.text);
    std::string out;
    // Starts after the opening quote and stops before the closing one.
    for (size_t i = 1; i + 1 < t.text.size(); ++i) {
        out += t.text[i];
        if (t.text[i] == '"')
            ++i;  // a doubled quote stands for one
    }
    return out;
}

namespace {

// The item of significant tokens sig: * or ident.ident...*, with its qualifier.
SelectItem selectItem(const std::vector<Token> &toks, const std::vector<size_t> &sig)
{
    // Needs at least one token in sig. The first and last indexes cover the whole item with its
    // alias, and they are set even when the item is no star.
    SelectItem item;
    item.first = sig.front();
    item.last = sig.back();
    // A star with its qualifier has an odd number of tokens: one for *, three for t.*, five for
    // s.t.*. An even count is some other expression.
    if (!isPunct(toks[sig.back()], "*") || sig.size() % 2 == 0)
        return item;
    for (size_t k = 0; k + 1 < sig.size(); k += 2)
        if (!isIdentifier(toks[sig[k]]) || !isPunct(toks[sig[k + 1]], "."))
            return item;
    item.star = true;
    // The qualifier is the name just before the last dot, so s.t.* gives t and the schema is left
    // out.
    if (sig.size() >= 3)
        item.qualifier = identifierName(toks[sig[sig.size() - 3]]);
    return item;
}

}  // namespace

// Collects the items of every select list in the range with a stack of the lists that are open at
// the moment, the innermost last. Lists are returned in the order of their SELECT words, so a
// nested query's list comes after the one around it. A caller that wants the statement's own list
// compares its select index with mainVerb().
std::vector<SelectList> selectLists(const std::vector<Token> &toks, size_t begin, size_t end)
{
    // Words that end a select list at its own depth.
    static constexpr std::array<std::string_view, 14> kEnds{
        "from",   "into",  "where", "group", "having", "window",    "order",
        "limit",  "offset", "fetch", "for",   "union",  "intersect", "except"};
    struct Open {
        // An index and not a reference, because lists grows while outer lists are still open and
        // may move its elements.
        size_t list;
        int depth;
        std::vector<size_t> item;  // significant tokens of the current item
    };
    std::vector<SelectList> lists;
    std::vector<Open> open;
    // An item without tokens is dropped, so an empty select list adds nothing.
    auto endItem = [&](Open &o) {
        if (!o.item.empty())
            lists[o.list].items.push_back(selectItem(toks, o.item));
        o.item.clear();
    };
    auto close = [&] {
        endItem(open.back());
        open.pop_back();
    };
    int depth = 0;
    end = std::min(end, toks.size());
    for (size_t i = begin; i < end; ++i) {
        const Token &t = toks[i];
        if (!significant(t))
            continue;
        // The depth goes up before an opening parenthesis is filed and down before a closing one
        // is. The opening one is therefore added to the outer items by the loop below, and the
        // closing one by the last branch, each of them once.
        if (isPunct(t, "("))
            ++depth;
        if (isPunct(t, ")")) {
            --depth;
            // Leaving the parentheses ends the lists that were opened inside them, such as a
            // subquery with no FROM.
            while (!open.empty() && open.back().depth > depth)
                close();
        }
        // The token is part of the current item of every list it is nested in.
        for (auto &o : open)
            if (o.depth < depth)
                o.item.push_back(i);
        if (isWord(t, "select")) {
            if (!open.empty() && open.back().depth == depth)
                close();
            lists.push_back(SelectList{depth, i, {}});
            open.push_back(Open{lists.size() - 1, depth, {}});
            // DISTINCT [ON (...)], ALL and Ingres's FIRST n come before the items.
            size_t j = nextSig(toks, i + 1);
            // FIRST is skipped only when a number follows it, so a column named first remains an
            // item.
            if (j < end && isWord(toks[j], "first") && nextSig(toks, j + 1) < end &&
                toks[nextSig(toks, j + 1)].kind == TokKind::Number)
                j = nextSig(toks, nextSig(toks, j + 1) + 1);
            if (j < end && (isWord(toks[j], "distinct") || isWord(toks[j], "all"))) {
                size_t k = nextSig(toks, j + 1);
                if (isWord(toks[j], "distinct") && k < end && isWord(toks[k], "on") &&
                    nextSig(toks, k + 1) < end && isPunct(toks[nextSig(toks, k + 1)], "(")) {
                    // Steps over the parenthesised list of DISTINCT ON by counting parentheses
                    // until they balance; j then stands on the first token of the first item.
                    int inner = 0;
                    for (k = nextSig(toks, k + 1); k < end; k = nextSig(toks, k + 1)) {
                        inner += isPunct(toks[k], "(") ? 1 : isPunct(toks[k], ")") ? -1 : 0;
                        if (inner == 0)
                            break;
                    }
                    j = nextSig(toks, k + 1);
                } else {
                    j = k;
                }
            }
            // The main loop resumes at j and does not see the tokens skipped here, so the items of
            // the enclosing lists have to receive them now.
            for (auto &o : open)
                if (o.depth < depth)
                    for (size_t k = nextSig(toks, i + 1); k < j && k < end; k = nextSig(toks, k + 1))
                        o.item.push_back(k);
            // The loop's own increment then lands on j.
            i = j - 1;
            continue;
        }
        // Tokens deeper than the innermost open list have been filed by the loop above already,
        // and outside any list there is nowhere to file them.
        if (open.empty() || open.back().depth != depth)
            continue;
        Open &o = open.back();
        if (isPunct(t, ",")) {
            endItem(o);
        } else if (isPunct(t, ";") ||
                   (std::any_of(kEnds.begin(), kEnds.end(), [&](std::string_view w) { return isWord(t, w); }) &&
                    (!isWord(t, "from") || clauseFrom(toks, i)))) {
            close();
        } else {
            o.item.push_back(i);
        }
    }
    // A query without a FROM or any other ending word, such as "select 1", still has its list open
    // here.
    while (!open.empty())
        close();
    return lists;
}

// Each byte of the text lands in exactly one token, so joining the tokens gives the text back. The
// order of the branches matters: comments are tried before punctuation, and prefixed literals such
// as X'..' before words. A comment, literal or quoted name that is not closed runs to the end of
// the text.
std::vector<Token> tokenize(std::string_view s)
{
    std::vector<Token> out;
    size_t i = 0, n = s.size();
    // About a token for every four bytes of a statement's text; a long text
    // grows the array as it goes.
    out.reserve(std::min<size_t>(n / 4 + 8, 1024));
    // The token ends at the current i, so every branch has to move i past it before calling this.
    auto push = [&](TokKind k, size_t start) { out.push_back({k, s.substr(start, i - start)}); };
    while (i < n) {
        size_t start = i;
        char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            while (i < n && std::isspace(static_cast<unsigned char>(s[i])))
                ++i;
            push(TokKind::Space, start);
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            // The line break is left out of the comment and begins a white space token of its own.
            while (i < n && s[i] != '\n')
                ++i;
            push(TokKind::Comment, start);
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            int depth = 0;
            while (i < n) {
                if (s[i] == '/' && i + 1 < n && s[i + 1] == '*') {
                    ++depth;
                    i += 2;
                } else if (s[i] == '*' && i + 1 < n && s[i + 1] == '/') {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++i;
                }
            }
            push(TokKind::Comment, start);
        } else if (c == '\'' || ((c == 'e' || c == 'E' || c == 'x' || c == 'X' || c == 'b' ||
                                   c == 'B' || c == 'n' || c == 'N') &&
                                  i + 1 < n && s[i + 1] == '\'' &&
                                  (i == 0 || !isIdentChar(s[i - 1])))) {
            // A backslash escapes only in an E'...' literal. There E'it\'s' is one token, while in
            // a plain literal the backslash is an ordinary character and the quote after it
            // counts.
            bool backslash = (c == 'e' || c == 'E');
            i += (c == '\'') ? 1 : 2;
            while (i < n) {
                if (backslash && s[i] == '\\' && i + 1 < n) {
                    i += 2;
                } else if (s[i] == '\'') {
                    // A doubled quote belongs to the literal and does not end it.
                    if (i + 1 < n && s[i + 1] == '\'') {
                        i += 2;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    ++i;
                }
            }
            push(TokKind::String, start);
        } else if (c == '"') {
            ++i;
            while (i < n) {
                if (s[i] == '"') {
                    if (i + 1 < n && s[i + 1] == '"') {
                        i += 2;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    ++i;
                }
            }
            push(TokKind::QuotedIdent, start);
        } else if (c == '$' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            // A digit after the dollar sign makes a numbered parameter. This is tried before the
            // dollar-quoted strings below, whose tags do not begin with a digit.
            ++i;
            while (i < n && std::isdigit(static_cast<unsigned char>(s[i])))
                ++i;
            push(TokKind::Param, start);
        } else if (c == '$') {
            // $tag$ ... $tag$
            size_t j = i + 1;
            // isIdentChar() accepts $, so it is excluded here to stop at the end of the tag. The
            // tag may be empty, which makes $$ ... $$ work.
            while (j < n && (isIdentChar(s[j]) && s[j] != '$'))
                ++j;
            if (j < n && s[j] == '$') {
                std::string_view tag = s.substr(i, j - i + 1);
                // Only the same tag closes the string. Quotes and other tags in between are part
                // of its text, and without a closing tag the rest of the text is the string.
                size_t end = s.find(tag, j + 1);
                i = (end == std::string_view::npos) ? n : end + tag.size();
                push(TokKind::String, start);
            } else {
                ++i;
                push(TokKind::Punct, start);
            }
        } else if (isIdentStart(c)) {
            while (i < n && isIdentChar(s[i]))
                ++i;
            push(TokKind::Word, start);
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // Letters are taken along, so 1e5 and 0x1F are single tokens, and a sign is taken only
            // after an e, as in 1e-5. The kind Number therefore does not promise plain digits, and
            // code that needs a value checks the characters itself. The first character is a digit
            // or a point, so s[i - 1] always exists when a sign is tested.
            while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.' ||
                             ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
                ++i;
            push(TokKind::Number, start);
        } else if (c == '?') {
            ++i;
            push(TokKind::Marker, start);
        } else if (c == ':' && i + 1 < n && s[i + 1] == ':') {
            // The cast operator is the one punctuation mark kept as a pair. All others are single
            // characters, so || arrives as two tokens, which BoundParser::Concat depends on.
            i += 2;
            push(TokKind::Punct, start);
        } else {
            ++i;
            push(TokKind::Punct, start);
        }
    }
    return out;
}

namespace {

// An Ingres catalog: Ingres reserves the names beginning with ii for them
// (and lgmo_ for its management objects); the compatibility schema holds
// the views of those names.
bool isCatalogName(std::string_view name)
{
    // Expects the name already folded to lower case, as identifierName() gives it for an unquoted
    // name.
    return name.substr(0, 2) == "ii" || name.substr(0, 5) == "lgmo_";
}

// Whether a text may name a catalog at all: every catalog name holds "ii"
// or "lgmo_" in some case.
bool mayNameCatalog(std::string_view text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        // Setting bit 0x20 folds an ASCII letter to lower case. A text that passes only costs the
        // full look at its tokens, so a chance "ii" inside some other word does no harm.
        const char a = static_cast<char>(text[i] | 0x20), b = static_cast<char>(text[i + 1] | 0x20);
        if ((a == 'i' && b == 'i') || (a == 'l' && b == 'g' && isKeyword(text.substr(i, 5), "lgmo_")))
            return true;
    }
    return false;
}

}  // namespace

namespace {

// One relation that a statement names: the token of its name (the last of
// a qualified one), its qualifier (empty for none), and whether a
// parenthesis follows (a function in the FROM list).
struct NamedRelation {
    size_t token;
    std::string qualifier, name;
    bool function;
};

// Calls `each` with every relation that the tokens name (after FROM, JOIN,
// UPDATE and INTO, and after the commas of a FROM list) until it returns
// false; false then.
template <class Each>
bool eachRelation(const std::vector<Token> &toks, Each each)
{
    // Words that end a FROM list at its depth.
    static constexpr std::array<std::string_view, 14> kEnds{
        "where", "group", "having", "window", "order", "limit", "offset",
        "fetch", "for", "union", "intersect", "except", "returning", "set"};
    // One flag for each open parenthesis, plus one for the statement itself that is never removed.
    // In "from t, (select a, b from u), v" the comma after a finds the flag of the subquery still
    // false, so b is no relation, while the comma before v finds the outer flag true again.
    std::vector<bool> inFrom{false};  // by parenthesis depth
    bool expect = false;              // the next token starts a relation
    for (size_t i = nextSig(toks, 0); i < toks.size(); i = nextSig(toks, i + 1)) {
        const Token &t = toks[i];
        if (isPunct(t, "(")) {
            expect = false;
            inFrom.push_back(false);
            continue;
        }
        if (isPunct(t, ")")) {
            if (inFrom.size() > 1)
                inFrom.pop_back();
            continue;
        }
        if (clauseFrom(toks, i)) {
            inFrom.back() = true;
            expect = true;
            continue;
        }
        // These words name one relation and begin no list, so the flag for commas stays as it is.
        // In "update t set a = 1, b = 2" the comma then expects nothing.
        if (isWord(t, "join") || isWord(t, "update") || isWord(t, "into")) {
            expect = true;
            continue;
        }
        if (isPunct(t, ",")) {
            expect = inFrom.back();
            continue;
        }
        if (std::any_of(kEnds.begin(), kEnds.end(), [&](std::string_view w) { return isWord(t, w); })) {
            inFrom.back() = false;
            expect = false;
            continue;
        }
        // LATERAL and ONLY leave expect set, so the relation is looked for in the next token.
        if (!expect || isWord(t, "lateral") || isWord(t, "only"))
            continue;
        expect = false;
        if (!isIdentifier(t))
            continue;
        // [schema.]name, not followed by ( (a function in the FROM list).
        std::string qualifier, name = identifierName(t);
        size_t k = nextSig(toks, i + 1);
        // Moves i along with the name, so the outer loop goes on after its last part. Only the
        // nearest qualifier is kept: a.b.c gives the qualifier b and the name c.
        while (k + 1 < toks.size() && isPunct(toks[k], ".") && isIdentifier(toks[nextSig(toks, k + 1)])) {
            qualifier = name;
            i = nextSig(toks, k + 1);
            name = identifierName(toks[i]);
            k = nextSig(toks, i + 1);
        }
        const bool function = k < toks.size() && isPunct(toks[k], "(");
        if (!each(NamedRelation{i, std::move(qualifier), std::move(name), function}))
            return false;
    }
    return true;
}

// The views of the compatibility schema that stand for Ingres catalogs.
constexpr std::array<std::string_view, 14> kCatalogViews{
    "iicolumns", "iiconstraints", "iidefault", "iiindex_columns", "iiindexes", "iikeys", "iipermits",
    "iiproc_params", "iiprocedure", "iiprocedure_parameter", "iiprocedures", "iiref_constraints", "iitables",
    "lgmo_xa_dis_tran_ids"};

}  // namespace

// One function, one relation in another schema or one name that is no catalog's ends the walk with
// false. The count makes a statement that names no relation at all, such as "select 1", give false
// too.
bool readsCatalogsOnly(const std::vector<Token> &toks)
{
    size_t relations = 0;
    const bool all = eachRelation(toks, [&](const NamedRelation &r) {
        if (r.function || !(r.qualifier.empty() || r.qualifier == "ii_compat") || !isCatalogName(r.name))
            return false;
        ++relations;
        return true;
    });
    return all && relations > 0;
}

// Returns token indexes, which rewrite() uses to put the schema in front of the names. Qualified
// names and quoted ones are left out and stay as they were written.
std::vector<size_t> catalogRelations(const std::vector<Token> &toks)
{
    std::vector<size_t> found;
    eachRelation(toks, [&](const NamedRelation &r) {
        if (!r.function && r.qualifier.empty() && toks[r.token].kind == TokKind::Word &&
            std::find(kCatalogViews.begin(), kCatalogViews.end(), r.name) != kCatalogViews.end())
            found.push_back(r.token);
        return true;
    });
    return found;
}

namespace {

// The row limit that the significant tokens before `end` close with.
int trailingRowLimit(const std::vector<Token> &toks, size_t end)
{
    // The last five significant tokens, the last one first; a final
    // semicolon is not the statement's.
    const Token *sig[5] = {};
    // sig[0] is the last token of the statement. Final semicolons are skipped only while nothing
    // has been stored yet.
    size_t m = 0;
    for (size_t i = end; i > 0 && m < 5; --i) {
        const Token &t = toks[i - 1];
        if (significant(t) && !(m == 0 && isPunct(t, ";")))
            sig[m++] = &t;
    }
    const auto word = [&](size_t k, std::string_view w) { return k < m && isWord(*sig[k], w); };
    size_t count = 0;  // where the number is
    // Read from the end, FETCH FIRST 10 ROWS ONLY puts ONLY at 0, ROWS at 1, the number at 2,
    // FIRST at 3 and FETCH at 4. For LIMIT 10 the number is at 0. A LIMIT with an OFFSET after it
    // does not close the statement and gives 0, which stands for no limit found.
    if (word(0, "only") && (word(1, "rows") || word(1, "row")) && (word(3, "first") || word(3, "next")) &&
        word(4, "fetch"))
        count = 2;
    else if (word(1, "limit"))
        count = 0;
    else
        return 0;
    if (count >= m || sig[count]->kind != TokKind::Number)
        return 0;
    const std::string_view n = sig[count]->text;
    // At most nine digits are accepted, so the value, 999999999 at the most, fits an int.
    if (n.empty() || n.size() > 9 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    int value = 0;
    for (char c : n)
        value = value * 10 + (c - '0');
    return value;
}

}  // namespace

int rowLimit(std::string_view text)
{
    const std::vector<Token> toks = tokenize(text);
    return trailingRowLimit(toks, toks.size());
}

// Keeps the limit in the Rewritten itself, beside the text it was read from. Comparing the texts
// brings a new reading when rw.text has been changed since. The cache is written through a const
// reference, so calls on one object from several threads need a lock around them.
int rowLimitOf(const Rewritten &rw)
{
    if (!rw.limitKnown || rw.limitText != rw.text) {
        rw.limit = rowLimit(rw.text);
        rw.limitText = rw.text;
        rw.limitKnown = true;
    }
    return rw.limit;
}

namespace {

// Whether the quoted literal at toks[i] is the text of an interval: INTERVAL
// '...' (a typed literal), CAST('...' AS INTERVAL ...) or '...'::interval.
// inCast: the literal stands in the parentheses of a CAST.
bool intervalLiteral(const std::vector<Token> &toks, size_t i, size_t end, const Token *prev, bool inCast)
{
    // prev is the significant token before the literal, or null at the start of the text.
    if (prev && isWord(*prev, "interval"))
        return true;
    const size_t next = nextSig(toks, i + 1);
    if (next >= end)
        return false;
    const size_t type = nextSig(toks, next + 1);
    if (type >= end || !isWord(toks[type], "interval"))
        return false;
    // In a CAST the literal has to follow the opening parenthesis directly, so that it is the
    // whole operand. In cast(a || '1' as interval) it is only a part and is not read as an
    // interval.
    return isPunct(toks[next], "::") || (inCast && isWord(toks[next], "as") && prev && isPunct(*prev, "("));
}

// An interval literal whose text the server would read in its own way: a
// leading sign before days and a time ('-1 02:03:04') is the whole
// interval's, as Ingres and ODBC read it, where PostgreSQL's interval style
// gives it to the days alone.  Any other literal stays as it is.
std::string intervalLiteralText(std::string_view lit)
{
    // Only plain '...' literals are read. One with a prefix, a doubled quote or a backslash would
    // have to be decoded first, so it is passed on as written.
    if (lit.size() < 2 || lit.front() != '\'' || lit.back() != '\'')
        return std::string(lit);
    const std::string_view body = lit.substr(1, lit.size() - 2);
    if (body.find('\'') != std::string_view::npos || body.find('\\') != std::string_view::npos)
        return std::string(lit);
    return "'" + normaliseIntervalText(body) + "'";
}

}  // namespace

// Classifies the statement, marks the catalog names and the end of the text to keep, then makes
// one pass that appends each token or its replacement to r.text. When copies is given, it receives
// each number and literal carried over unchanged, with its offset in the input, its offset in the
// output and its length. Those offsets must stay right to the end, so any later change to the
// output has to adjust them.
Rewritten rewrite(std::string_view ingres, std::vector<LiteralCopy> *copies)
{
    Rewritten r;
    auto toks = tokenize(ingres);
    size_t first = nextSig(toks, 0);
    bool ddl = false;
    if (first < toks.size()) {
        const Token &t = toks[first];
        // The verb is looked for past a WITH clause, so "with ... insert" is classed as a change
        // and not by its first word.
        const size_t verb = mainVerb(toks, first);
        if (verb < toks.size() && (isWord(toks[verb], "select") || isWord(toks[verb], "values") ||
                                   isWord(toks[verb], "table")))
            r.kind = StatementKind::Select;
        else if (verb < toks.size() && (isWord(toks[verb], "insert") || isWord(toks[verb], "update") ||
                                        isWord(toks[verb], "delete") || isWord(toks[verb], "merge")))
            r.kind = StatementKind::Dml;
        else if (controlsTransaction(toks, first)) {
            r.kind = StatementKind::Transaction;
            const size_t next = nextSig(toks, first + 1);
            // Marks COMMIT PREPARED and ROLLBACK PREPARED, which end a prepared transaction and
            // not the session's current one.
            r.endsPrepared = next < toks.size() && isWord(toks[next], "prepared");
        }
        else if (isWord(t, "create") || isWord(t, "alter") || isWord(t, "drop") ||
                 isWord(t, "comment") || isWord(t, "grant") || isWord(t, "revoke") ||
                 isWord(t, "truncate") || isWord(t, "declare") || isWord(t, "modify"))
            r.kind = StatementKind::Ddl;
        else if (isWord(t, "listen") || isWord(t, "unlisten") || isWord(t, "notify"))
            r.kind = StatementKind::Notification;
        // Narrower than the Ddl kind: only these statements have their type names rewritten
        // throughout. In a DROP or a GRANT a word such as byte is left alone.
        ddl = isWord(t, "create") || isWord(t, "alter") || isWord(t, "declare");
        r.isCopy = isWord(t, "copy");
        const size_t second = nextSig(toks, first + 1);
        const bool database = second < toks.size() && (isWord(toks[second], "database") || isWord(toks[second], "tablespace"));
        // Statements that PostgreSQL does not run inside a transaction block, such as CREATE
        // DATABASE, VACUUM, ALTER SYSTEM and CREATE INDEX CONCURRENTLY. The word CONCURRENTLY is
        // looked for anywhere in the text, because its place differs between the statements.
        r.alone = ((isWord(t, "create") || isWord(t, "drop")) && database) || isWord(t, "vacuum") ||
                  (isWord(t, "alter") && second < toks.size() && isWord(toks[second], "system")) ||
                  ((isWord(t, "create") || isWord(t, "drop") || isWord(t, "reindex")) &&
                   std::any_of(toks.begin(), toks.end(), [](const Token &w) { return isWord(w, "concurrently"); }));
        r.readsCatalogsOnly = mayNameCatalog(ingres) && readsCatalogsOnly(toks);
    }
    // The catalogs a query or a change reads, by their schema's name.
    std::vector<size_t> catalogs;
    if ((r.kind == StatementKind::Select || r.kind == StatementKind::Dml) && mayNameCatalog(ingres))
        catalogs = catalogRelations(toks);

    // A trailing FOR READONLY / FOR READ ONLY is Ingres cursor syntax.
    size_t end = toks.size();
    {
        // The last three significant tokens, the last one at sig[m - 1].
        size_t sig[3];
        // Filled from the back and then reversed, with m less than 3 for a short text. Once the
        // clause is recognised, end is the index of its FOR. The copying loop stops there, and the
        // look-ahead of the rules is bounded by end too, so no rule can match into the part that
        // was cut.
        size_t m = 0;
        for (size_t i = toks.size(); i > 0 && m < 3; --i)
            if (significant(toks[i - 1]))
                sig[m++] = i - 1;
        std::reverse(sig, sig + m);
        if (m >= 2 && isWord(toks[sig[m - 2]], "for") && isWord(toks[sig[m - 1]], "readonly"))
            end = sig[m - 2];
        else if (m >= 3 && isWord(toks[sig[m - 3]], "for") && isWord(toks[sig[m - 2]], "read") &&
                 isWord(toks[sig[m - 1]], "only"))
            end = sig[m - 3];
    }

    // The first select list: from the first SELECT to the FROM at its depth.
    // The RETURNING list of a changing statement is its result's list too.
    int depth = 0, selectDepth = -1;
    bool inSelectList = false, selectListDone = false, inReturning = false;
    const Token *prev = nullptr;
    // The parentheses of CAST(... AS type), by depth: Ingres type names are
    // read there as in DDL.
    std::vector<int> castDepths;
    // Holds for one significant token only: it is set at CAST when a parenthesis follows, used by
    // that parenthesis and then cleared. White space and comments in between do not reach the line
    // that clears it.
    bool castOpens = false;
    // The last ? that was replaced, the offset just after its $n in the output, and whether the
    // latest AS or :: stood directly behind it.
    const Token *lastMarker = nullptr;
    size_t lastMarkerEnd = 0;
    bool markerCast = false;
    std::string &out = r.text;
    out.reserve(ingres.size() + 16);

    for (size_t i = 0; i < end; ++i) {
        const Token &t = toks[i];
        if (!significant(t)) {
            out.append(t.text);
            continue;
        }
        if (t.kind == TokKind::Punct && t.text == "(") {
            // The depth is raised first, so castDepths holds the depth inside the parentheses, the
            // one at which the AS of the cast will be met.
            ++depth;
            if (castOpens)
                castDepths.push_back(depth);
        }
        if (t.kind == TokKind::Punct && t.text == ")") {
            if (!castDepths.empty() && castDepths.back() == depth)
                castDepths.pop_back();
            --depth;
        }
        castOpens = false;
        if (!selectListDone) {
            if (!inSelectList && isWord(t, "select")) {
                inSelectList = true;
                selectDepth = depth;
            } else if (inSelectList && depth == selectDepth && clauseFrom(toks, i)) {
                inSelectList = false;
                selectListDone = true;
            } else if (inSelectList && (isWord(t, "tid") || t.text == "\"tid\"")) {
                // Noted at any depth within the list, so a tid inside an expression counts as
                // well.
                r.selectListNamesTid = true;
            }
        }
        if (depth == 0 && isWord(t, "returning"))
            inReturning = true;
        else if (inReturning && (isWord(t, "tid") || t.text == "\"tid\""))
            r.selectListNamesTid = true;

        // Markers are numbered from left to right: "a = ? and b = ?" becomes "a = $1 and b = $2",
        // and r.markers ends as the number of parameters. A question mark inside a literal, a
        // comment or a quoted name is part of that token and is not counted.
        if (t.kind == TokKind::Marker) {
            out += '$';
            out += std::to_string(++r.markers);
            prev = &t;
            lastMarker = &t;
            // A ::varchar may be inserted here once the type is known. Only the AS or the :: can
            // have been written after this point by then, so no offset recorded in copies is moved
            // by it.
            lastMarkerEnd = out.size();
            continue;
        }
        // A marker cast to a type (? AS type, ?::type), whose parameter the
        // server would otherwise take to be of that type.
        if (isWord(t, "as") || isPunct(t, "::"))
            markerCast = prev && prev == lastMarker;
        if (t.kind == TokKind::String) {
            std::string_view lit = t.text;
            // The kinds of literal are tried in order, and only one that none of the first three
            // cases changes is recorded in copies. A hexadecimal literal comes first because its
            // text is replaced as a whole.
            if (auto hex = hexBytea(lit)) {
                out += *hex;
            } else if (prev && (isWord(*prev, "like") || isWord(*prev, "ilike")) &&
                       lit.size() >= 8 && lit.substr(lit.size() - 7) == "\\[ \\]%'") {
                // The ending \[ \]%' has seven characters; it is cut off and the quote is put
                // back, so like 'abc\[ \]%' becomes like 'abc'. The minimum of eight characters
                // leaves room for the opening quote.
                out.append(lit.substr(0, lit.size() - 7));
                out += '\'';
            } else if (intervalLiteral(toks, i, end, prev, !castDepths.empty() && castDepths.back() == depth)) {
                // Never copied into another text's rewriting: its value is
                // read here.
                out += intervalLiteralText(lit);
            } else {
                // LIKE patterns are not recorded, since the ending of the pattern decides how it
                // is rewritten. Another pattern in the same place might need the other treatment.
                if (copies && !(prev && (isWord(*prev, "like") || isWord(*prev, "ilike"))))
                    copies->push_back({static_cast<size_t>(lit.data() - ingres.data()), out.size(), lit.size()});
                // The literal itself stays as written. The flag only tells the caller that the
                // text holds one that would read differently if it were used as an interval.
                r.signedIntervalText = r.signedIntervalText || signsWholeInterval(lit);
                out.append(lit);
            }
            prev = &t;
            continue;
        }
        if (t.kind == TokKind::Word && !catalogs.empty() &&
            std::find(catalogs.begin(), catalogs.end(), i) != catalogs.end()) {
            // "from iitables" becomes "from ii_compat.iitables", with the name in its original
            // spelling.
            out += "ii_compat.";
            out.append(t.text);
            prev = &t;
            continue;
        }
        if (t.kind == TokKind::Word) {
            // A qualified name (x.date) is never a rule's word.
            bool qualified = prev && prev->kind == TokKind::Punct && prev->text == ".";
            if (!qualified && isWord(t, "cast")) {
                const size_t next = nextSig(toks, i + 1);
                castOpens = next < end && isPunct(toks[next], "(");
            }
            // Most words leave here, before the position is worked out and the rules are tried.
            if (qualified || !startsRule(t)) {
                prev = &t;
                out.append(t.text);
                continue;
            }
            Position pos = positionAfter(prev);
            // The type of a cast, in any statement: after AS in the
            // parentheses of CAST, or after ::.
            const bool castType = pos == Position::Type && prev &&
                                  ((isWord(*prev, "as") && !castDepths.empty() && castDepths.back() == depth) ||
                                   isPunct(*prev, "::"));
            bool matched = false;
            for (const Rule &rule : kRules) {
                if (qualified || rule.position != pos || (rule.ddlOnly && !ddl && !castType))
                    continue;
                // Match the rule's words.
                size_t j = i;
                bool ok = true;
                // last is the token of the last word matched and j the significant token after it.
                // White space and comments between the words of a matched rule are dropped with
                // them.
                size_t last = i;
                for (auto w : rule.words) {
                    if (w.empty())
                        break;
                    if (j >= end || !isWord(toks[j], w)) {
                        ok = false;
                        break;
                    }
                    last = j;
                    j = nextSig(toks, j + 1);
                }
                if (!ok)
                    continue;
                bool parenFollows = j < end && toks[j].kind == TokKind::Punct && toks[j].text == "(";
                // Without the parenthesis the word is not a call: "select date from t" keeps its
                // column, while date('now') becomes ii_compat.date('now').
                if ((rule.position == Position::Function || rule.needsLength) && !parenFollows)
                    continue;
                if (rule.sized != Sized::None) {
                    // A type without a length has length 1, so plain nchar becomes
                    // ii_compat.nchar_1.
                    int length = 1;
                    size_t after = j;
                    if (parenFollows) {
                        size_t num = nextSig(toks, j + 1);
                        size_t close = num < end ? nextSig(toks, num + 1) : end;
                        // Anything but a single number in the parentheses makes this rule fail,
                        // and the search goes on with the next one.
                        if (num >= end || toks[num].kind != TokKind::Number || close >= end ||
                            toks[close].text != ")")
                            continue;
                        length = std::atoi(std::string(toks[num].text).c_str());
                        after = close + 1;
                    } else {
                        after = last + 1;
                    }
                    SizedType st{sizedKind(rule.sized), length};
                    // Each kind and length is listed once, however often the text uses it, so the
                    // caller has one entry for each domain the text needs.
                    if (std::find(r.sizedTypes.begin(), r.sizedTypes.end(), st) == r.sizedTypes.end())
                        r.sizedTypes.push_back(st);
                    // A parameter cast to a national type is a VARCHAR
                    // first: cast from that, a longer value is cut to the
                    // length as a literal's is, where a parameter of the
                    // domain's own type would be refused as too long.
                    if (castType && markerCast && (rule.sized == Sized::NChar || rule.sized == Sized::NVarchar))
                        out.insert(lastMarkerEnd, "::varchar");
                    // With both steps "?::nchar(5)" comes out as $1::varchar::ii_compat.nchar_5.
                    // The length is part of the domain's name, so the (n) is swallowed: i moves to
                    // its closing parenthesis, or to the last word if there is none.
                    out += "ii_compat.";
                    out += st.kind;
                    out += '_';
                    out += std::to_string(length);
                    i = after - 1;
                } else {
                    out.append(rule.replacement);
                    // Only the words are replaced. Parentheses that follow are copied by the next
                    // rounds of the loop, so text(20) in DDL becomes varchar(20).
                    i = last;
                }
                matched = true;
                break;
            }
            // i may have moved, so prev is the last token consumed and not the first word of the
            // rule. The position of the next word is judged from it.
            prev = &toks[i];
            if (!matched)
                out.append(t.text);
            continue;
        }
        // A number in the length of a sized type does not get here, because that rule has stepped
        // over it. It is part of a domain's name and could not be replaced by another value.
        if (copies && t.kind == TokKind::Number)
            copies->push_back({static_cast<size_t>(t.text.data() - ingres.data()), out.size(), t.text.size()});
        out.append(t.text);
        prev = &t;
    }
    // Trailing white space and a final semicolon are dropped.
    while (!out.empty() && (std::isspace(static_cast<unsigned char>(out.back())) || out.back() == ';'))
        out.pop_back();
    // Reads the finished text again, so it is done only for a query that names the compatibility
    // schema somewhere.
    if (r.kind == StatementKind::Select && out.find("ii_compat.") != std::string::npos)
        r.castDomains = castDomains(out);
    if (r.kind == StatementKind::Other && first < toks.size() && isWord(toks[first], "set")) {
        std::vector<std::pair<size_t, size_t>> moved;
        std::string kept = keepCompatSchema(out, &moved);
        if (!kept.empty()) {
            // The literals keep their texts in their new places.
            if (copies)
                for (LiteralCopy &c : *copies)
                    for (const auto &[from, to] : moved)
                        if (c.out == from) {
                            // Stops at the first pair that fits. The new offset could equal the
                            // old offset of a later pair, and the literal would then be moved
                            // twice.
                            c.out = to;
                            break;
                        }
            out = std::move(kept);
        }
    }
    return r;
}

// Adds the compatibility schema to a search path that leaves it out: "set search_path to a, b"
// becomes "set search_path to a, b, ii_compat, pg_catalog". An empty result means that the text is
// to stay as it is: it is another statement, its list is not plain, or it names ii_compat already
// or is DEFAULT alone. moved receives the old and the new offset of each string literal.
std::string keepCompatSchema(std::string_view text, std::vector<std::pair<size_t, size_t>> *moved)
{
    const std::vector<Token> toks = tokenize(text);
    size_t i = nextSig(toks, 0);
    if (i >= toks.size() || !isWord(toks[i], "set"))
        return {};
    i = nextSig(toks, i + 1);
    if (i < toks.size() && (isWord(toks[i], "session") || isWord(toks[i], "local")))
        i = nextSig(toks, i + 1);
    if (i >= toks.size())
        return {};
    // SET SCHEMA takes one value: it becomes SET search_path TO.
    size_t schemaWord = toks.size();
    if (isWord(toks[i], "search_path")) {
        i = nextSig(toks, i + 1);
        if (i >= toks.size() || !(isWord(toks[i], "to") || isPunct(toks[i], "=")))
            return {};
    } else if (isWord(toks[i], "schema")) {
        schemaWord = i;
    } else {
        return {};
    }
    // The list: names or literals separated by commas, nothing else.
    std::vector<size_t> items;
    size_t end = toks.size();
    for (size_t k = nextSig(toks, i + 1); k < toks.size(); k = nextSig(toks, k + 1)) {
        if (items.size() % 2 == 1 && isPunct(toks[k], ";")) {
            end = k;
            // Only white space and comments may follow the semicolon; a second statement leaves
            // the text untouched.
            if (nextSig(toks, k + 1) < toks.size())
                return {};
            break;
        }
        const bool item = isIdentifier(toks[k]) || toks[k].kind == TokKind::String;
        if (items.size() % 2 == 0 ? !item : !isPunct(toks[k], ","))
            return {};
        items.push_back(k);
    }
    if (items.size() % 2 == 0)
        return {};  // empty, or a trailing comma
    // By names alone: a literal's value is never read, so that every text
    // of the same shape is rewritten alike (a literal naming the schema
    // only names it twice).
    const auto named = [&](size_t k, std::string_view schema) {
        return toks[k].kind != TokKind::String && identifierName(toks[k]) == schema;
    };
    size_t catalog = toks.size();
    for (size_t n = 0; n < items.size(); n += 2) {
        if (named(items[n], "ii_compat") || (items.size() == 1 && isWord(toks[items[n]], "default")))
            return {};
        if (catalog == toks.size() && named(items[n], "pg_catalog"))
            catalog = items[n];
    }
    // SET SCHEMA with more than one value is left as it is written.
    if (schemaWord != toks.size() && items.size() != 1)
        return {};
    std::string out;
    for (size_t k = 0; k < toks.size(); ++k) {
        if (k == schemaWord) {
            out += "search_path TO";
            continue;
        }
        // PostgreSQL searches pg_catalog before everything else unless the path names it. The
        // compatibility schema therefore goes directly in front of a pg_catalog that is listed,
        // and where none is listed both are added, so that the names in ii_compat are found first.
        if (k == catalog)
            out += "ii_compat, ";
        // The addition goes before the semicolon. When there is none it is made after the loop.
        if (k == end && catalog == toks.size())
            out += ", ii_compat, pg_catalog";
        if (moved && toks[k].kind == TokKind::String)
            moved->emplace_back(static_cast<size_t>(toks[k].text.data() - text.data()), out.size());
        out.append(toks[k].text);
    }
    if (end == toks.size() && catalog == toks.size())
        out += ", ii_compat, pg_catalog";
    return out;
}

// Gives one entry for each item of the statement's own select list, in order: the domain's name in
// lower case when the item is a cast to a type of ii_compat, otherwise an empty string. The list
// ends at the first star, so it may be shorter than the row.
std::vector<std::string> castDomains(std::string_view text)
{
    std::vector<std::string> domains;
    const auto toks = tokenize(text);
    const size_t verb = mainVerb(toks);
    for (const SelectList &list : selectLists(toks, 0, toks.size())) {
        if (list.select != verb)
            continue;
        for (const SelectItem &item : list.items) {
            if (item.star)
                break;  // the columns that follow are not the items any more
            // CAST ( ... AS ii_compat . name ) [[AS] alias]
            std::string domain;
            size_t k = item.first;
            if (isWord(toks[k], "cast") && isPunct(toks[nextSig(toks, k + 1)], "(")) {
                // Counts parentheses from the one after CAST to find its partner. If they do not
                // balance within the item, close ends beyond item.last and the item gets no
                // domain.
                int inner = 0;
                size_t close = nextSig(toks, k + 1);
                for (; close <= item.last; close = nextSig(toks, close + 1)) {
                    inner += isPunct(toks[close], "(") ? 1 : isPunct(toks[close], ")") ? -1 : 0;
                    if (inner == 0)
                        break;
                }
                // The last three significant tokens before the closing one.
                std::vector<size_t> before;
                for (size_t j = nextSig(toks, k + 1); j < close; j = nextSig(toks, j + 1))
                    before.push_back(j);
                size_t after = close <= item.last ? nextSig(toks, close + 1) : item.last + 1;
                if (after <= item.last && isWord(toks[after], "as"))
                    after = nextSig(toks, after + 1);
                // What follows the cast may only be an alias. In cast(...) || 'x' the column has
                // the type of the whole expression and not the domain's.
                const bool aliasOnly = after > item.last || (isIdentifier(toks[after]) && nextSig(toks, after + 1) > item.last);
                // before begins with the opening parenthesis and ends with the token in front of
                // the closing one. For "cast(x as ii_compat.nchar_5)" its last four are AS,
                // ii_compat, the dot and nchar_5.
                const size_t m = before.size();
                if (close <= item.last && aliasOnly && m >= 4 && isWord(toks[before[m - 4]], "as") &&
                    isWord(toks[before[m - 3]], "ii_compat") && isPunct(toks[before[m - 2]], ".") &&
                    toks[before[m - 1]].kind == TokKind::Word)
                    domain = lower(toks[before[m - 1]].text);
            }
            domains.push_back(std::move(domain));
        }
    }
    return domains;
}

// Computes the greatest length from the lengths of the operands, given in the order of
// TextBounds::operands. A result of -1 means unknown, and one unknown part makes the whole
// unknown. With a of length 10 and b of length 5, a || '-' || b gives 10 + 1 + 5 = 16.
long TextBound::evaluate(const std::vector<long> &operandLengths, long caseGrowth) const
{
    switch (op) {
    case Op::Const:
        return value;
    case Op::Operand:
        return operand >= 0 && static_cast<size_t>(operand) < operandLengths.size() ? operandLengths[operand] : -1;
    case Op::Sum:
    case Op::Max: {
        long total = 0;
        for (const TextBound &p : parts) {
            const long n = p.evaluate(operandLengths, caseGrowth);
            if (n < 0)
                return -1;
            total = op == Op::Sum ? total + n : std::max(total, n);
        }
        return total;
    }
    case Op::Times: {
        const long n = parts.empty() ? -1 : parts.front().evaluate(operandLengths, caseGrowth);
        // A value of 0 marks a case mapping, whose factor the caller supplies: upper(a) with a of
        // length 10 and a caseGrowth of 3 gives 30. Any other value is the count of a repeat(), so
        // repeat('ab', 3) gives 6.
        return n < 0 ? -1 : n * (value == 0 ? caseGrowth : value);
    }
    case Op::Unknown:
        break;
    }
    return -1;
}

// Computes the most digits before and after the decimal point. The two results are written only
// when true is returned, and both pointers must be valid. A negative first number of an operand
// marks its digits as unknown.
bool NumberBound::evaluate(const std::vector<std::pair<int, int>> &operandDigits, int *whole, int *scale) const
{
    // The most digits of a number the server adds up (the most of an Ingres
    // decimal).
    constexpr int kMostDigits = 39;
    switch (op) {
    case Op::Digits:
        *whole = this->whole;
        *scale = this->scale;
        return true;
    case Op::Operand:
        if (operand < 0 || static_cast<size_t>(operand) >= operandDigits.size() || operandDigits[operand].first < 0)
            return false;
        *whole = operandDigits[operand].first;
        *scale = operandDigits[operand].second;
        return true;
    case Op::Same:
    case Op::Total:
    case Op::Most:
    case Op::Add:
    case Op::Multiply: {
        if (parts.empty())
            return false;
        int w = 0, s = 0;
        for (size_t k = 0; k < parts.size(); ++k) {
            int pw = 0, ps = 0;
            if (!parts[k].evaluate(operandDigits, &pw, &ps))
                return false;
            if (op == Op::Multiply) {
                // The digits of the factors add up: 999.99 has 3 and 2, 99.9 has 2 and 1, so their
                // product needs at most 5 and 3.
                w += pw;
                s += ps;
            } else {
                w = k == 0 ? pw : std::max(w, pw);
                s = k == 0 ? ps : std::max(s, ps);
            }
        }
        if (op == Op::Add)
            ++w;  // a carry
        // For a column of numeric(5, 2) the sum gets 39 - 2 = 37 digits before the point and keeps
        // the 2 after it.
        if (op == Op::Total)
            w = std::max(w, kMostDigits - s);  // as many rows as there are
        *whole = w;
        *scale = s;
        return true;
    }
    case Op::Unknown:
        break;
    }
    return false;
}

namespace {

// Functions whose result is no longer than their first argument, and those
// whose result is no longer than the most of their arguments (or their sum).
constexpr std::array<std::string_view, 14> kKeepsFirst{"btrim", "ltrim", "rtrim", "trim", "left", "right",
                                                      "substr", "substring", "nullif", "reverse",
                                                      "translate", "ii_compat.trim", "max", "min"};
// These become a Times with no factor of its own, so that the growth is settled at evaluation.
constexpr std::array<std::string_view, 3> kCaseMaps{"upper", "lower", "initcap"};
constexpr std::array<std::string_view, 3> kMostOf{"coalesce", "greatest", "least"};

// A recursive descent parser for the text length of a select list item. Each method reads from
// index i and leaves i after what it has read; a default TextBound stands for unknown. Names met
// on the way are added to out_.operands, and the bounds refer to them by their index there. The
// token array and the TextBounds must outlive the parser.
class BoundParser {
public:
    BoundParser(const std::vector<Token> &toks, TextBounds &out) : toks_(toks), out_(out) {}

    // The bound of the item between significant tokens first and last,
    // followed by no more than an alias.
    TextBound Item(size_t first, size_t last)
    {
        end_ = last + 1;
        // Remembered so that the names added by an item that turns out to be unreadable can be
        // taken back.
        const size_t operands = out_.operands.size();
        size_t i = first;
        TextBound b = Concat(i);
        if (i < end_ && isWord(toks_[i], "as"))
            i = nextSig(toks_, i + 1);
        if (i < end_ && isIdentifier(toks_[i]))
            i = nextSig(toks_, i + 1);
        // Tokens left over mean that the expression goes on in a way the parser does not know,
        // such as "a + 1", so the bound read so far would be that of a part only.
        if (i < end_ || !Known(b)) {
            // Nothing of an item that is not read whole is asked for.
            out_.operands.resize(operands);
            return {};
        }
        return b;
    }

    // Looks into the parts as well, because a single unknown part would make evaluate() give -1
    // for whatever lengths.
    static bool Known(const TextBound &b)
    {
        if (b.op == TextBound::Op::Unknown)
            return false;
        return std::all_of(b.parts.begin(), b.parts.end(), [](const TextBound &p) { return Known(p); });
    }

private:
    bool At(size_t i, std::string_view punct) const { return i < end_ && isPunct(toks_[i], punct); }

    // primary [|| primary ...]
    TextBound Concat(size_t &i)
    {
        TextBound first = Primary(i);
        // The operator || reaches the parser as two tokens of one bar each.
        if (!At(i, "|") || !At(nextSig(toks_, i + 1), "|"))
            return first;
        TextBound sum = Make(TextBound::Op::Sum);
        sum.parts.push_back(std::move(first));
        while (At(i, "|") && At(nextSig(toks_, i + 1), "|")) {
            i = nextSig(toks_, nextSig(toks_, i + 1) + 1);
            sum.parts.push_back(Primary(i));
        }
        return sum;
    }

    // The arguments of a call whose '(' is at i, each up to its comma; i
    // ends after the ')'.  plainNumbers: the value of each that is a whole
    // number alone, -1 for any other.
    std::vector<TextBound> Arguments(size_t &i, std::vector<long> *plainNumbers = nullptr)
    {
        // An empty result stands both for "()" and for arguments that cannot be read; Call()
        // treats the two alike as unknown.
        std::vector<TextBound> args;
        i = nextSig(toks_, i + 1);
        if (At(i, ")")) {
            i = nextSig(toks_, i + 1);
            return args;
        }
        for (;;) {
            const size_t start = i;
            args.push_back(Concat(i));
            if (plainNumbers) {
                // The argument must consist of one token made of digits only. For lpad(a, 10) the
                // numbers are -1 and 10.
                const bool number = i == nextSig(toks_, start + 1) && toks_[start].kind == TokKind::Number &&
                                    toks_[start].text.find_first_not_of("0123456789") == std::string_view::npos;
                plainNumbers->push_back(number ? std::atol(std::string(toks_[start].text).c_str()) : -1);
            }
            if (At(i, ",")) {
                i = nextSig(toks_, i + 1);
                continue;
            }
            if (At(i, ")")) {
                i = nextSig(toks_, i + 1);
                return args;
            }
            // Leaves i after the closing parenthesis even though the arguments were not
            // understood. An enclosing call that needs only its first argument can then go on: in
            // left(a, f(x - 1)) the inner call is unknown, yet the bound of a still holds.
            Skip(i);
            return {};
        }
    }

    // Past the rest of the parentheses that i is in.
    void Skip(size_t &i)
    {
        // Starts at depth 1 because i is already inside the parentheses.
        for (int depth = 1; i < end_ && depth > 0; i = nextSig(toks_, i + 1))
            depth += At(i, "(") ? 1 : At(i, ")") ? -1 : 0;
    }

    // Gives -1 for a literal with a prefix or in dollar quotes, whose length is not that of its
    // text.
    long LiteralLength(const Token &t) const
    {
        // A plain '...' literal: its characters, a doubled quote one.
        if (t.text.size() < 2 || t.text.front() != '\'' || t.text.back() != '\'')
            return -1;
        long n = 0;
        for (size_t k = 1; k + 1 < t.text.size(); ++k) {
            const unsigned char c = static_cast<unsigned char>(t.text[k]);
            if (c == '\'')
                ++k;
            // UTF-8 continuation bytes, 10xxxxxx in binary, are not counted, so the result is in
            // characters. With the doubled quote taken once, 'it''s' has length 4.
            if ((c & 0xC0) != 0x80)
                ++n;
        }
        return n;
    }

    static TextBound Make(TextBound::Op op, long value = 0)
    {
        TextBound b;
        b.op = op;
        b.value = value;
        return b;
    }
    static TextBound Const(long n) { return n < 0 ? TextBound{} : Make(TextBound::Op::Const, n); }

    TextBound Primary(size_t &i)
    {
        if (i >= end_)
            return {};
        const Token &t = toks_[i];
        TextBound b;
        if (t.kind == TokKind::String) {
            b = Const(LiteralLength(t));
            i = nextSig(toks_, i + 1);
        } else if (t.kind == TokKind::Number) {
            // A number's text is its digits, unless an exponent changes
            // them; the server writes a leading zero before a point (.5 is
            // 0.5).
            b = t.text.find_first_of("eE") == std::string_view::npos
                    ? Const(static_cast<long>(t.text.size() + (t.text.front() == '.' ? 1 : 0)))
                    : TextBound{};
            i = nextSig(toks_, i + 1);
        } else if (At(i, "(")) {
            i = nextSig(toks_, i + 1);
            b = Concat(i);
            if (!At(i, ")"))
                return {};
            i = nextSig(toks_, i + 1);
        } else if (isWord(t, "null")) {
            // A null adds no characters and so never raises a maximum.
            b = Const(0);
            i = nextSig(toks_, i + 1);
        } else if (isWord(t, "case")) {
            b = Case(i);
        } else if (isIdentifier(t)) {
            // A name, or a function's (either maybe qualified).
            std::string name = identifierName(t);
            size_t k = nextSig(toks_, i + 1);
            // name is folded and serves to recognise functions; text keeps the spelling and the
            // quotes and is what the operand is recorded as.
            std::string text(t.text);
            while (At(k, ".") && nextSig(toks_, k + 1) < end_ && isIdentifier(toks_[nextSig(toks_, k + 1)])) {
                const size_t part = nextSig(toks_, k + 1);
                name += "." + identifierName(toks_[part]);
                text += "." + std::string(toks_[part].text);
                k = nextSig(toks_, part + 1);
            }
            if (At(k, "(")) {
                i = k;
                b = Call(name, i);
            } else {
                b.op = TextBound::Op::Operand;
                // A name gets a new index each time it occurs, so "a || a" records two operands.
                b.operand = static_cast<int>(out_.operands.size());
                out_.operands.push_back(text);
                i = k;
            }
        } else {
            return {};
        }
        // x::text keeps x's length; a cast to another type has its own.
        while (At(i, "::")) {
            i = nextSig(toks_, i + 1);
            const bool text = i < end_ && (isWord(toks_[i], "text") || isWord(toks_[i], "varchar"));
            i = nextSig(toks_, i + 1);
            // varchar(10) has a length of its own and ends as unknown here, as does any type other
            // than text or varchar without a length.
            if (!text || At(i, "("))
                return {};
        }
        return b;
    }

    // Reads only the results after THEN and ELSE, steps over the conditions, and takes the
    // longest: "case when a = 1 then 'yes' else 'no' end" gives 3. Words inside parentheses are
    // passed over by the depth count, so a THEN in there is not taken for this CASE's.
    TextBound Case(size_t &i)
    {
        TextBound most = Make(TextBound::Op::Max);
        int depth = 0;
        for (i = nextSig(toks_, i + 1); i < end_; ) {
            if (depth == 0 && (isWord(toks_[i], "then") || isWord(toks_[i], "else"))) {
                i = nextSig(toks_, i + 1);
                most.parts.push_back(Concat(i));
                continue;
            }
            if (depth == 0 && isWord(toks_[i], "end")) {
                i = nextSig(toks_, i + 1);
                return most.parts.empty() ? TextBound{} : most;
            }
            depth += At(i, "(") ? 1 : At(i, ")") ? -1 : 0;
            i = nextSig(toks_, i + 1);
        }
        return {};
    }

    // Expects i at the opening parenthesis and the name in lower case with its qualifiers, so
    // ii_compat.trim is found under that full name.
    TextBound Call(const std::string &name, size_t &i)
    {
        const auto in = [&](auto &list) { return std::find(list.begin(), list.end(), name) != list.end(); };
        if (name == "cast") {
            // CAST(x AS text) keeps x's length.
            i = nextSig(toks_, i + 1);
            TextBound b = Concat(i);
            if (!(i < end_ && isWord(toks_[i], "as")))
                return {};
            i = nextSig(toks_, i + 1);
            const bool text = i < end_ && (isWord(toks_[i], "text") || isWord(toks_[i], "varchar"));
            i = nextSig(toks_, i + 1);
            if (!text || !At(i, ")"))
                return {};
            i = nextSig(toks_, i + 1);
            return b;
        }
        std::vector<long> numbers;
        std::vector<TextBound> args = Arguments(i, &numbers);
        if (args.empty())
            return {};
        // The other arguments have been read only to get past them. Names they contain stay among
        // the operands although the bound does not use them.
        if (in(kKeepsFirst))
            return args.front();
        if (in(kCaseMaps)) {
            TextBound b = Make(TextBound::Op::Times);
            b.parts.push_back(args.front());
            return b;
        }
        if (in(kMostOf)) {
            TextBound b = Make(TextBound::Op::Max);
            b.parts = std::move(args);
            return b;
        }
        if (name == "concat") {
            TextBound b = Make(TextBound::Op::Sum);
            b.parts = std::move(args);
            return b;
        }
        // Padding also cuts a longer text, so the result is never longer than the number given,
        // whatever the first argument is.
        if ((name == "lpad" || name == "rpad") && args.size() >= 2 && numbers[1] >= 0)
            return Const(numbers[1]);  // the length, a number written out
        if (name == "repeat" && args.size() == 2 && numbers[1] >= 0) {
            // A count of 0 has to be settled here, because a Times with the value 0 means a case
            // mapping.
            if (numbers[1] == 0)
                return Const(0);
            TextBound b = Make(TextBound::Op::Times);
            b.value = numbers[1];  // the count, a number written out
            b.parts.push_back(args.front());
            return b;
        }
        return {};
    }

    const std::vector<Token> &toks_;
    TextBounds &out_;
    size_t end_ = 0;
};

// The digits of a select list item (NumberBound), read from its tokens.
class NumberParser {
public:
    NumberParser(const std::vector<Token> &toks, TextBounds &out) : toks_(toks), out_(out) {}

    // The bound of the item between significant tokens first and last,
    // followed by no more than an alias.
    NumberBound Item(size_t first, size_t last)
    {
        end_ = last + 1;
        const size_t operands = out_.operands.size();
        size_t i = first;
        // The nesting Sum, Product, Unary, Primary gives the usual precedence, so a + b * c adds a
        // to the product. Index handling, unknown results and the taking back of operands work as
        // in BoundParser.
        NumberBound b = Sum(i);
        if (i < end_ && isWord(toks_[i], "as"))
            i = nextSig(toks_, i + 1);
        if (i < end_ && isIdentifier(toks_[i]))
            i = nextSig(toks_, i + 1);
        if (i < end_ || !Known(b)) {
            out_.operands.resize(operands);
            return {};
        }
        return b;
    }

private:
    static bool Known(const NumberBound &b)
    {
        return b.op != NumberBound::Op::Unknown &&
               std::all_of(b.parts.begin(), b.parts.end(), [](const NumberBound &p) { return Known(p); });
    }
    bool At(size_t i, std::string_view punct) const { return i < end_ && isPunct(toks_[i], punct); }
    static NumberBound Of(NumberBound::Op op, std::vector<NumberBound> parts)
    {
        NumberBound b;
        b.op = op;
        b.parts = std::move(parts);
        return b;
    }
    static NumberBound Digits(int whole, int scale)
    {
        NumberBound b;
        b.op = NumberBound::Op::Digits;
        b.whole = whole;
        b.scale = scale;
        return b;
    }

    // term [(+|-) term ...]
    NumberBound Sum(size_t &i)
    {
        NumberBound first = Product(i);
        if (!At(i, "+") && !At(i, "-"))
            return first;
        // Subtraction is treated like addition, since the sign changes nothing in the digits to
        // allow for.
        std::vector<NumberBound> parts{std::move(first)};
        while (At(i, "+") || At(i, "-")) {
            i = nextSig(toks_, i + 1);
            parts.push_back(Product(i));
        }
        return Of(NumberBound::Op::Add, std::move(parts));
    }

    // unary [* unary ...]; a quotient or a remainder is unknown.
    NumberBound Product(size_t &i)
    {
        NumberBound first = Unary(i);
        if (!At(i, "*") && !At(i, "/") && !At(i, "%"))
            return first;
        NumberBound b = first;
        while (At(i, "*") || At(i, "/") || At(i, "%")) {
            const bool times = At(i, "*");
            i = nextSig(toks_, i + 1);
            NumberBound next = Unary(i);
            // A division or remainder turns the result into an unknown, but the loop reads on so
            // that i ends after the whole term. An enclosing cast can still give it digits.
            b = times ? Of(NumberBound::Op::Multiply, {std::move(b), std::move(next)}) : NumberBound{};
        }
        return b;
    }

    NumberBound Unary(size_t &i)
    {
        if (At(i, "-") || At(i, "+")) {
            i = nextSig(toks_, i + 1);
            // A sign leaves the digits as they are, and the recursion takes several signs in a
            // row.
            return Of(NumberBound::Op::Same, {Unary(i)});
        }
        return Primary(i);
    }

    // The digits of an exact type named at i (NUMERIC(p, s), DECIMAL(p, s),
    // the integers); i ends after it.  Unknown for any other.
    NumberBound TypeDigits(size_t &i)
    {
        if (i >= end_ || toks_[i].kind != TokKind::Word)
            return {};
        const std::string name = identifierName(toks_[i]);
        i = nextSig(toks_, i + 1);
        // The digits of the largest values: 32767 has 5, 2147483647 has 10 and 9223372036854775807
        // has 19.
        if (name == "smallint" || name == "int2")
            return Digits(5, 0);
        if (name == "integer" || name == "int" || name == "int4")
            return Digits(10, 0);
        if (name == "bigint" || name == "int8")
            return Digits(19, 0);
        // numeric without a precision has no fixed digits and stays unknown.
        if ((name != "numeric" && name != "decimal") || !At(i, "("))
            return {};
        const size_t p = nextSig(toks_, i + 1);
        if (p >= end_ || toks_[p].kind != TokKind::Number)
            return {};
        const int precision = std::atoi(std::string(toks_[p].text).c_str());
        int scale = 0;
        size_t k = nextSig(toks_, p + 1);
        if (At(k, ",")) {
            const size_t sc = nextSig(toks_, k + 1);
            if (sc >= end_ || toks_[sc].kind != TokKind::Number)
                return {};
            scale = std::atoi(std::string(toks_[sc].text).c_str());
            k = nextSig(toks_, sc + 1);
        }
        // A scale above the precision would make the digits before the point negative. For
        // numeric(10, 2) the result is 8 and 2.
        if (!At(k, ")") || scale > precision)
            return {};
        i = nextSig(toks_, k + 1);
        return Digits(precision - scale, scale);
    }

    NumberBound Primary(size_t &i)
    {
        if (i >= end_)
            return {};
        const Token &t = toks_[i];
        NumberBound b;
        if (t.kind == TokKind::Number) {
            // Its digits as written, but for leading zeros; an exponent
            // makes a float.
            const std::string_view n = t.text;
            if (n.find_first_of("eE") != std::string_view::npos)
                return {};
            const size_t point = n.find('.');
            const std::string_view whole = n.substr(0, point);
            // When there are only zeros, or nothing before the point, the search finds no position
            // and the minimum turns that into the full size, which leaves 0 digits. So 007.50 has
            // 1 and 2, and 0.5 has 0 and 1.
            const size_t lead = std::min(whole.find_first_not_of('0'), whole.size());
            b = Digits(static_cast<int>(whole.size() - lead),
                       point == std::string_view::npos ? 0 : static_cast<int>(n.size() - point - 1));
            i = nextSig(toks_, i + 1);
        } else if (At(i, "(")) {
            i = nextSig(toks_, i + 1);
            b = Sum(i);
            if (!At(i, ")"))
                return {};
            i = nextSig(toks_, i + 1);
        } else if (isWord(t, "null")) {
            b = Digits(0, 0);
            i = nextSig(toks_, i + 1);
        } else if (isWord(t, "case")) {
            b = Case(i);
        } else if (isIdentifier(t)) {
            std::string name = identifierName(t);
            std::string text(t.text);
            size_t k = nextSig(toks_, i + 1);
            while (At(k, ".") && nextSig(toks_, k + 1) < end_ && isIdentifier(toks_[nextSig(toks_, k + 1)])) {
                const size_t part = nextSig(toks_, k + 1);
                name += "." + identifierName(toks_[part]);
                text += "." + std::string(toks_[part].text);
                k = nextSig(toks_, part + 1);
            }
            if (At(k, "(")) {
                i = k;
                b = Call(name, i);
            } else {
                b.op = NumberBound::Op::Operand;
                b.operand = static_cast<int>(out_.operands.size());
                out_.operands.push_back(text);
                i = k;
            }
        } else {
            return {};
        }
        // x::type has the type's digits.
        while (At(i, "::")) {
            i = nextSig(toks_, i + 1);
            // Replaces whatever was known of the operand, unknown included: (x / 3)::numeric(10,
            // 2) has 8 and 2 digits although the quotient alone is unknown.
            b = TypeDigits(i);
        }
        return b;
    }

    NumberBound Case(size_t &i)
    {
        std::vector<NumberBound> parts;
        int depth = 0;
        for (i = nextSig(toks_, i + 1); i < end_;) {
            if (depth == 0 && (isWord(toks_[i], "then") || isWord(toks_[i], "else"))) {
                i = nextSig(toks_, i + 1);
                parts.push_back(Sum(i));
                continue;
            }
            if (depth == 0 && isWord(toks_[i], "end")) {
                i = nextSig(toks_, i + 1);
                return parts.empty() ? NumberBound{} : Of(NumberBound::Op::Most, std::move(parts));
            }
            depth += At(i, "(") ? 1 : At(i, ")") ? -1 : 0;
            i = nextSig(toks_, i + 1);
        }
        return {};
    }

    // A call whose '(' is at i; i ends after it (and after its OVER (...)).
    NumberBound Call(const std::string &name, size_t &i)
    {
        NumberBound b;
        if (name == "cast") {
            i = nextSig(toks_, i + 1);
            // Read only to reach AS, since the type alone decides the digits. Names in the operand
            // are still recorded.
            Sum(i);
            if (!(i < end_ && isWord(toks_[i], "as")))
                return {};
            i = nextSig(toks_, i + 1);
            b = TypeDigits(i);
            if (!At(i, ")"))
                return {};
            i = nextSig(toks_, i + 1);
            return b;
        }
        std::vector<NumberBound> args;
        i = nextSig(toks_, i + 1);
        while (i < end_ && !At(i, ")")) {
            args.push_back(Sum(i));
            if (At(i, ","))
                i = nextSig(toks_, i + 1);
            else if (!At(i, ")"))
                return {};
        }
        if (!At(i, ")") || args.empty())
            return {};
        i = nextSig(toks_, i + 1);
        // sum() gets its own operation because its width depends on the number of rows. min, max
        // and abs return no more digits than their argument has.
        if (name == "sum" && args.size() == 1)
            b = Of(NumberBound::Op::Total, std::move(args));
        else if ((name == "min" || name == "max" || name == "abs") && args.size() == 1)
            b = Of(NumberBound::Op::Same, std::move(args));
        else if (name == "coalesce" || name == "greatest" || name == "least")
            b = Of(NumberBound::Op::Most, std::move(args));
        else
            return {};
        // An aggregate over a window: the OVER clause's partition and order.
        if (i < end_ && isWord(toks_[i], "over")) {
            // The window clause does not change the digits, so it is stepped over by counting its
            // parentheses. A window given by name alone makes the item unknown.
            i = nextSig(toks_, i + 1);
            if (!At(i, "("))
                return {};
            for (int depth = 0; i < end_;) {
                depth += At(i, "(") ? 1 : At(i, ")") ? -1 : 0;
                i = nextSig(toks_, i + 1);
                if (depth == 0)
                    break;
            }
        }
        return b;
    }

    const std::vector<Token> &toks_;
    TextBounds &out_;
    size_t end_ = 0;
};

}  // namespace

// Describes the columns of a plain query: the bounds of its items, the names these depend on, and
// the FROM clause in which those names can be looked up. The result stays empty for any text it
// does not handle.
TextBounds textBounds(std::string_view text)
{
    TextBounds out;
    const auto toks = tokenize(text);
    const size_t verb = mainVerb(toks);
    // The SELECT must be the very first significant token, which leaves out queries with a WITH
    // clause or in parentheses.
    if (verb >= toks.size() || !isWord(toks[verb], "select") || verb != nextSig(toks, 0))
        return out;
    // The whole text is searched at every depth, so a UNION or a parameter inside a subquery
    // leaves the result empty too.
    for (size_t i = verb; i < toks.size(); ++i) {
        // The result is the first select list's alone, and the names are
        // described in its FROM clause: no set operations, no parameters
        // that would need types.
        if (isWord(toks[i], "union") || isWord(toks[i], "intersect") || isWord(toks[i], "except") ||
            toks[i].kind == TokKind::Param)
            return out;
    }
    const auto lists = selectLists(toks, 0, toks.size());
    if (lists.empty() || lists.front().select != verb)
        return out;
    BoundParser parser(toks, out);
    NumberParser numbers(toks, out);
    for (const SelectItem &item : lists.front().items) {
        // A star stands for an unknown number of columns, so the items after it could no longer be
        // matched to columns by position.
        if (item.star)
            break;
        // Both parsers read every item, so items and numbers always have the same length. They
        // share one operands array, and a column that both can read is therefore listed twice,
        // each bound holding the index of its own entry.
        out.items.push_back(parser.Item(item.first, item.last));
        out.numbers.push_back(numbers.Item(item.first, item.last));
    }
    // FROM ... up to the clause after it at the list's depth.
    static constexpr std::array<std::string_view, 9> kAfterFrom{"where",  "group", "having", "window", "order",
                                                               "limit",  "offset", "fetch", "for"};
    int depth = 0;
    size_t from = toks.size();
    for (size_t i = verb; i < toks.size(); ++i) {
        depth += isPunct(toks[i], "(") ? 1 : isPunct(toks[i], ")") ? -1 : 0;
        if (depth == 0 && from == toks.size() && clauseFrom(toks, i)) {
            from = i;
        } else if (depth == 0 && from < toks.size() &&
                   std::any_of(kAfterFrom.begin(), kAfterFrom.end(), [&](std::string_view w) { return isWord(toks[i], w); })) {
            // The tokens are views into text, so the difference of the pointers is the offset in
            // it. For "select a from t where a > 1" the result is "from t " with the blank before
            // WHERE.
            out.from = std::string(text.substr(toks[from].text.data() - text.data(),
                                               toks[i].text.data() - toks[from].text.data()));
            break;
        }
    }
    // No clause follows, so the FROM clause runs to the end of the text. A query without FROM
    // leaves out.from empty.
    if (from < toks.size() && out.from.empty())
        out.from = std::string(text.substr(toks[from].text.data() - text.data()));
    return out;
}

// Splits a text made of plain words and blanks only. It returns their number, 0 for a blank text,
// and -1 as soon as another character or more than max words turn up. words needs room for max
// entries, some of which may have been filled even when -1 comes back, and they are views into
// text.
int plainWords(std::string_view text, std::string_view *words, int max)
{
    // ASCII only, without the locale: the agent's own texts are read here
    // at every statement.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto wordChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    int n = 0;
    size_t i = 0;
    for (;;) {
        while (i < text.size() && blank(text[i]))
            ++i;
        if (i == text.size())
            return n;
        const size_t from = i;
        while (i < text.size() && wordChar(text[i]))
            ++i;
        // In turn: a character that begins no word, one word too many, and a word that runs
        // straight into another character, as in "abc;".
        if (i == from || n == max || (i < text.size() && !blank(text[i])))
            return -1;
        words[n++] = text.substr(from, i - from);
    }
}

// lowerKeyword must be in lower case, because only word is folded.
bool isKeyword(std::string_view word, std::string_view lowerKeyword)
{
    if (word.size() != lowerKeyword.size())
        return false;
    // Keywords are ASCII: folded without the locale (a locale's case rules
    // could otherwise make a non-ASCII byte match one).
    for (size_t i = 0; i < word.size(); ++i) {
        const char c = word[i], k = lowerKeyword[i];
        if (c != k && !(c >= 'A' && c <= 'Z' && c - 'A' + 'a' == k))
            return false;
    }
    return true;
}

namespace {

// The statement-name form on the significant words of a text (the first a
// name when `named`): NAME [FOR READONLY | FOR UPDATE | FOR READ ONLY].
bool statementNameForm(const std::string_view *sig, size_t n, bool named, std::string *name)
{
    if (n == 0 || !named)
        return false;
    const bool ok = n == 1 || (n == 3 && isKeyword(sig[1], "for") &&
                               (isKeyword(sig[2], "readonly") || isKeyword(sig[2], "update"))) ||
                    (n == 4 && isKeyword(sig[1], "for") && isKeyword(sig[2], "read") && isKeyword(sig[3], "only"));
    // A lone SELECT, VALUES or TABLE is the start of a query and not a name.
    if (!ok || isKeyword(sig[0], "select") || isKeyword(sig[0], "values") || isKeyword(sig[0], "table"))
        return false;
    // The name is handed on as written, with its case and any quotes. The caller may pass null to
    // ask only whether the text fits.
    if (name)
        *name = std::string(sig[0]);
    return true;
}

}  // namespace

bool isStatementName(std::string_view text, std::string *name)
{
    // The agent's own "NAME for readonly" is read without the tokenizer.
    std::string_view words[4];
    const int plain = plainWords(text, words, 4);
    // A text of plain words is settled here in either direction. The test for at least one word
    // comes first, because words[0] is not filled for an empty text.
    if (plain >= 0)
        return statementNameForm(words, static_cast<size_t>(plain),
                                 plain > 0 && !std::isdigit(static_cast<unsigned char>(words[0][0])), name);
    // A text that begins with a query's verb names no statement.
    size_t from = 0;
    while (from < text.size() && std::isspace(static_cast<unsigned char>(text[from])))
        ++from;
    size_t to = from;
    while (to < text.size() && std::isalpha(static_cast<unsigned char>(text[to])))
        ++to;
    const std::string_view first = text.substr(from, to - from);
    // The character after the first word must really end it, by the same rules the tokenizer uses,
    // so that a name such as select$1 is not taken for SELECT.
    if (to < text.size() && !std::isalnum(static_cast<unsigned char>(text[to])) && text[to] != '_' &&
        text[to] != '$' && static_cast<unsigned char>(text[to]) < 0x80 &&
        (isKeyword(first, "select") || isKeyword(first, "values") || isKeyword(first, "table")))
        return false;
    auto toks = tokenize(text);
    std::vector<std::string_view> sig;
    bool named = false;
    for (const auto &t : toks) {
        if (!significant(t))
            continue;
        if (sig.empty())
            named = t.kind == TokKind::Word || t.kind == TokKind::QuotedIdent;
        // Only words are keywords: the text of any other token differs.
        sig.push_back(t.kind == TokKind::Word || sig.empty() ? t.text : std::string_view("\""));
    }
    return statementNameForm(sig.data(), sig.size(), named, name);
}

namespace {

// A token's text as a setting's value: a quoted literal without its quotes,
// in lower case.
std::string settingValue(const Token &t)
{
    std::string_view v = t.text;
    if (t.kind == TokKind::String && v.size() >= 2 && v.front() == '\'' && v.back() == '\'')
        v = v.substr(1, v.size() - 2);
    std::string out(v);
    for (char &ch : out)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// The settings the session's text depends on, each with the values that
// keep it: the literals are written for conforming strings, and every text
// is UTF-8 both ways.
struct FixedSetting {
    std::string_view name;
    // Receives the value as settingValue() gives it, in lower case and without quotes.
    bool (*keeps)(const std::string &value);
};
constexpr FixedSetting kFixedSettings[] = {
    {"standard_conforming_strings",
     [](const std::string &v) { return v == "on" || v == "true" || v == "yes" || v == "1" || v == "default"; }},
    {"client_encoding",
     [](const std::string &v) { return v == "utf8" || v == "utf-8" || v == "unicode" || v == "default"; }},
};

// Expects the name in lower case and gives null for a setting that may be changed freely. The
// pointer refers to the static table, so it stays valid.
const FixedSetting *fixedSetting(std::string_view name)
{
    for (const FixedSetting &f : kFixedSettings)
        if (f.name == name)
            return &f;
    return nullptr;
}

}  // namespace

bool signsWholeInterval(std::string_view lit)
{
    // The quick tests settle most literals before the interval reader is called. Four characters
    // are the least that can matter: two quotes, the minus sign and one more.
    if (lit.size() < 4 || lit.front() != '\'' || lit.back() != '\'' || lit[1] != '-')
        return false;
    const std::string_view body = lit.substr(1, lit.size() - 2);
    return body.find('\'') == std::string_view::npos && normaliseIntervalText(body) != body;
}

// Returns the name of the first watched setting that the text sets to a value outside its accepted
// ones, or an empty string when there is none. The text may hold several statements separated by
// semicolons.
std::string changedFixedSetting(std::string_view text)
{
    // A plain search of the characters that spares most texts the tokenizer. A chance match, such
    // as a column called names, only means that the tokens are looked at.
    auto mentions = [&] {
        for (const std::string_view name : {std::string_view("standard_conforming_strings"),
                                            std::string_view("client_encoding"), std::string_view("names")}) {
            for (size_t i = 0; i + name.size() <= text.size(); ++i)
                if (isKeyword(text.substr(i, name.size()), name))
                    return true;
        }
        return false;
    };
    if (!mentions())
        return std::string();
    const auto toks = tokenize(text);
    std::vector<size_t> sig;
    for (size_t i = 0; i < toks.size(); ++i)
        if (significant(toks[i]))
            sig.push_back(i);
    auto at = [&](size_t k) -> const Token * { return k < sig.size() ? &toks[sig[k]] : nullptr; };
    for (size_t k = 0; k < sig.size(); ++k) {
        const Token &t = toks[sig[k]];
        // SET counts only as the first word of a statement, so the SET of an UPDATE, whose columns
        // could bear these names, is not examined.
        const bool starts = k == 0 || isPunct(toks[sig[k - 1]], ";");
        if (starts && isWord(t, "set")) {
            size_t n = k + 1;
            if (at(n) && (isWord(*at(n), "session") || isWord(*at(n), "local")))
                ++n;
            if (!at(n))
                continue;
            // SET NAMES is SET client_encoding.
            const std::string name = isWord(*at(n), "names") ? "client_encoding" : identifierName(*at(n));
            const FixedSetting *fixed = fixedSetting(name);
            if (!fixed)
                continue;
            ++n;
            // TO and = are optional here because SET NAMES has neither.
            if (at(n) && (isWord(*at(n), "to") || isPunct(*at(n), "=")))
                ++n;
            // Exactly one accepted value may follow, then a semicolon or the end. A missing value
            // or a longer list is reported as a change.
            if (!at(n) || !fixed->keeps(settingValue(*at(n))) || (at(n + 1) && !isPunct(*at(n + 1), ";")))
                return std::string(fixed->name);
        } else if (isWord(t, "set_config") && at(k + 1) && isPunct(*at(k + 1), "(")) {
            // set_config('standard_conforming_strings', value, is_local)
            const Token *name = at(k + 2);
            const FixedSetting *fixed =
                name && name->kind == TokKind::String ? fixedSetting(settingValue(*name)) : nullptr;
            if (!fixed)
                continue;
            // Counted from the function's name: the parenthesis at 1, the setting at 2, the comma
            // at 3, the value at 4. A value that is no literal cannot be judged from the text and
            // is reported as a change.
            const Token *value = at(k + 4);
            if (!at(k + 3) || !isPunct(*at(k + 3), ",") || !value || value->kind != TokKind::String ||
                !fixed->keeps(settingValue(*value)))
                return std::string(fixed->name);
        }
    }
    return std::string();
}

// Picks out the statements that are handled by their form and fills in the fields that go with it.
// A text that fits none of them gives back a Request whose form was never set. Names and bodies
// are copied out of the text, so the result does not depend on it.
Request recognise(std::string_view text)
{
    Request req;
    // The agent's own "execute NAME" is read without the tokenizer.
    std::string_view words[2];
    if (plainWords(text, words, 2) == 2 && isKeyword(words[0], "execute") &&
        !std::isdigit(static_cast<unsigned char>(words[1][0])) && !isKeyword(words[1], "procedure")) {
        req.form = Request::Form::Execute;
        req.name = std::string(words[1]);
        return req;
    }
    auto toks = tokenize(text);
    // Semicolons are left out here, so "commit;" has one word just like "commit".
    std::vector<size_t> sig;
    for (size_t i = 0; i < toks.size(); ++i)
        if (significant(toks[i]) && !(toks[i].kind == TokKind::Punct && toks[i].text == ";"))
            sig.push_back(i);
    auto w = [&](size_t k, std::string_view kw) { return k < sig.size() && isWord(toks[sig[k]], kw); };
    // Everything from the k-th word to the end of the original text, with comments and semicolons
    // as they were written.
    auto rest = [&](size_t k) {
        return k < sig.size() ? std::string(text.substr(toks[sig[k]].text.data() - text.data()))
                              : std::string();
    };
    if (sig.empty())
        return req;

    if (w(0, "prepare") && sig.size() >= 4) {
        // prepare NAME [into sqlda] from TEXT
        size_t k = 2;
        // With INTO the FROM stands two words later: in "prepare s1 into sqlda from select 1" it
        // is word 4 and the body begins at word 5. The smallest sizes make sure that there is a
        // body.
        if (w(2, "into") && sig.size() >= 6)
            k = 4;
        if (w(k, "from")) {
            req.form = Request::Form::Prepare;
            req.name = std::string(toks[sig[1]].text);
            req.body = rest(k + 1);
            return req;
        }
    }
    // The same form as the quick test above, now also with a quoted name, comments or a semicolon.
    if (w(0, "execute") && sig.size() == 2 &&
        (toks[sig[1]].kind == TokKind::Word || toks[sig[1]].kind == TokKind::QuotedIdent) &&
        !w(1, "procedure")) {
        req.form = Request::Form::Execute;
        req.name = std::string(toks[sig[1]].text);
        return req;
    }
    if (w(0, "set") && w(1, "lockmode")) {
        // The form is set before the items are read, so a lock mode statement is recognised even
        // when nothing in it can be applied and lockTimeoutMs is left alone.
        req.form = Request::Form::LockMode;
        // SET LOCKMODE SESSION WHERE item = value, ...: TIMEOUT = n seconds
        // (0 waits without limit), NOWAIT, or SYSTEM (without limit).  A
        // table's own lock mode (ON table) and the other items have no
        // counterpart in the server.
        if (!w(2, "session") || !w(3, "where"))
            return req;
        // Looks at every place where an item, an equals sign and a value could stand. If TIMEOUT
        // is given twice the last one counts.
        for (size_t k = 4; k + 2 < sig.size(); ++k) {
            if (!w(k, "timeout") || toks[sig[k + 1]].text != "=")
                continue;
            const Token &value = toks[sig[k + 2]];
            if (isWord(value, "nowait")) {
                req.lockTimeoutMs = 1;  // the shortest wait the server knows
            } else if (isWord(value, "system")) {
                req.lockTimeoutMs = 0;
            } else if (value.kind == TokKind::Number) {
                long long seconds = 0;
                const auto [end, ec] = std::from_chars(value.text.data(), value.text.data() + value.text.size(), seconds);
                // The whole token must be digits, so 1.5 and 1e3 change nothing.
                if (ec == std::errc() && end == value.text.data() + value.text.size() && seconds >= 0)
                    req.lockTimeoutMs = static_cast<int>(std::min<long long>(seconds, INT_MAX / 1000) * 1000);
            }
        }
        return req;
    }
    // Tested before the session options below, which would otherwise try to read WITH as one of
    // them.
    if (w(0, "set") && w(1, "session") && w(2, "with")) {
        req.form = Request::Form::XaBranch;
        req.body = rest(3);
        return req;
    }
    // SET SESSION AUTHORIZATION and SET SESSION CHARACTERISTICS are PostgreSQL's own statements
    // and are not taken here.
    if (w(0, "set") && w(1, "session") && !w(2, "authorization") && !w(2, "characteristics")) {
        // READ ONLY | READ WRITE | ISOLATION LEVEL ..., separated by commas
        size_t k = 2;
        bool ok = true;
        while (k < sig.size() && ok) {
            if (w(k, "read") && (w(k + 1, "only") || w(k + 1, "write"))) {
                req.access = w(k + 1, "only") ? "READ ONLY" : "READ WRITE";
                k += 2;
            } else if (w(k, "isolation") && w(k + 1, "level")) {
                if (w(k + 2, "read") && (w(k + 3, "uncommitted") || w(k + 3, "committed"))) {
                    req.isolation = w(k + 3, "committed") ? "READ COMMITTED" : "READ UNCOMMITTED";
                    k += 4;
                } else if (w(k + 2, "repeatable") && w(k + 3, "read")) {
                    req.isolation = "REPEATABLE READ";
                    k += 4;
                } else if (w(k + 2, "serializable")) {
                    req.isolation = "SERIALIZABLE";
                    k += 3;
                } else {
                    ok = false;
                }
            } else {
                ok = false;
            }
            // After each item comes either the end or a comma.
            if (ok && k < sig.size()) {
                if (toks[sig[k]].text == ",")
                    ++k;
                else
                    ok = false;
            }
        }
        if (ok) {
            req.form = Request::Form::Session;
            return req;
        }
        // Items read before the failure are taken back, so that "set session read only, x = 1"
        // leaves no access mode in a Request that was not recognised.
        req.access.clear();
        req.isolation.clear();
    }
    if (w(0, "savepoint") || (w(0, "release") && sig.size() >= 2)) {
        req.form = w(0, "savepoint") ? Request::Form::Savepoint : Request::Form::Release;
        // The text is passed on whole, since the savepoint's name is needed as it was written.
        req.body = std::string(text);
        return req;
    }
    if (w(0, "rollback") && (w(1, "to") || ((w(1, "work") || w(1, "transaction")) && w(2, "to")))) {
        req.form = Request::Form::RollbackTo;
        req.body = std::string(text);
        return req;
    }
    // Only the bare statement, with or without WORK or TRANSACTION, is taken. COMMIT PREPARED or
    // COMMIT AND CHAIN does not fit and keeps its own meaning.
    if ((w(0, "commit") || w(0, "rollback")) &&
        (sig.size() == 1 || (sig.size() == 2 && (w(1, "work") || w(1, "transaction"))))) {
        req.form = w(0, "commit") ? Request::Form::Commit : Request::Form::Rollback;
        return req;
    }
    return req;
}

namespace {

// The text between two `quote` characters, each quote inside doubled.
std::string quoted(std::string_view text, char quote)
{
    std::string out(1, quote);
    for (char c : text) {
        if (c == quote)
            out += quote;
        out += c;
    }
    out += quote;
    return out;
}

}  // namespace

std::string quoteIdent(std::string_view name) { return quoted(name, '"'); }

// Backslashes are left as they are, which is right while standard_conforming_strings is on, one of
// the settings changedFixedSetting() watches.
std::string quoteLiteral(std::string_view text) { return quoted(text, '\''); }

// Replaces the literal that follows the word PASSWORD, whichever way it is quoted, and gives back
// the rest of the text unchanged: "alter user u password 'abc'" becomes "alter user u password
// '***'".
std::string maskSecrets(std::string_view text)
{
    auto toks = tokenize(text);
    std::string out;
    bool afterPassword = false;
    for (const auto &t : toks) {
        if (afterPassword && t.kind == TokKind::String) {
            out += "'***'";
            afterPassword = false;
            continue;
        }
        if (significant(t))
            afterPassword = isWord(t, "password");
        out.append(t.text);
    }
    return out;
}

}  // namespace iiapi::sql
