// The converters behind GetColumn, one family per kind of source cell:
// text and wide text (conv_text.cpp), integers and reals (conv_number.cpp),
// byte strings, dates, times and timestamps (conv_binary_datetime.cpp),
// intervals, which arrive as text (conv_interval.cpp).
//
// Each delivers one value into one application target described by a
// `ConvTarget`: the resolved C type, the buffer and its length, the length
// pointer, the statement's error field, and the precision and scale of an
// SQL_C_NUMERIC target.  Results are ODBC return codes 0, 1 or -1; the
// internal code of a warning or failure is stored in *error (01004 is left
// pending for the rest of the call, see getcolumn.h).  Nothing is written to
// the target on -1.  Fixed-size targets (integers, reals, structures) ignore
// the buffer length and report their size through the length pointer.
//
// All text is parsed and formatted in the "C" locale, whatever the
// application's locale says.
#pragma once

#include "shared/column_info.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

struct ConvTarget {
    int16_t cType;
    void *data;
    int64_t bufferLength;
    int64_t *lengthPtr;
    uint32_t *error;
    int16_t numericScale = 0;       // SQL_C_NUMERIC only
    uint32_t numericPrecision = 0;  // SQL_C_NUMERIC only; 0 = take it from the value
    // The interval structures: digits of the seconds' fraction (units of
    // the fraction field), and of the leading field (0: its 32 bits).
    int16_t secondsPrecision = 6;
    int32_t leadingPrecision = 0;
};

// A finite value that a 4-byte float cannot hold (SQL_C_FLOAT gives 22003
// for it); infinities and NaN stay what they are.
inline bool BeyondFloat(double value)
{
    return std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max();
}

// Whether a text target (SQL_C_CHAR or SQL_C_WCHAR) has room for the whole
// digits of the number written in `text` and a terminator: those before the
// point, or all of it when it has an exponent.  Only fraction digits may be
// cut from a number.  A buffer length of 0 asks for the length alone: true.
bool WholeDigitsFit(const char *text, int64_t n, const ConvTarget &to);
// Whether a text target has room for what a date ("yyyy-mm-dd"), time
// ("hh:mm:ss") or timestamp (both) of SQL type `sqlType` keeps in any
// buffer, and a terminator: only digits of a fraction (and a time zone)
// may be cut.  A buffer length of 0 asks for the length alone: true.
bool DateTimeTextFits(int32_t sqlType, const ConvTarget &to);

// A fixed-size value into its target: `size` bytes whatever the buffer
// length, the size through the length pointer; 01004 when an earlier part
// of the same call was cut, otherwise success.
SQLRETURN WriteFixed(const void *value, int64_t size, const ConvTarget &to);

// --- from text -------------------------------------------------------------

// Narrow text of a bytes available (t the total, -4 unknown) into any C
// type but the date-time ones (S1C00 there) and GUID only from 36
// characters.
SQLRETURN ConvertCHAR(const char *text, int64_t a, int64_t t, const ConvTarget &to);
// Wide (UCS-2) text, a and t in bytes; a GUID as from narrow text.
SQLRETURN ConvertWCHAR(const char16_t *text, int64_t a, int64_t t, const ConvTarget &to);
// Narrow text that carries a date, a time or a timestamp (optionally with a
// time-zone offset, which is dropped: the fields are those written) into a
// date, time or timestamp target; any other target goes to ConvertCHAR.
// `sqlType` is the column's: a time has no date for a date target, nor a
// date a time for a time target (07006).
SQLRETURN ConvertDateTimeText(const char *text, int64_t n, int32_t sqlType, const ConvTarget &to);

// The parsers.  Each returns 0, 1 with a warning code in *error, or -1
// with the failure in *error.  An integer or GUID parse that succeeds sets
// *error to 0 first (so an earlier 01004 of the call is dropped).
//
// Integer of n characters within [minimum, maximum] (blanks around it, a
// sign, digits, and a fraction that is cut with 01S07); 22005 for what is
// no number, 22003 out of range.  The value comes back as the two's
// complement bits of the 64-bit result.
int32_t CharToNumber(const char *text, int64_t n, int64_t minimum, uint64_t maximum,
                     uint64_t *out, uint32_t *error);
// The same for the 64-bit targets (only the trace line differs).
int32_t CharToNumber64(const char *text, int64_t n, int64_t minimum, uint64_t maximum,
                       uint64_t *out, uint32_t *error);
// A real: an optional leading '$', ',' thousands separators anywhere.
int32_t CharToDecimal(const char *text, int64_t n, double *out, uint32_t *error);
// An SQL_NUMERIC_STRUCT at `scale` and `precision` (0: the digits it holds).
int32_t CharToNumeric(const char *text, int64_t n, SQL_NUMERIC_STRUCT *out, int32_t scale,
                      uint32_t precision, uint32_t *error);
// A GUID from exactly 36 characters 8-4-4-4-12.
int32_t CharToGuid(const char *text, int64_t n, SQLGUID *out, uint32_t *error);

// --- from numbers ------------------------------------------------------------

// An 8-, 16- or 32-bit integer, read as signed or unsigned.
SQLRETURN ConvertBYTE(uint8_t value, bool isSigned, const ConvTarget &to);
SQLRETURN ConvertSHORT(uint16_t value, bool isSigned, const ConvTarget &to);
SQLRETURN ConvertLONG(uint32_t value, bool isSigned, const ConvTarget &to);
SQLRETURN ConvertFLOAT(float value, const ConvTarget &to);
SQLRETURN ConvertDOUBLE(double value, const ConvTarget &to);
// A real that stands for an exact decimal of `scale` digits (a MONEY cell):
// delivered as the decimal text at that scale would be.
SQLRETURN ConvertScaledReal(double value, int16_t scale, const ConvTarget &to);

// x as an SQL_NUMERIC_STRUCT at `scale` and `precision`: 0; 1 with 01S07
// for a precision over 15; -1 with 22003 when it does not fit.
int32_t DoubleToNumeric(double x, SQL_NUMERIC_STRUCT *out, int32_t scale, uint32_t precision,
                        uint32_t *error);
// base to the power of exp by repeated multiplication (division for a
// negative exp); 1 for 0.
double PowerOfInt(double base, int32_t exp);

// --- intervals (conv_interval.cpp) -------------------------------------------------

// An interval column's text into a text target (whole, or 22003), an
// interval structure (07006 for one of the other kind, or any other target)
// or bytes (the structure of the column's own type, whole or 22003).
SQLRETURN ConvertIntervalText(const char *text, int64_t n, int32_t sqlType, const ConvTarget &to);
// An interval structure as the text of an interval literal's value:
// "[-]y-mm" or "[-]d hh:mm:ss.fffffffff", the sign for the whole interval,
// its fraction counted in units of the seconds precision.
std::string IntervalStructText(const SQL_INTERVAL_STRUCT &v, int secondsPrecision);
// A single-field interval structure of C type `cType` (a year, month, day,
// hour, minute or second interval) as the number of its field: "-3",
// "6.5"; empty for an interval of more fields.
std::string IntervalFieldText(const SQL_INTERVAL_STRUCT &v, int16_t cType, int secondsPrecision);
// Whether an interval structure is one: a known kind, the fields after the
// leading one within a unit of the field before, the fraction within its
// precision's digits.
bool IntervalStructValid(const SQL_INTERVAL_STRUCT &v, int secondsPrecision);

// Text for a parameter of an interval SQL type, read as ODBC reads an
// interval literal's value of that type: "[sign]y-m" for YEAR TO MONTH,
// "[sign]d hh:mm:ss[.f]" for DAY TO SECOND, the leading field alone for a
// single-field type, and so on, blanks around it; a sign applies to the
// whole interval.
enum class IntervalTextFault {
    None,
    NotALiteral,  // 22018: no literal of the type (another kind, other fields)
    Overflow,     // 22015: a leading field of more digits than the leading
                  // precision, a later one past its unit (25 hours), or
                  // fraction digits beyond the seconds precision
};
// On success *out (when given) holds the value as the server reads it in
// every interval style: each field with its unit and its own sign
// ("-1 days -2 hours -3 minutes -4.5 seconds").
IntervalTextFault IntervalTextOfType(std::string_view text, int32_t sqlType, int leadingPrecision,
                                     int secondsPrecision, std::string *out);
// Whether the leading field of an interval structure, in the units of the
// SQL type's leading field, has at most leadingPrecision digits.
bool IntervalStructLeadingFits(const SQL_INTERVAL_STRUCT &v, int32_t sqlType, int leadingPrecision);

// --- from byte strings, dates and times -------------------------------------------

SQLRETURN ConvertBINARY(const uint8_t *bytes, int64_t a, int64_t t, const ConvTarget &to);
// The cells {year, month, day}, {hour, minute, second} and the 16-byte
// timestamp; `scale` is the column's decimal digits (fraction digits kept
// in text).
SQLRETURN ConvertDATE(const uint8_t *cell, const ConvTarget &to);
// A time of day (hour, minute, second) with its fraction in billionths,
// of a column with `scale` digits of it.
SQLRETURN ConvertTIME(const uint8_t *cell, uint32_t fraction, int32_t scale, const ConvTarget &to);
SQLRETURN ConvertTIMESTAMP(const uint8_t *cell, int32_t scale, const ConvTarget &to);
