// The cursor state block and the cursor library's functions that the core
// calls directly on it.
//
// One layout serves three holders: the connection keeps a block as the
// defaults that SQLSetConnectOption writes and new statements copy; every
// statement keeps one with its own options and position; and every agent
// statement of the cursor library keeps one as the head of its cursor
// object.  The head (options and position) is initialised by
// CursorOptionsInit in all three places; the rest belongs to the cursor
// library, of which the fields below are those the core reads or writes.
//
// The core's calls run under the connection's lock; the scrolling fetch also
// takes the connect lock while it asks the database layer for its fetch
// directions.  Results are internal error codes.
#pragma once

#include <cstdint>

struct Dataset;
struct OpTableRef;
struct Rowset;
struct ScsObject;
struct Stmt;

// flags bits.
enum : uint16_t {
    kCursorRowsetSizeChanged = 0x0001,  // cleared by the next scrolling fetch
    kCursorDowngraded = 0x0800,         // a prepare changed the requested type or concurrency
};

// The current-row marks besides row numbers from 1.
inline constexpr int32_t kCursorBeforeStart = 0;
inline constexpr int32_t kCursorAllRows = -2;  // every row of the rowset (SetPos row 0)
inline constexpr int32_t kCursorAfterEnd = -3;
inline constexpr int32_t kCursorRowsUnknown = -1;  // totalRows, firstRow

// The fetch of a cursor's rowset succeeded, but with the first rowset in
// place of one that would have begun before the first row (01S06).
inline constexpr uint32_t kCursorFetchOverStart = 111;

struct SCS_CURSOR {
    // --- head --------------------------------------------------------------
    uint32_t rowsetSize;        // SQL_ROWSET_SIZE / SQL_ATTR_ROW_ARRAY_SIZE
    uint32_t keysetSize;        // SQL_KEYSET_SIZE; keyset-driven and non-zero = mixed
    int32_t totalRows;          // rows of the result, -1 while not known
    uint32_t cursorType;        // SQL_CURSOR_TYPE: 0 forward only, 1 keyset, 2 dynamic, 3 static
    uint32_t savedCursorType;   // before a downgrade by the cursor library
    uint32_t concurrency;       // SQL_CONCURRENCY: 1 read only, 2 lock, 3 rowver, 4 values
    uint32_t savedConcurrency;  // before a downgrade
    uint32_t simulateCursor;    // SQL_SIMULATE_CURSOR
    uint32_t useBookmarks;      // SQL_USE_BOOKMARKS
    uint32_t retrieveData;      // SQL_RETRIEVE_DATA
    uint32_t agentConn;         // agent connection handle (information requests)
    uint32_t agentStmt;         // agent statement handle (cursor operations)
    int32_t currentRow;         // 0 before the start, -3 after the end, -2 all rows, n row n
    int32_t firstRow;           // absolute number of the rowset's first row; 0, -3, or -1
    const OpTableRef *ops;      // the top operation table (the library: the one below it)
    void *owner;                // the core Stmt (NULL in the connection's block)
    uint32_t option1050;        // driver statement option 1050

    // --- the cursor library's part, as far as the core uses it ----------------
    uint16_t flags;
    Rowset *rowset;              // current rowset, NULL when there is none
    uint16_t *appRowStatus;      // status array the last scrolling fetch filled, or NULL
    uint32_t setPosRow;          // SQLSetPos row kept for data at execution
    uint16_t setPosOperation;    // SQLSetPos operation kept likewise
    uint32_t fetchDirections;    // SQL_FETCH_DIRECTION of the layer below, 0 = not asked
    uint32_t previousRowsetSize; // rowset size of the previous scrolling fetch
    uint32_t rowVersions;        // the library's row-version switch
    uint32_t option1052;         // driver statement option 1052
    uint32_t option1054;         // driver statement option 1054
    ScsObject *lib;              // the library's object (agent statements only; NULL elsewhere)
    // The rows of the last forward-only rowset, kept by the caller of a
    // scrolling fetch for the layer below to refill in place of new ones:
    // set and cleared within that call (the caller frees what the fetch
    // does not take).
    Dataset *recycledRows;
};

// Initialises a statement's block: CursorOptionsInit with the handles, the
// connection's holder and the statement; clears the current rowset, the
// application row-status array and the fetch-direction mask; then copies the
// rowset size, keyset size, cursor type, concurrency, simulate cursor, use
// bookmarks and retrieve data from the connection's block `defaults` (when
// given).  Returns 0.
uint32_t SCS_CursorInitFromDbc(SCS_CURSOR *block, uint32_t agentStmt, uint32_t agentConn,
                               const OpTableRef *ops, Stmt *owner, const SCS_CURSOR *defaults);

// Destroys the block's current rowset and leaves the pointer NULL.
void SCS_CursorFreeRowset(SCS_CURSOR *block);

// The scrolling fetch behind SQLFetchScroll and SQLExtendedFetch: destroys
// the current rowset, checks the orientation (SQL_FETCH_NEXT 1 to
// SQL_FETCH_BOOKMARK 8) against the cursor type and the layer's fetch
// directions (38, S1106), works out the absolute starting row, and fetches
// the new rowset through the operation table.  0 with *rows rows and the
// current row 1; 111 (01S06) likewise when a PRIOR, or a RELATIVE back by at
// most a rowset, wanted rows before the start and got the first rowset
// instead; 82 (IM907) with 0 rows before the start (current row 0) or after
// the end (-3); any other code is the fetch's error.  The block must
// be a core statement's: its owner is read as the `Stmt` whose connection
// tells whether the layer scrolls dynamic and mixed cursors.
uint32_t SCS_FetchByOrientation(SCS_CURSOR *block, uint16_t orientation, int32_t offset,
                                uint32_t *rows);

// The bookmark of row `index` (from 0) of the current rowset: its absolute
// row number, for static cursors and keyset-driven cursors without a keyset
// size.  *bookmark is 0 unless the result is 0.  21 (S1009) for a missing
// out pointer or an index beyond the rowset, 64 (24000) without a current
// row, 41 (S1109) for a row in error, 43 (S1C00) for other cursor types.
uint32_t SCS_GetBookmark(SCS_CURSOR *block, uint32_t index, uint32_t *bookmark);

// The absolute row number of row `index` (from 0) of the current rowset; 0
// for cursors that cannot number their rows (forward-only, dynamic, mixed).
// 21, 64 and 41 as SCS_GetBookmark.
uint32_t SCS_GetRowNumber(SCS_CURSOR *block, uint32_t index, uint32_t *rowNumber);

// Status of row n (from 1) of a rowset; 5 (SQL_ROW_ERROR) when there is no
// rowset or no such row.
uint16_t SCS_RowStatusGet(const Rowset *rowset, uint32_t n);

// Sets the status of row n (from 1); nothing when there is no such row.
void SCS_RowStatusSet(Rowset *rowset, uint32_t n, uint16_t status);
