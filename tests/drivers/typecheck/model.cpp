// The model of the type checker: the types, the values drawn for them, the
// values' text, and the C values that hold a value exactly.  What ODBC
// delivers from a value is in rules.cpp.
#include "drivers/typecheck/typecheck.h"

#include "harness/text_codec.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace typecheck {

namespace {

// The types the model knows, by name: what a type of the type list (or an
// extra one) is.
struct Known {
    std::string_view name;
    SQLSMALLINT dataType;
    Kind kind;
    // Zero for the other kinds: FromKnown works out their precision, scale or length from the
    // declared parameters, or from a default when there are none.
    int precision;  // Int: bytes; Approx: bytes
    // The rows below set these flags by position. A fixed type is padded to its length in Stored,
    // a national one counts its length in UTF-16 units, a long one has no declared length, and a
    // zoned one carries an offset in Val::zoneSecs.
    bool fixed, national, isLong, zone;
};
// The order matters where a name has two rows: FindKnown takes the first match, so a lookup of
// FLOAT by name alone gives the SQL_DOUBLE row, and the SQL_FLOAT row is reached when that data
// type is asked for.
constexpr std::array kKnown{
    Known{"INTEGER1", SQL_TINYINT, Kind::Int, 1, false, false, false, false},
    Known{"SMALLINT", SQL_SMALLINT, Kind::Int, 2, false, false, false, false},
    Known{"INTEGER2", SQL_SMALLINT, Kind::Int, 2, false, false, false, false},
    Known{"INTEGER", SQL_INTEGER, Kind::Int, 4, false, false, false, false},
    Known{"INTEGER4", SQL_INTEGER, Kind::Int, 4, false, false, false, false},
    Known{"INTEGER8", SQL_BIGINT, Kind::Int, 8, false, false, false, false},
    Known{"BIGINT", SQL_BIGINT, Kind::Int, 8, false, false, false, false},
    Known{"DECIMAL", SQL_DECIMAL, Kind::Exact, 0, false, false, false, false},
    Known{"MONEY", SQL_DECIMAL, Kind::Exact, 0, false, false, false, false},
    Known{"FLOAT4", SQL_REAL, Kind::Approx, 4, false, false, false, false},
    Known{"FLOAT", SQL_DOUBLE, Kind::Approx, 8, false, false, false, false},
    // The type list offers FLOAT for SQL_FLOAT too; its columns are SQL_DOUBLE.
    Known{"FLOAT", SQL_FLOAT, Kind::Approx, 8, false, false, false, false},
    Known{"FLOAT8", SQL_DOUBLE, Kind::Approx, 8, false, false, false, false},
    Known{"CHAR", SQL_CHAR, Kind::Text, 0, true, false, false, false},
    Known{"C", SQL_CHAR, Kind::Text, 0, true, false, false, false},
    Known{"VARCHAR", SQL_VARCHAR, Kind::Text, 0, false, false, false, false},
    Known{"TEXT", SQL_VARCHAR, Kind::Text, 0, false, false, false, false},
    Known{"LONG VARCHAR", SQL_LONGVARCHAR, Kind::Text, 0, false, false, true, false},
    Known{"NCHAR", SQL_WCHAR, Kind::Text, 0, true, true, false, false},
    Known{"NVARCHAR", SQL_WVARCHAR, Kind::Text, 0, false, true, false, false},
    Known{"LONG NVARCHAR", SQL_WLONGVARCHAR, Kind::Text, 0, false, true, true, false},
    Known{"BYTE", SQL_BINARY, Kind::Binary, 0, true, false, false, false},
    Known{"BYTE VARYING", SQL_VARBINARY, Kind::Binary, 0, false, false, false, false},
    Known{"LONG BYTE", SQL_LONGVARBINARY, Kind::Binary, 0, false, false, true, false},
    Known{"ANSIDATE", SQL_TYPE_DATE, Kind::Date, 0, false, false, false, false},
    Known{"TIME WITHOUT TIME ZONE", SQL_TYPE_TIME, Kind::Time, 0, false, false, false, false},
    Known{"TIME WITH TIME ZONE", SQL_TYPE_TIME, Kind::Time, 0, false, false, false, true},
    Known{"TIMESTAMP WITHOUT TIME ZONE", SQL_TYPE_TIMESTAMP, Kind::Timestamp, 0, false, false, false, false},
    Known{"TIMESTAMP WITH TIME ZONE", SQL_TYPE_TIMESTAMP, Kind::Timestamp, 0, false, false, false, true},
    Known{"INGRESDATE", SQL_TYPE_TIMESTAMP, Kind::Timestamp, 0, false, false, false, false},
    Known{"INTERVAL YEAR TO MONTH", SQL_INTERVAL_YEAR_TO_MONTH, Kind::IntervalYM, 0, false, false, false, false},
    Known{"INTERVAL DAY TO SECOND", SQL_INTERVAL_DAY_TO_SECOND, Kind::IntervalDS, 0, false, false, false, false},
    Known{"BOOLEAN", SQL_BIT, Kind::Bool, 0, false, false, false, false},
};

// A dataType of 0 matches a row of any data type. The result points into the constant table, so it
// stays valid, and it is null for a name or a name and type pair that the table lacks.
const Known *FindKnown(std::string_view name, SQLSMALLINT dataType = 0)
{
    for (const Known &k : kKnown)
        if (k.name == name && (dataType == 0 || k.dataType == dataType))
            return &k;
    return nullptr;
}

// Digits of the fraction that the server holds for a time or timestamp
// declared without them.
constexpr int kDefaultFraction = 6;
// The longest value drawn for a long type: beyond a 64 KiB segment.
constexpr long kLongValueChars = 70000;

// The column type text: the name with its parameters; the parameters of a
// time or timestamp go after the first word ("TIME(3) WITH TIME ZONE").
std::string DdlOf(const std::string &name, const std::string &params)
{
    if (params.empty())
        return name;
    // The prefix test takes in TIMESTAMP as well as TIME: "TIMESTAMP WITH TIME ZONE" with "3"
    // becomes "TIMESTAMP(3) WITH TIME ZONE". Other names with a blank take their parameters at the
    // end, as in "BYTE VARYING(20)". TypeFromDdl undoes both forms.
    const size_t blank = name.find(' ');
    if ((name.rfind("TIME", 0) == 0) && blank != std::string::npos)
        return name.substr(0, blank) + "(" + params + ")" + name.substr(blank);
    return name + "(" + params + ")";
}

// Builds the model's type from its table row and the parameters of the declaration. Of the members
// about the type list it sets listType alone; TypeFromList fills in the others afterwards.
Type FromKnown(const Known &k, const std::string &name, const std::vector<long> &params)
{
    Type t;
    t.name = name;
    t.kind = k.kind;
    t.listType = k.dataType;
    t.fixed = k.fixed;
    t.national = k.national;
    t.isLong = k.isLong;
    t.zone = k.zone;
    t.money = name == "MONEY";
    // The parameters are joined with commas and no blank, so {10, 2} on DECIMAL gives the column
    // type DECIMAL(10,2).
    std::string text;
    for (size_t i = 0; i < params.size(); ++i)
        text += (i ? "," : "") + std::to_string(params[i]);
    t.ddl = DdlOf(name, text);
    switch (k.kind) {
    case Kind::Int:
    case Kind::Approx:
        t.precision = k.precision;
        break;
    case Kind::Exact:
        // MONEY takes no parameters, so its 14 digits with 2 after the point are set here.
        // DrawValues derives its largest value from them: twelve nines, the point and two nines.
        if (t.money) {
            t.precision = 14;
            t.scale = 2;
        } else {
            // DECIMAL without parameters counts as DECIMAL(5,0), and one parameter alone leaves
            // the scale at 0, so DECIMAL(9) holds nine whole digits.
            t.precision = params.empty() ? 5 : static_cast<int>(params[0]);
            t.scale = params.size() < 2 ? 0 : static_cast<int>(params[1]);
        }
        break;
    case Kind::Text:
    case Kind::Binary:
        // A missing length means 1. Long types get 0, which is no limit but a mark that there is
        // none: code that uses the length of a text or binary type has to look at isLong first, as
        // DrawValues and BeyondLimit do.
        t.length = k.isLong ? 0 : (params.empty() ? 1 : params[0]);
        break;
    case Kind::Time:
    case Kind::Timestamp:
        // For these kinds the scale is the number of fraction digits. The column type text was
        // already made from the parameters as given, so the limit on the next line changes the
        // model's scale but not the declaration.
        t.scale = name == "INGRESDATE" ? 0 : params.empty() ? kDefaultFraction : static_cast<int>(params[0]);
        t.scale = std::min(t.scale, 6);  // the server holds microseconds
        break;
    default:
        break;
    }
    return t;
}



// Characters drawn for text: ASCII (the quote, the backslash and the
// percent sign among them), Latin-1, Windows-1252's own, the BMP beyond it,
// and characters outside the BMP.
constexpr std::array<std::string_view, 24> kChars{
    "a", "Z", "0", " ", "'", "\\", "%", "_", "~", "\"",
    "\xc3\xa9", "\xc3\x9f", "\xc3\xb1", "\xc3\x85",             // é ß ñ Å
    "\xe2\x82\xac", "\xc5\x92", "\xe2\x80\x94",                 // € Œ —
    "\xe4\xb8\xad", "\xe6\x96\x87", "\xce\xa9",                 // 中 文 Ω
    "\xf0\x9f\x98\x80", "\xf0\x9d\x84\x9e", "\xf0\x9f\x8e\x89", "\xf0\xa0\x80\x80"};  // 😀 𝄞 🎉 𠀀

// Text of `length` characters, or for a national type of `length` UTF-16
// units (a character beyond the BMP takes two).
std::string DrawText(std::mt19937_64 &rng, long length, bool cp1252Only, bool units)
{
    std::string out;
    // The first 17 entries of kChars are the ones that Windows-1252 has: ten ASCII, four Latin-1
    // and three of its own. A new character has to go on the right side of that border, and this
    // count has to move with it.
    const size_t classes = cp1252Only ? 17 : kChars.size();
    for (long i = 0; i < length; ++i) {
        std::string_view c = kChars[Pick<size_t>(rng, 0, classes - 1)];
        // A four-byte UTF-8 character is two UTF-16 units, so it uses up a second step of the
        // loop. With one unit left it cannot fit, and a three-byte character of one unit takes its
        // place. For length 3, an emoji fills units one and two, and another emoji drawn for the
        // third is replaced.
        if (units && c.size() == 4 && i + 1 < length)
            ++i;  // a pair
        else if (units && c.size() == 4)
            c = "\xe4\xb8\xad";
        // A value never ends in a blank: CHAR's padding would hide it.
        if (i + 1 >= length && c == " ")
            c = "a";
        out += c;
    }
    return out;
}

// The digits may begin with zeros, and n of 0 gives an empty text; DrawValues passes the assembled
// number through Canonical to bring it into the model's form.
std::string Digits(std::mt19937_64 &rng, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>('0' + Pick<int>(rng, 0, 9));
    return s;
}

// A decimal text as the model keeps it: no plus, no leading zeros, no
// trailing zeros after the point, no point without digits after it, and
// no minus on zero.
std::string Canonical(std::string_view s)
{
    // Reads leading blanks, a sign, digits, and a point with digits, and stops at the first
    // character that does not fit. "+007.50" becomes "7.5", ".5" becomes "0.5" and "-0.00" becomes
    // "0". Two texts of the same plain decimal end up equal as strings, which SameValue relies on.
    bool neg = false;
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        neg = s[i++] == '-';
    std::string intPart, frac;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
        intPart += s[i];
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
            frac += s[i];
    // For an empty or all-zero whole part find_first_not_of gives npos; the minimum turns that
    // into the full size, so the whole text is erased and "0" is put in below.
    intPart.erase(0, std::min(intPart.find_first_not_of('0'), intPart.size()));
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    if (intPart.empty())
        intPart = "0";
    // The minus goes when both parts are zero, but stays when the fraction is not: "-0.5" has the
    // whole part "0" and keeps its sign.
    std::string out = (neg && !(intPart == "0" && frac.empty()) ? "-" : "") + intPart;
    if (!frac.empty())
        out += "." + frac;
    return out;
}

// 2000 is a leap year through the 400 rule, 1900 is not through the 100 rule.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The month has to be 1 to 12, since it indexes the table. ParseDay checks that before it calls,
// and DrawValues draws within it.
int DaysIn(int y, int m)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Cuts the nine-digit fraction to the digits asked for and does not round: 120000000 nanoseconds
// give ".120" for 3 digits. Nanoseconds have to be below one second and digits at most 9, because
// the buffer holds nine characters of text.
std::string Fraction(uint32_t nanos, int digits)
{
    if (digits <= 0)
        return "";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%09u", nanos);
    return "." + std::string(buf, static_cast<size_t>(digits));
}

// The sign is written apart from the magnitude, so -5400 seconds give "-01:30" and an offset of
// less than an hour west keeps its minus. Seconds beyond whole minutes are not written; DrawValues
// draws quarter hours.
std::string ZoneText(int secs)
{
    char buf[16];
    const int a = std::abs(secs);
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", secs < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    return buf;
}

// Days since 1970-01-01 of a civil date, and back.
int64_t DaysFromCivil(int y, int m, int d)
{
    // January and February count as months of the year before. With the year starting in March,
    // the leap day is its last day and the lengths of the earlier months do not depend on it.
    y -= m <= 2;
    // The division has to round down, not toward zero, so that years before 0 fall in the right
    // block of 400 years and yoe stays within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // The months from March on repeat a pattern of 153 days in five months, which this integer
    // formula reproduces: March gives 0, April 31, May 61.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A block of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 2000-03-01 era is 5 and doe is 0, so the result is 5 * 146097 - 719468 = 11017.
    return era * 146097 + doe - 719468;
}
void CivilFromDays(int64_t z, int *y, int *m, int *d)
{
    // The steps of DaysFromCivil in reverse, again on years that start in March. Day 11017 becomes
    // 730485, which is era 5 with nothing left over: 2000-03-01.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The divisions take out the leap days that have passed within the 400 years, so that dividing
    // by 365 gives the year without stepping over at its last day.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March as 0, so 10 and 11 are January and February. The month has to be
    // stored before the year, because the year is raised by one when *m is 1 or 2.
    const int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

// A timestamp moved to UTC.
Val ToUtc(Val v)
{
    // The offset is subtracted from the local time: 2024-01-01 00:30 at +01:00 becomes 2023-12-31
    // 23:30. The nanoseconds stay as they are, since an offset has whole seconds.
    const int64_t secs = (DaysFromCivil(v.year, v.month, v.day) * 86400 + v.hour * 3600 + v.minute * 60 +
                          v.second) - v.zoneSecs;
    // Rounds down for times before 1970, so that the rest is within 0 to 86399. One second before
    // the epoch gives day -1 and rest 86399, which is 23:59:59 of the day before.
    const int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    const int64_t rest = secs - days * 86400;
    CivilFromDays(days, &v.year, &v.month, &v.day);
    v.hour = static_cast<int>(rest / 3600);
    v.minute = static_cast<int>(rest / 60 % 60);
    v.second = static_cast<int>(rest % 60);
    v.zoneSecs = 0;
    return v;
}

std::string Hex(const std::string &bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // The loop variable has to be unsigned: with a signed char a byte of 0x80 or more would give a
    // negative index into the digits.
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::optional<std::string> Unhex(std::string_view hex)
{
    // Takes digits of either case and gives no value for an odd count or another character. Empty
    // input is valid and gives an empty byte string, not a failure.
    if (hex.size() % 2)
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(hex[i + k])));
            if (c >= '0' && c <= '9')
                v = v * 16 + static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v = v * 16 + static_cast<unsigned>(c - 'a' + 10);
            else
                return std::nullopt;
        }
        out += static_cast<char>(v);
    }
    return out;
}

std::string RealText(double v, bool single)
{
    char buf[48];
    // Nine significant digits identify a float and seventeen a double, so the text reads back as
    // the same number.
    std::snprintf(buf, sizeof buf, single ? "%.9g" : "%.17g", v);
    return buf;
}

}  // namespace

// UTF-16 units of a UTF-8 text.
long Utf16Units(const std::string &s)
{
    // Counts from the lead bytes alone: a continuation byte adds nothing, a lead byte of 0xF0 or
    // more starts a character beyond the BMP and adds two. "a€😀" gives 1 + 1 + 2 = 4, where
    // CharCount gives 3.
    long n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
    return n;
}

// The number of characters of a UTF-8 text.
long CharCount(const std::string &s)
{
    long n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// --- types ---------------------------------------------------------------------

std::optional<Type> TypeFromList(const std::string &name, SQLSMALLINT dataType, long columnSize,
                                 const std::string &createParams, int minScale, int maxScale, int radix,
                                 std::mt19937_64 &rng)
{
    // A type of the list that the table lacks gives no value, which leaves it to the caller to
    // pass over it or report it.
    const Known *k = FindKnown(name, dataType);
    if (!k)
        return std::nullopt;
    std::vector<long> params;
    if (createParams == "maxlength") {
        // The shortest, the longest, or one between.
        const long max = std::max(columnSize, 1L);
        // Two of the six outcomes take an end of the range. The others stay at 300 characters or
        // below, so a column with a large maximum does not get a long value for most lengths
        // drawn.
        const int pick = Pick<int>(rng, 0, 5);
        params.push_back(pick == 0 ? 1 : pick == 1 ? max : Pick<long>(rng, 1, std::min(max, 300L)));
    } else if (createParams == "precision, scale" || createParams == "precision,scale") {
        // The precision is drawn first because it bounds the scale: DECIMAL(p,s) needs s to be no
        // larger than p.
        const long p = OneIn(rng, 4) ? columnSize : Pick<long>(rng, 1, std::max(columnSize, 1L));
        // A negative bound from the list counts as not given: the upper one is then the precision
        // itself, the lower one 0. With p = 5 and a list maximum of 38 the scale is drawn from 0
        // to 5.
        const long hiScale = maxScale >= 0 ? std::min<long>(p, std::max(maxScale, 0)) : p;
        const long loScale = std::max(minScale, 0);
        params.push_back(p);
        params.push_back(hiScale <= loScale ? loScale : OneIn(rng, 4) ? hiScale : Pick<long>(rng, loScale, hiScale));
    } else if (createParams == "precision") {
        // A type with this one parameter has its digits of fraction drawn from the list's scale
        // range. With other texts in createParams, the empty one among them, params stays empty
        // and the defaults of FromKnown apply.
        params.push_back(Pick<long>(rng, std::max(minScale, 0), std::max(maxScale, 0)));
    }
    Type t = FromKnown(*k, name, params);
    // Replaces the row's data type with the one the list gave, except that FLOAT listed as
    // SQL_FLOAT is expected as SQL_DOUBLE, the type its columns have.
    t.listType = dataType == SQL_FLOAT ? SQL_DOUBLE : dataType;
    // These members hold what the list reported, apart from the model's own precision, scale and
    // length, so that the two can be compared.
    t.listSize = columnSize;
    t.listMinScale = minScale;
    t.listMaxScale = maxScale;
    t.listRadix = radix;
    return t;
}

std::vector<Type> ExtraTypes(std::mt19937_64 &rng)
{
    std::vector<Type> out;
    const auto add = [&](std::string_view name, std::vector<long> params) {
        // The lookup is dereferenced without a test, so a name added here must have a row in
        // kKnown.
        out.push_back(FromKnown(*FindKnown(name), std::string(name), params));
    };
    // Times and timestamps with a precision of their own, and the types with
    // a time zone, the intervals and the boolean.
    add("TIME WITHOUT TIME ZONE", {Pick<long>(rng, 0, 6)});
    // An empty list declares the type without a precision, where the model takes kDefaultFraction
    // digits; otherwise the precision is written into the declaration.
    add("TIME WITH TIME ZONE", OneIn(rng, 2) ? std::vector<long>{} : std::vector<long>{Pick<long>(rng, 0, 6)});
    add("TIMESTAMP WITHOUT TIME ZONE", {Pick<long>(rng, 0, 6)});
    add("TIMESTAMP WITH TIME ZONE", OneIn(rng, 2) ? std::vector<long>{} : std::vector<long>{Pick<long>(rng, 0, 6)});
    add("INTERVAL YEAR TO MONTH", {});
    add("INTERVAL DAY TO SECOND", {});
    add("BOOLEAN", {});
    return out;
}

std::optional<Type> TypeFromDdl(const std::string &ddl)
{
    // The way back from DdlOf: what stands in the parentheses is cut out and the text around them
    // joined, so "TIME(3) WITH TIME ZONE" gives the name "TIME WITH TIME ZONE" and the parameter
    // 3. The name has to match a table row exactly, in case and blanks.
    std::string name = ddl;
    std::vector<long> params;
    const size_t open = ddl.find('(');
    if (open != std::string::npos) {
        const size_t close = ddl.find(')', open);
        if (close == std::string::npos)
            return std::nullopt;
        std::string inside = ddl.substr(open + 1, close - open - 1);
        // The loop runs once for each parameter, the last one ending at the end of the text. For
        // "10,2" the position goes from 0 to 3 and then to 5, which is past the size of 4 and ends
        // it. Empty parentheses still give one parameter, 0.
        for (size_t at = 0; at <= inside.size();) {
            const size_t comma = std::min(inside.find(',', at), inside.size());
            params.push_back(std::atol(inside.substr(at, comma - at).c_str()));
            at = comma + 1;
        }
        name = ddl.substr(0, open) + ddl.substr(close + 1);
    }
    const Known *k = FindKnown(name);
    if (!k)
        return std::nullopt;
    // Members filled from the type list, apart from listType, keep their defaults here, because a
    // declaration alone does not tell what the list says.
    return FromKnown(*k, name, params);
}

// --- values --------------------------------------------------------------------

std::vector<Val> DrawValues(const Type &t, std::mt19937_64 &rng, int count, bool cp1252Only)
{
    // The result has count + 1 values: a null first, then the drawn ones. With a count below 3
    // some of the fixed values at the ends of the range are left out.
    std::vector<Val> out;
    Val null;
    null.null = true;
    out.push_back(null);
    for (int i = 0; i < count; ++i) {
        Val v;
        // The first values are the ends of the range, the others drawn.
        const bool end = i < 3;
        switch (t.kind) {
        case Kind::Int: {
            const int bits = 8 * t.precision;
            // The 64-bit case stands apart because shifting a signed one by 63 does not give a
            // positive maximum. For one byte the formula gives 127, and the next line -128.
            const int64_t max = bits == 64 ? INT64_MAX : (int64_t{1} << (bits - 1)) - 1;
            const int64_t min = -max - 1;
            // After the three fixed values, some draws are kept within -300 to 300 where the type
            // allows it. Even draws over the full range of a large type would hardly ever give a
            // small number.
            const int64_t x = i == 0 ? min : i == 1 ? max : i == 2 ? 0
                              : OneIn(rng, 3) ? Pick<int64_t>(rng, std::max<int64_t>(min, -300), std::min<int64_t>(max, 300))
                                              : Pick<int64_t>(rng, min, max);
            v.text = std::to_string(x);
            break;
        }
        case Kind::Exact: {
            // For DECIMAL(5,2) there are 3 whole digits, so the first three values are 999.99,
            // -999.99 and 0.01. With scale 0 the smallest step is 1, and with no whole digits, as
            // in DECIMAL(2,2), the largest is 0.99.
            const int whole = t.precision - t.scale;
            std::string intPart, frac;
            if (i == 0 || i == 1) {  // the largest magnitude, both signs
                intPart = std::string(static_cast<size_t>(whole), '9');
                frac = std::string(static_cast<size_t>(t.scale), '9');
            } else if (i == 2) {  // the smallest step
                frac = t.scale > 0 ? std::string(static_cast<size_t>(t.scale - 1), '0') + "1" : "";
                intPart = t.scale > 0 ? "0" : "1";
            } else {
                intPart = Digits(rng, Pick<int>(rng, 0, whole));
                frac = Digits(rng, t.scale);
            }
            const bool neg = i == 1 || (i > 2 && OneIn(rng, 2));
            // An empty whole part becomes "0" before the text is put together, and Canonical then
            // removes the zeros that random digits bring: "-007.50" is kept as "-7.5".
            v.text = Canonical((neg ? "-" : "") + (intPart.empty() ? "0" : intPart) + (frac.empty() ? "" : "." + frac));
            break;
        }
        case Kind::Approx: {
            const bool single = t.precision == 4;
            if (end) {
                // The largest finite value, the smallest normal magnitude with a minus, and zero.
                const double ends[] = {single ? FLT_MAX : DBL_MAX, single ? -FLT_MIN : -DBL_MIN, 0.0};
                v.real = ends[i];
            } else if (OneIn(rng, 3)) {
                // A whole number divided by 64 is an exact binary fraction, and with a magnitude
                // of at most 100000 it fits a float as well as a double: 100 gives 1.5625.
                v.real = static_cast<double>(Pick<int>(rng, -100000, 100000)) / 64.0;
            } else {
                // A finite value of random bits.
                do {
                    // Random bits can form an infinity, a NaN or a subnormal number. The loop
                    // condition rejects those and draws again, so the value is zero or a normal
                    // number of the type's width.
                    if (single) {
                        const auto bits = static_cast<uint32_t>(rng());
                        float f;
                        std::memcpy(&f, &bits, 4);
                        v.real = f;
                    } else {
                        const uint64_t bits = rng();
                        std::memcpy(&v.real, &bits, 8);
                    }
                } while (!std::isfinite(v.real) || (v.real != 0 && std::fabs(v.real) < (single ? FLT_MIN : DBL_MIN)));
            }
            v.text = RealText(v.real, single);
            break;
        }
        case Kind::Text: {
            const long max = t.isLong ? kLongValueChars : t.length;
            // Empty, the full length and a single character come first, then lengths of at most
            // 40. For a long type the full length is kLongValueChars, since its own length is 0.
            long n = i == 0 ? 0 : i == 1 ? max : i == 2 ? 1 : Pick<long>(rng, 0, std::min(max, 40L));
            if (t.isLong && i == 1 && !OneIn(rng, 2))
                n = Pick<long>(rng, 100, 9000);
            // Even with cp1252Only every second value is drawn from the full set of characters.
            // Such a value may have no narrow form in Windows-1252, and MakeCValue then refuses it
            // for SQL_C_CHAR.
            v.text = DrawText(rng, n, cp1252Only && (i % 2 == 0), t.national);
            break;
        }
        case Kind::Binary: {
            const long max = t.isLong ? kLongValueChars : t.length;
            long n = i == 0 ? 0 : i == 1 ? max : i == 2 ? 1 : Pick<long>(rng, 0, std::min(max, 40L));
            // Zero bytes are drawn more often than chance would give them, which exercises code
            // that might take one for the end of the data.
            for (long k = 0; k < n; ++k)
                v.text += static_cast<char>(OneIn(rng, 5) ? 0 : Pick<int>(rng, 0, 255));
            break;
        }
        case Kind::Date:
        case Kind::Time:
        case Kind::Timestamp: {
            // Zones can move a date of the first or last year out of it.
            const int lo = t.zone ? 2 : 1, hi = t.zone ? 9998 : 9999;
            if (i == 0) {
                v.year = lo, v.month = 1, v.day = 1;
            } else if (i == 1) {
                v.year = hi, v.month = 12, v.day = 31, v.hour = 23, v.minute = 59, v.second = 59;
                // The largest fraction the scale can hold: for scale 3 it is 1000000000 - 1000000
                // = 999000000 nanoseconds, which is .999.
                v.nanos = t.scale > 0 ? static_cast<uint32_t>(1000000000 - std::pow(10, 9 - t.scale)) : 0;
            } else {
                v.year = OneIn(rng, 2) ? Pick<int>(rng, 1990, 2040) : Pick<int>(rng, lo, hi);
                v.month = Pick<int>(rng, 1, 12);
                v.day = Pick<int>(rng, 1, DaysIn(v.year, v.month));
                // Some INGRESDATE values are left at midnight, as that type also holds dates
                // without a time of day.
                if (!(t.name == "INGRESDATE" && OneIn(rng, 3))) {
                    v.hour = Pick<int>(rng, 0, 23);
                    v.minute = Pick<int>(rng, 0, 59);
                    v.second = Pick<int>(rng, 0, 59);
                }
                if (t.scale > 0 && !OneIn(rng, 4)) {
                    const auto step = static_cast<uint32_t>(std::pow(10, 9 - t.scale));
                    // The fraction is a multiple of the type's smallest step, so the column can
                    // hold it without rounding. For scale 3 the step is 1000000 and the factor is
                    // 0 to 999.
                    v.nanos = Pick<uint32_t>(rng, 0, 1000000000 / step - 1) * step;
                }
            }
            // The parts a kind does not have are set to zero after drawing. MakeCValue relies on
            // it when it copies the clock of a date into a timestamp structure, which has to be
            // midnight there.
            if (t.kind == Kind::Date)
                v.hour = v.minute = v.second = 0, v.nanos = 0;
            if (t.kind == Kind::Time)
                v.year = v.month = v.day = 0;
            // Offsets are whole quarter hours from -12:00 to +14:00. The first value keeps offset
            // 0.
            if (t.zone && i > 0)
                v.zoneSecs = Pick<int>(rng, -12 * 4, 14 * 4) * 900;
            break;
        }
        case Kind::IntervalYM:
            // The ends are 9999 years and 11 months either way, 119999 months.
            v.months = i == 0 ? 0 : i == 1 ? 9999 * 12 + 11 : i == 2 ? -(9999 * 12 + 11) : Pick<int64_t>(rng, -2000, 2000);
            break;
        case Kind::IntervalDS: {
            // Ingres holds 3652047 days (9999 years) either way.
            const int64_t day = 86400000000LL, most = 3652047 * day + day - 1;
            v.micros = i == 0 ? 0 : i == 1 ? most : i == 2 ? -most
                                                              : Pick<int64_t>(rng, -1000 * day, 1000 * day);
            break;
        }
        case Kind::Bool:
            v.boolean = i == 0 ? false : i == 1 ? true : OneIn(rng, 2);
            break;
        }
        // Members that a kind does not use keep their defaults.
        out.push_back(v);
    }
    return out;
}

Val Stored(const Type &t, const Val &v)
{
    // Gives the value as the column holds it after the write, which is what a read is compared
    // with. The value passed in is not changed, and a null stays as it is.
    Val s = v;
    if (v.null)
        return s;
    if (t.kind == Kind::Text && t.fixed) {
        // Padded to its length: characters, or for a national type UTF-16
        // units (where the padding beyond them goes).
        if (t.national)
            while (Utf16Units(s.text) > t.length && !s.text.empty() && s.text.back() == ' ')
                s.text.pop_back();
        const long n = t.national ? Utf16Units(s.text) : CharCount(s.text);
        if (n < t.length)
            s.text.append(static_cast<size_t>(t.length - n), ' ');
    }
    if (t.kind == Kind::Binary && t.fixed && static_cast<long>(s.text.size()) < t.length)
        s.text.append(static_cast<size_t>(t.length - static_cast<long>(s.text.size())), '\0');
    // A timestamp with a zone is kept as an instant, so its own offset is gone after storing. A
    // time with a zone keeps its offset, and SameValue compares the two kinds in the same way.
    if (t.kind == Kind::Timestamp && t.zone)
        s = ToUtc(s);
    // Narrows to the precision of the column; v.text is left as it was, and ValueText works from
    // v.real.
    if (t.kind == Kind::Approx && t.precision == 4)
        s.real = static_cast<float>(s.real);
    return s;
}

std::string ValueText(const Type &t, const Val &v)
{
    // A null gives the same empty text as an empty string does, so a caller that has to tell them
    // apart must look at v.null itself, as Literal and MakeCValue do.
    if (v.null)
        return "";
    char buf[64];
    switch (t.kind) {
    case Kind::Int:
    case Kind::Exact:
        return v.text;
    case Kind::Approx:
        return RealText(v.real, t.precision == 4);
    case Kind::Text:
        return v.text;
    case Kind::Binary:
        return Hex(v.text);
    case Kind::Date:
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.year, v.month, v.day);
        return buf;
    case Kind::Time:
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", v.hour, v.minute, v.second);
        // The fraction is either left out or written with nine digits, whatever the scale: 12:30
        // with 120 milliseconds at +01:00 is "12:30:00.120000000+01:00".
        return buf + Fraction(v.nanos, v.nanos ? 9 : 0) + (t.zone ? ZoneText(v.zoneSecs) : "");
    case Kind::Timestamp:
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", v.year, v.month, v.day, v.hour, v.minute,
                      v.second);
        return buf + Fraction(v.nanos, v.nanos ? 9 : 0) + (t.zone ? ZoneText(v.zoneSecs) : "");
    case Kind::IntervalYM:
        // The plain count of months, not the year-month form: Literal and CText write that one.
        return std::to_string(v.months);
    case Kind::IntervalDS: {
        // The sign is written separately because the whole seconds can be zero: -500000
        // microseconds have to give "-0.500000", and a zero quotient carries no minus.
        const int64_t a = v.micros < 0 ? -v.micros : v.micros;
        std::snprintf(buf, sizeof buf, "%s%lld.%06lld", v.micros < 0 ? "-" : "", static_cast<long long>(a / 1000000),
                      static_cast<long long>(a % 1000000));
        return buf;
    }
    case Kind::Bool:
        return v.boolean ? "t" : "f";
    }
    return "";
}

namespace {

// "hh:mm:ss[.f]" at s; its end, or npos.
size_t ParseClock(std::string_view s, size_t at, Val *v)
{
    int h, m, sec, n = 0;
    // The count from %n has to be 8, so each shorter spelling is refused: "1:02:03" ends after 7
    // characters. The caller gets the position behind the clock and goes on from there.
    if (std::sscanf(std::string(s.substr(at)).c_str(), "%2d:%2d:%2d%n", &h, &m, &sec, &n) != 3 || n != 8)
        return std::string_view::npos;
    v->hour = h, v->minute = m, v->second = sec;
    at += 8;
    v->nanos = 0;
    if (at < s.size() && s[at] == '.') {
        std::string digits;
        for (++at; at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])); ++at)
            digits += s[at];
        if (digits.empty() || digits.size() > 9)
            return std::string_view::npos;
        // Fills the fraction up to nanoseconds on the right: ".12" becomes 120000000. More than
        // nine digits were refused above, so the length cannot go below zero and the number fits
        // in 32 bits.
        digits.append(9 - digits.size(), '0');
        v->nanos = static_cast<uint32_t>(std::stoul(digits));
    }
    return at;
}

// "+hh[:mm[:ss]]" at s; its end, or npos.
size_t ParseZone(std::string_view s, size_t at, Val *v)
{
    if (at >= s.size() || (s[at] != '+' && s[at] != '-'))
        return std::string_view::npos;
    const int sign = s[at] == '-' ? -1 : 1;
    // Minutes and seconds are optional and stay 0 when left out, but each part that is there needs
    // two digits. "+05:30" gives 5, 30 and 0, which makes 19800 seconds.
    int parts[3] = {0, 0, 0}, k = 0;
    ++at;
    while (k < 3) {
        if (at + 2 > s.size() || !std::isdigit(static_cast<unsigned char>(s[at])) ||
            !std::isdigit(static_cast<unsigned char>(s[at + 1])))
            return std::string_view::npos;
        parts[k++] = (s[at] - '0') * 10 + (s[at + 1] - '0');
        at += 2;
        if (at >= s.size() || s[at] != ':')
            break;
        ++at;
    }
    // The sign applies to the whole sum, so "-01:30" is -5400 and not -3600 + 1800.
    v->zoneSecs = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
    return at;
}

bool ParseDay(std::string_view s, Val *v)
{
    int y, m, d, n = 0;
    // As in ParseClock, the count of characters read must be exact, here the ten of "yyyy-mm-dd".
    if (std::sscanf(std::string(s).c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &n) != 3 || n != 10)
        return false;
    v->year = y, v->month = m, v->day = d;
    // The month is tested before DaysIn is called, because DaysIn uses it as an index. The members
    // of *v are already set when this fails; ParseValue then drops the value.
    return m >= 1 && m <= 12 && d >= 1 && d <= DaysIn(y, m);
}

}  // namespace

std::optional<Val> ParseValue(const Type &t, const std::string &text)
{
    // The reverse of ValueText for the texts that it writes. A text that does not have the form of
    // the kind gives no value, and a null is not recognised here: the caller has to handle it
    // before it has a text.
    Val v;
    switch (t.kind) {
    case Kind::Int:
    case Kind::Exact: {
        // A number: optional sign, digits, optional point and digits.
        std::string_view s = text;
        // Integers and decimals share this check, so "1.5" passes for an integer too. An exponent
        // or a blank is refused, which matters because Canonical would stop there and return the
        // part before it.
        size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
        bool digits = false, point = false;
        for (; i < s.size(); ++i) {
            if (std::isdigit(static_cast<unsigned char>(s[i])))
                digits = true;
            else if (s[i] == '.' && !point)
                point = true;
            else
                return std::nullopt;
        }
        // A sign or a point alone has passed the loop but is not a number.
        if (!digits)
            return std::nullopt;
        v.text = Canonical(text);
        return v;
    }
    case Kind::Approx: {
        char *end = nullptr;
        v.real = std::strtod(text.c_str(), &end);
        // The whole text has to be used up, and an empty text fails because the end pointer has
        // not moved.
        if (end == text.c_str() || *end)
            return std::nullopt;
        // The text is read again directly as a float. Going through the double would round twice,
        // which can end at a neighbouring float.
        if (t.precision == 4)
            v.real = std::strtof(text.c_str(), &end);
        return v;
    }
    case Kind::Text:
        v.text = text;
        return v;
    case Kind::Binary: {
        auto bytes = Unhex(text);
        if (!bytes)
            return std::nullopt;
        v.text = *bytes;
        return v;
    }
    case Kind::Date:
        if (text.size() != 10 || !ParseDay(text, &v))
            return std::nullopt;
        return v;
    case Kind::Time: {
        size_t at = ParseClock(text, 0, &v);
        if (at == std::string_view::npos)
            return std::nullopt;
        // The three steps hand on the position: clock, zone, end of text. So a type with a zone
        // refuses a text without one, and a type without a zone refuses a text that has one, as
        // characters left over.
        if (t.zone && (at = ParseZone(text, at, &v)) == std::string_view::npos)
            return std::nullopt;
        if (at != text.size())
            return std::nullopt;
        return v;
    }
    case Kind::Timestamp: {
        // 19 is the length of "yyyy-mm-dd hh:mm:ss". It is tested first, so that the separator at
        // position 10 and the date before it exist.
        if (text.size() < 19 || text[10] != ' ' || !ParseDay(text.substr(0, 10), &v))
            return std::nullopt;
        size_t at = ParseClock(text, 11, &v);
        if (at == std::string_view::npos)
            return std::nullopt;
        if (t.zone && (at = ParseZone(text, at, &v)) == std::string_view::npos)
            return std::nullopt;
        if (at != text.size())
            return std::nullopt;
        return v;
    }
    case Kind::IntervalYM: {
        char *end = nullptr;
        v.months = std::strtoll(text.c_str(), &end, 10);
        if (end == text.c_str() || *end)
            return std::nullopt;
        return v;
    }
    case Kind::IntervalDS: {
        // Seconds with up to six digits of fraction.
        const std::string c = Canonical(text);
        if (c.empty())
            return std::nullopt;
        const bool neg = c[0] == '-';
        const size_t point = c.find('.');
        const std::string whole = c.substr(neg ? 1 : 0, point == std::string::npos ? std::string::npos : point - (neg ? 1 : 0));
        std::string frac = point == std::string::npos ? "" : c.substr(point + 1);
        if (frac.size() > 6)
            return std::nullopt;
        // The fraction becomes microseconds by filling it up on the right: "-1.5" gives whole "1"
        // and fraction "500000", hence 1500000, and the minus is put on at the end. The sign stays
        // out of both parts because "-0" would lose it.
        frac.append(6 - frac.size(), '0');
        v.micros = std::stoll(whole) * 1000000 + std::stoll(frac);
        if (neg)
            v.micros = -v.micros;
        return v;
    }
    case Kind::Bool:
        if (text == "t" || text == "true" || text == "1")
            v.boolean = true;
        else if (text == "f" || text == "false" || text == "0")
            v.boolean = false;
        else
            return std::nullopt;
        return v;
    }
    return std::nullopt;
}

bool SameValue(const Type &t, const Val &a, const Val &b)
{
    // Two nulls are the same value; a null and a value are not, even if the value is empty.
    if (a.null || b.null)
        return a.null == b.null;
    switch (t.kind) {
    case Kind::Int:
    case Kind::Exact:
        return Canonical(a.text) == Canonical(b.text);
    case Kind::Approx:
        // For a four-byte type both sides are narrowed first, so a double read back from a float
        // column compares at the precision of the column.
        return t.precision == 4 ? static_cast<float>(a.real) == static_cast<float>(b.real) : a.real == b.real;
    case Kind::Text:
    case Kind::Binary:
        // Blanks and zero bytes at the end count. For a fixed type the expected value therefore
        // has to be padded first, which Stored does.
        return a.text == b.text;
    case Kind::Date:
        return a.year == b.year && a.month == b.month && a.day == b.day;
    case Kind::Time:
        // Times with a zone must agree in the offset too: 01:00+01:00 and 00:00+00:00 are
        // different here, though the same pair as timestamps on one date would be equal.
        return a.hour == b.hour && a.minute == b.minute && a.second == b.second && a.nanos == b.nanos &&
               (!t.zone || a.zoneSecs == b.zoneSecs);
    case Kind::Timestamp: {
        const Val x = t.zone ? ToUtc(a) : a, y = t.zone ? ToUtc(b) : b;
        return x.year == y.year && x.month == y.month && x.day == y.day && x.hour == y.hour &&
               x.minute == y.minute && x.second == y.second && x.nanos == y.nanos;
    }
    case Kind::IntervalYM:
        return a.months == b.months;
    case Kind::IntervalDS:
        return a.micros == b.micros;
    case Kind::Bool:
        return a.boolean == b.boolean;
    }
    return false;
}

// Makes a value one step too large for the column, together with the SQLSTATE expected for it:
// 22001 for data that is too long, 22003 for a number out of range. Kinds without such a limit in
// the model give no value.
std::optional<std::pair<Val, std::string>> BeyondLimit(const Type &t)
{
    Val v;
    switch (t.kind) {
    case Kind::Text:
    case Kind::Binary:
        if (t.isLong)
            return std::nullopt;
        // One more than the declared length. The letter takes one byte, one character and one
        // UTF-16 unit, so the value is too long in whichever of these the type counts.
        v.text.assign(static_cast<size_t>(t.length + 1), t.kind == Kind::Text ? 'a' : '\x5a');
        return std::pair{v, std::string("22001")};
    case Kind::Int: {
        const int bits = 8 * t.precision;
        // The maximum plus one, such as 128 for one byte. For eight bytes that number does not fit
        // the signed type used to compute it, so it is written out.
        v.text = bits == 64 ? "9223372036854775808" : std::to_string((int64_t{1} << (bits - 1)));
        return std::pair{v, std::string("22003")};
    }
    case Kind::Exact:
        if (t.money)
            return std::nullopt;
        // A one followed by as many zeros as there are whole digits: DECIMAL(5,2) holds 3 of them
        // and gets 1000.
        v.text = "1" + std::string(static_cast<size_t>(t.precision - t.scale), '0');
        return std::pair{v, std::string("22003")};
    default:
        return std::nullopt;
    }
}

std::vector<Val> Simpler(const Type &t, const Val &v)
{
    std::vector<Val> out;
    // Each candidate starts from the original value and gets one change, so the changes do not add
    // up within one call. Repeated calls on a candidate take the value further down.
    const auto with = [&](auto change) {
        Val s = v;
        change(s);
        out.push_back(s);
    };
    switch (t.kind) {
    case Kind::Text:
    case Kind::Binary: {
        // Halves, then one character less at either end (whole UTF-8
        // characters for text).
        std::vector<size_t> starts;
        // Records where each byte or character begins, so that a cut cannot fall inside a UTF-8
        // sequence.
        for (size_t i = 0; i < v.text.size(); ++i)
            if (t.kind == Kind::Binary || (static_cast<unsigned char>(v.text[i]) & 0xC0) != 0x80)
                starts.push_back(i);
        const size_t n = starts.size();
        if (n >= 2) {
            // With five characters the halves are the first two and the last three.
            with([&](Val &s) { s.text = v.text.substr(0, starts[n / 2]); });
            with([&](Val &s) { s.text = v.text.substr(starts[n / 2]); });
        }
        if (n >= 1) {
            with([&](Val &s) { s.text = v.text.substr(0, starts[n - 1]); });
            // For a single character there is no second start, and the end of the text is used
            // instead: both candidates are then the empty text.
            with([&](Val &s) { s.text = v.text.substr(n > 1 ? starts[1] : v.text.size()); });
        }
        break;
    }
    case Kind::Int:
    case Kind::Exact: {
        const size_t point = v.text.find('.');
        // Takes the last digit of the fraction; Canonical also removes a point left without
        // digits, so "12.5" becomes "12".
        if (point != std::string::npos)
            with([&](Val &s) { s.text = Canonical(v.text.substr(0, v.text.size() - 1)); });
        const size_t first = v.text[0] == '-' ? 1 : 0;
        const size_t whole = (point == std::string::npos ? v.text.size() : point) - first;
        // Drops the leading whole digit, with Canonical repairing what is left: "100" becomes "0"
        // and "9" becomes "0". A lone zero is skipped, as dropping it would give the same number
        // back.
        if (whole > 1 || (whole == 1 && v.text[first] != '0'))
            with([&](Val &s) { s.text = Canonical(v.text.substr(0, first) + v.text.substr(first + 1)); });
        if (first)
            with([&](Val &s) { s.text = v.text.substr(1); });
        break;
    }
    case Kind::Approx:
        // 1.5 is exact as a float and as a double, and the test keeps it from being offered as its
        // own simplification.
        if (v.real != 1.5)
            with([](Val &s) { s.real = 1.5; });
        break;
    case Kind::Date:
    case Kind::Time:
    case Kind::Timestamp:
        // First keeps just the tenths of a second, 123456789 becoming 100000000, and offers no
        // fraction at all as a separate candidate. A difference that needs some fraction can then
        // still end with a short one.
        if (v.nanos % 100000000)
            with([](Val &s) { s.nanos -= s.nanos % 100000000 ? s.nanos % 100000000 : 0; });
        if (v.nanos)
            with([](Val &s) { s.nanos = 0; });
        if (v.zoneSecs)
            with([](Val &s) { s.zoneSecs = 0; });
        // A time has no date to simplify, and a date no clock; setting those would put values into
        // members that have to stay zero.
        if (t.kind != Kind::Time && (v.year != 2000 || v.month != 1 || v.day != 1))
            with([](Val &s) { s.year = 2000, s.month = 1, s.day = 1; });
        if (t.kind != Kind::Date && (v.hour || v.minute || v.second))
            with([](Val &s) { s.hour = s.minute = s.second = 0; });
        break;
    case Kind::IntervalYM:
        // The division goes toward zero for both signs, so repeated steps reach 0: -3, -1, 0.
        if (v.months)
            with([](Val &s) { s.months /= 2; });
        break;
    case Kind::IntervalDS:
        if (v.micros % 1000000)
            with([](Val &s) { s.micros -= s.micros % 1000000 - (s.micros % 1000000 ? (s.micros < 0 ? -1 : 1) : 0); });
        // Halves the whole seconds and keeps the fraction: 5000001 becomes 2000001.
        if (v.micros / 1000000)
            with([](Val &s) { s.micros = s.micros / 2 / 1000000 * 1000000 + s.micros % 1000000; });
        break;
    case Kind::Bool:
        break;
    }
    return out;
}

std::string Literal(const Type &t, const Val &v)
{
    if (v.null)
        return "NULL";
    const auto quoted = [](const std::string &s) {
        // A quote inside the text is doubled. The backslash is copied as it is, so the literal
        // relies on the server reading it as an ordinary character.
        std::string out = "'";
        for (char c : s)
            out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    };
    switch (t.kind) {
    case Kind::Int:
    case Kind::Exact:
    case Kind::Approx:
        return ValueText(t, v);
    case Kind::Text:
        return quoted(v.text);
    case Kind::Binary:
        return "X'" + Hex(v.text) + "'";
    case Kind::Date:
    case Kind::Time:
    case Kind::Timestamp:
        return quoted(ValueText(t, v));
    case Kind::IntervalYM: {
        const int64_t a = std::abs(v.months);
        // The sign stands once before the years and the parts come from the magnitude: -14 months
        // give '-1-2'.
        return quoted((v.months < 0 ? "-" : "") + std::to_string(a / 12) + "-" + std::to_string(a % 12));
    }
    case Kind::IntervalDS: {
        // The server reads a sign before the days as the days' alone: a
        // negative interval has both signs.
        const int64_t a = std::abs(v.micros), secs = a / 1000000;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%lld %s%02lld:%02lld:%02lld.%06lld", v.micros < 0 ? "-" : "",
                      static_cast<long long>(secs / 86400), v.micros < 0 ? "-" : "",
                      static_cast<long long>(secs / 3600 % 24), static_cast<long long>(secs / 60 % 60),
                      static_cast<long long>(secs % 60), static_cast<long long>(a % 1000000));
        return quoted(buf);
    }
    case Kind::Bool:
        return v.boolean ? "TRUE" : "FALSE";
    }
    return "NULL";
}

// --- C types ---------------------------------------------------------------------

namespace {

struct CTypeRow {
    SQLSMALLINT cType;
    const char *name;
};
// CaseRow writes these names and CTypeFromName reads them, so a C type used in a case needs a row
// here to appear by name.
constexpr std::array kCTypes{
    CTypeRow{SQL_C_CHAR, "SQL_C_CHAR"},
    CTypeRow{SQL_C_WCHAR, "SQL_C_WCHAR"},
    CTypeRow{SQL_C_BINARY, "SQL_C_BINARY"},
    CTypeRow{SQL_C_BIT, "SQL_C_BIT"},
    CTypeRow{SQL_C_STINYINT, "SQL_C_STINYINT"},
    CTypeRow{SQL_C_UTINYINT, "SQL_C_UTINYINT"},
    CTypeRow{SQL_C_SSHORT, "SQL_C_SSHORT"},
    CTypeRow{SQL_C_USHORT, "SQL_C_USHORT"},
    CTypeRow{SQL_C_SLONG, "SQL_C_SLONG"},
    CTypeRow{SQL_C_ULONG, "SQL_C_ULONG"},
    CTypeRow{SQL_C_SBIGINT, "SQL_C_SBIGINT"},
    CTypeRow{SQL_C_UBIGINT, "SQL_C_UBIGINT"},
    CTypeRow{SQL_C_FLOAT, "SQL_C_FLOAT"},
    CTypeRow{SQL_C_DOUBLE, "SQL_C_DOUBLE"},
    CTypeRow{SQL_C_NUMERIC, "SQL_C_NUMERIC"},
    CTypeRow{SQL_C_TYPE_DATE, "SQL_C_TYPE_DATE"},
    CTypeRow{SQL_C_TYPE_TIME, "SQL_C_TYPE_TIME"},
    CTypeRow{SQL_C_TYPE_TIMESTAMP, "SQL_C_TYPE_TIMESTAMP"},
    CTypeRow{SQL_C_INTERVAL_YEAR_TO_MONTH, "SQL_C_INTERVAL_YEAR_TO_MONTH"},
    CTypeRow{SQL_C_INTERVAL_DAY_TO_SECOND, "SQL_C_INTERVAL_DAY_TO_SECOND"},
    CTypeRow{SQL_C_INTERVAL_YEAR, "SQL_C_INTERVAL_YEAR"},
    CTypeRow{SQL_C_INTERVAL_MONTH, "SQL_C_INTERVAL_MONTH"},
    CTypeRow{SQL_C_INTERVAL_DAY, "SQL_C_INTERVAL_DAY"},
    CTypeRow{SQL_C_INTERVAL_HOUR, "SQL_C_INTERVAL_HOUR"},
    CTypeRow{SQL_C_INTERVAL_MINUTE, "SQL_C_INTERVAL_MINUTE"},
    CTypeRow{SQL_C_INTERVAL_SECOND, "SQL_C_INTERVAL_SECOND"},
    CTypeRow{SQL_C_INTERVAL_DAY_TO_HOUR, "SQL_C_INTERVAL_DAY_TO_HOUR"},
    CTypeRow{SQL_C_INTERVAL_DAY_TO_MINUTE, "SQL_C_INTERVAL_DAY_TO_MINUTE"},
    CTypeRow{SQL_C_INTERVAL_HOUR_TO_MINUTE, "SQL_C_INTERVAL_HOUR_TO_MINUTE"},
    CTypeRow{SQL_C_INTERVAL_HOUR_TO_SECOND, "SQL_C_INTERVAL_HOUR_TO_SECOND"},
    CTypeRow{SQL_C_INTERVAL_MINUTE_TO_SECOND, "SQL_C_INTERVAL_MINUTE_TO_SECOND"},
};

// The C types tried for numbers in both directions. A value need not fit them all: MakeCValue
// decides for each value and type whether it can be held exactly.
constexpr SQLSMALLINT kNumberCTypes[] = {SQL_C_CHAR,    SQL_C_WCHAR,   SQL_C_BIT,    SQL_C_STINYINT,
                                         SQL_C_UTINYINT, SQL_C_SSHORT,  SQL_C_USHORT, SQL_C_SLONG,
                                         SQL_C_ULONG,   SQL_C_SBIGINT, SQL_C_UBIGINT, SQL_C_FLOAT,
                                         SQL_C_DOUBLE,  SQL_C_NUMERIC};

// Significant digits of a canonical decimal.
int SignificantDigits(const std::string &c)
{
    // Zeros at both ends do not count: "1200" and "0.0012" both have 2, "10.5" has 3 and "0" has
    // none.
    std::string d;
    for (char ch : c)
        if (std::isdigit(static_cast<unsigned char>(ch)))
            d += ch;
    d.erase(0, std::min(d.find_first_not_of('0'), d.size()));
    while (!d.empty() && d.back() == '0')
        d.pop_back();
    return static_cast<int>(d.size());
}

// Holds for canonical text, where a point means a fraction that is not zero; "5.0" would be judged
// wrongly without that step.
bool IsIntegral(const std::string &c) { return c.find('.') == std::string::npos; }

// The decimal expansion of a binary fraction, which ends: canonical.
std::string ExactDecimal(double x)
{
    char buf[512];
    // The callers pass floats, whose lowest possible bit is 2^-149 and needs 149 places, so 200
    // places write the number in full. The whole part has at most 39 digits, which the buffer also
    // holds.
    std::snprintf(buf, sizeof buf, "%.200f", x);
    return Canonical(buf);
}

// The number a float stands for as text: the shortest decimal that reads
// back as it, canonical.
std::string FloatNumber(float f)
{
    char buf[64];
    // Nine significant digits are enough for a finite float, so the loop leaves a text in buf that
    // reads back as f, even when no shorter one does.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(f));
        if (std::strtof(buf, nullptr) == f)
            break;
    }
    // Into plain digits: %f of the shortest text's own value.
    char plain[512];
    // The %g form may have an exponent, as in 1e+10, and Canonical reads plain digits only.
    std::snprintf(plain, sizeof plain, "%.60Lf", std::strtold(buf, nullptr));
    return Canonical(plain);
}

template <class T>
std::vector<unsigned char> BytesOf(const T &v)
{
    // Copies the bytes of the object as they lie in memory, padding included, so T has to be a
    // type that can be copied with memcpy, such as the ODBC structures and C numbers used here.
    std::vector<unsigned char> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// The text of the driver's narrow form (UTF-8, or Windows-1252 in the
// ANSI driver in the C locale); false when the page lacks a character.
bool NarrowText(const std::string &utf8, bool narrowUtf8, std::string *out)
{
    if (narrowUtf8) {
        *out = utf8;
        return true;
    }
    *out = vnxtest::ToCp1252(utf8);
    // A character without a code in the page does not come back the same, and the comparison finds
    // it. *out has been written even when the result is false.
    return vnxtest::FromCp1252(*out) == utf8;
}

}  // namespace

const char *CTypeName(SQLSMALLINT cType)
{
    // An unlisted type gives a placeholder and not a null pointer; CTypeText compares with that
    // exact text, so the two have to change together.
    for (const auto &r : kCTypes)
        if (r.cType == cType)
            return r.name;
    return "SQL_C_?";
}

SQLSMALLINT CTypeFromName(const std::string &name)
{
    // Returns 0 for an unknown name, which no row uses. A number that CTypeText wrote for a type
    // without a name is not read back here.
    for (const auto &r : kCTypes)
        if (name == r.name)
            return r.cType;
    return 0;
}

std::vector<SQLSMALLINT> ReadCTypes(const Type &t)
{
    // The lists also hold pairs that the type cannot deliver, such as a date read as
    // SQL_C_TYPE_TIME, so that refusals are tried as well as conversions.
    switch (t.kind) {
    case Kind::Int:
    case Kind::Exact:
        return {std::begin(kNumberCTypes), std::end(kNumberCTypes)};
    case Kind::Approx:
        // SQL_C_NUMERIC takes the shortest decimal that is the double.
        return {std::begin(kNumberCTypes), std::end(kNumberCTypes)};
    case Kind::Bool:
        return {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BIT, SQL_C_STINYINT, SQL_C_SLONG, SQL_C_DOUBLE};
    case Kind::Text:
        return {SQL_C_CHAR, SQL_C_WCHAR};
    case Kind::Binary:
        return {SQL_C_BINARY, SQL_C_CHAR, SQL_C_WCHAR};
    case Kind::Date:
        return {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_TYPE_DATE, SQL_C_TYPE_TIMESTAMP, SQL_C_TYPE_TIME};
    case Kind::Time:
        return {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP, SQL_C_TYPE_DATE};
    case Kind::Timestamp:
        return {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_TYPE_DATE, SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP};
    case Kind::IntervalYM:
        // The structures of fewer fields, one of the other kind (07006),
        // and bytes.
        return {SQL_C_CHAR,          SQL_C_WCHAR,          SQL_C_INTERVAL_YEAR_TO_MONTH, SQL_C_INTERVAL_YEAR,
                SQL_C_INTERVAL_MONTH, SQL_C_INTERVAL_DAY, SQL_C_BINARY};
    case Kind::IntervalDS:
        // The mirror of the case above: SQL_C_INTERVAL_MONTH belongs to the other kind of
        // interval, and the structures with fewer fields cannot show the whole value.
        return {SQL_C_CHAR,           SQL_C_WCHAR,           SQL_C_INTERVAL_DAY_TO_SECOND,  SQL_C_INTERVAL_SECOND,
                SQL_C_INTERVAL_DAY,   SQL_C_INTERVAL_MINUTE, SQL_C_INTERVAL_HOUR_TO_MINUTE, SQL_C_INTERVAL_MINUTE_TO_SECOND,
                SQL_C_INTERVAL_MONTH, SQL_C_BINARY};
    }
    return {};
}

std::vector<SQLSMALLINT> WriteCTypes(const Type &t)
{
    // These are candidates for the type as a whole. A single value may still have no exact form in
    // one of them, and MakeCValue then returns false.
    switch (t.kind) {
    case Kind::Int:
    case Kind::Exact:
    case Kind::Approx:
        return {std::begin(kNumberCTypes), std::end(kNumberCTypes)};
    case Kind::Bool:
        return {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BIT, SQL_C_SLONG};
    case Kind::Text:
        return {SQL_C_CHAR, SQL_C_WCHAR};
    case Kind::Binary:
        return {SQL_C_BINARY, SQL_C_CHAR};
    case Kind::Date:
        return {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_TYPE_DATE, SQL_C_TYPE_TIMESTAMP};
    case Kind::Time:
        // A time with a zone goes as text alone, because the time and timestamp structures have no
        // member for an offset.
        return t.zone ? std::vector<SQLSMALLINT>{SQL_C_CHAR, SQL_C_WCHAR}
                      : std::vector<SQLSMALLINT>{SQL_C_CHAR, SQL_C_WCHAR, SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP};
    case Kind::Timestamp:
        return {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_TYPE_DATE, SQL_C_TYPE_TIMESTAMP};
    case Kind::IntervalYM:
        return {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_INTERVAL_YEAR_TO_MONTH};
    case Kind::IntervalDS:
        return {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_INTERVAL_DAY_TO_SECOND};
    }
    return {};
}

// The text a C character value holds for the value: the ODBC literal forms.
std::string CText(const Type &t, const Val &v)
{
    char buf[64];
    // A value with its time zone goes as text of a character type, bound
    // with the column's size: its fraction without the zeros that end it,
    // as long as the column's own text at most.
    if ((t.kind == Kind::Time || t.kind == Kind::Timestamp) && t.zone) {
        std::string text = ValueText(t, v);
        const size_t point = text.find('.');
        if (point != std::string::npos) {
            // The search for the sign of the offset starts at the point: from the beginning it
            // would find the hyphens of the date.
            size_t end = text.find_first_of("+-", point);
            end = end == std::string::npos ? text.size() : end;
            size_t keep = end;
            // "12:30:00.120000000+01:00" is cut to "12:30:00.12+01:00": keep moves back over the
            // zeros and what lies between it and the offset is erased.
            while (keep > point + 1 && text[keep - 1] == '0')
                --keep;
            if (keep == point + 1)
                keep = point;
            text.erase(keep, end - keep);
        }
        return text;
    }
    switch (t.kind) {
    case Kind::Binary:
        return Hex(v.text);
    case Kind::Bool:
        // ODBC's form of a bit, unlike the "t" and "f" of ValueText.
        return v.boolean ? "1" : "0";
    case Kind::Time:
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", v.hour, v.minute, v.second);
        return buf + Fraction(v.nanos, v.nanos ? 9 : 0) + (t.zone ? ZoneText(v.zoneSecs) : "");
    case Kind::IntervalYM: {
        const int64_t a = std::abs(v.months);
        return (v.months < 0 ? "-" : "") + std::to_string(a / 12) + "-" + std::to_string(a % 12);
    }
    case Kind::IntervalDS: {
        // One sign in front covers the whole value here, where Literal writes a second one before
        // the clock: "-1 01:01:01.500000" for one day, 01:01:01 and a half second.
        const int64_t a = std::abs(v.micros), secs = a / 1000000;
        std::snprintf(buf, sizeof buf, "%s%lld %02lld:%02lld:%02lld.%06lld", v.micros < 0 ? "-" : "",
                      static_cast<long long>(secs / 86400), static_cast<long long>(secs / 3600 % 24),
                      static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60),
                      static_cast<long long>(a % 1000000));
        return buf;
    }
    default:
        return ValueText(t, v);
    }
}

bool MakeCValue(const Type &t, const Val &v, SQLSMALLINT cType, bool narrowUtf8, CValue *out)
{
    *out = CValue{};
    // A null succeeds for whatever C type is asked, with *out left in its initial state. False is
    // kept for a value that the C type cannot hold exactly, so a true result can be compared for
    // equality after the write.
    if (v.null)
        return true;
    // The value as a decimal, for the numeric C types.
    std::string number;
    // Kinds without a numeric form leave the text empty, and that is what refuses them for the
    // numeric C types below.
    if (t.kind == Kind::Int || t.kind == Kind::Exact)
        number = v.text;
    else if (t.kind == Kind::Bool)
        number = v.boolean ? "1" : "0";
    else if (t.kind == Kind::Approx)
        number = Canonical(RealText(v.real, t.precision == 4));
    const bool numeric = !number.empty();
    // The bounds themselves are allowed, so the limits of each C type can be written. A number
    // with a fraction is refused and not cut: 2.5 has no integer form.
    const auto integral = [&](long double lo, long double hi) {
        if (!numeric || !IsIntegral(number) || (t.kind == Kind::Approx && std::fabs(v.real) > 9e18))
            return false;
        const long double x = std::strtold(number.c_str(), nullptr);
        return x >= lo && x <= hi;
    };
    switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
        const std::string text = CText(t, v);
        if (cType == SQL_C_WCHAR) {
            const std::u16string w = vnxtest::Utf16(text);
            // The buffer has two more zero bytes for the terminator, but the length leaves them
            // out: "ab" gives 6 bytes and length 4. The character types return by themselves,
            // because the common end takes the length from the buffer size and would count the
            // terminator.
            out->bytes.resize(w.size() * 2 + 2, 0);
            std::memcpy(out->bytes.data(), w.data(), w.size() * 2);
            out->length = static_cast<SQLLEN>(w.size() * 2);
            return true;
        }
        std::string narrow;
        if (!NarrowText(text, narrowUtf8, &narrow))
            return false;
        out->bytes.assign(narrow.begin(), narrow.end());
        out->bytes.push_back(0);
        out->length = static_cast<SQLLEN>(narrow.size());
        return true;
    }
    case SQL_C_BIT:
        if (!numeric || (number != "0" && number != "1"))
            return false;
        out->bytes = {static_cast<unsigned char>(number == "1")};
        break;
    case SQL_C_STINYINT:
        if (!integral(-128, 127))
            return false;
        // The range has been checked before the conversion, so the cast does not change the
        // number. The integer cases below work the same way.
        out->bytes = BytesOf(static_cast<signed char>(std::stoll(number)));
        break;
    case SQL_C_UTINYINT:
        if (!integral(0, 255))
            return false;
        out->bytes = BytesOf(static_cast<unsigned char>(std::stoll(number)));
        break;
    case SQL_C_SSHORT:
        if (!integral(-32768, 32767))
            return false;
        out->bytes = BytesOf(static_cast<SQLSMALLINT>(std::stoll(number)));
        break;
    case SQL_C_USHORT:
        if (!integral(0, 65535))
            return false;
        out->bytes = BytesOf(static_cast<SQLUSMALLINT>(std::stoll(number)));
        break;
    case SQL_C_SLONG:
        if (!integral(-2147483648.0L, 2147483647.0L))
            return false;
        out->bytes = BytesOf(static_cast<SQLINTEGER>(std::stoll(number)));
        break;
    case SQL_C_ULONG:
        if (!integral(0, 4294967295.0L))
            return false;
        out->bytes = BytesOf(static_cast<SQLUINTEGER>(std::stoll(number)));
        break;
    case SQL_C_SBIGINT:
        if (!integral(-9223372036854775808.0L, 9223372036854775807.0L))
            return false;
        out->bytes = BytesOf(static_cast<SQLBIGINT>(std::stoll(number)));
        break;
    case SQL_C_UBIGINT:
        if (!integral(0, 18446744073709551615.0L))
            return false;
        // Needs the unsigned conversion: the upper half of this range is beyond what stoll can
        // return.
        out->bytes = BytesOf(static_cast<SQLUBIGINT>(std::stoull(number)));
        break;
    case SQL_C_FLOAT:
        // A float holds the value when it is the number both exactly and as
        // the shortest text that reads back as it (a float that stands for
        // another number as text, 3557678.25 for 3557678.2, goes either way).
        if (!numeric)
            return false;
        // An approximate value only has to survive the narrowing. A decimal has to pass both
        // tests: 0.5 does, while 0.1 fails the first one, as the nearest float is a slightly
        // different number with many more digits.
        if (t.kind == Kind::Approx ? static_cast<float>(v.real) != v.real
                                   : ExactDecimal(std::strtof(number.c_str(), nullptr)) != number ||
                                         FloatNumber(std::strtof(number.c_str(), nullptr)) != number)
            return false;
        out->bytes = BytesOf(t.kind == Kind::Approx ? static_cast<float>(v.real) : std::strtof(number.c_str(), nullptr));
        break;
    case SQL_C_DOUBLE:
        // A decimal of up to 15 significant digits survives the way into a double and back; beyond
        // that two decimals can share one double.
        if (!numeric || (t.kind != Kind::Approx && SignificantDigits(number) > 15))
            return false;
        out->bytes = BytesOf(t.kind == Kind::Approx ? v.real : std::strtod(number.c_str(), nullptr));
        break;
    case SQL_C_NUMERIC: {
        if (!numeric || t.kind == Kind::Approx)
            return false;
        // Digits and scale of the value; the structure holds 38 digits.
        const bool neg = number[0] == '-';
        const size_t point = number.find('.');
        // The bool serves as the start position, 1 behind a minus and 0 otherwise. "-12.34" gives
        // the digits "1234" and scale 2; "0.05" gives "005" and scale 2, so its precision is 3.
        const std::string digits = (point == std::string::npos ? number.substr(neg) : number.substr(neg, point - neg) + number.substr(point + 1));
        const int scale = point == std::string::npos ? 0 : static_cast<int>(number.size() - point - 1);
        if (digits.size() > 38)
            return false;
        SQL_NUMERIC_STRUCT n{};
        n.precision = static_cast<SQLCHAR>(std::max<size_t>(digits.size(), 1));
        n.scale = static_cast<SQLSCHAR>(scale);
        // In this structure 1 stands for a positive number and 0 for a negative one.
        n.sign = neg ? 0 : 1;
        // The digits as a 128-bit little-endian integer.
        unsigned char mag[16] = {};
        for (char d : digits) {
            // Multiplies the whole number by ten and adds the digit, byte by byte from the lowest.
            // For "258" the state after two digits is 25; then 25 * 10 + 8 = 258 leaves 2 in the
            // first byte and carries 1 into the second. 38 digits stay below 2^128, so no carry is
            // lost at the top.
            unsigned carry = static_cast<unsigned>(d - '0');
            for (unsigned char &b : mag) {
                const unsigned x = b * 10u + carry;
                b = static_cast<unsigned char>(x & 0xFF);
                carry = x >> 8;
            }
        }
        std::memcpy(n.val, mag, 16);
        out->bytes = BytesOf(n);
        out->precision = static_cast<SQLSMALLINT>(n.precision);
        out->scale = static_cast<SQLSMALLINT>(scale);
        break;
    }
    case SQL_C_BINARY:
        if (t.kind != Kind::Binary)
            return false;
        out->bytes.assign(v.text.begin(), v.text.end());
        out->length = static_cast<SQLLEN>(v.text.size());
        return true;
    case SQL_C_TYPE_DATE: {
        // A timestamp fits a date structure when its time of day is zero. One with a zone is
        // refused even then, since its date depends on the zone.
        if (t.kind != Kind::Date && !(t.kind == Kind::Timestamp && !t.zone && v.hour == 0 && v.minute == 0 &&
                                      v.second == 0 && v.nanos == 0))
            return false;
        SQL_DATE_STRUCT d{static_cast<SQLSMALLINT>(v.year), static_cast<SQLUSMALLINT>(v.month),
                          static_cast<SQLUSMALLINT>(v.day)};
        out->bytes = BytesOf(d);
        break;
    }
    case SQL_C_TYPE_TIME: {
        // The time structure has no fraction and no offset, so a time with either would lose
        // something.
        if (t.kind != Kind::Time || t.zone || v.nanos != 0)
            return false;
        SQL_TIME_STRUCT d{static_cast<SQLUSMALLINT>(v.hour), static_cast<SQLUSMALLINT>(v.minute),
                          static_cast<SQLUSMALLINT>(v.second)};
        out->bytes = BytesOf(d);
        break;
    }
    case SQL_C_TYPE_TIMESTAMP: {
        if (t.kind != Kind::Timestamp && t.kind != Kind::Date && !(t.kind == Kind::Time && !t.zone))
            return false;
        // The structure has no offset, so a value with a zone is given in UTC.
        const Val u = t.zone ? ToUtc(v) : v;
        // A time is written with a date, which its column drops.
        SQL_TIMESTAMP_STRUCT d{static_cast<SQLSMALLINT>(t.kind == Kind::Time ? 2001 : u.year),
                               static_cast<SQLUSMALLINT>(t.kind == Kind::Time ? 2 : u.month),
                               static_cast<SQLUSMALLINT>(t.kind == Kind::Time ? 3 : u.day),
                               static_cast<SQLUSMALLINT>(u.hour),
                               static_cast<SQLUSMALLINT>(u.minute),
                               static_cast<SQLUSMALLINT>(u.second),
                               u.nanos};
        out->bytes = BytesOf(d);
        break;
    }
    case SQL_C_INTERVAL_YEAR_TO_MONTH: {
        if (t.kind != Kind::IntervalYM)
            return false;
        SQL_INTERVAL_STRUCT s{};
        s.interval_type = SQL_IS_YEAR_TO_MONTH;
        // The structure keeps the sign apart from the fields, which hold magnitudes: -14 months
        // are year 1 and month 2 with the sign set.
        s.interval_sign = v.months < 0 ? SQL_TRUE : SQL_FALSE;
        s.intval.year_month.year = static_cast<SQLUINTEGER>(std::abs(v.months) / 12);
        s.intval.year_month.month = static_cast<SQLUINTEGER>(std::abs(v.months) % 12);
        out->bytes = BytesOf(s);
        break;
    }
    case SQL_C_INTERVAL_DAY_TO_SECOND: {
        if (t.kind != Kind::IntervalDS)
            return false;
        const int64_t a = std::abs(v.micros), secs = a / 1000000;
        SQL_INTERVAL_STRUCT s{};
        s.interval_type = SQL_IS_DAY_TO_SECOND;
        s.interval_sign = v.micros < 0 ? SQL_TRUE : SQL_FALSE;
        s.intval.day_second.day = static_cast<SQLUINTEGER>(secs / 86400);
        s.intval.day_second.hour = static_cast<SQLUINTEGER>(secs / 3600 % 24);
        s.intval.day_second.minute = static_cast<SQLUINTEGER>(secs / 60 % 60);
        s.intval.day_second.second = static_cast<SQLUINTEGER>(secs % 60);
        // The fraction is in microseconds: 1.5 seconds give second 1 and fraction 500000.
        s.intval.day_second.fraction = static_cast<SQLUINTEGER>(a % 1000000);
        out->bytes = BytesOf(s);
        break;
    }
    default:
        return false;
    }
    out->length = static_cast<SQLLEN>(out->bytes.size());
    return true;
}

std::optional<Val> ParseServerInterval(const std::string &text)
{
    // Reads an interval as a list of items, each with its own sign: a number with a unit, or a
    // clock. The three sums are kept apart until the end, so the items may come in any order and
    // repeat. An empty text gives a zero interval.
    int64_t months = 0, days = 0, micros = 0;
    size_t i = 0;
    const auto blank = [&] {
        while (i < text.size() && text[i] == ' ')
            ++i;
    };
    for (blank(); i < text.size(); blank()) {
        bool negative = false;
        if (text[i] == '-' || text[i] == '+')
            negative = text[i++] == '-';
        const size_t digits = i;
        int64_t n = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            n = n * 10 + (text[i++] - '0');
        // An item has to begin with a number; this also ends the loop for text that would not move
        // the position forward.
        if (i == digits)
            return std::nullopt;
        if (i < text.size() && text[i] == ':') {
            // [-]hh:mm:ss[.f]
            Type time{"", "", Kind::Time};
            size_t end = text.find(' ', i);
            std::string clock = text.substr(digits, end == std::string::npos ? std::string::npos : end - digits);
            // Hours beyond a day's are the clock's own count.
            const size_t colon = clock.find(':');
            // The hours have been read into n already and may have more than two digits, which
            // ParseClock would refuse. They are replaced by "00": for "100:30:00" the text parsed
            // is "00:30:00" and the 100 comes from n.
            auto c = ParseValue(time, "00" + clock.substr(colon));
            if (!c)
                return std::nullopt;
            // "-04:05:06.5" gives ((4 * 60 + 5) * 60 + 6) = 14706 seconds, so 14706500000
            // microseconds, and the sign in front then applies to the whole clock.
            const int64_t m = ((n * 60 + c->minute) * 60 + c->second) * 1000000LL + c->nanos / 1000;
            micros += negative ? -m : m;
            i = end == std::string::npos ? text.size() : end;
            continue;
        }
        blank();
        const size_t word = i;
        while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])))
            ++i;
        const std::string unit = text.substr(word, i - word);
        const int64_t v = negative ? -n : n;
        if (unit == "year" || unit == "years")
            months += 12 * v;
        else if (unit == "mon" || unit == "mons")
            months += v;
        else if (unit == "day" || unit == "days")
            days += v;
        else
            return std::nullopt;
    }
    Val out;
    // A month counts as 30 days and a year as twelve months: "1 year 2 mons 3 days" is 14 * 30 + 3
    // = 423 days.
    out.micros = ((months * 30 + days) * 86400LL) * 1000000LL + micros;
    return out;
}

std::vector<std::string> ComputedExpressions(const Type &t)
{
    // The expressions that read a column know it as v, so the query around them has to offer that
    // name. The others are constants, which have a type but no column behind them. An empty list
    // means that the type has no computed cases.
    switch (t.kind) {
    case Kind::Text:
        return {"upper(v)", "v || 'x'", "'ab' || v", "rtrim(v)", "substr(v, 2)", "coalesce(v, 'q')", "'abc'",
                "max(v) OVER ()", "lpad(v, 12, left('ab', 1))", "v || .5", "upper(v COLLATE \"und-x-icu\")",
                "CASE WHEN v IS DISTINCT FROM 'x' THEN v || 'ab' END"};
    case Kind::Int:
        return {"v / 3", "v % 7", "v * 0.5", "sum(v) OVER ()"};
    case Kind::Exact:
        // Money's arithmetic has money's range, not its description's.
        if (t.money)
            return {};
        return {"v * 2", "v + 1", "-v", "12.5", "v / 3", "sum(v) OVER ()", "avg(v) OVER ()", "v / 7"};
    case Kind::IntervalDS:
        // Plain intervals, with months.
        return {"v + interval '1 mon'", "v - interval '1 year 2 mons'", "age(timestamp '2001-04-10', timestamp '1957-06-13')"};
    default:
        return {};
    }
}

namespace {

// A C type's name, or its number where it has none (0: none).
std::string CTypeText(SQLSMALLINT c)
{
    const std::string name = CTypeName(c);
    // The number keeps the printed row usable as an initializer when a case has a C type that the
    // table does not name.
    return name == "SQL_C_?" ? std::to_string(c) : name;
}

}  // namespace

std::string CaseRow(const Case &c)
{
    std::string value;
    // Escapes the two characters that would end or change a C++ string literal. Others, UTF-8
    // bytes among them, go into the row as they are.
    for (char ch : c.value) {
        if (ch == '"' || ch == '\\')
            value += '\\';
        value += ch;
    }
    // Indexed by the numeric value of c.read, so the order has to follow the Read enumeration, and
    // a new enumerator needs its name added here.
    static constexpr const char *kReads[] = {"Read::GetData", "Read::Pieces",   "Read::Bound",    "Read::Rowset",
                                             "Read::Cast",    "Read::Describe", "Read::Refused",  "Read::Computed",
                                             "Read::Cell"};
    // A null is written as nullptr to keep it apart from the empty string "". A literal write has
    // no C type and gets 0, and the expression is added only when there is one, as the last member
    // of the row.
    return "{\"" + c.ddl + "\", " + (c.null ? "nullptr" : "\"" + value + "\"") + ", " +
           (c.write == Write::Literal ? "Write::Literal, 0" : std::string("Write::Param, ") + CTypeText(c.writeCType)) +
           ", " + kReads[static_cast<int>(c.read)] + ", " + CTypeText(c.readCType) + ", " + std::to_string(c.buffer) +
           (c.expression.empty() ? "" : ", \"" + c.expression + "\"") + "},";
}

}  // namespace typecheck
