// The cells of ODBC's conversion tables beyond the round trips of values a
// column holds (checker.cpp): text read into every typed C target, values
// that no column holds written through the C types that carry them (NaN and
// the infinities, MONEY's ends, dates of negative and five-digit years and
// of days that are none, nanoseconds, text that is no hexadecimal, bytes for
// character columns, intervals of the other kind, with fields beyond their
// units or with the descriptors' precisions), output and input-output
// parameters of a procedure whose buffers hold leftovers, SQL_DEFAULT_PARAM,
// parameter arrays with NULLs among their sets, and values given at
// execution in pieces.  The model computes each cell's outcome from ODBC's
// tables; what the server then holds is read through libpq.
//
// A cell is reported as a case of the regression table: its column type,
// its value, its C type and, in the case's expression, the cell's family
// and descriptor fields ("cell text p=10 s=2 l=2").
#include "drivers/typecheck/checker.h"

#include "harness/text_codec.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <cstring>
#include <ctime>
#include <limits>
#include <sstream>

namespace typecheck {

namespace {


template <class T>
T Load(const std::vector<unsigned char> &b)
{
    T v{};
    std::memcpy(&v, b.data(), std::min(sizeof v, b.size()));
    return v;
}


bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysIn(int y, int m)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}
bool ValidDate(int y, int m, int d) { return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysIn(y, m); }

// --- numeric literals ----------------------------------------------------------

// A numeric literal of ODBC ([blanks][sign]digits[.digits][E[sign]digits]
// [blanks], a point with digits on at least one side) as a decimal: its
// sign, whole digits (no leading zeros) and fraction digits.
struct Decimal {
    bool negative = false;
    std::string whole, fraction;
};

std::optional<Decimal> NumericLiteral(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    Decimal d;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        d.negative = s[i++] == '-';
    std::string digits;
    size_t wholeCount = 0;
    bool point = false;
    for (; i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || (s[i] == '.' && !point)); ++i) {
        if (s[i] == '.')
            point = true;
        else {
            digits += s[i];
            wholeCount += point ? 0 : 1;
        }
    }
    if (digits.empty())
        return std::nullopt;
    long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            negativeExponent = s[i++] == '-';
        const size_t first = i;
        for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
            exponent = std::min(exponent * 10 + (s[i] - '0'), 1000L);
        if (i == first)
            return std::nullopt;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != s.size())
        return std::nullopt;
    const long place = static_cast<long>(wholeCount) + exponent;
    if (place <= 0) {
        d.fraction = std::string(static_cast<size_t>(-place), '0') + digits;
    } else if (place >= static_cast<long>(digits.size())) {
        d.whole = digits + std::string(static_cast<size_t>(place) - digits.size(), '0');
    } else {
        d.whole = digits.substr(0, static_cast<size_t>(place));
        d.fraction = digits.substr(static_cast<size_t>(place));
    }
    d.whole.erase(0, std::min(d.whole.find_first_not_of('0'), d.whole.size()));
    while (!d.fraction.empty() && d.fraction.back() == '0')
        d.fraction.pop_back();
    return d;
}

bool IsZero(const Decimal &d) { return d.whole.empty() && d.fraction.empty(); }

// Whether the whole part (as a magnitude) is at most `limit`.
bool WholeAtMost(const Decimal &d, unsigned __int128 limit)
{
    if (d.whole.size() > 39)
        return false;
    unsigned __int128 v = 0;
    for (char c : d.whole) {
        const unsigned __int128 next = v * 10 + static_cast<unsigned>(c - '0');
        if (next / 10 != v)
            return false;
        v = next;
    }
    return v <= limit;
}

// --- outcomes ---------------------------------------------------------------

std::string Joined(const std::vector<std::string> &v)
{
    std::string out;
    for (const std::string &s : v)
        out += (out.empty() ? "" : "/") + (s.empty() ? std::string("SUCCESS") : s);
    return out;
}

// The C types of the text-read cells, by the kind of text drawn.
constexpr SQLSMALLINT kNumberTargets[] = {SQL_C_BIT,    SQL_C_STINYINT, SQL_C_UTINYINT, SQL_C_SSHORT,
                                          SQL_C_USHORT, SQL_C_SLONG,    SQL_C_ULONG,    SQL_C_SBIGINT,
                                          SQL_C_UBIGINT, SQL_C_FLOAT,   SQL_C_DOUBLE,   SQL_C_NUMERIC};
constexpr SQLSMALLINT kDateTargets[] = {SQL_C_TYPE_DATE, SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP};
constexpr SQLSMALLINT kIntervalTargets[] = {SQL_C_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_YEAR_TO_MONTH,
                                            SQL_C_INTERVAL_DAY, SQL_C_INTERVAL_HOUR_TO_SECOND,
                                            SQL_C_INTERVAL_MINUTE_TO_SECOND, SQL_C_INTERVAL_YEAR};

struct IntegerLimits {
    SQLSMALLINT cType;
    size_t size;
    bool isSigned;
    unsigned __int128 magnitude;  // the largest magnitude of either sign
};
constexpr IntegerLimits kIntegers[] = {
    {SQL_C_STINYINT, 1, true, 127},         {SQL_C_UTINYINT, 1, false, 255},
    {SQL_C_SSHORT, 2, true, 32767},         {SQL_C_USHORT, 2, false, 65535},
    {SQL_C_SLONG, 4, true, 2147483647},     {SQL_C_ULONG, 4, false, 4294967295u},
    {SQL_C_SBIGINT, 8, true, 9223372036854775807}, {SQL_C_UBIGINT, 8, false, 18446744073709551615u},
};

long long LoadInteger(const IntegerLimits &l, const std::vector<unsigned char> &b)
{
    using L = long long;
    switch (l.size) {
    case 1:
        return l.isSigned ? L{Load<int8_t>(b)} : L{Load<uint8_t>(b)};
    case 2:
        return l.isSigned ? L{Load<int16_t>(b)} : L{Load<uint16_t>(b)};
    case 4:
        return l.isSigned ? L{Load<int32_t>(b)} : L{Load<uint32_t>(b)};
    default:
        return Load<int64_t>(b);
    }
}

// The model of a text read into a number C type.  `precision` and `scale`
// are the ARD's for SQL_C_NUMERIC (precision 0: the text's own digits).
std::optional<Difference> CheckTextNumber(const std::string &text, SQLSMALLINT c, int precision, int scale,
                                          const Delivered &d)
{
    const std::optional<Decimal> lit = NumericLiteral(text);
    const std::string got = d.rc == SQL_SUCCESS ? "" : (d.states.empty() ? "?" : d.states.front());
    const auto bad = [&](const std::string &what) {
        return Difference{"text read into a number C type", "'" + text + "': " + what + "; got rc " + N(d.rc) +
                                                                " " + (got.empty() ? "SUCCESS" : got)};
    };
    const auto expectState = [&](const std::string &state) -> std::optional<Difference> {
        if (state.empty() ? d.rc != SQL_SUCCESS : (got != state))
            return bad("expected " + (state.empty() ? std::string("SQL_SUCCESS") : state));
        return std::nullopt;
    };
    if (!lit)
        return expectState("22018");
    const bool cut = !lit->fraction.empty();
    for (const IntegerLimits &l : kIntegers) {
        if (l.cType != c)
            continue;
        const bool negative = lit->negative && !lit->whole.empty();
        if (!WholeAtMost(*lit, l.magnitude + (negative && l.isSigned ? 1 : 0)) || (negative && !l.isSigned))
            return expectState("22003");
        if (auto e = expectState(cut ? "01S07" : ""))
            return e;
        const long long v = LoadInteger(l, d.bytes);
        const std::string want = (negative ? "-" : "") + (lit->whole.empty() ? std::string("0") : lit->whole);
        const std::string have = l.cType == SQL_C_UBIGINT ? std::to_string(Load<uint64_t>(d.bytes)) : std::to_string(v);
        if (have != want)
            return bad("expected " + want + ", delivered " + have);
        return std::nullopt;
    }
    switch (c) {
    case SQL_C_BIT: {
        const bool one = lit->whole == "1", zero = lit->whole.empty();
        if (lit->negative && !IsZero(*lit))
            return expectState("22003");
        if (!one && !zero)
            return expectState("22003");
        if (auto e = expectState(cut ? "01S07" : ""))
            return e;
        if (Load<uint8_t>(d.bytes) != (one ? 1 : 0))
            return bad("expected bit " + N(one));
        return std::nullopt;
    }
    case SQL_C_DOUBLE:
    case SQL_C_FLOAT: {
        const double want = std::strtod(text.c_str(), nullptr);
        if (!std::isfinite(want) || (c == SQL_C_FLOAT && std::fabs(want) > std::numeric_limits<float>::max()))
            return expectState("22003");
        if (want != 0 && std::fabs(want) < std::numeric_limits<double>::min())
            return std::nullopt;  // below the normal doubles: 0 or 22003 alike
        if (auto e = expectState(""))
            return e;
        const double have = c == SQL_C_DOUBLE ? Load<double>(d.bytes) : Load<float>(d.bytes);
        const double exact = c == SQL_C_DOUBLE ? want : static_cast<float>(want);
        if (have != exact)
            return bad("expected " + std::to_string(exact));
        return std::nullopt;
    }
    case SQL_C_NUMERIC: {
        // Digits beyond the scale are cut (01S07), zeros without a loss;
        // scaled digits beyond the precision (whole digits beyond the
        // precision less the scale), or beyond the structure's 38, are
        // 22003.
        const std::string digits = lit->whole + (scale > 0 ? (lit->fraction + std::string(static_cast<size_t>(scale), '0'))
                                                                    .substr(0, static_cast<size_t>(scale))
                                                             : "");
        const size_t significant = digits.size() - std::min(digits.find_first_not_of('0'), digits.size());
        if ((precision > 0 && static_cast<int>(significant) > precision) || significant > 38)
            return expectState("22003");
        const bool lost = static_cast<int>(lit->fraction.size()) > std::max(scale, 0);
        if (d.rc == SQL_ERROR)
            return bad("expected a value");
        if (lost && got != "01S07")
            return bad("expected 01S07 for the cut digits");
        if (!lost && d.rc != SQL_SUCCESS)
            return bad("expected SQL_SUCCESS");
        const auto n = Load<SQL_NUMERIC_STRUCT>(d.bytes);
        unsigned __int128 v = 0;
        for (int i = 15; i >= 0; --i)
            v = v * 256 + n.val[i];
        std::string have;
        for (unsigned __int128 x = v; x > 0; x /= 10)
            have.insert(have.begin(), static_cast<char>('0' + static_cast<int>(x % 10)));
        std::string want = digits;
        want.erase(0, std::min(want.find_first_not_of('0'), want.size()));
        if (have != want || n.scale != scale || (v != 0 && (n.sign == 1) == lit->negative))
            return bad("expected digits " + (want.empty() ? "0" : want) + " scale " + N(scale) + ", delivered " +
                       (have.empty() ? "0" : have) + " scale " + N(n.scale) + " sign " + N(n.sign));
        // The structure's precision: the one asked for, else the digits it
        // holds (at least one and the scale), never beyond its 38.
        const int held = precision > 0 ? precision
                                       : std::clamp(std::max(static_cast<int>(have.size()), scale), 1, 38);
        if (n.precision != held)
            return bad("expected precision " + N(held) + ", delivered " + N(n.precision));
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// A date, time or timestamp literal as the model reads it.
struct DateTimeLit {
    bool date = false, time = false, valid = true;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    uint32_t nanos = 0;
};

std::optional<DateTimeLit> DateTimeLiteral(const std::string &text)
{
    DateTimeLit v;
    int n = 0;
    char rest[64] = {};
    if (std::sscanf(text.c_str(), "%d-%d-%d%n", &v.y, &v.mo, &v.d, &n) == 3 && n >= 8 && text[4] == '-') {
        v.date = true;
        v.valid = ValidDate(v.y, v.mo, v.d);
        if (static_cast<size_t>(n) == text.size())
            return v;
        if (text[static_cast<size_t>(n)] != ' ')
            return std::nullopt;
        const std::string clock = text.substr(static_cast<size_t>(n) + 1);
        auto t = DateTimeLiteral(clock);
        if (!t || t->date)
            return std::nullopt;
        v.time = true;
        v.h = t->h, v.mi = t->mi, v.s = t->s, v.nanos = t->nanos;
        v.valid = v.valid && t->valid;
        return v;
    }
    if (std::sscanf(text.c_str(), "%2d:%2d:%2d%n", &v.h, &v.mi, &v.s, &n) == 3 && text.size() >= 8 && text[2] == ':') {
        v.time = true;
        v.valid = v.h <= 23 && v.mi <= 59 && v.s <= 59;
        if (static_cast<size_t>(n) < text.size()) {
            if (text[static_cast<size_t>(n)] != '.' || std::sscanf(text.c_str() + n + 1, "%9[0-9]", rest) != 1 ||
                std::strlen(rest) + static_cast<size_t>(n) + 1 != text.size())
                return std::nullopt;
            std::string f = rest;
            f.resize(9, '0');
            v.nanos = static_cast<uint32_t>(std::stoul(f));
        }
        return v;
    }
    return std::nullopt;
}

std::optional<Difference> CheckTextDateTime(const std::string &text, SQLSMALLINT c, const Delivered &d)
{
    const auto lit = DateTimeLiteral(text);
    const std::string got = d.rc == SQL_SUCCESS ? "" : (d.states.empty() ? "?" : d.states.front());
    const auto bad = [&](const std::string &what) {
        return Difference{"text read into a date-time C type",
                          "'" + text + "': " + what + "; got rc " + N(d.rc) + " " + (got.empty() ? "SUCCESS" : got)};
    };
    std::string want;
    if (!lit || !lit->valid || (c == SQL_C_TYPE_DATE && !lit->date) || (c == SQL_C_TYPE_TIME && !lit->time))
        want = "22018";
    else if (c == SQL_C_TYPE_DATE)
        want = lit->time && (lit->h || lit->mi || lit->s || lit->nanos) ? "01S07" : "";
    else if (c == SQL_C_TYPE_TIME)
        want = lit->nanos ? "01S07" : "";
    if (got != want)
        return bad("expected " + (want.empty() ? std::string("SQL_SUCCESS") : want));
    if (d.rc == SQL_ERROR)
        return std::nullopt;
    if (c == SQL_C_TYPE_DATE) {
        const auto v = Load<SQL_DATE_STRUCT>(d.bytes);
        if (v.year != lit->y || v.month != lit->mo || v.day != lit->d)
            return bad("another date delivered");
    } else if (c == SQL_C_TYPE_TIME) {
        const auto v = Load<SQL_TIME_STRUCT>(d.bytes);
        if (v.hour != lit->h || v.minute != lit->mi || v.second != lit->s)
            return bad("another time delivered");
    } else {
        const auto v = Load<SQL_TIMESTAMP_STRUCT>(d.bytes);
        if ((lit->date && (v.year != lit->y || v.month != lit->mo || v.day != lit->d)) || v.hour != lit->h ||
            v.minute != lit->mi || v.second != lit->s || v.fraction != lit->nanos)
            return bad("another timestamp delivered");
    }
    return std::nullopt;
}

// An interval literal: "[-]d hh:mm:ss[.f]" or "[-]y-m".
struct IntervalLit {
    bool yearMonth = false, negative = false;
    int64_t months = 0, seconds = 0;
    uint32_t nanos = 0;
};

std::optional<IntervalLit> IntervalLiteral(const std::string &text)
{
    IntervalLit v;
    std::string s = text;
    if (!s.empty() && s[0] == '-') {
        v.negative = true;
        s.erase(0, 1);
    }
    long long a = 0, b = 0, h = 0, m = 0, sec = 0;
    int n = 0;
    if (std::sscanf(s.c_str(), "%lld-%lld%n", &a, &b, &n) == 2 && static_cast<size_t>(n) == s.size()) {
        if (b > 11)
            return std::nullopt;
        v.yearMonth = true;
        v.months = a * 12 + b;
        return v;
    }
    if (std::sscanf(s.c_str(), "%lld %lld:%lld:%lld%n", &a, &h, &m, &sec, &n) == 4) {
        v.seconds = ((a * 24 + h) * 60 + m) * 60 + sec;
        if (static_cast<size_t>(n) < s.size()) {
            char digits[16] = {};
            if (s[static_cast<size_t>(n)] != '.' || std::sscanf(s.c_str() + n + 1, "%9[0-9]", digits) != 1 ||
                std::strlen(digits) + static_cast<size_t>(n) + 1 != s.size())
                return std::nullopt;
            std::string f = digits;
            f.resize(9, '0');
            v.nanos = static_cast<uint32_t>(std::stoul(f));
        }
        return v;
    }
    return std::nullopt;
}

// The interval structures: the first and last field (0 years, 1 months;
// 0 days .. 3 seconds) of each.
struct IntervalShape {
    SQLSMALLINT cType;
    bool yearMonth;
    int first, last;
};
constexpr IntervalShape kShapes[] = {
    {SQL_C_INTERVAL_YEAR, true, 0, 0},          {SQL_C_INTERVAL_MONTH, true, 1, 1},
    {SQL_C_INTERVAL_YEAR_TO_MONTH, true, 0, 1}, {SQL_C_INTERVAL_DAY, false, 0, 0},
    {SQL_C_INTERVAL_HOUR, false, 1, 1},         {SQL_C_INTERVAL_MINUTE, false, 2, 2},
    {SQL_C_INTERVAL_SECOND, false, 3, 3},       {SQL_C_INTERVAL_DAY_TO_HOUR, false, 0, 1},
    {SQL_C_INTERVAL_DAY_TO_MINUTE, false, 0, 2}, {SQL_C_INTERVAL_DAY_TO_SECOND, false, 0, 3},
    {SQL_C_INTERVAL_HOUR_TO_MINUTE, false, 1, 2}, {SQL_C_INTERVAL_HOUR_TO_SECOND, false, 1, 3},
    {SQL_C_INTERVAL_MINUTE_TO_SECOND, false, 2, 3},
};

const IntervalShape &ShapeOf(SQLSMALLINT c)
{
    for (const IntervalShape &s : kShapes)
        if (s.cType == c)
            return s;
    return kShapes[0];
}

int64_t Pow10(int n)
{
    int64_t v = 1;
    while (n-- > 0)
        v *= 10;
    return v;
}

// An interval (text or a column's value) read into an interval structure
// whose leading precision is `leading` (0: unbounded) and whose fraction
// counts units of `precision` digits.
std::optional<Difference> CheckIntervalStruct(const std::string &what, const IntervalLit &v, SQLSMALLINT c,
                                              int leading, int precision, const Delivered &d)
{
    const IntervalShape &shape = ShapeOf(c);
    const std::string got = d.rc == SQL_SUCCESS ? "" : (d.states.empty() ? "?" : d.states.front());
    const auto bad = [&](const std::string &detail) {
        return Difference{"an interval read into an interval structure",
                          what + ": " + detail + "; got rc " + N(d.rc) + " " + (got.empty() ? "SUCCESS" : got)};
    };
    if (shape.yearMonth != v.yearMonth)
        return got == "07006" || got == "22018" ? std::nullopt : std::optional<Difference>(bad("expected 07006"));
    static constexpr int64_t kYm[] = {12, 1}, kDs[] = {86400, 3600, 60, 1};
    const int64_t *units = v.yearMonth ? kYm : kDs;
    int64_t rest = v.yearMonth ? v.months : v.seconds;
    int64_t fields[4] = {};
    for (int f = shape.first; f <= shape.last; ++f) {
        fields[f] = rest / units[f];
        rest %= units[f];
    }
    const int64_t unit = Pow10(9 - precision);
    bool cut = rest != 0;
    if (!v.yearMonth)
        cut = cut || (shape.last == 3 ? v.nanos % unit != 0 : v.nanos != 0);
    if (fields[shape.first] > 0xFFFFFFFFLL || (leading > 0 && fields[shape.first] >= Pow10(leading)))
        return got == "22015" ? std::nullopt : std::optional<Difference>(bad("expected 22015"));
    if (got != (cut ? "01S07" : ""))
        return bad(cut ? "expected 01S07" : "expected SQL_SUCCESS");
    const auto s = Load<SQL_INTERVAL_STRUCT>(d.bytes);
    const bool sign = s.interval_sign == SQL_TRUE;
    bool same = sign == (v.negative && (v.months != 0 || v.seconds != 0 || v.nanos != 0)) || (!sign && !v.negative);
    if (v.yearMonth)
        same = same && s.intval.year_month.year == fields[0] && s.intval.year_month.month == fields[1];
    else
        same = same && s.intval.day_second.day == fields[0] && s.intval.day_second.hour == fields[1] &&
               s.intval.day_second.minute == fields[2] && s.intval.day_second.second == fields[3] &&
               (shape.last != 3 || s.intval.day_second.fraction == v.nanos / unit);
    if (!same)
        return bad("other fields delivered");
    return std::nullopt;
}

// --- drawing text ------------------------------------------------------------------

std::string DrawDigits(std::mt19937_64 &rng, int lo, int hi)
{
    std::string s;
    const int n = Pick<int>(rng, lo, hi);
    for (int i = 0; i < n; ++i)
        s += static_cast<char>('0' + Pick<int>(rng, i == 0 && n > 1 ? 1 : 0, 9));
    return s;
}

std::string DrawNumberText(std::mt19937_64 &rng)
{
    std::string s;
    if (OneIn(rng, 3))
        s += OneIn(rng, 2) ? "-" : "+";
    s += OneIn(rng, 6) ? "" : DrawDigits(rng, 1, OneIn(rng, 8) ? 22 : 5);
    if (s.empty() || s.back() == '-' || s.back() == '+' || OneIn(rng, 2))
        s += "." + DrawDigits(rng, 1, 5);
    if (OneIn(rng, 3))
        s += std::string(OneIn(rng, 2) ? "e" : "E") + (OneIn(rng, 2) ? "-" : OneIn(rng, 2) ? "+" : "") +
             N(Pick<int>(rng, 0, OneIn(rng, 5) ? 45 : 4));
    // What no numeric literal has: separators, a currency sign, blanks
    // inside, words.
    switch (Pick<int>(rng, 0, 14)) {
    case 0:
        s.insert(static_cast<size_t>(Pick<int>(rng, 0, static_cast<int>(s.size()))), ",");
        break;
    case 1:
        s = "$" + s;
        break;
    case 2:
        s.insert(static_cast<size_t>(Pick<int>(rng, 1, static_cast<int>(s.size()))), " ");
        break;
    case 3: {
        static const char *const kWords[] = {"", "abc", "NaN", "Infinity", "-inf", "1.2.3", "--1", "1e", ".", "0x1A"};
        s = kWords[Pick<int>(rng, 0, 9)];
        break;
    }
    case 4:
        s = " " + s + "  ";
        break;
    default:
        break;
    }
    return s;
}

std::string Two(int v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

std::string DrawDateTimeText(std::mt19937_64 &rng)
{
    int y = Pick<int>(rng, 1, 9999), m = Pick<int>(rng, 1, 12), d = Pick<int>(rng, 1, DaysIn(y, m));
    if (OneIn(rng, 5)) {
        // February 29 of another year, or a day or month beyond its end.
        switch (Pick<int>(rng, 0, 2)) {
        case 0:
            y = Pick<int>(rng, 1, 9999) / 4 * 4 + 1;
            m = 2;
            d = 29;
            break;
        case 1:
            d = DaysIn(y, m) + 1;
            break;
        default:
            m = 13;
            break;
        }
    }
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, m, d);
    std::string clock = Two(Pick<int>(rng, 0, OneIn(rng, 8) ? 24 : 23)) + ":" + Two(Pick<int>(rng, 0, 59)) + ":" +
                        Two(Pick<int>(rng, 0, 59));
    if (OneIn(rng, 2))
        clock += "." + DrawDigits(rng, 1, 9);
    if (OneIn(rng, 3))
        clock = OneIn(rng, 2) ? "00:00:00" : clock;
    switch (Pick<int>(rng, 0, 2)) {
    case 0:
        return date;
    case 1:
        return clock;
    default:
        return std::string(date) + " " + clock;
    }
}

std::string DrawIntervalText(std::mt19937_64 &rng)
{
    const std::string sign = OneIn(rng, 3) ? "-" : "";
    if (OneIn(rng, 2))
        return sign + N(Pick<int>(rng, 0, OneIn(rng, 4) ? 5000 : 40)) + "-" + N(Pick<int>(rng, 0, 11));
    std::string s = sign + N(Pick<int>(rng, 0, OneIn(rng, 4) ? 999 : 40)) + " " + Two(Pick<int>(rng, 0, 23)) + ":" +
                    Two(Pick<int>(rng, 0, 59)) + ":" + Two(Pick<int>(rng, 0, 59));
    if (OneIn(rng, 2))
        s += "." + DrawDigits(rng, 1, 6);
    return s;
}


// --- writes -----------------------------------------------------------------------

// The fields of a drawn date-time text ("dt:form,y,m,d,h,mi,s,fraction
// digits or -,blanks").
struct DateTimeDraw {
    std::string form;
    int y = 0, m = 0, d = 0, h = 0, mi = 0, sec = 0;
    std::string fraction;  // as written, its last digit nonzero
    int blanks = 0;
};

DateTimeDraw ReadDateTimeDraw(const std::string &body)
{
    DateTimeDraw v;
    std::istringstream in(body);
    std::string part;
    std::vector<std::string> parts;
    while (std::getline(in, part, ','))
        parts.push_back(part);
    if (parts.size() != 9)
        return v;
    v.form = parts[0];
    v.y = std::atoi(parts[1].c_str());
    v.m = std::atoi(parts[2].c_str());
    v.d = std::atoi(parts[3].c_str());
    v.h = std::atoi(parts[4].c_str());
    v.mi = std::atoi(parts[5].c_str());
    v.sec = std::atoi(parts[6].c_str());
    v.fraction = parts[7] == "-" ? "" : parts[7];
    v.blanks = std::atoi(parts[8].c_str());
    return v;
}

// The text of a drawn date-time value: an ODBC literal or escape.
std::string DateTimeCellText(const std::string &body)
{
    const DateTimeDraw v = ReadDateTimeDraw(body);
    char date[16], time[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", v.y, v.m, v.d);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", v.h, v.mi, v.sec);
    const std::string clock = std::string(time) + (v.fraction.empty() ? "" : "." + v.fraction);
    std::string text;
    if (v.form == "date")
        text = date;
    else if (v.form == "time")
        text = clock;
    else if (v.form == "ts")
        text = std::string(date) + " " + clock;
    else if (v.form == "dateesc")
        text = std::string("{d '") + date + "'}";
    else if (v.form == "timeesc")
        text = std::string("{t '") + time + "'}";  // an escape's time has no fraction
    else
        text = std::string("{ts '") + date + " " + clock + "'}";
    const std::string pad(static_cast<size_t>(v.blanks), ' ');
    return pad + text + pad;
}

// The C value of a write cell, from its text ("d:1e-05", "date:-1,6,1",
// "ts:2024,6,1,10,0,0,5", "hex:0a0B", "bytes:ABC", "num:1,5",
// "iv:10,0,3,4,5,6,500", "txt:abc" in the C type's text, narrow UTF-8 or
// the locale's, "x:-32768" in the C type drawn for an exact SQL type).
std::vector<unsigned char> WriteBytes(const std::string &drawn, SQLSMALLINT cType, bool narrowUtf8, SQLLEN *length)
{
    const size_t colon = drawn.find(':');
    const std::string kind = drawn.substr(0, colon), body = drawn.substr(colon + 1);
    std::vector<long long> f;
    std::istringstream in(body);
    for (std::string part; std::getline(in, part, ',');)
        f.push_back(std::atoll(part.c_str()));
    std::vector<unsigned char> out;
    const auto put = [&](const auto &v) {
        out.resize(sizeof v);
        std::memcpy(out.data(), &v, sizeof v);
    };
    if (kind == "cbit") {
        put(static_cast<unsigned char>(std::atoi(body.c_str())));
    } else if (kind == "d" && cType == SQL_C_FLOAT) {
        put(std::strtof(body.c_str(), nullptr));
    } else if (kind == "d") {
        put(std::strtod(body.c_str(), nullptr));
    } else if (kind == "date" && f.size() == 3) {
        put(SQL_DATE_STRUCT{static_cast<SQLSMALLINT>(f[0]), static_cast<SQLUSMALLINT>(f[1]), static_cast<SQLUSMALLINT>(f[2])});
    } else if (kind == "time" && f.size() == 3) {
        put(SQL_TIME_STRUCT{static_cast<SQLUSMALLINT>(f[0]), static_cast<SQLUSMALLINT>(f[1]), static_cast<SQLUSMALLINT>(f[2])});
    } else if (kind == "ts" && f.size() == 7) {
        put(SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(f[0]), static_cast<SQLUSMALLINT>(f[1]),
                                 static_cast<SQLUSMALLINT>(f[2]), static_cast<SQLUSMALLINT>(f[3]),
                                 static_cast<SQLUSMALLINT>(f[4]), static_cast<SQLUSMALLINT>(f[5]),
                                 static_cast<SQLUINTEGER>(f[6])});
    } else if (kind == "txt" && cType == SQL_C_WCHAR) {
        const std::u16string w = vnxtest::Utf16(body);
        out.resize(w.size() * 2 + 2, 0);
        std::memcpy(out.data(), w.data(), w.size() * 2);
        *length = static_cast<SQLLEN>(w.size() * 2);
        return out;
    } else if (kind == "txt") {
        const std::string text = narrowUtf8 ? body : vnxtest::ToNarrow(body);
        out.assign(text.begin(), text.end());
        *length = static_cast<SQLLEN>(out.size());
        out.push_back(0);
        return out;
    } else if (kind == "dt") {
        const std::string text = DateTimeCellText(body);
        out.assign(text.begin(), text.end());
        *length = static_cast<SQLLEN>(out.size());
        out.push_back(0);
        return out;
    } else if (kind == "x") {
        // A number for an exact SQL type, in the C type drawn for it.
        const long long i = std::strtoll(body.c_str(), nullptr, 10);
        const unsigned long long u = std::strtoull(body.c_str(), nullptr, 10);
        switch (cType) {
        case SQL_C_STINYINT: put(static_cast<signed char>(i)); break;
        case SQL_C_UTINYINT: put(static_cast<unsigned char>(u)); break;
        case SQL_C_SSHORT: put(static_cast<short>(i)); break;
        case SQL_C_USHORT: put(static_cast<unsigned short>(u)); break;
        case SQL_C_SLONG: put(static_cast<int>(i)); break;
        case SQL_C_ULONG: put(static_cast<unsigned>(u)); break;
        case SQL_C_SBIGINT: put(i); break;
        case SQL_C_UBIGINT: put(u); break;
        case SQL_C_FLOAT: put(std::strtof(body.c_str(), nullptr)); break;
        case SQL_C_DOUBLE: put(std::strtod(body.c_str(), nullptr)); break;
        case SQL_C_CHAR:
        case SQL_C_WCHAR:
            return WriteBytes("txt:" + body, cType, narrowUtf8, length);
        default: {
            // A single-field interval of the number's magnitude and sign.
            SQL_INTERVAL_STRUCT v{};
            v.interval_type = static_cast<SQLINTERVAL>(cType - 100);
            v.interval_sign = body[0] == '-' ? SQL_TRUE : SQL_FALSE;
            const auto magnitude = static_cast<SQLUINTEGER>(std::strtoull(body.c_str() + (body[0] == '-'), nullptr, 10));
            if (cType == SQL_C_INTERVAL_YEAR)
                v.intval.year_month.year = magnitude;
            else if (cType == SQL_C_INTERVAL_MONTH)
                v.intval.year_month.month = magnitude;
            else if (cType == SQL_C_INTERVAL_HOUR)
                v.intval.day_second.hour = magnitude;
            else
                v.intval.day_second.day = magnitude;
            put(v);
            break;
        }
        }
    } else if (kind == "iv" && f.size() == 7) {
        SQL_INTERVAL_STRUCT v{};
        v.interval_type = static_cast<SQLINTERVAL>(f[0]);
        v.interval_sign = f[1] ? SQL_TRUE : SQL_FALSE;
        if (f[0] == SQL_IS_YEAR || f[0] == SQL_IS_MONTH || f[0] == SQL_IS_YEAR_TO_MONTH) {
            v.intval.year_month.year = static_cast<SQLUINTEGER>(f[2]);
            v.intval.year_month.month = static_cast<SQLUINTEGER>(f[3]);
        } else {
            v.intval.day_second.day = static_cast<SQLUINTEGER>(f[2]);
            v.intval.day_second.hour = static_cast<SQLUINTEGER>(f[3]);
            v.intval.day_second.minute = static_cast<SQLUINTEGER>(f[4]);
            v.intval.day_second.second = static_cast<SQLUINTEGER>(f[5]);
            v.intval.day_second.fraction = static_cast<SQLUINTEGER>(f[6]);
        }
        put(v);
    } else {
        out.assign(body.begin(), body.end());
        *length = static_cast<SQLLEN>(out.size());
        out.push_back(0);
        return out;
    }
    *length = static_cast<SQLLEN>(out.size());
    return out;
}

// The model of a write: the states an error may have (none: it must
// succeed), whether it must fail, and what the column then holds (its
// oracle text), checked by `holds`.
struct WriteModel {
    std::vector<std::string> errors;
    bool mustFail = false;
    // A number whose fraction the SQL type's scale cuts is the column's to
    // round: SQL_SUCCESS, no 01S07 (the conversion table's n/a).
    bool quiet = false;
    std::string expect;
    std::function<bool(const std::string &)> holds;
};

std::string OracleExpression(const std::string &ddl)
{
    if (ddl.rfind("MONEY", 0) == 0)
        return "v::numeric::text";
    if (ddl.rfind("ANSIDATE", 0) == 0)
        return "to_char(v, 'YYYY-MM-DD')";
    if (ddl.rfind("TIMESTAMP", 0) == 0)
        return "to_char(v, 'YYYY-MM-DD HH24:MI:SS.US')";
    if (ddl.rfind("BYTE", 0) == 0 || ddl.rfind("LONG BYTE", 0) == 0)
        return "encode(v, 'hex')";
    if (ddl == "INTERVAL DAY TO SECOND")
        return "extract(epoch from v)::text";
    if (ddl == "INTERVAL YEAR TO MONTH")
        return "(extract(year from v) * 12 + extract(month from v))::bigint::text";
    return "v";
}

// A number near `want` within `step`.
// The value of the shortest text that reads back as the float nearest v.
double ShortestFloatValue(double v)
{
    if (!std::isfinite(v))
        return v;
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(v)).ptr;
    return std::strtod(std::string(text, end).c_str(), nullptr);
}

std::function<bool(const std::string &)> Near(double want, double step)
{
    return [=](const std::string &held) { return std::fabs(std::strtod(held.c_str(), nullptr) - want) <= step * 1.0001; };
}

std::function<bool(const std::string &)> Is(const std::string &want)
{
    return [=](const std::string &held) { return held == want; };
}

WriteModel ModelWrite(const CellDraw &c)
{
    WriteModel m;
    const size_t colon = c.value.find(':');
    const std::string kind = c.value.substr(0, colon), body = c.value.substr(colon + 1);
    std::vector<long long> f;
    std::istringstream in(body);
    for (std::string part; std::getline(in, part, ',');)
        f.push_back(std::atoll(part.c_str()));
    const auto fail = [&](std::vector<std::string> states) {
        m.errors = std::move(states);
        m.mustFail = true;
        m.expect = "an error " + Joined(m.errors);
        return m;
    };
    const bool money = c.ddl == "MONEY", decimal = c.ddl.rfind("DECIMAL", 0) == 0;
    if (kind == "d") {
        const double v = std::strtod(body.c_str(), nullptr);
        // A real is no interval.
        if (c.sqlType >= SQL_INTERVAL_YEAR && c.sqlType <= SQL_INTERVAL_MINUTE_TO_SECOND)
            return fail({"07006"});
        // NaN and the infinities are no DECIMAL and no integer, whether the
        // column or the SQL type the application gave is one.
        const bool exactSql = c.sqlType == SQL_DECIMAL || c.sqlType == SQL_NUMERIC || c.sqlType == SQL_INTEGER ||
                              c.sqlType == SQL_BIT;
        if (!std::isfinite(v) && (money || decimal || exactSql || c.ddl == "INTEGER"))
            return fail({"22003"});
        // A bit is 0 or 1 (22001 between them and 2, else 22003); an
        // integer type takes a real's whole part, the fraction cut.
        if (c.sqlType == SQL_BIT && v != 0 && v != 1)
            return fail({v > 0 && v < 2 ? "22001" : "22003"});
        if (c.ddl == "INTEGER") {
            const double whole = std::trunc(v);
            if (std::fabs(whole) > 2147483647.0)
                return fail({"22003"});
            m.expect = N(static_cast<long long>(whole));
            m.holds = Is(m.expect);
            return m;
        }
        // A float given as a DECIMAL is the decimal of its shortest text
        // (9e-13 for the float nearest it); given as a DOUBLE, the double
        // it widens to, whose digits the column then takes.
        const double alt = c.cType == SQL_C_FLOAT && c.sqlType == SQL_DECIMAL ? ShortestFloatValue(v) : v;
        if (money || decimal) {
            const double top = money ? 1e12 : 1e8, step = 0.01;
            const auto near = Near(alt, step);
            if (std::fabs(alt) >= top - step)
                return std::fabs(alt) >= top ? fail({"22003"}) : (m.errors = {"22003"}, m.holds = near, m);
            m.expect = "about " + body;
            m.holds = near;
            return m;
        }
        // A FLOAT holds NaN and the infinities too.
        m.expect = body;
        m.holds = [v, alt](const std::string &held) {
            const double h = std::strtod(held.c_str(), nullptr);
            return std::isnan(v) ? std::isnan(h) : h == v || h == alt;
        };
        return m;
    }
    if (kind == "date" || kind == "ts") {
        const bool ts = kind == "ts";
        bool valid = f.size() == (ts ? 7u : 3u) && ValidDate(static_cast<int>(f[0]), static_cast<int>(f[1]),
                                                              static_cast<int>(f[2]));
        if (ts && valid)
            valid = f[3] <= 23 && f[4] <= 59 && f[5] <= 59 && f[6] < 1000000000;
        // No date (or time) at all: 22007 for a date-time SQL type, 22008
        // for text.
        if (!valid)
            return fail({c.sqlType == SQL_VARCHAR ? "22008" : "22007"});
        // A time of day bound as a date, digits of a fraction beyond a
        // time's bound decimal digits (6): fields the SQL type cannot hold
        // overflow.
        if (ts && c.sqlType == SQL_TYPE_DATE && (f[3] != 0 || f[4] != 0 || f[5] != 0 || f[6] != 0))
            return fail({"22008"});
        // As text ("yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss[.f...]") longer than
        // the column size bound: 22001.
        if (c.sqlType == SQL_VARCHAR && c.length > 0) {
            long textLength = ts ? 19 : 10;
            if (ts && f[6] != 0) {
                textLength += 10;  // the point and nine digits, less the trailing zeros
                for (long long rest = f[6]; rest % 10 == 0; rest /= 10)
                    --textLength;
            }
            if (textLength > c.length)
                return fail({"22001"});
        }
        // Digits of a fraction beyond the parameter's (its drawn digits,
        // else the six bound) or the six the server keeps overflow a time
        // or a timestamp: never cut or rounded into the next second.
        const int bound = c.scale >= 0 ? std::min(c.scale, 6) : 6;
        if (ts && (c.sqlType == SQL_TYPE_TIME || c.sqlType == SQL_TYPE_TIMESTAMP) && f[6] % Pow10(9 - bound) != 0)
            return fail({"22008"});
        char text[64];
        if (c.sqlType == SQL_TYPE_TIME) {
            std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%06lld", f[3], f[4], f[5], f[6] / 1000);
            std::string t = text;
            while (t.back() == '0')
                t.pop_back();
            if (t.back() == '.')
                t.pop_back();
            std::snprintf(text, sizeof text, "%s", t.c_str());
        } else if (c.ddl.rfind("ANSIDATE", 0) == 0)
            std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", f[0], f[1], f[2]);
        else if (c.ddl.rfind("TIMESTAMP", 0) == 0)
            std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%06lld", f[0], f[1], f[2],
                          ts ? f[3] : 0, ts ? f[4] : 0, ts ? f[5] : 0, ts ? (f[6] + 500) / 1000 : 0);
        else
            std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", f[0], f[1], f[2]);
        m.expect = text;
        const std::string want = text;
        if (c.ddl.rfind("TIMESTAMP", 0) == 0 && ts && f[6] % 1000 != 0) {
            // Nanoseconds rounded or cut to the column's microseconds.
            m.holds = [want, f](const std::string &held) {
                const long long micros = std::atoll(held.substr(20).c_str());
                return held.substr(0, 20) == want.substr(0, 20) && std::llabs(micros * 1000 - f[6]) < 1000;
            };
        } else if (c.ddl.rfind("VARCHAR", 0) == 0 && ts) {
            // A timestamp as text: its fields and its fraction's digits.
            m.holds = [f](const std::string &held) {
                long long y, mo, d, h, mi, sec;
                char frac[16] = {};
                const int n = std::sscanf(held.c_str(), "%lld-%lld-%lld %lld:%lld:%lld.%15[0-9]", &y, &mo, &d, &h, &mi,
                                          &sec, frac);
                std::string digits = frac;
                digits.resize(9, '0');
                return n >= 6 && y == f[0] && mo == f[1] && d == f[2] && h == f[3] && mi == f[4] && sec == f[5] &&
                       std::atoll(digits.c_str()) == f[6];
            };
            m.expect = "the timestamp's text";
        } else {
            m.holds = Is(want);
        }
        return m;
    }
    if (kind == "time" && f.size() == 3) {
        // A time structure: its fields, of the current date where the SQL
        // type is a timestamp; no time of day beyond 23:59:59.
        if (f[0] > 23 || f[1] > 59 || f[2] > 59)
            return fail({"22007", "22008"});
        char text[64];
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", f[0], f[1], f[2]);
        const std::string clock = text;
        if (c.sqlType == SQL_TYPE_TIMESTAMP && c.ddl.rfind("TIMESTAMP", 0) == 0) {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %s", local.tm_year + 1900, local.tm_mon + 1,
                          local.tm_mday, clock.c_str());
            const std::string want = text;
            m.expect = want;
            m.holds = [want](const std::string &held) { return held.substr(0, 19) == want; };
            return m;
        }
        m.expect = clock;
        m.holds = [clock](const std::string &held) { return held.substr(0, 8) == clock; };
        return m;
    }
    if (kind == "dtx")
        return fail({body.rfind("{", 0) == 0 ? "22007" : "22018"});  // an escape of no date, other text
    if (kind == "dt") {
        DateTimeDraw v = ReadDateTimeDraw(body);
        const bool isDate = v.form == "date" || v.form == "dateesc";
        const bool isTime = v.form == "time" || v.form == "timeesc";
        if (v.form == "timeesc")
            v.fraction.clear();
        if (isDate) {
            // A date's text has no time of day.
            v.h = v.mi = v.sec = 0;
            v.fraction.clear();
        }
        const bool timeOfDay = v.h != 0 || v.mi != 0 || v.sec != 0 || !v.fraction.empty();
        // The parameter's digits of a fraction, at most the six the server
        // keeps.
        const size_t room = static_cast<size_t>(std::clamp(c.scale, 0, 6));
        if (c.sqlType == SQL_TYPE_DATE) {
            if (isTime)
                return fail({"22018"});
            if (timeOfDay)
                return fail({"22008"});
        } else if (c.sqlType == SQL_TYPE_TIME) {
            if (isDate)
                return fail({"22018"});
            if (v.fraction.size() > room)
                return fail({"22008"});
        } else {
            if (v.fraction.size() > room)
                return fail({"22008"});
            if (isDate)
                v.h = v.mi = v.sec = 0;
            if (isTime) {
                const std::time_t now = std::time(nullptr);
                std::tm local{};
                localtime_r(&now, &local);
                v.y = local.tm_year + 1900;
                v.m = local.tm_mon + 1;
                v.d = local.tm_mday;
            }
        }
        // What the column holds, read back field by field.
        const SQLSMALLINT target = c.sqlType;
        std::string digits = v.fraction;
        digits.resize(9, '0');
        const long long nanos = std::atoll(digits.c_str());
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%09lld", v.y, v.m, v.d, v.h, v.mi, v.sec, nanos);
        m.expect = text;
        m.holds = [v, target, nanos](const std::string &held) {
            int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
            char frac[16] = {};
            int n = 0;
            if (target == SQL_TYPE_TIME) {
                n = std::sscanf(held.c_str(), "%d:%d:%d.%15[0-9]", &h, &mi, &sec, frac);
                if (n < 3)
                    return false;
            } else {
                n = std::sscanf(held.c_str(), "%d-%d-%d %d:%d:%d.%15[0-9]", &y, &mo, &d, &h, &mi, &sec, frac);
                if (n < 3 || y != v.y || mo != v.m || d != v.d)
                    return false;
                if (target == SQL_TYPE_DATE)
                    return n == 3 || (h == 0 && mi == 0 && sec == 0 && std::atoll(frac) == 0);
            }
            std::string digits = frac;
            digits.resize(9, '0');
            return h == v.h && mi == v.mi && sec == v.sec && std::atoll(digits.c_str()) == nanos;
        };
        return m;
    }
    if (kind == "cbit") {
        // A bit structure's byte is 0 or 1; any other is no bit (22003),
        // never true.
        const long v = std::atol(body.c_str());
        if (v > 1)
            return fail({"22003"});
        const std::string want = c.ddl == "BOOLEAN" ? (v ? "t" : "f") : N(v);
        m.expect = want;
        m.holds = Is(want);
        return m;
    }
    if (kind == "bit" || kind == "bitcast") {
        const auto lit = NumericLiteral(body);
        if (!lit)
            return fail({"22018"});
        const bool zero = lit->whole.empty() && lit->fraction.empty();
        const bool one = !lit->negative && lit->whole == "1" && lit->fraction.empty();
        if (!zero && !one) {
            const bool below2 = !lit->negative && (lit->whole.empty() || (lit->whole == "1"));
            return fail({below2 ? "22001" : "22003"});
        }
        const std::string want = c.ddl == "BOOLEAN" ? (one ? "t" : "f") : (one ? "1" : "0");
        m.expect = want;
        m.holds = Is(want);
        return m;
    }
    if (kind == "txt") {
        // Text of more characters than the column size bound (characters
        // of a national type too, as the server counts them, one beyond
        // the BMP among them; 0 bounds nothing) is 22001, never cut.
        if (c.length > 0 && CharCount(body) > c.length)
            return fail({"22001"});
        m.expect = body;
        m.holds = Is(body);
        return m;
    }
    if (kind == "hex") {
        // Two digits a byte; an odd last digit is not converted.
        const bool hex = std::all_of(body.begin(), body.end(), [](char ch) {
            return std::isxdigit(static_cast<unsigned char>(ch)) != 0;
        });
        if (!hex)
            return fail({"22018"});
        if (c.length > 0 && static_cast<long>(body.size() / 2) > c.length)
            return fail({"22001"});
        std::string lower = body.substr(0, body.size() - body.size() % 2);
        for (char &ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        m.expect = lower;
        m.holds = Is(lower);
        return m;
    }
    if (kind == "bytes") {
        if (c.length > 0 && static_cast<long>(body.size()) > c.length)
            return fail({"22001"});
        std::string want = body;
        if (c.ddl.rfind("CHAR(", 0) == 0)
            want.resize(static_cast<size_t>(c.length), ' ');
        m.expect = want;
        m.holds = Is(want);
        return m;
    }
    if (kind == "num") {
        const auto lit = NumericLiteral(body);
        // The server's words for a real that is no number (NaN, Infinity,
        // inf, any case) are, as a REAL, FLOAT or DOUBLE, the value they
        // name, as the driver fetches such a value; other text that is no
        // numeric literal is 22018 before anything is sent.
        const bool realSql = c.sqlType == SQL_REAL || c.sqlType == SQL_FLOAT || c.sqlType == SQL_DOUBLE;
        if (!lit && realSql) {
            std::string word = body;
            word.erase(0, word.find_first_not_of(" \t"));
            word.erase(word.find_last_not_of(" \t") + 1);
            const bool negative = !word.empty() && word[0] == '-';
            if (!word.empty() && (word[0] == '-' || word[0] == '+'))
                word.erase(0, 1);
            for (char &ch : word)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (word == "nan" || word == "inf" || word == "infinity") {
                CellDraw real = c;
                real.value = std::string("d:") + (word == "nan" ? "nan" : negative ? "-inf" : "inf");
                real.cType = SQL_C_DOUBLE;
                return ModelWrite(real);
            }
        }
        if (!lit)
            return fail({"22018"});
        const double v = std::strtod(body.c_str(), nullptr);
        // A DECIMAL or NUMERIC of the size and digits bound (40 and 2 or 6)
        // holds as many whole digits as they leave: more are 22003.
        // Text that loses whole digits is a truncation too (C to SQL:
        // Character), as is text beyond an integer SQL type's range.
        if ((c.sqlType == SQL_DECIMAL || c.sqlType == SQL_NUMERIC) &&
            lit->whole.size() > (c.sqlType == SQL_DECIMAL ? 38u : 34u))
            return fail({"22001"});
        // The text is a value of the DECIMAL or NUMERIC bound first: nonzero
        // digits past its scale are a truncation, 22001 (C to SQL: Character).
        if (c.sqlType == SQL_DECIMAL || c.sqlType == SQL_NUMERIC) {
            const size_t scale = static_cast<size_t>(c.scale >= 0 ? c.scale : c.sqlType == SQL_DECIMAL ? 2 : 6);
            if (lit->fraction.size() > scale && lit->fraction.find_first_not_of('0', scale) != std::string::npos)
                return fail({"22001"});
        }
        // The text is first a value of the SQL type the application gave,
        // then the server assigns that value to the column: an integer type
        // holds its own range and loses a fraction (22001 allowed), a
        // DECIMAL keeps every digit, which the column then rounds (an
        // integer column too); a number of more digits than a DECIMAL holds
        // goes as its text, which an integer column reads as no integer.
        const bool intSql = c.sqlType == SQL_INTEGER;
        // Digits after the point are cut by an integer type: 22001.
        if (intSql && !lit->fraction.empty())
            return fail({"22001"});
        const bool intRange = WholeAtMost(*lit, lit->negative ? 2147483648u : 2147483647u);
        const bool asText = (c.sqlType == SQL_DECIMAL || c.sqlType == SQL_NUMERIC) &&
                            lit->whole.size() + lit->fraction.size() > 39;
        if (intSql && !intRange)
            return fail({"22001"});
        if (c.ddl == "FLOAT") {
            if (!std::isfinite(v))
                return fail({"22003"});
            m.expect = body;
            if (intSql) {
                if (!lit->fraction.empty())
                    m.errors = {"22001"};
                m.holds = Near(std::trunc(v), 0);
                return m;
            }
            m.holds = [v](const std::string &held) { return std::strtod(held.c_str(), nullptr) == v; };
            return m;
        }
        const size_t whole = lit->whole.size();
        const bool integer = c.ddl == "INTEGER";
        const size_t most = money ? 12 : decimal ? 8 : 10;
        const std::vector<std::string> beyond =
            integer && asText ? std::vector<std::string>{"22003", "22001", "22018"} : std::vector<std::string>{"22003", "22001"};
        if (whole > most || (integer && whole < most && !intRange))
            return fail(beyond);
        // Digits after the point that the column lacks are cut (or
        // rounded): SQL_SUCCESS, 01S07 or 22001, never another number.
        const double step = (money || decimal) && !intSql ? 0.01 : 1;
        if (whole == most)
            m.errors = beyond;
        else if (!lit->fraction.empty() && (intSql || integer))
            m.errors = integer && asText ? std::vector<std::string>{"22001", "22018"} : std::vector<std::string>{"22001"};
        m.expect = "about " + body;
        m.holds = Near(v, step);
        return m;
    }
    if (kind == "x") {
        // A number for an exact SQL type: beyond its range (an integer
        // type's) or its whole digits (a DECIMAL's or NUMERIC's precision
        // less its scale) it is 22003, whatever the column holds; a
        // fraction an integer type cuts is 22001 in text, dropped from a
        // real.
        // A float given as a DECIMAL or NUMERIC is the number of its
        // shortest text (1e+11 for the float 99999997952), as ODBC reads
        // 1234.56 in a float; an integer type takes the float's own value
        // without its fraction.
        std::string number = body;
        if (c.cType == SQL_C_FLOAT && (c.sqlType == SQL_DECIMAL || c.sqlType == SQL_NUMERIC)) {
            char plain[400];
            std::snprintf(plain, sizeof plain, "%.2f", ShortestFloatValue(std::strtod(body.c_str(), nullptr)));
            number = plain;
        }
        const auto lit = NumericLiteral(number);
        if (!lit)
            return fail({"22018"});
        const double v = std::strtod(number.c_str(), nullptr);
        const bool text = c.cType == SQL_C_CHAR || c.cType == SQL_C_WCHAR;
        unsigned __int128 limit = 0;
        switch (c.sqlType) {
        case SQL_TINYINT: limit = 127; break;
        case SQL_SMALLINT: limit = 32767; break;
        case SQL_INTEGER: limit = 2147483647; break;
        case SQL_BIGINT: limit = 9223372036854775807ULL; break;
        default: break;
        }
        if (limit != 0) {
            const bool inRange = WholeAtMost(*lit, limit + (lit->negative ? 1 : 0));
            // Text that loses digits, a fraction or whole ones, is a
            // truncation (C to SQL: Character).
            if (text && (!lit->fraction.empty() || !inRange))
                return fail({"22001"});
            if (!inRange)
                return fail({"22003"});
            m.expect = N(static_cast<long long>(std::trunc(v)));
            m.holds = Near(std::trunc(v), 0);
            if (text) {
                // Text is exact, an exponent's digits beyond a double's
                // too: the column holds the literal's whole digits.
                const std::string whole = lit->whole.empty() ? "0" : lit->whole;
                m.expect = (lit->negative && whole != "0" ? "-" : "") + whole;
                const std::string want = m.expect;
                m.holds = [want](const std::string &held) {
                    const size_t point = held.find('.');
                    return held.substr(0, point) == want &&
                           (point == std::string::npos || held.find_first_not_of('0', point + 1) == std::string::npos);
                };
            }
            return m;
        }
        const long wholeDigits = c.length - std::max(c.scale, 0);
        if (c.length > 0 && static_cast<long>(lit->whole.size()) > wholeDigits)
            return fail({text ? "22001" : "22003"});
        // Text with nonzero digits past the scale is a truncation; a number
        // given as a number is rounded by the column, quietly.
        const size_t scale = static_cast<size_t>(std::max(c.scale, 0));
        const bool cut = lit->fraction.size() > scale && lit->fraction.find_first_not_of('0', scale) != std::string::npos;
        if (text && cut && (c.sqlType == SQL_DECIMAL || c.sqlType == SQL_NUMERIC))
            return fail({"22001"});
        if (!text)
            m.quiet = true;
        // Digits after the point beyond the scale may round the number up
        // to one more whole digit.
        if (c.length > 0 && static_cast<long>(lit->whole.size()) == wholeDigits && !lit->fraction.empty())
            m.errors = {"22003"};
        m.expect = "about " + number;
        m.holds = Near(v, std::pow(10.0, -std::clamp(c.scale, 0, 4)));
        return m;
    }
    if (kind == "iv" && f.size() == 7 &&
        (c.sqlType == SQL_DOUBLE || c.sqlType == SQL_REAL || c.sqlType == SQL_FLOAT || c.sqlType == SQL_BIT))
        return fail({"07006"});  // no interval is a real or a bit
    if (kind == "iv" && f.size() == 7) {
        const bool ymC = f[0] == SQL_IS_YEAR || f[0] == SQL_IS_MONTH || f[0] == SQL_IS_YEAR_TO_MONTH;
        const bool ymSql = c.sqlType == SQL_INTERVAL_YEAR_TO_MONTH;
        if (ymC != ymSql)
            return fail({"07006"});
        const int precision = c.precision >= 0 ? c.precision : 6;
        const bool seconds = f[0] == SQL_IS_SECOND || f[0] == SQL_IS_DAY_TO_SECOND || f[0] == SQL_IS_HOUR_TO_SECOND ||
                             f[0] == SQL_IS_MINUTE_TO_SECOND;
        bool inRange = true;
        switch (f[0]) {
        case SQL_IS_YEAR_TO_MONTH: inRange = f[3] < 12; break;
        case SQL_IS_DAY_TO_HOUR: inRange = f[3] < 24; break;
        case SQL_IS_DAY_TO_MINUTE: inRange = f[3] < 24 && f[4] < 60; break;
        case SQL_IS_DAY_TO_SECOND: inRange = f[3] < 24 && f[4] < 60 && f[5] < 60; break;
        case SQL_IS_HOUR_TO_MINUTE: inRange = f[4] < 60; break;
        case SQL_IS_HOUR_TO_SECOND: inRange = f[4] < 60 && f[5] < 60; break;
        case SQL_IS_MINUTE_TO_SECOND: inRange = f[5] < 60; break;
        default: break;
        }
        if (seconds && f[6] >= Pow10(precision))
            inRange = false;
        if (!inRange)
            return fail({"22015"});
        const double sign = f[1] ? -1 : 1;
        if (ymC) {
            const long long months = f[2] * 12 + f[3];
            m.expect = N(static_cast<long long>(sign) * months);
            m.holds = Near(sign * static_cast<double>(months), 0);
            return m;
        }
        // Day-time fields: the struct's day, hour, minute and second of its
        // kind, and the fraction in units of the precision.
        const double secondsTotal = static_cast<double>(((f[2] * 24 + f[3]) * 60 + f[4]) * 60 + f[5]);
        const double fraction = seconds ? static_cast<double>(f[6]) / static_cast<double>(Pow10(precision)) : 0;
        const double want = sign * (secondsTotal + fraction);
        m.expect = std::to_string(want);
        m.holds = Near(want, 1e-6);
        return m;
    }
    m.expect = "?";
    m.holds = [](const std::string &) { return false; };
    return m;
}

}  // namespace

// --- the cells ---------------------------------------------------------------------

std::string CellText(const CellDraw &cell)
{
    std::ostringstream out;
    out << "cell " << cell.family;
    if (cell.sqlType)
        out << " sql=" << cell.sqlType;
    if (cell.precision >= 0)
        out << " p=" << cell.precision;
    if (cell.scale >= 0)
        out << " s=" << cell.scale;
    if (cell.leading >= 0)
        out << " l=" << cell.leading;
    if (cell.length != 0)
        out << " n=" << cell.length;
    return out.str();
}

std::optional<CellDraw> CellFromCase(const Case &c)
{
    if (c.expression.rfind("cell ", 0) != 0)
        return std::nullopt;
    CellDraw cell;
    std::istringstream in(c.expression.substr(5));
    in >> cell.family;
    std::string field;
    while (in >> field) {
        const size_t eq = field.find('=');
        if (eq == std::string::npos)
            continue;
        const long v = std::stol(field.substr(eq + 1));
        const std::string key = field.substr(0, eq);
        if (key == "sql")
            cell.sqlType = static_cast<SQLSMALLINT>(v);
        else if (key == "p")
            cell.precision = static_cast<int>(v);
        else if (key == "s")
            cell.scale = static_cast<int>(v);
        else if (key == "l")
            cell.leading = static_cast<int>(v);
        else if (key == "n")
            cell.length = v;
    }
    cell.ddl = c.ddl;
    cell.value = c.value;
    cell.cType = c.read == Read::Cell ? c.readCType : c.writeCType;
    return cell;
}

Case Checker::CellCase(const CellDraw &cell) const
{
    Case c;
    c.ddl = cell.ddl;
    c.value = cell.value;
    c.read = Read::Cell;
    c.write = Write::Param;
    c.writeCType = cell.cType;
    c.readCType = cell.cType;
    c.expression = CellText(cell);
    return c;
}

std::vector<CellDraw> Checker::DrawCells(std::mt19937_64 &rng, int count)
{
    std::vector<CellDraw> cells;
    for (int i = 0; i < count; ++i) {
        CellDraw c;
        switch (Pick<int>(rng, 0, 10)) {
        case 0:
        case 1:
        case 2: {
            c.family = "text";
            c.ddl = OneIn(rng, 3) ? "NVARCHAR(60)" : "VARCHAR(60)";
            c.value = DrawNumberText(rng);
            c.cType = kNumberTargets[Pick<size_t>(rng, 0, std::size(kNumberTargets) - 1)];
            if (c.cType == SQL_C_NUMERIC && OneIn(rng, 2)) {
                // Through SQL_ARD_TYPE with the ARD's precision and scale.
                c.precision = Pick<int>(rng, 1, 38);
                c.scale = Pick<int>(rng, 0, std::min(c.precision, 8));
            }
            break;
        }
        case 3:
            c.family = "text";
            c.ddl = "VARCHAR(60)";
            c.value = DrawDateTimeText(rng);
            c.cType = kDateTargets[Pick<size_t>(rng, 0, std::size(kDateTargets) - 1)];
            break;
        case 4:
            c.family = "text";
            c.ddl = "VARCHAR(60)";
            c.value = DrawIntervalText(rng);
            c.cType = kIntervalTargets[Pick<size_t>(rng, 0, std::size(kIntervalTargets) - 1)];
            break;
        case 5:
            // An interval column read through the ARD's precisions.
            c.family = "interval";
            c.ddl = "INTERVAL DAY TO SECOND";
            c.value = DrawIntervalText(rng);
            if (c.value.find(':') == std::string::npos) {
                c.ddl = "INTERVAL YEAR TO MONTH";
                c.cType = OneIn(rng, 2) ? SQL_C_INTERVAL_YEAR_TO_MONTH : SQL_C_INTERVAL_YEAR;
            } else {
                static constexpr SQLSMALLINT kDs[] = {SQL_C_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_HOUR_TO_SECOND,
                                                      SQL_C_INTERVAL_MINUTE_TO_SECOND, SQL_C_INTERVAL_SECOND,
                                                      SQL_C_INTERVAL_DAY, SQL_C_INTERVAL_DAY_TO_MINUTE};
                c.cType = kDs[Pick<size_t>(rng, 0, std::size(kDs) - 1)];
                c.precision = Pick<int>(rng, 0, 9);
            }
            c.leading = Pick<int>(rng, 1, 9);
            break;
        case 6:
        case 7:
            c = DrawWriteCell(rng);
            break;
        case 9: {
            // SQL_ATTR_MAX_LENGTH against character and byte-string values
            // about as long, read bound, whole or in pieces.
            c.family = "maxlen";
            static const char *const kTypes[] = {"VARCHAR(12000)", "LONG VARCHAR", "NVARCHAR(10000)", "LONG NVARCHAR",
                                                 "LONG BYTE", "BYTE VARYING(12000)", "CHAR(9000)"};
            c.ddl = kTypes[Pick<size_t>(rng, 0, std::size(kTypes) - 1)];
            const bool bytes = c.ddl.find("BYTE") != std::string::npos;
            static constexpr SQLSMALLINT kText[] = {SQL_C_CHAR, SQL_C_WCHAR}, kBytes[] = {SQL_C_BINARY, SQL_C_CHAR};
            c.cType = bytes ? kBytes[Pick<int>(rng, 0, 1)] : kText[Pick<int>(rng, 0, 1)];
            static constexpr long kLengths[] = {1, 100, 8191, 8192, 8193, 9000, 9500};
            c.length = kLengths[Pick<size_t>(rng, 0, std::size(kLengths) - 1)];
            static constexpr int kMaxima[] = {0, 1, 100, 8192, 8193, 8999, 9000, 20000};
            c.precision = kMaxima[Pick<size_t>(rng, 0, std::size(kMaxima) - 1)];
            c.leading = Pick<int>(rng, 0, 2);  // bound, SQLGetData whole, in pieces
            break;
        }
        case 8:
            c.family = OneIn(rng, 2) ? "out" : "inout";
            static const char *const kTypes[] = {"INTEGER", "DECIMAL(12,3)", "VARCHAR(20)",
                                                 "TIMESTAMP WITHOUT TIME ZONE", "ANSIDATE", "FLOAT", "NVARCHAR(10)"};
            c.ddl = kTypes[Pick<int>(rng, 0, 6)];
            c.length = OneIn(rng, 2) ? SQL_NTS : OneIn(rng, 2) ? 100000 : -77;
            break;
        default:
            c.family = OneIn(rng, 2) ? "array" : OneIn(rng, 2) ? "pieces" : "default";
            static const char *const kArrayTypes[] = {"INTEGER", "DECIMAL(9,2)", "VARCHAR(12)", "NVARCHAR(8)",
                                                      "BYTE VARYING(6)", "ANSIDATE", "TIMESTAMP WITH TIME ZONE", "FLOAT"};
            c.ddl = kArrayTypes[Pick<int>(rng, 0, 7)];
            if (c.family == "pieces")
                c.ddl = OneIn(rng, 3) ? "LONG BYTE" : OneIn(rng, 2) ? "LONG NVARCHAR" : "LONG VARCHAR";
            c.length = Pick<int>(rng, 2, 9);
            break;
        }
        cells.push_back(c);
    }
    return cells;
}

}  // namespace typecheck

namespace typecheck {

namespace {

// Draws from the seed of an array, a pieces, an out or an inout cell.
std::mt19937_64 SubRng(const CellDraw &c) { return std::mt19937_64(static_cast<uint64_t>(c.precision) * 7919 + 17); }

// The PostgreSQL type of a procedure's parameter for a column type.
std::string ProcType(const std::string &ddl)
{
    if (ddl == "INTEGER")
        return "integer";
    if (ddl.rfind("DECIMAL", 0) == 0)
        return "numeric";
    if (ddl.rfind("VARCHAR", 0) == 0 || ddl.rfind("NVARCHAR", 0) == 0)
        return "varchar";
    if (ddl.rfind("TIMESTAMP", 0) == 0)
        return "timestamp";
    if (ddl == "ANSIDATE")
        return "date";
    return "float8";
}

}  // namespace

CellDraw Checker::DrawWriteCell(std::mt19937_64 &rng)
{
    CellDraw c;
    c.family = "write";
    switch (Pick<int>(rng, 0, 11)) {
    case 0: {
        static const char *const kColumns[] = {"DECIMAL(10,2)", "MONEY", "FLOAT", "INTEGER"};
        c.ddl = kColumns[Pick<int>(rng, 0, 3)];
        c.cType = OneIn(rng, 3) ? SQL_C_FLOAT : SQL_C_DOUBLE;
        c.sqlType = OneIn(rng, 2) ? SQL_DOUBLE : SQL_DECIMAL;
        if (c.ddl == "INTEGER")
            c.sqlType = OneIn(rng, 2) ? SQL_INTEGER : SQL_BIT;
        // Now and then as an interval, which no real converts to.
        if (OneIn(rng, 12))
            c.sqlType = OneIn(rng, 2) ? SQL_INTERVAL_DAY : SQL_INTERVAL_YEAR_TO_MONTH;
        double v;
        switch (Pick<int>(rng, 0, 5)) {
        case 5: {
            // About a bit's values.
            static const double kNear[] = {0, 1, 0.5, 1.5, 2, -1, -0.5, 1.999};
            v = kNear[Pick<int>(rng, 0, 7)];
            break;
        }
        case 0: {
            static const double kOdd[] = {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL};
            v = kOdd[Pick<int>(rng, 0, 2)];
            break;
        }
        case 1:
            v = Pick<int>(rng, -9, 9) * std::pow(10.0, -Pick<int>(rng, 3, 17));
            break;
        case 2:
            v = (OneIn(rng, 2) ? -1 : 1) * Pick<int>(rng, 1, 9999) * std::pow(10.0, Pick<int>(rng, 5, 14));
            break;
        default:
            v = Pick<int>(rng, -999999, 999999) / 100.0;
            break;
        }
        if (c.cType == SQL_C_FLOAT)
            v = static_cast<float>(v);
        char b[40];
        std::snprintf(b, sizeof b, "%.17g", v);
        c.value = std::string("d:") + b;
        break;
    }
    case 1: {
        static const char *const kColumns[] = {"ANSIDATE", "TIMESTAMP WITHOUT TIME ZONE", "VARCHAR(40)",
                                               "TIME WITHOUT TIME ZONE"};
        static constexpr SQLSMALLINT kSql[] = {SQL_TYPE_DATE, SQL_TYPE_TIMESTAMP, SQL_VARCHAR, SQL_TYPE_TIME};
        const int which = Pick<int>(rng, 0, 3);
        c.ddl = kColumns[which];
        // A date has no time of day to give a time.
        const bool ts = which == 3 || OneIn(rng, 2);
        c.cType = ts ? SQL_C_TYPE_TIMESTAMP : SQL_C_TYPE_DATE;
        c.sqlType = kSql[which];
        int y = Pick<int>(rng, 1, 9999);
        if (OneIn(rng, 4))
            y = OneIn(rng, 2) ? Pick<int>(rng, -32768, 0) : Pick<int>(rng, 10000, 32767);
        int m = OneIn(rng, 8) ? (OneIn(rng, 2) ? 0 : 13) : Pick<int>(rng, 1, 12);
        int d = m >= 1 && m <= 12 && y >= 1 ? Pick<int>(rng, 1, DaysIn(std::max(y, 1), m)) : Pick<int>(rng, 1, 28);
        if (OneIn(rng, 6) && m >= 1 && m <= 12) {
            d = DaysIn(std::max(y, 1), m) + 1;
        } else if (OneIn(rng, 6)) {
            m = 2;
            d = 29;
        }
        c.value = (ts ? "ts:" : "date:") + N(y) + "," + N(m) + "," + N(d);
        // As text, now and then bound with a column size about the text's.
        if (c.sqlType == SQL_VARCHAR && OneIn(rng, 2))
            c.length = Pick<int>(rng, 8, 30);
        if (ts) {
            const int h = OneIn(rng, 10) ? 24 : Pick<int>(rng, 0, 23);
            const long long fraction = OneIn(rng, 10) ? 1000000000LL : OneIn(rng, 3) ? Pick<int>(rng, 0, 999999) * 1000LL
                                                                                     : Pick<int>(rng, 0, 999999999);
            c.value += "," + N(h) + "," + N(Pick<int>(rng, 0, 59)) + "," + N(Pick<int>(rng, 0, 59)) + "," + N(fraction);
        }
        break;
    }
    case 2: {
        c.ddl = OneIn(rng, 2) ? "BYTE VARYING(8)" : "LONG BYTE";
        c.length = c.ddl == "LONG BYTE" ? 0 : 8;
        c.cType = SQL_C_CHAR;
        c.sqlType = c.ddl == "LONG BYTE" ? SQL_LONGVARBINARY : SQL_VARBINARY;
        static const char kHex[] = "0123456789abcdefABCDEF";
        std::string text;
        const int n = Pick<int>(rng, 0, 20);
        for (int i = 0; i < n; ++i)
            text += kHex[Pick<int>(rng, 0, 21)];
        switch (Pick<int>(rng, 0, 5)) {
        case 0:
            text += "z";
            break;
        case 1:
            text = "0x" + text;
            break;
        case 2:
            text = "hello world";
            break;
        default:
            break;
        }
        c.value = "hex:" + text;
        break;
    }
    case 3: {
        static const char *const kColumns[] = {"VARCHAR(6)", "CHAR(6)", "LONG VARCHAR"};
        c.ddl = kColumns[Pick<int>(rng, 0, 2)];
        c.length = c.ddl == "LONG VARCHAR" ? 0 : 6;
        c.cType = SQL_C_BINARY;
        static constexpr SQLSMALLINT kSql[] = {SQL_VARCHAR, SQL_CHAR, SQL_LONGVARCHAR, SQL_VARBINARY, SQL_LONGVARBINARY};
        c.sqlType = kSql[Pick<int>(rng, 0, 4)];
        std::string text;
        const int n = Pick<int>(rng, 0, 8);
        for (int i = 0; i < n; ++i)
            text += static_cast<char>(Pick<int>(rng, 'A', 'z'));
        for (char &ch : text)
            if (ch == '\\' || ch == '`' || ch == '^')
                ch = 'x';
        c.value = "bytes:" + text;
        break;
    }
    case 4: {
        static const char *const kColumns[] = {"DECIMAL(10,2)", "MONEY", "FLOAT", "INTEGER"};
        const int which = Pick<int>(rng, 0, 3);
        c.ddl = kColumns[which];
        c.cType = SQL_C_CHAR;
        static constexpr SQLSMALLINT kSql[] = {SQL_DECIMAL, SQL_DECIMAL, SQL_DOUBLE, SQL_INTEGER};
        c.sqlType = kSql[which];
        std::string text = DrawNumberText(rng);
        // Exponents within a double's reach.
        if (const size_t e = text.find_first_of("eE"); e != std::string::npos && text.size() - e > 3)
            text = text.substr(0, e);
        c.value = "num:" + text;
        // The SQL type the application gives need not be the column's.
        if (OneIn(rng, 2)) {
            static constexpr SQLSMALLINT kAny[] = {SQL_DECIMAL, SQL_NUMERIC, SQL_DOUBLE, SQL_INTEGER};
            c.sqlType = kAny[Pick<int>(rng, 0, 3)];
        }
        break;
    }
    case 7: {
        // Text for a date, time or timestamp parameter: an ODBC literal or
        // escape of drawn fields and digits of a fraction, with blanks
        // around it, or text of another form; the parameter's digits drawn.
        static constexpr SQLSMALLINT kSql[] = {SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP};
        static const char *const kColumns[] = {"ANSIDATE", "TIME WITHOUT TIME ZONE", "TIMESTAMP WITHOUT TIME ZONE"};
        const int which = Pick<int>(rng, 0, 2);
        c.sqlType = kSql[which];
        c.ddl = OneIn(rng, 3) ? "VARCHAR(40)" : kColumns[which];
        c.cType = SQL_C_CHAR;
        c.scale = Pick<int>(rng, 0, 9);
        if (OneIn(rng, 4)) {
            static const char *const kOther[] = {"today", "02/03/2024", "03.02.2024", "20240229",
                                                 "2024-02-29 12:34:56 +05:30", "epoch", "infinity", "2024-02-30",
                                                 "24:00:00", "2024-02-29T12:34:56", "12:34", "now", "",
                                                 "{d '2024-02-30'}", "{t '25:00:00'}"};
            c.value = std::string("dtx:") + kOther[Pick<size_t>(rng, 0, std::size(kOther) - 1)];
            break;
        }
        static const char *const kForms[] = {"date", "time", "ts", "dateesc", "timeesc", "tsesc"};
        const int y = Pick<int>(rng, 1, 9999), m = Pick<int>(rng, 1, 12);
        // A zero time and fraction now and then: what a date takes.
        const bool zero = OneIn(rng, 3);
        // Digits of the fraction: up to 6 where the column keeps them, 9 in text.
        const int digits = zero || OneIn(rng, 3) ? 0 : Pick<int>(rng, 1, c.ddl == "VARCHAR(40)" ? 9 : 6);
        std::string fraction;
        for (int i = 0; i < digits; ++i)
            fraction += static_cast<char>('0' + Pick<int>(rng, i + 1 == digits ? 1 : 0, 9));
        c.value = std::string("dt:") + kForms[Pick<int>(rng, 0, 5)] + "," + N(y) + "," + N(m) + "," +
                  N(Pick<int>(rng, 1, DaysIn(y, m))) + "," + N(zero ? 0 : Pick<int>(rng, 0, 23)) + "," +
                  N(zero ? 0 : Pick<int>(rng, 0, 59)) + "," + N(zero ? 0 : Pick<int>(rng, 0, 59)) + "," +
                  (fraction.empty() ? "-" : fraction) + "," + N(Pick<int>(rng, 0, 2));
        break;
    }
    case 8: {
        // A bit from text (or a numeric structure's digits), into a bit
        // column or through a cast in an expression.
        c.ddl = OneIn(rng, 2) ? "BOOLEAN" : "INTEGER";
        c.cType = SQL_C_CHAR;
        c.sqlType = SQL_BIT;
        static const char *const kBits[] = {"0", "1", "2", "-1", "12", "0.5", "1.5", "1.0", " 1 ", "-0", "0.0",
                                            "1e0", "1e3", "5.", ".5", "-2.5", "1.999", "2.0", "true", "x",
                                            "0.000000000000000000001", "1.000000000000000000001", "10e-1"};
        c.value = std::string(OneIn(rng, 2) ? "bitcast:" : "bit:") + kBits[Pick<size_t>(rng, 0, std::size(kBits) - 1)];
        if (OneIn(rng, 3)) {
            // A bit's byte, as a bit, an integer or a character.
            static constexpr SQLSMALLINT kSql[] = {SQL_BIT, SQL_INTEGER, SQL_CHAR};
            c.cType = SQL_C_BIT;
            c.sqlType = kSql[Pick<int>(rng, 0, 2)];
            c.value = "cbit:" + N(OneIn(rng, 2) ? Pick<int>(rng, 0, 1) : Pick<int>(rng, 0, 255));
        }
        break;
    }
    case 10: {
        // Text for a character SQL type, bound with a column size about its
        // characters' (or 0), into a column that holds more.
        static const char *const kColumns[] = {"VARCHAR(40)", "NVARCHAR(40)", "LONG VARCHAR"};
        static constexpr SQLSMALLINT kSql[] = {SQL_CHAR,  SQL_VARCHAR,  SQL_LONGVARCHAR,
                                               SQL_WCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR};
        c.ddl = kColumns[Pick<int>(rng, 0, 2)];
        c.cType = OneIn(rng, 2) ? SQL_C_WCHAR : SQL_C_CHAR;
        c.sqlType = kSql[Pick<int>(rng, 0, 5)];
        // Characters of one, two, three and four bytes of UTF-8; the locale's
        // narrow text holds the first three where it is no UTF-8.
        static const char *const kChars[] = {"a", "Z", " ", "\xc3\xa4", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
        const int last = c.cType == SQL_C_CHAR && !NarrowUtf8() ? 4 : 5;
        std::string text;
        const int n = Pick<int>(rng, 0, 12);
        for (int i = 0; i < n; ++i)
            text += kChars[Pick<int>(rng, 0, last)];
        c.value = "txt:" + text;
        c.length = OneIn(rng, 5) ? 0 : Pick<int>(rng, std::max(n - 2, 1), n + 2);
        break;
    }
    case 9: {
        // A timestamp structure into a column that holds fewer digits of a
        // fraction than the value has, bound with the column's digits or
        // fewer (or more than the server keeps): the digits beyond the
        // parameter's are refused, never rounded into the next second.
        const bool beyond = OneIn(rng, 4);  // bound with more digits than six
        const int precision = beyond ? 6 : Pick<int>(rng, 0, 6);
        const bool time = OneIn(rng, 3);
        c.ddl = std::string(time ? "TIME(" : "TIMESTAMP(") + N(precision) + ") WITHOUT TIME ZONE";
        c.cType = SQL_C_TYPE_TIMESTAMP;
        c.sqlType = time ? SQL_TYPE_TIME : SQL_TYPE_TIMESTAMP;
        c.scale = beyond ? Pick<int>(rng, 7, 9) : Pick<int>(rng, 0, precision);
        const long long fraction = OneIn(rng, 3) ? Pow10(9 - c.scale) * Pick<int>(rng, 0, static_cast<int>(Pow10(c.scale)) - 1)
                                                 : Pick<int>(rng, 0, 999999) * 1000LL;
        c.value = "ts:" + N(OneIn(rng, 2) ? 9999 : Pick<int>(rng, 1, 9998)) + ",12,31,23,59,59," + N(fraction);
        break;
    }
    default: {
        const bool ymSql = OneIn(rng, 2);
        c.ddl = ymSql ? "INTERVAL YEAR TO MONTH" : "INTERVAL DAY TO SECOND";
        c.sqlType = ymSql ? SQL_INTERVAL_YEAR_TO_MONTH : SQL_INTERVAL_DAY_TO_SECOND;
        const bool ymC = OneIn(rng, 4) ? !ymSql : ymSql;
        static constexpr SQLSMALLINT kYm[] = {SQL_C_INTERVAL_YEAR, SQL_C_INTERVAL_MONTH, SQL_C_INTERVAL_YEAR_TO_MONTH};
        static constexpr SQLSMALLINT kDs[] = {SQL_C_INTERVAL_DAY,          SQL_C_INTERVAL_HOUR,
                                              SQL_C_INTERVAL_MINUTE,       SQL_C_INTERVAL_SECOND,
                                              SQL_C_INTERVAL_DAY_TO_HOUR,  SQL_C_INTERVAL_DAY_TO_MINUTE,
                                              SQL_C_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_HOUR_TO_MINUTE,
                                              SQL_C_INTERVAL_HOUR_TO_SECOND, SQL_C_INTERVAL_MINUTE_TO_SECOND};
        c.cType = ymC ? kYm[Pick<int>(rng, 0, 2)] : kDs[Pick<int>(rng, 0, 9)];
        const int kind = c.cType - 100;  // SQL_IS_* of the C type
        const bool over = OneIn(rng, 6);
        long long f[5] = {};  // year or day, month or hour, minute, second, fraction
        const IntervalShape &shape = ShapeOf(c.cType);
        const long long limits[] = {ymC ? 200 : 40, ymC ? 11 : 23, 59, 59};
        for (int i = shape.first; i <= shape.last; ++i)
            f[i] = Pick<long long>(rng, 0, i == shape.first ? (ymC ? 500 : 100) : limits[i] + (over ? 3 : 0));
        if (!ymC && shape.last == 3) {
            c.precision = Pick<int>(rng, 0, 9);
            f[4] = Pick<long long>(rng, 0, Pow10(c.precision) - 1) + (OneIn(rng, 8) ? Pow10(c.precision) : 0);
        }
        c.value = "iv:" + N(kind) + "," + N(OneIn(rng, 3)) + "," + N(f[0]) + "," + N(f[1]) + "," + N(f[2]) + "," +
                  N(f[3]) + "," + N(f[4]);
        // Now and then as a real or a bit, which no interval converts to.
        if (OneIn(rng, 10)) {
            static constexpr SQLSMALLINT kNone[] = {SQL_DOUBLE, SQL_REAL, SQL_FLOAT, SQL_BIT};
            c.sqlType = kNone[Pick<int>(rng, 0, 3)];
        }
        break;
    }
    case 11: {
        // A number about the edges of the exact SQL types, from an integer
        // C type that holds it, a real, text or a single-field interval,
        // bound as TINYINT .. BIGINT or as a DECIMAL or NUMERIC of drawn
        // precision and scale, into a column that holds more.
        c.ddl = "DECIMAL(38,4)";
        static constexpr SQLSMALLINT kSql[] = {SQL_TINYINT, SQL_SMALLINT, SQL_INTEGER, SQL_BIGINT, SQL_DECIMAL, SQL_NUMERIC};
        c.sqlType = kSql[Pick<int>(rng, 0, 5)];
        if (c.sqlType == SQL_DECIMAL || c.sqlType == SQL_NUMERIC) {
            c.length = Pick<int>(rng, 1, 20);
            c.scale = Pick<int>(rng, 0, std::min<int>(static_cast<int>(c.length), 4));
        }
        static constexpr SQLSMALLINT kC[] = {SQL_C_STINYINT,     SQL_C_UTINYINT,     SQL_C_SSHORT,    SQL_C_USHORT,
                                             SQL_C_SLONG,        SQL_C_ULONG,        SQL_C_SBIGINT,   SQL_C_UBIGINT,
                                             SQL_C_FLOAT,        SQL_C_DOUBLE,       SQL_C_CHAR,      SQL_C_WCHAR,
                                             SQL_C_INTERVAL_DAY, SQL_C_INTERVAL_YEAR, SQL_C_INTERVAL_HOUR};
        c.cType = kC[Pick<size_t>(rng, 0, std::size(kC) - 1)];
        static constexpr unsigned long long kEdges[] = {0,          1,          9,          10,         99,
                                                        100,        127,        128,        255,        256,
                                                        999,        1000,       9999,       32767,      32768,
                                                        65535,      65536,      99999,      999999,     2147483647,
                                                        2147483648ULL, 4294967295ULL, 99999999999ULL, 9223372036854775807ULL,
                                                        9223372036854775808ULL, 18446744073709551615ULL};
        // The C type's own range: an edge it cannot hold is drawn again.
        unsigned long long most = ~0ULL, mostNegative = 0;
        switch (c.cType) {
        case SQL_C_STINYINT: most = 127; mostNegative = 128; break;
        case SQL_C_UTINYINT: most = 255; break;
        case SQL_C_SSHORT: most = 32767; mostNegative = 32768; break;
        case SQL_C_USHORT: most = 65535; break;
        case SQL_C_SLONG: most = 2147483647; mostNegative = 2147483648ULL; break;
        case SQL_C_ULONG: most = 4294967295ULL; break;
        case SQL_C_SBIGINT: most = 9223372036854775807ULL; mostNegative = 9223372036854775808ULL; break;
        case SQL_C_UBIGINT: break;
        case SQL_C_INTERVAL_DAY: case SQL_C_INTERVAL_YEAR: case SQL_C_INTERVAL_HOUR:
            most = mostNegative = 4294967295ULL;
            break;
        default: mostNegative = ~0ULL; break;  // reals and text
        }
        bool negative = false;
        unsigned long long magnitude = 0;
        do {
            magnitude = kEdges[Pick<size_t>(rng, 0, std::size(kEdges) - 1)];
            negative = OneIn(rng, 3) && magnitude != 0;
        } while (magnitude > (negative ? mostNegative : most));
        const std::string digits = std::to_string(magnitude);
        if (c.cType == SQL_C_FLOAT || c.cType == SQL_C_DOUBLE) {
            // The real nearest the number, a quarter's fraction now and then.
            double x = static_cast<double>(magnitude) + (OneIn(rng, 3) ? 0.25 * Pick<int>(rng, 1, 3) : 0);
            if (negative)
                x = -x;
            if (c.cType == SQL_C_FLOAT)
                x = static_cast<float>(x);
            char b[400];
            std::snprintf(b, sizeof b, "%.2f", x);
            c.value = std::string("x:") + b;
        } else if (c.cType == SQL_C_CHAR || c.cType == SQL_C_WCHAR) {
            c.value = std::string("x:") + (OneIn(rng, 5) ? " " : "") + (negative ? "-" : "") + digits +
                      (OneIn(rng, 4) ? ".5" : "");
        } else {
            c.value = std::string("x:") + (negative ? "-" : "") + digits;
        }
        break;
    }
    }
    return c;
}

std::optional<Difference> Checker::RunCell(const CellDraw &c)
{
    ++checks_;
    Sink sink;
    const auto differ = [&](const std::string &check, const std::string &detail) {
        return std::optional<Difference>(Difference{check, detail});
    };
    std::string error;
    if (c.family == "text" || c.family == "interval") {
        auto t = TypeFromDdl(c.ddl);
        if (!t)
            return differ("cell", "no type " + c.ddl);
        const std::string table = MakeTable(*t, &sink);
        if (table.empty())
            return sink.front().d;
        const bool interval = c.family == "interval";
        const bool negative = interval && !c.value.empty() && c.value[0] == '-';
        const std::string literal = negative ? c.value.substr(1) : c.value;
        const bool stored =
            oracle_.Run("INSERT INTO " + table + " VALUES (1, " +
                            (interval ? std::string(negative ? "-" : "") + "CAST($1 AS interval))" : "$1)"),
                        {literal}, &error);
        std::optional<Difference> result;
        if (!stored) {
            result = differ("the oracle cannot store a cell's value", error);
        } else if (!SQL_SUCCEEDED(Exec(stmt_, "SELECT v FROM " + table))) {
            result = differ("the cell's table cannot be read", StmtDiag());
        } else {
            SQLHDESC ard = nullptr;
            SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr);
            const bool viaArd = c.precision >= 0 || c.leading >= 0;
            if (viaArd) {
                const auto set = [&](SQLSMALLINT field, long v) {
                    SQLSetDescField(ard, 1, field, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(v)), 0);
                };
                set(SQL_DESC_CONCISE_TYPE, c.cType);
                if (c.leading >= 0)
                    set(SQL_DESC_DATETIME_INTERVAL_PRECISION, c.leading);
                if (c.precision >= 0)
                    set(SQL_DESC_PRECISION, c.precision);
                if (c.scale >= 0)
                    set(SQL_DESC_SCALE, c.scale);
            }
            if (!SQL_SUCCEEDED(SQLFetch(stmt_))) {
                result = differ("the cell's row cannot be fetched", StmtDiag());
            } else {
                const Delivered d = GetData(stmt_, 1, viaArd ? SQL_ARD_TYPE : c.cType, 64);
                const bool number = std::find(std::begin(kNumberTargets), std::end(kNumberTargets), c.cType) !=
                                    std::end(kNumberTargets);
                const bool date = std::find(std::begin(kDateTargets), std::end(kDateTargets), c.cType) !=
                                  std::end(kDateTargets);
                if (number) {
                    result = CheckTextNumber(c.value, c.cType, std::max(c.precision, 0), std::max(c.scale, 0), d);
                } else if (date) {
                    result = CheckTextDateTime(c.value, c.cType, d);
                } else if (auto lit = IntervalLiteral(c.value)) {
                    // The leading precision the record was given bounds the
                    // leading field.
                    result = CheckIntervalStruct("'" + c.value + "'", *lit, c.cType, std::max(c.leading, 0),
                                                 interval && c.precision >= 0 ? c.precision : 6, d);
                } else {
                    const std::string got = d.rc == SQL_SUCCESS ? "" : d.states.empty() ? "?" : d.states.front();
                    if (got != "22018")
                        result = differ("text read into an interval structure",
                                        "'" + c.value + "' is no interval: expected 22018, got rc " + N(d.rc) + " " + got);
                }
            }
        }
        Reset(stmt_);
        Drop(table);
        return result;
    }
    if (c.family == "write")
        return RunWriteCell(c);
    if (c.family == "out" || c.family == "inout")
        return RunOutputCell(c);
    if (c.family == "default")
        return RunDefaultCell(c);
    if (c.family == "array" || c.family == "pieces")
        return RunArrayCell(c);
    if (c.family == "maxlen")
        return RunMaxLengthCell(c);
    if (c.family == "sets")
        return RunSetArrayCell(c);
    if (c.family == "wide" || c.family == "long" || c.family == "declared" || c.family == "marker" ||
        c.family == "three")
        return RunReachCell(c);
    return differ("cell", "no family " + c.family);
}

std::optional<Difference> Checker::RunMaxLengthCell(const CellDraw &c)
{
    Sink sink;
    auto t = TypeFromDdl(c.ddl);
    if (!t)
        return Difference{"cell", "no type " + c.ddl};
    const std::string table = MakeTable(*t, &sink);
    if (table.empty())
        return sink.front().d;
    // The value: letters, or bytes counting up; CHAR padded to its length.
    const bool bytes = t->kind == Kind::Binary;
    const long length = t->fixed ? std::min(c.length, t->length) : c.length;
    const long stored = t->fixed ? t->length : length;
    std::string value, literal;
    for (long i = 0; i < length; ++i) {
        if (bytes) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(i % 256));
            literal += hex;
        } else {
            value += static_cast<char>('a' + i % 26);
        }
    }
    std::string error;
    std::optional<Difference> result;
    if (!oracle_.Run("INSERT INTO " + table + " VALUES (1, $1)", {bytes ? "\\x" + literal : value}, &error)) {
        Drop(table);
        return Difference{"the oracle cannot store a cell's value", error};
    }
    // The maximum kept: none for 0, the driver's least (8192) with 01S02
    // below it.
    const SQLRETURN set = SQLSetStmtAttr(stmt_, SQL_ATTR_MAX_LENGTH,
                                         reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(c.precision)), 0);
    const long kept = c.precision == 0 ? 0 : std::max(c.precision, 8192);
    const std::string setState = set == SQL_SUCCESS ? "" : Joined(States(SQL_HANDLE_STMT, stmt_));
    if (set != (kept == c.precision ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO) ||
        (set == SQL_SUCCESS_WITH_INFO && setState != "01S02"))
        result = Difference{"SQL_ATTR_MAX_LENGTH is kept or raised with 01S02", "rc " + N(set) + " " + setState};
    // Units of the column cut to the maximum (characters of a national
    // column, bytes of the others), then as the target counts them.
    const long units = kept == 0 ? stored : std::min(stored, kept);
    const SQLLEN want = c.cType == SQL_C_WCHAR ? 2 * units : bytes && c.cType == SQL_C_CHAR ? 2 * units : units;
    const SQLLEN unit = c.cType == SQL_C_WCHAR ? 2 : 1, terminator = c.cType == SQL_C_BINARY ? 0 : unit;
    std::vector<unsigned char> buffer(static_cast<size_t>(2 * stored * 2 + 8), 0);
    SQLLEN got = 0;
    std::string how = c.leading == 0 ? "bound" : c.leading == 1 ? "SQLGetData" : "SQLGetData in pieces";
    if (!result && SQL_SUCCEEDED(Exec(stmt_, "SELECT v FROM " + table))) {
        SQLLEN ind = 0;
        SQLRETURN rc = SQL_SUCCESS;
        if (c.leading == 0) {
            SQLBindCol(stmt_, 1, c.cType, buffer.data(), static_cast<SQLLEN>(buffer.size()), &ind);
            rc = SQLFetch(stmt_);
            got = ind;
        } else if (SQL_SUCCEEDED(rc = SQLFetch(stmt_))) {
            const SQLLEN piece = c.leading == 1 ? static_cast<SQLLEN>(buffer.size()) : 3000 + terminator;
            rc = SQL_SUCCESS_WITH_INFO;
            for (int calls = 0; calls < 40 && rc == SQL_SUCCESS_WITH_INFO; ++calls) {
                rc = SQLGetData(stmt_, 1, c.cType, buffer.data(), piece, &ind);
                if (SQL_SUCCEEDED(rc) && ind != want - got)
                    result = Difference{"SQL_ATTR_MAX_LENGTH cuts the value silently",
                                        how + ": a piece reports " + N(ind) + " left, expected " + N(want - got)};
                got += rc == SQL_SUCCESS ? ind : rc == SQL_SUCCESS_WITH_INFO ? piece - terminator : 0;
            }
        }
        if (!result && rc != SQL_SUCCESS)
            result = Difference{"SQL_ATTR_MAX_LENGTH cuts the value silently",
                                how + ": rc " + N(rc) + " " + StmtDiag(stmt_)};
        if (!result && got != want)
            result = Difference{"SQL_ATTR_MAX_LENGTH cuts the value silently",
                                how + ": " + N(got) + " octets delivered, expected " + N(want)};
    } else if (!result) {
        result = Difference{"the cell's table cannot be read", StmtDiag()};
    }
    Reset(stmt_);
    SQLSetStmtAttr(stmt_, SQL_ATTR_MAX_LENGTH, nullptr, 0);
    Drop(table);
    return result;
}

std::optional<Difference> Checker::CellTable(const std::string &purpose, const std::string &ddl, std::string *table)
{
    *table = "tc_" + std::to_string(getpid()) + "_" + purpose + (unicode_ ? "w" : "a");
    Exec(aux_, "DROP TABLE IF EXISTS " + *table);
    SQLFreeStmt(aux_, SQL_CLOSE);
    if (!SQL_SUCCEEDED(Exec(aux_, "CREATE TABLE " + *table + " (k integer, v " + ddl + ")"))) {
        const std::string diag = StmtDiag(aux_);
        SQLFreeStmt(aux_, SQL_CLOSE);
        return Difference{"a cell's column cannot be made", ddl + ": " + diag};
    }
    SQLFreeStmt(aux_, SQL_CLOSE);
    tables_.push_back(*table);
    return std::nullopt;
}

std::optional<Difference> Checker::RunWriteCell(const CellDraw &c)
{
    Sink sink;
    std::string error;
    std::string table;
    if (auto made = CellTable("cell", c.ddl, &table))
        return made;
    const WriteModel m = ModelWrite(c);
    SQLLEN length = 0;
    std::vector<unsigned char> bytes = WriteBytes(c.value, c.cType, NarrowUtf8(), &length);
    bytes.resize(std::max<size_t>(bytes.size(), 64), 0);
    SQLINTEGER k = 1;
    // A bit through a cast in an expression, the others as the column's value.
    const bool cast = c.value.rfind("bitcast:", 0) == 0;
    const std::string value = !cast ? "?"
                              : c.ddl == "BOOLEAN" ? "CAST(? AS BOOLEAN)"
                                                   : "CASE WHEN CAST(? AS BOOLEAN) THEN 1 ELSE 0 END";
    SQLRETURN rc = Prepare(stmt_, "INSERT INTO " + table + " VALUES (?, " + value + ")");
    if (SQL_SUCCEEDED(rc))
        rc = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr);
    // The digits: the drawn ones (a fraction's), else 2 of a decimal and 6.
    const SQLSMALLINT digits = static_cast<SQLSMALLINT>(c.scale >= 0 ? c.scale : c.sqlType == SQL_DECIMAL ? 2 : 6);
    // The column size: a date's, a timestamp's, a text's or an exact
    // number's drawn one (0 too for text and the integer types), else 40.
    const bool text = c.value.rfind("txt:", 0) == 0;
    const bool sized = text || c.value.rfind("x:", 0) == 0 ||
                       (c.length > 0 && (c.value.rfind("date:", 0) == 0 || c.value.rfind("ts:", 0) == 0));
    if (SQL_SUCCEEDED(rc))
        rc = SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, sized ? static_cast<SQLULEN>(c.length) : 40,
                              digits, bytes.data(), static_cast<SQLLEN>(bytes.size()), &length);
    if (SQL_SUCCEEDED(rc) && c.precision >= 0) {
        // The interval structure's seconds precision, then its data
        // pointer again.
        SQLHDESC apd = nullptr;
        SQLGetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr);
        SQLSetDescField(apd, 2, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(c.precision)), 0);
        SQLSetDescField(apd, 2, SQL_DESC_DATA_PTR, bytes.data(), 0);
    }
    if (SQL_SUCCEEDED(rc))
        rc = SQLExecute(stmt_);
    const std::vector<std::string> states = rc == SQL_SUCCESS ? std::vector<std::string>{} : States(SQL_HANDLE_STMT, stmt_);
    const std::string diag = rc == SQL_SUCCESS ? "" : StmtDiag(stmt_);
    Reset(stmt_);
    std::optional<std::string> count, held;
    oracle_.Eval("SELECT count(*) FROM " + table, &count, &error);
    const bool row = count && *count == "1";
    if (row)
        oracle_.Eval("SELECT " + OracleExpression(c.ddl) + " FROM " + table, &held, &error);
    // A real that is no number is fetched as text in the server's own words
    // for it.
    std::string fetchedText;
    const bool nonFinite = row && held && (*held == "NaN" || *held == "Infinity" || *held == "-Infinity");
    if (nonFinite && SQL_SUCCEEDED(Exec(stmt_, "SELECT v FROM " + table)) && SQL_SUCCEEDED(SQLFetch(stmt_))) {
        char buffer[64] = {};
        SQLLEN indicator = 0;
        if (SQL_SUCCEEDED(SQLGetData(stmt_, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator)))
            fetchedText = buffer;
    }
    if (nonFinite)
        Reset(stmt_);
    Drop(table);
    if (nonFinite && fetchedText != *held)
        return Difference{"a real that is no number reads as the server's text of it",
                          "the column holds '" + *held + "', fetched as text '" + fetchedText + "'"};
    const std::string got = "rc " + N(rc) + (diag.empty() ? "" : " " + diag) +
                            (row ? ", the column holds '" + held.value_or("NULL") + "'" : ", no row");
    if (rc == SQL_ERROR) {
        const bool allowed = std::any_of(states.begin(), states.end(), [&](const std::string &s) {
            return std::find(m.errors.begin(), m.errors.end(), s) != m.errors.end();
        });
        if (!allowed || row)
            return Difference{m.mustFail ? "a value the column cannot take is refused with its SQLSTATE"
                                         : "a value the column takes is written",
                              "expected " + m.expect + "; " + got};
        return std::nullopt;
    }
    if (m.mustFail)
        return Difference{"a value the column cannot take is refused with its SQLSTATE", "expected " + m.expect + "; " + got};
    if (m.quiet && rc != SQL_SUCCESS)
        return Difference{"a number's fraction beyond the scale is cut quietly", "expected SQL_SUCCESS; " + got};
    if (!row || !held || !m.holds(*held))
        return Difference{"the column holds what was written", "expected " + m.expect + "; " + got};
    return std::nullopt;
}

std::optional<Difference> Checker::RunOutputCell(const CellDraw &c)
{
    auto t = TypeFromDdl(c.ddl);
    if (!t)
        return Difference{"cell", "no type " + c.ddl};
    std::mt19937_64 rng = SubRng(c);
    const std::vector<Val> values = DrawValues(*t, rng, 4, !NarrowUtf8());
    Val v = values[static_cast<size_t>(Pick<int>(rng, 1, static_cast<int>(values.size()) - 1))];
    std::vector<SQLSMALLINT> cTypes;
    CValue cv;
    for (SQLSMALLINT ct : WriteCTypes(*t)) {
        const auto reads = ReadCTypes(*t);
        if (std::find(reads.begin(), reads.end(), ct) != reads.end() && MakeCValue(*t, v, ct, NarrowUtf8(), &cv))
            cTypes.push_back(ct);
    }
    if (cTypes.empty())
        return std::nullopt;
    const SQLSMALLINT cType = cTypes[static_cast<size_t>(Pick<int>(rng, 0, static_cast<int>(cTypes.size()) - 1))];
    MakeCValue(*t, v, cType, NarrowUtf8(), &cv);
    const bool inout = c.family == "inout";
    const std::string name = "tc_" + std::to_string(getpid()) + "_f" + (unicode_ ? "w" : "a");
    const std::string type = ProcType(c.ddl);
    std::string error;
    oracle_.Run("DROP FUNCTION IF EXISTS " + name + "(" + type + ")", {}, &error);
    const std::string body = inout ? "(INOUT io " + type + ") LANGUAGE plpgsql AS $$ BEGIN io := io; END $$"
                                   : "(a " + type + ", OUT o " + type + ") LANGUAGE plpgsql AS $$ BEGIN o := a; END $$";
    if (!oracle_.Run("CREATE FUNCTION " + name + body, {}, &error))
        return Difference{"the oracle cannot make a procedure", error};
    // The output buffer holds leftovers and its length whatever the cell
    // draws: neither may be read.
    const SQLLEN room = IsVariableC(cType) ? static_cast<SQLLEN>(cv.bytes.size()) * 2 + 64 : 64;
    std::vector<unsigned char> out(static_cast<size_t>(room) + 8, 0x37);
    SQLLEN outLength = c.length;
    std::vector<unsigned char> in = cv.bytes;
    in.resize(std::max<size_t>(in.size(), 64), 0);
    SQLLEN inLength = cv.length;
    // A numeric structure's precision and scale are the APD's; its data
    // pointer goes last.
    const auto numericApd = [&](SQLUSMALLINT p, void *data) {
        SQLHDESC apd = nullptr;
        SQLGetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr);
        SQLSetDescField(apd, p, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(cv.precision)), 0);
        SQLSetDescField(apd, p, SQL_DESC_SCALE, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(cv.scale)), 0);
        SQLSetDescField(apd, p, SQL_DESC_DATA_PTR, data, 0);
    };
    SQLRETURN rc;
    const SQLULEN size = 40;
    const SQLSMALLINT digits = t->kind == Kind::Exact ? static_cast<SQLSMALLINT>(t->scale) : 6;
    if (inout) {
        std::copy(cv.bytes.begin(), cv.bytes.end(), out.begin());
        if (IsVariableC(cType))
            out[static_cast<size_t>(cv.length)] = 0, out[static_cast<size_t>(cv.length) + 1] = 0;
        outLength = cv.length;
        rc = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT_OUTPUT, cType, t->listType ? t->listType : SQL_VARCHAR, size,
                              digits, out.data(), room, &outLength);
        if (SQL_SUCCEEDED(rc) && cType == SQL_C_NUMERIC)
            numericApd(1, out.data());
        if (SQL_SUCCEEDED(rc))
            rc = Exec(stmt_, "{call " + name + "(?)}");
    } else {
        rc = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, cType, t->listType ? t->listType : SQL_VARCHAR, size, digits,
                              in.data(), static_cast<SQLLEN>(in.size()), &inLength);
        if (SQL_SUCCEEDED(rc))
            rc = SQLBindParameter(stmt_, 2, SQL_PARAM_OUTPUT, cType, t->listType ? t->listType : SQL_VARCHAR, size,
                                  digits, out.data(), room, &outLength);
        if (SQL_SUCCEEDED(rc) && cType == SQL_C_NUMERIC) {
            numericApd(1, in.data());
            numericApd(2, out.data());
        }
        if (SQL_SUCCEEDED(rc))
            rc = Exec(stmt_, "{call " + name + "(?, ?)}");
    }
    Delivered d;
    d.rc = rc;
    d.indicator = outLength;
    if (rc != SQL_SUCCESS)
        d.states = States(SQL_HANDLE_STMT, stmt_);
    const std::string diag = rc == SQL_SUCCESS ? "" : StmtDiag(stmt_);
    Reset(stmt_);
    oracle_.Run("DROP FUNCTION IF EXISTS " + name + "(" + type + ")", {}, &error);
    if (!SQL_SUCCEEDED(rc))
        return Difference{"a procedure's output parameter is delivered", "rc " + N(rc) + " " + diag};
    if (IsTextC(cType)) {
        const size_t unit = static_cast<size_t>(UnitOf(cType));
        size_t n = 0;
        for (; n + unit <= static_cast<size_t>(room); n += unit)
            if (out[n] == 0 && (unit == 1 || out[n + 1] == 0))
                break;
        d.bytes.assign(out.begin(), out.begin() + static_cast<ptrdiff_t>(n));
    } else {
        d.bytes.assign(out.begin(), out.begin() + static_cast<ptrdiff_t>(FixedBytes(cType)));
    }
    // The procedure gives back what it was given, as the column would hold it.
    const Val want = Stored(*t, v);
    if (auto diff = CheckDelivery(*t, want, cType, room, NarrowUtf8(), d, nullptr))
        return Difference{"a procedure's output parameter is delivered", diff->check + ": " + diff->detail};
    return std::nullopt;
}

std::optional<Difference> Checker::RunDefaultCell(const CellDraw &c)
{
    // SQL_DEFAULT_PARAM never sends the buffer's value: a statement that is
    // no procedure call refuses it (07S01), or uses the column's default.
    const std::string table = "tc_" + std::to_string(getpid()) + "_def" + (unicode_ ? "w" : "a");
    Exec(aux_, "DROP TABLE IF EXISTS " + table);
    SQLFreeStmt(aux_, SQL_CLOSE);
    Exec(aux_, "CREATE TABLE " + table + " (k integer, d integer default 42)");
    SQLFreeStmt(aux_, SQL_CLOSE);
    tables_.push_back(table);
    SQLINTEGER k = 1, d = 7;
    SQLLEN ind = SQL_DEFAULT_PARAM;
    SQLRETURN rc = Prepare(stmt_, "INSERT INTO " + table + " (k, d) VALUES (?, ?)");
    if (SQL_SUCCEEDED(rc))
        rc = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr);
    if (SQL_SUCCEEDED(rc))
        rc = SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &d, 0, &ind);
    if (SQL_SUCCEEDED(rc))
        rc = SQLExecute(stmt_);
    const std::vector<std::string> states = States(SQL_HANDLE_STMT, stmt_);
    Reset(stmt_);
    std::optional<std::string> held;
    std::string error;
    oracle_.Eval("SELECT coalesce(max(d)::text, 'none') FROM " + table, &held, &error);
    Drop(table);
    const bool refused = rc == SQL_ERROR && std::find(states.begin(), states.end(), "07S01") != states.end();
    if ((refused && held != "none") || (!refused && held != "42"))
        return Difference{"SQL_DEFAULT_PARAM sends no value of the buffer",
                          "rc " + N(rc) + ", the column holds " + held.value_or("?") + " (" + c.ddl + ")"};
    return std::nullopt;
}

std::optional<Difference> Checker::RunArrayCell(const CellDraw &c)
{
    auto t = TypeFromDdl(c.ddl);
    if (!t)
        return Difference{"cell", "no type " + c.ddl};
    std::mt19937_64 rng = SubRng(c);
    const bool pieces = c.family == "pieces";
    const int sets = pieces ? 1 : static_cast<int>(std::max(c.length, 1L));
    std::vector<Val> values;
    const std::vector<Val> drawn = DrawValues(*t, rng, sets + 2, !NarrowUtf8());
    for (int i = 0; i < sets; ++i) {
        Val v = drawn[static_cast<size_t>(Pick<int>(rng, 1, static_cast<int>(drawn.size()) - 1))];
        if (!pieces && OneIn(rng, 3))
            v.null = true;
        values.push_back(v);
    }
    // A C type that holds every value.
    std::vector<SQLSMALLINT> cTypes;
    for (SQLSMALLINT ct : WriteCTypes(*t)) {
        // (A numeric structure's scale is the APD's, one for every set.)
        if ((pieces && !IsVariableC(ct)) || ct == SQL_C_NUMERIC)
            continue;
        bool all = true;
        for (const Val &v : values) {
            CValue probe;
            all = all && MakeCValue(*t, v, ct, NarrowUtf8(), &probe);
        }
        if (all)
            cTypes.push_back(ct);
    }
    if (cTypes.empty())
        return std::nullopt;
    const SQLSMALLINT cType = cTypes[static_cast<size_t>(Pick<int>(rng, 0, static_cast<int>(cTypes.size()) - 1))];
    Sink sink;
    const std::string table = MakeTable(*t, &sink);
    if (table.empty())
        return sink.front().d;
    Described col;
    if (SQL_SUCCEEDED(Exec(stmt_, "SELECT k, v FROM " + table)))
        col = Describe(stmt_, 2);
    Reset(stmt_);
    // Column-wise: a fixed-size C type's values one after the other, the
    // others in cells of the buffer length.
    std::vector<CValue> cvs(values.size());
    size_t stride = IsVariableC(cType) ? 8 : FixedBytes(cType);
    for (size_t i = 0; i < values.size(); ++i) {
        MakeCValue(*t, values[i], cType, NarrowUtf8(), &cvs[i]);
        if (IsVariableC(cType))
            stride = std::max(stride, cvs[i].bytes.size() + 2);
    }
    std::vector<unsigned char> buffer(stride * values.size(), 0);
    std::vector<SQLLEN> lengths(values.size());
    std::vector<SQLINTEGER> ks(values.size());
    std::vector<SQLUSMALLINT> status(values.size(), 0xEEEE);
    for (size_t i = 0; i < values.size(); ++i) {
        std::copy_n(cvs[i].bytes.begin(), std::min(cvs[i].bytes.size(), stride),
                    buffer.begin() + static_cast<ptrdiff_t>(i * stride));
        lengths[i] = values[i].null ? SQL_NULL_DATA : pieces ? SQL_LEN_DATA_AT_EXEC(cvs[i].length) : cvs[i].length;
        ks[i] = static_cast<SQLINTEGER>(i + 1);
    }
    SQLULEN processed = 0;
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(values.size()), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    SQLRETURN rc = Prepare(stmt_, "INSERT INTO " + table + " VALUES (?, ?)");
    if (SQL_SUCCEEDED(rc))
        rc = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ks.data(), 0, nullptr);
    if (SQL_SUCCEEDED(rc))
        rc = SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, cType, BindSqlType(*t, cType, col.type), col.size, col.digits,
                              pieces ? reinterpret_cast<SQLPOINTER>(1) : buffer.data(), static_cast<SQLLEN>(stride),
                              lengths.data());
    if (SQL_SUCCEEDED(rc))
        rc = SQLExecute(stmt_);
    // The value at execution in pieces of drawn sizes (a wide text's on its
    // two-byte units).
    while (rc == SQL_NEED_DATA) {
        SQLPOINTER token = nullptr;
        rc = SQLParamData(stmt_, &token);
        if (rc != SQL_NEED_DATA)
            break;
        const CValue &v = cvs[0];
        const size_t unit = cType == SQL_C_WCHAR ? 2 : 1;
        size_t at = 0;
        const size_t total = static_cast<size_t>(v.length);
        do {
            size_t piece = std::min(total - at, static_cast<size_t>(Pick<int>(rng, 1, 40)) * unit);
            SQLPutData(stmt_, const_cast<unsigned char *>(v.bytes.data() + at), static_cast<SQLLEN>(piece));
            at += piece;
        } while (at < total);
    }
    const std::string diag = SQL_SUCCEEDED(rc) ? "" : StmtDiag(stmt_);
    Reset(stmt_);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
    std::optional<Difference> result;
    if (!SQL_SUCCEEDED(rc)) {
        result = Difference{"parameter sets of values the column holds are written", "rc " + N(rc) + " " + diag};
    } else {
        std::map<int, std::optional<std::string>> rows;
        std::string error;
        oracle_.Read(*t, table, &rows, &error);
        for (size_t i = 0; i < values.size() && !result; ++i) {
            auto row = rows.find(static_cast<int>(i + 1));
            if (row == rows.end()) {
                result = Difference{"every parameter set is a row", "set " + N(static_cast<long long>(i + 1)) + " is missing"};
                break;
            }
            Val held;
            held.null = !row->second;
            if (row->second) {
                auto parsed = ParseValue(*t, *row->second);
                if (!parsed)
                    continue;
                held = *parsed;
            }
            if (!SameValue(*t, Stored(*t, held), Stored(*t, values[i])))
                result = Difference{"each parameter set's row holds its value",
                                    "set " + N(static_cast<long long>(i + 1)) + " holds '" + ValueText(*t, held) +
                                        "', written '" + ValueText(*t, values[i]) + "' through " + CTypeName(cType)};
            else if (!pieces && status[i] != SQL_PARAM_SUCCESS)
                result = Difference{"each parameter set's status", "set " + N(static_cast<long long>(i + 1)) +
                                                                       " has status " + N(status[i])};
        }
    }
    Drop(table);
    return result;
}

std::vector<Finding> Checker::RunCells(std::mt19937_64 &rng, int count)
{
    std::vector<Finding> found;
    for (CellDraw &c : DrawCells(rng, count)) {
        if (c.family == "array" || c.family == "pieces" || c.family == "out" || c.family == "inout")
            c.precision = Pick<int>(rng, 0, 1 << 20);
        if (auto d = RunCell(c))
            found.push_back({CellCase(c), *d});
    }
    return found;
}

// --- the session's settings ---------------------------------------------------------

namespace {

// The settings that change the server's text of values, each with the
// values an application may set.
struct Setting {
    const char *name;
    std::vector<const char *> values;
};
const Setting kSettings[] = {
    {"TimeZone", {"UTC", "Europe/Berlin", "Asia/Kolkata", "America/St_Johns", "Pacific/Chatham", "Asia/Tokyo"}},
    {"DateStyle", {"ISO, MDY", "SQL, DMY", "German", "Postgres, MDY", "ISO, YMD"}},
    {"IntervalStyle", {"postgres", "sql_standard", "iso_8601", "postgres_verbose"}},
    {"extra_float_digits", {"3", "0", "1", "-15"}},
};

}  // namespace

std::string Checker::SetSession(std::mt19937_64 &rng)
{
    std::string applied;
    for (const Setting &s : kSettings) {
        const char *value = s.values[static_cast<size_t>(Pick<int>(rng, 0, static_cast<int>(s.values.size()) - 1))];
        // The zone is drawn as ever, but the session keeps UTC: a zone the
        // application sets is that of the TIMESTAMP WITH TIME ZONE values
        // it reads and writes, and the model knows them in UTC (the zones
        // are checked end to end, e2e_values).
        if (std::string_view(s.name) == "TimeZone")
            value = "UTC";
        Exec(aux_, std::string("SET ") + s.name + " TO '" + value + "'");
        SQLFreeStmt(aux_, SQL_CLOSE);
        applied += std::string(applied.empty() ? "" : ", ") + s.name + "=" + value;
    }
    return applied;
}

// Where ODBC leaves the answer open, the PostgreSQL ODBC driver on the same
// server was asked the same: the cells in which this driver answers
// otherwise, and why.
struct WitnessDifference {
    const char *cell;
    const char *psqlodbc;
    const char *here;
    const char *why;
};
[[maybe_unused]] constexpr WitnessDifference kWitnessDifferences[] = {
    {"SQL_DEFAULT_PARAM in an INSERT", "sends the buffer's value or nothing, SQL_SUCCESS", "07S01",
     "the buffer is never the value; a statement that is no procedure call has no parameter default"},
    {"SQL_C_NUMERIC from REAL/FLOAT with the ARD's scale", "ignores the ARD's scale", "the ARD's scale, 01S07 for a cut",
     "ODBC: the ARD's precision and scale shape the structure"},
    {"character data with an embedded NUL and an explicit length", "cut at the NUL, SQL_SUCCESS", "22018",
     "the server's text holds no NUL; the application is told, nothing is cut"},
    {"SQL_C_BINARY into VARCHAR, bytes not valid in the server's character set", "22021", "22021",
     "the same: the bytes are the characters"},
    {"SQL_C_BINARY for a numeric, date or time SQL type", "sends the bytes as the value's text",
     "the bytes as the value's text; bytes holding a zero byte 22018",
     "ODBC copies the bytes as the value in the data source's form: this data source's form of such a value is its "
     "text, and applications that hand text through SQL_C_BINARY count on it"},
    {"TIME with a fraction read as SQL_C_TYPE_TIME", "SQL_SUCCESS, the fraction dropped", "01S07, the fraction dropped",
     "ODBC's TIME has no fraction, so its time table names no test; the loss of one is 01S07 in the character and "
     "timestamp tables, and so here"},
    {"interval structure with a leading field beyond the ARD's leading precision", "delivered",
     "22015 for a precision the application set; delivered under the default 2",
     "the default bounds nothing: 22015 would break applications that bind intervals without setting it"},
};

}  // namespace typecheck
