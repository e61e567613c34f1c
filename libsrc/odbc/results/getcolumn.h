// Reading result cells into application buffers.
//
// `GetColumn` moves one cell of a dataset into one application binding: a
// bound column when a row is fetched, the target of SQLGetData, or an output
// parameter after an execute.  It deals with NULL values and the indicator,
// the bookmark column 0, SQL_C_DEFAULT and SQL_ARD_TYPE, reading a value in
// pieces over several SQLGetData calls, and hands the cell to the converter
// of its kind (converters.h: text, numbers, binary and date-time, each in a
// file of its own).
//
// Beside it live the small facts and routines about application buffers
// that the converters, binding and the parameter code share: the default C
// type of an SQL type, the fixed size of a C type, the four copy-out
// routines with the ODBC truncation rules, hexadecimal digits, clearing the
// target of a NULL value and the C-type names of trace lines.
//
// Everything runs inside a call the dispatcher validated and locked.  Return
// values are ODBC return codes (SQLRETURN: 0, 1, -1, 100); the internal error
// code of a warning or failure is left in the statement's error field (or in
// the error field a copy-out routine is handed).  Code 19 (01004) stays
// pending for the rest of one call: a later conversion of the same call
// still answers SQL_SUCCESS_WITH_INFO.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <array>
#include <cstdint>

struct Stmt;
struct BoundColumn;
struct Dataset;
struct GetDataArgs;

// Internal error codes (rows of the SQLSTATE table) that conversions set.
namespace conv {
enum : uint32_t {
    kColumnRange = 17,       // S1002
    kProgramType = 18,       // S1003
    kTruncated = 19,         // 01004
    kInvalidArgument = 21,   // S1009
    kBufferLength = 25,      // S1090
    kNotCapable = 43,        // S1C00
    kRestrictedType = 49,    // 07006
    kOutOfRange = 58,        // 22003
    kNotANumber = 59,        // 22005 (22018 in ODBC 3)
    kDateOverflow = 60,      // 22008 (22007 in ODBC 3)
    kLengthMismatch = 62,    // 22026
    kCursorState = 64,       // 24000
    kOutputParams = 80,      // IM906: the next GetColumn converts an output parameter
    kNoMoreData = 82,        // IM907
    kFractionCut = 104,      // 01S07
    kIntervalOverflow = 120,  // 22015
    kIndicatorNeeded = 118,  // 22002
    kDatetimeField = 179,    // 22008 in every version
};
}  // namespace conv

// SQL_C_DEFAULT and SQL_ARD_TYPE as they appear in a binding.
inline constexpr int16_t kCTypeDefault = SQL_C_DEFAULT;  // 99
inline constexpr int16_t kCTypeArd = SQL_ARD_TYPE;       // -99

// --- reading a cell ----------------------------------------------------------

// Converts the cell (binding->column, row) of `data` into the binding.  Row
// is 0-based in the dataset; column 0 is the bookmark.  SQL_C_DEFAULT with a
// buffer length of 0 stores the fixed size of the chosen C type back into
// the binding.  A cut text, wide or binary value leaves its rest in the
// statement's piecewise state, so the next call for the same cell returns
// the next piece; SQL_NO_DATA once nothing is left.  When the statement's
// error code is 80 (IM906) on entry the call converts an output parameter:
// the code is cleared and the APD takes the place of the ARD.
SQLRETURN GetColumn(Stmt *stmt, uint32_t row, BoundColumn *binding, const Dataset *data);

// GetColumn for the common SQLGetData of a new cell (column c, row) of a
// result row that holds a value: a cell in the target's own form (an
// integer of its width, a double, a date or a timestamp structure), a REAL
// for SQL_C_DOUBLE, or narrow text that the buffer of `length` bytes holds
// whole in the application's form.  True when it made the call, the result
// in *rc, the indicator (0) and the length written as GetColumn writes them;
// false, with nothing changed, for every other case.
bool GetColumnDirect(Stmt *stmt, uint32_t row, uint16_t c, int16_t cType, void *target, int64_t length,
                     int64_t *lengthPtr, int64_t *indicatorPtr, const Dataset *data, SQLRETURN *rc);

// A bookmark (a row number; 0 names no row) into the bookmark column's
// binding: SQL_C_BOOKMARK as its 8 bytes, SQL_C_VARBOOKMARK as 8 bytes
// never cut (S1090 for a buffer that cannot hold them), the length 8 and
// the indicator 0.
SQLRETURN BookmarkToBinding(Stmt *stmt, uint32_t bookmark, const BoundColumn &binding);

// Fills the statement's column value cache with the next piece, at most
// `maximum` bytes, of the long value that its piecewise state names, from
// the database layer's long-data slot: 0; 82 (IM907) when nothing is left;
// 43 (S1C00) when the layer reads no long values (an empty slot); or the
// layer's code with its messages queued on the statement.  GetColumn is its
// only caller, so it is defined beside it.
uint32_t StmtFetchColumnValue(Stmt *stmt, uint32_t maximum, int32_t cType);

// --- application C types -----------------------------------------------------

namespace conv_detail {
struct SqlToCType {
    int32_t sqlType;
    int16_t cType2;  // for an ODBC 2 application
    int16_t cType3;  // for ODBC 3
};
inline constexpr std::array<SqlToCType, 26> kDefaultCTypes{{
    {SQL_GUID, SQL_C_CHAR, SQL_C_CHAR},
    {SQL_WLONGVARCHAR, SQL_C_WCHAR, SQL_C_WCHAR},
    {SQL_WVARCHAR, SQL_C_WCHAR, SQL_C_WCHAR},
    {SQL_WCHAR, SQL_C_WCHAR, SQL_C_WCHAR},
    {SQL_BIT, SQL_C_BIT, SQL_C_BIT},
    {SQL_TINYINT, SQL_C_TINYINT, SQL_C_TINYINT},
    {SQL_BIGINT, SQL_C_CHAR, SQL_C_SBIGINT},
    {SQL_LONGVARBINARY, SQL_C_BINARY, SQL_C_BINARY},
    {SQL_VARBINARY, SQL_C_BINARY, SQL_C_BINARY},
    {SQL_BINARY, SQL_C_BINARY, SQL_C_BINARY},
    {SQL_LONGVARCHAR, SQL_C_CHAR, SQL_C_CHAR},
    {SQL_CHAR, SQL_C_CHAR, SQL_C_CHAR},
    {SQL_NUMERIC, SQL_C_CHAR, SQL_C_CHAR},
    {SQL_DECIMAL, SQL_C_CHAR, SQL_C_CHAR},
    {SQL_VARCHAR, SQL_C_CHAR, SQL_C_CHAR},
    {SQL_INTEGER, SQL_C_LONG, SQL_C_LONG},
    {SQL_SMALLINT, SQL_C_SHORT, SQL_C_SHORT},
    {SQL_FLOAT, SQL_C_DOUBLE, SQL_C_DOUBLE},
    {SQL_DOUBLE, SQL_C_DOUBLE, SQL_C_DOUBLE},
    {SQL_REAL, SQL_C_FLOAT, SQL_C_FLOAT},
    {SQL_DATE, SQL_C_DATE, SQL_C_TYPE_DATE},
    {SQL_TIME, SQL_C_TIME, SQL_C_TYPE_TIME},
    {SQL_TIMESTAMP, SQL_C_TIMESTAMP, SQL_C_TYPE_TIMESTAMP},
    {SQL_TYPE_DATE, SQL_C_TYPE_DATE, SQL_C_TYPE_DATE},
    {SQL_TYPE_TIME, SQL_C_TYPE_TIME, SQL_C_TYPE_TIME},
    {SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP},
}};

}  // namespace conv_detail

// The C type that SQL_C_DEFAULT stands for, by the application's ODBC
// version; only the exact version 3 selects the ODBC 3 codes.  An SQL type
// the table does not know (0 included) is its own answer.
constexpr int16_t DefaultCType(int32_t sqlType, uint32_t version)
{
    for (const auto &row : conv_detail::kDefaultCTypes)
        if (row.sqlType == sqlType)
            return version == 3 ? row.cType3 : row.cType2;
    return static_cast<int16_t>(sqlType);
}

// The C type that SQL_C_DEFAULT stands for in an application's binding of
// a column or parameter of SQL type `sqlType`: DefaultCType, except that an
// ODBC 2 application reads and sends wide text as narrow text.
constexpr int16_t AppDefaultCType(int32_t sqlType, uint32_t version)
{
    if (version == 2 &&
        (sqlType == SQL_WLONGVARCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_WCHAR))
        return SQL_C_CHAR;
    return DefaultCType(sqlType, version);
}

// Octet size of a fixed-size C type; 0 for text, wide text, binary,
// SQL_C_DEFAULT and any code without a fixed size.
constexpr int64_t CTypeSize(int16_t cType)
{
    // Text, wide text, binary and SQL_C_DEFAULT take the buffer's size.
    switch (cType) {
    case SQL_C_UTINYINT:
    case SQL_C_STINYINT:
    case SQL_C_BIT:
    case SQL_C_TINYINT:
        return 1;
    case SQL_C_USHORT:
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
        return 2;
    case SQL_C_ULONG:
    case SQL_C_SLONG:
    case SQL_C_LONG:
    case SQL_C_FLOAT:
        return 4;
    case SQL_C_UBIGINT:
    case SQL_C_SBIGINT:
    case SQL_C_DOUBLE:
        return 8;
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
        return 6;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_GUID:
        return 16;
    case SQL_C_NUMERIC:
        return 19;
    case SQL_C_INTERVAL_YEAR:
    case SQL_C_INTERVAL_MONTH:
    case SQL_C_INTERVAL_DAY:
    case SQL_C_INTERVAL_HOUR:
    case SQL_C_INTERVAL_MINUTE:
    case SQL_C_INTERVAL_SECOND:
    case SQL_C_INTERVAL_YEAR_TO_MONTH:
    case SQL_C_INTERVAL_DAY_TO_HOUR:
    case SQL_C_INTERVAL_DAY_TO_MINUTE:
    case SQL_C_INTERVAL_DAY_TO_SECOND:
    case SQL_C_INTERVAL_HOUR_TO_MINUTE:
    case SQL_C_INTERVAL_HOUR_TO_SECOND:
    case SQL_C_INTERVAL_MINUTE_TO_SECOND:
        return sizeof(SQL_INTERVAL_STRUCT);
    default:
        return 0;
    }
}

// The name of a C type for trace lines; "(unknown type)" for others.
const char *CTypeName(int32_t cType);

// --- copying out -------------------------------------------------------------
//
// Each copies a value of n units into `target` of `size` bytes: a (n or
// more) units are available in this piece, t is the value's total (0: n;
// SQL_NO_TOTAL -4: unknown).  *lengthOut receives t (or n) in the units of
// the target, before anything else.  Size 0 writes nothing and gives 01004.
// A value that does not fit is cut to whole characters and terminated when
// `terminate` asks for a terminator (01004), or refused with 22003 when
// truncation is not allowed.  A piece shorter than the total is 01004 too.
// Results: 0, 1 when 01004 is pending in *error (set here or earlier in the
// same call), -1 on 22003 (nothing written).

// Bytes to bytes; a NUL byte follows with `terminate`.
SQLRETURN CopyOutChar(const void *source, int64_t n, int64_t a, int64_t t, bool terminate,
                      bool allowTruncation, void *target, int64_t size, int64_t *lengthOut,
                      uint32_t *error);
// UCS-2 to a single-byte process code page, lengths in characters.
SQLRETURN CopyOutWideToChar(const char16_t *source, int64_t n, int64_t a, int64_t t,
                            bool terminate, bool allowTruncation, void *target, int64_t size,
                            int64_t *lengthOut, uint32_t *error);
// A single-byte process code page (or ASCII text, in any page) to UCS-2,
// lengths in characters, size in bytes; *lengthOut receives bytes.
SQLRETURN CopyOutCharToWide(const char *source, int64_t n, int64_t a, int64_t t, bool terminate,
                            bool allowTruncation, void *target, int64_t size, int64_t *lengthOut,
                            uint32_t *error);
// Between UTF-8 and UTF-16: UTF-8 to UTF-16 (a and t in bytes, *lengthOut
// the bytes of the UTF-16 result) and UTF-16 to UTF-8 (a and t in units,
// *lengthOut the bytes of the UTF-8 result); t 0 means a.  Always
// terminated, truncation allowed, cut to whole characters (never within a
// UTF-8 sequence or a surrogate pair); a malformed sequence or a lone
// surrogate reads as U+FFFD.  *lengthOut is SQL_NO_TOTAL when the value
// goes on beyond this piece (t SQL_NO_TOTAL or more than a).
SQLRETURN CopyOutUtf8ToWide(const char *source, int64_t a, int64_t t, void *target, int64_t size,
                            int64_t *lengthOut, uint32_t *error);
SQLRETURN CopyOutWideToUtf8(const char16_t *source, int64_t a, int64_t t, void *target,
                            int64_t size, int64_t *lengthOut, uint32_t *error);
// UTF-8 to a single-byte process code page, a and t in bytes, *lengthOut
// the bytes of the code-page result (one a character, '?' for what the page lacks);
// terminated with `terminate`, otherwise as the two above.
SQLRETURN CopyOutUtf8ToCodePage(const char *source, int64_t a, int64_t t, bool terminate,
                                void *target, int64_t size, int64_t *lengthOut, uint32_t *error);
// UCS-2 to UCS-2, lengths and size in bytes, a 16-bit terminator.
SQLRETURN CopyOutWide(const void *source, int64_t n, int64_t a, int64_t t, bool terminate,
                      bool allowTruncation, void *target, int64_t size, int64_t *lengthOut,
                      uint32_t *error);

// --- hexadecimal ---------------------------------------------------------------

// 0-9 for '0'-'9', 10-15 for 'a'-'f' and 'A'-'F', 0 for anything else.
constexpr uint8_t HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    return 0;
}

// Writes m / 2 bytes from m hexadecimal digits (an odd last digit is
// ignored; a character that is no digit counts as 0).
void HexToBytes(uint8_t *target, const char *text, int64_t m);

// --- NULL values ---------------------------------------------------------------

// Clears the target of a NULL value: the C type's fixed size, or the whole
// buffer for text, wide text and binary targets with a positive buffer
// length.  Nothing without a data pointer.
void NullTargetClear(const BoundColumn *binding, int16_t cType);
