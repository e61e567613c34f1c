// The model of a change sequence: the table as it must be (committed, and
// as the cursor's own transaction sees it), and the cursor as ODBC says it
// behaves: the rows at its positions, what it last showed of each row,
// what its buffers hold, and what each call must answer.
#pragma once

#include "drivers/checker/changes.h"
#include "drivers/checker/model.h"

#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace chk {

// A row of the table: the server's text of every column, h first.
using TRow = std::vector<Value>;

// A buffer cell of the application.
struct Cell {
    Put put = Put::Ignore;
    Value value;     // canonical text
    int pieces = 1;  // given at execution
    // A value the fetch cut to the buffer (01004), its length left as the
    // fetch set it: the whole value's.
    bool truncated = false;
    // Text a narrow fetch delivered with '?' for what its code page lacks,
    // or a day-time interval's text: left alone while the buffer holds it.
    bool narrowed = false;
    // That text, while it stands for the row (the cursor wrote no value of
    // the cell's column in the row since the fetch): the same text written
    // again is a buffer the application did not change.
    std::optional<Value> lossy;
};

// What a call returned, as the runner saw it.
struct Seen {
    int rc = 0;
    std::vector<std::string> states;
    std::vector<int> statuses;    // the application's row-status array, every slot
    std::vector<Row> rows;        // the buffers of every slot, read after the call
    std::vector<std::string> bookmarks;  // column 0 of every slot (bookmarks on)
    std::vector<std::vector<bool>> truncated;  // per slot and item: the value was cut to its buffer
    long rowCount = -1;           // SQLRowCount
    long rowsFetched = -1;        // SQL_ATTR_ROWS_FETCHED_PTR
    bool waited = false;          // the step waited for the row the other session held
};

struct ModelSetup {
    Kind kind = Kind::Keyset;
    int concurrency = 4;  // granted
    bool autocommit = true;
    bool descending = false;
    bool bookmarks = false;
    int key = 0;                       // ChangeTable::key
    bool rowIdentifier = false;        // the rows are named by the driver's row identifier (tid)
    int columns = 0;                   // table columns
    std::vector<int> itemColumn;       // per select item: its table column
    std::vector<Form> forms;           // per select item
    std::vector<bool> writable;        // per select item: its values can be written exactly as bound
    std::vector<bool> sized;           // per select item: bound in a C type whose values have a length
                                       // of their own (text, bytes)
    // Per select item: a day-time interval bound as SQL_C_CHAR, whose
    // fetched text (months given as days) an update leaves out while the
    // buffer holds it as the fetch delivered it.
    std::vector<bool> keepsDelivered;
    // The server's own effects (ChangeTable), the columns by their place
    // in the table: the column the trigger sets to NULL (-1 none), and each
    // column's default literal (empty: none).
    bool skip = false;
    int alter = -1;
    bool rekey = false;
    bool check = false;
    std::vector<std::string> defaults;
    int computed = 0;         // ChangeTable::computed
    int computedColumn = -1;  // its column
    bool narrow = false;
    int slots = 1;                     // buffer slots
    // Whether select item `item`'s buffer holds the whole of a value
    // (canonical text), its terminator included.
    std::function<bool(int item, const Value &value)> fits;
    // The server's text of a literal as column `column` stores it.
    std::function<Value(const std::string &literal, int column)> cast;
};

// The difference text of a step that the model cannot predict: the case is
// not the driver's fault (see Difference::harness).
inline const std::string kUnpredictable = "\x01unpredictable: ";

class ChangeModel {
public:
    explicit ChangeModel(ModelSetup s);

    void Load(std::map<long, TRow> table);
    // The cursor was executed (again).
    void Open();
    void SetRowset(int size) { rowset_ = size; }
    void Write(int slot, int item, const Cell &cell);
    const Cell &CellAt(int slot, int item) const { return buffers_[slot][item]; }
    // The bookmark the runner puts in a slot for a bulk operation: the
    // pick-th known one; empty when none is known.
    std::string Bookmark(int pick) const;
    int Rowset() const { return rowset_; }

    // The other session's held UPDATE (row h, column, literal): whether it
    // could take the row; then, once it committed, its effect.
    std::string Hold(long h, int column, const std::string &literal, bool took);
    // `waited`: the step waited for it, and so holds it now (a change that
    // waited locks the row, even when it then finds it changed).
    void HoldCommitted(bool waited = false);
    // Whether the step would wait for the held row: 1 yes, 0 no, -1 not known
    // before it runs.
    int Waits(const ChangeStep &step) const;

    // Each step against what it returned; empty when they agree.
    std::string Executed(const Seen &got);
    std::string Fetch(int orientation, long offset, int bookmarkPick, const Seen &got);
    // `cancel`: the application cancels the call at its first request for
    // a value given at execution.
    std::string SetPos(int row, int operation, const std::vector<int> &ignored, const Seen &got, bool cancel = false);
    // A step that waited for the row the other session held past the
    // statement's query timeout: it failed with HYT00 and changed nothing.
    std::string TimedOut(const ChangeStep &step, const Seen &got);
    // SQLExecDirect of a transaction statement (ChangeStep::Statement) on
    // another statement of the connection.
    std::string Statement(int which, const Seen &got);
    // The reader beside the cursor: executed (`first`) and its first row,
    // or the rest of its rows (h, rid) as it returned them.
    std::string Reader(bool first, int rc, const std::vector<std::pair<long, long>> &rows);
    std::string Bulk(int operation, const std::vector<int> &picks, const Seen &got);
    std::string Positioned(int item, const Cell *value, const Seen &got);
    std::string Other(int kind, long h, int column, const std::string &literal, bool ok, long affected,
                      const std::string &error, const TRow *inserted);
    // SQLEndTran; `closes`: the cursor is not executed again after it, and
    // stays closed (SQL_CB_CLOSE) until it is.
    std::string EndTran(bool commit, bool closes = false);
    // SQL_ATTR_AUTOCOMMIT switched: on commits the transaction.
    void Autocommit(bool on);
    bool AutocommitOn() const { return s_.autocommit; }
    int Concurrency() const { return s_.concurrency; }
    // The concurrency an execute granted (a lock cursor asked for in
    // autocommit mode compares values instead).
    void Granted(int concurrency) { s_.concurrency = concurrency; }
    // A pick among the known bookmarks that stands for a bookmark naming no
    // row (bulk operations): its value.
    static bool InvalidPick(int pick) { return pick >= kInvalidPick; }
    static uint32_t InvalidBookmark(int pick) { return pick < kInvalidPick + 500 ? 0u : 99999u; }
    static constexpr int kInvalidPick = 1000;
    // The table read through libpq, and the updates its trigger logged.
    std::string Table(const std::map<long, TRow> &rows, long logged) const;

    bool Locked(long h) const { return locked_.count(h) != 0; }
    std::string Describe() const;

private:
    struct Slot {
        long h = -1;  // -1: no row; -2: a row the model does not know
        int status = 0;
        bool added = false;
        long rid = 0;  // its rid when fetched: where a step from the rowset starts
    };
    struct Plan {
        bool refused = false;
        Target target;
        std::vector<long> rows;  // h per slot, -1 for none
        bool weak = false;
    };
    const TRow *Visible(long h) const;
    Row Project(const TRow &row) const;  // raw values of the select items
    Row Canon(const Row &projected) const;
    // Equal values: the same text, or (a decimal) the same number, whatever
    // its trailing zeros.
    bool SameItems(const Row &a, const Row &b) const;
    bool SameRow(const TRow &a, const TRow &b) const;
    std::vector<long> Ordered() const;  // the rows the cursor's query returns now
    long Rid(const TRow &row) const;
    std::string CheckRow(const std::string &where, long h, int status, const Row &got, bool deletedOk) const;
    // Whether a row as the cursor delivers it now is cut to some buffer
    // (01004).
    bool Cut(long h) const;
    // The states a call that delivers `rows` adds (01004 when a value is cut).
    std::set<std::string> Delivering(const std::vector<long> &rows) const;
    Plan PlanFetch(int orientation, long offset, int bookmarkPick) const;
    std::string Deliver(const std::vector<long> &rows, const Seen &got, bool weakDeleted);
    void Shown(long h);
    // The cells a fetch, refresh or fetch by bookmark wrote into slot's buffers.
    void Filled(std::size_t slot, long h, int status, const Seen &got);
    void LockRow(long h);
    // A row's values as the cursor delivers them now (static: its snapshot).
    std::optional<TRow> Delivered(long h) const;
    bool Conflicts(long h) const;
    // The key a row is named by (rid, or g and rid; nothing with the row
    // identifier), and whether the row the cursor names by its key is gone:
    // deleted, or another session changed its key.
    std::string KeyText(const TRow &row) const;
    bool Gone(long h) const;
    // The last slot with a row among the first `size`; nullptr when none.
    const Slot *LastShown(int size) const;
    // Whether the row of a slot still stands where the fetch found it.
    bool InPlace(const Slot &slot) const;
    // `written`: the row as the cursor wrote it, before the server's own
    // effects (nullptr: the same as `row`).
    void Apply(long h, std::optional<TRow> row, bool update, const TRow *written = nullptr);
    // The server's effects: the row it makes of `row` written over `old`
    // (nullptr: inserted); whether its trigger leaves an UPDATE of row h
    // alone; whether its constraint refuses a row.
    TRow Served(TRow row, const TRow *old) const;
    bool Skips(long h) const { return s_.skip && h % 5 == 3; }
    bool Refuses(const TRow &row) const;
    // What became of one row the cursor changes, adds or deletes (`made`:
    // the row its buffers make, nullopt for a delete): its status and what
    // the model keeps of it follow.  Unknown: the answer is left open.
    // Refused: the constraint refused it; Cut: a value of its buffers was
    // cut at the fetch (22001: nothing past a buffer is read); BadLength: a
    // length of its buffers is no length of a value (HY090).  The last two
    // refuse the row before anything is sent, whichever cell comes first.
    enum class Outcome { Changed, Conflict, Refused, Cut, BadLength, Unknown };
    Outcome ChangeRow(long h, int slot, std::optional<TRow> made, bool update);
    Outcome AddRow(int slot, const TRow &made, long *h);
    // Whether the buffers of a slot refuse its row (Cut, BadLength; else
    // Changed).
    Outcome Unreadable(int slot, bool add) const;
    // A change wrote the cells of slot's row: what a fetch delivered there
    // no longer stands for the row.
    void Rewritten(int slot);
    // What became of the rows of an operation.
    struct Tally {
        long changed = 0, conflicts = 0, failed = 0;
        std::set<std::string> failures;  // the states of the rows that failed
        // Counts a row's outcome; its status (`done` when it changed).
        int Add(Outcome outcome, int done)
        {
            changed += outcome == Outcome::Changed ? 1 : 0;
            conflicts += outcome == Outcome::Conflict ? 1 : 0;
            failed += outcome == Outcome::Refused || outcome == Outcome::Cut || outcome == Outcome::BadLength ? 1 : 0;
            if (outcome == Outcome::Refused)
                failures.insert("23000");
            if (outcome == Outcome::Cut)
                failures.insert("22001");
            if (outcome == Outcome::BadLength)
                failures.insert("HY090");
            return outcome == Outcome::Changed ? done : SQL_ROW_ERROR;
        }
    };
    // The return code and SQLSTATEs of an operation on one row (`several`
    // false) or several, from what became of its rows.
    std::string Tallied(const Seen &got, bool several, const Tally &tally) const;
    // An add of a slot whose every cell is SQL_COLUMN_IGNORE adds a row of
    // the columns' defaults: h and rid have none (NOT NULL), so the server
    // refuses it (23000).
    bool EveryCellIgnored(int slot) const;
    // SQL_ATTR_ROWS_FETCHED_PTR after a bulk operation.
    std::string RowsAffected(const Seen &got, const Tally &tally) const;
    std::optional<TRow> WrittenRow(long h, int slot, bool add, std::string *why) const;
    std::string Expect(const Seen &got, int rc, std::set<std::string> states, long rowCount = -1) const;
    std::string Statuses(const Seen &got) const;

    ModelSetup s_;
    std::map<long, TRow> committed_;
    std::map<long, std::optional<TRow>> pending_;
    long logged_ = 0, pendingLogged_ = 0;
    std::set<long> locked_;
    struct HeldRow {
        bool active = false;
        long h = 0;
        int column = 0;
        std::string literal;
    } held_;

    std::vector<long> order_;         // static and keyset-driven: the rows at the positions from 1
    std::vector<long> added_;         // rows the cursor added, past them (reached by bookmarks)
    std::map<long, TRow> snapshot_;   // static: what it shows of a row
    std::map<long, int> own_;         // rows the cursor updated or deleted itself
    std::set<long> touched_;          // rows changed by anyone since the open
    std::map<long, Row> shown_;       // what the cursor last showed of a row (projected)
    std::map<long, std::string> keyOf_;  // the key the cursor names each row by
    // Rows the cursor wrote whose values the server changed (a trigger):
    // what the cursor wrote of them, which it may show and compare with
    // until it reads them again.
    std::map<long, Row> guess_;
    // The transaction as a SAVEPOINT found it.
    struct Savepoint {
        std::map<long, std::optional<TRow>> pending;
        long logged = 0;
        std::set<long> locked;
        std::map<long, int> own;          // the cursor's own changes then
        std::map<long, std::string> keys; // and the keys it named rows by
        std::size_t added = 0;
        // The cursor, or the reader beside it, was executed since: a
        // ROLLBACK TO it closes them, as the server closes their cursors.
        bool cursorSince = false;
        bool readerSince = false;
    };
    std::optional<Savepoint> savepoint_;
    // The cursor's own updates and deletes since the savepoint, in order:
    // what the model held of the row before each.  A ROLLBACK TO the
    // savepoint undoes them in the table, and the cursor takes them back:
    // it names, shows and compares the row as before the change.
    struct OwnUndo {
        long h = 0;
        std::optional<int> own;
        std::optional<std::string> key;
        std::optional<TRow> snapshot;
        std::optional<Row> shown, guess;
    };
    std::vector<OwnUndo> ownUndo_;
    // A ROLLBACK TO SAVEPOINT closed the open reader: the rest of its rows
    // are refused.
    bool readerClosed_ = false;
    // The identity the next INSERT that leaves it to the server gets (an
    // INSERT that fails takes one too).
    mutable long nextIdentity_ = 500;
    // A ROLLBACK TO SAVEPOINT undid rows the cursor deleted, added or
    // re-keyed since: what it shows is not known until it is executed again.
    bool unknown_ = false;
    // Since a ROLLBACK TO SAVEPOINT a lock cursor compares the rows of its
    // rowset, until a fetch locks a rowset again.
    bool recheck_ = false;
    // A COMMIT or ROLLBACK statement ended the transaction: whether the
    // cursor is closed the first call on it tells.
    bool settling_ = false;
    // That call, refused as on a closed cursor: from now on it is closed.
    bool Refused(const Seen &got);
    // The reader's rows (h, rid) from its execute, and how many it returned.
    std::vector<std::pair<long, long>> reader_;
    std::set<long> usedRids_;            // every rid a row had
    std::vector<Slot> slots_;
    std::vector<std::vector<Cell>> buffers_;
    std::vector<int> appStatus_;      // the application's status array as it must be (-1 any)
    std::vector<std::pair<std::string, long>> bookmarks_;  // bookmark, row
    int rowset_ = 1;
    int fetchedSize_ = 0;  // rowset size of the last fetch; 0 before any since the open
    bool fetchedAny_ = false;  // a fetch since the open, even one that found no rows
    bool known_ = false;   // the cursor is on a rowset (not before the start or after the end)
    bool closed_ = false;  // a commit or rollback closed the cursor, not executed again since
    bool ended_ = false;   // the commit of switching autocommit on closed it, not executed again since
    // The cursor's locks went with a commit that switching autocommit made:
    // a lock cursor changes no row until it is executed again.
    bool switched_ = false;
    bool lost_ = false;    // where the cursor is cannot be told (after a bulk operation)
    // A bulk operation since the last fetch, an add too: ODBC leaves the
    // block cursor's position undefined until the next fetch.
    bool bulked_ = false;
    Pos pos_;
    int prevSize_ = 1;
    long lastStart_ = 0;
    int current_ = 1;
};

}  // namespace chk
