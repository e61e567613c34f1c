// The statement cycle of the agent: prepare, execute, more results.
//
// A prepare parses and translates the statement text and, for a SELECT or a
// data-modifying statement with parameter markers, prepares it on the
// server under the statement's name; other statements are only sent when
// they are executed.  An execute opens a cursor for a SELECT, calls a
// database procedure, or runs the statement once for every parameter row
// inside the local transaction bracket (autocommit commits after each row).
// The results of further parameter rows of a SELECT or a procedure call are
// reached through DRV_MoreResults.  The rows themselves are read by the
// fetch (fetch_rows.h).
#pragma once

#include <cstdint>

struct AgentStmt;
struct Dataset;
struct ParamType;

// DRV_Prepare (slot 11), DRV_Execute (13), DRV_Unused14 (14),
// DRV_SetParamTypes (18), DRV_MoreResults (24), DRV_Execute2 (43).
uint32_t ING_Prepare(uint32_t stmt, const char *sql);
uint32_t ING_Execute(uint32_t stmt);
// ING_Execute of a statement found already (by a layer above).
uint32_t AgentExecute(AgentStmt *stmt);
uint32_t ING_Unused14(uint32_t stmt);
uint32_t ING_SetParamTypes(uint32_t stmt, uint16_t count, const ParamType *types);
uint32_t ING_MoreResults(uint32_t stmt);
uint32_t ING_Execute2(uint32_t stmt, const char *sql, Dataset *params, uint16_t typeCount,
                      const ParamType *types);

// The check the cursor library makes before a positioned operation: 0
// allows it.  Ingres allows every one.
uint32_t AgentSetPosCheck(uint32_t stmt);

// Ingres refuses an ORDER BY column that is not in the select list (message
// 2161 naming the column in single quotes).  The rewrite appends that
// column, qualified as the ORDER BY qualifies it (or by the first table's
// correlation name), to the select list of every SELECT of the text: the new
// text (malloc'ed, the caller frees it), or nullptr when no single
// qualifier can be found.
char *OrderByRewrite(const char *sql, const char *message);

// The server prepare of a statement with the ORDER BY retry: `prepare`
// (IIPrepare unless a test gives another) is repeated with the rewritten
// text while the server refuses an ORDER BY column, at most once per ORDER
// BY item and never twice for the same column.  The rewrites made become
// the statement's hidden columns; the text finally prepared is kept for a
// prepare after a transaction end.  0, or 68 with the server's messages in
// the statement's list.
using ServerPrepareFn = uint32_t (*)(AgentStmt *stmt, const char *sql);
uint32_t PrepareWithOrderByRetry(AgentStmt *stmt, ServerPrepareFn prepare);

// The default descriptions of the parameters after a prepare; for a
// procedure call the parameter names, types and directions from the
// catalog.
uint32_t DescribePreparedParams(AgentStmt *stmt);

// Opens the cursor of a SELECT with the values of parameter row `row` (or,
// for a statement whose result is asked for whole, runs it).
uint32_t OpenSelectCursor(AgentStmt *stmt, uint32_t row);
// Calls the procedure with the values of parameter row `row`: 0, 80 when
// output parameter values are waiting in stmt->outParams, or the failure.
uint32_t ExecuteProcedure(AgentStmt *stmt, uint32_t row);

// Internal codes of this module.
enum : uint32_t {
    kAgNoParams = 48,         // 07001
    kAgCompletedWithInfo = 74, // IM902: done, with the messages on the statement
    kAgOutParamsWaiting = 80, // IM906
    kAgReadOnlyRefused = 95,  // IM916
};
