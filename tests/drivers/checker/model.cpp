// The model of a scrollable cursor (see model.h).
//
// Positions follow the cursor-positioning tables of SQLFetchScroll.  The
// rows at a position come from the oracle: a static cursor shows the result
// at its open; a keyset-driven one the same rows in the same places, each
// with its values now or as deleted once it left the result, and never a
// row inserted since; a dynamic one the result as it is at each fetch.
// Rows the ORDER BY does not separate (peers: the same rank) may come in
// any order, but a place once shown keeps its row.  After another session's
// changes a dynamic or mixed cursor's place among the rows is no longer
// known: until a fetch from an end fixes it again, each rowset must hold
// rows of the result now, with their values now, in its order, with no row
// left out between two of them.
#include "drivers/checker/model.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>

namespace chk {

Target Move(Pos cur, int o, long k, long n, long s, long sPrev, long bookmark)
{
    const auto at = [&](long t, bool warn = false) {
        if (t > n || n == 0)
            return Target{{Pos::After, 0}, false};
        return Target{{Pos::At, t}, warn};
    };
    const Target before{{Pos::Before, 0}, false};
    const Target after{{Pos::After, 0}, false};
    switch (o) {
    case SQL_FETCH_NEXT:
        if (cur.kind == Pos::Before)
            return at(1);
        if (cur.kind == Pos::After)
            return after;
        return at(cur.start + sPrev);
    case SQL_FETCH_PRIOR:
        if (cur.kind == Pos::Before)
            return before;
        if (cur.kind == Pos::After)
            return n < s ? at(1, true) : at(n - s + 1);
        if (cur.start == 1)
            return before;
        if (cur.start <= s)
            return at(1, true);
        return at(cur.start - s);
    case SQL_FETCH_FIRST:
        return at(1);
    case SQL_FETCH_LAST:
        return s <= n ? at(n - s + 1) : at(1);
    case SQL_FETCH_ABSOLUTE:
        if (k < 0) {
            if (-k <= n)
                return at(n + k + 1);
            return -k > s ? before : at(1);
        }
        if (k == 0)
            return before;
        return at(k);
    case SQL_FETCH_RELATIVE: {
        if ((cur.kind == Pos::Before && k > 0) || (cur.kind == Pos::After && k < 0))
            return Move(cur, SQL_FETCH_ABSOLUTE, k, n, s, sPrev, bookmark);
        if (cur.kind == Pos::Before)
            return before;
        if (cur.kind == Pos::After)
            return after;
        if (cur.start == 1 && k < 0)
            return before;
        const long t = cur.start + k;
        if (t < 1)
            return -k > s ? before : at(1, true);
        return at(t);
    }
    case SQL_FETCH_BOOKMARK: {
        const long t = bookmark + k;
        return t < 1 ? before : at(t);
    }
    default:
        return after;
    }
}

int Grant(const Query &q, int cursorType)
{
    for (const OrderItem &o : q.order) {
        if (o.dir.find("NULLS") != std::string::npos)
            return 1;
        // Its grammar reads a column, an alias or a number in the ORDER
        // BY, no other expression.
        if (o.app.find_first_of("()+-*/% ") != std::string::npos)
            return 1;
    }
    // A UNION: a keyset-driven cursor refuses it, a dynamic one scrolls it
    // as static (01S02), as for any statement it cannot key.
    if (q.grant == 3 || (q.grant == 2 && !q.unionPart.empty()))
        return cursorType == SQL_CURSOR_DYNAMIC ? 1 : 2;
    return q.grant;
}

Kind KindOf(int cursorType, int keysetSize)
{
    switch (cursorType) {
    case SQL_CURSOR_KEYSET_DRIVEN:
        return keysetSize > 0 ? Kind::Mixed : Kind::Keyset;
    case SQL_CURSOR_DYNAMIC:
        return Kind::Dynamic;
    case SQL_CURSOR_FORWARD_ONLY:
        return Kind::Forward;
    default:
        return Kind::Static;
    }
}

const char *KindName(Kind k)
{
    switch (k) {
    case Kind::Static: return "static";
    case Kind::Keyset: return "keyset-driven";
    case Kind::Mixed: return "mixed";
    case Kind::Forward: return "forward-only";
    default: return "dynamic";
    }
}

std::string Show(const Row &r)
{
    std::string s = "(";
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (i)
            s += ", ";
        if (r[i].null)
            s += "NULL";
        else if (r[i].error)
            s += "<error " + r[i].text + ">";
        else
            s += r[i].text.size() > 60 ? r[i].text.substr(0, 40) + "...[" + std::to_string(r[i].text.size()) + "]"
                                       : r[i].text;
    }
    return s + ")";
}

namespace {

std::string Join(const std::vector<std::string> &v)
{
    std::string s;
    for (const auto &x : v)
        s += (s.empty() ? "" : ",") + x;
    return s.empty() ? "-" : s;
}

// The SQLSTATEs of a fetch as a set, a value's range errors as one.
std::set<std::string> States(const std::vector<std::string> &states)
{
    std::set<std::string> out;
    for (const std::string &s : states)
        out.insert(s == "22007" ? "22008" : s);
    return out;
}

bool IsError(const Row &r)
{
    return std::any_of(r.begin(), r.end(), [](const Value &v) { return v.error; });
}

}  // namespace

std::string SameZero(const std::string &text) { return text == "-0" ? "0" : text; }

void Model::Anchor(const std::vector<OracleRow> &rows)
{
    rows_ = rows;
    shownAt_.clear();
    positionOf_.clear();
    anonymous_.clear();
    changed_ = false;
    weak_ = false;
}

void Model::Open(std::vector<OracleRow> rows, int maxRows)
{
    maxRows_ = maxRows;
    Anchor(rows);
    currentRows_.clear();
    current_.clear();
    pos_ = {};
    previousSize_ = 1;
    lastStart_ = 0;
    first_.clear();
}

void Model::Changed(std::vector<OracleRow> current, bool updated)
{
    if (updated)
        first_.clear();
    currentRows_ = std::move(current);
    current_.clear();
    for (const OracleRow &r : currentRows_)
        current_[r.identity] = &r;
    // A snapshot: the static cache, or a forward-only cursor's result as
    // the server began it.
    if (kind_ == Kind::Static || kind_ == Kind::Forward)
        return;
    changed_ = true;
    if (kind_ == Kind::Dynamic || kind_ == Kind::Mixed)
        weak_ = true;
}

long Model::Rows() const
{
    const long n = static_cast<long>(rows_.size());
    return maxRows_ > 0 ? std::min<long>(n, maxRows_) : n;
}

std::string Model::IdentityOf(const Row &r) const
{
    std::string id;
    if (query_.identity.empty()) {
        for (const Value &v : r)
            id += (v.null ? "\x01" : SameZero(v.text)) + "\x02";
    } else {
        for (int j : query_.identity)
            if (j < static_cast<int>(r.size()))
                id += r[j].text + "\x02";
    }
    return id;
}

const OracleRow *Model::Snapshot(const std::string &identity) const
{
    for (const OracleRow &r : rows_)
        if (r.identity == identity)
            return &r;
    return nullptr;
}

const OracleRow *Model::Current(const std::string &identity) const
{
    const auto it = current_.find(identity);
    return it == current_.end() ? nullptr : it->second;
}

Expect Model::Plan(int orientation, long offset, long rowsetSize, int bookmarkRow) const
{
    Expect e;
    e.backward = orientation == SQL_FETCH_PRIOR || (orientation == SQL_FETCH_RELATIVE && offset < 0);
    if (((kind_ == Kind::Mixed || kind_ == Kind::Dynamic) && orientation == SQL_FETCH_BOOKMARK) ||
        (kind_ == Kind::Forward && orientation != SQL_FETCH_NEXT)) {
        e.refused = true;
        return e;
    }
    long n = Rows();
    Pos from = pos_;
    if (weak_) {
        n = static_cast<long>(currentRows_.size());
        if (maxRows_ > 0)
            n = std::min<long>(n, maxRows_);
        // A dynamic cursor moved from an end, or to one, shows the result as
        // it is now from there.
        const bool fromEnd = pos_.kind != Pos::At || orientation == SQL_FETCH_FIRST || orientation == SQL_FETCH_LAST ||
                             orientation == SQL_FETCH_ABSOLUTE;
        if (kind_ != Kind::Dynamic || !fromEnd) {
            // PRIOR and RELATIVE count from the rowset's first row: when
            // rows were only inserted or deleted since, and that row is still
            // there without peers, from its place in the result now.
            const auto at = std::find_if(currentRows_.begin(), currentRows_.end(),
                                         [&](const OracleRow &r) { return r.identity == first_; });
            const bool counted = kind_ == Kind::Dynamic && !first_.empty() && at != currentRows_.end() &&
                                 (orientation == SQL_FETCH_PRIOR || orientation == SQL_FETCH_RELATIVE) &&
                                 std::count_if(currentRows_.begin(), currentRows_.end(),
                                               [&](const OracleRow &r) { return r.rank == at->rank; }) == 1;
            from = {Pos::At, static_cast<long>(at - currentRows_.begin()) + 1};
            if (!counted || from.start > n) {
                e.weak = true;
                return e;
            }
        }
    }
    const long bookmark = lastStart_ + bookmarkRow;
    e.target = Move(from, orientation, offset, n, rowsetSize, previousSize_, bookmark);
    if (e.target.pos.kind == Pos::At)
        e.count = std::min(rowsetSize, n - e.target.pos.start + 1);
    return e;
}

std::string Model::Check(const Expect &e, long rowsetSize, const Observed &got)
{
    if (e.refused) {
        if (got.rc != SQL_ERROR || States(got.states) != std::set<std::string>{"HY106"})
            return "expected SQL_ERROR HY106 (no such fetch on a " + std::string(KindName(kind_)) + " cursor), got rc " +
                   std::to_string(got.rc) + " " + Join(got.states);
        return "";
    }
    if (weak_ && !e.weak)
        Anchor(currentRows_);
    const std::string d = e.weak ? CheckWeak(e, got) : CheckPrecise(e, got);
    previousSize_ = rowsetSize;
    return d;
}

std::string Model::CheckPrecise(const Expect &e, const Observed &got)
{
    const Target &t = e.target;
    if (t.pos.kind != Pos::At) {
        pos_ = t.pos;
        first_.clear();
        if (got.rc != SQL_NO_DATA || !got.states.empty())
            return std::string("expected SQL_NO_DATA (") + (t.pos.kind == Pos::Before ? "before the start" : "after the end") +
                   "), got rc " + std::to_string(got.rc) + " " + Join(got.states) + " with " +
                   std::to_string(got.rowsFetched) + " rows" +
                   (got.rows.empty() ? "" : ", first " + Show(got.rows.front()));
        return "";
    }
    const long start = t.pos.start;
    pos_ = t.pos;
    lastStart_ = start;
    first_.clear();
    if (!got.statuses.empty() && got.statuses[0] == SQL_ROW_SUCCESS && !got.rows.empty())
        first_ = IdentityOf(got.rows[0]);
    if (got.rc != SQL_SUCCESS && got.rc != SQL_SUCCESS_WITH_INFO && got.rc != SQL_ERROR)
        return "expected rows " + std::to_string(start) + ".." + std::to_string(start + e.count - 1) + ", got rc " +
               std::to_string(got.rc) + " " + Join(got.states);
    if (got.rowsFetched != e.count)
        return "expected " + std::to_string(e.count) + " rows from row " + std::to_string(start) + ", got " +
               std::to_string(got.rowsFetched);
    long errors = 0;
    for (long i = 0; i < static_cast<long>(got.statuses.size()); ++i) {
        const int status = got.statuses[i];
        if (i >= e.count) {
            if (status != SQL_ROW_NOROW)
                return "slot " + std::to_string(i + 1) + " beyond the rows: status " + std::to_string(status);
            continue;
        }
        const long p = start + i;
        const OracleRow &there = rows_[p - 1];
        const std::string where = "row " + std::to_string(p) + " (slot " + std::to_string(i + 1) + ")";
        const bool keyed = kind_ == Kind::Keyset || kind_ == Kind::Mixed;
        const auto shown = shownAt_.find(p);
        if (status == SQL_ROW_DELETED || status == SQL_ROW_ERROR) {
            const bool deleted = status == SQL_ROW_DELETED;
            if (deleted && !(keyed && changed_))
                return where + " reported deleted on a " + KindName(kind_) + " cursor with no row deleted";
            errors += deleted ? 0 : 1;
            const std::string mark = deleted ? "\x03" "deleted" : "\x03" "error";
            if (shown != shownAt_.end()) {
                if (shown->second == mark)
                    continue;
                if (shown->second[0] == '\x03')
                    return where + (deleted ? " reported deleted" : " reported in error") + "; earlier it was " +
                           shown->second.substr(1);
                const OracleRow *now = keyed && changed_ ? Current(shown->second) : Snapshot(shown->second);
                if (deleted ? now == nullptr : (now && IsError(now->values)))
                    continue;
                return where + (deleted ? " reported deleted: it is in the result" : " reported in error") +
                       (now ? ": " + Show(now->values) : "");
            }
            // A peer whose identity was not shown yet must be the one.
            long candidates = 0;
            for (const OracleRow &r : rows_) {
                if (r.rank != there.rank || !positionOf_[r.identity + "\x04" + std::to_string(r.rank)].empty())
                    continue;
                const OracleRow *now = keyed && changed_ ? Current(r.identity) : &r;
                if (deleted ? now == nullptr : (now && IsError(now->values)))
                    ++candidates;
            }
            if (candidates <= anonymous_[there.rank])
                return where + (deleted ? " reported deleted: no row of its place left the result"
                                        : " reported in error: no row of its place has a value in error") +
                       " (expected one like " + Show(there.values) + ")";
            ++anonymous_[there.rank];
            shownAt_[p] = mark;
            continue;
        }
        if (status != SQL_ROW_SUCCESS)
            return where + ": status " + std::to_string(status);
        if (i >= static_cast<long>(got.rows.size()))
            return where + ": no values";
        const std::string id = IdentityOf(got.rows[i]);
        if (shown != shownAt_.end() && shown->second != id)
            return where + " is " + Show(got.rows[i]) + "; earlier the same place held another row" +
                   (shown->second[0] == '\x03' ? " (" + shown->second.substr(1) + ")" : "");
        const OracleRow *peer = nullptr;
        long copies = 0;  // rows of the result that look the same
        for (const OracleRow &r : rows_)
            if (r.identity == id && r.rank == there.rank) {
                peer = &r;
                ++copies;
            }
        if (!peer) {
            std::string text = where + " is " + Show(got.rows[i]) + ", expected " + Show(there.values);
            const long peers = std::count_if(rows_.begin(), rows_.end(), [&](const OracleRow &r) { return r.rank == there.rank; });
            if (peers > 1)
                text += " or one of its " + std::to_string(peers - 1) + " peers";
            return text;
        }
        // A row shows at one place; rows that look the same (a value the
        // driver gives to the second only) at as many places as there are.
        std::set<long> &placed = positionOf_[id + "\x04" + std::to_string(there.rank)];
        if (!placed.count(p) && static_cast<long>(placed.size()) >= copies)
            return where + " is " + Show(got.rows[i]) + ", which was shown at row " + std::to_string(*placed.begin());
        shownAt_[p] = id;
        placed.insert(p);
        const Row *expected = &peer->values;
        if (keyed && changed_) {
            const OracleRow *now = Current(id);
            if (!now)
                return where + " is " + Show(got.rows[i]) + ": that row left the result (expected SQL_ROW_DELETED)";
            expected = &now->values;
        }
        if (IsError(*expected))
            return where + " is " + Show(got.rows[i]) + ": expected SQL_ROW_ERROR for " + Show(*expected);
        // Equal rows of a DISTINCT, GROUP BY or UNION are one, shown by any
        // of them: -0 and 0 both stand for it.
        if (query_.identity.empty() && IdentityOf(got.rows[i]) == IdentityOf(*expected))
            continue;
        if (got.rows[i] != *expected)
            return where + " is " + Show(got.rows[i]) + ", expected " + Show(*expected);
    }
    // The return code and the diagnostics.
    std::set<std::string> states;
    if (t.warn)
        states.insert("01S06");
    if (errors)
        states.insert("22008");
    const int rc = errors == e.count ? SQL_ERROR : (errors || t.warn) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    if (got.rc != rc || States(got.states) != states)
        return "rows " + std::to_string(start) + ".." + std::to_string(start + e.count - 1) + ": expected rc " +
               std::to_string(rc) + " " + Join({states.begin(), states.end()}) + ", got rc " + std::to_string(got.rc) +
               " " + Join(got.states);
    // A row in error has no number to give, nor one deleted (by another
    // session, seen by a keyset): SQLGetStmtAttr answers HY109 for both.
    const bool numbered = kind_ == Kind::Static || kind_ == Kind::Keyset || kind_ == Kind::Forward;
    if (!got.statuses.empty() && (got.statuses[0] == SQL_ROW_ERROR || got.statuses[0] == SQL_ROW_DELETED))
        return "";
    if (got.rowNumber != start && (numbered || got.rowNumber != 0))
        return "SQL_ATTR_ROW_NUMBER " + std::to_string(got.rowNumber) + ", expected " + std::to_string(start);
    return "";
}

std::string Model::CheckWeak(const Expect &e, const Observed &got)
{
    if (got.rc == SQL_NO_DATA) {
        pos_ = {e.backward ? Pos::Before : Pos::After, 0};
        first_.clear();
        return got.states.empty() ? "" : "SQL_NO_DATA with " + Join(got.states);
    }
    const std::set<std::string> states = States(got.states);
    if (!(got.rc == SQL_SUCCESS && states.empty()) &&
        !(got.rc == SQL_SUCCESS_WITH_INFO && states == std::set<std::string>{"01S06"}))
        return "rc " + std::to_string(got.rc) + " " + Join(got.states);
    pos_ = {Pos::At, 0};
    first_.clear();
    if (got.rowsFetched > 0 && !got.statuses.empty() && got.statuses[0] == SQL_ROW_SUCCESS && !got.rows.empty())
        first_ = IdentityOf(got.rows[0]);
    std::set<std::string> seen;
    long lastRank = -1;
    std::vector<long> ranks;
    for (long i = 0; i < static_cast<long>(got.statuses.size()); ++i) {
        const int status = got.statuses[i];
        const std::string where = "slot " + std::to_string(i + 1);
        if (i >= got.rowsFetched) {
            if (status != SQL_ROW_NOROW)
                return where + " beyond the rows: status " + std::to_string(status);
            continue;
        }
        if (status == SQL_ROW_DELETED && kind_ == Kind::Mixed)
            continue;
        if (status != SQL_ROW_SUCCESS)
            return where + ": status " + std::to_string(status);
        const std::string id = IdentityOf(got.rows[i]);
        const OracleRow *now = Current(id);
        if (!now)
            return where + " is " + Show(got.rows[i]) + ", which is not in the result now";
        if (got.rows[i] != now->values)
            return where + " is " + Show(got.rows[i]) + ", now " + Show(now->values);
        if (!seen.insert(id).second)
            return where + " is " + Show(got.rows[i]) + " a second time in the rowset";
        if (kind_ == Kind::Dynamic) {
            if (now->rank < lastRank)
                return where + " is " + Show(got.rows[i]) + ", out of order";
            lastRank = now->rank;
            ranks.push_back(now->rank);
        }
    }
    // Between two rows of a dynamic rowset no row of the result is left out.
    if (ranks.size() > 1) {
        for (const OracleRow &r : currentRows_) {
            if (r.rank <= ranks.front() || r.rank >= ranks.back() || seen.count(r.identity))
                continue;
            return "the rowset leaves out " + Show(r.values) + " between its rows";
        }
    }
    return "";
}

}  // namespace chk
