// The descriptor field writer: SQLSetDescField and the writes of the copy
// and record functions and of the descriptor-backed statement attributes.
#include "odbc/common/trace.h"
#include "odbc/connect/conn.h"
#include "odbc/desc/bindings.h"
#include "odbc/desc/desc_field.h"
#include "odbc/diag/stmt_codes.h"
#include "odbc/stmt/stmt.h"
#include "odbc/stmt/stmt_attr.h"
#include "shared/sqlstate.h"
#include "util/utf8.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>

namespace {

// The role in which a descriptor is written.
enum class Role : uint8_t { Ird = 0, Ipd = 1, Ard = 2, Apd = 3 };

// Ird gives 1, Ipd 2, Ard 4 and Apd 8. The writeOn masks of the field table are tested with these
// bits, so the numbering of Role and those masks have to stay in step.
uint8_t RoleBit(Role role) { return static_cast<uint8_t>(1u << static_cast<int>(role)); }

// Leaves the code on the descriptor and hands back SQL_ERROR, so that a check can store its error
// and return in one statement.
SQLRETURN Fail(Desc *desc, uint32_t code)
{
    desc->dc_error = code;
    return SQL_ERROR;
}

// The counterpart of Fail for work done on the statement, such as resizing the row array or
// binding a column: the code goes to the statement and dc_error is left alone.
SQLRETURN FailOnStmt(Stmt *stmt, uint32_t code)
{
    stmt->st_error = code;
    return SQL_ERROR;
}

bool In(int32_t t, std::initializer_list<int32_t> codes)
{
    for (int32_t c : codes)
        if (c == t)
            return true;
    return false;
}

bool Between(int32_t t, int32_t lo, int32_t hi) { return t >= lo && t <= hi; }

// The consistency check of a record whose data pointer is set: the fields
// its type reads hold values of that type (an interval's code names an
// interval, seconds precisions count 0 to 9 digits, a numeric's precision
// 1 to 38 and its scale no more than 38 either way).
bool RecordConsistent(const DescRecord &rec)
{
    // The precision counts only for the four intervals with a seconds field. SQL_CODE_DAY_TO_HOUR
    // with precision 12 passes, while SQL_CODE_DAY_TO_SECOND with the same precision fails.
    if (rec.type == SQL_INTERVAL)
        return Between(rec.datetime_interval_code, SQL_CODE_YEAR, SQL_CODE_MINUTE_TO_SECOND) &&
               (!In(rec.datetime_interval_code, {SQL_CODE_SECOND, SQL_CODE_DAY_TO_SECOND, SQL_CODE_HOUR_TO_SECOND,
                                                 SQL_CODE_MINUTE_TO_SECOND}) ||
                Between(rec.precision, 0, 9));
    if (rec.type == SQL_DATETIME)
        return Between(rec.datetime_interval_code, SQL_CODE_DATE, SQL_CODE_TIMESTAMP) && Between(rec.precision, 0, 9);
    if (rec.type == SQL_C_NUMERIC)
        return Between(rec.precision, 1, 38) && Between(rec.scale, -38, 38);
    // Types without such dependent fields have nothing to contradict, so they pass whatever the
    // record holds.
    return true;
}

// The dependent fields of a concise type; false for a type outside the
// table (the concise type keeps the bad value).
bool ApplyConciseType(DescRecord &rec)
{
    const int32_t c = rec.concise_type;
    // These types take no defaults: only the verbose type and the interval code change, and a
    // length, precision or scale already in the record survives.
    if (Between(c, -28, -25) || Between(c, -18, -15) || Between(c, -7, -2) || In(c, {4, 5, 8})) {
        rec.type = static_cast<int16_t>(c);
        rec.datetime_interval_code = 0;
    } else if (In(c, {-10, -9, -8, -1, 1, 12})) {
        rec.type = static_cast<int16_t>(c);
        rec.datetime_interval_code = 0;
        // A length written before the type is lost here, so an application has to set the type
        // first and the length after it.
        rec.length = 1;
        rec.precision = 0;
    } else if (In(c, {2, 3})) {
        rec.type = static_cast<int16_t>(c);
        rec.datetime_interval_code = 0;
        rec.scale = 0;
        // A new numeric type starts at 38 digits and scale 0, which also discards a precision or
        // scale set earlier.
        rec.precision = 38;
    } else if (c == 6 || c == 7) {
        rec.type = static_cast<int16_t>(c);
        rec.datetime_interval_code = 0;
        // The precision of the floating types is in bits here: 53 for the double-sized code 6, 24
        // for code 7.
        rec.precision = c == 6 ? 53 : 24;
    } else if (In(c, {9, 91, 10, 92, 11, 93})) {
        rec.type = SQL_DATETIME;
        // The ODBC 2 and ODBC 3 codes of a date, time or timestamp meet in one interval code. Both
        // 11 and 93 give type SQL_DATETIME, code 3 and precision 6, while concise_type keeps
        // whichever of the two was written.
        rec.datetime_interval_code = static_cast<int16_t>(In(c, {9, 91}) ? 1 : In(c, {10, 92}) ? 2 : 3);
        rec.precision = static_cast<int16_t>(In(c, {11, 93}) ? 6 : 0);
    } else if (c == SQL_C_DEFAULT) {
        // The interval code, length and precision stay as they were, since the default type says
        // nothing about them.
        rec.type = SQL_C_DEFAULT;
    } else if (Between(c, 101, 113)) {
        rec.type = SQL_INTERVAL;
        // The concise interval codes are the interval codes plus 100: 110 gives code 10 (day to
        // second), leading precision 2 and, from the test below, 6 digits of fraction.
        rec.datetime_interval_code = static_cast<int16_t>(c - 100);
        rec.datetime_interval_precision = 2;
        // Marks the leading precision of 2 as a default; a write of
        // SQL_DESC_DATETIME_INTERVAL_PRECISION sets the flag again.
        rec.leading_given = false;
        // Only the intervals with seconds get a fraction precision; 104, for one, leaves the field
        // as it was.
        if (In(c, {106, 110, 112, 113}))
            rec.precision = 6;
    } else {
        return false;
    }
    return true;
}

// The dependent fields of a verbose type; false for a type outside the
// table (the type keeps the bad value).
bool ApplyType(DescRecord &rec)
{
    // The reverse of ApplyConciseType: the verbose type is given and the concise one follows.
    // Codes 9 and 10 mean SQL_DATETIME and SQL_INTERVAL here, not the ODBC 2 date and time, and
    // the concise codes 91 to 93 and 101 to 113 are refused.
    const int32_t t = rec.type;
    if (Between(t, -28, -25) || Between(t, -18, -15) || Between(t, -7, -2) || In(t, {4, 5, 8, 99})) {
        rec.concise_type = static_cast<int16_t>(t);
    } else if (In(t, {-10, -9, -8, -1, 1, 12})) {
        rec.concise_type = static_cast<int16_t>(t);
        rec.length = 1;
        rec.precision = 0;
    } else if (In(t, {2, 3})) {
        rec.concise_type = static_cast<int16_t>(t);
        rec.scale = 0;
        rec.precision = 38;
    } else if (t == 6 || t == 7) {
        rec.concise_type = static_cast<int16_t>(t);
        rec.precision = t == 6 ? 53 : 24;
    } else if (t == SQL_DATETIME) {
        const int16_t code = rec.datetime_interval_code;
        // With no valid code yet, the concise type is left alone and the call still succeeds; a
        // later write of SQL_DESC_DATETIME_INTERVAL_CODE derives it. With code 3 already set, the
        // concise type becomes 93 and the precision 6.
        if (code >= 1 && code <= 3) {
            rec.concise_type = static_cast<int16_t>(code + 90);
            rec.precision = static_cast<int16_t>(code == 3 ? 6 : 0);
        }
    } else if (t == SQL_INTERVAL) {
        const int16_t code = rec.datetime_interval_code;
        // As for datetimes, the concise type waits for a valid code. Code 12 gives 112, leading
        // precision 2 and 6 digits of fraction.
        if (code >= 1 && code <= 13) {
            rec.concise_type = static_cast<int16_t>(code + 100);
            rec.datetime_interval_precision = 2;
            rec.leading_given = false;
            if (In(code, {6, 10, 12, 13}))
                rec.precision = 6;
        }
    } else {
        return false;
    }
    return true;
}

// The SQL types whose size is a length rather than a precision.
bool LengthSized(int32_t sqlType)
{
    // Character and binary types, and the codes 9 and 10. For any other type SQL_DESC_LENGTH
    // changes the record but not the column size of the bound parameter.
    return In(sqlType, {-10, -9, -8, -4, -3, -2, -1, 1, 9, 10, 12});
}

// A copy of SQL_DESC_NAME's text in the internal form; nullptr when memory
// runs out.
char *NameCopy(SQLPOINTER value, int32_t length, char form)
{
    if (form == kFormWide) {
        const auto *wide = static_cast<const char16_t *>(value);
        // The length arrives in bytes and the conversion counts UTF-16 units, so 10 bytes are 5
        // units. SQL_NTS is a marker and must not be halved.
        return wide_to_utf8_dup(wide, length == SQL_NTS ? SQL_NTS : length / 2);
    }
    const auto *text = static_cast<const char *>(value);
    // A negative length other than SQL_NTS would become a huge size in this cast; DescFieldSetOne
    // refuses it before calling. Length 0 yields an empty string, not nullptr, so the caller can
    // take nullptr as a lack of memory.
    const size_t n = length == SQL_NTS ? strlen(text) : static_cast<size_t>(length);
    auto *copy = static_cast<char *>(malloc(n + 1));
    if (copy) {
        memcpy(copy, text, n);
        copy[n] = '\0';
    }
    return copy;
}

// The statement stops using buffers of column or parameter n.
void Unbind(Stmt *stmt, Role role, int32_t n)
{
    // The implementation descriptors hold no application buffers, so for Ird and Ipd nothing
    // happens.
    if (role == Role::Ard)
        BoundColumnRemove(stmt, static_cast<uint16_t>(n));
    else if (role == Role::Apd)
        StmtParamUnbind(stmt, n);
}

// The bindings above record n go with the records (a lower SQL_DESC_COUNT).
void UnbindAbove(Stmt *stmt, Role role, int32_t n)
{
    if (role == Role::Ard) {
        for (BoundColumnNode *node = stmt->st_boundCols; node;) {
            // The column number and the next link are read before the removal, because the node
            // must not be touched once BoundColumnRemove has taken it out.
            const uint16_t column = node->col.column;
            node = node->next;
            if (column > n)
                BoundColumnRemove(stmt, column);
        }
    } else if (role == Role::Apd) {
        // Parameters count from 1 and st_paramSlots is the last one, so n = 0 unbinds them all.
        for (int32_t i = n + 1; i <= stmt->st_paramSlots; ++i)
            StmtParamUnbind(stmt, i);
    }
}

// Records above n are deleted (a lower SQL_DESC_COUNT): the parameters
// they described lose what those records held, so that a record made again
// starts from the defaults and the layer is not left with stale types.
void DeleteAbove(Stmt *stmt, Role role, int32_t n)
{
    if (role == Role::Apd) {
        for (int32_t i = n + 1; i <= stmt->st_paramSlots; ++i)
            StmtParamDelete(stmt, i);
    } else if (role == Role::Ipd) {
        // Only the types go: the buffers of these parameters belong to the APD and stay bound.
        for (int32_t i = n + 1; i <= stmt->st_paramSlots; ++i)
            StmtParamTypesClear(stmt, i);
    }
}

// Writes a field of the descriptor as a whole. The value goes to the descriptor first and is then
// carried over to the statement, if there is one; stmt is not touched when withStmt is false, as
// it may then be null.
SQLRETURN SetHeader(Stmt *stmt, Role role, bool withStmt, Desc *desc, int16_t field,
                    SQLPOINTER value)
{
    const auto v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
    switch (field) {
    case SQL_DESC_ARRAY_SIZE:
        // An array of 0 rows is ignored with success, and the old size stays in force.
        if (v == 0)
            return SQL_SUCCESS;
        desc->dc_arraySize = v;
        if (!withStmt)
            return SQL_SUCCESS;
        if (role == Role::Ard)
            return StmtSetRowArraySize(stmt, desc->dc_arraySize);
        // The size and the processed-count pointer are set by one call, so the statement's present
        // pointer is passed back unchanged. The SQL_DESC_ROWS_PROCESSED_PTR case does the reverse
        // and passes the present size.
        if (const uint32_t code = StmtParamsetSizeSet(
                stmt, static_cast<uint32_t>(desc->dc_arraySize), stmt->st_paramsProcessed))
            return FailOnStmt(stmt, code);
        return SQL_SUCCESS;
    case SQL_DESC_ARRAY_STATUS_PTR:
        desc->dc_arrayStatus = value;
        return SQL_SUCCESS;
    case SQL_DESC_BIND_OFFSET_PTR:
        desc->dc_bindOffset = value;
        return SQL_SUCCESS;
    case SQL_DESC_BIND_TYPE:
        desc->dc_bindType = static_cast<uint64_t>(v);
        // The statement keeps its own copy of the row binding type, so it has to follow the ARD.
        if (withStmt && role == Role::Ard)
            stmt->st_bindType = desc->dc_bindType;
        return SQL_SUCCESS;
    case SQL_DESC_ROWS_PROCESSED_PTR:
        // NULL included: the driver stops writing the count there.
        desc->dc_rowsProcessed = value;
        if (!withStmt)
            return SQL_SUCCESS;
        // On the IRD the pointer receives the count of fetched rows; on the other side it receives
        // the count of processed parameter sets.
        if (role == Role::Ird) {
            stmt->st_rowsFetched = static_cast<uint64_t *>(value);
            return SQL_SUCCESS;
        }
        if (const uint32_t code = StmtParamsetSizeSet(
                stmt, static_cast<uint32_t>(stmt->st_paramsetSize), static_cast<uint64_t *>(value)))
            return FailOnStmt(stmt, code);
        return SQL_SUCCESS;
    case SQL_DESC_COUNT: {
        // 0 drops every record and, on the ARD and APD, every binding.
        const auto n = static_cast<int16_t>(v & 0xFFFF);
        if (n < 0)
            return Fail(desc, kErrAttrValue);
        // The statement's parameters are cleared while the records above n still exist; the
        // truncation comes last.
        if (withStmt && n < desc->dc_count)
            DeleteAbove(stmt, role, n);
        // Runs even when the count does not fall, so that no binding above n outlives the call.
        if (withStmt)
            UnbindAbove(stmt, role, n);
        if (n < desc->dc_count) {
            DescRecsTruncate(desc, n);
            desc->dc_count = n;
        } else if (n > desc->dc_count) {
            if (DescRecsExtend(desc, n) != 0)
                return Fail(desc, kErrMemory);
        }
        // Each APD record needs an IPD record beside it to describe the same parameter, so the IPD
        // grows along. It is never shortened here.
        if (withStmt && role == Role::Apd && stmt->st_ipd->dc_count < n &&
            DescRecsExtend(stmt->st_ipd, n) != 0)
            return Fail(desc, kErrMemory);
        return SQL_SUCCESS;
    }
    default:
        return Fail(desc, kErrNotSupported);
    }
}

}  // namespace

// Writes one field in the role given by the two flags. Header fields branch off to SetHeader; a
// record field passes the role and index checks, creates its record if needed, and is then stored
// and mirrored into the statement's bindings. With withStmt false only the descriptor changes and
// stmt may be null.
SQLRETURN DescFieldSetOne(Stmt *stmt, bool application, bool row, bool withStmt, Desc *desc,
                          int16_t n, int16_t field, SQLPOINTER value, int32_t length, char form)
{
    const Role role = application ? (row ? Role::Ard : Role::Apd) : (row ? Role::Ird : Role::Ipd);
    const DescFieldInfo *info = DescFieldFind(field);
    const auto v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
    if (info && info->header) {
        if (!(info->writeOn & RoleBit(role)))
            return Fail(desc, kErrDescField);
        return SetHeader(stmt, role, withStmt, desc, field, value);
    }

    // Record checks, before the field is looked at.
    if (role == Role::Ird)
        return Fail(desc, kErrModifyIrd);
    // Record 0 is the bookmark column, which only a row descriptor of the application has.
    if (n < 0 || (n == 0 && role != Role::Ard))
        return Fail(desc, kErrDescIndex);
    // Writing past the count creates the missing records. This comes before the field checks, so
    // the records are there even if the field is then refused.
    if (n > desc->dc_count) {
        if (DescRecsExtend(desc, n) != 0)
            return Fail(desc, kErrMemory);
        if (withStmt && role == Role::Apd && stmt->st_ipd->dc_count < n &&
            DescRecsExtend(stmt->st_ipd, n) != 0)
            return Fail(desc, kErrMemory);
    }
    // Fetched only after the extension, when record n is sure to exist.
    DescRecord &rec = *DescRecGet(desc, n);
    if (!info || info->write != DescWrite::Roles)
        return Fail(desc, kErrNotSupported);
    if (!(info->writeOn & RoleBit(role)))
        return Fail(desc, kErrDescField);
    // Keeps a bad length away from NameCopy, which would cast it to an unsigned size. A null name
    // passes, since it is ignored later.
    if (field == SQL_DESC_NAME && value && length < 0 && length != SQL_NTS)
        return Fail(desc, kErrBufferLength);
    // Only 0 (SQL_NAMED) and SQL_UNNAMED get through, and 0 then changes nothing: a record becomes
    // named by being given a name.
    if (field == SQL_DESC_UNNAMED && v != 0 && v != SQL_UNNAMED)
        return Fail(desc, kErrDescField);

    // Fields marked in the table drop the statement's binding before they change, so that it does
    // not go on with outdated settings. Writing SQL_DESC_DATA_PTR binds again, which is why an
    // application sets that field last.
    if (info->unbinds && withStmt)
        Unbind(stmt, role, n);
    // Set only for an IPD with a statement, and possibly null even then, so each use tests it.
    // Every change made through it is followed by StmtParamTypeSync.
    BoundParam *slot = withStmt && role == Role::Ipd ? StmtBoundParamGet(n, stmt) : nullptr;

    switch (field) {
    case SQL_DESC_TYPE:
        if (v == 0)
            return SQL_SUCCESS;
        rec.type = static_cast<int16_t>(v);
        if (!ApplyType(rec))
            return Fail(desc, kErrOptionRange);
        if (slot) {
            // The parameter takes the concise type, not the verbose one: SQL_DATETIME with code 3
            // reaches it as 93.
            slot->sqlType = rec.concise_type;
            StmtParamTypeSync(stmt, n);
        }
        return SQL_SUCCESS;
    case SQL_DESC_CONCISE_TYPE:
        // 0 keeps the concise type, yet its defaults are applied again: a numeric record with
        // precision 10 goes back to 38.
        if (v != 0)
            rec.concise_type = static_cast<int16_t>(v);
        if (!ApplyConciseType(rec))
            return Fail(desc, kErrOptionRange);
        if (role == Role::Ipd) {
            // A new concise type makes the parameter an input again, so its direction has to be
            // written after the type.
            rec.parameter_type = SQL_PARAM_INPUT;
            if (slot) {
                slot->sqlType = rec.concise_type;
                StmtParamTypeSync(stmt, n);
            }
        }
        return SQL_SUCCESS;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        if (v != 0)
            rec.datetime_interval_code = static_cast<int16_t>(v);
        // The verbose type decides the offset: code 2 gives 92 for a datetime and 102 for an
        // interval. For other types the code is just stored, ready for a later write of
        // SQL_DESC_TYPE.
        if (rec.type == SQL_DATETIME)
            rec.concise_type = static_cast<int16_t>(rec.datetime_interval_code + 90);
        else if (rec.type == SQL_INTERVAL)
            rec.concise_type = static_cast<int16_t>(rec.datetime_interval_code + 100);
        return SQL_SUCCESS;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        if (v != 0) {
            rec.datetime_interval_precision = static_cast<int32_t>(v);
            rec.leading_given = true;
        }
        return SQL_SUCCESS;
    case SQL_DESC_NUM_PREC_RADIX:
        if (v != 0)
            rec.num_prec_radix = static_cast<int32_t>(v);
        return SQL_SUCCESS;
    case SQL_DESC_PARAMETER_TYPE:
        if (v != 0) {
            rec.parameter_type = static_cast<int16_t>(v);
            if (slot) {
                slot->paramType = rec.parameter_type;
                StmtParamTypeSync(stmt, n);
            }
        }
        return SQL_SUCCESS;
    case SQL_DESC_LENGTH:
        if (v != 0) {
            rec.length = v;
            // The type of the bound parameter decides, not that of the record.
            if (slot && LengthSized(slot->sqlType)) {
                slot->columnSize = rec.length;
                StmtParamTypeSync(stmt, n);
            }
        }
        return SQL_SUCCESS;
    case SQL_DESC_PRECISION:
        // 0 is a precision of its own for a time or an interval (no digits
        // of a second's fraction); elsewhere it leaves the field as it is.
        if (v != 0 || rec.type == SQL_DATETIME || rec.type == SQL_INTERVAL) {
            rec.precision = static_cast<int16_t>(v);
            if (slot && (slot->sqlType == SQL_NUMERIC || slot->sqlType == SQL_DECIMAL)) {
                // For exact numerics the column size is the number of digits, so the precision
                // goes there and the scale goes to decimalDigits.
                slot->columnSize = static_cast<uint64_t>(static_cast<int64_t>(rec.precision));
                StmtParamTypeSync(stmt, n);
            } else if (slot && (slot->sqlType == SQL_DATETIME || slot->sqlType == SQL_INTERVAL)) {
                slot->decimalDigits = rec.precision;
                StmtParamTypeSync(stmt, n);
            }
        }
        return SQL_SUCCESS;
    case SQL_DESC_SCALE:
        if (v != 0)
            rec.scale = static_cast<int16_t>(v);
        // Done for 0 as well: the parameter then receives the scale the record already has.
        if (slot) {
            slot->decimalDigits = rec.scale;
            StmtParamTypeSync(stmt, n);
        }
        return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH:
        if (v != 0)
            rec.octet_length = static_cast<int64_t>(v);
        return SQL_SUCCESS;
    case SQL_DESC_NAME: {
        if (!value)
            return SQL_SUCCESS;
        char *copy = NameCopy(value, length, form);
        if (!copy)
            return Fail(desc, kErrMemory);
        // The old name is freed only once the copy exists, so a lack of memory leaves the record
        // with its former name. The record owns the copy.
        free(rec.name);
        rec.name = copy;
        // An empty name is stored but does not make the record count as named.
        if (copy[0])
            rec.unnamed = SQL_NAMED;
        return SQL_SUCCESS;
    }
    case SQL_DESC_UNNAMED:
        if (v == SQL_UNNAMED)
            rec.unnamed = SQL_UNNAMED;
        return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH_PTR:
        // Null is stored here and so clears the pointer, unlike SQL_DESC_INDICATOR_PTR, where null
        // keeps the old one.
        rec.octet_length_ptr = value;
        if (withStmt && role == Role::Ard) {
            // An existing binding follows at once, without a rebind; if the column is not bound,
            // the pointer just waits in the record.
            if (BoundColumn *bc = StmtBoundColumnGet(static_cast<uint16_t>(n), stmt))
                bc->lengthPtr = static_cast<int64_t *>(value);
        } else if (withStmt && role == Role::Apd) {
            if (BoundParam *bp = StmtBoundParamGet(n, stmt))
                bp->lengthPtr = static_cast<int64_t *>(value);
        }
        return SQL_SUCCESS;
    case SQL_DESC_INDICATOR_PTR:
        if (v != 0)
            rec.indicator_ptr = value;
        if (withStmt && role == Role::Ard) {
            // Takes the record's pointer rather than value, because a null value has left the
            // earlier pointer in place.
            if (BoundColumn *bc = StmtBoundColumnGet(static_cast<uint16_t>(n), stmt))
                bc->indicatorPtr = static_cast<int64_t *>(rec.indicator_ptr);
        } else if (withStmt && role == Role::Apd) {
            if (BoundParam *bp = StmtBoundParamGet(n, stmt))
                bp->indicatorPtr = static_cast<int64_t *>(rec.indicator_ptr);
        }
        return SQL_SUCCESS;
    case SQL_DESC_DATA_PTR:
        // An IPD describes parameters and holds no data, so the pointer is accepted and dropped.
        if (role == Role::Ipd)
            return SQL_SUCCESS;
        rec.data_ptr = value;
        if (!withStmt)
            return SQL_SUCCESS;
        if (!value) {
            // A NULL data pointer unbinds the column or parameter.
            Unbind(stmt, role, n);
            return SQL_SUCCESS;
        }
        if (!RecordConsistent(rec)) {
            // The pointer was stored before the check, so it is taken back; a refused record must
            // not look bound.
            rec.data_ptr = nullptr;
            return Fail(desc, kErrInconsistentDesc);
        }
        // A column binding reports an error code, which is put on the statement here;
        // DescBindParamRecord already returns a finished SQLRETURN.
        if (role == Role::Ard) {
            if (const uint32_t code = DescBindColumnRecord(stmt, static_cast<uint16_t>(n), rec))
                return FailOnStmt(stmt, code);
            return SQL_SUCCESS;
        }
        return DescBindParamRecord(stmt, n, rec);
    default:
        return Fail(desc, kErrNotSupported);
    }
}

SQLRETURN DescFieldSet(Desc *desc, int16_t rec, int16_t field, SQLPOINTER value, int32_t length,
                       char form)
{
    if (TraceOn())
        DebugLog("Descriptor Type: %s", DescTraceName(desc));
    // Unknown and read-only fields are refused before a record is touched, so such a call creates
    // none.
    if (const DescFieldInfo *info = DescFieldFind(field); !info || info->write == DescWrite::ReadOnly)
        return Fail(desc, kErrDescField);

    // An implicit descriptor belongs to one statement and its type fixes the role, so a single
    // write is enough.
    if (!DescIsUser(desc)) {
        const bool application = desc->dc_type == kDescArd || desc->dc_type == kDescApd;
        const bool row = desc->dc_type == kDescArd || desc->dc_type == kDescIrd;
        return DescFieldSetOne(desc->dc_stmt, application, row, true, desc, rec, field, value,
                               length, form);
    }
    // A user descriptor is written as seen from every statement of its own
    // connection that uses it (the caller holds that connection's lock).
    bool used = false;
    // One descriptor can serve a statement as both ARD and APD, so the two roles are tested
    // separately and the field may be written twice, each time updating other bindings.
    for (Stmt *stmt = desc->dc_conn ? desc->dc_conn->cn_stmts : nullptr; stmt; stmt = stmt->st_next) {
        if (stmt->st_ard == desc) {
            used = true;
            const SQLRETURN rc =
                DescFieldSetOne(stmt, true, true, true, desc, rec, field, value, length, form);
            // The first result other than SQL_SUCCESS ends the walk; statements already visited
            // keep the new value.
            if (rc != SQL_SUCCESS)
                return rc;
        }
        if (stmt->st_apd == desc) {
            used = true;
            const SQLRETURN rc =
                DescFieldSetOne(stmt, true, false, true, desc, rec, field, value, length, form);
            if (rc != SQL_SUCCESS)
                return rc;
        }
    }
    if (used)
        return SQL_SUCCESS;
    // No statement uses the descriptor, so it is written alone, under the rules of an APD. The
    // false withStmt keeps the null statement from being used.
    return DescFieldSetOne(nullptr, true, false, false, desc, rec, field, value, length, form);
}

SQLRETURN SetDescFieldImpl(Desc *desc, SetDescFieldArgs &a)
{
    return DescFieldSet(desc, a.recNumber, a.field, a.value, a.bufferLength, a.form);
}

void DescRecordBindType(DescRecord &rec, int16_t cType)
{
    // As SQLSetDescField sets the type: a numeric structure reads with
    // precision 38 and scale 0 until the application sets its own.
    rec.concise_type = cType;
    // A type outside the table stays in concise_type while the dependent fields keep their old
    // values; the result is dropped, so the caller gets no sign of it.
    ApplyConciseType(rec);
}
