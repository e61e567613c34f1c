// Column and parameter descriptions.
//
// `ColumnInfo` is the database layer's description of one result column or
// parameter.  The agent builds arrays of them when it prepares, the cursor
// library adds the base names, and the core reads copies to answer
// SQLDescribeCol, SQLColAttribute, SQLNumResultCols and SQLDescribeParam and
// to size its datasets.  Arrays are allocated zeroed with ColumnInfoAlloc and
// released with ColumnInfoFree, which knows the four name strings that each
// record owns; whoever receives an array from the operation table releases
// it that way.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

inline constexpr uint32_t kColumnInfoNameMax = 40;

// Parameter names of a procedure call carry the direction in their first
// two characters.
inline constexpr char kParamDirInput[] = "*I";
inline constexpr char kParamDirOutput[] = "*O";
inline constexpr char kParamDirInOut[] = "*B";
inline constexpr char kParamDirUnknown[] = "*U";
// The third character of a procedure parameter's name: 'D' when the
// procedure declares a default for it.
inline constexpr char kParamHasDefault = 'D';

// The nullability word: bits 0-3 the nullability (SQL_NO_NULLS 0,
// SQL_NULLABLE 1, 2 unknown); bits 4-7 the updatability plus 1, 0 when the
// description carries none (so 1 there marks a read-only column).
inline constexpr uint32_t kNullabilityMask = 0x0F;
inline constexpr uint32_t kUpdatabilityShift = 4;
inline constexpr uint32_t kUpdatabilityMask = 0xF0;

struct ColumnInfo {
    char name[kColumnInfoNameMax + 1];  // always terminated
    char *baseCatalog;                  // owned, NULL unless the cursor library knows it
    char *baseSchema;                   // owned
    char *baseTable;                    // owned
    char *baseColumn;                   // owned: the full name, or the base column name
    int16_t ingresType;                 // OpenAPI type code; -9999 not described yet
    int32_t sqlType;                    // ODBC SQL type
    uint32_t nullable;                  // nullability word (above)
    uint32_t columnSize;                // ODBC column size
    int16_t decimalDigits;              // ODBC decimal digits
    uint32_t displaySize;               // ODBC display size
    uint32_t datasetType;               // CTYPE of the dataset column holding the values
    uint32_t datasetLength;             // precision from which DatasetElemSize sizes the cell
};

// The bytes a value of the described type takes at most as the driver's
// text (its octet length): the column size counts characters, which take
// two bytes in UTF-16, up to four in narrow UTF-8 (the Unicode driver's,
// the ANSI driver's in a UTF-8 locale) and one in the ANSI driver's
// single-byte code page; other types' sizes are unchanged.
int64_t ColumnInfoOctets(const ColumnInfo &col);

// The column's name as the result gives it: `name`, or the full text in
// `baseColumn` when `name` is empty or holds only its first
// kColumnInfoNameMax bytes.
// A base column that the cursor library put there (the table column behind
// an alias) does not continue `name` and is not taken.
const char *ColumnInfoLabel(const ColumnInfo &col);

// A zeroed array of max(count, 1) records; NULL when memory is exhausted.
ColumnInfo *ColumnInfoAlloc(uint16_t count);

// Frees each non-NULL name string of the first `count` records (catalog,
// schema, table, base column), then the array.  NULL is ignored.
void ColumnInfoFree(ColumnInfo *array, uint16_t count);

// The interval types: the SQL and the C type codes are the same numbers.
inline bool IsIntervalType(int32_t type) { return type >= 101 && type <= 113; }

// The date, time and timestamp types of both ODBC versions: the SQL and
// the C type codes are the same numbers.
inline bool IsDateTimeType(int32_t type)
{
    switch (type) {
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP:
        return true;
    default:
        return false;
    }
}
