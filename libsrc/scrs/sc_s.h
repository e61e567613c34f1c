// The scrollable cursor library's layer of the operation table.
//
// Every entry takes the agent's 32-bit handles and returns an internal
// error code; a statement or connection the agent does not know gives 21
// (S1009).  Failures of the library's own statements come with their
// diagnostics moved to the statement's list.
#pragma once

#include "shared/optable.h"

// Installs the layer over `ref`, which names the agent's table (the stacking
// calls it as the layer's registered installer, shared/layers.h).  The first
// call copies that table into the layer's own process-wide table and keeps
// the holder to call downwards; every call points `ref` at the layer's table.
void SCS_Init(OpTableRef &ref);

// The holder of the layer below (the agent's), as kept by the first
// `SCS_Init`; its table is nullptr before that.
const OpTableRef &SCS_LowerRef();

// Connect and disconnect: the agent's, with the connection's key cache.  A
// connect whose own part fails closes the session it opened.
uint32_t SCS_Connect(uint32_t server, ConnectInfo *info, uint32_t *conn);
uint32_t SCS_Disconnect(uint32_t conn);

// Statements: the agent's, with the library's object built and freed.
uint32_t SCS_AllocStmt(uint32_t conn, uint32_t *stmt);
uint32_t SCS_FreeStmt(uint32_t stmt);

// Prepare: the agent prepares, then the analysis decides the cursor.
uint32_t SCS_Prepare(uint32_t stmt, const char *sql);

// Parameters: a scrollable cursor keeps a copy of the rows and of the types
// for its own statements; the originals go down.
uint32_t SCS_SetParams(uint32_t stmt, Dataset *rows);
uint32_t SCS_SetParamTypes(uint32_t stmt, uint16_t count, const ParamType *types);

// Execute: prepared again from the kept text after a close; the keyset of
// a keyset-driven cursor is built; a static read-only result is read into
// the cache at once.  22 (S1010) when nothing is prepared.
uint32_t SCS_Execute(uint32_t stmt);

// The forward fetch; a static cursor reads its cache in order.
uint32_t SCS_Fetch(uint32_t stmt, uint16_t rows, Dataset *out);

// Marks the statement for a new prepare at the next execute.
uint32_t SCS_CloseCursor(uint32_t stmt);

// The rowset of a scrolling fetch by the cursor's engine: `row` is the
// absolute first row (keyset-driven and static; 0 the last full rowset,
// negative from the end) or the offset (dynamic and mixed).  82 with an
// empty rowset; the caller owns the rowset.  SCS_FetchRowset has no
// orientation, which dynamic and mixed cursors refuse with 43.
uint32_t SCS_FetchScroll(uint32_t stmt, Rowset **rowset, uint32_t row, uint32_t *rowsFetched,
                         uint32_t *rowCount, uint16_t orientation);
uint32_t SCS_FetchRowset(uint32_t stmt, Rowset **rowset, uint32_t row, uint32_t *rowsFetched,
                         uint32_t *rowCount);

// The forward-only rowset: the next rowset-size rows of the layer below,
// each SQL_ROW_SUCCESS, into the rowset's dataset.
uint32_t SCS_FetchForward(uint32_t stmt, Rowset *rowset);

// SetPos on the current rowset: row 0 (-2 as the core passes it) all its
// rows, else the 1-based row; the lock argument is not used.  The row values
// and the column list stay the caller's; the status array handed out
// belongs to the caller (std::free).
uint32_t SCS_SetPos(uint32_t stmt, uint32_t row, uint16_t operation, uint16_t lock, uint16_t **statuses,
                    uint32_t *affected, Dataset *values, uint16_t *columns, uint16_t columnCount);

// SQLBulkOperations on a keyset-driven or static cursor: 4 add (one row per
// row of the values; `bookmarks` receives the added rows' bookmarks, 0 for
// a row the cursor cannot name), and by bookmark (absolute row numbers from
// 1) 5 update, 6 delete, 7 fetch.  One status per bookmark is handed out
// (std::free); *statusCount gets the rows added, changed or fetched, and a
// fetch hands out a new rowset of the rows in the bookmarks' order.  The row
// values and the column list stay the caller's.  15 (S1000) for no
// bookmarks, or an add or update without values; otherwise the outcome of
// the rows as SetPos answers it (scs_object.h).
uint32_t SCS_BulkOperations(uint32_t stmt, uint16_t operation, uint32_t *bookmarks, uint32_t count,
                            Dataset *values, uint16_t *columns, uint16_t columnCount, uint16_t **statuses,
                            uint16_t *statusCount, Rowset **rowset);

// Information: the row count of a scrollable SELECT and the capability
// string are answered here, the rest below.
uint32_t SCS_GetInfo(uint32_t handle, uint32_t code, void *buffer, uint16_t size, uint16_t *length);
