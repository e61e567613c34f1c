// Canonical values: the driver's and the oracle's reading of one value
// become the same text when, and only when, the values are the same.
#include "drivers/checker/checker.h"

#include "harness/text_codec.h"

#include <sql.h>
#include <sqlext.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace chk {

// Sorts ODBC type codes into families and rewrites a value's text into one fixed spelling for its
// family. The server's type name matters only for telling a float4 from a double, and the family
// is what CanonOracle later switches on to reach the Canon functions, DateTime or NarrowText.
// Clock text, alone or inside a timestamp or interval, goes through ParseClock and becomes whole
// microseconds. A clock or interval that cannot be read comes back with a leading question mark,
// while a date outside the supported years sets the value's error flag. No state is kept between
// calls.
Family FamilyOf(int sqlType, const std::string &pgTypeName)
{
    switch (sqlType) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        return Family::Int;
    case SQL_REAL:
        return Family::Real4;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return pgTypeName == "float4" ? Family::Real4 : Family::Real;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return Family::Decimal;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return Family::Text;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return Family::Binary;
    case SQL_TYPE_DATE:
        return Family::Date;
    case SQL_TYPE_TIME:
        return Family::Time;
    case SQL_TYPE_TIMESTAMP:
        return Family::Timestamp;
    case SQL_INTERVAL_YEAR_TO_MONTH:
    case SQL_INTERVAL_YEAR:
    case SQL_INTERVAL_MONTH:
        return Family::IntervalYM;
    case SQL_INTERVAL_DAY_TO_SECOND:
        return Family::IntervalDS;
    case SQL_BIT:
        return Family::Bit;
    default:
        return Family::Other;
    }
}

// Seventeen significant digits are enough to tell any two doubles apart, so equal text means equal
// value: 0.1 becomes 0.10000000000000001. The special values are spelled out first because
// printf's spelling of them varies between platforms.
std::string CanonDouble(double v)
{
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v < 0 ? "-Infinity" : "Infinity";
    // Negative zero compares equal to zero, so only signbit can keep the two apart in the text.
    if (v == 0)
        return std::signbit(v) ? "-0" : "0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// A decimal number's digits without a sign of zero, leading or trailing
// zeros, a currency sign or group separators.
std::string CanonDecimal(const std::string &text)
{
    // Symbols are dropped before the sign is looked for, so "-$1,234.50" and "$-1,234.50" both
    // become "-1234.50" here and end as "-1234.5".
    std::string s;
    for (char ch : text)
        if (ch != '$' && ch != ',' && ch != ' ' && ch != '+')
            s += ch;
    bool negative = !s.empty() && s[0] == '-';
    if (negative)
        s.erase(0, 1);
    const std::size_t dot = s.find('.');
    std::string whole = dot == std::string::npos ? s : s.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
    // The last digit of the whole part stays, so "000.5" gives "0.5"; a text such as ".5" has no
    // whole part and gets its zero just below.
    while (whole.size() > 1 && whole[0] == '0')
        whole.erase(0, 1);
    if (whole.empty())
        whole = "0";
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    // The sign is decided after trimming, since only then does "-0.00" show itself as plain "0"
    // and lose its minus.
    std::string out = whole + (frac.empty() ? "" : "." + frac);
    if (out == "0")
        negative = false;
    return (negative ? "-" : "") + out;
}

namespace {

// hh:mm:ss[.f...] with an optional sign, in microseconds; false when the
// text is not such a time.
bool ParseClock(const std::string &t, int64_t *micros)
{
    // The index i is shared with the number lambda, which moves it past the digits and fails when
    // there are none. Hours have no upper limit, so an interval's "100:00:00" is read too. The
    // result is written only on success.
    std::size_t i = 0;
    int sign = 1;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        sign = t[i++] == '-' ? -1 : 1;
    int64_t h = 0, m = 0, s = 0, f = 0;
    int digits = 0;
    auto number = [&](int64_t *out) {
        std::size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            *out = *out * 10 + (t[i++] - '0');
        return i > start;
    };
    if (!number(&h) || i >= t.size() || t[i++] != ':' || !number(&m) || i >= t.size() || t[i++] != ':' ||
        !number(&s))
        return false;
    if (i < t.size() && t[i] == '.') {
        ++i;
        // Digits after the sixth are read but not used, so a finer fraction is cut, not rounded.
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            if (digits < 6) {
                f = f * 10 + (t[i] - '0');
                ++digits;
            }
            ++i;
        }
    }
    if (i != t.size())
        return false;
    // Scales a short fraction up to microseconds: for ".5" f is 5 with one digit read, and five
    // more multiplications make it 500000.
    while (digits++ < 6)
        f *= 10;
    *micros = sign * (((h * 60 + m) * 60 + s) * 1000000 + f);
    return true;
}

std::vector<std::string> Words(const std::string &text)
{
    // Runs of spaces give no empty words, which lets IntervalFields look at the first character of
    // a word without a length check.
    std::vector<std::string> words;
    std::string w;
    for (char ch : text) {
        if (ch == ' ') {
            if (!w.empty())
                words.push_back(w);
            w.clear();
        } else {
            w += ch;
        }
    }
    if (!w.empty())
        words.push_back(w);
    return words;
}

std::string Fraction6(int64_t micros)
{
    char buf[16];
    // The zero padding keeps the fraction's place value: 5000 microseconds must read "005000", not
    // "5000".
    std::snprintf(buf, sizeof buf, "%06lld", static_cast<long long>(micros));
    return buf;
}

// A date or timestamp of the years 1 to 9999, or an error value.
Value DateTime(const std::string &text, bool withTime)
{
    Value v;
    if (text.find("infinity") != std::string::npos || text.find("BC") != std::string::npos) {
        v.error = true;
        v.text = text;
        return v;
    }
    // A dash at position 4 or before ends a year of at most four digits; in "10000-01-01" it
    // stands at position 5. Past this check the date can be taken as the first ten characters.
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos || dash > 4) {
        v.error = true;  // a year of five digits or more
        v.text = text;
        return v;
    }
    if (!withTime) {
        v.text = text.substr(0, 10);
        return v;
    }
    // The clock starts after the ten characters of the date and one separator; a bare date counts
    // as midnight.
    std::string clock = text.size() > 11 ? text.substr(11) : "00:00:00";
    // A time zone's offset follows the clock of a timestamptz.
    const std::size_t zone = clock.find_first_of("+-");
    // Only the offset's text is removed and the hours are not shifted, so "12:00:00+02" is kept as
    // 12:00:00.
    if (zone != std::string::npos)
        clock.erase(zone);
    int64_t micros = 0;
    if (!ParseClock(clock, &micros)) {
        v.text = "?" + text;
        return v;
    }
    const int64_t secs = micros / 1000000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %02lld:%02lld:%02lld.%s", text.substr(0, 10).c_str(),
                  static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                  static_cast<long long>(secs % 60), Fraction6(micros % 1000000).c_str());
    v.text = buf;
    return v;
}

}  // namespace

// A TIME in the driver's text or the server's, to the microsecond.
std::string CanonTime(const std::string &text)
{
    std::string clock = text;
    // Cuts a zone offset as DateTime does. Because the fraction is always written with six digits,
    // "08:15:30.5" and "08:15:30.500" both give "08:15:30.500000".
    const std::size_t zone = clock.find_first_of("+-");
    if (zone != std::string::npos)
        clock.erase(zone);
    int64_t micros = 0;
    if (!ParseClock(clock, &micros))
        return "?" + text;
    const int64_t secs = micros / 1000000;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%s", static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60),
                  Fraction6(micros % 1000000).c_str());
    return buf;
}

namespace {

// The months, days and microseconds of an interval's text; false when the
// text is none.
bool IntervalFields(const std::string &text, bool yearMonth, int64_t &months, int64_t &days, int64_t &micros)
{
    months = days = micros = 0;
    const std::vector<std::string> w = Words(text);
    // Lowercase letters mark PostgreSQL's form with unit names, where each number carries its own
    // sign; without them the text is a lone clock or the driver's form.
    bool units = false;
    for (const std::string &word : w)
        if (word.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
            units = true;
    if (units) {
        for (std::size_t i = 0; i < w.size(); ++i) {
            int64_t t = 0;
            // The clock is tried first, because strtoll would take the hours of "04:00:00" as a
            // plain number and then want a unit after it. For example, "1 year 2 mons -3 days
            // 04:00:00" gives 14 months, -3 days and 14400000000 microseconds.
            if (ParseClock(w[i], &t)) {
                micros += t;
                continue;
            }
            if (i + 1 >= w.size())
                return false;
            const int64_t n = std::strtoll(w[i].c_str(), nullptr, 10);
            const std::string &unit = w[++i];
            // Matching on the start of the word accepts singular and plural alike, as in "mon" and
            // "mons".
            if (unit.rfind("year", 0) == 0)
                months += 12 * n;
            else if (unit.rfind("mon", 0) == 0)
                months += n;
            else if (unit.rfind("day", 0) == 0)
                days += n;
            else
                return false;
        }
    } else if (int64_t t0 = 0; w.size() == 1 && ParseClock(w[0], &t0)) {
        micros = t0;  // PostgreSQL's text of an interval of no months or days
    } else if (yearMonth && w.size() == 1) {
        const std::string &t = w[0];
        const bool negative = !t.empty() && t[0] == '-';
        // With a leading minus the search starts at 1, to find the dash between years and months
        // and not the sign. "-1-02" is read as 1 * 12 + 2 = 14 and then negated to -14.
        const std::size_t dash = t.find('-', negative ? 1 : 0);
        if (dash == std::string::npos)
            return false;
        months = std::strtoll(t.c_str() + (negative ? 1 : 0), nullptr, 10) * 12 +
                 std::strtoll(t.c_str() + dash + 1, nullptr, 10);
        if (negative)
            months = -months;
    } else {
        bool negative = false;
        for (const std::string &word : w) {
            int64_t t = 0;
            if (ParseClock(word, &t)) {
                micros += t;
            } else {
                // The sign is taken from the character and not from the number, because in "-0
                // 02:00:00" the day count is 0 and would lose it. Magnitudes are summed first and
                // the one sign is applied to days and clock at the end.
                negative = negative || word[0] == '-';
                days += std::llabs(std::strtoll(word.c_str(), nullptr, 10));
            }
        }
        if (negative) {
            days = -days;
            micros = -std::llabs(micros);
        }
    }
    return true;
}

}  // namespace

// An interval in either form, PostgreSQL's ("1 year 2 mons", "-1 days
// +02:00:00.5") or the driver's ("1-02", "-1 02:00:00.5": one sign for the
// whole), as months or as microseconds.  A day-time value gives months as
// 30 days each, as the drivers' day-time form does.
std::string CanonInterval(const std::string &text, bool yearMonth)
{
    int64_t months = 0, days = 0, micros = 0;
    if (!IntervalFields(text, yearMonth, months, days, micros))
        return "?" + text;
    // Days or a clock other than zero do not fit a year-month value and are marked. PostgreSQL's
    // "00:00:00" and the driver's "0-00" both give "0".
    if (yearMonth)
        return (days || micros) ? "?" + text : std::to_string(months);
    // Both "-1 02:00:00.5" and "-1 days -02:00:00.5" arrive here as -1 day and -7200500000
    // microseconds, and so give -93600500000.
    return std::to_string((months * 30 + days) * 86400000000LL + micros);
}

// Keeps months apart from the 30-day rule of CanonInterval: "1 mon 2 days" gives "1 months
// 172800000000", where CanonInterval would give 2764800000000.
std::string IntervalMonthsApart(const std::string &text)
{
    int64_t months = 0, days = 0, micros = 0;
    if (!IntervalFields(text, false, months, days, micros))
        return "?" + text;
    return std::to_string(months) + " months " + std::to_string(days * 86400000000LL + micros);
}

// UTF-8 text as the ANSI driver gives it: each character its code page
// lacks (one beyond the BMP too) as one '?'.
std::string NarrowText(const std::string &utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte tells the length of the UTF-8 sequence, so i must stand on the start of a
        // character at each turn.
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string one = vnxtest::ToNarrow(utf8.substr(i, n));
        // Converting one character at a time lets a result of several question marks shrink to one
        // without merging neighbours. Other characters are turned back, so the outcome is UTF-8
        // again.
        out += one.find_first_not_of('?') == std::string::npos ? "?" : vnxtest::FromNarrow(one);
        i += n;
    }
    return out;
}

Value CanonOracle(Family f, const std::string &text, bool narrow, long padTo)
{
    Value v;
    switch (f) {
    case Family::Real:
        v.text = CanonDouble(std::strtod(text.c_str(), nullptr));
        return v;
    case Family::Real4:
        // Parsed as a float and then widened, "0.1" gives 0.10000000149011612; strtod would keep
        // the nearer double and give 0.10000000000000001, which no float4 holds.
        v.text = CanonDouble(static_cast<double>(std::strtof(text.c_str(), nullptr)));
        return v;
    case Family::Decimal:
        v.text = CanonDecimal(text);
        return v;
    case Family::Text:
        v.text = narrow ? NarrowText(text) : text;
        return v;
    case Family::Binary:
        // The text is hexadecimal, two digits a byte, so padTo bytes need 2 * padTo digits:
        // "\x0102" padded to 4 becomes "01020000". A padTo of zero adds nothing, and longer values
        // are not cut.
        v.text = text.rfind("\\x", 0) == 0 ? text.substr(2) : text;
        if (static_cast<long>(v.text.size()) < 2 * padTo)
            v.text.append(static_cast<std::size_t>(2 * padTo) - v.text.size(), '0');
        return v;
    case Family::Date:
        return DateTime(text, false);
    case Family::Timestamp:
        return DateTime(text, true);
    case Family::Time:
        v.text = CanonTime(text);
        return v;
    case Family::IntervalYM:
        v.text = CanonInterval(text, true);
        return v;
    case Family::IntervalDS:
        v.text = CanonInterval(text, false);
        return v;
    case Family::Bit:
        // PostgreSQL writes a boolean as t or f, while a bit reads as 1 or 0; other text passes
        // unchanged.
        v.text = text == "t" ? "1" : text == "f" ? "0" : text;
        return v;
    default:
        v.text = text;
        return v;
    }
}

}  // namespace chk
