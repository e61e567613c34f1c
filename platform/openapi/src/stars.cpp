#include "stars.h"

#include "objects.h"
#include "request_log.h"
#include "statement.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <set>

namespace iiapi {

namespace stars {

namespace {

using sql::isIdentifier;
using sql::isPunct;
using sql::nextSig;
using sql::significant;
using sql::Token;
using sql::TokKind;

bool startsQuery(const Token &t)
{
    return isWord(t, "select") || isWord(t, "with") || isWord(t, "values") || isWord(t, "table") ||
           isPunct(t, "(");
}

// Offset of token i in text (the end of the text for toks.size()).
size_t offsetOf(std::string_view text, const std::vector<Token> &toks, size_t i)
{
    return i < toks.size() ? static_cast<size_t>(toks[i].text.data() - text.data()) : text.size();
}

// Index of the significant token before i, or toks.size() when there is none.
size_t prevSig(const std::vector<Token> &toks, size_t i)
{
    while (i-- > 0)
        if (significant(toks[i]))
            return i;
    return toks.size();
}

// The first token at parenthesis depth 0 in [from, toks.size()) that pred
// accepts, or toks.size().
template <typename Pred>
size_t findAtTop(const std::vector<Token> &toks, size_t from, Pred pred)
{
    int depth = 0;
    for (size_t i = nextSig(toks, from); i < toks.size(); i = nextSig(toks, i + 1)) {
        if (depth == 0 && pred(i))
            return i;
        if (isPunct(toks[i], "("))
            ++depth;
        else if (isPunct(toks[i], ")"))
            --depth;
    }
    return toks.size();
}

// The query of INSERT INTO name [AS alias] [(columns)] [OVERRIDING ... VALUE] query.
size_t insertQuery(const std::vector<Token> &toks, size_t i)
{
    i = nextSig(toks, i + 1);
    if (i >= toks.size() || !isWord(toks[i], "into"))
        return toks.size();
    i = nextSig(toks, i + 1);
    while (i < toks.size() && isIdentifier(toks[i])) {
        size_t dot = nextSig(toks, i + 1);
        if (dot >= toks.size() || !isPunct(toks[dot], "."))
            break;
        i = nextSig(toks, dot + 1);
    }
    i = nextSig(toks, i + 1);
    if (i < toks.size() && isWord(toks[i], "as"))
        i = nextSig(toks, nextSig(toks, i + 1) + 1);
    if (i < toks.size() && isPunct(toks[i], "(")) {
        size_t inner = nextSig(toks, i + 1);
        if (inner < toks.size() && !startsQuery(toks[inner]) && !isPunct(toks[inner], ")"))
            i = nextSig(toks, findAtTop(toks, inner, [&](size_t k) { return isPunct(toks[k], ")"); }) + 1);
    }
    if (i < toks.size() && isWord(toks[i], "overriding"))
        for (int k = 0; k < 3; ++k)
            i = nextSig(toks, i + 1);
    return i < toks.size() && startsQuery(toks[i]) ? i : toks.size();
}

// The query of CREATE [...] VIEW|TABLE name [(columns)] AS query.
size_t createQuery(const std::vector<Token> &toks, size_t i)
{
    size_t kind = findAtTop(toks, i, [&](size_t k) {
        return isWord(toks[k], "view") || isWord(toks[k], "table") || isPunct(toks[k], "(");
    });
    if (kind >= toks.size() || isPunct(toks[kind], "("))
        return toks.size();
    size_t as = findAtTop(toks, kind, [&](size_t k) {
        size_t next = nextSig(toks, k + 1);
        return isWord(toks[k], "as") && next < toks.size() && startsQuery(toks[next]);
    });
    return as < toks.size() ? nextSig(toks, as + 1) : toks.size();
}

bool namesTid(const std::vector<Token> &toks, const sql::SelectItem &item)
{
    for (size_t i = item.first; i <= item.last; ++i)
        if (isIdentifier(toks[i]) && sql::identifierName(toks[i]) == "tid")
            return true;
    return false;
}

std::vector<size_t> sigOf(const std::vector<Token> &toks, const sql::SelectItem &item)
{
    std::vector<size_t> sig;
    for (size_t i = item.first; i <= item.last; ++i)
        if (significant(toks[i]))
            sig.push_back(i);
    return sig;
}

// The qualifier of a column written q.c (or s.q.c); empty for anything else.
std::string qualifierOf(const std::vector<Token> &toks, const sql::SelectItem &item)
{
    std::vector<size_t> sig = sigOf(toks, item);
    if ((sig.size() != 3 && sig.size() != 5) || !isIdentifier(toks[sig.back()]))
        return std::string();
    for (size_t k = 0; k + 1 < sig.size(); k += 2)
        if (!isIdentifier(toks[sig[k]]) || !isPunct(toks[sig[k + 1]], "."))
            return std::string();
    return sql::identifierName(toks[sig[sig.size() - 3]]);
}

// A column tid, written tid or q.tid.
bool isTid(const std::vector<Token> &toks, const sql::SelectItem &item)
{
    std::vector<size_t> sig = sigOf(toks, item);
    const Token &last = toks[sig.back()];
    if (!isIdentifier(last) || sql::identifierName(last) != "tid")
        return false;
    return sig.size() == 1 || !qualifierOf(toks, item).empty();
}

bool isTidName(const Token &t) { return isIdentifier(t) && sql::identifierName(t) == "tid"; }

// What a JOIN keyword joins with.
enum class JoinKind { Natural, Cross, On, Using, Other };

struct Join {
    JoinKind kind = JoinKind::Other;
    size_t natural = 0;     // the NATURAL keyword of a natural join
    size_t operandEnd = 0;  // the last token of the right operand
    size_t clause = 0;      // the ON or USING keyword
};

// A word that ends the right operand of a join (a table, an alias, a
// subquery in parentheses, a function: never one of these at its own depth).
bool endsOperand(const Token &t)
{
    static constexpr std::array<std::string_view, 22> kEnds{
        "join",  "natural", "cross",  "left",   "right",  "full",      "inner",  "on",
        "using", "where",   "group",  "having", "window", "order",     "limit",  "offset",
        "fetch", "for",     "union",  "except", "returning", "intersect"};
    return isPunct(t, ",") || isPunct(t, ";") ||
           std::any_of(kEnds.begin(), kEnds.end(), [&](std::string_view w) { return isWord(t, w); });
}

// The joins of a text in the order of their JOIN keywords: joins associate
// to the left, so the right operand of each is a single table reference.
std::vector<Join> joinsOf(const std::vector<Token> &toks)
{
    std::vector<Join> out;
    for (size_t i = nextSig(toks, 0); i < toks.size(); i = nextSig(toks, i + 1)) {
        if (!isWord(toks[i], "join"))
            continue;
        Join j;
        size_t k = prevSig(toks, i);
        while (k < toks.size() && (isWord(toks[k], "outer") || isWord(toks[k], "inner") || isWord(toks[k], "left") ||
                                   isWord(toks[k], "right") || isWord(toks[k], "full")))
            k = prevSig(toks, k);
        if (k < toks.size() && isWord(toks[k], "natural")) {
            j.kind = JoinKind::Natural;
            j.natural = k;
        } else if (k < toks.size() && isWord(toks[k], "cross")) {
            j.kind = JoinKind::Cross;
        }
        int depth = 0;
        j.operandEnd = i;
        size_t m = nextSig(toks, i + 1);
        for (; m < toks.size(); m = nextSig(toks, m + 1)) {
            if (depth == 0 && j.operandEnd != i && endsOperand(toks[m]))
                break;
            if (isPunct(toks[m], "("))
                ++depth;
            else if (isPunct(toks[m], ")") && --depth < 0)
                break;
            j.operandEnd = m;
        }
        if (j.kind == JoinKind::Other && m < toks.size() && (isWord(toks[m], "on") || isWord(toks[m], "using"))) {
            j.kind = isWord(toks[m], "on") ? JoinKind::On : JoinKind::Using;
            j.clause = m;
        }
        out.push_back(j);
    }
    return out;
}

// The columns of the USING list of a join: their tokens.
std::vector<size_t> usingColumns(const std::vector<Token> &toks, const Join &j)
{
    std::vector<size_t> columns;
    if (j.kind != JoinKind::Using)
        return columns;
    size_t k = nextSig(toks, j.clause + 1);
    if (k >= toks.size() || !isPunct(toks[k], "("))
        return columns;
    for (k = nextSig(toks, k + 1); k < toks.size() && isIdentifier(toks[k]);) {
        columns.push_back(k);
        k = nextSig(toks, k + 1);
        if (k < toks.size() && isPunct(toks[k], ","))
            k = nextSig(toks, k + 1);
    }
    return columns;
}

// A parenthesised join with an alias that renames its columns, (a NATURAL
// JOIN b) AS j (x, y): the server's rendering then names the columns of the
// operands, tid among them, by the new names.
bool renamesJoinColumns(const std::vector<Token> &toks)
{
    struct Paren {
        bool query = false;  // a subquery, whose joins are its own
        bool join = false;   // a JOIN at its own depth
    };
    std::vector<Paren> open;
    for (size_t i = nextSig(toks, 0); i < toks.size(); i = nextSig(toks, i + 1)) {
        if (isPunct(toks[i], "(")) {
            const size_t next = nextSig(toks, i + 1);
            open.push_back(Paren{next < toks.size() && startsQuery(toks[next]) && !isPunct(toks[next], "("), false});
        } else if (isWord(toks[i], "join") && !open.empty()) {
            open.back().join = true;
        } else if (isPunct(toks[i], ")") && !open.empty()) {
            const Paren p = open.back();
            open.pop_back();
            size_t k = nextSig(toks, i + 1);
            if (k < toks.size() && isWord(toks[k], "as"))
                k = nextSig(toks, k + 1);
            if (p.join && !p.query && k < toks.size() && isIdentifier(toks[k]) && nextSig(toks, k + 1) < toks.size() &&
                isPunct(toks[nextSig(toks, k + 1)], "("))
                return true;
        }
    }
    return false;
}

// Whether the keyword is among tokens [begin, end).
bool hasWord(const std::vector<Token> &toks, size_t begin, size_t end, std::string_view keyword)
{
    return std::any_of(toks.begin() + static_cast<ptrdiff_t>(std::min(begin, toks.size())),
                       toks.begin() + static_cast<ptrdiff_t>(std::min(end, toks.size())),
                       [&](const Token &t) { return isWord(t, keyword); });
}

// A select list right inside EXISTS ( ... ), whose columns do not matter.
bool existsList(const std::vector<Token> &toks, const sql::SelectList &l)
{
    const size_t open = prevSig(toks, l.select);
    if (open >= toks.size() || !isPunct(toks[open], "("))
        return false;
    const size_t exists = prevSig(toks, open);
    return exists < toks.size() && isWord(toks[exists], "exists");
}

// Walks back from token i over the tokens at its own depth to the first that
// stop accepts, or to the parenthesis that encloses i (toks.size() at the top).
template <typename Stop>
size_t backAtDepth(const std::vector<Token> &toks, size_t i, Stop stop)
{
    int depth = 0;
    for (size_t k = prevSig(toks, i); k < toks.size(); k = prevSig(toks, k)) {
        if (isPunct(toks[k], ")"))
            ++depth;
        else if (isPunct(toks[k], "(") && depth-- == 0)
            return k;
        else if (depth == 0 && stop(k))
            return k;
    }
    return toks.size();
}

// A q.* in an expression (not an item of a select list): a whole row, which
// comparisons, IS NULL and DISTINCT take with tid.  bare: it is an element
// of a row constructor, ROW(q.*, ...) or (q.*, ...), which takes its columns.
struct RowRef {
    size_t first = 0, last = 0;
    bool bare = false;
};

// The row references of tokens [begin, end), but for the arguments of
// functions other than count, which take the table's own row type, and the
// items of RETURNING, which are columns of the result.
std::vector<RowRef> rowRefs(const std::vector<Token> &toks, size_t begin, size_t end)
{
    std::set<size_t> listed;  // the * of select lists
    for (const auto &l : sql::selectLists(toks, begin, end))
        for (const auto &item : l.items)
            if (item.star)
                listed.insert(item.last);
    std::vector<RowRef> out;
    for (size_t i = begin; i < end && i < toks.size(); ++i) {
        if (!isPunct(toks[i], "*") || listed.count(i))
            continue;
        size_t first = i;
        for (size_t dot = prevSig(toks, first); dot < toks.size() && isPunct(toks[dot], ".");) {
            const size_t name = prevSig(toks, dot);
            if (name >= toks.size() || !isIdentifier(toks[name]))
                break;
            first = name;
            dot = prevSig(toks, name);
        }
        if (first == i)
            continue;  // a multiplication, count(*)
        // The clause it is in: the first keyword before it that starts an expression.
        const size_t clause = backAtDepth(toks, first, [&](size_t k) { return sql::isExpressionKeyword(toks[k]); });
        if (clause < toks.size() && isWord(toks[clause], "returning"))
            continue;
        const size_t open = backAtDepth(toks, first, [](size_t) { return false; });
        const size_t before = open < toks.size() ? prevSig(toks, open) : toks.size();
        const bool row = before < toks.size() && isWord(toks[before], "row");
        if (before < toks.size() && isIdentifier(toks[before]) && !sql::isExpressionKeyword(toks[before]) && !row &&
            !isWord(toks[before], "count"))
            continue;
        bool list = false;  // (q.*, ...): a row constructor
        if (open < toks.size() && !(before < toks.size() && isWord(toks[before], "in"))) {
            int depth = 0;
            for (size_t k = nextSig(toks, open + 1); k < toks.size() && depth >= 0 && !list; k = nextSig(toks, k + 1)) {
                depth += isPunct(toks[k], "(") ? 1 : isPunct(toks[k], ")") ? -1 : 0;
                list = depth == 0 && isPunct(toks[k], ",");
            }
        }
        out.push_back(RowRef{first, i, row || list});
    }
    return out;
}

// The query with each row reference q.* written as EXISTS (SELECT q.*) (a
// subquery that may select several columns, and whose select list the server
// renders as the columns of q), and the offsets of those SELECTs in it.
std::pair<std::string, std::vector<size_t>> probeOf(std::string_view query)
{
    const std::vector<Token> toks = sql::tokenize(query);
    std::string out;
    std::vector<size_t> selects;
    size_t pos = 0;
    for (const RowRef &r : rowRefs(toks, 0, toks.size())) {
        const size_t from = offsetOf(query, toks, r.first), to = offsetOf(query, toks, r.last) + 1;
        out.append(query.substr(pos, from - pos));
        out += "EXISTS (";
        selects.push_back(out.size());
        out += "SELECT ";
        out.append(query.substr(from, to - from));
        out += ')';
        pos = to;
    }
    out.append(query.substr(pos));
    return {std::move(out), std::move(selects)};
}

// Whether a column written q.c has a qualifier that the query does not have
// (the server renamed a table that appears twice).
struct Qualifiers {
    explicit Qualifiers(const std::vector<Token> &query)
    {
        for (const auto &t : query)
            if (isIdentifier(t))
                names.insert(sql::identifierName(t));
    }
    bool known(const std::vector<Token> &toks, const sql::SelectItem &item) const
    {
        const std::string q = qualifierOf(toks, item);
        return q.empty() || names.count(q) > 0;
    }
    std::set<std::string> names;
};

// A text with its tokens and select lists.
struct Parsed {
    explicit Parsed(std::string_view t)
        : text(t), toks(sql::tokenize(t)), lists(sql::selectLists(toks, 0, toks.size()))
    {
    }
    size_t offset(size_t token) const { return offsetOf(text, toks, token); }
    std::string_view text;
    std::vector<Token> toks;
    std::vector<sql::SelectList> lists;
};

// The columns of the select-list items [from, to) of a rendering, less tid;
// none when no tid is among them or one has a qualifier that the query lacks.
std::optional<std::string> columnsLessTid(const Parsed &d, const std::vector<sql::SelectItem> &items, size_t from,
                                          size_t to, const Qualifiers &qualifiers)
{
    bool dropsTid = false;
    std::string columns;
    for (size_t r = from; r < to; ++r) {
        if (!qualifiers.known(d.toks, items[r]))
            return std::nullopt;
        if (isTid(d.toks, items[r])) {
            dropsTid = true;
            continue;
        }
        if (!columns.empty())
            columns += ", ";
        const size_t first = d.offset(items[r].first);
        columns.append(d.text.substr(first, d.offset(items[r].last) + d.toks[items[r].last].text.size() - first));
    }
    if (!dropsTid || columns.empty())
        return std::nullopt;
    return columns;
}

}  // namespace

namespace {

bool containsNoCase(std::string_view text, std::string_view lowerWord)
{
    for (size_t at = 0; at + lowerWord.size() <= text.size(); ++at) {
        size_t k = 0;
        while (k < lowerWord.size() && (text[at + k] | 0x20) == lowerWord[k])
            ++k;
        if (k == lowerWord.size())
            return true;
    }
    return false;
}

}  // namespace

std::optional<Query> find(std::string_view text)
{
    // What is found needs a '*' (stars, whole rows), TABLE or NATURAL: a
    // text without any of them is passed over without the tokenizer.
    if (text.find('*') == std::string_view::npos && !containsNoCase(text, "table") &&
        !containsNoCase(text, "natural"))
        return std::nullopt;
    const std::vector<Token> toks = sql::tokenize(text);
    const size_t first = nextSig(toks, 0);
    if (first >= toks.size())
        return std::nullopt;
    // The server reads the text as it is given: a second statement in it
    // would run there.  (A statement is one statement anyway.)
    if (std::any_of(toks.begin(), toks.end(), [](const Token &t) { return isPunct(t, ";"); }))
        return std::nullopt;
    size_t begin = toks.size(), end = toks.size();
    const size_t verb = sql::mainVerb(toks, first);
    if (verb < toks.size() &&
        (isWord(toks[verb], "select") || isWord(toks[verb], "values") || isWord(toks[verb], "table") ||
         isWord(toks[verb], "update") || isWord(toks[verb], "delete"))) {
        begin = first;
    } else if (isWord(toks[first], "insert")) {
        begin = insertQuery(toks, first);
        if (begin < toks.size())
            end = findAtTop(toks, begin, [&](size_t k) {
                return isWord(toks[k], "returning") ||
                       (isWord(toks[k], "on") && nextSig(toks, k + 1) < toks.size() &&
                        isWord(toks[nextSig(toks, k + 1)], "conflict"));
            });
    } else if (isWord(toks[first], "create")) {
        begin = createQuery(toks, first);
        if (begin < toks.size()) {
            // WITH CHECK OPTION, WITH [NO] DATA and Ingres's WITH clauses
            // follow the query.
            size_t own = sql::mainVerb(toks, begin);
            end = own < toks.size() ? findAtTop(toks, own, [&](size_t k) { return isWord(toks[k], "with"); })
                                    : toks.size();
        }
    }
    if (begin >= toks.size())
        return std::nullopt;
    Query q;
    q.begin = offsetOf(text, toks, begin);
    q.end = offsetOf(text, toks, end);
    q.naturalJoins = hasWord(toks, begin, end, "natural");
    q.tables = hasWord(toks, begin, end, "table");
    q.rows = !rowRefs(toks, begin, end).empty();
    const std::vector<sql::SelectList> lists = sql::selectLists(toks, begin, end);
    int top = INT32_MAX;
    for (const auto &l : lists) {
        top = std::min(top, l.depth);
        q.stars = q.stars || (!existsList(toks, l) && std::any_of(l.items.begin(), l.items.end(),
                                                                  [](const auto &i) { return i.star; }));
    }
    q.stars = q.stars || q.tables;
    for (const auto &l : lists)
        if (l.depth > top && std::any_of(l.items.begin(), l.items.end(),
                                         [&](const auto &i) { return !i.star && namesTid(toks, i); }))
            q.stars = q.tables = false;
    if (!q.stars && !q.naturalJoins && !q.rows)
        return std::nullopt;
    return q;
}

bool hasNaturalJoin(std::string_view text)
{
    const std::vector<Token> toks = sql::tokenize(text);
    return hasWord(toks, 0, toks.size(), "natural");
}

std::vector<Range> branches(std::string_view query)
{
    const std::vector<Token> toks = sql::tokenize(query);
    std::vector<Range> out;
    size_t begin = nextSig(toks, 0);
    for (;;) {
        const size_t op = findAtTop(toks, begin, [&](size_t k) {
            return isWord(toks[k], "union") || isWord(toks[k], "intersect") || isWord(toks[k], "except");
        });
        out.push_back(Range{offsetOf(query, toks, begin), offsetOf(query, toks, op)});
        if (op >= toks.size())
            return out;
        begin = nextSig(toks, op + 1);
        if (begin < toks.size() && (isWord(toks[begin], "all") || isWord(toks[begin], "distinct")))
            begin = nextSig(toks, begin + 1);
    }
}

std::vector<Edit> starEdits(std::string_view query, std::string_view deparsed)
{
    const Parsed q(query), d(deparsed);
    if (q.lists.size() != d.lists.size())
        return {};
    const Qualifiers qualifiers(q.toks);
    std::vector<Edit> edits;
    for (size_t l = 0; l < q.lists.size(); ++l) {
        const auto &a = q.lists[l].items, &b = d.lists[l].items;
        const size_t stars = static_cast<size_t>(std::count_if(a.begin(), a.end(), [](const auto &i) { return i.star; }));
        if (b.size() < a.size() || (stars == 0 && b.size() != a.size()))
            return {};
        size_t di = 0;
        for (size_t k = 0; k < a.size(); ++k) {
            if (!a[k].star) {
                ++di;
                continue;
            }
            const size_t after = a.size() - k - 1;  // items after this one: at least one column each
            size_t runEnd = b.size() - after;
            if (stars > 1) {
                // Several *: each is the run of columns of its own qualifier.
                if (a[k].qualifier.empty())
                    return {};
                size_t limit = runEnd;
                runEnd = di;
                while (runEnd < limit && qualifierOf(d.toks, b[runEnd]) == a[k].qualifier)
                    ++runEnd;
            }
            if (runEnd <= di)
                return {};
            // A * without tid stays as it is.
            if (std::optional<std::string> columns = columnsLessTid(d, b, di, runEnd, qualifiers))
                edits.push_back(Edit{q.offset(a[k].first), q.offset(a[k].last) + q.toks[a[k].last].text.size(),
                                     std::move(*columns)});
            di = runEnd;
        }
        if (di != b.size())
            return {};
    }
    return edits;
}

std::string rowProbe(std::string_view query) { return probeOf(query).first; }

std::vector<Edit> rowEdits(std::string_view query, std::string_view deparsedProbe)
{
    const std::vector<Token> toks = sql::tokenize(query);
    const std::vector<RowRef> refs = rowRefs(toks, 0, toks.size());
    const auto [text, selects] = probeOf(query);
    const Parsed probe(text), d(deparsedProbe);
    if (probe.lists.size() != d.lists.size())
        return {};
    const Qualifiers qualifiers(toks);
    std::vector<Edit> edits;
    for (size_t l = 0, r = 0; l < probe.lists.size() && r < refs.size(); ++l) {
        if (probe.offset(probe.lists[l].select) != selects[r])
            continue;
        const RowRef &ref = refs[r++];
        const std::vector<sql::SelectItem> &items = d.lists[l].items;
        if (std::optional<std::string> columns = columnsLessTid(d, items, 0, items.size(), qualifiers))
            edits.push_back(Edit{offsetOf(query, toks, ref.first), offsetOf(query, toks, ref.last) + 1,
                                 ref.bare ? std::move(*columns) : "ROW(" + *columns + ")"});
    }
    return edits;
}

std::string tablesAsSelects(std::string_view query)
{
    const std::vector<Token> toks = sql::tokenize(query);
    std::vector<Edit> edits;
    for (size_t i = 0; i < toks.size(); ++i) {
        if (isWord(toks[i], "table")) {
            const size_t at = offsetOf(query, toks, i);
            edits.push_back(Edit{at, at + toks[i].text.size(), "SELECT * FROM"});
        }
    }
    return applyEdits(query, std::move(edits));
}

std::optional<std::vector<Edit>> naturalJoinEdits(std::string_view query, std::string_view deparsed)
{
    const std::vector<Token> q = sql::tokenize(query), d = sql::tokenize(deparsed);
    const std::vector<Join> qj = joinsOf(q), dj = joinsOf(d);
    const auto joinsOnTid = [&](const Join &j) {
        const std::vector<size_t> columns = usingColumns(d, j);
        return std::any_of(columns.begin(), columns.end(), [&](size_t c) { return isTidName(d[c]); });
    };
    if (renamesJoinColumns(q)) {
        // tid may be among the columns in common under another name.
        if (std::any_of(dj.begin(), dj.end(), [](const Join &j) { return j.kind == JoinKind::Using; }))
            return std::nullopt;
        return std::vector<Edit>{};
    }
    // The server writes each natural join as JOIN ... USING (the columns in
    // common), or as a cross join (ON TRUE for an outer one) without any;
    // every other join as it is.
    bool aligned = qj.size() == dj.size();
    for (size_t k = 0; aligned && k < qj.size(); ++k)
        aligned = qj[k].kind == dj[k].kind ||
                  (qj[k].kind == JoinKind::Natural &&
                   (dj[k].kind == JoinKind::Using || dj[k].kind == JoinKind::On || dj[k].kind == JoinKind::Cross));
    if (!aligned) {
        if (std::any_of(dj.begin(), dj.end(), joinsOnTid))
            return std::nullopt;
        return std::vector<Edit>{};
    }
    std::vector<Edit> edits;
    for (size_t k = 0; k < qj.size(); ++k) {
        if (qj[k].kind != JoinKind::Natural || !joinsOnTid(dj[k]))
            continue;
        std::string columns;
        for (size_t c : usingColumns(d, dj[k])) {
            if (isTidName(d[c]))
                continue;
            if (!columns.empty())
                columns += ", ";
            columns += d[c].text;
        }
        // NATURAL goes, with the blank after it; the condition follows the
        // right operand.
        const size_t natural = qj[k].natural;
        const size_t next = natural + 1 < q.size() && q[natural + 1].kind == TokKind::Space ? natural + 2 : natural + 1;
        edits.push_back(Edit{offsetOf(query, q, natural), offsetOf(query, q, next), std::string()});
        const size_t at = offsetOf(query, q, qj[k].operandEnd) + q[qj[k].operandEnd].text.size();
        edits.push_back(Edit{at, at, columns.empty() ? std::string(" ON TRUE") : " USING (" + columns + ")"});
    }
    return edits;
}

std::string applyEdits(std::string_view text, std::vector<Edit> edits)
{
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.begin < b.begin; });
    std::string out;
    size_t pos = 0;
    for (const Edit &e : edits) {
        out.append(text.substr(pos, e.begin - pos));
        out += e.text;
        pos = e.end;
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace stars

namespace {

// The server's rendering of a statement (ii_compat.deparse), or why there is none.
struct Rendering {
    std::optional<std::string> body;
    std::string state, message;  // the server's SQLSTATE and message when there is no body
    // Whether the statement reads a row identifier; when it reads none, a
    // column named tid is a table's own and stays where * stands for it.
    bool rowIds = true;
};

constexpr const char *kReadOnly = "25006";

Cmd plainCommand(std::string sql)
{
    Cmd cmd;
    cmd.sql = std::move(sql);
    return cmd;
}

Cmd renderCommand(const std::string &query)
{
    Cmd cmd = plainCommand("SELECT * FROM ii_compat.deparse($1)");
    cmd.params.push_back(PgParam{false, false, query});
    cmd.binaryResult = false;
    return cmd;
}

Rendering renderingOf(Conn &c, const PGresult *r)
{
    if (!r || PQresultStatus(r) != PGRES_TUPLES_OK) {
        const ErrorRecord e = c.failure(r);
        return Rendering{std::nullopt, e.sqlstate, e.message};
    }
    if (PQntuples(r) != 1)
        return Rendering{std::nullopt, "", "the server rendered no statement"};
    if (!PQgetisnull(r, 0, 0)) {
        // A schema older than the row_ids column: every tid is taken for one.
        const bool rowIds = PQnfields(r) < 4 || PQgetisnull(r, 0, 3) || PQgetvalue(r, 0, 3)[0] == 't';
        return Rendering{std::string(PQgetvalue(r, 0, 0)), "", "", rowIds};
    }
    return Rendering{std::nullopt, PQgetvalue(r, 0, 1), PQgetvalue(r, 0, 2)};
}

// Renders the queries on the connection's second session, in a transaction
// of its own that is rolled back whatever the text did.
std::vector<Rendering> renderAside(Conn &c, const std::vector<std::string> &queries)
{
    try {
        Conn &side = sideSession(c);
        side.timeoutMs = c.timeoutMs;
        side.timeoutsUsed = c.timeoutsUsed;
        std::vector<Cmd> cmds{plainCommand("BEGIN READ WRITE")};
        if (side.timeoutsUsed)
            cmds.push_back(side.timeLimit());
        const size_t lead = cmds.size();
        for (const std::string &q : queries)
            cmds.push_back(renderCommand(q));
        cmds.push_back(plainCommand("ROLLBACK"));
        std::vector<PGresultPtr> res = side.exchange(cmds, nullptr);
        if (!res.back() || PQresultStatus(res.back().get()) != PGRES_COMMAND_OK) {
            std::vector<Cmd> end{plainCommand("ROLLBACK")};
            side.exchange(end, nullptr);
        }
        std::vector<Rendering> out;
        for (size_t i = 0; i < queries.size(); ++i)
            out.push_back(renderingOf(side, res[lead + i].get()));
        return out;
    } catch (const RequestError &e) {
        const ErrorRecord &why = e.records().front();
        return std::vector<Rendering>(queries.size(), Rendering{std::nullopt, why.sqlstate, why.message});
    }
}

// The server's rendering of each query, in one round trip.  A read-only
// transaction cannot make the function that renders them: the connection's
// second session does.
std::vector<Rendering> render(Conn &c, const std::vector<std::string> &queries)
{
    if (!c.serverTxn || c.access != "READ ONLY") {
        std::vector<Cmd> cmds;
        for (const std::string &q : queries)
            cmds.push_back(renderCommand(q));
        const std::vector<PGresultPtr> res = c.lookup(std::move(cmds));
        std::vector<Rendering> out;
        for (const auto &r : res)
            out.push_back(renderingOf(c, r.get()));
        if (std::none_of(out.begin(), out.end(), [](const Rendering &r) { return r.state == kReadOnly; }))
            return out;
    }
    if (RequestLog::instance().on())
        RequestLog::instance().write(c.id, "read-only transaction: the second session renders the statement");
    return renderAside(c, queries);
}

// A statement with a natural join that the server could not render fails
// with the server's reason: the join might be one on tid.
[[noreturn]] void refuse(const Rendering &r)
{
    if (r.state.empty())
        fail("0A000", LibError::Unsupported,
             "the NATURAL JOIN of this statement cannot be checked for the row identifier tid: " + r.message);
    throw RequestError({ErrorRecord{1, mapSqlState(r.state), nativeCode(r.state), r.message}});
}

}  // namespace

bool hideRowIds(Conn &c, sql::Rewritten &rw)
{
    const std::optional<stars::Query> where = stars::find(rw.text);
    if (!where)
        return false;
    std::string query = rw.text.substr(where->begin, where->end - where->begin);
    if (where->tables)
        query = stars::tablesAsSelects(query);
    std::vector<stars::Edit> edits;
    // The changes of text (the query, or one of its branches at offset in it)
    // that the server's rendering of it shows.
    const auto collect = [&](std::string_view text, const std::string &deparsed, size_t offset) {
        std::vector<stars::Edit> found;
        if (where->stars)
            found = stars::starEdits(text, deparsed);
        if (where->naturalJoins) {
            std::optional<std::vector<stars::Edit>> joins = stars::naturalJoinEdits(text, deparsed);
            if (!joins)
                fail("0A000", LibError::Unsupported,
                     "a NATURAL JOIN of this statement cannot be rewritten to leave out the row identifier tid, "
                     "which every table has; name the columns to join on with JOIN ... USING (...)");
            std::move(joins->begin(), joins->end(), std::back_inserter(found));
        }
        for (stars::Edit &e : found) {
            e.begin += offset;
            e.end += offset;
            edits.push_back(std::move(e));
        }
    };
    // The query itself, and the probe of its whole rows, in one round trip.
    const bool whole = where->stars || where->naturalJoins;
    std::vector<std::string> texts;
    if (whole)
        texts.push_back(query);
    if (where->rows)
        texts.push_back(stars::rowProbe(query));
    const std::vector<Rendering> rendered = render(c, texts);
    if (where->rows && rendered.back().body && rendered.back().rowIds)
        edits = stars::rowEdits(query, *rendered.back().body);
    if (whole) {
        const Rendering &r = rendered.front();
        const std::vector<stars::Range> parts = r.body ? std::vector<stars::Range>{} : stars::branches(query);
        if (r.body) {
            if (r.rowIds)
                collect(query, *r.body, 0);
        } else if (parts.size() > 1) {
            // The server cannot read the query while its * hold tid (SELECT *
            // FROM a UNION SELECT x, y FROM b): each branch of its set
            // operations alone.
            std::vector<std::string> branches;
            for (const auto &p : parts)
                branches.push_back(query.substr(p.begin, p.end - p.begin));
            const std::vector<Rendering> each = render(c, branches);
            for (size_t k = 0; k < parts.size(); ++k) {
                if (each[k].body && each[k].rowIds)
                    collect(branches[k], *each[k].body, parts[k].begin);
                else if (!each[k].body && stars::hasNaturalJoin(branches[k]))
                    refuse(each[k]);
            }
        } else if (where->naturalJoins) {
            refuse(r);
        }
    }
    if (!edits.empty())
        rw.text = rw.text.substr(0, where->begin) + stars::applyEdits(query, std::move(edits)) +
                  rw.text.substr(where->end);
    return true;
}

}  // namespace iiapi
