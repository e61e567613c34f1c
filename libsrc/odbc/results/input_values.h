// Application values that need more than a byte copy on their way into a
// dataset for the database layer.
//
// Parameter rows for an execute, values given at execution time and bound
// column values for SQLSetPos and SQLBulkOperations are copied into dataset
// cells by their callers; four kinds of value go through these routines
// instead: an ODBC date, time or timestamp escape ({d '...'}, {t '...'},
// {ts '...'}) in narrow or wide text, which becomes a DATE, TIME or
// TIMESTAMP cell; an SQL_NUMERIC_STRUCT, which becomes a double cell; and an
// SQLGUID, which becomes its 36-character text.  What is not a recognised
// escape is stored as the text it was; an escape whose value is no date or
// time is refused (22007), never sent as a date of zeros.  They run under
// the caller's connection lock and allocate nothing that outlives the call.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <string>

struct Coldata;

// Text of a GUID (8-4-4-4-12 upper-case hexadecimal) and the width of the
// narrow text cell (CTYPE_CHR) that holds it: the 36 characters and a
// terminator, so a reader of the cell that looks for the terminator finds
// it inside the cell.
inline constexpr uint32_t kGuidTextLength = 36;
inline constexpr uint32_t kGuidCellWidth = kGuidTextLength + 1;
// An interval's text: a sign, eleven digits of days and
// " hh:mm:ss.fffffffff" (a year-month one is shorter), and a terminator.
inline constexpr uint32_t kIntervalTextWidth = 40;

// What became of a value that starts with '{'.
enum class EscapeRead {
    Kept,     // the text as it was
    Stored,   // the structure of a date, time or timestamp escape
    Invalid,  // such an escape whose value is no date or time: nothing written
};

// `text` is a narrow value of n bytes whose first character is '{'.  When
// it is a date, time or timestamp escape ({d ...}, {t ...}, {ts ...} in
// lower case, the value as util/datetime.h reads it, nothing after it but
// the closing brace) that suits `sqlType` (0 when the caller has none and
// the escape decides; 9, 10, 11, 91, 92, 93; 12 keeps the text) and n is at
// least the structure's size, the cell receives the DATE, TIME or TIMESTAMP
// structure and `column` (when given) is retyped to CTYPE_DATE, CTYPE_TIME
// or CTYPE_TIMESTAMP with the structure's width.  Such an escape that holds
// no valid date or time is Invalid.  Otherwise n bytes of the text are
// copied into the cell unchanged, so the cell must hold n bytes (and at
// least 16 when a timestamp may be stored).
EscapeRead ParseDateTimeEscape(void *cell, const char *text, int64_t n, Coldata *column,
                               int32_t sqlType);

// The same for wide (UCS-2) text of n bytes; text that is kept is copied as
// the n bytes of UCS-2 it was given.
EscapeRead ParseDateTimeEscapeW(void *cell, const char16_t *text, int64_t n, Coldata *column,
                                int32_t sqlType);

// The value of a date, time or timestamp escape in the narrow text of n
// bytes (its first character '{') as the ISO text a database reads:
// "2015-11-07", "10:20:30", "2015-11-07 10:20:30.5"; empty when the text
// is no such escape or its value is no date or time.  For a column whose values are not all escapes of
// one kind, so that each value converts on its own as text.
std::string DateTimeEscapeText(const char *text, int64_t n);
// The same for wide (UCS-2) text of n bytes.
std::string DateTimeEscapeTextW(const char16_t *text, int64_t n);

// An application's text for a parameter of a date, time or timestamp SQL
// type (9, 10, 11, 91, 92, 93), read as ODBC reads it: blanks around it
// ignored, an ODBC date, time or timestamp literal ("yyyy-mm-dd",
// "hh:mm:ss[.f...]", "yyyy-mm-dd hh:mm:ss[.f...]") or its escape ({d '...'},
// {t '...'}, {ts '...'}).  Text of any other form (an Ingres date such as
// 'today' or '02/03/2024', an offset after the time) is NotLiteral
// (22018); a literal whose fields the SQL type has no room for (a time of
// day for a date, a date for a time, fractional digits beyond the
// parameter's `digits` or the six the server keeps) is FieldsLost (22008), never cut or rounded by the
// server; an escape whose value is no date or time is InvalidEscape
// (22007).  A Value's ISO text as the SQL type ("2024-02-29",
// "10:20:30.5", "2024-02-29 10:20:30.5"; a time for a timestamp falls on
// today) goes to `iso`.  `escape` (when given) tells whether the text is an
// escape that ParseDateTimeEscape stores whole as the SQL type's structure
// (any but a time escape for a timestamp, whose date is today's, and a
// timestamp escape with a fraction for a time, which no time structure holds).
enum class DateTimeText { Value, NotLiteral, FieldsLost, InvalidEscape };
DateTimeText ReadDateTimeText(const uint8_t *text, int64_t n, bool wide, int32_t sqlType, int16_t digits,
                              std::string *iso, bool *escape = nullptr);

// Why a value of C type cType cannot go as it is to a column or parameter
// of SQL type `sqlType` with `digits` of seconds precision, as an internal
// error code; 0 when it can, and for any value that is neither text for a
// date, time or timestamp type nor a date, time or timestamp structure.
// Text (n bytes, narrow or wide by cType) as ReadDateTimeText reads it:
// Whether an SQL type is one of the character types, narrow or wide.
bool IsCharacterSqlType(int32_t t);

// 22018 for no literal, 22008 for fields lost, 22007 for an escape whose
// value is no date; `escape` as there.  A structure (n readable bytes, -1:
// all of it) whose fields are out of their ranges is 22007 (22008 into a
// character type); one with fields the type has no room for (a time of
// day for a date, digits of a fraction beyond `digits` or six) is 22008.  One
// rule for parameters and for the rows SQLSetPos and SQLBulkOperations
// write: no server rounds or cuts what the application gave.  With
// `zoneOffset`, text may end with a UTC offset after its time, as the
// driver delivers a value of a column with a time zone: the rest is read.
uint32_t DateTimeRefusal(int16_t cType, const uint8_t *data, int64_t n, int32_t sqlType, int16_t digits,
                         bool *escape = nullptr, bool zoneOffset = false);

// Text of n bytes (narrow, or UCS-2 when `wide`) into a text cell of
// `width` bytes, cut to the cell: a date, time or timestamp escape as the
// ISO text of its value, anything else as it is.
void TextOrEscapeToCell(uint8_t *cell, uint32_t width, const uint8_t *text, int64_t n, bool wide);

// The 8-byte double of an SQL_NUMERIC_STRUCT (its precision is not used; a
// negative scale multiplies).
void NumericToDouble(void *cell, const SQL_NUMERIC_STRUCT &value);
// A numeric structure as its exact decimal text ("-123.45", "0.05",
// "1200" for scale -2), NUL-terminated in a cell of kNumericTextWidth
// bytes: all 39 digits the structure can hold survive.
inline constexpr uint32_t kNumericTextWidth = 48;
// The precision a numeric structure's descriptor record has by default.
inline constexpr int16_t kNumericDefaultPrecision = 38;
void NumericToText(void *cell, const SQL_NUMERIC_STRUCT &value);
// A numeric structure given as input, read as the descriptor record of its
// buffer says: input never takes the structure's own precision and scale,
// only the record's (the APD's for parameters, the ARD's for SQLSetPos and
// SQLBulkOperations; a record of SQL_C_NUMERIC has precision 38 and scale 0
// until the application sets them).  Its text goes to the cell as with
// NumericToText; false when the value has more digits than the precision.
bool NumericInputToText(void *cell, SQL_NUMERIC_STRUCT value, int16_t precision, int16_t scale);

// The GUID's 36 characters and a terminator: the cell must hold
// kGuidCellWidth bytes.
void GuidToText(void *cell, const SQLGUID &value);
