#include "stars.h"

#include "objects.h"

#include <algorithm>
#include <map>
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

}  // namespace

std::optional<Query> find(std::string_view text)
{
    const std::vector<Token> toks = sql::tokenize(text);
    const size_t first = nextSig(toks, 0);
    if (first >= toks.size())
        return std::nullopt;
    size_t begin = toks.size(), end = toks.size();
    const size_t verb = sql::mainVerb(toks, first);
    if (verb < toks.size() &&
        (isWord(toks[verb], "select") || isWord(toks[verb], "values") || isWord(toks[verb], "table"))) {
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
    const std::vector<sql::SelectList> lists = sql::selectLists(toks, begin, end);
    bool star = false;
    int top = INT32_MAX;
    for (const auto &l : lists) {
        top = std::min(top, l.depth);
        star = star || std::any_of(l.items.begin(), l.items.end(), [](const auto &i) { return i.star; });
    }
    if (!star)
        return std::nullopt;
    for (const auto &l : lists)
        if (l.depth > top && std::any_of(l.items.begin(), l.items.end(),
                                         [&](const auto &i) { return !i.star && namesTid(toks, i); }))
            return std::nullopt;
    return Query{offsetOf(text, toks, begin), offsetOf(text, toks, end)};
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

std::optional<std::string> substitute(std::string_view query, std::string_view deparsed)
{
    const std::vector<Token> q = sql::tokenize(query), d = sql::tokenize(deparsed);
    const std::vector<sql::SelectList> ql = sql::selectLists(q, 0, q.size());
    const std::vector<sql::SelectList> dl = sql::selectLists(d, 0, d.size());
    if (ql.size() != dl.size())
        return std::nullopt;
    std::set<std::string> names;
    for (const auto &t : q)
        if (isIdentifier(t))
            names.insert(sql::identifierName(t));
    struct Replacement {
        size_t last;
        std::string text;
    };
    std::map<size_t, Replacement> replacements;  // by the first token of the *
    for (size_t l = 0; l < ql.size(); ++l) {
        const auto &a = ql[l].items, &b = dl[l].items;
        const size_t stars = static_cast<size_t>(std::count_if(a.begin(), a.end(), [](const auto &i) { return i.star; }));
        if (b.size() < a.size() || (stars == 0 && b.size() != a.size()))
            return std::nullopt;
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
                    return std::nullopt;
                size_t limit = runEnd;
                runEnd = di;
                while (runEnd < limit && qualifierOf(d, b[runEnd]) == a[k].qualifier)
                    ++runEnd;
            }
            if (runEnd <= di)
                return std::nullopt;
            // A * without tid stays as it is, and so does one with a column
            // whose qualifier the query does not have (the server renamed a
            // table that appears twice).
            bool keep = true, dropsTid = false;
            std::string columns;
            for (size_t r = di; r < runEnd; ++r) {
                std::string qual = qualifierOf(d, b[r]);
                keep = keep && (qual.empty() || names.count(qual) > 0);
                if (isTid(d, b[r])) {
                    dropsTid = true;
                    continue;
                }
                if (!columns.empty())
                    columns += ", ";
                const size_t from = offsetOf(deparsed, d, b[r].first);
                columns.append(deparsed.substr(from, offsetOf(deparsed, d, b[r].last) + d[b[r].last].text.size() - from));
            }
            if (keep && !columns.empty() && dropsTid)
                replacements[a[k].first] = Replacement{a[k].last, std::move(columns)};
            di = runEnd;
        }
        if (di != b.size())
            return std::nullopt;
    }
    if (replacements.empty())
        return std::nullopt;
    std::string out;
    size_t pos = 0;
    for (const auto &[first, r] : replacements) {
        out.append(query.substr(pos, offsetOf(query, q, first) - pos));
        out += r.text;
        pos = offsetOf(query, q, r.last) + q[r.last].text.size();
    }
    out.append(query.substr(pos));
    return out;
}

}  // namespace stars

namespace {

// The server's rendering of each query with its * written out (none for a
// query that it cannot read), in one round trip.
std::vector<std::optional<std::string>> deparse(Conn &c, const std::vector<std::string> &queries)
{
    std::vector<Cmd> cmds;
    for (const std::string &q : queries) {
        Cmd cmd;
        cmd.sql = "SELECT ii_compat.expand_stars($1)";
        cmd.params.push_back(PgParam{false, false, q});
        cmd.binaryResult = false;
        cmds.push_back(std::move(cmd));
    }
    const std::vector<PGresultPtr> res = c.lookup(std::move(cmds));
    std::vector<std::optional<std::string>> out;
    for (const auto &r : res) {
        if (PQntuples(r.get()) == 1 && !PQgetisnull(r.get(), 0, 0))
            out.emplace_back(PQgetvalue(r.get(), 0, 0));
        else
            out.emplace_back();
    }
    return out;
}

}  // namespace

void expandStars(Conn &c, sql::Rewritten &rw)
{
    const std::optional<stars::Query> where = stars::find(rw.text);
    if (!where)
        return;
    const std::string query = rw.text.substr(where->begin, where->end - where->begin);
    std::optional<std::string> written;
    if (auto whole = deparse(c, {query}).front()) {
        written = stars::substitute(query, *whole);
    } else if (const std::vector<stars::Range> parts = stars::branches(query); parts.size() > 1) {
        // The server cannot read the query while its * hold tid (SELECT * FROM
        // a UNION SELECT x, y FROM b): each branch of its set operations alone.
        std::vector<std::string> texts;
        for (const auto &p : parts)
            texts.push_back(query.substr(p.begin, p.end - p.begin));
        const std::vector<std::optional<std::string>> rendered = deparse(c, texts);
        std::string out;
        size_t pos = 0;
        bool changed = false;
        for (size_t k = 0; k < parts.size(); ++k) {
            std::optional<std::string> branch;
            if (rendered[k])
                branch = stars::substitute(texts[k], *rendered[k]);
            changed = changed || branch.has_value();
            out.append(query, pos, parts[k].begin - pos);
            out += branch ? *branch : texts[k];
            pos = parts[k].end;
        }
        if (changed)
            written = out + query.substr(pos);
    }
    if (written)
        rw.text = rw.text.substr(0, where->begin) + *written + rw.text.substr(where->end);
}

}  // namespace iiapi
