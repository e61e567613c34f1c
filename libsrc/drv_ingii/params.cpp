// Parameters of a started Ingres query: their descriptors, their values and
// the sending of both.
//
// The descriptors of one parameter row are chosen from the dataset cell
// type of each parameter and the SQL type the application bound: text goes
// as CHA (or, longer than the session allows, as a long type in segments),
// integers and floats as INT and FLT, dates as text in the ODBC canonical
// form.  A text bound as an integer or floating SQL type goes as a number,
// which the text must be (blanks around it allowed): anything else is 22018
// and the row is not sent; an integer drops a fraction toward zero and the
// execute reports 01S07.  A number bound as DECIMAL or NUMERIC (text or a
// real) goes as a DECIMAL of every digit it has, which the server assigns
// to its target as a decimal; text that is none is refused (22018).  A
// text bound as a date-time type must read as a date or time (22007).  Values are
// sent in groups the way rows are fetched: each long parameter alone, in
// segments, every run of other parameters together.

#include "drv_ingii/params.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/convert.h"
#include "drv_ingii/descriptors.h"
#include "drv_ingii/errors.h"
#include "drv_ingii/session.h"
#include "drv_ingii/xa/xa.h"
#include "drv_ingii/statement.h"
#include "shared/column_info.h"
#include "shared/dataset.h"
#include "shared/record_helpers.h"
#include "util/number_text.h"
#include "util/log.h"
#include "util/strutil.h"

#include <dlfcn.h>
#include <malloc.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace {

constexpr uint32_t kAgNumericRange = 58;   // 22003 "Numeric value out of range"
constexpr uint32_t kAgInvalidCast = 121;   // 22018: text that is no value of the target type

bool HasMarkers(const AgentStmt &stmt) { return stmt.parsed.markerCount > 0; }
bool IsSelect(const AgentStmt &stmt) { return stmt.parsed.kind == 1; }

uint16_t ParamColumns(const AgentStmt &stmt)
{
    return stmt.params ? stmt.params->columnsInUse : 0;
}

bool CellIsNull(const Coldata &column, uint32_t row)
{
    return !column.indicators || column.indicators[row] == kIndNull;
}

// Whether parameter column c of row `row` is left out of a procedure call,
// for the procedure's default.
bool LeftToDefault(const AgentStmt &stmt, uint16_t c, uint32_t row)
{
    const Coldata &column = stmt.params->columns[c];
    return column.indicators && column.indicators[row] == kIndDefault;
}

bool IsLongDescr(int16_t type)
{
    return type == IIAPI_LVCH_TYPE || type == IIAPI_LNVCH_TYPE || type == IIAPI_LBYTE_TYPE;
}

int16_t ClampInt16(int64_t v)
{
    return static_cast<int16_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<int16_t>::max()));
}

uint16_t ClampUInt16(uint64_t v)
{
    return static_cast<uint16_t>(std::min<uint64_t>(v, std::numeric_limits<uint16_t>::max()));
}

// --- descriptors ------------------------------------------------------------------

struct Chosen {
    int16_t type = 0;
    uint32_t length = 0;
};

// The Ingres type and length of a value by its cell type; false for a cell
// type that cannot be sent.
bool ChooseType(const AgentConn &conn, const Coldata &column, uint32_t row, bool isNull, bool codePage,
                Chosen &out)
{
    const uint32_t maxChar = conn.maxCharLength;
    const uint32_t maxByte = conn.maxCharBytes;
    const uint32_t segment = conn.sizeAdvise > 0 ? static_cast<uint32_t>(conn.sizeAdvise) : 0;
    const uint32_t width = column.width;
    const uint8_t *cell = column.data ? DatasetCell(column, row) : nullptr;
    const uint32_t longLength = (cell && DatasetIsLongType(column.type) && !isNull)
                                    ? LongCellLength(cell)
                                    : 0;
    const auto shortOrLong = [&](int16_t shortType, int16_t longType, bool isLong, uint32_t length) {
        out.type = isLong ? longType : shortType;
        out.length = isLong ? segment : length;
    };
    // Narrow text goes as server text, which may take more bytes than the
    // cell holds characters (only where narrow text is code-page text:
    // `codePage`, IINarrowIsCodePage).
    const auto serverLength = [&](const void *text, size_t n) {
        return static_cast<uint32_t>(
            std::min<size_t>(codePage ? IIServerTextLength(static_cast<const char *>(text), n) : n, UINT32_MAX));
    };
    switch (column.type) {
    case CTYPE_CHR:
    case CTYPE_VCHR: {
        uint32_t chars = width > 0 ? width - 1 : 0;
        if (cell && !isNull)
            chars = std::max(chars, serverLength(cell, strnlen(reinterpret_cast<const char *>(cell), width)));
        shortOrLong(IIAPI_CHA_TYPE, IIAPI_LVCH_TYPE, chars > maxChar, chars);
        return true;
    }
    case CTYPE_BIT:
        out = {IIAPI_BOOL_TYPE, 4};
        return true;
    case CTYPE_STINY:
    case CTYPE_SSHORT:
    case CTYPE_SLONG:
    case CTYPE_UTINY:
    case CTYPE_USHORT:
        out = {IIAPI_INT_TYPE, 4};
        return true;
    case CTYPE_ULONG:
        // Unsigned 32-bit values above 2147483647 need the 8-byte integer.
        out = {IIAPI_INT_TYPE, 8};
        return true;
    case CTYPE_FLOAT:
    case CTYPE_DOUBLE:
        out = {IIAPI_FLT_TYPE, 8};
        return true;
    case CTYPE_DATE:
    case CTYPE_TIME:
    case CTYPE_TIME2:
    case CTYPE_TIMESTAMP:
        out = {IIAPI_CHA_TYPE, 32};
        return true;
    case CTYPE_BIN:
    case CTYPE_VBIN4:
        shortOrLong(IIAPI_BYTE_TYPE, IIAPI_LBYTE_TYPE, width > maxByte, isNull ? 1 : width);
        return true;
    case CTYPE_LVCHR: {
        const void *block = (cell && !isNull) ? LongCellBlock(cell) : nullptr;
        const uint32_t bytes = block ? serverLength(block, longLength) : longLength;
        shortOrLong(IIAPI_CHA_TYPE, IIAPI_LVCH_TYPE, bytes > maxChar, isNull ? 1 : bytes);
        return true;
    }
    case CTYPE_LVBIN:
        shortOrLong(IIAPI_BYTE_TYPE, IIAPI_LBYTE_TYPE, longLength > maxByte, isNull ? 1 : longLength);
        return true;
    case CTYPE_VCHR2: {
        uint16_t prefix = 0;
        uint32_t bytes = 0;
        if (cell && !isNull) {
            std::memcpy(&prefix, cell, sizeof prefix);
            const size_t n = std::min<size_t>(prefix, width >= 2 ? width - 2 : 0);
            bytes = prefix + serverLength(cell + 2, n) - static_cast<uint32_t>(n);
        }
        out = {IIAPI_CHA_TYPE, isNull ? 1u : bytes};
        return true;
    }
    case CTYPE_WCHR:
    case CTYPE_WVCHR: {
        const uint32_t bytes = width >= 2 ? (width / 2 - 1) * 2 : 0;
        shortOrLong(IIAPI_NCHA_TYPE, IIAPI_LNVCH_TYPE, bytes > maxByte, bytes);
        return true;
    }
    case CTYPE_WLVCHR: {
        const uint64_t bytes = uint64_t{longLength} * 2;
        shortOrLong(IIAPI_NCHA_TYPE, IIAPI_LNVCH_TYPE, bytes > maxByte,
                    isNull ? 2 : static_cast<uint32_t>(bytes));
        return true;
    }
    default:
        return false;
    }
}

// A text value bound as a number goes as that number.  DECIMAL and NUMERIC
// stay text: a double would lose digits the server keeps.
void NumericOverride(int32_t sqlType, Chosen &chosen, int16_t &precision, int16_t &scale)
{
    switch (sqlType) {
    case SQL_TINYINT:
        chosen = {IIAPI_INT_TYPE, 1};  // beyond -128..127 is 22003
        precision = 3;
        scale = 0;
        break;
    case SQL_BIT:
    case SQL_INTEGER:
    case SQL_SMALLINT:
        chosen = {IIAPI_INT_TYPE, 4};
        precision = 10;
        scale = 0;
        break;
    case SQL_BIGINT:
        chosen = {IIAPI_INT_TYPE, 8};
        precision = 19;
        scale = 0;
        break;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        chosen = {IIAPI_FLT_TYPE, 8};
        precision = 15;
        scale = 0;
        break;
    default:
        break;
    }
}

bool IsCharacterSqlType(int32_t sqlType)
{
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return true;
    default:
        return false;
    }
}

// A real bound as a character or an exact numeric type goes as its text:
// the shortest that reads back as the same real, so that a float gives its
// own digits, and the server takes a decimal from the text, not from a
// double (which it would round to 15 digits).
bool IsTextOfRealSqlType(int32_t sqlType)
{
    return IsCharacterSqlType(sqlType) || sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC;
}

// The longest such text: "-2.2250738585072014e-308" and the like.
constexpr uint32_t kRealTextLength = 32;

// --- values -----------------------------------------------------------------------

// The conversion buffer slot of parameter column `column`, the array grown
// when it is shorter (a reset frees it while the parameter rows stay).
void **BufferSlot(AgentStmt *stmt, uint16_t column)
{
    if (column >= stmt->paramBufferCount) {
        const uint16_t wanted = std::max<uint16_t>(static_cast<uint16_t>(column + 1), ParamColumns(*stmt));
        auto **grown = static_cast<void **>(std::calloc(wanted, sizeof(void *)));
        if (!grown)
            return nullptr;
        if (stmt->paramBuffers)
            std::memcpy(grown, stmt->paramBuffers, stmt->paramBufferCount * sizeof(void *));
        std::free(stmt->paramBuffers);
        stmt->paramBuffers = grown;
        stmt->paramBufferCount = wanted;
    }
    return &stmt->paramBuffers[column];
}

enum class DescrClass { Text, Integer, Real, Wide, Decimal, Other };

DescrClass ClassOf(int16_t type)
{
    switch (type) {
    case IIAPI_CHA_TYPE:
    case IIAPI_LVCH_TYPE:
    case IIAPI_BYTE_TYPE:
    case IIAPI_LBYTE_TYPE:
        return DescrClass::Text;
    case IIAPI_INT_TYPE:
    case IIAPI_BOOL_TYPE:
        return DescrClass::Integer;
    case IIAPI_FLT_TYPE:
        return DescrClass::Real;
    case IIAPI_DEC_TYPE:
        return DescrClass::Decimal;
    case IIAPI_NCHA_TYPE:
    case IIAPI_LNVCH_TYPE:
        return DescrClass::Wide;
    default:
        return DescrClass::Other;
    }
}

// Where a produced value goes: the conversion buffer of parameter column
// `column`, looked up when a value needs one (most stay in their cells).
class Output {
public:
    Output(AgentStmt *stmt, uint16_t column, uint32_t *length, void **value)
        : stmt_(stmt), column_(column), length_(length), value_(value)
    {
    }

    uint32_t Bytes(const void *data, size_t n)
    {
        // The buffer of the parameter's value in the row before serves
        // again when it has the room: the rows of an array take values of
        // the same kind.
        void **slot = BufferSlot(stmt_, column_);
        if (!slot)
            return kAgMemory;
        void *buffer = *slot;
        if (!buffer || malloc_usable_size(buffer) < (n ? n : 1)) {
            std::free(buffer);
            *slot = nullptr;
            buffer = std::malloc(n ? n : 1);
        }
        if (!buffer)
            return kAgMemory;
        if (n)
            std::memcpy(buffer, data, n);
        *slot = buffer;
        *value_ = buffer;
        *length_ = static_cast<uint32_t>(n);
        return kAgOk;
    }
    uint32_t Text(std::string_view text) { return Bytes(text.data(), text.size()); }
    // Narrow text converted to server text.
    uint32_t ServerText(const char *text, size_t n)
    {
        void **slot = BufferSlot(stmt_, column_);
        if (!slot)
            return kAgMemory;
        std::free(*slot);
        *slot = nullptr;
        size_t length = 0;
        char *buffer = IIToServerText(text, n, &length);
        if (!buffer)
            return kAgMemory;
        *slot = buffer;
        *value_ = buffer;
        *length_ = static_cast<uint32_t>(length);
        return kAgOk;
    }
    // An integer of the descriptor's width; 22003 when it does not fit.
    uint32_t Integer(int64_t v, uint32_t width)
    {
        switch (width) {
        case 1:
            return Fits<int8_t>(v);
        case 2:
            return Fits<int16_t>(v);
        case 8:
            return Bytes(&v, sizeof v);
        default:
            return Fits<int32_t>(v);
        }
    }
    uint32_t Real(double v, uint32_t width)
    {
        if (width == 4) {
            const float f = static_cast<float>(v);
            return Bytes(&f, sizeof f);
        }
        return Bytes(&v, sizeof v);
    }
    // The value stays in the cell.
    uint32_t InPlace(const void *data, size_t n)
    {
        *value_ = const_cast<void *>(data);
        *length_ = static_cast<uint32_t>(n);
        return kAgOk;
    }

private:
    template <class T>
    uint32_t Fits(int64_t v)
    {
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
            return kAgNumericRange;
        const T narrow = static_cast<T>(v);
        return Bytes(&narrow, sizeof narrow);
    }

    AgentStmt *stmt_;
    uint16_t column_;
    uint32_t *length_;
    void **value_;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a numeric literal as a double; 22003 beyond its range.
uint32_t NumberToReal(const NumberText &n, double &v)
{
    // from_chars takes no '+' and no leading point-only form issues: the
    // literal without its sign is plain decimal floating-point text.
    const auto r = std::from_chars(n.unsigned_.data(), n.unsigned_.data() + n.unsigned_.size(), v,
                                   std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range || !std::isfinite(v))
        return kAgNumericRange;
    if (r.ec != std::errc())
        return kAgInvalidCast;
    if (n.negative)
        v = -v;
    return kAgOk;
}

// A text that must be a number, as an integer: 22018 when it is none,
// 22003 beyond 64 bits; `cut` tells that non-zero fractional digits were
// dropped (the value is truncated toward zero).
uint32_t TextToInteger(std::string_view text, int64_t &v, bool &cut)
{
    NumberText n;
    if (!ReadNumberText(text, n))
        return kAgInvalidCast;
    // The digits placed by the exponent, exactly: a double would change
    // the last digits of a large integer.
    const PlacedDigits d = PlaceDigits(n);
    const auto wholeCount = static_cast<size_t>(std::max(d.whole, 0L));
    if (wholeCount > 19)
        return kAgNumericRange;
    std::string whole = d.digits.substr(0, std::min(wholeCount, d.digits.size()));
    whole.resize(wholeCount, '0');
    uint64_t magnitude = 0;
    if (!whole.empty()) {
        const auto r = std::from_chars(whole.data(), whole.data() + whole.size(), magnitude, 10);
        if (r.ec != std::errc())
            return kAgNumericRange;
    }
    constexpr uint64_t kMost = uint64_t{std::numeric_limits<int64_t>::max()};
    if (magnitude > kMost + (n.negative ? 1 : 0))
        return kAgNumericRange;
    v = n.negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    cut = wholeCount < d.digits.size() && d.digits.find_first_not_of('0', wholeCount) != std::string::npos;
    return kAgOk;
}

// The words for a real that is no finite number: the server's ("NaN",
// "Infinity", "-Infinity", the text a fetch gives) and C's ("nan", "inf",
// "-inf"), any case, blanks around it: they go back as the value they name.
bool NonFiniteText(std::string_view text, double &v)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto is = [&](std::string_view word) {
        return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
               });
    };
    if (is("nan"))
        v = std::numeric_limits<double>::quiet_NaN();
    else if (is("inf") || is("infinity"))
        v = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    else
        return false;
    return true;
}

// A text that must be a number, as a double: 22018 when it is none, 22003
// beyond the range of a double.
uint32_t TextToReal(std::string_view text, double &v)
{
    NumberText n;
    if (!ReadNumberText(text, n))
        return NonFiniteText(text, v) ? kAgOk : kAgInvalidCast;
    return NumberToReal(n, v);
}

// A double truncated toward zero into an integer of `width` bytes.
uint32_t RealToInteger(Output &out, double v, uint32_t width)
{
    if (std::isnan(v))
        return kAgNumericRange;
    const double t = std::trunc(v);
    // 2^63 is exact as a double; everything below it converts.
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0)
        return kAgNumericRange;
    return out.Integer(static_cast<int64_t>(t), width);
}

uint16_t Field16(const uint8_t *cell, int i)
{
    uint16_t v;
    std::memcpy(&v, cell + 2 * i, sizeof v);
    return v;
}

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// v (below 100) as two digits; returns the end.
char *Put2(char *at, uint32_t v)
{
    std::memcpy(at, kPairs + 2 * v, 2);
    return at + 2;
}

// v in decimal, zero-padded to at least `width` digits (printf's %0*u);
// returns the end of what it wrote.
char *PutDigits(char *at, uint32_t v, int width)
{
    static constexpr uint32_t kPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                                100000, 1000000, 10000000, 100000000, 1000000000};
    // Digits written: the width, or more for a value that needs them.
    int n = std::clamp(width, 1, 10);
    while (n < 10 && v >= kPowersOfTen[n])
        ++n;
    for (int i = n; i < width; ++i)
        *at++ = '0';
    // Two digits at a time, from the last.
    char *const end = at + n;
    char *p = end;
    for (; p - at >= 2; v /= 100) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * (v % 100), 2);
    }
    if (p != at)
        *--p = static_cast<char>('0' + v % 10);
    return end;
}

uint32_t Unsupported(uint32_t ctype, int16_t ingresType)
{
    log_printf(LOG_LEVEL_WARNING, __FILE__, __LINE__,
               "'Coldata2IIValue' doesn't support conversion from cType[%d] to IITYPE [%d]",
               static_cast<int>(ctype), static_cast<int>(ingresType));
    return kAgNotCapable;
}

uint32_t UnknownBindType(uint32_t ctype)
{
    log_printf(LOG_LEVEL_WARNING, __FILE__, __LINE__, "unknown bind type [%d] in parameters",
               static_cast<int>(ctype));
    return kAgNotCapable;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Text that an Ingres date may read: digits with the separators of the
// date forms (a zone offset's sign among them) and month names (at least
// three letters of one), "today", "now", or an ODBC escape, which the
// server reads in its own way.
bool IsDateText(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    if (!s.empty() && s.front() == '{')
        return true;
    if (str_equal_nocase(s, "today") || str_equal_nocase(s, "now"))
        return true;
    static constexpr std::string_view kMonths[] = {"january", "february", "march",     "april",
                                                   "may",     "june",     "july",      "august",
                                                   "september", "october", "november", "december"};
    bool digit = false;
    for (size_t i = 0; i < s.size();) {
        if (IsLetter(s[i])) {
            size_t j = i;
            while (j < s.size() && IsLetter(s[j]))
                ++j;
            const std::string_view word = s.substr(i, j - i);
            const bool month = word.size() >= 3 && std::any_of(std::begin(kMonths), std::end(kMonths), [&](auto m) {
                                   return str_starts_nocase(m, word);
                               });
            if (!month && !str_equal_nocase(word, "t"))  // the T of yyyy-mm-ddThh:mm:ss
                return false;
            i = j;
            continue;
        }
        if (IsDigit(s[i]))
            digit = true;
        else if (std::string_view("-/_.:,+ ").find(s[i]) == std::string_view::npos && !IsBlank(s[i]))
            return false;
        ++i;
    }
    return digit;
}

// Text that stays text for a parameter of a numeric or date-time SQL type
// must still be a value of that type: a number for DECIMAL and NUMERIC
// (22018), a date or time for the date-time types (22007).  Other types
// take any text.
uint32_t CheckTextForSqlType(int32_t sqlType, std::string_view text)
{
    if (sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC) {
        NumberText n;
        return ReadNumberText(text, n) ? kAgOk : kAgInvalidCast;
    }
    if (IsDateTimeType(sqlType))
        return IsDateText(text) ? kAgOk : kAgDatetimeFormat;
    return kAgOk;
}

bool IsDecimalSqlType(int32_t sqlType) { return sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC; }

// The most digits of an Ingres DECIMAL.
constexpr int kMaxDecimalDigits = 39;

// A decimal as Ingres packs it: its digits two to a byte, most significant
// first, the sign in the low half of the last byte (0xC positive, 0xD
// negative), precision / 2 + 1 bytes.
struct PackedDecimal {
    int16_t precision = 1;
    int16_t scale = 0;
    uint8_t bytes[kMaxDecimalDigits / 2 + 1] = {};
    uint16_t Length() const { return static_cast<uint16_t>(precision / 2 + 1); }
};

// The exact decimal a numeric literal names, an exponent moving its point,
// in as many digits as it takes: its scale is that of the literal's
// fraction (2.0 keeps one digit after the point).  False when the text is
// no numeric literal or the value takes more digits than a DECIMAL holds.
bool PackDecimalText(std::string_view text, PackedDecimal &out)
{
    NumberText n;
    if (!ReadNumberText(text, n))
        return false;
    std::string digits(n.whole);
    digits += n.fraction;
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    // Where the point stands among the digits.
    long point = static_cast<long>(n.whole.size());
    if (n.exponent && !zero) {
        long exponent = 0;
        for (const char c : n.exponentDigits)
            exponent = std::min(exponent * 10 + (c - '0'), 10L * kMaxDecimalDigits);
        point += n.negativeExponent ? -exponent : exponent;
    }
    if (point < 0) {
        digits.insert(0, static_cast<size_t>(-point), '0');
        point = 0;
    }
    if (point > static_cast<long>(digits.size()))
        digits.append(static_cast<size_t>(point) - digits.size(), '0');
    std::string_view whole = std::string_view(digits).substr(0, static_cast<size_t>(point));
    std::string_view fraction = std::string_view(digits).substr(static_cast<size_t>(point));
    whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
    // Zeros that end the fraction go only when the digits would not fit
    // with them.
    if (whole.size() + fraction.size() > kMaxDecimalDigits)
        fraction.remove_suffix(fraction.size() - (fraction.find_last_not_of('0') + 1));
    if (whole.size() + fraction.size() > kMaxDecimalDigits)
        return false;
    out.scale = static_cast<int16_t>(fraction.size());
    out.precision = static_cast<int16_t>(std::max<size_t>(whole.size() + fraction.size(), 1));
    const int nibbles = out.Length() * 2 - 1;
    const int lead = nibbles - static_cast<int>(whole.size() + fraction.size());
    std::memset(out.bytes, 0, sizeof out.bytes);
    const auto put = [&](int at, char c) {
        const auto v = static_cast<uint8_t>(c - '0');
        out.bytes[at / 2] |= at % 2 == 0 ? static_cast<uint8_t>(v << 4) : v;
    };
    int at = lead;
    for (const char c : whole)
        put(at++, c);
    for (const char c : fraction)
        put(at++, c);
    out.bytes[out.Length() - 1] |= n.negative && !zero ? 0x0D : 0x0C;
    return true;
}

// The text of a cell that a DECIMAL parameter may take its value from:
// narrow or wide text (a wide character outside ASCII becomes '?', which no
// number holds) and reals, as the shortest text that reads back as the
// same real.  False for any other cell.
bool DecimalSourceText(const Coldata &column, uint32_t row, std::string &scratch, std::string_view &text)
{
    const uint8_t *cell = DatasetCell(column, row);
    const uint32_t width = column.width;
    switch (column.type) {
    case CTYPE_CHR:
    case CTYPE_VCHR:
        text = std::string_view(reinterpret_cast<const char *>(cell), strnlen(reinterpret_cast<const char *>(cell), width));
        return true;
    case CTYPE_VCHR2:
        text = std::string_view(reinterpret_cast<const char *>(cell + 2),
                                std::min<size_t>(Field16(cell, 0), width >= 2 ? width - 2 : 0));
        return true;
    case CTYPE_WCHR:
    case CTYPE_WVCHR: {
        scratch.clear();
        for (size_t i = 0; i < width / 2 && Field16(cell, static_cast<int>(i)) != 0; ++i) {
            const uint16_t u = Field16(cell, static_cast<int>(i));
            scratch += u < 0x80 ? static_cast<char>(u) : '?';
        }
        text = scratch;
        return true;
    }
    case CTYPE_FLOAT:
    case CTYPE_DOUBLE:
        scratch = IIRealText(cell, column.type == CTYPE_FLOAT ? 4 : 8);
        text = scratch;
        return !scratch.empty();
    default:
        return false;
    }
}

// The SQL type the application gave parameter column c (SQL_CHAR when it
// gave none).
int32_t ParamSqlType(const AgentStmt &stmt, uint16_t c)
{
    return c < stmt.paramTypeCount && stmt.paramTypes ? stmt.paramTypes[c].sqlType : SQL_CHAR;
}

// Whether parameter column c holds text as the server sent it (a value the
// cursor library read and sends back), which goes to a text descriptor
// unchanged in either driver.
bool ParamIsServerText(const AgentStmt &stmt, uint16_t c, DescrClass k)
{
    return k == DescrClass::Text && c < stmt.paramTypeCount && stmt.paramTypes &&
           stmt.paramTypes[c].cType == kParamCServerText;
}

// A text cell's value into a descriptor of class `k`.  Text for a number
// must be one: the statement learns of fractional digits an integer drops.
uint32_t FromText(AgentStmt *stmt, Output &out, DescrClass k, const Coldata &column, const IIAPI_DESCRIPTOR &d,
                  int32_t sqlType, const char *text, size_t length, bool codePage)
{
    switch (k) {
    case DescrClass::Text:
        if (const uint32_t rc = CheckTextForSqlType(sqlType, std::string_view(text, length)); rc != kAgOk)
            return rc;
        if (codePage && (d.ds_dataType == IIAPI_CHA_TYPE || d.ds_dataType == IIAPI_LVCH_TYPE))
            return out.ServerText(text, length);
        return out.InPlace(text, length);
    case DescrClass::Integer: {
        int64_t v = 0;
        bool cut = false;
        if (const uint32_t rc = TextToInteger(std::string_view(text, length), v, cut); rc != kAgOk)
            return rc;
        if (cut)
            stmt->paramFractionCut = true;
        return out.Integer(v, d.ds_length);
    }
    case DescrClass::Real: {
        double v = 0;
        if (const uint32_t rc = TextToReal(std::string_view(text, length), v); rc != kAgOk)
            return rc;
        return out.Real(v, d.ds_length);
    }
    default:
        return Unsupported(column.type, d.ds_dataType);
    }
}

// An integer cell's value.
uint32_t FromInteger(Output &out, DescrClass k, const Coldata &column, const IIAPI_DESCRIPTOR &d,
                     int64_t v)
{
    switch (k) {
    case DescrClass::Text: {
        char buffer[24];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
        return out.Text(std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)));
    }
    case DescrClass::Integer:
        return out.Integer(v, d.ds_length);
    case DescrClass::Real:
        return out.Real(static_cast<double>(v), d.ds_length);
    default:
        return Unsupported(column.type, d.ds_dataType);
    }
}

// Whether a cell holds its value in the very form that the descriptor
// announces (a signed integer or a double of the descriptor's width): then
// it goes as it stands, without a copy.
bool SentAsItStands(uint32_t type, const IIAPI_DESCRIPTOR &d)
{
    switch (type) {
    case CTYPE_STINY:
        return d.ds_dataType == IIAPI_INT_TYPE && d.ds_length == 1;
    case CTYPE_SSHORT:
        return d.ds_dataType == IIAPI_INT_TYPE && d.ds_length == 2;
    case CTYPE_SLONG:
        return d.ds_dataType == IIAPI_INT_TYPE && d.ds_length == 4;
    case CTYPE_DOUBLE:
        return d.ds_dataType == IIAPI_FLT_TYPE && d.ds_length == 8;
    default:
        return false;
    }
}

// The descriptor of parameter column c for row `row` (`codePage`:
// IINarrowIsCodePage, asked once for all the row's).  `input` carries the
// mode of the last procedure parameter that had one; a converted name goes
// to `names`, which moves past it.
uint32_t DescribeParam(AgentStmt *stmt, uint16_t c, uint32_t row, bool proc, bool codePage, bool convertNames,
                       bool &input, char *&names, IIAPI_DESCRIPTOR &d)
{
    int32_t sqlType = SQL_CHAR;
    int16_t precision = 0;
    int16_t scale = 0;
    const bool typed = c < stmt->paramTypeCount && stmt->paramTypes;
    if (typed) {
        const ParamType &t = stmt->paramTypes[c];
        sqlType = t.sqlType;
        precision = ClampInt16(t.columnSize);
        scale = ClampInt16(t.decimalDigits);
        if (proc && c < stmt->paramCount && stmt->paramInfo)
            input = stmt->paramInfo[c].name[1] == 'I';
    }
    const Coldata &column = stmt->params->columns[c];
    const bool isNull = CellIsNull(column, row);
    Chosen chosen;
    if (!ChooseType(*stmt->conn, column, row, isNull, codePage, chosen))
        return UnknownBindType(column.type);
    if (chosen.type == IIAPI_CHA_TYPE || chosen.type == IIAPI_NCHA_TYPE)
        NumericOverride(sqlType, chosen, precision, scale);
    else if (column.type == CTYPE_BIT && typed && IsCharacterSqlType(sqlType))
        chosen = {IIAPI_CHA_TYPE, 1};  // a bit given as a character: "0" or "1"
    else if (chosen.type == IIAPI_FLT_TYPE && typed && IsTextOfRealSqlType(sqlType))
        chosen = {IIAPI_CHA_TYPE, kRealTextLength};
    // A number bound as DECIMAL or NUMERIC goes as a DECIMAL of its own
    // digits: the server then assigns it to its target as it assigns a
    // decimal (1.5 into an integer column), instead of reading its text as
    // a value of the target's type.  Text that is no number stays text, for
    // FromText to refuse, and so does a number of more digits than a
    // DECIMAL holds, which only a column of its own kind can take.
    if (typed && !isNull && IsDecimalSqlType(sqlType) && stmt->paramTypes[c].cType != kParamCServerText &&
        (chosen.type == IIAPI_CHA_TYPE || chosen.type == IIAPI_NCHA_TYPE)) {
        std::string scratch;
        std::string_view text;
        PackedDecimal packed;
        if (DecimalSourceText(column, row, scratch, text) && PackDecimalText(text, packed)) {
            chosen = {IIAPI_DEC_TYPE, packed.Length()};
            precision = packed.precision;
            scale = packed.scale;
        }
    }
    d.ds_dataType = chosen.type;
    d.ds_length = ClampUInt16(chosen.length);
    d.ds_nullable = isNull ? ~II_BOOL{0} : FALSE;
    d.ds_precision = precision;
    d.ds_scale = scale;
    d.ds_columnType = IIAPI_COL_QPARM;
    d.ds_columnName = nullptr;
    if (proc) {
        if (stmt->conn->apiLevel >= 5)
            d.ds_columnType = input ? IIAPI_COL_PROCINPARM : IIAPI_COL_PROCBYREFPARM;
        else
            d.ds_columnType = IIAPI_COL_PROCBYREFPARM;
        char *name = c < stmt->paramCount && stmt->paramInfo ? stmt->paramInfo[c].baseColumn : nullptr;
        if (name && convertNames) {
            const size_t n = IICodePageToUtf8(name, std::strlen(name), names);
            names[n] = '\0';
            d.ds_columnName = names;
            names += n + 1;
        } else {
            d.ds_columnName = name;
        }
    }
    return kAgOk;
}

// Whether the descriptor of a cell type depends on nothing of a row but
// whether its value is NULL (ChooseType): fixed-size values, and wide text
// of the cell's width.
bool DescrFixedByBinding(uint32_t type)
{
    switch (type) {
    case CTYPE_BIT:
    case CTYPE_STINY:
    case CTYPE_SSHORT:
    case CTYPE_SLONG:
    case CTYPE_UTINY:
    case CTYPE_USHORT:
    case CTYPE_ULONG:
    case CTYPE_FLOAT:
    case CTYPE_DOUBLE:
    case CTYPE_DATE:
    case CTYPE_TIME:
    case CTYPE_TIME2:
    case CTYPE_TIMESTAMP:
    case CTYPE_WCHR:
    case CTYPE_WVCHR:
        return true;
    default:
        return false;
    }
}

// Whether the text of a narrow text cell fills it without a terminator.
// Where narrow text is the server's, that alone of a row's text tells its
// descriptor (ChooseType): the cell's width less one, or the whole width.
bool TextFillsCell(const Coldata &column, uint32_t row)
{
    if (CellIsNull(column, row) || !column.data || column.width == 0)
        return false;
    // Most cells end in a terminator, which alone tells.
    const uint8_t *cell = DatasetCell(column, row);
    return cell[column.width - 1] != 0 && std::memchr(cell, 0, column.width - 1) == nullptr;
}

// The descriptors of row `row` of a batch of executions, made from those
// of row - 1 (in stmt->sendDescriptors, made by Coldata2IIDescr for
// IIAPI_QT_EXEC from the same parameter rows): a parameter whose descriptor
// depends on the binding alone, or on what is the same in both rows,
// changes only its nullability; the others are made again.  `codePage`:
// IINarrowIsCodePage.
uint32_t NextRowDescr(AgentStmt *stmt, uint32_t row, bool codePage, IIAPI_SETDESCRPARM *sd)
{
    const uint16_t columns = ParamColumns(*stmt);
    sd->sd_genParm.gp_callback = nullptr;
    sd->sd_genParm.gp_closure = nullptr;
    sd->sd_stmtHandle = stmt->apiStmt;
    sd->sd_descriptorCount = static_cast<II_INT2>(columns);
    sd->sd_descriptor = stmt->sendDescriptors.data();
    bool input = true;
    char *names = nullptr;
    for (uint16_t c = 0; c < columns; ++c) {
        const Coldata &column = stmt->params->columns[c];
        IIAPI_DESCRIPTOR &d = sd->sd_descriptor[c];
        const bool sameText = !codePage && (column.type == CTYPE_CHR || column.type == CTYPE_VCHR) && row > 0 &&
                              TextFillsCell(column, row) == TextFillsCell(column, row - 1);
        // A DECIMAL's precision and scale are its value's.
        if ((sameText || DescrFixedByBinding(column.type)) && !IsDecimalSqlType(ParamSqlType(*stmt, c))) {
            d.ds_nullable = CellIsNull(column, row) ? ~II_BOOL{0} : FALSE;
            continue;
        }
        if (const uint32_t rc = DescribeParam(stmt, c, row, false, codePage, false, input, names, d); rc != kAgOk)
            return rc;
    }
    return kAgOk;
}

}  // namespace

// --- Coldata2IIDescr ------------------------------------------------------------------

uint32_t Coldata2IIDescr(AgentStmt *stmt, IIAPI_QUERYTYPE queryType, uint32_t row,
                         IIAPI_SETDESCRPARM *sd, uint16_t *serviceCount)
{
    const bool markers = HasMarkers(*stmt);
    if (!markers && queryType == IIAPI_QT_EXEC)
        return kAgOk;
    const bool proc = queryType == IIAPI_QT_EXEC_PROCEDURE;

    const char *service[2] = {};
    uint16_t services = 0;
    if (queryType == IIAPI_QT_OPEN) {
        service[services++] = stmt->cursorName ? stmt->cursorName : "";
        *serviceCount = services;
    } else if (proc) {
        service[services++] = stmt->procName;
        if (stmt->procOwner[0])
            service[services++] = stmt->procOwner;
        *serviceCount = services;
    }
    const uint16_t skip = (proc && (stmt->flags & kStmtProcReturn)) ? 1 : 0;
    const uint16_t columns = (markers && stmt->params) ? ParamColumns(*stmt) : 0;
    uint16_t sent = 0;
    for (uint16_t c = skip; c < columns; ++c)
        sent += proc && LeftToDefault(*stmt, c, row) ? 0 : 1;
    const uint16_t count = static_cast<uint16_t>(sent + services);

    sd->sd_genParm.gp_callback = nullptr;
    sd->sd_genParm.gp_closure = nullptr;
    sd->sd_stmtHandle = stmt->apiStmt;
    sd->sd_descriptorCount = static_cast<II_INT2>(count);
    // The ANSI driver knows procedure parameter names as code-page text;
    // they go to the server in its own form, kept after the descriptors in
    // the same block.
    const bool codePage = IINarrowIsCodePage();
    const bool convertNames = proc && codePage && stmt->paramInfo;
    size_t nameRoom = 0;
    for (uint16_t c = skip; convertNames && c < columns && c < stmt->paramCount; ++c) {
        if (stmt->paramInfo[c].baseColumn)
            nameRoom += 3 * std::strlen(stmt->paramInfo[c].baseColumn) + 1;
    }
    // Every field of every descriptor is written below; the names go into
    // room reserved before the first is written, so none moves.
    try {
        stmt->sendDescriptors.resize(count ? count : 1);
        stmt->sendNames.resize(nameRoom);
    } catch (const std::bad_alloc &) {
        return kAgMemory;
    }
    sd->sd_descriptor = stmt->sendDescriptors.data();
    char *names = stmt->sendNames.data();

    for (uint16_t i = 0; i < services; ++i) {
        IIAPI_DESCRIPTOR &d = sd->sd_descriptor[i];
        d.ds_dataType = IIAPI_CHA_TYPE;
        d.ds_nullable = FALSE;
        d.ds_length = ClampUInt16(IIServerTextLength(service[i], std::strlen(service[i])));
        d.ds_precision = 0;
        d.ds_scale = 0;
        d.ds_columnType = IIAPI_COL_SVCPARM;
        d.ds_columnName = nullptr;
    }
    if (!stmt->params || !markers)
        return kAgOk;

    bool input = true;  // the mode of the last parameter that had one
    uint16_t k = services;
    for (uint16_t c = skip; c < columns; ++c) {
        if (proc && LeftToDefault(*stmt, c, row))
            continue;
        if (const uint32_t rc = DescribeParam(stmt, c, row, proc, codePage, convertNames, input, names,
                                              sd->sd_descriptor[k++]);
            rc != kAgOk)
            return rc;
    }
    return kAgOk;
}

// --- Coldata2IIValue ------------------------------------------------------------------

namespace {

// Coldata2IIValue, with IINarrowIsCodePage asked once for a row's values.
uint32_t ParamValue(AgentStmt *stmt, uint16_t column, uint32_t row, const Coldata *data,
                    const IIAPI_DESCRIPTOR *descr, uint32_t *length, void **value, bool codePage)
{
    *length = 0;
    *value = nullptr;
    if (CellIsNull(*data, row))
        return kAgOk;
    const uint8_t *cell = DatasetCell(*data, row);
    const uint32_t type = data->type;
    if (SentAsItStands(type, *descr)) {
        *value = const_cast<uint8_t *>(cell);
        *length = descr->ds_length;
        return kAgOk;
    }
    // The conversion buffer of the value in the row before, if any, stays
    // in the slot for Output to use again or free.
    Output out(stmt, column, length, value);
    const DescrClass k = ClassOf(descr->ds_dataType);
    const uint32_t width = data->width;
    const int32_t sqlType = ParamSqlType(*stmt, column);

    if (k == DescrClass::Decimal) {
        // The value DescribeParam found in the cell, packed as it described it.
        std::string scratch;
        std::string_view text;
        PackedDecimal packed;
        if (!DecimalSourceText(*data, row, scratch, text) || !PackDecimalText(text, packed) ||
            packed.precision != descr->ds_precision || packed.scale != descr->ds_scale)
            return Unsupported(type, descr->ds_dataType);
        return out.Bytes(packed.bytes, packed.Length());
    }
    switch (type) {
    case CTYPE_CHR:
    case CTYPE_VCHR: {
        const auto *text = reinterpret_cast<const char *>(cell);
        if (ParamIsServerText(*stmt, column, k))
            return out.InPlace(text, strnlen(text, width));
        return FromText(stmt, out, k, *data, *descr, sqlType, text, strnlen(text, width), codePage);
    }
    case CTYPE_LVCHR: {
        const auto *text = static_cast<const char *>(LongCellBlock(cell));
        const size_t n = text ? LongCellLength(cell) : 0;
        if (ParamIsServerText(*stmt, column, k))
            return out.InPlace(text ? text : "", n);
        return FromText(stmt, out, k, *data, *descr, sqlType, text ? text : "", n, codePage);
    }
    case CTYPE_VCHR2: {
        const size_t n = std::min<size_t>(Field16(cell, 0), width >= 2 ? width - 2 : 0);
        const auto *text = reinterpret_cast<const char *>(cell + 2);
        return FromText(stmt, out, k, *data, *descr, sqlType, text, n, codePage);
    }
    case CTYPE_BIN:
        return k == DescrClass::Text ? out.InPlace(cell, width) : Unsupported(type, descr->ds_dataType);
    case CTYPE_LVBIN: {
        const void *bytes = LongCellBlock(cell);
        return k == DescrClass::Text ? out.InPlace(bytes ? bytes : cell, bytes ? LongCellLength(cell) : 0)
                                     : Unsupported(type, descr->ds_dataType);
    }
    case CTYPE_VBIN4: {
        uint32_t n;
        std::memcpy(&n, cell, sizeof n);
        n = std::min<uint32_t>(n, width >= 4 ? width - 4 : 0);
        return k == DescrClass::Text ? out.InPlace(cell + 4, n) : Unsupported(type, descr->ds_dataType);
    }
    case CTYPE_BIT:
    case CTYPE_UTINY:
        return FromInteger(out, k, *data, *descr, cell[0]);
    case CTYPE_STINY:
        return FromInteger(out, k, *data, *descr, static_cast<int8_t>(cell[0]));
    case CTYPE_SSHORT: {
        int16_t v;
        std::memcpy(&v, cell, sizeof v);
        return FromInteger(out, k, *data, *descr, v);
    }
    case CTYPE_USHORT: {
        uint16_t v;
        std::memcpy(&v, cell, sizeof v);
        return FromInteger(out, k, *data, *descr, v);
    }
    case CTYPE_SLONG: {
        int32_t v;
        std::memcpy(&v, cell, sizeof v);
        return FromInteger(out, k, *data, *descr, v);
    }
    case CTYPE_ULONG: {
        uint32_t v;
        std::memcpy(&v, cell, sizeof v);
        return FromInteger(out, k, *data, *descr, v);
    }
    case CTYPE_FLOAT:
    case CTYPE_DOUBLE: {
        double v;
        if (type == CTYPE_FLOAT) {
            float f;
            std::memcpy(&f, cell, sizeof f);
            v = f;
        } else {
            std::memcpy(&v, cell, sizeof v);
        }
        switch (k) {
        case DescrClass::Text: {
            // A float's own digits, not those of the double it widens to.
            const std::string text = IIRealText(cell, type == CTYPE_FLOAT ? 4 : 8);
            return text.empty() ? Unsupported(type, descr->ds_dataType) : out.Text(text);
        }
        case DescrClass::Integer:
            return RealToInteger(out, v, descr->ds_length);
        case DescrClass::Real:
            return out.Real(v, descr->ds_length);
        default:
            return Unsupported(type, descr->ds_dataType);
        }
    }
    case CTYPE_DATE:
    case CTYPE_TIME:
    case CTYPE_TIME2:
    case CTYPE_TIMESTAMP: {
        if (k != DescrClass::Text)
            return Unsupported(type, descr->ds_dataType);
        // The ODBC canonical text, which the server reads as a date
        // whatever its date format, and which a value that becomes text
        // (a character column, a SELECT ? or a concatenation) keeps.
        // Written by hand rather than by snprintf, which costs more than
        // the rest of a row's parameters together.
        char text[48];
        char *at = text;
        // The fields (16-bit each) with the separators before them: a
        // time's three, or a date's and a timestamp's time after it.
        static constexpr char kDateSeparators[] = {0, '-', '-', ' ', ':', ':'};
        static constexpr char kTimeSeparators[] = {0, ':', ':'};
        const bool time = type == CTYPE_TIME || type == CTYPE_TIME2;
        const char *separators = time ? kTimeSeparators : kDateSeparators;
        const int fields = time ? 3 : type == CTYPE_TIMESTAMP ? 6 : 3;
        for (int i = 0; i < fields; ++i) {
            if (separators[i])
                *at++ = separators[i];
            const uint32_t v = Field16(cell, i);
            const int width = i == 0 && !time ? 4 : 2;
            if (width == 2 && v < 100)
                at = Put2(at, v);
            else if (width == 4 && v < 10000)
                at = Put2(Put2(at, v / 100), v % 100);
            else
                at = PutDigits(at, v, width);
        }
        if (type == CTYPE_TIMESTAMP || type == CTYPE_TIME2) {
            // Fractional seconds (nanoseconds) go too, without trailing
            // zeros, so that a timestamp or time keeps them; a whole second
            // is written as before.
            uint32_t fraction;
            std::memcpy(&fraction, cell + (type == CTYPE_TIME2 ? 8 : 12), sizeof fraction);
            if (fraction > 0 && fraction < 1000000000u) {
                *at++ = '.';
                // Nine digits, in pairs after the first.
                *at++ = static_cast<char>('0' + fraction / 100000000u);
                const uint32_t rest = fraction % 100000000u;
                at = Put2(Put2(Put2(Put2(at, rest / 1000000u), rest / 10000u % 100u), rest / 100u % 100u),
                          rest % 100u);
                while (at[-1] == '0')
                    --at;
            }
        }
        return out.Text(std::string_view(text, static_cast<size_t>(at - text)));
    }
    case CTYPE_WCHR:
    case CTYPE_WVCHR: {
        size_t units = 0;
        while (units < width / 2 && Field16(cell, static_cast<int>(units)) != 0)
            ++units;
        // A number or a date is ASCII; any other character makes the text none.
        std::string narrow(units, '?');
        for (size_t i = 0; i < units; ++i) {
            const uint16_t u = Field16(cell, static_cast<int>(i));
            if (u < 0x80)
                narrow[i] = static_cast<char>(u);
        }
        if (k == DescrClass::Integer || k == DescrClass::Real)
            return FromText(stmt, out, k, *data, *descr, sqlType, narrow.data(), narrow.size(), codePage);
        if (k != DescrClass::Wide)
            return Unsupported(type, descr->ds_dataType);
        if (const uint32_t rc = CheckTextForSqlType(sqlType, narrow); rc != kAgOk)
            return rc;
        return out.InPlace(cell, units * 2);
    }
    case CTYPE_WLVCHR: {
        if (k != DescrClass::Wide)
            return Unsupported(type, descr->ds_dataType);
        const void *units = LongCellBlock(cell);
        return out.InPlace(units ? units : cell, units ? LongCellBytes(type, LongCellLength(cell)) : 0);
    }
    default:
        return UnknownBindType(type);
    }
}

}  // namespace

uint32_t Coldata2IIValue(AgentStmt *stmt, uint16_t column, uint32_t row, const Coldata *data,
                         const IIAPI_DESCRIPTOR *descr, uint32_t *length, void **value)
{
    return ParamValue(stmt, column, row, data, descr, length, value, IINarrowIsCodePage());
}

// --- sending ----------------------------------------------------------------------

namespace {

void CloseStatement(AgentStmt *stmt) { IIClose(AgentStmtTakeApi(stmt), nullptr); }

uint32_t PutParms(AgentStmt *stmt, IIAPI_DATAVALUE *values, uint16_t count, bool more)
{
    IIAPI_PUTPARMPARM pp{};
    pp.pp_stmtHandle = stmt->apiStmt;
    pp.pp_parmCount = static_cast<II_INT2>(count);
    pp.pp_parmData = values;
    pp.pp_moreSegments = more ? TRUE : FALSE;
    IIapi_putParms(&pp);
    return IIWait(&pp.pp_genParm, &stmt->errors);
}

// Sends one long parameter in segments of the descriptor's length.  A NULL
// value goes as one NULL value and an empty one as one empty segment, so
// the parameter is complete either way.
uint32_t SendLong(AgentStmt *stmt, uint16_t c, uint32_t row, const IIAPI_DESCRIPTOR &d)
{
    const Coldata &column = stmt->params->columns[c];
    IIAPI_DATAVALUE dv{};
    if (CellIsNull(column, row)) {
        dv.dv_null = TRUE;
        const uint32_t rc = PutParms(stmt, &dv, 1, false);
        if (rc != kAgOk)
            CloseStatement(stmt);
        return rc;
    }
    uint32_t length = 0;
    void *data = nullptr;
    if (const uint32_t rc = Coldata2IIValue(stmt, c, row, &column, &d, &length, &data); rc != kAgOk)
        return rc;
    const uint32_t segment = d.ds_length;
    const bool wide = d.ds_dataType == IIAPI_LNVCH_TYPE;
    const bool narrowServerText = d.ds_dataType == IIAPI_LVCH_TYPE && IINarrowIsCodePage();
    // Room for the count and at least one whole character.
    uint32_t room = segment > 2 ? segment - 2 : 0;
    if (wide)
        room &= ~1u;
    if (room == 0) {
        CloseStatement(stmt);
        return kAgGeneral;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[segment]);
    if (!buffer) {
        CloseStatement(stmt);
        return kAgMemory;
    }
    const auto *from = static_cast<const uint8_t *>(data);
    uint32_t left = length;
    do {
        uint32_t n = std::min(left, room);
        // A segment of converted narrow text ends on a whole character.
        if (narrowServerText && n < left) {
            uint32_t whole = n;
            while (whole > 0 && (from[whole] & 0xC0) == 0x80)
                --whole;
            if (whole > 0)
                n = whole;
        }
        const uint16_t count = static_cast<uint16_t>(wide ? n / 2 : n);
        std::memcpy(buffer.get(), &count, sizeof count);
        if (n)
            std::memcpy(buffer.get() + 2, from, n);
        from += n;
        left -= n;
        dv.dv_null = FALSE;
        dv.dv_length = static_cast<II_UINT2>(n + 2);
        dv.dv_value = buffer.get();
        if (const uint32_t rc = PutParms(stmt, &dv, 1, left > 0); rc != kAgOk) {
            CloseStatement(stmt);
            return rc;
        }
    } while (left > 0);
    return kAgOk;
}

// Sends the parameters [first, end) together; parameter column c has
// descriptor c + offset.  `codePage`: IINarrowIsCodePage.
uint32_t SendShortGroup(AgentStmt *stmt, uint16_t first, uint16_t end, uint32_t row,
                        const IIAPI_DESCRIPTOR *descr, int offset, bool codePage)
{
    // A few values (the usual statement) go from the stack.
    constexpr uint16_t kOnStack = 16;
    IIAPI_DATAVALUE onStack[kOnStack];
    std::unique_ptr<IIAPI_DATAVALUE[]> onHeap;
    IIAPI_DATAVALUE *values = onStack;
    const uint16_t count = static_cast<uint16_t>(end - first);
    if (count > kOnStack) {
        onHeap.reset(new (std::nothrow) IIAPI_DATAVALUE[count]);
        if (!onHeap) {
            CloseStatement(stmt);
            return kAgMemory;
        }
        values = onHeap.get();
    }
    for (uint16_t c = first; c < end; ++c) {
        const Coldata &column = stmt->params->columns[c];
        IIAPI_DATAVALUE &dv = values[c - first];
        dv.dv_null = CellIsNull(column, row) ? TRUE : FALSE;
        const IIAPI_DESCRIPTOR &d = descr[c + offset];
        if (!dv.dv_null && SentAsItStands(column.type, d)) {
            // ParamValue's first case, without the call.
            dv.dv_length = d.ds_length;
            dv.dv_value = DatasetCell(column, row);
            continue;
        }
        uint32_t length = 0;
        void *data = nullptr;
        // A failed conversion leaves the statement open for the caller.
        if (const uint32_t rc = ParamValue(stmt, c, row, &column, &d, &length, &data, codePage);
            rc != kAgOk)
            return rc;
        dv.dv_length = static_cast<II_UINT2>(std::min<uint32_t>(length, UINT16_MAX));
        dv.dv_value = data;
    }
    const uint32_t rc = PutParms(stmt, values, count, false);
    if (rc != kAgOk)
        CloseStatement(stmt);
    return rc;
}

// Sends the descriptors and the values of parameter row `row` to the
// started statement stmt->apiStmt.  With shortOnly, a row that needs a long
// value is not sent at all (kAgNotCapable) and the statement stays open.
// With afterRow, the row follows row - 1 in the same batch, sent with
// success, whose descriptors are the statement's still (NextRowDescr).
uint32_t SendParamRow(AgentStmt *stmt, IIAPI_QUERYTYPE queryType, uint32_t row, bool shortOnly,
                      bool afterRow = false)
{
    const bool markers = HasMarkers(*stmt);
    const bool proc = queryType == IIAPI_QT_EXEC_PROCEDURE;
    const uint16_t skip = (proc && (stmt->flags & kStmtProcReturn)) ? 1 : 0;
    const uint16_t columns = ParamColumns(*stmt);
    uint16_t services = 0;
    // Asked once for the row's descriptors and values.
    const bool codePage = IINarrowIsCodePage();
    IIAPI_SETDESCRPARM sd{};
    uint32_t rc = afterRow && queryType == IIAPI_QT_EXEC && markers && stmt->params
                      ? NextRowDescr(stmt, row, codePage, &sd)
                      : Coldata2IIDescr(stmt, queryType, row, &sd, &services);
    if (rc != kAgOk) {
        CloseStatement(stmt);
        return rc;
    }
    bool anyLong = false;
    for (int16_t i = 0; i < sd.sd_descriptorCount && !anyLong; ++i)
        anyLong = IsLongDescr(sd.sd_descriptor[i].ds_dataType);
    if (shortOnly && anyLong)
        return kAgNotCapable;
    IIapi_setDescriptor(&sd);
    if (rc = IIWait(&sd.sd_genParm, &stmt->errors); rc != kAgOk) {
        CloseStatement(stmt);
        return rc;
    }
    if (services > 0) {
        IIAPI_DATAVALUE values[2]{};
        const char *cursor = stmt->cursorName ? stmt->cursorName : "";
        const char *texts[2] = {queryType == IIAPI_QT_OPEN ? cursor : stmt->procName, stmt->procOwner};
        // Names go as server text, as the descriptors announced them:
        // converted where narrow text is code-page text, else as they stand.
        std::unique_ptr<char, decltype(&std::free)> names[2] = {{nullptr, &std::free},
                                                                {nullptr, &std::free}};
        for (uint16_t i = 0; i < services; ++i) {
            size_t n = std::strlen(texts[i]);
            const char *name = texts[i];
            if (codePage) {
                names[i].reset(IIToServerText(texts[i], n, &n));
                if (!names[i]) {
                    CloseStatement(stmt);
                    return kAgMemory;
                }
                name = names[i].get();
            }
            values[i].dv_null = FALSE;
            values[i].dv_length = ClampUInt16(n);
            values[i].dv_value = const_cast<char *>(name);
        }
        if (rc = PutParms(stmt, values, services, false); rc != kAgOk) {
            CloseStatement(stmt);
            return rc;
        }
    }
    if (markers && stmt->params && proc) {
        // Parameters left to the procedure's defaults have no descriptor:
        // the others go one by one, each with the next.
        bool leftOut = false;
        for (uint16_t c = skip; c < columns && !leftOut; ++c)
            leftOut = LeftToDefault(*stmt, c, row);
        if (leftOut) {
            int k = services;
            for (uint16_t c = skip; c < columns; ++c) {
                if (LeftToDefault(*stmt, c, row))
                    continue;
                const IIAPI_DESCRIPTOR &d = sd.sd_descriptor[k];
                rc = IsLongDescr(d.ds_dataType) ? SendLong(stmt, c, row, d)
                                                : SendShortGroup(stmt, c, c + 1, row, sd.sd_descriptor, k - c, codePage);
                if (rc != kAgOk)
                    return rc;
                ++k;
            }
            return kAgOk;
        }
    }
    if (markers && stmt->params) {
        // Parameter column c has descriptor c + offset.
        const int offset = services - skip;
        // Without a long value, every parameter goes in one group.
        if (!anyLong)
            return skip < columns ? SendShortGroup(stmt, skip, columns, row, sd.sd_descriptor, offset, codePage)
                                  : kAgOk;
        const auto isLong = [&](uint16_t c) {
            return IsLongDescr(sd.sd_descriptor[c + offset].ds_dataType);
        };
        uint16_t c = skip;
        while (c < columns) {
            if (isLong(c)) {
                if (rc = SendLong(stmt, c, row, sd.sd_descriptor[c + offset]); rc != kAgOk)
                    return rc;
                ++c;
                continue;
            }
            uint16_t end = c;
            while (end < columns && !isLong(end))
                ++end;
            if (rc = SendShortGroup(stmt, c, end, row, sd.sd_descriptor, offset, codePage); rc != kAgOk)
                return rc;
            c = end;
        }
    }
    return kAgOk;
}

}  // namespace

namespace {

// prefix, at most 20 bytes of the statement's name, and suffix, in buffer
// (of 64 bytes): the text of a request on a prepared statement, made at
// every execution.
template <size_t P, size_t S>
const char *NamedText(char (&buffer)[64], const char (&prefix)[P], const char *name, const char (&suffix)[S])
{
    static_assert(P - 1 + 20 + S <= sizeof buffer);
    // The literals are copied by their known lengths (a few moves, no
    // call); the name, a few bytes, byte by byte.
    std::memcpy(buffer, prefix, P - 1);
    char *out = buffer + (P - 1);
    if (name)
        for (const char *p = name, *end = name + 20; p < end && *p; ++p)
            *out++ = *p;
    std::memcpy(out, suffix, S);
    return buffer;
}

}  // namespace

uint32_t _execute_param(AgentStmt *stmt, uint32_t row, IIAPI_QUERYTYPE queryType, uint32_t *rowCount)
{
    const bool markers = HasMarkers(*stmt);
    bool withParams = true;
    // The texts written into `buffer` (from the statement's name: "ST" and
    // hexadecimal digits) are ASCII, which is server text as it stands.
    bool ascii = true;
    const char *text = nullptr;
    char *sessionText = nullptr;
    char buffer[64];
    switch (queryType) {
    case IIAPI_QT_EXEC:
        text = NamedText(buffer, "execute ", stmt->stmtName, "");
        withParams = markers;
        break;
    case IIAPI_QT_OPEN:
        if (stmt->describeAtOpen) {
            // Not prepared: the cursor opens on the statement's own text.
            text = stmt->parsed.translatedText;
            ascii = false;
            if (stmt->conn->unicodeClient && (sessionText = IIUtf8ToSessionText(text)) != nullptr)
                text = sessionText;
            break;
        }
        text = NamedText(buffer, "", stmt->stmtName, " for readonly");
        break;
    case IIAPI_QT_EXEC_PROCEDURE:
        buffer[0] = '\0';
        text = buffer;
        break;
    default:
        log_printf(LOG_LEVEL_WARNING, __FILE__, __LINE__, "_execute_param doesn't support queryType=[%d]",
                   static_cast<int>(queryType));
        return kAgNotCapable;
    }
    AgentConn *conn = stmt->conn;
    const std::unique_ptr<char, decltype(&std::free)> ownText(sessionText, &std::free);
    if (!conn->apiConn) {
        if (const uint32_t rc = AgentSessionAgain(conn, &stmt->errors); rc != kAgOk || !conn->apiConn)
            return rc != kAgOk ? rc : IINoSession(&stmt->errors);
    }
    std::unique_ptr<char, decltype(&std::free)> serverText(nullptr, &std::free);
    if (!ascii) {
        serverText.reset(IIToServerText(text, std::strlen(text), nullptr, stmt->textIsServer));
        if (!serverText)
            return kAgMemory;
    }
    IIAPI_QUERYPARM query{};
    query.qy_connHandle = conn->apiConn;
    query.qy_queryType = queryType;
    query.qy_queryText = ascii ? buffer : serverText.get();
    query.qy_parameters = withParams ? TRUE : FALSE;
    query.qy_tranHandle = conn->apiTran;
    IIapi_query(&query);
    // Cancellable from the start: the query may run while it is waited for.
    AgentStmtSetApi(stmt, query.qy_stmtHandle);
    if (const uint32_t rc = IIWait(&query.qy_genParm, &stmt->errors); rc != kAgOk) {
        CloseStatement(stmt);
        return rc;
    }
    conn->apiTran = query.qy_tranHandle;

    const bool proc = queryType == IIAPI_QT_EXEC_PROCEDURE;
    // An executed SELECT (a result asked for whole) stays open for its rows,
    // as does a changing statement whose RETURNING rows were asked for.
    const bool rows = queryType == IIAPI_QT_OPEN ||
                      (queryType == IIAPI_QT_EXEC && (IsSelect(*stmt) || stmt->returningRows));
    if (withParams) {
        if (const uint32_t rc = SendParamRow(stmt, queryType, row, false); rc != kAgOk)
            return rc;
    }

    if (rows || proc) {
        const uint32_t rc = IIGetDescriptor(&stmt->resultDescr, stmt->apiStmt, &stmt->errors);
        // A procedure without an output row describes nothing.
        if (rc != kAgOk && !(proc && rc == kAgNoData)) {
            CloseStatement(stmt);
            return rc;
        }
    }
    // A result that stays open for its rows has no row count before they
    // are read (the open's query information would report none): it is
    // asked for once the rows are, at their end.
    if (rows) {
        if (rowCount)
            *rowCount = 0;
        return kAgOk;
    }
    if (!proc) {
        if (const uint32_t rc = IIGetQueryInfo(stmt->apiStmt, rowCount, nullptr, &stmt->errors); rc != kAgOk) {
            CloseStatement(stmt);
            return rc;
        }
    }
    if (queryType == IIAPI_QT_EXEC && !rows)
        return IIClose(AgentStmtTakeApi(stmt), &stmt->errors);
    return kAgOk;
}

namespace {

using BatchRequest = II_VOID (*)(IIAPI_BATCHPARM *);

// IIapi_batch is not a request every OpenAPI library has, and the driver must
// load over one that lacks it: it is looked up at run time, in the library
// that provides the other requests.  nullptr when that library has none.
BatchRequest OpenApiBatchRequest()
{
    static const BatchRequest request = []() -> BatchRequest {
        Dl_info where{};
        if (dladdr(reinterpret_cast<void *>(&IIapi_query), &where) == 0 || !where.dli_fname)
            return nullptr;
        void *library = dlopen(where.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            return nullptr;
        auto *found = reinterpret_cast<BatchRequest>(dlsym(library, "IIapi_batch"));
        // The driver's own dependency keeps the library loaded.
        dlclose(library);
        return found;
    }();
    return request;
}

}  // namespace

uint32_t ExecuteParamBatch(AgentStmt *stmt, uint32_t first, uint32_t end, uint32_t *done,
                           uint32_t *rowCount)
{
    // Rows in one round trip: enough to make the cost of the trip, and of
    // the server's wait for a batch's first rows, small; few enough to keep
    // the batch's memory small (about half a kilobyte a row).
    constexpr uint32_t kBatchRows = 1024;
    AgentConn *conn = stmt->conn;
    *done = first;
    *rowCount = 0;
    const BatchRequest batchRequest = OpenApiBatchRequest();
    if (!batchRequest)
        return kAgNotCapable;
    char buffer[64];
    const char *text = NamedText(buffer, "execute ", stmt->stmtName, "");
    std::unique_ptr<char, decltype(&std::free)> serverText(IIToServerText(text, std::strlen(text), nullptr),
                                                          &std::free);
    if (!serverText)
        return kAgMemory;
    while (*done < end) {
        const uint32_t chunkEnd = std::min(end, *done + kBatchRows);
        const bool hadMessages = ErrCount(&stmt->errors) > 0;
        uint32_t rc = kAgOk;
        void *batch = nullptr;
        for (uint32_t r = *done; r < chunkEnd && rc == kAgOk; ++r) {
            IIAPI_BATCHPARM ba{};
            ba.ba_connHandle = conn->apiConn;
            ba.ba_queryType = IIAPI_QT_EXEC;
            ba.ba_queryText = serverText.get();
            ba.ba_parameters = TRUE;
            ba.ba_tranHandle = conn->apiTran;
            ba.ba_stmtHandle = batch;
            batchRequest(&ba);
            rc = IIWait(&ba.ba_genParm, &stmt->errors);
            if (rc != kAgOk)
                break;
            conn->apiTran = ba.ba_tranHandle;
            batch = ba.ba_stmtHandle;
            AgentStmtSetApi(stmt, batch);
            rc = SendParamRow(stmt, IIAPI_QT_EXEC, r, true, r > *done);
        }
        if (rc != kAgOk) {
            // Nothing of this batch ran: it goes away unsent.  A cancel ends
            // the array here; anything else is left to the one-at-a-time
            // path, which reports a set's own fault in its place.
            if (stmt->apiStmt)
                CloseStatement(stmt);
            if (rc == kAgCancelled)
                return rc;
            if (!hadMessages)
                ErrClear(&stmt->errors);
            return kAgNotCapable;
        }
        uint32_t r = *done;
        for (; r < chunkEnd; ++r) {
            uint32_t count = 0;
            if (rc = IIGetQueryInfo(batch, &count, nullptr, &stmt->errors); rc != kAgOk)
                break;
            *rowCount += count;
        }
        CloseStatement(stmt);
        if (rc != kAgOk) {
            *done = r;
            return rc == kAgNoData ? kAgGeneral : rc;
        }
        *done = chunkEnd;
    }
    return kAgOk;
}

uint32_t IIFinishProcedure(AgentStmt *stmt, int32_t *procReturn)
{
    uint32_t value = 0;
    uint32_t rc = IIGetQueryInfo(stmt->apiStmt, nullptr, &value, &stmt->errors);
    if (procReturn)
        *procReturn = static_cast<int32_t>(value);
    void *handle = AgentStmtTakeApi(stmt);
    const uint32_t closed = IIClose(handle, &stmt->errors);
    if (closed != kAgOk)
        AgentStmtSetApi(stmt, handle);
    if (rc == kAgOk)
        rc = closed;
    return rc;
}
