// The cursor state block (`SCS_CURSOR`): a cursor's options and position.
//
// One layout serves three holders: the connection keeps a block as the
// defaults that SQLSetConnectOption writes and new statements copy; every
// statement keeps one with its own options and position; and every agent
// statement of the cursor library keeps one as the head of its cursor
// object.  The head (options and position) is initialised by
// CursorOptionsInit in all three places; the rest belongs to the cursor
// library, of which the fields below are those the core reads or writes.
#pragma once

#include <cstdint>

struct Dataset;
struct OpTableRef;
struct Rowset;
struct ScsObject;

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

// The "orientation" of a scrolling fetch that reads the rows of the current
// rowset again (SQLSetPos with SQL_REFRESH): the same rows, found by their
// keys where the cursor has them, as they are now; its row argument is the
// rowset's row to read (from 1), or 0 for every row.  The rowset handed
// back has that one row, or as many rows as the last fetch's rowset.
inline constexpr uint16_t kCursorRefreshRows = 0x0100;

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
    // The statement's connection scrolls dynamic and mixed cursors (the
    // core's statement blocks; 0 in the others).
    uint32_t dynamicCursors;
};
