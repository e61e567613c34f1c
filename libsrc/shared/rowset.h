// Rowsets and the cursor state block's head.
//
// A `Rowset` is a cursor's current rowset: the rows of one scrolling fetch
// in a `Dataset` and one ODBC row status per row (rows numbered from 1 in
// every interface).  The cursor library creates and fills it; the core
// copies its rows into the bound columns, reads and updates its statuses for
// SetPos and bulk operations (through SCS_RowStatusGet and SCS_RowStatusSet)
// and frees it when the statement's rows are reset.  The record owns its
// status array and its dataset, record and contents.
//
// The cursor state block (`SCS_CURSOR`, shared/cursor_block.h) carries a
// cursor's options and position; the routines here set its head to the
// defaults, move its current row, and ask the database layer for the ODBC
// information items that the core and the cursor library need about
// cursors.  Results are internal error codes.
#pragma once

#include <cstdint>
#include <memory>

struct Dataset;
struct OpTableRef;
struct SCS_CURSOR;

struct Rowset {
    uint16_t *statuses;  // one SQL_ROW_* status per row
    Dataset *rows;       // starts with no columns; filled by the cursor library
    uint32_t rowCount;   // entries of `statuses`
};

// A new rowset of n rows in *out: every status SQL_ROW_NOROW, an empty
// dataset.  15 (S1000) for a NULL out pointer or n < 1, 16 (S1001) when
// memory is exhausted; nothing is stored on failure.
uint32_t RowsetCreate(Rowset **out, int32_t n);

// Releases the rowset's contents, then gives it n NOROW statuses and an
// empty dataset.  15 for a NULL rowset or n < 1, 16 when memory runs out.
uint32_t RowsetInit(Rowset *rowset, int32_t n);

// Frees the dataset (contents and record) and the status array, clearing
// both pointers; the row count stays.  NULL is fine.
void RowsetClear(Rowset *rowset);

// RowsetClear and frees the record when there is one; *holder becomes NULL.
void RowsetDestroy(Rowset **holder);

struct RowsetDeleter {
    void operator()(Rowset *rowset) const { RowsetDestroy(&rowset); }
};
using RowsetPtr = std::unique_ptr<Rowset, RowsetDeleter>;

// Writes every default of the block's head (rowset size 1, keyset size 0,
// total rows -1, forward only, read only, retrieve data on, position 0,
// option 1050 = 1, no dynamic cursors), stores the four arguments, and clears
// the cursor library's row-version switch and options 1052 and 1054.
// Returns 0.
uint32_t CursorOptionsInit(SCS_CURSOR *block, uint32_t agentStmt, uint32_t agentConn,
                           const OpTableRef *ops, void *owner);

// Sets the current row: 0 and -3 set the current and the first row number;
// -2 sets the current row only; a positive row within the known total (or
// any while the total is unknown) becomes the current row.  39 (S1107) for
// another negative row or a row beyond the total, the block unchanged.
uint32_t CursorSetPosition(SCS_CURSOR *block, int32_t row);

// Total rows -1, current row and first row number 0.
void CursorResetPosition(SCS_CURSOR *block);

// Asks the database layer (operation slot DRV_GetInfo) for an ODBC
// information item about cursors.  The 32-bit items (8, 26, 28, 43, 44, 72,
// 78, 79, 80, 82, 83, 93, 99) need a length of at least 4 (21, S1009); the
// text items (11, 17, 29, 47) are copied with their terminator when they fit
// and cut without one otherwise (19, 01004); *outLength (when given) gets
// the item's length.  Any other type: 27 (S1092) without asking.  A failing
// slot's code is returned unchanged.  Callers that ask on behalf of a
// statement hold the connect lock.
uint32_t AgentGetInfo(const OpTableRef *ops, uint32_t handle, uint16_t type, void *out,
                      int16_t length, uint16_t *outLength);
