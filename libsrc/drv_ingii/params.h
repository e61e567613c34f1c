// Parameters of a started Ingres query: describing one row of the
// statement's parameter dataset, sending its values (long values in
// segments) and finishing a procedure call.
#pragma once

#include "openapi/iiapi.h"

#include <cstdint>

struct AgentStmt;
struct Coldata;

// Starts the prepared statement (IIAPI_QT_EXEC), opens its cursor
// (IIAPI_QT_OPEN) or calls its procedure (IIAPI_QT_EXEC_PROCEDURE) with the
// values of row `row` of the statement's parameter dataset.  An executed
// statement is closed again; a cursor or procedure call stays open with its
// result descriptors kept in the statement.  Returns an internal error code.
uint32_t _execute_param(AgentStmt *stmt, uint32_t row, IIAPI_QUERYTYPE queryType,
                        uint32_t *rowCount);

// Runs parameter rows [first, end) of a prepared INSERT, UPDATE or DELETE in
// batches (IIapi_batch), one round trip for many rows.  kAgOk: every row ran,
// *done = end and *rowCount the rows they affected.  A row's error: the rows
// before it ran, *done is that row and its messages are on the statement.
// kAgNotCapable: the rows from *done on are not run (the OpenAPI library has
// no batch request, a row needs a long value, or a row's parameters could not
// be sent); the caller runs them one by one, which reports a row's own fault
// in its place.  A cancel while a batch is put together ends the rows at
// *done.
uint32_t ExecuteParamBatch(AgentStmt *stmt, uint32_t first, uint32_t end, uint32_t *done,
                           uint32_t *rowCount);

// Ends a procedure call: its return value, then the close.
uint32_t IIFinishProcedure(AgentStmt *stmt, int32_t *procReturn);

// The value of parameter column `column`, row `row`, in the form `descr`
// announces: a pointer into the cell or into the statement's conversion
// buffer of that column.
uint32_t Coldata2IIValue(AgentStmt *stmt, uint16_t column, uint32_t row, const Coldata *data,
                         const IIAPI_DESCRIPTOR *descr, uint32_t *length, void **value);

// Fills `sd` with the descriptors of row `row` of the statement's parameter
// dataset for a query of type `queryType`: the service parameters first
// (cursor name; procedure name and owner), then one per parameter, chosen
// from the cell type and the bound SQL type.  The descriptor array is the
// statement's (its sendDescriptors), valid until the next call.  `*serviceCount` is written for
// IIAPI_QT_OPEN and IIAPI_QT_EXEC_PROCEDURE only.  0, 16 (memory) or 43 (a
// cell type that cannot be sent).
uint32_t Coldata2IIDescr(AgentStmt *stmt, IIAPI_QUERYTYPE queryType, uint32_t row,
                         IIAPI_SETDESCRPARM *sd, uint16_t *serviceCount);
