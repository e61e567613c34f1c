// The shrinker: a failing case made shorter while it still fails, and the
// printer that makes it a row of the regression table.
#include "drivers/checker/checker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace chk {

namespace {

// Drops select-list item k when nothing names it by its place or alias;
// numbers and identity places after it move down.
bool DropItem(Query &q, std::size_t k)
{
    // A set operation needs the same number of columns on both sides, and a select list can't be
    // empty, so both cases are refused. Each refusal comes before the first edit, so a false
    // return leaves q as it was.
    if (!q.unionPart.empty() || q.items.size() < 2)
        return false;
    // Identity places count from zero, unlike the numbers in ORDER BY, which count from one.
    for (int id : q.identity)
        if (id == static_cast<int>(k))
            return false;
    const std::string &item = q.items[k];
    const std::size_t as = item.find(" AS ");
    const std::string alias = as == std::string::npos ? "" : item.substr(as + 4);
    // With k = 1, an order item "2" or the item's alias blocks the drop. A head other than plain
    // "SELECT ", such as one with DISTINCT, also needs the ordering expression to stay in the
    // select list.
    for (const OrderItem &o : q.order)
        if (o.app == std::to_string(k + 1) || (!alias.empty() && o.app == alias) || (q.head != "SELECT " && o.expr == item))
            return false;
    // This ends the life of what the reference item named, so the checks that read it come first.
    q.items.erase(q.items.begin() + static_cast<long>(k));
    for (int &id : q.identity)
        if (id > static_cast<int>(k))
            --id;
    for (OrderItem &o : q.order) {
        char *end = nullptr;
        const long number = std::strtol(o.app.c_str(), &end, 10);
        // Only text that is a number to its last character moves: after dropping k = 1, "3"
        // becomes "2", while a name stops strtol early and stays. The number k + 1 itself was
        // refused above.
        if (!o.app.empty() && *end == '\0' && number > static_cast<long>(k + 1))
            o.app = std::to_string(number - 1);
    }
    return true;
}

}  // namespace

// On entry *last must hold the difference that original gave, since its step guides the first cut;
// on return it holds that of the last trial that failed. If no trial fails, original comes back
// unchanged.
Case Shrink(const Case &original, bool unicode, int budget, Difference *last)
{
    Case c = original;
    const auto fails = [&](const Case &trial) {
        // Budget counts runs: with 3, three trials run and later ones are refused as if they had
        // passed, so the loops below still end and c keeps its last failing form.
        if (budget-- <= 0)
            return false;
        Difference d = RunCase(trial, unicode);
        // Any difference will do, even one unlike the first, but one marked harness doesn't count
        // as a failure.
        if (!d || d.harness)
            return false;
        *last = d;
        return true;
    };
    // One removal can make another possible, so passes repeat until one changes nothing or the
    // budget is spent.
    for (bool progress = true; progress && budget > 0;) {
        progress = false;
        // Steps after the failing one never matter.
        if (last->step >= 0 && last->step + 1 < static_cast<int>(c.steps.size())) {
            Case trial = c;
            trial.steps.resize(static_cast<std::size_t>(last->step + 1));
            if (fails(trial)) {
                c = trial;
                progress = true;
            }
        }
        progress |= DropRuns(
            c.steps, [](std::size_t, const Step &) { return true; },
            [&](const std::vector<Step> &steps) {
                Case trial = c;
                trial.steps = steps;
                return fails(trial);
            });
        // Only inserts and index creation are offered for removal; other setup statements, such as
        // those that create tables, stay.
        progress |= DropRuns(
            c.setup,
            [](std::size_t, const Setup &s) { return s.sql.rfind("INSERT", 0) == 0 || s.sql.rfind("CREATE INDEX", 0) == 0; },
            [&](const std::vector<Setup> &setup) {
                Case trial = c;
                trial.setup = setup;
                return fails(trial);
            });
        // After a successful erase the next item slides into place k, so k moves on only when a
        // trial is rejected. The last order item is kept.
        for (std::size_t k = 0; k < c.query.order.size() && c.query.order.size() > 1;) {
            Case trial = c;
            trial.query.order.erase(trial.query.order.begin() + static_cast<long>(k));
            if (fails(trial)) {
                c = trial;
                progress = true;
            } else {
                ++k;
            }
        }
        for (std::size_t k = 0; k < c.query.items.size();) {
            Case trial = c;
            // DropItem goes first, so a refused item costs no run. Order items were thinned above,
            // which may have freed select items they named.
            if (DropItem(trial.query, k) && fails(trial)) {
                c = trial;
                progress = true;
            } else {
                ++k;
            }
        }
        // Simpler settings.
        for (int which = 0; which < 5; ++which) {
            // One setting changes per trial, and one that is already simple is skipped without
            // spending budget.
            Case trial = c;
            if (which == 0 && trial.cursor.maxRows)
                trial.cursor.maxRows = 0;
            else if (which == 1 && trial.cursor.bookmarks)
                trial.cursor.bookmarks = false;
            else if (which == 2 && !trial.cursor.prepare)
                trial.cursor.prepare = true;
            else if (which == 3 && !trial.cursor.autocommit)
                trial.cursor.autocommit = true;
            else if (which == 4 && trial.cursor.watchLocks)
                trial.cursor.watchLocks = false;
            else
                continue;
            if (fails(trial)) {
                c = trial;
                progress = true;
            }
        }
    }
    return c;
}

std::string Quote(const std::string &s)
{
    std::string out = "\"";
    // Unsigned bytes keep values from 0x80 up positive, for the range test and for the octal
    // output.
    for (unsigned char ch : s) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch >= 0x7f) {
            char buf[8];
            // An octal escape ends after three digits, so a digit that follows can't join it: a
            // newline before "1" gives \0121. A hex escape would swallow that digit.
            std::snprintf(buf, sizeof buf, "\\%03o", ch);
            out += buf;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

// The result is a C++ initializer. Designated fields must follow the order in which the members
// are declared, so a reordered struct needs the same change here.
std::string Print(const Case &c)
{
    std::string s = "Case{.seed = " + std::to_string(c.seed) + ",\n     .setup = {";
    for (const Setup &x : c.setup)
        s += "\n         {" + std::string(x.viaDriver ? "true" : "false") + ", " + Quote(x.sql) + "},";
    s += "},\n     .query = {.head = " + Quote(c.query.head) + ",\n               .items = {";
    for (std::size_t i = 0; i < c.query.items.size(); ++i)
        s += (i ? ", " : "") + Quote(c.query.items[i]);
    s += "},\n               .from = " + Quote(c.query.from) + ",\n               .unionPart = " + Quote(c.query.unionPart) +
         ",\n               .order = {";
    // The comma left after the last entry is legal in a braced list, so these loops need no
    // special case for it.
    for (const OrderItem &o : c.query.order)
        s += "{" + Quote(o.app) + ", " + Quote(o.expr) + ", " + Quote(o.dir) + "}, ";
    s += "},\n               .identity = {";
    for (int i : c.query.identity)
        s += std::to_string(i) + ", ";
    s += "},\n               .params = {";
    for (const auto &set : c.query.params) {
        s += "{";
        for (long v : set)
            s += std::to_string(v) + ", ";
        s += "}, ";
    }
    s += "},\n               .grant = " + std::to_string(c.query.grant) +
         (c.query.tail.empty() ? "" : ",\n               .tail = " + Quote(c.query.tail)) + "},\n";
    const Cursor &k = c.cursor;
    // The first six fields are written every time; the later ones appear only when autocommit is
    // off or the value is nonzero. A field left out takes its member's default when the row is
    // compiled.
    s += "     .cursor = {.type = " + std::to_string(k.type) + ", .keysetSize = " + std::to_string(k.keysetSize) +
         ", .rowset = " + std::to_string(k.rowset) + ", .maxRows = " + std::to_string(k.maxRows) +
         ", .bookmarks = " + (k.bookmarks ? "true" : "false") + ", .prepare = " + (k.prepare ? "true" : "false") +
         (k.autocommit ? "" : ", .autocommit = false") + (k.watchLocks ? ", .watchLocks = true" : "") +
         (k.fixedBookmarks ? ", .fixedBookmarks = true" : "") +
         (k.paramSets ? ", .paramSets = " + std::to_string(k.paramSets) : "") +
         (k.concurrency ? ", .concurrency = " + std::to_string(k.concurrency) : "") +
         "},\n     .steps = {";
    for (const Step &st : c.steps)
        s += "\n         {'" + std::string(1, st.kind) + "', " + std::to_string(st.orientation) + ", " +
             std::to_string(st.offset) + ", " + std::to_string(st.arg) + ", " + Quote(st.sql) + "},";
    return s + "}}";
}

}  // namespace chk
