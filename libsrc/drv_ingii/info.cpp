// The agent's information items and options.

#include "drv_ingii/info.h"

#include "drv_ingii/connection.h"
#include "drv_ingii/describe.h"
#include "drv_ingii/env.h"
#include "drv_ingii/session.h"
#include "drv_ingii/statement.h"
#include "drv_ingii/transaction.h"
#include "shared/form.h"
#include "shared/outstr.h"
#include "shared/rowset.h"
#include "util/utf8.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <array>
#include <cstring>
#include <optional>

namespace {

using namespace info;

// An answer: a number or a text (which the caller copies at once).
struct Answer {
    bool isText = false;
    uint32_t number = 0;
    const char *text = "";
};

// SQL_ATTR_CONNECTION_TIMEOUT as a connection option.
constexpr uint32_t kConnectionTimeoutCode = 0x22030071;

constexpr Answer Number(uint32_t n) { return Answer{false, n, ""}; }

// What a keyset-driven or static cursor does, as SQL_CA1_* bits: bulk
// operations take bookmarks of any row of its keyset or snapshot.
constexpr uint32_t kChangingCursor = SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK |
                                     SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION | SQL_CA1_POS_UPDATE |
                                     SQL_CA1_POS_DELETE | SQL_CA1_POS_REFRESH | SQL_CA1_POSITIONED_UPDATE |
                                     SQL_CA1_POSITIONED_DELETE | SQL_CA1_BULK_ADD | SQL_CA1_BULK_UPDATE_BY_BOOKMARK |
                                     SQL_CA1_BULK_DELETE_BY_BOOKMARK | SQL_CA1_BULK_FETCH_BY_BOOKMARK;
constexpr Answer Text(const char *t) { return Answer{true, 0, t}; }

// ---------------------------------------------------------------------------
// SQLGetInfo items (group 4) of a connection.

// Items whose answer never changes.
struct FixedInfo {
    uint16_t item;
    Answer answer;
};

// clang-format off
constexpr FixedInfo kFixedInfo[] = {
    // Texts.
    {SQL_DATA_SOURCE_NAME, Text(" ")},
    {SQL_DRIVER_VER, Text("1.5")},
    {SQL_ODBC_VER, Text("03.50.0000")},
    {SQL_SERVER_NAME, Text("Ingres II")},
    {SQL_SEARCH_PATTERN_ESCAPE, Text("\\")},
    {SQL_IDENTIFIER_QUOTE_CHAR, Text("\"")},
    {SQL_SCHEMA_TERM, Text("Owner")},
    {SQL_PROCEDURE_TERM, Text("Stored Procedure")},
    // Ingres SQL has no catalogs (no three-part names), as SQL_CATALOG_TERM,
    // SQL_CATALOG_USAGE and SQL_CATALOG_LOCATION say and every catalog
    // column (always NULL) shows: SQL_CATALOG_NAME is "N", the separator
    // empty, and SQLTables refuses to enumerate catalogs.
    {SQL_CATALOG_NAME_SEPARATOR, Text("")},
    {SQL_TABLE_TERM, Text("Table")},
    {SQL_DRIVER_ODBC_VER, Text("03.50")},
    {SQL_SPECIAL_CHARACTERS, Text("&*@:,#$\"=/<>()-%.+?;' _|")},
    {SQL_CATALOG_TERM, Text("")},
    {SQL_KEYWORDS, Text("")},
    {SQL_XOPEN_CLI_YEAR, Text("")},
    {SQL_COLLATION_SEQ, Text("")},
    {SQL_PROCEDURES, Text("Y")},
    {SQL_EXPRESSIONS_IN_ORDERBY, Text("Y")},
    {SQL_MULT_RESULT_SETS, Text("Y")},
    {SQL_OUTER_JOINS, Text("Y")},
    {SQL_COLUMN_ALIAS, Text("Y")},
    {SQL_ORDER_BY_COLUMNS_IN_SELECT, Text("Y")},
    {SQL_NEED_LONG_DATA_LEN, Text("Y")},
    {SQL_LIKE_ESCAPE_CLAUSE, Text("Y")},
    {SQL_DESCRIBE_PARAMETER, Text("Y")},
    {SQL_CATALOG_NAME, Text("N")},
    {SQL_ROW_UPDATES, Text("N")},
    {SQL_ACCESSIBLE_TABLES, Text("N")},
    {SQL_ACCESSIBLE_PROCEDURES, Text("N")},
    {SQL_MULTIPLE_ACTIVE_TXN, Text("N")},
    {SQL_INTEGRITY, Text("N")},
    {SQL_MAX_ROW_SIZE_INCLUDES_LONG, Text("N")},
    // Masks and limits.
    {SQL_DEFAULT_TXN_ISOLATION, Number(1)},
    {SQL_FETCH_DIRECTION, Number(191)},
    {SQL_NUMERIC_FUNCTIONS, Number(0x96D49)},
    {SQL_STRING_FUNCTIONS, Number(0x791255)},
    {SQL_TIMEDATE_FUNCTIONS, Number(0x1E1FE7)},
    {SQL_CONVERT_DATE, Number(0xA28301)},
    {SQL_CONVERT_TIMESTAMP, Number(0xA28301)},
    {SQL_CONVERT_BIGINT, Number(0xA073F9)},
    {SQL_CONVERT_BIT, Number(0xA073F9)},
    {SQL_CONVERT_DECIMAL, Number(0xA073F9)},
    {SQL_CONVERT_DOUBLE, Number(0xA073F9)},
    {SQL_CONVERT_FLOAT, Number(0xA073F9)},
    {SQL_CONVERT_INTEGER, Number(0xA073F9)},
    {SQL_CONVERT_REAL, Number(0xA073F9)},
    {SQL_CONVERT_SMALLINT, Number(0xA073F9)},
    {SQL_CONVERT_TINYINT, Number(0xA073F9)},
    {SQL_CONVERT_CHAR, Number(0xE2F3F9)},
    {SQL_CONVERT_LONGVARCHAR, Number(0xE2F3F9)},
    {SQL_CONVERT_VARCHAR, Number(0xE2F3F9)},
    {SQL_BOOKMARK_PERSISTENCE, Number(74)},
    {SQL_MAX_TABLES_IN_SELECT, Number(15)},
    {SQL_MAX_USER_NAME_LEN, Number(18)},
    {SQL_CREATE_TABLE, Number(0x3601)},
    // Dynamic cursors scroll (ABSOLUTE counted from the end it names, no
    // bookmarks: they number no rows) and change their rows through SetPos
    // and positioned UPDATE and DELETE.
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, Number(0x7E47)},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, Number(SQL_CA1_NEXT | SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION)},
    // A forward-only cursor does not know its rows before it has read them:
    // no row count (SQL_DIAG_CURSOR_ROW_COUNT) to offer, exact or not.  It
    // is read-only alone: it changes and locks no row.  Positioned changes
    // name one row by its unique key, whatever the cursor
    // (SQL_CA2_SIMULATE_UNIQUE, as SQL_ATTR_SIMULATE_CURSOR says).
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, Number(0x10081)},
    // Keyset-driven and static cursors scroll, position, refresh, change
    // rows through SetPos and positioned UPDATE/DELETE, and add rows.
    {SQL_KEYSET_CURSOR_ATTRIBUTES1, Number(kChangingCursor)},
    {SQL_KEYSET_CURSOR_ATTRIBUTES2, Number(0x110EB)},
    {SQL_SQL92_GRANT, Number(0x1F70)},
    {SQL_SQL92_PREDICATES, Number(0x1E07)},
    {SQL_SQL92_REVOKE, Number(0x7DB0)},
    {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, Number(9)},
    {SQL_STATIC_CURSOR_ATTRIBUTES1, Number(kChangingCursor)},
    {SQL_STATIC_CURSOR_ATTRIBUTES2, Number(0x1108B)},
    {SQL_AGGREGATE_FUNCTIONS, Number(64)},
    {SQL_MAX_IDENTIFIER_LEN, Number(30)},
    {SQL_ASYNC_MODE, Number(2)},
    {SQL_MAX_COLUMN_NAME_LEN, Number(32)},
    {SQL_MAX_CURSOR_NAME_LEN, Number(kMaxCursorNameLength)},
    {SQL_MAX_SCHEMA_NAME_LEN, Number(32)},
    {SQL_MAX_PROCEDURE_NAME_LEN, Number(32)},
    {SQL_MAX_CATALOG_NAME_LEN, Number(32)},
    {SQL_MAX_TABLE_NAME_LEN, Number(32)},
    {SQL_MAX_ROW_SIZE, Number(2000)},
    {SQL_MAX_CHAR_LITERAL_LEN, Number(2000)},
    {SQL_MAX_BINARY_LITERAL_LEN, Number(2000)},
    {SQL_MAX_COLUMNS_IN_SELECT, Number(127)},
    {SQL_MAX_COLUMNS_IN_TABLE, Number(127)},
    {SQL_OJ_CAPABILITIES, Number(127)},
    {65003, Number(127)},  // SQL_OJ_CAPABILITIES under its ODBC 2 number
    {SQL_MAX_COLUMNS_IN_GROUP_BY, Number(16)},
    {SQL_MAX_COLUMNS_IN_INDEX, Number(16)},
    {SQL_MAX_COLUMNS_IN_ORDER_BY, Number(16)},
    // SQLSetPos positions and refreshes; it changes no rows yet.
    {SQL_POS_OPERATIONS, Number(SQL_POS_POSITION | SQL_POS_REFRESH | SQL_POS_UPDATE | SQL_POS_DELETE | SQL_POS_ADD)},
    {SQL_SCHEMA_USAGE, Number(31)},
    {SQL_SUBQUERIES, Number(31)},
    {SQL_SYSTEM_FUNCTIONS, Number(7)},
    {SQL_GETDATA_EXTENSIONS, Number(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BLOCK | SQL_GD_BOUND)},
    {SQL_INSERT_STATEMENT, Number(7)},
    {SQL_UNION, Number(3)},
    {SQL_CREATE_SCHEMA, Number(3)},
    {SQL_CREATE_VIEW, Number(3)},
    {SQL_DDL_INDEX, Number(3)},
    {SQL_ODBC_SQL_CONFORMANCE, Number(2)},
    {SQL_GROUP_BY, Number(2)},
    {SQL_PARAM_ARRAY_ROW_COUNTS, Number(2)},
    {SQL_ODBC_API_CONFORMANCE, Number(1)},
    {SQL_ODBC_SAG_CLI_CONFORMANCE, Number(1)},
    {SQL_CURSOR_COMMIT_BEHAVIOR, Number(1)},
    {SQL_CURSOR_ROLLBACK_BEHAVIOR, Number(1)},
    {SQL_CONVERT_FUNCTIONS, Number(1)},
    {SQL_CORRELATION_NAME, Number(1)},
    {SQL_NON_NULLABLE_COLUMNS, Number(1)},
    {SQL_LOCK_TYPES, Number(1)},
    {SQL_ACTIVE_ENVIRONMENTS, Number(1)},
    {SQL_SQL_CONFORMANCE, Number(1)},
    {SQL_DROP_TABLE, Number(1)},
    {SQL_DROP_VIEW, Number(1)},
    {SQL_ODBC_INTERFACE_CONFORMANCE, Number(1)},
    {SQL_PARAM_ARRAY_SELECTS, Number(1)},
    // NULLs sort above every value: last ascending, first descending.
    {SQL_NULL_COLLATION, Number(SQL_NC_HIGH)},
    {SQL_MAX_DRIVER_CONNECTIONS, Number(0)},
    {SQL_MAX_CONCURRENT_ACTIVITIES, Number(0)},
    {SQL_DRIVER_HDBC, Number(0)},
    {SQL_DRIVER_HENV, Number(0)},
    {SQL_DRIVER_HSTMT, Number(0)},
    {SQL_CONCAT_NULL_BEHAVIOR, Number(0)},
    {SQL_CONVERT_BINARY, Number(0)},
    {SQL_CONVERT_NUMERIC, Number(0)},
    {SQL_CONVERT_TIME, Number(0)},
    {SQL_CONVERT_VARBINARY, Number(0)},
    {SQL_CONVERT_LONGVARBINARY, Number(0)},
    {SQL_DRIVER_HLIB, Number(0)},
    {SQL_POSITIONED_STATEMENTS, Number(SQL_PS_POSITIONED_DELETE | SQL_PS_POSITIONED_UPDATE)},
    // A static cursor shows the rows it updated or deleted itself as such.
    {SQL_STATIC_SENSITIVITY, Number(SQL_SS_DELETIONS | SQL_SS_UPDATES)},
    {SQL_FILE_USAGE, Number(0)},
    {SQL_ALTER_TABLE, Number(0)},
    {SQL_CATALOG_USAGE, Number(0)},
    {SQL_MAX_INDEX_SIZE, Number(0)},
    {SQL_MAX_STATEMENT_LEN, Number(0)},
    {SQL_TIMEDATE_ADD_INTERVALS, Number(0)},
    {SQL_TIMEDATE_DIFF_INTERVALS, Number(0)},
    {SQL_CATALOG_LOCATION, Number(0)},
    {SQL_ALTER_DOMAIN, Number(0)},
    {SQL_DATETIME_LITERALS, Number(0)},
    {SQL_BATCH_ROW_COUNT, Number(0)},
    {SQL_BATCH_SUPPORT, Number(0)},
    {SQL_CONVERT_INTERVAL_DAY_TIME, Number(0)},
    {SQL_CONVERT_INTERVAL_YEAR_MONTH, Number(0)},
    {SQL_CREATE_ASSERTION, Number(0)},
    {SQL_CREATE_CHARACTER_SET, Number(0)},
    {SQL_CREATE_COLLATION, Number(0)},
    {SQL_CREATE_DOMAIN, Number(0)},
    {SQL_CREATE_TRANSLATION, Number(0)},
    {SQL_DRIVER_HDESC, Number(0)},
    {SQL_DROP_ASSERTION, Number(0)},
    {SQL_DROP_CHARACTER_SET, Number(0)},
    {SQL_DROP_COLLATION, Number(0)},
    {SQL_DROP_DOMAIN, Number(0)},
    {SQL_DROP_SCHEMA, Number(0)},
    {SQL_DROP_TRANSLATION, Number(0)},
    {SQL_INDEX_KEYWORDS, Number(0)},
    {SQL_INFO_SCHEMA_VIEWS, Number(0)},
    {SQL_SQL92_DATETIME_FUNCTIONS, Number(0)},
    {SQL_SQL92_FOREIGN_KEY_DELETE_RULE, Number(0)},
    {SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, Number(0)},
    {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, Number(0)},
    {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, Number(0)},
    {SQL_SQL92_STRING_FUNCTIONS, Number(0)},
    {SQL_SQL92_VALUE_EXPRESSIONS, Number(0)},
    {SQL_STANDARD_CLI_CONFORMANCE, Number(0)},
    {SQL_CURSOR_SENSITIVITY, Number(0)},
    {SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, Number(0)},
};
// clang-format on

// Items answered from the session or the connection's options.
struct SessionInfo {
    uint16_t item;
    Answer (*answer)(AgentConn &conn);
};

const char *FoldedUserName(AgentConn &conn)
{
    // Folded in place, so that every later answer is the same.
    if (!conn.userName)
        return "";
    const int64_t size = static_cast<int64_t>(std::strlen(conn.userName)) + 1;
    if (conn.identifierCase == 1)
        utf8_strupr(conn.userName, size);
    else
        utf8_strlwr(conn.userName, size);
    return conn.userName;
}

// DynCursSensitivity HIGH: dynamic cursors record row versions.
bool RowVersionsKept(const AgentConn &c) { return c.options.sensitivity == 1; }

constexpr uint32_t kWideConvertMask = 0xE63F7F;
constexpr uint32_t kWideLongConvertMask = 0xE00301;

const SessionInfo kSessionInfo[] = {
    {SQL_DRIVER_NAME, [](AgentConn &) { return Text(ThisDriverForm().fileName); }},
    {SQL_DATABASE_NAME, [](AgentConn &c) { return Text(c.databaseName ? c.databaseName : ""); }},
    {SQL_DBMS_NAME, [](AgentConn &c) { return Text(c.options.dbmsName ? c.options.dbmsName : "INGRES"); }},
    {SQL_DBMS_VER, [](AgentConn &c) { return Text(c.dbmsVersionText ? c.dbmsVersionText : ""); }},
    {SQL_DATA_SOURCE_READ_ONLY, [](AgentConn &c) { return Text(c.readOnly ? "Y" : "N"); }},
    {SQL_IDENTIFIER_CASE, [](AgentConn &c) { return Number(c.identifierCase); }},
    {SQL_USER_NAME, [](AgentConn &c) { return Text(FoldedUserName(c)); }},
    {SQL_QUOTED_IDENTIFIER_CASE, [](AgentConn &c) { return Number(c.delimitedCase); }},
    {SQL_SCROLL_OPTIONS, [](AgentConn &c) { return Number(c.options.sensitivity == 2 ? 0x11u : 0x1Fu); }},
    // Read-only, lock and values; row versions where the data source keeps
    // them (for dynamic cursors).
    {SQL_SCROLL_CONCURRENCY, [](AgentConn &c) { return Number(RowVersionsKept(c) ? 0xFu : 0xBu); }},
    // A dynamic cursor does not know the size of its result (its count is
    // -1 until a window holds all of it): no row count, exact or not.
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, [](AgentConn &c) {
         return Number(RowVersionsKept(c) ? 0x100FFu : 0x100FBu); }},
    {SQL_TXN_CAPABLE, [](AgentConn &c) { return Number(c.sessionOpen ? 1u : 0u); }},
    {SQL_TXN_ISOLATION_OPTION, [](AgentConn &c) {
         return Number(!c.sessionOpen ? 1u : c.dbmsVersion < 2000000 ? 13u : 15u); }},
    {SQL_CONVERT_WCHAR, [](AgentConn &c) { return Number(c.unicodeClient ? kWideConvertMask : 0u); }},
    {SQL_CONVERT_WVARCHAR, [](AgentConn &c) { return Number(c.unicodeClient ? kWideConvertMask : 0u); }},
    {SQL_CONVERT_WLONGVARCHAR, [](AgentConn &c) { return Number(c.unicodeClient ? kWideLongConvertMask : 0u); }},
};

// ---------------------------------------------------------------------------
// Driver items (group 1) of a connection.

struct DriverInfo {
    uint32_t code;
    Answer (*answer)(AgentConn &conn);
};

const DriverInfo kDriverInfo[] = {
    {0x22010001, [](AgentConn &) { return Number(196076); }},
    {0x22010002, [](AgentConn &) { return Number(1); }},
    {0x22010003, [](AgentConn &) { return Number(1); }},
    {0x22010004, [](AgentConn &) { return Number(1); }},
    {0x22010005, [](AgentConn &) { return Number(1); }},
    {0x22010006, [](AgentConn &) { return Number(1); }},
    // Rows are locked by reading them with FOR UPDATE, not by an UPDATE that
    // sets a column to itself: such an UPDATE runs the table's triggers (a
    // read would change data), and the values the cursor shows would be
    // those read before it waited for another session's lock.
    {0x22010007, [](AgentConn &) { return Number(0); }},
    {0x22010008, [](AgentConn &c) { c.dynMixKnown = 1; return Number(1); }},
    {0x22010009, [](AgentConn &) { return Number(100); }},
    {0x2201000A, [](AgentConn &) { return Number(0); }},
    {0x2201000B, [](AgentConn &c) { return Number(RowVersionsKept(c) ? 1u : 0u); }},
    {0x2201000E, [](AgentConn &) { return Number(1); }},
    {0x22010011, [](AgentConn &c) { return Number(AgentCapabilities(&c)); }},
    {0x22010012, [](AgentConn &c) { c.options.reserved = 1; return Number(1); }},
    {0x22010013, [](AgentConn &c) { return Number(c.unicodeClient ? 1u : 0u); }},
    {0x22010014, [](AgentConn &) { return Number(1); }},
    {0x22010015, [](AgentConn &) { return Number(1); }},
    {0x22010017, [](AgentConn &) { return Number(0); }},
    {0x22010018, [](AgentConn &) { return Number(1); }},
    {0x22010019, [](AgentConn &c) { return Number(c.sessionsOpened); }},
    // The current catalog: the session's database, as SQL_DATABASE_NAME.
    {0x2101000D, [](AgentConn &c) { return Text(c.databaseName ? c.databaseName : ""); }},
};

// ---------------------------------------------------------------------------
// Statement items.

struct StmtInfo {
    uint32_t code;
    uint32_t (*answer)(const AgentStmt &stmt);
};

uint32_t RowCountOf(const AgentStmt &s) { return s.parsed.kind == 2 ? s.rowCount : 0xFFFFFFFFu; }

const StmtInfo kStmtInfo[] = {
    {0x32010000, RowCountOf},
    // The count of the cursor's rows: no change goes through a cursor here.
    {0x32010003, RowCountOf},
    {0x32010001, AgentStmtDescribeSerial},
    // DRV_Fetch refills a row block handed back to it (see ING_Fetch).
    {0x32010002, [](const AgentStmt &) { return 1u; }},
    // Whether the statement's text commits or rolls back the connection's
    // local transaction (AgentTxnStatement), as the end of the API does.
    // 2: it rolled back to a savepoint, which closes the results opened
    // since (0x32010005 says which).
    {0x32010004, [](const AgentStmt &s) {
         if (!s.conn || s.conn->xaMode.load())
             return 0u;
         if (s.parsed.flags & (kParsedCommits | kParsedRollsBack))
             return 1u;
         return (s.parsed.flags & kParsedRollsBackToSavepoint) ? 2u : 0u;
     }},
    // Whether a rollback to a savepoint closed the statement's result
    // (AgentSavepointStatement).
    {0x32010005, [](const AgentStmt &s) { return s.savepointClosed ? 1u : 0u; }},
    {0x32030001, [](const AgentStmt &s) { return s.maxRows; }},
    {0x32030002, [](const AgentStmt &s) { return s.noScan; }},
    {0x32030003, [](const AgentStmt &s) { return s.maxLength; }},
    {0x32030006, [](const AgentStmt &s) { return s.cursor.cursorType; }},
    {0x32030007, [](const AgentStmt &s) { return s.cursor.concurrency; }},
    {0x32030008, [](const AgentStmt &s) { return s.cursor.keysetSize; }},
    {0x32030009, [](const AgentStmt &s) { return s.cursor.rowsetSize; }},
    {0x3203000A, [](const AgentStmt &s) { return s.cursor.simulateCursor; }},
    {0x3203000B, [](const AgentStmt &s) { return s.cursor.retrieveData; }},
    {0x3203000C, [](const AgentStmt &s) { return s.cursor.useBookmarks; }},
    {0x3203000D, [](const AgentStmt &) { return 0u; }},
    {0x3203000E, [](const AgentStmt &) { return 0u; }},
    {0x3203041A, [](const AgentStmt &s) { return s.cursor.option1050; }},
    {0x3203041C, [](const AgentStmt &s) { return s.cursor.option1052; }},
    {0x3203041E, [](const AgentStmt &s) { return s.cursor.option1054; }},
};

// ---------------------------------------------------------------------------
// Negotiation of cursor options.

constexpr int32_t kEnd = -999;

struct BitValue {
    uint32_t bit;
    int32_t value;
};

struct CursorOptionRule {
    uint32_t option;
    uint32_t item;
    std::array<int32_t, 5> fallback;
    std::array<BitValue, 5> map;
};

constexpr std::array<CursorOptionRule, 3> kCursorOptionRules{{
    {SQL_CONCURRENCY, SQL_SCROLL_CONCURRENCY, {2, 3, 4, 3, kEnd},
     {{{0x1, 1}, {0x2, 2}, {0x4, 3}, {0x8, 4}, {0, kEnd}}}},
    {SQL_CURSOR_TYPE, SQL_SCROLL_OPTIONS, {2, 1, 3, 1, kEnd},
     {{{0x1, 0}, {0x2, 1}, {0x4, 2}, {0x10, 3}, {0, kEnd}}}},
    {0, 0, {kEnd}, {{{0, kEnd}}}},
}};

uint32_t BitOf(const CursorOptionRule &rule, int32_t value)
{
    for (const BitValue &m : rule.map) {
        if (m.value == kEnd)
            break;
        if (m.value == value)
            return m.bit;
    }
    // A value the map does not know counts as having every bit of the end mark.
    return static_cast<uint32_t>(kEnd);
}

// ---------------------------------------------------------------------------

uint32_t Output(const Answer &answer, uint32_t kind, void *buffer, uint16_t size, uint16_t *length)
{
    if (kind == kKindText) {
        CopyOutStr(answer.isText ? answer.text : "", buffer, size, length);
        return kAgOk;
    }
    if (kind == kKindInt) {
        const uint32_t n = answer.isText ? 0 : answer.number;
        if (buffer)
            std::memcpy(buffer, &n, sizeof n);
        if (length)
            *length = sizeof n;
        return kAgOk;
    }
    return kAgNotAnswered;
}

std::optional<Answer> ConnAnswer(AgentConn &conn, uint32_t code)
{
    const uint32_t group = GroupOf(code), item = ItemOf(code);
    if (group == kGroupDriver) {
        if (code == 0x22010013 && !ThisDriverForm().unicode)
            return std::nullopt;
        for (const DriverInfo &row : kDriverInfo) {
            // The one text item is answered only as text.
            if (ItemOf(row.code) == item &&
                (row.code == code || (KindOf(row.code) == kKindInt && KindOf(code) == kKindText)))
                return row.answer(conn);
        }
        return std::nullopt;
    }
    if (group == kGroupOption) {
        switch (item) {
        case 0x0000:
            // A connection open for distributed transactions commits nothing
            // itself, whatever the application set for its local ones.
            return Number(conn.autocommit && !conn.xaMode.load() ? 1 : 0);
        case 0x0001:
            return Number(conn.accessReadOnly ? 1 : 0);
        case SQL_TXN_ISOLATION:
            return Number(conn.sessionOpen ? conn.isolation : 1);
        default:
            return std::nullopt;
        }
    }
    if (group == kGroupGetInfo) {
        for (const SessionInfo &row : kSessionInfo)
            if (row.item == item)
                return row.answer(conn);
        for (const FixedInfo &row : kFixedInfo)
            if (row.item == item)
                return row.answer;
    }
    return std::nullopt;
}

std::optional<Answer> StmtAnswer(const AgentStmt &stmt, uint32_t code)
{
    // The kind bits do not choose the item: the answer is read and then
    // written in the kind asked.
    const uint32_t key = code & 0xF0FFFFFF;
    for (const StmtInfo &row : kStmtInfo)
        if ((row.code & 0xF0FFFFFF) == key)
            return Number(row.answer(stmt));
    return std::nullopt;
}

uint32_t SetConnOption(AgentConn &conn, uint32_t code, uint32_t value)
{
    switch (code) {
    case 0x2201000C:
        conn.odbcVersion = value;
        return kAgOk;
    case 0x22030000: {
        // Open for distributed transactions, the connection's work is
        // committed by the transaction manager alone: autocommit cannot be
        // switched on (25S01, as the local commit is refused), and off is
        // what it is; the local session that XA closes with takes the option
        // set last.
        if (conn.xaMode.load()) {
            if (value != 0) {
                ErrAddText(&conn.errors,
                           "Transaction state: autocommit cannot be switched on while the connection is open for "
                           "distributed transactions; their transaction manager commits its work",
                           kAgTxnState);
                return kAgTxnState;
            }
            conn.autocommit = 0;
            return kAgOk;
        }
        // The mode it has already: nothing to commit, no cursor ends.
        if (conn.sessionOpen && (value != 0) == (conn.autocommitMode != 0)) {
            conn.autocommit = value == 0 ? 0 : 1;
            return kAgOk;
        }
        // A commit that failed is the application's lost work: it is
        // reported, and the option stays as it was.
        const uint32_t rc =
            AgentTxnEvent(&conn, value == 0 ? TxnEvent::AutocommitOff : TxnEvent::AutocommitOn);
        if (rc != kAgOk)
            return rc;
        conn.autocommit = value == 0 ? 0 : 1;
        // The SET SESSION isolation is the same in either mode: applying it
        // again would undo a level that a session statement set (the
        // initial SQL file's, for one).
        if (IsolationFollowsAutocommit(conn))
            AgentSetIsolation(&conn, conn.isolation);
        return kAgOk;
    }
    case 0x22030001: {
        // The session takes the access mode with its isolation, for its
        // next transaction (in autocommit the open one is committed first);
        // statements the agent refuses itself follow it at once.
        const uint32_t readOnly = value != 0 ? 1 : 0;
        const uint32_t before = conn.readOnly;
        conn.readOnly = readOnly;
        if (readOnly != before && conn.sessionOpen) {
            if (const uint32_t rc = AgentSetIsolation(&conn, conn.isolation); rc != kAgOk) {
                conn.readOnly = before;
                return rc;
            }
        }
        conn.accessReadOnly = readOnly;
        return kAgOk;
    }
    case 0x2203006C:
        return AgentSetIsolation(&conn, value);
    case kConnectionTimeoutCode:
        // Every later request waits at most this long.
        if (IISetTimeLimit(&conn, value) != kAgOk) {
            conn.connectionTimeout = 0;
            return kAgNotCapable;
        }
        conn.connectionTimeout = value;
        return kAgOk;
    default:
        return kAgNotCapable;
    }
}

uint32_t SetStmtOption(AgentStmt &stmt, uint32_t option, uint32_t value)
{
    SCS_CURSOR &cursor = stmt.cursor;
    const AgentConn &conn = *stmt.conn;
    switch (option) {
    case SQL_QUERY_TIMEOUT:
        // Applied around each operation of the statement (StatementTimeLimit).
        if (value != 0 && conn.timeLimitRefused)
            return kAgNotCapable;
        stmt.queryTimeout = value;
        return kAgOk;
    case SQL_MAX_ROWS: {
        const uint32_t limit = conn.options.maxRows;
        if (limit != 0 && (value == 0 || value > limit)) {
            stmt.maxRows = limit;
            return kAgOptionChanged;
        }
        stmt.maxRows = value;
        return kAgOk;
    }
    case SQL_NOSCAN:
        stmt.noScan = value != 0 ? 1 : 0;
        return kAgOk;
    case SQL_MAX_LENGTH:
        stmt.maxLength = value;
        return kAgOk;
    case SQL_CURSOR_TYPE: {
        auto v = static_cast<int32_t>(value);
        uint32_t rc = NegotiateCursorOption(&cursor, option, &v);
        if (rc != kAgOk && rc != kAgOptionChanged)
            return rc;
        // Until the layers above know about dynamic cursors, a dynamic
        // request is served keyset-driven.
        if (v == SQL_CURSOR_DYNAMIC && !conn.dynMixKnown) {
            v = SQL_CURSOR_KEYSET_DRIVEN;
            rc = kAgOptionChanged;
        }
        cursor.cursorType = static_cast<uint32_t>(v);
        cursor.flags |= kCursorSetType;
        return rc;
    }
    case SQL_CONCURRENCY: {
        auto v = static_cast<int32_t>(value);
        const uint32_t rc = NegotiateCursorOption(&cursor, option, &v);
        if (rc == kAgOk || rc == kAgOptionChanged)
            cursor.concurrency = static_cast<uint32_t>(v);
        return rc;
    }
    case SQL_KEYSET_SIZE:
        if (!conn.dynMixKnown && value != 0)
            return kAgOptionChanged;
        cursor.keysetSize = value > 5000 ? 5000 : value;
        cursor.flags |= kCursorSetKeysetSize;
        return kAgOk;
    case SQL_ROWSET_SIZE: {
        uint32_t rc = kAgOk;
        if (!conn.options.noRowsetSizeLimit && value > 100) {
            value = 100;
            rc = kAgOptionChanged;
        }
        cursor.rowsetSize = value;
        cursor.flags |= kCursorRowsetSizeChanged;
        return rc;
    }
    case SQL_SIMULATE_CURSOR:
        // Positioned statements and SetPos name one row by a unique key
        // (a table without one gives a read-only cursor): unique whatever
        // is asked.
        cursor.simulateCursor = SQL_SC_UNIQUE;
        return value == SQL_SC_UNIQUE ? kAgOk : kAgOptionChanged;
    case SQL_RETRIEVE_DATA:
        cursor.retrieveData = value;
        return kAgOk;
    case SQL_USE_BOOKMARKS:
        cursor.useBookmarks = value;
        return kAgOk;
    case 15:
        // Full parameter descriptions, once per prepare.
        return value != 0 && !stmt.paramsDescribed ? _describe_params_by_probe(&stmt) : kAgOk;
    case 1050:
        if (value != 1 && value != 2)
            return kAgBadHandle;
        cursor.option1050 = value;
        return kAgOk;
    case 1052:
        cursor.option1052 = value;
        return kAgOk;
    case 1054:
        cursor.option1054 = value;
        return kAgOk;
    case kOptionOutputsDelivered:
        return AgentEndHeldCall(&stmt, value != 0);
    case kOptionCallEnded:
        AgentStmtCallEnded(&stmt);
        return kAgOk;
    case kOptionWholeResult:
        stmt.wholeResult = value != 0;
        return kAgOk;
    case kOptionDirectExecute:
        stmt.directNext = value == kDirectTypedParams ? kDirectTypedParams : value != 0 ? 1 : 0;
        return kAgOk;
    case kOptionServerText:
        stmt.serverTextIn = value != 0;
        return kAgOk;
    default:
        return kAgNotCapable;
    }
}

}  // namespace

uint32_t AgentCapabilities(AgentConn *conn)
{
    conn->dynMixKnown = 1;
    return kAgentCapabilities | (conn->options.noAutocommit ? 0 : kAgentCapAutocommit);
}

uint32_t ING_GetInfo(uint32_t handle, uint32_t code, void *buffer, uint16_t size, uint16_t *length)
{
    std::optional<Answer> answer;
    switch (ClassOf(code)) {
    case kClassServer: {
        if (!AgentFindServer(handle))
            return kAgBadHandle;
        if ((code & 0xF0FFFFFF) == 0x10010000)
            answer = Text("ingresii");
        break;
    }
    case kClassConn: {
        AgentConn *conn = AgentFindConn(handle);
        if (!conn)
            return kAgBadHandle;
        answer = ConnAnswer(*conn, code);
        break;
    }
    case kClassStmt: {
        AgentStmt *stmt = AgentFindStmt(handle);
        if (!stmt)
            return kAgBadHandle;
        answer = StmtAnswer(*stmt, code);
        break;
    }
    default:
        return kAgNotAnswered;
    }
    if (!answer)
        return kAgNotAnswered;
    return Output(*answer, KindOf(code), buffer, size, length);
}

uint32_t ING_SetInfo(uint32_t handle, uint32_t code, const void *value)
{
    uint32_t v = 0;
    switch (ClassOf(code)) {
    case kClassServer:
        return AgentFindServer(handle) ? kAgNotCapable : kAgBadHandle;
    case kClassConn: {
        AgentConn *conn = AgentFindConn(handle);
        if (!conn)
            return kAgBadHandle;
        if (!value)
            return kAgNotCapable;
        if (code == 0x2103006D) {
            // A session stays on its database: naming that one as the
            // current catalog changes nothing, any other is not possible.
            const char *name = static_cast<const char *>(value);
            return conn->databaseName && std::strcmp(name, conn->databaseName) == 0 ? kAgOk : kAgNotCapable;
        }
        std::memcpy(&v, value, sizeof v);
        return SetConnOption(*conn, code, v);
    }
    case kClassStmt: {
        AgentStmt *stmt = AgentFindStmt(handle);
        if (!stmt)
            return kAgBadHandle;
        if (!value || GroupOf(code) != kGroupOption || KindOf(code) != kKindInt)
            return kAgNotCapable;
        std::memcpy(&v, value, sizeof v);
        return SetStmtOption(*stmt, ItemOf(code), v);
    }
    default:
        return kAgNotAnswered;
    }
}

uint32_t ING_GetOpTable(uint32_t handle, OpTableRef *ref)
{
    if (!ref || !AgentFindConn(handle))
        return kAgBadHandle;
    if (ref->type != kOpTypeConversions)
        return kAgNotCapable;
    ref->count = static_cast<uint32_t>(kTypeConversions.size());
    ref->table = kTypeConversions.data();
    return kAgOk;
}

uint32_t NegotiateCursorOption(const SCS_CURSOR *block, uint32_t option, int32_t *value)
{
    const CursorOptionRule *rule = nullptr;
    for (const CursorOptionRule &r : kCursorOptionRules) {
        if (r.option == 0 && r.item == 0)
            break;
        if (r.option == option)
            rule = &r;
    }
    if (!rule || rule->item == 0)
        return kAgOk;
    uint32_t supported = 0;
    uint16_t length = 0;
    if (AgentGetInfo(block->ops, block->agentConn, static_cast<uint16_t>(rule->item), &supported,
                     sizeof supported, &length) != kAgOk)
        return kAgOk;
    const int32_t asked = *value;
    int32_t v = asked;
    size_t pos = 0;
    while ((BitOf(*rule, v) & supported) == 0) {
        size_t found = pos;
        while (found < rule->fallback.size() && rule->fallback[found] != kEnd &&
               rule->fallback[found] != v)
            ++found;
        if (found >= rule->fallback.size() || rule->fallback[found] == kEnd ||
            found + 1 >= rule->fallback.size() || rule->fallback[found + 1] == kEnd)
            return kAgNotCapable;
        v = rule->fallback[found + 1];
        pos = found + 1;
    }
    if (v == asked)
        return kAgOk;
    *value = v;
    return kAgOptionChanged;
}
