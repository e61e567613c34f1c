// Conversion from text: narrow and wide text cells into every C type.
//
// Text is delivered in the three text forms, or parsed into integers of
// every width, a bit, a real, an SQL_NUMERIC_STRUCT or (narrow text only) a
// GUID.  Wide text is parsed through its UTF-8 form.  Parsing never looks at
// the process locale: white space, digits and the decimal point are those
// of the "C" locale.  Narrow text cells hold the server's UTF-8 in both
// drivers: a wide target gets their characters straight from it, narrow
// targets get it as it is where the driver's narrow text is UTF-8 and else
// the ANSI driver's single-byte code page; a wide cell meets narrow targets
// in the same form.  Date-time text (the
// columns the database layer delivers as text, those with a time zone) is
// parsed here too, for the date, time and timestamp targets.
#include "odbc/common/trace.h"
#include "odbc/results/converters.h"
#include "odbc/results/getcolumn.h"
#include "shared/form.h"
#include "util/datetime.h"
#include "util/textspan.h"
#include "util/utf8.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimSpace(std::string_view s)
{
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// The integer targets of text: range and size.
struct IntegerTarget {
    int16_t cType;
    int64_t minimum;
    uint64_t maximum;
    uint8_t size;
};

constexpr IntegerTarget kIntegerTargets[] = {
    {SQL_C_UTINYINT, 0, 255, 1},
    {SQL_C_STINYINT, -128, 127, 1},
    {SQL_C_TINYINT, -128, 127, 1},
    {SQL_C_USHORT, 0, 65535, 2},
    {SQL_C_SSHORT, -32768, 32767, 2},
    {SQL_C_SHORT, -32768, 32767, 2},
    {SQL_C_ULONG, 0, 4294967295u, 4},
    {SQL_C_SLONG, -2147483648LL, 2147483647, 4},
    {SQL_C_LONG, -2147483648LL, 2147483647, 4},
    {SQL_C_UBIGINT, 0, UINT64_MAX, 8},
    {SQL_C_SBIGINT, INT64_MIN, INT64_MAX, 8},
    {SQL_C_BIT, 0, 1, 1},
};

constexpr const IntegerTarget *FindIntegerTarget(int16_t cType)
{
    // One switch rather than a search: it runs once per fetched value.
    switch (cType) {
    case SQL_C_UTINYINT: return &kIntegerTargets[0];
    case SQL_C_STINYINT: return &kIntegerTargets[1];
    case SQL_C_TINYINT: return &kIntegerTargets[2];
    case SQL_C_USHORT: return &kIntegerTargets[3];
    case SQL_C_SSHORT: return &kIntegerTargets[4];
    case SQL_C_SHORT: return &kIntegerTargets[5];
    case SQL_C_ULONG: return &kIntegerTargets[6];
    case SQL_C_SLONG: return &kIntegerTargets[7];
    case SQL_C_LONG: return &kIntegerTargets[8];
    case SQL_C_UBIGINT: return &kIntegerTargets[9];
    case SQL_C_SBIGINT: return &kIntegerTargets[10];
    case SQL_C_BIT: return &kIntegerTargets[11];
    default: return nullptr;
    }
}

constexpr bool EveryIntegerTargetFound()
{
    for (const IntegerTarget &target : kIntegerTargets)
        if (FindIntegerTarget(target.cType) != &target)
            return false;
    return true;
}
static_assert(EveryIntegerTargetFound());

// A parsed fixed-size value into its target: exactly `size` bytes whatever
// the buffer length; the parse's warning (01S07) or a pending 01004 makes
// the result SQL_SUCCESS_WITH_INFO.
SQLRETURN WriteValue(const void *value, int64_t size, int32_t parsed, const ConvTarget &to)
{
    if (to.lengthPtr)
        *to.lengthPtr = size;
    std::memcpy(to.data, value, static_cast<size_t>(size));
    const SQLRETURN rc = *to.error == conv::kTruncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    return std::max<SQLRETURN>(rc, static_cast<SQLRETURN>(parsed));
}

SQLRETURN WriteInteger(uint64_t bits, uint8_t size, int32_t parsed, const ConvTarget &to)
{
    const auto b8 = static_cast<uint8_t>(bits);
    const auto b16 = static_cast<uint16_t>(bits);
    const auto b32 = static_cast<uint32_t>(bits);
    switch (size) {
    case 1:
        return WriteValue(&b8, 1, parsed, to);
    case 2:
        return WriteValue(&b16, 2, parsed, to);
    case 4:
        return WriteValue(&b32, 4, parsed, to);
    default:
        return WriteValue(&bits, 8, parsed, to);
    }
}

const char *WideParserName(int16_t cType)
{
    if (cType == SQL_C_FLOAT || cType == SQL_C_DOUBLE)
        return "WCharToDecimal";
    if (cType == SQL_C_NUMERIC)
        return "WCharToNumeric";
    if (cType == SQL_C_SBIGINT || cType == SQL_C_UBIGINT)
        return "WCharToNumber64";
    return "WCharToNumber";
}

// Whether a number's text has a minus and a digit other than 0 (before
// any exponent): a value below zero, which no bit holds, not even cut.
bool BelowZero(const char *text, int64_t n)
{
    int64_t i = 0;
    while (i < n && text[i] == ' ')
        ++i;
    if (i >= n || text[i] != '-')
        return false;
    for (++i; i < n && text[i] != 'e' && text[i] != 'E'; ++i)
        if (text[i] >= '1' && text[i] <= '9')
            return true;
    return false;
}

SQLRETURN ConvertNumberText(const char *text, int64_t n, const ConvTarget &to);

// The typed targets of text (numbers, dates, times, timestamps and
// intervals), shared by narrow and wide text; `text` is the UTF-8 form.  A
// text that is no literal of the target's kind is 22018.
SQLRETURN ConvertTextToValue(const char *text, int64_t n, const ConvTarget &to)
{
    if (const SQLRETURN rc = ConvertNumberText(text, n, to); rc != -2)
        return rc;
    if (IsDateTimeType(to.cType)) {
        const SQLRETURN rc = ConvertDateTimeText(text, n, 0, to);
        // A date that is none (February 30) is no date literal either.
        if (rc == SQL_ERROR && *to.error == conv::kDateOverflow)
            *to.error = conv::kNotANumber;
        return rc;
    }
    if (IsIntervalType(to.cType)) {
        // A whole number for a single-field interval is that field's count;
        // any other text is read as an interval column of the target's
        // kind.
        static constexpr int16_t kSingle[] = {SQL_C_INTERVAL_YEAR, SQL_C_INTERVAL_MONTH, SQL_C_INTERVAL_DAY,
                                              SQL_C_INTERVAL_HOUR, SQL_C_INTERVAL_MINUTE, SQL_C_INTERVAL_SECOND};
        const std::string_view s = TrimSpace(std::string_view(text, static_cast<size_t>(n)));
        const std::string_view digits = !s.empty() && s.front() == '-' ? s.substr(1) : s;
        if (std::find(std::begin(kSingle), std::end(kSingle), to.cType) != std::end(kSingle) && !digits.empty() &&
            digits.size() <= 9 && std::all_of(digits.begin(), digits.end(), IsDigit)) {
            SQL_INTERVAL_STRUCT v{};
            v.interval_type = static_cast<SQLINTERVAL>(to.cType - 100);
            v.interval_sign = digits.size() < s.size() ? SQL_TRUE : SQL_FALSE;
            const auto count = static_cast<SQLUINTEGER>(std::strtoul(std::string(digits).c_str(), nullptr, 10));
            switch (to.cType) {
            case SQL_C_INTERVAL_YEAR: v.intval.year_month.year = count; break;
            case SQL_C_INTERVAL_MONTH: v.intval.year_month.month = count; break;
            case SQL_C_INTERVAL_DAY: v.intval.day_second.day = count; break;
            case SQL_C_INTERVAL_HOUR: v.intval.day_second.hour = count; break;
            case SQL_C_INTERVAL_MINUTE: v.intval.day_second.minute = count; break;
            default: v.intval.day_second.second = count; break;
            }
            return WriteValue(&v, sizeof v, 0, to);
        }
        const bool yearMonth = to.cType == SQL_C_INTERVAL_YEAR || to.cType == SQL_C_INTERVAL_MONTH ||
                               to.cType == SQL_C_INTERVAL_YEAR_TO_MONTH;
        return ConvertIntervalText(text, n, yearMonth ? SQL_INTERVAL_YEAR_TO_MONTH : SQL_INTERVAL_DAY_TO_SECOND, to);
    }
    *to.error = conv::kRestrictedType;
    return SQL_ERROR;
}

// The number targets shared by narrow and wide text; `text` is the UTF-8
// form.  Answers -2 for a C type that is not a number target.
SQLRETURN ConvertNumberText(const char *text, int64_t n, const ConvTarget &to)
{
    uint32_t *error = to.error;
    if (to.cType == SQL_C_BIT && BelowZero(text, n)) {
        // A number below zero, unless the text is no number at all.
        uint64_t ignored = 0;
        if (CharToNumber64(text, n, INT64_MIN, UINT64_MAX, &ignored, error) >= 0 || *error != conv::kNotANumber)
            *error = conv::kOutOfRange;
        return SQL_ERROR;
    }
    if (const IntegerTarget *target = FindIntegerTarget(to.cType)) {
        uint64_t value = 0;
        const int32_t parsed =
            target->size == 8
                ? CharToNumber64(text, n, target->minimum, target->maximum, &value, error)
                : CharToNumber(text, n, target->minimum, target->maximum, &value, error);
        if (parsed < 0) {
            if (to.cType == SQL_C_BIT && *error != conv::kNotANumber)
                *error = conv::kOutOfRange;
            return SQL_ERROR;
        }
        return WriteInteger(value, target->size, parsed, to);
    }
    switch (to.cType) {
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE: {
        double value = 0;
        if (CharToDecimal(text, n, &value, error) < 0)
            return SQL_ERROR;
        if (to.cType == SQL_C_DOUBLE)
            return WriteValue(&value, sizeof value, 0, to);
        if (BeyondFloat(value)) {
            *error = conv::kOutOfRange;
            return SQL_ERROR;
        }
        const auto narrow = static_cast<float>(value);
        return WriteValue(&narrow, sizeof narrow, 0, to);
    }
    case SQL_C_NUMERIC: {
        SQL_NUMERIC_STRUCT value{};
        const int32_t parsed = CharToNumeric(text, n, &value, to.numericScale, to.numericPrecision, error);
        if (parsed < 0)
            return SQL_ERROR;
        std::memcpy(to.data, &value, sizeof value);
        if (to.lengthPtr)
            *to.lengthPtr = sizeof value;
        return parsed > 0 || *error == conv::kTruncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
    default:
        return -2;
    }
}

}  // namespace

// --- parsers -------------------------------------------------------------------

namespace {

// A number's text with an exponent ("1.5e-3", "-2.5E+2") as the same number
// in plain decimal ("0.0015", "-250"), for the parsers of exact values.
// Text without an exponent is left alone (false, out untouched); text that
// is no number with an exponent comes out as it is, for the parser to
// refuse.  An exponent far beyond any C type's reach is cut to one that
// still overflows every target or leaves only a fraction.
bool ExpandExponent(std::string_view text, std::string &out)
{
    text = TrimSpace(text);
    const size_t e = text.find_first_of("eE");
    if (e == std::string_view::npos)
        return false;
    out.assign(text);
    std::string_view mantissa = text.substr(0, e);
    std::string_view power = text.substr(e + 1);
    std::string sign;
    if (!mantissa.empty() && (mantissa.front() == '-' || mantissa.front() == '+')) {
        if (mantissa.front() == '-')
            sign = "-";
        mantissa.remove_prefix(1);
    }
    const size_t point = mantissa.find('.');
    std::string digits(mantissa.substr(0, point));
    const size_t wholeCount = digits.size();
    if (point != std::string_view::npos)
        digits.append(mantissa.substr(point + 1));
    int64_t exponent = 0;
    bool negative = false;
    if (!power.empty() && (power.front() == '-' || power.front() == '+')) {
        negative = power.front() == '-';
        power.remove_prefix(1);
    }
    if (digits.empty() || power.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit) ||
        !std::all_of(power.begin(), power.end(), IsDigit))
        return true;
    for (char c : power)
        exponent = std::min<int64_t>(10 * exponent + (c - '0'), 1000);
    if (negative)
        exponent = -exponent;
    // The point's place counted from the first digit.
    const int64_t place = static_cast<int64_t>(wholeCount) + exponent;
    const auto count = static_cast<int64_t>(digits.size());
    out = sign;
    if (place <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-place), '0');
        out += digits;
    } else if (place >= count) {
        out += digits;
        out.append(static_cast<size_t>(place - count), '0');
    } else {
        out += digits.substr(0, static_cast<size_t>(place));
        out += '.';
        out += digits.substr(static_cast<size_t>(place));
    }
    return true;
}

int32_t ParseInteger(const char *traceName, const char *text, int64_t n, int64_t minimum,
                     uint64_t maximum, uint64_t *out, uint32_t *error)
{
    if (TraceOn())
        DebugLog("%s: %.*s", traceName, static_cast<int>(n), text);
    std::string expanded;
    if (ExpandExponent(std::string_view(text, static_cast<size_t>(n)), expanded)) {
        text = expanded.data();
        n = static_cast<int64_t>(expanded.size());
    }
    int64_t i = 0;
    while (i < n && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const uint64_t limit = negative ? 0 - static_cast<uint64_t>(minimum) : maximum;
    const uint64_t cutoff = limit / 10;
    const uint64_t last = limit % 10;
    // Eighteen digits never overflow 64 bits: they are read without a look
    // at the limit, which they are held against once; any further digit is
    // checked as it comes.
    uint64_t v = 0;
    const int64_t first = i;
    for (; i < n && i - first < 18 && IsDigit(text[i]); ++i)
        v = 10 * v + static_cast<uint64_t>(text[i] - '0');
    bool digits = i > first;
    bool overflow = v > limit;
    for (; i < n && IsDigit(text[i]); ++i) {
        const auto d = static_cast<uint64_t>(text[i] - '0');
        digits = true;
        if (overflow || v > cutoff || (v == cutoff && d > last))
            overflow = true;
        else
            v = 10 * v + d;
    }
    // A decimal value (a DECIMAL or NUMERIC column arrives as text) keeps
    // its whole part; a fraction that is not zero is cut with 01S07.
    bool fractionCut = false;
    if (i < n && text[i] == '.') {
        for (++i; i < n && IsDigit(text[i]); ++i) {
            digits = true;
            fractionCut = fractionCut || text[i] != '0';
        }
    }
    while (i < n && IsSpace(text[i]))
        ++i;
    if (i < n || !digits) {
        *error = conv::kNotANumber;
        return -1;
    }
    if (overflow) {
        *error = conv::kOutOfRange;
        return -1;
    }
    *out = negative ? 0 - v : v;
    if (fractionCut) {
        *error = conv::kFractionCut;
        return 1;
    }
    *error = 0;
    return 0;
}

}  // namespace

int32_t CharToNumber(const char *text, int64_t n, int64_t minimum, uint64_t maximum,
                     uint64_t *out, uint32_t *error)
{
    return ParseInteger("CharToNumber", text, n, minimum, maximum, out, error);
}

int32_t CharToNumber64(const char *text, int64_t n, int64_t minimum, uint64_t maximum,
                       uint64_t *out, uint32_t *error)
{
    return ParseInteger("CharToNumber64", text, n, minimum, maximum, out, error);
}

int32_t CharToDecimal(const char *text, int64_t n, double *out, uint32_t *error)
{
    if (TraceOn())
        DebugLog("CharToDecimal: %.*s", static_cast<int>(std::min<int64_t>(n, 512)), text);
    if (n > 512) {
        *error = conv::kOutOfRange;
        return -1;
    }
    // A numeric literal alone, with blanks around it as around an integer:
    // no group separators, no currency sign, no NaN or infinity.
    std::string_view s = TrimSpace(std::string_view(text, static_cast<size_t>(n)));
    if (s.size() > 1 && s.front() == '+' && s[1] != '-')
        s.remove_prefix(1);
    const bool literal = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return IsDigit(c) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    }) && std::any_of(s.begin(), s.end(), IsDigit);
    double value = 0;
    const auto [end, ec] = literal ? std::from_chars(s.data(), s.data() + s.size(), value)
                                   : std::from_chars_result{s.data(), std::errc::invalid_argument};
    if (ec == std::errc::invalid_argument || end != s.data() + s.size()) {
        *error = conv::kNotANumber;
        return -1;
    }
    if (ec == std::errc::result_out_of_range) {
        *error = conv::kOutOfRange;
        return -1;
    }
    *out = value;
    return 0;
}

int32_t CharToNumeric(const char *text, int64_t n, SQL_NUMERIC_STRUCT *out, int32_t scale,
                      uint32_t precision, uint32_t *error)
{
    if (TraceOn())
        DebugLog("CharToNumeric: %.*s", static_cast<int>(n), text);
    std::string expanded;
    std::string_view rest = TrimSpace(std::string_view(text, static_cast<size_t>(n)));
    if (ExpandExponent(rest, expanded))
        rest = expanded;
    uint8_t sign = 1;
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
        sign = rest.front() == '-' ? 0 : 1;
        rest.remove_prefix(1);
    }
    // Digits with at most one point, at least one digit.
    if (std::none_of(rest.begin(), rest.end(), IsDigit) ||
        !std::all_of(rest.begin(), rest.end(), [](char c) { return IsDigit(c) || c == '.'; }) ||
        std::count(rest.begin(), rest.end(), '.') > 1) {
        *error = conv::kNotANumber;
        return -1;
    }
    const size_t point = rest.find('.');
    const bool hasPoint = point != std::string_view::npos;
    std::string_view whole = rest.substr(0, hasPoint ? point : rest.size());
    const std::string_view fraction = hasPoint ? rest.substr(point + 1) : std::string_view{};
    whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
    const auto f = static_cast<int64_t>(fraction.size());

    int32_t result = 0;
    std::string digits(whole);
    if (scale >= 0) {
        if (scale < f) {
            // Digits beyond the scale are cut: a loss where one is not 0.
            digits.append(fraction.substr(0, static_cast<size_t>(scale)));
            if (fraction.substr(static_cast<size_t>(scale)).find_first_not_of('0') != std::string_view::npos)
                result = 1;
        } else {
            digits.append(fraction);
            digits.append(static_cast<size_t>(scale - f), '0');
        }
    } else {
        // A negative scale counts tens: the last -scale whole digits go too.
        const size_t drop = std::min(digits.size(), static_cast<size_t>(-static_cast<int64_t>(scale)));
        const std::string_view cut = std::string_view(digits).substr(digits.size() - drop);
        if (cut.find_first_not_of('0') != std::string_view::npos ||
            fraction.find_first_not_of('0') != std::string_view::npos)
            result = 1;
        digits.resize(digits.size() - drop);
    }

    out->scale = static_cast<SQLSCHAR>(scale);
    // A precision of p digits at scale s holds p - s whole digits: more
    // are lost whole digits (the scaled digits are more than p).  Digits
    // cut beyond the scale are the only fraction lost; zeros among them
    // lose nothing.
    if (const size_t first = std::min(digits.find_first_not_of('0'), digits.size());
        precision > 0 && digits.size() - first > precision) {
        *error = conv::kOutOfRange;
        return -1;
    }

    // The scaled magnitude, as far as the 16 bytes of its field hold it
    // (every value of 38 digits, and those of 39 up to 2^128 - 1).
    std::string_view d(digits);
    if (!d.empty() && d.front() == '+')
        d.remove_prefix(1);
    unsigned __int128 magnitude = 0;
    constexpr unsigned __int128 kMax = ~static_cast<unsigned __int128>(0);
    for (char ch : d) {
        if (!IsDigit(ch)) {
            *error = conv::kNotANumber;
            return -1;
        }
        const auto digit = static_cast<unsigned>(ch - '0');
        if (magnitude > (kMax - digit) / 10) {
            *error = conv::kOutOfRange;
            return -1;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (precision == 0) {
        // No precision asked for: the digits the structure holds, at
        // least one and at least the scale, at most its 38 but for a
        // value of 39 digits.
        int64_t held = 0;
        for (unsigned __int128 m = magnitude; m > 0; m /= 10)
            ++held;
        precision = static_cast<uint32_t>(std::clamp<int64_t>(std::max<int64_t>(held, scale), 1, std::max<int64_t>(held, 38)));
    }
    out->precision = static_cast<SQLCHAR>(precision);
    out->sign = sign;
    for (size_t k = 0; k < sizeof out->val; ++k)
        out->val[k] = static_cast<SQLCHAR>(magnitude >> (8 * k));
    if (result)
        *error = conv::kFractionCut;
    return result;
}

int32_t CharToGuid(const char *text, int64_t n, SQLGUID *out, uint32_t *error)
{
    if (n != 36) {
        *error = conv::kLengthMismatch;
        return -1;
    }
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        *error = conv::kNotANumber;
        return -1;
    }
    auto field = [&](int from, int count) {
        uint64_t v = 0;
        for (int k = 0; k < count; ++k)
            v = 16 * v + HexDigitValue(text[from + k]);
        return v;
    };
    out->Data1 = static_cast<uint32_t>(field(0, 8));
    out->Data2 = static_cast<uint16_t>(field(9, 4));
    out->Data3 = static_cast<uint16_t>(field(14, 4));
    out->Data4[0] = static_cast<uint8_t>(field(19, 2));
    out->Data4[1] = static_cast<uint8_t>(field(21, 2));
    for (int k = 0; k < 6; ++k)
        out->Data4[2 + k] = static_cast<uint8_t>(field(24 + 2 * k, 2));
    *error = 0;
    return 0;
}

// --- converters ------------------------------------------------------------------

bool DateTimeTextFits(int32_t sqlType, const ConvTarget &to)
{
    if (to.bufferLength <= 0)
        return true;
    const int64_t room = to.cType == SQL_C_WCHAR ? to.bufferLength / 2 : to.bufferLength;
    int64_t whole = 19;
    if (sqlType == SQL_DATE || sqlType == SQL_TYPE_DATE)
        whole = 10;
    else if (sqlType == SQL_TIME || sqlType == SQL_TYPE_TIME)
        whole = 8;
    return room > whole;
}

bool WholeDigitsFit(const char *text, int64_t n, const ConvTarget &to)
{
    if (to.bufferLength <= 0)
        return true;
    // The whole digits are never more than the text: a text shorter than
    // the room fits without a look at it, as nearly every fetched one does.
    const int64_t room = to.cType == SQL_C_WCHAR ? to.bufferLength / 2 : to.bufferLength;
    if (n < room)
        return true;
    // The whole digits end at the point; a number with an exponent counts
    // whole.  One pass over the text, as it runs once per fetched value.
    int64_t point = -1;
    bool exponent = false;
    for (int64_t i = 0; i < n && !exponent; ++i) {
        const char c = text[i];
        if (c == '.' && point < 0)
            point = i;
        exponent = c == 'e' || c == 'E';
    }
    const int64_t whole = exponent || point < 0 ? n : point;
    return whole < room;
}

SQLRETURN ConvertCHAR(const char *text, int64_t a, int64_t t, const ConvTarget &to)
{
    if (TraceOn())
        DebugLog("ConvertCHAR: retBufferLength(%ld) to %s", static_cast<long>(to.bufferLength),
                 CTypeName(to.cType));
    switch (to.cType) {
    case SQL_C_GUID: {
        SQLGUID value{};
        if (CharToGuid(text, a, &value, to.error) < 0)
            return SQL_ERROR;
        return WriteValue(&value, sizeof value, 0, to);
    }
    case SQL_C_CHAR:
    case SQL_C_BINARY: {
        // The application's narrow text: the server's UTF-8 in the Unicode
        // driver, the code page in the ANSI driver (bytes without a
        // terminator for SQL_C_BINARY).
        const bool terminate = to.cType == SQL_C_CHAR;
        // A whole value in ASCII is the same bytes in the code page.
        if (!NarrowTextIsUtf8() && !(t == a && ascii_prefix(text, a) == a))
            return CopyOutUtf8ToCodePage(text, a, t, terminate, to.data, to.bufferLength,
                                         to.lengthPtr, to.error);
        return CopyOutChar(text, a, a, t, terminate, true, to.data, to.bufferLength,
                           to.lengthPtr, to.error);
    }
    case SQL_C_WCHAR:
        // Straight from the server's UTF-8, never through the code page.
        return CopyOutUtf8ToWide(text, a, t, to.data, to.bufferLength, to.lengthPtr, to.error);
    default:
        return ConvertTextToValue(text, a, to);
    }
}

SQLRETURN ConvertWCHAR(const char16_t *text, int64_t a, int64_t t, const ConvTarget &to)
{
    if (TraceOn())
        DebugLog("ConvertWCHAR: retBufferLength(%ld) to %s", static_cast<long>(to.bufferLength),
                 CTypeName(to.cType));
    switch (to.cType) {
    case SQL_C_CHAR:
        if (NarrowTextIsUtf8())
            return CopyOutWideToUtf8(text, a / 2, t == SQL_NO_TOTAL ? t : t / 2, to.data,
                                     to.bufferLength, to.lengthPtr, to.error);
        return CopyOutWideToChar(text, a / 2, a / 2, t == SQL_NO_TOTAL ? t : t / 2, true, true,
                                 to.data, to.bufferLength, to.lengthPtr, to.error);
    case SQL_C_WCHAR:
        return CopyOutWide(text, a, a, t, true, true, to.data, to.bufferLength, to.lengthPtr,
                           to.error);
    case SQL_C_BINARY:
        return CopyOutChar(text, a, a, t, false, true, to.data, to.bufferLength, to.lengthPtr,
                           to.error);
    default:
        break;
    }
    // Numbers, dates, intervals and GUIDs are read from the UTF-8 form of
    // the text, as from narrow text.
    if (TraceOn())
        DebugLog("%s", WideParserName(to.cType));
    const std::unique_ptr<char, decltype(&std::free)> utf8(wide_to_utf8_dup(text, a / 2),
                                                           &std::free);
    if (!utf8) {
        *to.error = 16;  // S1001
        return SQL_ERROR;
    }
    const auto n = static_cast<int64_t>(std::strlen(utf8.get()));
    if (to.cType == SQL_C_GUID) {
        SQLGUID value{};
        if (CharToGuid(utf8.get(), n, &value, to.error) < 0)
            return SQL_ERROR;
        return WriteValue(&value, sizeof value, 0, to);
    }
    return ConvertTextToValue(utf8.get(), n, to);
}

// --- date-time text -------------------------------------------------------------

namespace {

// A date, a time or a timestamp read from text.
struct DateTimeText {
    bool hasDate = false;
    bool hasTime = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    uint32_t fraction = 0;  // billionths
    bool fractionCut = false;  // digits beyond the ninth that were not 0
};

// Reads 1 to `most` digits.
bool Number(std::string_view &s, int most, int &out)
{
    int count = 0;
    int v = 0;
    while (!s.empty() && IsDigit(s.front()) && count < most) {
        v = 10 * v + (s.front() - '0');
        s.remove_prefix(1);
        ++count;
    }
    out = v;
    return count > 0;
}

bool Expect(std::string_view &s, char c)
{
    if (s.empty() || s.front() != c)
        return false;
    s.remove_prefix(1);
    return true;
}

bool ParseDate(std::string_view &s, DateTimeText &v)
{
    return Number(s, 4, v.year) && Expect(s, '-') && Number(s, 2, v.month) && Expect(s, '-') &&
           Number(s, 2, v.day);
}

bool ParseTime(std::string_view &s, DateTimeText &v)
{
    if (!(Number(s, 2, v.hour) && Expect(s, ':') && Number(s, 2, v.minute) && Expect(s, ':') &&
          Number(s, 2, v.second)))
        return false;
    if (Expect(s, '.')) {
        int digits = 0;
        while (!s.empty() && IsDigit(s.front())) {
            if (digits < 9)
                v.fraction = v.fraction * 10 + static_cast<uint32_t>(s.front() - '0');
            else if (s.front() != '0')
                v.fractionCut = true;
            ++digits;
            s.remove_prefix(1);
        }
        if (digits == 0)
            return false;
        for (; digits < 9; ++digits)
            v.fraction *= 10;
    }
    return true;
}

// A time-zone offset: "Z", or a sign and hours with optional minutes and
// seconds (a zone's local mean time of old: +09:18:59).
bool ParseZone(std::string_view &s)
{
    if (Expect(s, 'Z'))
        return true;
    if (s.empty() || (s.front() != '+' && s.front() != '-'))
        return false;
    s.remove_prefix(1);
    int hours = 0, minutes = 0, seconds = 0;
    if (!Number(s, 2, hours))
        return false;
    if (Expect(s, ':')) {
        if (!Number(s, 2, minutes))
            return false;
        if (Expect(s, ':') && !Number(s, 2, seconds))
            return false;
    } else {
        Number(s, 2, minutes);
    }
    return hours <= 23 && minutes <= 59 && seconds <= 59;
}

// 0, or the internal code of a text that is no date-time (22005) or one
// whose fields are out of range (22008).
uint32_t ParseDateTimeText(std::string_view s, DateTimeText &v)
{
    s = TrimSpace(s);
    std::string_view probe = s;
    int ignored = 0;
    Number(probe, 4, ignored);
    if (!probe.empty() && probe.front() == '-') {
        if (!ParseDate(s, v))
            return conv::kNotANumber;
        v.hasDate = true;
        if (Expect(s, ' ') || Expect(s, 'T')) {
            if (!ParseTime(s, v))
                return conv::kNotANumber;
            v.hasTime = true;
        }
    } else {
        if (!ParseTime(s, v))
            return conv::kNotANumber;
        v.hasTime = true;
    }
    if (!s.empty() && v.hasTime && !ParseZone(s))
        return conv::kNotANumber;
    if (!s.empty())
        return conv::kNotANumber;
    if (v.hasDate && (v.month < 1 || v.month > 12 || v.day < 1 || v.day > days_in_month(v.year, v.month)))
        return conv::kDateOverflow;
    if (v.hasTime && (v.hour > 23 || v.minute > 59 || v.second > 59))
        return conv::kDateOverflow;
    return 0;
}

}  // namespace

SQLRETURN ConvertDateTimeText(const char *text, int64_t n, int32_t sqlType, const ConvTarget &to)
{
    if (!IsDateTimeType(to.cType))
        return ConvertCHAR(text, n, n, to);
    const bool columnIsTime = sqlType == SQL_TIME || sqlType == SQL_TYPE_TIME;
    const bool columnIsDate = sqlType == SQL_DATE || sqlType == SQL_TYPE_DATE;
    const bool toDate = to.cType == SQL_C_DATE || to.cType == SQL_C_TYPE_DATE;
    const bool toTime = to.cType == SQL_C_TIME || to.cType == SQL_C_TYPE_TIME;
    if ((columnIsTime && toDate) || (columnIsDate && toTime)) {
        *to.error = conv::kRestrictedType;
        return SQL_ERROR;
    }
    DateTimeText v;
    if (const uint32_t code = ParseDateTimeText(std::string_view(text, static_cast<size_t>(n)), v)) {
        *to.error = code;
        return SQL_ERROR;
    }
    bool cut = v.fractionCut;
    switch (to.cType) {
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
        if (!v.hasDate) {
            *to.error = conv::kNotANumber;
            return SQL_ERROR;
        }
        cut = v.hour != 0 || v.minute != 0 || v.second != 0 || v.fraction != 0 || cut;
        const SQL_DATE_STRUCT d{static_cast<SQLSMALLINT>(v.year), static_cast<SQLUSMALLINT>(v.month),
                                static_cast<SQLUSMALLINT>(v.day)};
        if (cut)
            *to.error = conv::kFractionCut;
        return WriteValue(&d, sizeof d, cut ? 1 : 0, to);
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
        if (!v.hasTime) {
            *to.error = conv::kNotANumber;
            return SQL_ERROR;
        }
        cut = v.fraction != 0 || cut;
        const SQL_TIME_STRUCT tm{static_cast<SQLUSMALLINT>(v.hour),
                                 static_cast<SQLUSMALLINT>(v.minute),
                                 static_cast<SQLUSMALLINT>(v.second)};
        if (cut)
            *to.error = conv::kFractionCut;
        return WriteValue(&tm, sizeof tm, cut ? 1 : 0, to);
    }
    default: {
        if (!v.hasDate) {
            // A time of day read as a timestamp falls on today.
            DateTimeFields today;
            datetime_today(today);
            v.year = today.year;
            v.month = today.month;
            v.day = today.day;
        }
        const SQL_TIMESTAMP_STRUCT ts{static_cast<SQLSMALLINT>(v.year),
                                      static_cast<SQLUSMALLINT>(v.month),
                                      static_cast<SQLUSMALLINT>(v.day),
                                      static_cast<SQLUSMALLINT>(v.hour),
                                      static_cast<SQLUSMALLINT>(v.minute),
                                      static_cast<SQLUSMALLINT>(v.second),
                                      v.fraction};
        if (cut)
            *to.error = conv::kFractionCut;
        return WriteValue(&ts, sizeof ts, cut ? 1 : 0, to);
    }
    }
}
