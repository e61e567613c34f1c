// The model of a change sequence (change_model.h).
//
// The table: the rows every session sees (committed) and the cursor's own
// transaction's changes over them (pending); a row our transaction changed,
// or read under lock concurrency, is locked until it ends.
//
// The cursor: a static or keyset-driven cursor has the rows of its open at
// fixed positions; a static one shows them as they were then, except those
// it changed itself, a keyset-driven one as they are now, deleted when gone.
// A dynamic cursor shows the result as it is now: from an end exactly, by a
// step from its rowset as rows in the order with no row left out between
// them; a mixed cursor is checked that way at every fetch.  Rows the cursor
// added are not scrolled to; bookmarks reach them.
//
// A change of a row under values (and row-version) concurrency goes ahead
// only while the row holds what the cursor last showed of it; under lock
// concurrency the row cannot have changed.  What ODBC leaves to the driver
// is accepted either way: a row changed since the open may read
// SQL_ROW_UPDATED or SQL_ROW_SUCCESS.
#include "drivers/checker/change_model.h"

#include "drivers/checker/cells.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace chk {

namespace {

std::string Join(const std::set<std::string> &s)
{
    std::string out;
    for (const auto &x : s)
        out += (out.empty() ? "" : ",") + x;
    return out.empty() ? "-" : out;
}

std::string StatusName(int s)
{
    switch (s) {
    case SQL_ROW_SUCCESS: return "SUCCESS";
    case SQL_ROW_DELETED: return "DELETED";
    case SQL_ROW_UPDATED: return "UPDATED";
    case SQL_ROW_NOROW: return "NOROW";
    case SQL_ROW_ADDED: return "ADDED";
    case SQL_ROW_ERROR: return "ERROR";
    case SQL_ROW_SUCCESS_WITH_INFO: return "SUCCESS_WITH_INFO";
    default: return std::to_string(s);
    }
}

bool Changes(int op) { return op == SQL_UPDATE || op == SQL_DELETE || op == SQL_ADD; }

}  // namespace

ChangeModel::ChangeModel(ModelSetup s)
    : s_(std::move(s))
{
    buffers_.assign(static_cast<std::size_t>(s_.slots), std::vector<Cell>(s_.itemColumn.size()));
    appStatus_.assign(static_cast<std::size_t>(s_.slots), -1);
    slots_.assign(static_cast<std::size_t>(s_.slots), Slot{});
}

void ChangeModel::Load(std::map<long, TRow> table)
{
    committed_ = std::move(table);
    for (const auto &[h, row] : committed_) {
        usedRids_.insert(Rid(row));
        if (s_.computed == 1 || s_.computed == 2)
            nextIdentity_ = std::max(nextIdentity_, std::strtol(row[static_cast<std::size_t>(s_.computedColumn)].text.c_str(), nullptr, 10) + 1);
    }
}

const TRow *ChangeModel::Visible(long h) const
{
    if (const auto p = pending_.find(h); p != pending_.end())
        return p->second ? &*p->second : nullptr;
    const auto c = committed_.find(h);
    return c == committed_.end() ? nullptr : &c->second;
}

Row ChangeModel::Project(const TRow &row) const
{
    Row out;
    for (int column : s_.itemColumn)
        out.push_back(row[static_cast<std::size_t>(column)]);
    return out;
}

Row ChangeModel::Canon(const Row &projected) const
{
    Row out;
    for (std::size_t i = 0; i < projected.size(); ++i) {
        const Value &v = projected[i];
        out.push_back(v.null ? v : CanonOracle(s_.forms[i].family, v.text, s_.narrow, s_.forms[i].padTo));
    }
    return out;
}

namespace {

// Equal as the server compares them: a decimal whatever its trailing
// zeros, a floating-point number as a number (-0 is 0, NaN is NaN).
bool SameValue(const Value &a, const Value &b, Family f)
{
    if (a.null != b.null)
        return false;
    if (a.null || a.text == b.text)
        return true;
    if (f == Family::Decimal)
        return CanonDecimal(a.text) == CanonDecimal(b.text);
    if (f == Family::Real || f == Family::Real4) {
        const double x = std::strtod(a.text.c_str(), nullptr), y = std::strtod(b.text.c_str(), nullptr);
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    // An interval whatever its days' and hours' split, its months apart.
    if (f == Family::IntervalYM || f == Family::IntervalDS)
        return IntervalMonthsApart(a.text) == IntervalMonthsApart(b.text);
    return false;
}

}  // namespace

bool ChangeModel::SameItems(const Row &a, const Row &b) const
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!SameValue(a[i], b[i], s_.forms[i].family))
            return false;
    return true;
}

bool ChangeModel::SameRow(const TRow &a, const TRow &b) const
{
    if (a.size() != b.size())
        return false;
    for (std::size_t c = 0; c < a.size(); ++c) {
        Family f = Family::Other;
        for (std::size_t i = 0; i < s_.itemColumn.size(); ++i)
            if (s_.itemColumn[i] == static_cast<int>(c))
                f = s_.forms[i].family;
        if (!SameValue(a[c], b[c], f))
            return false;
    }
    return true;
}

std::string ChangeModel::KeyText(const TRow &row) const
{
    if (s_.key == 2 || s_.rowIdentifier)
        return "";
    return (s_.key == 1 ? row[2].text + "|" : std::string()) + row[1].text;
}

bool ChangeModel::Gone(long h) const
{
    const TRow *v = Visible(h);
    if (!v)
        return true;
    const auto key = keyOf_.find(h);
    return key != keyOf_.end() && key->second != KeyText(*v);
}

long ChangeModel::Rid(const TRow &row) const { return std::strtol(row[1].text.c_str(), nullptr, 10); }

std::vector<long> ChangeModel::Ordered() const
{
    std::vector<std::pair<long, long>> rows;  // rid, h
    std::set<long> seen;
    for (const auto &[h, change] : pending_) {
        seen.insert(h);
        if (change)
            rows.push_back({Rid(*change), h});
    }
    for (const auto &[h, row] : committed_)
        if (!seen.count(h))
            rows.push_back({Rid(row), h});
    std::sort(rows.begin(), rows.end());
    if (s_.descending)
        std::reverse(rows.begin(), rows.end());
    std::vector<long> out;
    for (const auto &r : rows)
        out.push_back(r.second);
    return out;
}

std::optional<TRow> ChangeModel::Delivered(long h) const
{
    if (s_.kind == Kind::Static) {
        const auto own = own_.find(h);
        const auto snap = snapshot_.find(h);
        if ((own != own_.end() && own->second == SQL_ROW_DELETED) || snap == snapshot_.end())
            return std::nullopt;
        // A row the cursor updated finds it by the key it wrote: one the
        // server gave another key then has left the snapshot, as it leaves
        // a keyset.
        const auto key = keyOf_.find(h);
        if (own != own_.end() && own->second == SQL_ROW_UPDATED && key != keyOf_.end() &&
            key->second != KeyText(snap->second))
            return std::nullopt;
        return snap->second;
    }
    if (Gone(h))
        return std::nullopt;
    return *Visible(h);
}

void ChangeModel::LockRow(long h)
{
    if (!s_.autocommit)
        locked_.insert(h);
}

void ChangeModel::Shown(long h)
{
    // Dynamic and mixed cursors read a rowset's keys as they fetch it.
    if ((s_.kind == Kind::Dynamic || s_.kind == Kind::Mixed) && Visible(h))
        keyOf_[h] = KeyText(*Visible(h));
    if (const auto row = Delivered(h))
        shown_[h] = Project(*row);
    // A static cursor may show what it wrote until it is executed again.
    if (s_.kind != Kind::Static)
        guess_.erase(h);
}

void ChangeModel::Open()
{
    order_.clear();
    added_.clear();
    snapshot_.clear();
    own_.clear();
    touched_.clear();
    shown_.clear();
    bookmarks_.clear();
    slots_.assign(slots_.size(), Slot{});
    fetchedSize_ = 0;
    fetchedAny_ = false;
    known_ = false;
    lost_ = false;
    bulked_ = false;
    closed_ = false;
    ended_ = false;
    switched_ = false;
    pos_ = {};
    prevSize_ = 1;
    lastStart_ = 0;
    current_ = 1;
    keyOf_.clear();
    guess_.clear();
    ownUndo_.clear();
    unknown_ = false;
    recheck_ = false;
    settling_ = false;
    for (long h : Ordered())
        keyOf_[h] = KeyText(*Visible(h));
    if (s_.kind == Kind::Static || s_.kind == Kind::Keyset)
        order_ = Ordered();
    for (long h : order_)
        snapshot_[h] = *Visible(h);
    // A static cursor under lock concurrency locks its whole result as it
    // reads it.
    if (s_.kind == Kind::Static && s_.concurrency == SQL_CONCUR_LOCK)
        for (long h : order_)
            LockRow(h);
}

void ChangeModel::Write(int slot, int item, const Cell &cell)
{
    // The very text a narrow fetch left ('?' for what it lacks), written
    // again while it stands for the row, is a buffer the application did
    // not change.
    Cell &now = buffers_[slot][item];
    const std::optional<Value> lossy = now.lossy;
    // A value given at execution is not in the buffer to compare: the
    // driver writes what it is given.
    if (lossy && cell.put == Put::Value && *lossy == cell.value) {
        now = Cell{Put::Ignore, *lossy, 1, false, true, lossy};
        return;
    }
    now = cell;
    now.lossy = lossy;
}

void ChangeModel::Rewritten(int slot)
{
    for (std::size_t item = 0; item < s_.itemColumn.size(); ++item) {
        Cell &cell = buffers_[static_cast<std::size_t>(slot)][item];
        if (cell.put != Put::Ignore && s_.writable[item] && s_.itemColumn[item] != 0)
            cell.lossy.reset();
    }
}

std::string ChangeModel::Bookmark(int pick) const
{
    if (bookmarks_.empty())
        return "";
    return bookmarks_[static_cast<std::size_t>(pick) % bookmarks_.size()].first;
}

std::string ChangeModel::Expect(const Seen &got, int rc, std::set<std::string> states, long rowCount) const
{
    const std::set<std::string> seen(got.states.begin(), got.states.end());
    if (got.rc != rc || seen != states)
        return "expected rc " + std::to_string(rc) + " " + Join(states) + ", got rc " + std::to_string(got.rc) + " " +
               Join(seen);
    if (rowCount >= 0 && got.rowCount != rowCount)
        return "expected a row count of " + std::to_string(rowCount) + ", got " + std::to_string(got.rowCount);
    return "";
}

std::string ChangeModel::Statuses(const Seen &got) const
{
    for (std::size_t i = 0; i < appStatus_.size() && i < got.statuses.size(); ++i)
        if (appStatus_[i] >= 0 && got.statuses[i] != appStatus_[i])
            return "status of slot " + std::to_string(i + 1) + ": expected " + StatusName(appStatus_[i]) + ", got " +
                   StatusName(got.statuses[i]);
    return "";
}

// Row h in a slot as the cursor delivers it now: its status and values.
std::string ChangeModel::CheckRow(const std::string &where, long h, int status, const Row &got, bool deletedOk) const
{
    const std::optional<TRow> row = Delivered(h);
    if (!row) {
        if (status == SQL_ROW_DELETED && deletedOk)
            return "";
        return where + ": row h=" + std::to_string(h) + " is gone, expected SQL_ROW_DELETED, got " + StatusName(status);
    }
    const bool changed = touched_.count(h) || own_.count(h);
    // A row with a value cut to its buffer fetched with a warning.
    const int fetched = Cut(h) ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS;
    if (status != fetched && !(changed && status == SQL_ROW_UPDATED))
        return where + ": row h=" + std::to_string(h) + " has status " + StatusName(status);
    Row want = Canon(Project(*row));
    // A value cut to its buffer shows its start (the last character, which
    // may be cut in two, aside).
    for (std::size_t i = 0; i < want.size() && i < got.size(); ++i)
        if (!want[i].null && !got[i].null && s_.fits && !s_.fits(static_cast<int>(i), want[i])) {
            std::string start = got[i].text;
            while (!start.empty() && (static_cast<unsigned char>(start.back()) & 0xC0) == 0x80)
                start.pop_back();
            if (!start.empty())
                start.pop_back();
            if (want[i].text.compare(0, start.size(), start) == 0 && got[i].text.size() < want[i].text.size())
                want[i] = got[i];
        }
    const auto guess = s_.kind == Kind::Static ? guess_.find(h) : guess_.end();
    if (got != want && !(guess != guess_.end() && got == Canon(guess->second)))
        return where + ": row h=" + std::to_string(h) + " is " + Show(got) + ", expected " + Show(want);
    return "";
}

ChangeModel::Plan ChangeModel::PlanFetch(int o, long offset, int pick) const
{
    Plan p;
    const long s = rowset_;
    if (s_.kind == Kind::Mixed || (s_.kind == Kind::Dynamic && o != SQL_FETCH_FIRST && o != SQL_FETCH_LAST)) {
        p.weak = true;
        return p;
    }
    if (s_.kind == Kind::Dynamic) {
        const std::vector<long> rows = Ordered();
        p.target = Move(pos_, o, offset, static_cast<long>(rows.size()), s, prevSize_, 0);
        for (long i = 0; p.target.pos.kind == Pos::At && i < s && p.target.pos.start + i <= static_cast<long>(rows.size()); ++i)
            p.rows.push_back(rows[static_cast<std::size_t>(p.target.pos.start + i - 1)]);
        return p;
    }
    long n = static_cast<long>(order_.size());
    long bookmark = 0;
    if (o == SQL_FETCH_BOOKMARK) {
        const long h = bookmarks_[static_cast<std::size_t>(pick) % bookmarks_.size()].second;
        // A bookmark reaches the rows the cursor added too, past the open's.
        const auto at = std::find(order_.begin(), order_.end(), h);
        bookmark = at != order_.end() ? (at - order_.begin()) + 1
                                      : n + (std::find(added_.begin(), added_.end(), h) - added_.begin()) + 1;
        n += static_cast<long>(added_.size());
    }
    p.target = Move(pos_, o, offset, n, s, prevSize_, bookmark);
    for (long i = 0; p.target.pos.kind == Pos::At && i < s && p.target.pos.start + i <= n; ++i) {
        const long at = p.target.pos.start + i;
        p.rows.push_back(at <= static_cast<long>(order_.size()) ? order_[static_cast<std::size_t>(at - 1)]
                                                                 : added_[static_cast<std::size_t>(at - 1) - order_.size()]);
    }
    return p;
}

int ChangeModel::Waits(const ChangeStep &st) const
{
    if (!held_.active)
        return 0;
    const long x = held_.h;
    // A lock cursor reads its rows under lock, in autocommit mode too (after
    // a switch), where the lock ends with the read.
    const bool lock = s_.concurrency == SQL_CONCUR_LOCK;
    if ((closed_ || ended_) && st.kind != ChangeStep::Execute)
        return 0;  // the Driver Manager or the driver refuses the call
    if ((unknown_ || settling_) && st.kind != ChangeStep::Execute)
        return -1;
    const auto hasX = [&](const std::vector<long> &rows) { return std::find(rows.begin(), rows.end(), x) != rows.end(); };
    const bool before = !shown_.count(x) || !Visible(x) || !SameItems(Project(*Visible(x)), shown_.at(x));
    switch (st.kind) {
    case ChangeStep::Fetch: {
        if (!lock || lost_)
            return lost_ && lock ? -1 : 0;
        if (st.a == SQL_FETCH_BOOKMARK && bookmarks_.empty())
            return 0;
        const Plan p = PlanFetch(st.a, st.offset, st.c);
        if (p.weak)
            return -1;
        return s_.kind != Kind::Static && hasX(p.rows) ? 1 : 0;
    }
    case ChangeStep::Execute:
        // Executed in autocommit mode a lock cursor compares values instead.
        return lock && !s_.autocommit && s_.kind == Kind::Static && Visible(x) ? 1 : 0;
    case ChangeStep::SetPos: {
        if (lost_ || !known_ || st.a > fetchedSize_ || (Changes(st.b) && s_.concurrency == SQL_CONCUR_READ_ONLY) ||
            (Changes(st.b) && switched_))
            return 0;
        if (st.b == SQL_REFRESH) {
            if (!lock || s_.kind == Kind::Static)
                return 0;
            for (int slot = st.a ? st.a - 1 : 0; slot < (st.a ? st.a : fetchedSize_); ++slot) {
                const Slot &sl = slots_[static_cast<std::size_t>(slot)];
                const bool skipped = !st.a && std::find(st.list.begin(), st.list.end(), slot) != st.list.end();
                if (sl.h == x && !skipped && sl.status != SQL_ROW_NOROW && sl.status != SQL_ROW_DELETED)
                    return 1;
            }
            return 0;
        }
        if (st.b != SQL_UPDATE && st.b != SQL_DELETE)
            return 0;
        bool any = false;
        for (int slot = st.a ? st.a - 1 : 0; slot < (st.a ? st.a : fetchedSize_); ++slot) {
            const Slot &sl = slots_[slot];
            if (sl.h != x || sl.status == SQL_ROW_NOROW || sl.status == SQL_ROW_DELETED || sl.added)
                continue;
            if (!st.a && std::find(st.list.begin(), st.list.end(), slot) != st.list.end())
                continue;
            std::string why;
            if (st.b == SQL_UPDATE && !WrittenRow(x, slot, false, &why))
                continue;
            // A row its own buffers refuse (a value cut at the fetch, a bad
            // length) is refused before anything is sent.
            if (st.b == SQL_UPDATE && Unreadable(slot, false) != Outcome::Changed)
                continue;
            any = true;
        }
        if (!any)
            return 0;
        // A lock cursor whose lock on the row went with a COMMIT or
        // ROLLBACK statement may lock it again, or compare.
        if (s_.concurrency == SQL_CONCUR_LOCK && !s_.autocommit && (!locked_.count(x) || recheck_))
            return before ? -1 : 1;
        return s_.concurrency == SQL_CONCUR_LOCK || !before ? 1 : 0;
    }
    default:
        return 0;
    }
}

std::string ChangeModel::Hold(long h, int column, const std::string &literal, bool took)
{
    const bool lockedByUs = locked_.count(h) != 0;
    held_ = {};
    if (took == lockedByUs)
        return lockedByUs ? "the other session's UPDATE of row h=" + std::to_string(h) +
                                " went ahead while the cursor's transaction held the row"
                          : "the other session could not update row h=" + std::to_string(h) +
                                ", which the cursor's transaction does not hold";
    if (took && committed_.count(h))
        held_ = {true, h, column, literal};
    return "";
}

void ChangeModel::HoldCommitted(bool waited)
{
    if (!held_.active)
        return;
    if (waited)
        LockRow(held_.h);
    TRow row = committed_[held_.h];
    row[static_cast<std::size_t>(held_.column)] = s_.cast(held_.literal, held_.column);
    committed_[held_.h] = Served(row, &committed_[held_.h]);
    ++logged_;
    touched_.insert(held_.h);
    held_.active = false;
}

std::string ChangeModel::Executed(const Seen &got)
{
    Open();
    if (savepoint_)
        savepoint_->cursorSince = true;
    if (got.rc != SQL_SUCCESS && got.rc != SQL_SUCCESS_WITH_INFO)
        return "the cursor's execute returned " + std::to_string(got.rc);
    return "";
}

const ChangeModel::Slot *ChangeModel::LastShown(int size) const
{
    for (int i = size - 1; i >= 0; --i)
        if (slots_[static_cast<std::size_t>(i)].status != SQL_ROW_NOROW)
            return &slots_[static_cast<std::size_t>(i)];
    return nullptr;
}

void ChangeModel::Filled(std::size_t slot, long h, int status, const Seen &got)
{
    // A deleted row has no values: its buffers keep what they held, a
    // value to give at execution or SQL_COLUMN_IGNORE included.
    if (status == SQL_ROW_DELETED)
        return;
    const std::optional<TRow> row = h >= 0 ? Delivered(h) : std::nullopt;
    for (std::size_t item = 0; item < s_.itemColumn.size(); ++item) {
        Put put = s_.writable[item] ? Put::Value : Put::Ignore;
        bool narrowed = false;
        // Text the ANSI driver's narrow form could not hold ('?' for what
        // it lacks) is left as it is while its buffer keeps what the fetch
        // delivered.
        if (row && s_.narrow && s_.forms[item].family == Family::Text) {
            const Value &raw = (*row)[static_cast<std::size_t>(s_.itemColumn[item])];
            if (!raw.null && CanonOracle(Family::Text, raw.text, true).text != raw.text) {
                put = Put::Ignore;
                narrowed = true;
            }
        }
        // So is a day-time interval's text (its months came as days).
        if (item < s_.keepsDelivered.size() && s_.keepsDelivered[item] && s_.writable[item] &&
            slot < got.rows.size() && item < got.rows[slot].size() && !got.rows[slot][item].null) {
            put = Put::Ignore;
            narrowed = true;
        }
        const bool cut = slot < got.truncated.size() && item < got.truncated[slot].size() && got.truncated[slot][item];
        buffers_[slot][item] = {put, got.rows[slot][item], 1, cut, narrowed,
                                narrowed ? std::optional<Value>(got.rows[slot][item]) : std::nullopt};
    }
}

bool ChangeModel::Cut(long h) const
{
    const std::optional<TRow> row = Delivered(h);
    if (!row || !s_.fits)
        return false;
    const Row values = Canon(Project(*row));
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!values[i].null && !s_.fits(static_cast<int>(i), values[i]))
            return true;
    return false;
}

std::set<std::string> ChangeModel::Delivering(const std::vector<long> &rows) const
{
    for (long h : rows)
        if (h >= 0 && Cut(h))
            return {"01004"};
    return {};
}

bool ChangeModel::InPlace(const Slot &slot) const
{
    const TRow *v = slot.h >= 0 ? Visible(slot.h) : nullptr;
    return v && Rid(*v) == slot.rid;
}

std::string ChangeModel::Fetch(int o, long offset, int pick, const Seen &got)
{
    // After SQLEndTran closed the cursor the Driver Manager refuses it;
    // after the commit of switching autocommit on, the driver, as the
    // Driver Manager would.
    if (Refused(got))
        return "";
    if (closed_ || ended_)
        return Expect(got, SQL_ERROR, {"HY010"});
    if ((lost_ && (o == SQL_FETCH_NEXT || o == SQL_FETCH_PRIOR || o == SQL_FETCH_RELATIVE)) || unknown_)
        return kUnpredictable + "a step from an unknown position";
    lost_ = false;
    bulked_ = false;
    const Plan p = PlanFetch(o, offset, pick);
    const long s = rowset_;
    // The rowset SetPos works on is this one, even without rows.
    const int before = fetchedSize_;
    fetchedAny_ = true;
    fetchedSize_ = static_cast<int>(s);
    // The slots this fetch fills; the rest keep what they had.
    for (long i = 0; i < s && i < static_cast<long>(appStatus_.size()); ++i)
        appStatus_[static_cast<std::size_t>(i)] = -1;
    if (!p.weak && p.target.pos.kind != Pos::At) {
        pos_ = p.target.pos;
        known_ = false;
        fetchedSize_ = 0;  // no rowset: an add takes the rowset size as it is then
        if (got.rc != SQL_NO_DATA || !got.states.empty())
            return std::string("expected SQL_NO_DATA (") + (pos_.kind == Pos::Before ? "before the start" : "after the end") +
                   "), got rc " + std::to_string(got.rc) + " " + Joined(got.states) + " with " +
                   std::to_string(got.rowsFetched) + " rows";
        return "";
    }
    if (p.weak && got.rc == SQL_NO_DATA) {
        const bool back = o == SQL_FETCH_PRIOR || (o == SQL_FETCH_RELATIVE && offset < 0);
        if (s_.kind == Kind::Dynamic && o == SQL_FETCH_NEXT && known_) {
            // Nothing may follow the last row shown while it stands there.
            const Slot *last = LastShown(before);
            const long anchor = last ? last->h : -1;
            const std::vector<long> rows = Ordered();
            const auto at = std::find(rows.begin(), rows.end(), anchor);
            if (anchor >= 0 && at != rows.end() && at + 1 != rows.end() && InPlace(*last))
                return "NEXT after row h=" + std::to_string(anchor) + " gave SQL_NO_DATA, but row h=" +
                       std::to_string(*(at + 1)) + " follows it";
        }
        pos_ = {back ? Pos::Before : Pos::After, 0};
        known_ = false;
        fetchedSize_ = 0;
        return got.states.empty() ? "" : "SQL_NO_DATA with " + Joined(got.states);
    }
    std::set<std::string> states(got.states.begin(), got.states.end());
    const bool cutSeen = states.erase("01004") > 0;
    const bool warned = states == std::set<std::string>{"01S06"};
    if (p.weak) {
        if (!(got.rc == SQL_SUCCESS && states.empty() && !cutSeen) &&
            !(got.rc == SQL_SUCCESS_WITH_INFO && (warned || (cutSeen && states.empty()))))
            return "rc " + std::to_string(got.rc) + " " + Joined(got.states);
    } else {
        std::set<std::string> want = Delivering(p.rows);
        if (p.target.warn)
            want.insert("01S06");
        const std::string e = Expect(got, want.empty() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO, want);
        if (!e.empty())
            return e;
        if (got.rowsFetched != static_cast<long>(p.rows.size()))
            return "expected " + std::to_string(p.rows.size()) + " rows from position " +
                   std::to_string(p.target.pos.start) + ", got " + std::to_string(got.rowsFetched);
    }
    const long count = p.weak ? got.rowsFetched : static_cast<long>(p.rows.size());
    if (count < 1 || count > s)
        return std::to_string(got.rowsFetched) + " rows fetched with a rowset of " + std::to_string(s);
    // The rows of the rowset.
    std::vector<long> rows = p.rows;
    const int hItem = static_cast<int>(std::find(s_.itemColumn.begin(), s_.itemColumn.end(), 0) - s_.itemColumn.begin());
    if (p.weak) {
        const std::vector<long> now = Ordered();
        long lastAt = -1;
        for (long i = 0; i < count; ++i) {
            const int status = got.statuses[static_cast<std::size_t>(i)];
            const std::string where = "slot " + std::to_string(i + 1);
            if (status == SQL_ROW_DELETED && s_.kind == Kind::Mixed) {
                rows.push_back(-2);
                continue;
            }
            const long h = std::strtol(got.rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(hItem)].text.c_str(), nullptr, 10);
            const auto at = std::find(now.begin(), now.end(), h);
            if (at == now.end())
                return where + ": row h=" + std::to_string(h) + " is not in the result now";
            const long place = at - now.begin();
            // A mixed cursor keeps its window's rows in the order it read
            // them, a changed key in its old place.
            if (s_.kind == Kind::Mixed) {
                if (std::find(rows.begin(), rows.end(), h) != rows.end())
                    return where + ": row h=" + std::to_string(h) + " repeated";
                rows.push_back(h);
                continue;
            }
            if (place <= lastAt)
                return where + ": row h=" + std::to_string(h) + " out of order or repeated";
            if (s_.kind == Kind::Dynamic && lastAt >= 0 && place != lastAt + 1)
                return where + ": the rowset leaves out row h=" + std::to_string(now[static_cast<std::size_t>(lastAt + 1)]);
            lastAt = place;
            rows.push_back(h);
        }
        // A step from a rowset whose rows are still there continues from
        // them: NEXT after its last row, PRIOR ends before its first, and
        // RELATIVE starts as many rows from its first.
        if (s_.kind == Kind::Dynamic && known_ && !rows.empty() && !warned) {
            const bool next = o == SQL_FETCH_NEXT, relative = o == SQL_FETCH_RELATIVE;
            const Slot *from = next ? LastShown(before) : o == SQL_FETCH_PRIOR || relative ? &slots_[0] : nullptr;
            const long anchor = from ? from->h : -1;
            const auto at = std::find(now.begin(), now.end(), anchor);
            if (anchor >= 0 && at != now.end() && InPlace(*from)) {
                const long place = at - now.begin();
                const long want = next ? place + 1 : relative ? place + offset : place - 1;
                const long have = std::find(now.begin(), now.end(), next || relative ? rows.front() : rows.back()) - now.begin();
                if (want != have && want >= 0 && want < static_cast<long>(now.size()))
                    return std::string(next ? "NEXT" : relative ? "RELATIVE " + std::to_string(offset) : "PRIOR") +
                           " from row h=" + std::to_string(anchor) + " gave row h=" +
                           std::to_string(now[static_cast<std::size_t>(have)]) + ", expected row h=" +
                           std::to_string(now[static_cast<std::size_t>(want)]);
            } else if (o == SQL_FETCH_PRIOR && anchor >= 0 && at == now.end()) {
                // The rowset's first row is gone: PRIOR ends before its place.
                const long rid = from->rid;
                long before = 0;
                for (const long h : now)
                    if (const TRow *v = Visible(h); v && (s_.descending ? Rid(*v) > rid : Rid(*v) < rid))
                        ++before;
                const long have = std::find(now.begin(), now.end(), rows.back()) - now.begin();
                if (before > 0 && have != before - 1)
                    return "PRIOR from the place of row h=" + std::to_string(anchor) + " (deleted) gave row h=" +
                           std::to_string(now[static_cast<std::size_t>(have)]) + ", expected row h=" +
                           std::to_string(now[static_cast<std::size_t>(before - 1)]);
            }
        }
        if (cutSeen != !Delivering(rows).empty())
            return cutSeen ? "01004, but no value was cut" : "a value was cut without 01004";
        pos_ = {Pos::At, 0};
    } else {
        pos_ = p.target.pos;
        lastStart_ = p.target.pos.start;
        // Among the added rows (reached by their bookmarks) no step is known.
        if (s_.kind != Kind::Dynamic && p.target.pos.start + count - 1 > static_cast<long>(order_.size()))
            lost_ = true;
    }
    for (long i = 0; i < s; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const int status = got.statuses[k];
        if (i >= count) {
            if (status != SQL_ROW_NOROW)
                return "slot " + std::to_string(i + 1) + " beyond the rows: status " + StatusName(status);
            slots_[k] = Slot{-1, SQL_ROW_NOROW, false, 0};
            appStatus_[k] = SQL_ROW_NOROW;
            continue;
        }
        const long h = rows[k];
        // Dynamic and mixed cursors read a rowset's keys as they fetch it.
        if (h >= 0 && status != SQL_ROW_DELETED && (s_.kind == Kind::Dynamic || s_.kind == Kind::Mixed) && Visible(h))
            keyOf_[h] = KeyText(*Visible(h));
        if (h >= 0)
            if (const std::string d = CheckRow("slot " + std::to_string(i + 1), h, status, got.rows[k],
                                               s_.kind != Kind::Dynamic);
                !d.empty())
                return d;
        slots_[k] = Slot{h, status, false, h >= 0 && Visible(h) ? Rid(*Visible(h)) : 0};
        appStatus_[k] = status;
        Filled(k, h, status, got);
        // A row keeps its bookmark, and a bookmark names one row.
        if (s_.bookmarks && h >= 0 && status != SQL_ROW_DELETED && k < got.bookmarks.size()) {
            bool known = false;
            for (const auto &[mark, row] : bookmarks_) {
                if (mark == got.bookmarks[k] && row != h)
                    return "slot " + std::to_string(i + 1) + ": row h=" + std::to_string(h) +
                           " has the bookmark of row h=" + std::to_string(row);
                if (row == h && mark != got.bookmarks[k])
                    return "slot " + std::to_string(i + 1) + ": row h=" + std::to_string(h) + " has another bookmark now";
                known = known || row == h;
            }
            if (!known)
                bookmarks_.push_back({got.bookmarks[k], h});
        }
        if (h >= 0 && status != SQL_ROW_DELETED) {
            Shown(h);
            if (s_.concurrency == SQL_CONCUR_LOCK)
                LockRow(h);
        }
    }
    prevSize_ = static_cast<int>(s);
    fetchedSize_ = static_cast<int>(s);
    known_ = true;
    recheck_ = false;
    current_ = 1;
    return Statuses(got);
}

// The row that slot `slot`'s buffers make of row h (an update) or of
// nothing (an add); nullopt when no cell is written.  *why gets the reason
// when the row breaks what the model keeps (an added row without a fresh h
// or rid).
std::optional<TRow> ChangeModel::WrittenRow(long h, int slot, bool add, std::string *why) const
{
    TRow row;
    if (add) {
        // What the add leaves out takes the column's default.
        row.assign(static_cast<std::size_t>(s_.columns), Value{true, false, ""});
        for (std::size_t c = 0; c < s_.defaults.size() && c < row.size(); ++c)
            if (!s_.defaults[c].empty())
                row[c] = s_.cast(s_.defaults[c], static_cast<int>(c));
    } else if (const TRow *v = Visible(h)) {
        row = *v;
    } else {
        // A row gone: the change finds nothing to change.
        row.assign(static_cast<std::size_t>(s_.columns), Value{true, false, ""});
        why = nullptr;
    }
    bool any = false;
    for (std::size_t item = 0; item < s_.itemColumn.size(); ++item) {
        const Cell &cell = buffers_[static_cast<std::size_t>(slot)][item];
        const int column = s_.itemColumn[item];
        // An add writes what the buffers hold, the text a narrow fetch
        // left too.
        if ((cell.put == Put::Ignore && !(add && cell.narrowed)) || (!add && column == 0) || !s_.writable[item])
            continue;
        any = true;
        row[static_cast<std::size_t>(column)] =
            cell.put == Put::Null || cell.value.null ? Value{true, false, ""}
                                                     : s_.cast(LiteralOf(s_.forms[item].family, cell.value.text), column);
    }
    if (!any)
        return std::nullopt;
    if (why) {
        const long newH = std::strtol(row[0].text.c_str(), nullptr, 10);
        const bool nullKey = row[0].null || row[1].null || (s_.key == 1 && row[2].null);
        bool taken = add && (committed_.count(newH) || pending_.count(newH));
        // A key another row has or had: the cursor, which names rows by
        // their keys, could take the one row for the other.
        const TRow *own = add ? nullptr : Visible(h);
        if (!KeyText(row).empty() && !row[1].null && !(own && Rid(*own) == Rid(row)))
            taken = taken || usedRids_.count(Rid(row)) != 0;
        // Two rows of one rid would leave the cursor's order open.
        if (!row[1].null)
            for (long other : Ordered())
                if (other != h && Rid(*Visible(other)) == Rid(row))
                    taken = true;
        if (nullKey || taken)
            *why = "the row's h or key is not fresh";
    }
    return row;
}

bool ChangeModel::Conflicts(long h) const
{
    if (Gone(h))
        return true;
    const TRow *v = Visible(h);
    // A lock cursor's row is safe while locked; one whose lock went with
    // the transaction (a COMMIT or ROLLBACK statement) is compared.
    if (s_.concurrency == SQL_CONCUR_LOCK && !recheck_ && (s_.autocommit || locked_.count(h)))
        return false;
    const auto it = shown_.find(h);
    return it == shown_.end() || !SameItems(it->second, Project(*v));
}

void ChangeModel::Apply(long h, std::optional<TRow> row, bool update, const TRow *written)
{
    // The cursor follows the key it gives a row itself: it looks the row up
    // by the key it wrote.  A key the server changed then (a trigger) is
    // one the cursor does not know: the row has left its keyset, as after
    // any change of its key but the cursor's own.
    if (row) {
        keyOf_[h] = KeyText(written ? *written : *row);
        usedRids_.insert(Rid(*row));
        if (written && !(*written)[1].null)
            usedRids_.insert(Rid(*written));
    }
    if (s_.autocommit) {
        if (row)
            committed_[h] = *row;
        else
            committed_.erase(h);
        logged_ += update ? 1 : 0;
    } else {
        pending_[h] = row;
        pendingLogged_ += update ? 1 : 0;
        locked_.insert(h);
    }
    touched_.insert(h);
}

std::string ChangeModel::SetPos(int row, int op, const std::vector<int> &ignored, const Seen &got, bool cancel)
{
    if (Refused(got))
        return "";
    if (closed_)
        return Expect(got, SQL_ERROR, {"HY010"});
    if (ended_)
        return Expect(got, SQL_ERROR, {"24000"});
    if (lost_ || bulked_)
        return kUnpredictable + "SQLSetPos after a bulk operation";
    if (unknown_)
        return kUnpredictable + "SQLSetPos after a ROLLBACK TO SAVEPOINT";
    // Before a fetch the Driver Manager refuses SQLSetPos.
    if (!fetchedAny_ || (op != SQL_ADD && !known_))
        return Expect(got, SQL_ERROR, {"24000"});
    // Positioning is on one row: every row (0) leaves none to read.
    if (op == SQL_POSITION && row == 0)
        return Expect(got, SQL_ERROR, {"HY109"});
    const int rows = fetchedSize_ ? fetchedSize_ : rowset_;
    if (row > rows)
        return Expect(got, SQL_ERROR, {"HY107"});
    if (Changes(op) && s_.concurrency == SQL_CONCUR_READ_ONLY)
        return Expect(got, SQL_ERROR, {"HY092"});
    // A row of a short rowset that the fetch did not reach is past the rows
    // of the rowset for positioning; for a change or a refresh it is a row
    // not fetched (below).
    if (op == SQL_POSITION && slots_[static_cast<std::size_t>(row - 1)].status == SQL_ROW_NOROW)
        return Expect(got, SQL_ERROR, {"HY107"});
    // A refresh reads every row whatever the row-operation array says.
    const auto isIgnored = [&](int slot) {
        return row == 0 && op != SQL_REFRESH && std::find(ignored.begin(), ignored.end(), slot) != ignored.end();
    };
    // The rows handled: a deleted row, or no row, is refused alone and
    // skipped among all.
    std::vector<int> handled;
    for (int slot = row ? row - 1 : 0; slot < (row ? row : rows); ++slot) {
        const Slot &sl = slots_[static_cast<std::size_t>(slot)];
        if (isIgnored(slot))
            continue;
        if (op != SQL_ADD) {
            // A refresh reads the row the fetch put there again.
            if (sl.added && op != SQL_POSITION && op != SQL_REFRESH)
                return kUnpredictable + "a change of a slot that holds an added row";
            if (sl.status == SQL_ROW_NOROW || (sl.status == SQL_ROW_DELETED && op != SQL_POSITION)) {
                if (row)
                    return Expect(got, SQL_ERROR, {"HY109"});
                // A refresh of the rowset says again what such a slot holds,
                // whatever an add through the same status array said of it.
                if (op == SQL_REFRESH)
                    appStatus_[static_cast<std::size_t>(slot)] = sl.status == SQL_ROW_DELETED ? SQL_ROW_DELETED : -1;
                continue;
            }
            if (sl.h < 0 && op != SQL_POSITION)
                return kUnpredictable + "a slot whose row is not known";
        }
        handled.push_back(slot);
    }
    if (handled.empty() && op != SQL_ADD)
        return Expect(got, SQL_ERROR, {"HY109"});
    if (op == SQL_UPDATE) {
        // Some cell of the rows handled must be written (rows past the end
        // of a short rowset count: their buffers are there).  An add of a
        // row whose every cell is ignored adds the columns' defaults.
        bool any = false;
        for (int slot = row ? row - 1 : 0; slot < (row ? row : rows) && !any; ++slot) {
            const Slot &sl = slots_[static_cast<std::size_t>(slot)];
            if (isIgnored(slot) || (op == SQL_UPDATE && sl.status == SQL_ROW_DELETED))
                continue;
            for (std::size_t item = 0; item < s_.itemColumn.size() && !any; ++item) {
                const Cell &cell = buffers_[static_cast<std::size_t>(slot)][item];
                any = (cell.put != Put::Ignore || (op == SQL_ADD && cell.narrowed)) &&
                      (op == SQL_ADD || s_.itemColumn[item] != 0) && s_.writable[item];
            }
        }
        if (!any)
            return Expect(got, SQL_ERROR, {"21S02"});
    }
    // A lock cursor whose locks went with a commit changes no row.
    if (switched_ && Changes(op)) {
        if (op != SQL_ADD)
            current_ = row ? row : 1;
        return Expect(got, SQL_ERROR, {"24000"});
    }
    // Cancelled at its first request for a value given at execution, the
    // call changes nothing, its position included.
    if (cancel && (op == SQL_UPDATE || op == SQL_ADD) && row > 0) {
        bool atExec = false;
        for (std::size_t item = 0; item < s_.itemColumn.size(); ++item) {
            const Cell &cell = buffers_[static_cast<std::size_t>(row - 1)][item];
            atExec = atExec || (cell.put == Put::AtExec && s_.writable[item] && (op == SQL_ADD || s_.itemColumn[item] != 0));
        }
        if (atExec) {
            appStatus_[static_cast<std::size_t>(row - 1)] = -1;
            return Expect(got, SQL_SUCCESS, {});
        }
    }
    if (op != SQL_ADD)
        current_ = row ? row : 1;

    switch (op) {
    case SQL_POSITION:
        return Expect(got, SQL_SUCCESS, {});
    case SQL_REFRESH: {
        // The same rows read again: a static cursor's as it shows them, the
        // others' as they are now (deleted when gone).
        std::vector<long> reading;
        for (int slot : handled)
            reading.push_back(slots_[static_cast<std::size_t>(slot)].h);
        const std::set<std::string> cut = Delivering(reading);
        if (const std::string e = Expect(got, cut.empty() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO, cut); !e.empty())
            return e;
        for (int slot : handled) {
            const std::size_t k = static_cast<std::size_t>(slot);
            const int status = got.statuses[k];
            const long h = slots_[k].h;
            if (const std::string d = CheckRow("slot " + std::to_string(slot + 1) + " refreshed", h, status, got.rows[k], true);
                !d.empty())
                return d;
            slots_[k].status = status;
            slots_[k].added = false;
            appStatus_[k] = status;
            Filled(k, h, status, got);
            if (status != SQL_ROW_DELETED) {
                Shown(h);
                if (s_.concurrency == SQL_CONCUR_LOCK)
                    LockRow(h);
            }
        }
        return Statuses(got);
    }
    case SQL_ADD: {
        Tally tally;
        for (int slot : handled) {
            std::string why;
            const std::optional<TRow> made = WrittenRow(-1, slot, true, &why);
            if (!made && EveryCellIgnored(slot)) {
                // INSERT ... DEFAULT VALUES, refused by the key's NOT NULL
                // after the identity took its value.
                if (s_.computed == 1 || s_.computed == 2)
                    ++nextIdentity_;
                appStatus_[static_cast<std::size_t>(slot)] = tally.Add(Outcome::Refused, SQL_ROW_ADDED);
                slots_[static_cast<std::size_t>(slot)].added = false;
                continue;
            }
            // A row its buffers refuse is not written: its key does not count.
            if (!made || (!why.empty() && Unreadable(slot, true) == Outcome::Changed))
                return kUnpredictable + "an add of slot " + std::to_string(slot + 1) + ": " +
                       (why.empty() ? "nothing written" : why);
            long h = 0;
            const bool ok = tally.Add(AddRow(slot, *made, &h), SQL_ROW_ADDED) == SQL_ROW_ADDED;
            appStatus_[static_cast<std::size_t>(slot)] = ok ? SQL_ROW_ADDED : SQL_ROW_ERROR;
            slots_[static_cast<std::size_t>(slot)].added = ok;
            if (ok)
                slots_[static_cast<std::size_t>(slot)].status = SQL_ROW_ADDED;
        }
        if (const std::string e = Tallied(got, row == 0, tally); !e.empty())
            return e;
        return Statuses(got);
    }
    default:
        break;
    }
    // UPDATE or DELETE, row by row.
    const bool update = op == SQL_UPDATE;
    Tally tally;
    for (int slot : handled) {
        const std::size_t k = static_cast<std::size_t>(slot);
        const long h = slots_[k].h;
        std::optional<TRow> made;
        if (update) {
            std::string why;
            made = WrittenRow(h, slot, false, &why);
            if (!made)
                continue;  // nothing written in this row
            if (!why.empty() && Unreadable(slot, false) == Outcome::Changed)
                return kUnpredictable + "an update of slot " + std::to_string(slot + 1) + ": " + why;
        }
        const Outcome outcome = ChangeRow(h, slot, made, update);
        if (outcome == Outcome::Unknown)
            return kUnpredictable + "a change of row h=" + std::to_string(h) + ", which the server changed as the cursor wrote it";
        slots_[k].status = tally.Add(outcome, update ? SQL_ROW_UPDATED : SQL_ROW_DELETED);
        appStatus_[k] = slots_[k].status;
    }
    if (const std::string e = Tallied(got, row == 0, tally); !e.empty())
        return e;
    return Statuses(got);
}

ChangeModel::Outcome ChangeModel::Unreadable(int slot, bool add) const
{
    // The cells in the order of the columns: the first that cannot be read
    // refuses the row.
    for (std::size_t item = 0; item < s_.itemColumn.size(); ++item) {
        const Cell &cell = buffers_[static_cast<std::size_t>(slot)][item];
        if (!s_.writable[item] || !s_.sized[item] || (!add && s_.itemColumn[item] == 0))
            continue;
        if (cell.truncated && (cell.put == Put::Value || cell.narrowed))
            return Outcome::Cut;
        if (cell.put == Put::BadLength)
            return Outcome::BadLength;
    }
    return Outcome::Changed;
}

ChangeModel::Outcome ChangeModel::ChangeRow(long h, int slot, std::optional<TRow> made, bool update)
{
    if (update && slot >= 0)
        if (const Outcome refused = Unreadable(slot, false); refused != Outcome::Changed)
            return refused;
    // What the cursor compares a row the server changed as it wrote it
    // with is open until it reads the row again.
    if (s_.concurrency != SQL_CONCUR_LOCK && guess_.count(h) && !Gone(h))
        return Outcome::Unknown;
    if (Conflicts(h))
        return Outcome::Conflict;
    if (update && Skips(h)) {
        LockRow(h);  // the trigger saw the row locked
        return Outcome::Conflict;
    }
    if (savepoint_) {
        const auto of = [h](const auto &map) {
            const auto at = map.find(h);
            return at == map.end() ? std::nullopt : std::make_optional(at->second);
        };
        ownUndo_.push_back({h, of(own_), of(keyOf_), of(snapshot_), of(shown_), of(guess_)});
    }
    std::optional<TRow> asWritten;
    if (update) {
        asWritten = made;
        const Row written = Project(*made);
        made = Served(*made, Visible(h));
        if (Refuses(*made)) {
            if (savepoint_)
                ownUndo_.pop_back();
            return Outcome::Refused;
        }
        if (Project(*made) != written)
            guess_[h] = written;
        else
            guess_.erase(h);
    }
    Apply(h, made, update, asWritten ? &*asWritten : nullptr);
    own_[h] = update ? SQL_ROW_UPDATED : SQL_ROW_DELETED;
    if (update && slot >= 0)
        Rewritten(slot);
    if (update) {
        if (s_.kind == Kind::Static)
            snapshot_[h] = *made;
        shown_[h] = Project(*made);
    } else {
        shown_.erase(h);
    }
    return Outcome::Changed;
}

ChangeModel::Outcome ChangeModel::AddRow(int slot, const TRow &made, long *h)
{
    if (const Outcome refused = Unreadable(slot, true); refused != Outcome::Changed)
        return refused;
    const TRow row = Served(made, nullptr);
    *h = std::strtol(row[0].text.c_str(), nullptr, 10);
    if (Refuses(row))
        return Outcome::Refused;
    if (Project(row) != Project(made))
        guess_[*h] = Project(made);
    Apply(*h, row, false);
    own_.erase(*h);  // a row added with the name of one the cursor deleted is a row again
    return Outcome::Changed;
}

TRow ChangeModel::Served(TRow row, const TRow *old) const
{
    const long h = std::strtol(row[0].text.c_str(), nullptr, 10);
    if (s_.alter >= 0 && h % 3 == 1)
        row[static_cast<std::size_t>(s_.alter)] = Value{true, false, ""};
    if (s_.rekey && old && h % 4 == 2 && !row[1].null && !(*old)[1].null && Rid(row) != Rid(*old))
        row[1].text = std::to_string(Rid(row) + 100000);
    const std::size_t cx = static_cast<std::size_t>(s_.computedColumn);
    if (s_.computed == 3 && !row[1].null)
        row[cx] = Value{false, false, std::to_string(Rid(row) * 2 + h)};
    else if (!old && (s_.computed == 1 || (s_.computed == 2 && row[cx].null)))
        row[cx] = Value{false, false, std::to_string(nextIdentity_++)};
    return row;
}

bool ChangeModel::Refuses(const TRow &row) const
{
    return s_.check && std::strtol(row[0].text.c_str(), nullptr, 10) >= 1000 && !row[1].null && Rid(row) % 7 == 3;
}

std::string ChangeModel::Tallied(const Seen &got, bool several, const Tally &tally) const
{
    const std::set<std::string> &failures = tally.failures;
    const long changed = tally.changed, conflicts = tally.conflicts, failed = tally.failed;
    std::set<std::string> states;
    int rc = SQL_SUCCESS;
    if (conflicts || failed) {
        if (!several) {
            rc = failed ? SQL_ERROR : SQL_SUCCESS_WITH_INFO;
            states = failed ? failures : std::set<std::string>{"01001"};
        } else if (!changed && !conflicts) {
            rc = SQL_ERROR;
            states = failures;
        } else {
            rc = SQL_SUCCESS_WITH_INFO;
            states = {"01S01"};
            if (conflicts)
                states.insert("01001");
            if (failed)
                states.insert(failures.begin(), failures.end());
        }
    }
    return Expect(got, rc, states, changed);
}

bool ChangeModel::EveryCellIgnored(int slot) const
{
    for (const Cell &cell : buffers_[static_cast<std::size_t>(slot)])
        if (cell.put != Put::Ignore || cell.narrowed)
            return false;
    return true;
}

std::string ChangeModel::RowsAffected(const Seen &got, const Tally &tally) const
{
    // SQL_ATTR_ROWS_FETCHED_PTR holds the rows a bulk operation affected.
    if (got.rc == SQL_ERROR || got.rowsFetched == tally.changed)
        return "";
    return "the rows fetched after a bulk operation: expected the " + std::to_string(tally.changed) +
           " rows it affected, got " + std::to_string(got.rowsFetched);
}

std::string ChangeModel::Bulk(int op, const std::vector<int> &picks, const Seen &got)
{
    if (Refused(got))
        return "";
    if (closed_)
        return Expect(got, SQL_ERROR, {"HY010"});
    if (ended_)
        return Expect(got, SQL_ERROR, {"24000"});
    if (op != SQL_FETCH_BY_BOOKMARK && s_.concurrency == SQL_CONCUR_READ_ONLY)
        return Expect(got, SQL_ERROR, {"HY092"});
    if (op != SQL_ADD && fetchedSize_ == 0)
        return Expect(got, SQL_ERROR, {"24000"});
    const int n = rowset_;
    // The row each bookmark names: -1 for none (an invalid bookmark).
    std::vector<long> rows;
    int invalid = 0;
    for (int k = 0; k < n && op != SQL_ADD; ++k) {
        const int pick = picks[static_cast<std::size_t>(k)];
        invalid += InvalidPick(pick) ? 1 : 0;
        rows.push_back(InvalidPick(pick) ? -1 : bookmarks_[static_cast<std::size_t>(pick) % bookmarks_.size()].second);
    }
    for (int k = 0; k < n; ++k)
        appStatus_[static_cast<std::size_t>(k)] = -1;
    if (op != SQL_ADD)
        lost_ = true;  // where the cursor is cannot be told after it
    bulked_ = true;
    if (unknown_)
        return kUnpredictable + "a bulk operation after a ROLLBACK TO SAVEPOINT";
    // Changes of a cursor whose locks went with a commit are refused.
    if (switched_ && op != SQL_FETCH_BY_BOOKMARK)
        return Expect(got, SQL_ERROR, {"24000"});
    if (op == SQL_FETCH_BY_BOOKMARK) {
        // A bookmark that names no row fails its row alone (HY111), unless
        // every one does.
        if (invalid == n)
            return Expect(got, SQL_ERROR, {"HY111"});
        std::set<std::string> want = Delivering(rows);
        if (invalid)
            want.insert({"01S01", "HY111"});
        if (const std::string e = Expect(got, want.empty() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO, want); !e.empty())
            return e;
        for (int k = 0; k < n; ++k) {
            const std::size_t slot = static_cast<std::size_t>(k);
            const long h = rows[slot];
            if (h < 0) {
                if (got.statuses[slot] != SQL_ROW_ERROR)
                    return "bookmark " + std::to_string(k + 1) + " names no row: expected SQL_ROW_ERROR, got " +
                           StatusName(got.statuses[slot]);
                continue;
            }
            if (const std::string d = CheckRow("bookmark " + std::to_string(k + 1), h, got.statuses[slot], got.rows[slot], true);
                !d.empty())
                return d;
            Filled(slot, h, got.statuses[slot], got);
            if (got.statuses[slot] != SQL_ROW_DELETED) {
                Shown(h);
                if (s_.concurrency == SQL_CONCUR_LOCK)
                    LockRow(h);
            }
        }
        lost_ = true;
        return "";
    }
    if (op == SQL_ADD) {
        Tally tally;
        std::vector<int> addedSlots;
        for (int k = 0; k < n; ++k) {
            std::string why;
            const std::optional<TRow> made = WrittenRow(-1, k, true, &why);
            if (!made && EveryCellIgnored(k)) {
                if (s_.computed == 1 || s_.computed == 2)
                    ++nextIdentity_;  // taken before the refusal, as above
                appStatus_[static_cast<std::size_t>(k)] = tally.Add(Outcome::Refused, SQL_ROW_ADDED);
                continue;
            }
            if (!made || (!why.empty() && Unreadable(k, true) == Outcome::Changed))
                return kUnpredictable + "a bulk add of slot " + std::to_string(k + 1) + ": " +
                       (why.empty() ? "nothing written" : why);
            long h = 0;
            appStatus_[static_cast<std::size_t>(k)] = tally.Add(AddRow(k, *made, &h), SQL_ROW_ADDED);
            if (appStatus_[static_cast<std::size_t>(k)] != SQL_ROW_ADDED)
                continue;
            addedSlots.push_back(k);
            if (s_.kind == Kind::Static)
                snapshot_[h] = *Visible(h);
            added_.push_back(h);
            shown_[h] = Project(*Visible(h));
        }
        if (const std::string e = Tallied(got, true, tally); !e.empty())
            return e;
        if (const std::string e = RowsAffected(got, tally); !e.empty())
            return e;
        // The bookmarks of the added rows, where the bookmark column is bound.
        for (std::size_t j = 0; s_.bookmarks && j < addedSlots.size(); ++j) {
            const int k = addedSlots[j];
            if (static_cast<std::size_t>(k) >= got.bookmarks.size())
                return "added slot " + std::to_string(k + 1) + " got no bookmark";
            const std::string &b = got.bookmarks[static_cast<std::size_t>(k)];
            // The INSERT returns the key the row was stored under: a row the
            // server stored under other values (a trigger) is named too.
            if (b.find_first_not_of('\0') == std::string::npos)
                return "added slot " + std::to_string(k + 1) + " got no bookmark";
            for (const auto &known : bookmarks_)
                if (known.first == b)
                    return "the bookmark of added slot " + std::to_string(k + 1) + " is that of row h=" +
                           std::to_string(known.second);
            bookmarks_.push_back({b, added_[added_.size() - addedSlots.size() + j]});
        }
        return Statuses(got);
    }
    const bool update = op == SQL_UPDATE_BY_BOOKMARK;
    Tally tally;
    for (int k = 0; k < n; ++k) {
        const std::size_t slot = static_cast<std::size_t>(k);
        const long h = rows[slot];
        if (h < 0) {
            // No row to change (HY111), unless its buffers refuse it first.
            const Outcome refused = update ? Unreadable(k, false) : Outcome::Changed;
            if (refused != Outcome::Changed) {
                appStatus_[slot] = tally.Add(refused, SQL_ROW_UPDATED);
                continue;
            }
            ++tally.failed;
            tally.failures.insert("HY111");
            appStatus_[slot] = SQL_ROW_ERROR;
            continue;
        }
        std::optional<TRow> made;
        if (update) {
            std::string why;
            made = WrittenRow(h, k, false, &why);
            if (!made)
                continue;
            if (!why.empty() && Unreadable(k, false) == Outcome::Changed)
                return kUnpredictable + "an update by bookmark: " + why;
        }
        const Outcome outcome = ChangeRow(h, k, made, update);
        if (outcome == Outcome::Unknown)
            return kUnpredictable + "a change of row h=" + std::to_string(h) + ", which the server changed as the cursor wrote it";
        appStatus_[slot] = tally.Add(outcome, update ? SQL_ROW_UPDATED : SQL_ROW_DELETED);
    }
    lost_ = true;
    if (const std::string e = Tallied(got, true, tally); !e.empty())
        return e;
    if (const std::string e = RowsAffected(got, tally); !e.empty())
        return e;
    return Statuses(got);
}

std::string ChangeModel::Positioned(int item, const Cell *value, const Seen &got)
{
    if (Refused(got))
        return "";
    // A cursor the end of its transaction closed changes no row.
    if (closed_ || ended_ || switched_)
        return Expect(got, SQL_ERROR, {"24000"});
    if (lost_ || unknown_)
        return kUnpredictable + "a positioned statement after a bulk operation or a ROLLBACK TO SAVEPOINT";
    if (!known_)
        return Expect(got, SQL_ERROR, {"24000"});
    if (s_.concurrency == SQL_CONCUR_READ_ONLY)
        return Expect(got, SQL_ERROR, {"HY092"});
    const Slot &sl = slots_[static_cast<std::size_t>(current_ - 1)];
    if (sl.added || sl.h < 0 || sl.status == SQL_ROW_NOROW)
        return kUnpredictable + "a positioned statement on a slot the model does not know";
    const long h = sl.h;
    // The cursor knows the rows it deleted itself.
    if (sl.status == SQL_ROW_DELETED || (own_.count(h) && own_.at(h) == SQL_ROW_DELETED))
        return Expect(got, SQL_ERROR, {"HY109"});
    // A lock cursor that holds its row writes it as it is; since a
    // ROLLBACK TO SAVEPOINT let go of its locks it names the row by the
    // values it showed, as a values cursor does, and a row it then leaves
    // alone is a conflict (01001).
    const bool holds = s_.concurrency == SQL_CONCUR_LOCK && !recheck_;
    if (Gone(h)) {
        // Under lock concurrency the row the cursor holds is gone only where
        // the server moved it as the cursor wrote it: the statement changes
        // no row, which SQL_NO_DATA may tell.
        if (holds && got.rc == SQL_NO_DATA && got.states.empty())
            return "";
        return holds ? Expect(got, SQL_SUCCESS, {}, 0) : Expect(got, SQL_SUCCESS_WITH_INFO, {"01001"}, 0);
    }
    std::optional<TRow> made;
    if (item >= 0) {
        made = *Visible(h);
        const int column = s_.itemColumn[static_cast<std::size_t>(item)];
        (*made)[static_cast<std::size_t>(column)] =
            value->put == Put::Null ? Value{true, false, ""}
                                    : s_.cast(LiteralOf(s_.forms[static_cast<std::size_t>(item)].family, value->value.text), column);
    }
    switch (ChangeRow(h, -1, made, item >= 0)) {
    case Outcome::Unknown:
        return kUnpredictable + "a positioned change of row h=" + std::to_string(h) +
               ", which the server changed as the cursor wrote it";
    case Outcome::Conflict:
        // Under lock concurrency only a trigger leaves the row alone: the
        // statement changed no row, which SQL_NO_DATA may tell.
        if (holds && got.rc == SQL_NO_DATA && got.states.empty())
            return "";
        return holds ? Expect(got, SQL_SUCCESS, {}, 0) : Expect(got, SQL_SUCCESS_WITH_INFO, {"01001"}, 0);
    case Outcome::Refused:
    case Outcome::Cut:
    case Outcome::BadLength:
        return Expect(got, SQL_ERROR, {"23000"});
    case Outcome::Changed:
        break;
    }
    return Expect(got, SQL_SUCCESS, {}, 1);
}

bool ChangeModel::Refused(const Seen &got)
{
    if (!settling_)
        return false;
    settling_ = false;
    const std::set<std::string> seen(got.states.begin(), got.states.end());
    bool closedStates = got.rc == SQL_ERROR && !seen.empty();
    for (const std::string &state : seen)
        closedStates = closedStates && (state == "24000" || state == "HY010");
    ended_ = closedStates;
    return closedStates;
}

std::string ChangeModel::TimedOut(const ChangeStep &st, const Seen &got)
{
    for (int slot = st.a ? st.a - 1 : 0; slot < (st.a ? st.a : fetchedSize_); ++slot)
        appStatus_[static_cast<std::size_t>(slot)] = -1;
    // Whether the row it was to change is the current one now ODBC leaves
    // open: a fetch tells again.
    lost_ = true;
    return Expect(got, SQL_ERROR, {"HYT00"});
}

std::string ChangeModel::Statement(int which, const Seen &got)
{
    // (A shortened case may lose the SAVEPOINT its statements need.)
    if ((which == 3 || which == 4) && !savepoint_)
        return kUnpredictable + (which == 3 ? "a ROLLBACK TO SAVEPOINT" : "a RELEASE SAVEPOINT") + " without one";
    if (const std::string e = Expect(got, SQL_SUCCESS, {}); !e.empty())
        return e;
    switch (which) {
    case 0:
    case 1:
        // Closed as by SQLEndTran (SQL_CB_CLOSE), which the Driver Manager
        // does not hear of: the driver refuses what follows.
        EndTran(which == 0, false);
        ended_ = true;
        savepoint_.reset();
        ownUndo_.clear();
        reader_.clear();
        readerClosed_ = false;
        break;
    case 2:
        savepoint_ = Savepoint{pending_, pendingLogged_, locked_, own_, keyOf_, added_.size()};
        ownUndo_.clear();
        break;
    case 3: {
        // The changes since, and the locks taken since, are gone; the
        // cursor goes on, comparing the rows it no longer holds locked.
        pending_ = savepoint_->pending;
        pendingLogged_ = savepoint_->logged;
        locked_ = savepoint_->locked;
        // Rows the cursor added since are left open; so are the changes of
        // rows named by the driver's identifier, which another takes after
        // an update.
        const bool undone = added_.size() != savepoint_->added || (!ownUndo_.empty() && (s_.rowIdentifier || s_.key == 2));
        unknown_ = unknown_ || undone;
        // The cursor's own changes since are taken back, the newest first.
        const auto restore = [](auto &map, long h, const auto &before) {
            if (before)
                map[h] = *before;
            else
                map.erase(h);
        };
        for (auto u = ownUndo_.rbegin(); u != ownUndo_.rend(); ++u) {
            restore(own_, u->h, u->own);
            restore(keyOf_, u->h, u->key);
            restore(snapshot_, u->h, u->snapshot);
            restore(shown_, u->h, u->shown);
            restore(guess_, u->h, u->guess);
        }
        ownUndo_.clear();
        recheck_ = s_.concurrency == SQL_CONCUR_LOCK;
        // A forward-only cursor opened since the savepoint is closed, as by
        // the end of the transaction (SQL_CB_CLOSE), which the Driver
        // Manager does not hear of; so is the reader.  A scrollable one
        // goes on.
        if (savepoint_->cursorSince && s_.kind == Kind::Forward)
            ended_ = true;
        if (savepoint_->readerSince && !reader_.empty())
            readerClosed_ = true;
        break;
    }
    default:
        savepoint_.reset();
        ownUndo_.clear();
        break;
    }
    return "";
}

std::string ChangeModel::Reader(bool first, int rc, const std::vector<std::pair<long, long>> &rows)
{
    if (!first && readerClosed_) {
        readerClosed_ = false;
        reader_.clear();
        if (rc != SQL_ERROR || !rows.empty())
            return "the reader beside the cursor went on after a ROLLBACK TO the savepoint set before it was "
                   "executed (rc " +
                   std::to_string(rc) + ")";
        return "";
    }
    if (first) {
        readerClosed_ = false;
        if (savepoint_)
            savepoint_->readerSince = true;
        reader_.clear();
        for (long h : Ordered())
            reader_.push_back({h, Rid(*Visible(h))});
        std::sort(reader_.begin(), reader_.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    }
    std::vector<std::pair<long, long>> want;
    if (first && !reader_.empty())
        want.push_back(reader_.front());
    else if (!first && reader_.size() > 1)
        want.assign(reader_.begin() + 1, reader_.end());
    const auto text = [](const std::vector<std::pair<long, long>> &v) {
        std::string out;
        for (const auto &[h, rid] : v)
            out += " h" + std::to_string(h) + "/" + std::to_string(rid);
        return out.empty() ? std::string(" none") : out;
    };
    if (rc != SQL_SUCCESS || rows != want)
        return std::string("the reader beside the cursor ") + (first ? "began with" : "went on with") + text(rows) +
               " (rc " + std::to_string(rc) + "), expected" + text(want);
    if (!first)
        reader_.clear();
    return "";
}

std::string ChangeModel::Other(int kind, long h, int column, const std::string &literal, bool ok, long affected,
                               const std::string &error, const TRow *inserted)
{
    const std::string what = kind == 0 ? "UPDATE" : kind == 1 ? "DELETE" : "INSERT";
    if (kind != 2 && locked_.count(h)) {
        if (ok)
            return "the other session's " + what + " of row h=" + std::to_string(h) +
                   " went ahead while the cursor's transaction held the row";
        return "";
    }
    // The row the other session's statement makes, as the server keeps it.
    std::optional<TRow> made;
    if (kind == 0 && committed_.count(h)) {
        made = committed_[h];
        (*made)[static_cast<std::size_t>(column)] = s_.cast(literal, column);
        made = Served(*made, &committed_[h]);
    } else if (kind == 2) {
        // An identity the INSERT takes, whether or not it goes ahead.
        if (s_.computed == 1 || s_.computed == 2)
            ++nextIdentity_;
        // "(h, rid, ...": what the constraint looks at.
        const char *p = literal.c_str() + 1;
        char *end = nullptr;
        const long newH = std::strtol(p, &end, 10);
        const long rid = std::strtol(end + 1, nullptr, 10);
        made = TRow{Value{false, false, std::to_string(newH)}, Value{false, false, std::to_string(rid)}};
    }
    const bool refused = made && Refuses(*made);
    if (refused || !ok) {
        if (refused && !ok)
            return "";
        return "the other session's " + what + " of row h=" + std::to_string(h) +
               (ok ? " went ahead, though the table's constraint refuses it" : " failed: " + error);
    }
    const long expected = kind == 2 ? 1 : kind == 0 && Skips(h) ? 0 : static_cast<long>(committed_.count(h));
    if (affected != expected)
        return "the other session's " + what + " of row h=" + std::to_string(h) + " changed " +
               std::to_string(affected) + " rows, expected " + std::to_string(expected);
    touched_.insert(h);
    if (kind == 0 && affected) {
        committed_[h] = *made;
        usedRids_.insert(Rid(committed_[h]));
        ++logged_;
    } else if (kind == 1) {
        committed_.erase(h);
    } else if (kind == 2 && inserted) {
        if (pending_.count(h))
            return kUnpredictable + "an insert of an h the cursor's transaction added";
        committed_[h] = *inserted;
        usedRids_.insert(Rid(*inserted));
    }
    return "";
}

void ChangeModel::Autocommit(bool on)
{
    if (on == s_.autocommit)
        return;
    s_.autocommit = on;
    // Switching off ends no transaction: the cursor stays open, and what
    // it changes from then on waits for the commit.
    if (!on)
        return;
    // Switching on commits the transaction, which closes the cursor as
    // SQL_CB_CLOSE says (the Driver Manager does not hear of it: the
    // driver refuses what follows).
    EndTran(true);
    ended_ = true;
}

std::string ChangeModel::EndTran(bool commit, bool closes)
{
    closed_ = closes;
    if (commit) {
        for (const auto &[h, row] : pending_) {
            if (row)
                committed_[h] = *row;
            else
                committed_.erase(h);
        }
        logged_ += pendingLogged_;
    }
    pending_.clear();
    pendingLogged_ = 0;
    locked_.clear();
    savepoint_.reset();
    ownUndo_.clear();
    return "";
}

std::string ChangeModel::Table(const std::map<long, TRow> &rows, long logged) const
{
    for (const auto &[h, row] : committed_) {
        const auto it = rows.find(h);
        if (it == rows.end())
            return "the table lacks row h=" + std::to_string(h) + " " + Show(row);
        if (!SameRow(it->second, row))
            return "the table holds row h=" + std::to_string(h) + " as " + Show(it->second) + ", expected " + Show(row);
    }
    for (const auto &[h, row] : rows)
        if (!committed_.count(h))
            return "the table holds row h=" + std::to_string(h) + " " + Show(row) + ", which it should not";
    if (logged != logged_)
        return "the UPDATE trigger fired " + std::to_string(logged) + " times, expected " + std::to_string(logged_);
    return "";
}

std::string ChangeModel::Describe() const
{
    std::string s = "rows:";
    for (const Slot &sl : slots_)
        s += " " + (sl.h == -1 ? std::string("-") : sl.h == -2 ? std::string("?") : "h" + std::to_string(sl.h)) + "/" +
             StatusName(sl.status) + (sl.added ? "+" : "");
    if (!locked_.empty()) {
        s += "; locked:";
        for (long h : locked_)
            s += " " + std::to_string(h);
    }
    return s;
}

}  // namespace chk
