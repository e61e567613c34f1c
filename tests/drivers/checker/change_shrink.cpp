// The change shrinker: a failing change case made shorter while it still
// fails (steps, then rows of the table), and the printer that makes it a
// row of the change regression table.
#include "drivers/checker/changes.h"

#include <cstdio>

namespace chk {

namespace {

// The typed column k's own name (every one's, k < 0) replaced by the plain
// one, in the select items too.
void AsciiNames(ChangeCase &c, int k)
{
    // Taken before any name is cleared, because the select items still carry the old names and are
    // matched against this list. An index j means the same column in `before` and `after`.
    const std::vector<std::string> before = ChangeColumns(c.table);
    for (std::size_t i = 0; i < c.table.names.size(); ++i)
        if (k < 0 || static_cast<int>(i) == k)
            c.table.names[i].clear();
    const std::vector<std::string> after = ChangeColumns(c.table);
    // An item is "t.", the column's identifier as ChangeIdent writes it, then perhaps a tail.
    // Cutting 2 + written.size() characters keeps that tail: for "t.rid AS v2" the identifier has
    // 3 characters, so substr(5) is " AS v2".
    for (std::string &item : c.cursor.items) {
        const std::string name = ItemColumnName(item);
        const std::string written = ChangeIdent(name);
        for (std::size_t j = 0; j < before.size(); ++j)
            if (before[j] == name)
                item = "t." + ChangeIdent(after[j]) + item.substr(2 + written.size());
    }
}

bool AllAscii(const ChangeCase &c)
{
    for (const std::string &n : c.table.names)
        if (!AsciiName(n))
            return false;
    return true;
}

}  // namespace

// `last` must point to the difference found for `original`, since its step is read before anything
// is run here. On return it belongs to the last trial that was accepted, or is unchanged if none
// was. `budget` bounds the number of runs.
ChangeCase ShrinkChanges(const ChangeCase &original, bool unicode, int budget, Difference *last)
{
    ChangeCase c = original;
    const auto fails = [&](const ChangeCase &trial) {
        // Once the budget is used up every trial counts as passing, so the loops still under way
        // keep what they have and accept nothing more.
        if (budget-- <= 0)
            return false;
        const Difference d = RunChanges(trial, unicode);
        // A trial that passes, or whose difference is marked `harness`, is rejected and leaves
        // *last alone.
        if (!d || d.harness)
            return false;
        *last = d;
        return true;
    };
    // One accepted cut can make another possible, so the passes repeat until one changes nothing
    // or the budget ends.
    for (bool progress = true; progress && budget > 0;) {
        progress = false;
        // Steps after the failing one are tried away in a single run: with last->step 4 of 10
        // steps, 5 are kept. A negative step gives no place to cut.
        if (last->step >= 0 && last->step + 1 < static_cast<int>(c.steps.size())) {
            ChangeCase trial = c;
            trial.steps.resize(static_cast<std::size_t>(last->step + 1));
            // The shorter case is run again rather than assumed to fail, which also renews
            // last->step for the next pass.
            if (fails(trial)) {
                c = trial;
                progress = true;
            }
        }
        // `|=` evaluates its right side even when progress is already true; a short-circuiting ||
        // would skip the dropping after a successful cut.
        progress |= DropRuns(c.steps, [](std::size_t, const ChangeStep &) { return true; }, [&](const std::vector<ChangeStep> &steps) {
            ChangeCase trial = c;
            trial.steps = steps;
            return fails(trial);
        });
        // The predicate is false for index 0, which holds the first row back from dropping.
        progress |= DropRuns(c.table.rows, [](std::size_t i, const std::string &) { return i > 0; }, [&](const std::vector<std::string> &rows) {
            ChangeCase trial = c;
            trial.table.rows = rows;
            return fails(trial);
        });
        // Simpler settings: plain ASCII names (all, then one at a time),
        // the select list naming its items.
        for (int which = 0; which < 5 + static_cast<int>(c.table.names.size()); ++which) {
            // Each trial starts from the current c, so settings accepted earlier in this pass are
            // included: names made plain at 3 count when 4 asks AllAscii. From 5 on, `which - 5`
            // is the index of a single name. A setting that doesn't apply is skipped without
            // spending a run.
            ChangeCase trial = c;
            if (which == 0 && trial.cursor.bookmarks)
                trial.cursor.bookmarks = false;
            else if (which == 1 && trial.cursor.descending)
                trial.cursor.descending = false;
            else if (which == 2 && trial.cursor.rowVersions)
                trial.cursor.rowVersions = false;
            else if (which == 3 && !trial.table.names.empty())
                AsciiNames(trial, -1);
            else if (which == 4 && trial.cursor.star && AllAscii(trial))
                trial.cursor.star = 0;
            else if (which >= 5 && !trial.table.names[static_cast<std::size_t>(which - 5)].empty())
                AsciiNames(trial, which - 5);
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

// Fields are written as designated initializers, which C++ accepts only in the order of their
// declaration; a field added to the structs must be printed at its matching place.
std::string PrintChanges(const ChangeCase &c)
{
    std::string s = "ChangeCase{.seed = " + std::to_string(c.seed) + ",\n           .table = {.viaDriver = " +
                    (c.table.viaDriver ? "true" : "false") + ", .key = " + std::to_string(c.table.key) + ", .types = {";
    for (std::size_t i = 0; i < c.table.types.size(); ++i)
        s += (i ? ", " : "") + Quote(c.table.types[i]);
    s += "},\n                     .rows = {";
    for (std::size_t i = 0; i < c.table.rows.size(); ++i)
        s += (i ? ",\n                              " : "") + Quote(c.table.rows[i]);
    // `computed` is written only when nonzero, as is `star` further down.
    s += std::string("},") + (c.table.computed ? " .computed = " + std::to_string(c.table.computed) + "," : std::string()) +
         "\n                     .skip = " + (c.table.skip ? "true" : "false") +
         ", .alter = " + std::to_string(c.table.alter) + ", .rekey = " + (c.table.rekey ? "true" : "false") +
         ", .check = " + (c.table.check ? "true" : "false") + ", .defaults = {";
    for (std::size_t i = 0; i < c.table.defaults.size(); ++i)
        s += (i ? ", " : "") + Quote(c.table.defaults[i]);
    s += "}, .names = {";
    for (std::size_t i = 0; i < c.table.names.size(); ++i)
        s += (i ? ", " : "") + Quote(c.table.names[i]);
    const ChangeCursor &k = c.cursor;
    s += "}},\n           .cursor = {.type = " + std::to_string(k.type) + ", .keysetSize = " + std::to_string(k.keysetSize) +
         ", .concurrency = " + std::to_string(k.concurrency) + ", .rowset = " + std::to_string(k.rowset) +
         ", .autocommit = " + (k.autocommit ? "true" : "false") + ", .rowVersions = " + (k.rowVersions ? "true" : "false") +
         ", .bookmarks = " + (k.bookmarks ? "true" : "false") + ", .descending = " + (k.descending ? "true" : "false") +
         ",\n                      .items = {";
    for (std::size_t i = 0; i < k.items.size(); ++i)
        s += (i ? ", " : "") + Quote(k.items[i]);
    // The std::string is needed here: both operands of the + would otherwise be character
    // pointers, which can't be added.
    s += std::string("},\n                      .rowWise = ") + (k.rowWise ? "true" : "false") +
         ", .bindOffset = " + std::to_string(k.bindOffset) + ", .cTypes = {";
    for (std::size_t i = 0; i < k.cTypes.size(); ++i)
        s += (i ? ", " : "") + std::to_string(k.cTypes[i]);
    s += "}" + (k.star ? ", .star = " + std::to_string(k.star) : std::string()) + "},\n           .steps = {";
    for (const ChangeStep &st : c.steps) {
        // A step is printed by position, so this order must follow ChangeStep's members: a Rowset
        // step with a = 5 and other numbers 0 begins {'R', 5, 0, 0, 0. The kind goes through
        // std::string because adding a char to a literal would move the pointer instead of
        // appending.
        s += "\n               {'" + std::string(1, st.kind) + "', " + std::to_string(st.a) + ", " + std::to_string(st.b) + ", " +
             std::to_string(st.c) + ", " + std::to_string(st.offset) + ", " + Quote(st.value) + ", {";
        for (std::size_t i = 0; i < st.list.size(); ++i)
            s += (i ? ", " : "") + std::to_string(st.list[i]);
        s += "}},";
    }
    return s + "}}";
}

}  // namespace chk
