// The operation table: the one door between the driver core and the database.
//
// The core never calls a database function by name.  Every database action
// goes through one of 66 numbered slots of a table of functions, reached
// through a small holder (`OpTableRef`).  Three layers fill tables of this
// shape: the Ingres agent owns the base table, the scrollable cursor library
// copies it and replaces some slots, and the worker-thread layer copies that
// table in turn.  The core always holds the top table; a slot that an upper
// layer leaves alone still holds the function of the layer below.
//
// Slots are stored untyped (so that a layer can copy all 66 at once) but are
// only ever read and written through `OpGet`/`OpSet`/`OpCall`, which know
// each slot's real function type from `OpSlotType`.  No caller casts.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

// Records that cross the table; their owners define them.
struct ColumnInfo;
struct ConnectInfo;
struct Dataset;
struct MsgList;
struct NamedParamType;
struct ParamType;
struct Rowset;
struct TypedValue;
struct BatchEntry;
struct XID;

struct OpTableRef;

// The argument record of DRV_AllocServer: filled by the core from its
// connection; the agent does not read it.
struct AllocServerInfo {
    const char *client;
    const char *serverType;
};

// Argument records of the two catalog slots that take more than names.  The
// name strings are never NULL.
struct SpecialColumnsArgs {
    const char *catalog;
    const char *schema;
    const char *table;
    uint16_t identifierType;
    uint16_t scope;
    uint16_t nullable;
};

struct StatisticsArgs {
    const char *catalog;
    const char *schema;
    const char *table;
    uint16_t unique;
    uint16_t accuracy;
};

// Slot numbers.  The numbering is fixed: layers and the core agree on it.
enum class OpSlot : unsigned {
    DRV_GetInfo = 0,
    DRV_SetInfo = 1,
    DRV_GetErrors = 2,
    DRV_AllocServer = 3,
    DRV_FreeServer = 4,
    DRV_Connect = 5,
    DRV_Disconnect = 6,
    DRV_AllocStmt = 7,
    DRV_FreeStmt = 8,
    DRV_GetCursorName = 9,
    DRV_SetCursorName = 10,
    DRV_Prepare = 11,
    DRV_SetParams = 12,
    DRV_Execute = 13,
    DRV_Unused14 = 14,
    DRV_DescribeCols = 15,
    DRV_DescribeParams = 16,
    DRV_NativeSql = 17,
    DRV_SetParamTypes = 18,
    DRV_Fetch = 19,
    DRV_CloseCursor = 20,
    DRV_Commit = 21,
    DRV_Rollback = 22,
    GetOpTable = 23,
    DRV_MoreResults = 24,
    DRV_DDColumnPrivileges = 25,
    DRV_DDColumns = 26,
    DRV_DDForeignKeys = 27,
    DRV_DDPrimaryKeys = 28,
    DRV_DDProcedureColumns = 29,
    DRV_DDProcedures = 30,
    DRV_DDSpecialColumns = 31,
    DRV_DDStatistics = 32,
    DRV_DDTablePrivileges = 33,
    DRV_DDTables = 34,
    DRV_DDGetTypeInfo = 35,
    DRV_FetchRowset = 36,
    DRV_SetPos = 37,
    DRV_ParamData = 38,
    DRV_PutData = 39,
    DRV_GetLongData = 40,
    DRV_FetchScroll = 41,
    DRV_BulkOperations = 42,
    DRV_Execute2 = 43,
    DRV_ExecDescribe = 44,
    DRV_AllocPrepare = 45,
    DRV_DescribeColsByFetch = 46,
    DRV_FetchScrollLong = 47,
    DRV_GetScrollLongData = 48,
    DRV_ExecBatch = 49,
    DRV_Savepoint = 50,
    DRV_DescribeColsEx = 51,
    DRV_ExecDescribeEx = 52,
    DRV_Cancel = 53,
    DRV_Execute2Named = 54,
    DRV_XaClose = 55,
    DRV_XaCommit = 56,
    DRV_XaComplete = 57,
    DRV_XaEnd = 58,
    DRV_XaForget = 59,
    DRV_XaOpen = 60,
    DRV_XaPrepare = 61,
    DRV_XaRecover = 62,
    DRV_XaRollback = 63,
    DRV_XaStart = 64,
    DRV_SetNamedParamTypes = 65,
};

inline constexpr unsigned kOpSlotCount = 66;

// The function type of each slot.  Handles are the agent's 32-bit handles;
// results are internal error codes, except the XA slots, which return X/Open
// XA codes.
template <OpSlot S>
struct OpSlotType;

#define VNX_OP_SLOT(slot, ...)                                                                     \
    template <>                                                                                    \
    struct OpSlotType<OpSlot::slot> {                                                              \
        using type = __VA_ARGS__;                                                                  \
    }

using OpCatalogFn = uint32_t (*)(uint32_t stmt, const char **names);
using OpXaXidFn = int32_t (*)(uint32_t conn, XID *xid, int32_t rmid, int32_t flags);

VNX_OP_SLOT(DRV_GetInfo, uint32_t (*)(uint32_t handle, uint32_t info, void *buffer, uint16_t size,
                                      uint16_t *length));
VNX_OP_SLOT(DRV_SetInfo, uint32_t (*)(uint32_t handle, uint32_t info, const void *value));
VNX_OP_SLOT(DRV_GetErrors, uint32_t (*)(uint32_t handle, MsgList *out));
VNX_OP_SLOT(DRV_AllocServer, uint32_t (*)(AllocServerInfo *info, uint32_t *server));
VNX_OP_SLOT(DRV_FreeServer, uint32_t (*)(uint32_t server));
VNX_OP_SLOT(DRV_Connect, uint32_t (*)(uint32_t server, ConnectInfo *info, uint32_t *conn));
VNX_OP_SLOT(DRV_Disconnect, uint32_t (*)(uint32_t conn));
VNX_OP_SLOT(DRV_AllocStmt, uint32_t (*)(uint32_t conn, uint32_t *stmt));
VNX_OP_SLOT(DRV_FreeStmt, uint32_t (*)(uint32_t stmt));
VNX_OP_SLOT(DRV_GetCursorName,
            uint32_t (*)(uint32_t stmt, char *buffer, uint16_t size, uint16_t *length));
VNX_OP_SLOT(DRV_SetCursorName, uint32_t (*)(uint32_t stmt, const char *name));
VNX_OP_SLOT(DRV_Prepare, uint32_t (*)(uint32_t stmt, const char *sql));
VNX_OP_SLOT(DRV_SetParams, uint32_t (*)(uint32_t stmt, Dataset *rows));
VNX_OP_SLOT(DRV_Execute, uint32_t (*)(uint32_t stmt));
VNX_OP_SLOT(DRV_Unused14, uint32_t (*)(uint32_t stmt));
VNX_OP_SLOT(DRV_DescribeCols, uint32_t (*)(uint32_t stmt, uint16_t *count, ColumnInfo **cols));
VNX_OP_SLOT(DRV_DescribeParams, uint32_t (*)(uint32_t stmt, uint16_t *count, ColumnInfo **params));
VNX_OP_SLOT(DRV_NativeSql, uint32_t (*)(uint32_t conn, const char *sql, char *buffer, uint32_t size,
                                        uint32_t *length));
VNX_OP_SLOT(DRV_SetParamTypes,
            uint32_t (*)(uint32_t stmt, uint16_t count, const ParamType *types));
VNX_OP_SLOT(DRV_Fetch, uint32_t (*)(uint32_t stmt, uint16_t rows, Dataset *out));
VNX_OP_SLOT(DRV_CloseCursor, uint32_t (*)(uint32_t stmt));
VNX_OP_SLOT(DRV_Commit, uint32_t (*)(uint32_t conn));
VNX_OP_SLOT(DRV_Rollback, uint32_t (*)(uint32_t conn));
VNX_OP_SLOT(GetOpTable, uint32_t (*)(uint32_t conn, OpTableRef *ref));
VNX_OP_SLOT(DRV_MoreResults, uint32_t (*)(uint32_t stmt));
VNX_OP_SLOT(DRV_DDColumnPrivileges, OpCatalogFn);
VNX_OP_SLOT(DRV_DDColumns, OpCatalogFn);
VNX_OP_SLOT(DRV_DDForeignKeys, OpCatalogFn);
VNX_OP_SLOT(DRV_DDPrimaryKeys, OpCatalogFn);
VNX_OP_SLOT(DRV_DDProcedureColumns, OpCatalogFn);
VNX_OP_SLOT(DRV_DDProcedures, OpCatalogFn);
VNX_OP_SLOT(DRV_DDSpecialColumns, uint32_t (*)(uint32_t stmt, const SpecialColumnsArgs *args));
VNX_OP_SLOT(DRV_DDStatistics, uint32_t (*)(uint32_t stmt, const StatisticsArgs *args));
VNX_OP_SLOT(DRV_DDTablePrivileges, OpCatalogFn);
VNX_OP_SLOT(DRV_DDTables, OpCatalogFn);
VNX_OP_SLOT(DRV_DDGetTypeInfo, uint32_t (*)(uint32_t stmt, int16_t sqlType));
VNX_OP_SLOT(DRV_FetchRowset, uint32_t (*)(uint32_t stmt, Rowset **rowset, uint32_t row,
                                          uint32_t *fetched, uint32_t *total));
VNX_OP_SLOT(DRV_SetPos,
            uint32_t (*)(uint32_t stmt, uint32_t row, uint16_t operation, uint16_t lock,
                         uint16_t **statuses, uint32_t *affected, Dataset *values,
                         uint16_t *columns, uint16_t columnCount));
VNX_OP_SLOT(DRV_ParamData, uint32_t (*)(uint32_t stmt, void *param, void *row, void *value,
                                        void *length));
VNX_OP_SLOT(DRV_PutData, uint32_t (*)(uint32_t stmt, uint32_t row, uint16_t param,
                                      const void *data, uint32_t length));
VNX_OP_SLOT(DRV_GetLongData,
            uint32_t (*)(uint32_t stmt, uint16_t column, uint16_t row, uint32_t wanted, void *value,
                         uint32_t *bytes, uint32_t *cellType, int32_t *total));
VNX_OP_SLOT(DRV_FetchScroll, uint32_t (*)(uint32_t stmt, Rowset **rowset, uint32_t row,
                                          uint32_t *fetched, uint32_t *total, uint16_t orientation));
VNX_OP_SLOT(DRV_BulkOperations,
            uint32_t (*)(uint32_t stmt, uint16_t operation, uint32_t *bookmarks,
                         uint32_t bookmarkCount, Dataset *values, uint16_t *columns,
                         uint16_t columnCount, uint16_t **statuses, uint16_t *statusCount,
                         Rowset **rowset));
VNX_OP_SLOT(DRV_Execute2, uint32_t (*)(uint32_t stmt, const char *sql, Dataset *params,
                                       uint16_t typeCount, const ParamType *types));
VNX_OP_SLOT(DRV_ExecDescribe,
            uint32_t (*)(uint32_t stmt, const char *sql, Dataset *params, uint16_t typeCount,
                         const ParamType *types, uint32_t *rowsetSize, uint16_t *columnCount,
                         ColumnInfo **columns, uint16_t *paramCount, ColumnInfo **paramInfo,
                         uint32_t *rowCount));
VNX_OP_SLOT(DRV_AllocPrepare, uint32_t (*)(uint32_t conn, const char *sql, uint32_t concurrency,
                                           uint32_t cursorType, uint32_t *stmt));
VNX_OP_SLOT(DRV_DescribeColsByFetch,
            uint32_t (*)(uint32_t stmt, uint16_t *count, ColumnInfo **cols, Dataset *rows));
VNX_OP_SLOT(DRV_FetchScrollLong, uint32_t (*)(uint32_t stmt, Rowset **rowset, uint32_t row,
                                              uint32_t *fetched, uint32_t *total,
                                              uint16_t orientation));
VNX_OP_SLOT(DRV_GetScrollLongData,
            uint32_t (*)(uint32_t stmt, uint32_t column, uint32_t row, uint32_t maximum,
                         void *data, uint32_t *length, uint32_t *typeCode, uint32_t *left));
VNX_OP_SLOT(DRV_ExecBatch, uint32_t (*)(uint32_t stmt, uint16_t count, BatchEntry *entries,
                                        uint16_t *done, uint32_t *rowCounts));
VNX_OP_SLOT(DRV_Savepoint, uint32_t (*)(uint32_t conn, uint32_t operation, const char *name));
VNX_OP_SLOT(DRV_DescribeColsEx, uint32_t (*)(uint32_t stmt, uint16_t *count, uint16_t *attrCount,
                                             ColumnInfo **cols, TypedValue **attrs));
VNX_OP_SLOT(DRV_ExecDescribeEx,
            uint32_t (*)(uint32_t stmt, const char *sql, Dataset *params, uint16_t typeCount,
                         const ParamType *types, uint32_t *rowsetSize, uint16_t *columnCount,
                         ColumnInfo **columns, uint16_t *paramCount, ColumnInfo **paramInfo,
                         uint16_t *attrCount, TypedValue **attrs, uint32_t *rowCount));
VNX_OP_SLOT(DRV_Cancel, uint32_t (*)(uint32_t stmt));
VNX_OP_SLOT(DRV_Execute2Named, uint32_t (*)(uint32_t stmt, const char *sql, Dataset *params,
                                            uint16_t typeCount, const NamedParamType *types));
VNX_OP_SLOT(DRV_XaClose, int32_t (*)(uint32_t conn, const char *xaInfo, int32_t rmid,
                                     int32_t flags));
VNX_OP_SLOT(DRV_XaCommit, OpXaXidFn);
VNX_OP_SLOT(DRV_XaComplete, int32_t (*)(uint32_t conn, int *handle, int *retval, int32_t rmid,
                                        int32_t flags));
VNX_OP_SLOT(DRV_XaEnd, OpXaXidFn);
VNX_OP_SLOT(DRV_XaForget, OpXaXidFn);
VNX_OP_SLOT(DRV_XaOpen, int32_t (*)(uint32_t conn, uint32_t useWorker, const char *xaInfo,
                                    int32_t rmid, int32_t flags));
VNX_OP_SLOT(DRV_XaPrepare, OpXaXidFn);
VNX_OP_SLOT(DRV_XaRecover, int32_t (*)(uint32_t conn, XID *xids, int32_t count, int32_t rmid,
                                       int32_t flags));
VNX_OP_SLOT(DRV_XaRollback, OpXaXidFn);
VNX_OP_SLOT(DRV_XaStart, OpXaXidFn);
VNX_OP_SLOT(DRV_SetNamedParamTypes,
            uint32_t (*)(uint32_t stmt, uint16_t count, const NamedParamType *types));

#undef VNX_OP_SLOT

template <OpSlot S>
using OpFn = typename OpSlotType<S>::type;

// Untyped storage of one slot; never called in this form.
using OpSlotFn = void (*)();

// 66 slots, no header.  An empty slot holds nullptr.
struct OpTable {
    std::array<OpSlotFn, kOpSlotCount> slots{};
};

// Holder of a table.  The type word names the kind of table (1 the table of
// conversions, 2 the table of operations) and doubles as flags: bit 0x2 says
// the database layer is re-entrant, bit 0x1 that the layer leaves datasets it
// is handed to the caller.  The count is used only by the table of
// conversions; `table` points at the `OpTable` (type 2) or the first
// conversion row (type 1).
struct OpTableRef {
    uint32_t type = 0;
    uint32_t count = 0;
    const void *table = nullptr;
};

// One row of the table of conversions (GetOpTable with type 1): for an
// application C type, its longest value (0 for fixed-length types) and the
// SQL_CVT_* bits of the SQL types it converts to.
struct TypeConvRow {
    int32_t cType;
    uint32_t maxLength;
    uint32_t mask;
};

inline constexpr uint32_t kOpTypeConversions = 1;
inline constexpr uint32_t kOpTypeOperations = 2;
inline constexpr uint32_t kOpFlagCallerOwnsData = 0x1;
inline constexpr uint32_t kOpFlagReentrant = 0x2;

template <OpSlot S>
inline void OpSet(OpTable &table, OpFn<S> fn)
{
    table.slots[static_cast<unsigned>(S)] = reinterpret_cast<OpSlotFn>(fn);
}

template <OpSlot S>
inline OpFn<S> OpGet(const OpTable &table)
{
    return reinterpret_cast<OpFn<S>>(table.slots[static_cast<unsigned>(S)]);
}

// The operations table that a holder names (nullptr when it holds none).
inline const OpTable *OpTableOf(const OpTableRef &ref)
{
    return ref.type == 0 ? nullptr : static_cast<const OpTable *>(ref.table);
}

// The function in slot S of the table that the holder names, or nullptr.
template <OpSlot S>
OpFn<S> OpFind(const OpTableRef &ref)
{
    const OpTable *t = OpTableOf(ref);
    return t ? OpGet<S>(*t) : nullptr;
}

inline constexpr int32_t kXaerRmerr = -3;

// Calls slot S through the holder.  An empty slot answers 1 (IM001, "Driver
// does not support this function"; XAER_RMERR for the XA slots) instead of
// crashing: the layers fill every slot the core calls, but while a layer is
// incomplete a missing slot must not take the application down.
template <OpSlot S, class... A>
auto OpCall(const OpTableRef &ref, A &&...args)
{
    OpFn<S> fn = OpFind<S>(ref);
    using R = decltype(fn(static_cast<A &&>(args)...));
    if (!fn) {
        if constexpr (std::is_same_v<R, int32_t>)
            return kXaerRmerr;
        else
            return static_cast<R>(1);
    }
    return fn(static_cast<A &&>(args)...);
}

// Stacks the operation-table layers into `ref`: the agent's base table under
// the cursor library's under the worker-thread layer's (the layers above the
// agent as they registered, shared/layers.h).  Called once at
// library start-up with a process-wide holder and again for each connection's
// own holder; always 0.
uint32_t AgentGetOpTableRef(OpTableRef &ref);

// The agent's base table (constant; process-wide).
const OpTable &AgentBaseOpTable();
