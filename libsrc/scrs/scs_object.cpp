// Life of the cursor library's object: built with each agent statement,
// filled with what the layer below tells about its connection, freed with
// the statement together with the library's auxiliary statements.
#include "scrs/scs_object.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/env.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/statement.h"
#include "scrs/cache/ss.h"
#include "scrs/keys/ks_keys.h"
#include "scrs/sql/da_array.h"
#include "shared/column_info.h"
#include "shared/dataset.h"
#include "shared/optable.h"
#include "shared/rowset.h"

#include <sqlext.h>

#include <algorithm>
#include <array>
#include <new>

namespace {

// A failed call gives the fallback, so creating the object never fails for an option the layer
// below does not answer. A successful call that writes nothing gives 0.
uint32_t AskLower(const ScsObject &o, uint32_t code, uint32_t fallback)
{
    uint32_t value = 0;
    uint16_t length = 0;
    if (OpCall<OpSlot::DRV_GetInfo>(*o.lower, o.connHandle, code, &value, uint16_t{sizeof value},
                                    &length) != kScsOk)
        return fallback;
    return value;
}

// Information types differ in width: SQL_IDENTIFIER_CASE, for one, is a 16-bit value in ODBC.
// Starting from zero keeps the bytes a shorter answer leaves alone from holding garbage.
uint32_t AskNumber(const ScsObject &o, uint16_t type, uint32_t fallback)
{
    uint32_t value = 0;
    if (AgentGetInfo(o.lower, o.connHandle, type, &value, sizeof value, nullptr) != kScsOk)
        return fallback;
    return value;
}

std::string AskText(const ScsObject &o, uint16_t type)
{
    std::array<char, 510> text{};
    if (AgentGetInfo(o.lower, o.connHandle, type, text.data(), static_cast<int16_t>(text.size()),
                     nullptr) != kScsOk)
        return {};
    // Ends the text inside the array even when the answer filled all of it, since the conversion
    // to a string reads up to the first zero byte.
    text.back() = '\0';
    return text.data();
}

// Needs the cursor, the connection handle and the lower layer set in the object already; the
// row-version mark goes to the shared cursor head, not to the object.
void AskLowerLayer(ScsObject &o)
{
    o.textParamMark = AskLower(o, 0x22010004, 0) != 0;
    o.paramTypesMark = AskLower(o, 0x22010002, 0) != 0;
    o.lockByUpdateMark = AskLower(o, 0x22010007, 0) != 0;
    o.cursor->rowVersions = AskLower(o, 0x2201000b, 0) != 0;
    o.maxParams = static_cast<int32_t>(AskLower(o, 0x22010009, 255));
    o.catalogText = AskLower(o, 0x22010013, 0);

    const std::string quote = AskText(o, SQL_IDENTIFIER_QUOTE_CHAR);
    // ODBC reports a blank when identifiers cannot be quoted; that and a failed call both become
    // 0.
    o.quote = quote.empty() || quote[0] == ' ' ? '\0' : quote[0];
    // The fallbacks are SQL_IC_UPPER (1) for plain identifiers and SQL_IC_MIXED (4) for quoted
    // ones.
    o.identCase = static_cast<uint16_t>(AskNumber(o, SQL_IDENTIFIER_CASE, 1));
    o.quotedIdentCase = static_cast<uint16_t>(AskNumber(o, SQL_QUOTED_IDENTIFIER_CASE, 4));
    o.maxOrderBy = static_cast<uint16_t>(AskNumber(o, SQL_MAX_COLUMNS_IN_ORDER_BY, 0));
    o.nullCollation = static_cast<uint16_t>(AskNumber(o, SQL_NULL_COLLATION, SQL_NC_HIGH));
    o.userName = AskText(o, SQL_USER_NAME);
    o.dbmsName = AskText(o, SQL_DBMS_NAME);
}

// A temporary DatasetPtr takes over the raw pointer so that its deleter does the freeing.
void FreeDataset(Dataset **holder)
{
    DatasetPtr(*holder).reset();
    *holder = nullptr;
}

void FreeAux(const ScsObject &o, uint32_t handle)
{
    if (handle != 0)
        OpCall<OpSlot::DRV_FreeStmt>(*o.lower, handle);
}

}  // namespace

ScsObject *scs_p_Object(uint32_t stmtHandle)
{
    AgentStmt *stmt = AgentFindStmt(stmtHandle);
    return stmt ? stmt->cursor.lib : nullptr;
}

uint32_t scs_p_CursorInit(AgentStmt *stmt, uint32_t stmtHandle, uint32_t connHandle,
                          const OpTableRef *lower)
{
    auto *o = new (std::nothrow) ScsObject;
    if (!o)
        return kScsNoMemory;
    o->cursor = &stmt->cursor;
    o->stmt = stmt;
    // Reads the connection through o->stmt, so it has to follow that assignment.
    scs_p_NoteTransaction(o);
    o->stmtHandle = stmtHandle;
    o->connHandle = connHandle;
    o->lower = lower;
    for (SCR_INFO &info : o->info)
        SCR_InfoInit(&info);
    AskLowerLayer(*o);
    uint32_t rc = KSD_Alloc(&o->keyset);
    if (rc == kScsOk)
        rc = SS_Alloc(&o->staticCache);
    // The object is attached before the result is checked, because scs_p_CursorFree finds it
    // through this pointer; on failure that call frees the half-built object and clears the
    // pointer again.
    stmt->cursor.lib = o;
    if (rc != kScsOk)
        scs_p_CursorFree(stmt);
    return rc;
}

void scs_p_NoteTransaction(ScsObject *o)
{
    // Without a statement or connection the counts keep their previous values.
    if (const AgentConn *conn = o->stmt ? o->stmt->conn : nullptr) {
        o->transactionEndsAtExecute = conn->transactionEnds;
        o->modeSwitchesAtExecute = conn->modeSwitches;
        o->savepointRollbacksAtLock = conn->savepointRollbacks;
    }
}

// A second call finds no object and does nothing. The auxiliary statements are freed through the
// object's lower layer, so the object itself goes last.
void scs_p_CursorFree(AgentStmt *stmt)
{
    ScsObject *o = stmt->cursor.lib;
    if (!o)
        return;
    scs_p_AnalysisReset(o);
    KSD_Free(&o->keyset);
    SS_Free(&o->staticCache);
    FreeDataset(&o->heldParams);
    FreeDataset(&o->valuesCache);
    FreeDataset(&o->seekWork);
    FreeDataset(&o->longData);
    for (SCR_INFO &info : o->info)
        SCR_InfoFree(&info);
    if (o->rowVersion.sideConn) {
        // The cursor's rows are deleted before the release, while the side connection is still
        // held.
        rvc_DeleteCursorRows(o);
        rvc_Release(o);
    }
    FreeAux(*o, o->aux1);
    FreeAux(*o, o->aux2);
    stmt->cursor.lib = nullptr;
    delete o;
}

void scs_p_CollectHelperDiags(ScsObject *o)
{
    if (!o)
        return;
    for (uint32_t handle : {o->aux1, o->aux2}) {
        AgentStmt *aux = handle ? AgentFindStmt(handle) : nullptr;
        if (!aux)
            continue;
        while (ErrorRecord *record = aux->errors.first) {
            // Each record is unlinked before it is appended, so it never sits in two lists and
            // does not drag its successors along.
            aux->errors.first = record->next;
            record->next = nullptr;
            ErrAppend(&o->stmt->errors, record);
        }
    }
}

void SCS_StmtKeepErrors(uint32_t stmtHandle, uint32_t keep)
{
    if (AgentStmt *stmt = AgentFindStmt(stmtHandle))
        ErrSetKeep(&stmt->errors, keep);
}

uint32_t SCS_RowsetBlockCount(const ScsObject *o, uint32_t rowsetSize, uint32_t *blocks,
                              uint32_t *lastRows, uint32_t *perBlock)
{
    const uint32_t keys = o->keyset && o->keyset->keyDescs ? o->keyset->keyDescs->count : 0;
    // Signed 64-bit arithmetic makes the room negative, not a huge unsigned number, when the
    // application has more parameters than the limit.
    const int64_t room = int64_t{o->maxParams} - static_cast<int64_t>(o->appTypes.size());
    if (keys == 0 || room < static_cast<int64_t>(keys) || rowsetSize == 0)
        return kScsGeneral;
    // With a limit of 255, 5 application parameters and 3 key columns, 250 / 3 gives 83 key rows a
    // block. A rowset of 200 then takes 3 blocks, the last of 34 rows; one of 166 takes 2 full
    // blocks; one of 50 takes a single block of 50.
    const auto p = static_cast<uint32_t>(room / keys);
    *perBlock = rowsetSize < p ? rowsetSize : p;
    *blocks = (rowsetSize + p - 1) / p;
    *lastRows = rowsetSize % p == 0 ? *perBlock : rowsetSize % p;
    return kScsOk;
}

int32_t scs_p_RowsetFirstRow(const ScsObject *o)
{
    return o->cursor->cursorType == SQL_CURSOR_DYNAMIC ? 1 : o->cursor->firstRow;
}

// The first match decides, so a join that also has GROUP BY is reported as a join.
uint32_t scs_p_NotUpdatableReason(const ScsObject *o)
{
    const uint16_t f = o->updFlags;
    if (f == kScsNotSelect)
        return kScsOk;
    // A derived table's rows are a query's, like a join's.
    if (f & (SCR_MANY_TABLES | SCR_HAS_DERIVED_TABLE))
        return kScsJoin;
    if (f & SCR_HAS_GROUP_BY)
        return kScsGroupBy;
    if (f & SCR_HAS_UNION)
        return kScsUnion;
    if (f & SCR_HAS_AGGREGATE)
        return kScsAggregate;
    return kScsOk;
}

uint32_t scs_p_RowsetStart(SCS_CURSOR &cursor, int32_t row, int64_t total, int64_t size, int64_t *start)
{
    // With 100 rows and a rowset of 10, row 1 gives 0, row 0 gives 90 and row -1 gives 99. With 5
    // rows, row -7 gives -2, which the next step turns into 0, while row -12 stays before the
    // start. An empty result gives 0 for row 0 and so ends after the end.
    int64_t r = row > 0 ? int64_t{row} - 1 : row == 0 ? std::max<int64_t>(0, total - size) : total + row;
    // Back from the end by more rows than the result has, but no more than
    // a rowset: the first rowset.
    if (row < 0 && r < 0 && -int64_t{row} <= size)
        r = 0;
    // On this and the next refusal only the position changes; *start and the cursor's first row
    // keep what they held.
    if (r < 0) {
        CursorSetPosition(&cursor, kCursorBeforeStart);
        return kScsBeforeStart;
    }
    if (r > total - 1) {
        CursorSetPosition(&cursor, kCursorAfterEnd);
        return kScsAfterEnd;
    }
    cursor.firstRow = static_cast<int32_t>(r + 1);
    *start = r;
    return kScsOk;
}
