// The cursor library's combined slots, more results and catalog wrappers.
#include "scrs/scs_combined.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/env.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/statement.h"
#include "scrs/cache/ss.h"
#include "scrs/sc_s.h"
#include "scrs/scs_object.h"
#include "shared/column_info.h"
#include "shared/dataset.h"
#include "shared/outstr.h"
#include "shared/record_helpers.h"
#include "shared/rowset.h"
#include "util/strutil.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

const OpTableRef &Lower() { return SCS_LowerRef(); }

// A catalog result is read through the static result: a keyset-driven or
// dynamic cursor becomes static and read-only in the library's object (the
// agent statement keeps its options).
template <OpSlot S, class... A>
uint32_t CatalogWrapper(uint32_t stmt, A... args)
{
    ScsObject *o = scs_p_Object(stmt);
    if (!o)
        return kScsBadArgument;
    SCS_CURSOR &c = *o->cursor;
    // The change is made before the slot is called and stays when the slot fails. A forward-only
    // cursor is left as it is.
    if (c.cursorType == SQL_CURSOR_KEYSET_DRIVEN || c.cursorType == SQL_CURSOR_DYNAMIC) {
        c.cursorType = SQL_CURSOR_STATIC;
        c.concurrency = SQL_CONCUR_READ_ONLY;
    }
    return OpCall<S>(Lower(), stmt, args...);
}

// Works out the argument types A from the type of the slot's function pointer, so that one wrapper
// template fits every catalog slot whatever its arguments. The pointer itself is unnamed and never
// called.
template <OpSlot S, class R, class... A>
void InstallCatalog(OpTable &table, R (*)(uint32_t, A...))
{
    OpSet<S>(table, &CatalogWrapper<S, A...>);
}

template <OpSlot S>
void Catalog(OpTable &table)
{
    // Only the type of this empty value matters; it carries the slot's signature to
    // InstallCatalog.
    InstallCatalog<S>(table, OpFn<S>{});
}

uint32_t AskLower(uint32_t conn, uint32_t code, uint32_t &value)
{
    uint16_t length = 0;
    // Cleared first, so that the caller reads 0 when the layer below fails without writing an
    // answer.
    value = 0;
    return OpCall<OpSlot::DRV_GetInfo>(Lower(), conn, code, &value, uint16_t{sizeof value}, &length);
}

// A question the layer below refuses counts as "no", the same as an answer of 0.
bool Answers(uint32_t conn, uint32_t code)
{
    uint32_t value = 0;
    return AskLower(conn, code, value) == kScsOk && value != 0;
}

}  // namespace

// Replaces the entries named here and leaves the others in the table alone. The table must not be
// the one SCS_LowerRef names: the wrappers call through that one and would end up calling
// themselves.
void SCS_InstallCombined(OpTable &t)
{
    OpSet<OpSlot::DRV_Execute2>(t, SCS_Execute2);
    OpSet<OpSlot::DRV_Execute2Named>(t, SCS_Execute2Named);
    OpSet<OpSlot::DRV_SetNamedParamTypes>(t, SCS_SetNamedParamTypes);
    OpSet<OpSlot::DRV_MoreResults>(t, SCS_MoreResults);
    OpSet<OpSlot::DRV_AllocPrepare>(t, SCS_AllocPrepare);
    OpSet<OpSlot::DRV_ExecDescribe>(t, SCS_ExecDescribe);
    OpSet<OpSlot::DRV_ExecDescribeEx>(t, SCS_ExecDescribeEx);
    OpSet<OpSlot::DRV_DescribeColsByFetch>(t, SCS_DescribeColsByFetch);
    OpSet<OpSlot::DRV_FetchScrollLong>(t, SCS_FetchScrollLong);
    OpSet<OpSlot::DRV_GetScrollLongData>(t, SCS_GetScrollLongData);
    OpSet<OpSlot::DRV_ExecBatch>(t, SCS_ExecBatch);
    Catalog<OpSlot::DRV_DDColumnPrivileges>(t);
    Catalog<OpSlot::DRV_DDColumns>(t);
    Catalog<OpSlot::DRV_DDForeignKeys>(t);
    Catalog<OpSlot::DRV_DDPrimaryKeys>(t);
    Catalog<OpSlot::DRV_DDProcedureColumns>(t);
    Catalog<OpSlot::DRV_DDProcedures>(t);
    Catalog<OpSlot::DRV_DDSpecialColumns>(t);
    Catalog<OpSlot::DRV_DDStatistics>(t);
    Catalog<OpSlot::DRV_DDTablePrivileges>(t);
    Catalog<OpSlot::DRV_DDTables>(t);
    Catalog<OpSlot::DRV_DDGetTypeInfo>(t);
}

uint32_t SCS_CapabilityString(uint32_t conn, void *buffer, uint16_t size, uint16_t *length)
{
    const uint32_t version = 3;
    (void)OpCall<OpSlot::DRV_SetInfo>(Lower(), conn, 0x2201000c, &version);
    uint32_t ignored = 0;
    (void)AskLower(conn, 0x22010012, ignored);

    // Element 0 is not printed, so that d[n] is the n-th digit after the colon.
    int d[13] = {};
    uint32_t mask = 0;
    // One mask answers eight digits in a single call. A mask of 0x0084, for example, sets d[2] and
    // d[3].
    if (AskLower(conn, 0x22010011, mask) == kScsOk) {
        d[1] = (mask & 0x0008) != 0;
        d[2] = (mask & 0x0080) != 0;
        d[3] = (mask & 0x0004) != 0;
        d[4] = (mask & 0x0010) != 0;
        d[5] = (mask & 0x0040) != 0;
        d[10] = (mask & 0x0400) != 0;
        d[11] = (mask & 0x2000) != 0;
        d[12] = (mask & 0x4000) != 0;
    } else {
        // Without the mask, five of the digits are asked for one by one, and d[10] to d[12] stay
        // 0.
        d[1] = Answers(conn, 0x22010006);
        d[2] = Answers(conn, 0x2201000e);
        d[3] = Answers(conn, 0x22010004);
        d[4] = Answers(conn, 0x22010008);
        d[5] = Answers(conn, 0x22010005);
    }
    d[6] = 1;
    uint32_t commit = 0;
    // This digit carries the number as the layer below gives it, where the others are 0 or 1.
    d[7] = AskLower(conn, 0x22040017, commit) == kScsOk ? static_cast<int>(commit) : 0;
    d[8] = Answers(conn, 0x22010014);
    d[9] = Answers(conn, 0x22010015);
    char text[64];
    // With the mask 0x0084 and 0 for d[7] to d[9] the text is "001.005:011001000000", the sixth
    // digit being the fixed 1.
    std::snprintf(text, sizeof text, "%.3d.%.3d:%d%d%d%d%d%d%d%d%d%d%d%d", 1, 5, d[1], d[2], d[3], d[4],
                  d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12]);
    (void)CopyOutStr(text, buffer, size, length);
    return kScsOk;
}

namespace {

// Prepare (text given), parameters (rows given) and types (any given), each
// step as its own entry; the first error ends it.
template <class Type>
uint32_t SetUpSteps(uint32_t stmt, const char *sql, Dataset *params, uint16_t typeCount, const Type *types,
                    uint32_t (*setTypes)(uint32_t, uint16_t, const Type *))
{
    // Without a text the statement keeps what was prepared before. The prepare has to come first
    // because its analysis decides the cursor, and a scrollable cursor keeps its own copy of the
    // parameters and types. Steps already done are not undone when a later one fails.
    if (sql) {
        if (const uint32_t rc = SCS_Prepare(stmt, sql); rc != kScsOk)
            return rc;
    }
    if (params) {
        if (const uint32_t rc = SCS_SetParams(stmt, params); rc != kScsOk)
            return rc;
    }
    if (typeCount > 0) {
        if (const uint32_t rc = setTypes(stmt, typeCount, types); rc != kScsOk)
            return rc;
    }
    return kScsOk;
}

// The set-up steps, then the execute.
template <class Type>
uint32_t ExecuteSteps(uint32_t stmt, const char *sql, Dataset *params, uint16_t typeCount, const Type *types,
                      uint32_t (*setTypes)(uint32_t, uint16_t, const Type *))
{
    // The statement is executed only when every set-up step returned kScsOk.
    if (const uint32_t rc = SetUpSteps(stmt, sql, params, typeCount, types, setTypes); rc != kScsOk)
        return rc;
    return SCS_Execute(stmt);
}

}  // namespace

uint32_t SCS_Execute2(uint32_t stmt, const char *sql, Dataset *params, uint16_t typeCount,
                      const ParamType *types)
{
    return ExecuteSteps(stmt, sql, params, typeCount, types, SCS_SetParamTypes);
}

uint32_t SCS_Execute2Named(uint32_t stmt, const char *sql, Dataset *params, uint16_t typeCount,
                           const NamedParamType *types)
{
    return ExecuteSteps(stmt, sql, params, typeCount, types, SCS_SetNamedParamTypes);
}

uint32_t SCS_SetNamedParamTypes(uint32_t stmt, uint16_t count, const NamedParamType *types)
{
    ScsObject *o = scs_p_Object(stmt);
    if (!o)
        return kScsBadArgument;
    std::vector<ParamType> plain;
    // Without a type array the list stays empty, and the call by position below then passes a
    // count of 0 whatever count says.
    for (uint16_t i = 0; types && i < count; ++i)
        plain.push_back(types[i].type);
    if (OpFind<OpSlot::DRV_SetNamedParamTypes>(Lower())) {
        // The names go down, while the object keeps the bare types in their order. They are stored
        // before the call and stay even when the layer below refuses it.
        o->appTypes = plain;
        return OpCall<OpSlot::DRV_SetNamedParamTypes>(Lower(), stmt, count, types);
    }
    // A layer below without names takes the types by position.
    return SCS_SetParamTypes(stmt, static_cast<uint16_t>(plain.size()), plain.data());
}

uint32_t SCS_MoreResults(uint32_t stmt)
{
    ScsObject *o = scs_p_Object(stmt);
    if (!o)
        return kScsBadArgument;
    SCS_CURSOR &c = *o->cursor;
    // Further results can be read only by a forward-only or static cursor that is read-only.
    bool allowed = (c.cursorType == SQL_CURSOR_FORWARD_ONLY || c.cursorType == SQL_CURSOR_STATIC) &&
                   c.concurrency == SQL_CONCUR_READ_ONLY;
    // A result already read into the static cache has no successor unless the statement is a
    // procedure call. This test needs the cached flag, so it must come before the flag is cleared
    // below.
    if (c.cursorType == SQL_CURSOR_STATIC && (c.flags & kScsStaticCached) && o->info[0].kind != SCR_KIND_CALL)
        allowed = false;
    // The current result ends here even when the answer is kScsNoMoreResults. Were the cache and
    // its flag kept, a static cursor would go on reading the old result's rows after the move to
    // the next one.
    CursorResetPosition(&c);
    SS_Reset(o->staticCache);
    c.flags &= static_cast<uint16_t>(~kScsStaticCached);
    if (!allowed)
        return kScsNoMoreResults;
    return OpCall<OpSlot::DRV_MoreResults>(Lower(), stmt);
}

namespace {

constexpr uint32_t kOutputValues = 80;  // IM906: output parameter values are waiting
constexpr uint32_t kBatchRefused = 162;
// Measured in bytes, also for wide text: a value of exactly 60000 bytes stays in the rowset, and
// one of 30001 UTF-16 units, 60002 bytes, is set aside.
constexpr uint32_t kLongSetAside = 60000;  // longer long values are handed out in pieces

// The statement's row count, as SQLRowCount reads it.
uint32_t RowCountOf(uint32_t stmt, int32_t &count)
{
    // A negative count stands for "not known"; the callers in this file report it as 0.
    count = -1;
    uint16_t length = 0;
    return SCS_GetInfo(stmt, 0x32010000, &count, uint16_t{sizeof count}, &length);
}

// Drops the values set aside but keeps the Dataset record for the next fetch. Columns and rows
// count from 1, so the zeros mean that no value is being read.
void EmptyLongData(ScsObject &o)
{
    o.longColumn = 0;
    o.longRow = 0;
    if (o.longData && o.longData->columnsInUse > 0)
        DatasetFree(o.longData);
}

// The first word of a text: up to a separator.
std::string FirstWord(const char *text, const char *separators)
{
    // A null text gives an empty word, which matches no keyword.
    std::string_view t = text ? text : "";
    const size_t start = t.find_first_not_of(separators);
    if (start == std::string_view::npos)
        return {};
    t.remove_prefix(start);
    // The separators both are skipped in front and end the word. A text without a later separator
    // is returned to its end.
    return std::string(t.substr(0, t.find_first_of(separators)));
}

}  // namespace

uint32_t SCS_AllocPrepare(uint32_t conn, const char *sql, uint32_t concurrency, uint32_t cursorType,
                          uint32_t *stmtOut)
{
    if (!stmtOut)
        return kScsBadArgument;
    // The handle is passed on only after the options are set, so *stmtOut stays untouched when the
    // allocation or an option fails. When the prepare fails it is set to 0.
    uint32_t stmt = 0;
    if (const uint32_t rc = SCS_AllocStmt(conn, &stmt); rc != kScsOk)
        return rc;
    // The options must be in place before the prepare, which decides the cursor from them. For a
    // forward-only cursor neither is set, and the concurrency argument has no effect.
    if (cursorType != SQL_CURSOR_FORWARD_ONLY) {
        uint32_t rc = OpCall<OpSlot::DRV_SetInfo>(Lower(), stmt, 0x32030006, &cursorType);
        // kScsOptionChanged means that another value was taken in place of the requested one. It
        // counts as success, and the caller is not told of it.
        if (rc == kScsOk || rc == kScsOptionChanged)
            rc = OpCall<OpSlot::DRV_SetInfo>(Lower(), stmt, 0x32030007, &concurrency);
        if (rc != kScsOk && rc != kScsOptionChanged) {
            SCS_FreeStmt(stmt);
            return rc;
        }
    }
    *stmtOut = stmt;
    // Without a text the caller gets an allocated statement that is not prepared yet.
    if (!sql)
        return kScsOk;
    const uint32_t rc = SCS_Prepare(stmt, sql);
    if (rc == kScsOk)
        return kScsOk;
    // The statement goes; its messages stay with the connection.
    AgentConn *agentConn = AgentFindConn(conn);
    // The messages are in the statement's own list, so they must be moved before SCS_FreeStmt ends
    // the statement.
    AgentStmt *agentStmt = AgentFindStmt(stmt);
    if (agentConn && agentStmt)
        ErrMoveAll(&agentConn->errors, &agentStmt->errors);
    SCS_FreeStmt(stmt);
    *stmtOut = 0;
    return rc;
}

namespace {

uint32_t ExecDescribeSteps(uint32_t stmt, const char *sql, Dataset *params, uint16_t typeCount,
                           const ParamType *types, uint32_t *rowsetSize, bool &outputValues)
{
    ScsObject *o = scs_p_Object(stmt);
    if (!o)
        return kScsBadArgument;
    // The rowset size matters only to a cursor that can scroll, so a forward-only one leaves both
    // the option and the caller's value alone.
    if (o->cursor->cursorType != SQL_CURSOR_FORWARD_ONLY && rowsetSize) {
        const uint32_t rc = OpCall<OpSlot::DRV_SetInfo>(Lower(), stmt, 0x32030009, rowsetSize);
        // The layer below took another size, so the one in force is read back into the caller's
        // variable.
        if (rc == kScsOptionChanged) {
            uint16_t length = 0;
            (void)SCS_GetInfo(stmt, 0x32030009, rowsetSize, uint16_t{sizeof *rowsetSize}, &length);
        } else if (rc != kScsOk) {
            return rc;
        }
    }
    if (const uint32_t rc = SetUpSteps(stmt, sql, params, typeCount, types, SCS_SetParamTypes); rc != kScsOk)
        return rc;
    // Long values set aside from the previous execution must not be handed out for the new one.
    EmptyLongData(*o);
    const uint32_t rc = SCS_Execute(stmt);
    // Waiting output values are no failure. The code is turned into a flag so that the describing
    // still takes place, and FinishDescribe returns it at the end.
    outputValues = rc == kOutputValues;
    return outputValues ? kScsOk : rc;
}

uint32_t FinishDescribe(uint32_t stmt, uint16_t *paramCount, ColumnInfo **paramInfo, uint32_t *rowCount,
                        bool outputValues)
{
    if (const uint32_t rc = OpCall<OpSlot::DRV_DescribeParams>(Lower(), stmt, paramCount, paramInfo);
        rc != kScsOk)
        return rc;
    if (rowCount) {
        // A failure to read the count is ignored because the statement has already run; the caller
        // then gets 0, as for an unknown count.
        int32_t count = -1;
        (void)RowCountOf(stmt, count);
        *rowCount = count < 0 ? 0 : static_cast<uint32_t>(count);
    }
    return outputValues ? kOutputValues : kScsOk;
}

}  // namespace

uint32_t SCS_ExecDescribe(uint32_t stmt, const char *sql, Dataset *params, uint16_t typeCount,
                          const ParamType *types, uint32_t *rowsetSize, uint16_t *columnCount,
                          ColumnInfo **columns, uint16_t *paramCount, ColumnInfo **paramInfo,
                          uint32_t *rowCount)
{
    bool outputValues = false;
    if (const uint32_t rc = ExecDescribeSteps(stmt, sql, params, typeCount, types, rowsetSize, outputValues);
        rc != kScsOk)
        return rc;
    if (const uint32_t rc = OpCall<OpSlot::DRV_DescribeCols>(Lower(), stmt, columnCount, columns); rc != kScsOk)
        return rc;
    return FinishDescribe(stmt, paramCount, paramInfo, rowCount, outputValues);
}

uint32_t SCS_ExecDescribeEx(uint32_t stmt, const char *sql, Dataset *params, uint16_t typeCount,
                            const ParamType *types, uint32_t *rowsetSize, uint16_t *columnCount,
                            ColumnInfo **columns, uint16_t *paramCount, ColumnInfo **paramInfo,
                            uint16_t *attrCount, TypedValue **attrs, uint32_t *rowCount)
{
    bool outputValues = false;
    if (const uint32_t rc = ExecDescribeSteps(stmt, sql, params, typeCount, types, rowsetSize, outputValues);
        rc != kScsOk)
        return rc;
    // The extended slot is used only when the caller can take both the count and the attributes.
    // It expects the attribute count before the columns.
    const uint32_t rc =
        attrCount && attrs
            ? OpCall<OpSlot::DRV_DescribeColsEx>(Lower(), stmt, columnCount, attrCount, columns, attrs)
            : OpCall<OpSlot::DRV_DescribeCols>(Lower(), stmt, columnCount, columns);
    if (rc != kScsOk)
        return rc;
    return FinishDescribe(stmt, paramCount, paramInfo, rowCount, outputValues);
}

uint32_t SCS_DescribeColsByFetch(uint32_t stmt, uint16_t *count, ColumnInfo **cols, Dataset *rows)
{
    if (!scs_p_Object(stmt))
        return kScsBadArgument;
    // The fetch asks for 0 rows because only the columns of the dataset are wanted. The dataset
    // stays with the caller.
    if (const uint32_t rc = OpCall<OpSlot::DRV_Fetch>(Lower(), stmt, uint16_t{0}, rows); rc != kScsOk)
        return rc;
    const uint16_t n = rows ? rows->columnsInUse : 0;
    if (count)
        *count = n;
    // The count has been handed out by now, so a caller may ask for it alone.
    if (n == 0 || !cols)
        return kScsOk;
    ColumnInfo *info = ColumnInfoAlloc(n);
    if (!info)
        return kScsNoMemory;
    for (uint16_t i = 0; i < n; ++i) {
        const Coldata &c = rows->columns[i];
        info[i].datasetType = c.type;
        // Wide types are given in UTF-16 units: a CTYPE_WCHR width of 42 gives 21, and a
        // CTYPE_WVCHR4 width of 44 gives (44 - 4) / 2 = 20 without its prefix. Other types keep
        // the width in bytes.
        info[i].datasetLength = c.type == CTYPE_WCHR || c.type == CTYPE_WVCHR ? c.width / 2
                         : c.type == CTYPE_WVCHR4                       ? (c.width - 4) / 2
                                                                        : c.width;
    }
    *cols = info;
    return kScsOk;
}

uint32_t SCS_FetchScrollLong(uint32_t stmt, Rowset **rowset, uint32_t row, uint32_t *fetched,
                             uint32_t *total, uint16_t orientation)
{
    ScsObject *o = scs_p_Object(stmt);
    if (!o)
        return kScsBadArgument;
    // Reset before the fetch, so that even after a failed one the next read of a long value starts
    // at its beginning.
    o->longColumn = 0;
    o->longRow = 0;
    // The first rowset in place of one before the start still has its long
    // values set aside, and the warning goes on.
    const uint32_t fetchRc = SCS_FetchScroll(stmt, rowset, row, fetched, total, orientation);
    if (fetchRc != kScsOk && fetchRc != kScsOverStart)
        return fetchRc;
    EmptyLongData(*o);
    const Dataset *rows = (*rowset)->rows;
    if (!rows || rows->rowsInUse == 0)
        return fetchRc;
    bool anyLong = false;
    for (uint16_t c = 0; c < rows->columnsInUse; ++c)
        anyLong = anyLong || DatasetIsLongType(rows->columns[c].type);
    // The old values are gone by now, so SCS_GetScrollLongData answers kScsNoData after a rowset
    // without long columns.
    if (!anyLong)
        return fetchRc;

    // The record is made once and used again by later fetches; EmptyLongData frees only its
    // contents.
    if (!o->longData) {
        o->longData = DatasetNewRecord().release();
        if (!o->longData)
            return kScsNoMemory;
    }
    Dataset &set = *o->longData;
    if (DatasetInit(&set, rows->columnsInUse) != kScsOk)
        return kScsNoMemory;
    set.columnsInUse = rows->columnsInUse;
    for (uint16_t c = 0; c < rows->columnsInUse; ++c) {
        const bool isLong = DatasetIsLongType(rows->columns[c].type);
        set.columns[c].type = rows->columns[c].type;
        // The set has the same columns as the rowset, so that column numbers fit both. The ones
        // that are not long get width 0 and take no room for cells.
        set.columns[c].width = isLong ? rows->columns[c].width : 0;
    }
    if (DatasetAllocRows(&set, rows->rowsInUse) != kScsOk) {
        DatasetFree(&set);
        return kScsNoMemory;
    }
    set.rowsInUse = rows->rowsInUse;
    for (uint16_t c = 0; c < rows->columnsInUse; ++c) {
        // The const covers the column's record, not the cells and indicators it points to; those
        // are changed below.
        const Coldata &from = rows->columns[c];
        if (!DatasetIsLongType(from.type))
            continue;
        for (uint32_t r = 0; r < rows->rowsInUse; ++r) {
            uint8_t *cell = DatasetCell(from, r);
            // NULL values and values up to the limit stay in the rowset, where the caller reads
            // them directly.
            if (!IndHasValue(from.indicators[r]) ||
                LongCellBytes(from.type, LongCellLength(cell)) <= kLongSetAside)
                continue;
            // The value moves: the rowset's cell is left "not fetched".
            std::memcpy(DatasetCell(set.columns[c], r), cell, kLongCellWidth);
            set.columns[c].indicators[r] = kIndValue;
            LongCellSetLength(cell, 0);
            // The block must have a single owner. If the rowset kept its pointer too, the block
            // would be freed once with the rowset and once by EmptyLongData.
            LongCellSetBlock(cell, nullptr);
            from.indicators[r] = kIndLongPending;
        }
    }
    return fetchRc;
}

uint32_t SCS_GetScrollLongData(uint32_t stmt, uint32_t column, uint32_t row, uint32_t maximum, void *data,
                               uint32_t *length, uint32_t *typeCode, uint32_t *left)
{
    ScsObject *o = scs_p_Object(stmt);
    if (!o)
        return kScsBadArgument;
    if (o->cursor->cursorType == SQL_CURSOR_FORWARD_ONLY)
        return kScsNotCapable;  // no layer below reads long values in pieces
    // The argument is really the address of a pointer, which receives a newly allocated piece; the
    // caller's memory is not filled directly.
    auto **out = static_cast<void **>(data);
    if (out)
        *out = nullptr;
    if (length)
        *length = 0;
    // The caller sees this number on every return made before the value is found, kScsNoData among
    // them.
    if (left)
        *left = 0xFFFFFFFC;
    const Dataset *set = o->longData;
    if (!set || set->columnsInUse == 0)
        return kScsNoData;
    if (column < 1 || column > set->columnsInUse || row < 1 || row > set->rowsInUse)
        return kScsBadArgument;
    const Coldata &c = set->columns[column - 1];
    // Only values that SCS_FetchScrollLong moved are served here. A short or NULL value is
    // answered with kScsNoData.
    if (c.indicators[row - 1] != kIndValue || !DatasetIsLongType(c.type))
        return kScsNoData;
    const uint8_t *cell = DatasetCell(c, row - 1);
    // A change of column or row starts at the beginning of the new value, while the same pair goes
    // on where the last piece ended. To read a value again, another one must be read in between or
    // the rowset fetched anew.
    if (column != o->longColumn || row != o->longRow) {
        o->longOffset = 0;
        o->longLeft = static_cast<uint32_t>(LongCellBytes(c.type, LongCellLength(cell)));
        o->longColumn = static_cast<uint16_t>(column);
        o->longRow = static_cast<uint16_t>(row);
    }
    // Tells what was left before this piece. With 150000 bytes of narrow text and a maximum of
    // 60000, successive calls give 150000, 90000, 30000 and then 0, with pieces of 60000, 60000
    // and 30000 bytes.
    if (left)
        *left = o->longLeft;
    // The end of a value is kScsOk with a null pointer and length 0, not kScsNoData.
    if (o->longLeft == 0)
        return kScsOk;
    // The maximum counts characters for wide text and bytes otherwise. It is doubled in 64 bits
    // because a large maximum would wrap around in 32.
    const uint64_t room = c.type == CTYPE_WLVCHR ? uint64_t{maximum} * 2 : maximum;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(o->longLeft, room));
    // malloc(0) may return null, so at least one byte is asked for and null can only mean that
    // memory ran out.
    auto *piece = static_cast<uint8_t *>(std::malloc(n ? n : 1));
    if (!piece)
        return kScsNoMemory;
    std::memcpy(piece, static_cast<const uint8_t *>(LongCellBlock(cell)) + o->longOffset, n);
    o->longOffset += n;
    o->longLeft -= n;
    // A piece is reported with the plain type that matches the long one; the remaining long type
    // counts as binary.
    if (typeCode)
        *typeCode = c.type == CTYPE_LVCHR ? CTYPE_CHR : c.type == CTYPE_WLVCHR ? CTYPE_WCHR : CTYPE_BIN;
    // The piece now belongs to the caller, who frees it with std::free. Without a place for it the
    // piece is dropped, but the reading position has still moved on.
    if (out)
        *out = piece;
    else
        std::free(piece);
    if (length)
        *length = n;
    return kScsOk;
}

uint32_t SCS_ExecBatch(uint32_t stmt, uint16_t count, BatchEntry *entries, uint16_t *done, uint32_t *rowCounts)
{
    AgentStmt *agentStmt = AgentFindStmt(stmt);
    if (!agentStmt || !agentStmt->cursor.lib)
        return kScsBadArgument;
    // Cleared first, so that entries the batch does not reach read as 0.
    if (rowCounts)
        std::fill_n(rowCounts, count, 0u);
    uint32_t rc = kScsOk;
    uint16_t i = 0;
    for (; i < count && entries; ++i) {
        const BatchEntry &e = entries[i];
        // An entry without a text runs what is already prepared. For the first entry that is the
        // statement's own text; for a later one it is a text that an earlier entry has already put
        // through the check below.
        const char *text = e.sql ? e.sql : i == 0 ? agentStmt->parsed.givenText : nullptr;
        // The opening parenthesis is a separator, so both "(select 1)" and "SELECT(1)" are
        // recognized. The entry is refused before it runs.
        if (str_equal_nocase(FirstWord(text, " \t\n\r\f("), "select")) {
            rc = kBatchRefused;
            break;
        }
        // The escape characters are separators too: "{?=call p(1)}" loses "{?=" and gives "call".
        const bool call = str_equal_nocase(FirstWord(text, " {?=\t\n\r\f"), "call");
        rc = SCS_Execute2(stmt, e.sql, e.params, e.typeCount, e.types);
        if (rc != kScsOk)
            break;
        int32_t n = -1;
        // 0xFFFFFFFE marks a count that could not be read; a count that is merely unknown becomes
        // 0.
        if (rowCounts)
            rowCounts[i] = RowCountOf(stmt, n) != kScsOk ? 0xFFFFFFFE : n < 0 ? 0 : static_cast<uint32_t>(n);
        // Whether a procedure returns a result set shows only after it has run, so a refused call
        // has already been executed.
        if (call) {
            uint16_t columns = 0;
            ColumnInfo *info = nullptr;
            rc = OpCall<OpSlot::DRV_DescribeCols>(Lower(), stmt, &columns, &info);
            if (rc == kScsOk && columns > 0) {
                const char *name = info[0].name;
                // The columns pass only when the first one's name starts with '*' and one of the
                // four letters. strchr also finds the terminating zero, so a name of just "*"
                // needs the last test.
                if (!(name[0] == '*' && std::strchr("IOBU", name[1]) && name[1] != '\0'))
                    rc = kBatchRefused;
            }
            // Freed on both outcomes, before the error is acted on.
            ColumnInfoFree(info, columns);
            if (rc != kScsOk)
                break;
        }
    }
    // Gives the number of entries completed, which is also the index of the one that stopped the
    // batch. With three entries and a SELECT as the second, it is 1 and the result is
    // kBatchRefused.
    if (done)
        *done = i;
    return rc;
}
