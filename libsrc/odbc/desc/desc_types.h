// The type rules of descriptor fields and column attributes.
//
// Several descriptor fields follow from a type code and one or two sizes:
// the verbose type and interval code of a concise type, the radix, the
// length and octet length, precision, scale, and the attributes SQL types
// carry (case sensitivity, searchability, signedness).  The same rules serve
// SQL types (IRD and IPD, from descriptions) and C types (ARD and APD, from
// bindings), so each takes a bare type code t.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace desc_rules {

constexpr bool In(int32_t t, std::initializer_list<int32_t> codes)
{
    for (int32_t c : codes)
        if (c == t)
            return true;
    return false;
}

constexpr bool Between(int32_t t, int32_t lo, int32_t hi) { return t >= lo && t <= hi; }

constexpr bool IsInterval(int32_t t) { return Between(t, 101, 113); }

// SQL_DESC_TYPE of a concise type: datetime codes give 9, intervals 10.
constexpr int32_t Verbose(int32_t t)
{
    if (In(t, {9, 10, 11, 91, 92, 93}))
        return 9;
    return IsInterval(t) ? 10 : t;
}

// SQL_DESC_DATETIME_INTERVAL_CODE of a concise type.
constexpr int32_t IntervalCode(int32_t t)
{
    if (In(t, {9, 91}))
        return 1;
    if (In(t, {10, 92}))
        return 2;
    if (In(t, {11, 93}))
        return 3;
    return IsInterval(t) ? t - 100 : 0;
}

// The concise type of a date, time or timestamp as an application of ODBC
// version `version` knows it: 91, 92, 93 in ODBC 3, 9, 10, 11 in ODBC 2.
// The database layer describes them by the ODBC 2 codes; a Driver Manager
// maps what SQLDescribeCol and SQLColAttribute return, but never what a
// descriptor read returns, so the driver answers in the application's codes.
constexpr int32_t ForVersion(int32_t t, uint32_t version)
{
    const int32_t code = IntervalCode(t);
    if (IsInterval(t) || code == 0)
        return t;
    return (version >= 3 ? 90 : 8) + code;
}

constexpr int32_t Radix(int32_t t)
{
    if (In(t, {6, 7, 8}))
        return 2;
    if (In(t, {-28, -27, -26, -25, -18, -17, -16, -15, -6, -5, 2, 3, 4, 5}))
        return 10;
    return 0;
}

// SQL_DESC_NUM_PREC_RADIX of a described column or parameter (SQL type t):
// the radix of the digits its precision counts.  A float's precision (and
// column size) counts decimal digits, as SQLColumns and SQLGetTypeInfo
// give it, so its radix is 10; a bound C type keeps Radix's.
constexpr int32_t DescribedRadix(int32_t t) { return In(t, {6, 7, 8}) ? 10 : Radix(t); }

// SQL_DESC_LENGTH: b for the character types, a for the binary and
// fixed-size ones.
constexpr int64_t Length(int32_t t, int64_t a, int64_t b)
{
    if (In(t, {-10, -9, -8, -1, 1, 12}))
        return b;
    if (Between(t, -28, -25) || Between(t, -18, -15) || In(t, {-7, -6, -5, -4, -3, -2}) ||
        Between(t, 2, 11) || In(t, {91, 92, 93}) || IsInterval(t))
        return a;
    return 0;
}

// SQL_DESC_OCTET_LENGTH: a for the variable types, else the fixed size.
constexpr int64_t OctetLength(int32_t t, int64_t a)
{
    if (In(t, {-10, -9, -8, -4, -3, -2, -1, 1, 12}))
        return a;
    if (In(t, {6, 8}))
        return 8;
    if (In(t, {2, 3}))
        return a + 2;
    if (In(t, {-17, -15, 5}))
        return 2;
    if (In(t, {-18, -16, 4, 7}))
        return 4;
    if (In(t, {-28, -26, -7, -6}))
        return 1;
    if (In(t, {-27, -25, -5}))
        return 8;
    if (In(t, {9, 10, 91, 92}))
        return 6;
    if (In(t, {11, 93}))
        return 16;
    return IsInterval(t) ? 34 : 0;
}

// SQL_DESC_PRECISION: digits of a number; of fractional seconds for a time,
// a timestamp and every interval with a seconds field.
constexpr int16_t Precision(int32_t t, int64_t a, int16_t d)
{
    if (Between(t, -28, -25) || Between(t, -18, -15) || In(t, {-6, -5}) || Between(t, 2, 8))
        return static_cast<int16_t>(a);
    if (In(t, {10, 11, 92, 93, 106, 110, 112, 113}))
        return d;
    return 0;
}

// SQL_DESC_DATETIME_INTERVAL_PRECISION of an interval of column size a and
// d digits of fractional seconds: the digits of its leading field, what the
// size holds beyond the fields after it (":mm" three characters, " hh"
// three, ".f..." the point and the digits); 0 for any other type.
constexpr int64_t LeadingPrecision(int32_t t, int64_t a, int16_t d)
{
    if (!IsInterval(t))
        return 0;
    const int64_t fraction = In(t, {106, 110, 112, 113}) && d > 0 ? d + 1 : 0;
    int64_t fields = 0;  // the fields after the leading one
    if (In(t, {107, 108, 111, 113}))
        fields = 1;
    else if (In(t, {109, 112}))
        fields = 2;
    else if (t == 110)
        fields = 3;
    const int64_t n = a - 3 * fields - fraction;
    return n > 0 ? n : 0;
}

constexpr int16_t Scale(int32_t t, int16_t d) { return In(t, {2, 3}) ? d : 0; }

constexpr int16_t Fixed(int32_t t, int16_t d)
{
    return In(t, {2, 3, 4, 5, -6, -5}) && d != 0 ? 1 : 0;
}

constexpr int32_t CaseSensitive(int32_t t) { return In(t, {-10, -9, -8, -1, 1, 12}) ? 1 : 0; }

constexpr int16_t Searchable(int32_t t)
{
    if (In(t, {-4, -3, -2}))
        return 0;
    if (In(t, {-9, -8, 1, 12}))
        return 3;
    return 2;
}

// The SQL type whose type-information row names a type: intervals are
// looked up as SQL_INTERVAL (10).
constexpr int32_t TypeNameCode(int32_t t) { return IsInterval(t) ? 10 : t; }

// SQL_DESC_UNSIGNED of an SQL type: SQL_FALSE for the signed numeric types,
// SQL_TRUE for every other type (unsigned, or not numeric at all).
constexpr int16_t Unsigned(int32_t t)
{
    return In(t, {-6, -5, 2, 3, 4, 5, 6, 7, 8}) ? 0 : 1;
}

}  // namespace desc_rules
