// The model: where ODBC puts the cursor for each fetch, and which rows each
// cursor type shows at those positions, with the comparison of a fetch's
// answer against it.
#pragma once

#include "drivers/checker/checker.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace chk {

// ---- positions: the SQLFetchScroll cursor-positioning tables ----

struct Pos {
    enum Kind { Before, After, At } kind = Before;
    long start = 0;  // with At: the first row of the rowset (from 1)
};

struct Target {
    Pos pos;
    bool warn = false;  // 01S06: a step back over the start gave the first rowset
};

// The rowset an orientation asks for from `cur`, in a result of n rows, with
// rowset size s now and sPrev at the previous fetch; `bookmark` is the row a
// SQL_FETCH_BOOKMARK counts from.
Target Move(Pos cur, int orientation, long offset, long n, long s, long sPrev, long bookmark);

// ---- the cursor types ----

enum class Kind { Static, Keyset, Mixed, Dynamic, Forward };
Kind KindOf(int cursorType, int keysetSize);
const char *KindName(Kind k);

// What a fetch must return.
struct Expect {
    bool refused = false;  // SQL_ERROR HY106, the position unchanged
    bool weak = false;     // after another session's changes, where the position is not known
    Target target;
    long count = 0;        // rows of the rowset
    bool backward = false; // a move back: SQL_NO_DATA leaves the cursor before the start
};

// The model of one open cursor.
class Model {
public:
    Model(Kind kind, const Query &query) : kind_(kind), query_(query) {}

    // The result at the open (or an execute again), bounded by the
    // SQL_ATTR_MAX_ROWS of that execute.
    void Open(std::vector<OracleRow> rows, int maxRows);
    // Another session committed changes; `current` is the query's result now.
    // `updated`: the changes updated rows (which may move a row shown).
    void Changed(std::vector<OracleRow> current, bool updated = true);

    // The expectation for a fetch; `bookmarkRow` is the slot of the last
    // rowset whose bookmark a SQL_FETCH_BOOKMARK counts from.
    Expect Plan(int orientation, long offset, long rowsetSize, int bookmarkRow) const;
    // Compares a fetch's answer with the expectation and moves the model;
    // the difference's text, empty when none.
    std::string Check(const Expect &e, long rowsetSize, const Observed &got);

    long Rows() const;
    // The first row of the last rowset that had rows (from 1).
    long LastStart() const { return lastStart_; }

private:
    // The identity of a row the driver returned.
    std::string IdentityOf(const Row &r) const;
    const OracleRow *Current(const std::string &identity) const;
    const OracleRow *Snapshot(const std::string &identity) const;
    std::string CheckPrecise(const Expect &e, const Observed &got);
    std::string CheckWeak(const Expect &e, const Observed &got);
    void Anchor(const std::vector<OracleRow> &rows);

    Kind kind_;
    const Query &query_;
    int maxRows_ = 0;  // SQL_ATTR_MAX_ROWS of the open result
    // The rows positions count in: the result at the open, or (dynamic)
    // at the last fetch that fixed the position again.
    std::vector<OracleRow> rows_;
    // The result now, by identity (after changes).
    std::map<std::string, const OracleRow *> current_;
    std::vector<OracleRow> currentRows_;
    bool changed_ = false;  // changes since the rows positions count in
    bool weak_ = false;
    Pos pos_;
    long previousSize_ = 1;
    long lastStart_ = 0;  // the first row of the last rowset that had rows
    // Rows shown at a position, among rows of the same rank: the order of
    // peers is the driver's, but it must stay the same.
    std::map<long, std::string> shownAt_;
    std::map<std::string, std::set<long>> positionOf_;
    std::map<long, long> anonymous_;  // per rank: deleted or failed rows whose identity is not known
    // The identity of the last rowset's first row, while no update may have
    // moved it: a dynamic cursor's PRIOR and RELATIVE count from its place
    // in the result now.
    std::string first_;
};

// Zero whatever its sign: equal values of rows that are not base rows.
std::string SameZero(const std::string &text);

// The row values a fetch returned, as text for messages.
std::string Show(const Row &r);

}  // namespace chk
