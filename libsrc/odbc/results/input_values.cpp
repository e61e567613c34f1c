// Input values: date-time escapes, numeric structures and GUIDs on their
// way into parameter and row datasets.
//
// The database layer gets a structure when the value is one of {d ...},
// {t ...}, {ts ...} (lower case) and suits the parameter's SQL type, and the
// text as it was when it is no such escape.  An escape of one of these kinds
// whose value is no date or time is refused: sent as a structure of zeros
// it would store a date the application never wrote.
#include "odbc/results/input_values.h"

#include "odbc/diag/stmt_codes.h"
#include "odbc/results/converters.h"
#include "shared/column_info.h"
#include "shared/dataset.h"
#include "shared/sqlstate.h"
#include "util/datetime.h"
#include "util/utf8.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Digits of a second's fraction that the server keeps (microseconds):
// a parameter's decimal digits beyond them hold no more.
constexpr int16_t kServerFractionDigits = 6;

enum class EscapeKind { None, Date, Time, Timestamp };

struct EscapeValue {
    EscapeKind kind = EscapeKind::None;
    bool valid = false;
    SQL_TIMESTAMP_STRUCT ts{};
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads the escape in `work`, the value after its opening brace.
EscapeValue ParseEscape(std::string_view work)
{
    EscapeValue e;
    DateTimeKind kind;
    if (work.starts_with("ts ")) {
        e.kind = EscapeKind::Timestamp;
        kind = DateTimeKind::Timestamp;
        work.remove_prefix(3);
    } else if (work.starts_with("d ")) {
        e.kind = EscapeKind::Date;
        kind = DateTimeKind::Date;
        work.remove_prefix(2);
    } else if (work.starts_with("t ")) {
        e.kind = EscapeKind::Time;
        kind = DateTimeKind::Time;
        work.remove_prefix(2);
    } else {
        return e;
    }
    DateTimeFields f;
    const size_t used = datetime_literal_read(work, kind, f);
    if (used == 0)
        return e;
    // Nothing may follow the value but the closing brace.
    std::string_view rest = work.substr(used);
    while (!rest.empty() && IsBlank(rest.front()))
        rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '}')
        rest.remove_prefix(1);
    while (!rest.empty() && IsBlank(rest.front()))
        rest.remove_prefix(1);
    if (!rest.empty())
        return e;
    e.valid = true;
    e.ts = SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(f.year),   static_cast<SQLUSMALLINT>(f.month),
                                static_cast<SQLUSMALLINT>(f.day),    static_cast<SQLUSMALLINT>(f.hour),
                                static_cast<SQLUSMALLINT>(f.minute), static_cast<SQLUSMALLINT>(f.second),
                                f.fraction};
    return e;
}

void Retype(Coldata *column, uint32_t type, uint32_t width)
{
    if (column) {
        column->type = type;
        column->width = width;
    }
}

constexpr int32_t kInvalidEscape = -1;

// The escape of the work text read for `sqlType`: its kind made the SQL
// type it stands for (the parameter's own type, or the escape's when the
// caller has none); 0 when the text is kept, kInvalidEscape for an escape
// whose value is no date or time.
int32_t ResolveEscape(std::string_view work, int32_t sqlType, SQL_TIMESTAMP_STRUCT &ts)
{
    switch (sqlType) {
    case 0:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        break;
    default:  // SQL_VARCHAR and the rest keep the text
        return 0;
    }
    const EscapeValue e = ParseEscape(work);
    if (e.kind == EscapeKind::None)
        return 0;
    if (!e.valid)
        return kInvalidEscape;
    ts = e.ts;
    if (sqlType == 0)
        return e.kind == EscapeKind::Date ? SQL_DATE : e.kind == EscapeKind::Time ? SQL_TIME : SQL_TIMESTAMP;
    return sqlType;
}

// Stores the escape's structure when it suits the SQL type and the value's
// n bytes can hold it.
EscapeRead StoreEscape(void *cell, std::string_view work, int64_t n, Coldata *column, int32_t sqlType)
{
    SQL_TIMESTAMP_STRUCT ts{};
    switch (ResolveEscape(work, sqlType, ts)) {
    case kInvalidEscape:
        return EscapeRead::Invalid;
    case SQL_DATE:
    case SQL_TYPE_DATE:
        if (n < 6)
            return EscapeRead::Kept;
        {
            const SQL_DATE_STRUCT d{ts.year, ts.month, ts.day};
            std::memcpy(cell, &d, sizeof d);
        }
        Retype(column, CTYPE_DATE, 6);
        return EscapeRead::Stored;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        if (n < 6)
            return EscapeRead::Kept;
        {
            const SQL_TIME_STRUCT t{ts.hour, ts.minute, ts.second};
            std::memcpy(cell, &t, sizeof t);
        }
        Retype(column, CTYPE_TIME, 6);
        return EscapeRead::Stored;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        if (n < 16)
            return EscapeRead::Kept;
        std::memcpy(cell, &ts, sizeof ts);
        Retype(column, CTYPE_TIMESTAMP, 16);
        return EscapeRead::Stored;
    default:
        return EscapeRead::Kept;
    }
}

// The escape's value as ISO text, empty when the text is kept or the
// escape is invalid.
std::string EscapeText(std::string_view work, int32_t sqlType)
{
    SQL_TIMESTAMP_STRUCT ts{};
    char text[64];
    int n = 0;
    switch (ResolveEscape(work, sqlType, ts)) {
    case SQL_DATE:
    case SQL_TYPE_DATE:
        n = std::snprintf(text, sizeof text, "%04d-%02u-%02u", ts.year, ts.month, ts.day);
        break;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        n = std::snprintf(text, sizeof text, "%02u:%02u:%02u", ts.hour, ts.minute, ts.second);
        break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        n = std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", ts.year, ts.month, ts.day,
                          ts.hour, ts.minute, ts.second);
        if (ts.fraction > 0 && ts.fraction < 1000000000u) {
            n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%09u",
                               static_cast<unsigned>(ts.fraction));
            while (text[n - 1] == '0')
                --n;
        }
        break;
    default:
        return {};
    }
    return std::string(text, static_cast<size_t>(std::max(n, 0)));
}

// The work text: what follows the first character, within the value.
std::string_view WorkText(const char *text, size_t bytes)
{
    if (bytes <= 1)
        return {};
    return std::string_view(text + 1, strnlen(text + 1, bytes - 1));
}

}  // namespace

EscapeRead ParseDateTimeEscape(void *cell, const char *text, int64_t n, Coldata *column, int32_t sqlType)
{
    const size_t bytes = n > 0 ? static_cast<size_t>(n) : 0;
    const EscapeRead read = StoreEscape(cell, WorkText(text, bytes), n, column, sqlType);
    if (read == EscapeRead::Kept && bytes > 0)
        std::memcpy(cell, text, bytes);
    return read;
}

EscapeRead ParseDateTimeEscapeW(void *cell, const char16_t *text, int64_t n, Coldata *column,
                                int32_t sqlType)
{
    const size_t bytes = n > 0 ? static_cast<size_t>(n) : 0;
    const std::unique_ptr<char, decltype(&std::free)> utf8(
        wide_to_utf8_dup(text, static_cast<int64_t>(bytes / 2)), &std::free);
    const EscapeRead read = utf8 ? StoreEscape(cell, WorkText(utf8.get(), std::strlen(utf8.get())), n, column,
                                               sqlType)
                                 : EscapeRead::Kept;
    if (read == EscapeRead::Kept && bytes > 0)
        std::memcpy(cell, text, bytes);
    return read;
}

namespace {

// A date, time or timestamp literal as ODBC writes one, its fraction's
// digits kept as written so that none beyond a precision is lost unseen.
struct OdbcLiteral {
    EscapeKind kind = EscapeKind::None;
    SQL_TIMESTAMP_STRUCT ts{};
    std::string fraction;  // the digits after the point, trailing zeros dropped
};

bool LiteralDigits(std::string_view s, size_t &at, size_t least, size_t most, int &out)
{
    size_t count = 0;
    out = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9' && count < most) {
        out = out * 10 + (s[at++] - '0');
        ++count;
    }
    return count >= least && !(at < s.size() && s[at] >= '0' && s[at] <= '9');
}

bool LiteralDate(std::string_view s, size_t &at, OdbcLiteral &lit)
{
    int y = 0, m = 0, d = 0;
    if (!LiteralDigits(s, at, 4, 4, y) || at >= s.size() || s[at++] != '-' || !LiteralDigits(s, at, 1, 2, m) ||
        at >= s.size() || s[at++] != '-' || !LiteralDigits(s, at, 1, 2, d))
        return false;
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m))
        return false;
    lit.ts.year = static_cast<SQLSMALLINT>(y);
    lit.ts.month = static_cast<SQLUSMALLINT>(m);
    lit.ts.day = static_cast<SQLUSMALLINT>(d);
    return true;
}

bool LiteralTime(std::string_view s, size_t &at, OdbcLiteral &lit)
{
    int h = 0, mi = 0, sec = 0;
    if (!LiteralDigits(s, at, 1, 2, h) || at >= s.size() || s[at++] != ':' || !LiteralDigits(s, at, 2, 2, mi) ||
        at >= s.size() || s[at++] != ':' || !LiteralDigits(s, at, 2, 2, sec))
        return false;
    if (h > 23 || mi > 59 || sec > 59)
        return false;
    if (at < s.size() && s[at] == '.') {
        const size_t first = ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9')
            ++at;
        if (at == first)
            return false;
        lit.fraction.assign(s.substr(first, at - first));
    }
    lit.ts.hour = static_cast<SQLUSMALLINT>(h);
    lit.ts.minute = static_cast<SQLUSMALLINT>(mi);
    lit.ts.second = static_cast<SQLUSMALLINT>(sec);
    return true;
}

// The literal that the trimmed text is, by its form; kind None for any
// other text.
OdbcLiteral ReadBareLiteral(std::string_view s)
{
    OdbcLiteral lit;
    size_t at = 0;
    if (LiteralDate(s, at, lit)) {
        if (at == s.size()) {
            lit.kind = EscapeKind::Date;
            return lit;
        }
        if (s[at] != ' ')
            return OdbcLiteral{};
        while (at < s.size() && s[at] == ' ')
            ++at;
        if (LiteralTime(s, at, lit) && at == s.size()) {
            lit.kind = EscapeKind::Timestamp;
            return lit;
        }
        return OdbcLiteral{};
    }
    lit = OdbcLiteral{};
    at = 0;
    if (LiteralTime(s, at, lit) && at == s.size()) {
        lit.kind = EscapeKind::Time;
        return lit;
    }
    return OdbcLiteral{};
}


// A date, time or timestamp structure of `available` readable bytes (-1:
// all of it), its fields from the start and the rest zero.
SQL_TIMESTAMP_STRUCT ReadStruct(const uint8_t *data, int64_t available, size_t size)
{
    SQL_TIMESTAMP_STRUCT ts{};
    const size_t n = available < 0 ? size : std::min<size_t>(size, static_cast<size_t>(available));
    std::memcpy(&ts, data, std::min(n, sizeof ts));
    return ts;
}

// Whether a date, time or timestamp structure (cell type `type`) holds a
// value of the years 1 to 9999 with fields in their ranges.  (Digits of a
// fraction that a column does not hold are dropped by the column, as an
// Ingres date drops the whole fraction.)
bool ValidDateTimeStruct(uint32_t type, const uint8_t *data, int64_t available)
{
    const auto validTime = [](unsigned h, unsigned m, unsigned s) { return h <= 23 && m <= 59 && s <= 59; };
    if (type == CTYPE_TIME) {
        const SQL_TIMESTAMP_STRUCT t = ReadStruct(data, available, sizeof(SQL_TIME_STRUCT));
        // A time structure's fields are the timestamp's first three.
        return validTime(static_cast<uint16_t>(t.year), t.month, t.day);
    }
    const SQL_TIMESTAMP_STRUCT t =
        ReadStruct(data, available, type == CTYPE_TIMESTAMP ? sizeof(SQL_TIMESTAMP_STRUCT) : sizeof(SQL_DATE_STRUCT));
    const int year = t.year;
    if (year < 1 || year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(year, t.month))
        return false;
    return type != CTYPE_TIMESTAMP || (validTime(t.hour, t.minute, t.second) && t.fraction < 1000000000u);
}

// Whether a valid timestamp structure loses fields as the SQL type: a time
// of day for a date, digits of a fraction beyond a time's or timestamp's
// `digits` of seconds precision or the server's six (which the server
// would otherwise round, into the next day or year).
bool TimestampLosesFields(int32_t sqlType, int16_t digits, const uint8_t *data, int64_t available)
{
    const SQL_TIMESTAMP_STRUCT ts = ReadStruct(data, available, sizeof(SQL_TIMESTAMP_STRUCT));
    if (sqlType == SQL_TYPE_DATE || sqlType == SQL_DATE)
        return ts.hour != 0 || ts.minute != 0 || ts.second != 0 || ts.fraction != 0;
    if (sqlType == SQL_TYPE_TIME || sqlType == SQL_TIME || sqlType == SQL_TYPE_TIMESTAMP || sqlType == SQL_TIMESTAMP) {
        uint32_t unit = 1000000000;
        for (int16_t i = 0; i < std::clamp<int16_t>(digits, 0, kServerFractionDigits); ++i)
            unit /= 10;
        return ts.fraction % unit != 0;
    }
    return false;
}

int16_t SqlTypeKind(int32_t sqlType)
{
    switch (sqlType) {
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return SQL_TYPE_DATE;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return SQL_TYPE_TIME;
    default:
        return SQL_TYPE_TIMESTAMP;
    }
}

}  // namespace

DateTimeText ReadDateTimeText(const uint8_t *text, int64_t n, bool wide, int32_t sqlType, int16_t digits,
                              std::string *iso, bool *escape)
{
    if (escape)
        *escape = false;
    std::string narrow;
    if (wide) {
        // Only ASCII makes a literal: anything else stands as a character no literal holds.
        for (int64_t i = 0; i + 1 < n; i += 2) {
            char16_t u;
            std::memcpy(&u, text + i, sizeof u);
            narrow += u < 0x80 ? static_cast<char>(u) : '\x7f';
        }
    } else if (n > 0) {
        narrow.assign(reinterpret_cast<const char *>(text), static_cast<size_t>(n));
    }
    std::string_view s = narrow;
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);

    OdbcLiteral lit;
    if (!s.empty() && s.front() == '{') {
        const EscapeValue e = ParseEscape(s.substr(1));
        if (e.kind == EscapeKind::None)
            return DateTimeText::NotLiteral;
        if (!e.valid)
            return DateTimeText::InvalidEscape;
        lit.kind = e.kind;
        lit.ts = e.ts;
        // A structure holds the whole value but for a time escape for a
        // timestamp (its date is today's) and a timestamp's fraction for a
        // time, which no time structure holds: those go as their text.
        if (escape)
            *escape = !(e.kind == EscapeKind::Time && SqlTypeKind(sqlType) == SQL_TYPE_TIMESTAMP) &&
                      !(e.kind == EscapeKind::Timestamp && e.ts.fraction != 0 &&
                        SqlTypeKind(sqlType) == SQL_TYPE_TIME);
        if (e.kind == EscapeKind::Timestamp && e.ts.fraction != 0) {
            char f[16];
            std::snprintf(f, sizeof f, "%09u", static_cast<unsigned>(e.ts.fraction));
            lit.fraction = f;
        }
    } else {
        lit = ReadBareLiteral(s);
        if (lit.kind == EscapeKind::None)
            return DateTimeText::NotLiteral;
    }
    while (!lit.fraction.empty() && lit.fraction.back() == '0')
        lit.fraction.pop_back();

    const int16_t target = SqlTypeKind(sqlType);
    const size_t room = static_cast<size_t>(std::clamp<int16_t>(digits, 0, kServerFractionDigits));
    const bool timeOfDay = lit.ts.hour != 0 || lit.ts.minute != 0 || lit.ts.second != 0 || !lit.fraction.empty();
    if (target == SQL_TYPE_DATE) {
        if (lit.kind == EscapeKind::Time)
            return DateTimeText::NotLiteral;
        if (timeOfDay)
            return DateTimeText::FieldsLost;
    } else if (target == SQL_TYPE_TIME) {
        if (lit.kind == EscapeKind::Date)
            return DateTimeText::NotLiteral;
        if (lit.fraction.size() > room)
            return DateTimeText::FieldsLost;
    } else {
        if (lit.fraction.size() > room)
            return DateTimeText::FieldsLost;
        if (lit.kind == EscapeKind::Time) {
            DateTimeFields today;
            datetime_today(today);
            lit.ts.year = static_cast<SQLSMALLINT>(today.year);
            lit.ts.month = static_cast<SQLUSMALLINT>(today.month);
            lit.ts.day = static_cast<SQLUSMALLINT>(today.day);
        }
    }
    if (iso) {
        char out[64];
        const SQL_TIMESTAMP_STRUCT &t = lit.ts;
        if (target == SQL_TYPE_DATE)
            std::snprintf(out, sizeof out, "%04d-%02u-%02u", t.year, t.month, t.day);
        else if (target == SQL_TYPE_TIME)
            std::snprintf(out, sizeof out, "%02u:%02u:%02u", t.hour, t.minute, t.second);
        else
            std::snprintf(out, sizeof out, "%04d-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                          t.second);
        *iso = out;
        if (target != SQL_TYPE_DATE && !lit.fraction.empty())
            *iso += "." + lit.fraction;
    }
    return DateTimeText::Value;
}

namespace {

// The bytes of a time's text before the UTC offset it ends with
// ("10:20:30+02", "... 10:20:30.5-05:30", blanks after it), or n when it
// ends with none: a sign after a colon, two digits, and a colon and two
// more digits or not.
int64_t BeforeZoneOffset(const uint8_t *text, int64_t n, bool wide)
{
    const int64_t unit = wide ? 2 : 1;
    std::string narrow;
    for (int64_t i = 0; i + unit <= n; i += unit) {
        char16_t c = text[i];
        if (wide)
            std::memcpy(&c, text + i, sizeof c);
        narrow += c < 0x80 ? static_cast<char>(c) : '\x7f';
    }
    std::string_view s = narrow;
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    const auto digits = [&](size_t at) {
        return at + 2 <= s.size() && std::isdigit(static_cast<unsigned char>(s[at])) &&
               std::isdigit(static_cast<unsigned char>(s[at + 1]));
    };
    for (const size_t tail : {size_t{3}, size_t{6}}) {
        if (s.size() <= tail)
            continue;
        const size_t sign = s.size() - tail;
        if ((s[sign] != '+' && s[sign] != '-') || !digits(sign + 1) || (tail == 6 && (s[sign + 3] != ':' || !digits(sign + 4))))
            continue;
        if (s.substr(0, sign).find(':') != std::string_view::npos)
            return static_cast<int64_t>(sign) * unit;
    }
    return n;
}

}  // namespace

bool IsCharacterSqlType(int32_t t)
{
    switch (t) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
        return true;
    default:
        return false;
    }
}

uint32_t DateTimeRefusal(int16_t cType, const uint8_t *data, int64_t n, int32_t sqlType, int16_t digits, bool *escape,
                         bool zoneOffset)
{
    if (escape)
        *escape = false;
    uint32_t cell = 0;
    switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
        if (!IsDateTimeType(sqlType))
            return 0;
        if (zoneOffset)
            n = BeforeZoneOffset(data, n, cType == SQL_C_WCHAR);
        switch (ReadDateTimeText(data, n, cType == SQL_C_WCHAR, sqlType, digits, nullptr, escape)) {
        case DateTimeText::Value:
            return 0;
        case DateTimeText::NotLiteral:
            return kErrInvalidCharValue;
        case DateTimeText::FieldsLost:
            return kErrDatetimeOverflow;
        case DateTimeText::InvalidEscape:
            return kErrDatetimeFormat;
        }
        return 0;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
        cell = CTYPE_DATE;
        break;
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
        cell = CTYPE_TIME;
        break;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
        cell = CTYPE_TIMESTAMP;
        break;
    default:
        return 0;
    }
    // A structure that holds no date or time (a negative or five-digit
    // year, February 30, 24:00, a fraction of a whole second or more) is
    // refused, never sent as another value; so is a field the SQL type has
    // no room for, never dropped or rounded away.
    if (!ValidDateTimeStruct(cell, data, n))
        return IsCharacterSqlType(sqlType) ? uint32_t{kErrDatetimeOverflow} : uint32_t{kErrDatetimeFormat};
    if (cell == CTYPE_TIMESTAMP && TimestampLosesFields(sqlType, digits, data, n))
        return kErrDatetimeOverflow;
    return 0;
}

void NumericToDouble(void *cell, const SQL_NUMERIC_STRUCT &value)
{
    double d = 0;
    for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i)
        if (value.val[i] != 0)
            d += value.val[i] * PowerOfInt(256.0, i);
    d /= PowerOfInt(10.0, static_cast<int8_t>(value.scale));
    if (value.sign == 0)
        d = -d;
    std::memcpy(cell, &d, sizeof d);
}

void NumericToText(void *cell, const SQL_NUMERIC_STRUCT &value)
{
    // The 128-bit little-endian magnitude, divided by 10 digit by digit.
    uint8_t magnitude[SQL_MAX_NUMERIC_LEN];
    std::memcpy(magnitude, value.val, sizeof magnitude);
    char digits[48];
    int count = 0;
    bool nonZero = true;
    while (nonZero && count < 40) {
        unsigned remainder = 0;
        nonZero = false;
        for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i) {
            const unsigned current = (remainder << 8) | magnitude[i];
            magnitude[i] = static_cast<uint8_t>(current / 10);
            remainder = current % 10;
            nonZero = nonZero || magnitude[i] != 0;
        }
        digits[count++] = static_cast<char>('0' + remainder);
    }
    // digits[] holds the value's digits, least significant first.
    int scale = static_cast<int8_t>(value.scale);
    char text[kNumericTextWidth];
    if (scale < -(static_cast<int>(kNumericTextWidth) - count - 3) || scale > 40) {
        double d;  // too far from the digits to write out: the nearest double
        NumericToDouble(&d, value);
        std::snprintf(text, sizeof text, "%.17g", d);
    } else {
        bool zero = count == 1 && digits[0] == '0';
        int n = 0;
        if (value.sign == 0 && !zero)
            text[n++] = '-';
        if (scale <= 0) {
            for (int i = count - 1; i >= 0; --i)
                text[n++] = digits[i];
            for (int i = 0; i < -scale && !zero; ++i)
                text[n++] = '0';
        } else {
            const int whole = count - scale;
            if (whole <= 0)
                text[n++] = '0';
            for (int i = count - 1; i >= scale; --i)
                text[n++] = digits[i];
            text[n++] = '.';
            for (int i = scale - 1; i >= 0; --i)
                text[n++] = i < count ? digits[i] : '0';
        }
        text[n] = '\0';
    }
    std::memcpy(cell, text, std::strlen(text) + 1);
}

bool NumericInputToText(void *cell, SQL_NUMERIC_STRUCT value, int16_t precision, int16_t scale)
{
    // The digits of the magnitude alone, then the value with its scale.
    value.scale = 0;
    char digits[kNumericTextWidth];
    NumericToText(digits, value);
    const size_t count = std::strlen(digits) - (digits[0] == '-' ? 1 : 0);
    if (precision > 0 && count > static_cast<size_t>(precision) && !(count == 1 && digits[0] == '0'))
        return false;
    value.scale = static_cast<SQLSCHAR>(scale);
    value.precision = static_cast<SQLCHAR>(precision);
    NumericToText(cell, value);
    return true;
}

void GuidToText(void *cell, const SQLGUID &value)
{
    char text[kGuidCellWidth + 8];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(value.Data1), value.Data2, value.Data3, value.Data4[0],
                  value.Data4[1], value.Data4[2], value.Data4[3], value.Data4[4], value.Data4[5],
                  value.Data4[6], value.Data4[7]);
    std::memcpy(cell, text, kGuidCellWidth);
}

std::string DateTimeEscapeText(const char *text, int64_t n)
{
    return EscapeText(WorkText(text, n > 0 ? static_cast<size_t>(n) : 0), 0);
}

std::string DateTimeEscapeTextW(const char16_t *text, int64_t n)
{
    const std::unique_ptr<char, decltype(&std::free)> utf8(
        wide_to_utf8_dup(text, n > 0 ? n / 2 : 0), &std::free);
    return utf8 ? EscapeText(WorkText(utf8.get(), std::strlen(utf8.get())), 0) : std::string();
}

void TextOrEscapeToCell(uint8_t *cell, uint32_t width, const uint8_t *text, int64_t n, bool wide)
{
    char16_t first = 0;
    if (wide && n >= 2)
        memcpy(&first, text, sizeof first);
    else if (!wide && n >= 1)
        first = static_cast<unsigned char>(text[0]);
    const std::string iso = first != u'{' ? std::string()
                            : wide        ? DateTimeEscapeTextW(reinterpret_cast<const char16_t *>(text), n)
                                          : DateTimeEscapeText(reinterpret_cast<const char *>(text), n);
    if (iso.empty()) {
        memcpy(cell, text, static_cast<size_t>(std::min<int64_t>(n, width)));
    } else if (wide) {
        for (size_t i = 0; i < iso.size() && 2 * i + 1 < width; ++i) {
            const char16_t u = static_cast<unsigned char>(iso[i]);
            memcpy(cell + 2 * i, &u, sizeof u);
        }
    } else {
        memcpy(cell, iso.data(), std::min<size_t>(iso.size(), width));
    }
}
