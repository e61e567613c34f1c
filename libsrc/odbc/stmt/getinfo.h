// SQLGetInfo.
//
// The core answers a handful of information types itself (the data-source
// name, the driver's ODBC version, the API conformance, the DTC transition
// cost and, unless the database layer answers them, the SQL_CONVERT_*
// masks); every other type it asks of the database layer and keeps the
// answer in one of the connection's three caches, so each answer crosses the
// operation table once per connection.  Each cached type has a fixed slot in
// the cache of its kind; the tables below give them.
#pragma once

#include "odbc/common/call_args.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <array>
#include <cstdint>

struct Conn;

// A type the database layer answers, with its cache slot (0: never cached).
struct InfoSlot {
    uint16_t type;
    uint16_t slot;
};

// 16-bit answers (the low 16 bits of the layer's 32-bit answer).
inline constexpr auto kInfoShortTypes = std::to_array<InfoSlot>({
    {SQL_MAX_DRIVER_CONNECTIONS, 1},   {SQL_MAX_CONCURRENT_ACTIVITIES, 2},
    {SQL_ODBC_SAG_CLI_CONFORMANCE, 16}, {SQL_ODBC_SQL_CONFORMANCE, 17},
    {SQL_CONCAT_NULL_BEHAVIOR, 3},     {SQL_CURSOR_COMMIT_BEHAVIOR, 5},
    {SQL_CURSOR_ROLLBACK_BEHAVIOR, 6}, {SQL_IDENTIFIER_CASE, 7},
    {SQL_MAX_COLUMN_NAME_LEN, 8},      {SQL_MAX_CURSOR_NAME_LEN, 9},
    {SQL_MAX_SCHEMA_NAME_LEN, 10},     {SQL_MAX_PROCEDURE_NAME_LEN, 11},
    {SQL_MAX_CATALOG_NAME_LEN, 12},    {SQL_MAX_TABLE_NAME_LEN, 13},
    {SQL_TXN_CAPABLE, 18},             {SQL_CORRELATION_NAME, 4},
    {SQL_NON_NULLABLE_COLUMNS, 14},    {SQL_FILE_USAGE, 19},
    {SQL_NULL_COLLATION, 28},          {SQL_GROUP_BY, 20},
    {SQL_QUOTED_IDENTIFIER_CASE, 30},  {SQL_MAX_COLUMNS_IN_GROUP_BY, 21},
    {SQL_MAX_COLUMNS_IN_INDEX, 22},    {SQL_MAX_COLUMNS_IN_ORDER_BY, 23},
    {SQL_MAX_COLUMNS_IN_SELECT, 24},   {SQL_MAX_COLUMNS_IN_TABLE, 25},
    {SQL_MAX_TABLES_IN_SELECT, 26},    {SQL_MAX_USER_NAME_LEN, 27},
    {SQL_CATALOG_LOCATION, 29},        {SQL_ACTIVE_ENVIRONMENTS, 31},
    {SQL_MAX_IDENTIFIER_LEN, 33},      {SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, 32},
});

// The ODBC 2 number of the outer-join capabilities; it shares the slot of
// SQL_OJ_CAPABILITIES.
inline constexpr uint16_t kInfoOjCapabilities2 = 65003;

// 32-bit answers.
inline constexpr auto kInfoNumericTypes = std::to_array<InfoSlot>({
    {SQL_DRIVER_HDBC, 3},
    {SQL_DRIVER_HENV, 4},
    {SQL_DRIVER_HSTMT, 5},
    {SQL_FETCH_DIRECTION, 6},
    {SQL_DEFAULT_TXN_ISOLATION, 2},
    {SQL_SCROLL_CONCURRENCY, 8},
    {SQL_SCROLL_OPTIONS, 9},
    {SQL_CONVERT_FUNCTIONS, 1},
    {SQL_NUMERIC_FUNCTIONS, 7},
    {SQL_STRING_FUNCTIONS, 10},
    {SQL_SYSTEM_FUNCTIONS, 11},
    {SQL_TIMEDATE_FUNCTIONS, 12},
    {SQL_TXN_ISOLATION_OPTION, 13},
    {SQL_DRIVER_HLIB, 16},
    {SQL_LOCK_TYPES, 18},
    {SQL_POS_OPERATIONS, 26},
    {SQL_POSITIONED_STATEMENTS, 25},
    {SQL_GETDATA_EXTENSIONS, 17},
    {SQL_BOOKMARK_PERSISTENCE, 15},
    {SQL_STATIC_SENSITIVITY, 28},
    {SQL_ALTER_TABLE, 14},
    {SQL_SCHEMA_USAGE, 24},
    {SQL_CATALOG_USAGE, 27},
    {SQL_SUBQUERIES, 29},
    {SQL_UNION, 32},
    {SQL_MAX_INDEX_SIZE, 21},
    {SQL_MAX_ROW_SIZE, 22},
    {SQL_MAX_STATEMENT_LEN, 23},
    {SQL_MAX_CHAR_LITERAL_LEN, 20},
    {SQL_TIMEDATE_ADD_INTERVALS, 30},
    {SQL_TIMEDATE_DIFF_INTERVALS, 31},
    {SQL_MAX_BINARY_LITERAL_LEN, 19},
    {SQL_OJ_CAPABILITIES, 33},
    {SQL_ALTER_DOMAIN, 35},
    {SQL_SQL_CONFORMANCE, 87},
    {SQL_DATETIME_LITERALS, 53},
    {SQL_BATCH_ROW_COUNT, 37},
    {SQL_BATCH_SUPPORT, 38},
    {SQL_CONVERT_INTERVAL_DAY_TIME, 39},
    {SQL_CONVERT_INTERVAL_YEAR_MONTH, 40},
    {SQL_CREATE_ASSERTION, 44},
    {SQL_CREATE_CHARACTER_SET, 45},
    {SQL_CREATE_COLLATION, 46},
    {SQL_CREATE_DOMAIN, 47},
    {SQL_CREATE_SCHEMA, 48},
    {SQL_CREATE_TABLE, 49},
    {SQL_CREATE_TRANSLATION, 50},
    {SQL_CREATE_VIEW, 51},
    {SQL_DRIVER_HDESC, 55},
    {SQL_DROP_ASSERTION, 56},
    {SQL_DROP_CHARACTER_SET, 57},
    {SQL_DROP_COLLATION, 58},
    {SQL_DROP_DOMAIN, 59},
    {SQL_DROP_SCHEMA, 60},
    {SQL_DROP_TABLE, 61},
    {SQL_DROP_TRANSLATION, 62},
    {SQL_DROP_VIEW, 63},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, 64},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, 65},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, 66},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, 67},
    {SQL_INDEX_KEYWORDS, 68},
    {SQL_INFO_SCHEMA_VIEWS, 69},
    {SQL_KEYSET_CURSOR_ATTRIBUTES1, 71},
    {SQL_KEYSET_CURSOR_ATTRIBUTES2, 72},
    {SQL_ODBC_INTERFACE_CONFORMANCE, 73},
    {SQL_PARAM_ARRAY_ROW_COUNTS, 74},
    {SQL_PARAM_ARRAY_SELECTS, 75},
    {SQL_SQL92_DATETIME_FUNCTIONS, 76},
    {SQL_SQL92_FOREIGN_KEY_DELETE_RULE, 77},
    {SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, 78},
    {SQL_SQL92_GRANT, 79},
    {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, 80},
    {SQL_SQL92_PREDICATES, 81},
    {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, 82},
    {SQL_SQL92_REVOKE, 83},
    {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, 84},
    {SQL_SQL92_STRING_FUNCTIONS, 85},
    {SQL_SQL92_VALUE_EXPRESSIONS, 86},
    {SQL_STANDARD_CLI_CONFORMANCE, 88},
    {SQL_STATIC_CURSOR_ATTRIBUTES1, 89},
    {SQL_STATIC_CURSOR_ATTRIBUTES2, 90},
    {SQL_AGGREGATE_FUNCTIONS, 34},
    {SQL_DDL_INDEX, 54},
    {SQL_INSERT_STATEMENT, 70},
    {SQL_CURSOR_SENSITIVITY, 52},
    {SQL_ASYNC_MODE, 36},
    {kInfoOjCapabilities2, 33},
});

// Text answers.
inline constexpr auto kInfoTextTypes = std::to_array<InfoSlot>({
    {SQL_DRIVER_NAME, 8},
    {SQL_DRIVER_VER, 9},
    {SQL_ODBC_VER, 15},
    {SQL_ROW_UPDATES, 22},
    {SQL_SERVER_NAME, 24},
    {SQL_SEARCH_PATTERN_ESCAPE, 23},
    {SQL_DATABASE_NAME, 0},
    {SQL_DBMS_NAME, 6},
    {SQL_DBMS_VER, 7},
    {SQL_ACCESSIBLE_TABLES, 2},
    {SQL_ACCESSIBLE_PROCEDURES, 1},
    {SQL_PROCEDURES, 18},
    {SQL_DATA_SOURCE_READ_ONLY, 5},
    {SQL_EXPRESSIONS_IN_ORDERBY, 10},
    {SQL_IDENTIFIER_QUOTE_CHAR, 11},
    {SQL_MULT_RESULT_SETS, 13},
    {SQL_MULTIPLE_ACTIVE_TXN, 12},
    {SQL_OUTER_JOINS, 16},
    {SQL_SCHEMA_TERM, 17},
    {SQL_PROCEDURE_TERM, 19},
    {SQL_CATALOG_NAME_SEPARATOR, 20},
    {SQL_CATALOG_TERM, 21},
    {SQL_TABLE_TERM, 25},
    {SQL_USER_NAME, 26},
    {SQL_INTEGRITY, 14},
    {SQL_COLUMN_ALIAS, 27},
    {SQL_KEYWORDS, 29},
    {SQL_ORDER_BY_COLUMNS_IN_SELECT, 33},
    {SQL_SPECIAL_CHARACTERS, 34},
    {SQL_MAX_ROW_SIZE_INCLUDES_LONG, 31},
    {SQL_NEED_LONG_DATA_LEN, 32},
    {SQL_LIKE_ESCAPE_CLAUSE, 30},
    {SQL_XOPEN_CLI_YEAR, 38},
    {SQL_DESCRIBE_PARAMETER, 37},
    {SQL_CATALOG_NAME, 35},
    {SQL_COLLATION_SEQ, 36},
});

// How the core answers a SQL_CONVERT_* type when the layer does not: a fixed
// mask, or a mask granted when the table of conversions has `bit` for the
// default C type of `sqlType` (all 32 bits: any bit).  The bits tested are
// those of the table's rows (0x200 date, 0x400 time, 0x800 timestamp).
struct ConvertRule {
    uint16_t type;
    uint16_t slot;
    uint32_t mask;
    int32_t sqlType;  // 0: the mask is fixed
    uint32_t bit;
};

// The three wide character types, added to every mask for the 'W' form.
inline constexpr uint32_t kConvertWide = SQL_CVT_WCHAR | SQL_CVT_WLONGVARCHAR | SQL_CVT_WVARCHAR;

inline constexpr auto kConvertRules = std::to_array<ConvertRule>({
    {SQL_CONVERT_CHAR, 91, 0x73FF, 0, 0},
    {SQL_CONVERT_VARCHAR, 92, 0x73FF, 0, 0},
    {SQL_CONVERT_LONGVARCHAR, 93, 0x73FF, 0, 0},
    {SQL_CONVERT_DECIMAL, 94, 0x73FF, 0, 0},
    {SQL_CONVERT_NUMERIC, 95, 0x73FF, 0, 0},
    {SQL_CONVERT_BIT, 96, 0x73FF, 0, 0},
    {SQL_CONVERT_TINYINT, 97, 0x73FF, 0, 0},
    {SQL_CONVERT_SMALLINT, 98, 0x73FF, 0, 0},
    {SQL_CONVERT_INTEGER, 99, 0x73FF, 0, 0},
    {SQL_CONVERT_BIGINT, 100, 0x73FF, 0, 0},
    {SQL_CONVERT_REAL, 101, 0x73FF, 0, 0},
    {SQL_CONVERT_DOUBLE, 102, 0x73FF, 0, 0},
    {SQL_CONVERT_FLOAT, 103, 0x73FF, 0, 0},
    {SQL_CONVERT_WCHAR, 104, 0x73FF, 0, 0},
    {SQL_CONVERT_WVARCHAR, 105, 0x73FF, 0, 0},
    {SQL_CONVERT_WLONGVARCHAR, 106, 0x73FF, 0, 0},
    {SQL_CONVERT_DATE, 107, 0x28301, SQL_DATE, 0x200},
    {SQL_CONVERT_TIME, 108, 0x30301, SQL_TIME, 0x400},
    {SQL_CONVERT_TIMESTAMP, 109, 0x38301, SQL_TIMESTAMP, 0x800},
    {SQL_CONVERT_BINARY, 110, 0x40F01, SQL_BINARY, 0xFFFFFFFF},
    {SQL_CONVERT_VARBINARY, 111, 0x40F01, SQL_BINARY, 0xFFFFFFFF},
    {SQL_CONVERT_LONGVARBINARY, 112, 0x40F01, SQL_BINARY, 0xFFFFFFFF},
});

inline constexpr uint32_t kInfoNumericCode = 0x22040000;
inline constexpr uint32_t kInfoTextCode = 0x21040000;
inline constexpr uint16_t kInfoTextBuffer = 4096;

// Whether the table of conversions grants `bit` for the default C type of
// `sqlType` under the application's ODBC version.
bool InfoCanConvert(Conn *conn, int32_t sqlType, uint32_t bit);

// SQLGetInfo and SQLGetInfoW.
SQLRETURN GetInfoImpl(Conn *conn, GetInfoArgs &a);
