/*
 * Converts single values between PostgreSQL's binary result format, the host-order layouts
 * described by II API descriptors, and text. Results go through decodeInto, which writes into the
 * caller's buffer and answers false for what it does not take, or through decodeValue, which
 * handles more encodings, returns the bytes as a string and raises an error through fail.
 * Parameters go the other way in encodeParamInto, which falls back on renderText for types without
 * a case of their own. Dates are days and timestamps are microseconds from 2000-01-01, and both
 * directions share civilFromDays and splitMicros for them. There is no mutable shared state, so
 * the calls do not depend on one another's order.
 */
#include "values.h"

#include "zone.h"

#include "errors.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstring>

namespace iiapi {

namespace {

// The LL suffix makes the product 64 bits wide: 86,400,000,000 does not fit a 32-bit int.
constexpr int64_t kMicrosPerDay = 86400LL * 1000000;

// Reads through memcpy because a value inside a message can start at any address, where
// dereferencing a uint16_t pointer would be undefined. be32 and readHost do the same for that
// reason.
uint16_t be16(const char *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return ntohs(v);
}

uint32_t be32(const char *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}

// The high half comes first on the wire. It is widened before the shift, since shifting a 32-bit
// value by 32 bits is undefined.
uint64_t be64(const char *p)
{
    return (static_cast<uint64_t>(be32(p)) << 32) | be32(p + 4);
}

// The bytes of v in host order, which is the order the API's buffers use, whereas the be16, be32
// and be64 readers take network order. A decoded value passes through one of those and then
// through this.
template <typename T>
std::string bytesOf(T v)
{
    return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

// Counterpart of bytesOf: takes a host-order value from any address. It checks no length, so
// callers compare the value's length with sizeof(T) first.
template <typename T>
T readHost(const void *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[noreturn]] void tooLong(int column, size_t bytes, size_t room)
{
    fail("22001", LibError::Overflow,
         "value of result column " + std::to_string(column) + " takes " + std::to_string(bytes) +
             " bytes, more than the " + std::to_string(room) + " bytes it was described with");
}

[[noreturn]] void outOfRange(int column, const std::string &what)
{
    fail("22003", LibError::Overflow,
         "value of result column " + std::to_string(column) + " is out of range: " + what);
}

// Returns normally only when the lengths agree, so the fixed-offset reads that follow a call stay
// inside the value.
void requireLength(int column, int length, int expected)
{
    if (length != expected)
        fail("22000", LibError::Conversion,
             "result column " + std::to_string(column) + " has a value of " + std::to_string(length) +
                 " bytes where " + std::to_string(expected) + " were expected");
}

// Seconds east of UTC of a zone at an instant of PostgreSQL's (microseconds
// since 2000-01-01 UTC); 0 without a zone.
int32_t zoneOffset(const ZoneRules *zone, int64_t micros)
{
    if (!zone)
        return 0;
    // Seconds from 1970-01-01 to 2000-01-01, that is 10957 days of 86400 seconds; the zone rules
    // are asked in Unix time.
    constexpr int64_t kUnixSecondsAt2000 = 946684800;
    // Division truncates towards zero, so a negative instant with a fraction is moved down one
    // second. For -1 microsecond this gives second -1, the one that contains the instant, and not
    // second 0.
    const int64_t seconds = micros / 1000000 - (micros % 1000000 < 0 ? 1 : 0);
    return zone->offsetAt(seconds + kUnixSecondsAt2000);
}

}  // namespace

namespace {

// PostgreSQL's binary numeric as decimal text ("-123.4500").
std::string numericText(const char *p, int length)
{
    // The header is four 16-bit words: group count, weight, sign and display scale. A value too
    // short for it, or below for the groups it announces, becomes 0 and is not read past its end.
    if (length < 8)
        return "0";
    int ndigits = be16(p);
    // The weight is the power of 10000 of the first group and is signed. 1234567.891 arrives as
    // the groups 123, 4567 and 8910 with weight 1 and display scale 3: groups 0 and 1 make the
    // whole part, and 8910 cut to three digits makes the fraction.
    int weight = static_cast<int16_t>(be16(p + 2));
    uint16_t sign = be16(p + 4);
    int dscale = be16(p + 6);
    if (sign == 0xC000)
        return "NaN";
    if (sign == 0xD000)
        return "Infinity";
    if (sign == 0xF000)
        return "-Infinity";
    if (length < 8 + 2 * ndigits)
        return "0";
    // Groups outside the stored ones count as zero, because the server leaves zero groups out at
    // both ends. 10000 arrives as the single group 1 with weight 1, and digit(1) supplies its last
    // four zeros.
    auto digit = [&](int i) -> int { return i >= 0 && i < ndigits ? be16(p + 8 + 2 * i) : 0; };
    std::string out;
    if (sign == 0x4000)
        out += '-';
    // With a negative weight no group lies before the point, so the whole part is a plain 0.
    if (weight < 0) {
        out += '0';
    } else {
        for (int i = 0; i <= weight; ++i) {
            char buf[8];
            // Only the first group drops its leading zeros. A later group of 5 stands for 0005,
            // and without the padding 10005 would come out as 15.
            std::snprintf(buf, sizeof buf, i == 0 ? "%d" : "%04d", digit(i));
            out += buf;
        }
    }
    if (dscale > 0) {
        out += '.';
        std::string frac;
        // The fraction starts at the group after the one of weight 0. For 0.00000001 the weight is
        // -2, so i starts at -1, which yields 0000, and then group 0 yields 0001.
        for (int i = weight + 1; static_cast<int>(frac.size()) < dscale; ++i) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%04d", digit(i));
            frac += buf;
        }
        // Groups come in fours, so the last may overshoot the display scale: 4500 at scale 2 is
        // cut to 45.
        out += frac.substr(0, dscale);
    }
    return out;
}

// Appends one code point as one to four bytes: U+20AC becomes E2 82 AC. Surrogate values are not
// looked for here; ucs2ToUtf8 joins or refuses them before it calls this.
void appendUtf8(std::string *out, uint32_t cp)
{
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The units in host byte order, with neither a count nor a terminator.
std::string ucs2Bytes(const std::u16string &units)
{
    return std::string(reinterpret_cast<const char *>(units.data()), units.size() * 2);
}

// Writes v (0 <= v < 100) as two digits; the date and time renderings run
// once per fetched value, so they avoid snprintf and take digits in pairs.
char *put2(char *p, int v)
{
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Pair v starts at offset 2 * v, so 37 copies the characters at 74 and 75. The range is not
    // checked here: a caller must split its number into parts below 100 first.
    std::memcpy(p, kPairs + 2 * v, 2);
    return p + 2;
}

// yyyy-mm-dd into buf (room for 32 bytes); the end of the text.
char *putDate(char *buf, int64_t days)
{
    int y, m, d;
    civilFromDays(days, &y, &m, &d);
    // put2 takes 0 to 99, and the century of a year such as 12345 would be 123, so years outside
    // four digits go through snprintf.
    if (y < 0 || y > 9999)
        return buf + std::snprintf(buf, 32, "%04d-%02d-%02d", y, m, d);
    // 2024 is written as the pairs 20 and 24.
    char *p = put2(put2(buf, y / 100), y % 100);
    *p++ = '-';
    p = put2(p, m);
    *p++ = '-';
    return put2(p, d);
}

std::string formatDate(int64_t days)
{
    char buf[32];
    return std::string(buf, putDate(buf, days));
}

// hh:mm:ss, with six fraction digits when forced or when the fraction is
// not 0, into buf (room for 32 bytes); the end of the text.
char *putTime(char *buf, int64_t micros, bool forceFraction)
{
    int64_t secs = micros / 1000000, frac = micros % 1000000;
    const int64_t hours = secs / 3600;
    // Negative values and hours above 99 lie outside put2's table, so they take the snprintf way.
    // A time of day from splitMicros is under 24 hours and does not come here.
    if (micros < 0 || hours > 99) {
        int n = std::snprintf(buf, 32, "%02d:%02d:%02d", static_cast<int>(hours),
                              static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
        if (forceFraction || frac != 0)
            n += std::snprintf(buf + n, 32 - n, ".%06d", static_cast<int>(frac));
        return buf + n;
    }
    // At most 99 hours is under 360,000 seconds, so both parts fit an int and the divisions below
    // run in 32 bits.
    const int daySecs = static_cast<int>(secs), f = static_cast<int>(frac);
    char *p = put2(buf, static_cast<int>(hours));
    *p++ = ':';
    p = put2(p, daySecs / 60 % 60);
    *p++ = ':';
    p = put2(p, daySecs % 60);
    if (forceFraction || frac != 0) {
        *p++ = '.';
        // Six digits in three pairs, leading zeros included: 45 microseconds become 00, 00 and 45.
        p = put2(put2(put2(p, f / 10000), f / 100 % 100), f % 100);
    }
    return p;
}

std::string formatTime(int64_t micros, bool forceFraction)
{
    char buf[32];
    return std::string(buf, putTime(buf, micros, forceFraction));
}

std::string formatOffset(int32_t east)
{
    // Seconds where the offset has them (a zone's local mean time of old).
    char buf[16];
    // The sign is written apart and the parts are taken from the magnitude, since the remainder of
    // a negative number would be negative. 19800 gives +05:30 and -12600 gives -03:30.
    int a = east < 0 ? -east : east;
    // 1172 seconds is not a whole number of minutes and gives +00:19:32.
    if (a % 60 != 0)
        std::snprintf(buf, sizeof buf, "%c%02d:%02d:%02d", east < 0 ? '-' : '+', a / 3600, a / 60 % 60, a % 60);
    else
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", east < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    return buf;
}

void splitMicros(int64_t micros, int64_t *days, int64_t *time)
{
    *days = micros / kMicrosPerDay;
    *time = micros % kMicrosPerDay;
    // The remainder takes the sign of the dividend. Borrowing a day keeps time within 0 to
    // 86,399,999,999, which the time renderings rely on: -1 microsecond becomes day -1 and the
    // last microsecond of that day.
    if (*time < 0) {
        *time += kMicrosPerDay;
        --*days;
    }
}

// The date, a blank and the time into buf (room for kShortTextRoom bytes);
// the end of the text.

char *putTimestamp(char *buf, int64_t micros)
{
    int64_t days, time;
    // Dates and times go apart first, so an instant before 2000 still has a time counted forward
    // from its own midnight.
    splitMicros(micros, &days, &time);
    char *p = putDate(buf, days);
    *p++ = ' ';
    // The fraction is forced, so a timestamp at a whole second still ends in .000000.
    return putTime(p, time, true);
}

std::string formatTimestamp(int64_t micros)
{
    char buf[kShortTextRoom];
    return std::string(buf, putTimestamp(buf, micros));
}

// Indexed by month - 1. Ingres date text uses these lower-case names.
constexpr const char *kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};

// dd-mmm-yyyy [hh:mm:ss]: the time is left out at midnight, as Ingres shows a
// date without time.
int64_t dayOf(int64_t micros)
{
    int64_t days, time;
    // The floored day: an instant just before 2000-01-01 belongs to day -1, where plain division
    // would put it on day 0.
    splitMicros(micros, &days, &time);
    return days;
}

// Ingres dates and timestamps have the years 1 to 9999.
bool ingresDay(int64_t days)
{
    // daysFromCivil(1, 1, 1) and daysFromCivil(9999, 12, 31): days from 2000-01-01.
    constexpr int64_t first = -730119, last = 2921939;
    // Both ends are included. PostgreSQL's infinite dates, the two extremes of a 32-bit integer,
    // fall outside as well.
    return days >= first && days <= last;
}

// Raised for dates and timestamps alike; 22008 is the SQLSTATE for a datetime field overflow. The
// caller's text names the value and this adds the accepted years.
[[noreturn]] void dateOverflow(int column, const std::string &what)
{
    fail("22008", LibError::Overflow,
         "value of result column " + std::to_string(column) + " is out of range: " + what +
             " is outside the years 1 to 9999");
}

std::string formatIngresDate(int64_t micros)
{
    int64_t days, time;
    splitMicros(micros, &days, &time);
    int y, m, d;
    civilFromDays(days, &y, &m, &d);
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%02d-%s-%04d", d, kMonths[m - 1], y);
    // The time is cut to whole seconds before it is formatted, because formatTime writes a
    // fraction wherever one is left. The test looks at the uncut time, so half a second past
    // midnight still shows 00:00:00.
    if (time != 0)
        std::snprintf(buf + n, sizeof buf - n, " %s", formatTime(time / 1000000 * 1000000, false).c_str());
    return buf;
}

std::string formatMoney(int64_t cents)
{
    char buf[40];
    // Negating as unsigned is defined for the smallest 64-bit value too, whose magnitude has no
    // signed form. -5 cents gives the magnitude 5 and the text -0.05.
    uint64_t a = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
    std::snprintf(buf, sizeof buf, "%s%" PRIu64 ".%02d", cents < 0 ? "-" : "", a / 100,
                  static_cast<int>(a % 100));
    return buf;
}

std::string formatIntervalDS(int32_t days, int64_t micros)
{
    // Days and time are carried apart: 2^31 days do not fit in a count of
    // microseconds.  The whole days of the time part join the days, and the
    // rest takes the sign of the whole.
    int64_t d = int64_t{days} + micros / kMicrosPerDay, t = micros % kMicrosPerDay;
    // Days and time must agree in sign before one sign can stand for both. One day and minus one
    // hour becomes 0 days and 23 hours; minus one day and one hour becomes -23 hours by the other
    // branch.
    if (d > 0 && t < 0) {
        --d;
        t += kMicrosPerDay;
    } else if (d < 0 && t > 0) {
        ++d;
        t -= kMicrosPerDay;
    }
    // The sign may rest in the time alone: -23 hours has d == 0 and is written -0 23:00:00.
    const bool neg = d < 0 || (d == 0 && t < 0);
    if (neg) {
        d = -d;
        t = -t;
    }
    return (neg ? "-" : "") + std::to_string(d) + " " + formatTime(t, false);
}

std::string formatIntervalYM(int32_t months)
{
    // The sign is taken off first so that the remainder is not negative: -14 months gives -1-02.
    int32_t a = months < 0 ? -months : months;
    char buf[24];
    std::snprintf(buf, sizeof buf, "%s%d-%02d", months < 0 ? "-" : "", a / 12, a % 12);
    return buf;
}

// The shortest text that reads back as the same value of the real's own
// type (a float's own digits: 12.7, not 12.6999998).
template <class Real>
std::string formatReal(Real v)
{
    // to_chars would write nan and inf; these branches give the spellings that numericText uses as
    // well.
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v < 0 ? "-Infinity" : "Infinity";
    char buf[64];
    // Without a format argument to_chars picks the shorter of fixed and scientific form, and its
    // overload for Real sets how many digits are needed. Calling it with a float widened to double
    // would bring out 12.699999809265137. It writes no terminator, so r.ptr marks the end.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The text formatReal gives a double that is exactly a decimal of at most
// 15 significant digits (12.5, -0.375, 1234): those digits, the shortest
// that read back as it, written in fixed notation into buf (32 bytes at
// least) without the general search; its length, or 0 for any other value
// and for one whose scientific form is the shorter (1e+06), which
// formatReal writes.  A parameter array sends such values row after row.
size_t putExactDecimal(char *buf, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // The eleven exponent bits, still biased by 1023; the mask removes the sign bit above them.
    const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7FF;
    // Zero, subnormals, infinities and NaN.
    if (biased == 0 || biased == 0x7FF)
        return 0;
    constexpr uint64_t kLimit = 1000000000000000;  // 10^15
    // v = mantissa * 2^exponent, the mantissa odd.
    uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    // 1075 is the bias 1023 plus the 52 fraction bits, since the mantissa is held as a whole
    // number.
    int exponent = static_cast<int>(biased) - 1075;
    // The implied top bit is set, so the mantissa is not 0 and has a lowest set bit. 12.5 starts
    // as 25 * 2^48 with exponent -49 and is reduced to 25 with exponent -1.
    const int zeros = std::countr_zero(mantissa);
    mantissa >>= zeros;
    exponent += zeros;
    // v = m / 10^k exactly: for a fraction, mantissa * 5^k / 10^k with k the
    // fewest places, so m has no trailing zero.  With m below 10^15, no
    // shorter decimal reads back as v (any two decimals of 15 digits or
    // fewer that read as the same double are the same).
    uint64_t m;
    int k = 0;
    if (exponent >= 0) {
        // 2^50 is already above 10^15, so no mantissa fits from there on, and the first test also
        // keeps the shift count in range. Comparing with the shifted limit decides before the
        // product is formed, so it cannot overflow.
        if (exponent >= 50 || mantissa >= (kLimit >> exponent))
            return 0;
        m = mantissa << exponent;
    } else {
        // 5^k at index k. The last entry is 5^21, the largest power of five below 10^15.
        static constexpr uint64_t kPow5[] = {1ULL,
                                             5ULL,
                                             25ULL,
                                             125ULL,
                                             625ULL,
                                             3125ULL,
                                             15625ULL,
                                             78125ULL,
                                             390625ULL,
                                             1953125ULL,
                                             9765625ULL,
                                             48828125ULL,
                                             244140625ULL,
                                             1220703125ULL,
                                             6103515625ULL,
                                             30517578125ULL,
                                             152587890625ULL,
                                             762939453125ULL,
                                             3814697265625ULL,
                                             19073486328125ULL,
                                             95367431640625ULL,
                                             476837158203125ULL};
        // Dividing by 2^k equals multiplying by 5^k and dividing by 10^k. -0.375 has mantissa 3
        // and k = 3, so m = 3 * 125 = 375, to be read as 375 thousandths.
        k = -exponent;
        // The limit is divided by the power, not the mantissa multiplied by it, so the test itself
        // cannot overflow. The size test comes first because it guards the table access.
        if (k >= static_cast<int>(std::size(kPow5)) || mantissa >= kLimit / kPow5[k])
            return 0;
        m = mantissa * kPow5[k];
    }
    char digits[24];
    const int n = static_cast<int>(std::to_chars(digits, digits + sizeof digits, m).ptr - digits);
    // to_chars takes the shorter of the fixed and the scientific form (the
    // fixed one on a tie); the exponent here has two digits.
    int significant = n;
    int fixed = 0;
    // For whole numbers the scientific form drops trailing zeros but the fixed form needs them.
    // 1000000 has n = 7 and one significant digit, so 5 characters as 1e+06 beat 7 and the
    // function answers 0.
    if (k == 0) {
        while (significant > 1 && digits[significant - 1] == '0')
            --significant;
        fixed = n;
    } else {
        // Either all digits and a point (12.5 takes 3 + 1), or a leading 0, the point and k places
        // (0.375 takes 3 + 2).
        fixed = n > k ? n + 1 : k + 2;
    }
    // The digits, a point if there is more than one, and four characters of exponent such as e+06.
    // The sign is left out of both counts, as both forms carry it.
    const int scientific = significant + (significant > 1 ? 1 : 0) + 4;
    if (scientific < fixed)
        return 0;
    char *p = buf;
    if (bits >> 63)
        *p++ = '-';
    if (k == 0) {
        std::memcpy(p, digits, static_cast<size_t>(n));
        p += n;
    } else if (n > k) {
        // The last k digits stand after the point: 125 with k = 1 is written as 12, a point and 5.
        std::memcpy(p, digits, static_cast<size_t>(n - k));
        p += n - k;
        *p++ = '.';
        std::memcpy(p, digits + n - k, static_cast<size_t>(k));
        p += k;
    } else {
        *p++ = '0';
        *p++ = '.';
        // With no more digits than places, zeros fill the gap after the point: 0.0625 has the
        // digits 625 and k = 4, so one zero goes before them. The count is 0 when n equals k.
        std::memset(p, '0', static_cast<size_t>(k - n));
        p += k - n;
        std::memcpy(p, digits, static_cast<size_t>(n));
        p += n;
    }
    return static_cast<size_t>(p - buf);
}

}  // namespace

void civilFromDays(int64_t days, int *year, int *month, int *day)
{
    // Days since 2000-01-01 to days since 1970-01-01, then the civil calendar.
    int64_t z = days + 10957 + 719468;
    if (z >= 0 && z <= 300000000) {
        // Every date of the years 0 to 820,000 (z counts from 0000-03-01):
        // the year of the century and the day of the year from one
        // multiplication each (Neri and Schneider's steps), checked against
        // the general steps below over this whole range.
        const uint32_t n1 = 4 * static_cast<uint32_t>(z) + 3;
        // 146097 is the number of days in 400 years, so this divides quarter days by the length of
        // a century in quarter days. The + 3 in n1 makes the rounding place the leap day
        // correctly.
        const uint32_t century = n1 / 146097;
        const uint32_t dayOfCentury = n1 % 146097 / 4;
        // 2939745 is close to 2^32 / 1461, 1461 being the days in four years. The high half of the
        // product is therefore the year, and the low half is the fraction of the year gone by,
        // from which the next step recovers the day. The product must be 64 bits wide.
        const uint64_t p2 = uint64_t{2939745} * (4 * dayOfCentury + 3);
        const uint32_t yearOfCentury = static_cast<uint32_t>(p2 >> 32);
        const uint32_t dayOfYear = static_cast<uint32_t>(p2) / 2939745 / 4;
        const uint32_t n3 = 2141 * dayOfYear + 197913;
        // Years start on 1 March here, which puts the leap day last, so day 306 onwards belongs to
        // the next calendar year. For day 0, century is 19, yearOfCentury 99 and dayOfYear 306: n3
        // is 853059, whose high half 13 becomes month 1 and whose low half gives day 1, in 1900 +
        // 99 + 1 = 2000.
        const bool january = dayOfYear >= 306;  // January or February
        *year = static_cast<int>(100 * century + yearOfCentury + (january ? 1 : 0));
        *month = static_cast<int>(january ? (n3 >> 16) - 12 : n3 >> 16);
        *day = static_cast<int>((n3 & 0xFFFF) / 2141 + 1);
        return;
    }
    // Floor division into 400-year eras. Without the shift a negative z would be rounded towards
    // era 0 and leave a negative day within the era.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // The divisions take out the leap days before dividing by 365: one in 1460 days, none at a
    // century's end, and one again at the end of the era.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are counted from March as 0. March to July have 153 days, and that pattern of lengths
    // repeats, so one linear formula finds the month and the line after it finds the day.
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(y + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

// Inverse of civilFromDays, with no check that month and day exist. January and February count
// towards the previous year. 2000-01-01 becomes year 1999 of era 4, yoe 399 and doy 306, thus doe
// 146037; 584388 + 146037 - 719468 - 10957 is 0.
int64_t daysFromCivil(int year, int month, int day)
{
    int64_t y = year - (month <= 2);
    // Floor division again, so that yoe stays within 0 to 399 for years before 0.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 - 10957;
}

// Answers false at a malformed sequence. The output then holds what was converted up to that
// point, so a caller must not use it after a failure.
bool utf8ToUcs2(std::string_view s, std::u16string *out)
{
    out->clear();
    // One unit per byte is enough: a single byte gives one unit, and the longest sequence, four
    // bytes, gives two.
    out->reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        int extra;
        // The high bits of the lead byte tell how many bytes follow, and the mask keeps its share
        // of the code point.
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            // A continuation byte without a lead, or a byte from 0xF8 up, begins no sequence.
            return false;
        }
        // i + extra is the index of the sequence's last byte, which must lie inside the text
        // before the loop reads it.
        if (extra > 0 && i + extra >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            // Continuation bytes have the form 10xxxxxx and add six bits each.
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        i += extra + 1;
        // Code points beyond 16 bits become two units. U+1F600 less 0x10000 is 0xF600; its upper
        // ten bits give D83D and its lower ten DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(cp));
        }
    }
    return true;
}

bool ucs2ToUtf8(const char16_t *units, size_t count, std::string *out)
{
    out->clear();
    // Three bytes per unit cover the worst case, as a surrogate pair takes four bytes for its two
    // units.
    out->reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        uint32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate counts only with a low one right after it; the bounds test comes
            // first so that the last unit does not look beyond the end.
            if (i + 1 >= count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            // The low half has been used up here; without this step the next round would refuse it
            // as a lone surrogate.
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        appendUtf8(out, cp);
    }
    return true;
}

// Packed decimal holds one digit per nibble, with the sign in the last low nibble. With precision
// 5 and scale 2 the bytes 12 34 5C give 123.45. The scale must not exceed the number of digit
// nibbles, since it is where the string is split.
std::string decimalToText(const unsigned char *packed, int precision, int scale)
{
    int bytes = precision / 2 + 1;
    // An odd number of digits in every case. For an even precision the first nibble is a spare
    // one: precision 4 takes 3 bytes and has 5 digit nibbles.
    int nibbles = bytes * 2 - 1;
    std::string digits;
    for (int i = 0; i < nibbles; ++i) {
        unsigned char b = packed[i / 2];
        int v = (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
        digits += static_cast<char>('0' + (v > 9 ? 0 : v));
    }
    int signNibble = packed[bytes - 1] & 0x0F;
    // D and B are the negative sign nibbles of packed decimal; other values read as positive.
    bool negative = signNibble == 0x0D || signNibble == 0x0B;
    std::string intPart = digits.substr(0, nibbles - scale);
    std::string frac = digits.substr(nibbles - scale);
    size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
    // A zero stored with a minus sign is written without it.
    bool zero = intPart == "0" && frac.find_first_not_of('0') == std::string::npos;
    std::string out = (negative && !zero) ? "-" : "";
    out += intPart;
    if (scale > 0)
        out += "." + frac;
    return out;
}

// Accepts blanks around an optional sign, digits and a point; an exponent or other characters make
// it answer false. The packed bytes are first touched after the last refusal, so a failure leaves
// them as they were. The scale must not exceed the precision.
bool textToDecimal(std::string_view text, int precision, int scale, unsigned char *packed)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::string intDigits, fracDigits;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        intDigits += text[i++];
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            fracDigits += text[i++];
    }
    while (i < text.size() && text[i] == ' ')
        ++i;
    // Leftover characters are refused, and so is a sign or a point without digits; digits on one
    // side of the point are enough.
    if (i != text.size() || (intDigits.empty() && fracDigits.empty()))
        return false;
    // Leading zeros do not count against the precision, so 00012 fits two whole digits.
    size_t nz = intDigits.find_first_not_of('0');
    intDigits = nz == std::string::npos ? "" : intDigits.substr(nz);
    // Extra places may go only if they are zeros: 1.500 fits scale 1, while 1.55 does not.
    if (static_cast<int>(fracDigits.size()) > scale) {
        if (fracDigits.find_first_not_of('0', scale) != std::string::npos)
            return false;  // digits would be lost
        fracDigits.resize(scale);
    }
    fracDigits.append(scale - fracDigits.size(), '0');
    if (static_cast<int>(intDigits.size()) > precision - scale)
        return false;
    int bytes = precision / 2 + 1;
    int nibbles = bytes * 2 - 1;
    std::string all = intDigits + fracDigits;
    // Zeros on the left align the last digit with the nibble before the sign. -12.5 at precision 5
    // and scale 2 gives 1250, then 01250, and ends as the bytes 01 25 0D.
    all.insert(0, nibbles - all.size(), '0');
    std::memset(packed, 0, bytes);
    for (int k = 0; k < nibbles; ++k) {
        int v = all[k] - '0';
        if (k % 2 == 0)
            packed[k / 2] |= static_cast<unsigned char>(v << 4);
        else
            packed[k / 2] |= static_cast<unsigned char>(v);
    }
    // The number of digits is odd, so the loop has left this low nibble clear for the sign.
    packed[bytes - 1] |= negative ? 0x0D : 0x0C;
    return true;
}

namespace {

// Drops the point and the digits after the seconds of a time part
// ("23:59:59.9" becomes "23:59:59").
void dropSecondsFraction(std::string &text)
{
    // The seconds follow the last colon. A text without a colon is a date alone and stays, even if
    // it has points in it.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return;
    size_t i = colon + 1;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    if (i == colon + 1 || i >= text.size() || text[i] != '.')
        return;
    size_t end = i + 1;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
        ++end;
    // What follows the fraction is kept: 12:00:00.5 pm becomes 12:00:00 pm.
    text.erase(i, end - i);
}

// yyyy_mm_dd[ rest] made yyyy-mm-dd[ rest], in place; any other text stays.
void underscoreDate(std::string &text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    size_t start = i;
    // Counts the digits from a position on and reports where they end, so the checks below can
    // walk on from one part to the next.
    auto digits = [&](size_t from, size_t *to) {
        size_t j = from;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
            ++j;
        *to = j;
        return j - from;
    };
    size_t a, b, c;
    // The year needs exactly four digits, month and day at least one each. The tests must run in
    // this order, as each uses the end found by the one before. A replacement keeps the length, so
    // both positions stay valid.
    if (digits(start, &a) == 4 && a < text.size() && text[a] == '_' && digits(a + 1, &b) >= 1 &&
        b < text.size() && text[b] == '_' && digits(b + 1, &c) >= 1) {
        text[a] = '-';
        text[b] = '-';
    }
}

}  // namespace

// PostgreSQL's default interval input signs days and clock separately, while the leading minus
// here covers the whole, as formatIntervalDS writes it. -3 04:05:06 becomes -3 -04:05:06; left
// alone it would mean three days back and four hours forward. Text of another shape comes back as
// it was.
std::string normaliseIntervalText(std::string_view text)
{
    // [blanks] - digits blank(s) hh:mm[:ss[.f]] [blanks]
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i >= text.size() || text[i] != '-')
        return std::string(text);
    size_t j = i + 1;
    const size_t days = j;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
        ++j;
    if (j == days || j >= text.size() || text[j] != ' ')
        return std::string(text);
    size_t k = j;
    while (k < text.size() && text[k] == ' ')
        ++k;
    const size_t clock = k;
    while (k < text.size() && (std::isdigit(static_cast<unsigned char>(text[k])) || text[k] == ':' || text[k] == '.'))
        ++k;
    size_t end = k;
    while (end < text.size() && text[end] == ' ')
        ++end;
    // A clock needs a colon, so -3 4 is left alone. One with its own minus gives k == clock, which
    // makes a second pass over finished text change nothing.
    if (k == clock || end != text.size() || text.substr(clock, k - clock).find(':') == std::string_view::npos)
        return std::string(text);
    return std::string(text.substr(i, j - i)) + " -" + std::string(text.substr(clock, k - clock));
}

// A date with an optional time and nothing else ("2024-06-01",
// "2024-06-01 12:00:00.5"): a value that names no zone.
bool plainDateTime(std::string_view text)
{
    // The length test comes first, so the fixed positions of yyyy-mm-dd and the search from
    // position 8 stay inside the text.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-')
        return false;
    // A plus or a letter other than T would belong to a zone, and so would a minus after the date,
    // as in 12:00:00-05.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == ':' || c == ' ' || c == '.' || c == 'T';
    }) && text.find('-', 8) == std::string_view::npos;
}

// Underscores go first, because plainDateTime looks for hyphens: with a ZonedStamp target
// 2024_06_01 becomes 2024-06-01 and then 2024-06-01 00:00:00+00. The +00 fixes a value without a
// zone to UTC instead of the session's zone.
void normaliseDateTextInPlace(std::string &text, ParamTarget target)
{
    // Most dates have no underscore to look at.
    if (std::memchr(text.data(), '_', text.size()))
        underscoreDate(text);
    if (target == ParamTarget::IngresDate)
        dropSecondsFraction(text);
    else if (target == ParamTarget::ZonedStamp && plainDateTime(text))
        text += text.size() > 10 ? "+00" : " 00:00:00+00";
}

std::string normaliseDateText(std::string_view text, ParamTarget target)
{
    std::string out(text);
    normaliseDateTextInPlace(out, target);
    return out;
}

// Returns the value in the host-order layout of the column's described type, or does not return: a
// value that does not fit raises an error through fail. The bytes of counted character types come
// without their two-byte count, whose room is still part of col.length.
std::string decodeValue(const ColumnType &col, const char *p, int length, int column, const ZoneRules *zone)
{
    size_t room = col.length;
    switch (col.encoding) {
    case Encoding::Int: {
        int64_t v = 0;
        if (length == 2)
            v = static_cast<int16_t>(be16(p));
        else if (length == 4)
            v = static_cast<int32_t>(be32(p));
        else if (length == 8)
            v = static_cast<int64_t>(be64(p));
        else
            requireLength(column, length, col.length);
        // The server's size and the described size may differ, so the value was widened to 64 bits
        // above and is now narrowed by range: an 8-byte 70000 is delivered in a 4-byte column and
        // refused in a 2-byte one.
        switch (col.length) {
        case 1:
            if (v < INT8_MIN || v > INT8_MAX)
                outOfRange(column, std::to_string(v) + " does not fit a 1-byte integer");
            return bytesOf(static_cast<int8_t>(v));
        case 2:
            if (v < INT16_MIN || v > INT16_MAX)
                outOfRange(column, std::to_string(v) + " does not fit a 2-byte integer");
            return bytesOf(static_cast<int16_t>(v));
        case 4:
            if (v < INT32_MIN || v > INT32_MAX)
                outOfRange(column, std::to_string(v) + " does not fit a 4-byte integer");
            return bytesOf(static_cast<int32_t>(v));
        default:
            return bytesOf(v);
        }
    }
    case Encoding::Oid:
        requireLength(column, length, 4);
        // An oid is unsigned. Widening it from uint32_t keeps 3000000000 positive, which a 32-bit
        // signed integer would not.
        return bytesOf(static_cast<int64_t>(be32(p)));
    case Encoding::Float:
        if (length == 4) {
            uint32_t bits = be32(p);
            float f;
            std::memcpy(&f, &bits, 4);
            return col.length == 4 ? bytesOf(f) : bytesOf(static_cast<double>(f));
        } else {
            requireLength(column, length, 8);
            uint64_t bits = be64(p);
            double d;
            std::memcpy(&d, &bits, 8);
            if (col.length == 4)
                return bytesOf(static_cast<float>(d));
            return bytesOf(d);
        }
    case Encoding::WideDecimal: {
        // The exact text, in the text form of the descriptor's length.
        const std::string text = numericText(p, length);
        // NaN and the infinities end in a letter, a number's text in a digit, so the last
        // character tells them apart.
        const bool finite = !text.empty() && (std::isdigit(static_cast<unsigned char>(text.back())) != 0);
        if (!finite || text.size() > room - 2)
            outOfRange(column, text + " has no exact decimal form of at most " + std::to_string(room - 2) +
                                   " characters");
        // The string has the full described length, zero-filled after the text, and begins with
        // the two-byte count that renderText reads back for this form.
        std::string form(room, '\0');
        const auto count = static_cast<uint16_t>(text.size());
        std::memcpy(form.data(), &count, 2);
        std::memcpy(form.data() + 2, text.data(), text.size());
        return form;
    }
    case Encoding::Decimal: {
        const std::string text = numericText(p, length);
        std::string packed(decimalLength(col.precision), '\0');
        // NaN and the infinities fail here too, as textToDecimal finds no digits in them, and so
        // do values with too many whole digits or with non-zero digits beyond the scale.
        if (!textToDecimal(text, col.precision, col.scale,
                           reinterpret_cast<unsigned char *>(packed.data())))
            outOfRange(column, text + " does not fit DECIMAL(" + std::to_string(col.precision) + "," +
                                   std::to_string(col.scale) + ")");
        return packed;
    }
    case Encoding::Money:
        requireLength(column, length, 8);
        return bytesOf(static_cast<int64_t>(be64(p)));
    case Encoding::Bool:
        requireLength(column, length, 1);
        // Any non-zero byte becomes 1.
        return std::string(1, p[0] ? 1 : 0);
    case Encoding::Chars:
        if (static_cast<size_t>(length) > room)
            tooLong(column, length, room);
        return std::string(p, length);
    case Encoding::VarChars:
    case Encoding::VarBytes:
        // Two bytes of the described length belong to the count, so the text itself may take room
        // - 2.
        if (static_cast<size_t>(length) > room - 2)
            tooLong(column, length, room - 2);
        return std::string(p, length);
    case Encoding::TextOf:
    case Encoding::Jsonb:
    case Encoding::Uuid: {
        std::string text;
        if (col.encoding == Encoding::Uuid) {
            requireLength(column, length, 16);
            static const char hex[] = "0123456789abcdef";
            for (int i = 0; i < 16; ++i) {
                // A hyphen before bytes 4, 6, 8 and 10 groups the 32 hex digits as 8-4-4-4-12.
                if (i == 4 || i == 6 || i == 8 || i == 10)
                    text += '-';
                text += hex[(static_cast<unsigned char>(p[i]) >> 4) & 0xF];
                text += hex[static_cast<unsigned char>(p[i]) & 0xF];
            }
        } else if (col.encoding == Encoding::Jsonb && length > 0) {
            text.assign(p + 1, length - 1);  // a version byte comes first
        } else {
            text.assign(p, length);
        }
        // Long columns are exempt, as their described length does not bound the value.
        if (!isLong(col.type) && text.size() > room - 2)
            tooLong(column, text.size(), room - 2);
        return text;
    }
    case Encoding::LongChars:
    case Encoding::LongBytes:
        return std::string(p, length);
    case Encoding::NChars:
    case Encoding::NVarChars:
    case Encoding::LongNChars: {
        std::u16string units;
        if (!utf8ToUcs2(std::string_view(p, length), &units))
            fail("22021", LibError::Conversion,
                 "result column " + std::to_string(column) + " holds text that is not UTF-8");
        // The limit is in bytes and for NVarChars leaves out the count, while units are two bytes
        // each.
        size_t limit = col.encoding == Encoding::NVarChars ? room - 2 : room;
        // A fixed-length value's padding counts characters where Ingres
        // counts UTF-16 units: blanks beyond the length go.
        while (col.encoding == Encoding::NChars && units.size() * 2 > limit && !units.empty() && units.back() == u' ')
            units.pop_back();
        std::string bytes = ucs2Bytes(units);
        if (col.encoding != Encoding::LongNChars && bytes.size() > limit)
            tooLong(column, bytes.size(), limit);
        return bytes;
    }
    case Encoding::Bytes: {
        if (static_cast<size_t>(length) > room)
            tooLong(column, length, room);
        std::string out(p, length);
        // Short values of a fixed-length byte column are filled with zero bytes to the described
        // length.
        out.resize(room, '\0');
        return out;
    }
    case Encoding::Date: {
        requireLength(column, length, 4);
        int32_t days = static_cast<int32_t>(be32(p));
        // The two extremes are PostgreSQL's -infinity and infinity. They get words of their own,
        // because their calendar form would be meaningless.
        if (!ingresDay(days))
            dateOverflow(column, days == INT32_MAX || days == INT32_MIN ? "an infinite date"
                                                                         : "date " + formatDate(days));
        return bytesOf(days);
    }
    case Encoding::Time:
        requireLength(column, length, 8);
        return bytesOf(static_cast<int64_t>(be64(p)));
    case Encoding::TimeTz: {
        requireLength(column, length, 12);
        int64_t micros = static_cast<int64_t>(be64(p));
        int32_t west = static_cast<int32_t>(be32(p + 8));
        // PostgreSQL sends the zone as seconds west of UTC; the sign is turned because
        // formatOffset and the API's layout count east.
        return bytesOf(micros) + bytesOf(static_cast<int32_t>(-west));
    }
    case Encoding::Timestamp:
    case Encoding::TimestampTz:
    case Encoding::IngresDate: {
        requireLength(column, length, 8);
        int64_t micros = static_cast<int64_t>(be64(p));
        // Infinities must be caught before the offset is added, since adding to the largest value
        // would overflow.
        if (micros == INT64_MAX || micros == INT64_MIN)
            dateOverflow(column, "an infinite timestamp");
        const int32_t offset = col.encoding == Encoding::TimestampTz ? zoneOffset(zone, micros) : 0;
        // The stored value is local time with its offset beside it, and the range check applies to
        // that local day.
        micros += int64_t{offset} * 1000000;
        if (!ingresDay(dayOf(micros)))
            dateOverflow(column, "timestamp " + formatTimestamp(micros));
        if (col.encoding == Encoding::Timestamp)
            return bytesOf(micros);
        // IngresDate shares this layout and carries an offset of 0.
        return bytesOf(micros) + bytesOf(offset);
    }
    case Encoding::IntervalYM: {
        requireLength(column, length, 16);
        int64_t micros = static_cast<int64_t>(be64(p));
        int32_t days = static_cast<int32_t>(be32(p + 8));
        int32_t months = static_cast<int32_t>(be32(p + 12));
        // The wire order is microseconds, days, months. A year-month interval has no place for the
        // first two, so they must be 0.
        if (micros != 0 || days != 0)
            outOfRange(column, "an interval with days or time does not fit YEAR TO MONTH");
        return bytesOf(months);
    }
    case Encoding::IntervalDS: {
        requireLength(column, length, 16);
        int64_t micros = static_cast<int64_t>(be64(p));
        int32_t days = static_cast<int32_t>(be32(p + 8));
        int32_t months = static_cast<int32_t>(be32(p + 12));
        // A plain interval (of a computation, age() among them) may hold
        // months.  The server itself counts a month as 30 days when it
        // compares intervals ('1 mon' = '30 days' there), so the value goes
        // as that day-time interval, equal to it by the server's own rule.
        const int64_t allDays = int64_t{days} + int64_t{months} * 30;
        if (allDays < INT32_MIN || allDays > INT32_MAX)
            outOfRange(column, "an interval of more than 2^31 days does not fit DAY TO SECOND");
        days = static_cast<int32_t>(allDays);
        // Days first and then the microseconds, the reverse of the wire order; renderText reads
        // them at offsets 0 and 4.
        return bytesOf(days) + bytesOf(micros);
    }
    }
    return std::string();
}

namespace {

// The two packed digits of 0 to 99, tens in the high nibble.
constexpr auto kBcdPairs = [] {
    std::array<unsigned char, 100> pairs{};
    for (unsigned v = 0; v < 100; ++v)
        pairs[v] = static_cast<unsigned char>((v / 10) << 4 | v % 10);
    return pairs;
}();

// The bytes of the largest packed decimal (39 digits and the sign).
constexpr size_t kPackedRoom = 20;

// PostgreSQL's binary numeric straight into packed decimal, as numericText
// and textToDecimal give it together, in `packed` of kPackedRoom bytes
// (those past the value's own are cleared); false for what they would
// refuse (or what this short way leaves to them).
bool numericToDecimal(const char *p, int length, int precision, int scale, unsigned char *packed)
{
    // At most 39 digits keeps the value within kPackedRoom, and a scale from 0 to the precision
    // keeps every accepted digit at a nibble inside it.
    if (length < 8 || precision <= 0 || precision > 39 || scale < 0 || scale > precision)
        return false;
    int ndigits = be16(p);
    int weight = static_cast<int16_t>(be16(p + 2));
    uint16_t sign = be16(p + 4);
    int dscale = be16(p + 6);
    // NaN and the infinities have other sign words and are refused here. From weight 10 on the
    // first group lies beyond 39 whole digits.
    if ((sign != 0 && sign != 0x4000) || length < 8 + 2 * ndigits || weight >= 10)
        return false;
    // Every nibble in order, the digits right-aligned before the sign: the
    // digit worth 10^e goes to nibble (nibbles - 1 - scale - e).  The
    // server's digits come four to a group; those beyond its display scale
    // are not part of the value, as numericText has it.
    const int bytes = precision / 2 + 1;
    const int nibbles = bytes * 2 - 1;
    // All kPackedRoom bytes: a size known here clears them in a few moves.
    std::memset(packed, 0, kPackedRoom);
    // Nibble `at` is the high half of byte at / 2 when even, the low when odd.
    const auto put = [&](int e, int digit) {
        // For precision 5 and scale 2 there are 5 digit nibbles, so the units digit (e = 0) goes
        // to nibble 2 and the hundredths (e = -2) to nibble 4, next to the sign.
        const int at = nibbles - 1 - scale - e;
        packed[at >> 1] |= static_cast<unsigned char>((at & 1) ? digit : digit << 4);
    };
    for (int i = 0; i < ndigits; ++i) {
        const int g = be16(p + 8 + 2 * i);
        // A group is one digit of base 10000. This bound also keeps g / 100 inside kBcdPairs.
        if (g > 9999)
            return false;
        if (g == 0)
            continue;
        // The first group has its units at exponent 4 * weight. 123.45 has the groups 123 and 4500
        // at weight 0, so their top exponents are 3 and -1. At precision 5 and scale 2 both go
        // digit by digit below, as 0123 and 4500 each stick out by zeros, and the bytes are 12 34
        // 5C.
        const int top = 4 * (weight - i) + 3;  // the exponent of the group's first digit
        if (top < precision - scale && top - 3 >= -scale && top - 3 >= -dscale) {
            // The whole group has its places, four nibbles from `at` on: two
            // whole bytes, or a low half, a byte and a high half.  Its zeros
            // leave their places as they are.
            const unsigned bcd = (unsigned{kBcdPairs[g / 100]} << 8) | kBcdPairs[g % 100];
            const int at = nibbles - 1 - scale - top;
            unsigned char *b = packed + (at >> 1);
            // For 1234, bcd is 0x1234. At an even place it fills two bytes as 12 34; at an odd one
            // it is spread as 1, 23 and 4, and the outer halves are left to the neighbouring
            // groups.
            if ((at & 1) == 0) {
                b[0] |= static_cast<unsigned char>(bcd >> 8);
                b[1] |= static_cast<unsigned char>(bcd);
            } else {
                b[0] |= static_cast<unsigned char>(bcd >> 12);
                b[1] |= static_cast<unsigned char>(bcd >> 4);
                b[2] |= static_cast<unsigned char>(bcd << 4);
            }
            continue;
        }
        const int d[4] = {g / 1000, g / 100 % 10, g / 10 % 10, g % 10};
        for (int k = 0; k < 4; ++k) {
            const int e = top - k;
            // Zeros are skipped before the range test, so a group may reach beyond the precision
            // or the scale with zeros alone. Digits below the display scale are dropped, matching
            // the cut in numericText.
            if (d[k] == 0 || e < -dscale)
                continue;
            if (e >= precision - scale || e < -scale)
                return false;  // too many whole digits, or digits would be lost
            put(e, d[k]);
        }
    }
    packed[bytes - 1] |= sign == 0x4000 ? 0x0D : 0x0C;
    return true;
}

// Stores a fixed-size value with its length and clears the null flag. It checks no room, so
// callers compare the column's length with the size first.
template <typename T>
void putFixed(IIAPI_DATAVALUE *dv, T v)
{
    std::memcpy(dv->dv_value, &v, sizeof v);
    dv->dv_length = sizeof v;
    dv->dv_null = FALSE;
}

// decodeInto's decimal, apart: its digit work would make every other
// column's decode save and restore the registers it needs.
[[gnu::noinline]] bool decodeDecimal(const ColumnType &col, const char *p, int length, IIAPI_DATAVALUE *dv)
{
    uint16_t bytes = decimalLength(col.precision);
    // The value has to fit both the room the column was described with and the local buffer.
    if (bytes > col.length || bytes > 20)
        return false;
    // Built aside, because numericToDecimal can refuse after writing some digits; the caller's
    // buffer is then still untouched.
    unsigned char packed[kPackedRoom];
    if (!numericToDecimal(p, length, col.precision, col.scale, packed))
        return false;
    std::memcpy(dv->dv_value, packed, bytes);
    dv->dv_length = bytes;
    dv->dv_null = FALSE;
    return true;
}

}  // namespace

// The short way of decodeValue, without a string in between. It answers false and leaves dv as it
// was for values that do not fit and for encodings without a case here, so the caller can still
// decode or report the value another way. col.length is taken as the room behind dv_value.
bool decodeInto(const ColumnType &col, const char *p, int length, IIAPI_DATAVALUE *dv, const ZoneRules *zone)
{
    // PostgreSQL's protocol marks a null with length -1. It is refused here, as the cases below
    // set dv_null to FALSE.
    if (!dv->dv_value || length < 0)
        return false;
    char *out = static_cast<char *>(dv->dv_value);
    switch (col.encoding) {
    case Encoding::Int: {
        int64_t v;
        if (length == 2)
            v = static_cast<int16_t>(be16(p));
        else if (length == 4)
            v = static_cast<int32_t>(be32(p));
        else if (length == 8)
            v = static_cast<int64_t>(be64(p));
        else
            return false;
        switch (col.length) {
        case 1:
            if (v < INT8_MIN || v > INT8_MAX)
                return false;
            putFixed(dv, static_cast<int8_t>(v));
            return true;
        case 2:
            if (v < INT16_MIN || v > INT16_MAX)
                return false;
            putFixed(dv, static_cast<int16_t>(v));
            return true;
        case 4:
            if (v < INT32_MIN || v > INT32_MAX)
                return false;
            putFixed(dv, static_cast<int32_t>(v));
            return true;
        case 8:
            putFixed(dv, v);
            return true;
        default:
            return false;
        }
    }
    case Encoding::Float:
        if (col.length != 4 && col.length != 8)
            return false;
        if (length == 4) {
            uint32_t bits = be32(p);
            float f;
            std::memcpy(&f, &bits, 4);
            if (col.length == 4)
                putFixed(dv, f);
            else
                putFixed(dv, static_cast<double>(f));
            return true;
        }
        if (length == 8) {
            uint64_t bits = be64(p);
            double d;
            std::memcpy(&d, &bits, 8);
            if (col.length == 4)
                putFixed(dv, static_cast<float>(d));
            else
                putFixed(dv, d);
            return true;
        }
        return false;
    case Encoding::Decimal:
        return decodeDecimal(col, p, length, dv);
    case Encoding::Chars:
        // The bytes as they are, as long as the value (a CHAR column's
        // blanks come from the server).
        if (col.type == IIAPI_VCH_TYPE || col.type == IIAPI_VBYTE_TYPE || col.type == IIAPI_NVCH_TYPE ||
            static_cast<size_t>(length) > col.length)
            return false;
        std::memcpy(out, p, static_cast<size_t>(length));
        dv->dv_length = static_cast<II_UINT2>(length);
        dv->dv_null = FALSE;
        return true;
    case Encoding::VarChars: {
        // Two bytes go to the count. The test on col.length keeps the subtraction from wrapping
        // round.
        if (col.type != IIAPI_VCH_TYPE || col.length < 2 ||
            static_cast<size_t>(length) > col.length - 2u)
            return false;
        uint16_t count = static_cast<uint16_t>(length);
        std::memcpy(out, &count, 2);
        std::memcpy(out + 2, p, length);
        // dv_length covers the count as well as the text, while the count holds the text's bytes
        // alone.
        dv->dv_length = static_cast<II_UINT2>(length + 2);
        dv->dv_null = FALSE;
        return true;
    }
    case Encoding::Date: {
        if (length != 4 || col.length < 4)
            return false;
        int32_t days = static_cast<int32_t>(be32(p));
        if (!ingresDay(days))
            return false;
        putFixed(dv, days);
        return true;
    }
    case Encoding::Timestamp:
    case Encoding::TimestampTz:
    case Encoding::IngresDate: {
        if (length != 8)
            return false;
        int64_t micros = static_cast<int64_t>(be64(p));
        if (micros == INT64_MAX || micros == INT64_MIN)
            return false;
        const int32_t offset = col.encoding == Encoding::TimestampTz ? zoneOffset(zone, micros) : 0;
        micros += int64_t{offset} * 1000000;
        // The same order as in decodeValue: infinities out first, then the shift to local time,
        // then the range of the local day.
        if (!ingresDay(dayOf(micros)))
            return false;
        if (col.encoding == Encoding::Timestamp) {
            if (col.length < 8)
                return false;
            putFixed(dv, micros);
            return true;
        }
        // Eight bytes of local time and four of offset. The room is tested before the first copy,
        // so a refusal writes nothing.
        if (col.length < 12)
            return false;
        std::memcpy(out, &micros, 8);
        std::memcpy(out + 8, &offset, 4);
        dv->dv_length = 12;
        dv->dv_null = FALSE;
        return true;
    }
    default:
        return false;
    }
}

// Writes the text without a terminator and returns its length. 0 means the type or length is not
// handled, which cannot be mistaken for a result, since no date renders as empty text. The buffer
// needs kShortTextRoom bytes.
size_t renderShortText(const IIAPI_DESCRIPTOR &desc, const void *data, size_t length, char *buf)
{
    const char *p = static_cast<const char *>(data);
    switch (desc.ds_dataType) {
    case IIAPI_TSWO_TYPE:
    case IIAPI_TS_TYPE:
        if (length != kTimestampLength)
            return 0;
        return static_cast<size_t>(putTimestamp(buf, readHost<int64_t>(p)) - buf);
    case IIAPI_DATE_TYPE:
        if (length != kDateLength)
            return 0;
        return static_cast<size_t>(putDate(buf, readHost<int32_t>(p)) - buf);
    default:
        return 0;
    }
}

// Splits a date, time or timestamp into numbers without going through text. The parts a type lacks
// stay 0. The output is cleared before the ranges are checked, so after a false answer it may be
// partly filled.
bool dateTimeParts(const IIAPI_DESCRIPTOR &desc, const void *data, size_t length, IIAPI_DTPARTS *out)
{
    const char *p = static_cast<const char *>(data);
    int64_t days = 0, time = 0;
    bool hasDate = true, hasTime = true;
    switch (desc.ds_dataType) {
    case IIAPI_DATE_TYPE:
        if (length != kDateLength)
            return false;
        days = readHost<int32_t>(p);
        hasTime = false;
        break;
    case IIAPI_TMWO_TYPE:
    case IIAPI_TIME_TYPE:
        if (length != kTimeLength)
            return false;
        time = readHost<int64_t>(p);
        hasDate = false;
        break;
    case IIAPI_TSWO_TYPE:
    case IIAPI_TS_TYPE:
        if (length != kTimestampLength)
            return false;
        // The floored split keeps the time non-negative, also for timestamps before 2000.
        splitMicros(readHost<int64_t>(p), &days, &time);
        break;
    default:
        return false;
    }
    *out = IIAPI_DTPARTS{};
    if (hasDate) {
        int y, m, d;
        civilFromDays(days, &y, &m, &d);
        if (y < 1 || y > 9999)
            return false;
        out->dp_year = static_cast<II_INT2>(y);
        out->dp_month = static_cast<II_UINT2>(m);
        out->dp_day = static_cast<II_UINT2>(d);
    }
    if (hasTime) {
        // The limits of putTime's plain form.
        if (time < 0 || time / 3600000000 > 99)
            return false;
        // Under 100 hours: the seconds and the rest fit 32 bits.
        const auto secs = static_cast<uint32_t>(time / 1000000);
        // What is left under a second, by subtraction instead of another 64-bit division.
        // 45296500000 gives 45296 seconds and 500000 microseconds, hence 754 minutes and so
        // 12:34:56 with 500000000 nanoseconds.
        const auto micros = static_cast<uint32_t>(time - int64_t{secs} * 1000000);
        const uint32_t minutes = secs / 60;
        out->dp_hour = static_cast<II_UINT2>(minutes / 60);
        out->dp_minute = static_cast<II_UINT2>(minutes % 60);
        out->dp_second = static_cast<II_UINT2>(secs - minutes * 60);
        // At most 999,999,000, which fits 32 bits.
        out->dp_nanosecond = static_cast<II_ULONG>(micros * 1000u);
    }
    return true;
}

// Reads the host-order layouts that decodeValue and decodeInto produce and writes them as text.
// The length given must suit the type; if it does not, or if the type has no case, the answer is
// false.
bool renderText(const IIAPI_DESCRIPTOR &desc, const void *data, size_t length, std::string *out)
{
    const char *p = static_cast<const char *>(data);
    switch (desc.ds_dataType) {
    case IIAPI_INT_TYPE:
        if (length == 1)
            *out = std::to_string(readHost<int8_t>(p));
        else if (length == 2)
            *out = std::to_string(readHost<int16_t>(p));
        else if (length == 4)
            *out = std::to_string(readHost<int32_t>(p));
        else if (length == 8)
            *out = std::to_string(readHost<int64_t>(p));
        else
            return false;
        return true;
    case IIAPI_FLT_TYPE:
        if (length == 4)
            *out = formatReal(readHost<float>(p));
        else if (length == 8)
            *out = formatReal(readHost<double>(p));
        else
            return false;
        return true;
    case IIAPI_BOOL_TYPE:
        *out = (length > 0 && p[0]) ? "TRUE" : "FALSE";
        return true;
    case IIAPI_DEC_TYPE:
        // Decimals come in two layouts: counted text, as made for WideDecimal, and packed digits.
        // The descriptor tells which one it is, and reading one as the other would give nonsense
        // digits.
        if (isDecimalText(desc)) {
            if (length < 2 || readHost<uint16_t>(p) + 2u > length)
                return false;
            out->assign(p + 2, readHost<uint16_t>(p));
            return true;
        }
        if (length < decimalLength(desc.ds_precision))
            return false;
        *out = decimalToText(reinterpret_cast<const unsigned char *>(p), desc.ds_precision,
                             desc.ds_scale);
        return true;
    case IIAPI_MNY_TYPE:
        if (length != 8)
            return false;
        *out = formatMoney(readHost<int64_t>(p));
        return true;
    case IIAPI_DATE_TYPE:
        if (length != kDateLength)
            return false;
        *out = formatDate(readHost<int32_t>(p));
        return true;
    case IIAPI_TMWO_TYPE:
    case IIAPI_TIME_TYPE:
        if (length != kTimeLength)
            return false;
        *out = formatTime(readHost<int64_t>(p), false);
        return true;
    case IIAPI_TMTZ_TYPE:
        if (length != kTimeTzLength)
            return false;
        *out = formatTime(readHost<int64_t>(p), false) + formatOffset(readHost<int32_t>(p + 8));
        return true;
    case IIAPI_TSWO_TYPE:
    case IIAPI_TS_TYPE:
        if (length != kTimestampLength)
            return false;
        *out = formatTimestamp(readHost<int64_t>(p));
        return true;
    case IIAPI_TSTZ_TYPE:
        // The microseconds already include the offset, so the text is local time followed by its
        // distance from UTC.
        if (length != kTimestampTzLength)
            return false;
        *out = formatTimestamp(readHost<int64_t>(p)) + formatOffset(readHost<int32_t>(p + 8));
        return true;
    case IIAPI_DTE_TYPE:
        // The length covers the offset too, but the text uses just the first eight bytes.
        if (length != kIngresDateLength)
            return false;
        *out = formatIngresDate(readHost<int64_t>(p));
        return true;
    case IIAPI_INTYM_TYPE:
        if (length != kIntervalYMLength)
            return false;
        *out = formatIntervalYM(readHost<int32_t>(p));
        return true;
    case IIAPI_INTDS_TYPE:
        // The microseconds start at offset 4, which is not aligned for a 64-bit integer; readHost
        // copies them.
        if (length != kIntervalDSLength)
            return false;
        *out = formatIntervalDS(readHost<int32_t>(p), readHost<int64_t>(p + 4));
        return true;
    case IIAPI_CHA_TYPE:
    case IIAPI_CHR_TYPE:
    case IIAPI_BYTE_TYPE:
        out->assign(p, length);
        return true;
    case IIAPI_VCH_TYPE:
    case IIAPI_TXT_TYPE:
    case IIAPI_LTXT_TYPE:
    case IIAPI_VBYTE_TYPE:
    case IIAPI_LVCH_TYPE:
    case IIAPI_LBYTE_TYPE: {
        // A host-order count precedes the bytes and must fit the given length. Long types are
        // counted here too, unlike in encodeParamInto, which handles them itself and takes them
        // whole.
        if (length < 2)
            return false;
        size_t n = readHost<uint16_t>(p);
        if (n + 2 > length)
            return false;
        out->assign(p + 2, n);
        return true;
    }
    case IIAPI_NCHA_TYPE: {
        // Copied into a string of units, as the data may not be aligned for char16_t. An odd last
        // byte is left out by the halved length.
        std::u16string units(length / 2, u'\0');
        std::memcpy(units.data(), p, units.size() * 2);
        return ucs2ToUtf8(units.data(), units.size(), out);
    }
    case IIAPI_NVCH_TYPE:
    case IIAPI_LNVCH_TYPE: {
        if (length < 2)
            return false;
        size_t n = readHost<uint16_t>(p);
        // The count is in units, so it stands for twice as many bytes.
        if (2 + 2 * n > length)
            return false;
        std::u16string units(n, u'\0');
        std::memcpy(units.data(), p + 2, n * 2);
        return ucs2ToUtf8(units.data(), units.size(), out);
    }
    default:
        return false;
    }
}

namespace {

// Whether text names a value that no DECIMAL holds: NaN or an infinity.
bool namesNoDecimal(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // One sign may stand before the word, so -Infinity is recognised as well.
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    // Ignores case on the text's side only; the words compared with must be in lower case.
    const auto is = [&](std::string_view word) {
        return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               });
    };
    return is("nan") || is("inf") || is("infinity");
}

// Whether a plain decimal's text has more than MONEY's twelve whole digits
// (-999999999999.99 to 999999999999.99).
bool beyondMoney(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '+' || text[i] == '-' || text[i] == '$'))
        ++i;
    // Leading zeros add nothing to the size: 0000000000001 is one digit, not thirteen.
    while (i < text.size() && text[i] == '0')
        ++i;
    size_t whole = 0;
    while (i + whole < text.size() && std::isdigit(static_cast<unsigned char>(text[i + whole])))
        ++whole;
    // Counting stops at the first character that is no digit, so 1e15 counts as one whole digit;
    // plainMoneyText therefore checks again after it has written out the exponent.
    return whole > 12;
}

[[noreturn]] void beyondColumn(int number, const std::string &value, const char *type)
{
    fail("22003", LibError::Overflow,
         "parameter " + std::to_string(number) + " (" + value + ") is beyond what a " + type + " holds");
}

// Text for a DECIMAL or MONEY: NaN and the infinities are no numbers there,
// and MONEY holds twelve whole digits.
void checkNumberText(const std::string &text, ParamTarget target, int number)
{
    if (target != ParamTarget::Numeric && target != ParamTarget::Money)
        return;
    if (namesNoDecimal(text))
        fail("22018", LibError::Parameters,
             "parameter " + std::to_string(number) + " ('" + text + "') is no number of a DECIMAL or MONEY");
    if (target == ParamTarget::Money && beyondMoney(text))
        beyondColumn(number, text, "MONEY");
}

// MONEY reads no exponent: a number with one (a real's text) in plain
// digits, which MONEY rounds to its cents.
void plainMoneyText(std::string &text, int number)
{
    // Text without an exponent is left as it is, so exact digits do not pass through a double and
    // lose precision.
    if (text.find_first_of("eE") == std::string::npos)
        return;
    // Blanks around the number, as MONEY's own input takes them.
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    if (first == std::string::npos)
        return;
    const std::string value = text.substr(first, last - first + 1);
    char *end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    // Text that is not a number from end to end, or not a finite one, stays unchanged and goes to
    // the server as given.
    if (end != value.c_str() + value.size() || !std::isfinite(v))
        return;
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.6f", v);
    text.assign(buf, static_cast<size_t>(std::max(n, 0)));
    // The whole digits have come to light just now: 1e15 passed the earlier check and is refused
    // here with sixteen.
    if (beyondMoney(text))
        beyondColumn(number, text, "MONEY");
}

}  // namespace

// Turns one API value into a parameter, as text unless binary is set. The target decides how the
// text is adapted, so it matters as much as the descriptor's type. The null flag is cleared here,
// which means a caller must deal with null values itself. Problems are raised through fail with
// the parameter's number.
void encodeParamInto(PgParam &out, const IIAPI_DESCRIPTOR &desc, const void *data, size_t length,
                     ParamTarget target, int number)
{
    out.null = false;
    out.binary = false;
    out.value.clear();  // its room stays for the value
    const char *p = static_cast<const char *>(data);
    // fail does not return, so the code after a call of bad can count on the condition it has
    // tested.
    auto bad = [&](const std::string &why) {
        fail("22018", LibError::Parameters,
             "parameter " + std::to_string(number) + " (" + why + ")");
    };
    switch (desc.ds_dataType) {
    case IIAPI_INT_TYPE:
    case IIAPI_BOOL_TYPE: {
        int64_t v = 0;
        if (length == 1)
            v = readHost<int8_t>(p);
        else if (length == 2)
            v = readHost<int16_t>(p);
        else if (length == 4)
            v = readHost<int32_t>(p);
        else if (length == 8)
            v = readHost<int64_t>(p);
        else
            bad("an integer of " + std::to_string(length) + " bytes");
        // A boolean as 1 or 0, which a boolean, a number and a text all read.
        if (desc.ds_dataType == IIAPI_BOOL_TYPE) {
            out.value = v ? "1" : "0";
        } else {
            // The longest value, the smallest 64-bit integer, takes 20 characters.
            char buf[24];
            out.value.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
            if (target == ParamTarget::Money && beyondMoney(out.value))
                beyondColumn(number, out.value, "MONEY");
        }
        return;
    }
    case IIAPI_FLT_TYPE: {
        if (length != 4 && length != 8)
            bad("a float of " + std::to_string(length) + " bytes");
        const double v = length == 4 ? readHost<float>(p) : readHost<double>(p);
        // Tested on the widened value, which is infinite or NaN exactly when the float is.
        if ((target == ParamTarget::Numeric || target == ParamTarget::Money) && !std::isfinite(v))
            beyondColumn(number, formatReal(v), target == ParamTarget::Money ? "MONEY" : "DECIMAL");
        if (target == ParamTarget::Money) {
            // MONEY reads no exponent: the value in plain digits, which it
            // rounds to its cents.
            char buf[64];
            const int n = std::snprintf(buf, sizeof buf, "%.6f", v);
            out.value.assign(buf, static_cast<size_t>(std::max(n, 0)));
            if (beyondMoney(out.value))
                beyondColumn(number, out.value, "MONEY");
            return;
        }
        char buf[32];
        // A float is formatted as a float and not from v, whose extra digits would show. A double
        // tries putExactDecimal first and goes to formatReal when that answers 0.
        if (length == 4)
            out.value = formatReal(readHost<float>(p));
        else if (const size_t n = putExactDecimal(buf, v))
            out.value.append(buf, n);  // to the emptied value
        else
            out.value = formatReal(v);
        return;
    }
    case IIAPI_CHA_TYPE:
    case IIAPI_CHR_TYPE:
    case IIAPI_VCH_TYPE:
    case IIAPI_TXT_TYPE:
    case IIAPI_LTXT_TYPE:
    case IIAPI_LVCH_TYPE: {
        // Appended to the emptied value.
        std::string &text = out.value;
        // Fixed-length types and long values take the given length; the other character types
        // begin with a count that must be checked against it.
        if (desc.ds_dataType == IIAPI_CHA_TYPE || desc.ds_dataType == IIAPI_CHR_TYPE ||
            desc.ds_dataType == IIAPI_LVCH_TYPE) {
            text.append(p, length);  // long values arrive whole, without counts
        } else {
            if (length < 2 || readHost<uint16_t>(p) + 2u > length)
                bad("a counted value whose count exceeds its length");
            text.append(p + 2, readHost<uint16_t>(p));
        }
        // Bytes for a bytea go as they are. This must come before the NUL test, since a zero byte
        // is valid there.
        if (target == ParamTarget::Bytea) {
            out.binary = true;
            return;
        }
        // PostgreSQL's text values cannot hold a NUL character.
        if (std::memchr(text.data(), '\0', text.size()))
            bad("text holding a NUL character");
        // The names of NaN and infinity are refused before plainMoneyText runs, because that
        // leaves text without a finite value unchanged.
        checkNumberText(text, target, number);
        if (target == ParamTarget::Money)
            plainMoneyText(text, number);
        if (target == ParamTarget::DateLike || target == ParamTarget::ZonedStamp || target == ParamTarget::IngresDate)
            normaliseDateTextInPlace(text, target);
        else if (target == ParamTarget::Interval)
            text = normaliseIntervalText(text);
        return;
    }
    case IIAPI_NCHA_TYPE:
    case IIAPI_NVCH_TYPE:
    case IIAPI_LNVCH_TYPE: {
        const char *units = p;
        // Fixed-length and long values have no count, so the units follow from the length; the
        // counted type replaces both count and start below.
        size_t count = length / 2;
        if (desc.ds_dataType == IIAPI_NVCH_TYPE) {
            if (length < 2 || 2u + 2u * readHost<uint16_t>(p) > length)
                bad("a counted value whose count exceeds its length");
            count = readHost<uint16_t>(p);
            units = p + 2;
        }
        std::u16string u(count, u'\0');
        std::memcpy(u.data(), units, count * 2);
        // The same steps as for single-byte text follow from here, now on UTF-8.
        if (!ucs2ToUtf8(u.data(), u.size(), &out.value))
            bad("UCS-2 text with a broken surrogate pair");
        if (out.value.find('\0') != std::string::npos)
            bad("text holding a NUL character");
        checkNumberText(out.value, target, number);
        if (target == ParamTarget::Money)
            plainMoneyText(out.value, number);
        if (target == ParamTarget::DateLike || target == ParamTarget::ZonedStamp || target == ParamTarget::IngresDate)
            normaliseDateTextInPlace(out.value, target);
        else if (target == ParamTarget::Interval)
            out.value = normaliseIntervalText(out.value);
        return;
    }
    case IIAPI_BYTE_TYPE:
    case IIAPI_VBYTE_TYPE:
    case IIAPI_LBYTE_TYPE:
        if (desc.ds_dataType == IIAPI_VBYTE_TYPE) {
            if (length < 2 || readHost<uint16_t>(p) + 2u > length)
                bad("a counted value whose count exceeds its length");
            out.value.assign(p + 2, readHost<uint16_t>(p));
        } else {
            out.value.assign(p, length);
        }
        // An Unknown target also gets the bytes in binary form, so zero bytes pass. For other
        // targets the bytes are sent as text, where a zero byte cannot stand.
        if (target == ParamTarget::Bytea || target == ParamTarget::Unknown) {
            out.binary = true;
        } else if (out.value.find('\0') != std::string::npos) {
            bad("bytes holding a zero byte for a parameter that is not bytea");
        }
        return;
    default: {
        std::string text;
        // Decimals, money, dates, times and intervals are rendered as text first. Their lengths
        // are checked on the way, which the read of eight bytes below relies on.
        if (!renderText(desc, data, length, &text))
            bad("a value of Ingres type " + std::to_string(desc.ds_dataType) + " and " +
                std::to_string(length) + " bytes");
        if (desc.ds_dataType == IIAPI_DTE_TYPE) {
            // The ISO form, which PostgreSQL reads in every DateStyle.
            text = formatTimestamp(readHost<int64_t>(p));
        }
        // formatIntervalDS writes one minus for the whole, and the clock needs its own.
        if (desc.ds_dataType == IIAPI_INTDS_TYPE)
            text = normaliseIntervalText(text);
        if (target == ParamTarget::Money && beyondMoney(text))
            beyondColumn(number, text, "MONEY");
        // Timestamps are rendered with six fraction digits, so an IngresDate target has them
        // dropped here, and a ZonedStamp target gets +00 if the text names no zone.
        out.value = target == ParamTarget::IngresDate || target == ParamTarget::ZonedStamp
                        ? normaliseDateText(text, target)
                        : std::move(text);
        return;
    }
    }
}

}  // namespace iiapi
