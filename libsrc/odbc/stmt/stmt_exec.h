// Statement execution: SQLExecute, the execute path that SQLExecDirect and
// the last SQLParamData of a data-at-execution sequence also run, the
// return of output parameter values, and SQLMoreResults.
//
// An execute checks the bindings against the parameter descriptions, stops
// with SQL_NEED_DATA while values given at execution are missing, turns all
// parameter sets into one dataset (param_dataset.h) and picks the operation
// slots by the connection's capabilities:
//
//   no input values      DRV_Execute; or, on a layer with the one-call slot
//                        and output parameters whose types it has not been
//                        told, DRV_Execute2 with the types and no dataset
//   input values         DRV_Execute2 with the dataset (and the parameter
//                        types when they changed since they were last sent);
//                        without the one-call slot DRV_SetParams,
//                        DRV_SetParamTypes and DRV_Execute
//
// Afterwards the statement holds its result (state 2), the parameters
// processed are counted, the parameter status array is filled, and output
// parameter values are fetched as row 0 of a zero-row DRV_Fetch and
// converted into the application's buffers; the layer then learns whether
// they arrived, since it commits a procedure call in autocommit mode only
// once they have and undoes it when they could not.  An execute that the
// database layer completes with a warning (74, IM902) is finished like a
// successful one and returns SQL_SUCCESS_WITH_INFO.
//
// Two forms: ExecuteV1 for layers that leave data at execution to the driver
// (the Ingres agent), ExecuteV2 for a layer that collects such values
// itself (cn_hasV2DAE).  Everything runs under the connection's lock.
#pragma once

#include "odbc/common/call_args.h"

#include <sql.h>

#include <cstdint>

struct Stmt;

// Internal codes of the execute slots besides failures.
inline constexpr uint32_t kExecWarning = 74;      // IM902: completed with a warning
inline constexpr uint32_t kNoMoreResults = 73;    // IM901
inline constexpr uint32_t kOutParamsWaiting = 80; // IM906
inline constexpr uint32_t kLayerNeedsData = 102;  // IM922

SQLRETURN ExecuteImpl(Stmt *stmt, NoArgs &a);
SQLRETURN MoreResultsImpl(Stmt *stmt, NoArgs &a);

// The execute of SQLExecute and SQLExecDirect: ExecuteV2 on a layer that
// collects data at execution, else ExecuteNeedDataCheck then ExecuteV1.
SQLRETURN StmtExecute(Stmt *stmt);

// Prepares driver-side data at execution: empty collected values for every
// parameter set, then SQL_NEED_DATA (state 1) when a parameter asks for
// its value at execution, else SQL_SUCCESS.  S1010 while data at execution
// is already pending.
SQLRETURN ExecuteNeedDataCheck(Stmt *stmt);

// 1 when a parameter from the scan position on asks for its value at
// execution (the position is left on it), else 0 (the position reset).
uint32_t ParamsNeedData(Stmt *stmt);

SQLRETURN ExecuteV1(Stmt *stmt);
SQLRETURN ExecuteV2(Stmt *stmt);

// The finishing step of ExecuteV2 and of the layer-side SQLParamData:
// `rowsSent` parameter sets went down.  Releases the retained parameter
// dataset.
SQLRETURN ExecuteFinish(Stmt *stmt, uint32_t rowsSent);

// Fetches the output parameter values and stores them into the bound
// buffers, at the place of parameter set `set` (from 0): SQL_SUCCESS,
// SQL_SUCCESS_WITH_INFO when a value was cut (01004), or the failure of the
// fetch or of a conversion.
SQLRETURN OutParamsReturn(Stmt *stmt, uint32_t set = 0);

// Counts the parameters by direction (input, output, input-output) from the
// descriptions and, for "*U", the bindings.
void ParamDirectionsCount(Stmt *stmt);
