// Conversion from numbers: integer and real cells into every C type.
//
// Integers go into every integer width with range tests (a negative value
// never goes into an unsigned target), a bit, a real, decimal text, their
// raw bytes or an SQL_NUMERIC_STRUCT.  Reals go the same ways, truncated
// toward zero into integers (01S07 when a fraction is cut), and as text in
// the shortest form that reads back as the same value.  Text is formatted
// in the "C" locale, in a fixed local buffer: nothing here allocates.
#include "odbc/common/trace.h"
#include "odbc/results/converters.h"
#include "odbc/results/getcolumn.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// An integer target: its size and range.
struct IntegerRange {
    int16_t cType;
    uint8_t size;
    bool isSigned;
    int64_t minimum;
    uint64_t maximum;
};

constexpr IntegerRange kIntegerRanges[] = {
    {SQL_C_UTINYINT, 1, false, 0, 255},
    {SQL_C_STINYINT, 1, true, -128, 127},
    {SQL_C_TINYINT, 1, true, -128, 127},
    {SQL_C_USHORT, 2, false, 0, 65535},
    {SQL_C_SSHORT, 2, true, -32768, 32767},
    {SQL_C_SHORT, 2, true, -32768, 32767},
    {SQL_C_ULONG, 4, false, 0, 4294967295u},
    {SQL_C_SLONG, 4, true, -2147483648LL, 2147483647},
    {SQL_C_LONG, 4, true, -2147483648LL, 2147483647},
    {SQL_C_UBIGINT, 8, false, 0, UINT64_MAX},
    {SQL_C_SBIGINT, 8, true, INT64_MIN, INT64_MAX},
};

// The integer targets by C type code, looked up in one step: every
// integer and real cell fetched asks, most of them for another target.
constexpr int kFirstIntegerCType = [] {
    int first = kIntegerRanges[0].cType;
    for (const IntegerRange &range : kIntegerRanges)
        first = std::min<int>(first, range.cType);
    return first;
}();
constexpr int kLastIntegerCType = [] {
    int last = kIntegerRanges[0].cType;
    for (const IntegerRange &range : kIntegerRanges)
        last = std::max<int>(last, range.cType);
    return last;
}();
constexpr auto kRangeIndex = [] {
    std::array<int8_t, kLastIntegerCType - kFirstIntegerCType + 1> index{};
    index.fill(-1);
    for (size_t i = 0; i < std::size(kIntegerRanges); ++i)
        index[kIntegerRanges[i].cType - kFirstIntegerCType] = static_cast<int8_t>(i);
    return index;
}();

const IntegerRange *FindRange(int16_t cType)
{
    if (cType < kFirstIntegerCType || cType > kLastIntegerCType)
        return nullptr;
    const int8_t i = kRangeIndex[cType - kFirstIntegerCType];
    return i < 0 ? nullptr : &kIntegerRanges[i];
}

SQLRETURN WriteBits(uint64_t bits, uint8_t size, const ConvTarget &to)
{
    const auto b8 = static_cast<uint8_t>(bits);
    const auto b16 = static_cast<uint16_t>(bits);
    const auto b32 = static_cast<uint32_t>(bits);
    switch (size) {
    case 1:
        return WriteFixed(&b8, 1, to);
    case 2:
        return WriteFixed(&b16, 2, to);
    case 4:
        return WriteFixed(&b32, 4, to);
    default:
        return WriteFixed(&bits, 8, to);
    }
}

SQLRETURN OutOfRange(const ConvTarget &to)
{
    *to.error = conv::kOutOfRange;
    return SQL_ERROR;
}

SQLRETURN Restricted(const ConvTarget &to)
{
    *to.error = conv::kRestrictedType;
    return SQL_ERROR;
}

// Decimal text (with a terminator) into a text target: fraction digits
// may be cut (01004), whole digits never (22003).
SQLRETURN WriteText(const char *text, int64_t n, const ConvTarget &to)
{
    const bool mayCut = WholeDigitsFit(text, n, to);
    if (to.cType == SQL_C_WCHAR)
        return CopyOutCharToWide(text, n, n, n, true, mayCut, to.data, to.bufferLength,
                                 to.lengthPtr, to.error);
    return CopyOutChar(text, n, n, n, true, mayCut, to.data, to.bufferLength, to.lengthPtr,
                       to.error);
}

SQLRETURN WriteNumeric(double x, uint32_t defaultPrecision, const ConvTarget &to)
{
    SQL_NUMERIC_STRUCT value{};
    const uint32_t precision = to.numericPrecision ? to.numericPrecision : defaultPrecision;
    const int32_t rc = DoubleToNumeric(x, &value, to.numericScale, precision, to.error);
    if (rc < 0)
        return SQL_ERROR;
    // A precision the application gave holds precision - scale whole
    // digits: a scaled magnitude of more than precision digits lost some.
    if (to.numericPrecision > 0 && to.numericPrecision < 39) {
        unsigned __int128 magnitude = 0, limit = 1;
        for (size_t k = sizeof value.val; k-- > 0;)
            magnitude = magnitude << 8 | value.val[k];
        for (uint32_t k = 0; k < to.numericPrecision; ++k)
            limit *= 10;
        if (magnitude >= limit) {
            *to.error = conv::kOutOfRange;
            return SQL_ERROR;
        }
    }
    std::memcpy(to.data, &value, sizeof value);
    if (to.lengthPtr)
        *to.lengthPtr = sizeof value;
    return static_cast<SQLRETURN>(rc);
}

// One integer cell of `width` bytes; `raw` holds its bits.
SQLRETURN ConvertInteger(uint32_t raw, uint8_t width, bool isSigned, uint32_t defaultPrecision,
                         const ConvTarget &to)
{
    const unsigned shift = 64 - 8 * width;
    const int64_t value = isSigned ? static_cast<int64_t>(static_cast<uint64_t>(raw) << shift) >> shift
                                   : static_cast<int64_t>(raw);
    if (const IntegerRange *range = FindRange(to.cType)) {
        if (value < range->minimum || (value > 0 && static_cast<uint64_t>(value) > range->maximum))
            return OutOfRange(to);
        return WriteBits(static_cast<uint64_t>(value), range->size, to);
    }
    switch (to.cType) {
    case SQL_C_BIT: {
        if (value != 0 && value != 1)
            return OutOfRange(to);
        const auto bit = static_cast<uint8_t>(value);
        return WriteFixed(&bit, 1, to);
    }
    case SQL_C_FLOAT: {
        const auto x = static_cast<float>(value);
        return WriteFixed(&x, sizeof x, to);
    }
    case SQL_C_DOUBLE: {
        const auto x = static_cast<double>(value);
        return WriteFixed(&x, sizeof x, to);
    }
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
        char text[24];
        const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
        return WriteText(text, end - text, to);
    }
    case SQL_C_BINARY: {
        const auto b8 = static_cast<uint8_t>(raw);
        const auto b16 = static_cast<uint16_t>(raw);
        const void *bytes = width == 1 ? static_cast<const void *>(&b8)
                            : width == 2 ? static_cast<const void *>(&b16)
                                         : static_cast<const void *>(&raw);
        return CopyOutChar(bytes, width, width, 0, false, false, to.data, to.bufferLength,
                           to.lengthPtr, to.error);
    }
    case SQL_C_NUMERIC: {
        // From the integer's own digits: exact for every 64-bit value.
        char text[24];
        const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
        SQL_NUMERIC_STRUCT v{};
        const int32_t rc = CharToNumeric(text, end - text, &v, to.numericScale,
                                         to.numericPrecision ? to.numericPrecision : defaultPrecision, to.error);
        if (rc < 0)
            return SQL_ERROR;
        std::memcpy(to.data, &v, sizeof v);
        if (to.lengthPtr)
            *to.lengthPtr = sizeof v;
        return rc > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
    default:
        return Restricted(to);
    }
}

// The shortest text in the "C" locale that reads back as the same value of
// the real's own type (a REAL's 0.1 is "0.1", not the digits of the double
// nearest to it).  NaN and the infinities are the server's own words for
// them, which it reads back too.
template <class Real>
int64_t FormatReal(char (&buffer)[315], Real value)
{
    if (std::isnan(value) || std::isinf(value)) {
        const char *word = std::isnan(value) ? "NaN" : value < 0 ? "-Infinity" : "Infinity";
        const size_t n = strlen(word);
        memcpy(buffer, word, n + 1);
        return static_cast<int64_t>(n);
    }
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
    const int64_t n = ec == std::errc{} ? end - buffer : 0;
    buffer[n] = '\0';
    return n;
}

// A fraction cut on the way into an integer target: the value is written,
// with 01S07.
SQLRETURN FractionCut(SQLRETURN written, const ConvTarget &to)
{
    if (written != SQL_SUCCESS)
        return written;
    *to.error = conv::kFractionCut;
    return SQL_SUCCESS_WITH_INFO;
}

template <class Real>
bool InIntegerRange(Real x, const IntegerRange &range)
{
    // A maximum the real type cannot hold exactly rounds up to a power of
    // two, which is then itself out of range.
    const auto top = static_cast<Real>(range.maximum);
    const bool exact = static_cast<long double>(top) == static_cast<long double>(range.maximum);
    if (!(x >= static_cast<Real>(range.minimum)))
        return false;
    return exact ? x <= top : x < top;
}

template <class Real>
SQLRETURN ConvertReal(Real x, uint32_t defaultPrecision, const ConvTarget &to)
{
    // Integer targets take the whole part; only whole digits that do not
    // fit are an error.
    const Real whole = std::trunc(x);
    const bool cut = whole != x && std::isfinite(x);
    if (const IntegerRange *range = FindRange(to.cType)) {
        if (!InIntegerRange(whole, *range))
            return OutOfRange(to);
        const uint64_t bits = range->isSigned ? static_cast<uint64_t>(static_cast<int64_t>(whole))
                                              : static_cast<uint64_t>(whole);
        const SQLRETURN rc = WriteBits(bits, range->size, to);
        return cut ? FractionCut(rc, to) : rc;
    }
    switch (to.cType) {
    case SQL_C_BIT: {
        if (!(x >= Real(0) && x < Real(2)))
            return OutOfRange(to);
        const uint8_t bit = x >= Real(1) ? 1 : 0;
        const SQLRETURN rc = WriteFixed(&bit, 1, to);
        return cut ? FractionCut(rc, to) : rc;
    }
    case SQL_C_FLOAT: {
        if (BeyondFloat(static_cast<double>(x)))
            return OutOfRange(to);
        const auto v = static_cast<float>(x);
        return WriteFixed(&v, sizeof v, to);
    }
    case SQL_C_DOUBLE: {
        const auto v = static_cast<double>(x);
        return WriteFixed(&v, sizeof v, to);
    }
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
        char text[315];
        const int64_t n = FormatReal(text, x);
        return WriteText(text, n, to);
    }
    case SQL_C_BINARY:
        return CopyOutChar(&x, sizeof x, sizeof x, 0, false, false, to.data, to.bufferLength,
                           to.lengthPtr, to.error);
    case SQL_C_NUMERIC:
        return WriteNumeric(static_cast<double>(x), defaultPrecision, to);
    default:
        return Restricted(to);
    }
}

}  // namespace

SQLRETURN WriteFixed(const void *value, int64_t size, const ConvTarget &to)
{
    // What CopyOutChar does for a whole value that fits, without its
    // truncation rules: this runs for every fixed-size cell fetched.
    if (to.lengthPtr)
        *to.lengthPtr = size;
    std::memcpy(to.data, value, static_cast<size_t>(size));
    return *to.error == conv::kTruncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN ConvertBYTE(uint8_t value, bool isSigned, const ConvTarget &to)
{
    if (TraceOn())
        DebugLog("ConvertBYTE: retBufferLength(%ld) to %s", static_cast<long>(to.bufferLength),
                 CTypeName(to.cType));
    return ConvertInteger(value, 1, isSigned, 2, to);
}

SQLRETURN ConvertSHORT(uint16_t value, bool isSigned, const ConvTarget &to)
{
    if (TraceOn())
        DebugLog("ConvertSHORT: value(%ld) to %s", static_cast<long>(to.bufferLength),
                 CTypeName(to.cType));
    return ConvertInteger(value, 2, isSigned, 4, to);
}

SQLRETURN ConvertLONG(uint32_t value, bool isSigned, const ConvTarget &to)
{
    return ConvertInteger(value, 4, isSigned, 9, to);
}

SQLRETURN ConvertFLOAT(float value, const ConvTarget &to)
{
    if (TraceOn()) {
        char text[315];
        FormatReal(text, value);
        DebugLog("ConvertFLOAT: value (%s) to %s", text, CTypeName(to.cType));
    }
    return ConvertReal(value, 7, to);
}

SQLRETURN ConvertDOUBLE(double value, const ConvTarget &to)
{
    if (TraceOn()) {
        char text[315];
        FormatReal(text, value);
        DebugLog("ConvertDOUBLE: value (%s) to %s", text, CTypeName(to.cType));
    }
    return ConvertReal(value, 15, to);
}

SQLRETURN ConvertScaledReal(double value, int16_t scale, const ConvTarget &to)
{
    // Text, numbers and NUMERIC structures read the decimal text, exactly as
    // they read a DECIMAL column; the raw bytes and the refusals stay those
    // of a real.
    const bool viaText = to.cType == SQL_C_CHAR || to.cType == SQL_C_WCHAR ||
                         to.cType == SQL_C_NUMERIC || to.cType == SQL_C_FLOAT ||
                         to.cType == SQL_C_DOUBLE || to.cType == SQL_C_BIT ||
                         FindRange(to.cType) != nullptr;
    if (!viaText || !std::isfinite(value))
        return ConvertDOUBLE(value, to);
    const int digits = scale < 0 ? 0 : scale > 38 ? 38 : scale;
    char text[400];
    const auto [end, ec] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    if (ec != std::errc{})
        return ConvertDOUBLE(value, to);
    const int64_t n = end - text;
    if (to.cType == SQL_C_CHAR || to.cType == SQL_C_WCHAR)
        return WriteText(text, n, to);
    return ConvertCHAR(text, n, n, to);
}

double PowerOfInt(double base, int32_t exp)
{
    double result = 1.0;
    if (exp >= 0) {
        for (int32_t i = 0; i < exp; ++i)
            result *= base;
    } else {
        for (int32_t i = 0; i > exp; --i)
            result /= base;
    }
    return result;
}

int32_t DoubleToNumeric(double x, SQL_NUMERIC_STRUCT *out, int32_t scale, uint32_t precision,
                        uint32_t *error)
{
    if (TraceOn())
        DebugLog("DoubleToNumeric: %e", x);
    if (!std::isfinite(x)) {
        *error = conv::kOutOfRange;
        return -1;
    }
    out->sign = x >= 0.0 ? 1 : 0;
    double m = std::fabs(x);
    // m scaled by 10 to the scale must stay within the 16 bytes of the
    // value field.
    // A precision beyond a real's own digits loses nothing: the digits are
    // the real's shortest decimal whatever the precision.
    int32_t result = 0;
    if (m * PowerOfInt(10.0, scale) >= 340282366920938463463374607431768211456.0) {  // 2 to the 128
        *error = conv::kOutOfRange;
        return -1;
    }
    // The digits are those of the shortest decimal that reads back as the
    // double (0.29 is 29 hundredths, not the 28.99... its binary fraction
    // scales to); any that the scale drops and are not 0 are a cut fraction.
    char text[512];
    const auto written = std::to_chars(text, text + sizeof text, m, std::chars_format::fixed);
    const std::string_view all(text, static_cast<size_t>(written.ptr - text));
    const size_t point = all.find('.');
    const std::string_view whole = all.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : all.substr(point + 1);
    std::string digits(whole);
    std::string_view dropped;
    if (scale >= 0) {
        const size_t kept = std::min(fraction.size(), static_cast<size_t>(scale));
        digits.append(fraction.substr(0, kept));
        digits.append(static_cast<size_t>(scale) - kept, '0');
        dropped = fraction.substr(kept);
    } else {
        const size_t drop = std::min(digits.size(), static_cast<size_t>(-static_cast<int64_t>(scale)));
        if (std::string_view(digits).substr(digits.size() - drop).find_first_not_of('0') != std::string_view::npos)
            result = 1;
        digits.resize(digits.size() - drop);
        dropped = fraction;
    }
    if (dropped.find_first_not_of('0') != std::string_view::npos)
        result = 1;
    // As for a number's text: as far as the 16 bytes hold it, up to
    // 2^128 - 1 (the scaled real's digits can pass it where the product
    // above rounded below).
    unsigned __int128 magnitude = 0;
    constexpr unsigned __int128 kMax = ~static_cast<unsigned __int128>(0);
    for (char c : digits) {
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (magnitude > (kMax - digit) / 10) {
            *error = conv::kOutOfRange;
            return -1;
        }
        magnitude = magnitude * 10 + digit;
    }
    out->scale = static_cast<SQLSCHAR>(scale);
    out->precision = static_cast<SQLCHAR>(precision);
    for (size_t k = 0; k < sizeof out->val; ++k)
        out->val[k] = static_cast<SQLCHAR>(magnitude >> (8 * k));
    if (result)
        *error = conv::kFractionCut;
    return result;
}
