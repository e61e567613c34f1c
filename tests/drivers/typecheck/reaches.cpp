// Values and descriptions at the reaches of the type mapping, each class a
// dimension of its own drawn from a stream of its own (so that adding one
// changes no other draw of a seed), each draw a cell of a family here:
//  - "wide": values the server holds that the Ingres type a column maps to
//    cannot (day-time intervals past 2^63 microseconds, numerics whose text
//    passes 64 characters, MONEY beyond 14 digits), read into each C type
//    and written through the driver and read back: the value, or the
//    table's SQLSTATE, never other data.
//  - "long": results longer than their described length where no table
//    column describes them (expressions, json, jsonb, xml, a parameter
//    selected, a procedure's output), read whole and in pieces.
//  - "declared": a parameter's declared precision, scale or length (through
//    SQLBindParameter or the IPD's fields) against its value: decimal
//    digits, bytes, characters.
//  - "marker": SQLDescribeParam of a marker where it sits (a value, a
//    comparison, an IN list, a subquery) against the column it meets.
//  - "three": one column described three ways (SQLColAttribute,
//    SQLColumns, SQLGetTypeInfo).
#include "drivers/typecheck/checker.h"

#include "harness/text_codec.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace typecheck {

namespace {

// The value of a "long" cell: n letters that do not repeat in step with
// any small piece size.
std::string LongText(long n)
{
    std::string s;
    s.reserve(static_cast<size_t>(n));
    // Letter i is 'a' plus (7i + i/26) mod 26: 0 gives 'a', 1 gives 'h', and 26 gives 'b' instead
    // of 'a' again. Each run of 26 is thus shifted by one and the pattern recurs only after 676
    // letters. Plain lower-case letters also need no escaping inside the json and xml expressions.
    for (long i = 0; i < n; ++i)
        s += static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return s;
}

// As 37 is odd, each full block of 256 holds every byte value once, and the i / 256 term shifts
// the next block by one: byte 0 is 0, byte 1 is 37, byte 256 is 1. The zero at the very start
// exposes a path that treats bytes as a terminated string.
std::string LongBytes(long n)
{
    std::string s;
    for (long i = 0; i < n; ++i)
        s += static_cast<char>((i * 37 + i / 256) % 256);
    return s;
}

// High half first and in lower case, the form the server's encode(..., 'hex') gives, so the two
// compare as strings: 0x1F becomes "1f". The loop variable is unsigned, since a negative char
// shifted right would index before the table.
std::string HexOf(const std::string &bytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// Lets a comparison of hexadecimal text ignore the case of the driver's digits. The cast to
// unsigned char is needed because tolower is undefined for negative values other than EOF.
std::string Lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The expressions of a "long" cell over a column v (text or bytea) of a
// table t: what the driver runs and what the oracle computes as text.
struct LongExpr {
    const char *sql;   // %s: the table
    bool bytes;        // the column holds bytes
    const char *what;
};
// RunLongCell tells the shapes apart by this text: a start of "{call", exactly "SELECT ?", or else
// a SELECT whose expression lies between "SELECT " and the first " FROM ". A new row has to fit
// one of them. CellDraw's leading is an index into this table, so reordering it changes what a
// given cell means.
constexpr LongExpr kLongExprs[] = {
    {"SELECT v || v FROM %s", false, "concatenation"},
    {"SELECT COALESCE(v, 'x') FROM %s", false, "COALESCE"},
    {"SELECT CASE WHEN k > 0 THEN v ELSE 'x' END FROM %s", false, "CASE"},
    {"SELECT v FROM %s UNION SELECT 'x' FROM %s WHERE k < 0", false, "UNION"},
    {"SELECT CAST(v AS varchar) FROM %s", false, "a cast"},
    {"SELECT substr(v, 2) FROM %s", false, "substr"},
    {"SELECT CAST('\"' || v || '\"' AS json) FROM %s", false, "json"},
    {"SELECT CAST('[\"' || v || '\"]' AS jsonb) FROM %s", false, "jsonb"},
    {"SELECT xmlparse(content '<a>' || v || '</a>') FROM %s", false, "xml"},
    {"SELECT v || v FROM %s", true, "concatenation of bytes"},
    {"SELECT COALESCE(v, '\\x00'::bytea) FROM %s", true, "COALESCE of bytes"},
    {"SELECT ?", false, "a parameter selected"},
    {"SELECT ?", true, "a parameter of bytes selected"},
    {"{call %s(?, ?)}", false, "an output parameter"},
    {"{call %s(?, ?)}", true, "an output parameter of bytes"},
};

// Replaces each %s, so a pattern may name the table twice, as the UNION does, or not at all. No
// other directive is known and a lone % is copied. At the last character p[1] is the terminator,
// so looking ahead stays within the string.
std::string Format(const char *pattern, const std::string &table)
{
    std::string out;
    for (const char *p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += table;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// The day-time interval of a "wide" cell: its sign, days and the
// microseconds of its time of day, as the server's text of it.
struct WideInterval {
    // One sign for the whole interval; days and micros are magnitudes. A value whose days and time
    // differ in sign has no form here.
    bool negative = false;
    uint64_t days = 0;
    uint64_t micros = 0;  // below one day
};

std::optional<WideInterval> ReadWideInterval(const std::string &text)
{
    // [-]d day[s][ [-]hh:mm:ss[.f]], the server's postgres style.
    WideInterval w;
    unsigned long long d = 0, h = 0, m = 0, s = 0;
    const char *p = text.c_str();
    if (*p == '-') {
        w.negative = true;
        ++p;
    }
    // The return value of sscanf counts just the number, so "5 mons" would give 1 as well. %n is
    // stored only once " day" has matched, and used staying 0 is what reveals the mismatch.
    int used = 0;
    if (std::sscanf(p, "%llu day%n", &d, &used) != 1 || used == 0)
        return std::nullopt;
    p += used;
    if (*p == 's')
        ++p;
    w.days = d;
    // The server leaves out a time of day that is zero, so its text may end right after the days.
    if (*p == '\0')
        return w;
    if (*p++ != ' ')
        return std::nullopt;
    // The sign of the time is skipped because the days' sign already stands for both;
    // WideIntervalText writes the same sign on each.
    if (*p == '-' || *p == '+')
        ++p;
    char frac[16] = {};
    const int n = std::sscanf(p, "%llu:%llu:%llu.%15[0-9]", &h, &m, &s, frac);
    if (n < 3)
        return std::nullopt;
    // The fraction is padded on the right to six digits to count microseconds: ".5" becomes
    // "500000". So 01:02:03.5 gives ((1 * 60 + 2) * 60 + 3) * 1000000 + 500000 = 3723500000.
    // Without a fraction, frac is empty and becomes six zeros.
    std::string f = frac;
    f.resize(6, '0');
    w.micros = ((h * 60 + m) * 60 + s) * 1000000 + std::strtoull(f.c_str(), nullptr, 10);
    return w;
}

std::string WideIntervalText(const WideInterval &w)
{
    char buf[96];
    // The minus is written before the days and again before the time, because in the server's
    // postgres style each part has its own sign; with the first alone, the time would count
    // against the days. A negative 106751992 days with 3723500000 microseconds reads "-106751992
    // days -01:02:03.500000".
    const uint64_t s = w.micros / 1000000;
    std::snprintf(buf, sizeof buf, "%s%llu days %s%02llu:%02llu:%02llu.%06llu", w.negative ? "-" : "",
                  static_cast<unsigned long long>(w.days), w.negative ? "-" : "",
                  static_cast<unsigned long long>(s / 3600), static_cast<unsigned long long>(s / 60 % 60),
                  static_cast<unsigned long long>(s % 60), static_cast<unsigned long long>(w.micros % 1000000));
    return buf;
}

// ODBC's text of a day-time interval read as a whole: [-]d hh:mm:ss[.f].
std::optional<WideInterval> ReadOdbcInterval(const std::string &text)
{
    WideInterval w;
    unsigned long long d = 0, h = 0, m = 0, s = 0;
    char frac[16] = {};
    const char *p = text.c_str();
    if (*p == '-') {
        w.negative = true;
        ++p;
    }
    // The first %n marks the end of the seconds and the second moves it past a fraction if there
    // is one. Comparing it with the length of the text refuses anything left over: "5 01:02:03."
    // stops before the point and is rejected, as is trailing text. The range checks also refuse an
    // hour of 24, which should have become a day.
    int used = 0;
    const int n = std::sscanf(p, "%llu %llu:%llu:%llu%n.%15[0-9]%n", &d, &h, &m, &s, &used, frac, &used);
    if (n < 4 || static_cast<size_t>(used) != std::strlen(p) || h > 23 || m > 59 || s > 59)
        return std::nullopt;
    std::string f = frac;
    // Digits beyond microseconds are refused rather than cut, since the values compared have no
    // finer part and a longer fraction would otherwise pass unseen.
    if (f.size() > 6)
        return std::nullopt;
    f.resize(6, '0');
    w.days = d;
    w.micros = ((h * 60 + m) * 60 + s) * 1000000 + std::strtoull(f.c_str(), nullptr, 10);
    return w;
}

// The C types a "wide" value is read into, by its column.
std::vector<SQLSMALLINT> WideReadTypes(const std::string &ddl)
{
    // The month type is in the list as the one a day-time interval must refuse. Each of the other
    // interval structures needs a row in RunWideCell's kShapes. DrawReach picks by index, so a
    // change of order or count alters the cells a seed gives.
    if (ddl == "interval")
        return {SQL_C_CHAR,
                SQL_C_WCHAR,
                SQL_C_INTERVAL_DAY_TO_SECOND,
                SQL_C_INTERVAL_DAY,
                SQL_C_INTERVAL_HOUR,
                SQL_C_INTERVAL_MINUTE,
                SQL_C_INTERVAL_SECOND,
                SQL_C_INTERVAL_DAY_TO_HOUR,
                SQL_C_INTERVAL_DAY_TO_MINUTE,
                SQL_C_INTERVAL_HOUR_TO_MINUTE,
                SQL_C_INTERVAL_HOUR_TO_SECOND,
                SQL_C_INTERVAL_MINUTE_TO_SECOND,
                SQL_C_INTERVAL_MONTH};
    return {SQL_C_CHAR,    SQL_C_WCHAR,  SQL_C_BIT,   SQL_C_STINYINT, SQL_C_UTINYINT, SQL_C_SSHORT, SQL_C_USHORT,
            SQL_C_SLONG,   SQL_C_ULONG,  SQL_C_SBIGINT, SQL_C_UBIGINT, SQL_C_FLOAT,  SQL_C_DOUBLE, SQL_C_NUMERIC};
}

// The model's type of a "wide" numeric or MONEY column.
Type WideNumberType(const std::string &ddl)
{
    Type t;
    t.kind = Kind::Exact;
    t.ddl = ddl;
    if (ddl == "money") {
        t.name = "MONEY";
        t.money = true;
        t.precision = 14;
        t.scale = 2;
        return t;
    }
    t.name = "DECIMAL";
    // Reads back the form that DrawReach builds: "numeric(70,10)" sets precision 70 and scale 10.
    std::sscanf(ddl.c_str(), "numeric(%d,%d)", &t.precision, &t.scale);
    return t;
}

bool Contains(const std::vector<std::string> &states, const std::string &s)
{
    return std::find(states.begin(), states.end(), s) != states.end();
}

std::string Joined(const std::vector<std::string> &v)
{
    std::string out;
    for (const auto &s : v)
        out += (out.empty() ? "" : " ") + s;
    return out.empty() ? "none" : out;
}

}  // namespace

// --- the draws ----------------------------------------------------------------------

CellDraw Checker::DrawReach(std::mt19937_64 &rng, int dimension)
{
    // Each family gives the fields of CellDraw its own meaning. leading is the row of kLongExprs
    // in "long", the choice of the IPD in "declared" and the marker's place in "marker"; precision
    // is a piece size in "long". Every draw advances the stream, so adding, removing or moving one
    // changes the later cells of the same seed in that dimension.
    CellDraw c;
    switch (dimension) {
    case 0: {
        c.family = "wide";
        const int which = Pick<int>(rng, 0, 2);
        if (which == 0) {
            c.ddl = "interval";
            WideInterval w;
            w.negative = OneIn(rng, 3);
            // Past 2^63 microseconds (106751991 days), up to the server's
            // 32-bit days.
            w.days = Pick<uint64_t>(rng, 106751992, OneIn(rng, 4) ? 2147483647 : 400000000);
            // The upper bound is the last microsecond of a day, 86400 * 1000000 - 1. One value in
            // four has no time of day, which takes ReadWideInterval through its early return.
            w.micros = OneIn(rng, 4) ? 0 : Pick<uint64_t>(rng, 0, 86399999999ULL);
            c.value = WideIntervalText(w);
        } else if (which == 1) {
            const int p = Pick<int>(rng, 65, 100);
            const int s = Pick<int>(rng, 0, OneIn(rng, 2) ? 0 : std::min(p - 1, 30));
            c.ddl = "numeric(" + N(p) + "," + N(s) + ")";
            // Whole digits that take the text past 64 characters, now and
            // then fewer.
            const int whole = Pick<int>(rng, OneIn(rng, 5) ? 1 : std::max(1, 64 - s), p - s);
            // For numeric(70,10) the usual range of whole is 54 to 60, so the shortest text
            // already has 54 + 1 + 10 = 65 characters.
            c.value = (OneIn(rng, 3) ? "-" : "") + Digits(rng, whole, true);
            if (s > 0)
                c.value += "." + Digits(rng, s, false);
        } else {
            c.ddl = "money";
            // MONEY holds 17 whole digits beyond which the server refuses.
            const int whole = Pick<int>(rng, 13, 17);
            std::string digits = Digits(rng, whole, true);
            if (whole == 17 && digits > "92233720368547758")
                digits = "92233720368547757";
            c.value = (OneIn(rng, 3) ? "-" : "") + digits + "." + Digits(rng, 2, false);
        }
        const std::vector<SQLSMALLINT> reads = WideReadTypes(c.ddl);
        c.cType = reads[Pick<size_t>(rng, 0, reads.size() - 1)];
        // Written through the driver as text (the described type) or as
        // its structure, a third of the time.
        if (OneIn(rng, 3)) {
            // This is a flag, not a SQL type: RunWideCell takes any nonzero value to mean that the
            // driver writes the value, and asks the driver for the type itself. The C type drawn
            // for reading is replaced by one that can carry the whole value.
            c.sqlType = 1;
            c.cType = c.ddl == "interval" && OneIn(rng, 2) ? SQL_C_INTERVAL_DAY_TO_SECOND
                                                          : (OneIn(rng, 2) ? SQL_C_CHAR : SQL_C_WCHAR);
        }
        break;
    }
    case 1: {
        c.family = "long";
        c.leading = Pick<int>(rng, 0, static_cast<int>(std::size(kLongExprs)) - 1);
        c.length = Pick<long>(rng, OneIn(rng, 4) ? 100 : 1500, OneIn(rng, 3) ? 40000 : 9000);
        const bool bytes = kLongExprs[c.leading].bytes;
        static constexpr SQLSMALLINT kText[] = {SQL_C_CHAR, SQL_C_WCHAR};
        // SQL_C_BINARY stands twice so that two draws in three read the bytes as they are and one
        // reads them as hexadecimal text.
        static constexpr SQLSMALLINT kBytes[] = {SQL_C_BINARY, SQL_C_BINARY, SQL_C_CHAR};
        c.cType = bytes ? kBytes[Pick<int>(rng, 0, 2)] : kText[Pick<int>(rng, 0, 1)];
        // The piece size: 0 reads whole.
        c.precision = OneIn(rng, 2) ? 0 : Pick<int>(rng, 3, 3000);
        c.ddl = bytes ? "bytea" : "text";
        // RunLongCell rebuilds the value from the length and the row's bytes flag, so the cell
        // carries no text of up to 40000 characters.
        c.value = "";
        break;
    }
    case 2: {
        c.family = "declared";
        // Through the IPD's fields rather than SQLBindParameter's, now and
        // then.
        c.leading = OneIn(rng, 3) ? 1 : 0;
        switch (Pick<int>(rng, 0, 3)) {
        case 0:
        case 1: {
            // The column has room for whatever is drawn below: at most 27 whole digits where it
            // takes 28, and at most 8 + 2 = 10 digits after the point. A refusal therefore comes
            // from the declared precision and scale, not from the column.
            c.ddl = "DECIMAL(38,10)";
            c.sqlType = OneIn(rng, 2) ? SQL_DECIMAL : SQL_NUMERIC;
            c.length = Pick<int>(rng, 1, 20);
            c.scale = Pick<int>(rng, 0, static_cast<int>(std::min<long>(c.length, 8)));
            static constexpr SQLSMALLINT kC[] = {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_DOUBLE, SQL_C_NUMERIC,
                                                 SQL_C_SLONG, SQL_C_SBIGINT};
            c.cType = kC[Pick<int>(rng, 0, 5)];
            // The whole digits the declaration leaves room for. The draw runs from two fewer to
            // one more: with length 5 and scale 2 room is 3, whole is 1 to 4, and 4 must be
            // refused. The cap of 9 digits for the integer C types keeps the value within
            // SQLINTEGER.
            const long room = c.length - c.scale;
            const bool integral = c.cType == SQL_C_SLONG || c.cType == SQL_C_SBIGINT;
            int whole = static_cast<int>(std::clamp<long>(room + Pick<int>(rng, -2, 1), 0, integral ? 9 : 27));
            if (c.cType == SQL_C_DOUBLE)
                whole = std::min(whole, 12);
            int fraction = integral ? 0 : std::max(0, c.scale + Pick<int>(rng, -2, 2));
            if (c.cType == SQL_C_DOUBLE)
                fraction = std::min(fraction, 3);
            std::string v = whole == 0 ? "0" : Digits(rng, whole, true);
            if (fraction > 0)
                v += "." + Digits(rng, fraction, false);
            if (c.cType == SQL_C_DOUBLE && fraction > 0) {
                // A double's digits: a fraction of quarters keeps it exact.
                static const char *const kQuarters[] = {".25", ".5", ".75", ".125"};
                // The drawn digits are replaced whatever their count, so 123.4 may become 123.125.
                // With at most 12 whole digits and 3 after the point, the double represents the
                // text exactly and the expected text stays true.
                v = v.substr(0, v.find('.')) + kQuarters[Pick<int>(rng, 0, 3)];
            }
            c.value = (OneIn(rng, 4) ? "-" : "") + v;
            break;
        }
        case 2: {
            c.ddl = OneIn(rng, 2) ? "BYTE VARYING(64)" : "LONG BYTE";
            c.sqlType = OneIn(rng, 2) ? SQL_BINARY : SQL_VARBINARY;
            c.length = Pick<int>(rng, 1, 20);
            c.cType = OneIn(rng, 3) ? SQL_C_CHAR : SQL_C_BINARY;
            std::string bytes;
            // Up to three bytes either side of the declared length, so a length of 3 or less can
            // also give an empty value.
            const long n = std::max<long>(0, c.length + Pick<int>(rng, -3, 3));
            for (long i = 0; i < n; ++i)
                bytes += static_cast<char>(Pick<int>(rng, 0, 255));
            // Kept as hexadecimal so that the cell's value stays printable; RunDeclaredCell turns
            // it back into bytes, or sends the digits themselves when the C type is text.
            c.value = HexOf(bytes);
            break;
        }
        default: {
            c.ddl = OneIn(rng, 2) ? "VARCHAR(64)" : "NVARCHAR(64)";
            static constexpr SQLSMALLINT kSql[] = {SQL_CHAR, SQL_VARCHAR, SQL_WCHAR, SQL_WVARCHAR};
            c.sqlType = kSql[Pick<int>(rng, 0, 3)];
            c.length = Pick<int>(rng, 1, 20);
            c.cType = OneIn(rng, 2) ? SQL_C_CHAR : SQL_C_WCHAR;
            // Straddles the declared length as the bytes do. The letters are ASCII, so characters,
            // octets of narrow text and units of wide text have the same count.
            const long n = std::max<long>(0, c.length + Pick<int>(rng, -3, 3));
            std::string text;
            for (long i = 0; i < n; ++i)
                text += static_cast<char>('a' + Pick<int>(rng, 0, 25));
            c.value = text;
            break;
        }
        }
        break;
    }
    case 3: {
        c.family = "marker";
        static const char *const kColumns[] = {"INTEGER",      "SMALLINT",         "DECIMAL(12,3)", "FLOAT",
                                               "VARCHAR(30)",  "NVARCHAR(20)",     "CHAR(8)",       "ANSIDATE",
                                               "BYTE VARYING(10)", "TIMESTAMP WITHOUT TIME ZONE", "BIGINT", "MONEY"};
        c.ddl = kColumns[Pick<size_t>(rng, 0, std::size(kColumns) - 1)];
        // Where the marker sits: 0 a value inserted, 1 a comparison, 2 an
        // assignment, 3 an IN list, 4 and 5 subqueries.
        c.leading = Pick<int>(rng, 0, 5);
        break;
    }
    default: {
        c.family = "three";
        static const char *const kColumns[] = {
            "INTEGER",     "SMALLINT",     "BIGINT",        "DECIMAL(12,3)", "DECIMAL(38,0)", "FLOAT",
            "REAL",        "MONEY",        "VARCHAR(30)",   "NVARCHAR(20)",  "CHAR(8)",       "NCHAR(5)",
            "ANSIDATE",    "TIME WITHOUT TIME ZONE",        "TIMESTAMP WITHOUT TIME ZONE",    "BYTE(4)",
            "BYTE VARYING(10)", "LONG VARCHAR", "LONG BYTE", "BOOLEAN",       "TINYINT",       "INTERVAL DAY TO SECOND"};
        c.ddl = kColumns[Pick<size_t>(rng, 0, std::size(kColumns) - 1)];
        break;
    }
    }
    return c;
}

std::vector<Finding> Checker::RunReaches(uint64_t seed, int count, unsigned pending)
{
    // A stream of its own for each class.
    static constexpr uint64_t kMul[] = {0x94D049BB133111EBULL, 0xD6E8FEB86659FD93ULL, 0xA0761D6478BD642FULL,
                                        0xE7037ED1A0B428DBULL, 0x8EBC6AF09C88C6E3ULL};
    static constexpr uint64_t kAdd[] = {0x1D3A, 0x2C11, 0x3B07, 0x4E93, 0x5F29};
    std::vector<Finding> found;
    // k is the dimension given to DrawReach, so a new dimension needs a case there, a multiplier
    // and an addend here, and a higher bound on this loop.
    for (int k = 0; k < 5; ++k) {
        // The arithmetic wraps modulo 2^64, which is harmless for a seed. With seed 0 the products
        // vanish and the differing addends alone keep the five streams apart.
        std::mt19937_64 rng(seed * kMul[k] + kAdd[k]);
        for (int i = 0; i < count; ++i) {
            // Drawn before the tests for pending cells, so that leaving a cell out does not shift
            // the ones after it and a seed names the same cells with or without the pending flags.
            const CellDraw c = DrawReach(rng, k);
            // Draws whose answers wait for a change elsewhere run on request.
            if (k == 4 && !(pending & kPendingThreeWays))
                continue;
            // Places 4 and 5 are the two subqueries in RunMarkerCell's list.
            if (k == 3 && c.leading >= 4 && !(pending & kPendingSubqueries))
                continue;
            if (auto d = RunCell(c))
                found.push_back({CellCase(c), *d});
        }
    }
    return found;
}

// Chooses by the family's name, and any name not listed ends in the three-way check. A new family
// therefore needs its own test before the last return.
std::optional<Difference> Checker::RunReachCell(const CellDraw &c)
{
    if (c.family == "wide")
        return RunWideCell(c);
    if (c.family == "long")
        return RunLongCell(c);
    if (c.family == "declared")
        return RunDeclaredCell(c);
    if (c.family == "marker")
        return RunMarkerCell(c);
    return RunThreeWaysCell(c);
}

// --- values beyond the mapped type ------------------------------------------------

std::optional<Difference> Checker::RunWideCell(const CellDraw &c)
{
    // Works in one of two directions. With sqlType set, the driver writes the value and the oracle
    // reads it; otherwise the oracle stores it and the driver reads it. Either way the expected
    // value is what the server makes of c.value, not c.value itself, since the server may write
    // the same value differently.
    std::string error;
    // The process id and the driver's form keep runs side by side from sharing a table. It is
    // dropped before it is made as well, in case an earlier cell or run left one behind.
    const std::string table = "tc_" + std::to_string(getpid()) + "_wide" + (unicode_ ? "w" : "a");
    oracle_.Run("DROP TABLE IF EXISTS " + table, {}, &error);
    if (!oracle_.Run("CREATE TABLE " + table + " (k integer, v " + c.ddl + ")", {}, &error))
        return Difference{"the oracle cannot make a cell's column", error};
    const auto drop = [&] { oracle_.Run("DROP TABLE IF EXISTS " + table, {}, &error); };
    const std::string asText = c.ddl == "money" ? "v::numeric::text" : "v::text";
    const bool interval = c.ddl == "interval";
    std::optional<Difference> result;
    if (c.sqlType != 0) {
        // Written through the driver, with the type and size it describes
        // the column with, then read by the oracle.
        Described col;
        // The table is still empty, but a result without rows is described all the same. If that
        // fails, col.ok decides below that the value is bound as SQL_VARCHAR.
        if (SQL_SUCCEEDED(Exec(stmt_, "SELECT v FROM " + table)))
            col = Describe(stmt_, 1);
        Reset(stmt_);
        std::vector<unsigned char> bytes;
        SQLLEN length = 0;
        if (c.cType == SQL_C_INTERVAL_DAY_TO_SECOND) {
            // DrawReach's value is text from WideIntervalText, which ReadWideInterval can read, so
            // the optional is used without a test here and in the text branch below.
            const auto w = ReadWideInterval(c.value);
            SQL_INTERVAL_STRUCT s{};
            s.interval_type = SQL_IS_DAY_TO_SECOND;
            s.interval_sign = w->negative ? SQL_TRUE : SQL_FALSE;
            s.intval.day_second.day = static_cast<SQLUINTEGER>(w->days);
            s.intval.day_second.hour = static_cast<SQLUINTEGER>(w->micros / 3600000000ULL);
            s.intval.day_second.minute = static_cast<SQLUINTEGER>(w->micros / 60000000ULL % 60);
            s.intval.day_second.second = static_cast<SQLUINTEGER>(w->micros / 1000000ULL % 60);
            // Counts microseconds, which is the unit a seconds precision of 6 gives this field;
            // the APD's precision set below has to agree. A time of 3723500000 microseconds
            // becomes hour 1, minute 2, second 3 and fraction 500000.
            s.intval.day_second.fraction = static_cast<SQLUINTEGER>(w->micros % 1000000ULL);
            bytes.resize(sizeof s);
            std::memcpy(bytes.data(), &s, sizeof s);
            length = sizeof s;
        } else {
            // ODBC's text of the value: an interval as [-]d hh:mm:ss.f.
            std::string text = c.value;
            if (interval) {
                const auto w = ReadWideInterval(c.value);
                char buf[96];
                const uint64_t s = w->micros / 1000000;
                // ODBC's literal has one sign in front that covers days and time, unlike the
                // server's text with a sign on each. This is why c.value cannot be bound as it
                // stands.
                std::snprintf(buf, sizeof buf, "%s%llu %02llu:%02llu:%02llu.%06llu", w->negative ? "-" : "",
                              static_cast<unsigned long long>(w->days), static_cast<unsigned long long>(s / 3600),
                              static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60),
                              static_cast<unsigned long long>(w->micros % 1000000));
                text = buf;
            }
            if (c.cType == SQL_C_WCHAR) {
                const std::u16string u = vnxtest::Utf16(text);
                // Two extra octets end the text; length leaves them out.
                bytes.resize(u.size() * 2 + 2, 0);
                std::memcpy(bytes.data(), u.data(), u.size() * 2);
                length = static_cast<SQLLEN>(u.size() * 2);
            } else {
                bytes.assign(text.begin(), text.end());
                bytes.push_back(0);
                length = static_cast<SQLLEN>(text.size());
            }
        }
        // Must be finished before the bind: the driver keeps the pointer and reads it on
        // execution, and a later resize could move the buffer. The padding is not part of the
        // value, whose size length alone gives.
        bytes.resize(std::max<size_t>(bytes.size(), 64), 0);
        const SQLSMALLINT sqlType = col.ok ? col.type : SQL_VARCHAR;
        SQLRETURN rc = Prepare(stmt_, "INSERT INTO " + table + " (k, v) VALUES (1, ?)");
        if (SQL_SUCCEEDED(rc))
            rc = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, c.cType, sqlType, col.size, col.digits, bytes.data(),
                                  static_cast<SQLLEN>(bytes.size()), &length);
        if (SQL_SUCCEEDED(rc) && c.cType == SQL_C_INTERVAL_DAY_TO_SECOND) {
            // The structure's six digits of a fraction.
            SQLHDESC apd = nullptr;
            SQLGetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr);
            SQLSetDescField(apd, 1, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(6), 0);
            // Comes last because ODBC unbinds a record of the application's descriptor when fields
            // such as its precision are set; without it the parameter would have no data.
            SQLSetDescField(apd, 1, SQL_DESC_DATA_PTR, bytes.data(), 0);
        }
        if (SQL_SUCCEEDED(rc))
            rc = SQLExecute(stmt_);
        // Fetched before Reset, as the next calls on the statement discard its diagnostics.
        const std::vector<std::string> states = rc == SQL_SUCCESS ? std::vector<std::string>{} : States(SQL_HANDLE_STMT, stmt_);
        const std::string diag = rc == SQL_SUCCESS ? "" : StmtDiag(stmt_);
        Reset(stmt_);
        // held stays empty when the table has no row, because Eval then fails without setting it;
        // that is how a refused insert is recognised. want is the same text cast by the server, so
        // both sides are in the server's own spelling.
        std::optional<std::string> held, want;
        oracle_.Eval("SELECT " + asText + " FROM " + table, &held, &error);
        oracle_.Eval("SELECT CAST($$" + c.value + "$$ AS " + c.ddl + ")" + (c.ddl == "money" ? "::numeric::text" : "::text"),
                     &want, &error);
        const std::string got = "rc " + N(rc) + (diag.empty() ? "" : " " + diag) + ", the column holds " +
                                (held ? "'" + *held + "'" : "nothing");
        // The table's states for a value its SQL type cannot take: text
        // losing whole digits (22001), a number out of range (22003), an
        // interval's leading field (22015).
        const std::vector<std::string> allowed = {"22001", "22003", "22015"};
        // An error needs one of the table's states and must have left no row. Any other outcome, a
        // warning included, has to have stored exactly the wanted value, so a value silently
        // rounded or cut is a difference.
        if (rc == SQL_ERROR) {
            const bool ok = std::any_of(states.begin(), states.end(), [&](const std::string &s) { return Contains(allowed, s); });
            if (!ok || held)
                result = Difference{"a value beyond the mapped type is written whole or refused with the table's state",
                                    got};
        } else if (!held || !want || *held != *want) {
            result = Difference{"a value beyond the mapped type is written whole or refused with the table's state",
                                "expected '" + want.value_or("?") + "'; " + got};
        }
        drop();
        return result;
    }
    if (!oracle_.Run("INSERT INTO " + table + " VALUES (1, $1)", {c.value}, &error)) {
        drop();
        return Difference{"the oracle cannot store a cell's value", error};
    }
    // Read back so that the driver is judged against what the column holds, not against the text
    // that was sent.
    std::optional<std::string> stored;
    oracle_.Eval("SELECT " + asText + " FROM " + table, &stored, &error);
    if (!SQL_SUCCEEDED(Exec(stmt_, "SELECT v FROM " + table)) || !SQL_SUCCEEDED(SQLFetch(stmt_))) {
        result = Difference{"a value beyond the mapped type can be fetched", StmtDiag()};
        Reset(stmt_);
        drop();
        return result;
    }
    // The longest number drawn has a sign, 100 digits and a point, well below 400 units, so the
    // text is never cut for lack of room. 64 octets hold the largest of the fixed C types, the
    // interval structure among them.
    const SQLLEN buffer = IsTextC(c.cType) ? 400 * UnitOf(c.cType) : 64;
    const Delivered d = GetData(stmt_, 1, c.cType, buffer);
    // The cursor is closed before the oracle drops the table from its own connection, since an
    // open result could hold a lock the DROP would wait for.
    Reset(stmt_);
    drop();
    // Numbers and MONEY follow the checker's general rules for exact types, given the column's
    // precision and scale. The interval rules after this block are written out here.
    if (!interval) {
        const Type t = WideNumberType(c.ddl);
        const auto v = stored ? ParseValue(t, *stored) : std::nullopt;
        if (!v)
            return Difference{"the oracle's text of a value", stored.value_or("NULL")};
        return CheckDelivery(t, *v, c.cType, buffer, NarrowUtf8(), d, nullptr);
    }
    // A day-time interval: ODBC's text of it, or its structures (the
    // leading field takes what the fields after it do not, 22015 beyond its
    // 32 bits; a field the structure lacks is cut, 01S07), never a month.
    const auto w = stored ? ReadWideInterval(*stored) : std::nullopt;
    if (!w)
        return Difference{"the oracle's text of an interval", stored.value_or("NULL")};
    const std::string got = "rc " + N(d.rc) + " " + Joined(d.states);
    if (c.cType == SQL_C_INTERVAL_MONTH)
        return d.rc == SQL_ERROR && Contains(d.states, "07006") ? std::nullopt
                                                                 : std::optional<Difference>(Difference{
                                                                       "a day-time interval is no month", got});
    if (IsTextC(c.cType)) {
        if (d.rc != SQL_SUCCESS)
            return Difference{"a day-time interval beyond 2^63 microseconds is read as text", got};
        std::string text;
        if (c.cType == SQL_C_WCHAR) {
            // Copied instead of cast, as the delivered octets need not be aligned for char16_t. An
            // odd last octet is dropped.
            std::u16string u(d.bytes.size() / 2, u'\0');
            std::memcpy(u.data(), d.bytes.data(), u.size() * 2);
            text = vnxtest::Utf8(u);
        } else {
            text.assign(d.bytes.begin(), d.bytes.end());
        }
        // Compared by its parts rather than as text, so "03.5" and "03.500000" are equal; what
        // counts is the sign, the days and the microseconds.
        const auto read = ReadOdbcInterval(text);
        if (!read || read->negative != w->negative || read->days != w->days || read->micros != w->micros)
            return Difference{"a day-time interval beyond 2^63 microseconds is read as text",
                              "'" + text + "', expected " + WideIntervalText(*w)};
        return std::nullopt;
    }
    struct Shape {
        SQLSMALLINT c;
        int first, last;  // 0 days, 1 hours, 2 minutes, 3 seconds
        SQLINTERVAL kind;
    };
    static constexpr Shape kShapes[] = {
        {SQL_C_INTERVAL_DAY, 0, 0, SQL_IS_DAY},
        {SQL_C_INTERVAL_HOUR, 1, 1, SQL_IS_HOUR},
        {SQL_C_INTERVAL_MINUTE, 2, 2, SQL_IS_MINUTE},
        {SQL_C_INTERVAL_SECOND, 3, 3, SQL_IS_SECOND},
        {SQL_C_INTERVAL_DAY_TO_HOUR, 0, 1, SQL_IS_DAY_TO_HOUR},
        {SQL_C_INTERVAL_DAY_TO_MINUTE, 0, 2, SQL_IS_DAY_TO_MINUTE},
        {SQL_C_INTERVAL_DAY_TO_SECOND, 0, 3, SQL_IS_DAY_TO_SECOND},
        {SQL_C_INTERVAL_HOUR_TO_MINUTE, 1, 2, SQL_IS_HOUR_TO_MINUTE},
        {SQL_C_INTERVAL_HOUR_TO_SECOND, 1, 3, SQL_IS_HOUR_TO_SECOND},
        {SQL_C_INTERVAL_MINUTE_TO_SECOND, 2, 3, SQL_IS_MINUTE_TO_SECOND},
    };
    const Shape *shape = nullptr;
    for (const Shape &s : kShapes)
        if (s.c == c.cType)
            shape = &s;
    // A C type added to WideReadTypes without a row in kShapes is reported as a gap in the model
    // instead of passing unchecked.
    if (!shape)
        return Difference{"model", std::string("no rule for ") + CTypeName(c.cType)};
    static constexpr unsigned __int128 kUnits[] = {86400000000ULL, 3600000000ULL, 60000000ULL, 1000000ULL};
    // Needs 128 bits: the largest interval drawn, 2147483647 days, is about 1.86 * 10^20
    // microseconds, and 64 bits end near 1.84 * 10^19.
    unsigned __int128 rest = static_cast<unsigned __int128>(w->days) * kUnits[0] + w->micros;
    uint64_t fields[4] = {};
    bool beyond = false;
    // The first field takes everything above it and each later one what remains. For 106751992
    // days 01:02:03.5, hour to second gives 106751992 * 24 + 1 = 2562047809 hours, which fits 32
    // bits, then 2, 3 and a rest of 500000. As minutes alone it is 153722868542, beyond 32 bits.
    // Just the first field can overflow, since the later ones are bounded by the unit before them.
    for (int f = shape->first; f <= shape->last; ++f) {
        const unsigned __int128 q = rest / kUnits[f];
        rest %= kUnits[f];
        if (q > UINT32_MAX)
            beyond = true;
        fields[f] = static_cast<uint64_t>(q);
    }
    if (beyond)
        return d.rc == SQL_ERROR && Contains(d.states, "22015")
                   ? std::nullopt
                   : std::optional<Difference>(Difference{"a leading field beyond 32 bits is 22015", got});
    // A shape ending in seconds keeps the rest as its fraction, so nothing is cut. Otherwise a
    // nonzero rest must be reported: one hour past a whole day leaves 3600000000 for a structure
    // of days, while a rest of zero has to succeed without a warning.
    const bool seconds = shape->last == 3;
    const bool cut = !seconds && rest != 0;
    if (cut ? !(d.rc == SQL_SUCCESS_WITH_INFO && Contains(d.states, "01S07")) : d.rc != SQL_SUCCESS)
        return Difference{cut ? "a trailing field the structure lacks is cut with 01S07"
                              : "a day-time interval beyond 2^63 microseconds is read whole",
                          got};
    SQL_INTERVAL_STRUCT s{};
    std::memcpy(&s, d.bytes.data(), std::min(d.bytes.size(), sizeof s));
    // Read as day_second whatever the kind. Fields outside the shape are expected to be 0, so a
    // driver that leaves something in them is caught too.
    const auto &ds = s.intval.day_second;
    const bool same = s.interval_type == shape->kind && (s.interval_sign == SQL_TRUE) == w->negative &&
                      ds.day == fields[0] && ds.hour == fields[1] && ds.minute == fields[2] && ds.second == fields[3] &&
                      ds.fraction == (seconds ? static_cast<uint64_t>(rest) : 0);
    if (!same) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "type %d sign %d %u days %u:%u:%u fraction %u", s.interval_type,
                      s.interval_sign, ds.day, ds.hour, ds.minute, ds.second, ds.fraction);
        return Difference{"wrong value", std::string("delivered ") + buf + ", expected " + WideIntervalText(*w)};
    }
    return std::nullopt;
}

// --- results longer than their description ------------------------------------------

std::optional<Difference> Checker::RunLongCell(const CellDraw &c)
{
    // An index outside the table takes the nearest row instead of reading past the end.
    const LongExpr &e = kLongExprs[std::clamp<int>(c.leading, 0, static_cast<int>(std::size(kLongExprs)) - 1)];
    const std::string base = e.bytes ? LongBytes(c.length) : LongText(c.length);
    // The server's hexadecimal input form of bytea, a backslash, an x and the digits; it lets the
    // oracle store zero bytes through a text parameter.
    const std::string baseText = e.bytes ? "\\x" + HexOf(base) : base;
    std::string error;
    const std::string table = "tc_" + std::to_string(getpid()) + "_long" + (unicode_ ? "w" : "a");
    const bool call = std::string_view(e.sql).rfind("{call", 0) == 0;
    const bool param = std::string_view(e.sql) == "SELECT ?";
    const std::string type = e.bytes ? "bytea" : "text";
    const auto drop = [&] {
        // The server tells functions apart by their input types, so the type belongs in the DROP
        // while the OUT parameter does not.
        if (call)
            oracle_.Run("DROP FUNCTION IF EXISTS " + table + "(" + type + ")", {}, &error);
        else
            oracle_.Run("DROP TABLE IF EXISTS " + table, {}, &error);
    };
    drop();
    std::optional<std::string> want;
    if (call) {
        // The function gives back its argument twice over, so the output is longer than the
        // parameter that went in.
        if (!oracle_.Run("CREATE FUNCTION " + table + "(a " + type + ", OUT o " + type +
                             ") LANGUAGE plpgsql AS $$ BEGIN o := a || a; END $$",
                         {}, &error))
            return Difference{"the oracle cannot make a procedure", error};
        want = e.bytes ? base + base : base + base;
    } else if (param) {
        want = base;
    } else {
        if (!oracle_.Run("CREATE TABLE " + table + " (k integer, v " + type + ")", {}, &error) ||
            !oracle_.Run("INSERT INTO " + table + " VALUES (1, $1)", {baseText}, &error)) {
            drop();
            return Difference{"the oracle cannot store a cell's value", error};
        }
        const std::string sql = Format(e.sql, table);
        const std::string inner = sql.substr(7);  // past "SELECT "
        // Cuts the statement so that the expression alone can be wrapped: from "v || v FROM t" the
        // expression is "v || v", and the oracle runs it as SELECT encode(v || v, 'hex') or (v ||
        // v)::text, followed by the same FROM and whatever comes after it.
        const size_t from = inner.find(" FROM ");
        const std::string expr = inner.substr(0, from);
        oracle_.Eval("SELECT " + (e.bytes ? "encode(" + expr + ", 'hex')" : "(" + expr + ")::text") +
                         inner.substr(from) + (inner.find("UNION") != std::string::npos ? "" : ""),
                     &want, &error);
        // Bytes have to come as hexadecimal because Eval reads a value up to its first zero octet,
        // and LongBytes starts with one. Each pair of digits makes one byte again: "25" is 37.
        if (want && e.bytes) {
            // The hexadecimal digits back into bytes.
            std::string bytes;
            for (size_t i = 0; i + 1 < want->size(); i += 2)
                bytes += static_cast<char>(std::stoi(want->substr(i, 2), nullptr, 16));
            want = bytes;
        }
    }
    if (!want) {
        drop();
        return Difference{"the oracle cannot compute a cell's value", error};
    }
    // What the C type holds of it: text itself, bytes themselves or as
    // hexadecimal text.
    std::string expected = e.bytes && c.cType != SQL_C_BINARY ? HexOf(*want) : *want;
    const SQLLEN unit = UnitOf(c.cType);
    // The value as the octets the C type delivers, since ODBC reports these lengths in octets: 100
    // letters are a target of 100 octets as SQL_C_CHAR and 200 as SQL_C_WCHAR.
    const auto asBytes = [&](const std::string &text) {
        if (c.cType != SQL_C_WCHAR)
            return text;
        const std::u16string u = vnxtest::Utf16(text);
        return std::string(reinterpret_cast<const char *>(u.data()), u.size() * 2);
    };
    const std::string target = asBytes(expected);
    std::string collected;
    std::string got;
    std::optional<Difference> result;
    // A piece size counts units, and for text one of them goes to the terminator: the smallest, 3,
    // gives a wide buffer of 6 octets that delivers two characters. Reading whole leaves room
    // beyond the target, so a result that is too long shows up as such instead of being cut.
    const SQLLEN piece = c.precision > 0 ? static_cast<SQLLEN>(c.precision) * unit
                                         : static_cast<SQLLEN>(target.size()) + 2 * unit + 16;
    SQLRETURN rc = SQL_SUCCESS;
    if (call) {
        // The output parameter in a buffer that holds it whole.
        std::vector<unsigned char> in(base.begin(), base.end());
        in.resize(std::max<size_t>(in.size(), 1) + 2, 0);
        SQLLEN inLength = static_cast<SQLLEN>(base.size());
        const SQLSMALLINT sqlType = e.bytes ? SQL_LONGVARBINARY : SQL_LONGVARCHAR;
        const SQLLEN room = static_cast<SQLLEN>(target.size()) + 2 * unit + 16;
        // Filled with a nonzero octet so that parts the driver did not write are not taken for
        // zeros it delivered.
        std::vector<unsigned char> out(static_cast<size_t>(room), 0x37);
        SQLLEN outLength = 0;
        rc = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, e.bytes ? SQL_C_BINARY : SQL_C_CHAR, sqlType, base.size(), 0,
                              in.data(), static_cast<SQLLEN>(in.size()), &inLength);
        if (SQL_SUCCEEDED(rc))
            rc = SQLBindParameter(stmt_, 2, SQL_PARAM_OUTPUT, c.cType, sqlType, 0, 0, out.data(), room, &outLength);
        if (SQL_SUCCEEDED(rc))
            rc = Exec(stmt_, Format(e.sql, table));
        got = "rc " + N(rc) + (rc == SQL_SUCCESS ? "" : " " + StmtDiag());
        // The output is copied only when the reported length is exactly the target's. Otherwise
        // collected stays empty, which cannot equal a target of at least 100 letters or bytes, so
        // the comparison below reports the cell.
        if (rc == SQL_SUCCESS && outLength == static_cast<SQLLEN>(target.size()))
            collected.assign(reinterpret_cast<const char *>(out.data()), static_cast<size_t>(outLength));
        else
            got += ", length " + N(outLength);
        Reset(stmt_);
        // The bindings point at vectors local to this block; left in place, the next execution on
        // the shared statement would use freed memory.
        SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
        drop();
        if (e.bytes && c.cType != SQL_C_BINARY ? Lower(collected) != target : collected != target)
            return Difference{std::string("a value longer than its description is read whole: ") + e.what,
                              got + ", " + N(static_cast<long long>(collected.size())) + " of " +
                                  N(static_cast<long long>(target.size())) + " octets as expected"};
        return std::nullopt;
    }
    // Declared outside the block below because the driver reads a bound parameter when it
    // executes, after that block has ended.
    std::vector<unsigned char> in;
    SQLLEN inLength = 0;
    if (param) {
        in.assign(base.begin(), base.end());
        in.resize(in.size() + 2, 0);
        inLength = static_cast<SQLLEN>(base.size());
        rc = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, e.bytes ? SQL_C_BINARY : SQL_C_CHAR,
                              e.bytes ? SQL_LONGVARBINARY : SQL_LONGVARCHAR, base.size(), 0, in.data(),
                              static_cast<SQLLEN>(in.size()), &inLength);
    }
    if (SQL_SUCCEEDED(rc))
        rc = Exec(stmt_, Format(e.sql, table));
    if (SQL_SUCCEEDED(rc))
        rc = SQLFetch(stmt_);
    if (!SQL_SUCCEEDED(rc)) {
        result = Difference{std::string("a value longer than its description can be fetched: ") + e.what,
                            "rc " + N(rc) + " " + StmtDiag()};
    } else {
        // Whole, or piece by piece: each piece but the last a truncation
        // (01004) whose length is what remains, or SQL_NO_TOTAL.
        for (int round = 0; round < 100000; ++round) {
            // Each SQLGetData on the same column goes on where the last one stopped. The limit on
            // rounds ends the loop for a driver that never reports the end, and it leaves enough
            // room: 80000 bytes read as 160000 hexadecimal digits, two to a piece, take 80000
            // rounds.
            const Delivered d = GetData(stmt_, 1, c.cType, piece);
            if (d.rc == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(d.rc)) {
                got = "rc " + N(d.rc) + " " + Joined(d.states) + " after " + N(static_cast<long long>(collected.size()));
                break;
            }
            // What is still to come before this piece: with a target of 200 octets and 60
            // collected, the driver has to report 140. The inner min keeps the unsigned
            // subtraction from wrapping when more has arrived than expected.
            const SQLLEN remains = static_cast<SQLLEN>(target.size() - std::min(target.size(), collected.size()));
            if (d.indicator != SQL_NO_TOTAL && d.indicator != remains) {
                got = "length " + N(d.indicator) + " where " + N(remains) + " octets remain";
                break;
            }
            // Added before the return code is examined, because the last piece comes with
            // SQL_SUCCESS and would otherwise be lost.
            collected.append(d.bytes.begin(), d.bytes.end());
            if (d.rc == SQL_SUCCESS)
                break;
            if (!Contains(d.states, "01004")) {
                got = "rc " + N(d.rc) + " " + Joined(d.states) + " for a piece";
                break;
            }
        }
    }
    Reset(stmt_);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    drop();
    if (result)
        return result;
    const bool same = e.bytes && c.cType != SQL_C_BINARY ? Lower(collected) == target : collected == target;
    // A message in got fails the cell even if the octets are right, so a wrong length or a missing
    // 01004 counts as a difference of its own.
    if (!same || !got.empty())
        return Difference{std::string("a value longer than its description is read ") +
                              (c.precision > 0 ? "in pieces: " : "whole: ") + e.what,
                          (got.empty() ? "" : got + "; ") + N(static_cast<long long>(collected.size())) + " of " +
                              N(static_cast<long long>(target.size())) + " octets" +
                              (same ? "" : ", not the value")};
    return std::nullopt;
}

// --- declared precision, scale and length ------------------------------------------

std::optional<Difference> Checker::RunDeclaredCell(const CellDraw &c)
{
    // Binds the value with its declared size, executes, and then derives the expected outcome from
    // c.value's text alone: either a certain SQLSTATE and no row, or an exact content of the
    // column. The driver's behaviour takes no part in that prediction.
    std::string error;
    std::string table;
    if (auto made = CellTable("decl", c.ddl, &table))
        return made;
    const bool decimal = c.sqlType == SQL_DECIMAL || c.sqlType == SQL_NUMERIC;
    const bool binary = c.sqlType == SQL_BINARY || c.sqlType == SQL_VARBINARY;
    const bool text = IsTextC(c.cType);
    // The C value.
    std::vector<unsigned char> bytes;
    SQLLEN length = 0;
    SQLSMALLINT numericPrecision = 0, numericScale = 0;
    std::string sent = c.value;  // the text the value is, as the model reads it
    const auto put = [&](const auto &v) {
        bytes.resize(sizeof v);
        std::memcpy(bytes.data(), &v, sizeof v);
        length = sizeof v;
    };
    // Bytes bound as SQL_C_CHAR take the text branch instead and travel as hexadecimal digits, two
    // for each byte, while the declared length goes on counting bytes.
    if (binary && c.cType == SQL_C_BINARY) {
        for (size_t i = 0; i + 1 < c.value.size(); i += 2)
            bytes.push_back(static_cast<unsigned char>(std::stoi(c.value.substr(i, 2), nullptr, 16)));
        length = static_cast<SQLLEN>(bytes.size());
    } else if (text) {
        if (c.cType == SQL_C_WCHAR) {
            const std::u16string u = vnxtest::Utf16(c.value);
            bytes.resize(u.size() * 2 + 2, 0);
            std::memcpy(bytes.data(), u.data(), u.size() * 2);
            length = static_cast<SQLLEN>(u.size() * 2);
        } else {
            bytes.assign(c.value.begin(), c.value.end());
            bytes.push_back(0);
            length = static_cast<SQLLEN>(c.value.size());
        }
    } else if (c.cType == SQL_C_DOUBLE) {
        put(std::strtod(c.value.c_str(), nullptr));
    } else if (c.cType == SQL_C_SLONG) {
        put(static_cast<SQLINTEGER>(std::strtol(c.value.c_str(), nullptr, 10)));
    } else if (c.cType == SQL_C_SBIGINT) {
        put(static_cast<SQLBIGINT>(std::strtoll(c.value.c_str(), nullptr, 10)));
    } else if (c.cType == SQL_C_NUMERIC) {
        // The structure of the value's own digits, its precision and scale
        // given in the APD.
        SQL_NUMERIC_STRUCT n{};
        const bool negative = c.value[0] == '-';
        // All digits are gathered as one integer and the point becomes the scale. "-12.50" gives
        // the digits 1250, scale 2, precision 4 and sign 0, and val holds 0x04E2 with its lowest
        // octet first, E2 then 04. At most 38 digits are drawn, which 128 bits can hold.
        std::string digits;
        const size_t point = c.value.find('.');
        for (char ch : c.value)
            if (std::isdigit(static_cast<unsigned char>(ch)))
                digits += ch;
        numericScale = static_cast<SQLSMALLINT>(point == std::string::npos ? 0 : c.value.size() - point - 1);
        numericPrecision = static_cast<SQLSMALLINT>(std::clamp<size_t>(digits.size(), 1, 38));
        unsigned __int128 v = 0;
        for (char ch : digits)
            v = v * 10 + static_cast<unsigned>(ch - '0');
        for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i, v >>= 8)
            n.val[i] = static_cast<SQLCHAR>(v & 0xFF);
        n.sign = negative ? 0 : 1;
        n.precision = static_cast<SQLCHAR>(numericPrecision);
        n.scale = static_cast<SQLSCHAR>(numericScale);
        put(n);
    }
    // An empty value would let data() be null, which a bind may read as something other than an
    // empty value. The padding gives it a real address while length stays 0.
    bytes.resize(std::max<size_t>(bytes.size(), 64), 0);
    // When set, SQLBindParameter gets precision 38 or length 8000 with scale 0 instead of the
    // declared figures, so the outcome shows whether the driver heeds the IPD's fields set after
    // the bind.
    const bool viaIpd = c.leading == 1;
    SQLRETURN rc = Prepare(stmt_, "INSERT INTO " + table + " (k, v) VALUES (1, ?)");
    const SQLULEN size = static_cast<SQLULEN>(c.length);
    const SQLSMALLINT scale = static_cast<SQLSMALLINT>(std::max(c.scale, 0));
    if (SQL_SUCCEEDED(rc))
        rc = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, viaIpd ? (decimal ? 38 : 8000) : size,
                              viaIpd ? 0 : scale, bytes.data(), static_cast<SQLLEN>(bytes.size()), &length);
    if (SQL_SUCCEEDED(rc) && viaIpd) {
        // The declared size and digits set in the IPD's record after the
        // bind: precision and scale of a decimal, the length of others.
        SQLHDESC ipd = nullptr;
        SQLGetStmtAttr(stmt_, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr);
        // Does nothing once a call has failed, so the first error remains in rc, the execution is
        // skipped and its diagnostics are the ones reported.
        const auto set = [&](SQLSMALLINT field, long v) {
            if (SQL_SUCCEEDED(rc))
                rc = SQLSetDescField(ipd, 1, field, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(v)), 0);
        };
        if (decimal) {
            set(SQL_DESC_PRECISION, c.length);
            set(SQL_DESC_SCALE, scale);
        } else {
            set(SQL_DESC_LENGTH, c.length);
        }
    }
    // SQLBindParameter's size and digits describe the SQL side. The C side of an SQL_C_NUMERIC has
    // scale 0 unless the APD says otherwise, and 12.50 would then be taken for 1250.
    if (SQL_SUCCEEDED(rc) && c.cType == SQL_C_NUMERIC) {
        SQLHDESC apd = nullptr;
        SQLGetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr);
        SQLSetDescField(apd, 1, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(numericPrecision)), 0);
        SQLSetDescField(apd, 1, SQL_DESC_SCALE, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(numericScale)), 0);
        SQLSetDescField(apd, 1, SQL_DESC_DATA_PTR, bytes.data(), 0);
    }
    if (SQL_SUCCEEDED(rc))
        rc = SQLExecute(stmt_);
    const std::vector<std::string> states = rc == SQL_SUCCESS ? std::vector<std::string>{} : States(SQL_HANDLE_STMT, stmt_);
    const std::string diag = rc == SQL_SUCCESS ? "" : StmtDiag(stmt_);
    Reset(stmt_);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    std::optional<std::string> held;
    const std::string asText = binary ? "encode(v, 'hex')" : decimal ? "v::text" : "v";
    oracle_.Eval("SELECT " + asText + " FROM " + table, &held, &error);
    Drop(table);
    const std::string got = "rc " + N(rc) + (diag.empty() ? "" : " " + diag) + ", the column holds " +
                            (held ? "'" + *held + "'" : "nothing");
    // The model.  Characters and bytes beyond the declared length: 22001.
    std::string state;
    std::string expect = c.value;
    // Whether success has to come without a warning. It is lifted for decimals sent as text, where
    // SQL_SUCCESS_WITH_INFO is accepted as long as the column holds the value.
    bool quiet = true;
    if (binary) {
        // Two hexadecimal digits make one byte, so a value of 12 digits is 6 bytes and exceeds a
        // declared length of 5.
        if (static_cast<long>(c.value.size() / 2) > c.length)
            state = "22001";
    } else if (!decimal) {
        if (CharCount(c.value) > c.length)
            state = "22001";
    } else {
        // Whole digits beyond precision less scale: 22001 for text (a
        // truncation of it), 22003 for a number; a fraction beyond the
        // scale: 22001 for text with a nonzero digit cut, the column's to
        // round for a number (SQL_SUCCESS).
        const bool negative = c.value[0] == '-';
        const std::string body = c.value.substr(negative ? 1 : 0);
        const size_t point = body.find('.');
        std::string whole = body.substr(0, point);
        // Leading zeros take no part of the precision: "0" becomes empty, so 0.25 fits a declared
        // precision and scale of 2 and 2, which leave no whole digit. The min covers a text of
        // zeros alone, where the search finds nothing and the whole of it is erased.
        whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
        const std::string fraction = point == std::string::npos ? "" : body.substr(point + 1);
        // With precision 5 and scale 2, 123.456 loses a nonzero 6: as text it must be refused with
        // 22001, as a number it is written and the column keeps 123.4560000000. 123.450 loses just
        // a zero and passes either way. The size test comes first because the search starts at the
        // scale.
        const bool cut = fraction.size() > static_cast<size_t>(scale) &&
                         fraction.find_first_not_of('0', static_cast<size_t>(scale)) != std::string::npos;
        if (static_cast<long>(whole.size()) > c.length - scale)
            state = text ? "22001" : "22003";
        else if (text && cut)
            state = "22001";
        // The column (scale 10) holds the value exactly.
        std::string f = fraction;
        f.resize(10, '0');
        // The server's numeric has no negative zero, so a drawn "-0" or "-0.00" is expected back
        // without its sign.
        const bool zero = whole.empty() && f.find_first_not_of('0') == std::string::npos;
        expect = (negative && !zero ? "-" : "") + (whole.empty() ? "0" : whole) + "." + f;
        quiet = !text;
    }
    if (!state.empty()) {
        // The error alone is not enough: the state must be the predicted one and no row may have
        // been written.
        if (rc != SQL_ERROR || !Contains(states, state) || held)
            return Difference{"a value beyond its declared " + std::string(decimal ? "precision and scale" : "length") +
                                  " is refused with " + state,
                              got};
        return std::nullopt;
    }
    if (!SQL_SUCCEEDED(rc) || (quiet && rc != SQL_SUCCESS))
        return Difference{"a value within its declared size and digits is written", "expected " + expect + "; " + got};
    std::string want = expect;
    if (binary)
        want = Lower(c.value);
    if (!held || *held != want)
        return Difference{"the column holds what was written", "expected '" + want + "'; " + got};
    return std::nullopt;
}

// --- where a marker sits ------------------------------------------------------------

std::optional<Difference> Checker::RunMarkerCell(const CellDraw &c)
{
    std::string table;
    if (auto made = CellTable("mark", c.ddl, &table))
        return made;
    Described col;
    // The driver's own description of the column in a result is the yardstick; the marker has to
    // agree with it in type, size and digits. Nullability is fetched but not compared.
    if (SQL_SUCCEEDED(Exec(stmt_, "SELECT v FROM " + table)))
        col = Describe(stmt_, 1);
    Reset(stmt_);
    // The order is that of c.leading as DrawReach draws it, and RunReaches holds back the last two
    // places by number, so a new place belongs at the end and both have to be adapted.
    static const char *const kPlaces[] = {
        "INSERT INTO %s (k, v) VALUES (1, ?)",
        "SELECT k FROM %s WHERE v = ?",
        "UPDATE %s SET v = ? WHERE k = 1",
        "SELECT k FROM %s WHERE v IN (?, ?)",
        "SELECT k FROM %s WHERE k IN (SELECT k FROM %s WHERE v = ?)",
        "SELECT k FROM %s t1 WHERE EXISTS (SELECT 1 FROM %s t2 WHERE t2.v = ? AND t2.k = t1.k)",
    };
    const std::string sql = Format(kPlaces[std::clamp(c.leading, 0, 5)], table);
    std::optional<Difference> result;
    if (!col.ok) {
        result = Difference{"a cell's column is described", StmtDiag()};
    } else if (!SQL_SUCCEEDED(Prepare(stmt_, sql))) {
        result = Difference{"a statement with a marker is prepared", sql + ": " + StmtDiag()};
    } else {
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        // Asks about the first marker only, also for the IN list with its two. The statement is
        // prepared but never executed, so no values are bound.
        const SQLRETURN rc = SQLDescribeParam(stmt_, 1, &type, &size, &digits, &nullable);
        if (rc != SQL_SUCCESS)
            result = Difference{"SQLDescribeParam of a marker", sql + ": rc " + N(rc) + " " + StmtDiag()};
        else if (type != col.type || size != col.size || digits != col.digits)
            result = Difference{"a marker is described as the column it meets",
                                sql + ": (" + N(type) + ", " + N(static_cast<long long>(size)) + ", " + N(digits) +
                                    "), the column (" + N(col.type) + ", " + N(static_cast<long long>(col.size)) +
                                    ", " + N(col.digits) + ")"};
    }
    Reset(stmt_);
    Drop(table);
    return result;
}

// --- one column described three ways --------------------------------------------------

std::optional<Difference> Checker::RunThreeWaysCell(const CellDraw &c)
{
    std::string table;
    if (auto made = CellTable("three", c.ddl, &table))
        return made;
    // SQLColAttribute of the column in a result.
    SQLLEN type = 0, octets = 0, radix = 0, precision = 0, scale = 0;
    bool ok = SQL_SUCCEEDED(Exec(stmt_, "SELECT v FROM " + table));
    // After a first failure ok stays false and the remaining attributes are not asked for; they
    // keep their 0 and the cell is reported further down.
    const auto attr = [&](SQLUSMALLINT field, SQLLEN *out) {
        ok = ok && SQL_SUCCEEDED(unicode_ ? SQLColAttributeW(stmt_, 1, field, nullptr, 0, nullptr, out)
                                          : SQLColAttribute(stmt_, 1, field, nullptr, 0, nullptr, out));
    };
    attr(SQL_DESC_CONCISE_TYPE, &type);
    attr(SQL_DESC_OCTET_LENGTH, &octets);
    attr(SQL_DESC_NUM_PREC_RADIX, &radix);
    attr(SQL_DESC_PRECISION, &precision);
    attr(SQL_DESC_SCALE, &scale);
    Reset(stmt_);
    // SQLColumns of the column: DATA_TYPE (5), BUFFER_LENGTH (8),
    // DECIMAL_DIGITS (9), NUM_PREC_RADIX (10).
    std::optional<long> columnsType, bufferLength, decimalDigits, columnsRadix;
    // Copies that can be written to, because the ODBC functions take pointers to non-const text.
    std::u16string wideTable = vnxtest::Utf16(table), wideColumn = u"v";
    std::string narrowTable = table, narrowColumn = "v";
    const SQLRETURN listed0 =
        unicode_ ? SQLColumnsW(stmt_, nullptr, 0, nullptr, 0, reinterpret_cast<SQLWCHAR *>(wideTable.data()), SQL_NTS,
                               reinterpret_cast<SQLWCHAR *>(wideColumn.data()), SQL_NTS)
                 : SQLColumns(stmt_, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR *>(narrowTable.data()), SQL_NTS,
                              reinterpret_cast<SQLCHAR *>(narrowColumn.data()), SQL_NTS);
    if (SQL_SUCCEEDED(listed0) && SQL_SUCCEEDED(SQLFetch(stmt_))) {
        const auto field = [&](SQLUSMALLINT col) -> std::optional<long> {
            SQLINTEGER v = 0;
            SQLLEN ind = 0;
            if (!SQL_SUCCEEDED(SQLGetData(stmt_, col, SQL_C_SLONG, &v, 0, &ind)) || ind == SQL_NULL_DATA)
                return std::nullopt;
            return static_cast<long>(v);
        };
        // Read in ascending order of column, which ODBC asks for unless a driver offers SQLGetData
        // in any order.
        columnsType = field(5);
        bufferLength = field(8);
        decimalDigits = field(9);
        columnsRadix = field(10);
    }
    Reset(stmt_);
    // SQLGetTypeInfo of the column's type: NUM_PREC_RADIX (18).  A row of
    // another DATA_TYPE (the closest listed type standing in for one the
    // list has no row of) describes no column of this type.
    std::optional<long> listRadix;
    // Stays false when no row has exactly this type; the list then takes no part in the comparison
    // of the radix, rather than counting as a NULL.
    bool listed = false;
    if (SQL_SUCCEEDED(SQLGetTypeInfo(stmt_, static_cast<SQLSMALLINT>(type)))) {
        while (SQL_SUCCEEDED(SQLFetch(stmt_)) && !listed) {
            SQLINTEGER v = 0;
            SQLSMALLINT dataType = 0;
            SQLLEN ind = 0;
            if (!SQL_SUCCEEDED(SQLGetData(stmt_, 2, SQL_C_SSHORT, &dataType, 0, &ind)) || dataType != type)
                continue;
            listed = true;
            if (SQL_SUCCEEDED(SQLGetData(stmt_, 18, SQL_C_SLONG, &v, 0, &ind)) && ind != SQL_NULL_DATA)
                listRadix = static_cast<long>(v);
        }
    }
    Reset(stmt_);
    Drop(table);
    const auto show = [](const std::optional<long> &v) { return v ? N(*v) : std::string("NULL"); };
    const std::string all = "ColAttribute (type " + N(type) + ", octets " + N(octets) + ", radix " + N(radix) +
                            ", scale " + N(scale) + "), SQLColumns (type " + show(columnsType) + ", BUFFER_LENGTH " +
                            show(bufferLength) + ", DECIMAL_DIGITS " + show(decimalDigits) + ", NUM_PREC_RADIX " +
                            show(columnsRadix) + "), SQLGetTypeInfo (NUM_PREC_RADIX " + show(listRadix) + ")";
    // columnsType is empty when SQLColumns failed, gave no row or had no type, so the comparisons
    // below can rely on it.
    if (!ok || !columnsType)
        return Difference{"a column is described three ways", all};
    const bool number = type == SQL_DECIMAL || type == SQL_NUMERIC || type == SQL_INTEGER || type == SQL_SMALLINT ||
                        type == SQL_TINYINT || type == SQL_BIGINT || type == SQL_REAL || type == SQL_FLOAT ||
                        type == SQL_DOUBLE;
    const bool exact = number && type != SQL_REAL && type != SQL_FLOAT && type != SQL_DOUBLE;
    const bool fraction = type == SQL_TYPE_TIME || type == SQL_TYPE_TIMESTAMP ||
                          (type >= SQL_INTERVAL_SECOND && type <= SQL_INTERVAL_MINUTE_TO_SECOND) ||
                          type == SQL_INTERVAL_DAY_TO_SECOND;
    if (*columnsType != type)
        return Difference{"SQLColumns' DATA_TYPE is the column's type", all};
    if (!bufferLength || *bufferLength != octets)
        return Difference{"SQLColumns' BUFFER_LENGTH is the column's octet length", all};
    // SQLColAttribute returns a plain number and cannot say NULL, so its 0 is matched with the
    // NULL of the catalog functions. A DECIMAL needs 10 in each place, a date 0 here and NULL
    // there.
    if ((radix == 0 ? std::optional<long>() : std::optional<long>(radix)) != columnsRadix ||
        (listed && columnsRadix != listRadix))
        return Difference{"NUM_PREC_RADIX is the same three ways (NULL for a type that is no number)", all};
    // An exact type passes with 10 alone; REAL, FLOAT and DOUBLE pass with 2 or with 10, as ODBC
    // lets their precision be counted in bits or in decimal digits.
    if (number && radix != (exact ? 10 : 2) && radix != 10)
        return Difference{"a number's NUM_PREC_RADIX is 10 or 2", all};
    // ODBC's decimal digits: a decimal's scale, 0 for the integers and
    // SQL_BIT, not applicable (NULL) for reals and the types without a
    // fraction.
    const bool whole = exact || type == SQL_BIT;
    // Types with a fraction of a second are exempt from this rule and the next, so their
    // DECIMAL_DIGITS may be a number or NULL.
    if (!whole && !fraction && decimalDigits)
        return Difference{"DECIMAL_DIGITS is NULL where a type has no digits after the point", all};
    // For DECIMAL(12,3) both must be 3 and for INTEGER both 0; a NULL fails here.
    if (whole && (!decimalDigits || *decimalDigits != scale))
        return Difference{"DECIMAL_DIGITS is the column's scale", all};
    return std::nullopt;
}

}  // namespace typecheck
