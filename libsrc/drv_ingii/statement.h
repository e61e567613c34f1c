// Agent statements: the record, its allocation and release, its cursor
// close and its cursor name.
//
// An `AgentStmt` is the agent's side of an ODBC statement: the SQL it holds,
// its parsed form, its descriptions, its parameters, the OpenAPI statement
// of its open result, its cursor and statement names and its diagnostics.
// The cursor library keeps its cursor object in the statement's cursor
// block.  A commit or rollback of the connection closes every statement's
// cursor and marks the statement, because Ingres ends cursors and prepared
// statements with the transaction.
#pragma once

#include "drv_ingii/errors.h"
#include "openapi/iiapi.h"
#include "shared/cursor_block.h"
#include "shared/record_helpers.h"

#include <cstdint>
#include <mutex>
#include <vector>

struct AgentConn;
struct AgentStmt;
struct ColumnInfo;
struct Dataset;

// flags bits.
enum : uint16_t {
    kStmtPrepared = 0x1,
    kStmtExecuted = 0x2,      // a result or a row count exists
    kStmtNoMoreRows = 0x4,
    kStmtApiOpen = 0x8,       // an OpenAPI statement is open
    kStmtClosedByTxn = 0x10,  // a commit or rollback ended its cursor (closedBy says which)
    kStmtProcCall = 0x40,
    kStmtProcReturn = 0x80,
    kStmtOutParams = 0x100,   // output parameter values are waiting
    kStmtRowsEnded = 0x200,   // every row of the result has been read
    // Its statement prepared on the server ended with a transaction: it is
    // prepared again before it runs.  A session in autocommit keeps them.
    kStmtPrepareEnded = 0x400,
    // The cursor was closed because the connection's session moved into or
    // out of an XA branch, or its branch ended (set with kStmtClosedByTxn).
    kStmtClosedByXa = 0x800,
};

// Flags of the cursor block that record which options were set (besides
// kCursorRowsetSizeChanged for the rowset size).
enum : uint16_t {
    kCursorSetType = 0x40,
    kCursorSetKeysetSize = 0x100,
};

inline constexpr uint32_t kProcNameSize = 36;

struct AgentStmt;

// The row fix-up of a catalog result (catalog.h): ING_Fetch runs it after
// every block of fetched rows, with the block and its row count, to turn
// Ingres values into ODBC values in place.  ING_Prepare clears it.
using RowFixup = void (*)(AgentStmt *stmt, Dataset *rows, uint32_t count);

// The data values a fetch of a column group was made to point into: the
// arrays they live in, the rows, and the lengths of the group's columns.
struct FetchLayout {
    const IIAPI_DATAVALUE *values = nullptr;
    const uint8_t *bytes = nullptr;
    uint16_t rows = 0;
    std::vector<II_UINT2> lengths;
};

struct AgentStmt {
    AgentConn *conn = nullptr;
    ErrorList errors;
    uint16_t flags = 0;
    // The transaction end that set kStmtClosedByTxn (a TxnCloser).
    uint8_t closedBy = 0;
    ParsedSql parsed{};
    uint16_t outParamCount = 0;
    uint32_t maxLength = 0;
    SCS_CURSOR cursor{};
    // The OpenAPI statement of the request in progress or of the open
    // result.  The statement's own calls read it freely; DRV_Cancel runs on
    // another thread and reads it under apiLock, which every change takes
    // (AgentStmtSetApi, AgentStmtTakeApi), so that a cancel never reaches a
    // handle closed meanwhile, which OpenAPI may have given again to a later
    // statement.
    void *apiStmt = nullptr;
    std::mutex apiLock;
    // A cancel arrived during the call in progress: every request the call
    // starts from then on is cancelled as soon as it exists, since the one
    // that was on its way may have completed before the cancel reached it,
    // or none was (between two requests).  Under apiLock; dropped when the
    // layer above reports the call ended (kOptionCallEnded).
    bool cancelPending = false;
    // A statement running a request on this one's behalf (a cursor's keyset
    // build or rowset lookup; AgentStmtLinkHelper): a cancel of this
    // statement reaches it too.  Under apiLock.
    AgentStmt *helper = nullptr;
    char *cursorName = nullptr;
    char *stmtName = nullptr;
    Dataset *params = nullptr;
    uint32_t hiddenColumns = 0;
    uint16_t columnCount = 0;
    ColumnInfo *columns = nullptr;
    uint16_t paramCount = 0;
    ColumnInfo *paramInfo = nullptr;
    uint16_t resultIndex = 0;
    // When its result opened, by the connection's count of opened results
    // (AgentConn::resultsOpened): a rollback to a savepoint set before then
    // closes it.  savepointClosed says that one did, until the next open.
    uint64_t openSerial = 0;
    bool savepointClosed = false;
    RowFixup rowFixup = nullptr;
    uint32_t localKind = 0;
    int16_t localType = 0;
    uint32_t localCounter = 0;
    Dataset *outParams = nullptr;
    uint32_t rowCount = 0;
    uint32_t rowsFetched = 0;
    // The row blocks that fetches filled point at this word; a branch's end
    // sets it (atomically: the end may come from another thread), so that
    // the rows read ahead of the application are not delivered after it.
    uint32_t rowsCutOff = 0;
    // The XA association of the connection (AgentConn::branchSerial) when
    // the statement's last request was made: its result belongs to it.
    uint32_t branchSerial = 0;
    uint32_t maxRows = 0;
    // SQL_ATTR_MAX_ROWS as it was when the open result was executed: a
    // change applies to the next execute, whatever the cursor.
    uint32_t resultMaxRows = 0;
    uint32_t noScan = 0;
    uint32_t queryTimeout = 0;  // seconds; 0 none
    uint16_t paramTypeCount = 0;
    ParamType *paramTypes = nullptr;
    char procOwner[kProcNameSize] = {};
    char procName[kProcNameSize] = {};
    uint16_t outParamColumnCount = 0;
    ColumnInfo *outParamColumns = nullptr;
    uint32_t paramsDescribed = 0;
    // A text sent for an integer parameter lost fractional digits since
    // the execute began (the execute then ends with 01S07).
    bool paramFractionCut = false;
    // A SELECT runs as one request that returns its whole result instead of
    // opening a cursor (kOptionWholeResult); cleared by every prepare.
    bool wholeResult = false;
    // The rows of a changing statement's RETURNING list are its result, read
    // as a select's (the cursor library's own statements ask for them); in
    // autocommit mode the statement commits once its result is closed.
    bool returningRows = false;
    // The next prepare is a direct execute's (kOptionDirectExecute: 0, not;
    // 1 or kDirectTypedParams); every prepare takes it.
    uint32_t directNext = 0;
    // The SQL given is server text (kOptionServerText), and the statement
    // prepared last was given so: its text goes to the server unconverted.
    bool serverTextIn = false;
    bool textIsServer = false;
    // A SELECT prepared for a direct execute and not described: its cursor
    // opens on its text, and the result's columns describe it (one request
    // where a prepare would add its own).  Its name is not prepared.
    bool describeAtOpen = false;

    // One conversion buffer per parameter column (a value converted for
    // sending lives here until the next conversion of that column); the
    // array has its own length, which is what releases it.
    void **paramBuffers = nullptr;
    uint16_t paramBufferCount = 0;
    // The result descriptors of the open cursor or procedure call (they
    // belong to OpenAPI and live as long as the OpenAPI statement).
    IIAPI_GETDESCRPARM resultDescr{};
    // The descriptors that the result column descriptions were built from
    // (without names).
    std::vector<IIAPI_DESCRIPTOR> describedFrom;
    // The data values of the column group being fetched and the bytes
    // they point into, kept from one fetch to the next so that a fetch
    // allocates nothing once they are large enough.
    std::vector<IIAPI_DATAVALUE> fetchValues;
    std::vector<uint8_t> fetchBytes;
    // The parameter descriptors of the row being sent (Coldata2IIDescr)
    // and the converted procedure parameter names they point into, kept
    // from one execute to the next for the same reason.
    std::vector<IIAPI_DESCRIPTOR> sendDescriptors;
    std::vector<char> sendNames;
    // Where the last fetch's values were made to point: a fetch of the
    // same group into the same storage keeps them.
    FetchLayout fetchLayout;
    // A long value being collected: capacity bytes plus 4 spare.
    uint8_t *longBuffer = nullptr;
    uint32_t longCapacity = 0;
    // The text prepared on the server when the ORDER BY retry rewrote the
    // translation (NULL otherwise); a prepare after a transaction end uses
    // it again.
    char *preparedText = nullptr;
    // Changes whenever what DRV_DescribeCols answers may have changed
    // (AgentStmtDescriptionChanged); the execute of a prepared SELECT
    // whose result has the columns described leaves it.  The layers above
    // keep a description while it holds (information code 0x32010001).
    uint32_t describeSerial = 0;
    // The result columns DRV_DescribeCols gave out last and the serial they
    // went out under, while the description depended on them alone (own
    // copies; NULL otherwise).  A later statement whose columns equal them
    // answers that serial again (AgentStmtDescribeSerial): the layers above
    // keep a description across statements with the same result columns.
    ColumnInfo *givenColumns = nullptr;
    uint16_t givenCount = 0;
    uint32_t givenSerial = 0;
    // Counts the times the statement was made ready for another text
    // (AgentStmtReset: every prepare, every catalog function): a layer
    // above that prepared a text on it and runs it again later tells by it
    // whether a look-up of its own took the statement in between.
    uint32_t prepareSerial = 0;
};

// The statement's result description may differ from the one given out
// last: a new serial, so that no layer above keeps the old one.
inline void AgentStmtDescriptionChanged(AgentStmt *stmt) { ++stmt->describeSerial; }

// Makes `handle` the statement's OpenAPI statement, under its lock; a
// cancelled call's request is cancelled at once.
void AgentStmtSetApi(AgentStmt *stmt, void *handle);
// The call during which a cancel arrived has ended: a cancel still pending
// is dropped, so that it never reaches a later call.
void AgentStmtCallEnded(AgentStmt *stmt);
// `helper` runs requests on `stmt`'s behalf until AgentStmtUnlinkHelper:
// a cancel of stmt reaches it too, and one that came earlier in stmt's call
// cancels its requests at once.
void AgentStmtLinkHelper(AgentStmt *stmt, AgentStmt *helper);
// Ends the link; a cancel still pending on the helper ends with it.
void AgentStmtUnlinkHelper(AgentStmt *stmt);
// Takes the statement's OpenAPI statement away, under its lock, for the
// caller to close: from then on no cancel reaches it.
void *AgentStmtTakeApi(AgentStmt *stmt);

// Clears the executed, no-more-rows, rows-ended and output-parameter marks
// and closes the open OpenAPI statement (messages to the statement's list).
void AgentStmtCloseCursor(AgentStmt *stmt);
// A new result of the statement begins (the cursor library's execute,
// which may read it through statements of its own): it belongs to the
// connection's XA association of now, and no earlier transaction or branch
// end closed it; SQL_ATTR_MAX_ROWS as it is now bounds it.
void AgentStmtResultOpens(AgentStmt *stmt);
// Whether the statement's result may be read now: 24000 (with its message
// on the statement) when the branch it belongs to has ended, which closed
// it; 25000 while that branch is suspended or another one is associated
// with the connection (the result waits for the resume); else 0.
uint32_t AgentStmtBranchCheck(AgentStmt *stmt);
// Closes the open OpenAPI statement, whatever its outcome, and forgets its
// result descriptors; the statement's marks stay.
void AgentStmtCloseApi(AgentStmt *stmt);
// The close, then everything a new prepare replaces.
void AgentStmtReset(AgentStmt *stmt);
// Frees the conversion buffers of the parameters and their array.
void AgentStmtFreeParamBuffers(AgentStmt *stmt);

// DRV_AllocStmt (slot 7), DRV_FreeStmt (8), DRV_GetCursorName (9),
// DRV_SetCursorName (10), DRV_CloseCursor (20), DRV_Cancel (53).
// The longest cursor name, in characters (SQL_MAX_CURSOR_NAME_LEN).
inline constexpr uint32_t kMaxCursorNameLength = 32;

uint32_t ING_AllocStmt(uint32_t conn, uint32_t *stmt);
uint32_t ING_FreeStmt(uint32_t stmt);
uint32_t ING_GetCursorName(uint32_t stmt, char *buffer, uint16_t size, uint16_t *length);
// A cursor name the application sets: 34000 when it is empty, longer than
// kMaxCursorNameLength characters or begins with SQL_CUR / SQLCUR (the
// driver's own names begin so); 3C000 when another statement of the
// connection holds it (in any case, unless either is quoted).
uint32_t ING_SetCursorName(uint32_t stmt, const char *name);
uint32_t ING_CloseCursor(uint32_t stmt);
// ING_CloseCursor of a statement found already (by a layer above).
uint32_t AgentCloseCursor(AgentStmt *stmt);
uint32_t ING_Cancel(uint32_t stmt);
