// Intervals: their text ("[-]y-mm", "[-]d hh:mm:ss[.f]") into the ODBC
// interval structures, and those structures into the text a parameter
// sends.
//
// An interval value is one signed count: months for year-month intervals,
// seconds (a day counted as 24 hours) and their fraction for day-time ones.  A target
// structure takes it in its own fields: the leading field holds what the
// fields after it do not (22015 beyond its 32 bits or the digits of a
// leading precision that the application gave), and a trailing field
// that the target lacks is cut with 01S07.  Intervals of the other kind are
// 07006, as are targets that are neither text, bytes nor an interval.  As
// bytes an interval is the structure of its own type; as text or bytes it
// is never cut: a buffer too short for it is 22003.
#include "odbc/results/converters.h"
#include "odbc/results/getcolumn.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Nanoseconds in a unit of an interval structure's fraction, whose digits
// are the seconds precision (0 to 9; 6 by default: microseconds).
int64_t NanosPerFractionUnit(int precision)
{
    int64_t unit = 1;
    for (int i = std::clamp(precision, 0, 9); i < 9; ++i)
        unit *= 10;
    return unit;
}

int64_t PowerOfTen(int n)
{
    int64_t v = 1;
    for (int i = 0; i < n && i < 18; ++i)
        v *= 10;
    return v;
}

struct IntervalValue {
    bool yearMonth = false;
    bool negative = false;
    int64_t magnitude = 0;  // months, or whole seconds
    int64_t nanos = 0;      // and the fraction of a second
};

int64_t Digits(const char *&p, const char *end, int *count)
{
    int64_t v = 0;
    *count = 0;
    while (p < end && *p >= '0' && *p <= '9' && *count < 18) {
        v = v * 10 + (*p++ - '0');
        ++*count;
    }
    return v;
}

// The interval text of a column of type sqlType; false when it is none.
bool ParseIntervalText(const char *text, int64_t n, int32_t sqlType, IntervalValue *out)
{
    const char *p = text, *end = text + n;
    while (p < end && *p == ' ')
        ++p;
    out->negative = p < end && *p == '-';
    if (out->negative)
        ++p;
    int count = 0;
    const int64_t first = Digits(p, end, &count);
    if (count == 0)
        return false;
    out->yearMonth = sqlType == SQL_INTERVAL_YEAR_TO_MONTH || sqlType == SQL_INTERVAL_YEAR ||
                     sqlType == SQL_INTERVAL_MONTH;
    if (out->yearMonth) {
        if (p >= end || *p++ != '-')
            return false;
        const int64_t months = Digits(p, end, &count);
        if (count == 0 || months > 11)
            return false;
        out->magnitude = first * 12 + months;
    } else {
        if (p >= end || *p++ != ' ')
            return false;
        int64_t clock[3] = {};
        for (int i = 0; i < 3; ++i) {
            if (i > 0 && (p >= end || *p++ != ':'))
                return false;
            clock[i] = Digits(p, end, &count);
            if (count == 0)
                return false;
        }
        int64_t nanos = 0;
        if (p < end && *p == '.') {
            ++p;
            int digits = 0;
            for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits)
                if (digits < 9)
                    nanos = nanos * 10 + (*p - '0');
            for (; digits < 9; ++digits)
                nanos *= 10;
        }
        out->magnitude = ((first * 24 + clock[0]) * 60 + clock[1]) * 60 + clock[2];
        out->nanos = nanos;
    }
    while (p < end && *p == ' ')
        ++p;
    return p == end;
}

// The fields of each interval structure, from the first: years, months;
// days, hours, minutes, seconds (and the fraction).
struct Shape {
    int16_t cType;
    SQLINTERVAL kind;
    bool yearMonth;
    int first, last;  // fields 0 years, 1 months; 0 days, 1 hours, 2 minutes, 3 seconds
};
constexpr Shape kShapes[] = {
    {SQL_C_INTERVAL_YEAR, SQL_IS_YEAR, true, 0, 0},
    {SQL_C_INTERVAL_MONTH, SQL_IS_MONTH, true, 1, 1},
    {SQL_C_INTERVAL_YEAR_TO_MONTH, SQL_IS_YEAR_TO_MONTH, true, 0, 1},
    {SQL_C_INTERVAL_DAY, SQL_IS_DAY, false, 0, 0},
    {SQL_C_INTERVAL_HOUR, SQL_IS_HOUR, false, 1, 1},
    {SQL_C_INTERVAL_MINUTE, SQL_IS_MINUTE, false, 2, 2},
    {SQL_C_INTERVAL_SECOND, SQL_IS_SECOND, false, 3, 3},
    {SQL_C_INTERVAL_DAY_TO_HOUR, SQL_IS_DAY_TO_HOUR, false, 0, 1},
    {SQL_C_INTERVAL_DAY_TO_MINUTE, SQL_IS_DAY_TO_MINUTE, false, 0, 2},
    {SQL_C_INTERVAL_DAY_TO_SECOND, SQL_IS_DAY_TO_SECOND, false, 0, 3},
    {SQL_C_INTERVAL_HOUR_TO_MINUTE, SQL_IS_HOUR_TO_MINUTE, false, 1, 2},
    {SQL_C_INTERVAL_HOUR_TO_SECOND, SQL_IS_HOUR_TO_SECOND, false, 1, 3},
    {SQL_C_INTERVAL_MINUTE_TO_SECOND, SQL_IS_MINUTE_TO_SECOND, false, 2, 3},
};

const Shape *ShapeOf(int16_t cType)
{
    for (const Shape &s : kShapes)
        if (s.cType == cType)
            return &s;
    return nullptr;
}

// Units of each field: months a year, seconds a day, hour, minute and
// second.
constexpr int64_t kYearMonthUnits[] = {12, 1};
constexpr int64_t kDayTimeUnits[] = {86400, 3600, 60, 1};

}  // namespace

SQLRETURN ConvertIntervalText(const char *text, int64_t n, int32_t sqlType, const ConvTarget &to)
{
    if (to.cType == SQL_C_CHAR || to.cType == SQL_C_WCHAR) {
        // Only digits of the fraction may be cut.
        if (!WholeDigitsFit(text, n, to)) {
            *to.error = conv::kOutOfRange;
            return SQL_ERROR;
        }
        return ConvertCHAR(text, n, n, to);
    }
    // As bytes: the structure of the column's own interval type (its
    // fraction in the default six digits), whole or nothing.
    const bool bytes = to.cType == SQL_C_BINARY;
    const Shape *shape = ShapeOf(bytes ? static_cast<int16_t>(sqlType) : to.cType);
    const bool yearMonth = sqlType == SQL_INTERVAL_YEAR_TO_MONTH || sqlType == SQL_INTERVAL_YEAR ||
                           sqlType == SQL_INTERVAL_MONTH;
    if (!shape || shape->yearMonth != yearMonth) {
        *to.error = conv::kRestrictedType;
        return SQL_ERROR;
    }
    IntervalValue v;
    if (!ParseIntervalText(text, n, sqlType, &v)) {
        *to.error = conv::kNotANumber;
        return SQL_ERROR;
    }
    const int secondsPrecision = bytes ? 6 : to.secondsPrecision;
    SQL_INTERVAL_STRUCT out{};
    out.interval_type = shape->kind;
    out.interval_sign = v.negative ? SQL_TRUE : SQL_FALSE;
    const int64_t *units = v.yearMonth ? kYearMonthUnits : kDayTimeUnits;
    SQLUINTEGER fields[4] = {};
    int64_t rest = v.magnitude;
    for (int f = shape->first; f <= shape->last; ++f) {
        // The leading field holds what the others do not: more than its
        // 32 bits would wrap into a wrong interval, more digits than the
        // leading precision the application gave are beyond the target.
        const int64_t n = rest / units[f];
        const bool beyondLeading = f == shape->first && !bytes && to.leadingPrecision > 0 &&
                                   to.leadingPrecision < 10 && n >= PowerOfTen(to.leadingPrecision);
        if (n > int64_t{UINT32_MAX} || beyondLeading) {
            *to.error = conv::kIntervalOverflow;
            return SQL_ERROR;
        }
        fields[f] = static_cast<SQLUINTEGER>(n);
        rest %= units[f];
    }
    bool cut = rest != 0;
    SQLUINTEGER fraction = 0;
    if (!v.yearMonth && shape->last == 3) {
        const int64_t unit = NanosPerFractionUnit(secondsPrecision);
        fraction = static_cast<SQLUINTEGER>(v.nanos / unit);
        cut = cut || v.nanos % unit != 0;
    } else {
        cut = cut || v.nanos != 0;
    }
    if (v.yearMonth) {
        out.intval.year_month.year = fields[0];
        out.intval.year_month.month = fields[1];
    } else {
        out.intval.day_second.day = fields[0];
        out.intval.day_second.hour = fields[1];
        out.intval.day_second.minute = fields[2];
        out.intval.day_second.second = fields[3];
        out.intval.day_second.fraction = fraction;
    }
    if (bytes)
        return CopyOutChar(&out, sizeof out, sizeof out, 0, false, false, to.data, to.bufferLength, to.lengthPtr,
                           to.error);
    const SQLRETURN rc = WriteFixed(&out, sizeof out, to);
    if (rc == SQL_SUCCESS && cut) {
        *to.error = conv::kFractionCut;
        return SQL_SUCCESS_WITH_INFO;
    }
    return rc;
}

std::string IntervalStructText(const SQL_INTERVAL_STRUCT &v, int secondsPrecision)
{
    const char *sign = v.interval_sign == SQL_TRUE ? "-" : "";
    char text[96];
    switch (v.interval_type) {
    case SQL_IS_YEAR:
    case SQL_IS_MONTH:
    case SQL_IS_YEAR_TO_MONTH: {
        const uint64_t months = uint64_t{v.intval.year_month.year} * 12 + v.intval.year_month.month;
        std::snprintf(text, sizeof text, "%s%llu-%02llu", sign, static_cast<unsigned long long>(months / 12),
                      static_cast<unsigned long long>(months % 12));
        return text;
    }
    default: {
        const auto &d = v.intval.day_second;
        const uint64_t seconds = ((uint64_t{d.day} * 24 + d.hour) * 60 + d.minute) * 60 + d.second;
        // The fraction in units of the seconds precision, as nanoseconds.
        const int precision = std::clamp(secondsPrecision, 0, 9);
        const uint64_t nanos = precision == 0 ? 0 : uint64_t{d.fraction} % static_cast<uint64_t>(PowerOfTen(precision)) *
                                                        static_cast<uint64_t>(NanosPerFractionUnit(precision));
        std::snprintf(text, sizeof text, "%s%llu %02llu:%02llu:%02llu.%09llu", sign,
                      static_cast<unsigned long long>(seconds / 86400),
                      static_cast<unsigned long long>(seconds / 3600 % 24),
                      static_cast<unsigned long long>(seconds / 60 % 60),
                      static_cast<unsigned long long>(seconds % 60), static_cast<unsigned long long>(nanos));
        return text;
    }
    }
}

std::string IntervalFieldText(const SQL_INTERVAL_STRUCT &v, int16_t cType, int secondsPrecision)
{
    const auto &ds = v.intval.day_second;
    uint32_t field = 0;
    switch (cType) {
    case SQL_C_INTERVAL_YEAR: field = v.intval.year_month.year; break;
    case SQL_C_INTERVAL_MONTH: field = v.intval.year_month.month; break;
    case SQL_C_INTERVAL_DAY: field = ds.day; break;
    case SQL_C_INTERVAL_HOUR: field = ds.hour; break;
    case SQL_C_INTERVAL_MINUTE: field = ds.minute; break;
    case SQL_C_INTERVAL_SECOND: field = ds.second; break;
    default: return {};
    }
    std::string text = (v.interval_sign == SQL_TRUE ? "-" : "") + std::to_string(field);
    const int precision = std::clamp(secondsPrecision, 0, 9);
    if (cType == SQL_C_INTERVAL_SECOND && precision > 0 && ds.fraction != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, ".%0*u", precision, ds.fraction);
        text += digits;
    }
    return text;
}

bool IntervalStructValid(const SQL_INTERVAL_STRUCT &v, int secondsPrecision)
{
    // The fields after the leading one hold less than a unit of the field
    // before them, and the fraction has no more digits than its precision.
    const bool seconds = v.interval_type == SQL_IS_SECOND || v.interval_type == SQL_IS_DAY_TO_SECOND ||
                         v.interval_type == SQL_IS_HOUR_TO_SECOND || v.interval_type == SQL_IS_MINUTE_TO_SECOND;
    if (seconds && v.intval.day_second.fraction >= PowerOfTen(std::clamp(secondsPrecision, 0, 9)))
        return false;
    switch (v.interval_type) {
    case SQL_IS_YEAR_TO_MONTH:
        return v.intval.year_month.month < 12;
    case SQL_IS_DAY_TO_HOUR:
        return v.intval.day_second.hour < 24;
    case SQL_IS_DAY_TO_MINUTE:
        return v.intval.day_second.hour < 24 && v.intval.day_second.minute < 60;
    case SQL_IS_DAY_TO_SECOND:
        return v.intval.day_second.hour < 24 && v.intval.day_second.minute < 60 && v.intval.day_second.second < 60;
    case SQL_IS_HOUR_TO_MINUTE:
        return v.intval.day_second.minute < 60;
    case SQL_IS_HOUR_TO_SECOND:
        return v.intval.day_second.minute < 60 && v.intval.day_second.second < 60;
    case SQL_IS_MINUTE_TO_SECOND:
        return v.intval.day_second.second < 60;
    default:
        return v.interval_type >= SQL_IS_YEAR && v.interval_type <= SQL_IS_MINUTE_TO_SECOND;
    }
}

IntervalTextFault IntervalTextOfType(std::string_view text, int32_t sqlType, int leadingPrecision,
                                     int secondsPrecision, std::string *out)
{
    const Shape *shape = ShapeOf(static_cast<int16_t>(sqlType));
    if (!shape)
        return IntervalTextFault::NotALiteral;
    const char *p = text.data(), *end = text.data() + text.size();
    auto blanks = [&] {
        while (p < end && *p == ' ')
            ++p;
    };
    blanks();
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    int64_t fields[4] = {};
    bool overflow = false;
    for (int f = shape->first; f <= shape->last; ++f) {
        if (f > shape->first) {
            // y-m; d hh; hh:mm; mm:ss
            const char separator = shape->yearMonth ? '-' : f == 1 ? ' ' : ':';
            if (p >= end || *p != separator)
                return IntervalTextFault::NotALiteral;
            ++p;
            if (separator == ' ')
                blanks();
        }
        int count = 0;
        fields[f] = Digits(p, end, &count);
        if (count == 0)
            return IntervalTextFault::NotALiteral;
        if (f == shape->first) {
            // More digits than a count holds are beyond any precision.
            while (p < end && *p >= '0' && *p <= '9') {
                ++p;
                overflow = true;
            }
            const bool beyondPrecision =
                leadingPrecision > 0 && leadingPrecision < 18 && fields[f] >= PowerOfTen(leadingPrecision);
            overflow = overflow || beyondPrecision || fields[f] > int64_t{INT32_MAX};
        } else {
            if (count > 2)
                return IntervalTextFault::NotALiteral;
            const int64_t limit = shape->yearMonth ? 12 : f == 1 ? 24 : 60;
            overflow = overflow || fields[f] >= limit;
        }
    }
    std::string fraction;
    if (shape->last == 3 && !shape->yearMonth && p < end && *p == '.') {
        ++p;
        const char *digits = p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        if (p == digits)
            return IntervalTextFault::NotALiteral;
        fraction.assign(digits, p);
        while (!fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
        if (static_cast<int>(fraction.size()) > std::clamp(secondsPrecision, 0, 9))
            overflow = true;
    }
    blanks();
    if (p != end)
        return IntervalTextFault::NotALiteral;
    if (overflow)
        return IntervalTextFault::Overflow;
    if (out) {
        static constexpr const char *kYearMonthNames[] = {" years", " months"};
        static constexpr const char *kDayTimeNames[] = {" days", " hours", " minutes", " seconds"};
        out->clear();
        for (int f = shape->first; f <= shape->last; ++f) {
            if (!out->empty())
                *out += ' ';
            if (negative)
                *out += '-';
            *out += std::to_string(fields[f]);
            if (f == 3 && !fraction.empty())
                *out += '.' + fraction;
            *out += shape->yearMonth ? kYearMonthNames[f] : kDayTimeNames[f];
        }
    }
    return IntervalTextFault::None;
}

bool IntervalStructLeadingFits(const SQL_INTERVAL_STRUCT &v, int32_t sqlType, int leadingPrecision)
{
    const Shape *target = ShapeOf(static_cast<int16_t>(sqlType));
    if (!target || leadingPrecision <= 0 || leadingPrecision >= 18)
        return true;
    const bool yearMonth = v.interval_type == SQL_IS_YEAR || v.interval_type == SQL_IS_MONTH ||
                           v.interval_type == SQL_IS_YEAR_TO_MONTH;
    if (yearMonth != target->yearMonth)
        return true;  // refused as a conversion of its own
    int64_t total = 0;
    if (yearMonth) {
        total = int64_t{v.intval.year_month.year} * 12 + v.intval.year_month.month;
    } else {
        const auto &d = v.intval.day_second;
        total = ((int64_t{d.day} * 24 + d.hour) * 60 + d.minute) * 60 + d.second;
    }
    const int64_t unit = (yearMonth ? kYearMonthUnits : kDayTimeUnits)[target->first];
    return total / unit < PowerOfTen(leadingPrecision);
}
