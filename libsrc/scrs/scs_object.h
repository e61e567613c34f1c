// The cursor library's object inside every agent statement.
//
// The head of the statement's SCS_CURSOR (options and position) is shared
// with the agent and the core; everything the library keeps besides lives
// here, reached through SCS_CURSOR::lib.  The object is built by the
// layer's statement allocation and freed with the statement; its analysis
// part is reset before every new analysis.  It is only touched by calls on
// its own statement, which the core serialises per connection.
//
// Results are internal error codes (0 success).
#pragma once

#include "shared/dataset.h"
#include "shared/record_helpers.h"
#include "scrs/sql/scr_analysis.h"
#include "scrs/scs_concurrency.h"
#include "scrs/scs_selectlist.h"
#include "shared/cursor_block.h"
#include "scrs/keys/ks_seek.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

struct AgentStmt;
struct DA_ARRAY;
struct Dataset;
struct KSD;
struct OpTableRef;
struct Rowset;
struct SS_RSLTSET;

// SCS_CURSOR::flags bits kept by the library (besides the agent's
// kCursorRowsetSizeChanged 0x0001, kCursorSetType 0x0040 and
// kCursorSetKeysetSize 0x0100).
enum : uint16_t {
    kScsRefetchOrdered = 0x0002,   // the statement text carries the key ORDER BY
    kScsRefetchPrepared = 0x0004,  // the keyset refetch statement is planned
    kScsHeldParams = 0x0008,       // the held parameters go down again before executing
    kScsStaticCached = 0x0080,     // the static result is in the result-set cache
    kScsAnalysed = 0x0200,         // analysed; reset before the next analysis
    kScsReprepare = 0x0400,        // prepare again from the kept text before executing
    kScsSelectListKnown = 0x1000,  // the select list was completed and rewritten
    kScsWriteTraits = 0x2000,      // writeTraits describe the result columns
    kScsThroughLayer = 0x8000,     // prepared or executed through the library
};

// Mixed cursors: where the key window stands.
inline constexpr int32_t kScsWindowNone = -6;
inline constexpr int32_t kScsWindowInside = -1;
inline constexpr int32_t kScsWindowAtStart = -2;
inline constexpr int32_t kScsWindowAtEnd = -3;
inline constexpr int32_t kScsWindowPastEnd = -5;

// Updatability flags that are not analysis flags: the statement is not a
// SELECT.
inline constexpr uint16_t kScsNotSelect = 512;

// Internal codes the library adds to the agent's.
enum : uint32_t {
    kScsOk = 0,
    kScsGeneral = 15,          // S1000
    kScsNoMemory = 16,         // S1001
    kScsBadColumn = 17,        // S1002
    kScsBadArgument = 21,      // S1009
    kScsOptionType = 27,       // S1092: the cursor's concurrency allows no change
    kScsSequence = 22,         // S1010
    kScsFetchTypeRange = 38,   // S1106
    kScsRowRange = 39,         // S1107
    kScsCursorPosition = 41,   // S1109
    kScsNotCapable = 43,       // S1C00
    kScsNothingWritten = 56,   // 21S02: no column an UPDATE names is written
    kScsCursorState = 64,      // 24000
    kScsCursorNotOpen = 67,    // 34000: the cursor a positioned statement names is not open
    kScsNoMoreResults = 73,    // IM901
    kScsOptionChanged = 75,    // 01S02
    kScsErrorInRow = 81,       // 01S01
    kScsNoData = 82,           // IM907
    kScsNoKey = 84,            // IM909
    kScsBeforeStart = 85,      // IM910
    kScsAfterEnd = 86,         // IM911
    kScsJoin = 87,             // IM912
    kScsGroupBy = 88,          // IM913
    kScsUnion = 89,            // IM914
    kScsNoRowsChanged = 91,    // 01S03
    kScsSomeRowsChanged = 92,  // 01S04
    kScsBadBookmark = 94,      // S1111
    kScsTooManyUpdates = 101,  // IM920
    kScsConflict = 106,        // 01001
    kScsAggregate = 103,       // IM923
    kScsOverStart = kCursorFetchOverStart,  // 01S06: the first rowset, for one that began before it
    kScsOuterJoin = 153,       // IM928
    kScsNoTable = 172,         // IM934
};

struct ScsObject {
    // --- whose it is ---------------------------------------------------------
    SCS_CURSOR *cursor = nullptr;       // the head (options, position, flags)
    AgentStmt *stmt = nullptr;
    uint32_t stmtHandle = 0;
    uint32_t connHandle = 0;
    const OpTableRef *lower = nullptr;  // the layer below

    // --- what the layer below told at creation --------------------------------
    uint32_t textParamMark = 0;     // 0x22010004
    uint32_t paramTypesMark = 0;    // 0x22010002: parameter types go down before executing
    uint32_t lockByUpdateMark = 0;  // 0x22010007
    uint32_t catalogText = 0;       // 0x22010013: a Unicode session
    int32_t maxParams = 255;        // 0x22010009
    char quote = 0;                 // identifier quote; 0 when there is none
    uint16_t identCase = 1;         // SQL_IDENTIFIER_CASE
    uint16_t quotedIdentCase = 4;   // SQL_QUOTED_IDENTIFIER_CASE
    uint16_t nullCollation = 0;
    uint32_t noCatalog = 0;         // catalogs are not used in names
    uint16_t maxOrderBy = 0;        // SQL_MAX_COLUMNS_IN_ORDER_BY
    std::string userName;
    std::string dbmsName;

    // --- the analysis -------------------------------------------------------
    uint16_t updFlags = 0;          // SCR_HAS_* of the SELECT, or kScsNotSelect
    std::string stmtText;           // the SQL the application prepared (ORDER BY numbers named)
    // What the agent statement holds prepared for the application: its
    // text as given (as server text), or the select list completed for a forward-only
    // cursor.  A cursor closed is prepared again from it.
    std::string preparedText;
    SCR_INFO info[3]{};             // the statement; the keyset and seeks; key refetch and values
    uint32_t aux1 = 0;              // agent statement of catalogs, keyset, seeks (0 none)
    uint32_t aux2 = 0;              // agent statement of key refetches (0 none)
    DA_ARRAY *tables = nullptr;       // TBLREF
    DA_ARRAY *tableColumns = nullptr; // COLDESC
    DA_ARRAY *orderBy = nullptr;      // ORDERDESC
    DA_ARRAY *selectList = nullptr;   // COLDESC
    KSD *keyset = nullptr;
    std::vector<ScsWriteTrait> writeTraits;  // per result column, of a cursor that changes rows
    uint16_t orderingColumns = 0;   // leading columns that order the rows for seeks
    KsOrderAliases orderAliases;    // ORDER BY items naming output columns, for the keyset and seeks

    // --- execution ----------------------------------------------------------
    SS_RSLTSET *staticCache = nullptr;
    Dataset *heldParams = nullptr;        // deep copy of the application's parameter rows
    Dataset *valuesCache = nullptr;       // optimistic-concurrency values
    std::vector<ParamType> appTypes;      // copy of the application's parameter types
    std::vector<ParamType> cursorTypes;   // types of the library's own statements
    int32_t mixedState = kScsWindowNone;
    int64_t mixedStep = 0;                // rows of the mixed cursor's last rowset: NEXT moves by them
    Dataset *seekWork = nullptr;          // the boundary keys of the key window
    uint32_t seekSpan = 0;                // rows from the first boundary row to the last, both included
    // The seek statements of this execute, by their form (orientation,
    // mode, part, which boundary values are NULL): the text, the boundary
    // columns of its markers and the places of the application's markers.
    struct SeekText {
        std::string text;
        std::vector<uint32_t> markers;
        KsMarkers appMarkers;
    };
    std::unordered_map<std::string, SeekText> seekTexts;
    // Mixed cursors: every row of the key window as the seek read it (keys
    // and ordering values), so that a step from a rowset inside the window
    // starts at that rowset's own rows.
    DatasetPtr windowOrder;
    int32_t positionedRowCount = -1;      // rows of the last positioned operation; -1 none
    uint32_t rowLimit = 0;                // SQL_ATTR_MAX_ROWS of the open result (0 none)
    // The connection's counts of ends of transactions and of changes of
    // the autocommit mode (AgentConn) at the cursor's execute.
    uint32_t transactionEndsAtExecute = 0;
    uint32_t modeSwitchesAtExecute = 0;
    // The connection's count of rollbacks to a savepoint when a lock
    // cursor last locked its rows (at execute, and at each rowset it
    // locks): a rollback since may have let go of the rowset's locks.
    uint32_t savepointRollbacksAtLock = 0;
    // Rows of the rowset the last scrolling fetch made (its size then, not
    // the rows found); 0 when it found none.  SetPos works on that rowset,
    // whatever the rowset size became since.
    uint32_t fetchedRows = 0;
    uint32_t fetchedFound = 0;  // the rows it found (the rest of its slots hold none)
    // Rows whose key the cursor changed itself (a keyset-driven or static
    // cursor's, by absolute row from 0): the key each row has now, one row
    // in the layout of the keys.
    std::map<uint32_t, DatasetPtr> rekeyed;
    // The cursor's own changes of rows (updates, deletes) made while the
    // transaction had a savepoint, in the order made: what the cursor held
    // of the row before, so that a rollback to the savepoint, which undoes
    // the change in the table, undoes it in the cursor too.
    struct OwnChange {
        uint32_t row = 0;                 // absolute, from 0
        uint32_t mark = 0;                // the connection's savepointsSet then
        uint16_t status = 0;              // the row's status before
        DatasetPtr keyBefore;             // the key the cursor named it by before (nullptr: unknown)
        DatasetPtr keyAfter;              // and after (nullptr: unknown)
        bool hadRekey = false;            // its `rekeyed` entry before
        DatasetPtr rekey;
        bool hadStatic = false;           // its `staticChanged` entry before
        DatasetPtr staticRow;
        bool hadShown = false;            // its `shownValues` entry before
        DatasetPtr shown;
        int64_t rowsetFirst = 0;          // the rowset's first row and the row's
        DatasetPtr cached;                // values-cache row before (nullptr: not in it)
        std::string exactKey;             // its key's image in `exactShown` ("" : none)
        bool hadExact = false;            // and its entry there before
        DatasetPtr exact;
    };
    std::vector<OwnChange> ownChanges;
    // The connection's rollbacks to a savepoint the cursor followed (the
    // count of AgentConn::savepointUndos with their base).
    uint64_t savepointUndosSeen = 0;
    // The fetch in progress is by bookmark: it also reaches the rows the
    // cursor added (keys past the result's own), which scrolling does not.
    bool byBookmark = false;
    uint16_t flags2 = 0;                  // prepared marks of the seek and values statements
    uint32_t refetchGroups = 0;           // key rows the planned refetch statement names
    std::string refetchText;              // its text
    bool listRefetchPrepared = false;     // the cursor's statement holds it prepared
    uint32_t refetchAppBefore = 0;        // application markers ahead of its key markers
    std::vector<ParamType> refetchKeyTypes;  // the types of its key markers
    // The result columns (from 0) of the prepared refetch that are its key
    // columns, in key order; empty when it adds them after its own.
    std::vector<uint16_t> refetchKeyColumns;
    bool rangeRefetchPrepared = false;  // aux2 holds the lookup by a range of keys
    std::vector<ParamType> rangeKeyTypes;  // the types of its two markers
    // The key row last handed to the cursor's statement as its parameters,
    // owned there; only compared with what the statement holds, never read.
    const Dataset *refetchKeyRow = nullptr;
    bool positionedRewritten = false;     // the agent holds the statement by key, not by cursor name
    RvcContext rowVersion;                // dynamic cursors with row versions
    // A static cursor that changes rows: each cached row carries its key
    // columns after the result's own (their number here, 0 for a cursor
    // that changes none), and a row it changed itself shows the values
    // read back after the change (by absolute row, from 0).
    uint16_t staticKeyColumns = 0;
    std::map<uint32_t, DatasetPtr> staticChanged;
    // The rows such a cursor added itself, past its snapshot's end (by
    // absolute row, its columns and then its key columns): they are reached
    // by the bookmarks SQLBulkOperations(SQL_ADD) gave them, never by
    // scrolling.
    std::map<uint32_t, DatasetPtr> staticAdded;
    // A keyset-driven cursor that compares values (values or row-version
    // concurrency) keeps the values each row showed when the cursor last
    // delivered it (by absolute row, from 0, one row each), so that a change
    // by bookmark of a row outside the current rowset is compared with what
    // the application was shown.
    std::map<uint32_t, DatasetPtr> shownValues;

    // --- values concurrency: the values shown, as the server wrote them --------
    // Result columns (from 1) whose cells do not hold a value exactly (times
    // with fractions or zones, numerics beyond the read scale): the refetch
    // and the snapshot read them besides as the server's text (`read`), and a
    // change compares the column with that text.
    struct ExactRead {
        uint16_t column;
        std::string read;
    };
    std::vector<ExactRead> exactReads;
    bool exactReadsKnown = false;
    bool exactReadsCompared = false;  // chosen for a cursor that compares values
    uint16_t refetchExact = 0;        // exact reads the prepared refetch carries
    uint16_t staticExactColumns = 0;  // exact reads in each row of the snapshot, before its keys
    // The exact values of the rows read by their keys since the last rowset,
    // by the key's image (KS_KeyImage), one row of exactReads.size() columns.
    std::unordered_map<std::string, DatasetPtr> exactShown;

    // --- long values set aside by the long-data fetch -------------------------
    Dataset *longData = nullptr;  // one column per result column, one row per rowset row
    uint16_t longColumn = 0;      // cell of the read in progress (from 1; 0 none)
    uint16_t longRow = 0;
    uint32_t longOffset = 0;      // bytes already handed out of that cell
    uint32_t longLeft = 0;        // bytes still to hand out
};

// The library's object of an agent statement handle (NULL when the handle
// is unknown or the statement has none).
ScsObject *scs_p_Object(uint32_t stmtHandle);

// Builds the object of a new agent statement: defaults, the information
// from the layer below, the keyset and the static cache.  On failure
// nothing is left allocated.
uint32_t scs_p_CursorInit(AgentStmt *stmt, uint32_t stmtHandle, uint32_t connHandle,
                          const OpTableRef *lower);

// Frees the object and the library's auxiliary statements.
void scs_p_CursorFree(AgentStmt *stmt);

// Moves the diagnostics of the auxiliary statements to the statement's own
// list.  Nothing for NULL.
void scs_p_CollectHelperDiags(ScsObject *object);

// Sets the keep flag of the statement's diagnostics list.
void SCS_StmtKeepErrors(uint32_t stmtHandle, uint32_t keep);

// The refetch block split: with k key columns, a application parameters and
// the parameter limit m, p = (m - a) / k key rows fit one statement.  15
// when no key row fits (no key columns, or the application's parameters
// leave no room); otherwise blocks = ceil(rowset / p), rows per block =
// min(rowset, p), rows in the last block = rowset mod p or rows per block.
uint32_t SCS_RowsetBlockCount(const ScsObject *object, uint32_t rowsetSize, uint32_t *blocks,
                              uint32_t *lastRows, uint32_t *perBlock);

// The 1-based place of the rowset's first row in the key window: a dynamic
// cursor's window is its rowset, so its rows start at 1 whatever the cursor
// knows of their absolute place; other cursors keep it as their first row.
int32_t scs_p_RowsetFirstRow(const ScsObject *object);

// Why the rows of the SELECT cannot be changed: 87 join, 88 GROUP BY, 89
// UNION, 103 aggregate; 0 when they can.
uint32_t scs_p_NotUpdatableReason(const ScsObject *object);

// The analysis behind prepare: decides the cursor the statement gets
// (accepted, refused, or downgraded to static read-only).
uint32_t scs_p_PrepareCursor(ScsObject *object, const char *sql, bool serverText = false);

// Drops the result of the previous analysis.
void scs_p_AnalysisReset(ScsObject *object);

// Downgrades the cursor to static and read-only on the agent statement; 43
// when the agent refuses.
uint32_t scs_p_ChangeCursorType(ScsObject *object);
// A scrollable cursor keeps one result, but a SELECT run for several
// parameter sets has one result a set: the cursor becomes forward-only and
// read-only on the agent statement, which then hands each set's result in
// turn through more results.  43 when the agent refuses.
uint32_t scs_p_ForwardOnlyForSets(ScsObject *object);
// The connection's counts of transaction ends and autocommit switches as
// they are now: the cursor's transaction from here on.
void scs_p_NoteTransaction(ScsObject *object);
// In autocommit mode a row lock ends with the statement that took it, long
// before the change it should protect: a lock cursor then compares instead,
// by row versions where it keeps them, else by values (`*relaxed`), at its
// prepare and at each execute, autocommit having been switched on since.
uint32_t scs_p_LockOutsideTransaction(ScsObject *object, bool *relaxed);

// The result columns of the cursor's SELECT as its select items, stars
// spelled out: a column item names the table column it shows (as written),
// an expression item none.  The caller destroys *out.
uint32_t scs_p_ResultItems(ScsObject *object, DA_ARRAY **out);

// The operation of SQLSetPos on rows of the current rowset (row -2 all of
// them, else the 1-based rowset row): 0 position (nothing more to do), 1
// refresh (43), 2 update, 3 delete, 4 add.  `values` holds the
// application's row values (a first-column indicator kIndRowIgnored marks a
// row to leave alone) and `columns` the 1-based result column of each of
// their columns; both stay the caller's.  One status per row of the range is
// handed out in *statuses (the caller frees it with std::free).
uint32_t scs_p_SetPosOp(ScsObject *object, int32_t row, uint16_t operation, uint16_t **statuses,
                        uint32_t *statusCount, const Dataset *values, const uint16_t *columns, uint16_t columnCount);

// The rows of the current rowset read again (SQLSetPos SQL_REFRESH): row
// `row` of it (from 1) or, with 0, every row.  A static cursor's rows come
// from its snapshot, with its own changes; the other cursors read the rows
// by their keys, as they are now (a row gone is SQL_ROW_DELETED), and keep
// what they show for values concurrency.  *out gets a rowset of one row, or
// of the last fetch's rowset size.
uint32_t scs_p_RefreshRows(ScsObject *object, uint32_t row, Rowset **out);

// A positioned UPDATE or DELETE (WHERE CURRENT OF) that names a cursor of
// the library is run as a statement by key on that cursor's current row:
// *handled is set and the statement's result returned.  Otherwise (another
// statement, or a name the library does not know) nothing runs here.
uint32_t scs_p_PositionedExecute(ScsObject *object, bool *handled);

// What a keyset-driven cursor cannot serve: 88 GROUP BY, 89 UNION; else 0.
uint32_t scs_p_KeysetRestriction(const ScsObject *object);

// The number of leading columns that order the rows for the seeks of
// dynamic and mixed cursors (88 and 89 as scs_p_KeysetRestriction; 15 when
// an ORDER BY item matches no table column); marks the ORDER BY items that
// are keys and gives every item its column type.
uint32_t scs_p_OrderingColumns(ScsObject *object);

// --- fetch engines (the rowset arrives empty; statuses one per row) ---------
// Keyset-driven cursors (keyset size 0): row 1-based; 0 the last full rowset;
// negative from the end.  Mixed cursors call it with the 0-based index into
// the key window.
uint32_t scs_p_KeysetFetch(ScsObject *object, Rowset *rowset, int32_t row);
uint32_t scs_p_MixedFetch(ScsObject *object, int32_t row, uint16_t orientation, Rowset *rowset);
uint32_t scs_p_DynamicFetch(ScsObject *object, int32_t row, uint16_t orientation, Rowset *rowset);
uint32_t scs_p_StaticFetch(ScsObject *object, Rowset *rowset, int32_t row);

// The first row (from 0) of the rowset that the row argument of the keyset
// and static engines names in a result of `total` rows and rowsets of
// `size`: a row above 0 counts from 1, 0 asks for the last full rowset, a
// negative row counts from the end.  85 with the position before the start
// or 86 with the position after the end when that row lies outside the
// result; otherwise *start is set and the cursor's first row becomes
// *start + 1.
uint32_t scs_p_RowsetStart(SCS_CURSOR &cursor, int32_t row, int64_t total, int64_t size, int64_t *start);

// A statement the library runs in the cursor's statement's stead (its
// keyset, its snapshot, the lookup of its rowset, the changes of SetPos)
// keeps the time limit the application set on that statement, as of now:
// also while it waits for a row another session holds.
uint32_t scs_p_KeepTimeLimit(const ScsObject &object, uint32_t helper);

// Appends further fetches of the lower statement to `rows` until it holds
// `wanted` rows or the result has none left (a result with a long column
// comes one row a fetch).  Nothing while `rows` is empty.
uint32_t scs_p_FetchRest(const OpTableRef &lower, uint32_t handle, uint16_t wanted, Dataset *rows);

// Reads the rows of n consecutive key rows of `keys` (the key window), from
// its row `first` on, into the rowset's dataset (rows 0 to n - 1) through
// the cursor's statement, each row at the place of its key whatever order
// the server returns them in; a key that finds no row gives an all-NULL row.
// The rowset's statuses 0 to n - 1 become SQL_ROW_SUCCESS or, for a key
// without a row, SQL_ROW_DELETED; `statuses`, when given, runs parallel to
// the rows of `keys` and gets SQL_ROW_DELETED at statuses[first + i] for
// such a key.  The refetch statement (the application's SELECT restricted
// to a block of keys, the key columns selected after its own) is prepared
// on the cursor's statement when there is none yet, when `rebuild` is set
// or when the block size changed; the keys go down in as many blocks as the
// parameter limit needs (15 when not even one key row fits beside the
// application's parameters).  *found (when given) gets the rows that were
// found.
uint32_t scs_p_FetchByKeys(ScsObject *object, const Dataset *keys, uint32_t first, uint32_t n,
                           bool rebuild, Rowset *rowset, uint16_t *statuses, uint32_t *found);

// The rows that the key rows `keys` (one per row wanted, in the layout of
// the key window) name, read by their keys into a new rowset of as many
// rows, in the same order; a key that finds no row gives an all-NULL row
// with SQL_ROW_DELETED.  *found (when given) gets the rows found.
uint32_t scs_p_ReadRowsByKeys(ScsObject *object, const Dataset *keys, Rowset **out, uint32_t *found);
// Copies of the listed rows of the key window, in the list's order.
uint32_t scs_p_KeyWindowRows(const ScsObject *object, const std::vector<uint32_t> &rows, Dataset **out);

// The parameters of a statement the library generated, handed to the agent
// statement `stmt`: the row of the held application parameters with
// `keyRow` (NULL: none) at the generated markers' place, and, with the
// parameter-types mark, the application's types with `keyTypes` there.
struct KsMarkers;
uint32_t HandDownParams(const ScsObject &o, uint32_t stmt, const Dataset *keyRow, const KsMarkers &markers);
// HandDownParams for a key row the caller gives up (NULL: none); a key row
// that needs no application parameters beside it goes down without a copy.
// *lent (when given) is the key row when it went down itself, else NULL.
uint32_t HandDownKeyParams(const ScsObject &o, uint32_t stmt, DatasetPtr keyRow, const KsMarkers &markers,
                           const Dataset **lent = nullptr);
uint32_t HandDownTypes(ScsObject &o, uint32_t stmt, const std::vector<ParamType> &keyTypes,
                       const KsMarkers &markers);
// Prepares a statement the library generated on agent statement `stmt`,
// to be executed at once: where the library gives the parameters' types
// itself, the layer below opens it on its text at that execute, one request
// where a prepare would add one of its own.
uint32_t PrepareGenerated(const ScsObject &o, uint32_t stmt, const std::string &text);
// Executes a statement the library generated on auxiliary statement 1
// (allocated already): what it still held closed, `text` prepared, the
// application's parameters and types handed down.
uint32_t ExecuteOnAux1(ScsObject &o, const std::string &text, const KsMarkers &markers);

// Builds the keyset of an executed keyset-driven (or updatable static)
// cursor: the keys of every row, in the order of the statement.
uint32_t KS_GetKeySet_KSD(ScsObject *object);

// While it lives, auxiliary statement 1 returns no more rows than the
// application's statement may (SQL_ATTR_MAX_ROWS): a result that the
// library reads there for the cursor (its keyset, the snapshot of a static
// cursor that changes rows) is bounded as the application's own would be.
class Aux1RowLimit {
public:
    explicit Aux1RowLimit(const ScsObject &o);
    ~Aux1RowLimit();
    Aux1RowLimit(const Aux1RowLimit &) = delete;
    Aux1RowLimit &operator=(const Aux1RowLimit &) = delete;

private:
    AgentStmt *aux_ = nullptr;
    uint32_t saved_ = 0;
};

// While it lives, the auxiliary statement `helper` runs its requests on the
// application's statement's behalf: a cancel of that statement (SQLCancel)
// stops them too.
class OnBehalf {
public:
    OnBehalf(const ScsObject &o, uint32_t helper);
    ~OnBehalf();
    OnBehalf(const OnBehalf &) = delete;
    OnBehalf &operator=(const OnBehalf &) = delete;

private:
    AgentStmt *stmt_ = nullptr;
};

// Whether the static cursor changes rows: lock or values concurrency on a
// SELECT of one table whose rows have keys.
bool scs_p_StaticChangesRows(const ScsObject *object);

// Executes a static cursor that changes rows: its snapshot, every row with
// its key columns after its own, is read at once into the result-set cache
// from one statement (the application's SELECT completed by the keys and
// ordered by them), so the key kept beside a row is always that row's.  Lock
// concurrency then locks every row of the result.
uint32_t scs_p_StaticExecute(ScsObject *object);

// Rows `row` .. `row` + n - 1 (from 0) of a static cursor's snapshot into
// *out (allocated when empty), without the key columns and with the rows
// the cursor changed itself as they were read back.
uint32_t scs_p_StaticRows(ScsObject *object, int32_t row, uint32_t n, Dataset **out);

// Takes back the record of the cursor's own changes (ScsObject::ownChanges)
// that rollbacks to a savepoint undid since the cursor last looked.
void scs_p_FollowSavepoints(ScsObject *object);

// Forgets the record of the cursor's own changes: its result is new.
void scs_p_ForgetOwnChanges(ScsObject *object);

// Puts the keys the cursor changed itself (ScsObject::rekeyed) into the
// keyset's window, over what its cache files hold for those rows.
void scs_p_WindowRekeyed(ScsObject *object);

// The key values of absolute row i (from 0) of a keyset-driven or static
// cursor that changes rows, as a dataset of one row with one column per key
// column.  15 when the row is not within reach (outside the key window).
uint32_t scs_p_RowKeys(ScsObject *object, int64_t i, DatasetPtr &out);

// When the cursor compares values (values or row-version concurrency), the
// result columns whose values it reads besides as the server's text
// (object->exactReads), found once per analysis; none otherwise.
uint32_t scs_p_ExactReads(ScsObject *object);
// The values the cursor kept of absolute row i (row `row` of `kept`, in the
// layout of the result), copied into *out with the cells of the exact reads
// replaced by the server's text of the values shown, where the cursor has
// them.  A comparison with that text is exact where the cell is not.
uint32_t scs_p_ExactKeptValues(ScsObject *object, int64_t i, const Dataset *kept, uint32_t row, DatasetPtr &out);
