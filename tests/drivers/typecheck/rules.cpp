// ODBC's rules for converting a value into a C type ("Converting Data from
// SQL to C Data Types" in the ODBC reference), value by value: what the
// target must hold and which SQLSTATE a loss raises.  A delivered text is
// read back into the model's form and compared, never formatted here; a
// cut text must be the start of the whole one that a larger buffer got.
#include "drivers/typecheck/typecheck.h"

#include "harness/text_codec.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <ctime>

namespace typecheck {

namespace {

bool IsText(SQLSMALLINT c) { return c == SQL_C_CHAR || c == SQL_C_WCHAR; }

// Octets of one character unit of a text C type.
SQLLEN Unit(SQLSMALLINT c) { return c == SQL_C_WCHAR ? 2 : 1; }

// Turns raw octets into UTF-8, the one form in which delivered and expected texts are compared.
// CheckDelivery calls it for the text just fetched and again for the whole text that a cut one is
// measured against.
std::string DecodeText(SQLSMALLINT cType, const std::vector<unsigned char> &bytes, bool narrowUtf8)
{
    // The octets are taken as UTF-16 units of two octets each, so the count passed on is half the
    // octet count.
    if (cType == SQL_C_WCHAR)
        return vnxtest::Utf8(reinterpret_cast<const char16_t *>(bytes.data()), bytes.size() / 2);
    const std::string raw(bytes.begin(), bytes.end());
    return narrowUtf8 ? raw : vnxtest::FromCp1252(raw);
}

// What the narrow text of the ANSI driver in the C locale keeps of a text:
// a '?' for each character that Windows-1252 lacks.
std::string AsNarrow(const std::string &utf8, SQLSMALLINT cType, bool narrowUtf8)
{
    // Wide text and narrow UTF-8 text can hold the value unchanged, so only the Windows-1252 case
    // goes through the loop below.
    if (cType != SQL_C_CHAR || narrowUtf8)
        return utf8;
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        // Finds the length of one UTF-8 character: its lead byte plus the bytes of the form
        // 10xxxxxx that follow. An "é" (C3 A9) gives n = 2. Going byte by byte instead would put
        // two question marks where one is expected.
        size_t n = 1;
        while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80)
            ++n;
        const std::string c = utf8.substr(i, n);
        // A round trip through the code page decides: a character that comes back unchanged is
        // kept, and one that comes back as anything else counts as lost and becomes '?'.
        const std::string back = vnxtest::FromCp1252(vnxtest::ToCp1252(c));
        out += back == c ? c : "?";
        i += n;
    }
    return out;
}

// The fields of each interval structure, from the first: years, months;
// days, hours, minutes, seconds.
struct IntervalShape {
    SQLSMALLINT c;
    // The code that interval_type must hold in the delivered structure.
    SQLINTERVAL kind;
    // Picks the unit table in CheckInterval and must agree with the value's own kind; a mismatch
    // there means 07006.
    bool yearMonth;
    // Inclusive indexes into CheckInterval's units and fields: 0 to 1 for years and months, 0 to 3
    // for days to seconds. Minute to second is therefore 2, 3.
    int first, last;
};
constexpr IntervalShape kIntervalShapes[] = {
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

// Also serves CheckDelivery as the test for an interval target: nullptr means that the C type is
// not one.
const IntervalShape *IntervalShapeOf(SQLSMALLINT c)
{
    for (const IntervalShape &s : kIntervalShapes)
        if (s.c == c)
            return &s;
    return nullptr;
}


// A number split into its sign, its whole digits and its fraction digits.
struct Parts {
    // Kept apart from the digits, so -0.5 splits into neg, an empty whole and "5". The sign
    // survives even where no whole digit does, which the bit rule in CheckInteger depends on.
    bool neg = false;
    std::string whole, frac;  // whole without leading zeros ("" for zero)
};
Parts Split(const std::string &canonical)
{
    Parts p;
    std::string s = canonical;
    if (!s.empty() && s[0] == '-') {
        p.neg = true;
        s.erase(0, 1);
    }
    // Without a point, find gives npos, and the substr that follows then takes the entire string
    // as whole digits.
    const size_t point = s.find('.');
    p.whole = s.substr(0, point);
    if (point != std::string::npos)
        p.frac = s.substr(point + 1);
    // An empty whole lets CompareWhole treat zero as shorter than any number, and lets zero fit a
    // column without room for whole digits.
    if (p.whole == "0")
        p.whole.clear();
    return p;
}

// Compares whole digits as numbers: -1, 0, 1.
int CompareWhole(const std::string &a, const std::string &b)
{
    // Length alone decides first, which is right only without leading zeros: "9" is below "128"
    // because it is shorter. At equal length the order of the characters is the order of the
    // numbers. Working on strings keeps 64-bit limits exact.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a < b ? -1 : a > b ? 1 : 0;
}

// The value of a number kind (or a boolean) as a canonical decimal: a
// real's the shortest decimal that reads back as its double.
std::string NumberOf(const Type &t, const Val &v)
{
    // A boolean takes part in the numeric conversions as 1 or 0.
    if (t.kind == Kind::Bool)
        return v.boolean ? "1" : "0";
    if (t.kind == Kind::Approx) {
        // Fixed notation of a double can need over 300 characters, at either end of its range, so
        // the buffer is far larger than its 17 significant digits suggest.
        char text[512];
        // A precision of 4 marks a single-precision column. Its value is narrowed to float first,
        // so 0.1 becomes 0.10000000149011612, the double equal to that float, and not 0.1.
        const double x = t.precision == 4 ? static_cast<double>(static_cast<float>(v.real)) : v.real;
        const auto end = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed).ptr;
        std::string s(text, end);
        // Zeros are stripped only behind a point; without this test 1200 would turn into 12.
        if (s.find('.') != std::string::npos) {
            while (s.back() == '0')
                s.pop_back();
            if (s.back() == '.')
                s.pop_back();
        }
        // Negative zero has no place in a canonical decimal, so it loses its sign.
        return s == "-0" ? "0" : s;
    }
    return v.text;
}

// Builds the "got" half of a difference: return code, SQLSTATEs and indicator, as in
// "SQL_SUCCESS_WITH_INFO [01004], indicator 12".
std::string Describe(const Delivered &d)
{
    std::string states;
    for (const auto &s : d.states)
        states += (states.empty() ? "" : ",") + s;
    const char *rc = d.rc == SQL_SUCCESS ? "SQL_SUCCESS"
                     : d.rc == SQL_SUCCESS_WITH_INFO ? "SQL_SUCCESS_WITH_INFO"
                     : d.rc == SQL_ERROR ? "SQL_ERROR"
                     : d.rc == SQL_NO_DATA ? "SQL_NO_DATA"
                                           : "other";
    return std::string(rc) + (states.empty() ? "" : " [" + states + "]") + ", indicator " + std::to_string(d.indicator);
}

// Looks through all the states of the call, so an expected one may stand among others.
bool HasState(const Delivered &d, const std::string &state)
{
    return std::find(d.states.begin(), d.states.end(), state) != d.states.end();
}

// The expected outcome of a conversion: the state ("" for none); an error
// state leaves the target undefined.
struct Expect {
    std::string state;
    // Chooses between the two forms of a non-empty state: 22003 with error set needs SQL_ERROR,
    // while 01S07 without it needs SQL_SUCCESS_WITH_INFO and a usable target.
    bool error = false;
};

// Compares return code and SQLSTATE only, never the data. No difference means that the outcome was
// the expected one, which may be a failure; callers must therefore look at e.error before they
// read the target.
std::optional<Difference> CheckOutcome(const Expect &e, const Delivered &d)
{
    if (e.error) {
        if (d.rc != SQL_ERROR || !HasState(d, e.state))
            return Difference{"conversion must fail with " + e.state, "got " + Describe(d)};
        return std::nullopt;
    }
    if (d.rc == SQL_ERROR)
        return Difference{"conversion failed", "got " + Describe(d)};
    // Plain success is required when nothing is lost, so a warning on a lossless conversion is a
    // difference as well.
    if (e.state.empty() && d.rc != SQL_SUCCESS)
        return Difference{"unexpected warning", "got " + Describe(d)};
    // A loss needs both the warning return code and the matching state; either one alone is
    // reported.
    if (!e.state.empty() && (d.rc != SQL_SUCCESS_WITH_INFO || !HasState(d, e.state)))
        return Difference{"value lost without " + e.state, "got " + Describe(d)};
    return std::nullopt;
}

// Reads a C value out of the octet buffer by copying, which needs no alignment. T must be
// trivially copyable. Octets beyond those delivered stay zero, so an empty buffer yields a zero
// value.
template <class T>
T Load(const std::vector<unsigned char> &b)
{
    T v{};
    // The test keeps a null data() of an empty vector away from memcpy, which does not allow null
    // even for a length of zero.
    if (!b.empty())
        std::memcpy(&v, b.data(), std::min(sizeof v, b.size()));
    return v;
}

// An integer target: the value truncated toward zero, if in [lo, hi].
std::optional<Difference> CheckInteger(const Type &t, const Val &v, SQLSMALLINT c, const Delivered &d)
{
    // The target's range as decimal whole digits and the value delivered.
    struct Range {
        // The two ends are kept apart because a signed type reaches one further below zero: 128
        // against 127 for a signed tinyint.
        const char *lo, *hi;  // magnitudes; lo is the negative end ("" for 0)
    };
    Range r{};
    long double got = 0;
    switch (c) {
    // Each case pairs the limits with a Load of exactly the target's own type; a wrong width or
    // signedness here would misread the octets.
    case SQL_C_BIT: r = {"", "1"}; got = Load<unsigned char>(d.bytes); break;
    case SQL_C_STINYINT: r = {"128", "127"}; got = Load<signed char>(d.bytes); break;
    case SQL_C_UTINYINT: r = {"", "255"}; got = Load<unsigned char>(d.bytes); break;
    case SQL_C_SSHORT: r = {"32768", "32767"}; got = Load<SQLSMALLINT>(d.bytes); break;
    case SQL_C_USHORT: r = {"", "65535"}; got = Load<SQLUSMALLINT>(d.bytes); break;
    case SQL_C_SLONG: r = {"2147483648", "2147483647"}; got = Load<SQLINTEGER>(d.bytes); break;
    case SQL_C_ULONG: r = {"", "4294967295"}; got = Load<SQLUINTEGER>(d.bytes); break;
    case SQL_C_SBIGINT: r = {"9223372036854775808", "9223372036854775807"}; got = Load<SQLBIGINT>(d.bytes); break;
    case SQL_C_UBIGINT: r = {"", "18446744073709551615"}; got = Load<SQLUBIGINT>(d.bytes); break;
    // The label "model" marks a gap in the checker's own rules and not a wrong delivery.
    // CheckDelivery sends only the C types listed above.
    default: return Difference{"model", "no integer target"};
    }
    Parts p;
    if (t.kind == Kind::Approx) {
        // An approximate value is cut as a number and not through its shortest text, since that
        // text may round the digits of a large double: the whole part is printed exactly by
        // "%.0Lf".
        const long double x = v.real;
        const long double w = std::trunc(std::fabs(x));
        char buf[512];
        std::snprintf(buf, sizeof buf, "%.0Lf", w);
        p.neg = x < 0;
        p.whole = std::string(buf) == "0" ? "" : buf;
        // Only whether a fraction exists matters from here on, so a single "1" stands for any
        // non-zero fraction.
        p.frac = w != std::fabs(x) ? "1" : "";
    } else {
        p = Split(NumberOf(t, v));
    }
    // Zeros behind the point are no loss: 5.00 goes into an integer without a warning, 5.01 raises
    // 01S07.
    const bool fraction = p.frac.find_first_not_of('0') != std::string::npos;
    // A fraction below zero cuts to zero, but for a bit, which takes
    // nothing below zero.
    const bool inRange = p.neg ? (p.whole.empty() ? c != SQL_C_BIT || !fraction : CompareWhole(p.whole, r.lo) <= 0)
                               : CompareWhole(p.whole, r.hi) <= 0;
    // SQL_C_BIT takes 0 and 1; a fraction below 2 is cut, any other is 22003.
    Expect e;
    // Range comes before fraction, since a value that fails has no cut result: 300.5 into an
    // unsigned tinyint is 22003 and not 01S07.
    if (!inRange)
        e = {"22003", true};
    else if (fraction)
        e = {"01S07", false};
    if (auto diff = CheckOutcome(e, d))
        return diff;
    // The failure was the expected one; the target is undefined and must not be compared.
    if (e.error)
        return std::nullopt;
    // The sign is dropped when no whole digits remain, so -0.5 is expected as 0.
    const long double want = std::strtold(((p.neg && !p.whole.empty() ? "-" : "") + (p.whole.empty() ? "0" : p.whole)).c_str(), nullptr);
    if (got != want)
        return Difference{"wrong value", "delivered " + std::to_string(static_cast<long double>(got)) + ", expected " +
                                             (p.neg ? "-" : "") + (p.whole.empty() ? "0" : p.whole)};
    return std::nullopt;
}

// Checks a float or double target for exact equality, with no tolerance beyond the two ways of
// rounding to float. A loss of digits in a real raises no state here; only a float's overflow
// does.
std::optional<Difference> CheckReal(const Type &t, const Val &v, SQLSMALLINT c, const Delivered &d)
{
    double want;
    float wantF1 = 0, wantF2 = 0;
    if (t.kind == Kind::Approx) {
        want = v.real;
        wantF1 = wantF2 = static_cast<float>(v.real);
    } else {
        const std::string n = NumberOf(t, v);
        want = std::strtod(n.c_str(), nullptr);
        // A decimal may reach float directly or by way of double. The two can differ by one unit
        // in the last place, when rounding to double lands exactly midway between two floats, so
        // both results are accepted.
        wantF1 = std::strtof(n.c_str(), nullptr);
        wantF2 = static_cast<float>(want);
    }
    Expect e;
    // The limit is tested on the double, before any narrowing, because narrowing 1e39 to float
    // would give no finite value to compare.
    if (c == SQL_C_FLOAT && std::fabs(want) > FLT_MAX)
        e = {"22003", true};
    if (auto diff = CheckOutcome(e, d))
        return diff;
    if (e.error)
        return std::nullopt;
    if (c == SQL_C_FLOAT) {
        const float got = Load<float>(d.bytes);
        if (got != wantF1 && got != wantF2)
            return Difference{"wrong value", "delivered float " + std::to_string(got)};
    } else {
        const double got = Load<double>(d.bytes);
        if (got != want) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "delivered double %.17g, expected %.17g", got, want);
            return Difference{"wrong value", buf};
        }
    }
    return std::nullopt;
}

// The scale is the driver's choice, so the check works backwards: it takes the scale from the
// structure, works out what the value must be at that scale, and compares this with the decimal
// rebuilt from the 16 bytes.
std::optional<Difference> CheckNumericStruct(const Type &t, const Val &v, const Delivered &d)
{
    // Infinity and NaN have no digits to split, so they are settled before NumberOf is asked for a
    // decimal.
    if (t.kind == Kind::Approx && !std::isfinite(v.real))
        return CheckOutcome({"22003", true}, d);
    const Parts p = Split(NumberOf(t, v));
    const auto n = Load<SQL_NUMERIC_STRUCT>(d.bytes);
    const int scale = n.scale;
    // The structure holds the value's digits at the scale it chose as an
    // integer of 16 bytes, up to 2^128 - 1; more is 22003.
    const auto beyond = [](std::string digits) {
        static const std::string kMax = "340282366920938463463374607431768211455";
        // Leading zeros would spoil the comparison by length. For a text of zeros only, the search
        // gives npos and min turns that into erasing everything.
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        return digits.size() > kMax.size() || (digits.size() == kMax.size() && digits > kMax);
    };
    Expect e;
    std::string frac = p.frac;
    // Something is lost only if a non-zero digit lies beyond the scale: 1.500 at scale 1 is whole,
    // 1.55 at scale 1 is cut.
    const bool cut = scale >= 0 && frac.size() > static_cast<size_t>(scale) &&
                     frac.find_first_not_of('0', static_cast<size_t>(scale)) != std::string::npos;
    // Builds the unscaled integer that the structure should hold. 12.345 at scale 2 gives "12" +
    // "34" = 1234; 12.5 at scale 3 is padded to 12500. A negative scale drops digits from the
    // right, so 1200 at scale -2 gives 12.
    std::string atScale = p.whole;
    if (scale >= 0)
        atScale += (frac + std::string(static_cast<size_t>(scale), '0')).substr(0, static_cast<size_t>(scale));
    else
        atScale = atScale.substr(0, atScale.size() - std::min(atScale.size(), static_cast<size_t>(-scale)));
    if (beyond(atScale))
        e = {"22003", true};
    else if (cut)
        e = {"01S07", false};
    // This and the next exception must stand before CheckOutcome. After a failure the scale in the
    // structure says little, so the rule derived from it could demand success where 22003 is a
    // fair answer.
    if (d.rc == SQL_ERROR && HasState(d, "22003") && beyond(p.whole + p.frac))
        return std::nullopt;  // the value itself has more digits than the structure
    // 39 digits fit the 16 bytes but not a precision of 38, the ARD's
    // default when the type is asked for through it (SQL_ARD_TYPE).
    const auto significant = [](const std::string &digits) {
        return digits.size() - std::min(digits.find_first_not_of('0'), digits.size());
    };
    if (d.rc == SQL_ERROR && HasState(d, "22003") && significant(atScale) > 38)
        return std::nullopt;
    if (auto diff = CheckOutcome(e, d))
        return diff;
    if (e.error)
        return std::nullopt;
    // The digits delivered, as a decimal.
    unsigned char mag[16];
    // The division below destroys its input, so it works on a copy.
    std::memcpy(mag, n.val, 16);
    std::string digits;
    for (;;) {
        bool zero = true;
        unsigned rem = 0;
        // One long division by ten, from the most significant byte (index 15) down; its remainder
        // is the next decimal digit from the right. Bytes 39 05 hold 1337: the 5 leaves 5, then 5
        // * 256 + 57 = 1337 gives 133 and digit 7. The remainder is at most 9, so x / 10 is at
        // most 255 and fits a byte.
        for (int i = 15; i >= 0; --i) {
            const unsigned x = rem * 256 + mag[i];
            mag[i] = static_cast<unsigned char>(x / 10);
            rem = x % 10;
            zero = zero && mag[i] == 0;
        }
        digits.insert(digits.begin(), static_cast<char>('0' + rem));
        // Tested after the digit is stored, so a zero magnitude still yields "0" and not an empty
        // text.
        if (zero)
            break;
    }
    std::string got;
    if (scale > 0) {
        // Makes sure that a digit stands before the point: "5" at scale 2 gets two zeros, becoming
        // "005" and then "0.05".
        if (digits.size() <= static_cast<size_t>(scale))
            digits.insert(0, static_cast<size_t>(scale) - digits.size() + 1, '0');
        got = digits.substr(0, digits.size() - static_cast<size_t>(scale)) + "." +
              digits.substr(digits.size() - static_cast<size_t>(scale));
    } else {
        got = digits + std::string(static_cast<size_t>(-scale), '0');
    }
    // Brings both sides to the model's own form, so that a different number of zeros is no
    // difference. The result is used unchecked, which holds only while the texts passed are
    // decimals built here.
    const auto canon = [](std::string s) { return *ParseValue(Type{"", "", Kind::Exact}, s); };
    // In this structure a sign of 0 means negative and 1 positive.
    const std::string gotC = (n.sign == 0 ? "-" : "") + canon(got).text;
    // Cut, or rounded half away from zero, to the delivered scale.
    std::string truncated = (p.whole.empty() ? "0" : p.whole) +
                            (scale > 0 ? "." + frac.substr(0, std::min(frac.size(), static_cast<size_t>(scale))) : "");
    const std::string wantC = canon((p.neg ? "-" : "") + truncated).text;
    if (canon(gotC).text == wantC)
        return std::nullopt;
    // Rounding is tolerated only where digits were lost; a value that fits its scale must match
    // exactly.
    if (cut) {
        // Rounding is as good as cutting: the value differs from the
        // truncated one by one unit in the last place.
        long double a = std::strtold(gotC.c_str(), nullptr), b = std::strtold(NumberOf(t, v).c_str(), nullptr);
        // Half a unit of the last place is allowed, with a tiny margin for the error of long
        // double. For 2.675 at scale 2 the cut 2.67 has passed above, and 2.68 passes here, being
        // 0.005 away.
        if (std::fabs(a - b) <= std::pow(10.0L, -scale) / 2 * (1 + 1e-12L))
            return std::nullopt;
    }
    return Difference{"wrong value", "SQL_NUMERIC_STRUCT holds " + gotC + " (scale " + std::to_string(scale) +
                                         "), expected " + wantC};
}

// Today's date as the client sees it: local time or UTC.
bool IsToday(int y, int m, int d)
{
    const std::time_t now = std::time(nullptr);
    std::tm a{}, b{};
    localtime_r(&now, &a);
    gmtime_r(&now, &b);
    return (y == a.tm_year + 1900 && m == a.tm_mon + 1 && d == a.tm_mday) ||
           (y == b.tm_year + 1900 && m == b.tm_mon + 1 && d == b.tm_mday);
}

std::optional<Difference> CheckDateTime(const Type &t, const Val &v, SQLSMALLINT c, const Delivered &d)
{
    const bool hasDate = t.kind == Kind::Date || t.kind == Kind::Timestamp;
    const bool hasTime = t.kind == Kind::Time || t.kind == Kind::Timestamp;
    Expect e;
    // A date has no time of day to give and a time has no date, so these pairs fail whatever the
    // value. A timestamp target takes both.
    if ((c == SQL_C_TYPE_DATE && !hasDate) || (c == SQL_C_TYPE_TIME && !hasTime))
        e = {"07006", true};
    else if (c == SQL_C_TYPE_DATE && (v.hour || v.minute || v.second || v.nanos))
        e = {"01S07", false};
    else if (c == SQL_C_TYPE_TIME && v.nanos)
        e = {"01S07", false};
    if (auto diff = CheckOutcome(e, d))
        return diff;
    if (e.error)
        return std::nullopt;
    char want[96], got[96];
    if (c == SQL_C_TYPE_DATE) {
        const auto s = Load<SQL_DATE_STRUCT>(d.bytes);
        if (s.year == v.year && s.month == v.month && s.day == v.day)
            return std::nullopt;
        std::snprintf(got, sizeof got, "%d-%d-%d", s.year, s.month, s.day);
        std::snprintf(want, sizeof want, "%d-%d-%d", v.year, v.month, v.day);
    } else if (c == SQL_C_TYPE_TIME) {
        const auto s = Load<SQL_TIME_STRUCT>(d.bytes);
        if (s.hour == v.hour && s.minute == v.minute && s.second == v.second)
            return std::nullopt;
        std::snprintf(got, sizeof got, "%d:%d:%d", s.hour, s.minute, s.second);
        std::snprintf(want, sizeof want, "%d:%d:%d", v.hour, v.minute, v.second);
    } else {
        const auto s = Load<SQL_TIMESTAMP_STRUCT>(d.bytes);
        // A date's own time fields are expected back as the model holds them; only a source
        // without a date is measured against today.
        const bool date = hasDate ? (s.year == v.year && s.month == v.month && s.day == v.day)
                                  : IsToday(s.year, s.month, s.day);
        // The structure's fraction counts billionths of a second, the same unit as nanos, so the
        // two compare directly.
        if (date && s.hour == v.hour && s.minute == v.minute && s.second == v.second && s.fraction == v.nanos)
            return std::nullopt;
        std::snprintf(got, sizeof got, "%d-%d-%d %d:%d:%d fraction %u", s.year, s.month, s.day, s.hour, s.minute,
                      s.second, s.fraction);
        std::snprintf(want, sizeof want, "%d-%d-%d %d:%d:%d fraction %u", v.year, v.month, v.day, v.hour, v.minute,
                      v.second, v.nanos);
    }
    return Difference{"wrong value", std::string("delivered ") + got + ", expected " + want};
}

// An interval into an interval structure: the leading field takes what the
// fields after it do not, 22015 beyond its 32 bits; a trailing field the
// structure lacks is cut with 01S07; the other kind of interval is 07006.
std::optional<Difference> CheckInterval(const Type &t, const Val &v, SQLSMALLINT c, const Delivered &d)
{
    const IntervalShape *shape = IntervalShapeOf(c);
    if (!shape)
        return Difference{"model", std::string("no rule for ") + CTypeName(c)};
    const bool yearMonth = t.kind == Kind::IntervalYM;
    if (shape->yearMonth != yearMonth)
        return CheckOutcome({"07006", true}, d);
    // The value in the structure's units: months, or microseconds.
    static constexpr int64_t kYearMonth[] = {12, 1};
    static constexpr int64_t kDayTime[] = {86400000000LL, 3600000000LL, 60000000LL, 1000000LL};
    const int64_t *units = yearMonth ? kYearMonth : kDayTime;
    const int64_t value = yearMonth ? v.months : v.micros;
    // Negated as an unsigned number, because the most negative int64_t has no positive counterpart
    // in its own type.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    uint64_t fields[4] = {};
    uint64_t rest = magnitude;
    // Each field takes as many whole units as it can and leaves the remainder to the next. One day
    // and two hours into hour to minute has no day field, so the hours become 26. Fields outside
    // the shape stay zero.
    for (int f = shape->first; f <= shape->last; ++f) {
        fields[f] = rest / static_cast<uint64_t>(units[f]);
        rest %= static_cast<uint64_t>(units[f]);
    }
    // Only the leading field can overflow: a later one is bounded by the unit before it, such as
    // 23 hours below a day.
    if (fields[shape->first] > UINT32_MAX)
        return CheckOutcome({"22015", true}, d);
    const bool seconds = !yearMonth && shape->last == 3;
    // After whole seconds the remainder is below 1000000 microseconds and becomes the fraction. In
    // a shape without seconds the same remainder is the part cut off: 90 minutes into hours gives
    // 1 and leaves 30 minutes.
    const uint64_t fraction = seconds ? rest : 0;
    const bool cut = !seconds && rest != 0;
    if (auto diff = CheckOutcome({cut ? "01S07" : ""}, d))
        return diff;
    const auto s = Load<SQL_INTERVAL_STRUCT>(d.bytes);
    const bool negative = value < 0;
    // A zero interval must not be marked negative.
    bool same = s.interval_type == shape->kind && (s.interval_sign == SQL_TRUE) == negative;
    if (yearMonth) {
        same = same && s.intval.year_month.year == fields[0] && s.intval.year_month.month == fields[1];
    } else {
        const auto &ds = s.intval.day_second;
        // The fields that the shape lacks are compared too and must be zero in the structure.
        same = same && ds.day == fields[0] && ds.hour == fields[1] && ds.minute == fields[2] && ds.second == fields[3] &&
               ds.fraction == fraction;
    }
    if (same)
        return std::nullopt;
    char got[160];
    if (yearMonth)
        std::snprintf(got, sizeof got, "type %d sign %d %u years %u months", s.interval_type, s.interval_sign,
                      s.intval.year_month.year, s.intval.year_month.month);
    else
        std::snprintf(got, sizeof got, "type %d sign %d %u days %u:%u:%u fraction %u", s.interval_type, s.interval_sign,
                      s.intval.day_second.day, s.intval.day_second.hour, s.intval.day_second.minute,
                      s.intval.day_second.second, s.intval.day_second.fraction);
    return Difference{"wrong value", std::string("delivered ") + got + ", expected " + std::to_string(value) +
                                         (yearMonth ? " months" : " microseconds")};
}

// A delivered text in the model's form; ODBC's forms of intervals and
// bits differ from the oracle's.
std::optional<Val> ParseDelivered(const Type &t, const std::string &text)
{
    // Only ODBC's digits are let through to ParseValue, so another spelling of a boolean counts as
    // a wrong literal.
    if (t.kind == Kind::Bool)
        return text == "0" || text == "1" ? ParseValue(t, text) : std::nullopt;
    if (t.kind == Kind::IntervalYM) {
        // [-]y-m
        Val v;
        long long y = 0, m = 0;
        int n = 0;
        const bool neg = !text.empty() && text[0] == '-';
        // The conversion %n reports how far the scan came, and that must be the end of the text,
        // so trailing characters are refused. Months above 11 are refused as well, since they
        // belong in the years.
        if (std::sscanf(text.c_str() + neg, "%lld-%lld%n", &y, &m, &n) != 2 || static_cast<size_t>(n) + neg != text.size() ||
            m > 11)
            return std::nullopt;
        // The sign covers both fields: "-1-2" is -(12 + 2) = -14 months.
        v.months = (neg ? -1 : 1) * (y * 12 + m);
        return v;
    }
    if (t.kind == Kind::IntervalDS) {
        // [-]d hh:mm:ss[.f]
        Val v;
        const bool neg = !text.empty() && text[0] == '-';
        long long day = 0;
        int n = 0;
        // Reads the day and any blanks after it; n then marks where the clock part starts, counted
        // from behind the sign. The %n is not part of the count that sscanf returns.
        if (std::sscanf(text.c_str() + neg, "%lld %n", &day, &n) != 1)
            return std::nullopt;
        Val clock;
        const size_t at = neg + static_cast<size_t>(n);
        Type time{"", "", Kind::Time};
        auto c = ParseValue(time, text.substr(at));
        // The model holds intervals in microseconds, so finer digits could not be compared and
        // make the text invalid.
        if (!c || c->nanos % 1000)
            return std::nullopt;
        // "1 02:00:00.5" gives 26 hours, or 93600 seconds, and so 93600500000 microseconds. The
        // sign is applied after the sum, so it covers the clock part too.
        v.micros = ((day * 24 + c->hour) * 3600 + c->minute * 60 + c->second) * 1000000LL + c->nanos / 1000;
        if (neg)
            v.micros = -v.micros;
        return v;
    }
    if (t.kind == Kind::Binary)
        return std::nullopt;  // read as hexadecimal below
    return ParseValue(t, text);
}

// The characters that a cut text keeps, at most: ODBC's minimum for each
// kind (below it the value is 22003, never cut).
size_t MinimumChars(const Type &t, const Val &v, const std::string &whole)
{
    switch (t.kind) {
    case Kind::Approx: {
        // The whole digits of the value, whatever form its text takes.
        const double a = std::fabs(v.real);
        // Counts from the value because its text may have an exponent. For -1234.5 the logarithm
        // is about 3.09, giving 4 digits, plus 1 for the sign; below 1 a single "0" counts.
        return (v.real < 0 ? 1 : 0) + (a < 1 ? 1 : static_cast<size_t>(std::floor(std::log10(a))) + 1);
    }
    case Kind::Int:
    case Kind::Exact:
    case Kind::IntervalDS: {  // an interval is cut only in its fraction
        const size_t point = whole.find('.');
        // For "-123.45" this is 4. When there is no fraction the entire text is needed and cutting
        // it is not allowed.
        return point == std::string::npos ? whole.size() : point;  // the whole digits and the sign
    }
    case Kind::Date:
        return 10;
    case Kind::Time:
        return 8;
    case Kind::Timestamp:
        // The length of "yyyy-mm-dd hh:mm:ss"; only the fraction behind it may be cut, as with the
        // 8 characters of a time.
        return 19;
    case Kind::IntervalYM:
    case Kind::Bool:
        // There is no part that can be left out, so any short buffer leads to 22003.
        return whole.size();
    default:
        return 0;
    }
}

}  // namespace

// Chooses the rule by C type: text, then bytes, then fixed-size targets. A null whole means that
// the buffer was large enough and the value must arrive complete; otherwise it holds the octets of
// the complete text, and the delivery must be cut or refused.
std::optional<Difference> CheckDelivery(const Type &t, const Val &v, SQLSMALLINT c, SQLLEN buffer, bool narrowUtf8,
                                        const Delivered &d, const std::string *whole)
{
    // Settled first, for every C type alike: the fields of a NULL carry no value that a later rule
    // could compare.
    if (v.null) {
        if (d.rc != SQL_SUCCESS || d.indicator != SQL_NULL_DATA)
            return Difference{"NULL not delivered as NULL", Describe(d)};
        return std::nullopt;
    }
    // After an error the indicator is not looked at, as the failure may be the expected outcome.
    if (d.rc == SQL_SUCCESS || d.rc == SQL_SUCCESS_WITH_INFO) {
        if (d.indicator == SQL_NULL_DATA)
            return Difference{"value delivered as NULL", Describe(d)};
    }
    if (IsText(c)) {
        const SQLLEN unit = Unit(c);
        if (!whole) {
            if (auto diff = CheckOutcome({}, d))
                return diff;
            // The length counts octets and not characters, without the terminator: three UTF-16
            // units must report 6.
            if (d.indicator != static_cast<SQLLEN>(d.bytes.size()))
                return Difference{"length differs from the text", Describe(d) + " for " + std::to_string(d.bytes.size()) + " octets"};
            if (!d.terminated)
                return Difference{"text not terminated", Describe(d)};
            const std::string text = DecodeText(c, d.bytes, narrowUtf8);
            if (t.kind == Kind::Text) {
                const std::string want = AsNarrow(v.text, c, narrowUtf8);
                if (text != want)
                    return Difference{"wrong text", "delivered '" + text + "', expected '" + want + "'"};
                return std::nullopt;
            }
            if (t.kind == Kind::Binary) {
                const auto want = ValueText(t, v);
                std::string lower = text;
                // Hexadecimal digits are accepted in either case, so the delivered text is lowered
                // before it is compared.
                std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
                if (lower != want)
                    return Difference{"wrong text", "delivered '" + text + "', expected hexadecimal '" + want + "'"};
                return std::nullopt;
            }
            const auto got = ParseDelivered(t, text);
            if (!got)
                return Difference{"text is not the value's literal", "delivered '" + text + "'"};
            if (!SameValue(t, *got, v)) {
                // A time or timestamp that lost only digits of its fraction.
                const bool fraction = (t.kind == Kind::Time || t.kind == Kind::Timestamp) && got->nanos != v.nanos;
                return Difference{fraction ? "fraction lost" : "wrong value",
                                  "delivered '" + text + "', expected '" + ValueText(t, v) + "'"};
            }
            return std::nullopt;
        }
        // A cut text: the start of the whole one, with 01004, unless the
        // buffer is below what the kind may be cut to.
        const std::vector<unsigned char> all(whole->begin(), whole->end());
        const std::string wholeText = DecodeText(c, all, narrowUtf8);
        // A wide buffer of 7 octets has room for 3 units; the odd octet is of no use.
        const size_t room = buffer / unit;  // characters with the terminator
        const size_t minimum = MinimumChars(t, v, wholeText);
        // Guards the caller's side: a buffer that holds the text and its terminator cannot demand
        // a cut, so calling this a driver fault would be misleading.
        if (all.size() + static_cast<size_t>(unit) <= static_cast<size_t>(buffer))
            return Difference{"model", "the buffer is not short"};
        // The room includes the terminator, hence "<=": "123.45" needs 3 characters, so a room of
        // 4 can hold "123" and is cut, while a room of 3 is refused. Character and binary values
        // have no such minimum and may be cut anywhere.
        if (t.kind != Kind::Text && t.kind != Kind::Binary && room <= minimum)
            return CheckOutcome({"22003", true}, d);
        // A float's text with an exponent has no start that is the value
        // cut: it is refused whole.
        if (t.kind == Kind::Approx && wholeText.find_first_of("eE") != std::string::npos && d.rc == SQL_ERROR)
            return CheckOutcome({"22003", true}, d);
        if (auto diff = CheckOutcome({"01004", false}, d))
            return diff;
        // A driver that cannot tell the remaining length may report SQL_NO_TOTAL instead of the
        // octet count.
        if (d.indicator != static_cast<SQLLEN>(all.size()) && d.indicator != SQL_NO_TOTAL)
            return Difference{"cut text: length is not the whole text's", Describe(d) + ", whole " + std::to_string(all.size())};
        // Every character the buffer holds but for its terminator, an odd
        // count of hexadecimal digits too.
        const size_t kept = room == 0 ? 0 : (room - 1) * static_cast<size_t>(unit);
        if (d.bytes.size() != kept || !std::equal(d.bytes.begin(), d.bytes.end(), all.begin()))
            return Difference{"cut text is not the start of the whole text",
                              "kept " + std::to_string(d.bytes.size()) + " octets, expected " + std::to_string(kept)};
        if (!d.terminated)
            return Difference{"cut text not terminated", Describe(d)};
        return std::nullopt;
    }
    if (c == SQL_C_BINARY && (t.kind == Kind::IntervalYM || t.kind == Kind::IntervalDS)) {
        // An interval as bytes: the structure of its own type, whole or
        // nothing (22003).
        if (whole)
            return CheckOutcome({"22003", true}, d);
        const SQLSMALLINT own = t.kind == Kind::IntervalYM ? SQL_C_INTERVAL_YEAR_TO_MONTH : SQL_C_INTERVAL_DAY_TO_SECOND;
        if (auto diff = CheckInterval(t, v, own, d))
            return diff;
        // CheckInterval also returns no difference for an expected failure, and then the indicator
        // has no meaning; so the size is tested only after success.
        if (SQL_SUCCEEDED(d.rc) && d.indicator != static_cast<SQLLEN>(sizeof(SQL_INTERVAL_STRUCT)))
            return Difference{"length of an interval's bytes is not its structure's size", Describe(d)};
        return std::nullopt;
    }
    if (c == SQL_C_BINARY) {
        if (!whole) {
            if (auto diff = CheckOutcome({}, d))
                return diff;
            const std::string got(d.bytes.begin(), d.bytes.end());
            if (d.indicator != static_cast<SQLLEN>(d.bytes.size()) || got != v.text)
                return Difference{"wrong bytes", Describe(d) + ", " + std::to_string(d.bytes.size()) + " octets"};
            return std::nullopt;
        }
        if (auto diff = CheckOutcome({"01004", false}, d))
            return diff;
        if (d.indicator != static_cast<SQLLEN>(v.text.size()) && d.indicator != SQL_NO_TOTAL)
            return Difference{"cut bytes: length is not the whole value's", Describe(d)};
        // Bytes have no terminator, so a short buffer must be filled to its last octet.
        if (d.bytes.size() != static_cast<size_t>(buffer) ||
            (!d.bytes.empty() && std::memcmp(d.bytes.data(), v.text.data(), d.bytes.size()) != 0))
            return Difference{"cut bytes are not the start of the value", Describe(d)};
        return std::nullopt;
    }
    // A fixed-size target: its length is its size.
    std::optional<Difference> diff;
    switch (c) {
    case SQL_C_BIT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
        diff = CheckInteger(t, v, c, d);
        break;
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
        diff = CheckReal(t, v, c, d);
        break;
    case SQL_C_NUMERIC:
        diff = CheckNumericStruct(t, v, d);
        break;
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP:
        diff = CheckDateTime(t, v, c, d);
        break;
    default:
        // Interval types are recognised through the shape table, so a shape added there is routed
        // here without another case label.
        if (IntervalShapeOf(c)) {
            diff = CheckInterval(t, v, c, d);
            break;
        }
        return Difference{"model", std::string("no rule for ") + CTypeName(c)};
    }
    if (diff)
        return diff;
    // Reached after an expected error too, for which no length is defined; hence the test for
    // success first.
    if (SQL_SUCCEEDED(d.rc) && d.indicator != static_cast<SQLLEN>(FixedBytes(c)))
        return Difference{"length of a fixed-size value is not its size", Describe(d)};
    return std::nullopt;
}

// Checks a value against the size and digits that the driver describes for its column, independent
// of any C type. The text is the value in UTF-8, measured by characters; NULL fits any column.
std::optional<Difference> CheckFits(const Type &t, SQLULEN size, SQLSMALLINT digits, const Val &v,
                                    const std::string &text)
{
    if (v.null)
        return std::nullopt;
    long chars = 0;
    for (unsigned char ch : text)
        chars += (ch & 0xC0) != 0x80;
    const auto over = [&](const std::string &what) {
        return Difference{"value does not fit the described size",
                          what + " (size " + std::to_string(size) + ", digits " + std::to_string(digits) + "): '" + text + "'"};
    };
    switch (t.kind) {
    case Kind::Text: {
        // A national type's size counts UTF-16 units.
        long units = chars;
        if (t.national)
            for (unsigned char ch : text)
                units += ch >= 0xF0;
        if (!t.isLong && static_cast<SQLULEN>(units) > size)
            return over(std::to_string(units) + (t.national ? " UTF-16 units" : " characters"));
        return std::nullopt;
    }
    case Kind::Binary:
        if (!t.isLong && v.text.size() > size)
            return over(std::to_string(v.text.size()) + " bytes");
        return std::nullopt;
    case Kind::Int:
    case Kind::Exact: {
        const Parts p = Split(v.text);
        std::string frac = p.frac;
        // Zeros at the end of the fraction need no digits: 1.500 fits a scale of 2.
        while (!frac.empty() && frac.back() == '0')
            frac.pop_back();
        // The size covers both sides of the point, so size 5 with 2 digits leaves 3 whole digits:
        // 123.45 fits and 1234.5 does not. A zero whole part counts no digit, so 0.25 fits size 2
        // with 2 digits.
        if (static_cast<long>(p.whole.size()) > static_cast<long>(size) - digits)
            return over(std::to_string(p.whole.size()) + " whole digits");
        if (static_cast<long>(frac.size()) > digits)
            return over(std::to_string(frac.size()) + " digits of fraction");
        return std::nullopt;
    }
    case Kind::Time:
    case Kind::Timestamp: {
        uint32_t n = v.nanos;
        // Starts from nine digits and takes one off for each trailing zero: 120000000 nanoseconds
        // is .12 and needs 2. Zero needs none and skips the loop, which it would otherwise never
        // leave.
        int f = n ? 9 : 0;
        while (n && n % 10 == 0) {
            n /= 10;
            --f;
        }
        if (f > digits)
            return over(std::to_string(f) + " digits of fraction");
        if (static_cast<SQLULEN>(chars) > size)
            return over(std::to_string(chars) + " characters");
        return std::nullopt;
    }
    case Kind::Date:
        if (static_cast<SQLULEN>(chars) > size)
            return over(std::to_string(chars) + " characters");
        return std::nullopt;
    case Kind::IntervalYM:
    case Kind::IntervalDS:
        // The size of an interval counts no sign, as a number's counts none.
        if (static_cast<SQLULEN>(chars - (!text.empty() && text[0] == '-')) > size)
            return over(std::to_string(chars) + " characters");
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

}  // namespace typecheck
