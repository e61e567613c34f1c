// SQLGetTypeInfo: the Ingres types as a local result.
//
// The agent answers SQLGetTypeInfo without asking the DBMS.
// `ING_DDGetTypeInfo` turns a statement into a local result whose rows come
// from a constant list of Ingres types; ING_Fetch then reads them through
// `TypeInfoFetch`.  The rows are ordered by DATA_TYPE and, within one
// DATA_TYPE, by how closely each type maps to it, and a request for one SQL
// type gives exactly the rows of that DATA_TYPE that the whole list has.
// Which rows exist and some of their values depend on the session: the
// OpenAPI level (national characters from level 2, 8-byte integers and the
// ANSI date, time and timestamp types from level 3), the DBMS version (the
// longest character type), the application's ODBC version (the date and
// time type codes) and the driver's character form (the ANSI driver has no
// national-character rows).
//
// The result has no server cursor: a commit or rollback leaves it in place
// (transaction.cpp skips statements holding a local result).
#pragma once

#include <cstdint>

struct AgentStmt;
struct Dataset;

// AgentStmt::localKind of a type-information result.
inline constexpr uint32_t kLocalTypeInfo = 2;

// The NULL marker of the integer fields of a row.
inline constexpr int32_t kTypeInfoNull = -15;

// One row of the result; a NULL text is a NULL cell, and so is an integer
// holding kTypeInfoNull.  LOCAL_TYPE_NAME and INTERVAL_PRECISION are NULL in
// every row and have no fields.
struct TypeInfoRow {
    const char *typeName;
    int16_t dataType;
    int32_t columnSize;
    const char *literalPrefix;
    const char *literalSuffix;
    const char *createParams;
    int16_t nullable;
    int16_t caseSensitive;
    int16_t searchable;
    int16_t unsignedAttribute;
    int16_t fixedPrecScale;
    int16_t autoUniqueValue;
    int16_t minimumScale;
    int16_t maximumScale;
    int16_t sqlDataType;
    int16_t sqlDatetimeSub;
    int32_t numPrecRadix;
};

inline constexpr uint16_t kTypeInfoColumnCount = 19;

// DRV_DDGetTypeInfo (slot 35): resets the statement and makes it a
// type-information result for `sqlType` (0 for all types).  21 for an
// unknown handle, 16 when memory runs out.
uint32_t ING_DDGetTypeInfo(uint32_t stmt, int16_t sqlType);

// Called by ING_Fetch while stmt->localKind is kLocalTypeInfo: up to `rows`
// rows into `out` (built afresh; rows 0 gives an empty dataset).  0, or the
// dataset's allocation failure.
uint32_t TypeInfoFetch(AgentStmt *stmt, uint16_t rows, Dataset *out);

// The next row of the statement's type-information result, or nullptr at
// the end; the row counter advances on every call.  The row is constant
// data: the variant of the table row for the session's DBMS version and the
// application's ODBC version.
const TypeInfoRow *TypeInfoNextRow(AgentStmt *stmt);
