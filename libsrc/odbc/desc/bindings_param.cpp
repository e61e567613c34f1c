// Parameter bindings: SQLBindParameter, SQLParamOptions and the parameter
// slots with their ParamType records.
#include "odbc/desc/bindings.h"
#include "odbc/desc/desc_field.h"
#include "odbc/desc/desc_types.h"

#include "odbc/common/trace.h"
#include "odbc/connect/conn.h"
#include "odbc/connect/env.h"
#include "odbc/desc/bindings_ctypes.h"
#include "odbc/desc/desc.h"
#include "odbc/diag/stmt_codes.h"
#include "odbc/stmt/stmt.h"
#include "shared/column_info.h"
#include "shared/record_helpers.h"
#include "shared/sqlstate.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A marker, not a size. It has to differ from 0, since BindParameterCore and SetParamImpl refuse
// an element size of 0 as a restricted C type.
constexpr int64_t kVariableSize = -3;  // character, wide and binary values
// A buffer length of -1 makes BindParameterCore bind the parameter as input, whatever type was
// passed. BindParameterImpl refuses negative lengths, so its calls do not meet this case.
constexpr int64_t kSetParamValueMax = -1;

// Picks out the part of a binding that StoreTypes compares and keeps. The data, length and
// indicator pointers are left out, so a rebind to another buffer with the same types counts as no
// change. The column size is narrowed to 32 bits here, while the slot keeps all 64.
ParamType TypesOf(const BoundParam &p)
{
    ParamType t{};
    t.sqlType = p.sqlType;
    t.cType = p.cType;
    t.columnSize = static_cast<uint32_t>(p.columnSize);
    t.decimalDigits = p.decimalDigits;
    t.paramType = p.paramType;
    return t;
}

// Stores slot i's types; a change means the layer must be told again.
void StoreTypes(Stmt *stmt, uint16_t i)
{
    const ParamType t = TypesOf(stmt->st_params[i]);
    // The whole record is compared, so one changed field, such as decimalDigits going from 2 to 3,
    // is enough to clear the flag.
    if (memcmp(&t, &stmt->st_paramTypes[i], sizeof t) != 0) {
        stmt->st_paramTypes[i] = t;
        stmt->st_flags &= static_cast<uint16_t>(~kStmtParamTypesSent);
    }
}

// Grows both arrays to hold parameter `number`; 16 leaves the old ones.
uint32_t GrowSlots(Stmt *stmt, uint16_t number)
{
    // Nine slots more than asked for, up to kMaxParams: number 1 gives 10 slots and number 11
    // gives 20. StmtBindParam has already checked number against kMaxParams, so the result is at
    // least number.
    const uint16_t slots = static_cast<uint16_t>(std::min<int>(number - 1 + 10, kMaxParams));
    if (slots <= stmt->st_paramRoom) {
        stmt->st_paramSlots = slots;  // the room past the old slots is zero
        return 0;
    }
    // Both new arrays must exist before the old ones are touched, which is what lets a failure
    // leave the statement unchanged. free accepts null, so it does not matter which allocation
    // failed.
    auto *params = static_cast<BoundParam *>(calloc(slots, sizeof(BoundParam)));
    auto *types = static_cast<ParamType *>(calloc(slots, sizeof(ParamType)));
    if (!params || !types) {
        free(params);
        free(types);
        return kErrMemory;
    }
    if (stmt->st_paramSlots) {
        // A flat copy hands the parts and partLengths pointers over to the new slots, which is why
        // the old array is released without freeing them. Slot pointers obtained earlier from
        // StmtBoundParamGet dangle after this.
        memcpy(params, stmt->st_params, sizeof(BoundParam) * stmt->st_paramSlots);
        memcpy(types, stmt->st_paramTypes, sizeof(ParamType) * stmt->st_paramSlots);
    }
    free(stmt->st_params);
    free(stmt->st_paramTypes);
    stmt->st_params = params;
    stmt->st_paramTypes = types;
    stmt->st_paramSlots = slots;
    stmt->st_paramRoom = slots;
    return 0;
}

bool SecondsCarrying(int16_t sqlType)
{
    return sqlType == SQL_TYPE_TIME || sqlType == SQL_TYPE_TIMESTAMP ||
           sqlType == SQL_INTERVAL_SECOND || sqlType == SQL_INTERVAL_DAY_TO_SECOND ||
           sqlType == SQL_INTERVAL_HOUR_TO_SECOND || sqlType == SQL_INTERVAL_MINUTE_TO_SECOND;
}

// Octets of one value of a C type; 0 for a C type a parameter cannot have.
int64_t ElementSize(int16_t cType)
{
    switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY:
        return kVariableSize;
    case SQL_C_UTINYINT:
    case SQL_C_UBIGINT:
    case SQL_C_STINYINT:
    case SQL_C_SBIGINT:
    case SQL_C_ULONG:
    case SQL_C_USHORT:
    case SQL_C_SLONG:
    case SQL_C_SSHORT:
    case SQL_C_GUID:
    case SQL_C_BIT:
    case SQL_C_TINYINT:
    case SQL_C_NUMERIC:
    case SQL_C_LONG:
    case SQL_C_SHORT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP:
        // A negative answer from CTypeSize is folded into 0, so the type is refused and cannot be
        // taken for the kVariableSize marker.
        return std::max<int64_t>(CTypeSize(cType), 0);
    default:
        // The interval structures, and nothing else.
        return IsIntervalType(cType) ? CTypeSize(cType) : 0;
    }
}

// Where an IPD record keeps a parameter's column size and decimal digits,
// by SQL type: the length alone (text, bytes, dates, intervals without
// seconds), the length and the seconds precision (times, timestamps and
// intervals with seconds), precision and scale (exact numbers), the
// precision alone (reals).
enum class IpdShape { Length, LengthAndPrecision, PrecisionAndScale, Precision, None };

// BIT and the integer types fall to None, so KnownSqlType has to list them by hand. MirrorIpd and
// IpdSizes both switch on this result; moving a type to another shape changes how its sizes are
// written and read together.
IpdShape ShapeOf(int16_t sqlType)
{
    switch (sqlType) {
    case SQL_GUID:
    case SQL_WLONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WCHAR:
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
    case SQL_LONGVARCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_TYPE_DATE:
    case SQL_DATE:
    case SQL_INTERVAL_YEAR:
    case SQL_INTERVAL_MONTH:
    case SQL_INTERVAL_DAY:
    case SQL_INTERVAL_HOUR:
    case SQL_INTERVAL_MINUTE:
    case SQL_INTERVAL_YEAR_TO_MONTH:
    case SQL_INTERVAL_DAY_TO_HOUR:
    case SQL_INTERVAL_DAY_TO_MINUTE:
    case SQL_INTERVAL_HOUR_TO_MINUTE:
        return IpdShape::Length;
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_INTERVAL_SECOND:
    case SQL_INTERVAL_DAY_TO_SECOND:
    case SQL_INTERVAL_HOUR_TO_SECOND:
    case SQL_INTERVAL_MINUTE_TO_SECOND:
        return IpdShape::LengthAndPrecision;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return IpdShape::PrecisionAndScale;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        return IpdShape::Precision;
    default:
        return IpdShape::None;
    }
}

// The IPD record of a binding, by SQL type.
void MirrorIpd(DescRecord &rec, const BoundParam &p)
{
    rec.concise_type = p.sqlType;
    rec.parameter_type = p.paramType;
    // An interval's leading precision: what its column size (its
    // characters) holds beyond the fields after the leading one, or ODBC's
    // default of 2 where the size tells none.
    if (IsIntervalType(p.sqlType)) {
        const int64_t leading = desc_rules::LeadingPrecision(p.sqlType, p.columnSize, p.decimalDigits);
        // The leading precision is capped at 9, so 12 is stored as 9, while 0 or less becomes 2.
        rec.datetime_interval_precision = leading > 0 ? static_cast<int32_t>(std::min<int64_t>(leading, 9)) : 2;
        rec.leading_given = false;
    }
    switch (ShapeOf(p.sqlType)) {
    case IpdShape::Length:
        rec.length = p.columnSize;
        break;
    case IpdShape::LengthAndPrecision:
        rec.length = p.columnSize;
        rec.precision = p.decimalDigits;
        break;
    case IpdShape::PrecisionAndScale:
        rec.precision = static_cast<int16_t>(p.columnSize);
        rec.scale = p.decimalDigits;
        break;
    case IpdShape::Precision:
        rec.precision = static_cast<int16_t>(p.columnSize);
        break;
    case IpdShape::None:
        break;
    }
}

// Whether an application may bind a parameter as the SQL type.
bool KnownSqlType(int16_t sqlType)
{
    switch (sqlType) {
    case SQL_BIT: case SQL_TINYINT: case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT:
        return true;
    default:
        return ShapeOf(sqlType) != IpdShape::None;
    }
}

SQLRETURN Fail(Stmt *stmt, uint32_t code)
{
    stmt->st_error = code;
    return SQL_ERROR;
}

}  // namespace

// The way back from MirrorIpd: it rebuilds a binding's column size and decimal digits from an IPD
// record. A DECIMAL record with precision 10 and scale 2 yields 10 and 2. Both results start at 0,
// so shapes without digits report 0.
void IpdSizes(const DescRecord &rec, uint64_t *columnSize, int16_t *decimalDigits)
{
    *columnSize = 0;
    *decimalDigits = 0;
    switch (ShapeOf(rec.concise_type)) {
    case IpdShape::Length:
        *columnSize = rec.length;
        break;
    case IpdShape::LengthAndPrecision:
        *columnSize = rec.length;
        *decimalDigits = rec.precision;
        break;
    case IpdShape::PrecisionAndScale:
        *columnSize = static_cast<uint64_t>(static_cast<int64_t>(rec.precision));
        *decimalDigits = rec.scale;
        break;
    case IpdShape::Precision:
    case IpdShape::None:
        *columnSize = static_cast<uint64_t>(static_cast<int64_t>(rec.precision));
        break;
    }
}

// Parameter numbers start at 1; a number outside the current slots gives null and leaves the
// touched mark alone. The pointer is good until GrowSlots next replaces the array. A caller that
// changes the types through it has to call StmtParamTypeSync, or the ParamType record falls
// behind.
BoundParam *StmtBoundParamGet(int32_t n, Stmt *stmt)
{
    if (n < 1 || n > stmt->st_paramSlots)
        return nullptr;
    // The caller may write the slot: a reset must clear it.
    stmt->st_paramTouched = std::max(stmt->st_paramTouched, static_cast<uint16_t>(n));
    return &stmt->st_params[n - 1];
}

// Checks the arguments, settles the C type, stores the slot and then mirrors it into the
// descriptors. The order matters: StmtBindParam can still refuse the number, and that refusal
// returns before the APD or IPD has been changed.
SQLRETURN BindParameterCore(Stmt *stmt, uint16_t number, int16_t paramType, int16_t cType,
                            int16_t sqlType, uint64_t columnSize, int16_t decimalDigits,
                            void *value, int64_t bufferLength, int64_t *lengthPtr,
                            int64_t *indicatorPtr)
{
    stmt->st_error = 0;
    if (!value && !indicatorPtr && paramType != SQL_PARAM_OUTPUT)
        return Fail(stmt, kErrInvalidArgument);
    if (decimalDigits < 0 && SecondsCarrying(sqlType))
        return Fail(stmt, kErrScale);
    if (cType == SQL_C_DEFAULT) {
        const uint32_t version = StmtOdbcVersion(stmt);
        cType = AppDefaultCType(sqlType, version == 2 ? 2 : 3);
    }
    const int64_t elementSize = ElementSize(cType);
    if (elementSize == 0)
        return Fail(stmt, kErrRestrictedType);

    BoundParam record{};
    record.number = number;
    record.cType = cType;
    record.elementSize = elementSize;
    record.sqlType = sqlType;
    record.columnSize = columnSize;
    record.decimalDigits = decimalDigits;
    record.value = value;
    record.lengthPtr = lengthPtr;
    record.indicatorPtr = indicatorPtr;
    record.bufferLength = bufferLength;
    record.paramType = bufferLength == kSetParamValueMax ? int16_t{SQL_PARAM_INPUT} : paramType;
    if (TraceOn())
        DebugLog("Par#%d c_type=%d sql_type=%d prec=%ld scale=%d size=%d cbValueMax=%ld", number,
                 cType, sqlType, static_cast<long>(columnSize), decimalDigits,
                 static_cast<int>(elementSize), static_cast<long>(bufferLength));
    if (StmtBindParam(stmt, record) != SQL_SUCCESS || stmt->st_error != 0)
        return SQL_ERROR;

    // The current APD and the IPD mirror the binding; the APD keeps the
    // buffer length, so that the descriptor made current again binds the
    // same buffer the same way.
    Desc *apd = stmt->st_apd;
    Desc *ipd = stmt->st_ipd;
    // The records must exist before DescRecGet fetches them below. Rebinding a lower number does
    // not change the count.
    if (number > apd->dc_count && DescRecsExtend(apd, number) != 0)
        return Fail(stmt, kErrMemory);
    if (number > ipd->dc_count && DescRecsExtend(ipd, number) != 0)
        return Fail(stmt, kErrMemory);
    DescRecord *a = DescRecGet(apd, number);
    // A new type brings its fields' defaults; a binding of the record's
    // own type (its data pointer set) keeps what the application set.
    if (a->concise_type != cType)
        DescRecordBindType(*a, cType);
    a->data_ptr = value;
    a->octet_length_ptr = lengthPtr;
    a->indicator_ptr = indicatorPtr;
    a->octet_length = bufferLength;
    MirrorIpd(*DescRecGet(ipd, number), record);
    return SQL_SUCCESS;
}

SQLRETURN StmtBindParam(Stmt *stmt, const BoundParam &record)
{
    if (record.number < 1 || record.number > kMaxParams)
        return Fail(stmt, kErrParamNumber);
    if (record.number > stmt->st_paramSlots) {
        if (const uint32_t code = GrowSlots(stmt, record.number))
            return Fail(stmt, code);
    }
    const uint16_t i = static_cast<uint16_t>(record.number - 1);
    // A high-water mark, not a count: binding parameter 3 and then parameter 1 leaves it at 3 or
    // above.
    stmt->st_paramTouched = std::max(stmt->st_paramTouched, record.number);
    BoundParam &slot = stmt->st_params[i];
    // The old slot owns its parts, so they are freed before the assignment below overwrites the
    // pointers to them.
    StmtPartsFree(&slot.parts, slot.partCount, &slot.partLengths);
    slot = record;
    // Parts are not taken over from the record. If it was copied from another slot, sharing the
    // pointers would free the same parts twice.
    slot.partCount = 0;
    slot.parts = nullptr;
    slot.partLengths = nullptr;
    StoreTypes(stmt, i);
    return SQL_SUCCESS;
}

// Drops just the data pointer; the types and the length and indicator pointers stay. The data
// pointer is no part of ParamType, so the sent flag needs no change.
void StmtParamUnbind(Stmt *stmt, int32_t n)
{
    if (BoundParam *slot = StmtBoundParamGet(n, stmt))
        slot->value = nullptr;
}

void StmtParamDelete(Stmt *stmt, int32_t n)
{
    BoundParam *slot = StmtBoundParamGet(n, stmt);
    if (!slot)
        return;
    if (!stmt->st_conn->cn_hasV2DAE && (slot->parts || slot->partLengths))
        StmtPartsFree(&slot->parts, slot->partCount, &slot->partLengths);
    memset(static_cast<void *>(slot), 0, sizeof *slot);
    ParamType &types = stmt->st_paramTypes[n - 1];
    const ParamType zero{};
    // A slot whose types are already zero does not clear the sent flag, so deleting an unused
    // parameter causes no resend.
    if (memcmp(&types, &zero, sizeof zero) != 0) {
        types = zero;
        stmt->st_flags &= static_cast<uint16_t>(~kStmtParamTypesSent);
    }
}

// Forgets the SQL side of a binding but keeps its C type and its pointers. The parameter type
// becomes SQL_PARAM_INPUT, which is 1, so the stored ParamType is not the all-zero record that
// StmtParamDelete leaves.
void StmtParamTypesClear(Stmt *stmt, int32_t n)
{
    BoundParam *slot = StmtBoundParamGet(n, stmt);
    if (!BoundParamHeld(slot))
        return;
    slot->sqlType = 0;
    slot->columnSize = 0;
    slot->decimalDigits = 0;
    slot->paramType = SQL_PARAM_INPUT;
    StoreTypes(stmt, static_cast<uint16_t>(n - 1));
}

void StmtParamTypeSync(Stmt *stmt, int32_t n)
{
    if (StmtBoundParamGet(n, stmt))
        StoreTypes(stmt, static_cast<uint16_t>(n - 1));
}

// Checks what BindParameterCore leaves unchecked: the buffer length, the SQL type and the scale of
// exact numbers. A size of 5 with a scale of 6 is refused; a size of 0 with a scale of 6 passes.
SQLRETURN BindParameterImpl(Stmt *stmt, BindParameterArgs &a)
{
    if (a.bufferLength < 0)
        return Fail(stmt, kErrBufferLength);
    if (!KnownSqlType(a.sqlType))
        return Fail(stmt, kErrSqlType);
    // An exact number has no more digits after its point than it has in
    // all (a size of 0 leaves its digits to the value).
    if ((a.sqlType == SQL_DECIMAL || a.sqlType == SQL_NUMERIC) && a.columnSize > 0 &&
        a.scale > static_cast<int64_t>(a.columnSize))
        return Fail(stmt, kErrPrecisionScale);
    // SQLBindParameter has one pointer for both length and indicator, so it is passed in both
    // roles.
    return BindParameterCore(stmt, a.param, a.paramType, a.cType, a.sqlType, a.columnSize,
                             a.scale, a.value, a.bufferLength, a.indicator, a.indicator);
}

SQLRETURN ParamOptionsImpl(Stmt *stmt, ParamOptionsArgs &a)
{
    if (const uint32_t code =
            StmtParamsetSizeSet(stmt, static_cast<uint32_t>(a.rows), a.rowsProcessed))
        return Fail(stmt, code);
    return SQL_SUCCESS;
}

namespace {

// Octets of one value of a C type that SQLSetParam accepts; 0 for the
// others.
int64_t SetParamElementSize(int16_t cType)
{
    switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY:
        return kVariableSize;
    case SQL_C_NUMERIC:
        return 0;
    default:
        return std::max<int64_t>(CTypeSize(cType), 0);
    }
}

}  // namespace

// Calls StmtBindParam directly and not through BindParameterCore, so it fills the slot and its
// ParamType but does not write the APD and IPD records. The parameter is bound as input, hence no
// exception for output when value and indicator are both null.
SQLRETURN SetParamImpl(Stmt *stmt, SetParamArgs &a)
{
    stmt->st_error = 0;
    if (!a.value && !a.indicator)
        return Fail(stmt, kErrInvalidArgument);
    if (a.scale < 0)
        return Fail(stmt, kErrScale);
    int16_t cType = a.cType;
    if (cType == SQL_C_DEFAULT) {
        const uint32_t version = StmtOdbcVersion(stmt);
        cType = DefaultCType(a.sqlType, version);
    }
    const int64_t elementSize = SetParamElementSize(cType);
    if (elementSize == 0)
        return Fail(stmt, kErrRestrictedType);

    BoundParam record{};
    record.number = a.param;
    record.cType = cType;
    record.elementSize = elementSize;
    record.sqlType = a.sqlType;
    record.columnSize = a.columnSize;
    record.decimalDigits = a.scale;
    record.value = a.value;
    record.lengthPtr = a.indicator;
    record.indicatorPtr = a.indicator;
    record.bufferLength = 0;
    record.paramType = SQL_PARAM_INPUT;
    if (TraceOn())
        DebugLog("Par#%d c_type=%d sql_type=%d prec=%ld scale=%d size=%d", a.param, cType,
                 a.sqlType, static_cast<long>(a.columnSize), a.scale,
                 static_cast<int>(elementSize));
    // The return value can be dropped because a failure also sets st_error, which was 0 before the
    // call.
    StmtBindParam(stmt, record);
    return stmt->st_error != 0 ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN DescribeParamImpl(Stmt *stmt, DescribeParamArgs &a)
{
    const ColumnInfo *desc = StmtParamDesc(stmt, a.param);
    if (!desc)
        return SQL_ERROR;
    if (a.sqlType)
        *a.sqlType = static_cast<SQLSMALLINT>(desc_rules::ForVersion(desc->sqlType, StmtOdbcVersion(stmt)));
    if (a.paramSize)
        *a.paramSize = desc->columnSize;
    if (a.decimalDigits)
        *a.decimalDigits = desc->decimalDigits;
    // The field can hold more than the nullability, so it is cut to its low 16 bits.
    if (a.nullable)
        *a.nullable = static_cast<SQLSMALLINT>(desc->nullable & 0xFFFF);
    return SQL_SUCCESS;
}
