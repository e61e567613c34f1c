// The descriptor field reader: SQLGetDescField and the reads of the copy,
// record and column attribute functions.
#include "odbc/desc/bindings.h"
#include "odbc/desc/colattr.h"
#include "shared/form.h"
#include "shared/column_info.h"
#include "odbc/connect/conn.h"
#include "odbc/desc/desc_field.h"
#include "odbc/desc/desc_types.h"
#include "shared/sqlstate.h"
#include "odbc/stmt/stmt.h"
#include "odbc/diag/stmt_codes.h"
#include "odbc/stmt/stmt_type_info.h"
#include "odbc/common/trace.h"
#include "shared/typed_value.h"
#include "util/utf8.h"

#include <sqlext.h>

#include <cstring>
#include <string>

namespace {

namespace rules = desc_rules;

// Type-information texts are read into a buffer of this size.
constexpr int64_t kTypeInfoBuffer = 255;
// Columns of the type-information result.
constexpr uint16_t kTypeInfoName = 1;
constexpr uint16_t kTypeInfoPrefix = 4;
constexpr uint16_t kTypeInfoSuffix = 5;

constexpr const char *kBookmarkName = "BOOKMARK";

// Uses the same shift as the kOn... constants of the table, so the result can be tested directly
// against a field's `readOn` mask.
uint8_t KindBit(DescKind kind) { return static_cast<uint8_t>(1u << static_cast<int>(kind)); }

// A field's value before it is written in its form.
struct Value {
    // The members' defaults are answers in their own right: a field that no branch computes goes
    // out as 0, a null pointer or the empty text, and several branches below return without
    // setting anything.
    int64_t number = 0;
    void *pointer = nullptr;
    std::string text;
};

// The caller's side of one read.
class Reader {
public:
    Reader(Desc *desc, void *value, int64_t bufferLength, int64_t *lengthOut, char form)
        : desc_(desc), value_(value), bufferLength_(bufferLength), lengthOut_(lengthOut),
          form_(form)
    {
    }

    // Records the code on the descriptor and hands back SQL_ERROR, so a caller can return the
    // result of this call directly. Neither the value nor the length is written.
    SQLRETURN Fail(uint32_t code)
    {
        desc_->dc_error = code;
        return SQL_ERROR;
    }

    // Writes `v` in the field's form.
    SQLRETURN Put(DescForm form, const Value &v)
    {
        // All integer fields are computed in 64 bits and narrowed here, so the form in the table
        // alone decides how many bytes the caller receives. Values beyond the form lose their high
        // bits: 70000 written as Small arrives as 4464.
        switch (form) {
        case DescForm::Small:
            return PutNumber(static_cast<int16_t>(v.number));
        case DescForm::Integer:
            return PutNumber(static_cast<int32_t>(v.number));
        case DescForm::Length:
            return PutNumber(static_cast<int64_t>(v.number));
        case DescForm::Pointer:
            // Like every field that is not text, the buffer length is not
            // looked at.
            return PutNumber(v.pointer);
        case DescForm::Text:
            return PutText(v.text.c_str());
        }
        return Fail(kErrGeneral);
    }

private:
    template <class T>
    SQLRETURN PutNumber(T n)
    {
        // The copy by memcpy makes no demand on the alignment of the caller's buffer. It writes
        // the full size of the form, so the caller must provide 2, 4 or 8 bytes whatever buffer
        // length it passed.
        if (value_)
            memcpy(value_, &n, sizeof n);
        // The length is reported even when no value buffer was given.
        if (lengthOut_)
            *lengthOut_ = sizeof n;
        return SQL_SUCCESS;
    }

    SQLRETURN PutText(const char *text)
    {
        // Checked before anything is written, so a negative buffer length leaves the caller's
        // length untouched too. It is refused even when there is no value buffer.
        if (bufferLength_ < 0)
            return Fail(kErrBufferLength);
        bool cut = false;
        if (form_ == kFormWide) {
            const int64_t chars = utf8_utf16_length(text, VNX_NTS);
            // The buffer length counts bytes and the capacity counts UTF-16 units, so the last
            // byte of an odd length stays unused: 11 bytes give room for 5 units, the terminator
            // included.
            const int64_t capacity = bufferLength_ / 2;
            // The length is that of the whole text in bytes without its terminator, set before any
            // cut, so a caller whose text was cut can see how large a buffer it needs.
            if (lengthOut_)
                *lengthOut_ = chars * 2;
            if (value_) {
                auto *out = static_cast<char16_t *>(value_);
                // The comparison is strict because the terminator needs a unit of its own. A text
                // of 5 units fits a buffer of 12 bytes (capacity 6), but with 10 bytes (capacity
                // 5) it is cut to at most 4 units and the terminator.
                if (chars < capacity) {
                    out[utf8_to_wide_n(text, out, chars)] = 0;
                } else {
                    cut = true;
                    // With no room for a single unit, not even the terminator is written, yet the
                    // read still counts as cut. Without this test the unit count passed on would
                    // be -1.
                    if (capacity > 0)
                        out[utf8_to_wide_n(text, out, capacity - 1)] = 0;
                }
            }
        } else {
            const auto bytes = static_cast<int64_t>(strlen(text));
            if (lengthOut_)
                *lengthOut_ = bytes;
            if (value_) {
                auto *out = static_cast<char *>(value_);
                if (bytes < bufferLength_) {
                    // The size includes the text's own terminator, which the strict comparison
                    // above has made room for.
                    memcpy(out, text, static_cast<size_t>(bytes) + 1);
                } else {
                    cut = true;
                    if (bufferLength_ > 0) {
                        // One byte is held back for the terminator, which is placed at the
                        // returned count and not at the end of the buffer, since the prefix may be
                        // shorter than the limit passed in.
                        const int64_t n = NarrowWholePrefix(text, bufferLength_ - 1);
                        memcpy(out, text, static_cast<size_t>(n));
                        out[n] = '\0';
                    }
                }
            }
        }
        // Without a value buffer `cut` stays false, so a call that asks for the length alone
        // succeeds without a warning.
        if (!cut)
            return SQL_SUCCESS;
        // A warning uses the same code slot of the descriptor as an error; the return value tells
        // the two apart.
        desc_->dc_error = kErrTruncated;
        return SQL_SUCCESS_WITH_INFO;
    }

    Desc *desc_;
    void *value_;
    int64_t bufferLength_;
    int64_t *lengthOut_;
    char form_;
};

// The type-information text of a column for an SQL type: the text, or the
// empty text when the layer has no row or a NULL; false when the lookup
// failed.
bool TypeInfoText(Stmt *stmt, uint16_t column, int32_t sqlType, std::string &out)
{
    // Zero-filled, so the buffer reads as the empty text if the lookup succeeds without writing to
    // it.
    char buffer[kTypeInfoBuffer] = {};
    int64_t length = 0;
    const SQLRETURN rc = TypeInfoValueGet(stmt->st_conn, column, static_cast<int16_t>(sqlType),
                                          buffer, kTypeInfoBuffer, &length);
    // Only SQL_ERROR counts as a failed lookup. Other results without a row fall through and give
    // the empty text.
    if (rc == SQL_ERROR)
        return false;
    out.clear();
    // A result with a warning is accepted as well, so the text is used as far as the buffer holds
    // it.
    if ((rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) && length != SQL_NULL_DATA)
        out = buffer;
    return true;
}

// Fetches a numeric override of a column's field. `out` is changed only when there is one, so
// callers supply their default on false. The value is widened without a sign: 0xFFFFFFFF becomes
// 4294967295, which an Integer field then writes as -1 and a Small field likewise.
bool IntOverride(Stmt *stmt, int16_t field, uint16_t column, int64_t &out)
{
    uint32_t value = 0;
    if (!AttrOverrideGet(&stmt->st_attrs, field, column, &value, nullptr, nullptr))
        return false;
    out = value;
    return true;
}

// Fetches a text override in the same way. An override whose text is null still counts as present
// and reads as empty, which keeps the caller from falling back to the type information.
bool TextOverride(Stmt *stmt, int16_t field, uint16_t column, std::string &out)
{
    const char *text = nullptr;
    if (!AttrOverrideGet(&stmt->st_attrs, field, column, nullptr, &text, nullptr))
        return false;
    out = text ? text : "";
    return true;
}

// Assigning a null pointer to a std::string is undefined, so names that may be missing pass
// through here first.
const char *OrEmpty(const char *s) { return s ? s : ""; }

// The fields computed alike from a result column or a parameter
// description, for an application of ODBC version `version`; false for a
// field that is not one of them.
bool FromDescription(int16_t field, const ColumnInfo &col, uint32_t version, Value &v)
{
    const int32_t t = col.sqlType;
    switch (field) {
    case SQL_DESC_CONCISE_TYPE:
        // The concise type is the one field here that depends on the application's ODBC version;
        // the others are derived from the stored SQL type.
        v.number = rules::ForVersion(t, version);
        return true;
    case SQL_DESC_TYPE:
        v.number = rules::Verbose(t);
        return true;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        v.number = rules::IntervalCode(t);
        return true;
    case SQL_DESC_LENGTH:
        // A description has one size, so it serves as both length bases. Bindings, in FromBinding,
        // pass two different ones.
        v.number = rules::Length(t, col.columnSize, col.columnSize);
        return true;
    case SQL_DESC_OCTET_LENGTH:
        v.number = rules::OctetLength(t, ColumnInfoOctets(col));
        return true;
    case SQL_DESC_PRECISION:
        v.number = rules::Precision(t, col.columnSize, col.decimalDigits);
        return true;
    case SQL_DESC_SCALE:
        v.number = rules::Scale(t, col.decimalDigits);
        return true;
    case SQL_DESC_NUM_PREC_RADIX:
        v.number = rules::DescribedRadix(t);
        return true;
    case SQL_DESC_UNSIGNED:
        v.number = rules::Unsigned(t);
        return true;
    case SQL_DESC_FIXED_PREC_SCALE:
        v.number = rules::Fixed(t, col.decimalDigits);
        return true;
    // False sends the caller on to its own handling of the field and leaves `v` as it was.
    default:
        return false;
    }
}

// The bound-buffer fields computed alike from a bound column or a
// parameter binding: C type t, the length bases a and b, the octet base.
bool FromBinding(int16_t field, int32_t t, int64_t a, int64_t b, int64_t octets, Value &v)
{
    // Precision, scale and the interval precision are absent on purpose of the fallback: a binding
    // has no answer for them here, so the callers take them from the descriptor's record even
    // while a buffer is bound.
    switch (field) {
    case SQL_DESC_CONCISE_TYPE:
        v.number = t;
        return true;
    case SQL_DESC_TYPE:
        v.number = rules::Verbose(t);
        return true;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        v.number = rules::IntervalCode(t);
        return true;
    case SQL_DESC_LENGTH:
        v.number = rules::Length(t, a, b);
        return true;
    case SQL_DESC_OCTET_LENGTH:
        v.number = rules::OctetLength(t, octets);
        return true;
    case SQL_DESC_NUM_PREC_RADIX:
        v.number = rules::Radix(t);
        return true;
    default:
        return false;
    }
}

// The character length base of a bound buffer of `length` bytes.
int64_t CharacterBase(int32_t cType, int64_t length)
{
    // Leaves out the terminator: 20 bytes hold 9 wide characters or 19 narrow ones. An odd byte of
    // a wide buffer is dropped, so 21 bytes also give 9. A length of 0 gives -1 in both cases.
    return cType == SQL_C_WCHAR || cType == SQL_WVARCHAR ? length / 2 - 1 : length - 1;
}

// The descriptor's own record for the fields every kind falls back to.
void FromRecord(int16_t field, const DescRecord &rec, Value &v)
{
    // Fields without a case leave `v` at its defaults, so a field newly added to the table reads
    // as zero or empty until it is given one here.
    switch (field) {
    case SQL_DESC_CONCISE_TYPE:
        v.number = rec.concise_type;
        break;
    case SQL_DESC_TYPE:
        v.number = rec.type;
        break;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        v.number = rec.datetime_interval_code;
        break;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        v.number = rec.datetime_interval_precision;
        break;
    case SQL_DESC_LENGTH:
        v.number = static_cast<int64_t>(rec.length);
        break;
    case SQL_DESC_OCTET_LENGTH:
        v.number = rec.octet_length;
        break;
    case SQL_DESC_PRECISION:
        v.number = rec.precision;
        break;
    case SQL_DESC_SCALE:
        v.number = rec.scale;
        break;
    case SQL_DESC_NUM_PREC_RADIX:
        v.number = rec.num_prec_radix;
        break;
    case SQL_DESC_UNSIGNED:
        v.number = rec.unsigned_;
        break;
    case SQL_DESC_FIXED_PREC_SCALE:
        v.number = rec.fixed_prec_scale;
        break;
    case SQL_DESC_NAME:
        v.text = OrEmpty(rec.name);
        break;
    case SQL_DESC_UNNAMED:
        v.number = rec.unnamed;
        break;
    case SQL_DESC_PARAMETER_TYPE:
        v.number = rec.parameter_type;
        break;
    case SQL_DESC_DATA_PTR:
        v.pointer = rec.data_ptr;
        break;
    case SQL_DESC_INDICATOR_PTR:
        v.pointer = rec.indicator_ptr;
        break;
    case SQL_DESC_OCTET_LENGTH_PTR:
        v.pointer = rec.octet_length_ptr;
        break;
    default:
        break;
    }
}

// Result of computing one record field.
enum class Got { Value, NoDescription, LookupFailed };

// IRD record n: the result column descriptions, the overrides and the type
// information.  Record 0 is the bookmark column.
Got IrdField(Stmt *stmt, Desc *desc, int16_t n, int16_t field, Value &v)
{
    // The cast cannot wrap, because DescFieldGet has refused negative record numbers before it
    // calls this function.
    const auto column = static_cast<uint16_t>(n);
    const bool bookmark = n == 0;
    // These fields are settled ahead of the bookmark branch and the general description lookup,
    // since each treats record 0 or a missing description in its own way.
    switch (field) {
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: {
        // An interval column's leading precision is told by its size.
        if (const ColumnInfo *col = bookmark ? nullptr : StmtColDesc(stmt, column);
            col && rules::IsInterval(col->sqlType)) {
            v.number = rules::LeadingPrecision(col->sqlType, col->columnSize, col->decimalDigits);
            return Got::Value;
        }
        // The caller has checked `n` against the number of result columns, not against the
        // descriptor's own record count, so the count is tested here before the record is fetched.
        // With no such record the answer is 0.
        const DescRecord *rec = n <= desc->dc_count ? DescRecGet(desc, n) : nullptr;
        v.number = rec ? rec->datetime_interval_precision : 0;
        return Got::Value;
    }
    // Served, but with no text behind it: the empty default goes out.
    case SQL_DESC_LOCAL_TYPE_NAME:
        return Got::Value;
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME: {
        // Record 0 reads the bookmark pseudo column's (empty) names.
        const ColumnInfo *col = StmtColDesc(stmt, column);
        // DescFieldGet turns this result into a descriptor index error.
        if (!col)
            return Got::NoDescription;
        // The plain and the base table name share the last branch, so both read the base table.
        v.text = OrEmpty(field == SQL_DESC_SCHEMA_NAME    ? col->baseSchema
                         : field == SQL_DESC_CATALOG_NAME ? col->baseCatalog
                                                          : col->baseTable);
        return Got::Value;
    }
    default:
        break;
    }
    if (bookmark) {
        // The type SQLDescribeCol and SQLColAttribute give it: a variable
        // bookmark is a byte string.
        const int16_t type = StmtBookmarkType(stmt);
        switch (field) {
        case SQL_DESC_CONCISE_TYPE:
        case SQL_DESC_TYPE:
            v.number = type;
            return Got::Value;
        case SQL_DESC_DATETIME_INTERVAL_CODE:
            v.number = rules::IntervalCode(type);
            return Got::Value;
        case SQL_DESC_LENGTH:
        case SQL_DESC_OCTET_LENGTH:
        case SQL_DESC_DISPLAY_SIZE:
            // Length, octet length and display size are the same fixed value, whichever type the
            // statement's bookmark has.
            v.number = 8;
            return Got::Value;
        case SQL_DESC_UNSIGNED:
        case SQL_DESC_CASE_SENSITIVE:
            v.number = 1;
            return Got::Value;
        case SQL_DESC_TYPE_NAME:
            return TypeInfoText(stmt, kTypeInfoName, type, v.text) ? Got::Value : Got::LookupFailed;
        case SQL_DESC_NAME:
        case SQL_DESC_LABEL:
        case SQL_DESC_BASE_COLUMN_NAME:
            v.text = kBookmarkName;
            return Got::Value;
        default:
            // Precision, scale, radix, nullable, fixed, searchable,
            // updatable, auto-unique, row version, key column, unnamed: 0;
            // literal prefix and suffix: empty.
            return Got::Value;
        }
    }
    // Everything from here on needs the description of a real column; without one there is no
    // record to fall back to.
    const ColumnInfo *col = StmtColDesc(stmt, column);
    if (!col)
        return Got::NoDescription;
    if (FromDescription(field, *col, StmtOdbcVersion(stmt), v))
        return Got::Value;
    const int32_t t = col->sqlType;
    switch (field) {
    case SQL_DESC_NULLABLE:
        // `nullable` may carry other bits besides the nullability, which must not reach the
        // caller.
        v.number = col->nullable & kNullabilityMask;
        return Got::Value;
    case SQL_DESC_CASE_SENSITIVE:
        // The override goes straight into the result, and the rule for the SQL type is consulted
        // only when there is none. The searchable field below follows the same order.
        if (!IntOverride(stmt, field, column, v.number))
            v.number = rules::CaseSensitive(t);
        return Got::Value;
    case SQL_DESC_SEARCHABLE:
        if (!IntOverride(stmt, field, column, v.number))
            v.number = rules::Searchable(t);
        return Got::Value;
    case SQL_DESC_UPDATABLE:
        v.number = ColumnUpdatability(stmt, column, *col);
        return Got::Value;
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_ROWVER:
    case kDescKeyColumn:
        if (!IntOverride(stmt, field, column, v.number))
            v.number = 0;
        return Got::Value;
    case SQL_DESC_DISPLAY_SIZE:
        v.number = col->displaySize;
        return Got::Value;
    case SQL_DESC_TYPE_NAME:
        if (TextOverride(stmt, field, column, v.text))
            return Got::Value;
        // The name is looked up under the code that TypeNameCode gives for the SQL type, while the
        // literal prefix and suffix below are looked up under the SQL type itself.
        return TypeInfoText(stmt, kTypeInfoName, rules::TypeNameCode(t), v.text)
                   ? Got::Value
                   : Got::LookupFailed;
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
        if (TextOverride(stmt, field, column, v.text))
            return Got::Value;
        return TypeInfoText(stmt, field == SQL_DESC_LITERAL_PREFIX ? kTypeInfoPrefix : kTypeInfoSuffix,
                            t, v.text)
                   ? Got::Value
                   : Got::LookupFailed;
    case SQL_DESC_NAME:
        v.text = col->name;
        return Got::Value;
    case SQL_DESC_UNNAMED:
        // Derived from the same name that SQL_DESC_NAME returns, so the two fields cannot
        // disagree: an empty name is an unnamed column.
        v.number = col->name[0] ? SQL_NAMED : SQL_UNNAMED;
        return Got::Value;
    case SQL_DESC_LABEL:
        v.text = ColumnInfoLabel(*col);
        return Got::Value;
    case SQL_DESC_BASE_COLUMN_NAME: {
        int64_t expression = 0;
        // An expression has no base column, so the empty text is the answer. A missing override,
        // or one with a value other than 1, goes on to the base column's name and, if that is null
        // or empty, to the column's own name.
        if (IntOverride(stmt, kDescExpression, column, expression) && expression == 1)
            return Got::Value;
        v.text = col->baseColumn && col->baseColumn[0] ? col->baseColumn : col->name;
        return Got::Value;
    }
    default:
        return Got::Value;
    }
}

// IPD record n: the parameter descriptions, else the record.
Got IpdField(Stmt *stmt, Desc *desc, int16_t n, int16_t field, Value &v)
{
    // The record is dereferenced without a test; this relies on DescFieldGet having limited `n` to
    // 1 up to the record count.
    const DescRecord &rec = *DescRecGet(desc, n);
    switch (field) {
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
    case SQL_DESC_NAME:
    case SQL_DESC_UNNAMED:
        FromRecord(field, rec, v);
        return Got::Value;
    case SQL_DESC_NULLABLE:
    case SQL_DESC_CASE_SENSITIVE:
        // Fixed answers for every parameter; neither the description nor the record is asked.
        v.number = 1;
        return Got::Value;
    case SQL_DESC_LOCAL_TYPE_NAME:
        return Got::Value;
    case SQL_DESC_PARAMETER_TYPE: {
        const BoundParam *slot = StmtBoundParamGet(n, stmt);
        // A slot may exist without holding a binding, so it is tested before its type is believed;
        // otherwise the record's type is returned.
        v.number = BoundParamHeld(slot) ? slot->paramType : rec.parameter_type;
        return Got::Value;
    }
    default:
        break;
    }
    // Descriptions count only up to `dc_describedUpTo`. With a limit of 2, parameter 3 is answered
    // from its record and no description is requested for it.
    const ColumnInfo *par =
        n <= desc->dc_describedUpTo ? StmtParamDesc(stmt, static_cast<uint16_t>(n)) : nullptr;
    if (field == SQL_DESC_TYPE_NAME) {
        // A described type is mapped to its name code first, while the record's concise type is
        // looked up as it stands.
        const int32_t t = par ? rules::TypeNameCode(par->sqlType) : rec.concise_type;
        return TypeInfoText(stmt, kTypeInfoName, t, v.text) ? Got::Value : Got::LookupFailed;
    }
    if (par && FromDescription(field, *par, StmtOdbcVersion(stmt), v))
        return Got::Value;
    // Reached without a description, or for a field that FromDescription does not compute.
    FromRecord(field, rec, v);
    return Got::Value;
}

// ARD record n: the bound column, else the record.
Got ArdField(Stmt *stmt, Desc *desc, int16_t n, int16_t field, Value &v)
{
    const DescRecord &rec = *DescRecGet(desc, n);
    const BoundColumn *bc = StmtBoundColumnGet(static_cast<uint16_t>(n), stmt);
    switch (field) {
    case SQL_DESC_DATA_PTR:
        // With no bound column the data pointer reads as null whatever the record holds, unlike
        // the indicator and length pointers below, which fall back to the record.
        v.pointer = bc ? bc->data : nullptr;
        return Got::Value;
    case SQL_DESC_INDICATOR_PTR:
        v.pointer = bc ? bc->indicatorPtr : rec.indicator_ptr;
        return Got::Value;
    case SQL_DESC_OCTET_LENGTH_PTR:
        v.pointer = bc ? bc->lengthPtr : rec.octet_length_ptr;
        return Got::Value;
    default:
        break;
    }
    // The length bases are the buffer less one byte and its character count: a wide buffer of 20
    // bytes passes 19 and 9, and 20 as the octet base.
    if (bc && FromBinding(field, bc->cType, bc->bufferLength - 1,
                          CharacterBase(bc->cType, bc->bufferLength), bc->bufferLength, v))
        return Got::Value;
    FromRecord(field, rec, v);
    return Got::Value;
}

// APD record n: the parameter binding, else the record.
Got ApdField(Stmt *stmt, Desc *desc, int16_t n, int16_t field, Value &v)
{
    const DescRecord &rec = *DescRecGet(desc, n);
    const BoundParam *bp = StmtBoundParamGet(n, stmt);
    if (!BoundParamHeld(bp))
        bp = nullptr;  // a zero slot: the record's defaults
    switch (field) {
    case SQL_DESC_DATA_PTR:
        v.pointer = bp ? bp->value : nullptr;
        return Got::Value;
    case SQL_DESC_INDICATOR_PTR:
        v.pointer = bp ? bp->indicatorPtr : rec.indicator_ptr;
        return Got::Value;
    case SQL_DESC_OCTET_LENGTH_PTR:
        v.pointer = bp ? bp->lengthPtr : rec.octet_length_ptr;
        return Got::Value;
    default:
        break;
    }
    // Differs from the bound column in the first length base, which is the element size of the
    // parameter rather than the buffer length less one.
    if (bp && FromBinding(field, bp->cType, bp->elementSize,
                          CharacterBase(bp->cType, bp->bufferLength), bp->bufferLength, v))
        return Got::Value;
    FromRecord(field, rec, v);
    return Got::Value;
}

// Reads a header field. The caller has already checked `readOn`, and the choices by kind below
// depend on that: a user descriptor never gets to a branch that dereferences the statement.
SQLRETURN ReadHeader(Reader &out, Desc *desc, DescKind kind, const DescFieldInfo &info)
{
    Stmt *stmt = desc->dc_stmt;
    Value v;
    switch (info.id) {
    case SQL_DESC_ARRAY_SIZE:
        // The implicit application descriptors answer with the statement's live rowset or
        // parameter set size; a user descriptor has its own copy.
        v.number = kind == DescKind::Ard   ? int64_t{stmt->st_cursor.rowsetSize}
                   : kind == DescKind::Apd ? static_cast<int64_t>(stmt->st_paramsetSize)
                                           : static_cast<int64_t>(desc->dc_arraySize);
        break;
    case SQL_DESC_ARRAY_STATUS_PTR:
        v.pointer = desc->dc_arrayStatus;
        break;
    case SQL_DESC_BIND_OFFSET_PTR:
        v.pointer = desc->dc_bindOffset;
        break;
    case SQL_DESC_BIND_TYPE:
        v.number = kind == DescKind::Ard ? stmt->st_bindType : desc->dc_bindType;
        break;
    case SQL_DESC_ROWS_PROCESSED_PTR:
        // The table serves this field for the IRD and the IPD alone, so anything but the IRD is
        // the IPD here.
        v.pointer = kind == DescKind::Ird ? static_cast<void *>(stmt->st_rowsFetched)
                                          : static_cast<void *>(stmt->st_paramsProcessed);
        break;
    case SQL_DESC_COUNT:
        if (kind == DescKind::Ird) {
            int16_t count = 0;
            // A nonzero code is a failure to determine the result columns and is reported on the
            // descriptor, not as a count of 0.
            if (const uint32_t code = StmtNumResultCols(stmt, &count))
                return out.Fail(code);
            v.number = count;
        } else {
            v.number = DescRecCount(desc);
        }
        break;
    case SQL_DESC_ALLOC_TYPE:
        v.number = desc->dc_alloc;
        break;
    default:
        // A header field added to the table also needs a case here, or its reads end with this
        // error.
        return out.Fail(kErrNotSupported);
    }
    return out.Put(info.form, v);
}

}  // namespace

SQLRETURN DescFieldGet(Desc *desc, int16_t rec, int16_t field, void *value, int64_t bufferLength,
                       int64_t *lengthOut, char form)
{
    const DescKind kind = DescKindOf(desc);
    if (TraceOn())
        DebugLog("Descriptor Type: %s", DescTraceName(desc));
    Reader out(desc, value, bufferLength, lengthOut, form);
    const DescFieldInfo *info = DescFieldFind(field);
    if (!info)
        return out.Fail(kErrDescField);
    // Header fields ignore `rec` entirely, so an out-of-range or negative record number does no
    // harm to their reads.
    if (info->header) {
        if (!(info->readOn & KindBit(kind)))
            return out.Fail(kErrDescField);
        return ReadHeader(out, desc, kind, *info);
    }

    // Record checks come before the field is looked at.
    Stmt *stmt = desc->dc_stmt;
    // Record 0 stands for the bookmark column, which parameters do not have. The row descriptors
    // and user descriptors let it through.
    if (rec < 0 || (rec == 0 && (kind == DescKind::Ipd || kind == DescKind::Apd)))
        return out.Fail(kErrDescIndex);
    // The IRD is measured by the statement's live result columns, the other kinds by their stored
    // record count. With 3 result columns record 4 gives SQL_NO_DATA, while record 0 passes even
    // with no columns at all.
    if (kind == DescKind::Ird) {
        int16_t columns = 0;
        if (const uint32_t code = StmtNumResultCols(stmt, &columns))
            return out.Fail(code);
        if (rec > columns)
            return SQL_NO_DATA;
    } else if (rec > desc->dc_count) {
        return SQL_NO_DATA;
    }
    // Comes after the range check, and the order shows: reading SQL_DESC_LABEL from record 9 of an
    // ARD with 3 records gives SQL_NO_DATA, whereas from record 2 it gives this error.
    if (!(info->readOn & KindBit(kind)))
        return out.Fail(kErrDescField);

    Value v;
    Got got = Got::Value;
    switch (kind) {
    case DescKind::Ird:
        got = IrdField(stmt, desc, rec, field, v);
        break;
    case DescKind::Ipd:
        got = IpdField(stmt, desc, rec, field, v);
        break;
    case DescKind::Ard:
        got = ArdField(stmt, desc, rec, field, v);
        break;
    case DescKind::Apd:
        got = ApdField(stmt, desc, rec, field, v);
        break;
    default:
        // A user descriptor belongs to no single statement, so its own record is the whole answer.
        FromRecord(field, *DescRecGet(desc, rec), v);
        break;
    }
    if (got == Got::NoDescription)
        return out.Fail(kErrDescIndex);
    // Returns without setting a code on the descriptor, unlike the failures that go through Fail.
    if (got == Got::LookupFailed)
        return SQL_ERROR;
    return out.Put(info->form, v);
}

SQLRETURN GetDescFieldImpl(Desc *desc, GetDescFieldArgs &a)
{
    // Stays at -1 when the read ends before a length is set, which marks that the caller's length
    // must be left alone.
    int64_t length = -1;
    const SQLRETURN rc = DescFieldGet(desc, a.recNumber, a.field, a.value, a.bufferLength,
                                      &length, a.form);
    // Also done for a text that was cut, where the length is that of the full text. The 64-bit
    // length is narrowed to the 32 bits of the caller's variable.
    if (a.stringLength && length >= 0)
        *a.stringLength = static_cast<SQLINTEGER>(length);
    return rc;
}
