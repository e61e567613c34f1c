// The cursor library's functions that the core calls directly on a cursor
// block (shared/cursor_block.h), beside the operation table.
//
// The core's calls run under the connection's lock; the scrolling fetch also
// takes the connect lock while it asks the database layer for its fetch
// directions.  Results are internal error codes.
#pragma once

#include "shared/cursor_block.h"

#include <cstdint>

struct OpTableRef;
struct Rowset;

// Initialises a statement's block: CursorOptionsInit with the handles, the
// connection's holder and the statement (`owner`, the core's); clears the
// current rowset, the application row-status array and the fetch-direction
// mask; then copies the rowset size, keyset size, cursor type, concurrency,
// simulate cursor, use bookmarks and retrieve data from the connection's
// block `defaults` (when given).  `dynamicCursors`: the connection's layers
// scroll dynamic and mixed cursors (DRV_FetchScroll with an orientation),
// for a block with an owner.  Returns 0.
uint32_t SCS_CursorInitFromDbc(SCS_CURSOR *block, uint32_t agentStmt, uint32_t agentConn,
                               const OpTableRef *ops, void *owner, const SCS_CURSOR *defaults,
                               bool dynamicCursors);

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
// be a core statement's: it tells whether the layer scrolls dynamic and
// mixed cursors.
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
