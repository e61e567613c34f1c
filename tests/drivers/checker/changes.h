// The cursor checker's change sequences: rows changed through a scrollable
// cursor (SQLSetPos, SQLBulkOperations, UPDATE and DELETE ... WHERE CURRENT
// OF) under each concurrency, while another session changes and commits
// rows, also while the cursor's session waits for one of them.
//
// The same four pieces as the scrolling checker, on one table:
// - the generator (change_generate.cpp) draws the table, the cursor and the
//   steps from a seed;
// - the model (change_model.cpp) keeps the table as it must be, the rows
//   the cursor showed and holds, and says what each step must return;
// - the runner (change_run.cpp) performs the steps through the Driver
//   Manager, the other session's through libpq, and after every step reads
//   the table through libpq and compares it with the model;
// - the shrinker (change_shrink.cpp) drops steps and rows while a
//   difference stays and prints the case as a row of the regression table
//   (change_regressions.cpp).
//
// Every table has `h`, the model's name of a row: an integer no statement of
// the cursor changes.  The rows are keyed by `rid` (a primary key of it, or
// of `g` and it) or by the driver's row identifier; an UPDATE trigger logs
// every row it updates into a side table, so that a read that writes shows.
#pragma once

#include "drivers/checker/checker.h"

#include <cstdint>
#include <string>
#include <vector>

namespace chk {

struct ChangeTable {
    bool viaDriver = false;
    int key = 0;                     // 0 PRIMARY KEY (rid), 1 PRIMARY KEY (g, rid), 2 none (the driver's tid)
    std::vector<std::string> types;  // the typed columns ca, cb, ...: their types as the creator writes them
    std::vector<std::string> rows;   // "(h, rid, [g,] literal, ...)"
};

struct ChangeCursor {
    int type = 1;              // SQL_CURSOR_STATIC (3), _KEYSET_DRIVEN (1), _DYNAMIC (2)
    int keysetSize = 0;        // > 0 with a keyset-driven cursor: a mixed cursor
    int concurrency = 4;       // SQL_CONCUR_READ_ONLY (1), _LOCK (2), _ROWVER (3), _VALUES (4)
    int rowset = 3;
    bool autocommit = true;
    bool rowVersions = false;  // a data source that keeps row versions (DynCursSensitivity HIGH)
    bool bookmarks = false;    // SQL_UB_VARIABLE, column 0 bound
    bool descending = false;   // ORDER BY rid DESC
    // The select list: "t.h", "t.rid AS v2", ...; h, rid and g are always
    // among them.
    std::vector<std::string> items;
    // How the application binds the items: row-wise (else column-wise), at
    // an offset SQL_ATTR_ROW_BIND_OFFSET_PTR adds, and per item a pick among
    // the C types its column may be bound in (ChangeCTypes; 0, or none: the
    // family's own).
    bool rowWise = false;
    long bindOffset = 0;
    std::vector<int> cTypes;
};

// A cell the application writes: its value, NULL, SQL_COLUMN_IGNORE, or the
// value given at execution in `pieces` pieces (0: a fixed-length value put
// with length 0).
enum class Put { Value = 0, Null = 1, Ignore = 2, AtExec = 3 };

struct ChangeStep {
    enum Kind : char {
        Fetch = 'F',       // SQLFetchScroll(a, offset)
        Rowset = 'R',      // SQL_ATTR_ROW_ARRAY_SIZE = a
        Write = 'W',       // the buffer of slot a (from 0), select item b: `value` put as c (Put), offset pieces
        SetPos = 'S',      // SQLSetPos(a, operation b); `list`: slots the row-operation array ignores
        Bulk = 'B',        // SQLBulkOperations(b); `list`: picks among the bookmarks known, one per slot
                           // (from 1000: a bookmark that names no row)
        Positioned = 'P',  // UPDATE t SET <item a> = value (c 1: NULL), or DELETE (a < 0), WHERE CURRENT OF
        Other = 'O',       // the other session: b 0 UPDATE row h = a SET <column c> = value, 1 DELETE it,
                           // 2 INSERT the row `value` (h = a)
        Hold = 'H',        // the other session's UPDATE of row h = a SET <column c> = value, committed
                           // once the next step waits for the row, or after it
        EndTran = 'E',     // SQLEndTran(a: COMMIT, else ROLLBACK), then the cursor is executed again
                           // (b 1: not; it stays closed, as SQL_CB_CLOSE says)
        Execute = 'X',     // the cursor closed and executed again
        Autocommit = 'A',  // SQL_ATTR_AUTOCOMMIT on (a 1) or off
    };
    char kind = Fetch;
    int a = 0;
    int b = 0;
    int c = 0;
    long offset = 0;
    std::string value;
    std::vector<int> list;
};

struct ChangeCase {
    uint64_t seed = 0;
    ChangeTable table;
    ChangeCursor cursor;
    std::vector<ChangeStep> steps;
};

// The table's columns in order: h, rid, [g,] ca, cb, ...
std::vector<std::string> ChangeColumns(const ChangeTable &t);

ChangeCase GenerateChanges(uint64_t seed);

// Runs the case on the driver and compares every step with the model.
Difference RunChanges(const ChangeCase &c, bool unicode, std::string *trace = nullptr);

ChangeCase ShrinkChanges(const ChangeCase &c, bool unicode, int budget, Difference *last);
std::string PrintChanges(const ChangeCase &c);

struct ChangeRegression {
    const char *name;
    ChangeCase (*make)();
};
const std::vector<ChangeRegression> &ChangeRegressions();

// The column types the generators draw from: a type's name through the
// driver and through libpq, and its pool of literals.
struct TypeDef {
    const char *driver;
    const char *libpq;
    std::vector<std::string> pool;
    std::vector<std::string> rare;
    bool text = false;
    bool number = false;
};
const std::vector<TypeDef> &Types();

}  // namespace chk
