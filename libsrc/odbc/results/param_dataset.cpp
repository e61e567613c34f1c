#include "odbc/results/param_dataset.h"

#include "odbc/common/arg_length.h"
#include "odbc/connect/conn.h"
#include "odbc/desc/bindings.h"
#include "odbc/desc/desc.h"
#include "odbc/diag/stmt_codes.h"
#include "odbc/results/converters.h"
#include "odbc/results/getcolumn.h"
#include "odbc/results/input_values.h"
#include "odbc/stmt/stmt.h"
#include "shared/column_info.h"
#include "shared/dataset.h"
#include "shared/form.h"
#include "shared/record_helpers.h"
#include "shared/sqlstate.h"
#include "util/datetime.h"
#include "util/number_text.h"
#include "util/utf8.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

// The longest value a parameter cell can carry: cell widths and the counts
// in front of byte strings are 32-bit.
constexpr int64_t kMaxValueBytes = 0x7FFFFF00;

// Characters of the longest ISO text of a date, time or timestamp value:
// "yyyy-mm-dd hh:mm:ss.fffffffff".
constexpr int64_t kDateTimeTextChars = 32;

// Width of the text cell that a 64-bit integer is written into.
constexpr uint32_t kBigintTextWidth = 32;

bool IsBinarySqlType(int16_t t)
{
    return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}

// SQL types for which a date, time or timestamp escape may become a
// structure cell (0: the escape itself decides).
bool EscapeMayConvert(int16_t t) { return t == 0 || IsDateTimeType(t); }

// The cell type of a character column of a date or time parameter that
// holds no value at all: the database layer then still sees the
// parameter's kind.
uint32_t ValuelessDateType(int16_t cType, int16_t sqlType)
{
    switch (sqlType) {
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return CTYPE_DATE;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return cType == SQL_C_WCHAR ? CTYPE_TIMESTAMP : CTYPE_TIME;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return CTYPE_TIMESTAMP;
    default:
        return 0;
    }
}

uint32_t StructWidth(uint32_t type)
{
    switch (type) {
    case CTYPE_DATE:
    case CTYPE_TIME:
        return 6;
    case CTYPE_TIMESTAMP:
        return 16;
    default:
        return 0;
    }
}

int64_t WideTextBytes(const uint8_t *text)
{
    int64_t n = 0;
    for (;;) {
        char16_t c;
        memcpy(&c, text + n, sizeof c);
        if (c == 0)
            return n;
        n += 2;
    }
}

// The stride of one value under column-wise binding (ParamBufferLength):
// here, where every set's read is inlined, since a parameter array reads
// every value of every set.
inline int64_t BufferStride(const BoundParam &p)
{
    switch (p.cType) {
    case SQL_C_CHAR:
    case SQL_C_BINARY:
        return p.bufferLength != 0 ? p.bufferLength : static_cast<int64_t>(p.columnSize);
    case SQL_C_WCHAR:
        return p.bufferLength != 0 ? p.bufferLength : 2 * static_cast<int64_t>(p.columnSize);
    default:
        return p.elementSize;
    }
}

inline const uint8_t *ValueAddress(const BoundParam &p, uint32_t r, uint64_t rowSize, int64_t offset)
{
    if (!p.value)
        return nullptr;
    const uint8_t *base = static_cast<const uint8_t *>(p.value) + offset;
    if (rowSize != 0)
        return base + static_cast<uint64_t>(r) * rowSize;
    return base + static_cast<uint64_t>(r) * static_cast<uint64_t>(BufferStride(p));
}

// Set r's place in a length or indicator buffer (nullptr without one).
inline int64_t *CountAt(int64_t *base, uint32_t r, uint64_t rowSize, int64_t offset)
{
    if (!base)
        return nullptr;
    const uint64_t step = rowSize != 0 ? rowSize : sizeof(int64_t);
    return reinterpret_cast<int64_t *>(reinterpret_cast<uint8_t *>(base) + offset + uint64_t{r} * step);
}

// ParamCellRead, without the value's own place, which a length and an
// indicator do not need.
inline ParamCell CellAt(const BoundParam &p, uint32_t r, uint64_t rowSize, int64_t offset)
{
    ParamCell cell{p.elementSize, 0};
    // Row-wise structures need not align their members.
    if (const int64_t *length = CountAt(p.lengthPtr, r, rowSize, offset))
        memcpy(&cell.length, length, sizeof cell.length);
    if (const int64_t *indicator = CountAt(p.indicatorPtr, r, rowSize, offset))
        memcpy(&cell.indicator, indicator, sizeof cell.indicator);
    return cell;
}

// One parameter set's value as the dataset will hold it.
struct Value {
    enum Kind { Null, Empty, Present, AtExec, Default, BadLength } kind = Null;
    const uint8_t *data = nullptr;
    int64_t length = 0;     // bytes of the value (texts and byte strings)
    int64_t available = -1; // bytes readable at data; -1: as many as the C type needs
};

struct Reader {
    const Stmt *stmt;
    uint64_t rowSize;
    int64_t offset;
    ParamValues form;

    // Inlined in the loops over every set of an array.
    [[gnu::always_inline]] Value Read(const BoundParam &p, uint32_t r) const
    {
        Value v;
        // An output parameter's buffers are the application's to fill: its
        // value and length are never read, and it goes as NULL.
        if (p.paramType == SQL_PARAM_OUTPUT)
            return v;
        const ParamCell cell = CellAt(p, r, rowSize, offset);
        const int64_t L = cell.length;
        if (cell.indicator == SQL_NULL_DATA)
            return v;
        if (L == SQL_DEFAULT_PARAM) {
            v.kind = Value::Default;
            return v;
        }
        const bool atExec = LengthIsDataAtExec(L);
        if (atExec && form == ParamValues::kLayerSide) {
            v.kind = Value::AtExec;
            return v;
        }
        if (atExec) {
            // The value SQLPutData collected for this set.
            const bool have = p.parts && r < p.partCount;
            if (have && p.partLengths[r] == kPartNull)
                return v;
            if (!have || !p.parts[r]) {
                if (L == SQL_DATA_AT_EXEC || L == SQL_LEN_DATA_AT_EXEC(0))
                    v.kind = Value::Empty;
                return v;
            }
            v.kind = Value::Present;
            v.data = p.parts[r];
            v.length = static_cast<int64_t>(p.partLengths[r]);
            v.available = v.length;
            return v;
        }
        v.data = ValueAddress(p, r, rowSize, offset);
        if (!v.data)
            return v;
        v.kind = Value::Present;
        if (L == SQL_NTS) {
            // Only text ends at a terminator: bytes have none to look for,
            // and a fixed-size value's length is its type's.
            if (p.cType == SQL_C_BINARY)
                v.kind = Value::BadLength;
            else if (p.cType == SQL_C_WCHAR)
                v.length = WideTextBytes(v.data);
            else if (p.cType == SQL_C_CHAR)
                v.length = static_cast<int64_t>(strlen(reinterpret_cast<const char *>(v.data)));
        } else if (HalfUnitLength(p.cType == SQL_C_WCHAR, L) || (L < 0 && VariableLengthCType(p.cType))) {
            // A negative length that is none of the marks above says nothing
            // of the text or bytes: no value is guessed from it.
            v.kind = Value::BadLength;
        } else {
            v.length = std::max<int64_t>(L, 0);
        }
        return v;
    }

    bool Ignored(uint32_t r) const
    {
        const auto *ops = static_cast<const uint16_t *>(stmt->st_apd->dc_arrayStatus);
        return ops && ops[r] == SQL_PARAM_IGNORE;
    }
};

// How the cells of one column are written.
enum class Store {
    Copy,        // the value's bytes
    Text,        // a text of the value's length
    Escape,      // a date, time or timestamp escape made a structure
    EscapeWide,
    EscapeText,  // text, an escape among it made ISO text
    DateTimeText,  // an ODBC date, time or timestamp literal (or escape) as the ISO text of its value
    Hex,         // hexadecimal text made bytes, filling the cell
    HexCounted,  // the same after a 32-bit count
    Counted,     // bytes after a 32-bit count
    Numeric,
    Guid,
    SignedBig,
    UnsignedBig,
    Interval,    // an interval structure as its literal's text
    IntervalNumber,  // a single-field interval structure as its field's number
    IntervalField,  // a number for a single-field interval, with its unit
    IntervalText,   // an interval literal's text, each field with its unit
    Truncated,   // a real bound as an integer type: its fraction cut
    TimeOnToday,  // a time structure as a timestamp of the current date
};

struct Plan {
    BoundParam *param;
    uint32_t type;
    uint32_t width;
    Store store;
    // A value that cannot be sent: its internal code.  No default member
    // initialiser: the aggregate that PlanColumn builds sets it, and
    // the stack room for the plans then needs no clearing.
    uint32_t error;
    // The APD's precision: an interval structure's seconds precision, a
    // numeric structure's digits; and a numeric structure's scale.
    int16_t precision;
    int16_t scale;
};

// The type a date, time or timestamp escape gives, 0 when the value stays
// text; `invalid` set for an escape whose value is no date or time.
uint32_t EscapeType(const Value &v, int16_t cType, int16_t sqlType, std::vector<uint8_t> &scratch,
                    bool &invalid)
{
    if (v.kind != Value::Present || v.length < 1)
        return 0;
    Coldata probe{};
    probe.type = CTYPE_CHR;
    scratch.assign(static_cast<size_t>(std::max<int64_t>(v.length, 16)) + 2, 0);
    if (cType == SQL_C_WCHAR) {
        char16_t first;
        if (v.length < 2)
            return 0;
        memcpy(&first, v.data, sizeof first);
        if (first != u'{')
            return 0;
        invalid = ParseDateTimeEscapeW(scratch.data(), reinterpret_cast<const char16_t *>(v.data), v.length,
                                       &probe, sqlType) == EscapeRead::Invalid;
    } else {
        if (v.data[0] != '{')
            return 0;
        invalid = ParseDateTimeEscape(scratch.data(), reinterpret_cast<const char *>(v.data), v.length,
                                      &probe, sqlType) == EscapeRead::Invalid;
    }
    return probe.type == CTYPE_CHR ? 0 : probe.type;
}

// The unit of a single-field interval SQL type, as the server reads it
// after a number; nullptr for any other type.
const char *IntervalFieldUnit(int16_t sqlType)
{
    switch (sqlType) {
    case SQL_INTERVAL_YEAR: return " years";
    case SQL_INTERVAL_MONTH: return " months";
    case SQL_INTERVAL_DAY: return " days";
    case SQL_INTERVAL_HOUR: return " hours";
    case SQL_INTERVAL_MINUTE: return " minutes";
    case SQL_INTERVAL_SECOND: return " seconds";
    default: return nullptr;
    }
}

// Whether a value of the C type is a number for a single-field interval:
// an integer, or text.
bool GivesFieldNumber(int16_t cType)
{
    switch (cType) {
    case SQL_C_CHAR: case SQL_C_WCHAR: case SQL_C_STINYINT: case SQL_C_TINYINT: case SQL_C_UTINYINT:
    case SQL_C_SSHORT: case SQL_C_SHORT: case SQL_C_USHORT: case SQL_C_SLONG: case SQL_C_LONG:
    case SQL_C_ULONG: case SQL_C_SBIGINT: case SQL_C_UBIGINT:
        return true;
    default:
        return false;
    }
}

// A number alone ([-+]digits[.digits], blanks around it): the value of a
// single-field interval's one field.  Any other text (a whole interval
// literal) goes as it is.
bool PlainNumber(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits = [](std::string_view d) {
        return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return !whole.empty() && digits(whole) && digits(fraction) &&
           (point == std::string_view::npos || !fraction.empty());
}

std::string HexDigits(const Value &v, int16_t cType);
void FieldNumberText(int16_t cType, const Value &v, std::string *out);
template <class T>
T FixedValue(const Value &v);

// Interval types (C or SQL, whose codes agree) of years and months.
bool IsYearMonthInterval(int16_t t)
{
    return t == SQL_INTERVAL_YEAR || t == SQL_INTERVAL_MONTH || t == SQL_INTERVAL_YEAR_TO_MONTH;
}

bool IsExactSqlType(int16_t t)
{
    switch (t) {
    case SQL_DECIMAL: case SQL_NUMERIC: case SQL_TINYINT: case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT:
    case SQL_BIT:
        return true;
    default:
        return false;
    }
}

bool FiniteReal(uint32_t type, const Value &v)
{
    if (type == CTYPE_FLOAT) {
        float f = 0;
        memcpy(&f, v.data, sizeof f);
        return std::isfinite(f);
    }
    double d = 0;
    memcpy(&d, v.data, sizeof d);
    return std::isfinite(d);
}

// The number a value of a fixed-size numeric C type holds; false for any
// other C type.
bool NumberOf(int16_t cType, const Value &v, double &out)
{
    const auto load = [&v]<class T>(T) {
        T x{};
        memcpy(&x, v.data, v.available < 0 ? sizeof x : std::min<size_t>(sizeof x, static_cast<size_t>(v.available)));
        return static_cast<double>(x);
    };
    switch (cType) {
    case SQL_C_DOUBLE: out = load(double{}); return true;
    case SQL_C_FLOAT: out = load(float{}); return true;
    case SQL_C_TINYINT: case SQL_C_STINYINT: out = load(int8_t{}); return true;
    case SQL_C_UTINYINT: out = load(uint8_t{}); return true;
    case SQL_C_SHORT: case SQL_C_SSHORT: out = load(int16_t{}); return true;
    case SQL_C_USHORT: out = load(uint16_t{}); return true;
    case SQL_C_LONG: case SQL_C_SLONG: out = load(int32_t{}); return true;
    case SQL_C_ULONG: out = load(uint32_t{}); return true;
    case SQL_C_SBIGINT: out = load(int64_t{}); return true;
    case SQL_C_UBIGINT: out = load(uint64_t{}); return true;
    default: return false;
    }
}

bool IsIntegerSqlType(int16_t t) { return t == SQL_TINYINT || t == SQL_SMALLINT || t == SQL_INTEGER || t == SQL_BIGINT; }

// The length of the text a valid date, time or timestamp structure becomes
// for a character SQL type: "yyyy-mm-dd", "hh:mm:ss", or "yyyy-mm-dd
// hh:mm:ss" with the digits of a nonzero fraction after a point, trailing
// zeros dropped (the form the agent writes).
uint64_t DateTimeTextLength(uint32_t type, const Value &v)
{
    if (type == CTYPE_DATE)
        return 10;
    if (type == CTYPE_TIME)
        return 8;
    SQL_TIMESTAMP_STRUCT ts{};
    memcpy(&ts, v.data, v.available < 0 ? sizeof ts : std::min<size_t>(sizeof ts, static_cast<size_t>(v.available)));
    if (ts.fraction == 0)
        return 19;
    uint64_t digits = 9;
    for (uint32_t f = ts.fraction; f % 10 == 0; f /= 10)
        --digits;
    return 20 + digits;
}

// Whether a text value holds a NUL character with characters after it
// within its length.  NULs that only pad a buffer to the length given end
// the text, as a terminator does.
bool HoldsNul(const Value &v, bool wide)
{
    const int64_t unit = wide ? 2 : 1;
    int64_t i = 0;
    const auto nul = [&](int64_t at) { return v.data[at] == 0 && (!wide || v.data[at + 1] == 0); };
    while (i + unit <= v.length && !nul(i))
        i += unit;
    for (; i + unit <= v.length; i += unit)
        if (!nul(i))
            return true;
    return false;
}

// Whether a numeric literal has digits other than 0 after its point.
bool HasFraction(const PlacedDigits &d)
{
    return d.digits.find_first_not_of('0', static_cast<size_t>(std::max(d.whole, 0L))) != std::string::npos;
}

// What a numeric literal ([blanks][sign]digits[.digits][E[sign]digits]
// [blanks]) is as a bit: 0 (no error) for exactly 0 or 1, 22001 between
// 0 and 2 otherwise, 22003 below 0 or from 2 on, 22018 for text that is no
// numeric literal.
uint32_t BitFromText(std::string_view s)
{
    NumberText n;
    if (!ReadNumberText(s, n))
        return kErrInvalidCharValue;
    const PlacedDigits d = PlaceDigits(n);
    if (d.digits.empty())
        return 0;  // zero, whatever its sign
    if (n.negative)
        return conv::kOutOfRange;
    if (d.whole <= 0)
        return kErrRightTruncation;  // below 1
    if (d.whole > 1 || d.digits[0] != '1')
        return conv::kOutOfRange;  // 2 or more
    return HasFraction(d) ? uint32_t{kErrRightTruncation} : 0;
}

// Text for an integer SQL type with digits other than 0 after its point:
// they would be cut, 22001.  Text that is no number is left for the
// database layer to refuse.
uint32_t IntegerFromText(std::string_view s)
{
    NumberText n;
    if (!ReadNumberText(s, n))
        return 0;
    return HasFraction(PlaceDigits(n)) ? uint32_t{kErrRightTruncation} : 0;
}

// Whether text is bytes in hexadecimal: hexadecimal digits, two a byte.
// An odd last digit makes no byte and is dropped, as ODBC converts
// character data to binary.
bool HexText(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// Whether text is a GUID: its 32 hexadecimal digits, a hyphen allowed
// after any group of four of them but the last (8-4-4-4-12 as it is
// usually written), the whole within braces or not.
bool GuidText(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, text.size() - 2);
    size_t digits = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
            ++digits;
            continue;
        }
        if (c != '-' || digits == 0 || digits % 4 != 0 || digits == 32 || text[i - 1] == '-')
            return false;
    }
    return digits == 32;
}

// The groups of SQL types that ODBC's table of conversions from C types
// tells apart.
enum class SqlGroup { Any, Character, Exact, Approximate, Bit, Binary, Date, Time, Timestamp, YearMonth, DayTime, Guid };

SqlGroup GroupOf(int16_t sqlType)
{
    switch (sqlType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
        return SqlGroup::Character;
    case SQL_DECIMAL: case SQL_NUMERIC: case SQL_TINYINT: case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT:
        return SqlGroup::Exact;
    case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE:
        return SqlGroup::Approximate;
    case SQL_BIT:
        return SqlGroup::Bit;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY:
        return SqlGroup::Binary;
    case SQL_TYPE_DATE: case SQL_DATE:
        return SqlGroup::Date;
    case SQL_TYPE_TIME: case SQL_TIME:
        return SqlGroup::Time;
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP:
        return SqlGroup::Timestamp;
    case SQL_GUID:
        return SqlGroup::Guid;
    default:
        if (IsIntervalType(sqlType))
            return IsYearMonthInterval(sqlType) ? SqlGroup::YearMonth : SqlGroup::DayTime;
        return SqlGroup::Any;  // no type given: the value's own
    }
}

// Whether ODBC converts a value of the C type to the SQL type: a pair its
// table lacks is 07006.  Text and bytes convert to every type; the
// numbers to text, numbers and bits, an exact one to a single-field
// interval too; a bit to text and numbers; dates, times and timestamps to
// text and to the date-time types that keep their fields; a GUID to text
// and GUIDs; an interval to text, its own kind of interval and (when it is
// of one field, see PlanValues) an exact number.
bool Converts(int16_t cType, int16_t sqlType)
{
    const SqlGroup g = GroupOf(sqlType);
    if (g == SqlGroup::Any || g == SqlGroup::Character)
        return true;
    switch (cType) {
    case SQL_C_CHAR: case SQL_C_WCHAR: case SQL_C_BINARY:
        return true;
    case SQL_C_FLOAT: case SQL_C_DOUBLE:
        return g == SqlGroup::Exact || g == SqlGroup::Approximate || g == SqlGroup::Bit;
    case SQL_C_STINYINT: case SQL_C_TINYINT: case SQL_C_UTINYINT: case SQL_C_SSHORT: case SQL_C_SHORT:
    case SQL_C_USHORT: case SQL_C_SLONG: case SQL_C_LONG: case SQL_C_ULONG: case SQL_C_SBIGINT: case SQL_C_UBIGINT:
    case SQL_C_NUMERIC:
        return g == SqlGroup::Exact || g == SqlGroup::Approximate || g == SqlGroup::Bit ||
               IntervalFieldUnit(sqlType) != nullptr;
    case SQL_C_BIT:
        return g == SqlGroup::Exact || g == SqlGroup::Approximate || g == SqlGroup::Bit;
    case SQL_C_DATE: case SQL_C_TYPE_DATE:
        return g == SqlGroup::Date || g == SqlGroup::Timestamp;
    case SQL_C_TIME: case SQL_C_TYPE_TIME:
        return g == SqlGroup::Time || g == SqlGroup::Timestamp;
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP:
        return g == SqlGroup::Date || g == SqlGroup::Time || g == SqlGroup::Timestamp;
    case SQL_C_GUID:
        return g == SqlGroup::Guid;
    default:
        if (IsIntervalType(cType))
            return g == SqlGroup::Exact || g == (IsYearMonthInterval(cType) ? SqlGroup::YearMonth : SqlGroup::DayTime);
        return true;
    }
}

// The characters of the longest text that Store::IntervalText writes:
// "-2147483647 days -23 hours -59 minutes -59.999999999 seconds".
constexpr int64_t kIntervalUnitsTextChars = 64;

// The leading precision of an interval parameter: the IPD's, which
// SQLBindParameter sets and SQLSetDescField may change.
int IpdLeadingPrecision(const Stmt *stmt, const BoundParam &p)
{
    const DescRecord *rec = p.number <= stmt->st_ipd->dc_count ? DescRecGet(stmt->st_ipd, p.number) : nullptr;
    return rec ? rec->datetime_interval_precision : 0;
}

// Decides the type, width and writing of a column once, from the
// parameter's types and all of its values.
Plan PlanValues(const Reader &in, BoundParam &p, int64_t m, uint32_t sets, bool paramOp)
{
    Plan plan{&p, 0, static_cast<uint32_t>(std::max<int64_t>(p.elementSize, 0)), Store::Copy, 0, 6, 0};
    if (!Converts(p.cType, p.sqlType)) {
        plan.error = kErrRestrictedType;
        return plan;
    }
    const auto narrowRule = [&](int64_t len) {
        return static_cast<uint32_t>(paramOp ? len + 1 : std::max<int64_t>(len, 1));
    };
    const auto wideRule = [&](int64_t len) {
        return static_cast<uint32_t>(paramOp ? len + 2 : std::max<int64_t>(len, 2));
    };
    const int leading = IpdLeadingPrecision(in.stmt, p);
    if (IsIntervalType(p.sqlType) && (p.cType == SQL_C_CHAR || p.cType == SQL_C_WCHAR)) {
        // Text is an interval literal of the SQL type, its leading field
        // within the IPD's leading precision, its fraction within the
        // seconds precision.
        for (uint32_t r = 0; r < sets; ++r) {
            const Value v = in.Read(p, r);
            if (v.kind != Value::Present || in.Ignored(r))
                continue;
            const IntervalTextFault fault =
                IntervalTextOfType(HexDigits(v, p.cType), p.sqlType, leading, p.decimalDigits, nullptr);
            if (fault != IntervalTextFault::None) {
                plan.error = fault == IntervalTextFault::NotALiteral ? uint32_t{kErrInvalidCharValue}
                                                                     : uint32_t{conv::kIntervalOverflow};
                return plan;
            }
        }
        if (!IntervalFieldUnit(p.sqlType)) {
            plan.type = CTYPE_CHR;
            plan.width = narrowRule(kIntervalUnitsTextChars);
            plan.store = Store::IntervalText;
            return plan;
        }
    }
    // A number for a single-field interval is that field's count (3 for
    // INTERVAL DAY is three days), which the server would read as seconds
    // without its unit.
    if (IntervalFieldUnit(p.sqlType) && GivesFieldNumber(p.cType)) {
        if (p.cType != SQL_C_CHAR && p.cType != SQL_C_WCHAR) {
            // An integer's digits are the leading field's.
            for (uint32_t r = 0; r < sets; ++r) {
                const Value v = in.Read(p, r);
                if (v.kind != Value::Present || in.Ignored(r))
                    continue;
                std::string number;
                FieldNumberText(p.cType, v, &number);
                if (IntervalTextOfType(number, p.sqlType, leading, 0, nullptr) == IntervalTextFault::Overflow) {
                    plan.error = conv::kIntervalOverflow;
                    return plan;
                }
            }
        }
        plan.type = CTYPE_CHR;
        plan.width = std::max(kIntervalTextWidth, narrowRule(m + 16));
        plan.store = Store::IntervalField;
        return plan;
    }
    switch (p.cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
        const bool wide = p.cType == SQL_C_WCHAR;
        int64_t textMax = m;
        if (IsDateTimeType(p.sqlType))
            textMax = std::max<int64_t>(textMax, kDateTimeTextChars * (wide ? 2 : 1));
        plan.type = wide ? CTYPE_WCHR : CTYPE_CHR;
        plan.width = wide ? wideRule(textMax) : narrowRule(textMax);
        plan.store = Store::Text;

        if (IsBinarySqlType(p.sqlType)) {
            // Hexadecimal digits for a byte-string parameter, in either
            // character form: two digits a byte, an odd last one dropped.
            // Any other text is no byte string.
            const int64_t unit = wide ? 2 : 1;
            for (uint32_t r = 0; r < sets; ++r) {
                const Value v = in.Read(p, r);
                if (v.kind == Value::Present && !in.Ignored(r) && !HexText(HexDigits(v, p.cType))) {
                    plan.error = kErrInvalidCharValue;
                    return plan;
                }
            }
            // A single value of bytes as a byte string of its length; an
            // empty one (no byte string has length 0) and arrays counted.
            const Value first = in.Read(p, 0);
            if (sets < 2 && first.kind != Value::Empty && !(first.kind == Value::Present && first.length < 2)) {
                const Value &v = first;
                plan.type = CTYPE_BIN;
                if (v.kind == Value::Present)
                    plan.width = static_cast<uint32_t>(v.length / unit / 2);
                plan.store = Store::Hex;
            } else {
                plan.type = CTYPE_VBIN4;
                plan.width = std::max<uint32_t>(plan.width, static_cast<uint32_t>(4 + m / unit / 2));
                plan.store = Store::HexCounted;
            }
            return plan;
        }
        // A NUL among a value's characters would end the text of a cell,
        // and no character column holds one: the value is refused, never
        // cut.
        for (uint32_t r = 0; r < sets; ++r) {
            const Value v = in.Read(p, r);
            if (v.kind == Value::Present && !in.Ignored(r) && HoldsNul(v, wide)) {
                plan.error = kErrInvalidCharValue;
                return plan;
            }
        }
        if (IsDateTimeType(p.sqlType)) {
            // Each value must be an ODBC literal of a date, time or
            // timestamp that the SQL type holds; it goes as the ISO text of
            // its value, or, when every value is an escape, as the
            // structures of the escapes below.
            bool escapes = true;
            for (uint32_t r = 0; r < sets; ++r) {
                const Value v = in.Read(p, r);
                if (v.kind != Value::Present || in.Ignored(r))
                    continue;
                bool escape = false;
                if (const uint32_t rc = DateTimeRefusal(p.cType, v.data, v.length, p.sqlType, p.decimalDigits, &escape)) {
                    plan.error = rc;
                    return plan;
                }
                escapes = escapes && escape;
            }
            if (!escapes) {
                plan.store = Store::DateTimeText;
                return plan;
            }
        }
        if (p.sqlType == SQL_GUID) {
            // Text declared a GUID must be one, whatever column it goes
            // into.
            for (uint32_t r = 0; r < sets; ++r) {
                const Value v = in.Read(p, r);
                if (v.kind == Value::Present && !in.Ignored(r) && !GuidText(HexDigits(v, p.cType))) {
                    plan.error = kErrInvalidCharValue;
                    return plan;
                }
            }
        }
        if (p.sqlType == SQL_BIT || IsIntegerSqlType(p.sqlType)) {
            // A bit is 0 or 1, whatever the text's target in the statement;
            // an integer loses no digits after the point.
            const auto check = p.sqlType == SQL_BIT ? BitFromText : IntegerFromText;
            for (uint32_t r = 0; r < sets; ++r) {
                const Value v = in.Read(p, r);
                if (v.kind != Value::Present || in.Ignored(r))
                    continue;
                if (const uint32_t rc = check(HexDigits(v, p.cType)); rc != 0) {
                    plan.error = rc;
                    return plan;
                }
            }
            return plan;
        }
        if (!EscapeMayConvert(p.sqlType))
            return plan;
        // Escapes become structures only when every value of the column
        // does: one text among them keeps the whole column text.  Every
        // escape is read, so that none whose value is no date goes as text.
        std::vector<uint8_t> scratch;
        uint32_t common = 0;
        bool anyValue = false;
        bool mixed = false;
        for (uint32_t r = 0; r < sets; ++r) {
            if (in.Ignored(r))
                continue;
            const Value v = in.Read(p, r);
            if (v.kind != Value::Present)
                continue;
            bool invalid = false;
            const uint32_t t = EscapeType(v, p.cType, p.sqlType, scratch, invalid);
            if (invalid) {
                plan.error = kErrDatetimeFormat;
                return plan;
            }
            if (!anyValue)
                common = t;
            else if (t != common)
                mixed = true;
            anyValue = true;
        }
        if (!anyValue)
            common = ValuelessDateType(p.cType, p.sqlType);
        if (!mixed && common != 0) {
            plan.type = common;
            plan.width = StructWidth(common);
            plan.store = wide ? Store::EscapeWide : Store::Escape;
        } else if (IsDateTimeType(p.sqlType)) {
            // Literals all of them, but not all escapes the structures take
            // as they stand (blanks around one): each goes as its ISO text.
            plan.store = Store::DateTimeText;
        } else if (mixed) {
            // Each value converts on its own: an escape as the text of its
            // value, which is never longer than the escape.
            plan.store = Store::EscapeText;
        }
        return plan;
    }
    case SQL_C_BINARY:
        plan.type = CTYPE_VBIN4;
        plan.width = static_cast<uint32_t>(m + 8);
        plan.store = Store::Counted;
        return plan;
    case SQL_C_NUMERIC:
        // As exact text: a double would lose digits beyond its 15 or so.
        plan.type = CTYPE_CHR;
        plan.width = kNumericTextWidth;
        plan.store = Store::Numeric;
        plan.precision = kNumericDefaultPrecision;
        plan.scale = 0;
        if (const DescRecord *rec = DescRecGet(in.stmt->st_apd, p.number); rec && rec->concise_type == p.cType) {
            plan.precision = rec->precision;
            plan.scale = rec->scale;
        }
        for (uint32_t r = 0; r < sets; ++r) {
            const Value v = in.Read(p, r);
            if (v.kind != Value::Present || in.Ignored(r))
                continue;
            char text[kNumericTextWidth];
            if (!NumericInputToText(text, FixedValue<SQL_NUMERIC_STRUCT>(v), plan.precision, plan.scale)) {
                plan.error = conv::kOutOfRange;
                return plan;
            }
            if (p.sqlType != SQL_BIT)
                continue;
            if (const uint32_t rc = BitFromText(text); rc != 0) {
                plan.error = rc;
                return plan;
            }
        }
        return plan;
    case SQL_C_GUID:
        plan.type = CTYPE_CHR;
        plan.width = kGuidCellWidth;
        plan.store = Store::Guid;
        return plan;
    case SQL_C_INTERVAL_YEAR:
    case SQL_C_INTERVAL_MONTH:
    case SQL_C_INTERVAL_YEAR_TO_MONTH:
    case SQL_C_INTERVAL_DAY:
    case SQL_C_INTERVAL_HOUR:
    case SQL_C_INTERVAL_MINUTE:
    case SQL_C_INTERVAL_SECOND:
    case SQL_C_INTERVAL_DAY_TO_HOUR:
    case SQL_C_INTERVAL_DAY_TO_MINUTE:
    case SQL_C_INTERVAL_DAY_TO_SECOND:
    case SQL_C_INTERVAL_HOUR_TO_MINUTE:
    case SQL_C_INTERVAL_HOUR_TO_SECOND:
    case SQL_C_INTERVAL_MINUTE_TO_SECOND:
        // As the text of its value, which the server reads as an interval;
        // an interval of the other kind is none of the SQL type's.
        plan.type = CTYPE_CHR;
        plan.width = kIntervalTextWidth;
        plan.store = Store::Interval;
        if (IsIntervalType(p.sqlType) && IsYearMonthInterval(p.cType) != IsYearMonthInterval(p.sqlType)) {
            plan.error = kErrRestrictedType;
            return plan;
        }
        if (const DescRecord *rec = DescRecGet(in.stmt->st_apd, p.number); rec && rec->concise_type == p.cType)
            plan.precision = rec->precision;
        if (IsExactSqlType(p.sqlType) && p.sqlType != SQL_BIT) {
            // An exact number takes the count of a single-field interval's
            // field (22003 where its whole digits do not fit); an interval
            // of more fields is no number.
            if (IntervalFieldText(SQL_INTERVAL_STRUCT{}, p.cType, 0).empty()) {
                plan.error = kErrRestrictedType;
                return plan;
            }
            plan.store = Store::IntervalNumber;
        }
        for (uint32_t r = 0; r < sets; ++r) {
            const Value v = in.Read(p, r);
            SQL_INTERVAL_STRUCT value{};
            if (v.kind == Value::Present)
                memcpy(&value, v.data,
                       v.available < 0 ? sizeof value : std::min<size_t>(sizeof value, static_cast<size_t>(v.available)));
            if (v.kind == Value::Present && !in.Ignored(r) &&
                (!IntervalStructValid(value, plan.precision) || !IntervalStructLeadingFits(value, p.sqlType, leading))) {
                plan.error = conv::kIntervalOverflow;
                return plan;
            }
        }
        return plan;
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: {
        plan.type = CTYPE_CHR;
        plan.width = kBigintTextWidth;
        plan.store = p.cType == SQL_C_SBIGINT ? Store::SignedBig : Store::UnsignedBig;
        if (!paramOp && sets == 1) {
            // A single set: the cell is exactly as wide as the number's text.
            const Value v = in.Read(p, 0);
            if (v.kind == Value::Present) {
                uint64_t raw = 0;
                memcpy(&raw, v.data, static_cast<size_t>(
                                         v.available < 0 ? 8 : std::min<int64_t>(v.available, 8)));
                char text[kBigintTextWidth];
                plan.width = static_cast<uint32_t>(
                    p.cType == SQL_C_SBIGINT
                        ? snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(raw))
                        : snprintf(text, sizeof text, "%" PRIu64, raw));
            }
        }
        return plan;
    }
    default: {
        uint32_t width = 0;
        plan.type = CTypeToRowType(p.cType, &width);
        if (plan.type == CTYPE_CHR) {
            plan.width = narrowRule(m);
            plan.store = Store::Text;
        }
        if ((plan.type == CTYPE_DOUBLE || plan.type == CTYPE_FLOAT) && IsExactSqlType(p.sqlType)) {
            // NaN and the infinities are beyond every exact number.
            for (uint32_t r = 0; r < sets; ++r) {
                const Value v = in.Read(p, r);
                if (v.kind == Value::Present && !in.Ignored(r) && !FiniteReal(plan.type, v)) {
                    plan.error = conv::kOutOfRange;
                    return plan;
                }
            }
        }
        if (p.cType == SQL_C_BIT) {
            // A bit is 0 or 1: any other byte is no bit, never sent as true.
            for (uint32_t r = 0; r < sets; ++r) {
                const Value v = in.Read(p, r);
                if (v.kind == Value::Present && !in.Ignored(r) && FixedValue<uint8_t>(v) > 1) {
                    plan.error = conv::kOutOfRange;
                    return plan;
                }
            }
        }
        if (p.sqlType == SQL_BIT) {
            // A bit is 0 or 1: a number between them and 2 loses its
            // fraction (22001), any other is beyond it (22003).
            for (uint32_t r = 0; r < sets; ++r) {
                const Value v = in.Read(p, r);
                double x = 0;
                if (v.kind == Value::Present && !in.Ignored(r) && NumberOf(p.cType, v, x) && x != 0 && x != 1) {
                    plan.error = x > 0 && x < 2 ? uint32_t{kErrRightTruncation} : uint32_t{conv::kOutOfRange};
                    return plan;
                }
            }
        }
        // A real given as an integer type loses its fraction, never rounds.
        if ((p.cType == SQL_C_DOUBLE || p.cType == SQL_C_FLOAT) && IsIntegerSqlType(p.sqlType))
            plan.store = Store::Truncated;
        if (plan.type == CTYPE_DATE || plan.type == CTYPE_TIME || plan.type == CTYPE_TIMESTAMP) {
            // A structure that holds no date or time the column can take
            // (a negative or five-digit year, February 30, 24:00, a
            // fraction of a whole second or more) is refused, never sent
            // as another value.
            for (uint32_t r = 0; r < sets; ++r) {
                const Value v = in.Read(p, r);
                if (v.kind != Value::Present || in.Ignored(r))
                    continue;
                if (const uint32_t rc = DateTimeRefusal(p.cType, v.data, v.available, p.sqlType, p.decimalDigits)) {
                    plan.error = rc;
                    return plan;
                }
            }
            // A time of day given for a timestamp is on the current date,
            // with no fraction, as ODBC converts it.
            if (plan.type == CTYPE_TIME && (p.sqlType == SQL_TYPE_TIMESTAMP || p.sqlType == SQL_TIMESTAMP)) {
                plan.type = CTYPE_TIMESTAMP;
                plan.width = StructWidth(CTYPE_TIMESTAMP);
                plan.store = Store::TimeOnToday;
            }
        }
        return plan;
    }
    }
}

// The characters a value becomes as the text of a character SQL type,
// national or not: text in its characters, a byte
// string's bytes, and the text the value is written as for a number, a
// date, a time, an interval or a GUID.  0 where there is none to count.
uint64_t TextCharacters(const Plan &plan, const Value &v)
{
    const BoundParam &p = *plan.param;
    const auto length = static_cast<uint64_t>(std::max<int64_t>(v.length, 0));
    switch (p.cType) {
    case SQL_C_CHAR: {
        // A character is a byte of a single-byte code page, one or more of
        // UTF-8: counted only where bytes are more.
        if (length <= p.columnSize || !NarrowTextIsUtf8())
            return length;
        return static_cast<uint64_t>(utf8_char_count(reinterpret_cast<const char *>(v.data), v.length));
    }
    case SQL_C_WCHAR: {
        uint64_t units = length / 2;
        if (units <= p.columnSize)
            return units;
        // A character beyond the BMP is one character of every character
        // type, national ones included (as the server and SQLDescribeParam
        // count them), though two UTF-16 units.
        for (uint64_t i = 0; i < length / 2; ++i) {
            char16_t u;
            memcpy(&u, v.data + 2 * i, sizeof u);
            units -= u >= 0xDC00 && u <= 0xDFFF ? 1 : 0;
        }
        return units;
    }
    case SQL_C_BINARY:
        return length;
    case SQL_C_BIT:
        return 1;
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE: {
        // The shortest text that reads back as the real of its own type.
        const double x = p.cType == SQL_C_FLOAT ? double{FixedValue<float>(v)} : FixedValue<double>(v);
        if (std::isnan(x))
            return 3;  // NaN
        if (std::isinf(x))
            return x < 0 ? 9 : 8;  // -Infinity, Infinity
        char text[64];
        const auto end = p.cType == SQL_C_FLOAT ? std::to_chars(text, text + sizeof text, FixedValue<float>(v)).ptr
                                                : std::to_chars(text, text + sizeof text, x).ptr;
        return static_cast<uint64_t>(end - text);
    }
    case SQL_C_NUMERIC: {
        char text[kNumericTextWidth] = {};
        NumericInputToText(text, FixedValue<SQL_NUMERIC_STRUCT>(v), plan.precision, plan.scale);
        return strnlen(text, sizeof text);
    }
    case SQL_C_GUID:
        return kGuidTextLength;
    default:
        break;
    }
    if (plan.store == Store::Interval)
        return IntervalStructText(FixedValue<SQL_INTERVAL_STRUCT>(v), plan.precision).size();
    if (plan.type == CTYPE_DATE || plan.type == CTYPE_TIME || plan.type == CTYPE_TIMESTAMP)
        return DateTimeTextLength(plan.type, v);
    std::string number;
    FieldNumberText(p.cType, v, &number);
    return number.size();
}

// The whole part of a number, for the ranges of the exact SQL types: its
// sign, how many digits it has (none for zero) and, for up to 40 of them,
// the digits.
struct Whole {
    bool negative = false;
    long count = 0;
    std::string digits;
};

bool WholeOfText(std::string_view s, Whole &w)
{
    NumberText n;
    if (!ReadNumberText(s, n))
        return false;
    const PlacedDigits d = PlaceDigits(n);
    w.negative = n.negative;
    w.count = d.digits.empty() ? 0 : std::max(d.whole, 0L);
    if (w.count <= 40) {
        w.digits = d.digits.substr(0, static_cast<size_t>(w.count));
        w.digits.resize(static_cast<size_t>(w.count), '0');
    }
    return true;
}

// The whole part of a value as the number an exact SQL type takes; false
// where there is none to check here (text that is no number, which the
// database layer refuses, a bit, bytes).
bool WholeOf(const Plan &plan, const Value &v, Whole &w)
{
    const BoundParam &p = *plan.param;
    switch (p.cType) {
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE: {
        const double x = p.cType == SQL_C_FLOAT ? double{FixedValue<float>(v)} : FixedValue<double>(v);
        if (!std::isfinite(x))
            return false;  // refused on its own
        char text[400];
        snprintf(text, sizeof text, "%.0f", std::trunc(x));
        return WholeOfText(text, w);
    }
    case SQL_C_NUMERIC: {
        char text[kNumericTextWidth] = {};
        NumericInputToText(text, FixedValue<SQL_NUMERIC_STRUCT>(v), plan.precision, plan.scale);
        return WholeOfText(std::string_view(text, strnlen(text, sizeof text)), w);
    }
    default:
        break;
    }
    if (plan.store == Store::IntervalNumber)
        return WholeOfText(IntervalFieldText(FixedValue<SQL_INTERVAL_STRUCT>(v), p.cType, plan.precision), w);
    std::string text;
    FieldNumberText(p.cType, v, &text);  // text and the integers
    return !text.empty() && WholeOfText(text, w);
}

// The largest magnitude of an integer SQL type on each side of 0.
struct IntegerBound {
    const char *positive;
    const char *negative;
};

const IntegerBound *IntegerBoundOf(int16_t sqlType)
{
    static constexpr IntegerBound kTiny{"127", "128"}, kSmall{"32767", "32768"},
        kInteger{"2147483647", "2147483648"}, kBig{"9223372036854775807", "9223372036854775808"};
    switch (sqlType) {
    case SQL_TINYINT: return &kTiny;
    case SQL_SMALLINT: return &kSmall;
    case SQL_INTEGER: return &kInteger;
    case SQL_BIGINT: return &kBig;
    default: return nullptr;
    }
}

// Whether every value of an integer C type is within an integer SQL
// type's range: its values then need no look.
bool IntegersAlwaysFit(int16_t cType, int16_t sqlType)
{
    int cBytes = 0;
    bool isSigned = true;
    switch (cType) {
    case SQL_C_STINYINT: case SQL_C_TINYINT: cBytes = 1; break;
    case SQL_C_UTINYINT: cBytes = 1; isSigned = false; break;
    case SQL_C_SSHORT: case SQL_C_SHORT: cBytes = 2; break;
    case SQL_C_USHORT: cBytes = 2; isSigned = false; break;
    case SQL_C_SLONG: case SQL_C_LONG: cBytes = 4; break;
    case SQL_C_ULONG: cBytes = 4; isSigned = false; break;
    case SQL_C_SBIGINT: cBytes = 8; break;
    case SQL_C_UBIGINT: cBytes = 8; isSigned = false; break;
    case SQL_C_BIT: return true;
    default: return false;
    }
    const int sqlBytes = sqlType == SQL_TINYINT ? 1 : sqlType == SQL_SMALLINT ? 2 : sqlType == SQL_INTEGER ? 4 : 8;
    return isSigned ? cBytes <= sqlBytes : cBytes < sqlBytes;
}

// A value beyond an exact SQL type (TINYINT, SMALLINT, INTEGER and BIGINT
// by their ranges, DECIMAL and NUMERIC by the whole digits that the
// precision and scale bound leave, 0 bounding nothing) loses whole digits,
// whatever column it goes into: a number is out of range (22003), text a
// truncation (22001), as the conversion from character data has it.
uint32_t ExactRangeRefusal(const Reader &in, const Plan &plan, uint32_t sets)
{
    const BoundParam &p = *plan.param;
    if (!IsExactSqlType(p.sqlType) || p.sqlType == SQL_BIT || p.cType == SQL_C_BIT || p.cType == SQL_C_BINARY)
        return 0;
    const IntegerBound *bound = IntegerBoundOf(p.sqlType);
    if (bound && IntegersAlwaysFit(p.cType, p.sqlType))
        return 0;
    long wholeDigits = -1;
    if (!bound) {
        if (p.columnSize == 0)
            return 0;
        wholeDigits = static_cast<long>(p.columnSize) - std::max<long>(p.decimalDigits, 0);
    }
    // Text for a DECIMAL or NUMERIC is a truncation (22001) when it loses
    // digits, fractional ones beyond the scale or whole ones; a number
    // given as a number loses its fraction beyond the scale quietly (no
    // 01S07: the value is the column's to round).
    const bool text = p.cType == SQL_C_CHAR || p.cType == SQL_C_WCHAR;
    if (!bound && text) {
        for (uint32_t r = 0; r < sets; ++r) {
            const Value v = in.Read(p, r);
            if (v.kind != Value::Present || in.Ignored(r))
                continue;
            std::string t;
            FieldNumberText(p.cType, v, &t);
            NumberText n;
            if (t.empty() || !ReadNumberText(t, n))
                continue;
            const PlacedDigits d = PlaceDigits(n);
            if (d.digits.find_first_not_of('0') == std::string::npos)
                continue;
            const long whole = std::max(d.whole, 0L);
            // The digits up to the scale's last place (a value below 1 has
            // fewer of them than the scale: 0.0015 has two leading zeros).
            const long keep = d.whole + std::max<long>(p.decimalDigits, 0);
            if (whole > wholeDigits)
                return kErrRightTruncation;
            if (static_cast<long>(d.digits.size()) > keep &&
                d.digits.find_first_not_of('0', static_cast<size_t>(std::max(keep, 0L))) != std::string::npos)
                return kErrRightTruncation;
        }
        return 0;
    }
    for (uint32_t r = 0; r < sets; ++r) {
        const Value v = in.Read(p, r);
        Whole w;
        if (v.kind != Value::Present || in.Ignored(r) || !WholeOf(plan, v, w))
            continue;
        bool fits = false;
        if (bound) {
            const std::string_view most = w.negative ? bound->negative : bound->positive;
            const auto n = static_cast<long>(most.size());
            fits = w.count < n || (w.count == n && w.digits <= most);
        } else {
            fits = w.count <= wholeDigits;
        }
        if (!fits)
            return text ? static_cast<uint32_t>(kErrRightTruncation) : static_cast<uint32_t>(conv::kOutOfRange);
    }
    return 0;
}

Plan PlanColumn(const Reader &in, BoundParam &p, int64_t m, uint32_t sets, bool paramOp)
{
    Plan plan = PlanValues(in, p, m, sets, paramOp);
    if (plan.error == 0)
        plan.error = ExactRangeRefusal(in, plan, sets);
    // As text longer than the column size the application gave for a
    // character SQL type (none: 0), a value is a truncation: neither cut
    // nor sent whole.  So are bytes (or the bytes that hexadecimal text
    // names) longer than a BINARY's or VARBINARY's.
    if (plan.error == 0 && (p.sqlType == SQL_BINARY || p.sqlType == SQL_VARBINARY) && p.columnSize != 0 &&
        (p.cType == SQL_C_BINARY || p.cType == SQL_C_CHAR || p.cType == SQL_C_WCHAR)) {
        for (uint32_t r = 0; r < sets; ++r) {
            const Value v = in.Read(p, r);
            if (v.kind != Value::Present || in.Ignored(r))
                continue;
            auto bytes = static_cast<uint64_t>(std::max<int64_t>(v.length, 0));
            if (p.cType != SQL_C_BINARY)
                bytes = (p.cType == SQL_C_WCHAR ? bytes / 2 : bytes) / 2;
            if (bytes > p.columnSize) {
                plan.error = kErrRightTruncation;
                break;
            }
        }
    }
    if (plan.error != 0 || !IsCharacterSqlType(p.sqlType) || p.columnSize == 0)
        return plan;
    for (uint32_t r = 0; r < sets; ++r) {
        const Value v = in.Read(p, r);
        if (v.kind == Value::Present && !in.Ignored(r) && TextCharacters(plan, v) > p.columnSize) {
            plan.error = kErrRightTruncation;
            break;
        }
    }
    return plan;
}

// The hexadecimal digits of a character value as narrow text.  A wide
// value's characters outside ASCII are no digits: they become '?', which
// is none either.
std::string HexDigits(const Value &v, int16_t cType)
{
    if (cType != SQL_C_WCHAR)
        return std::string(reinterpret_cast<const char *>(v.data), static_cast<size_t>(v.length));
    std::string out(static_cast<size_t>(v.length / 2), '\0');
    for (size_t i = 0; i < out.size(); ++i) {
        char16_t c;
        memcpy(&c, v.data + 2 * i, sizeof c);
        out[i] = c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

// Copies at most `width` bytes of a fixed-size value; a collected value
// shorter than that leaves the rest of the cell zero.
void CopyFixed(uint8_t *cell, const Value &v, size_t width)
{
    const size_t n = v.available < 0 ? width : std::min<size_t>(width, static_cast<size_t>(v.available));
    // The usual widths as moves of their own, every set of an array copying one.
    switch (n) {
    case 4:
        memcpy(cell, v.data, 4);
        break;
    case 8:
        memcpy(cell, v.data, 8);
        break;
    case 16:
        memcpy(cell, v.data, 16);
        break;
    default:
        memcpy(cell, v.data, n);
        break;
    }
}

template <class T>
T FixedValue(const Value &v)
{
    T out{};
    CopyFixed(reinterpret_cast<uint8_t *>(&out), v, sizeof out);
    return out;
}

// The text of an integer or character value (GivesFieldNumber) for a
// single-field interval.
void FieldNumberText(int16_t cType, const Value &v, std::string *out)
{
    switch (cType) {
    case SQL_C_CHAR:
        out->assign(reinterpret_cast<const char *>(v.data), static_cast<size_t>(v.length));
        return;
    case SQL_C_WCHAR:
        *out = HexDigits(v, cType);  // ASCII as it is, anything else '?'
        return;
    case SQL_C_STINYINT:
    case SQL_C_TINYINT:
        *out = std::to_string(FixedValue<int8_t>(v));
        return;
    case SQL_C_UTINYINT:
        *out = std::to_string(FixedValue<uint8_t>(v));
        return;
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
        *out = std::to_string(FixedValue<int16_t>(v));
        return;
    case SQL_C_USHORT:
        *out = std::to_string(FixedValue<uint16_t>(v));
        return;
    case SQL_C_SLONG:
    case SQL_C_LONG:
        *out = std::to_string(FixedValue<int32_t>(v));
        return;
    case SQL_C_ULONG:
        *out = std::to_string(FixedValue<uint32_t>(v));
        return;
    case SQL_C_SBIGINT:
        *out = std::to_string(FixedValue<int64_t>(v));
        return;
    case SQL_C_UBIGINT:
        *out = std::to_string(FixedValue<uint64_t>(v));
        return;
    default:
        out->clear();
        return;
    }
}

void WriteCell(Coldata &col, uint32_t row, const Plan &plan, const Value &v)
{
    uint8_t *cell = DatasetCell(col, row);
    const BoundParam &p = *plan.param;
    switch (plan.store) {
    case Store::Copy:
        CopyFixed(cell, v, col.width);
        break;
    case Store::Truncated:
        CopyFixed(cell, v, col.width);
        if (col.width == sizeof(float)) {
            float x;
            memcpy(&x, cell, sizeof x);
            x = std::trunc(x);
            memcpy(cell, &x, sizeof x);
        } else {
            double x;
            memcpy(&x, cell, sizeof x);
            x = std::trunc(x);
            memcpy(cell, &x, sizeof x);
        }
        break;
    case Store::Text:
        memcpy(cell, v.data, static_cast<size_t>(std::min<int64_t>(v.length, col.width)));
        break;
    case Store::Escape:
        ParseDateTimeEscape(cell, reinterpret_cast<const char *>(v.data), v.length, &col,
                            p.sqlType);
        break;
    case Store::EscapeWide:
        ParseDateTimeEscapeW(cell, reinterpret_cast<const char16_t *>(v.data), v.length, &col,
                             p.sqlType);
        break;
    case Store::EscapeText:
        TextOrEscapeToCell(cell, col.width, v.data, v.length, p.cType == SQL_C_WCHAR);
        break;
    case Store::DateTimeText: {
        std::string iso;
        const bool wide = p.cType == SQL_C_WCHAR;
        ReadDateTimeText(v.data, v.length, wide, p.sqlType, p.decimalDigits, &iso);
        if (wide) {
            for (size_t i = 0; i < iso.size() && 2 * i + 1 < col.width; ++i) {
                const char16_t u = static_cast<unsigned char>(iso[i]);
                memcpy(cell + 2 * i, &u, sizeof u);
            }
        } else {
            memcpy(cell, iso.data(), std::min<size_t>(iso.size(), col.width));
        }
        break;
    }
    case Store::Hex: {
        const std::string text = HexDigits(v, p.cType);
        const int64_t digits = std::min<int64_t>(static_cast<int64_t>(text.size()), int64_t{col.width} * 2);
        HexToBytes(cell, text.data(), digits);
        break;
    }
    case Store::HexCounted: {
        const std::string text = HexDigits(v, p.cType);
        const int64_t digits =
            std::min<int64_t>(static_cast<int64_t>(text.size()), (int64_t{col.width} - 4) * 2);
        const auto count = static_cast<uint32_t>(digits / 2);
        memcpy(cell, &count, sizeof count);
        HexToBytes(cell + 4, text.data(), digits);
        break;
    }
    case Store::Counted: {
        const auto count = static_cast<uint32_t>(std::min<int64_t>(v.length, int64_t{col.width} - 4));
        memcpy(cell, &count, sizeof count);
        memcpy(cell + 4, v.data, count);
        break;
    }
    case Store::Numeric:
        NumericInputToText(cell, FixedValue<SQL_NUMERIC_STRUCT>(v), plan.precision, plan.scale);
        break;
    case Store::Guid:
        GuidToText(cell, FixedValue<SQLGUID>(v));
        break;
    case Store::Interval: {
        const std::string text = IntervalStructText(FixedValue<SQL_INTERVAL_STRUCT>(v), plan.precision);
        memcpy(cell, text.data(), std::min<size_t>(text.size(), col.width));
        break;
    }
    case Store::IntervalNumber: {
        const std::string text = IntervalFieldText(FixedValue<SQL_INTERVAL_STRUCT>(v), p.cType, plan.precision);
        memcpy(cell, text.data(), std::min<size_t>(text.size(), col.width));
        break;
    }
    case Store::IntervalText: {
        std::string text;
        IntervalTextOfType(HexDigits(v, p.cType), p.sqlType, 0, 9, &text);
        memcpy(cell, text.data(), std::min<size_t>(text.size(), col.width));
        break;
    }
    case Store::IntervalField: {
        std::string text;
        FieldNumberText(p.cType, v, &text);
        if (PlainNumber(text))
            text += IntervalFieldUnit(p.sqlType);
        memcpy(cell, text.data(), std::min<size_t>(text.size(), col.width));
        break;
    }
    case Store::TimeOnToday: {
        const auto t = FixedValue<SQL_TIME_STRUCT>(v);
        DateTimeFields today;
        datetime_today(today);
        const SQL_TIMESTAMP_STRUCT ts{static_cast<SQLSMALLINT>(today.year), static_cast<SQLUSMALLINT>(today.month),
                                      static_cast<SQLUSMALLINT>(today.day), t.hour, t.minute, t.second, 0};
        memcpy(cell, &ts, std::min<size_t>(sizeof ts, col.width));
        break;
    }
    case Store::SignedBig:
    case Store::UnsignedBig: {
        char text[kBigintTextWidth];
        const auto raw = FixedValue<uint64_t>(v);
        const int n = plan.store == Store::SignedBig
                          ? snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(raw))
                          : snprintf(text, sizeof text, "%" PRIu64, raw);
        memcpy(cell, text, std::min<size_t>(static_cast<size_t>(n), col.width));
        break;
    }
    }
}

}  // namespace

bool TakesDefault(const Stmt *stmt, uint16_t i)
{
    const char *name = i < stmt->st_paramCount ? stmt->st_paramDescs[i].name : "";
    return name[0] == '*' && name[1] == 'I' && name[2] == kParamHasDefault;
}

ParamDir ParamDirection(const Stmt *stmt, uint16_t i)
{
    const char *name = i < stmt->st_paramCount ? stmt->st_paramDescs[i].name : "";
    int16_t bound = SQL_PARAM_INPUT;
    if (stmt->st_paramTypes && i < stmt->st_paramSlots)
        bound = stmt->st_paramTypes[i].paramType;
    if (name[0] == '*') {
        switch (name[1]) {
        case 'O':
            return ParamDir::Output;
        case 'B':
            return ParamDir::InputOutput;
        case 'U':
            if (bound == SQL_PARAM_OUTPUT)
                return ParamDir::Output;
            if (bound == SQL_PARAM_INPUT_OUTPUT)
                return ParamDir::InputOutput;
            return ParamDir::Input;
        default:
            break;
        }
    }
    return ParamDir::Input;
}

int64_t ParamBindOffset(const Stmt *stmt)
{
    const auto *offset = static_cast<const int64_t *>(stmt->st_apd->dc_bindOffset);
    return offset ? *offset : 0;
}

ParamSetPlace ParamSetAt(const BoundParam &p, uint32_t r, uint64_t rowSize, int64_t offset)
{
    return {const_cast<uint8_t *>(ValueAddress(p, r, rowSize, offset)), CountAt(p.lengthPtr, r, rowSize, offset),
            CountAt(p.indicatorPtr, r, rowSize, offset)};
}

ParamCell ParamCellRead(const BoundParam &p, uint32_t r, uint64_t rowSize, int64_t offset)
{
    return CellAt(p, r, rowSize, offset);
}

int64_t ParamBufferLength(const BoundParam &p) { return BufferStride(p); }

uint32_t CTypeToRowType(int16_t cType, uint32_t *width)
{
    struct Row {
        int16_t cType;
        uint32_t type;
        uint32_t width;
    };
    static constexpr Row kRows[] = {
        {SQL_C_UTINYINT, CTYPE_UTINY, 1},       {SQL_C_UBIGINT, CTYPE_CHR, 32},
        {SQL_C_SBIGINT, CTYPE_CHR, 32},         {SQL_C_STINYINT, CTYPE_STINY, 1},
        {SQL_C_TINYINT, CTYPE_STINY, 1},        {SQL_C_ULONG, CTYPE_ULONG, 4},
        {SQL_C_USHORT, CTYPE_USHORT, 2},        {SQL_C_SLONG, CTYPE_SLONG, 4},
        {SQL_C_LONG, CTYPE_SLONG, 4},           {SQL_C_SSHORT, CTYPE_SSHORT, 2},
        {SQL_C_SHORT, CTYPE_SSHORT, 2},         {SQL_C_GUID, CTYPE_CHR, 36},
        {SQL_C_WCHAR, CTYPE_WCHR, 0},           {SQL_C_BIT, CTYPE_BIT, 1},
        {SQL_C_BINARY, CTYPE_BIN, 0},           {SQL_C_NUMERIC, CTYPE_DOUBLE, 8},
        {SQL_C_DOUBLE, CTYPE_DOUBLE, 8},        {SQL_C_FLOAT, CTYPE_FLOAT, 4},
        {SQL_C_DATE, CTYPE_DATE, 6},            {SQL_C_TYPE_DATE, CTYPE_DATE, 6},
        {SQL_C_TIME, CTYPE_TIME, 6},            {SQL_C_TYPE_TIME, CTYPE_TIME, 6},
        {SQL_C_TIMESTAMP, CTYPE_TIMESTAMP, 16}, {SQL_C_TYPE_TIMESTAMP, CTYPE_TIMESTAMP, 16},
    };
    // The row of a C type, found while compiling: a switch then reaches it
    // without walking the table.
    constexpr auto rowOf = [](int16_t c) consteval {
        size_t i = 0;
        while (kRows[i].cType != c)
            ++i;
        return i;
    };
    const auto found = [&](size_t i) {
        if (width)
            *width = kRows[i].width;
        return kRows[i].type;
    };
    switch (cType) {
    case SQL_C_UTINYINT:
        return found(rowOf(SQL_C_UTINYINT));
    case SQL_C_UBIGINT:
        return found(rowOf(SQL_C_UBIGINT));
    case SQL_C_SBIGINT:
        return found(rowOf(SQL_C_SBIGINT));
    case SQL_C_STINYINT:
        return found(rowOf(SQL_C_STINYINT));
    case SQL_C_TINYINT:
        return found(rowOf(SQL_C_TINYINT));
    case SQL_C_ULONG:
        return found(rowOf(SQL_C_ULONG));
    case SQL_C_USHORT:
        return found(rowOf(SQL_C_USHORT));
    case SQL_C_SLONG:
        return found(rowOf(SQL_C_SLONG));
    case SQL_C_LONG:
        return found(rowOf(SQL_C_LONG));
    case SQL_C_SSHORT:
        return found(rowOf(SQL_C_SSHORT));
    case SQL_C_SHORT:
        return found(rowOf(SQL_C_SHORT));
    case SQL_C_GUID:
        return found(rowOf(SQL_C_GUID));
    case SQL_C_WCHAR:
        return found(rowOf(SQL_C_WCHAR));
    case SQL_C_BIT:
        return found(rowOf(SQL_C_BIT));
    case SQL_C_BINARY:
        return found(rowOf(SQL_C_BINARY));
    case SQL_C_NUMERIC:
        return found(rowOf(SQL_C_NUMERIC));
    case SQL_C_DOUBLE:
        return found(rowOf(SQL_C_DOUBLE));
    case SQL_C_FLOAT:
        return found(rowOf(SQL_C_FLOAT));
    case SQL_C_DATE:
        return found(rowOf(SQL_C_DATE));
    case SQL_C_TYPE_DATE:
        return found(rowOf(SQL_C_TYPE_DATE));
    case SQL_C_TIME:
        return found(rowOf(SQL_C_TIME));
    case SQL_C_TYPE_TIME:
        return found(rowOf(SQL_C_TYPE_TIME));
    case SQL_C_TIMESTAMP:
        return found(rowOf(SQL_C_TIMESTAMP));
    case SQL_C_TYPE_TIMESTAMP:
        return found(rowOf(SQL_C_TYPE_TIMESTAMP));
    default:
        break;
    }
    if (width)
        *width = 0;
    return CTYPE_CHR;
}

void ParamTypesToNarrow(ParamType *types, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i) {
        ParamType &t = types[i];
        if (t.sqlType == SQL_WLONGVARCHAR)
            t.sqlType = SQL_LONGVARCHAR;
        else if (t.sqlType == SQL_WVARCHAR)
            t.sqlType = SQL_VARCHAR;
        else if (t.sqlType == SQL_WCHAR)
            t.sqlType = SQL_CHAR;
        if (t.cType == SQL_C_WCHAR)
            t.cType = SQL_C_CHAR;
    }
}

NamedParamType *NamedParamTypesBuild(const ParamType *types, uint16_t count, Desc *ipd)
{
    auto *records = static_cast<NamedParamType *>(calloc(std::max<uint16_t>(count, 1),
                                                         sizeof(NamedParamType)));
    if (!records)
        return nullptr;
    DescRecordNode *node = ipd && ipd->dc_records ? ipd->dc_records->next : nullptr;
    for (uint16_t i = 0; i < count; ++i) {
        records[i].type = types[i];
        if (!node)
            continue;
        if (node->rec.unnamed == SQL_NAMED && node->rec.name) {
            records[i].name = strdup(node->rec.name);
            if (!records[i].name) {
                NamedParamTypesFree(records, count);
                return nullptr;
            }
        }
        node = node->next;
    }
    return records;
}

void NamedParamTypesFree(NamedParamType *records, uint16_t count)
{
    if (!records)
        return;
    for (uint16_t i = 0; i < count; ++i)
        free(records[i].name);
    free(records);
}

uint32_t ParamDatasetBuild(Stmt *stmt, uint16_t n, ParamValues form, Dataset *out, uint16_t *param, uint32_t sets)
{
    *param = 0;
    const Reader in{stmt, stmt->st_apd->dc_bindType, ParamBindOffset(stmt), form};
    const bool paramOp = stmt->st_conn->cn_hasParamOp != 0;

    // The plans of a statement's usual few parameters stay on the stack:
    // an execute then allocates nothing for them.
    constexpr uint16_t kPlansOnStack = 16;
    std::array<Plan, kPlansOnStack> few;  // written before read: room[0, planned)
    std::vector<Plan> many(n > kPlansOnStack ? n : 0);
    const std::span<Plan> room = n > kPlansOnStack ? std::span<Plan>(many) : std::span<Plan>(few);
    size_t planned = 0;
    for (uint16_t i = 0; i < n; ++i) {
        if (ParamDirection(stmt, i) == ParamDir::Output)
            continue;
        BoundParam &p = stmt->st_params[i];
        // The longest value over every set, ignored ones included.
        int64_t m = 0;
        bool byDefault = false;
        for (uint32_t r = 0; r < sets; ++r) {
            const Value v = in.Read(p, r);
            if (v.kind == Value::Present)
                m = std::max(m, v.length);
            byDefault = byDefault || v.kind == Value::Default;
            if (v.kind == Value::BadLength) {
                *param = static_cast<uint16_t>(i + 1);
                return kErrBufferLength;
            }
        }
        *param = static_cast<uint16_t>(i + 1);
        // The buffer's value is never sent for SQL_DEFAULT_PARAM: a
        // procedure's input parameter that has a default is left out of the
        // call, and any other parameter has no default to take.
        if (byDefault && !TakesDefault(stmt, i))
            return kErrDefaultParam;
        if (m > kMaxValueBytes)
            return kErrBufferLength;
        const Plan &plan = room[planned++] = PlanColumn(in, p, m, sets, paramOp);
        if (plan.error)
            return plan.error;
        *param = 0;
    }

    uint32_t rows = 0;
    for (uint32_t r = 0; r < sets; ++r)
        if (!in.Ignored(r))
            ++rows;

    const std::span<const Plan> plans = room.first(planned);
    if (DatasetInit(out, static_cast<uint16_t>(plans.size())) != 0)
        return kErrMemory;
    for (size_t j = 0; j < plans.size(); ++j) {
        out->columns[j].type = plans[j].type;
        out->columns[j].width = plans[j].width;
    }
    out->columnsInUse = static_cast<uint16_t>(plans.size());
    if (DatasetAllocRows(out, rows) != 0) {
        DatasetFree(out);
        return kErrMemory;
    }
    out->rowsInUse = rows;

    uint32_t k = 0;
    for (uint32_t r = 0; r < sets; ++r) {
        if (in.Ignored(r))
            continue;
        for (size_t j = 0; j < plans.size(); ++j) {
            Coldata &col = out->columns[j];
            const Value v = in.Read(*plans[j].param, r);
            switch (v.kind) {
            case Value::Null:
            case Value::BadLength:
                break;
            case Value::Default:
                col.indicators[k] = kIndDefault;
                break;
            case Value::AtExec:
                col.indicators[k] = kIndDataAtExec;
                break;
            case Value::Empty:
                col.indicators[k] = kIndValue;
                break;
            case Value::Present:
                col.indicators[k] = kIndValue;
                WriteCell(col, k, plans[j], v);
                break;
            }
        }
        ++k;
    }
    return 0;
}
