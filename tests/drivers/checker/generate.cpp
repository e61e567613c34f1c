// The generator: a case from a seed.
//
// Every table has `rid`, an integer unique by construction that names its
// rows for the model (the driver does not know it is unique unless a key
// says so), and columns of the types the drivers offer, each drawn from a
// small pool of values with the ends of its range, so that ORDER BY meets
// NULLs, ties and edges.  Tables made through the driver have the row
// identifier; tables made through libpq are keyed by their own key, or not
// at all.
#include "drivers/checker/changes.h"
#include "drivers/checker/checker.h"

#include <sql.h>
#include <sqlext.h>

#include <random>

namespace chk {

namespace {

// Values outside the drivers' ranges (dates past the year 9999, infinite
// timestamps) in this run's cases.
bool g_outOfRange = false;

const std::string kLong1 = "repeat('x', 2100) || 'a'";
const std::string kLong2 = "repeat('x', 2100) || 'b'";
const std::string kLong3 = "repeat('\u00e9\u03a9', 1100)";

}  // namespace

// A column type: its name through the driver and through libpq, and its
// pool of SQL literals.  `rare` values (outside the drivers' ranges) come
// seldom.
const std::vector<TypeDef> &Types()
{
    static const std::vector<TypeDef> types = {
        {"integer1", "smallint", {"-128", "127", "0", "-1", "5", "5"}, {}, false, true},
        {"smallint", "smallint", {"-32768", "32767", "0", "7", "7", "-7"}, {}, false, true},
        {"integer", "integer", {"-2147483648", "2147483647", "0", "42", "42", "-1"}, {}, false, true},
        {"bigint", "bigint", {"-9223372036854775808", "9223372036854775807", "0", "3", "3"}, {}, false, true},
        {"float", "double precision",
         {"'NaN'", "'Infinity'", "'-Infinity'", "'-0'", "0", "1.5", "1.5", "-2.25e300", "5e-324", "0.1"}, {}, false, true},
        {"float4", "real", {"'NaN'", "'Infinity'", "'-Infinity'", "'-0'", "0", "0.1", "0.1", "3.4e38", "-1.5"}, {}, false, true},
        {"decimal(12,3)", "numeric(12,3)", {"0", "-0.001", "123456789.123", "-999999999.999", "0.5", "0.5"}, {}, false, true},
        {"decimal(31,10)", "numeric", {"123456789012345678901.0123456789", "-0.0000000001", "0", "1", "1.50", "1.5"}, {}, false, true},
        {"money", "money", {"0", "-12.34", "12.34", "99999.99", "0.01"}, {}},
        {"varchar(30)", "text", {"''", "' '", "'a'", "'a '", "'A'", "'\u00e9t\u00e9'", "'\u03a9\u03bc\u03ad\u03b3\u03b1'", "'\u65e5\u672c'", "'\U0001F600'", "'zzz'", "'a'"}, {}, true},
        {"varchar(3000)", "varchar(3000)", {"''", "'b'", "'B'", kLong1, kLong2, kLong3, "'b'"}, {}, true},
        {"char(6)", "char(6)", {"'a'", "'a '", "' '", "'abcdef'", "'\u00e9'", "'a'"}, {}, true},
        {"c(4)", "char(4)", {"'q'", "'qq'", "' q'", "'q'"}, {}, true},
        {"text(20)", "varchar(20)", {"'x'", "'X'", "'\u0436'", "'x'", "''"}, {}, true},
        {"nvarchar(12)", "varchar(12)", {"'\u00fc'", "'u'", "'\u4e2d\u6587'", "'u'"}, {}, true},
        {"nchar(5)", "char(5)", {"'n'", "'\u00f1'", "'n'", "'nnnnn'"}, {}, true},
        {"long varchar", "text", {"'l'", "'L'", kLong1, "'l'"}, {}, true},
        {"long nvarchar", "text", {"'\u00e6'", "'ae'", kLong3, "'ae'"}, {}, true},
        {"byte(4)", "bytea", {"decode('00010203', 'hex')", "decode('ff', 'hex')", "decode('', 'hex')", "decode('ff', 'hex')"}, {}},
        {"byte varying(10)", "bytea", {"decode('00', 'hex')", "decode('0000', 'hex')", "decode('7f80', 'hex')", "decode('00', 'hex')"}, {}},
        {"long byte", "bytea", {"decode('01', 'hex')", "decode(repeat('ab', 1500), 'hex')", "decode('01', 'hex')"}, {}},
        {"ansidate", "date", {"'0001-01-01'", "'9999-12-31'", "'2000-02-29'", "'2000-02-29'", "'1970-01-01'"},
         {"'infinity'", "'-infinity'", "'4713-01-01 BC'", "'5874897-12-31'"}},
        {"timestamp", "timestamp",
         {"'0001-01-01 00:00:00'", "'9999-12-31 23:59:59.999999'", "'2001-02-03 04:05:06.000001'",
          "'2001-02-03 04:05:06.000002'", "'2001-02-03 04:05:06.000001'", "'2001-02-03 04:05:06'"},
         {"'infinity'", "'294276-12-31 23:59:59'"}},
        {"timestamp(3)", "timestamp(3)", {"'2020-01-01 00:00:00.001'", "'2020-01-01 00:00:00.002'", "'2020-01-01 00:00:00.001'", "'1999-12-31 23:59:59.999'"}, {}},
        {"ingresdate", "timestamp(0)", {"'2001-02-03 04:05:06'", "'2001-02-03 00:00:00'", "'2001-02-03 04:05:06'", "'1900-01-01 00:00:00'"}, {}},
        {"timestamp with time zone", "timestamptz",
         {"'2001-02-03 04:05:06.5+00'", "'2001-02-03 04:05:06.5+02'", "'2001-02-03 04:05:06.500001+00'", "'2001-02-03 04:05:06.5+00'"},
         {"'-infinity'"}},
        {"time", "time", {"'00:00:00'", "'23:59:59.999999'", "'12:00:00.000001'", "'12:00:00'", "'12:00:00.000001'"}, {}},
        {"time(3)", "time(3)", {"'00:00:00.001'", "'00:00:00.002'", "'00:00:00.001'", "'23:59:59.999'"}, {}},
        {"interval day to second", "interval",
         {"'00:00:00.000009'", "'1 day 00:00:00.000001'", "'-3 days 02:00:01.5'", "'0'", "'1 day'", "'-00:00:00.000001'",
          "'00:00:00.000009'", "'2 days 00:00:00.000003'"},
         {}},
        {"interval year to month", "interval year to month", {"'1-2'", "'-1-0'", "'0-0'", "'100-11'", "'1-2'"}, {}},
        {"boolean", "boolean", {"true", "false", "true"}, {}},
    };
    return types;
}

namespace {


struct Col {
    std::string name;
    const TypeDef *type = nullptr;  // nullptr: an integer key column
    bool notNull = false;
};

// The timestamp key column `k`: a day after 2000-01-01 for each rid, and in
// runs with values outside the drivers' ranges the first rows hold those.
const TypeDef kKeyTimestamp{"timestamp", "timestamp", {}, {}};
const char *const kRareKeys[] = {"'-infinity'", "'4713-01-01 BC'", "'20000-01-01'", "'infinity'"};

std::string KeyTimestamp(long rid, bool rare)
{
    if (rare && rid >= 1 && rid <= 4)
        return kRareKeys[rid - 1];
    return "timestamp '2000-01-01' + " + std::to_string(rid) + " * interval '1 day'";
}

struct Tab {
    std::string name;  // "@t1"
    bool viaDriver = false;
    // 0 pk(rid), 1 pk(g, rid), 2 unique(u) nullable, 3 none, 4 unique(u) not null,
    // 5 a unique index on u (not null) partial to the even rids, which no
    // row is found by, 6 pk(k), a timestamp
    int keyShape = 0;
    std::vector<Col> cols;  // rid first, then key helpers, then typed columns
    long rows = 0;
    bool keyed() const { return viaDriver || keyShape == 0 || keyShape == 1 || keyShape == 4 || keyShape == 6; }
};

std::string Literal(Dice &d, const Col &c)
{
    if (!c.type)
        return std::to_string(d.Pick(0, 3));
    if (!c.notNull && d.Chance(15))
        return "NULL";
    if (!c.type->rare.empty() && d.Chance(3) && g_outOfRange)
        return d.Of(c.type->rare);
    return d.Of(c.type->pool);
}

// `rows`: the table's row count, or -1 to draw one.
Tab MakeTable(Dice &d, const std::string &name, std::vector<Setup> &setup, int rareOk, long rows = -1)
{
    Tab t;
    t.name = name;
    t.viaDriver = d.Chance(50);
    t.keyShape = static_cast<int>(d.Pick(0, 6));
    t.cols.push_back({"rid", nullptr, true});
    if (t.keyShape == 1)
        t.cols.push_back({"g", nullptr, true});
    if (t.keyShape == 2 || t.keyShape == 4 || t.keyShape == 5)
        t.cols.push_back({"u", nullptr, t.keyShape != 2});
    if (t.keyShape == 6)
        t.cols.push_back({"k", &kKeyTimestamp, true});
    const long typed = d.Pick(1, 5);
    for (long i = 0; i < typed; ++i) {
        const TypeDef &type = d.Of(Types());
        t.cols.push_back({std::string("c") + static_cast<char>('a' + i), &type, false});
    }
    std::string ddl = "CREATE TABLE " + name + " (";
    for (std::size_t i = 0; i < t.cols.size(); ++i) {
        const Col &c = t.cols[i];
        ddl += (i ? ", " : "") + c.name + " " +
               (c.type ? (t.viaDriver ? c.type->driver : c.type->libpq) : "integer") + (c.notNull ? " NOT NULL" : "");
    }
    switch (t.keyShape) {
    case 0: ddl += ", PRIMARY KEY (rid)"; break;
    case 1: ddl += ", PRIMARY KEY (g, rid)"; break;
    case 2:
    case 4: ddl += ", UNIQUE (u)"; break;
    case 6: ddl += ", PRIMARY KEY (k)"; break;
    default: break;
    }
    ddl += ")";
    setup.push_back({t.viaDriver, ddl});
    if (t.keyShape == 5)
        setup.push_back({false, "CREATE UNIQUE INDEX ON " + name + " (u) WHERE rid % 2 = 0"});
    // An index on an ordering column, as applications have them.
    if (d.Chance(30) && t.cols.size() > 1)
        setup.push_back({false, "CREATE INDEX ON " + name + " (" + t.cols.back().name + ")"});
    const long n = rows >= 0 ? rows : d.Chance(10) ? d.Pick(0, 2) : d.Chance(85) ? d.Pick(3, 30) : d.Pick(31, 120);
    t.rows = n;
    std::vector<long> rids;
    for (long i = 1; i <= n; ++i)
        rids.push_back(i);
    for (long i = n - 1; i > 0; --i)
        std::swap(rids[i], rids[d.Pick(0, i)]);
    for (long r : rids) {
        std::string values = "INSERT INTO " + name + " (";
        for (std::size_t i = 0; i < t.cols.size(); ++i)
            values += (i ? ", " : "") + t.cols[i].name;
        values += ") VALUES (";
        for (std::size_t i = 0; i < t.cols.size(); ++i) {
            const Col &c = t.cols[i];
            std::string v;
            if (c.name == "rid")
                v = std::to_string(r);
            else if (c.name == "u")
                v = t.keyShape == 2 && d.Chance(35) ? "NULL" : std::to_string((t.keyShape == 5 ? r - r % 2 : r) * 10);
            else if (c.name == "k")
                v = KeyTimestamp(r, rareOk);
            else if (c.type && !rareOk && !c.type->rare.empty())
                v = c.notNull || !d.Chance(15) ? d.Of(c.type->pool) : "NULL";
            else
                v = Literal(d, c);
            values += (i ? ", " : "") + v;
        }
        setup.push_back({false, values + ")"});
    }
    return t;
}

const char *const kDirections[] = {"", " DESC", " ASC", " NULLS FIRST", " DESC NULLS LAST", " NULLS LAST", " DESC NULLS FIRST"};

std::string Direction(Dice &d) { return kDirections[d.Pick(0, 6)]; }

// An expression over a column for ORDER BY.
std::string Expression(Dice &d, const std::string &ref, const Col &c)
{
    // Integers keep their range: -x and 2x of the smallest would overflow.
    const std::string pg = c.type ? c.type->libpq : "integer";
    if (pg == "smallint" || pg == "integer" || pg == "bigint")
        return d.Chance(50) ? ref + " % 7" : ref + " / 3";
    if (c.type->number)
        return d.Chance(50) ? "-" + ref : ref + " * 2";
    if (c.type->text)
        return d.Chance(50) ? "upper(" + ref + ")" : "length(" + ref + ")";
    return ref;
}

Query MakeQuery(Dice &d, std::vector<Tab> &tabs, std::vector<Setup> &setup)
{
    Query q;
    q.head = "SELECT ";
    const long shape = d.Pick(0, 99);
    Tab &t = tabs[0];
    const auto typedCols = [](const Tab &tab) {
        std::vector<const Col *> v;
        for (const Col &c : tab.cols)
            if (c.name != "rid")
                v.push_back(&c);
        return v;
    };
    const auto alias = [&](std::size_t i) { return "v" + std::to_string(i + 1); };

    if (shape < 12 || shape >= 92) {
        // Rows that are not base rows: DISTINCT, GROUP BY or UNION.
        std::vector<const Col *> cols = typedCols(t);
        const Col *a = d.Of(cols);
        const Col *b = d.Of(cols);
        if (shape < 4) {
            q.head = "SELECT DISTINCT ";
            q.items = {"t." + a->name, "t." + b->name + " AS v2"};
            q.from = " FROM " + t.name + " t";
            q.order = {{"t." + a->name, "t." + a->name, Direction(d)}, {"v2", "t." + b->name, Direction(d)}};
            if (d.Chance(50))
                std::swap(q.order[0], q.order[1]);
            q.grant = 1;
        } else if (shape < 8 || shape >= 96) {
            q.items = {"t." + a->name + " AS v1", "count(*) AS v2", "max(t.rid) AS v3"};
            q.from = " FROM " + t.name + " t GROUP BY t." + a->name;
            q.order = {{d.Chance(50) ? "1" : "v1", "t." + a->name, Direction(d)},
                       {d.Chance(50) ? "count(*)" : "2", "count(*)", Direction(d)}};
            if (d.Chance(50))
                q.order.push_back({"3", "max(t.rid)", Direction(d)});
            q.grant = 2;
        } else {
            q.items = {"t." + a->name + " AS v1", "t.rid AS v2"};
            q.from = " FROM " + t.name + " t WHERE t.rid > 2";
            q.unionPart = " UNION SELECT t." + a->name + ", t.rid + 1000 FROM " + t.name + " t WHERE t.rid < 9";
            q.order = {{d.Chance(50) ? "1" : "v1", "c1", Direction(d)}};
            if (d.Chance(60))
                q.order.push_back({d.Chance(50) ? "2" : "v2", "c2", Direction(d)});
            q.grant = t.keyed() ? 2 : 3;
        }
        return q;
    }

    // Base rows: one table, a join, a view or a derived table.
    struct Source {
        const Tab *tab;
        std::string ref;  // the correlation name
    };
    std::vector<Source> sources = {{&t, "t"}};
    if (shape < 30 && tabs.size() > 1) {
        sources.push_back({&tabs[1], "u"});
        q.from = " FROM " + t.name + " t INNER JOIN " + tabs[1].name + " u ON t.rid < u.rid + 2 AND u.rid < t.rid + 2";
        q.grant = t.keyed() && tabs[1].keyed() ? 0 : 1;
    } else if (shape < 38) {
        setup.push_back({false, "CREATE VIEW @v1 AS SELECT * FROM " + t.name});
        q.from = " FROM @v1 t";
        q.grant = 1;
    } else if (shape < 44) {
        q.from = " FROM (SELECT * FROM " + t.name + ") t";
        q.grant = 1;
    } else {
        q.from = " FROM " + t.name + " t";
        q.grant = t.keyed() ? 0 : 1;
    }
    if (d.Chance(30)) {
        q.from += " WHERE t.rid " + std::string(d.Chance(50) ? ">" : "<>") + " ?";
        const long sets = d.Pick(1, 3);
        for (long i = 0; i < sets; ++i)
            q.params.push_back({d.Pick(-1, t.rows + 1)});
    } else if (d.Chance(15)) {
        q.from += " WHERE t.rid <> 3 AND t.rid < 40";
    }

    // The select list: each source's rid (the rows' identity) among some
    // of the other columns, some under aliases.
    std::vector<std::pair<std::string, const Col *>> items;  // expression, column
    for (const Source &s : sources) {
        items.push_back({s.ref + ".rid", &s.tab->cols[0]});
        for (const Col *c : typedCols(*s.tab))
            if (d.Chance(55))
                items.push_back({s.ref + "." + c->name, c});
    }
    for (std::size_t i = items.size(); i > 1; --i)
        std::swap(items[i - 1], items[static_cast<std::size_t>(d.Pick(0, static_cast<long>(i) - 1))]);
    std::vector<bool> aliased(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        aliased[i] = d.Chance(25);
        q.items.push_back(items[i].first + (aliased[i] ? " AS " + alias(i) : ""));
        if (items[i].first.ends_with(".rid"))
            q.identity.push_back(static_cast<int>(i));
    }

    // The ORDER BY: selected columns by name, alias or number, columns not
    // selected, expressions; ties unless the last item happens to separate
    // every row.
    const long n = d.Pick(d.Chance(10) ? 0 : 1, 3);
    for (long k = 0; k < n; ++k) {
        const long how = d.Pick(0, 99);
        if (how < 55) {
            const std::size_t i = static_cast<std::size_t>(d.Pick(0, static_cast<long>(items.size()) - 1));
            std::string app = items[i].first;
            if (aliased[i] && d.Chance(60))
                app = alias(i);
            else if (d.Chance(30))
                app = std::to_string(i + 1);
            q.order.push_back({app, items[i].first, Direction(d)});
        } else {
            const Source &s = d.Of(sources);
            const std::vector<const Col *> cols = typedCols(*s.tab);
            if (cols.empty())
                continue;
            const Col *c = d.Of(cols);
            std::string ref = s.ref + "." + c->name;
            if (how < 80)
                ref = Expression(d, ref, *c);
            q.order.push_back({ref, ref, Direction(d)});
        }
    }
    if (d.Chance(25))
        q.order.push_back({"t.rid", "t.rid", Direction(d)});
    return q;
}

int Orientation(Dice &d)
{
    const long x = d.Pick(0, 99);
    if (x < 25) return SQL_FETCH_NEXT;
    if (x < 40) return SQL_FETCH_PRIOR;
    if (x < 48) return SQL_FETCH_FIRST;
    if (x < 56) return SQL_FETCH_LAST;
    if (x < 71) return SQL_FETCH_ABSOLUTE;
    return SQL_FETCH_RELATIVE;
}

long Offset(Dice &d, long n, long rowset)
{
    const long sign = d.Chance(50) ? 1 : -1;
    switch (d.Pick(0, 7)) {
    case 0: return 0;
    case 1: return sign;
    case 2: return sign * rowset;
    case 3: return sign * (rowset + 1);
    case 4: return sign * n;
    case 5: return sign * (n + 1);
    case 6: return sign * (n + d.Pick(2, 5));
    default: return d.Pick(-(n + 3), n + 3);
    }
}

std::string Change(Dice &d, const Tab &t, long &nextRid)
{
    const long x = d.Pick(0, 99);
    const long rid = d.Pick(1, std::max<long>(1, nextRid - 1));
    if (x < 25)
        return "DELETE FROM " + t.name + " WHERE rid = " + std::to_string(rid);
    std::vector<const Col *> typed;
    for (const Col &c : t.cols)
        if (c.type && c.name != "k")
            typed.push_back(&c);
    if (x < 50 || typed.empty()) {
        const long r = nextRid++;
        std::string cols = "rid", vals = std::to_string(r);
        for (const Col &c : t.cols) {
            if (c.name == "rid")
                continue;
            cols += ", " + c.name;
            vals += ", " + (c.name == "u"   ? std::to_string(r * 10)
                            : c.name == "k" ? KeyTimestamp(r, false)
                            : c.type        ? Literal(d, c)
                                            : "0");
        }
        return "INSERT INTO " + t.name + " (" + cols + ") VALUES (" + vals + ")";
    }
    const Col &c = *d.Of(typed);
    return "UPDATE " + t.name + " SET " + c.name + " = " + Literal(d, c) + " WHERE rid = " + std::to_string(rid);
}


// ---- select-list naming and statement shapes, from a stream of their own ----

// An item of the select list split: its expression and its output name.
struct Item {
    std::string expr;   // "t.ca"
    std::string alias;  // "v3", or empty
    std::string Output() const
    {
        if (!alias.empty())
            return alias;
        const std::size_t dot = expr.rfind('.');
        return dot == std::string::npos ? expr : expr.substr(dot + 1);
    }
    std::string Text() const { return alias.empty() ? expr : expr + " AS " + alias; }
};

Item Split(const std::string &text)
{
    const std::size_t as = text.find(" AS ");
    if (as == std::string::npos)
        return {text, ""};
    return {text.substr(0, as), text.substr(as + 4)};
}

// The select list of base rows of @t1 named after the table's columns: an
// alias equal to the key (rid, or u, k, g where the table has them) or to
// another column, two items of one output name, names swapped; then the
// ORDER BY by position or by such an alias.  The rows are those of the
// statement as a forward-only cursor reads them; a cursor the statement
// cannot have is substituted (01S02).
bool Rename(Dice &x, Query &q, const std::string &key)
{
    if (!q.unionPart.empty() || q.identity.empty() || q.head != "SELECT ")
        return false;
    std::vector<Item> items;
    for (const std::string &text : q.items)
        items.push_back(Split(text));
    const auto own = [](const Item &it) { return it.expr.rfind("t.", 0) == 0; };
    // Names of t's columns the select list shows: the keys' first (and the
    // row identifier of a table made through the driver).
    std::vector<std::string> keys = {"rid", "tid"}, others;
    // Mostly the name of the key the table is found by.
    const auto keyName = [&] { return x.Chance(70) ? key : x.Of(keys); };
    for (const Item &it : items) {
        if (!own(it))
            continue;
        const std::string col = it.expr.substr(2);
        if (col == "u" || col == "k" || col == "g")
            keys.push_back(col);
        else if (col != "rid")
            others.push_back(col);
    }
    std::vector<std::size_t> rid, plain;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].expr == "t.rid")
            rid.push_back(i);
        else if (own(items[i]))
            plain.push_back(i);
    }
    if (rid.empty())
        return false;
    const std::size_t r = rid[0];
    std::vector<std::string> oldAlias(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        oldAlias[i] = items[i].alias;
    switch (x.Pick(0, 4)) {
    case 0:  // another column under the key's name (the key kept or renamed)
        if (plain.empty())
            return false;
        items[x.Of(plain)].alias = keyName();
        if (x.Chance(40))
            items[r].alias = "";
        break;
    case 1: {  // names swapped: the key under a column's name and the column under the key's
        if (plain.empty())
            return false;
        const std::size_t p = x.Of(plain);
        items[p].alias = "rid";
        items[r].alias = items[p].expr.substr(2);
        break;
    }
    case 2: {  // a column under another column's name
        if (plain.empty() || others.size() + keys.size() < 2)
            return false;
        const std::size_t p = x.Of(plain);
        std::vector<std::string> names = others;
        names.insert(names.end(), keys.begin(), keys.end());
        std::string name = x.Of(names);
        if (name == items[p].expr.substr(2))
            name = names[0] == name ? names.back() : names[0];
        items[p].alias = name;
        break;
    }
    case 3:  // the key under a column's name
        items[r].alias = others.empty() ? "u" : x.Of(others);
        break;
    default:  // an expression under the key's name
        items.push_back({x.Chance(50) ? "t.rid + 1" : "t.rid * 2", keyName()});
        oldAlias.push_back("");
        break;
    }
    q.items.clear();
    for (const Item &it : items)
        q.items.push_back(it.Text());
    // The ORDER BY names an item by an alias only while that alias is its
    // output name and no other item's.
    const auto unique = [&](const std::string &name) {
        int n = 0;
        for (const Item &it : items)
            n += it.Output() == name ? 1 : 0;
        return n == 1;
    };
    for (OrderItem &o : q.order) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (oldAlias[i].empty() || o.app != oldAlias[i])
                continue;
            if (!items[i].alias.empty() && unique(items[i].alias))
                o.app = items[i].alias;
            else
                o.app = std::to_string(i + 1);
        }
    }
    // ORDER BY by position or by the new names, before what was there or
    // instead of it (a statement the cursor library reads whole).
    std::vector<OrderItem> first;
    const bool instead = x.Chance(60);
    if (instead)
        q.order.clear();
    const long n = x.Pick(instead ? 1 : 0, 2);
    for (long k = 0; k < n; ++k) {
        const std::size_t i = static_cast<std::size_t>(x.Pick(0, static_cast<long>(items.size()) - 1));
        const std::string name = items[i].Output();
        const bool byName = x.Chance(50) && unique(name) && name.find_first_of("()+-*/% ") == std::string::npos;
        first.push_back({byName ? name : std::to_string(i + 1), items[i].expr, x.Chance(30) ? " DESC" : ""});
    }
    q.order.insert(q.order.begin(), first.begin(), first.end());
    if (q.grant == 0)
        q.grant = 4;
    return true;
}

// A statement of another shape than the generator's queries, over @t1:
// no FROM, VALUES, WITH, UNION, an aggregate without GROUP BY.  A
// keyset-driven cursor refuses a UNION; every other cursor it cannot be
// is substituted by a static one (01S02).
Query Shape(Dice &x, const Query &was, int *which)
{
    Query q;
    q.head = "SELECT ";
    *which = static_cast<int>(x.Pick(0, 4));
    switch (*which) {
    case 0:
        q.items = {"1 AS v1", "upper('a') AS v2", "2 + 3 AS v3"};
        q.grant = 1;
        break;
    case 1:
        q.head = "VALUES (";
        q.items = {"1", "'a'"};
        q.unionPart = "), (3, 'c'), (2, NULL), (2, 'b')";
        q.order = {{"1", "c1", x.Chance(50) ? " DESC" : ""}, {"2", "c2", ""}};
        q.grant = 1;
        break;
    case 2: {
        // The generator's own query over a common table expression (base
        // rows of one table).
        q = was;
        if (!q.unionPart.empty() || q.identity.empty() || q.head != "SELECT " ||
            q.from.find("JOIN") != std::string::npos) {
            q = Query{};
            q.head = "SELECT ";
            q.items = {"t.rid AS v1"};
            q.from = " FROM @t1 t";
            q.order = {{"1", "t.rid", " DESC"}};
            q.identity = {0};
        }
        const std::string from = " FROM @t1 t";
        if (q.from.rfind(from, 0) != 0 || !q.unionPart.empty() || q.from.find("JOIN") != std::string::npos)
            q.from = from + " WHERE t.rid > 0";
        q.head = "WITH w AS (SELECT * FROM @t1) " + q.head;
        q.from = " FROM w t" + q.from.substr(from.size());
        for (OrderItem &o : q.order)
            if (o.expr.find("u.") != std::string::npos)
                o = {"t.rid", "t.rid", ""};
        std::vector<std::string> items;
        q.identity.clear();
        for (const std::string &it : q.items)
            if (it.rfind("u.", 0) != 0) {
                if (it == "t.rid" || it.rfind("t.rid ", 0) == 0)
                    q.identity.push_back(static_cast<int>(items.size()));
                items.push_back(it);
            }
        q.items = items;
        if (q.items.empty())
            q.items = {"t.rid"};
        q.grant = 1;
        break;
    }
    case 3:
        q.items = {"t.rid AS v1"};
        q.from = " FROM @t1 t WHERE t.rid > 1";
        q.unionPart = " UNION SELECT t.rid + 1000 FROM @t1 t";
        q.order = {{x.Chance(50) ? "1" : "v1", "c1", x.Chance(50) ? " DESC" : ""}};
        q.grant = 2;
        break;
    default:
        q.items = {"count(*) AS v1", "max(t.rid) AS v2", "min(t.rid) AS v3"};
        q.from = " FROM @t1 t";
        q.grant = 1;
        break;
    }
    return q;
}

// The draws of select-list naming, statement shape and the cursor's
// concurrency: after a case's own draws, from a stream of the seed's own,
// so that the case stays as it was drawn where none of them applies.
void DrawClasses(uint64_t seed, Case &c)
{
    Dice x(seed ^ 0xC1A55E5ULL);
    Cursor &cur = c.cursor;
    if (cur.paramSets > 1 || cur.watchLocks)
        return;
    const long which = x.Pick(0, 99);
    bool touched = false;
    if (which < 18) {
        // The key @t1 is found by: its primary key, a unique column that
        // takes no NULL, else (made through the driver) the row identifier.
        std::string key = "rid";
        for (const Setup &st : c.setup) {
            if (st.sql.rfind("CREATE TABLE @t1 ", 0) != 0)
                continue;
            if (st.sql.find("PRIMARY KEY (k)") != std::string::npos)
                key = "k";
            else if (st.sql.find("PRIMARY KEY (g, rid)") != std::string::npos)
                key = x.Chance(50) ? "g" : "rid";
            else if (st.sql.find("u integer NOT NULL") != std::string::npos && st.sql.find("UNIQUE (u)") != std::string::npos)
                key = "u";
            else if (st.sql.find("PRIMARY KEY (rid)") == std::string::npos && st.viaDriver)
                key = "tid";
        }
        touched = Rename(x, c.query, key);
    } else if (which < 30) {
        int shape = 0;
        const std::string tail = c.query.tail;
        c.query = Shape(x, c.query, &shape);
        c.query.tail = tail;
        touched = true;
    }
    if (!touched)
        return;
    // The concurrency asked: lock only while no other session writes (its
    // locks would stop it).
    bool writes = false;
    for (const Step &st : c.steps)
        writes = writes || st.kind == Step::Change || st.kind == Step::Ddl || st.kind == Step::Interrupt;
    static const int kAsked[] = {0, SQL_CONCUR_READ_ONLY, SQL_CONCUR_VALUES, SQL_CONCUR_ROWVER, SQL_CONCUR_LOCK};
    cur.concurrency = kAsked[x.Pick(0, writes ? 3 : 4)];
}
}  // namespace

Case Generate(uint64_t seed, bool outOfRange)
{
    Dice d(seed);
    Case c;
    c.seed = seed;
    Cursor &cur = c.cursor;
    // The cursor: forward-only, static, keyset-driven, mixed or dynamic.
    const long kind = d.Pick(0, 99) < 15 ? 4 : d.Pick(0, 3);
    const bool forward = kind == 4;
    // Values outside the drivers' ranges fail their rows on scrollable
    // cursors; a forward-only cursor's rowset ends before such a row.
    const bool rare = outOfRange && d.Chance(20) && !forward;
    g_outOfRange = rare;
    // A forward-only cursor whose session is watched reads a result about
    // the size of the execute's first batch (8 rows with a long column, 100
    // without).
    cur.watchLocks = forward && d.Chance(60);
    const long watchedRows = d.Chance(40) ? d.Pick(5, 10) : d.Pick(97, 103);
    std::vector<Tab> tabs = {MakeTable(d, "@t1", c.setup, rare, cur.watchLocks ? watchedRows : -1)};
    if (d.Chance(30))
        tabs.push_back(MakeTable(d, "@t2", c.setup, rare));
    c.query = MakeQuery(d, tabs, c.setup);

    cur.type = forward     ? SQL_CURSOR_FORWARD_ONLY
               : kind == 0 ? SQL_CURSOR_STATIC
               : kind == 3 ? SQL_CURSOR_DYNAMIC
                           : SQL_CURSOR_KEYSET_DRIVEN;
    const auto rowsetSize = [&] {
        if (cur.watchLocks)
            return static_cast<int>(d.Of(std::vector<long>{1, 2, 3, 7, 8, 9, 50, 99, 100}));
        return static_cast<int>(d.Chance(85) ? d.Pick(1, 8) : d.Pick(9, 20));
    };
    cur.rowset = rowsetSize();
    cur.prepare = d.Chance(70);
    cur.autocommit = d.Chance(70);
    long n = tabs[0].rows;
    if (tabs.size() > 1)
        n = 3 * std::min(n, tabs[1].rows) + 1;
    if (d.Chance(25))
        cur.maxRows = static_cast<int>(d.Pick(1, n + 3));
    // Bookmarks on every scrollable cursor: dynamic and mixed ones are then
    // keyset-driven.
    if (!forward && d.Chance(40))
        cur.bookmarks = true;
    // The fetch function the case reads with mostly: SQLExtendedFetch with
    // SQL_ROWSET_SIZE, or SQLFetchScroll with SQL_ATTR_ROW_ARRAY_SIZE.
    const bool extended = d.Chance(15);

    // The steps.
    const long steps = d.Pick(3, 25);
    std::vector<int> rowsets = {cur.rowset};
    long nextRid = tabs[0].rows + 1;
    long nextRid2 = tabs.size() > 1 ? tabs[1].rows + 1 : 0;
    const bool changes = d.Chance(35);
    bool executeNext = false;  // a step that closed the cursor asks for an execute
    if (extended) {
        c.steps.push_back({Step::RowsetSize, 0, 0, rowsetSize(), ""});
        rowsets.push_back(c.steps.back().arg);
    }
    for (long i = 0; i < steps; ++i) {
        Step st;
        const long x = executeNext ? 28 : d.Pick(0, 99);
        executeNext = false;
        const long rowset = rowsets.back();
        if (x < 6 && cur.bookmarks && !extended) {
            st.kind = Step::Bookmark;
            st.arg = static_cast<int>(d.Pick(0, rowset - 1));
            st.offset = d.Pick(-(n + 2), n + 2);
        } else if (x < 12) {
            st.kind = Step::Rowset;
            st.arg = cur.watchLocks || d.Chance(80) ? rowsetSize() : static_cast<int>(d.Pick(9, 20));
            rowsets.push_back(st.arg);
        } else if (x < 14) {
            st.kind = Step::RowsetSize;
            st.arg = rowsetSize();
            rowsets.push_back(st.arg);
        } else if (x < 24 && changes) {
            st.kind = Step::Change;
            const bool second = tabs.size() > 1 && d.Chance(40);
            st.sql = Change(d, second ? tabs[1] : tabs[0], second ? nextRid2 : nextRid);
        } else if (x < 29) {
            // Closed first by SQLFreeStmt(SQL_CLOSE), or not.
            st.kind = Step::Execute;
            st.arg = static_cast<int>(d.Pick(0, 5));
            st.offset = d.Chance(45) ? 1 : 0;
        } else if (x < 32) {
            st.kind = Step::EndTran;
            st.arg = d.Chance(45) ? 0 : d.Chance(65) ? 1 : 2;
            executeNext = d.Chance(70);
        } else if (x < 34) {
            st.kind = Step::Autocommit;
            st.arg = d.Chance(50) ? 1 : 0;
            executeNext = d.Chance(70);
        } else if (x < 36) {
            st.kind = Step::MoreResults;
            executeNext = d.Chance(70);
        } else if (x < 38) {
            st.kind = Step::Close;
            st.arg = d.Chance(50) ? 1 : 0;
            executeNext = d.Chance(70);
        } else if (x < 40) {
            st.kind = Step::MaxRows;
            st.arg = static_cast<int>(d.Chance(30) ? 0 : d.Pick(1, n + 3));
        } else if (x < 44 && cur.watchLocks) {
            st.kind = Step::Ddl;
            st.sql = "TRUNCATE @t1";
        } else if (x >= 96) {
            st.kind = Step::Position;
            st.arg = static_cast<int>(d.Pick(0, 19));
        } else {
            // Now and then the other fetch function than the case's.
            st.kind = extended != d.Chance(5) ? Step::Extended : Step::Fetch;
            st.orientation = forward && d.Chance(90) ? SQL_FETCH_NEXT : Orientation(d);
            if (st.orientation == SQL_FETCH_ABSOLUTE || st.orientation == SQL_FETCH_RELATIVE)
                st.offset = Offset(d, n, rowset);
        }
        c.steps.push_back(st);
    }
    // A mixed cursor's keyset holds at least a rowset.
    if (kind == 2) {
        int largest = 0;
        for (int r : rowsets)
            largest = std::max(largest, r);
        cur.keysetSize = static_cast<int>(largest + d.Pick(0, 12));
    }
    // A comment after the statement that names a row limit limits nothing.
    if (d.Chance(5))
        c.query.tail = d.Chance(50) ? " -- limit " + std::to_string(d.Pick(1, 8))
                                    : "\n-- fetch first " + std::to_string(d.Pick(1, 8)) + " rows only";
    // Bookmarks on a forward-only cursor, fixed or variable: the rows'
    // places.
    if (forward && d.Chance(30)) {
        cur.bookmarks = true;
        cur.fixedBookmarks = d.Chance(50);
    }
    // One execute for every parameter set of the query: its results one
    // after the other, on any cursor type asked for (values the drivers
    // cannot deliver stay with the scrollable cursors).
    if (c.query.params.size() > 1 && !rare && d.Chance(35)) {
        cur.paramSets = static_cast<int>(c.query.params.size());
        cur.bookmarks = false;
        cur.fixedBookmarks = false;
        cur.watchLocks = false;
        c.steps.clear();
    }
    // Now and then a call stopped: a cancel while nothing runs, or a slow
    // statement of a second statement cancelled or out of its time limit.
    // Drawn last, so that the rest of a case stays as it was drawn before.
    // A watched cursor's session keeps to its own statement.
    if (!c.steps.empty() && d.Chance(12)) {
        Step st;
        st.kind = Step::Interrupt;
        st.arg = cur.watchLocks || d.Chance(30) ? kCancelIdle : static_cast<int>(d.Pick(kCancelExecute, kTimeoutUpdate));
        st.orientation = st.arg == kCancelFetch ? SQL_CURSOR_FORWARD_ONLY
                         : d.Chance(50)         ? SQL_CURSOR_STATIC
                                                : SQL_CURSOR_KEYSET_DRIVEN;
        const auto at = static_cast<std::ptrdiff_t>(d.Pick(0, static_cast<long>(c.steps.size())));
        c.steps.insert(c.steps.begin() + at, st);
    }
    DrawClasses(seed, c);
    return c;
}

const std::vector<std::string> &AllDimensions()
{
    static const std::vector<std::string> all = {
        "forward-only", "static", "keyset-driven", "mixed", "dynamic", "bookmarks", "autocommit off",
        "SQLExecDirect", "SQL_ATTR_MAX_ROWS", "locks watched", "first batch of 8", "first batch of 100",
        "fetch", "bookmark fetch", "SQLExtendedFetch", "row array size", "SQL_ROWSET_SIZE",
        "another session's change", "another session's DDL", "execute after a close",
        "execute with no close", "parameters", "commit", "rollback", "commit of the environment",
        "autocommit on", "autocommit off again", "SQLMoreResults", "SQLCloseCursor", "SQLFreeStmt(SQL_CLOSE)",
        "SQL_ATTR_MAX_ROWS for the next execute", "fixed bookmarks on a forward-only cursor",
        "variable bookmarks on a forward-only cursor", "parameter array", "SQLSetPos(SQL_POSITION)",
        "SQLCancel with nothing running", "SQLCancel of an execute", "query timeout of an execute",
        "SQLCancel of a fetch", "SQLCancel of an update", "query timeout of an update",
        "an alias equal to a key column", "an alias equal to another column", "two items of one output name",
        "ORDER BY a column's name as an alias", "a SELECT without FROM", "VALUES", "WITH", "UNION",
        "an aggregate without GROUP BY", "read-only concurrency asked", "values concurrency",
        "row-version concurrency", "lock concurrency"};
    return all;
}

std::vector<std::string> Dimensions(const Case &c)
{
    std::vector<std::string> d;
    const Cursor &k = c.cursor;
    d.push_back(k.type == SQL_CURSOR_FORWARD_ONLY ? "forward-only"
                : k.type == SQL_CURSOR_STATIC     ? "static"
                : k.type == SQL_CURSOR_DYNAMIC    ? "dynamic"
                : k.keysetSize > 0                ? "mixed"
                                                  : "keyset-driven");
    if (k.bookmarks)
        d.push_back(k.type != SQL_CURSOR_FORWARD_ONLY ? "bookmarks"
                    : k.fixedBookmarks                ? "fixed bookmarks on a forward-only cursor"
                                                      : "variable bookmarks on a forward-only cursor");
    if (k.paramSets > 1)
        d.push_back("parameter array");
    if (!k.autocommit)
        d.push_back("autocommit off");
    if (!k.prepare)
        d.push_back("SQLExecDirect");
    if (k.maxRows > 0)
        d.push_back("SQL_ATTR_MAX_ROWS");
    if (k.watchLocks) {
        d.push_back("locks watched");
        long rows = 0;
        for (const Setup &s : c.setup)
            rows += s.sql.rfind("INSERT INTO @t1 ", 0) == 0 ? 1 : 0;
        d.push_back(rows < 50 ? "first batch of 8" : "first batch of 100");
    }
    if (!c.query.params.empty())
        d.push_back("parameters");
    {
        // Select-list naming and statement shapes.
        const Query &q = c.query;
        std::vector<std::string> outputs;
        bool keyAlias = false, columnAlias = false;
        for (const std::string &text : q.items) {
            const Item it = Split(text);
            outputs.push_back(it.Output());
            const bool generated = it.alias.size() > 1 && it.alias[0] == 'v' &&
                                   it.alias.find_first_not_of("0123456789", 1) == std::string::npos;
            if (it.alias.empty() || generated)
                continue;
            (it.alias == "rid" || it.alias == "tid" || it.alias == "u" || it.alias == "k" || it.alias == "g" ? keyAlias
                                                                                                  : columnAlias) = true;
            for (const OrderItem &o : q.order)
                if (o.app == it.alias)
                    d.push_back("ORDER BY a column's name as an alias");
        }
        if (keyAlias)
            d.push_back("an alias equal to a key column");
        if (columnAlias)
            d.push_back("an alias equal to another column");
        std::vector<std::string> sorted = outputs;
        std::sort(sorted.begin(), sorted.end());
        if (q.unionPart.empty() && std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            d.push_back("two items of one output name");
        if (q.head.rfind("VALUES", 0) == 0)
            d.push_back("VALUES");
        else if (q.head.rfind("WITH", 0) == 0)
            d.push_back("WITH");
        else if (!q.unionPart.empty())
            d.push_back("UNION");
        else if (q.from.empty())
            d.push_back("a SELECT without FROM");
        else if (!q.items.empty() && q.items[0].rfind("count(*)", 0) == 0 && q.from.find("GROUP BY") == std::string::npos)
            d.push_back("an aggregate without GROUP BY");
        static const char *const concurrency[] = {"", "read-only concurrency asked", "lock concurrency",
                                                  "row-version concurrency", "values concurrency"};
        if (k.concurrency > 0 && k.concurrency <= 4)
            d.push_back(concurrency[k.concurrency]);
    }
    for (const Step &st : c.steps) {
        switch (st.kind) {
        case Step::Fetch: d.push_back("fetch"); break;
        case Step::Bookmark: d.push_back("bookmark fetch"); break;
        case Step::Extended: d.push_back("SQLExtendedFetch"); break;
        case Step::Rowset: d.push_back("row array size"); break;
        case Step::RowsetSize: d.push_back("SQL_ROWSET_SIZE"); break;
        case Step::Change: d.push_back("another session's change"); break;
        case Step::Ddl: d.push_back("another session's DDL"); break;
        case Step::Execute: d.push_back(st.offset == 0 ? "execute after a close" : "execute with no close"); break;
        case Step::EndTran: d.push_back(st.arg == 0 ? "commit" : st.arg == 1 ? "rollback" : "commit of the environment"); break;
        case Step::Autocommit: d.push_back(st.arg ? "autocommit on" : "autocommit off again"); break;
        case Step::MoreResults: d.push_back("SQLMoreResults"); break;
        case Step::Close: d.push_back(st.arg == 0 ? "SQLCloseCursor" : "SQLFreeStmt(SQL_CLOSE)"); break;
        case Step::MaxRows: d.push_back("SQL_ATTR_MAX_ROWS for the next execute"); break;
        case Step::Position: d.push_back("SQLSetPos(SQL_POSITION)"); break;
        case Step::Interrupt: {
            static const char *const names[] = {"SQLCancel with nothing running", "SQLCancel of an execute",
                                                "query timeout of an execute",    "SQLCancel of a fetch",
                                                "SQLCancel of an update",         "query timeout of an update"};
            d.push_back(names[std::clamp(st.arg, 0, 5)]);
            break;
        }
        }
    }
    return d;
}

}  // namespace chk
