// The cursor library's layer of the operation table.
//
// The layer copies the agent's table once per process and replaces the
// slots through which a statement becomes a cursor: allocation and release
// (the library's object lives inside each agent statement), prepare (the
// analysis decides the cursor the statement gets), parameters (copies are
// kept, since the library runs statements of its own with them), execute
// (keysets are built and static results cached), the fetches, close and the
// row count.  The agent below only ever runs forward-only statements.
#include "scrs/sc_s.h"
#include "scrs/scs_catalog.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/describe.h"
#include "drv_ingii/env.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/execute.h"
#include "drv_ingii/fetch_rows.h"
#include "drv_ingii/session.h"
#include "drv_ingii/statement.h"
#include "scrs/cache/ss.h"
#include "scrs/keys/ks_keys.h"
#include "scrs/scs_combined.h"
#include "scrs/scs_describe.h"
#include "scrs/scs_dynamic.h"
#include "scrs/scs_object.h"
#include "scrs/sql/da_array.h"
#include "shared/dataset.h"
#include "shared/dataset_ops.h"
#include "shared/outstr.h"
#include "shared/layers.h"
#include "shared/rowset.h"
#include "util/log.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// The statement's row count, and its cursor's (which a change through the
// cursor leaves).
constexpr uint32_t kInfoRowCount = 0x32010000;
constexpr uint32_t kInfoCursorRowCount = 0x32010003;

OpTable g_layerTable;
OpTableRef g_lowerRef;

const OpTableRef &Lower() { return g_lowerRef; }

// Whether slot S below is the agent's own function: then a statement this
// layer has found already goes to the agent as it is, not looked up again.
template <OpSlot S>
bool LowerIsAgent(OpFn<S> agent)
{
    return OpFind<S>(Lower()) == agent;
}

bool Scrollable(const SCS_CURSOR &c) { return c.cursorType != SQL_CURSOR_FORWARD_ONLY; }

bool IsSelect(const ScsObject &o) { return o.info[0].kind == SCR_KIND_SELECT; }

// A positioned statement keeps its parameters: they go down again with the
// key values of the cursor's current row.
bool IsPositioned(const ScsObject &o)
{
    return o.info[0].kind == SCR_KIND_POSITIONED_DELETE || o.info[0].kind == SCR_KIND_POSITIONED_UPDATE;
}

// Hands the held parameter copy and the application's types down again
// (after the library's own statements ran on the agent statement).
uint32_t HandParamsDown(ScsObject &o)
{
    if ((o.cursor->flags & kScsHeldParams) && o.heldParams) {
        Dataset *copy = nullptr;
        if (const uint32_t rc = DatasetClone(&copy, o.heldParams); rc != kScsOk)
            return rc;
        if (const uint32_t rc = OpCall<OpSlot::DRV_SetParams>(Lower(), o.stmtHandle, copy); rc != kScsOk)
            return rc;
    }
    if (o.paramTypesMark && !o.appTypes.empty())
        return OpCall<OpSlot::DRV_SetParamTypes>(Lower(), o.stmtHandle,
                                                 static_cast<uint16_t>(o.appTypes.size()), o.appTypes.data());
    return kScsOk;
}

// Reads the whole result of a static cursor into the result-set cache.  A
// result that could not be read whole is closed below at once: nothing will
// read the rest, and in autocommit mode its transaction ends with it.
uint32_t CacheStaticResult(ScsObject &o)
{
    uint32_t rows = 0;
    if (const uint32_t rc = SS_GetRsltSet(o.staticCache, &Lower(), o.stmtHandle, &rows); rc != kScsOk) {
        (void)OpCall<OpSlot::DRV_CloseCursor>(Lower(), o.stmtHandle);
        return rc;
    }
    o.cursor->totalRows = static_cast<int32_t>(rows);
    return kScsOk;
}

uint32_t Fail(ScsObject *o, uint32_t rc)
{
    if (rc != kScsOk)
        scs_p_CollectHelperDiags(o);
    return rc;
}

}  // namespace

void SCS_Init(OpTableRef &ref)
{
    // The first call runs at library start-up, before any other thread can
    // be inside the driver; later calls only read the table.
    if (g_lowerRef.table == nullptr) {
        if (const OpTable *lower = OpTableOf(ref))
            g_layerTable = *lower;
        OpTable &t = g_layerTable;
        OpSet<OpSlot::DRV_GetInfo>(t, SCS_GetInfo);
        OpSet<OpSlot::DRV_Connect>(t, SCS_Connect);
        OpSet<OpSlot::DRV_Disconnect>(t, SCS_Disconnect);
        OpSet<OpSlot::DRV_AllocStmt>(t, SCS_AllocStmt);
        OpSet<OpSlot::DRV_FreeStmt>(t, SCS_FreeStmt);
        OpSet<OpSlot::DRV_Prepare>(t, SCS_Prepare);
        OpSet<OpSlot::DRV_SetParams>(t, SCS_SetParams);
        OpSet<OpSlot::DRV_Execute>(t, SCS_Execute);
        OpSet<OpSlot::DRV_SetParamTypes>(t, SCS_SetParamTypes);
        OpSet<OpSlot::DRV_Fetch>(t, SCS_Fetch);
        OpSet<OpSlot::DRV_CloseCursor>(t, SCS_CloseCursor);
        OpSet<OpSlot::DRV_FetchRowset>(t, SCS_FetchRowset);
        OpSet<OpSlot::DRV_SetPos>(t, SCS_SetPos);
        OpSet<OpSlot::DRV_FetchScroll>(t, SCS_FetchScroll);
        OpSet<OpSlot::DRV_BulkOperations>(t, SCS_BulkOperations);
        SCS_InstallCombined(t);
        g_lowerRef = ref;
    }
    ref.table = &g_layerTable;
}

const OpTableRef &SCS_LowerRef() { return g_lowerRef; }

namespace {

VNX_REGISTRATION void RegisterLayer() { OpLayerRegister(OpLayer::CursorLibrary, SCS_Init); }

// The describer as the agent asks for it: the context lives for the call.
uint32_t DescribeParams(const char *sql, const char *defaultType, ParamProbeRun run, void *arg)
{
    SCS_PARAMDESC ctx;
    SCS_ParamDescInit(&ctx, defaultType);
    struct CtxGuard {
        SCS_PARAMDESC *ctx;
        ~CtxGuard() { SCS_ParamDescFree(ctx); }
    } guard{&ctx};
    if (const uint32_t rc = SCS_ParamDescAnalyse(&ctx, sql); rc != 0)
        return rc;
    return run(arg, ParamProbes{ctx.probes, ctx.probeCount, ctx.described, ctx.markers, ctx.targets});
}

constexpr AgentStatementAnalyser kAnalyser{DescribeParams, SCS_GetColAttrs};

VNX_REGISTRATION void RegisterAnalyser() { AgentSetStatementAnalyser(&kAnalyser); }

}  // namespace

uint32_t SCS_Connect(uint32_t server, ConnectInfo *info, uint32_t *connOut)
{
    if (const uint32_t rc = OpCall<OpSlot::DRV_Connect>(Lower(), server, info, connOut); rc != kScsOk)
        return rc;
    AgentConn *conn = connOut ? AgentFindConn(*connOut) : nullptr;
    HashTable *cache = conn ? KS_KeyCacheNew() : nullptr;
    if (!cache) {
        // The session is open below: close it rather than leave it behind.
        if (connOut)
            OpCall<OpSlot::DRV_Disconnect>(Lower(), *connOut);
        return conn ? kScsNoMemory : kScsGeneral;
    }
    conn->scsKeyCache = cache;
    if (info)
        scs_p_SaveConnectInfo(server, *connOut, *info);
    return kScsOk;
}

uint32_t SCS_Disconnect(uint32_t handle)
{
    AgentConn *conn = AgentFindConn(handle);
    if (!conn)
        return kScsBadArgument;
    KS_KeyCacheFree(&conn->scsKeyCache);
    scs_p_DropConnectInfo(handle);
    return OpCall<OpSlot::DRV_Disconnect>(Lower(), handle);
}

uint32_t SCS_AllocStmt(uint32_t conn, uint32_t *stmtOut)
{
    if (const uint32_t rc = OpCall<OpSlot::DRV_AllocStmt>(Lower(), conn, stmtOut); rc != kScsOk)
        return rc;
    AgentStmt *stmt = AgentFindStmt(*stmtOut);
    const uint32_t rc = stmt ? scs_p_CursorInit(stmt, *stmtOut, conn, &Lower()) : kScsGeneral;
    if (rc != kScsOk) {
        OpCall<OpSlot::DRV_FreeStmt>(Lower(), *stmtOut);
        *stmtOut = 0;
    }
    return rc;
}

uint32_t SCS_FreeStmt(uint32_t handle)
{
    if (AgentStmt *stmt = AgentFindStmt(handle))
        scs_p_CursorFree(stmt);
    return OpCall<OpSlot::DRV_FreeStmt>(Lower(), handle);
}

uint32_t SCS_Prepare(uint32_t handle, const char *sql)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    ScsObject *o = stmt ? stmt->cursor.lib : nullptr;
    if (!o)
        return kScsBadArgument;
    o->positionedRowCount = -1;
    if (const uint32_t rc = OpCall<OpSlot::DRV_Prepare>(Lower(), handle, sql); rc != kScsOk)
        return rc;
    // The agent statement holds the application's statement again.
    o->cursor->flags &= static_cast<uint16_t>(~(kScsReprepare | kScsRefetchPrepared));
    // What a re-prepare sends again, as server text.
    o->preparedText = ScsNarrowIsCodePage() ? ScsServerTextOf(sql) : std::string(sql);
    if (const uint32_t rc = scs_p_PrepareCursor(o, sql); rc != kScsOk)
        return Fail(o, rc);
    SCS_CURSOR &c = *o->cursor;
    if ((stmt->parsed.flags & kParsedHasMarkers) && c.cursorType == SQL_CURSOR_KEYSET_DRIVEN)
        c.flags |= kScsHeldParams;
    c.flags |= kScsThroughLayer;
    return kScsOk;
}

uint32_t SCS_SetParams(uint32_t handle, Dataset *rows)
{
    ScsObject *o = scs_p_Object(handle);
    if (!o)
        return kScsBadArgument;
    if ((Scrollable(*o->cursor) || IsPositioned(*o)) && rows) {
        Dataset *copy = nullptr;
        if (const uint32_t rc = DatasetClone(&copy, rows); rc != kScsOk)
            return rc;
        DatasetPtr(o->heldParams).reset();
        o->heldParams = copy;
        o->cursor->flags |= kScsHeldParams;
    }
    if (LowerIsAgent<OpSlot::DRV_SetParams>(&ING_SetParams))
        return AgentSetParams(o->stmt, rows);
    return OpCall<OpSlot::DRV_SetParams>(Lower(), handle, rows);
}

uint32_t SCS_SetParamTypes(uint32_t handle, uint16_t count, const ParamType *types)
{
    ScsObject *o = scs_p_Object(handle);
    if (!o)
        return kScsBadArgument;
    o->appTypes.assign(types, types + (types ? count : 0));
    return OpCall<OpSlot::DRV_SetParamTypes>(Lower(), handle, count, types);
}

namespace {

// SCS_Execute; `*relaxed`: the cursor works with other options than it was
// prepared with (a lock cursor compares values instead, the connection being
// in autocommit mode now; a SELECT for several parameter sets is read
// forward only).
uint32_t ExecuteResult(uint32_t handle, bool *relaxed)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    ScsObject *o = stmt ? stmt->cursor.lib : nullptr;
    if (!o)
        return kScsBadArgument;
    if (!(stmt->flags & kStmtPrepared)) {
        log_warning("execute without prior prepare");
        return kScsSequence;
    }
    SCS_CURSOR &c = *o->cursor;
    o->positionedRowCount = -1;
    c.flags |= kScsThroughLayer;
    AgentStmtResultOpens(stmt);
    o->rowLimit = stmt->resultMaxRows;
    scs_p_NoteTransaction(o);
    bool positioned = false;
    if (const uint32_t rc = scs_p_PositionedExecute(o, &positioned); rc != kScsOk || positioned)
        return rc;

    if (Scrollable(c)) {
        if (c.flags & kScsReprepare) {
            if (const uint32_t rc = ScsPrepareServerText(Lower(), handle, o->preparedText.c_str()); rc != kScsOk)
                return rc;
            c.flags &= static_cast<uint16_t>(~kScsReprepare);
            if (const uint32_t rc = HandParamsDown(*o); rc != kScsOk)
                return rc;
        }
        if (o->info[0].kind == SCR_KIND_NONE) {
            const bool given = stmt->parsed.givenText != nullptr;
            const char *text = given ? stmt->parsed.givenText : o->stmtText.c_str();
            if (const uint32_t rc = scs_p_PrepareCursor(o, text, !given || stmt->textIsServer); rc != kScsOk)
                return Fail(o, rc);
        }
        if (IsSelect(*o) && (c.flags & kScsHeldParams) && o->heldParams && o->heldParams->rowsInUse > 1) {
            if (const uint32_t rc = scs_p_ForwardOnlyForSets(o); rc != kScsOk)
                return Fail(o, rc);
            *relaxed = true;
        }
    }
    if (Scrollable(c)) {
        if (const uint32_t rc = scs_p_LockOutsideTransaction(o, relaxed); rc != kScsOk)
            return Fail(o, rc);
        scs_p_WindowReset(o);
        // A new result: no row of it is current before its first fetch, and
        // no row of it was shown before (its versions are not those of an
        // earlier execute's).
        CursorResetPosition(&c);
        o->fetchedRows = 0;
        if (c.cursorType == SQL_CURSOR_DYNAMIC && c.rowVersions && o->rowVersion.sideStmt)
            if (const uint32_t rc = rvc_DeleteCursorRows(o); rc != kScsOk)
                return Fail(o, rc);
        if (IsSelect(*o) && c.cursorType == SQL_CURSOR_KEYSET_DRIVEN && c.keysetSize == 0) {
            if (const uint32_t rc = KS_GetKeySet_KSD(o); rc != kScsOk)
                return Fail(o, rc);
            // The keyset ran on the library's own statement and the rows
            // are read by their keys: the application's SELECT, which the
            // agent statement still holds prepared, is never run as such.
            return kScsOk;
        }
        // Dynamic and mixed cursors read every rowset by a seek of their
        // own: a cursor of the application's SELECT would only be closed
        // again, a request for nothing, at the first fetch.
        if (IsSelect(*o) && (c.cursorType == SQL_CURSOR_DYNAMIC || c.cursorType == SQL_CURSOR_KEYSET_DRIVEN) &&
            !((o->updFlags & SCR_HAS_AGGREGATE) && o->updFlags != kScsNotSelect))
            return kScsOk;
    }

    if (const uint32_t rc = LowerIsAgent<OpSlot::DRV_Execute>(&ING_Execute)
                                ? AgentExecute(stmt)
                                : OpCall<OpSlot::DRV_Execute>(Lower(), handle);
        rc != kScsOk)
        return rc;

    // Keys found at prepare for the rows of the one table (table columns
    // read with them).
    const bool keyed = o->tableColumns && o->keyset && o->keyset->keyDescs && o->keyset->keyDescs->count > 0;
    if (Scrollable(c) && IsSelect(*o) && keyed && scs_p_StaticChangesRows(o)) {
        // The snapshot comes from a statement of the library's own, which
        // pairs every row with its keys.
        if (const uint32_t rc = OpCall<OpSlot::DRV_CloseCursor>(Lower(), handle); rc != kScsOk)
            return rc;
        const uint32_t rc = scs_p_StaticExecute(o);
        return rc == kScsOk || rc == kScsErrorInRow ? rc : Fail(o, rc);
    }
    if (c.cursorType == SQL_CURSOR_STATIC && IsSelect(*o) && c.concurrency == SQL_CONCUR_READ_ONLY &&
        !(c.flags & kScsStaticCached)) {
        if (const uint32_t rc = CacheStaticResult(*o); rc != kScsOk)
            return Fail(o, rc);
        if (const uint32_t rc = OpCall<OpSlot::DRV_CloseCursor>(Lower(), handle); rc != kScsOk)
            return rc;
        c.flags |= kScsStaticCached;
    }
    return kScsOk;
}

}  // namespace

uint32_t SCS_Execute(uint32_t handle)
{
    // The query timeout bounds the whole execute: a static cursor's result
    // or a keyset-driven one's keys are read in many requests.
    const CallTimeLimit limit(AgentFindStmt(handle));
    bool relaxed = false;
    uint32_t rc = ExecuteResult(handle, &relaxed);
    // The options the cursor works with now are told (01S02).
    if (relaxed && (rc == kScsOk || rc == kAgCompletedWithInfo)) {
        ErrAddCode(&AgentFindStmt(handle)->errors, kAgOptionChanged);
        rc = kAgCompletedWithInfo;
    }
    return rc;
}

uint32_t SCS_Fetch(uint32_t handle, uint16_t rows, Dataset *out)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    ScsObject *o = stmt ? stmt->cursor.lib : nullptr;
    if (!o)
        return kScsBadArgument;
    SCS_CURSOR &c = *o->cursor;
    if (c.cursorType != SQL_CURSOR_STATIC || rows == 0)
        return LowerIsAgent<OpSlot::DRV_Fetch>(&ING_Fetch) ? AgentFetch(stmt, rows, out)
                                                            : OpCall<OpSlot::DRV_Fetch>(Lower(), handle, rows, out);
    // The snapshot is the branch's: none of it after the branch's end.
    if (const uint32_t rc = AgentStmtBranchCheck(stmt); rc != kScsOk)
        return rc;

    if (!(c.flags & kScsStaticCached)) {
        if (const uint32_t rc = CacheStaticResult(*o); rc != kScsOk)
            return Fail(o, rc);
        if (c.concurrency != SQL_CONCUR_LOCK) {
            if (const uint32_t rc = OpCall<OpSlot::DRV_CloseCursor>(Lower(), handle); rc != kScsOk)
                return rc;
        }
        c.flags |= kScsStaticCached;
    }
    Dataset *read = nullptr;
    if (const uint32_t rc = scs_p_StaticRows(o, kSsSequential, rows, &read); rc != kScsOk) {
        DatasetPtr(read).reset();
        return rc;
    }
    DatasetFree(out);
    *out = *read;
    std::free(read);
    if (stmt->maxLength > 0)
        return DatasetTruncate(out, stmt->maxLength);
    return kScsOk;
}

namespace {

bool DatasetUntouched(const Dataset *ds)
{
    return !ds || (!ds->columns && ds->columnsAllocated == 0 && ds->columnsInUse == 0 && ds->rowsAllocated == 0 &&
                   ds->rowsInUse == 0 && !ds->cutOff);
}

bool CacheClosed(const DSC &cache)
{
    return !cache.dataFile && !cache.indexFile && cache.state == kDscClosed;
}

// Whether the cursor's caches are in the state their resets leave them in
// (a forward-only cursor never fills them): closing them again changes
// nothing.
bool CachesEmpty(const ScsObject &o)
{
    const SS_RSLTSET *ss = o.staticCache;
    const KSD *ks = o.keyset;
    return (!ss || (DatasetUntouched(ss->rows) && CacheClosed(ss->cache) && ss->position == 0 &&
                    ss->windowBase == 0 && ss->rowCount == 0)) &&
           (!ks || (!ks->keyStatuses && ks->windowBase == -1 && ks->keyCount == 0 && !ks->keys &&
                    CacheClosed(ks->cache))) &&
           o.staticKeyColumns == 0 && o.staticExactColumns == 0 && o.fetchedRows == 0 &&
           o.staticChanged.empty() && o.shownValues.empty() && o.rekeyed.empty() && o.staticAdded.empty();
}

}  // namespace

uint32_t SCS_CloseCursor(uint32_t handle)
{
    ScsObject *o = scs_p_Object(handle);
    if (!o)
        return kScsBadArgument;
    SCS_CURSOR &c = *o->cursor;
    c.flags |= kScsReprepare;
    c.flags &= static_cast<uint16_t>(~(kScsStaticCached | kScsThroughLayer));
    if (CachesEmpty(*o))
        return Fail(o, LowerIsAgent<OpSlot::DRV_CloseCursor>(&ING_CloseCursor)
                           ? AgentCloseCursor(o->stmt)
                           : OpCall<OpSlot::DRV_CloseCursor>(Lower(), handle));
    // The cached rows and keys (and their files) go with the cursor.
    SS_Reset(o->staticCache);
    o->staticKeyColumns = 0;
    o->staticExactColumns = 0;
    o->staticChanged.clear();
    o->shownValues.clear();
    o->rekeyed.clear();
    scs_p_ForgetOwnChanges(o);
    o->fetchedRows = 0;
    o->staticAdded.clear();
    KSD_Reset(o->keyset);
    return Fail(o, OpCall<OpSlot::DRV_CloseCursor>(Lower(), handle));
}

uint32_t SCS_FetchScroll(uint32_t handle, Rowset **rowset, uint32_t row, uint32_t *rowsFetched,
                         uint32_t *rowCount, uint16_t orientation)
{
    if (!rowset || !rowsFetched || !rowCount)
        return kScsBadArgument;
    // A rowset passed in is the last one, taken over here: a forward-only
    // fetch has its rows refilled by the layer below when their shape
    // still fits (else that layer frees them and makes new ones).
    RowsetPtr previous(*rowset);
    *rowset = nullptr;
    AgentStmt *stmt = AgentFindStmt(handle);
    ScsObject *o = stmt ? stmt->cursor.lib : nullptr;
    if (!o)
        return kScsBadArgument;
    SCS_CURSOR &c = *o->cursor;
    const bool forwardOnly = c.cursorType == SQL_CURSOR_FORWARD_ONLY;
    if (!(c.flags & kScsThroughLayer) && !forwardOnly &&
        !(c.cursorType == SQL_CURSOR_STATIC && c.concurrency == SQL_CONCUR_READ_ONLY))
        return kScsCursorState;
    // Rows of a branch's cursor, cached or read again by their keys, come
    // only while the branch is associated with the connection (the layer
    // below sees to a forward-only one).
    if (!forwardOnly)
        if (const uint32_t rc = AgentStmtBranchCheck(stmt); rc != kScsOk)
            return rc;
    o->positionedRowCount = -1;
    *rowsFetched = 0;
    if (!forwardOnly)
        scs_p_FollowSavepoints(o);
    if (orientation == kCursorRefreshRows) {
        *rowCount = static_cast<uint32_t>(c.totalRows);
        Rowset *fresh = nullptr;
        if (const uint32_t rc = scs_p_RefreshRows(o, row, &fresh); rc != kScsOk)
            return Fail(o, rc);
        *rowsFetched = fresh->rows ? fresh->rows->rowsInUse : 0;
        *rowset = fresh;
        return kScsOk;
    }

    // Until it has rows, the cursor has no rowset to change.
    o->fetchedRows = 0;
    Rowset *made = nullptr;
    const int32_t size = c.rowsetSize > 0 ? static_cast<int32_t>(c.rowsetSize) : 1;
    if (const uint32_t rc = RowsetCreate(&made, size); rc != kScsOk)
        return rc;
    RowsetPtr owned(made);
    // A keyset-driven cursor's rowsets have one layout too: its refetch
    // fills the last one's storage again.
    const bool recycles = forwardOnly || (c.cursorType == SQL_CURSOR_KEYSET_DRIVEN && c.keysetSize == 0);
    if (recycles && previous && previous->rows)
        std::swap(made->rows, previous->rows);
    const auto start = static_cast<int32_t>(row);
    const bool aggregate = (o->updFlags & SCR_HAS_AGGREGATE) && o->updFlags != kScsNotSelect;
    uint32_t rc = kScsOk;
    if (forwardOnly || ((c.cursorType == SQL_CURSOR_KEYSET_DRIVEN || c.cursorType == SQL_CURSOR_DYNAMIC) &&
                        aggregate && orientation != 0)) {
        rc = SCS_FetchForward(handle, made);
        if (rc != kScsOk)
            return rc;
    } else {
        o->byBookmark = orientation == SQL_FETCH_BOOKMARK;
        switch (c.cursorType) {
        case SQL_CURSOR_KEYSET_DRIVEN:
            if (aggregate)
                rc = kScsNotCapable;
            else if (c.keysetSize == 0)
                rc = scs_p_KeysetFetch(o, made, start);
            else
                rc = orientation == 0 ? kScsNotCapable : scs_p_MixedFetch(o, start, orientation, made);
            break;
        case SQL_CURSOR_DYNAMIC:
            rc = orientation == 0 || aggregate ? kScsNotCapable : scs_p_DynamicFetch(o, start, orientation, made);
            break;
        case SQL_CURSOR_STATIC:
            rc = scs_p_StaticFetch(o, made, start);
            break;
        default:
            rc = kScsNotCapable;
            break;
        }
        o->byBookmark = false;
        // A fetch before the start or after the end has still learnt the
        // size of the result.
        if (rc != kScsOk && rc != kScsOverStart) {
            *rowCount = static_cast<uint32_t>(c.totalRows);
            return Fail(o, rc);
        }
    }

    *rowCount = static_cast<uint32_t>(c.totalRows);
    const uint32_t got = made->rows ? made->rows->rowsInUse : 0;
    *rowsFetched = got;
    if (c.retrieveData == SQL_RD_OFF && made->rows)
        DatasetFree(made->rows);
    *rowset = owned.release();
    o->fetchedRows = got == 0 ? 0 : static_cast<uint32_t>(size);
    o->fetchedFound = std::min<uint32_t>(got, static_cast<uint32_t>(size));
    if (got == 0)
        return kScsNoData;
    // The rowset's first row, whatever the cursor knew of the size of its
    // result before (a dynamic cursor's that was empty may have rows now).
    c.currentRow = 1;
    return rc;
}

uint32_t SCS_FetchRowset(uint32_t handle, Rowset **rowset, uint32_t row, uint32_t *rowsFetched,
                         uint32_t *rowCount)
{
    return SCS_FetchScroll(handle, rowset, row, rowsFetched, rowCount, 0);
}

uint32_t SCS_SetPos(uint32_t handle, uint32_t row, uint16_t operation, uint16_t, uint16_t **statuses,
                    uint32_t *affected, Dataset *values, uint16_t *columns, uint16_t columnCount)
{
    ScsObject *o = scs_p_Object(handle);
    if (!o)
        return kScsBadArgument;
    if (statuses)
        *statuses = nullptr;
    if (affected)
        *affected = 0;
    SCS_CURSOR &c = *o->cursor;
    if (!(c.flags & kScsThroughLayer))
        return kScsCursorState;
    if (AgentStmt *stmt = AgentFindStmt(handle))
        if (const uint32_t rc = AgentStmtBranchCheck(stmt); rc != kScsOk)
            return rc;
    scs_p_FollowSavepoints(o);
    const auto position = static_cast<int32_t>(row);
    c.setPosRow = row;
    c.setPosOperation = operation;
    // The rows an operation changed are the statement's row count from
    // now on; a mere positioning (the application's, or the one a fetch
    // past an end makes) changes none and leaves the cursor's count.
    if (operation != SQL_POSITION)
        o->positionedRowCount = 0;
    // Row n of the rowset the core checked, or an edge the core reached:
    // whatever the cursor knows of the size of its result.
    if (operation != SQL_ADD) {
        if (position >= 1)
            c.currentRow = position;
        else if (const uint32_t rc = CursorSetPosition(&c, position); rc != kScsOk)
            return rc;
    }
    if (c.cursorType < SQL_CURSOR_KEYSET_DRIVEN || c.cursorType > SQL_CURSOR_STATIC)
        return kScsNotCapable;
    uint32_t count = 0;
    const uint32_t rc = scs_p_SetPosOp(o, position, operation, statuses, affected ? affected : &count,
                                       values, columns, columnCount);
    return rc == kScsNoRowsChanged || rc == kScsSomeRowsChanged || rc == kScsErrorInRow ? rc : Fail(o, rc);
}

uint32_t SCS_GetInfo(uint32_t handle, uint32_t code, void *buffer, uint16_t size, uint16_t *length)
{
    switch (code >> 28) {
    case 2:
        if (!AgentFindConn(handle))
            return kScsBadArgument;
        if (code == 0x21010010)
            return SCS_CapabilityString(handle, buffer, size, length);
        break;
    case 3: {
        // Only the row counts of a scrollable cursor are this layer's own:
        // the statement's (the rows the last change through the cursor
        // changed, else the cursor's) and the cursor's.  Every other
        // statement code is the agent's, whose lookup refuses an unknown
        // handle alike.
        if (code != kInfoRowCount && code != kInfoCursorRowCount)
            break;
        ScsObject *o = scs_p_Object(handle);
        if (!o)
            return kScsBadArgument;
        if (Scrollable(*o->cursor) && IsSelect(*o)) {
            const int32_t n = o->positionedRowCount != -1 && code == kInfoRowCount ? o->positionedRowCount
                                                                                    : o->cursor->totalRows;
            if (buffer)
                std::memcpy(buffer, &n, sizeof n);
            if (length)
                *length = sizeof n;
            return kScsOk;
        }
        break;
    }
    default:
        break;
    }
    return OpCall<OpSlot::DRV_GetInfo>(Lower(), handle, code, buffer, size, length);
}
