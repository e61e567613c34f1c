// The lengths that come with the application's text arguments.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

// A text argument's length that a call refuses (S1090, HY090): negative and
// not SQL_NTS, which marks a NUL-terminated text.
constexpr bool RefusedLength(int64_t length) { return length < 0 && length != SQL_NTS; }

// A wide value's length in octets that ends within a UTF-16 unit: an
// invalid length (HY090) wherever a wide value's length is taken.
constexpr bool HalfUnitLength(bool wide, int64_t length) { return wide && length > 0 && length % 2 != 0; }

// The C types whose bound values take their length from the length buffer:
// text and byte strings.  A negative length there that marks nothing
// (SQL_NTS, SQL_NULL_DATA, SQL_COLUMN_IGNORE, SQL_DEFAULT_PARAM, data at
// execution) is invalid (HY090).
constexpr bool VariableLengthCType(int cType)
{
    return cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY;
}
