// Records the core shares with the database layer, and the small routines
// that know which of their fields own memory.
//
// These records cross the operation table.  Each routine touches only the
// fields named in its comment, so the knowledge of which fields are owned
// strings lives in one place.  Strings are allocated with the C allocator
// by whoever fills the record and released here with free().
#pragma once

#include <cstdint>

// The agent statement's parsed SQL: the two texts own their strings.
struct ParsedSql {
    char *givenText;            // the statement as the application gave it
    char *translatedText;       // the statement in the DBMS's dialect
    uint16_t outputParamCount;  // output parameters of a procedure call
    uint16_t markerCount;       // '?' markers outside quoted strings
    uint16_t kind;              // 1 SELECT, 2 INSERT/UPDATE/DELETE, 3 other
    uint16_t flags;             // kParsed* bits
};

enum : uint16_t {
    kParsedHasMarkers = 0x2,
    kParsedProcCall = 0x4,
    kParsedProcReturn = 0x8,  // {?= call ...}
    // Transaction statements the application runs as SQL: a COMMIT, a
    // ROLLBACK of the whole transaction, a ROLLBACK TO a savepoint (which
    // keeps the transaction but lets go of the locks taken since).
    kParsedCommits = 0x10,
    kParsedRollsBack = 0x20,
    kParsedRollsBackToSavepoint = 0x40,
    kParsedSetsSavepoint = 0x80,
    kParsedReleasesSavepoint = 0x100,
};

// The block of connection parameters handed to DRV_Connect.  Every pointer
// field is an owned string or NULL.
struct ConnectInfo {
    char *server;
    char *client;      // starts with 'W', 0x7F, 0x01, 0x01 for a Unicode session
    char *serverType;
    char *database;
    char *dataSource;
    char *options;
    uint32_t readOnly;
    char *user;
    char *password;
    uint16_t timeout;
    char *further;
    uint32_t reserved;
    uint32_t flag;
    char *application;
};

// X/Open transaction identifier, with `long` fields as on LP64 systems.
inline constexpr int kXidDataSize = 128;

struct XID {
    long formatID;      // -1 marks a null XID
    long gtrid_length;  // bytes of global transaction id at the start of data
    long bqual_length;  // bytes of branch qualifier following it
    char data[kXidDataSize];
};
static_assert(sizeof(XID) == 152);

// A parameter's types as the database layer is told them, one per
// parameter in parameter order.
struct ParamType {
    int32_t sqlType;
    int32_t cType;
    uint32_t columnSize;
    int16_t decimalDigits;
    int16_t paramType;  // SQL_PARAM_INPUT 1, INPUT_OUTPUT 2, OUTPUT 4
};
static_assert(sizeof(ParamType) == 16);

// The C type of a parameter that is a value the driver read from the server
// and sends back as it came: narrow text in the server's own encoding, not
// the application's, so it goes unchanged.  In the range ODBC leaves to
// drivers' own C types (SQL_DRIVER_C_TYPE_BASE 0x4000); never an
// application buffer's.
inline constexpr int32_t kParamCServerText = 0x4000 + 1;

struct NamedParamType {
    ParamType type;
    char *name;  // owned copy, or NULL
};

struct TwoWordRecord {
    uint32_t first;
    uint32_t second;
};

// Frees the given and translated texts (each when set) and clears both
// pointers; the record stays.
void ParsedSqlFree(ParsedSql *parsed);
// The same, returning the record.
ParsedSql *ParsedSqlClear(ParsedSql *parsed);

// Frees each owned string of the block that is set and clears it; returns
// the block.
ConnectInfo *ConnectInfoFree(ConnectInfo *info);

// Copies the format identifier, both lengths and the gtrid and bqual bytes
// (never more than the data array holds); returns 1.
int32_t XidCopy(XID *dst, const XID *src);

// A zeroed array of count records (one when count is 0), or NULL.
TwoWordRecord *TwoWordArrayAlloc(uint16_t count);
