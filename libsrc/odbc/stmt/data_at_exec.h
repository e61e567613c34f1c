// SQLParamData and SQLPutData: values given at execution.
//
// A parameter bound with SQL_DATA_AT_EXEC or SQL_LEN_DATA_AT_EXEC(n) has its
// value given in parts after SQLExecute returned SQL_NEED_DATA: SQLParamData
// names the next parameter (and parameter set) that needs a value, SQLPutData
// appends parts to the value collected for it, and the SQLParamData after
// the last value runs the execute.  Parameters are visited set by set: every
// parameter of the first set, then of the second, and so on.  The driver
// collects the values itself, one growing buffer per parameter and set; a
// database layer that declares cn_hasV2DAE collects them instead through
// DRV_ParamData and DRV_PutData.  The same two calls serve SQLSetPos and
// SQLBulkOperations for bound-column values (data_at_exec_positioned.h).
//
// SQLPutData with SQL_NULL_DATA makes the value NULL.  A value cannot grow
// beyond what a parameter cell can carry: a length beyond that, or a
// negative one other than SQL_NTS and SQL_NULL_DATA, is refused with S1090.
//
// Runs under the connection's lock.
#pragma once

#include "odbc/common/call_args.h"

#include <sql.h>

#include <cstdint>

struct Stmt;
struct BoundParam;
struct BoundColumn;

// Data-at-execution states of a statement (Stmt::st_daeState): which call
// waits for values, and, from 7 on, that the values are all in and the call
// runs at the next SQLParamData.
enum : uint16_t {
    kDaeNone = 0,
    kDaeExecute = 1,
    kDaeSetPos = 2,
    kDaeBulk = 3,
    kDaeExecuteLast = 7,
    kDaeSetPosLast = 8,
    kDaeBulkLast = 9,
};

SQLRETURN ParamDataImpl(Stmt *stmt, ParamDataArgs &a);
SQLRETURN PutDataImpl(Stmt *stmt, PutDataArgs &a);

// Appends one part to the value collected for parameter set `row` of a
// parameter (or of a bound column for row `row`, its values in `cType`): 0; 21 (S1009) for a
// missing data pointer; 25 (S1090) for a length that is refused; 16 (S1001)
// when memory runs out (the value keeps what it had).
uint32_t ParamPartAppend(BoundParam &param, const void *data, int64_t length, uint32_t row);
uint32_t ColumnPartAppend(BoundColumn &column, int16_t cType, const void *data, int64_t length, uint32_t row);
