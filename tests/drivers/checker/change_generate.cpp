// The change generator: a table, an updatable cursor and a sequence of
// changes from a seed.
//
// The steps follow what an application does: fetch a rowset, put values
// in its buffers (some NULL, some left out with SQL_COLUMN_IGNORE, some
// given at execution), change, delete, add or refresh rows, use
// bookmarks, commit or roll back; the other session changes rows between
// them and now and then holds a row while the cursor's next step runs.
// Fresh values of `h` and `rid` are never drawn twice, so an added row never
// takes another's key.
#include "drivers/checker/change_cells.h"
#include "drivers/checker/changes.h"

#include "harness/text_codec.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <map>
#include <set>

namespace chk {

std::vector<std::string> ChangeColumns(const ChangeTable &t)
{
    std::vector<std::string> names = {"h", "rid"};
    if (t.key == 1)
        names.push_back("g");
    if (t.computed)
        names.push_back("cx");
    for (std::size_t i = 0; i < t.types.size(); ++i)
        names.push_back(i < t.names.size() && !t.names[i].empty() ? t.names[i] : std::string("c") + static_cast<char>('a' + i));
    return names;
}

bool AsciiName(const std::string &name)
{
    for (const char ch : name)
        if (static_cast<unsigned char>(ch) >= 0x80)
            return false;
    return true;
}

std::string ItemColumnName(const std::string &item)
{
    std::string name = item.substr(2);
    if (!name.empty() && name[0] == '"')
        return name.substr(1, name.find('"', 1) - 1);
    return name.substr(0, name.find(' '));
}

bool Cp1252Name(const std::string &name)
{
    return vnxtest::ToCp1252(name).find('?') == std::string::npos;
}

std::string ChangeIdent(const std::string &name)
{
    for (const char ch : name)
        if (!(ch >= 'a' && ch <= 'z') && !(ch >= '0' && ch <= '9') && ch != '_')
            return "\"" + name + "\"";
    return name;
}

// Types without an equality operator: a cursor that compares values
// compares them some other way.
const std::vector<TypeDef> &ChangeOnlyTypes()
{
    static const std::vector<TypeDef> types = {
        {"json", "json", {"'{}'", "'{\"a\": 1}'", "'[1, 2]'", "'{\"a\":1}'", "'\"\\u00e9\"'", "'{}'"}, {}, true},
        {"xml", "xml", {"'<a/>'", "'<a>1</a>'", "'<b x=\"1\"/>'", "'<a/>'"}, {}, true},
        // An interval that holds months, which its day-time form gives as
        // 30 days each.
        {"INTERVAL DAY TO SECOND", "interval(6)",
         {"'1 mon 2 days'", "'-1 mons -00:00:01'", "'1 year 2 mons 3 days 04:05:06.5'", "'2 days'", "'0'",
          "'1 mon 2 days'", "'-3 days 02:00:01.5'"},
         {}},
    };
    return types;
}

namespace {

// Types whose every pool value the drivers deliver (no rare values), and
// those no ORDER BY of the scrolling checker may use.
std::vector<const TypeDef *> ChangeTypes()
{
    std::vector<const TypeDef *> out;
    for (const TypeDef &t : Types())
        out.push_back(&t);
    for (const TypeDef &t : ChangeOnlyTypes())
        out.push_back(&t);
    return out;
}

class Generator {
public:
    explicit Generator(uint64_t seed) : d_(seed), x_(seed ^ 0x5DEECE66DULL) { c_.seed = seed; }
    ChangeCase Make();

private:
    void Table();
    void Cursor();
    void Steps();
    // A value for the typed column k (0-based) as a literal, or a fresh rid.
    std::string Literal(std::size_t column);
    // Canonical application text of a value for select item i: a pool
    // literal's text is drawn by the runner; here a marker picks it.
    void WriteSlot(int slot, bool forAdd);
    int Items() const { return static_cast<int>(c_.cursor.items.size()); }
    int TypedFrom() const { return static_cast<int>(ChangeColumns(c_.table).size() - c_.table.types.size()); }
    int ItemColumn(int item) const { return itemColumn_[static_cast<std::size_t>(item)]; }

    Dice d_;
    // The draws of the later dimensions, apart: a seed keeps the case it
    // had before them, but where one of them applies.
    Dice x_;
    ChangeCase c_;
    std::vector<const TypeDef *> typed_;
    std::vector<int> itemColumn_;  // per select item: its table column (0 h, 1 rid, ...)
    long rows_ = 0;
    long nextH_ = 1000;
    long nextRid_ = 5000;
    int rowset_ = 1;
    int maxRowset_ = 1;
    bool autocommit_ = false;  // the connection's mode as the steps leave it
    // A call on a cursor that the end of its transaction may have closed.
    void ClosedCursorStep()
    {
        const long which = d_.Pick(0, 3);
        if (which == 0) {
            c_.steps.push_back({ChangeStep::Fetch, SQL_FETCH_NEXT, 0, 0, 0, "", {}});
        } else if (which == 1) {
            WriteSlot(0, false);
            c_.steps.push_back({ChangeStep::SetPos, 1, SQL_UPDATE, 0, 0, "", {}});
        } else if (which == 2) {
            c_.steps.push_back({ChangeStep::SetPos, 1, d_.Chance(50) ? SQL_DELETE : SQL_REFRESH, 0, 0, "", {}});
        } else {
            c_.steps.push_back({ChangeStep::Positioned, -1, 0, 0, 0, "", {}});
        }
    }
    // Slots whose buffers hold rows the application added since the last
    // fetch: what a change of such a slot means ODBC leaves open, and its
    // values would give the fetched row another's key; a fetch comes first.
    bool added_ = false;
    bool reader_ = false;     // the reader beside the cursor is open
    bool savepoint_ = false;  // the transaction has a savepoint
    // What the application does on other statements of the connection: a
    // reader beside the cursor, savepoints.
    void Beside()
    {
        if (d_.Chance(50) || autocommit_) {
            c_.steps.push_back({ChangeStep::Reader, reader_ ? 1 : 0, 0, 0, 0, "", {}});
            reader_ = !reader_;
            return;
        }
        if (!savepoint_) {
            c_.steps.push_back({ChangeStep::Statement, 2, 0, 0, 0, "", {}});
            savepoint_ = true;
        } else if (d_.Chance(60)) {
            // The changes since are undone; the cursor goes on, or is
            // executed again.
            c_.steps.push_back({ChangeStep::Statement, 3, 0, 0, 0, "", {}});
            if (d_.Chance(50)) {
                c_.steps.push_back({ChangeStep::Execute, 0, 0, 0, 0, "", {}});
                c_.steps.push_back({ChangeStep::Fetch, SQL_FETCH_FIRST, 0, 0, 0, "", {}});
                added_ = false;
            }
        } else {
            c_.steps.push_back({ChangeStep::Statement, 4, 0, 0, 0, "", {}});
            savepoint_ = false;
        }
    }
    void Refetch()
    {
        if (added_)
            c_.steps.push_back({ChangeStep::Fetch, SQL_FETCH_FIRST, 0, 0, 0, "", {}});
        added_ = false;
    }
};

std::string Generator::Literal(std::size_t k)
{
    const TypeDef &t = *typed_[k];
    if (d_.Chance(12))
        return "NULL";
    return d_.Of(t.pool);
}

void Generator::Table()
{
    ChangeTable &t = c_.table;
    t.viaDriver = d_.Chance(50);
    t.key = static_cast<int>(d_.Pick(0, t.viaDriver ? 2 : 1));
    const long typed = d_.Pick(1, 4);
    const std::vector<const TypeDef *> types = ChangeTypes();
    // Floating-point numbers and intervals a little more often: their
    // values go through text and structures both ways.
    std::vector<const TypeDef *> numeric;
    for (const TypeDef *d : types) {
        const std::string libpq = d->libpq;
        if (libpq == "double precision" || libpq == "real" || libpq.rfind("interval", 0) == 0)
            numeric.push_back(d);
    }
    for (long i = 0; i < typed; ++i) {
        typed_.push_back(d_.Chance(35) ? d_.Of(numeric) : d_.Of(types));
        t.types.push_back(t.viaDriver ? typed_.back()->driver : typed_.back()->libpq);
    }
    // Now and then columns of names of their own, Greek or Cyrillic ones
    // among them; the ANSI driver's narrow text cannot carry those, so the
    // table is made through libpq.
    if (d_.Chance(20)) {
        static const char *const kNames[] = {"\u03a9n", "\u043a\u043b\u044e\u0447", "\u03a3\u03c4\u03ae\u03bb\u03b7", "\u0446\u0435\u043d\u0430",
                                             "Nom", "w\u00e9rt", "prix_2"};
        std::vector<std::string> pool(std::begin(kNames), std::end(kNames));
        for (long i = 0; i < typed; ++i) {
            if (d_.Chance(30) || pool.empty()) {
                t.names.push_back("");
                continue;
            }
            const std::size_t k = static_cast<std::size_t>(d_.Pick(0, static_cast<long>(pool.size()) - 1));
            t.names.push_back(pool[k]);
            pool.erase(pool.begin() + static_cast<long>(k));
        }
        // (Any name but a plain ASCII one: the checker's text of the
        // statement is UTF-8.)
        bool foreign = false;
        for (const std::string &n : t.names)
            foreign = foreign || !AsciiName(n);
        if (foreign && t.viaDriver) {
            t.viaDriver = false;
            t.key = std::min(t.key, 1);
            for (std::size_t k = 0; k < typed_.size(); ++k)
                t.types[k] = typed_[k]->libpq;
        }
    }
    // The server's own effects on what the sessions write.
    t.computed = !t.viaDriver && d_.Chance(25) ? static_cast<int>(d_.Pick(1, 3)) : 0;
    t.skip = d_.Chance(20);
    t.alter = d_.Chance(15) ? static_cast<int>(d_.Pick(0, typed - 1)) : -1;
    t.rekey = d_.Chance(20);
    t.check = d_.Chance(25);
    for (long i = 0; i < typed; ++i)
        t.defaults.push_back(d_.Chance(25) ? Literal(static_cast<std::size_t>(i)) : "");
    rows_ = d_.Chance(10) ? d_.Pick(1, 3) : d_.Pick(4, 24);
    std::vector<long> rids;
    for (long i = 1; i <= rows_; ++i)
        rids.push_back(i * 10);
    for (long i = rows_ - 1; i > 0; --i)
        std::swap(rids[i], rids[d_.Pick(0, i)]);
    for (long h = 1; h <= rows_; ++h) {
        std::string row = "(" + std::to_string(h) + ", " + std::to_string(rids[h - 1]);
        if (t.key == 1)
            row += ", " + std::to_string(h % 3);
        for (std::size_t k = 0; k < typed_.size(); ++k)
            row += ", " + Literal(k);
        t.rows.push_back(row + ")");
    }
}

void Generator::Cursor()
{
    ChangeCursor &k = c_.cursor;
    static const int kTypes[] = {SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC, SQL_CURSOR_KEYSET_DRIVEN};
    const int which = static_cast<int>(d_.Pick(0, 3));
    k.type = kTypes[which];
    if (which == 3)
        k.keysetSize = static_cast<int>(d_.Pick(5, 12));  // not below a rowset (HY107)
    static const int kConcurrency[] = {SQL_CONCUR_READ_ONLY, SQL_CONCUR_LOCK, SQL_CONCUR_LOCK, SQL_CONCUR_ROWVER,
                                       SQL_CONCUR_VALUES, SQL_CONCUR_VALUES};
    k.concurrency = kConcurrency[d_.Pick(d_.Chance(90) ? 1 : 0, 5)];
    k.autocommit = d_.Chance(40);
    autocommit_ = k.autocommit;
    k.rowVersions = k.type == SQL_CURSOR_DYNAMIC && d_.Chance(50);
    const bool numbered = k.type == SQL_CURSOR_STATIC || (k.type == SQL_CURSOR_KEYSET_DRIVEN && k.keysetSize == 0);
    k.bookmarks = numbered && d_.Chance(50);
    k.descending = d_.Chance(25);
    k.rowset = static_cast<int>(d_.Pick(1, 5));
    rowset_ = maxRowset_ = k.rowset;
    // The select list: h, rid and g always, typed columns mostly, in any
    // order, some under an alias; or every column, as `t.*` or `*` (always
    // when a name is outside Windows-1252, which the ANSI driver's text
    // cannot name).
    const std::vector<std::string> names = ChangeColumns(c_.table);
    bool foreign = false;
    for (const std::string &n : names)
        foreign = foreign || !Cp1252Name(n);
    if (foreign || d_.Chance(8))
        k.star = d_.Chance(50) ? 1 : 2;
    std::vector<int> chosen;
    for (int i = 0; i < static_cast<int>(names.size()); ++i)
        if (k.star || i < (c_.table.key == 1 ? 3 : 2) || d_.Chance(80))
            chosen.push_back(i);
    if (!k.star)
        for (std::size_t i = chosen.size(); i > 1; --i)
            std::swap(chosen[i - 1], chosen[static_cast<std::size_t>(d_.Pick(0, static_cast<long>(i) - 1))]);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        std::string item = "t." + ChangeIdent(names[static_cast<std::size_t>(chosen[i])]);
        if (!k.star && d_.Chance(20))
            item += " AS v" + std::to_string(i + 1);
        k.items.push_back(item);
        itemColumn_.push_back(chosen[i]);
    }
    // The buffers: row-wise or column-wise, at an offset, each item in its
    // family's own C type mostly, else in another it may be bound in.
    k.rowWise = d_.Chance(40);
    k.bindOffset = d_.Chance(30) ? 8 * d_.Pick(1, 64) : 0;
    // From 100: a short buffer for text, which longer values do not fit.
    for (std::size_t i = 0; i < k.items.size(); ++i)
        k.cTypes.push_back((d_.Chance(50) ? 0 : static_cast<int>(d_.Pick(1, 7))) + (d_.Chance(12) ? 100 : 0));
}

// The values of a slot before an add: a fresh h and rid, the others drawn;
// before an update some cells, the others as they are.
void Generator::WriteSlot(int slot, bool forAdd)
{
    const std::size_t from = c_.steps.size();
    for (int i = 0; i < Items(); ++i) {
        const int column = ItemColumn(i);
        ChangeStep w{ChangeStep::Write, slot, i, static_cast<int>(Put::Value), 0, "", {}};
        if (column == 0) {
            if (!forAdd)
                continue;
            w.value = std::to_string(nextH_++);
        } else if (column == 1) {
            if (!forAdd && !d_.Chance(8))
                continue;
            w.value = std::to_string(nextRid_++);
        } else if (column == 2 && c_.table.key == 1) {
            if (!forAdd)
                continue;
            w.value = std::to_string(d_.Pick(0, 3));
        } else if (column < TypedFrom()) {
            continue;  // the server computes it
        } else {
            if (!forAdd && !d_.Chance(50))
                continue;
            // A pool value, picked by the runner (the drawn index).
            w.value = "#" + std::to_string(d_.Pick(0, 99));
            const long how = d_.Pick(0, 99);
            if (how < 10)
                w.c = static_cast<int>(Put::Null);
            else if (how < 18)
                w.c = static_cast<int>(Put::Ignore);
            else if (how < 30) {
                w.c = static_cast<int>(Put::AtExec);
                w.offset = d_.Pick(0, 3);
            } else if (how < 32) {
                w.c = static_cast<int>(Put::BadLength);
            }
        }
        if (column < (c_.table.key == 1 ? 3 : 2) && d_.Chance(15)) {
            w.c = static_cast<int>(Put::AtExec);
            w.offset = d_.Pick(0, 1);
        }
        c_.steps.push_back(w);
    }
    // Now and then a row added with every column SQL_COLUMN_IGNORE: the
    // columns' defaults.
    if (forAdd && x_.Chance(6)) {
        c_.steps.resize(from);
        for (int i = 0; i < Items(); ++i)
            c_.steps.push_back({ChangeStep::Write, slot, i, static_cast<int>(Put::Ignore), 0, "", {}});
    }
}

void Generator::Steps()
{
    const ChangeCursor &k = c_.cursor;
    const bool dynamic = k.type == SQL_CURSOR_DYNAMIC || k.keysetSize > 0;
    const bool bulk = k.bookmarks;
    const long n = d_.Pick(6, 26);
    const std::vector<std::string> names = ChangeColumns(c_.table);
    const int typedFrom = TypedFrom();
    const auto someRow = [&] { return d_.Chance(85) ? d_.Pick(1, rows_) : d_.Pick(2000, nextH_ > 2000 ? nextH_ : 2001); };
    // A column the other session sets (rid or a typed one) and its value.
    const auto otherSet = [&](ChangeStep &s) {
        if (typed_.empty() || d_.Chance(15)) {
            s.c = 1;
            s.value = std::to_string(nextRid_++);
            return;
        }
        const std::size_t k2 = static_cast<std::size_t>(d_.Pick(0, static_cast<long>(typed_.size()) - 1));
        s.c = typedFrom + static_cast<int>(k2);
        s.value = Literal(k2);
    };
    c_.steps.push_back({ChangeStep::Fetch, d_.Chance(70) ? SQL_FETCH_FIRST : SQL_FETCH_NEXT, 0, 0, 0, "", {}});
    for (long i = 0; i < n; ++i) {
        if (d_.Chance(10)) {
            Beside();
            continue;
        }
        // The reader beside the cursor ends before the transaction does.
        if (reader_ && d_.Chance(40)) {
            c_.steps.push_back({ChangeStep::Reader, 1, 0, 0, 0, "", {}});
            reader_ = false;
        }
        const long what = d_.Pick(0, 99);
        if (what < 22) {
            static const int kMoves[] = {SQL_FETCH_NEXT, SQL_FETCH_NEXT, SQL_FETCH_PRIOR, SQL_FETCH_FIRST, SQL_FETCH_LAST,
                                         SQL_FETCH_ABSOLUTE, SQL_FETCH_RELATIVE};
            int o = kMoves[d_.Pick(0, dynamic ? 4 : 6)];
            long offset = o == SQL_FETCH_ABSOLUTE ? d_.Pick(-rows_ - 1, rows_ + 1) : o == SQL_FETCH_RELATIVE ? d_.Pick(-3, 3) : 0;
            if (bulk && d_.Chance(20)) {
                // From a bookmark of a row shown or added.
                o = SQL_FETCH_BOOKMARK;
                offset = d_.Pick(-1, 1);
            }
            c_.steps.push_back({ChangeStep::Fetch, o, 0, static_cast<int>(d_.Pick(0, 99)), offset, "", {}});
            added_ = false;
        } else if (what < 27) {
            const int size = static_cast<int>(d_.Pick(1, 5));
            rowset_ = size;
            maxRowset_ = std::max(maxRowset_, size);
            c_.steps.push_back({ChangeStep::Rowset, size, 0, 0, 0, "", {}});
        } else if (what < 55) {
            // SQLSetPos: update, delete, refresh, position or add.
            const long op = d_.Pick(0, 99);
            const int row = d_.Chance(30) ? 0 : static_cast<int>(d_.Pick(1, rowset_));
            ChangeStep s{ChangeStep::SetPos, row, SQL_UPDATE, 0, 0, "", {}};
            if (op < 86)
                Refetch();
            if (op < 40) {
                for (int slot = row ? row - 1 : 0; slot < (row ? row : rowset_); ++slot)
                    WriteSlot(slot, false);
            } else if (op < 58) {
                s.b = SQL_DELETE;
            } else if (op < 76) {
                s.b = SQL_REFRESH;
            } else if (op < 86) {
                s.b = SQL_POSITION;
                if (row == 0)
                    s.a = 1;
            } else {
                s.b = SQL_ADD;
                for (int slot = row ? row - 1 : 0; slot < (row ? row : rowset_); ++slot)
                    WriteSlot(slot, true);
                added_ = true;
            }
            if (s.a == 0 && d_.Chance(30))
                for (int slot = 0; slot < rowset_; ++slot)
                    if (d_.Chance(30))
                        s.list.push_back(slot);
            // Now and then cancelled while it asks for a value.
            if (s.a > 0 && (s.b == SQL_UPDATE || s.b == SQL_ADD) && d_.Chance(15))
                s.c = 1;
            c_.steps.push_back(s);
        } else if (what < 63 && bulk) {
            static const int kOps[] = {SQL_ADD, SQL_UPDATE_BY_BOOKMARK, SQL_DELETE_BY_BOOKMARK, SQL_FETCH_BY_BOOKMARK};
            ChangeStep s{ChangeStep::Bulk, 0, kOps[d_.Pick(0, 3)], 0, 0, "", {}};
            Refetch();
            for (int slot = 0; slot < rowset_; ++slot) {
                if (s.b == SQL_ADD || s.b == SQL_UPDATE_BY_BOOKMARK)
                    WriteSlot(slot, s.b == SQL_ADD);
                // Now and then a bookmark that names no row.
                s.list.push_back(static_cast<int>(d_.Chance(8) ? d_.Pick(1000, 1999) : d_.Pick(0, 999)));
            }
            c_.steps.push_back(s);
            // The position is not known after them: a fetch follows.
            if (s.b != SQL_ADD)
                c_.steps.push_back({ChangeStep::Fetch, d_.Chance(50) ? SQL_FETCH_FIRST : SQL_FETCH_LAST, 0, 0, 0, "", {}});
            added_ = s.b == SQL_ADD;
        } else if (what < 68) {
            ChangeStep s{ChangeStep::Positioned, -1, 0, 0, 0, "", {}};
            Refetch();
            if (d_.Chance(70)) {
                std::vector<int> settable;
                // Not a column whose name the ANSI driver's text cannot
                // carry: the statement names it.
                for (int item = 0; item < Items(); ++item)
                    if (ItemColumn(item) == 1 ||
                        (ItemColumn(item) >= typedFrom && AsciiName(names[static_cast<std::size_t>(ItemColumn(item))])))
                        settable.push_back(item);
                s.a = d_.Of(settable);
                if (ItemColumn(s.a) == 1)
                    s.value = std::to_string(nextRid_++);
                else {
                    s.value = "#" + std::to_string(d_.Pick(0, 99));
                    s.c = d_.Chance(10) ? 1 : 0;
                }
            }
            c_.steps.push_back(s);
        } else if (what < 84) {
            ChangeStep s{ChangeStep::Other, 0, 0, 0, 0, "", {}};
            const long kind = d_.Pick(0, 99);
            if (kind < 60) {
                s.a = static_cast<int>(someRow());
                otherSet(s);
            } else if (kind < 80) {
                s.b = 1;
                s.a = static_cast<int>(someRow());
            } else {
                s.b = 2;
                s.a = static_cast<int>(2000 + i);
                std::string row = "(" + std::to_string(s.a) + ", " + std::to_string(nextRid_++);
                if (c_.table.key == 1)
                    row += ", " + std::to_string(d_.Pick(0, 3));
                for (std::size_t k2 = 0; k2 < typed_.size(); ++k2)
                    row += ", " + Literal(k2);
                s.value = row + ")";
            }
            c_.steps.push_back(s);
        } else if (what < 92 && !typed_.empty()) {
            // A held row changes a value, never its key: the row stays the
            // same row in the cursor's order.
            ChangeStep s{ChangeStep::Hold, static_cast<int>(d_.Pick(1, rows_)), 0, 0, 0, "", {}};
            // Not a row whose updates the trigger leaves alone: no session
            // holds it.
            if (c_.table.skip && s.a % 5 == 3)
                s.a = s.a > 1 ? s.a - 1 : s.a + 1;
            // Held past the query timeout of a change of one row.
            const bool timeout = d_.Chance(15);
            s.b = timeout ? 1 : 0;
            const std::size_t k2 = static_cast<std::size_t>(d_.Pick(0, static_cast<long>(typed_.size()) - 1));
            s.c = typedFrom + static_cast<int>(k2);
            s.value = Literal(k2);
            c_.steps.push_back(s);
            // What runs while the row is held: a fetch, a change or a refresh.
            const long next = timeout ? d_.Pick(55, 86) : d_.Pick(0, 99);
            Refetch();
            if (next < 40) {
                c_.steps.push_back({ChangeStep::Fetch, d_.Chance(50) ? SQL_FETCH_FIRST : SQL_FETCH_NEXT, 0, 0, 0, "", {}});
            } else if (next < 55) {
                c_.steps.push_back({ChangeStep::Execute, 0, 0, 0, 0, "", {}});
            } else {
                const int row = d_.Chance(timeout ? 0 : 30) ? 0 : static_cast<int>(d_.Pick(1, rowset_));
                ChangeStep s2{ChangeStep::SetPos, row, next < 75 ? SQL_UPDATE : next < 87 ? SQL_DELETE : SQL_REFRESH, 0, 0, "", {}};
                if (s2.b == SQL_UPDATE)
                    for (int slot = row ? row - 1 : 0; slot < (row ? row : rowset_); ++slot)
                        WriteSlot(slot, false);
                c_.steps.push_back(s2);
            }
        } else if (what < 95) {
            if (autocommit_) {
                c_.steps.push_back({ChangeStep::Execute, 0, 0, 0, 0, "", {}});
            } else if (d_.Chance(30)) {
                // The cursor stays closed after the transaction's end until it
                // is executed again: what the application tries meanwhile.
                // The end is SQLEndTran, or a COMMIT or ROLLBACK statement.
                if (d_.Chance(45))
                    c_.steps.push_back({ChangeStep::Statement, d_.Chance(60) ? 0 : 1, 0, 0, 0, "", {}});
                else
                    c_.steps.push_back({ChangeStep::EndTran, d_.Chance(60) ? 1 : 0, 1, 0, 0, "", {}});
                savepoint_ = false;
                ClosedCursorStep();
                c_.steps.push_back({ChangeStep::Execute, 0, 0, 0, 0, "", {}});
            } else {
                c_.steps.push_back({ChangeStep::EndTran, d_.Chance(60) ? 1 : 0, 0, 0, 0, "", {}});
                savepoint_ = false;
            }
            c_.steps.push_back({ChangeStep::Fetch, SQL_FETCH_FIRST, 0, 0, 0, "", {}});
        } else if (what < 97) {
            // Autocommit switched: on commits the transaction, off keeps
            // the cursor open in the transaction that begins.
            autocommit_ = !autocommit_;
            savepoint_ = false;
            c_.steps.push_back({ChangeStep::Autocommit, autocommit_ ? 1 : 0, 0, 0, 0, "", {}});
            if (d_.Chance(60)) {
                Refetch();
                ClosedCursorStep();
            }
            if (d_.Chance(50)) {
                c_.steps.push_back({ChangeStep::Execute, 0, 0, 0, 0, "", {}});
                c_.steps.push_back({ChangeStep::Fetch, SQL_FETCH_FIRST, 0, 0, 0, "", {}});
            }
        } else {
            c_.steps.push_back({ChangeStep::Execute, 0, 0, 0, 0, "", {}});
            c_.steps.push_back({ChangeStep::Fetch, SQL_FETCH_NEXT, 0, 0, 0, "", {}});
        }
    }
}

ChangeCase Generator::Make()
{
    Table();
    Cursor();
    Steps();
    return c_;
}

}  // namespace

ChangeCase GenerateChanges(uint64_t seed)
{
    Generator g(seed);
    return g.Make();
}

namespace {

// The type a typed column was made of, and the column as the drivers
// describe it (family and SQL type) for the types the dimensions name.
const TypeDef *TypeOf(const ChangeTable &t, std::size_t k)
{
    for (const auto *list : {&Types(), &ChangeOnlyTypes()})
        for (const TypeDef &d : *list)
            if (t.types[k] == (t.viaDriver ? d.driver : d.libpq))
                return &d;
    return nullptr;
}

bool Described(const TypeDef &d, ChangeColumn &column)
{
    const std::string libpq = d.libpq;
    if (libpq == "double precision") {
        column.family = Family::Real;
        column.sqlType = SQL_DOUBLE;
    } else if (libpq == "real") {
        column.family = Family::Real4;
        column.sqlType = SQL_REAL;
    } else if (libpq == "interval year to month") {
        column.family = Family::IntervalYM;
        column.sqlType = SQL_INTERVAL_YEAR_TO_MONTH;
    } else if (libpq.rfind("interval", 0) == 0) {
        column.family = Family::IntervalDS;
        column.sqlType = SQL_INTERVAL_DAY_TO_SECOND;
    } else {
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> ChangeDimensions(const ChangeCase &c)
{
    std::set<std::string> out;
    const std::vector<std::string> names = ChangeColumns(c.table);
    for (const std::string &n : c.table.names) {
        if (!n.empty())
            out.insert("a column of a name of its own");
        if (!Cp1252Name(n))
            out.insert("a column named outside Windows-1252");
    }
    if (c.cursor.star == 1)
        out.insert("SELECT t.*");
    if (c.cursor.star == 2)
        out.insert("SELECT *");
    const std::size_t typedFrom = names.size() - c.table.types.size();
    // Per item: what its C type makes of it.
    std::vector<std::string> kinds(c.cursor.items.size());
    for (std::size_t i = 0; i < c.cursor.items.size(); ++i) {
        const std::string column = ItemColumnName(c.cursor.items[i]);
        const std::size_t at = static_cast<std::size_t>(std::find(names.begin(), names.end(), column) - names.begin());
        if (at < typedFrom || at >= names.size())
            continue;
        const TypeDef *d = TypeOf(c.table, at - typedFrom);
        ChangeColumn col;
        if (!d || !Described(*d, col))
            continue;
        const std::vector<SQLSMALLINT> list = ChangeCTypes(col, true);
        const int pick = i < c.cursor.cTypes.size() ? c.cursor.cTypes[i] : 0;
        const SQLSMALLINT ct = list[static_cast<std::size_t>(pick % 100) % list.size()];
        const bool text = ct == SQL_C_CHAR || ct == SQL_C_WCHAR;
        const std::string family = col.family == Family::Real ? "a double" : col.family == Family::Real4 ? "a real"
                                   : col.family == Family::IntervalYM ? "a year-month interval" : "a day-time interval";
        kinds[i] = family + (text ? (ct == SQL_C_CHAR ? " as SQL_C_CHAR" : " as SQL_C_WCHAR") : ct == SQL_C_DOUBLE || ct == SQL_C_FLOAT ? " as a number" : " as a structure");
        out.insert(kinds[i]);
        if (std::string(d->libpq) == "interval(6)")
            out.insert("a day-time interval holding months");
    }
    // The values written back: an update of a slot that writes such an item.
    for (const ChangeStep &st : c.steps)
        if (st.kind == ChangeStep::Write && st.b >= 0 && static_cast<std::size_t>(st.b) < kinds.size() &&
            !kinds[static_cast<std::size_t>(st.b)].empty() && st.c == static_cast<int>(Put::Value))
            out.insert(kinds[static_cast<std::size_t>(st.b)] + ", written");
    // The cursor's own changes around savepoints, bulk changes, and adds
    // of rows whose every column is ignored.
    bool savepoint = false, changedSince = false;
    std::map<int, std::set<int>> ignored;  // slot: the items the writes before the step ignore
    for (const ChangeStep &st : c.steps) {
        if (st.kind == ChangeStep::Write) {
            if (st.c == static_cast<int>(Put::Ignore))
                ignored[st.a].insert(st.b);
            else
                ignored[st.a].erase(st.b);
            continue;
        }
        const bool adds = (st.kind == ChangeStep::SetPos || st.kind == ChangeStep::Bulk) && st.b == SQL_ADD;
        for (const auto &[slot, items] : ignored)
            if (adds && items.size() == c.cursor.items.size())
                out.insert("an add of a row whose every column is ignored");
        ignored.clear();
        if (st.kind == ChangeStep::Bulk && st.b != SQL_FETCH_BY_BOOKMARK)
            out.insert("a bulk change, its rows counted");
        const bool own = (st.kind == ChangeStep::SetPos && (st.b == SQL_UPDATE || st.b == SQL_DELETE)) ||
                         (st.kind == ChangeStep::Bulk && (st.b == SQL_UPDATE_BY_BOOKMARK || st.b == SQL_DELETE_BY_BOOKMARK)) ||
                         st.kind == ChangeStep::Positioned;
        changedSince = changedSince || (savepoint && own);
        if (st.kind == ChangeStep::Statement) {
            if (st.a == 3 && changedSince)
                out.insert("a change of the cursor's own undone by a ROLLBACK TO SAVEPOINT");
            if (st.a == 4 && changedSince)
                out.insert("a change of the cursor's own kept by a RELEASE SAVEPOINT");
            savepoint = st.a == 2 || (st.a == 3 && savepoint);
            changedSince = false;
        }
    }
    return {out.begin(), out.end()};
}

const std::vector<std::string> &AllChangeDimensions()
{
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v = {"a column of a name of its own", "a column named outside Windows-1252", "SELECT t.*",
                                      "SELECT *", "a day-time interval holding months"};
        for (const char *family : {"a double", "a real", "a year-month interval", "a day-time interval"})
            for (const char *as : {" as SQL_C_CHAR", " as SQL_C_WCHAR"}) {
                v.push_back(std::string(family) + as);
                v.push_back(std::string(family) + as + ", written");
            }
        for (const char *family : {"a year-month interval", "a day-time interval"}) {
            v.push_back(std::string(family) + " as a structure");
            v.push_back(std::string(family) + " as a structure, written");
        }
        for (const char *d : {"a change of the cursor's own undone by a ROLLBACK TO SAVEPOINT",
                              "a change of the cursor's own kept by a RELEASE SAVEPOINT", "a bulk change, its rows counted",
                              "an add of a row whose every column is ignored"})
            v.push_back(d);
        return v;
    }();
    return all;
}

}  // namespace chk
