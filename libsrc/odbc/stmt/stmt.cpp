#include "odbc/stmt/stmt.h"

#include "odbc/common/chain.h"
#include "odbc/common/trace.h"
#include "odbc/connect/conn.h"
#include "odbc/connect/env.h"
#include "odbc/desc/bindings.h"
#include "odbc/desc/desc.h"
#include "odbc/diag/stmt_codes.h"
#include "odbc/stmt/slot_call.h"
#include "odbc/stmt/stmt_attr.h"
#include "scrs/scs_cursor.h"
#include "shared/column_info.h"
#include "shared/locks.h"
#include "shared/record_helpers.h"
#include "shared/rowset.h"
#include "shared/sqlstate.h"
#include "shared/typed_value.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace {

// Information codes of the statement class.
constexpr uint32_t kInfoRowCount = 0x32010000;
// The serial of the result description (see StmtColDescsAfterExecute).
constexpr uint32_t kInfoDescribeSerial = 0x32010001;
// Whether DRV_Fetch refills a row block handed back (StmtRowBlockRelease).
constexpr uint32_t kInfoRowBlockRecycled = 0x32010002;
// The count of the cursor's rows, which a change through it leaves.
constexpr uint32_t kInfoCursorRowCount = 0x32010003;
constexpr uint32_t kInfoDescribeParams = 0x3203000F;

// Buckets of the attribute table of a result.

// The options SQLSetConnectOption keeps on the connection for new
// statements.
void CopyStatementDefaults(Stmt *stmt, const Conn *conn)
{
    stmt->st_queryTimeout = conn->cn_queryTimeout;
    stmt->st_maxLength = conn->cn_maxLength;
    stmt->st_maxRows = conn->cn_maxRows;
    stmt->st_bindType = conn->cn_bindType;
    stmt->st_noScan = conn->cn_noScan;
}

// The database layer keeps some options of a statement itself: those taken
// over from the connection go down like options set on the statement.  A
// default the layer changes or refuses leaves no diagnostic on the new
// statement; the statement reports what it got when asked.
void ApplyLayerDefaults(Stmt *stmt)
{
    const std::pair<uint16_t, uint64_t> kept[] = {
        {SQL_QUERY_TIMEOUT, stmt->st_queryTimeout},
        {SQL_MAX_ROWS, stmt->st_maxRows},
        {SQL_NOSCAN, stmt->st_noScan},
        {SQL_MAX_LENGTH, stmt->st_maxLength},
    };
    for (const auto &[option, value] : kept)
        if (value != 0)
            StmtSetOption(stmt, option, value);
    if (stmt->st_cursor.retrieveData == SQL_RD_OFF)
        StmtSetOption(stmt, SQL_RETRIEVE_DATA, SQL_RD_OFF);
    stmt->st_error = 0;
    DiagMessageListFree(stmt->st_messages);
    stmt->st_messages = nullptr;
}

void Unlink(Stmt *stmt) { ChainUnlink<Stmt, &Stmt::st_next, &Stmt::st_prev>(stmt->st_conn->cn_stmts, stmt); }

void FreeAutoDescriptors(Stmt *stmt)
{
    for (Desc **d : {&stmt->st_autoArd, &stmt->st_ird, &stmt->st_autoApd, &stmt->st_ipd}) {
        if (*d)
            DescFree(*d);
        *d = nullptr;
    }
    stmt->st_ard = nullptr;
    stmt->st_apd = nullptr;
}

void AttrTableFree(Stmt *stmt)
{
    AttrOverridesFree(&stmt->st_attrs);
}

// Drops the description a prepare set aside (see st_asideDescs).
void FreeAsideDescs(Stmt *stmt)
{
    auto &aside = stmt->st_asideDescs;
    ColumnInfoFree(aside.cols, aside.count);
    AttrOverridesFree(&aside.attrs);
    aside.cols = nullptr;
    aside.count = 0;
}

// Frees an array of typed values that nobody took over, strings included.
void TypedValuesDrop(TypedValue *values, uint16_t count)
{
    AttrOverrides list{values, count};
    AttrOverridesFree(&list);
}

// The database layer's serial of the statement's result description
// (information code 0x32010001); false when the layer keeps none.
bool DescriptionSerial(Stmt *stmt, uint32_t &serial)
{
    uint16_t length = 0;
    return SlotCall<OpSlot::DRV_GetInfo>(*stmt->st_ops, stmt->st_agentStmt, kInfoDescribeSerial, &serial,
                                         uint16_t{sizeof serial}, &length) == 0 &&
           length == sizeof serial;
}

// Whether the layer refills the row block it filled last (see
// StmtRowBlockRelease).
bool RowBlockRecycled(Stmt *stmt)
{
    if (stmt->st_rowBlockRecycled < 0) {
        uint32_t answer = 0;
        uint16_t length = 0;
        const bool yes = SlotCall<OpSlot::DRV_GetInfo>(*stmt->st_ops, stmt->st_agentStmt, kInfoRowBlockRecycled,
                                                       &answer, uint16_t{sizeof answer}, &length) == 0 &&
                         length == sizeof answer && answer == 1;
        stmt->st_rowBlockRecycled = yes ? 1 : 0;
    }
    return stmt->st_rowBlockRecycled == 1;
}

bool IsParameterName(const char *name)
{
    return name[0] == '*' &&
           (name[1] == 'I' || name[1] == 'O' || name[1] == 'B' || name[1] == 'U');
}

// Counted width of a cell of a dataset type in the fetch block.
uint64_t BlockCellWidth(const ColumnInfo &col)
{
    switch (col.datasetType) {
    case 0:
    case CTYPE_BIT:
    case CTYPE_STINY:
    case CTYPE_UTINY:
        return 1;
    case CTYPE_SSHORT:
    case CTYPE_USHORT:
        return 2;
    case CTYPE_SLONG:
    case CTYPE_ULONG:
    case CTYPE_FLOAT:
        return 4;
    case CTYPE_DOUBLE:
        return 8;
    case CTYPE_DATE:
    case CTYPE_TIME:
        return 6;
    case CTYPE_TIME2:
        return 12;
    case CTYPE_TIMESTAMP:
    case CTYPE_LVCHR:
    case CTYPE_LVBIN:
    case CTYPE_VCHR:
    case CTYPE_VCHR1:
    case CTYPE_VCHR2:
    case CTYPE_VCHR4:
    case CTYPE_VBIN1:
    case CTYPE_VBIN2:
    case CTYPE_VBIN4:
    case CTYPE_WVCHR:
    case CTYPE_WLVCHR:
    case CTYPE_WVCHR4:
        return 16;
    case CTYPE_WCHR:
        return uint64_t{2} * DatasetElemSize(col.datasetType, col.datasetLength);
    default:
        return DatasetElemSize(col.datasetType, col.datasetLength);
    }
}

uint32_t MoveMessages(Stmt *stmt, uint32_t handle)
{
    MsgList list{};
    if (OpCall<OpSlot::DRV_GetErrors>(*stmt->st_ops, handle, &list) != 0)
        return 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        const int64_t row = list.rows && list.rows[i] > 0 ? list.rows[i] : SQL_ROW_NUMBER_UNKNOWN;
        DiagMessagePost(stmt->st_messages, list.texts[i], list.native, row);
    }
    const uint32_t moved = list.count;
    MsgListFree(list);
    return moved;
}

}  // namespace

// --- life cycle --------------------------------------------------------------

Stmt *StmtAlloc(Conn *conn)
{
    auto *stmt = new (std::nothrow) Stmt{};
    if (!stmt) {
        conn->cn_error = kErrMemory;
        return nullptr;
    }
    uint32_t agentStmt = 0;
    const uint32_t rc = OpCall<OpSlot::DRV_AllocStmt>(conn->cn_ops, conn->cn_agentConn, &agentStmt);
    if (rc != 0) {
        if (TraceOn())
            DebugLog("Unable to allocate statement handle");
        delete stmt;
        conn->cn_error = rc;
        return nullptr;
    }
    stmt->st_conn = conn;
    stmt->st_ops = &conn->cn_ops;
    stmt->st_agentStmt = agentStmt;
    ChainPush<Stmt, &Stmt::st_next, &Stmt::st_prev>(conn->cn_stmts, stmt);
    stmt->st_number = ++conn->cn_stmtCounter;

    CopyStatementDefaults(stmt, conn);
    stmt->st_paramsetSize = 1;
    stmt->st_paramsProcessed = nullptr;
    if (conn->cn_needbind)
        stmt->st_flags |= kStmtNeedBind;

    uint32_t code = SCS_CursorInitFromDbc(&stmt->st_cursor, agentStmt, conn->cn_agentConn, &conn->cn_ops, stmt,
                                          &conn->cn_cursor, conn->cn_hasDynMixCurs != 0);
    // The four automatic descriptors, in the order ARD, APD, IRD, IPD.
    for (int16_t type : {kDescArd, kDescApd, kDescIrd, kDescIpd}) {
        if (code != 0)
            break;
        Desc *desc = DescAlloc(type, kDescAllocAuto, stmt, nullptr);
        if (!desc) {
            code = kErrMemory;
            break;
        }
        HandleId id = 0;
        code = HandleTableAdd(DescTable(), id, desc);
        if (code == 0)
            desc->dc_handle = id;
    }
    if (code != 0) {
        // Nothing of the statement stays behind, the agent statement included.
        FreeAutoDescriptors(stmt);
        OpCall<OpSlot::DRV_FreeStmt>(conn->cn_ops, agentStmt);
        SCS_CursorFreeRowset(&stmt->st_cursor);
        Unlink(stmt);
        DiagMessageListFree(stmt->st_messages);
        delete stmt;
        conn->cn_error = code;
        return nullptr;
    }
    stmt->st_asyncEnable = conn->cn_asyncEnable;
    stmt->st_rowNumber = 0;
    stmt->st_rowsDelivered = 0;
    // The connection's SQL_ROWSET_SIZE (an ODBC 2 statement option set on
    // it) is SQLExtendedFetch's; the row array starts at one row.
    stmt->st_extendedRowsetSize = stmt->st_cursor.rowsetSize;
    stmt->st_cursor.rowsetSize = 1;
    stmt->st_savedKeysetSize = stmt->st_cursor.keysetSize;
    ApplyLayerDefaults(stmt);
    return stmt;
}

Stmt *StmtFromHandle(HandleId handle)
{
    std::lock_guard<RecursiveLock> guard(GlobalLock());
    auto *stmt = static_cast<Stmt *>(HandleTableGet(&StmtTable(), handle));
    if (!stmt || stmt->st_tag != kTagStmt)
        return nullptr;
    stmt->st_error = 0;
    return stmt;
}

void StmtClose(Stmt *stmt)
{
    stmt->st_daeState = 0;
    stmt->st_flags &= static_cast<uint16_t>(~kStmtCursorEnded);
    CursorResetPosition(&stmt->st_cursor);
    if (stmt->st_state == kStmtHasResult) {
        StmtRowBlockRelease(stmt, false);
        OpCall<OpSlot::DRV_CloseCursor>(*stmt->st_ops, stmt->st_agentStmt);
        stmt->st_state = kStmtNoResult;
        stmt->st_flags &= static_cast<uint16_t>(~kStmtResultOpen);
    }
}

bool StmtCursorOpen(Stmt *stmt)
{
    if (!(stmt->st_flags & kStmtResultOpen) || stmt->st_state != kStmtHasResult)
        return false;
    // The columns when they are described already, else the statement's
    // text: no description is asked for (an INSERT executed again and
    // again would pay for one each time).
    if (!stmt->st_colDescs)
        return stmt->st_isQuery != 0;
    // A call's output parameters travel as columns of their own names.
    return std::any_of(stmt->st_colDescs, stmt->st_colDescs + stmt->st_colCount,
                       [](const ColumnInfo &c) { return !IsParameterName(c.name); });
}

void StmtFree(Stmt *stmt)
{
    {
        // Unreachable through its handles before anything is released:
        // other threads look handles up, and refuse calls or read
        // diagnostics, under the global lock.
        std::lock_guard<RecursiveLock> guard(GlobalLock());
        for (Desc *desc : {stmt->st_autoArd, stmt->st_autoApd, stmt->st_ird, stmt->st_ipd})
            if (desc)
                DescRetire(desc);
        stmt->st_tag = kTagFreed;
        HandleTableRemove(&StmtTable(), stmt->st_handle);
    }
    // An application descriptor that is current stays with the application
    // as it is: the statement lets go of it before its bindings go.
    stmt->st_ard = stmt->st_autoArd;
    stmt->st_apd = stmt->st_autoApd;

    StmtFreeResult(stmt);
    FreeAsideDescs(stmt);
    StmtRowBlockReset(stmt);
    StmtUnbindAll(stmt);
    StmtResetParams(stmt);
    free(stmt->st_params);
    stmt->st_params = nullptr;
    free(stmt->st_paramTypes);
    stmt->st_paramTypes = nullptr;
    stmt->st_paramRoom = 0;
    free(stmt->st_typesSent);
    stmt->st_typesSent = nullptr;
    stmt->st_typesSentCount = 0;
    FreeAutoDescriptors(stmt);
    OpCall<OpSlot::DRV_FreeStmt>(*stmt->st_ops, stmt->st_agentStmt);
    SCS_CursorFreeRowset(&stmt->st_cursor);

    free(stmt->st_setPosBlock);
    stmt->st_setPosBlock = nullptr;
    free(stmt->st_bulkColumns);
    stmt->st_bulkColumns = nullptr;
    if (stmt->st_ops->type & kOpFlagCallerOwnsData) {
        if (stmt->st_setPosData) {
            DatasetFree(stmt->st_setPosData);
            free(stmt->st_setPosData);
        }
        free(stmt->st_setPosBuffer);
    }
    stmt->st_setPosData = nullptr;
    stmt->st_setPosBuffer = nullptr;

    AttrTableFree(stmt);
    ColumnValueFree(&stmt->st_piece);
    ColumnInfoFree(stmt->st_bookmarkDesc, 1);
    stmt->st_bookmarkDesc = nullptr;

    Unlink(stmt);
    DiagMessageListFree(stmt->st_messages);
    stmt->st_messages = nullptr;
    stmt->st_state = kStmtFreed;
    delete stmt;
}

uint32_t StmtResetParams(Stmt *stmt)
{
    // The arrays are emptied, not freed: an application that resets its
    // parameters after every execution binds them again at once.  Only the
    // slots handed out since the last reset can be other than zero.
    const uint16_t used = std::min(stmt->st_paramTouched, stmt->st_paramSlots);
    if (stmt->st_params) {
        if (!stmt->st_conn->cn_hasV2DAE) {
            for (uint16_t i = 0; i < used; ++i) {
                BoundParam &p = stmt->st_params[i];
                // Most slots never had parts: no call for them.
                if (p.parts || p.partLengths)
                    StmtPartsFree(&p.parts, p.partCount, &p.partLengths);
            }
        }
        memset(static_cast<void *>(stmt->st_params), 0, sizeof(BoundParam) * used);
    }
    if (stmt->st_paramTypes)
        memset(static_cast<void *>(stmt->st_paramTypes), 0, sizeof(ParamType) * used);
    if (stmt->st_daeData) {
        if (stmt->st_ops->type & kOpFlagCallerOwnsData) {
            DatasetFree(stmt->st_daeData);
            free(stmt->st_daeData);
        }
        stmt->st_daeData = nullptr;
    }
    stmt->st_paramSlots = 0;
    stmt->st_paramTouched = 0;
    // The application's parameter descriptor has no records left: its
    // SQL_DESC_COUNT reads 0, and no record described beyond the bound ones
    // stays behind.
    if (Desc *apd = stmt->st_apd; apd && apd->dc_count > 0) {
        DescRecsTruncate(apd, 0);
        apd->dc_count = 0;
    }
    stmt->st_flags &= static_cast<uint16_t>(~kStmtParamTypesSent);
    return 0;
}

// --- messages ----------------------------------------------------------------

void StmtPostMessage(Stmt *stmt, const char *text, uint32_t native)
{
    DiagMessagePost(stmt->st_messages, text, native);
}

char *StmtPopMessage(Stmt *stmt, uint32_t *native)
{
    return DiagMessagePop(stmt->st_messages, native);
}

uint32_t StmtAgentMessages(Stmt *stmt)
{
    const uint32_t fromStmt = MoveMessages(stmt, stmt->st_agentStmt);
    const uint32_t fromConn = ConnAgentMessages(stmt->st_conn, stmt);
    return fromStmt + fromConn > 0 ? 1 : 0;
}

// --- result and parameter descriptions --------------------------------------

uint32_t StmtFreeResult(Stmt *stmt)
{
    StmtRowBlockRelease(stmt, false);
    StmtFreeColDescs(stmt);
    StmtParamDescsFree(stmt);
    return 0;
}

void StmtFreeColDescs(Stmt *stmt)
{
    ColumnInfoFree(stmt->st_colDescs, stmt->st_colCount);
    stmt->st_colDescs = nullptr;
    stmt->st_colCount = 0;
    stmt->st_colDescsSerialKnown = false;
    AttrTableFree(stmt);
}

namespace {

// The description held, its overrides and serial, and the row block's
// size, as StmtColDescs keeps them.
void HoldColDescs(Stmt *stmt, ColumnInfo *cols, uint16_t count, AttrOverrides attrs, bool serialKnown,
                  uint32_t serial)
{
    stmt->st_colDescs = cols;
    stmt->st_colCount = cols ? count : 0;
    AttrTableFree(stmt);
    stmt->st_attrs = attrs;
    stmt->st_colDescsSerialKnown = cols && serialKnown;
    stmt->st_colDescsSerial = serial;
    stmt->st_rowsPerBlock = static_cast<uint16_t>(
        std::min<uint32_t>(RowsPerBlock(cols, stmt->st_colCount), stmt->st_conn->cn_fetchSize));
}

// Takes the description set aside over when the layer describes the
// result under its serial; drops it otherwise.  True when taken.
bool TakeAsideDescs(Stmt *stmt)
{
    auto &aside = stmt->st_asideDescs;
    if (!aside.cols)
        return false;
    uint32_t serial = 0;
    if (!DescriptionSerial(stmt, serial) || serial != aside.serial) {
        FreeAsideDescs(stmt);
        return false;
    }
    HoldColDescs(stmt, aside.cols, aside.count, aside.attrs, true, serial);
    aside.cols = nullptr;
    aside.count = 0;
    aside.attrs = AttrOverrides{};
    return true;
}

}  // namespace

void StmtColDescsSetAside(Stmt *stmt)
{
    FreeAsideDescs(stmt);
    if (!stmt->st_colDescs || !stmt->st_colDescsSerialKnown)
        return;
    auto &aside = stmt->st_asideDescs;
    aside.cols = stmt->st_colDescs;
    aside.count = stmt->st_colCount;
    aside.serial = stmt->st_colDescsSerial;
    aside.attrs = stmt->st_attrs;
    stmt->st_attrs = AttrOverrides{};
    stmt->st_colDescs = nullptr;
    stmt->st_colCount = 0;
    stmt->st_colDescsSerialKnown = false;
}

void StmtColDescsAfterExecute(Stmt *stmt)
{
    if (stmt->st_colDescs && stmt->st_colDescsSerialKnown) {
        uint32_t serial = 0;
        if (DescriptionSerial(stmt, serial) && serial == stmt->st_colDescsSerial)
            return;
    }
    StmtFreeColDescs(stmt);
}

ColumnInfo *StmtColDescs(Stmt *stmt)
{
    if (stmt->st_colDescs || TakeAsideDescs(stmt))
        return stmt->st_colDescs;
    Conn *conn = stmt->st_conn;
    uint16_t count = 0;
    ColumnInfo *cols = nullptr;
    uint32_t rc;
    AttrOverrides overrides{};
    if (conn->cn_hasDescribeColsEx) {
        AttrTableFree(stmt);
        uint16_t attrCount = 0;
        TypedValue *attrs = nullptr;
        rc = OpCall<OpSlot::DRV_DescribeColsEx>(*stmt->st_ops, stmt->st_agentStmt, &count,
                                                &attrCount, &cols, &attrs);
        // The statement keeps the list as it came, strings and all.
        if (rc == 0 && attrCount != 0 && attrs)
            overrides = AttrOverrides{attrs, attrCount};
        else
            TypedValuesDrop(attrs, attrCount);
    } else {
        rc = OpCall<OpSlot::DRV_DescribeCols>(*stmt->st_ops, stmt->st_agentStmt, &count, &cols);
    }
    if (rc != 0) {
        ColumnInfoFree(cols, count);
        stmt->st_error = rc;
        StmtAgentMessages(stmt);
        return nullptr;
    }
    uint32_t serial = 0;
    const bool serialKnown = cols && DescriptionSerial(stmt, serial);
    HoldColDescs(stmt, cols, count, overrides, serialKnown, serial);
    return cols;
}

ColumnInfo *StmtColDescLookup(Stmt *stmt, uint16_t n)
{
    ColumnInfo *descs = StmtColDescs(stmt);
    if (!descs)
        return nullptr;
    if (n >= 1 && n <= stmt->st_colCount)
        return &descs[n - 1];
    if (n > stmt->st_colCount || !stmt->st_cursor.useBookmarks) {
        stmt->st_error = kErrColumnNumber;
        return nullptr;
    }
    // The bookmark column is described once per statement: 8 bytes.
    if (!stmt->st_bookmarkDesc) {
        ColumnInfo *bookmark = ColumnInfoAlloc(1);
        if (!bookmark) {
            stmt->st_error = kErrMemory;
            return nullptr;
        }
        strcpy(bookmark->name, "BOOKMARK");
        bookmark->sqlType = SQL_CHAR;
        bookmark->nullable = SQL_NO_NULLS;
        bookmark->columnSize = 8;
        bookmark->decimalDigits = 0;
        bookmark->displaySize = 8;
        bookmark->datasetLength = 8;
        stmt->st_bookmarkDesc = bookmark;
    }
    stmt->st_bookmarkDesc->sqlType = StmtBookmarkType(stmt);
    return stmt->st_bookmarkDesc;
}

uint32_t StmtOdbcVersion(const Stmt *stmt)
{
    return stmt->st_conn && stmt->st_conn->cn_env ? stmt->st_conn->cn_env->ev_odbcVersion : 3;
}

int16_t StmtBookmarkType(const Stmt *stmt)
{
    return stmt->st_cursor.useBookmarks == SQL_UB_VARIABLE ? SQL_BINARY : SQL_CHAR;
}

uint32_t StmtParamDescsFree(Stmt *stmt)
{
    ColumnInfoFree(stmt->st_paramDescs, stmt->st_paramCount);
    stmt->st_paramDescs = nullptr;
    stmt->st_paramCount = 0;
    stmt->st_paramDescsRead = 0;
    return 0;
}

ColumnInfo *StmtParamDesc(Stmt *stmt, uint16_t n)
{
    if (n < 1 || n > stmt->st_paramCount) {
        stmt->st_error = kErrParamNumber;
        return nullptr;
    }
    if (!stmt->st_paramDescsRead && (stmt->st_flags & kStmtPrepared) &&
        !(stmt->st_flags & kStmtResultOpen)) {
        // The prepare's descriptions may be provisional: the layer
        // describes its parameters in full once asked to.
        const uint32_t full = 1;
        if (OpCall<OpSlot::DRV_SetInfo>(*stmt->st_ops, stmt->st_agentStmt, kInfoDescribeParams,
                                        &full) == 0) {
            uint16_t count = 0;
            ColumnInfo *descs = nullptr;
            if (OpCall<OpSlot::DRV_DescribeParams>(*stmt->st_ops, stmt->st_agentStmt, &count,
                                                   &descs) == 0) {
                StmtParamDescsFree(stmt);
                stmt->st_paramCount = descs ? count : 0;
                stmt->st_paramDescs = descs;
            }
        }
        stmt->st_paramDescsRead = 1;
    }
    if (n > stmt->st_paramCount) {
        stmt->st_error = kErrParamNumber;
        return nullptr;
    }
    return &stmt->st_paramDescs[n - 1];
}

uint16_t RowsPerBlock(const ColumnInfo *descs, uint16_t count)
{
    if (count == 0 || !descs)
        return 0;
    uint64_t width = 0;
    for (uint16_t i = 0; i < count; ++i)
        width += 2 + BlockCellWidth(descs[i]);
    // A row wider than the block still fetches, one row at a time.
    return static_cast<uint16_t>(std::clamp<uint64_t>(65535 / width, 1, 65535));
}

void StmtRowBlockRelease(Stmt *stmt, bool ask)
{
    if (!(ask ? RowBlockRecycled(stmt) : stmt->st_rowBlockRecycled == 1)) {
        StmtRowBlockReset(stmt);
        return;
    }
    stmt->st_rowBlock.rowsInUse = 0;
    RowsetDestroy(&stmt->st_cursor.rowset);
    if (stmt->st_conn->cn_hasV2DAE)
        ColumnValueFree(&stmt->st_piece);
    stmt->st_nextRow = 0;
}

uint32_t StmtRowBlockReset(Stmt *stmt)
{
    DatasetFree(&stmt->st_rowBlock);
    RowsetDestroy(&stmt->st_cursor.rowset);
    if (stmt->st_conn->cn_hasV2DAE)
        ColumnValueFree(&stmt->st_piece);
    stmt->st_nextRow = 0;
    return 0;
}

void ColumnValueFree(PieceState *state)
{
    if (state->valid && state->value) {
        if (DatasetIsLongType(state->cellType))
            free(LongCellBlock(static_cast<const uint8_t *>(state->value)));
        free(state->value);
        state->value = nullptr;
    }
    state->valid = 0;
}

// --- counts and sizes --------------------------------------------------------

uint32_t StmtParamsetSizeSet(Stmt *stmt, uint32_t n, uint64_t *processed)
{
    if (!stmt->st_conn->cn_hasParamOp)
        return n == 1 ? 0u : uint32_t{kErrNotSupported};
    if (n == 0)
        return kErrRowValue;
    stmt->st_paramsetSize = n;
    stmt->st_paramsProcessed = processed;
    return 0;
}

uint32_t StmtNumResultCols(Stmt *stmt, int16_t *out)
{
    if (stmt->st_state != kStmtHasResult)
        return kErrSequence;
    if (!out)
        return 0;
    if (const ColumnInfo *descs = StmtColDescs(stmt)) {
        int16_t visible = 0;
        for (uint16_t i = 0; i < stmt->st_colCount; ++i)
            if (!IsParameterName(descs[i].name))
                ++visible;
        *out = visible;
        return 0;
    }
    if (stmt->st_error == 0)
        *out = 0;
    return stmt->st_error;
}

uint32_t StmtNumParams(Stmt *stmt, int16_t *out)
{
    if (stmt->st_state != kStmtHasResult)
        return kErrSequence;
    if (out)
        *out = static_cast<int16_t>(stmt->st_paramCount);
    return 0;
}

uint32_t StmtRowCount(Stmt *stmt, int64_t *count, bool cursor)
{
    int32_t value = 0;
    uint16_t length = 0;
    const uint32_t rc = SlotCall<OpSlot::DRV_GetInfo>(*stmt->st_ops, stmt->st_agentStmt,
                                                      cursor ? kInfoCursorRowCount : kInfoRowCount, &value,
                                                      uint16_t{4}, &length);
    if (rc != 0)
        return rc;
    if (count)
        *count = value;
    return 0;
}

// --- implementations ---------------------------------------------------------

SQLRETURN CloseCursorImpl(Stmt *stmt, NoArgs &)
{
    // Closed by the end of its transaction, which the Driver Manager does
    // not always hear of: the application closes it once more.
    if (stmt->st_flags & kStmtCursorEnded) {
        StmtClose(stmt);
        return SQL_SUCCESS;
    }
    // A statement that made no result set (an UPDATE, a DELETE) has no
    // cursor to close either.
    if (!StmtCursorOpen(stmt)) {
        stmt->st_error = kErrCursorState;
        return SQL_ERROR;
    }
    StmtClose(stmt);
    return stmt->st_error != 0 ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN NumResultColsImpl(Stmt *stmt, CountArgs &a)
{
    if (const uint32_t code = StmtNumResultCols(stmt, a.count)) {
        stmt->st_error = code;
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

SQLRETURN NumParamsImpl(Stmt *stmt, CountArgs &a)
{
    if (const uint32_t code = StmtNumParams(stmt, a.count)) {
        stmt->st_error = code;
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

SQLRETURN RowCountImpl(Stmt *stmt, RowCountArgs &a)
{
    int64_t count = 0;
    if (const uint32_t code = StmtRowCount(stmt, &count)) {
        stmt->st_error = code;
        return SQL_ERROR;
    }
    if (a.rowCount)
        *a.rowCount = count;
    return SQL_SUCCESS;
}
