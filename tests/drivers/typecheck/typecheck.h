// The type checker: every type of the type list (and the few types the
// server holds beyond it), values drawn from a seed, written through a
// literal and through a parameter of each C type that ODBC converts to the
// type, read back into each C type that ODBC converts it to (bound, by
// SQLGetData whole and in pieces, in rowsets), and compared with the
// server's own text of the value, read through libpq.  The model of what
// ODBC delivers is kept to what the ODBC conversion tables say, value by
// value: a delivered value is read back into the model's form and compared,
// so the model never formats text the way the driver does.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace typecheck {

// The checker's draws: a number in [lo, hi], a chance of one in n, and a
// number as text.
template <class T>
T Pick(std::mt19937_64 &rng, T lo, T hi)
{
    return std::uniform_int_distribution<T>(lo, hi)(rng);
}
inline bool OneIn(std::mt19937_64 &rng, int n) { return Pick<int>(rng, 0, n - 1) == 0; }

// n drawn decimal digits; with `leading`, a first digit that is not 0
// (unless it is the only one).
inline std::string Digits(std::mt19937_64 &rng, int n, bool leading)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>('0' + Pick<int>(rng, i == 0 && leading && n > 1 ? 1 : 0, 9));
    return s;
}
inline std::string N(long long v) { return std::to_string(v); }

// What a value is, for the model.
enum class Kind {
    Int,         // TINYINT .. BIGINT
    Exact,       // DECIMAL, MONEY
    Approx,      // REAL, FLOAT
    Text,        // the character types, national and long ones included
    Binary,      // BYTE, BYTE VARYING, LONG BYTE
    Date,        // ANSIDATE
    Time,        // TIME, TIME WITH TIME ZONE
    Timestamp,   // TIMESTAMP, INGRESDATE, TIMESTAMP WITH TIME ZONE
    IntervalYM,  // INTERVAL YEAR TO MONTH
    IntervalDS,  // INTERVAL DAY TO SECOND
    Bool,        // BOOLEAN
};

// One type as a column is created with it.
struct Type {
    std::string name;       // the type list's TYPE_NAME (or the extra type's)
    std::string ddl;        // the column type as created: "DECIMAL(12,3)"
    Kind kind = Kind::Text;
    SQLSMALLINT listType = 0;  // DATA_TYPE of the type list row (0: not in the list)
    long length = 0;       // Text: characters; Binary: bytes; 0 for the long types
    int precision = 0;     // Exact: digits; Int: bytes of the integer; Approx: 4 or 8
    int scale = 0;         // Exact: scale; Time, Timestamp: digits of the fraction held
    bool fixed = false;    // CHAR, NCHAR, C, BYTE: padded to their length
    bool national = false; // NCHAR, NVARCHAR, LONG NVARCHAR
    bool isLong = false;   // LONG VARCHAR, LONG NVARCHAR, LONG BYTE
    bool zone = false;     // WITH TIME ZONE
    bool money = false;    // MONEY
    // The type list's row, for the description checks.
    long listSize = 0;
    int listMinScale = -1, listMaxScale = -1;
    int listRadix = -1;  // NUM_PREC_RADIX (-1: NULL)
};

// A value in the model's form.
struct Val {
    bool null = false;
    std::string text;      // Int, Exact: canonical decimal; Text: UTF-8; Binary: the bytes
    double real = 0;       // Approx
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    uint32_t nanos = 0;    // fraction of the second
    int zoneSecs = 0;      // seconds east of UTC (Kind Time and Timestamp with zone)
    int64_t months = 0;    // IntervalYM
    int64_t micros = 0;    // IntervalDS, days counted as 24 hours
    bool boolean = false;
};

// The value's text in the form the oracle gives it and the regression table
// holds it (see Oracle): a decimal, the text itself, hexadecimal bytes,
// "yyyy-mm-dd hh:mm:ss.ffffff+hh:mm", months, seconds, t or f.
std::string ValueText(const Type &t, const Val &v);
std::optional<Val> ParseValue(const Type &t, const std::string &text);
// The server's own text of an interval ("1 year 2 mons -3 days +04:05:06.5")
// as a day-time interval, a month counted as 30 days as the server counts
// it when it compares intervals.
std::optional<Val> ParseServerInterval(const std::string &text);
bool SameValue(const Type &t, const Val &a, const Val &b);
// Characters and UTF-16 units of a UTF-8 text.
long CharCount(const std::string &s);
long Utf16Units(const std::string &s);

// How a value is written.
enum class Write : uint8_t { Literal, Param };
// How it is read.
// Refused: the value is beyond the column, and writing it must fail.
// Computed: an expression of the column (Case::expression) is read and
// described, and the description fits its values.
// Cell: a cell of the conversion tables beyond the round trips (cells.cpp),
// its family and descriptor fields in the case's expression.
enum class Read : uint8_t { GetData, Pieces, Bound, Rowset, Cast, Describe, Refused, Computed, Cell };

// One case, as a failure is reported and the regression table holds it.
struct Case {
    std::string ddl;           // the column type
    std::string value;         // ValueText of the value ("" with null)
    bool null = false;
    Write write = Write::Literal;
    SQLSMALLINT writeCType = 0;  // for Write::Param
    Read read = Read::GetData;
    SQLSMALLINT readCType = SQL_C_CHAR;
    SQLLEN buffer = 0;         // target buffer octets; 0: room for the whole value
    std::string expression;    // Read::Computed: the expression of the column v
};
std::string CaseRow(const Case &c);  // the regression table's row for a case

// A cell of the conversion tables (cells.cpp): text read into a typed C
// target ("text"), an interval column read through the ARD's precisions
// ("interval"), a C value that the column may or may not take ("write"),
// a procedure's output or input-output parameter ("out", "inout"),
// SQL_DEFAULT_PARAM ("default"), a parameter array with NULLs among its
// sets ("array") and a value at execution in pieces ("pieces").
struct CellDraw {
    std::string family;
    std::string ddl;
    SQLSMALLINT cType = 0, sqlType = 0;
    std::string value;  // the text, or the C value ("d:1e-05", "date:-1,6,1", ...)
    int precision = -1, scale = -1, leading = -1;  // descriptor fields; the values' seed of an array
    // The column's length (for a date as text, the column size bound), the
    // sets, or an output's length before the call.
    long length = 0;
};
std::string CellText(const CellDraw &c);
std::optional<CellDraw> CellFromCase(const Case &c);

// A difference: what was checked, what ODBC's rules or the oracle expect
// and what came.
struct Difference {
    std::string check;  // a short name of the rule ("value lost with SQL_SUCCESS")
    std::string detail;
};

// The model: types from the type list, values drawn from a seed, and the C
// values that hold a value exactly.
std::optional<Type> TypeFromList(const std::string &name, SQLSMALLINT dataType, long columnSize,
                                 const std::string &createParams, int minScale, int maxScale, int radix,
                                 std::mt19937_64 &rng);
// The types the server holds beyond the type list.
std::vector<Type> ExtraTypes(std::mt19937_64 &rng);
// A type from its column type text, as the regression table names it.
std::optional<Type> TypeFromDdl(const std::string &ddl);
std::vector<Val> DrawValues(const Type &t, std::mt19937_64 &rng, int count, bool cp1252Only);
// Simpler values of the type than v, for shrinking a case: shorter text,
// fewer digits, no zone, a plainer date.
std::vector<Val> Simpler(const Type &t, const Val &v);
// A value just beyond what the column holds (one character, byte or whole
// digit too many) and the SQLSTATE that writing it must fail with; nothing
// for a type without such a limit here.
std::optional<std::pair<Val, std::string>> BeyondLimit(const Type &t);
// The literal that writes the value.
std::string Literal(const Type &t, const Val &v);
// The value as the column holds it (CHAR padded, BYTE padded on reading).
Val Stored(const Type &t, const Val &v);

// The C types ODBC converts to the type and from it.
std::vector<SQLSMALLINT> WriteCTypes(const Type &t);
// Expressions of a column v of the type that the server computes (upper(v),
// v * 2, a literal), whose descriptions must fit their values.
std::vector<std::string> ComputedExpressions(const Type &t);
std::vector<SQLSMALLINT> ReadCTypes(const Type &t);
const char *CTypeName(SQLSMALLINT cType);
SQLSMALLINT CTypeFromName(const std::string &name);

// A C value of type cType that holds v exactly, in `bytes`; false when the
// C type cannot hold it.  `unicode` chooses the narrow text of the driver.
struct CValue {
    std::vector<unsigned char> bytes;
    SQLLEN length = 0;           // octets (text: without the terminator)
    SQLSMALLINT precision = 0, scale = 0;  // SQL_C_NUMERIC's
};
bool MakeCValue(const Type &t, const Val &v, SQLSMALLINT cType, bool narrowUtf8, CValue *out);

// The C types' forms: text, variable length, the unit of a text, the
// size of a fixed one.
inline bool IsTextC(SQLSMALLINT c) { return c == SQL_C_CHAR || c == SQL_C_WCHAR; }
inline bool IsVariableC(SQLSMALLINT c) { return IsTextC(c) || c == SQL_C_BINARY; }
inline SQLLEN UnitOf(SQLSMALLINT c) { return c == SQL_C_WCHAR ? 2 : 1; }

inline size_t FixedBytes(SQLSMALLINT c)
{
    switch (c) {
    case SQL_C_BIT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
        return 1;
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
        return 2;
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_FLOAT:
        return 4;
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_DOUBLE:
        return 8;
    case SQL_C_NUMERIC:
        return sizeof(SQL_NUMERIC_STRUCT);
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
        return 6;
    case SQL_C_TYPE_TIMESTAMP:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    default:
        return sizeof(SQL_INTERVAL_STRUCT);
    }
}

// The SQL type a parameter of the column's described type is bound as for
// a C value: a value with its time zone is no ODBC literal of the
// column's date-time type, so its text is given as text.
inline SQLSMALLINT BindSqlType(const Type &t, SQLSMALLINT cType, SQLSMALLINT described)
{
    if (t.zone && IsTextC(cType))
        return cType == SQL_C_WCHAR ? SQL_WVARCHAR : SQL_VARCHAR;
    return described;
}

// What a read delivered.
struct Delivered {
    SQLRETURN rc = SQL_SUCCESS;
    std::vector<std::string> states;   // the statement's SQLSTATEs after the call
    SQLLEN indicator = 0;
    std::vector<unsigned char> bytes;  // the target's bytes (text without its terminator)
    bool terminated = true;            // text: a terminator followed the bytes
};

// Compares a delivery of v (as the column holds it) into cType through a
// buffer of `buffer` octets with ODBC's rules: every loss is a warning or an
// error with its SQLSTATE.  `whole` is the whole text that a larger buffer
// delivered, for a cut one.  Nothing: the delivery is right.
std::optional<Difference> CheckDelivery(const Type &t, const Val &v, SQLSMALLINT cType, SQLLEN buffer,
                                        bool narrowUtf8, const Delivered &d, const std::string *whole);

// Whether a value, as its text delivered it, fits the column's described
// size and digits: characters (UTF-16 units of a national type), bytes,
// whole digits and digits after the point, digits of a fraction.
std::optional<Difference> CheckFits(const Type &t, SQLULEN size, SQLSMALLINT digits, const Val &v,
                                    const std::string &textUtf8);

}  // namespace typecheck
