// The SQLSTATE table: the driver's catalogue of errors.
//
// An internal error code is a row number of this table: 0 means no error,
// 1 to 184 name a condition with its SQLSTATE (in ODBC 2 form) and message.
// The row, not the SQLSTATE, identifies the condition: several rows share a
// SQLSTATE with different messages.  Rows that the driver never uses have no
// SQLSTATE and are reported like a code beyond the table.  The database
// layer's error table is this same array, so a code means the same condition
// in every layer.  The messages follow the ODBC standard's names of their
// conditions.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct SqlStateRow {
    std::string_view state;    // five characters; empty for an unused row
    std::string_view message;  // as the application reads it after the prefix
};

// 28000 is a refused login, 07005 a described statement that is no query,
// 22018 text that is no value of the type it is read as.
inline constexpr std::array<SqlStateRow, 185> SqlStateTable{{
    SqlStateRow{"", ""},  // 0: no error
    SqlStateRow{"IM001", "Driver does not support this function"},  // 1
    SqlStateRow{"IM002", "Data source not found and no default driver specified"},  // 2
    SqlStateRow{"IM003", "Driver specified by data source could not be loaded"},  // 3
    SqlStateRow{"IM004", "Driver's SQLAllocEnv failed"},  // 4
    SqlStateRow{"IM005", "Driver's SQLAllocConnect failed"},  // 5
    SqlStateRow{"IM006", "Driver's SQLSetConnectOption failed"},  // 6
    SqlStateRow{"IM007", "No data source specified"},  // 7
    SqlStateRow{"IM009", "Unable to load translation DLL"},  // 8
    SqlStateRow{"42S01", "Base table or view already exists"},  // 9
    SqlStateRow{"42S02", "Table or view not found"},  // 10
    SqlStateRow{"42S11", "Index already exists"},  // 11
    SqlStateRow{"42S12", "Index not found"},  // 12
    SqlStateRow{"42S21", "Column already exists"},  // 13
    SqlStateRow{"42S22", "Column not found"},  // 14
    SqlStateRow{"S1000", "General error"},  // 15
    SqlStateRow{"S1001", "Memory allocation failure"},  // 16
    SqlStateRow{"S1002", "Invalid column number"},  // 17
    SqlStateRow{"S1003", "Program type out of range"},  // 18
    SqlStateRow{"01004", "Data was truncated"},  // 19
    SqlStateRow{"S1008", "Operation cancelled"},  // 20
    SqlStateRow{"S1009", "Invalid argument value"},  // 21
    SqlStateRow{"S1010", "Function sequence error"},  // 22
    SqlStateRow{"S1012", "Invalid transaction operation code"},  // 23
    SqlStateRow{"S1015", "No cursor name available"},  // 24
    SqlStateRow{"S1090", "Invalid string or buffer length"},  // 25
    SqlStateRow{"S1091", "Descriptor type out of range"},  // 26
    SqlStateRow{"S1092", "Option type out of range"},  // 27
    SqlStateRow{"S1093", "Invalid parameter number"},  // 28
    SqlStateRow{"S1094", "Invalid scale value"},  // 29
    SqlStateRow{"S1095", "Function type out of range"},  // 30
    SqlStateRow{"S1096", "Information type out of range"},  // 31
    SqlStateRow{"S1098", "Scope type out of range"},  // 32
    SqlStateRow{"S1099", "Nullable type out of range"},  // 33
    SqlStateRow{"S1100", "Uniqueness option type out of range"},  // 34
    SqlStateRow{"S1101", "Accuracy option type out of range"},  // 35
    SqlStateRow{"S1102", "Table type out of range"},  // 36
    SqlStateRow{"S1103", "Direction option out of range"},  // 37
    SqlStateRow{"S1106", "Fetch type out of range"},  // 38
    SqlStateRow{"S1107", "Row value out of range"},  // 39
    SqlStateRow{"S1108", "Concurrency option out of range"},  // 40
    SqlStateRow{"S1109", "Invalid cursor position"},  // 41
    SqlStateRow{"S1110", "Invalid driver completion"},  // 42
    SqlStateRow{"S1C00", "Driver not capable"},  // 43
    SqlStateRow{"S1DE0", "No data at execution values pending"},  // 44
    SqlStateRow{"S1T00", "Timeout expired"},  // 45
    SqlStateRow{"01006", "Privilege not revoked"},  // 46
    SqlStateRow{"01S00", "Invalid connection string attribute"},  // 47
    SqlStateRow{"07001", "Wrong number of parameters"},  // 48
    SqlStateRow{"07006", "Restricted datatype attribute violation"},  // 49
    SqlStateRow{"08001", "Unable to connect to data source"},  // 50
    SqlStateRow{"08002", "Connection in use"},  // 51
    SqlStateRow{"08003", "Connection not open"},  // 52
    SqlStateRow{"08004", "Connection rejected by data source"},  // 53
    SqlStateRow{"08S01", "Communication link failure"},  // 54
    SqlStateRow{"21S01", "Insert value list does not match column list"},  // 55
    SqlStateRow{"21S02", "Degree of derived table does not match column list"},  // 56
    SqlStateRow{"22001", "String data right truncation"},  // 57
    SqlStateRow{"22003", "Numeric value out of range"},  // 58
    SqlStateRow{"22005", "Error in assignment"},  // 59
    SqlStateRow{"22008", "Date overflow"},  // 60
    SqlStateRow{"22012", "Division by zero"},  // 61
    SqlStateRow{"22026", "String length mismatch"},  // 62
    SqlStateRow{"23000", "Integrity violation"},  // 63
    SqlStateRow{"24000", "Invalid cursor state"},  // 64
    SqlStateRow{"25000", "Invalid transaction state"},  // 65
    SqlStateRow{"28000", "Invalid authorization"},  // 66
    SqlStateRow{"34000", "Invalid cursor name"},  // 67
    SqlStateRow{"37000", "Syntax error or access"},  // 68
    SqlStateRow{"3C000", "Duplicate cursor name"},  // 69
    SqlStateRow{"40001", "Serialization failure"},  // 70
    SqlStateRow{"42000", "Access violation"},  // 71
    SqlStateRow{"70100", "Operation aborted"},  // 72
    SqlStateRow{"IM901", "No more results"},  // 73
    SqlStateRow{"IM902", "Datasource completed operation with warning"},  // 74
    SqlStateRow{"01S02", "Option Value Changed"},  // 75
    SqlStateRow{"IM903", "Client Installation Problem Detected. ReInstall."},  // 76
    SqlStateRow{"IM904", "Specified Dynamic Interface Library Unavailable"},  // 77
    SqlStateRow{},  // 78: unused
    SqlStateRow{"01S05", "SQLCancel closed the statement"},  // 79
    SqlStateRow{"IM906", "Agent has output parameter values"},  // 80
    SqlStateRow{"01S01", "Error in row"},  // 81
    SqlStateRow{"IM907", "No data found"},  // 82
    SqlStateRow{"IM908", "Invalid keyset size"},  // 83
    SqlStateRow{"IM909", "No key columns found for table referenced by scrollable cursor."},  // 84
    SqlStateRow{"IM910", "Attempt to fetch before start of result set."},  // 85
    SqlStateRow{"IM911", "Attempt to fetch beyond end of result set."},  // 86
    SqlStateRow{"IM912", "Result set was created by a join condition."},  // 87
    SqlStateRow{"IM913", "SELECT statement contains a GROUP BY clause."},  // 88
    SqlStateRow{"IM914", "SELECT statement contains a UNION clause."},  // 89
    SqlStateRow{"IM915", "Result set was not generated by a SELECT statement."},  // 90
    SqlStateRow{"01S03", "No rows updated or deleted."},  // 91
    SqlStateRow{"01S04", "More than one row updated or deleted."},  // 92
    SqlStateRow{"S1011", "Operation invalid at this time."},  // 93
    SqlStateRow{"S1111", "Invalid bookmark value."},  // 94
    SqlStateRow{"IM916", "Only SELECT statements are allowed during a read-only connection."},  // 95
    SqlStateRow{"IM917", "Parameter arrays are not supported with positioned requests."},  // 96
    SqlStateRow{"IM918", "Duplicate table name. Require owner qualifier to resolve."},  // 97
    SqlStateRow{"IM921", "Connection is busy with results for another hstmt."},  // 98
    SqlStateRow{"IM919", "Ordering on an expression is not supported."},  // 99
    SqlStateRow{"07009", "Invalid descriptor index"},  // 100
    SqlStateRow{"IM920", "Too many updates by other users occurred whilst fetching keyset."},  // 101
    SqlStateRow{"IM922", "Agent needs DATA_AT_EXEC data."},  // 102
    SqlStateRow{"IM923", "SELECT statement contains a scalar aggregate."},  // 103
    SqlStateRow{"01S07", "Fractional truncation"},  // 104
    SqlStateRow{"01000", "General warning"},  // 105
    SqlStateRow{"01001", "Cursor operation conflict"},  // 106
    SqlStateRow{"01002", "Disconnect error"},  // 107
    SqlStateRow{"01003", "NULL value eliminated in set function"},  // 108
    SqlStateRow{"01004", "String data, right truncated"},  // 109
    SqlStateRow{"01007", "Privilege not granted"},  // 110
    SqlStateRow{"01S06", "Attempt to fetch before the resultset returned the first rowset"},  // 111
    SqlStateRow{"01S08", "Error saving File DSN"},  // 112
    SqlStateRow{"01S09", "Invalid keyword"},  // 113
    SqlStateRow{"07002", "COUNT field incorrect"},  // 114
    SqlStateRow{"07005", "Prepared statement returns no result set"},  // 115
    SqlStateRow{"07S01", "Invalid use of default parameter"},  // 116
    SqlStateRow{"08007", "Connection failure during transaction"},  // 117
    SqlStateRow{"22002", "Indicator variable required but not supplied"},  // 118
    SqlStateRow{"22007", "Invalid datetime format"},  // 119
    SqlStateRow{"22015", "Interval field overflow"},  // 120
    SqlStateRow{"22018", "Invalid character value for cast"},  // 121
    SqlStateRow{"22019", "Invalid escape character"},  // 122
    SqlStateRow{"22025", "Invalid escape sequence"},  // 123
    SqlStateRow{"25S01", "Transaction state"},  // 124
    SqlStateRow{"25S02", "Transaction is still active"},  // 125
    SqlStateRow{"25S03", "Transaction is rolled back"},  // 126
    SqlStateRow{"3D000", "Invalid catalog name"},  // 127
    SqlStateRow{"3F000", "Invalid schema name"},  // 128
    SqlStateRow{"40003", "Statement completion unknown"},  // 129
    SqlStateRow{"S1013", "Memory management error"},  // 130
    SqlStateRow{"S1014", "Limit on the number of handles exceeded"},  // 131
    SqlStateRow{"S1016", "Cannot modify an implementation row descriptor"},  // 132
    SqlStateRow{"S1017", "Invalid use of an automatically allocated descriptor handle"},  // 133
    SqlStateRow{"S1018", "Server declined cancel request"},  // 134
    SqlStateRow{"S1019", "Non-character and non-binary data sent in pieces"},  // 135
    SqlStateRow{"S1020", "Attempt to concatenate a NULL value"},  // 136
    SqlStateRow{"S1021", "Inconsistent descriptor information"},  // 137
    SqlStateRow{"S1024", "Invalid Attribute value"},  // 138
    SqlStateRow{"S1097", "Column type out of range"},  // 139
    SqlStateRow{"S1104", "Invalid precision or scale value"},  // 140
    SqlStateRow{"S1T01", "Connection timeout expired"},  // 141
    SqlStateRow{"IM008", "Dialog failed"},  // 142
    SqlStateRow{"IM010", "Data source name too long"},  // 143
    SqlStateRow{"IM011", "Driver name too long"},  // 144
    SqlStateRow{"IM012", "DRIVER keyword syntax error"},  // 145
    SqlStateRow{"IM013", "Trace file error"},  // 146
    SqlStateRow{"IM014", "Invalid name of File DSN"},  // 147
    SqlStateRow{"IM015", "Corrupt file data source"},  // 148
    SqlStateRow{"IM924", "Bulk operations are not supported on this cursor type"},  // 149
    SqlStateRow{"IM925", "Bookmark refers to row outside the current rowset"},  // 150
    SqlStateRow{"IM926", "Check that the table RUZUVU exists"},  // 151
    SqlStateRow{"IM927", "Agent needs a newer broker"},  // 152
    SqlStateRow{"IM928", "Outer joins on a scrollable cursor require a static cursor"},  // 153
    SqlStateRow{},  // 154: unused
    SqlStateRow{},  // 155: unused
    SqlStateRow{},  // 156: unused
    SqlStateRow{},  // 157: unused
    SqlStateRow{},  // 158: unused
    SqlStateRow{},  // 159: unused
    SqlStateRow{"IM929", "SQLMoreResults on a scrollable cursor requires a static or forward-only cursor"},  // 160
    SqlStateRow{"IM930", "SQLMoreResults on a scrollable cursor requires read-only concurrency"},  // 161
    SqlStateRow{"S1000", "Only DDL and DML command can be executed"},  // 162
    SqlStateRow{"S1004", "SQL data type out of range"},  // 163
    SqlStateRow{"IM931", "Invalid character in hex literal"},  // 164
    SqlStateRow{"42000", "Statement(s) could not be prepared"},  // 165
    SqlStateRow{"IM600", "SSL initialization failure"},  // 166
    SqlStateRow{"IM601", "The server does not support SSL"},  // 167
    SqlStateRow{},  // 168: unused
    SqlStateRow{},  // 169: unused
    SqlStateRow{"IM932", "Enlistment in DTC transaction failed "},  // 170
    SqlStateRow{"IM933", "Thread pool: Worker thread task assignment failure"},  // 171
    SqlStateRow{"IM934", "SQL statement can only be prepared on a static or forward-only cursor"},  // 172
    SqlStateRow{},  // 173: unused
    SqlStateRow{},  // 174: unused
    SqlStateRow{},  // 175: unused
    SqlStateRow{},  // 176: unused
    SqlStateRow{},  // 177: unused
    SqlStateRow{},  // 178: unused
    SqlStateRow{"22008", "Datetime field overflow"},  // 179
    SqlStateRow{},  // 180: unused
    SqlStateRow{},  // 181: unused
    SqlStateRow{},  // 182: unused
    SqlStateRow{"IM500", "Failover completed."},  // 183
    SqlStateRow{"IM501", "Failover aborted."},  // 184
}};

// Prefix of a message queued from the database layer, and the format of a
// message taken from the table.
inline constexpr std::string_view kDiagPrefix = "[Vornalex][ODBC]";
inline constexpr const char *kDiagTableFormat = "[Vornalex][ODBC][Driver]%s";
inline constexpr const char *kUndefinedCodeFormat =
    "Undefined errorcode (%d).\nPlease install a newer client.";

// Internal error codes the core sets by name.
enum : uint32_t {
    kErrNone = 0,
    kErrNotSupported = 1,        // IM001
    kErrGeneral = 15,            // S1000
    kErrTruncated = 19,          // 01004
    kErrInvalidArgument = 21,    // S1009
    kErrSequence = 22,           // S1010
    kErrBufferLength = 25,       // S1090
    kErrOptionRange = 27,        // S1092
    kErrInvalidConnStrAttr = 47, // 01S00
    kErrNotOpen = 52,            // 08003
    kErrConnectRejected = 53,    // 08004
    kErrLinkFailure = 54,        // 08S01
    kErrInvalidTxnState = 65,    // 25000
    kErrFailureInTxn = 117,      // 08007
    kErrCancelClosed = 79,       // 01S05
    kErrDatetimeFormat = 119,    // 22007
    kErrDatetimeOverflow = 179,  // 22008 in every version (KeepsState)
    kErrAutoDescriptor = 133,    // S1017
    kErrFailoverDone = 183,      // IM500
    kErrFailoverAborted = 184,   // IM501
};

// The row of a code that the driver uses, or nullptr for 0, an unused row
// and any code beyond the table.
constexpr const SqlStateRow *SqlStateFind(int64_t code)
{
    if (code <= 0 || code >= static_cast<int64_t>(SqlStateTable.size()))
        return nullptr;
    const SqlStateRow &row = SqlStateTable[static_cast<size_t>(code)];
    return row.state.empty() ? nullptr : &row;
}

// ODBC 2 SQLSTATEs that ODBC 3 renamed, beyond the two class rules below:
// a row only where the state, as the driver and its database layer raise
// it, has the ODBC 2 meaning that ODBC 3 gives another name.  22008 is a
// text read into a date-time buffer that holds no valid date (or the
// server's invalid date-time text), which ODBC 3 calls 22007; 22005 is text
// that is no number, ODBC 3's 22018.  States that mean in ODBC 3 what they
// meant in ODBC 2 stay as they are: 22003 is a numeric value out of range
// (ODBC 2 drivers used it for non-character data sent in pieces, which the
// driver reports as S1019), and 24000 an invalid cursor state (ODBC 2
// drivers used it for a prepared statement that returns no rows, ODBC 3's
// 07005).
struct StateMapRow {
    std::string_view odbc2;
    std::string_view odbc3;
};

inline constexpr std::array<StateMapRow, 8> kOdbc3StateMap{{
    {"S1002", "07009"},
    {"S1093", "07009"},
    {"01S03", "01001"},
    {"01S04", "01001"},
    {"22008", "22007"},
    {"22005", "22018"},
    {"37000", "42000"},
    {"70100", "HY018"},
}};

// Whether a row's state means the same in ODBC 2 and 3, the map below
// notwithstanding: a date or time field that the SQL type has no room for
// (22008, Datetime field overflow, in both).
constexpr bool KeepsState(uint32_t code) { return code == kErrDatetimeOverflow; }

// Maps a five-character ODBC 2 SQLSTATE in place to its ODBC 3 form: the
// table above, then "S1xxx" -> "HYxxx" and "S00xx" -> "42Sxx"; anything else
// is unchanged.
constexpr void Odbc3State(char *state)
{
    const std::string_view s(state, 5);
    for (const StateMapRow &row : kOdbc3StateMap) {
        if (row.odbc2 == s) {
            for (size_t i = 0; i < 5; ++i)
                state[i] = row.odbc3[i];
            return;
        }
    }
    if (s.substr(0, 2) == "S1") {
        state[0] = 'H';
        state[1] = 'Y';
    } else if (s.substr(0, 3) == "S00") {
        state[0] = '4';
        state[1] = '2';
        state[2] = 'S';
    }
}
