// The OR-chain to UNION rewrite.
//
// The statement is read as: SELECT <plain columns, with the tid of every
// table> FROM <plain tables> WHERE <chain> [ORDER BY <result columns>], the
// chain being n equal terms joined by OR, in parentheses or not.  Each
// branch of the UNION repeats the head with k = 10 / m terms (m markers per
// term), so the markers appear in the same order and number as before.  Splitting honours quoted strings,
// delimited identifiers and parentheses, so an OR inside a term or a
// string never cuts it.

#include "drv_ingii/sql/orchain.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kMaxTerms = 100;
constexpr std::size_t kMaxMarkersPerBranch = 10;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool IsIdentChar(char c)
{
    return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '#' || c == '@' || c == '$';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool WordAt(std::string_view s, std::size_t i, std::string_view word)
{
    if (i + word.size() > s.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (Lower(s[i + k]) != Lower(word[k]))
            return false;
    }
    const bool before = i == 0 || !IsIdentChar(s[i - 1]);
    const bool after = i + word.size() == s.size() || !IsIdentChar(s[i + word.size()]);
    return before && after;
}

// Walks a text character by character, knowing whether a position is
// inside a quoted string or delimited identifier and how deep in
// parentheses it is.
struct Scan {
    explicit Scan(std::string_view text) : s(text) {}

    std::string_view s;
    std::size_t i = 0;
    char quote = 0;
    int depth = 0;

    // Advances over one character; returns false at the end.  After the
    // call `Plain()` tells whether that character stood outside quotes.
    bool Step()
    {
        if (i >= s.size())
            return false;
        const char c = s[i];
        wasPlain_ = quote == 0 && c != '\'' && c != '"';
        if (quote) {
            if (c == quote) {
                if (i + 1 < s.size() && s[i + 1] == quote)
                    ++i;
                else
                    quote = 0;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        }
        ++i;
        return true;
    }
    bool Plain() const { return wasPlain_; }

private:
    bool wasPlain_ = false;
};

// Position of the first plain occurrence of the word at parenthesis depth
// 0, or npos.
std::size_t FindWord(std::string_view s, std::string_view word)
{
    Scan scan{s};
    for (;;) {
        const std::size_t at = scan.i;
        if (scan.quote == 0 && scan.depth == 0 && WordAt(s, at, word))
            return at;
        if (!scan.Step())
            return std::string_view::npos;
    }
}

bool HasPlain(std::string_view s, char wanted)
{
    Scan scan{s};
    while (scan.Step()) {
        if (scan.Plain() && s[scan.i - 1] == wanted)
            return true;
    }
    return false;
}

// A comment outside quotes: its text is no part of the statement's shape.
bool HasComment(std::string_view s)
{
    Scan scan{s};
    while (scan.Step()) {
        if (!scan.Plain() || scan.i == s.size())
            continue;
        const char a = s[scan.i - 1];
        const char b = s[scan.i];
        if ((a == '-' && b == '-') || (a == '/' && b == '*'))
            return true;
    }
    return false;
}

std::size_t CountMarkers(std::string_view s)
{
    std::size_t n = 0;
    Scan scan{s};
    while (scan.Step()) {
        if (scan.Plain() && s[scan.i - 1] == '?')
            ++n;
    }
    return n;
}

// Quotes and parentheses close within the text.
bool Balanced(std::string_view s)
{
    Scan scan{s};
    while (scan.Step()) {
        if (scan.depth < 0)
            return false;
    }
    return scan.quote == 0 && scan.depth == 0;
}

// One identifier at `i` (plain or delimited); its name as compared: plain
// names in lower case, delimited ones as written.
std::optional<std::string> TakeIdentifier(std::string_view s, std::size_t &i)
{
    if (i < s.size() && s[i] == '"') {
        std::string name;
        for (std::size_t k = i + 1; k < s.size(); ++k) {
            if (s[k] != '"') {
                name += s[k];
                continue;
            }
            if (k + 1 < s.size() && s[k + 1] == '"') {
                name += '"';
                ++k;
                continue;
            }
            i = k + 1;
            return name;
        }
        return std::nullopt;
    }
    if (i >= s.size() || !IsIdentStart(s[i]))
        return std::nullopt;
    std::string name;
    while (i < s.size() && IsIdentChar(s[i]))
        name += Lower(s[i++]);
    return name;
}

void SkipSpaces(std::string_view s, std::size_t &i)
{
    while (i < s.size() && IsSpace(s[i]))
        ++i;
}

std::vector<std::string_view> SplitTopLevel(std::string_view s, char separator)
{
    std::vector<std::string_view> parts;
    Scan scan{s};
    std::size_t start = 0;
    while (scan.Step()) {
        if (scan.Plain() && scan.depth == 0 && s[scan.i - 1] == separator) {
            parts.push_back(s.substr(start, scan.i - 1 - start));
            start = scan.i;
        }
    }
    parts.push_back(s.substr(start));
    return parts;
}

// What may follow a column or a table at `i` up to the end of `s`: nothing,
// or [AS] name, which is stored in `alias`.
bool TakeAlias(std::string_view s, std::size_t i, std::string &alias)
{
    SkipSpaces(s, i);
    if (i == s.size())
        return true;
    if (WordAt(s, i, "as")) {
        i += 2;
        SkipSpaces(s, i);
    }
    auto name = TakeIdentifier(s, i);
    if (!name)
        return false;
    SkipSpaces(s, i);
    alias = std::move(*name);
    return i == s.size();
}

// One item of the select list: the column it names (in the form that
// `TakeIdentifier` gives), the name qualifying it (empty when none, the
// table part of owner.table.column) and its output name (empty for a star).
struct SelectItem {
    std::string qualifier;
    std::string column;
    std::string output;
};

// The select list: plain column references ([[owner.]table.]column or *,
// q.*), each with an optional [AS] alias; false for anything else.
bool PlainColumns(std::string_view list, std::vector<SelectItem> &items, bool &star)
{
    star = false;
    for (std::string_view item : SplitTopLevel(list, ',')) {
        item = Trim(item);
        if (item.empty())
            return false;
        if (item == "*") {
            star = true;
            items.emplace_back();
            continue;
        }
        std::size_t i = 0;
        std::vector<std::string> parts;
        bool itemStar = false;
        for (;;) {
            auto ident = TakeIdentifier(item, i);
            if (!ident)
                return false;
            parts.push_back(std::move(*ident));
            if (i < item.size() && item[i] == '.') {
                ++i;
                if (i < item.size() && item[i] == '*') {
                    ++i;
                    itemStar = true;
                    break;
                }
                continue;
            }
            break;
        }
        // A leading DISTINCT, ALL, FIRST n or TOP n reads like a column with
        // an alias; none of them is a plain column.
        if (items.empty() && item[0] != '"') {
            static constexpr std::string_view kNotColumns[] = {"distinct", "all", "first", "top"};
            for (std::string_view word : kNotColumns) {
                if (parts.front() == word)
                    return false;
            }
        }
        SelectItem column;
        if (!itemStar) {
            column.column = parts.back();
            column.output = parts.back();
            if (parts.size() > 1)
                column.qualifier = parts[parts.size() - 2];
        }
        SkipSpaces(item, i);
        if (itemStar && i < item.size())
            return false;
        if (!TakeAlias(item, i, column.output))
            return false;
        star = star || itemStar;
        items.push_back(std::move(column));
    }
    return true;
}

// One table of the FROM list: its name (without owner) and the name that
// qualifies its columns (its correlation name, else its name).
struct FromTable {
    std::string name;
    std::string correlation;
};

// The FROM list as plain table references, [owner.]table [[AS] name],
// separated by commas; false for anything else (joins, subqueries).
bool PlainTables(std::string_view list, std::vector<FromTable> &tables)
{
    for (std::string_view entry : SplitTopLevel(list, ',')) {
        entry = Trim(entry);
        std::size_t i = 0;
        auto name = TakeIdentifier(entry, i);
        if (!name)
            return false;
        if (i < entry.size() && entry[i] == '.') {
            ++i;
            name = TakeIdentifier(entry, i);
            if (!name)
                return false;
        }
        FromTable table{*name, *name};
        if (!TakeAlias(entry, i, table.correlation))
            return false;
        tables.push_back(std::move(table));
    }
    return !tables.empty();
}

// Every row of the statement is a different row when the select list holds
// the row identifier tid of every table of the FROM list: a UNION, which
// removes duplicate rows, then returns each row the chain selects, and a row
// matching several branches once, as the chain does.  A statement that may
// return equal rows keeps its chain.  tid is unique in every base table;
// other unique keys would need a catalog query at every prepare.
bool RowsAreDistinct(const std::vector<SelectItem> &items, const std::vector<FromTable> &tables)
{
    for (const FromTable &table : tables) {
        bool found = false;
        for (const SelectItem &item : items) {
            if (item.column != "tid")
                continue;
            if (item.qualifier.empty() ? tables.size() == 1
                                       : item.qualifier == table.correlation || item.qualifier == table.name)
                found = true;
        }
        if (!found)
            return false;
    }
    return true;
}

// An ORDER BY of result columns: positions within the select list, or
// unqualified names of its output columns, each with ASC or DESC.  A UNION
// can be ordered by nothing else.
bool OrderByResultColumns(std::string_view items, const std::vector<SelectItem> &columns, bool star)
{
    for (std::string_view item : SplitTopLevel(items, ',')) {
        item = Trim(item);
        std::size_t i = 0;
        if (!item.empty() && item[0] >= '0' && item[0] <= '9') {
            std::size_t position = 0;
            while (i < item.size() && item[i] >= '0' && item[i] <= '9') {
                position = position * 10 + static_cast<std::size_t>(item[i] - '0');
                if (position > 10000)
                    return false;
                ++i;
            }
            if (position < 1 || (!star && position > columns.size()))
                return false;
        } else {
            auto name = TakeIdentifier(item, i);
            if (!name)
                return false;
            if (!star) {
                bool found = false;
                for (const SelectItem &c : columns)
                    found = found || c.output == *name;
                if (!found)
                    return false;
            }
        }
        SkipSpaces(item, i);
        if (WordAt(item, i, "asc"))
            i += 3;
        else if (WordAt(item, i, "desc"))
            i += 4;
        SkipSpaces(item, i);
        if (i != item.size())
            return false;
    }
    return true;
}

struct Shape {
    std::string_view head;  // "SELECT ... WHERE"
    bool parenthesised = false;
    std::string_view term;  // the one text every term has
    std::size_t terms = 0;
    std::string_view orderBy;  // "ORDER BY ...", or empty
};

std::optional<Shape> ReadShape(std::string_view sql)
{
    sql = Trim(sql);
    if (!WordAt(sql, 0, "select") || HasPlain(sql, ';') || HasComment(sql))
        return std::nullopt;
    const std::size_t where = FindWord(sql, "where");
    if (where == std::string_view::npos)
        return std::nullopt;
    Shape shape;
    shape.head = sql.substr(0, where + 5);

    // The head: no parentheses (no function, subquery or nested join), one
    // SELECT, and a select list of plain columns.
    if (HasPlain(shape.head, '(') || HasPlain(shape.head, ')'))
        return std::nullopt;
    const std::string_view afterSelect = sql.substr(6, where - 6);
    const std::size_t from = FindWord(afterSelect, "from");
    if (from == std::string_view::npos)
        return std::nullopt;
    const std::string_view fromList = afterSelect.substr(from + 4);
    std::vector<FromTable> tables;
    std::vector<SelectItem> columns;
    bool star = false;
    if (!PlainTables(fromList, tables) || !PlainColumns(afterSelect.substr(0, from), columns, star) ||
        !RowsAreDistinct(columns, tables))
        return std::nullopt;

    // The chain and what follows it.
    std::string_view rest = sql.substr(where + 5);
    std::size_t i = 0;
    SkipSpaces(rest, i);
    rest = rest.substr(i);
    std::string_view chain;
    std::string_view after;
    // A chain in parentheses ends at the parenthesis that closes the first
    // one, when only an ORDER BY or nothing follows it; otherwise the chain
    // runs to the ORDER BY or the end, its terms in parentheses or not.
    if (!rest.empty() && rest.front() == '(') {
        Scan scan{rest};
        scan.Step();
        while (scan.Step()) {
            if (scan.depth != 0)
                continue;
            const std::string_view behind = Trim(rest.substr(scan.i));
            if (behind.empty() || WordAt(behind, 0, "order")) {
                shape.parenthesised = true;
                chain = rest.substr(1, scan.i - 2);
                after = behind;
            }
            break;
        }
    }
    if (!shape.parenthesised) {
        const std::size_t order = FindWord(rest, "order");
        chain = rest.substr(0, order);
        after = order == std::string_view::npos ? std::string_view() : rest.substr(order);
    }

    // Nothing but an ORDER BY of result columns may follow the chain.
    if (!after.empty()) {
        std::size_t k = 0;
        if (!WordAt(after, k, "order"))
            return std::nullopt;
        k += 5;
        SkipSpaces(after, k);
        if (!WordAt(after, k, "by"))
            return std::nullopt;
        k += 2;
        if (!OrderByResultColumns(after.substr(k), columns, star))
            return std::nullopt;
        shape.orderBy = after;
    }

    // The terms: split at OR outside quotes and parentheses; all equal.
    Scan scan{chain};
    std::size_t start = 0;
    std::vector<std::string_view> terms;
    for (;;) {
        const std::size_t at = scan.i;
        if (scan.quote == 0 && scan.depth == 0 && at > 0 && IsSpace(chain[at - 1]) &&
            WordAt(chain, at, "or") && at + 2 < chain.size() && IsSpace(chain[at + 2])) {
            terms.push_back(Trim(chain.substr(start, at - start)));
            if (terms.size() > kMaxTerms)
                return std::nullopt;
            start = at + 2;
        }
        if (!scan.Step())
            break;
    }
    terms.push_back(Trim(chain.substr(start)));
    if (terms.size() < 3 || terms.size() > kMaxTerms)
        return std::nullopt;
    for (std::string_view term : terms) {
        if (term != terms.front())
            return std::nullopt;
    }
    if (terms.front().empty() || !Balanced(terms.front()))
        return std::nullopt;
    shape.term = terms.front();
    shape.terms = terms.size();
    return shape;
}

}  // namespace

char *_or_chain_to_union(const char *sql)
{
    if (!sql)
        return nullptr;
    const std::optional<Shape> shape = ReadShape(sql);
    if (!shape)
        return nullptr;
    const std::size_t markers = CountMarkers(shape->term);
    if (markers == 0 || markers > kMaxMarkersPerBranch)
        return nullptr;
    const std::size_t perBranch = kMaxMarkersPerBranch / markers;

    std::string out;
    const std::string_view open = shape->parenthesised ? "(" : "";
    const std::string_view close = shape->parenthesised ? ")" : "";
    for (std::size_t used = 0; used < shape->terms;) {
        if (used > 0)
            out += " UNION ";
        out.append(shape->head);
        out += ' ';
        for (std::size_t j = 0; j < perBranch && used < shape->terms; ++j, ++used) {
            if (j > 0)
                out += " OR ";
            out.append(open);
            out.append(shape->term);
            out.append(close);
        }
    }
    if (!shape->orderBy.empty()) {
        out += ' ';
        out.append(shape->orderBy);
    }
    char *copy = static_cast<char *>(std::malloc(out.size() + 1));
    if (copy)
        std::memcpy(copy, out.c_str(), out.size() + 1);
    return copy;
}
