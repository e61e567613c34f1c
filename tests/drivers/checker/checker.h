// The cursor checker: scrollable cursors of both drivers against the
// server's own answer.
//
// Four separable pieces work on one case:
// - the generator (generate.cpp) draws a case from a seed: tables, the
//   query, the cursor and a sequence of steps;
// - the oracle (oracle.cpp) reads the same query through libpq, and makes a
//   second session's changes;
// - the model (model.cpp) says what each step must return, from the
//   oracle's rows and ODBC's rules for positions beyond the ends;
// - the runner (run.cpp) performs the steps through the Driver Manager and
//   records what the driver returned; compare (model.cpp) tells the
//   differences and shrink (shrink.cpp) drops steps, rows and columns while
//   a difference stays, and prints the case as a row of the regression
//   table (regressions.cpp).
//
// A case is plain data, so that a shortened case can be printed as a C++
// initializer and run again from the table.  Names of tables and views are
// written "@name" in every text; the runner gives them names of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

struct pg_conn;

namespace chk {

// The generators' source of chance, from a seed.
class Dice {
public:
    explicit Dice(uint64_t seed) : rng_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    long Pick(long lo, long hi) { return hi <= lo ? lo : lo + static_cast<long>(rng_() % static_cast<uint64_t>(hi - lo + 1)); }
    bool Chance(int percent) { return Pick(1, 100) <= percent; }
    template <class T>
    const T &Of(const std::vector<T> &v) { return v[static_cast<std::size_t>(Pick(0, static_cast<long>(v.size()) - 1))]; }

private:
    std::mt19937_64 rng_;
};


// One statement that builds the case's data: through the driver (a table
// made there gets the row identifier `tid`) or through libpq (it does not).
struct Setup {
    bool viaDriver = false;
    std::string sql;
};

// An item of the ORDER BY: `app` is how the application's text names it
// (a column, an alias, a column number or an expression), `expr` the same
// value in the scope of the query's FROM (for a UNION: an output column's
// name), and `dir` its direction (" DESC", " NULLS FIRST", ...).
struct OrderItem {
    std::string app;
    std::string expr;
    std::string dir;
};

struct Query {
    std::string head;                // "SELECT " or "SELECT DISTINCT "
    std::vector<std::string> items;  // the select list: "t.a", "t.b AS v2", ...
    std::string from;       // " FROM ... [WHERE ...] [GROUP BY ...]", with ? markers
    std::string unionPart;  // " UNION SELECT ...", or empty
    std::vector<OrderItem> order;
    // Output columns (from 0) that together name a base row; empty when the
    // rows are not base rows (DISTINCT, GROUP BY, UNION): their values are
    // then the whole identity.
    std::vector<int> identity;
    // One set of integer parameter values per execution.
    std::vector<std::vector<long>> params;
    // What the driver grants a keyset-driven, mixed or dynamic cursor, as
    // its documentation says: 0 the cursor asked for (base rows of tables
    // with a usable key), 1 a static one with 01S02 (DISTINCT, aggregates,
    // views, derived tables, tables without such a key), 2 a refusal
    // (GROUP BY, UNION), 3 a UNION over tables without a key (refused by a
    // keyset-driven cursor, static for a dynamic one), 4 base rows whose
    // select list names its items after the table's columns (the cursor
    // asked for, or a static one with 01S02: either runs the statement).
    // A UNION is refused by a keyset-driven cursor alone: a dynamic one
    // scrolls it as static.
    int grant = 0;
    // Text after the ORDER BY that is no part of the query: a comment that
    // names a row limit.
    std::string tail;
};

// The grant of a query as the driver documents it: Query::grant, but a
// statement its grammar does not read (NULLS FIRST or LAST, an expression
// in the ORDER BY) always scrolls as static (01S02).
int Grant(const Query &q, int cursorType);

struct Cursor {
    int type = 3;           // SQL_CURSOR_STATIC, _KEYSET_DRIVEN (1), _DYNAMIC (2), _FORWARD_ONLY (0)
    int keysetSize = 0;     // > 0 with a keyset-driven cursor: a mixed cursor
    int rowset = 1;
    int maxRows = 0;        // SQL_ATTR_MAX_ROWS
    bool bookmarks = false; // SQL_ATTR_USE_BOOKMARKS (variable), column 0 bound
    bool prepare = true;    // SQLPrepare + SQLExecute, else SQLExecDirect
    bool autocommit = true; // the connection's SQL_ATTR_AUTOCOMMIT at the open
    // What the cursor's session holds on the server (its transaction, its
    // locks on the tables) is read after every step.
    bool watchLocks = false;
    // With bookmarks on a forward-only cursor: SQL_UB_FIXED, column 0 bound
    // as SQL_C_BOOKMARK, instead of variable ones.
    bool fixedBookmarks = false;
    // > 1: one execute for that many of the query's parameter sets
    // (SQL_ATTR_PARAMSET_SIZE), whose results are read through
    // SQLMoreResults; the case has no other steps.
    int paramSets = 0;
    // SQL_ATTR_CONCURRENCY asked at the open (0: not set, read-only); the
    // cursor may grant another with 01S02.
    int concurrency = 0;
};

// One step of the sequence.
struct Step {
    enum Kind : char {
        Fetch = 'F',    // SQLFetchScroll(orientation, offset)
        Bookmark = 'B', // SQL_FETCH_BOOKMARK from the bookmark of row `arg` of the last rowset
        Rowset = 'R',   // SQL_ATTR_ROW_ARRAY_SIZE = arg
        Change = 'C',   // the second session runs `sql` (autocommit)
        Execute = 'X',  // close the cursor and execute again with parameter set `arg`;
                        // offset 1: execute without closing it first
        EndTran = 'T',  // SQLEndTran: arg 0 commit, 1 rollback, 2 commit of the environment
        Autocommit = 'A',   // SQL_ATTR_AUTOCOMMIT on (arg 1) or off (0)
        MoreResults = 'M',  // SQLMoreResults
        Close = 'K',        // arg 0 SQLCloseCursor, 1 SQLFreeStmt(SQL_CLOSE)
        RowsetSize = 'S',   // SQL_ROWSET_SIZE = arg: SQLExtendedFetch's rowset
        Extended = 'E',     // SQLExtendedFetch(orientation, offset)
        MaxRows = 'N',      // SQL_ATTR_MAX_ROWS = arg, for the next execute
        Ddl = 'D',          // the second session runs `sql` (DDL) while the cursor holds nothing
        Position = 'P',     // SQLSetPos(SQL_POSITION) on row 1 + arg % (rows of the last rowset),
                            // then SQL_ATTR_ROW_NUMBER
        Interrupt = 'I',    // a call stopped, as Interruption `arg` says; `orientation` the
                            // cursor type of the second statement's query
    };
    char kind = Fetch;
    int orientation = 1;
    long offset = 0;
    int arg = 0;
    std::string sql;
};

// What an Interrupt step stops: SQLCancel of the cursor's own statement
// while no call of it runs, or a call of a second statement of the same
// connection over a slow query (a function that sleeps per row), stopped by
// SQLCancel from another thread or by the statement's SQL_ATTR_QUERY_TIMEOUT.
enum Interruption {
    kCancelIdle = 0,       // SQLCancel of the cursor's statement between calls
    kCancelExecute = 1,    // SQLCancel while a SELECT executes
    kTimeoutExecute = 2,   // the query timeout of a SELECT's execute
    kCancelFetch = 3,      // SQLCancel while a forward-only cursor fetches past its first batch
    kCancelUpdate = 4,     // SQLCancel while an UPDATE of the case's table runs
    kTimeoutUpdate = 5,    // the query timeout of that UPDATE
};

struct Case {
    uint64_t seed = 0;
    std::vector<Setup> setup;
    Query query;
    Cursor cursor;
    std::vector<Step> steps;
};

// ---- values ----

// A value in the checker's canonical text, equal for equal values whichever
// side read it; `error` marks a value the driver cannot deliver (a date
// outside the years 1 to 9999).
struct Value {
    bool null = false;
    bool error = false;
    std::string text;
    bool operator==(const Value &o) const { return null == o.null && error == o.error && text == o.text; }
};
using Row = std::vector<Value>;

// The families the checker compares by, from the SQL type the driver
// describes.
enum class Family { Int, Real, Real4, Decimal, Text, Binary, Date, Time, Timestamp, IntervalYM, IntervalDS, Bit, Other };
Family FamilyOf(int sqlType, const std::string &pgTypeName);

// The oracle's text of a value (PostgreSQL's output, ISO dates, postgres
// intervals) in canonical form; narrow text of the ANSI driver (`narrow`)
// is compared as the driver can give it.
// A fixed-width binary column (padTo octets) has its value padded with zeros.
Value CanonOracle(Family f, const std::string &text, bool narrow, long padTo = 0);

// How the runner reads an output column: its family and, for fixed-width
// binary, its width.
struct Form {
    Family family = Family::Other;
    long padTo = 0;
};

// ---- the oracle ----

struct OracleRow {
    Row values;
    long rank = 0;          // rank() over the ORDER BY: peers share it
    std::string identity;   // the identity columns' text, or all values
};

// A libpq session with the settings the drivers' sessions have, so that
// both read the same text of a value (time zones in UTC); null when the
// server cannot be reached.
::pg_conn *OpenOracleSession();

// One PostgreSQL session through libpq.
class Oracle {
public:
    Oracle();
    ~Oracle();
    Oracle(const Oracle &) = delete;
    Oracle &operator=(const Oracle &) = delete;
    bool ok() const { return conn_ != nullptr; }
    // Runs a statement; empty on success, else the server's message.
    std::string Exec(const std::string &sql);
    // The first value of a query's first row; "" when there is none.
    std::string Scalar(const std::string &sql);
    // The query's rows in its order with their ranks, read with parameter
    // set `params`; families give the canonical form of each output column.
    // Empty optional and *error set when the server refused the query.
    std::optional<std::vector<OracleRow>> Read(const Case &c, const std::string &names, int paramSet,
                                               const std::vector<Form> &forms, bool narrow, std::string *error);

private:
    ::pg_conn *conn_ = nullptr;
};

// A C++ string literal of s: bytes outside ASCII as octal escapes, which no
// following character can lengthen.
std::string Quote(const std::string &s);

// Drops runs of elements (halves, then quarters ... then single ones) while
// the shorter vector still fails; droppable(index, element) keeps the
// others.  True when anything was dropped.
template <class T, class Droppable, class Fails>
bool DropRuns(std::vector<T> &v, Droppable droppable, Fails fails)
{
    bool progress = false;
    for (std::size_t chunk = std::max<std::size_t>(1, v.size() / 2);; chunk /= 2) {
        for (std::size_t i = 0; i < v.size();) {
            std::vector<T> trial;
            bool any = false;
            for (std::size_t j = 0; j < v.size(); ++j) {
                if (j >= i && j < i + chunk && droppable(j, v[j])) {
                    any = true;
                    continue;
                }
                trial.push_back(v[j]);
            }
            if (any && fails(trial)) {
                v = std::move(trial);
                progress = true;
            } else {
                i += chunk;
            }
        }
        if (chunk == 1)
            break;
    }
    return progress;
}

// The text of a case with "@name" replaced by the run's names.
std::string Named(const std::string &text, const std::string &suffix);
// The application's statement text, and the oracle's.
std::string AppText(const Query &q);
std::string OracleText(const Query &q, int paramSet);
// The names of the tables and views the setup creates ("@t1" ...), views first.
std::vector<std::string> CreatedNames(const Case &c);

// ---- what a step returned ----

struct Observed {
    int rc = 0;                       // SQLRETURN
    std::vector<std::string> states;  // SQLSTATEs of every diagnostic record
    long rowsFetched = -1;
    std::vector<int> statuses;        // the whole row status array
    std::vector<Row> rows;            // values of the rows fetched
    long rowNumber = -1;              // SQL_ATTR_ROW_NUMBER after a fetch that returned rows
    std::vector<long> bookmarks;      // column 0 of each row fetched (bookmarks on), -1 unread
    std::string note;                 // what the runner itself saw wrong
};

// What happened at the cursor's open: the effective cursor type and the
// prepare's and execute's answers.
struct Opened {
    int prepareRc = 0;
    std::vector<std::string> prepareStates;
    int executeRc = 0;
    std::vector<std::string> executeStates;
    int cursorType = 0;
    int keysetSize = 0;
    std::vector<int> sqlTypes;
    std::vector<std::string> pgTypes;
};

// ---- the run and its comparison ----

// A difference between the driver and the model; empty text when none.
struct Difference {
    int step = -1;  // -1: the open
    std::string text;
    // The case itself could not run (its setup or the oracle's query
    // failed): no difference of the driver's.
    bool harness = false;
    explicit operator bool() const { return !text.empty(); }
};

// Runs the case through the driver (unicode or not) and compares every step
// with the model.  `trace` (when given) gets a line per step.
Difference RunCase(const Case &c, bool unicode, std::string *trace = nullptr);

// Drops steps, setup rows and select-list columns while the case still
// shows a difference; returns the shortest case found.
Case Shrink(const Case &c, bool unicode, int budget, Difference *last);

// The case as a C++ initializer of `Case`, for the regression table.
std::string Print(const Case &c);

// The generator.  With outOfRange, some values lie outside the drivers'
// ranges (dates after the year 9999, infinite timestamps).
Case Generate(uint64_t seed, bool outOfRange = false);

// The dimensions of the generator's space, by name, and those a case
// touches: the suite's fixed seeds must cover every one.
const std::vector<std::string> &AllDimensions();
std::vector<std::string> Dimensions(const Case &c);

// The regression table (regressions.cpp).
struct Regression {
    const char *name;
    Case (*make)();
};
const std::vector<Regression> &Regressions();

}  // namespace chk
