// Column and parameter descriptions: the describe slots, the attribute list
// of the extended describe, the parameter rows, and SQLDescribeParam by
// probe queries.

#include "drv_ingii/describe.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/env.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/statement.h"
#include "openapi/iiapi.h"
#include "shared/column_info.h"
#include "shared/cursor_block.h"
#include "shared/dataset.h"
#include "shared/optable.h"
#include "shared/typed_value.h"
#include "util/log.h"

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The cursor library has completed the statement's select list and can
// name each column's base table and column.
constexpr uint16_t kCursorSelectListKnown = 0x1000;
// The cursor library knows which result columns the server writes itself
// (a cursor that changes rows).
constexpr uint16_t kCursorWriteTraits = 0x2000;

// The name mask asking the cursor library for all four base names.
constexpr uint16_t kAllBaseNames = 15;

const AgentStatementAnalyser *g_analyser = nullptr;

// Copies `n` records, each with its own copies of the name strings; the
// base column name only when `withBaseColumn`, the other three only when
// `withBaseTable`.  nullptr when memory runs out.
ColumnInfo *CopyDescriptions(const ColumnInfo *src, uint16_t n, bool withBaseColumn,
                             bool withBaseTable)
{
    ColumnInfo *copy = ColumnInfoAlloc(n);
    if (!copy)
        return nullptr;
    bool ok = true;
    const auto dup = [&ok](const char *s) -> char * {
        if (!s)
            return nullptr;
        char *d = strdup(s);
        if (!d)
            ok = false;
        return d;
    };
    for (uint16_t i = 0; i < n; ++i) {
        copy[i] = src[i];
        copy[i].baseCatalog = withBaseTable ? dup(src[i].baseCatalog) : nullptr;
        copy[i].baseSchema = withBaseTable ? dup(src[i].baseSchema) : nullptr;
        copy[i].baseTable = withBaseTable ? dup(src[i].baseTable) : nullptr;
        copy[i].baseColumn = withBaseColumn ? dup(src[i].baseColumn) : nullptr;
    }
    if (!ok) {
        ColumnInfoFree(copy, n);
        return nullptr;
    }
    return copy;
}

uint16_t VisibleColumns(const AgentStmt &stmt)
{
    return stmt.hiddenColumns < stmt.columnCount
               ? static_cast<uint16_t>(stmt.columnCount - stmt.hiddenColumns)
               : 0;
}

bool ProcParamSwitchOn(const AgentStmt &stmt) { return stmt.conn && stmt.conn->options.reserved; }

// The extended describe depends on the result columns alone: they are
// there, and the cursor library adds no attributes of its own.
bool DescribedByColumnsAlone(const AgentStmt &stmt)
{
    return VisibleColumns(stmt) > 0 && !(stmt.cursor.flags & (kCursorSelectListKnown | kCursorWriteTraits));
}

bool SameText(const char *a, const char *b)
{
    return a == b || (a && b && std::strcmp(a, b) == 0);
}

// Every field of the two records is the same.
bool SameColumn(const ColumnInfo &a, const ColumnInfo &b)
{
    return std::strcmp(a.name, b.name) == 0 && SameText(a.baseCatalog, b.baseCatalog) &&
           SameText(a.baseSchema, b.baseSchema) && SameText(a.baseTable, b.baseTable) &&
           SameText(a.baseColumn, b.baseColumn) && a.ingresType == b.ingresType &&
           a.sqlType == b.sqlType && a.nullable == b.nullable && a.columnSize == b.columnSize &&
           a.decimalDigits == b.decimalDigits && a.displaySize == b.displaySize &&
           a.datasetType == b.datasetType && a.datasetLength == b.datasetLength;
}

// Remembers what ING_DescribeCols gives out now (see AgentStmt::givenColumns);
// a description that depends on more than the columns forgets the last.
void RememberGiven(AgentStmt &stmt)
{
    ColumnInfoFree(stmt.givenColumns, stmt.givenCount);
    stmt.givenColumns = nullptr;
    stmt.givenCount = 0;
    if (!DescribedByColumnsAlone(stmt))
        return;
    const uint16_t n = VisibleColumns(stmt);
    // Without memory for the copy, nothing is kept beyond the serial.
    stmt.givenColumns = CopyDescriptions(stmt.columns, n, true, true);
    stmt.givenCount = stmt.givenColumns ? n : 0;
    stmt.givenSerial = stmt.describeSerial;
}

// --- the attribute template ------------------------------------------------------

enum class PerColumn : uint8_t {
    Same,           // the default value
    CaseSensitive,  // 1 for the character types
    TypeName,
    Prefix,
    Suffix,
    FromCursorLib,  // left to the cursor library
    None,           // never provided
};

struct AttrTemplate {
    int16_t field;
    int16_t kind;
    uint32_t value;  // integer default (texts default to NULL)
    PerColumn perColumn;
};

constexpr int16_t kAttrKey = 1053;
constexpr int16_t kAttrExpression = 1055;

// clang-format off
constexpr std::array<AttrTemplate, 10> kAttrTemplate{{
    {SQL_COLUMN_AUTO_INCREMENT, kTypedValueUInt, 0, PerColumn::FromCursorLib},
    {SQL_COLUMN_CASE_SENSITIVE, kTypedValueUInt, 0, PerColumn::CaseSensitive},
    {-SQL_COLUMN_SEARCHABLE, kTypedValueUInt, 0, PerColumn::None},
    {SQL_COLUMN_UPDATABLE, kTypedValueUInt, SQL_ATTR_READWRITE_UNKNOWN, PerColumn::FromCursorLib},
    {SQL_COLUMN_TYPE_NAME, kTypedValueText, 0, PerColumn::TypeName},
    {27, kTypedValueText, 0, PerColumn::Prefix},
    {28, kTypedValueText, 0, PerColumn::Suffix},
    {kAttrKey, kTypedValueUInt, 0, PerColumn::FromCursorLib},
    {SQL_DESC_ROWVER, kTypedValueUInt, 0, PerColumn::Same},
    {kAttrExpression, kTypedValueUInt, 0, PerColumn::FromCursorLib},
}};
// clang-format on

constexpr std::array<int16_t, 11> kCaseSensitiveTypes{
    IIAPI_LOGKEY_TYPE, IIAPI_TABKEY_TYPE, IIAPI_CHA_TYPE, IIAPI_VCH_TYPE,
    IIAPI_LVCH_TYPE,   IIAPI_NCHA_TYPE,   IIAPI_NVCH_TYPE, IIAPI_LNVCH_TYPE,
    IIAPI_CHR_TYPE,    IIAPI_TXT_TYPE,    IIAPI_LTXT_TYPE};

struct TypeName {
    int16_t type;
    const char *name;
};

// clang-format off
constexpr std::array<TypeName, 29> kTypeNames{{
    {IIAPI_DTE_TYPE, "INGRESDATE"}, {IIAPI_DATE_TYPE, "ANSIDATE"}, {IIAPI_MNY_TYPE, "MONEY"},
    {IIAPI_TMWO_TYPE, "TIME WITHOUT TIME ZONE"}, {IIAPI_TMTZ_TYPE, "TIME WITH TIME ZONE"},
    {IIAPI_TIME_TYPE, "TIME WITH LOCAL TIME ZONE"}, {IIAPI_TSWO_TYPE, "TIMESTAMP WITHOUT TIME ZONE"},
    {IIAPI_DEC_TYPE, "DECIMAL"}, {IIAPI_LOGKEY_TYPE, "OBJECT_KEY"}, {IIAPI_TABKEY_TYPE, "TABLE KEY"},
    {IIAPI_TSTZ_TYPE, "TIMESTAMP WITH TIME ZONE"}, {IIAPI_TS_TYPE, "TIMESTAMP WITH LOCAL TIME ZONE"},
    {IIAPI_CHA_TYPE, "CHAR"}, {IIAPI_NCHA_TYPE, "NCHAR"}, {IIAPI_VCH_TYPE, "VARCHAR"},
    {IIAPI_NVCH_TYPE, "NVARCHAR"}, {IIAPI_LVCH_TYPE, "LONG VARCHAR"}, {IIAPI_LNVCH_TYPE, "LONG NVARCHAR"},
    {IIAPI_BYTE_TYPE, "BYTE"}, {IIAPI_VBYTE_TYPE, "BYTE VARYING"}, {IIAPI_LBYTE_TYPE, "LONG BYTE"},
    {IIAPI_CHR_TYPE, "C"}, {IIAPI_INTYM_TYPE, "INTERVAL YEAR TO MONTH"},
    {IIAPI_INTDS_TYPE, "INTERVAL DAY TO SECOND"}, {IIAPI_TXT_TYPE, "TEXT"}, {IIAPI_BOOL_TYPE, "BOOLEAN"},
    {IIAPI_LTXT_TYPE, "LONG TEXT"}, {IIAPI_INT_TYPE, nullptr}, {IIAPI_FLT_TYPE, nullptr},
}};
// clang-format on

// Byte length of an integer or float value, which the SQL type tells.
int32_t ValueWidth(int32_t sqlType)
{
    switch (sqlType) {
    case SQL_TINYINT:
        return 1;
    case SQL_SMALLINT:
        return 2;
    case SQL_INTEGER:
    case SQL_REAL:
        return 4;
    case SQL_BIGINT:
    case SQL_NUMERIC:  // 8-byte integers under the JET option
    case SQL_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

char *Duplicate(const char *text, bool &ok)
{
    char *copy = strdup(text);
    if (!copy)
        ok = false;
    return copy;
}

}  // namespace

const char *_ingres_type_name(int16_t ingresType, int32_t sqlType)
{
    if (ingresType == IIAPI_INT_TYPE) {
        switch (ValueWidth(sqlType)) {
        case 1:
            return "INTEGER1";
        case 2:
            return "SMALLINT";
        case 4:
            return "INTEGER";
        case 8:
            return "INTEGER8";
        default:
            return "";
        }
    }
    if (ingresType == IIAPI_FLT_TYPE) {
        switch (ValueWidth(sqlType)) {
        case 4:
            return "FLOAT4";
        case 8:
            return "FLOAT";
        default:
            return "";
        }
    }
    for (const TypeName &t : kTypeNames)
        if (t.type == ingresType && t.name)
            return t.name;
    return "";
}

QuoteAffix _quote_affix(int16_t ingresType)
{
    switch (ingresType) {
    case IIAPI_CHA_TYPE:
    case IIAPI_VCH_TYPE:
    case IIAPI_LVCH_TYPE:
    case IIAPI_NCHA_TYPE:
    case IIAPI_NVCH_TYPE:
    case IIAPI_LNVCH_TYPE:
    case IIAPI_CHR_TYPE:
    case IIAPI_TXT_TYPE:
    case IIAPI_LTXT_TYPE:
        return {"'", "'"};
    case IIAPI_BYTE_TYPE:
    case IIAPI_VBYTE_TYPE:
    case IIAPI_LBYTE_TYPE:
        return {"X'", "'"};
    default:
        return {"", ""};
    }
}

uint32_t ING_DescribeCols(uint32_t handle, uint16_t *count, ColumnInfo **cols)
{
    if (count)
        *count = 0;
    if (cols)
        *cols = nullptr;
    AgentStmt *stmt = AgentFindStmt(handle);
    if (!stmt)
        return kAgBadHandle;
    RememberGiven(*stmt);
    const ColumnInfo *source = nullptr;
    uint16_t n = VisibleColumns(*stmt);
    if (n > 0) {
        source = stmt->columns;
    } else if ((stmt->flags & kStmtProcCall) && !ProcParamSwitchOn(*stmt) && stmt->paramCount > 0) {
        source = stmt->paramInfo;
        n = stmt->paramCount;
    }
    if (!source || n == 0)
        return kAgOk;
    if (cols) {
        *cols = CopyDescriptions(source, n, true, true);
        if (!*cols)
            return kAgMemory;
    }
    if (count)
        *count = n;
    return kAgOk;
}

uint32_t AgentStmtDescribeSerial(const AgentStmt &stmt)
{
    if (stmt.givenSerial == stmt.describeSerial || !stmt.givenColumns ||
        !DescribedByColumnsAlone(stmt) || VisibleColumns(stmt) != stmt.givenCount)
        return stmt.describeSerial;
    for (uint16_t i = 0; i < stmt.givenCount; ++i)
        if (!SameColumn(stmt.columns[i], stmt.givenColumns[i]))
            return stmt.describeSerial;
    return stmt.givenSerial;
}

uint32_t ING_DescribeParams(uint32_t handle, uint16_t *count, ColumnInfo **params)
{
    if (count)
        *count = 0;
    if (params)
        *params = nullptr;
    AgentStmt *stmt = AgentFindStmt(handle);
    if (!stmt)
        return kAgBadHandle;
    const uint16_t n = stmt->paramInfo ? stmt->paramCount : 0;
    if (n == 0)
        return kAgOk;
    if (params) {
        *params = CopyDescriptions(stmt->paramInfo, n, ProcParamSwitchOn(*stmt), false);
        if (!*params)
            return kAgMemory;
    }
    if (count)
        *count = n;
    return kAgOk;
}

uint32_t ING_DescribeColsEx(uint32_t handle, uint16_t *count, uint16_t *attrCount, ColumnInfo **cols,
                            TypedValue **attrs)
{
    if (!count || !attrCount || !cols || !attrs)
        return kAgBadHandle;
    *count = 0;
    *attrCount = 0;
    *cols = nullptr;
    *attrs = nullptr;
    if (const uint32_t rc = ING_DescribeCols(handle, count, cols); rc != kAgOk)
        return rc;
    AgentStmt *stmt = AgentFindStmt(handle);
    const uint16_t n = *count;
    const size_t stride = size_t{n} + 1;
    const size_t total = stride * kAttrTemplate.size();
    if (total > UINT16_MAX)
        return kAgMemory;

    std::unique_ptr<TypedValue[]> work(new (std::nothrow) TypedValue[total]{});
    if (!work)
        return kAgMemory;
    bool ok = true;
    for (size_t g = 0; g < kAttrTemplate.size(); ++g) {
        const AttrTemplate &t = kAttrTemplate[g];
        TypedValue *group = &work[g * stride];
        group[0].column = 0;
        group[0].fieldId = t.field;
        group[0].kind = t.kind;
        if (t.kind == kTypedValueText)
            group[0].value.text = nullptr;
        else
            group[0].value.uint32 = t.value;
        for (uint16_t c = 1; c <= n; ++c) {
            const ColumnInfo &col = (*cols)[c - 1];
            TypedValue &v = group[c];
            v = group[0];
            v.column = c;
            switch (t.perColumn) {
            case PerColumn::Same:
            case PerColumn::None:
                break;
            case PerColumn::CaseSensitive: {
                bool text = false;
                for (int16_t type : kCaseSensitiveTypes)
                    text = text || type == col.ingresType;
                v.value.uint32 = text ? 1 : 0;
                break;
            }
            case PerColumn::TypeName:
                v.value.text = Duplicate(_ingres_type_name(col.ingresType, col.sqlType), ok);
                break;
            case PerColumn::Prefix:
                v.value.text = Duplicate(_quote_affix(col.ingresType).prefix, ok);
                break;
            case PerColumn::Suffix:
                v.value.text = Duplicate(_quote_affix(col.ingresType).suffix, ok);
                break;
            case PerColumn::FromCursorLib:
                v.fieldId = static_cast<int16_t>(-t.field);
                break;
            }
        }
    }
    const auto dropTexts = [&]() {
        for (size_t i = 0; i < total; ++i)
            TypedValueFreeValue(&work[i]);
    };
    if (!ok) {
        dropTexts();
        ColumnInfoFree(*cols, *count);
        *cols = nullptr;
        *count = 0;
        return kAgMemory;
    }
    if (stmt && stmt->cursor.lib && g_analyser) {
        for (uint16_t c = 1; c <= n; ++c)
            g_analyser->columnAttributes(&stmt->cursor, c, &(*cols)[c - 1], kAllBaseNames,
                            static_cast<uint16_t>(stride), kAttrTemplate.size(), work.get());
    }
    const uint32_t rc = TypedValuesCopy(static_cast<uint16_t>(total), work.get(), attrCount, attrs,
                                        kTypedValueShare);
    if (rc != kAgOk) {
        dropTexts();
        ColumnInfoFree(*cols, *count);
        *cols = nullptr;
        *count = 0;
        return kAgMemory;
    }
    // The records dropped by the compaction hold no text: a text record
    // differs from its NULL default whenever it holds one.
    return kAgOk;
}

uint32_t ING_SetParams(uint32_t handle, Dataset *params)
{
    AgentStmt *stmt = AgentFindStmt(handle);
    return stmt ? AgentSetParams(stmt, params) : kAgBadHandle;
}

uint32_t AgentSetParams(AgentStmt *stmt, Dataset *params)
{
    if (stmt->params && stmt->params != params) {
        DatasetFree(stmt->params);
        std::free(stmt->params);
    }
    stmt->params = params;
    if (!params || params->columnsInUse == 0)
        return kAgOk;
    // Every execute of a prepared statement sets its parameters again: an
    // array of the right length is emptied in place rather than replaced.
    if (stmt->paramBuffers && stmt->paramBufferCount == params->columnsInUse) {
        for (uint16_t i = 0; i < stmt->paramBufferCount; ++i) {
            std::free(stmt->paramBuffers[i]);
            stmt->paramBuffers[i] = nullptr;
        }
        return kAgOk;
    }
    // The old array goes by its own length, whatever the statement's
    // parameter count says now.
    AgentStmtFreeParamBuffers(stmt);
    auto **buffers = static_cast<void **>(std::calloc(params->columnsInUse, sizeof(void *)));
    if (!buffers)
        return kAgMemory;
    stmt->paramBuffers = buffers;
    stmt->paramBufferCount = params->columnsInUse;
    return kAgOk;
}

namespace {

// Prepares the probes on a statement of the agent's own and takes their
// result columns as the parameters' descriptions.
struct ProbeRun {
    AgentStmt *stmt;
    bool ran;
};

uint32_t RunProbes(void *arg, const ParamProbes &ctx)
{
    auto &run = *static_cast<ProbeRun *>(arg);
    AgentStmt *stmt = run.stmt;
    if (!ctx.markers && ctx.described != stmt->parsed.markerCount)
        return kAgOk;
    run.ran = true;

    uint32_t probe = 0;
    if (const uint32_t rc = ING_AllocStmt(stmt->conn->handle, &probe); rc != kAgOk)
        return rc;
    // Probes are prepared by the agent itself, never by a layer above it.
    const OpTableRef base{kOpTypeOperations, 0, &AgentBaseOpTable()};
    const size_t markerLength = ctx.markers ? std::strlen(ctx.markers) : 0;
    uint32_t rc = kAgOk;
    uint16_t p = 0;
    for (int32_t i = 0; i < ctx.probeCount && rc == kAgOk; ++i) {
        rc = OpCall<OpSlot::DRV_Prepare>(base, probe, static_cast<const char *>(ctx.probes[i]));
        uint16_t n = 0;
        ColumnInfo *cols = nullptr;
        if (rc == kAgOk)
            rc = ING_DescribeCols(probe, &n, &cols);
        if (rc != kAgOk)
            break;
        for (uint16_t c = 0; c < n && p < stmt->paramCount; ++c) {
            if (ctx.markers && (c >= markerLength || ctx.markers[c] != '?'))
                continue;
            const char role = ctx.targets && c < std::strlen(ctx.targets) ? ctx.targets[c] : '-';
            ColumnInfo &param = stmt->paramInfo[p++];
            // Nothing in the statement tells: the prepared description stays.
            if (role == 'U')
                continue;
            const bool target = role == 'T';
            const ColumnInfo &from = cols[c];
            param.ingresType = from.ingresType;
            param.sqlType = from.sqlType;
            param.displaySize = from.displaySize;
            param.datasetType = from.datasetType;
            param.datasetLength = from.datasetLength;
            param.columnSize = from.columnSize;
            param.decimalDigits = from.decimalDigits;
            // A value for a column allows NULL as the column does; any
            // other may be NULL whatever it is compared with.
            param.nullable = target ? from.nullable & kNullabilityMask : SQL_NULLABLE;
        }
        ColumnInfoFree(cols, n);
    }
    if (rc != kAgOk) {
        // The probe's messages tell why the description stopped.
        if (AgentStmt *probeStmt = AgentFindStmt(probe))
            ErrMoveAll(&stmt->errors, &probeStmt->errors);
    }
    ING_FreeStmt(probe);
    if (rc == kAgOk)
        stmt->paramsDescribed = 1;
    return rc;
}

}  // namespace

void AgentSetStatementAnalyser(const AgentStatementAnalyser *analyser) { g_analyser = analyser; }

uint32_t _describe_params_by_probe(AgentStmt *stmt)
{
    if (!(stmt->flags & kStmtPrepared)) {
        log_printf(LOG_LEVEL_WARNING, __FILE__, __LINE__, "execute without prior prepare");
        return kAgSequence;
    }
    if (stmt->flags & kStmtExecuted) {
        log_printf(LOG_LEVEL_WARNING, __FILE__, __LINE__, "Describe params work only before Execute");
        return kAgOk;
    }
    if (stmt->parsed.markerCount == 0)
        return kAgOk;

    // A statement the describer cannot analyse, or whose markers it cannot
    // all place, keeps its prepared descriptions.
    ProbeRun run{stmt, false};
    const uint32_t rc =
        g_analyser ? g_analyser->describeParams(stmt->parsed.givenText, "varchar(NULL)", RunProbes, &run) : kAgOk;
    if (!run.ran) {
        stmt->paramsDescribed = 1;
        return kAgOk;
    }
    return rc;
}
