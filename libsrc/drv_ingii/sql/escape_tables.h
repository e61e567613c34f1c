// The tables of the escape translator: ODBC scalar functions and CONVERT
// target types with their Ingres templates.
//
// Both tables are sorted by name in case-insensitive order and searched by
// binary search (the order is checked at compile time).  In a function
// template '%' stands for the function's argument list as written, with its
// parentheses; a template without '%' drops the arguments.  A template
// beginning with '#' takes exactly two arguments, split at the first comma
// outside quotes and parentheses, and writes the first for "%1" and the
// second for "%2".  In a CONVERT template '%' stands for the value; no
// template means the value is used as it stands.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

struct EscapeTemplate {
    std::string_view name;
    const char *tmpl;  // nullptr: none
};

namespace escape_detail {

// Letters compare as lower case, so '_' sorts before them.
constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr int CompareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char x = Lower(a[i]);
        const char y = Lower(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <std::size_t N>
constexpr bool SortedNoCase(const std::array<EscapeTemplate, N> &table)
{
    for (std::size_t i = 1; i < N; ++i) {
        if (CompareNoCase(table[i - 1].name, table[i].name) >= 0)
            return false;
    }
    return true;
}

}  // namespace escape_detail

// {fn name(...)}.  LOCATE gives 0 for a string that is absent, as ODBC
// defines it; Ingres's locate() gives the length plus one, so the escape
// becomes POSITION.  LENGTH counts no trailing blanks.  WEEK numbers the
// weeks as ODBC does: week 1 holds January 1st and each later week starts
// on a Sunday; Ingres's weeks start on Monday and the days before the first
// Monday are week 0, so the Ingres week is moved by one where Sunday and
// January 1st say so.
inline constexpr std::array<EscapeTemplate, 39> kScalarFunctions{{
    {"abs", "abs%"},
    {"atan", "atan%"},
    {"bit_length", "length(%)*8"},
    {"char_length", "length%"},
    {"character_length", "length%"},
    {"concat", "concat%"},
    {"cos", "cos%"},
    {"curdate", "date('today')"},
    {"current_date", "date('today')"},
    {"current_time", "_time(int4(dbmsinfo('_bintim')))"},
    {"current_timestamp", "date('now')"},
    {"curtime", "_time(int4(dbmsinfo('_bintim')))"},
    {"database", "dbmsinfo('database')"},
    {"day", "date_part('day',%)"},
    {"dayofmonth", "date_part('day',%)"},
    {"exp", "exp%"},
    {"hour", "date_part('hr',%)"},
    {"ifnull", "ifnull%"},
    {"lcase", "lowercase%"},
    {"left", "left%"},
    {"length", "length(trim(%))"},
    {"locate", "#position(%1 IN %2)"},
    {"log", "log%"},
    {"log10", "log(%)/log(10)"},
    {"minute", "date_part('min',%)"},
    {"mod", "mod%"},
    {"month", "date_part('mo',%)"},
    {"now", "date('now')"},
    {"octet_length", "length%"},
    {"pi", "3.14159265358979"},
    {"quarter", "date_part('qtr',%)"},
    {"right", "right%"},
    {"second", "date_part('sec',%)"},
    {"sin", "sin%"},
    {"sqrt", "sqrt%"},
    {"ucase", "uppercase%"},
    {"user", "dbmsinfo('username')"},
    {"week",
     "(date_part('wk',%)+1+CASE WHEN dow(%)='Sun' THEN 1 ELSE 0 END"
     "-CASE WHEN dow(date_trunc('yr',%)) IN ('Sun','Mon') THEN 1 ELSE 0 END)"},
    {"year", "date_part('yr',%)"},
}};

// {fn CONVERT(value, type)}.  SQL_BIGINT is an 8-byte integer.
inline constexpr std::array<EscapeTemplate, 19> kConvertTypes{{
    {"SQL_BIGINT", "int8(%)"},
    {"SQL_BINARY", nullptr},
    {"SQL_BIT", "int1(%)"},
    {"SQL_CHAR", "char(%)"},
    {"SQL_DATE", "date(%)"},
    {"SQL_DECIMAL", nullptr},
    {"SQL_DOUBLE", "float8(%)"},
    {"SQL_FLOAT", "float8(%)"},
    {"SQL_INTEGER", "int4(%)"},
    {"SQL_LONGVARBINARY", nullptr},
    {"SQL_LONGVARCHAR", "varchar(%)"},
    {"SQL_NUMERIC", nullptr},
    {"SQL_REAL", "float8(%)"},
    {"SQL_SMALLINT", "int2(%)"},
    {"SQL_TIME", nullptr},
    {"SQL_TIMESTAMP", "date(%)"},
    {"SQL_TINYINT", "int1(%)"},
    {"SQL_VARBINARY", nullptr},
    {"SQL_VARCHAR", "varchar(%)"},
}};

static_assert(escape_detail::SortedNoCase(kScalarFunctions));
static_assert(escape_detail::SortedNoCase(kConvertTypes));

// The row of `name` (case-insensitive), or nullptr.
template <std::size_t N>
constexpr const EscapeTemplate *FindEscapeTemplate(const std::array<EscapeTemplate, N> &table,
                                                   std::string_view name)
{
    std::size_t lo = 0;
    std::size_t hi = N;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const int c = escape_detail::CompareNoCase(table[mid].name, name);
        if (c == 0)
            return &table[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}
