// Ingres descriptors and the agent's column descriptions.
//
// OpenAPI describes result columns, a procedure's output row and query
// parameters with arrays of descriptors (type, nullability, length,
// precision, scale, column type, name).  This module asks for them and turns
// result descriptors into `ColumnInfo` records: the ODBC SQL type, column
// size, decimal digits, display size and dataset cell type of each Ingres
// type.  Those records are what the core reports through SQLDescribeCol and
// what datasets for fetched rows are built from.
#pragma once

#include "openapi/iiapi.h"

#include <cstdint>

struct AgentConn;
struct AgentStmt;
struct ColumnInfo;
struct ErrorList;

// Asks for the descriptors of a started statement: 0, 82 when it has none,
// or the wait's code.  The descriptors belong to OpenAPI.
uint32_t IIGetDescriptor(IIAPI_GETDESCRPARM *descr, void *stmtHandle, ErrorList *list);

// Describes the descriptors as `ColumnInfo` records (a new array the caller
// frees with ColumnInfoFree).  Kind IIAPI_QT_QUERY describes a result,
// IIAPI_QT_EXEC_PROCEDURE a procedure's output row (with the return value
// in front when the statement has the ?= marker); any other kind gives no
// records.  Unknown types are logged and described as text.  Always 0.
uint32_t IIDescr2ColumnInfo(AgentStmt *stmt, int32_t kind, const IIAPI_GETDESCRPARM *descr,
                            ColumnInfo **out, uint16_t *count);

// One record from one descriptor, for a connection's settings (Unicode
// client, JET).  The record must be zeroed; `baseColumn` is allocated.
void IIDescr2Column(const AgentConn *conn, const IIAPI_DESCRIPTOR &d, ColumnInfo &col);

// Remembers the descriptors that the statement's result columns are
// described from (at prepare).
void IIRememberDescriptors(AgentStmt *stmt, const IIAPI_GETDESCRPARM *descr);

// After the statement's cursor opened: a result column whose descriptor now
// differs from the one it was described from is described anew, so that the
// result is described as it is.  The type of a column can depend on the
// parameters (SELECT ? takes the type of the value bound), which the server
// learns only with them.  Names and the base names stay.
void IIRedescribeOpenResult(AgentStmt *stmt);
