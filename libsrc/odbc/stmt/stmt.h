// The statement object.
//
// `Stmt` is what an application's statement handle names.  It ties together
// its connection, the database layer's statement, its options, the result's
// column descriptions and the block of fetched rows, its column and
// parameter bindings, its data-at-execution state, its cursor block, its
// four automatic descriptors and its diagnostic queue.
//
// Every operation here runs inside a call that the dispatcher has validated
// and locked (the connection's lock is held); the statement is live when an
// operation is entered.  The statements of a connection form a singly
// linked list, newest first, changed only under that lock.
//
// Ownership: the statement owns its message texts, the column and parameter
// descriptions, the bookmark description, the row block, the bindings, the
// attribute table and its values, the positioned-operation block and its
// four automatic descriptors.  An application descriptor made current
// belongs to the application.  The agent statement belongs to the database
// layer and is released through DRV_FreeStmt.
#pragma once

#include "odbc/common/call_args.h"
#include "odbc/common/object_tags.h"
#include "shared/column_info.h"
#include "shared/cursor_block.h"
#include "shared/dataset.h"
#include "shared/diag_queue.h"
#include "shared/handles.h"
#include "shared/optable.h"
#include "shared/typed_value.h"

#include <sql.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

struct Conn;
struct Desc;
struct ColumnInfo;
struct HashTable;
struct ParamType;
struct BoundColumnNode;
struct BoundParam;

enum : uint32_t { kStmtFreed = 0, kStmtNoResult = 1, kStmtHasResult = 2 };

// st_flags bits.
enum : uint16_t {
    kStmtPrepared = 0x1,
    kStmtResultOpen = 0x2,
    kStmtNeedBind = 0x4,
    kStmtParamTypesSent = 0x8,
    // The end of a transaction closed the cursor (ConnCursorsEnded) since
    // the last execute: an application that the Driver Manager still lets
    // close it may.
    kStmtCursorEnded = 0x10,
};

// State of the last SQLGetData and the cached long value it reads in pieces.
struct PieceState {
    uint16_t column;     // from 1; 0 when no cell is being read
    uint16_t rowPlus1;   // row + 1 of that cell
    void *value;         // cached long value piece
    uint32_t cellType;
    uint32_t bytesLeft;
    int32_t totalLength;
    int32_t cType;
    uint32_t valid;      // 1 while `value` holds a piece
    // The rest of a character whose first bytes ended the last piece, in
    // the target's form (the second half of a surrogate pair, the last bytes
    // of a UTF-8 sequence): the next piece begins with them.
    uint8_t trail[3];
    uint8_t trailBytes;
    // The text of a fixed-size cell (a date-time, a real) read as
    // character data and cut: its rest is read from here.
    char text[64];
};

struct Stmt {
    uint32_t st_tag = kTagStmt;
    HandleId st_handle = 0;
    uint32_t st_error = 0;
    uint32_t st_state = kStmtNoResult;
    DiagMessage *st_messages = nullptr;
    Stmt *st_next = nullptr;             // next (older) statement of the same connection
    Stmt *st_prev = nullptr;             // previous (newer) one
    Conn *st_conn = nullptr;
    uint32_t st_number = 0;              // from the connection's statement counter
    const OpTableRef *st_ops = nullptr;  // the connection's operation table holder
    uint32_t st_agentStmt = 0;           // the database layer's statement handle

    // Options (SQLSetStmtOption / SQLSetStmtAttr).
    uint32_t st_queryTimeout = 0;
    uint64_t st_maxLength = 0;
    uint64_t st_maxRows = 0;
    uint64_t st_bindType = 0;            // row-wise binding width, 0 column-wise
    uint32_t st_noScan = 0;
    uint32_t st_asyncEnable = 0;         // stored only

    uint16_t st_flags = 0;
    uint32_t st_isQuery = 0;             // the prepared text begins with SELECT
    uint32_t st_isSearchedChange = 0;    // ... with UPDATE or DELETE
    uint32_t st_paramDescsRead = 0;      // 1 once StmtParamDesc refreshed them

    uint16_t st_paramCount = 0;
    ColumnInfo *st_paramDescs = nullptr;
    uint16_t st_colCount = 0;
    ColumnInfo *st_colDescs = nullptr;   // result description cache; NULL until asked
    // The layer's serial of the description held (StmtColDescs), valid
    // when st_colDescsSerialKnown: an execute that leaves the serial as it
    // was keeps the description and its overrides.
    uint32_t st_colDescsSerial = 0;
    bool st_colDescsSerialKnown = false;
    ColumnInfo *st_bookmarkDesc = nullptr;  // the bookmark column's, made once

    // The ODBC 2 fetch: the block of rows last fetched with DRV_Fetch.
    Dataset st_rowBlock{};
    uint16_t st_rowsPerBlock = 0;
    // Whether DRV_Fetch refills a block handed back to it (information
    // code 0x32010002, asked at the first block fetch): -1 not asked yet.
    int8_t st_rowBlockRecycled = -1;
    uint16_t st_nextRow = 0;             // next row of the block SQLFetch delivers

    BoundColumnNode *st_boundCols = nullptr;
    BoundParam *st_params = nullptr;     // indexed by parameter number - 1
    ParamType *st_paramTypes = nullptr;  // allocated with st_params
    // The types the layer holds from the last execute that handed them down
    // by position, as st_paramTypes read then (empty when unknown): a reset
    // of the parameters followed by the same bindings sends none again.  A
    // prepare drops them.
    ParamType *st_typesSent = nullptr;   // malloc'd, st_typesSentCount entries
    uint16_t st_typesSentCount = 0;
    uint16_t st_paramSlots = 0;
    // Slots the two arrays have room for: a reset of the parameters empties
    // them but keeps them for the next bindings.  The slots from
    // st_paramSlots on are all zero.
    uint16_t st_paramRoom = 0;
    // Slots handed out since the last reset (never more than
    // st_paramSlots): those from here on are all zero, so a reset of the
    // parameters clears only the ones before.
    uint16_t st_paramTouched = 0;
    // Whether a parameter's part arrays may hold a value or a length that
    // SQLPutData collected: set when they are readied for data at
    // execution, cleared when they are emptied.  An execute without data at
    // execution then leaves the slots alone.
    bool st_paramPartsHeld = false;

    // Data at execution: 0 nothing pending, 1/7 execute, 2/8 SetPos, 3/9 bulk.
    uint16_t st_daeState = 0;
    // SQLCancel passed a cancel down during the call in progress (under the
    // global lock); the layer hears of the call's end with the next call.
    bool st_cancelPassed = false;
    Dataset *st_daeData = nullptr;       // parameter rows being collected
    int16_t st_daeScanParam = 0;
    int16_t st_daeParam = 0;
    uint32_t st_daeScanRow = 0;
    uint32_t st_daeRow = 0;

    uint64_t st_paramsetSize = 1;        // SQL_ATTR_PARAMSET_SIZE
    uint64_t *st_paramsProcessed = nullptr;  // SQL_ATTR_PARAMS_PROCESSED_PTR

    PieceState st_piece{};

    uint16_t st_inParams = 0;
    uint16_t st_outParams = 0;
    uint16_t st_inOutParams = 0;
    // 1 when a parameter description leaves the direction to the binding
    // ("*U"): the execute counts the directions again from the bindings.
    uint32_t st_returnValue = 0;
    // Parameter sets of an execute whose values the database layer is
    // still collecting (the dataset itself is the layer's by then).
    uint32_t st_daeRowsSent = 0;
    // The word DRV_ParamData reports beside the parameter and row, kept
    // for the database layer that collects data at execution itself.
    uint32_t st_daeLayerWord = 0;
    // A bulk operation waiting for data at execution: the operation and
    // the column numbers it updates (both kept by SQLBulkOperations, which
    // owns the list).
    int16_t st_bulkOperation = 0;
    uint16_t *st_bulkColumns = nullptr;  // malloc'd
    uint16_t st_bulkColumnCount = 0;
    // The application rows a positioned operation's values are taken from
    // (first index and count): SQLSetPos and SQLBulkOperations keep their
    // row count here, never in the application's paramset size.
    uint32_t st_positionedFirst = 0;
    uint32_t st_positionedRows = 0;
    // SQLBulkOperations ran since the last fetch: the bound buffers need no
    // longer hold the rowset (it may have refilled them), so SQLSetPos has
    // no row to work on until the next fetch.
    bool st_bulkSinceFetch = false;
    // Rows of the rowset (from 0) whose values the fetch, or the refresh
    // since, could not deliver (a conversion failed): their buffers do not
    // hold the row.
    std::vector<bool> st_undelivered;
    // Cells (rowset row from 0, column) a change through the cursor wrote
    // since the rowset delivered them: what the fetch delivered there is no
    // longer the row's value.
    std::set<std::pair<uint32_t, uint16_t>> st_rewritten;

    SCS_CURSOR st_cursor{};              // cursor options and position
    // SQL_ROWSET_SIZE: the rowset of SQLExtendedFetch, which uses it for
    // the time of its call; SQLFetch and SQLFetchScroll take
    // SQL_ATTR_ROW_ARRAY_SIZE (st_cursor.rowsetSize).
    uint32_t st_extendedRowsetSize = 1;
    // SQL_ATTR_KEYSET_SIZE as the application set it, for a prepare that
    // made a mixed cursor keyset-driven (bookmarks) to ask for again.
    uint32_t st_savedKeysetSize = 0;

    void *st_setPosBlock = nullptr;      // row values of a pending SQLSetPos
    Dataset *st_setPosData = nullptr;
    void *st_setPosBuffer = nullptr;

    Desc *st_autoArd = nullptr;
    Desc *st_autoApd = nullptr;
    Desc *st_ard = nullptr;              // the current ARD: automatic or the application's
    Desc *st_apd = nullptr;
    Desc *st_ird = nullptr;
    Desc *st_ipd = nullptr;

    void *st_fetchBookmark = nullptr;    // SQL_ATTR_FETCH_BOOKMARK_PTR
    uint64_t *st_rowsFetched = nullptr;  // SQL_ATTR_ROWS_FETCHED_PTR
    uint64_t st_rowNumber = 0;           // current row of a forward-only cursor
    uint64_t st_rowsDelivered = 0;       // ... and the rows it has fetched
    AttrOverrides st_attrs;              // column attribute overrides of the result
    // The description of the statement before the last prepare, with its
    // overrides and serial (StmtColDescsSetAside): StmtColDescs takes it
    // over when the layer answers the same serial, and drops it otherwise.
    struct {
        ColumnInfo *cols = nullptr;
        uint16_t count = 0;
        uint32_t serial = 0;
        AttrOverrides attrs;
    } st_asideDescs;

    uint16_t st_diagRecord = 0;
};

// --- life cycle --------------------------------------------------------------

// New statement at the head of the connection's list, with its database-layer
// statement, its cursor block and its four automatic descriptors registered
// in the descriptor table; nullptr with the connection's error code set on
// failure (nothing of it is left behind, the agent statement included).
Stmt *StmtAlloc(Conn *conn);
// The live statement under a handle with its error code cleared, or nullptr.
Stmt *StmtFromHandle(HandleId handle);
// Closes the cursor (SQL_CLOSE).
void StmtClose(Stmt *stmt);
// Whether a result set (a result with columns) is open: SQLExecute,
// SQLExecDirect and SQLPrepare then answer 24000, as the Driver Manager does
// once the cursor was fetched from.
bool StmtCursorOpen(Stmt *stmt);
// Releases the statement (SQL_DROP): result, bindings, descriptors,
// database-layer statement, rowset, messages, handle and memory.
void StmtFree(Stmt *stmt);
// SQL_UNBIND: drops every column binding and every ARD record after
// record 0; 0.
uint32_t StmtUnbindAll(Stmt *stmt);
// SQL_RESET_PARAMS; 0.
uint32_t StmtResetParams(Stmt *stmt);

// --- messages ----------------------------------------------------------------

void StmtPostMessage(Stmt *stmt, const char *text, uint32_t native);
char *StmtPopMessage(Stmt *stmt, uint32_t *native);
// Moves the database layer's messages of the agent statement and then of
// the agent connection into the statement's queue; 1 when any moved.
uint32_t StmtAgentMessages(Stmt *stmt);

// --- result and parameter descriptions --------------------------------------

// Drops the rows of the row block (its storage stays for a layer that
// refills it, StmtRowBlockRelease) and the column and parameter
// descriptions; 0.
uint32_t StmtFreeResult(Stmt *stmt);
// The column descriptions (count in st_colCount), asked of the database
// layer once per result, with the result's attribute overrides; nullptr on
// failure with the error set (or with no error for a result of no columns).
ColumnInfo *StmtColDescs(Stmt *stmt);
// Frees the result-column descriptions and their attribute overrides;
// count 0.
void StmtFreeColDescs(Stmt *stmt);
// A new prepare: the descriptions of a result with a known serial are set
// aside for the next result, which may be described the same (see
// st_asideDescs); others are freed.
void StmtColDescsSetAside(Stmt *stmt);
// After an execute: keeps the descriptions (and overrides) when the
// database layer says that the result is described as before, else frees
// them to be asked for again.
void StmtColDescsAfterExecute(Stmt *stmt);
// Column n's description, or the bookmark column's for 0 (bookmarks on);
// nullptr with 17 (S1002) for a column out of range.
ColumnInfo *StmtColDescLookup(Stmt *stmt, uint16_t n);
inline ColumnInfo *StmtColDesc(Stmt *stmt, uint16_t n)
{
    // A result column of a description already held: asked for by most calls.
    if (stmt->st_colDescs && n >= 1 && n <= stmt->st_colCount)
        return &stmt->st_colDescs[n - 1];
    return StmtColDescLookup(stmt, n);
}
// The ODBC version the application's environment declared (3 without one).
uint32_t StmtOdbcVersion(const Stmt *stmt);
// The SQL type of the bookmark column: the byte string a variable bookmark
// is read as (SQL_UB_VARIABLE), else SQL_CHAR.
int16_t StmtBookmarkType(const Stmt *stmt);
// Frees the parameter descriptions; count 0, read mark 0; 0.
uint32_t StmtParamDescsFree(Stmt *stmt);
// Parameter n's description (from 1), described in full by the database
// layer once per prepare; nullptr with 28 (S1093) out of range.
ColumnInfo *StmtParamDesc(Stmt *stmt, uint16_t n);
// Rows that fit one fetch block of 65535 bytes by the counted row width;
// at least 1 for any result with columns, so a wide row still fetches.
uint16_t RowsPerBlock(const ColumnInfo *descs, uint16_t count);
// As StmtRowBlockReset, except that the row block keeps its storage (with
// no rows in use) when the layer refills a block handed back to DRV_Fetch
// (information code 0x32010002, asked once per statement when `ask`, else
// taken as no until asked): the block fetch and the cursor's close let go
// of the rows this way.
void StmtRowBlockRelease(Stmt *stmt, bool ask);
// Drops the row block and the cursor's current rowset; next row 0.
uint32_t StmtRowBlockReset(Stmt *stmt);
// A new result: no row delivered yet, its first fetch numbers from row 1.
inline void StmtRowsRestart(Stmt *stmt)
{
    stmt->st_nextRow = 0;
    stmt->st_rowNumber = 0;
    stmt->st_rowsDelivered = 0;
}
// Frees the cached long value of the piecewise read state.
void ColumnValueFree(PieceState *state);
// Ends the piecewise read of the last SQLGetData: its next call for any
// cell reads the value from its start (a fetch, or a positioning within
// the rowset, moved to a row).
inline void StmtPieceRestart(Stmt *stmt)
{
    stmt->st_piece.column = 0;
    stmt->st_piece.rowPlus1 = 0;
}

// --- counts and sizes --------------------------------------------------------

// Sets the paramset size and the parameters-processed pointer; 0, 1 (IM001)
// for a size other than 1 without the capability, 39 (S1107) for 0.
uint32_t StmtParamsetSizeSet(Stmt *stmt, uint32_t n, uint64_t *processed);
// Visible result columns (those not named as procedure parameters); an
// internal error code, 22 (S1010) unless the statement holds a result.
uint32_t StmtNumResultCols(Stmt *stmt, int16_t *out);
// Parameter count; 22 (S1010) unless the statement holds a result.
uint32_t StmtNumParams(Stmt *stmt, int16_t *out);
// The affected-row count of the statement's last operation, or with
// `cursor` the count of its cursor's rows (SQL_DIAG_CURSOR_ROW_COUNT), which
// a change through SQLSetPos or SQLBulkOperations leaves: an internal error
// code, the count through `count`.
uint32_t StmtRowCount(Stmt *stmt, int64_t *count, bool cursor = false);

// --- implementations ---------------------------------------------------------

SQLRETURN CloseCursorImpl(Stmt *stmt, NoArgs &a);
SQLRETURN NumResultColsImpl(Stmt *stmt, CountArgs &a);
SQLRETURN NumParamsImpl(Stmt *stmt, CountArgs &a);
SQLRETURN RowCountImpl(Stmt *stmt, RowCountArgs &a);
